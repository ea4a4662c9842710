// The main window's form: its controls, creation, first show, activation,
// closing and the data module's host calls.
#include "app/ui/haupt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/core/einstellungen.h"
#include "app/core/globlib.h"
#include "app/core/tambelib.h"
#include "app/core/wordtemplate.h"
#include "app/ui/colorlib.h"
#include "app/ui/htmlhelp.h"
#include "app/ui/treerefresher.h"
#include "app/ui/wfword.h"
#include "app/ui/windowbounds.h"
#include "platform/os/paths.h"
#include "platform/win/host.h"
#include "platform/win/prompt.h"
#include "platform/win/publishedwindow.h"

namespace app {

using platform::widgets::FromQ;
using platform::widgets::TAction;
using platform::widgets::TColor;
using platform::widgets::TDBGrid;
using platform::widgets::TDBTreeList;
using platform::widgets::TTreeListNode;
using platform::widgets::ToQ;
using platform::widgets::ToQColor;

// Builds the main window's widgets in code, wires their events and carries the form from
// construction to destruction. The constructor creates pages, actions and bars before it binds the
// tree events, and ends with FormCreate, which applies the stored settings. AttachDataModule
// connects trees and grids to their data sources, and the first show event runs FormShow once to
// refresh, sort and focus the first entry. Closing saves the settings and withdraws the window
// handle that PublishHandle made known outside the process. The window procedure reaches the form
// through the global frmHaupt, while DBError, closed_ and panelLayout_ decide whether layout and
// closing steps may run.
TfrmHaupt* frmHaupt = nullptr;
TdmDB* dmDB = nullptr;
std::time_t LastChangeTime = 0;
std::string OwnComputerName;
bool ReloadNeeded = false;
bool AskForPos = true;
// A starting value only: FormCreate replaces it with the scroll bar width of the current style.
int ScrollBarWidth = 17;

// ---------------------------------------------------------------- helpers

std::string NodeText(const TDBTreeList& tree, const TTreeListNode* node, std::string_view field) {
    // A null node and a field without a column both give an empty string, so callers can't tell
    // these from an empty cell. ColumnByField signals an unknown field with a negative index,
    // which must not reach Values.
    if (!node) return {};
    const int c = tree.ColumnByField(field);
    return c < 0 ? std::string() : std::string(node->Values(c));
}

// The level is the first character of the TT column. The test for an empty text keeps tt[0] from
// standing for a real level; callers get a zero character instead.
char NodeLevel(const TDBTreeList& tree, const TTreeListNode* node) {
    const std::string tt = NodeText(tree, node, "TT");
    return tt.empty() ? '\0' : tt[0];
}

// A palette colour alone is not painted on a plain child widget, which lets its parent show
// through. Auto-fill makes Qt paint the Window colour first.
void SetBackground(QWidget& widget, TColor color) {
    QPalette p = widget.palette();
    p.setColor(QPalette::Window, ToQColor(color));
    widget.setPalette(p);
    widget.setAutoFillBackground(true);
}

// Reads the same palette role that SetBackground writes, so the two work as a pair.
TColor BackgroundOf(const QWidget& widget) {
    return platform::widgets::FromQColor(widget.palette().color(QPalette::Window));
}

namespace {

constexpr TColor HideSelectionColor = 0xFFECD9;

// The parent owns the label and deletes it, as with the other widgets made by these helpers; no
// caller may free one while the parent lives.
QLabel* MakeLabel(QWidget* parent, const char* name, std::string_view text, QRect geometry) {
    auto* l = new QLabel(ToQ(text), parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    return l;
}

// The label starts two pixels left of its parent and ends at x = 47 (-2 + 49). ValueLabel begins
// at 50, which leaves a gap of three pixels between the two on the same top.
QLabel* CaptionLabel(QWidget* parent, const char* name, std::string_view text, int top, TColor color) {
    QLabel* l = MakeLabel(parent, name, text, QRect(-2, top, 49, 17));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, ToQColor(platform::widgets::clGray));
    l->setPalette(p);
    SetBackground(*l, color);
    return l;
}

// Starts out empty and must get the same top as its caption to form a row with it.
QLabel* ValueLabel(QWidget* parent, const char* name, int top) {
    QLabel* l = MakeLabel(parent, name, "", QRect(50, top, 375, 17));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    SetBackground(*l, platform::widgets::clWhite);
    return l;
}

// The geometry is provisional: once the label is set as a panel's Title, TDataPanel stretches it
// to the full width at each resize.
QLabel* TitleLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    SetBackground(*l, platform::widgets::clMedGray);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    QFont f("Tahoma");
    f.setPixelSize(19);
    l->setFont(f);
    l->setGeometry(0, 0, 429, 28);
    return l;
}

// The position is relative to the title label that serves as parent: 336 + 88 = 424 keeps the
// field inside the label's initial width of 429.
QLineEdit* OZEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setEnabled(false);
    e->setGeometry(336, 4, 88, 20);
    return e;
}

// Memos start hidden because several of them lie on top of each other in one frame. FormCreate
// shows just the database memo of each page.
TAMemo* Memo(QFrame* panel, const char* name) {
    auto* m = new TAMemo(panel, name);
    m->setReadOnly(true);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setVisible(false);
    return m;
}

// A panel whose children fill it within a border (the memo panels).
class TFillFrame : public QFrame {
public:
    TFillFrame(QWidget* parent, const char* name, int border) : QFrame(parent), border_(border) {
        setObjectName(name);
    }

protected:
    // Each child widget gets the same rectangle, so the children are stacked and their visibility
    // decides which one is seen. With a frame of 425 by 82 and a border of 3 they become 419 by
    // 76. The lower bound of zero covers a frame smaller than its two borders.
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        for (QObject* o : children())
            if (auto* w = qobject_cast<QWidget*>(o))
                w->setGeometry(border_, border_, std::max(0, width() - 2 * border_),
                               std::max(0, height() - 2 * border_));
    }

private:
    int border_;
};

// A data panel that keeps its title label docked at the top and the
// widgets docked at the bottom as wide as it is.
class TDataPanel : public QWidget {
public:
    // Title, Bottom and OnResize are optional and start unset. The page builders fill them in
    // after construction, and the panel does not create these widgets itself.
    TDataPanel(QWidget* parent, const char* name) : QWidget(parent) { setObjectName(name); }
    QWidget* Title = nullptr;
    QWidget* Bottom = nullptr;
    std::function<void()> OnResize;

protected:
    // Docking comes before the callback, so OnResize already finds the title and bottom widgets in
    // their new sizes.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (Title) Title->setGeometry(0, 0, width(), 28);
        // The bottom widget keeps its own height, which must therefore be set beforehand. In a
        // panel 400 high, one of height 111 is put at y = 289.
        if (Bottom) Bottom->setGeometry(0, height() - Bottom->height(), width(), Bottom->height());
        if (OnResize) OnResize();
    }
};

// A panel whose single child fills it.
class TFillPanel : public QWidget {
public:
    TFillPanel(QWidget* parent, const char* name) : QWidget(parent) { setObjectName(name); }

protected:
    // The cast skips children that are not widgets, since children() returns all QObjects below
    // the panel.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (QObject* o : children())
            if (auto* w = qobject_cast<QWidget*>(o)) w->setGeometry(0, 0, width(), height());
    }
};

// The pictures of the trees: a square in a level colour; the selected ones
// (from 13 on) with a dark frame.
std::vector<QIcon> TreeImages() {
    // The position in this table is the image index that the trees' OnGetImageIndex handlers
    // compute, and the selected picture lies 13 further on. The address tree's level 1, for
    // instance, uses image 10 and selected image 23, and 23 % 13 is 10 again, so both take the
    // letter G. Moving or adding a letter means changing those handlers and the 13s here together.
    const char levels[] = {'D', 'G', 'T', 'E', 'L', 'A', 'B', 'R', 'E', 'L', 'G', 'T', 'E'};
    std::vector<QIcon> images;
    // Indexes 0 to 12 are the plain pictures and 13 to 25 the framed ones. The last two wrap
    // around to the first two letters, again with the dark frame.
    for (int i = 0; i < 28; ++i) {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setBrush(ToQColor(LevelColor(levels[i % 13])));
        painter.setPen(i >= 13 ? QPen(Qt::darkBlue, 2) : QPen(Qt::gray));
        painter.drawRect(2, 2, 11, 11);
        // Painting has to end before the pixmap is handed to an icon, because a pixmap should not
        // be copied while a painter is active on it.
        painter.end();
        images.emplace_back(p);
    }
    return images;
}

