/*
 * Starts the viewer, connects the browser code to its windows and ends it again. RunViewer creates
 * the Qt application, InitInstance reads the settings, builds frame and view and hands pointers to
 * them to shared structures, and ExitInstance takes these back after the event loop. In between,
 * TViewerHost receives the calls of the browser code and passes them to the frame, the view, the
 * engine or the shell. Methods that need the frame, view or engine check for it first, so calls
 * during start and end do nothing or give a neutral value.
 */
#include "viewer/viewerapp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QScreen>

#include "BROWSER/dateiladen.h"
#include "platform/win/dialog.h"
#include "BROWSER/folders.h"
#include "BROWSER/fundstellen.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/sonderbefehle.h"
#include "BROWSER/text.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/host.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "VEXO6/engine.h"
#include "viewer/drucken.h"
#include "viewer/enginehost.h"
#include "viewer/inhaltbaum.h"
#include "viewer/launcher.h"
#include "viewer/mainframe.h"
#include "viewer/ablaufbefehle.h"
#include "viewer/adressen.h"
#include "viewer/dienstbefehle.h"
#include "viewer/markierungen.h"
#include "BROWSER/dienste.h"
#include "BROWSER/seitenumbau.h"
#include "viewer/mainwnd.h"
#include "viewer/myview.h"
#include "viewer/rahmenbefehle.h"

