#include "viewer/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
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
#include "BROWSER/text.h"
#include "BROWSER/unpack.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/host.h"
#include "viewer/edition.h"
#include "viewer/mainwnd.h"
#include "viewer/myview.h"

namespace viewer {

namespace w = platform::win;

namespace {

CMainFrame* g_frame = nullptr;

QString Q(std::string_view cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }

QKeySequence KeyOf(const TBefehl& b) {
    struct TKeyMap {
        unsigned Vk;
        Qt::Key Key;
    };
    static constexpr TKeyMap kKeys[] = {
        {w::VK_F1, Qt::Key_F1},   {w::VK_F3, Qt::Key_F3},         {w::VK_F5, Qt::Key_F5},
        {w::VK_F6, Qt::Key_F6},   {w::VK_F7, Qt::Key_F7},         {w::VK_F8, Qt::Key_F8},
        {w::VK_F9, Qt::Key_F9},   {w::VK_F11, Qt::Key_F11},       {w::VK_F12, Qt::Key_F12},
        {w::VK_LEFT, Qt::Key_Left}, {w::VK_RIGHT, Qt::Key_Right}, {w::VK_ESCAPE, Qt::Key_Escape},
    };
    for (const auto& k : kKeys) {
        if (k.Vk != b.Key) continue;
        Qt::KeyboardModifiers mods;
        if (b.Shift) mods |= Qt::ShiftModifier;
        if (b.Ctrl) mods |= Qt::ControlModifier;
        if (b.Alt) mods |= Qt::AltModifier;
        return QKeySequence(QKeyCombination(mods, k.Key));
    }
    return {};
}

// The menu text without its tab part (the key is shown by the shortcut).
QString MenuText(std::string_view text) {
    const size_t tab = text.find('\t');
    return Q(text.substr(0, tab));
}

}  // namespace

CMainFrame* TheFrame() { return g_frame; }

CSplitPanel::CSplitPanel(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void CSplitPanel::Layout(bool repaint) {
    const QRect r = rect();
    int start = 0;
    if (split && pane_) {
        pane_->setGeometry(0, 0, position, r.height());
        pane_->setVisible(position > 0);
        start = position + 3;
    }
    if (inner_) {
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
    if (fullScreen) p.fillRect(rect(), Qt::black);
    if (!split) return;
    p.setPen(Qt::black);
    p.drawLine(position + 2, 0, position + 2, height());
    p.setPen(palette().color(QPalette::Highlight));
    p.drawLine(position, 0, position, height());
    p.drawLine(position + 1, 0, position + 1, height());
}

void CSplitPanel::resizeEvent(QResizeEvent*) { Layout(true); }

void CSplitPanel::mousePressEvent(QMouseEvent* e) {
    if (split && std::abs(e->position().x() - position) < 5) {
        dragging_ = true;
        grabMouse();
    }
}

void CSplitPanel::mouseMoveEvent(QMouseEvent* e) {
    const int x = static_cast<int>(e->position().x());
    setCursor(split && std::abs(x - position) < 5 ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (!dragging_) return;
    position = std::max(0, x);
    MainWnd().SplitPosition = position;
    Layout(true);
}

void CSplitPanel::mouseReleaseEvent(QMouseEvent*) {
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
    for (int id : {181, 180, 182, 188, 187, 137, 240}) toolBar_->addAction(Action(id));
    if (!settings.View.ToolBar) toolBar_->hide();

    auto* status = statusBar();
    status->showMessage("Bereit");
    for (const char* indicator : {"UF", "NUM", "RF"}) status->addPermanentWidget(new QLabel(indicator));
    if (settings.View.FullScreen || !settings.View.ShowStatus) status->hide();

    // Accelerators work whether or not a menu is shown.
    for (const TBefehl& b : Befehlstabelle()) {
        if (b.Key == 0) continue;
        auto* key = new QAction(this);
        key->setShortcut(KeyOf(b));
        key->setShortcutContext(Qt::WindowShortcut);
        const int id = b.Id;
        connect(key, &QAction::triggered, this, [this, id] { OnCommand(id); });
        addAction(key);
    }
    if (settings.View.Menu != "0") {
        BuildMenu128();
        // The file lies in the program folder; when it cannot be read, menu 128 stays.
        if (auto path = platform::os::ResolvePath(settings.View.Menu, browser::Folders().ProgramFolder))
            LeseTextMenu(*path);
    }
}

QAction* CMainFrame::Action(int id) {
    auto it = actions_.find(id);
    if (it != actions_.end()) return it->second;
    const TBefehl* b = FindeBefehl(id);
    auto* a = new QAction(b ? MenuText(b->Text) : QString::number(id), this);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    actions_[id] = a;
    return a;
}

void CMainFrame::BuildMenu128() {
    QMenuBar* bar = menuBar();
    bar->clear();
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
    for (const auto& p : popups) {
        QMenu* m = bar->addMenu(Q(p.Name));
        for (int id : p.Ids) {
            if (id == 0)
                m->addSeparator();
            else
                m->addAction(Action(id));
        }
    }
}

bool CMainFrame::LeseTextMenu(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    const TMenuEintrag root = viewer::LeseTextMenu(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    QMenuBar* bar = menuBar();
    bar->clear();
    std::function<void(QMenu*, const TMenuEintrag&)> fill = [&](QMenu* menu, const TMenuEintrag& e) {
        for (const auto& item : e.Items) {
            if (item.Separator) {
                menu->addSeparator();
            } else if (item.Popup) {
                fill(menu->addMenu(MenuText(item.Text)), item);
            } else {
                QAction* a = menu->addAction(MenuText(item.Text));
                const int id = item.Id;
                connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
            }
        }
    };
    for (const auto& top : root.Items) {
        if (top.Popup) {
            fill(bar->addMenu(MenuText(top.Text)), top);
        } else if (!top.Separator) {
            QAction* a = bar->addAction(MenuText(top.Text));
            const int id = top.Id;
            connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
    }
    return true;
}

void CMainFrame::SetzeTitel(std::string_view title) { setWindowTitle(Q(title)); }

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

void CMainFrame::UpdateCommandState() {
    const bool mask = browser::Dispatch().MaskShown;
    Action(187)->setEnabled(!mask && browser::Seite().HasNext);
    Action(188)->setEnabled(!mask && browser::Seite().HasPrevious);
}

void CMainFrame::Vorwaerts(bool forward) {
    const unsigned vk = forward ? w::VK_RIGHT : w::VK_LEFT;
    if (browser::Dispatch().MaskShown) {
        if (MainWnd().Engine) w::SendMessage(MainWnd().Engine, w::WM_KEYDOWN, vk, 0);
    } else {
        browser::Cmd_Hyperlink(forward ? "$vor" : "$zur");
    }
}

void CMainFrame::OnCommand(int id) {
    const TBefehl* b = FindeBefehl(id);
    const bool maskShown = browser::Dispatch().MaskShown;
    if (id >= 1500 && id <= 1599) {
        browser::Host().Funktion("Lesezeichen", std::to_string(id - 1500));
        return;
    }
    if (id >= 230 && id <= 234) {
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
                QMessageBox::information(this, "Hinweis",
                                         Q("Diese Funktion ist auf Men\xFC- und Auswahlmasken nicht m\xF6glich."));
                return;
            }
            if (id == 57607) browser::Host().Funktion("Drucken", "");
            if (id == 112) browser::Host().Funktion("AnmerkDialog", "");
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
            if (ReadInt(files_, kProgramIni, "Optionen", "TasteF5", -1) == 0) return;
            browser::TUnpackFile probe;
            if (!maskShown && (probe = browser::unpack_fopen("inhalt.htm"))) {
                browser::datei_laden(browser::LadeModus::Link, "inhalt.htm");
            } else {
                QMessageBox::information(this, "Hinweis", Q("Diese Funktion ist nur im Vorschriftenbereich m\xF6glich."));
            }
            return;
        }
        case 237:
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
            QMessageBox::information(this, "Vexo8", "Thu Jun 12 10:05:56 2003");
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
    if (!b) return;
    switch (b->Art) {
        case TBefehlsArt::Link:
            browser::Cmd_Hyperlink(b->Link);
            break;
        case TBefehlsArt::DatenLink:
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

void CMainFrame::InitMainWnd(const std::string& commandLine) {
    TMainWndState& m = MainWnd();
    m.StartDocument = StartDokument(commandLine);
    m.SplitMode = settings_.View.Split;
    m.Shell.DatenordnerDialog = [this](const std::string& folder) -> std::optional<std::string> {
        bool ok = false;
        const QString text = QInputDialog::getText(
            this, "Fehler:",
            Q("Die CD-ROM wurde nicht gefunden. Pr\xFC" "fen Sie bitte, ob die richtige CD eingelegt ist, und ob der "
              "unten angebene Pfad richtig ist."),
            QLineEdit::Normal, Q(folder), &ok);
        if (!ok) return std::nullopt;
        return browser::Bounded(platform::rtl::Utf8ToCp1252(text.toStdString()), 78);
    };
    m.Shell.PopupMenu = [this](int x, int y) {
        QMenu menu(this);
        QAction* back = menu.addAction(Q("&Zur\xFC" "ck"));
        QAction* contents = menu.addAction("&Inhalt");
        menu.addSeparator();
        QAction* title = menu.addAction("&Titelseite");
        QAction* chosen = menu.exec(QPoint(x, y));
        return chosen == back ? 181 : chosen == contents ? 182 : chosen == title ? 180 : 0;
    };
    m.Shell.FrameCommand = [this](int id) { OnCommand(id == 205 ? 137 : id); };
    m.Shell.Quit = [] { QApplication::quit(); };
    Register_MainWnd(nullptr);
    inner_ = w::HostWidget::Create("uvv_main", settings_.Titel.c_str(), w::WS_CHILD | w::WS_VISIBLE | w::WS_CLIPCHILDREN,
                                   std::max(1, split_->width()), std::max(1, split_->height()), split_);
    split_->SetInner(inner_);
    if (CMyView* v = TheView()) {
        v->setParent(inner_);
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
        split_->remembered = PaneStartWidth(QGuiApplication::primaryScreen()->availableGeometry().width());
        if (!commandLine.empty()) ZeigeInhaltFenster();
    }
    split_->Layout(true);
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    if (EditionSchalter(settings_.IniName).Ablauf) {
        if (browser::Host().Funktion("AblaufSchliessen", "0") == "2") {
            e->ignore();
            return;
        }
    }
    if (MainWnd().Wnd) w::DestroyWindow(MainWnd().Wnd);
    e->accept();
}

}  // namespace viewer