// Columns appear in the order of the list. The field names matter beyond display: NodeText looks
// values up by them, so a field dropped here reads as empty there.
TDBTreeList* MakeTree(QWidget* parent, const char* name, std::initializer_list<std::pair<const char*, const char*>> columns) {
    auto* t = new TDBTreeList(parent, name);
    for (const auto& [field, caption] : columns) t->AddColumn(field, caption);
    QPalette p = t->palette();
    p.setColor(QPalette::Dark, ToQColor(GetSysColor(COLOR_GRAYTEXT)));
    t->setPalette(p);
    t->SetImages(TreeImages());
    return t;
}

// The grid counterpart of MakeTree; FormShow later finds these columns by field name to set
// captions and widths.
TDBGrid* MakeGrid(QWidget* parent, const char* name, std::initializer_list<std::pair<const char*, const char*>> columns) {
    auto* g = new TDBGrid(parent, name);
    for (const auto& [field, caption] : columns) g->AddColumn(field, caption);
    return g;
}

}  // namespace

// ---------------------------------------------------------------- construction

TfrmHaupt::TfrmHaupt(QWidget* parent) : QMainWindow(parent) {
    // The order in this constructor matters. The build methods create the widgets that the later
    // lines dereference, and FormCreate touches controls from several pages, so it has to stay
    // last.
    setObjectName("frmHaupt");
    QFont font("Tahoma");
    font.setPointSize(8);
    // Set before the children are created; widgets without a font of their own inherit it from the
    // window.
    setFont(font);
    resize(789, 588);
    // Asks for the question mark button in the title bar. Pressing it leads to the What's This
    // events that event() turns into a call of FormHelp.
    setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);

    auto* central = new QWidget(this);
    central->setObjectName("pnlCentral");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    BuildSearchLine();
    column->addWidget(pnlSearchLine);
    dxPage = new platform::widgets::TPageControl(central, "dxPage");
    // With tracking on, the tab bar gets mouse moves while no button is pressed.
    dxPage->tabBar()->setMouseTracking(true);
    // The stretch factor of 1 gives the page control all height that the fixed search line leaves.
    column->addWidget(dxPage, 1);
    BuildTeSuPage();
    BuildUnterPage();
    BuildAddrPage();
    BuildSymbPage();
    BuildSearchPage();
    BuildActions();
    BuildBars();
    BuildStatusBar();
    // Has to follow the page builders, because it assigns handlers through the tree and grid
    // pointers they set. The actions and popup menus are looked up only when a handler runs.
    BindTreeHandlers();

    memClipBrd = new QPlainTextEdit(this);
    memClipBrd->setObjectName("memClipBrd");
    memClipBrd->setVisible(false);
    lblSize = new QLabel(pnlSearchLine);
    lblSize->setObjectName("lblSize");
    lblSize->setVisible(false);

    InfoDialog.WaitTime = 3000;
    InfoDialog.SetGaugeCaption("Lade Daten");
    InfoDialog.StayOnTop = true;

    // Both timers are configured but left off here.
    timDBRefresh.SetEnabled(false);
    // This interval is provisional; FormCreate overwrites it with the refresh rate from the
    // settings.
    timDBRefresh.SetInterval(60000);
    timDBRefresh.OnTimer = [this](platform::widgets::TTimer&) { CheckChangeNotice(); };
    timInfoBlink.SetEnabled(false);
    timInfoBlink.SetInterval(500);
    timInfoBlink.OnTimer = [this](platform::widgets::TTimer&) { timInfoBlinkTimer(); };

    SetUpSearch();
    // The search results come from a data set held by the form itself, so this grid is bound here
    // and does not appear in AttachDataModule.
    dsSuchErg.SetDataSet(&kbmSuchErg);
    dxDBSuchErg->SetDataSource(&dsSuchErg);

    dxPage->OnChange = [this](platform::widgets::TPageControl&) { dxPageChange(); };
    dfsTeSuSplitter->OnMoved = [this](platform::widgets::TSplitter&) { dfsTeSuSplitterMoved(); };
    dfsUnterSplitter->OnMoved = [this](platform::widgets::TSplitter&) { dfsUnterSplitterMoved(); };
    dfsAddrSplitter->OnMoved = [this](platform::widgets::TSplitter&) { dfsAddrSplitterMoved(); };
    dfsSymbSplitter->OnMoved = [this](platform::widgets::TSplitter&) { dfsAddrSplitterMoved(); };
    dxDBSuchErg->setFocusPolicy(Qt::StrongFocus);
    InstallHelpKey(this);
    FormCreate();
}

TfrmHaupt::~TfrmHaupt() {
    // FormClose may already have withdrawn the handle, in which case UnpublishHandle returns at
    // once. It must come before DestroyWindow, so that the published value never names a window
    // that is already gone.
    FormDestroy();
    UnpublishHandle();
    if (messageWindow_) platform::win::DestroyWindow(messageWindow_);
    // The test leaves the global alone if it points to another form by now. Clearing it matters
    // because the window procedure and the Word hook read it each time they run.
    if (frmHaupt == this) frmHaupt = nullptr;
}

// Must run before the constructor adds pnlSearchLine to the layout and before lblSize is created
// as its child.
void TfrmHaupt::BuildSearchLine() {
    pnlSearchLine = new QWidget(this);
    pnlSearchLine->setObjectName("pnlSearchLine");
    pnlSearchLine->setFixedHeight(28);
    lblSearch = MakeLabel(pnlSearchLine, "lblSearch", "Volltextsuche im Baum/DB", QRect(5, 6, 160, 17));
    bedSuche = new QLineEdit(pnlSearchLine);
    bedSuche->setObjectName("bedSuche");
    bedSuche->setGeometry(170, 4, 300, 21);
    bedSuche->setProperty("helpContext", 10100);
    bedSuche->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    btnEncrypt = new QPushButton(ToQ("Verschl\xFCsseln"), pnlSearchLine);
    btnEncrypt->setObjectName("btnEncrypt");
    btnEncrypt->setGeometry(470, 3, 90, 23);
    btnCopyTree = new QPushButton("CopyTree", pnlSearchLine);
    btnCopyTree->setObjectName("btnCopyTree");
    btnCopyTree->setGeometry(570, 3, 75, 23);
    // The two tree copy buttons stay hidden unless FormShow finds a test version.
    btnCopyTree->setVisible(false);
    btnPasteTree = new QPushButton("PasteTree", pnlSearchLine);
    btnPasteTree->setObjectName("btnPasteTree");
    btnPasteTree->setGeometry(650, 3, 75, 23);
    btnPasteTree->setVisible(false);
}

namespace {

// A tab sheet holding a splitter of tree panel and data panel, border 5.
platform::widgets::TSplitter* SplitSheet(QWidget* sheet, const char* splitterName, QWidget*& treePanel,
                                         const char* treeName, TDataPanel*& dataPanel, const char* dataName) {
    // The two panel parameters are references through which the new panels are returned. The data
    // panel comes back with its real type, because the callers still have to set Title and
    // OnResize, which a plain QWidget does not have.
    auto* layout = new QHBoxLayout(sheet);
    layout->setContentsMargins(5, 5, 5, 5);
    auto* splitter = new platform::widgets::TSplitter(sheet, splitterName);
    splitter->setHandleWidth(15);
    splitter->MinSize = 50;
    treePanel = new TFillPanel(splitter, treeName);
    dataPanel = new TDataPanel(splitter, dataName);
    splitter->AddPane(treePanel);
    splitter->AddPane(dataPanel);
    // Together with the minimum widths below, this keeps a drag of the splitter from hiding either
    // side: each panel stays at least 50 pixels wide.
    splitter->setChildrenCollapsible(false);
    treePanel->setMinimumWidth(50);
    dataPanel->setMinimumWidth(50);
    // These are starting widths; the splitter scales them to the space it really has, and
    // ArrangeLayout runs later on.
    splitter->setSizes({305, 429});
    layout->addWidget(splitter);
    return splitter;
}

}  // namespace