namespace viewer {

namespace w = platform::win;

// Built on the first call and kept until the process ends, so each caller gets the same object.
CViewerApp& TheApp() {
    static CViewerApp app;
    return app;
}

// ---------------------------------------------------------------- the host

int TViewerHost::datei_laden(browser::LadeModus mode, std::string_view link) {
    // The buttons and menu entries are refreshed after the load, whatever its result, because a
    // new page can change what is possible.
    const int r = browser::datei_laden(mode, link);
    if (CMainFrame* f = TheFrame()) f->UpdateCommandState();
    return r;
}
void TViewerHost::blaettern(int direction) { browser::blaettern(direction); }
int TViewerHost::TitelStatus() { return browser::Seite().TitelStatus; }
void TViewerHost::SetTitelStatus(int state) { browser::Seite().TitelStatus = state; }
size_t TViewerHost::BisherigeThemenAnzahl() { return browser::BisherigeThemen().Count(); }
void TViewerHost::SetBisherigeThemenAnzahl(size_t count) { browser::BisherigeThemen().SetCount(count); }
std::string TViewerHost::GetCurFilename() { return browser::GetCurFilename(); }
std::string TViewerHost::SeitenTitel() { return browser::Seite().WindowTitle; }
void TViewerHost::BlaetterFlagsLoeschen() {
    browser::Seite().HasNext = false;
    browser::Seite().HasPrevious = false;
    if (CMainFrame* f = TheFrame()) f->UpdateCommandState();
}
void TViewerHost::ZeigeSeite(std::string_view page, std::string_view anchor, std::string_view query, int scroll) {
    if (CMyView* v = TheView()) v->ZeigeHtml(page, anchor, query, scroll);
    // Runs even without a view, so the contents tree is brought into line in either case.
    SyncTreeView();
}
void TViewerHost::ZeigeDatei(const platform::os::NativePath& file, std::string_view anchor) {
    if (CMyView* v = TheView()) v->ZeigeDatei(file, anchor);
    SyncTreeView();
}
void TViewerHost::ViewZeigen(bool show) {
    if (CMyView* v = TheView()) {
        v->setVisible(show);
        if (show) {
            // Layout comes after the view is made visible and before it is raised. Hiding needs
            // neither step.
            viewer::NewSize(1);
            v->raise();
        }
    }
}
int TViewerHost::ScrollPosition_Holen() { return TheView() ? TheView()->ScrollPosition_Holen() : 0; }
void TViewerHost::Navigiere(std::string_view url) {
    if (CMyView* v = TheView()) v->Navigiere(url);
}
void TViewerHost::NewSize(int flag) { viewer::NewSize(flag); }
void TViewerHost::ZeigeHtml(std::string_view page) {
    // For generated pages: no anchor, query or scroll position and, unlike ZeigeSeite, no change
    // to the contents tree.
    if (CMyView* v = TheView()) v->ZeigeHtml(page, "", "", 0);
}
void TViewerHost::SetPendingTarget(std::string_view frame) {
    if (CMyView* v = TheView()) v->SetPendingTarget(frame);
}
void TViewerHost::MaskeLaden(std::string_view name, int clearScreen) { viewer::MaskeLaden(name, clearScreen); }
void TViewerHost::EngineSchritte(int count) {
    // Runs the steps one after another before returning; a count of 0 or less does nothing.
    for (int i = 0; i < count; ++i) vexo6::Vexo6_Update();
}
bool TViewerHost::SplitMode() { return MainWnd().SplitMode; }
void TViewerHost::Main_Layout() { viewer::Main_Layout(); }
void TViewerHost::SetzeTitel(std::string_view title) {
    if (CMainFrame* f = TheFrame()) f->SetzeTitel(title);
}
int TViewerHost::SplitPosition() { return TheFrame() ? TheFrame()->Split()->position : 0; }
void TViewerHost::ZeigeInhaltFenster() {
    if (CMainFrame* f = TheFrame()) f->ZeigeInhaltFenster();
}
void TViewerHost::Befehl(int id) { Main_OnCommand(id); }
void TViewerHost::Meldung(std::string_view text, std::string_view caption) {
    // A string_view need not end in a zero byte, but MessageBox takes C strings, hence the copies.
    const std::string t(text), c(caption);
    w::MessageBox(MainWnd().Wnd, t.c_str(), c.c_str(), w::MB_OK);
}
bool TViewerHost::OeffneUrl(std::string_view url) { return w::CurrentShell().OpenDocument(std::string(url)); }
bool TViewerHost::StarteProgramm(const platform::os::NativePath& program, const std::vector<std::string>& args) {
    return w::CurrentShell().StartProgram(program.Bytes(), args, {}, w::SW_SHOWNORMAL);
}
void TViewerHost::bearb(std::string_view link, int kind) { viewer::bearb(link, kind); }
void TViewerHost::OeffneRegistriert(std::string_view link) {
    const platform::os::NativePath native = browser::ContentFilePath(link);
    // An empty path means that the link gave no file; it is then ignored without a message.
    if (!native.Empty()) w::CurrentShell().OpenDocument(native.Bytes());
}
void TViewerHost::oeffne_datenbank(std::string_view link) { viewer::oeffne_datenbank(link); }
void TViewerHost::starte_symbol() { viewer::starte_symbol(); }
void TViewerHost::hyperlink(std::string_view link) {
    // This one link opens the notes dialog instead of a file. It goes through Funktion so that the
    // call is recorded like the others.
    if (browser::IEquals(link, "$anmerk")) {
        Funktion("AnmerkDialog", "");
        return;
    }
    const platform::os::NativePath native = browser::ContentFilePath(link);
    if (!native.Empty()) w::CurrentShell().OpenDocument(native.Bytes());
}
void TViewerHost::Druck300(std::string_view link) { Funktion("Druck300", link); }
void TViewerHost::Makrorecorder(int operation) { Funktion("Makrorecorder", std::to_string(operation)); }

// Records the call, then offers it to DienstFunktion and AblaufFunktion; the first that accepts
// the name supplies the result. Only names both decline reach the chain below, so a name they take
// over never gets there. Unknown names give an empty text.
std::string TViewerHost::Funktion(std::string_view name, std::string_view arg) {
    funktionen.emplace_back(std::string(name), std::string(arg));
    // Keeps the latest 1000 calls: the 1001st pushes out the oldest.
    if (funktionen.size() > 1000) funktionen.erase(funktionen.begin());
    if (std::string r; DienstFunktion(name, arg, r)) return r;
    if (std::string r; AblaufFunktion(name, arg, r)) return r;
    CMyView* v = TheView();
    if (name == "Formular_Einlesen") {
        // Before the next page: a workflow that was just loaded or cleared
        // skips this reading once, so the form of the page still on show
        // does not come back into it.
        if (v && v->changeState == browser::kGeladen)
            v->changeState = browser::kGespeichert;
        else if (v)
            v->Formular_Einlesen();
    } else if (name == "Drucken") {
        Drucken(MainWnd().Wnd);
    } else if (name == "Druck300") {
        // Both variants use the same function: here the argument is the first parameter and no
        // data is printed, while Druck300Formular passes it as the second one, with data.
        viewer::Druck300(MainWnd().Wnd, arg, "", /*withData=*/false);
    } else if (name == "Druck300Formular") {
        viewer::Druck300(MainWnd().Wnd, "", arg, /*withData=*/true);
    } else if (name == "DruckVorschau") {
        viewer::DruckVorschau(arg);
    } else if (name == "Adressen_Lesen") {
        if (v && MainWnd().Files) Adressen_Lesen(*MainWnd().Files, v->fieldValues, v->fieldWidth);
    } else if (name == "AdresslistenSchreiben") {
        if (v && MainWnd().Files) {
            // Reads the form on show first, so that the values written next include what the user
            // has just entered.
            v->Formular_Einlesen();
            Adressen_Schreiben(*MainWnd().Files, v->fieldValues);
        }
    } else if (name == "Inhalt") {
        open_inhalt();
    } else if (name == "Fundstellen_Markieren") {
        browser::suchbegriffe_hervorheben(browser::Seite().Buffer);
    } else if (name == "OeffnenDialog") {
        w::OPENFILENAME ofn;
        ofn.hwndOwner = MainWnd().Wnd;
        ofn.filters = {{"Alle Dateien", "*.*"}};
        ofn.flags = w::OFN_FILEMUSTEXIST;
        ofn.initialDir = platform::os::NativePathOf(browser::Folders().CurrentDir).Bytes();
        // A cancelled dialog gives an empty text, otherwise the chosen file is turned into a link.
        return w::GetOpenFileName(&ofn) ? OeffnenLink(ofn.file) : std::string();
    }
    return {};
}

int TViewerHost::mtoi(std::string_view expression) {
    vexo6::Engine* engine = vexo6::CurrentEngine();
    // Without an engine there is nothing to evaluate an expression with, so the text is read as a
    // plain number.
    return engine ? engine->mtoi(expression) : browser::myatoi(expression);
}
void TViewerHost::Interpreter_Zeile(std::string_view text) {
    if (vexo6::Engine* engine = vexo6::CurrentEngine()) engine->TextZeile(text);
}
void TViewerHost::Interpreter_Link(std::string_view text, std::string_view link) {
    if (vexo6::Engine* engine = vexo6::CurrentEngine()) engine->TextLinkZeile(text, std::string(link));
}

// ---------------------------------------------------------------- start-up

bool CViewerApp::InitInstance(const platform::os::NativePath& programFolder, const std::string& commandLine) {
    // Registered first, so that browser code called during the start already finds its host;
    // ExitInstance removes it last.
    browser::SetBrowserHost(&host);
    browser::Folders().ProgramFolder = browser::CanonicalFolder(programFolder);
    files = std::make_unique<TProfileSettings>(programFolder);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The order counts: reading needs the file object and the program folder set above, and the
    // stage size below is worked out from the resolution read here.
    ReadIni1(*files, browser::Folders().ProgramFolder, settings);
    settings.Stage = Aufloesung_Ermitteln(settings.Aufloesung, screen.width(), screen.height());
    settings.View = LeseAnsichtOptionen(*files);
    w::SetApplicationTitle("Vexo8");

    frame = new CMainFrame(settings, *files);
    const bool framed = !settings.View.FullScreen;
    // Height of the bars on top of the stage: with all three it is 32 + 24 + 24 = 80, so a stage
    // 600 high needs a frame of 680.
    const int extra = (settings.View.ToolBar ? 32 : 0) + (settings.View.ShowStatus ? 24 : 0) +
                      (settings.View.Menu != "0" ? 24 : 0);
    if (framed) frame->resize(settings.Stage.Width, settings.Stage.Height + extra);
    // Never larger than the stage with its bars.
    if (framed && settings.Stage.Width < screen.width())
        frame->setMaximumSize(settings.Stage.Width, settings.Stage.Height + extra);
    // Qt keeps a resize within the maximum size, so a smaller limit set just above still applies
    // here.
    if (browser::IStartsWith(settings.PruefDatei, "ylde")) frame->resize(798, 546);
    // Comes after the other sizes and replaces them: full screen covers the whole screen whatever
    // the stage measures.
    if (settings.View.FullScreen) frame->setGeometry(screen);
    // On a screen 1280 wide, a stage of 1280 starts maximized unless ShowMaximized is set to
    // something other than 1; a stage of 1024 is shown at the size set above.
    if (settings.Stage.Width >= screen.width() && ReadInt(*files, kProgramIni, "Optionen", "ShowMaximized", 1) == 1)
        frame->showMaximized();
    else
        frame->show();

    view = new CMyView(frame->Split());
    view->debugMenu = settings.View.Debug;
    pageSetup = std::make_unique<TPageSetupDatei>(*files);
    // The view gets only a bare pointer, so pageSetup has to live until Beenden has written the
    // values back.
    view->SetPageSetupSpeicher(pageSetup.get());
    // Starts hidden; ViewZeigen brings it up when there is a page to show.
    view->hide();
    SetTheView(view);
    MainWnd().Files = files.get();
    // Handed over by assignment, so the settings have to be complete by now; later changes to the
    // member do not follow by themselves.
    MainWnd().Settings = settings;
    // The user's bookmarks, notes and markers, and what the page rewriting needs.
    MarkierungsDateien().Ini = files.get();
    MarkierungsDateien().IniName = settings.IniName;
    // Copies the frame pointer into the callback. It is valid only while the frame exists, and
    // ExitInstance drops it with the rest of the structure.
    MarkierungsDateien().MenuGeaendert = [f = frame] { f->LesezeichenMenue(); };
    browser::TUmbauEinstellungen& umbau = browser::UmbauEinstellungen();
    umbau.CssAnpassen = settings.CssAnpassen != 0;
    umbau.StageWidth = settings.Stage.Width;
    umbau.IniName = settings.IniName;
    umbau.Ini = files.get();
    // Points into the view itself, so this structure must be reset before the view is destroyed.
    umbau.Feldwerte = &view->fieldValues;
    Markierungen_Lesen();
    // Last step, because it receives the start document and showing that needs the view, the files
    // and the settings set up above.
    frame->InitMainWnd(commandLine);
    return true;
}

void CViewerApp::ExitInstance() {
    // Has to come before the next line, which clears the file pointer and name that the bookmarks
    // belong to.
    Lesezeichen_Schreiben();
    // Assigning fresh objects here and below drops the bare pointers to files and view and the
    // callback to the frame, so nothing can follow them later.
    MarkierungsDateien() = TMarkierungsDateien{};
    browser::UmbauEinstellungen() = browser::TUmbauEinstellungen{};
    EngineHost().ReleaseMedia();
    // What the view's end does: the page-setup values are written back, the
    // temporary pages and the preview picture deleted. The web view itself
    // stays until the toolkit takes the windows down.
    if (view) view->Beenden();
    // Calls of the host that arrive from now on find no view and do nothing.
    SetTheView(nullptr);
    browser::SetBrowserHost(nullptr);
}

// Installs the German texts of Qt's own dialogs and buttons. Needs an existing application object
// and returns false without one, or when neither catalogue can be loaded.
bool LadeQtUebersetzungen() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool loaded = false;
    // The catalogue of all modules, else the base module's own.
    for (const char* name : {"qt_de", "qtbase_de"}) {
        // The application is the parent and so deletes the translator at its end;
        // installTranslator does not take ownership. A translator that fails to load is deleted at
        // once below.
        auto* translator = new QTranslator(app);
        if (translator->load(QString::fromLatin1(name), folder) && QCoreApplication::installTranslator(translator)) {
            loaded = true;
            // The first catalogue that loads is enough; the second is tried only when the first
            // fails.
            break;
        }
        delete translator;
    }
    return loaded;
}

