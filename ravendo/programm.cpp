/*
 * Runs the program from the command line to the exit code. ProgrammStarten loads the settings,
 * then creates the frame with the main window inside it, fills the menu, opens the start document
 * and starts the engine timer. Dialogs reach the user through the callbacks in Dialoge(), with
 * text converted between code page 1252 and Qt's strings on the way. ProgrammBeenden takes
 * everything down again and also serves a start that stopped halfway, so each of its steps must
 * cope with parts that were never created.
 */
#include "ravendo/programm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "VEXO6/engine.h"
#include "platform/os/clock.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/host.h"
#include "platform/win/menu.h"
#include "ravendo/dialogdienste.h"
#include "ravendo/enginehost.h"
#include "ravendo/hauptfenster.h"
#include "ravendo/suchfenster.h"
#include "ravendo/seite.h"
#include "ravendo/zustand.h"
#include "viewer/profilsettings.h"

namespace ravendo {

// The first variable that is set and not empty wins; an empty one counts as unset. With just
// HOME=/home/u the folder is /home/u/.config/ravendo.
platform::os::NativePath KonfigOrdner() {
    using platform::os::AsNativePath;
    if (const char* v = std::getenv("RAVENDO_CONFIG_DIR"); v && *v) return AsNativePath(v);
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return AsNativePath(std::string(x) + "/ravendo");
    if (const char* h = std::getenv("HOME"); h && *h) return AsNativePath(std::string(h) + "/.config/ravendo");
    return AsNativePath("/tmp/ravendo-config");
}

namespace {

QString Q(const std::string& cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }

class TRahmen : public QMainWindow {
public:
    TRahmen() { setWindowTitle(Q(std::string(kTitel))); }

protected:
    void closeEvent(QCloseEvent* e) override {
        // The main window is destroyed while the frame around it still exists; after that the
        // event loop is told to end.
        if (R().hwndMain) w::DestroyWindow(R().hwndMain);
        e->accept();
        QApplication::quit();
    }
};

QStringList Liste(const std::vector<std::string>& items) {
    QStringList out;
    for (const std::string& i : items) out << Q(i);
    return out;
}

// The index of the chosen entry, or -1.
int Waehlen(const char* caption, const char* label, const std::vector<std::string>& items) {
    // An empty list shows no dialog and counts as cancelled.
    if (items.empty()) return -1;
    bool ok = false;
    const QStringList list = Liste(items);
    // The false makes the list read-only, so the text returned is one of its entries and can be
    // looked up again.
    const QString chosen = QInputDialog::getItem(QApplication::activeWindow(), Q(caption), Q(label), list, 0, false, &ok);
    return ok ? static_cast<int>(list.indexOf(chosen)) : -1;
}

// Shows the dialog for a command id and carries out the choice; a cancelled dialog changes
// nothing, and an unknown id is ignored.
void DialogZeigen(int id) {
    QWidget* parent = QApplication::activeWindow();
    switch (id) {
        case 117:
            QMessageBox::about(parent, Q(std::string(kTitel)),
                               Q("Arvelo 2001/2002\n\nVorschriften und Regeln zum Arbeitsschutz auf Baustellen."));
            return;
        case 107: {
            const int n = Waehlen("Bisherige Themen", "Thema:", BisherTitel());
            if (n >= 0) BisherOeffnen(static_cast<size_t>(n));
            return;
        }
        case 104: {
            const int n = Waehlen("Lesezeichen l\xF6schen", "Lesezeichen:", LesezeichenTitel());
            if (n >= 0) LesezeichenLoeschen(static_cast<size_t>(n));
            return;
        }
        case 112: {
            bool ok = false;
            const QString text = QInputDialog::getMultiLineText(parent, Q("Anmerkung"), Q(Seite().fensterTitel),
                                                                Q(AnmerkungLesen()), &ok);
            // Confirming an emptied text still calls AnmerkungSpeichern, with an empty string;
            // only cancelling skips it.
            if (ok) AnmerkungSpeichern(platform::rtl::Utf8ToCp1252(text.toStdString()));
            return;
        }
        case 137:
            SuchenDialogZeigen(parent);
            return;
        case 206:
            SuchErgebnisZeigen(parent);
            return;
        default:
            return;
    }
}

// On cancel the result is false and plz keeps its value.
bool PlzDialog(std::string& plz) {
    bool ok = false;
    const QString text = QInputDialog::getText(
        QApplication::activeWindow(), Q("Medien-Bestellung"),
        Q("Bitte geben Sie Ihre Postleitzahl ein, damit die zust\xE4ndige Bezirksverwaltung ermittelt werden kann:"),
        QLineEdit::Normal, Q(plz), &ok);
    if (!ok) return false;
    plz = platform::rtl::Utf8ToCp1252(text.toStdString());
    return true;
}

// What lives from ProgrammStarten to ProgrammBeenden. R().ini points into settings, and the
// callbacks in Dialoge() hold the frame's address, so both must be cleared when these objects go.
struct TLauf {
    std::unique_ptr<viewer::TProfileSettings> settings;
    std::unique_ptr<TRahmen> frame;
    std::unique_ptr<QTimer> timer;
    TTakt takt;
};

TLauf& Lauf() {
    static TLauf l;
    return l;
}

}  // namespace

bool ProgrammStarten(const platform::os::NativePath& folder, const std::string& argument) {
    TLauf& l = Lauf();
    l.settings = std::make_unique<viewer::TProfileSettings>(folder, KonfigOrdner());
    R().ini = l.settings.get();
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    std::string programFolder = platform::os::SystemPath(folder);
    // ReadIni1 gets the folder with backslashes as separators.
    for (char& c : programFolder)
        if (c == '/') c = '\\';
    // Must follow the setting of R().ini and precede the window, whose size is taken from
    // R().engine.
    ReadIni1(programFolder, screen.width());
    const std::string start = StartDokument(argument);
    if (!KlassenRegistrieren()) return false;
    l.frame = std::make_unique<TRahmen>();
    TRahmen* frame = l.frame.get();
    // The callbacks are in place before the main window is created, so its creation code can
    // already use them.
    Dialoge().Dialog = DialogZeigen;
    Dialoge().Plz = PlzDialog;
    Dialoge().Titel = [frame](const std::string& t) { frame->setWindowTitle(Q(t)); };
    w::HostWidget* main = w::HostWidget::Create("uvv_main", std::string(kTitel).c_str(),
                                                w::WS_CHILD | w::WS_VISIBLE | w::WS_CLIPCHILDREN, R().engine.Breite,
                                                R().engine.Hoehe, frame);
    // The widget alone is not enough: creation counts as successful only if R() holds the main
    // window's handle as well.
    if (!main || !R().hwndMain) return false;   // no data folder: the program ends without a message
    frame->setCentralWidget(main);
    // Keys go to the main window, as a click into the page or the mask does
    // not take the focus from it (the main window hands them on).
    for (w::HWND child : {R().hwndViewer, R().hwndV6W})
        if (QWidget* widget = w::HostedWidget(child)) widget->setFocusPolicy(Qt::NoFocus);
    // Kept as a function because the bar is filled twice over: once now and again whenever the
    // bookmark items change.
    auto fillMenu = [frame] { w::FillQtMenuBar(frame->menuBar(), Menu1(), [](int id) { Main_OnCommand(id); }); };
    fillMenu();
    Dialoge().MenuGeaendert = fillMenu;
    // The menu bar's height is added so that the engine area keeps its full height below it.
    frame->resize(R().engine.Breite, R().engine.Hoehe + frame->menuBar()->sizeHint().height());
    // An engine area as wide as the screen leaves no room for a window border, hence the maximized
    // frame.
    if (screen.width() == R().engine.Breite)
        frame->showMaximized();
    else
        frame->show();
    main->setFocus();
    StartDokumentOeffnen(start);
    // The engine tick: one step every 20 ms of the clock; missed ticks are dropped.
    l.timer = std::make_unique<QTimer>();
    l.timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(l.timer.get(), &QTimer::timeout, [] {
        if (Lauf().takt.Faellig(platform::os::GetTickCount64())) vexo6::Vexo6_Update();
    });
    // The timer asks every 5 ms while Faellig lets a step through every 20 ms, so a due step waits
    // about 5 ms at most when the event loop is idle.
    l.timer->start(5);
    return true;
}

// The order matters: the search results and the engine's media go first and the timer stops before
// the main window is destroyed, so no tick reaches an engine without its window. The settings are
// released last, after R().ini no longer points to them.
void ProgrammBeenden() {
    TLauf& l = Lauf();
    SuchErgebnisSchliessen();
    EngineHost().ReleaseMedia();
    if (l.timer) l.timer->stop();
    if (R().hwndMain) w::DestroyWindow(R().hwndMain);
    l.frame.reset();
    l.timer.reset();
    // Drops the functions that captured the frame, which has just been deleted.
    Dialoge() = TDialoge{};
    R().ini = nullptr;
    l.settings.reset();
}

int RunRavendo(int argc, char** argv) {
    // Must exist before the first widget. As a local it outlives both calls of ProgrammBeenden, so
    // the widgets are destroyed while the application object is still there.
    QApplication app(argc, argv);
    w::InstallQtMessagePump();
    platform::os::NativePath folder = platform::os::AsNativePath(QCoreApplication::applicationDirPath().toStdString());
    std::string argument;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The prefix has 17 characters, hence substr(17); if the option is repeated, the last one
        // counts. Of the plain arguments the first is taken as the document, and other words
        // beginning with a dash are skipped.
        if (a.rfind("--program-folder=", 0) == 0)
            folder = platform::os::AsNativePath(a.substr(17));
        else if (!a.empty() && a[0] != '-' && argument.empty())
            argument = platform::rtl::Utf8ToCp1252(a);
    }
    // A failed start is cleaned up like a normal end and also gives exit code 0.
    if (!ProgrammStarten(folder, argument)) {
        ProgrammBeenden();
        return 0;
    }
    const int rc = QApplication::exec();
    ProgrammBeenden();
    return rc;
}

}  // namespace ravendo