void TfrmHaupt::BuildTeSuPage() {
    dxtbsTeSu = new platform::widgets::TTabSheet(*dxPage, "dxtbsTeSu", "Gef\xE4hrdungskatalog");
    dxtbsTeSu->setProperty("helpContext", 10200);
    // The local keeps the TDataPanel type for the lines that set Title and OnResize; the pointer
    // is then stored in the member as well.
    TDataPanel* data = nullptr;
    dfsTeSuSplitter = SplitSheet(dxtbsTeSu, "dfsTeSuSplitter", pnlTeSuTree, "pnlTeSuTree", data, "pnlTeSuData");
    pnlTeSuData = data;
    dxDBTeSuGK = MakeTree(pnlTeSuTree, "dxDBTeSuGK",
                          {{"TEXTDAT", "Text"}, {"ID", "ID"}, {"AID", "AID"}, {"PID", "PID"}, {"TT", "TT"},
                           {"OZ", "OZ"}, {"USB", "USB"}, {"OID", "OID"}});
    lblTeSuDBName = TitleLabel(pnlTeSuData, "lblTeSuDBName");
    data->Title = lblTeSuDBName;
    // The field is a child of the title label, not of the panel, so it moves and hides with the
    // title.
    edtOZTeSu = OZEdit(lblTeSuDBName, "edtOZTeSu");
    // Caption and value rows share their tops: 34, 58, 82 and 106 in steps of 24. The memo frame
    // follows at 130, so another row would push down the memo and both grids.
    lblTeSuGewerkCap = CaptionLabel(pnlTeSuData, "lblTeSuGewerkCap", " Gewerk", 34, 0xBFFFFF);
    lblTeSuTaetigCap = CaptionLabel(pnlTeSuData, "lblTeSuTaetigCap", " T\xE4tigk.", 58, 0xFFDBB7);
    lblTeSuGefahrCap = CaptionLabel(pnlTeSuData, "lblTeSuGefahrCap", " Gefahr", 82, 0xBFC6FF);
    lblTeSuLoesungCap = CaptionLabel(pnlTeSuData, "lblTeSuLoesungCap", " L\xF6sung", 106, 0xBFFFC8);
    lblTeSuGewerk = ValueLabel(pnlTeSuData, "lblTeSuGewerk", 34);
    lblTeSuTaetig = ValueLabel(pnlTeSuData, "lblTeSuTaetig", 58);
    lblTeSuGefahr = ValueLabel(pnlTeSuData, "lblTeSuGefahr", 82);
    lblTeSuLoesung = ValueLabel(pnlTeSuData, "lblTeSuLoesung", 106);
    pnlTeSuMemoBG = new TFillFrame(pnlTeSuData, "pnlTeSuMemoBG", 3);
    pnlTeSuMemoBG->setGeometry(4, 130, 425, 82);
    // One memo for the database and one for each of the four levels share the frame. TFillFrame
    // gives them the same rectangle, so just one should be visible at a time.
    dxTeSuGKMemoDB = Memo(pnlTeSuMemoBG, "dxTeSuGKMemoDB");
    dxTeSuGKMemoGEW = Memo(pnlTeSuMemoBG, "dxTeSuGKMemoGEW");
    dxTeSuGKMemoTAT = Memo(pnlTeSuMemoBG, "dxTeSuGKMemoTAT");
    dxTeSuGKMemoGEF = Memo(pnlTeSuMemoBG, "dxTeSuGKMemoGEF");
    dxTeSuGKMemoLOS = Memo(pnlTeSuMemoBG, "dxTeSuGKMemoLOS");
    dxDBTeSuBE = MakeGrid(pnlTeSuData, "dxDBTeSuBE",
                          {{"BES", "Bestimmungen"}, {"BGVNEU", "BGV-Nr. "}, {"ID", "ID"}, {"AID", "AID"},
                           {"PID", "PID"}, {"BGVALT", "BGVALT"}, {"USB", "USB"}});
    dxDBTeSuBE->setGeometry(0, 218, 429, 96);
    dxDBTeSuBE->setProperty("helpContext", 10600);
    dxDBTeSuBE->SetMultiSelect(true);
    dxDBTeSuRG = MakeGrid(pnlTeSuData, "dxDBTeSuRG",
                          {{"RGW", "Regelwerk"}, {"ORD", "Ordnungsnummer"}, {"ID", "ID"}, {"AID", "AID"},
                           {"PID", "PID"}, {"USB", "USB"}});
    dxDBTeSuRG->setGeometry(0, 318, 429, 96);
    dxDBTeSuRG->setProperty("helpContext", 10700);
    dxDBTeSuRG->SetMultiSelect(true);
    // Assigned once the controls of the page exist, because a resize then leads through
    // ArrangePanels into the layout of the whole window.
    data->OnResize = [this] { ArrangePanels(); };
}

// Built like the catalogue page but with five levels, so the last row is at 130 and the memo frame
// begins at 156. This page has no detail grids.
void TfrmHaupt::BuildUnterPage() {
    dxtbsUnter = new platform::widgets::TTabSheet(*dxPage, "dxtbsUnter", "Unterlage");
    dxtbsUnter->setProperty("helpContext", 10300);
    TDataPanel* data = nullptr;
    dfsUnterSplitter =
        SplitSheet(dxtbsUnter, "dfsUnterSplitter", pnlUnterTree, "pnlUnterTree", data, "pnlUnterData");
    pnlUnterData = data;
    dxDBUnterUN = MakeTree(pnlUnterTree, "dxDBUnterUN",
                           {{"TEXTDAT", "Text"}, {"ID", "ID"}, {"AID", "AID"}, {"PID", "PID"}, {"TT", "TT"},
                            {"OZ", "OZ"}, {"USB", "USB"}, {"OID", "OID"}});
    lblUnterDBName = TitleLabel(pnlUnterData, "lblUnterDBName");
    data->Title = lblUnterDBName;
    edtOZUnter = OZEdit(lblUnterDBName, "edtOZUnter");
    lblUnterAnlageCap = CaptionLabel(pnlUnterData, "lblUnterAnlageCap", " Anlage", 34, 0xBFFFFF);
    lblUnterBauteilCap = CaptionLabel(pnlUnterData, "lblUnterBauteilCap", " Bauteil", 58, 0xC1E4FF);
    lblUnterArbeitCap = CaptionLabel(pnlUnterData, "lblUnterArbeitCap", " Arbeit", 82, 0xFFDBB7);
    lblUnterGefahrCap = CaptionLabel(pnlUnterData, "lblUnterGefahrCap", " Gefahr", 106, 0xBFC6FF);
    lblUnterLoesungCap = CaptionLabel(pnlUnterData, "lblUnterLoesungCap", " L\xF6sung", 130, 0xBFFFC8);
    lblUnterAnlage = ValueLabel(pnlUnterData, "lblUnterAnlage", 34);
    lblUnterBauteil = ValueLabel(pnlUnterData, "lblUnterBauteil", 58);
    lblUnterArbeit = ValueLabel(pnlUnterData, "lblUnterArbeit", 82);
    lblUnterGefahr = ValueLabel(pnlUnterData, "lblUnterGefahr", 106);
    lblUnterLoesung = ValueLabel(pnlUnterData, "lblUnterLoesung", 130);
    pnlUnterMemoBG = new TFillFrame(pnlUnterData, "pnlUnterMemoBG", 3);
    pnlUnterMemoBG->setGeometry(0, 156, 425, 257);
    dxUnterUNMemoDB = Memo(pnlUnterMemoBG, "dxUnterUNMemoDB");
    dxUnterUNMemoANL = Memo(pnlUnterMemoBG, "dxUnterUNMemoANL");
    dxUnterUNMemoBAU = Memo(pnlUnterMemoBG, "dxUnterUNMemoBAU");
    dxUnterUNMemoARB = Memo(pnlUnterMemoBG, "dxUnterUNMemoARB");
    dxUnterUNMemoGEF = Memo(pnlUnterMemoBG, "dxUnterUNMemoGEF");
    dxUnterUNMemoLOS = Memo(pnlUnterMemoBG, "dxUnterUNMemoLOS");
    data->OnResize = [this] { ArrangePanels(); };
}

