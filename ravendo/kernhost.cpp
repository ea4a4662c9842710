/*
 * Connects the browser core to ravendo by giving it one host object and one function for opening
 * search hits. Messages, commands and links coming from the core are passed on to the main window
 * or the dispatcher, while the remaining calls return fixed values or do nothing. Hits and
 * contents entries both make the data folder current before their link goes to Cmd_Hyperlink.
 */
#include "ravendo/kernhost.h"

#include "BROWSER/browserhost.h"
#include "BROWSER/folders.h"
#include "BROWSER/suchdialog.h"
#include "BROWSER/text.h"
#include "platform/win/prompt.h"
#include "ravendo/seite.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace ravendo {

namespace {

class TKernHost : public browser::IBrowserHost {
public:
    void Meldung(std::string_view text, std::string_view caption) override {
        // The caption alone decides the icon: one that begins with "Fehler" gets the exclamation
        // mark, any other the information sign.
        const bool fehler = browser::IStartsWith(caption, "Fehler");
        ravendo::Meldung(text, caption, w::MB_OK | (fehler ? w::MB_ICONEXCLAMATION : w::MB_ICONINFORMATION));
    }
    std::string GetCurFilename() override { return ravendo::GetCurFilename(); }
    std::string SeitenTitel() override { return Seite().fensterTitel; }
    void Befehl(int id) override {
        // SendMessage returns after the command has been handled; while there is no main window
        // the command is dropped.
        if (R().hwndMain) w::SendMessage(R().hwndMain, w::WM_COMMAND, static_cast<w::WPARAM>(id), 0);
    }
    void hyperlink(std::string_view link) override { ravendo::hyperlink(link); }
    void bearb(std::string_view link, int kind) override { ravendo::bearb(link, kind); }

    // The rest belongs to the viewer's own pipeline, views and editions.
    int datei_laden(browser::LadeModus, std::string_view) override { return -2; }
    void blaettern(int) override {}
    int TitelStatus() override { return 1; }
    void SetTitelStatus(int) override {}
    size_t BisherigeThemenAnzahl() override { return Seite().bisher.size(); }
    void SetBisherigeThemenAnzahl(size_t) override {}
    void BlaetterFlagsLoeschen() override {}
    void ZeigeSeite(std::string_view, std::string_view, std::string_view, int) override {}
    void ZeigeDatei(const platform::os::NativePath&, std::string_view) override {}
    void ViewZeigen(bool) override {}
    int ScrollPosition_Holen() override { return 0; }
    void Navigiere(std::string_view) override {}
    void NewSize(int) override {}
    void ZeigeHtml(std::string_view) override {}
    void SetPendingTarget(std::string_view) override {}
    void MaskeLaden(std::string_view, int) override {}
    void EngineSchritte(int) override {}
    bool SplitMode() override { return false; }
    void Main_Layout() override {}
    void SetzeTitel(std::string_view) override {}
    int SplitPosition() override { return 0; }
    void ZeigeInhaltFenster() override {}
    bool OeffneUrl(std::string_view) override { return false; }
    bool StarteProgramm(const platform::os::NativePath&, const std::vector<std::string>&) override { return false; }
    void OeffneRegistriert(std::string_view) override {}
    void oeffne_datenbank(std::string_view) override {}
    void starte_symbol() override {}
    void Druck300(std::string_view) override {}
    void Makrorecorder(int) override {}
    std::string Funktion(std::string_view, std::string_view) override { return {}; }
    int mtoi(std::string_view expression) override { return browser::myatoi(expression); }
    void Interpreter_Zeile(std::string_view) override {}
};

}  // namespace

void KernEinrichten() {
    // Static, so that the pointer given to the core stays valid after this function returns.
    static TKernHost host;
    browser::SetBrowserHost(&host);
    browser::SetTrefferOeffner(TrefferOeffnen);
}

void TrefferOeffnen(const std::string& link) {
    browser::DataFolderCurrent();
    // Set before the link is followed, so that the dispatcher finds the flag while it handles this
    // hit.
    Verteiler().bFundstelleAnzeigen = true;
    Cmd_Hyperlink(link);
}

// Cuts at the line feed first, then at the carriage return: "a.qd6\r\nb" becomes "a.qd6\r" and
// then "a.qd6". A target with nothing before the break is ignored, and the current folder stays as
// it is.
void InhaltZielOeffnen(const std::string& target) {
    std::string link = target;
    if (const size_t lf = link.find('\n'); lf != std::string::npos) link.erase(lf);
    if (const size_t cr = link.find('\r'); cr != std::string::npos) link.erase(cr);
    if (link.empty()) return;
    browser::DataFolderCurrent();
    Cmd_Hyperlink(link);
}

}  // namespace ravendo
