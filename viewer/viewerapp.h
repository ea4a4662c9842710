#pragma once
// The application of vexo8: start-up in the order of the shell (settings and
// stage, view options, frame, HTML view, inner main window) and the browser
// host through which the browser core reaches the windows.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BROWSER/browserhost.h"
#include "viewer/pagesetup.h"
#include "viewer/profilsettings.h"
#include "viewer/settings.h"

namespace viewer {

class CMainFrame;
class CMyView;

class TViewerHost : public browser::IBrowserHost {
public:
    int datei_laden(browser::LadeModus mode, std::string_view link) override;
    void blaettern(int direction) override;
    int TitelStatus() override;
    void SetTitelStatus(int state) override;
    size_t BisherigeThemenAnzahl() override;
    void SetBisherigeThemenAnzahl(size_t count) override;
    std::string GetCurFilename() override;
    std::string SeitenTitel() override;
    void BlaetterFlagsLoeschen() override;
    void ZeigeSeite(std::string_view page, std::string_view anchor, std::string_view query, int scroll) override;
    void ZeigeDatei(const platform::os::NativePath& file, std::string_view anchor) override;
    void ViewZeigen(bool show) override;
    int ScrollPosition_Holen() override;
    void Navigiere(std::string_view url) override;
    void NewSize(int flag) override;
    void ZeigeHtml(std::string_view page) override;
    void SetPendingTarget(std::string_view frame) override;
    void MaskeLaden(std::string_view name, int clearScreen) override;
    void EngineSchritte(int count) override;
    bool SplitMode() override;
    void Main_Layout() override;
    void SetzeTitel(std::string_view title) override;
    int SplitPosition() override;
    void ZeigeInhaltFenster() override;
    void Befehl(int id) override;
    void Meldung(std::string_view text, std::string_view caption) override;
    bool OeffneUrl(std::string_view url) override;
    bool StarteProgramm(const platform::os::NativePath& program, const std::vector<std::string>& args) override;
    void bearb(std::string_view link, int kind) override;
    void OeffneRegistriert(std::string_view link) override;
    void oeffne_datenbank(std::string_view link) override;
    void starte_symbol() override;
    void hyperlink(std::string_view link) override;
    void Druck300(std::string_view link) override;
    void Makrorecorder(int operation) override;
    std::string Funktion(std::string_view name, std::string_view arg) override;
    int mtoi(std::string_view expression) override;
    void Interpreter_Zeile(std::string_view text) override;
    void Interpreter_Link(std::string_view text, std::string_view link) override;

    // The calls of units that are not part of this program yet, in order
    // (name and argument), for the tests and the diagnosis.
    std::vector<std::pair<std::string, std::string>> funktionen;
};

class CViewerApp {
public:
    // `InitInstance`: false when the start-up ends the program.
    bool InitInstance(const platform::os::NativePath& programFolder, const std::string& commandLine);
    // `ExitInstance`.
    void ExitInstance();

    TViewerHost host;
    TViewerSettings settings;
    std::unique_ptr<TProfileSettings> files;
    std::unique_ptr<TPageSetupDatei> pageSetup;
    CMainFrame* frame = nullptr;
    CMyView* view = nullptr;
};

CViewerApp& TheApp();

// Qt's own dialogs (file, print, page set-up, buttons) in German: installs
// Qt's German catalogue on the application; false when it is not there.
bool LadeQtUebersetzungen();

// The program's entry (main calls it): QApplication and schemes set up.
int RunViewer(int argc, char** argv);

}  // namespace viewer