// The tree on the left holds the address groups, the grid the addresses, and the panel below it
// the details of one address.
void TfrmHaupt::BuildAddrPage() {
    dxtbsAdress = new platform::widgets::TTabSheet(*dxPage, "dxtbsAdress", "Adressen");
    dxtbsAdress->setProperty("helpContext", 10400);
    TDataPanel* data = nullptr;
    dfsAddrSplitter = SplitSheet(dxtbsAdress, "dfsAddrSplitter", pnlAddrTree, "pnlAddrTree", data, "pnlAddrData");
    pnlAddrData = data;
    dxDBAddrAT = MakeTree(pnlAddrTree, "dxDBAddrAT", {{"TEXTDAT", "Text"}, {"ID", "ID"}, {"PID", "PID"}});
    lblAddrDBName = TitleLabel(pnlAddrData, "lblAddrDBName");
    data->Title = lblAddrDBName;
    dxDBAddrAD = MakeGrid(pnlAddrData, "dxDBAddrAD",
                          {{"COMPANY_NAME", "Name"}, {"CITY", "Ort"}, {"ID", "ID"}, {"PID", "PID"},
                           {"COMPANY_NAME2", "COMPANY_NAME2"}, {"STREET", "STREET"}, {"ZIP", "ZIP"},
                           {"COUNTRY", "COUNTRY"}, {"TEL_BUSINESS", "TEL_BUSINESS"}, {"FAX", "FAX"},
                           {"EMAIL1", "EMAIL1"}, {"HOMEPAGE", "HOMEPAGE"}});
    dxDBAddrAD->setGeometry(0, 34, 429, 175);
    // The grid's own sorting is switched off because BindTreeHandlers sends column clicks to
    // dxDBAddrADColumnClick.
    dxDBAddrAD->SortOnColumnClick = false;
    // The height of 175 is the sum of the head (41) and the body (134), which lie directly below
    // each other; change one and the others must follow.
    pnlAddress = new QWidget(pnlAddrData);
    pnlAddress->setObjectName("pnlAddress");
    pnlAddress->setGeometry(0, 219, 429, 175);
    pnlAddrHead = new QWidget(pnlAddress);
    pnlAddrHead->setObjectName("pnlAddrHead");
    pnlAddrHead->setGeometry(0, 0, 429, 41);
    lblAddrCompany = MakeLabel(pnlAddrHead, "lblAddrCompany", "", QRect(8, 2, 410, 37));
    lblAddrCompany->setWordWrap(true);
    QFont bold = lblAddrCompany->font();
    bold.setBold(true);
    lblAddrCompany->setFont(bold);
    pnlAddrBody = new QWidget(pnlAddress);
    pnlAddrBody->setObjectName("pnlAddrBody");
    pnlAddrBody->setGeometry(0, 41, 429, 134);
    MakeLabel(pnlAddrBody, "lblAddrName2Cap", "Name2", QRect(8, 4, 70, 17));
    MakeLabel(pnlAddrBody, "lblAddrStreetCap", "Strasse", QRect(8, 22, 70, 17));
    MakeLabel(pnlAddrBody, "lblAddrPlaceCap", "PLZ / Ort", QRect(8, 40, 70, 17));
    // The literal is split after the escape because f is a hexadecimal digit. Written in one
    // piece, the escape would swallow it and give a different character value.
    MakeLabel(pnlAddrBody, "lblAddrBusinessCap", "Gesch\xE4""ftlich", QRect(8, 58, 70, 17));
    MakeLabel(pnlAddrBody, "lblAddrFaxCap", "Fax", QRect(220, 58, 40, 17));
    MakeLabel(pnlAddrBody, "lblAddrPrivatCap", "Privat", QRect(8, 76, 70, 17));
    MakeLabel(pnlAddrBody, "lblAddrMobilCap", "Mobil", QRect(220, 76, 40, 17));
    lblAddrName2 = MakeLabel(pnlAddrBody, "lblAddrName2", "", QRect(80, 4, 340, 17));
    lblAddrStreet = MakeLabel(pnlAddrBody, "lblAddrStreet", "", QRect(80, 22, 340, 17));
    lblAddrPlace = MakeLabel(pnlAddrBody, "lblAddrPlace", "", QRect(80, 40, 340, 17));
    lblAddrTelBusiness = MakeLabel(pnlAddrBody, "lblAddrTelBusiness", "", QRect(80, 58, 135, 17));
    lblAddrFax = MakeLabel(pnlAddrBody, "lblAddrFax", "", QRect(262, 58, 150, 17));
    lblAddrTelPrivat = MakeLabel(pnlAddrBody, "lblAddrTelPrivat", "", QRect(80, 76, 135, 17));
    lblAddrTelMobil = MakeLabel(pnlAddrBody, "lblAddrTelMobil", "", QRect(262, 76, 150, 17));
    URLMail1 = new platform::widgets::TLinkLabel(pnlAddrBody, "URLMail1");
    URLMail1->setGeometry(8, 96, 400, 17);
    URLHomePage = new platform::widgets::TLinkLabel(pnlAddrBody, "URLHomePage");
    URLHomePage->setGeometry(8, 114, 400, 17);
    data->OnResize = [this] { ArrangePanels(); };
}

// FormShow hides the tab of this page, but its controls are still built, bound and refreshed like
// the rest.
void TfrmHaupt::BuildSymbPage() {
    dxtbsSymbole = new platform::widgets::TTabSheet(*dxPage, "dxtbsSymbole", "Symbole");
    TDataPanel* data = nullptr;
    dfsSymbSplitter = SplitSheet(dxtbsSymbole, "dfsSymbSplitter", pnlSymbTree, "pnlSymbTree", data, "pnlSymbData");
    pnlSymbData = data;
    dxDBSymbST = MakeTree(pnlSymbTree, "dxDBSymbST",
                          {{"TEXTDAT", "Text"}, {"ID", "ID"}, {"PID", "PID"}, {"PICPATH", "Pfad"}});
    lblSymbDBName = TitleLabel(pnlSymbData, "lblSymbDBName");
    data->Title = lblSymbDBName;
    dviSymbol = new TClickImage(pnlSymbData);
    dviSymbol->setObjectName("dviSymbol");
    dviSymbol->setGeometry(12, 40, 250, 250);
    dviSymbol->setAlignment(Qt::AlignCenter);
    pnlSymbDetail = new QWidget(pnlSymbData);
    pnlSymbDetail->setObjectName("pnlSymbDetail");
    // The height has to be right before the panel becomes Bottom, since docking keeps it. It is
    // the head's 41 plus the body's 70.
    pnlSymbDetail->resize(429, 111);
    data->Bottom = pnlSymbDetail;
    pnlSymbHead = new QWidget(pnlSymbDetail);
    pnlSymbHead->setObjectName("pnlSymbHead");
    pnlSymbHead->setGeometry(0, 0, 429, 41);
    lblSymbText = MakeLabel(pnlSymbHead, "lblSymbText", "", QRect(8, 2, 410, 37));
    lblSymbText->setWordWrap(true);
    QFont bold = lblSymbText->font();
    bold.setBold(true);
    lblSymbText->setFont(bold);
    pnlSymbBody = new QWidget(pnlSymbDetail);
    pnlSymbBody->setObjectName("pnlSymbBody");
    pnlSymbBody->setGeometry(0, 41, 429, 70);
    MakeLabel(pnlSymbBody, "lblSymbPfadCap", "Pfad", QRect(8, 6, 40, 17));
    MakeLabel(pnlSymbBody, "lblSymbNameCap", "Datei", QRect(8, 28, 40, 17));
    lblSymbPfad = MakeLabel(pnlSymbBody, "lblSymbPfad", "", QRect(50, 6, 370, 17));
    lblSymbName = MakeLabel(pnlSymbBody, "lblSymbName", "", QRect(50, 28, 370, 17));
    // Unlike the other pages, this one does not go through ArrangePanels. The docked detail panel
    // already has the new width at this point, and just its two halves need to follow, each
    // keeping its height.
    data->OnResize = [this] {
        for (QWidget* w : {pnlSymbHead, pnlSymbBody}) w->resize(pnlSymbData->width(), w->height());
    };
}