int RunViewer(int argc, char** argv) {
    // Must stay ahead of QApplication: Qt WebEngine accepts custom URL schemes only before the
    // application object exists.
    RegisterViewerSchemes();
    QApplication app(argc, argv);
    LadeQtUebersetzungen();
    w::InstallQtMessagePump();
    // The folder arrives in native form (from the system or the command line).
    platform::os::NativePath folder = platform::os::AsNativePath(QCoreApplication::applicationDirPath().toStdString());
    std::string commandLine;
    // QApplication has already removed the options it knows itself from argv, so only the
    // remaining ones are seen here.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--program-folder=", 0) == 0) {
            // The prefix is 17 characters long; what follows replaces the folder of the
            // executable. If the option is given twice, the last one counts.
            folder = platform::os::AsNativePath(a.substr(17));
        } else if (!a.empty() && a[0] != '-') {
            // The last argument without a leading dash becomes the start document; other options
            // are skipped. The browser code works with CP1252 text, so the two UTF-8 bytes C3 BC
            // of "ü" become the single byte FC.
            commandLine = platform::rtl::Utf8ToCp1252(a);
        }
    }
    CViewerApp& viewerApp = TheApp();
    if (!viewerApp.InitInstance(folder, commandLine)) return 1;
    const int rc = QApplication::exec();
    // Runs after the event loop has ended but while the QApplication of this function still
    // exists, which the widgets need.
    viewerApp.ExitInstance();
    return rc;
}

}  // namespace viewer
