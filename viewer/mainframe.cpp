/*
 * Builds the viewer's outer window: a panel that shares its area between contents pane and
 * document window, with tool bar, status bar, menu and accelerators around it. Menu items,
 * buttons, keys and the shell's FrameCommand all end in OnCommand, which picks the action by
 * command number. The constructor sets up the frame; InitMainWnd then creates the document window
 * and the pane inside the panel, so it has to run afterwards. The split position is kept both in
 * the panel and in MainWnd(), and UpdateCommandState keeps buttons and menu items for paging
 * alike.
 */
#include "viewer/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include "BROWSER/browserhost.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/lesezeichen.h"
#include "BROWSER/text.h"
#include "BROWSER/unpack.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/dialog.h"
#include "platform/win/host.h"
#include "platform/win/menu.h"
#include "platform/win/prompt.h"
#include "BROWSER/suchdialog.h"
#include "viewer/edition.h"
#include "viewer/inhaltbaum.h"
#include "viewer/mainwnd.h"
#include "viewer/myview.h"
#include "viewer/rahmenbefehle.h"
#include "viewer/suchdialoge.h"

namespace viewer {

namespace w = platform::win;

namespace {

// Set by the constructor and cleared by the destructor, so TheFrame() gives null outside the
// frame's lifetime.
CMainFrame* g_frame = nullptr;

QString Q(std::string_view cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }

// The menu text without its tab part (the key is shown by the shortcut).
QString MenuText(std::string_view text) {
    // Without a tab find() gives npos, and substr then keeps the whole text.
    const size_t tab = text.find('\t');
    return Q(text.substr(0, tab));
}

}  // namespace

CMainFrame* TheFrame() { return g_frame; }

CSplitPanel::CSplitPanel(QWidget* parent) : QWidget(parent) {
    // Move events must arrive with no button pressed too, or the cursor could not change near the
    // divider.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// Places the pane, a divider 3 pixels wide and the document window side by side. With a width of
// 800 and a position of 200 the pane covers 0 to 199, the divider 200 to 202, and the document
// window starts at 203 with 597 pixels. At position 0 the pane is hidden and the divider stays at
// the left edge.
void CSplitPanel::Layout(bool repaint) {
    const QRect r = rect();
    int start = 0;
    if (split && pane_) {
        pane_->setGeometry(0, 0, position, r.height());
        pane_->setVisible(position > 0);
        start = position + 3;
    }
    if (inner_) {
        // Full screen ignores the split and centres the stage in its fixed size: 800 by 600 in a
        // panel of 1024 by 768 lands at 112, 84.
        if (fullScreen)
            inner_->setGeometry((r.width() - stage.Width) / 2, (r.height() - stage.Height) / 2, stage.Width,
                                stage.Height);
        else
            inner_->setGeometry(start, 0, std::max(0, r.width() - start), r.height());
    }
    if (repaint) update();
}

void CSplitPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Blackens the border that the centred stage leaves free.
    if (fullScreen) p.fillRect(rect(), Qt::black);
    if (!split) return;
    p.setPen(Qt::black);
    // The three lines fill exactly the 3 pixels that Layout leaves between pane and document
    // window.
    p.drawLine(position + 2, 0, position + 2, height());
    p.setPen(palette().color(QPalette::Highlight));
    p.drawLine(position, 0, position, height());
    p.drawLine(position + 1, 0, position + 1, height());
}

void CSplitPanel::resizeEvent(QResizeEvent*) { Layout(true); }

void CSplitPanel::mousePressEvent(QMouseEvent* e) {
    // The divider can be caught within 4 whole pixels on either side: at position 200 that is 196
    // to 204.
    if (split && std::abs(e->position().x() - position) < 5) {
        dragging_ = true;
        // With the mouse grabbed, the drag goes on when the pointer leaves the panel.
        // mouseReleaseEvent gives it back.
        grabMouse();
    }
}

void CSplitPanel::mouseMoveEvent(QMouseEvent* e) {
    const int x = static_cast<int>(e->position().x());
    setCursor(split && std::abs(x - position) < 5 ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (!dragging_) return;
    // Dragging past the left edge stops at 0, which hides the pane.
    position = std::max(0, x);
    MainWnd().SplitPosition = position;
    Layout(true);
}

void CSplitPanel::mouseReleaseEvent(QMouseEvent*) {
    // A release without a drag must not give back a mouse that was never grabbed here.
    if (!dragging_) return;
    dragging_ = false;
    releaseMouse();
}

CMainFrame::CMainFrame(const TViewerSettings& settings, ISettingsFiles& files) : settings_(settings), files_(files) {
    g_frame = this;
    setWindowTitle("vexo8");
    split_ = new CSplitPanel(this);
    split_->split = settings.View.Split;
    split_->fullScreen = settings.View.FullScreen;
    split_->stage = settings.Stage;
    setCentralWidget(split_);
    if (settings.View.FullScreen) setWindowFlags(Qt::FramelessWindowHint);

    toolBar_ = addToolBar("Symbolleiste");
    toolBar_->setObjectName("toolbar");
    // Action() hands out one object per number, so enabling it later in UpdateCommandState changes
    // the button as well.
    for (int id : {181, 180, 182, 188, 187, 137, 240}) toolBar_->addAction(Action(id));
    if (!settings.View.ToolBar) toolBar_->hide();

    auto* status = statusBar();
    status->showMessage("Bereit");
    for (const char* indicator : {"UF", "NUM", "RF"}) status->addPermanentWidget(new QLabel(indicator));
    // Full screen hides the status bar whatever ShowStatus says.
    if (settings.View.FullScreen || !settings.View.ShowStatus) status->hide();

    // Accelerator table 128: it works whether or not a menu is shown.
    std::vector<w::ACCEL> keys;
    for (const TBefehl& b : Befehlstabelle()) {
        // A command without a key gets no accelerator. The others use virtual key codes, with the
        // Shift, Ctrl and Alt flags added to the same byte.
        if (b.Key == 0) continue;
        uint8_t virt = w::FVIRTKEY;
        if (b.Shift) virt |= w::FSHIFT;
        if (b.Ctrl) virt |= w::FCONTROL;
        if (b.Alt) virt |= w::FALT;
        keys.push_back(w::ACCEL{virt, static_cast<uint16_t>(b.Key), static_cast<uint16_t>(b.Id)});
    }
    accel_ = w::CreateAcceleratorTable(keys.data(), static_cast<int>(keys.size()));
    w::InstallQtAccelerators(this, accel_, [this](int id) { OnCommand(id); });
    if (settings.View.Menu != "0") {
        SetMenu(BuildMenu128());
        // The file lies in the program folder; when it cannot be read, menu 128 stays.
        if (auto path = platform::os::ResolvePath(settings.View.Menu, browser::Folders().ProgramFolder))
            LeseTextMenu(*path);
    }
    // The hook holds this frame, so the destructor has to take it out again.
    MainWnd().Shell.CommandState = [this] { UpdateCommandState(); };
    // SetMenu does this too, but with the menu setting "0" it never runs, and the buttons still
    // need their first state.
    UpdateCommandState();
}

CMainFrame::~CMainFrame() {
    if (MainWnd().Shell.CommandState) MainWnd().Shell.CommandState = nullptr;
    if (menu_) w::DestroyMenu(menu_);
    if (accel_) w::DestroyAcceleratorTable(accel_);
    // A newer frame may have registered itself since; its pointer is left alone.
    if (g_frame == this) g_frame = nullptr;
}

namespace {

// `addmenu` for each bookmark: behind the items of the bookmark menu (the
// popup whose first item is 103) a separator, then "&n title" with 1499 + n.
void LesezeichenAnhaengen(w::HMENU bar) {
    const auto& list = browser::Markierungen().Lesezeichen.Eintraege();
    for (int i = 0; i < w::GetMenuItemCount(bar); ++i) {
        w::HMENU sub = w::GetSubMenu(bar, i);
        // The popup is known by its first item, not by title or place, so text menus work too. A
        // menu without such a popup stays unchanged.
        if (!sub || w::GetMenuItemID(sub, 0) != 103) continue;
        w::AppendMenu(sub, w::MF_SEPARATOR, 0, "");
        for (size_t n = 0; n < list.size(); ++n) {
            // Numbers shown to the user start at 1. The first bookmark gets command 1500, which
            // OnCommand passes on as "0".
            const int number = static_cast<int>(n) + 1;
            w::AppendMenu(sub, w::MF_STRING, static_cast<uintptr_t>(browser::LesezeichenBefehl(number)),
                          browser::LesezeichenMenuText(number, list[n].Title));
        }
        return;
    }
}

}  // namespace

// Bookmark items are only ever appended, so a changed list needs a fresh menu. A text menu is read
// from its file again; if that cannot be opened, the built-in menu takes its place.
void CMainFrame::LesezeichenMenue() {
    if (!menu_) return;
    if (textMenu_.Empty() || !LeseTextMenu(textMenu_)) SetMenu(BuildMenu128());
}

// Takes over the menu: the previous one is destroyed here, this one by the next call or the
// destructor. The bookmarks have to be in before the Qt menu bar is filled from it.
void CMainFrame::SetMenu(w::HMENU menu) {
    if (menu_) w::DestroyMenu(menu_);
    menu_ = menu;
    LesezeichenAnhaengen(menu_);
    w::FillQtMenuBar(menuBar(), menu_, [this](int id) { OnCommand(id); });
    // UpdateCommandState computes 0 to 3, so -1 never matches and its early return cannot skip the
    // new items.
    commandState_ = -1;   // the new menu's items get the state at once
    UpdateCommandState();
}

// Creates the action at first request and keeps it by number. A number missing from the command
// table is shown as its own text and still reaches OnCommand.
QAction* CMainFrame::Action(int id) {
    auto it = actions_.find(id);
    if (it != actions_.end()) return it->second;
    const TBefehl* b = FindeBefehl(id);
    auto* a = new QAction(b ? MenuText(b->Text) : QString::number(id), this);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    actions_[id] = a;
    return a;
}

w::HMENU CMainFrame::BuildMenu128() {
    struct TPopup {
        const char* Name;
        std::initializer_list<int> Ids;   // 0 = separator
    };
    const TPopup popups[] = {
        {"&Datei", {102, 32771, 0, 240, 0, 57665}},
        {"&Bearbeiten", {57634, 57635, 57637}},
        {"&Lesezeichen", {103, 104}},
        {"&Gehe zu", {180, 181, 182, 0, 188, 187, 0, 107}},
        {"&Suchen", {137, 184, 185, 186}},
        {"&Ansicht", {59392, 59393, 108, 210, 220}},
        {"&?", {115, 117}},
    };
    w::HMENU bar = w::CreateMenu();
    for (const auto& p : popups) {
        w::HMENU m = w::CreatePopupMenu();
        for (int id : p.Ids) {
            const TBefehl* b = id == 0 ? nullptr : FindeBefehl(id);
            if (id == 0)
                w::AppendMenu(m, w::MF_SEPARATOR, 0, "");
            else
                w::AppendMenu(m, w::MF_STRING, static_cast<uintptr_t>(id), b ? std::string(b->Text) : std::to_string(id));
        }
        // With MF_POPUP the number argument carries the handle of the submenu instead of a
        // command.
        w::AppendMenu(bar, w::MF_POPUP, reinterpret_cast<uintptr_t>(m), p.Name);
    }
    return bar;
}

namespace {

// The items of a text menu file's entry into a menu.
void FillFromText(w::HMENU menu, const TMenuEintrag& e) {
    for (const auto& item : e.Items) {
        if (item.Separator) {
            w::AppendMenu(menu, w::MF_SEPARATOR, 0, "");
        } else if (item.Popup) {
            w::HMENU sub = w::CreatePopupMenu();
            FillFromText(sub, item);
            w::AppendMenu(menu, w::MF_POPUP, reinterpret_cast<uintptr_t>(sub), item.Text);
        } else {
            w::AppendMenu(menu, w::MF_STRING, static_cast<uintptr_t>(item.Id), item.Text);
        }
    }
}

}  // namespace

bool CMainFrame::LeseTextMenu(const platform::os::NativePath& path) {
    QFile f(QString::fromStdString(path.Bytes()));
    // Fails before anything is changed, so the present menu and the remembered path stay in force.
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    // The qualifier selects the free function that parses the text; without it the name would mean
    // this method.
    const TMenuEintrag root = viewer::LeseTextMenu(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    // Remembered so that LesezeichenMenue can rebuild from the same file.
    textMenu_ = path;
    w::HMENU bar = w::CreateMenu();
    FillFromText(bar, root);
    SetMenu(bar);
    return true;
}

void CMainFrame::SetzeTitel(std::string_view title) { setWindowTitle(Q(title)); }

// Toggles the pane. An open width of 250 moves to remembered and the position becomes 0; the next
// call brings 250 back and clears remembered. A position of 4 or less counts as closed.
void CMainFrame::ZeigeInhaltFenster() {
    if (split_->position > 4) {
        split_->remembered = split_->position;
        split_->position = 0;
    } else {
        split_->position = split_->remembered;
        split_->remembered = 0;
    }
    MainWnd().SplitPosition = split_->position;
    split_->Layout(true);
}

// Asking for a command not used before creates its action, and a new QAction starts enabled.
bool CMainFrame::IsCommandEnabled(int id) { return Action(id)->isEnabled(); }

// Packs both answers into two bits: 1 for next, 2 for previous, so 3 means both. While a mask is
// shown both are off. Nothing is touched when the value is the same as last time.
void CMainFrame::UpdateCommandState() {
    const bool mask = browser::Dispatch().MaskShown;
    const bool next = !mask && browser::Seite().HasNext, previous = !mask && browser::Seite().HasPrevious;
    const int state = (next ? 1 : 0) | (previous ? 2 : 0);
    if (state == commandState_) return;
    commandState_ = state;
    Action(187)->setEnabled(next);
    Action(188)->setEnabled(previous);
    // The menu keeps its own enabled state beside the actions, so both are set.
    if (menu_) {
        w::EnableMenuItem(menu_, 187, w::MF_BYCOMMAND | (next ? w::MF_ENABLED : w::MF_GRAYED));
        w::EnableMenuItem(menu_, 188, w::MF_BYCOMMAND | (previous ? w::MF_ENABLED : w::MF_GRAYED));
    }
}

// On a mask paging becomes an arrow key sent to the engine window, if there is one; on a page it
// becomes a link command.
void CMainFrame::Vorwaerts(bool forward) {
    const unsigned vk = forward ? w::VK_RIGHT : w::VK_LEFT;
    if (browser::Dispatch().MaskShown) {
        if (MainWnd().Engine) w::SendMessage(MainWnd().Engine, w::WM_KEYDOWN, vk, 0);
    } else {
        browser::Cmd_Hyperlink(forward ? "$vor" : "$zur");
    }
}

// Tests the number ranges first, then the fixed numbers, and only then the kind in the command
// table. The early steps therefore also serve numbers without a table entry, for which b is null.
void CMainFrame::OnCommand(int id) {
    const TBefehl* b = FindeBefehl(id);
    const bool maskShown = browser::Dispatch().MaskShown;
    // The host gets the index from 0: command 1503 becomes "3".
    if (id >= 1500 && id <= 1599) {
        browser::Host().Funktion("Lesezeichen", std::to_string(id - 1500));
        return;
    }
    // The numbers stand for sizes 0 to 4, so 232 sets size 2. The old check must go before
    // textSize_ changes; choosing the same size again ends with it checked.
    if (id >= 230 && id <= 234) {
        // The item of the previous size loses its check, the new one gets it
        // (in a text menu that has them).
        if (menu_) {
            w::CheckMenuItem(menu_, static_cast<w::UINT>(230 + textSize_), w::MF_BYCOMMAND | w::MF_UNCHECKED);
            w::CheckMenuItem(menu_, static_cast<w::UINT>(id), w::MF_BYCOMMAND | w::MF_CHECKED);
        }
        textSize_ = id - 230;
        settings_.Schrift = textSize_;
        MainWnd().Settings.Schrift = textSize_;
        if (CMyView* v = TheView()) v->TextGroesse(textSize_);
        return;
    }
    switch (id) {
        case 112:
        case 57607:
            if (maskShown) {
                w::MessageBox(MainWnd().Wnd, "Diese Funktion ist auf Men\xFC- und Auswahlmasken nicht m\xF6glich.",
                              "Hinweis", w::MB_OK | w::MB_ICONINFORMATION);
                return;
            }
            if (id == 57607) browser::Host().Funktion("Drucken", "");
            if (id == 112) browser::Host().Funktion("AnmerkDialog", "");
            return;
        case 137:
            SuchenDialogZeigen(this);
            return;
        case 186:
        case 206:
            SuchenErgDialogZeigen(this);
            return;
        case 184:
        case 207:
            browser::naechste_fundstelle(1);
            return;
        case 185:
        case 208:
            browser::naechste_fundstelle(-1);
            return;
        case 187:
            Vorwaerts(true);
            return;
        case 188:
            Vorwaerts(false);
            return;
        case 182:
        case 190:
        case 200:
            browser::Host().Funktion("Inhalt", "");
            return;
        case 220: {
            // Only an explicit 0 switches the command off. A missing entry reads as -1 and leaves
            // it on.
            if (ReadInt(files_, kProgramIni, "Optionen", "TasteF5", -1) == 0) return;
            browser::TUnpackFile probe;
            // The assignment sits behind the mask test, so nothing is opened while a mask is
            // shown. The message below covers both the mask and a missing contents page.
            if (!maskShown && (probe = browser::unpack_fopen("inhalt.htm"))) {
                browser::datei_laden(browser::LadeModus::Link, "inhalt.htm");
            } else {
                w::MessageBox(MainWnd().Wnd, "Diese Funktion ist nur im Vorschriftenbereich m\xF6glich.", "Hinweis",
                              w::MB_OK);
            }
            return;
        }
        case 102:
            DateiSpeichern();
            return;
        case 108:
            MainWnd().GrafikFlag = !MainWnd().GrafikFlag;
            NewSize(1);
            return;
        case 210:
            if (maskShown) return;
            browser::Dispatch().DaFlag = !browser::Dispatch().DaFlag;
            // Loads the current document again under the changed flag. Without a document only the
            // flag changes.
            if (!browser::Seite().DocumentName.empty())
                browser::Host().datei_laden(browser::LadeModus::Link, browser::Seite().DocumentName);
            return;
        case 235:
            browser::Host().starte_symbol();
            return;
        case 32771:
            browser::Host().datei_laden(browser::LadeModus::Dialog, "");
            return;
        case 237:
            // Starts another viewer with no arguments, independent of this process.
            QProcess::startDetached(QApplication::applicationFilePath(), {});
            return;
        case 238:
            if (CMyView* v = TheView()) v->SeiteEinrichten();
            return;
        case 239:
            if (CMyView* v = TheView()) v->HtmlKopieren();
            return;
        case 240:
            browser::Host().Funktion("Drucken", "");
            return;
        case 32773:
            w::MessageBox(MainWnd().Wnd, "Thu Jun 12 10:05:56 2003", "Vexo8", w::MB_OK);
            return;
        case 57665:
            close();
            return;
        case 59392:
            toolBar_->setVisible(!toolBar_->isVisible());
            return;
        case 59393:
            statusBar()->setVisible(!statusBar()->isVisible());
            return;
        default:
            break;
    }
    // From here on the table entry is needed; an unknown number ends without effect.
    if (!b) return;
    switch (b->Art) {
        case TBefehlsArt::Link:
            browser::Cmd_Hyperlink(b->Link);
            break;
        case TBefehlsArt::DatenLink:
            // The data folder has to be made current before the link is followed; this is the one
            // difference from a plain link.
            browser::DataFolderCurrent();
            browser::Cmd_Hyperlink(b->Link);
            break;
        case TBefehlsArt::Keine:
            break;
        default:
            // Search, bookmarks, notes, macros and the workflow units.
            browser::Host().Funktion("Befehl", std::to_string(id));
            break;
    }
}

void CMainFrame::DateiSpeichern() {
    w::OPENFILENAME ofn;
    ofn.hwndOwner = MainWnd().Wnd;
    ofn.filters = {{"Textdateien", "*.txt"}};
    // Cancelling the dialog ends the command without a message.
    if (!w::GetSaveFileName(&ofn)) return;
    if (TextSpeichern(ofn.file, browser::Seite().Buffer) != 0)
        w::MessageBox(MainWnd().Wnd, "Fehler beim Erstellen der Datei", "Fehler", w::MB_OK | w::MB_ICONERROR);
}

// The state and both hooks are filled in before the window is created, because the start document
// may already load during creation.
void CMainFrame::InitMainWnd(const std::string& commandLine) {
    TMainWndState& m = MainWnd();
    m.StartDocument = StartDokument(commandLine);
    m.SplitMode = settings_.View.Split;
    // Command 205 from the shell opens the same search dialog as 137; other numbers pass
    // unchanged.
    m.Shell.FrameCommand = [this](int id) { OnCommand(id == 205 ? 137 : id); };
    m.Shell.Quit = [] { QApplication::quit(); };
    Register_MainWnd(nullptr);
    // The class must be registered first. The size is at least 1 by 1 because the panel may have
    // no extent yet.
    inner_ = w::HostWidget::Create("uvv_main", settings_.Titel.c_str(), w::WS_CHILD | w::WS_VISIBLE | w::WS_CLIPCHILDREN,
                                   std::max(1, split_->width()), std::max(1, split_->height()), split_);
    split_->SetInner(inner_);
    if (CMyView* v = TheView()) {
        // The start document may have shown the view already (inside the
        // creation above); a new parent hides a widget, so it is shown again.
        const bool shown = !v->isHidden();
        v->setParent(inner_);
        if (shown) {
            v->show();
            NewSize(1);
        }
        // Puts the view above the other children of its new parent.
        v->raise();
    }
    if (settings_.View.Split) {
        auto* pane = new QWidget(split_);
        pane->setObjectName("uvv_inhalt");
        pane->setWindowTitle("Inhalt");
        pane->setAutoFillBackground(true);
        QPalette pal = pane->palette();
        pal.setColor(QPalette::Window, Qt::white);
        pane->setPalette(pal);
        split_->SetPane(pane);
        InhaltImPane(pane);
        // Only the remembered width is set here; ZeigeInhaltFenster turns it into the position.
        // That happens at once when there is a command line.
        split_->remembered = PaneStartWidth(QGuiApplication::primaryScreen()->availableGeometry().width());
        if (!commandLine.empty()) ZeigeInhaltFenster();
    }
    // The window and the pane were added after the panel's earlier layouts, so they get their
    // places now.
    split_->Layout(true);
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    if (EditionSchalter(settings_.IniName).Ablauf) {
        // In an edition with this switch the host is asked first and can refuse with "2". The
        // answer must come before the document window is destroyed, or a refused close would leave
        // an empty frame.
        if (browser::Host().Funktion("AblaufSchliessen", "0") == "2") {
            e->ignore();
            return;
        }
    }
    if (MainWnd().Wnd) w::DestroyWindow(MainWnd().Wnd);
    e->accept();
}

}  // namespace viewer