// This page has no tree and therefore no splitter: one data panel fills the sheet, and
// ArrangePanels places the grid and buttons inside it.
void TfrmHaupt::BuildSearchPage() {
    dxtbsSearch = new platform::widgets::TTabSheet(*dxPage, "dxtbsSearch", "Suchergebnis");
    dxtbsSearch->setProperty("helpContext", 10500);
    auto* layout = new QHBoxLayout(dxtbsSearch);
    layout->setContentsMargins(5, 5, 5, 5);
    auto* client = new TDataPanel(dxtbsSearch, "pnlSearchClient");
    layout->addWidget(client);
    dxDBSuchErg = MakeGrid(client, "dxDBSuchErg", {{"EBENE", "Ebene"}, {"SUCHTEXT", "Suchtext"}, {"INFOTEXT", "Info"}});
    dxDBSuchErg->setGeometry(0, 8, 753, 341);
    btnOK = new QPushButton("&OK", client);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(592, 360, 75, 25);
    btnAbbruch = new QPushButton("&Abbrechen", client);
    btnAbbruch->setObjectName("btnAbbruch");
    btnAbbruch->setGeometry(676, 360, 75, 25);
    client->OnResize = [this] { ArrangePanels(); };
}

void TfrmHaupt::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("Status");
    bsInfo = new QLabel("Info:", bar);
    bsInfo->setObjectName("bsInfo");
    bsInfo->setFixedWidth(310);
    bar->addWidget(bsInfo);
    bccStatus = new QWidget(bar);
    bccStatus->setObjectName("bccStatus");
    auto* l = new QHBoxLayout(bccStatus);
    l->setContentsMargins(0, 0, 0, 0);
    piStatus = new QProgressBar(bccStatus);
    piStatus->setObjectName("piStatus");
    // Merely the initial range; SetProgressMax sets the maximum for each job.
    piStatus->setRange(0, 50);
    piStatus->setFixedWidth(150);
    l->addWidget(piStatus);
    bar->addWidget(bccStatus);
    // The bar and its container are hidden until something in the program shows them.
    bccStatus->setVisible(false);
    // Split for the same reason as other literals here: c is a hexadecimal digit and would be read
    // as part of the escape.
    bsLMT3AskForPos = new TClickImage(ToQ("ohne R\xFC""ckfrage"), bar);
    bsLMT3AskForPos->setObjectName("bsLMT3AskForPos");
    bar->addWidget(bsLMT3AskForPos);
    bsCompName = new QLabel(bar);
    bsCompName->setObjectName("bsCompName");
    bsCompName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A permanent widget sits at the right end and is not covered by temporary status messages,
    // unlike those added with addWidget.
    bar->addPermanentWidget(bsCompName);
}

// The handlers are lambdas that capture the form, so they need it alive whenever a control fires.
// The trees follow one pattern: change of node, pictures, drawing, then mouse and keyboard.
void TfrmHaupt::BindTreeHandlers() {
    // Two steps run for each change of node, in this order. Collapsing a branch repeats just the
    // second one, because the focused node need not have changed then.
    dxDBTeSuGK->OnChangeNode = [this](TDBTreeList&, TTreeListNode*, TTreeListNode*) {
        dxDBTeSuGKChangeNode();
        dxDBTeSuGKChangeNodeEx();
    };
    dxDBTeSuGK->OnCollapsed = [this](TDBTreeList&, TTreeListNode*) { dxDBTeSuGKChangeNodeEx(); };
    // The level itself is the image index here, 0 to 4 for D, G, T, E and L; a selected node takes
    // the framed picture 13 places further.
    dxDBTeSuGK->OnGetImageIndex = [](TDBTreeList&, TTreeListNode* n) { return n->Level(); };
    dxDBTeSuGK->OnGetSelectedIndex = [](TDBTreeList&, TTreeListNode* n) { return n->Level() + 13; };
    dxDBTeSuGK->OnCustomDrawCell = [](TDBTreeList& t, TTreeListNode* n, int, bool selected,
                                      platform::widgets::TCellStyle& style) {
        // Top-level nodes are bold whatever their colour. The two colour tests below are
        // independent and the later one wins: a row whose ID begins with 1 and whose USB is True
        // ends up green, not blue.
        if (n->Level() == 0) style.Bold = true;
        const std::string id = NodeText(t, n, "ID");
        const std::string usb = NodeText(t, n, "USB");
        if (!id.empty() && id[0] != '9')
            style.FontColor = selected ? platform::widgets::clAqua : platform::widgets::clBlue;
        // Accepts three spellings of a true value, as the cell is compared as text. Other
        // spellings, such as TRUE, count as false.
        if (usb == "True" || usb == "1" || usb == "true")
            style.FontColor = selected ? platform::widgets::clLime : platform::widgets::clGreen;
    };
    dxDBTeSuGK->OnColumnClick = [this](TDBTreeList&, int) { SortGKByOZ(); };
    dxDBTeSuGK->OnMouseUp = [this](TDBTreeList&, Qt::MouseButton b, int x, int y) { dxDBTeSuGKMouseUp(b, x, y); };
    dxDBTeSuGK->OnKeyDown = [this](TDBTreeList&, int key, bool& handled) {
        // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter, so
        // both are tested.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Action("acSendToLMT")->Execute();
            handled = true;
        }
    };
    dxDBTeSuGK->OnDblClick = [this](TDBTreeList&) { Action("acSendToLMT")->Execute(); };
    // Both detail grids share one set of handlers. Where the handler depends on the grid, it is
    // passed along, so that it can tell which of the two fired.
    for (TDBGrid* g : {dxDBTeSuBE, dxDBTeSuRG}) {
        g->OnSelectedCountChange = [this](TDBGrid& grid) { dxDBTeSuBESelectedCountChange(grid); };
        // A click can move the selection from one row to another and leave the count the same, so
        // the count handler runs for clicks as well.
        g->OnClick = [this](TDBGrid& grid) { dxDBTeSuBESelectedCountChange(grid); };
        g->OnDblClick = [this](TDBGrid&) { dxDBTeSuBEDblClick(); };
        g->OnColumnClick = [this](TDBGrid& grid, int) { dxDBTeSuBEColumnClick(grid); };
    }

    dxDBUnterUN->OnChangeNode = [this](TDBTreeList&, TTreeListNode*, TTreeListNode*) {
        dxDBUnterUNChangeNode();
        dxDBUnterUNChangeNodeEx();
    };
    dxDBUnterUN->OnCollapsed = [this](TDBTreeList&, TTreeListNode*) { dxDBUnterUNChangeNodeEx(); };
    // The root shares picture 0 with the other trees, and deeper levels start at 5: level 1 gives
    // A, level 2 gives B. The selected index adds 17 to the level for the same 13 places of
    // distance.
    dxDBUnterUN->OnGetImageIndex = [](TDBTreeList&, TTreeListNode* n) { return n->Level() == 0 ? 0 : n->Level() + 4; };
    dxDBUnterUN->OnGetSelectedIndex = [](TDBTreeList&, TTreeListNode* n) {
        return n->Level() == 0 ? 13 : n->Level() + 17;
    };
    dxDBUnterUN->OnCustomDrawCell = [](TDBTreeList& t, TTreeListNode* n, int, bool selected,
                                       platform::widgets::TCellStyle& style) {
        if (n->Level() == 0) style.Bold = true;
        const std::string id = NodeText(t, n, "ID");
        if (!id.empty() && id[0] != '9')
            style.FontColor = selected ? platform::widgets::clSkyBlue : platform::widgets::clBlue;
    };
    dxDBUnterUN->OnColumnClick = [this](TDBTreeList&, int) { SortUNByOZ(); };
    dxDBUnterUN->OnMouseUp = [this](TDBTreeList&, Qt::MouseButton b, int x, int y) { dxDBUnterUNMouseUp(b, x, y); };
    dxDBUnterUN->OnDblClick = [this](TDBTreeList&) { Action("acSendToLMT")->Execute(); };

    dxDBAddrAT->OnChangeNode = [this](TDBTreeList&, TTreeListNode*, TTreeListNode*) { dxDBAddrATChangeNode(); };
    // Level 1 starts at picture 10 (G). Its selected index is 23, again 13 further.
    dxDBAddrAT->OnGetImageIndex = [](TDBTreeList&, TTreeListNode* n) { return n->Level() == 0 ? 0 : n->Level() + 9; };
    dxDBAddrAT->OnGetSelectedIndex = [](TDBTreeList&, TTreeListNode* n) {
        return n->Level() == 0 ? 13 : n->Level() + 22;
    };
    dxDBAddrAT->OnCustomDrawCell = [](TDBTreeList&, TTreeListNode* n, int, bool, platform::widgets::TCellStyle& s) {
        if (n->Level() == 0) s.Bold = true;
    };
    dxDBAddrAT->OnColumnClick = [this](TDBTreeList&, int) { SortATTree(); };
    dxDBAddrAT->OnMouseUp = [this](TDBTreeList&, Qt::MouseButton b, int x, int y) {
        // The event coordinates are relative to the viewport, while a menu wants screen
        // coordinates, hence the mapping.
        if (b == Qt::RightButton) bpopAT->popup(dxDBAddrAT->viewport()->mapToGlobal(QPoint(x, y)));
    };
    dxDBAddrAD->OnColumnClick = [this](TDBGrid&, int column) { dxDBAddrADColumnClick(column); };
    dxDBAddrAD->OnDblClick = [this](TDBGrid&) { acAdressCopyExecute(); };
    // Moving through the rows keeps the detail panel in step with the focused address.
    dxDBAddrAD->OnChangeFocus = [this](TDBGrid&, int) { ShowAddress(); };

    dxDBSymbST->OnChangeNode = [this](TDBTreeList&, TTreeListNode*, TTreeListNode*) {
        dxDBSymbSTChangeNode();
        dxDBSymbSTChangeNodeEx();
    };
    // Level 1 starts at picture 3 (E), and 16 is its selected counterpart.
    dxDBSymbST->OnGetImageIndex = [](TDBTreeList&, TTreeListNode* n) { return n->Level() == 0 ? 0 : n->Level() + 2; };
    dxDBSymbST->OnGetSelectedIndex = [](TDBTreeList&, TTreeListNode* n) {
        return n->Level() == 0 ? 13 : n->Level() + 15;
    };
    dxDBSymbST->OnCustomDrawCell = [](TDBTreeList&, TTreeListNode* n, int, bool, platform::widgets::TCellStyle& s) {
        if (n->Level() == 0) s.Bold = true;
    };
    dxDBSymbST->OnMouseUp = [this](TDBTreeList&, Qt::MouseButton b, int x, int y) {
        if (b == Qt::RightButton) bpopSY->popup(dxDBSymbST->viewport()->mapToGlobal(QPoint(x, y)));
    };
    dxDBSymbST->OnDblClick = [this](TDBTreeList&) { acSymbolCopyExecute(); };
    dviSymbol->OnClick = nullptr;
}

// The controls receive addresses of members of dm, so the module must stay alive while they are
// bound. The grids show the temporary sources (BETemp, RGTemp, ADTemp), the trees the main ones.
void TfrmHaupt::AttachDataModule(TdmDB& dm) {
    dxDBTeSuGK->SetDataSource(&dm.dsGK);
    dxDBTeSuBE->SetDataSource(&dm.dsBETemp);
    dxDBTeSuRG->SetDataSource(&dm.dsRGTemp);
    dxDBUnterUN->SetDataSource(&dm.dsUN);
    dxDBAddrAT->SetDataSource(&dm.dsAT);
    dxDBAddrAD->SetDataSource(&dm.dsADTemp);
    dxDBSymbST->SetDataSource(&dm.dsSY);
}

// ---------------------------------------------------------------- life cycle

void TfrmHaupt::FormCreate() {
    // Set first, because code outside the class, such as the message window's procedure, finds the
    // form through this global.
    frmHaupt = this;
    setWindowTitle(ToQ(platform::win::ApplicationTitle()));
    SetApplicationHelpFile(ExpandPath(KV_Einstellungen().ProgDir + "help\\", "vendaro2.qhc"));
    // The window's handle is published by the start-up once it knows that no
    // other instance runs (PublishHandle).
    LastChangeTime = std::time(nullptr);
    // The name is stored in the settings first and read back from there, so the global and the
    // status bar label show the same value.
    KV_Einstellungen().ComputerName = GetComputerNameStr();
    OwnComputerName = KV_Einstellungen().ComputerName;
    // The four helper objects live from here until FormClose releases them; code that can run
    // after closing must not use them.
    TeSuOZ = std::make_unique<TKV_TeSuOrdnungsZiffer>();
    UnterOZ = std::make_unique<TKV_UnterOrdnungsZiffer>();
    TeSuExchange = std::make_unique<TKV_TeSuExchange>();
    UnterExchange = std::make_unique<TKV_UnterExchange>();
    for (int& p : TreePercent) p = 40;
    bedSuche->clear();
    setMinimumSize(770, 570);
    ScrollBarWidth = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    LoadProgressBase = 0;
    LoadProgressValue = 0;
    for (TAMemo* m : {dxTeSuGKMemoDB, dxTeSuGKMemoGEW, dxTeSuGKMemoTAT, dxTeSuGKMemoGEF, dxTeSuGKMemoLOS,
                      dxUnterUNMemoDB, dxUnterUNMemoANL, dxUnterUNMemoBAU, dxUnterUNMemoARB, dxUnterUNMemoGEF,
                      dxUnterUNMemoLOS})
        m->Clear();
    // Exactly one memo in each frame is shown to begin with; the others are still hidden from
    // their creation.
    dxTeSuGKMemoDB->setVisible(true);
    dxUnterUNMemoDB->setVisible(true);
    SetBackground(*pnlTeSuMemoBG, platform::widgets::clSilver);
    SetBackground(*pnlUnterMemoBG, platform::widgets::clSilver);
    for (TDBTreeList* t : {dxDBTeSuGK, dxDBUnterUN, dxDBAddrAT}) t->SetHideSelectionColor(HideSelectionColor);
    for (TDBGrid* g : {dxDBTeSuBE, dxDBTeSuRG, dxDBAddrAD}) {
        // Just the Inactive colour group changes, so a grid in the active window keeps the normal
        // highlight and gets the pale one when the window loses activation.
        QPalette p = g->palette();
        p.setColor(QPalette::Inactive, QPalette::Highlight, ToQColor(HideSelectionColor));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
        g->setPalette(p);
    }
    bsCompName->setText(ToQ(KV_Einstellungen().ComputerName));
    piStatus->setValue(0);
    // The setting is in seconds, the timer in milliseconds: 30 becomes 30000. This replaces the
    // interval set in the constructor.
    timDBRefresh.SetInterval(static_cast<unsigned>(KV_Einstellungen().DBREFRATE) * 1000u);
    SetBackground(*pnlAddrHead, LightBtnFace40());
    SetBackground(*pnlSymbHead, LightBtnFace40());
    SetBackground(*pnlAddrBody, LightBtnFace20());
    SetBackground(*pnlSymbBody, LightBtnFace20());
    const TKV_Einstellungen& s = KV_Einstellungen();
    // Stored sizes below the minimum are raised before the clamp, so that ClampWindowRect works
    // with the size the window will really have. A stored width of 600, for example, becomes 770.
    setGeometry(ClampWindowRect(QRect(s.LEFT, s.TOP, std::max(s.WIDTH, 770), std::max(s.HEIGHT, 570))));
    TdxTreeListRefresher* refresher = TdxTreeListRefresher::AccessInstance(1);
    refresher->Register(dxDBTeSuGK);
    refresher->Register(dxDBUnterUN);
    // The label was created with its text, which says that no question is asked. It is emptied
    // when AskForPos is set, and the text stays only when it is not.
    if (AskForPos) bsLMT3AskForPos->clear();
    ReplyCode = 0;
    RegisterLumetraFormats();
    bsLMT3AskForPos->OnClick = [this] { bsLMT3AskForPosClick(); };
    // The hook captures nothing and reads frmHaupt when it is called, so after the form is
    // destroyed it passes null and not a dangling pointer.
    SetWaitForWordHook([] { ShowWaitForWordWindow(frmHaupt); });
}

// Called once, from the first show event. It refreshes and sorts the data, shows or hides what
// depends on the kind of version, and then puts the window on the first entry of the catalogue.
void TfrmHaupt::FormShow() {
    IsUpdating = true;
    if (dmDB) dmDB->SetControlsState(22);
    // The controls read the rows that were loaded while they were switched off.
    for (TDBTreeList* t : {dxDBTeSuGK, dxDBUnterUN, dxDBAddrAT, dxDBSymbST}) t->FullRefresh();
    for (TDBGrid* g : {dxDBTeSuBE, dxDBTeSuRG, dxDBAddrAD}) g->FullRefresh();
    // Sorting follows the refresh so that it works on the rows that have just been read.
    SortGKByOZ();
    SortUNByOZ();
    SortATTree();
    // Encryption is offered only outside release versions, the remaining controls of this group
    // only in test versions. Action and button are switched together so that menu and search line
    // agree.
    Action("acEncrypt")->setVisible(!IsReleaseVersion);
    btnEncrypt->setVisible(!IsReleaseVersion);
    Action("acDrucken")->setVisible(IsTestVersion);
    Action("acAlleFelder")->setVisible(IsTestVersion);
    btnCopyTree->setVisible(IsTestVersion);
    btnPasteTree->setVisible(IsTestVersion);
    if (DBError != 0) {
        // This path leaves early, so the flag raised at the top has to be dropped here as well.
        IsUpdating = false;
        // Closed once the event loop runs, so that the start-up can go on.
        QMetaObject::invokeMethod(this, [this] { acBeendenExecute(); }, Qt::QueuedConnection);
        return;
    }
    lblSize->setVisible(IsTestVersion);
    dxDBTeSuBE->SetColumnCaption(dxDBTeSuBE->ColumnByField("BES"), "Bestimmungen");
    dxDBTeSuBE->SetColumnCaption(dxDBTeSuBE->ColumnByField("BGVNEU"), "BGV-Nr. ");
    dxDBTeSuRG->SetColumnCaption(dxDBTeSuRG->ColumnByField("ORD"), "Ordnungsnummer");
    dxDBTeSuRG->SetColumnCaption(dxDBTeSuRG->ColumnByField("RGW"), "Regelwerk");
    dxDBAddrAD->SetColumnCaption(dxDBAddrAD->ColumnByField("COMPANY_NAME"), "Name");
    dxDBAddrAD->SetColumnCaption(dxDBAddrAD->ColumnByField("CITY"), "Ort");
    dxDBSuchErg->FitColumn(dxDBSuchErg->ColumnByField("SUCHTEXT"));
    dxDBSuchErg->FitColumn(dxDBSuchErg->ColumnByField("INFOTEXT"));
    StandardColumns();
    ClearGKLabels();
    ClearUNLabels();
    dxtbsSymbole->SetTabVisible(false);
    // Dropped before the page and the first node are chosen, so the handlers these steps trigger
    // run with the flag off.
    IsUpdating = false;
    dxPage->SetActivePageIndex(pgTeSu);
    // The first entry of the catalogue is focused, so that the page shows it.
    if (!dxDBTeSuGK->FocusedNode() && dxDBTeSuGK->TopCount() > 0) dxDBTeSuGK->SetFocusedNode(dxDBTeSuGK->TopItems(0));
    // Called directly, so the page is brought up to date without relying on a change event from
    // the page control.
    dxPageChange();
    // Has to come before the title is set, because it is what fills CurrentDBName.
    SetCurrentDBGK();
    lblTeSuDBName->setText(ToQ(" " + CurrentDBName.str()));
    ArrangeLayout(true);
    IsUpdating = false;
    // The controls have their sizes once the window is laid out.
    QMetaObject::invokeMethod(this, [this] {
        // The call is queued, so the window may have been closed or a database error raised in
        // between. If the form itself is destroyed first, Qt drops the call, since the form is its
        // context object.
        if (DBError != 0 || closed_) return;
        ArrangeLayout(true);
        StandardColumns();
    }, Qt::QueuedConnection);
}

// Runs each time the window becomes active, not just once, so it undoes an earlier disabling of
// these actions. They are looked up by name, so a renamed action has to be changed here too.
void TfrmHaupt::FormActivate() {
    for (const char* name : {"acSendToLMT", "acSendToLMT2", "acArveloCD", "acDBRefresh", "acAdressCopy",
                             "acdxEditEdit", "acdxEditCopy", "acdxEditPaste", "acdxEditDelete", "acMBauOrd",
                             "acBVOrga", "acEntAss", "acLAdresse", "acUnfall", "acEHilfe", "acEHilfeAP", "acBrand",
                             "acBrandAP"})
        Action(name)->setEnabled(true);
    Action("acSymbolCopy")->setEnabled(false);
    Action("acSymbolCopy")->setVisible(false);
}

// The flag makes a second close do nothing. Without it the settings would be written again and the
// cleanup repeated.
void TfrmHaupt::FormClose() {
    if (closed_) return;
    closed_ = true;
    TKV_Einstellungen& s = KV_Einstellungen();
    // geometry() leaves out the window frame, and FormCreate restores it with setGeometry, which
    // does too. Mixing in pos() would shift the window by the frame at each start.
    const QRect g = geometry();
    s.TOP = g.top();
    s.LEFT = g.left();
    s.WIDTH = g.width();
    s.HEIGHT = g.height();
    if (!VersionCheckResult.empty() && VersionCheckResult[0] == '@') {
        try {
            // The text after the @ is a day number: "@45000" stores 45000. Text that is no number
            // and a number too large for an int both throw, and both exceptions derive from
            // std::exception.
            s.UPDATECHECK = std::stoi(VersionCheckResult.substr(1));
        } catch (const std::exception&) {
            // Not a day number: the stored day stays.
        }
    }
    // The user's settings folder is made at the first close on a new account.
    std::error_code ec;
    // The error_code overload does not throw on failure, so closing goes on and saving is still
    // tried. A folder that already exists is not an error.
    std::filesystem::create_directories(
        std::filesystem::path(platform::os::NativePathOf(s.LocalFileName()).Bytes()).parent_path(), ec);
    // Must follow the assignments above, as it writes the settings object as it stands at this
    // moment.
    s.SaveSettings("INI");
    // The handle is withdrawn before the exchange objects are released, so that no new partner
    // picks up a window that can no longer serve it.
    UnpublishHandle();
    TeSuOZ.reset();
    UnterOZ.reset();
    TeSuExchange.reset();
    UnterExchange.reset();
}

// Lays the window out twice: at once, and again from the event loop. The error is tested anew in
// the second pass because DBError may have changed by then.
void TfrmHaupt::FormResize() {
    if (DBError != 0) return;
    ArrangeLayout(true);
    // The pages take their new sizes after the window's; the trees' shares
    // follow them then.
    QMetaObject::invokeMethod(this, [this] { if (DBError == 0) ArrangeLayout(true); }, Qt::QueuedConnection);
    lblSize->setText(QString::number(width()) + " * " + QString::number(height()));
}

// Reached from the destructor, thus after closing, when the window's own work is done.
void TfrmHaupt::FormDestroy() { ShowFetchedSetup(); }

// ArrangeLayout can resize the data panels, whose OnResize leads back here; the flag stops that
// recursion. FormResize calls ArrangeLayout without the flag, so its resizes can start one nested
// pass through here, and that pass is then guarded.
void TfrmHaupt::ArrangePanels() {
    if (DBError != 0 || panelLayout_) return;
    panelLayout_ = true;
    ArrangeLayout(true);
    panelLayout_ = false;
}

void TfrmHaupt::FormHelp() { ShowHelp(this, 0); }

// Show events also arrive when a hidden or minimised window comes back. The flag limits FormShow
// to the first one, and it is set before the call so that a nested show event cannot start it
// again.
void TfrmHaupt::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// FormClose needs the window's geometry and must therefore run before the event is accepted and
// the window goes away.
void TfrmHaupt::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    // Closing the main window ends the program.
    QCoreApplication::quit();
}

// The base class goes first so that the main window's own layout has handled the new size before
// the form arranges its parts.
void TfrmHaupt::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TfrmHaupt::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Qt sends this event both for gaining and for losing activation; isActiveWindow lets just the
    // gain through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// Returning true ends the handling here, so the What's This click or mode change is not passed on
// to the base class.
bool TfrmHaupt::event(QEvent* event) {
    if (event->type() == QEvent::WhatsThisClicked || event->type() == QEvent::EnterWhatsThisMode) {
        FormHelp();
        return true;
    }
    return QMainWindow::event(event);
}

// ---------------------------------------------------------------- handle

namespace {

// Runs for each message to the hidden window. The form gets the first look, and a message it
// reports as handled ends here with the result 0. With no form alive, just the close and default
// branches remain.
platform::win::LRESULT MessageWindowProc(platform::win::HWND hwnd, platform::win::UINT msg,
                                         platform::win::WPARAM wp, platform::win::LPARAM lp) {
    // Another program of the desktop may close the window; the planning
    // program's messages go to the hand-over.
    if (frmHaupt && frmHaupt->LumetraMessage(msg, lp)) return 0;
    if (msg == platform::win::WM_CLOSE) {
        // The close is queued so that it runs from the Qt event loop and not inside this window
        // procedure. The global is tested again in the lambda because the form may be gone by
        // then. Returning 0 keeps DefWindowProc from destroying the message window, which the
        // destructor does itself.
        if (frmHaupt) QMetaObject::invokeMethod(frmHaupt, [] { if (frmHaupt) frmHaupt->close(); }, Qt::QueuedConnection);
        return 0;
    }
    return platform::win::DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

// Can be called repeatedly: once published it returns at once, and after a failure it tries again
// with the message window it already has.
void TfrmHaupt::PublishHandle() {
    if (published_) return;
    // Messages posted to the window are delivered from the Qt event loop.
    platform::win::InstallQtMessagePump();
    if (!messageWindow_) {
        // A window class can be registered just once per process, so a second form or a second
        // attempt must reuse it.
        if (!platform::win::IsClassRegistered("TfrmHaupt")) {
            platform::win::WNDCLASS wc;
            wc.lpfnWndProc = &MessageWindowProc;
            wc.lpszClassName = "TfrmHaupt";
            wc.hasBackground = false;
            platform::win::RegisterClass(wc);
        }
        // The style is zero, so the window is created without being shown; it exists to receive
        // messages.
        messageWindow_ = platform::win::CreateWindowEx(0, "TfrmHaupt", "Vendaro2", 0, 0, 0, 1, 1, nullptr, nullptr,
                                                       nullptr, nullptr);
    }
    const platform::win::TRemoteHandle handle = messageWindow_ ? platform::win::PublishWindow(messageWindow_) : 0;
    WriteProgramHandle(static_cast<int32_t>(handle));
    // Without a window or on a failed publication the handle is 0. That 0 is still written, and
    // published_ stays false so that a later call can try again.
    published_ = handle != 0;
}

// Runs at closing and again in the destructor; the flag makes the second call harmless. The stored
// handle is zeroed before the window is withdrawn, so a reader never finds a value that has
// already lost its validity.
void TfrmHaupt::UnpublishHandle() {
    if (!published_) return;
    published_ = false;
    WriteProgramHandle(0);
    if (messageWindow_) platform::win::UnpublishWindow(messageWindow_);
}

// ---------------------------------------------------------------- the data module's host

void TfrmHaupt::SetProgressMax(int max) {
    // Progress goes to the status bar or to the info dialog, depending on progressOnMainWindow_.
    // The dialog's bar can be null, and the request is then dropped.
    if (progressOnMainWindow_) piStatus->setMaximum(max);
    else if (QProgressBar* p = InfoDialog.piStatus()) p->setMaximum(max);
}

void TfrmHaupt::SetProgressPosition(int position) {
    // QProgressBar ignores values outside its range and would stay where it was. Clamping moves it
    // to the end instead: with a maximum of 50, position 60 shows as full.
    if (progressOnMainWindow_) piStatus->setValue(std::clamp(position, piStatus->minimum(), piStatus->maximum()));
    else if (QProgressBar* p = InfoDialog.piStatus()) p->setValue(std::clamp(position, p->minimum(), p->maximum()));
}

void TfrmHaupt::SetGaugeCaption(const std::string& caption) { InfoDialog.SetGaugeCaption(caption); }
void TfrmHaupt::UpdateStatus() { InfoDialog.UpdateStatus(); }
void TfrmHaupt::SetFormCanClose(bool canClose) { InfoDialog.SetFormCanClose(canClose); }
// repaint() draws at once, without waiting for the event loop, so the window stays current during
// a long job that blocks it.
void TfrmHaupt::RepaintMainWindow() { repaint(); }

// The switch has no default, so a compiler can warn when a new enum value is not handled. Such a
// value would give null, and the two selection methods below use the result without a test.
TDBGrid* TfrmHaupt::GridOf(TDetailGrid grid) const {
    switch (grid) {
    case TDetailGrid::Regulations: return dxDBTeSuBE;
    case TDetailGrid::RuleSets: return dxDBTeSuRG;
    case TDetailGrid::Addresses: return dxDBAddrAD;
    }
    return nullptr;
}

void TfrmHaupt::ClearSelection(TDetailGrid grid) { GridOf(grid)->ClearSelection(); }

// Takes the current record of the grid's data set and selects it by its bookmark. Nothing happens
// without a data source or data set, or when the set is closed or empty, as there is no current
// record then.
void TfrmHaupt::SelectCurrentRow(TDetailGrid grid) {
    TDBGrid* g = GridOf(grid);
    platform::db::TDataSet* ds = g->DataSource() ? g->DataSource()->DataSet() : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    g->SelectRow(ds->GetBookmark(), true);
}

// Only the main window's links are set here; requests for the other forms are passed on unchanged.
void TfrmHaupt::SetLinks(TLinkForm form, const std::string& mailCaption, const std::string& mailTarget,
                         const std::string& webCaption, const std::string& webTarget) {
    if (form != TLinkForm::MainWindow) {
        ForwardLinks(form, mailCaption, mailTarget, webCaption, webTarget);
        return;
    }
    URLMail1->SetCaption(mailCaption);
    URLMail1->SetURL(mailTarget);
    URLHomePage->SetCaption(webCaption);
    URLHomePage->SetURL(webTarget);
}

void TfrmHaupt::Quit() { acBeendenExecute(); }

// ---------------------------------------------------------------- current database

void TfrmHaupt::SetCurrentDB(TDBTreeList& tree, void (TdmDB::*suffix)()) {
    // Walks from the focused node to the root and overwrites the name at each step, so the text of
    // the top-level node remains. With focus on a third-level node, three assignments are made and
    // the last one counts. Without a focused node the question marks stay and the suffix method is
    // not called.
    CurrentDBName = "??????";
    int steps = 0;
    // The limit of 64 steps ends the walk even if the parent links formed a loop; the name is then
    // that of the last node visited.
    for (TTreeListNode* n = tree.FocusedNode(); n && steps < 64; n = n->Parent(), ++steps)
        CurrentDBName = NodeText(tree, n, "TEXTDAT");
    if (dmDB && tree.FocusedNode()) (dmDB->*suffix)();
}

// The method pointer tells SetCurrentDB which suffix routine of the data module belongs to the
// tree, so the walk itself is written just once.
void TfrmHaupt::SetCurrentDBGK() { SetCurrentDB(*dxDBTeSuGK, &TdmDB::SetCurrentSuffixGK); }
void TfrmHaupt::SetCurrentDBUN() { SetCurrentDB(*dxDBUnterUN, &TdmDB::SetCurrentSuffixUN); }
void TfrmHaupt::SetCurrentDBAT() { SetCurrentDB(*dxDBAddrAT, &TdmDB::SetCurrentSuffixAT); }
void TfrmHaupt::SetCurrentDBSY() { SetCurrentDB(*dxDBSymbST, &TdmDB::SetCurrentSuffixUN); }

}  // namespace app
