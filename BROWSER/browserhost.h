#pragma once
// What the browser core's dispatcher and script commands call outside
// themselves: the page pipeline and the HTML view, the mask engine, the
// shell's windows, message boxes, the launchers and the units of the
// workflow editions. The viewer implements it; tests record the calls.
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/paths.h"

namespace browser {

// Modes of the page pipeline (`datei_laden`).
enum class LadeModus { Dialog = 0, Link = 3, Suchtreffer = 4, Neu = 5, Puffer = 6 };

class IBrowserHost {
public:
    virtual ~IBrowserHost() = default;

    // Page pipeline: shows the link (0), or fails with its own message (not 0).
    virtual int datei_laden(LadeModus mode, std::string_view link) = 0;
    // Pages through the chapter (`blaettern`), which runs the target as a link.
    virtual void blaettern(int direction) = 0;
    // The pipeline's title state (1 current, 2 changed).
    virtual int TitelStatus() = 0;
    virtual void SetTitelStatus(int state) = 0;
    // The previous-topics list's length, and cutting it back.
    virtual size_t BisherigeThemenAnzahl() = 0;
    virtual void SetBisherigeThemenAnzahl(size_t count) = 0;
    // The page reference of the shown page (`GetCurFilename`).
    virtual std::string GetCurFilename() = 0;
    // The current page title.
    virtual std::string SeitenTitel() = 0;
    // Clears the pipeline's next-page and previous-page flags.
    virtual void BlaetterFlagsLoeschen() = 0;

    // HTML view.
    // Shows a prepared page text (`ZeigeHtml` with anchor, query and the
    // target scroll position) or a page from its own file (native path).
    virtual void ZeigeSeite(std::string_view page, std::string_view anchor, std::string_view query, int scroll) = 0;
    virtual void ZeigeDatei(const platform::os::NativePath& file, std::string_view anchor) = 0;
    virtual void ViewZeigen(bool show) = 0;
    virtual int ScrollPosition_Holen() = 0;
    virtual void Navigiere(std::string_view url) = 0;
    // Places the view anew (`NewSize` with the flag).
    virtual void NewSize(int flag) = 0;
    // Shows a page text through a temp page (PREVIEW2), in the pending target.
    virtual void ZeigeHtml(std::string_view page) = 0;
    virtual void SetPendingTarget(std::string_view frame) = 0;

    // Mask engine: loads a mask script (the file part of `LadeMaske`) and
    // runs engine steps.
    virtual void MaskeLaden(std::string_view name, int clearScreen) = 0;
    virtual void EngineSchritte(int count) = 0;

    // Shell.
    virtual bool SplitMode() = 0;
    virtual void Main_Layout() = 0;
    virtual void SetzeTitel(std::string_view title) = 0;
    virtual int SplitPosition() = 0;
    virtual void ZeigeInhaltFenster() = 0;
    // A command of the inner main window (105, 200, 205 to 209).
    virtual void Befehl(int id) = 0;
    // A message box ("Fehler", "Hinweis", ...).
    virtual void Meldung(std::string_view text, std::string_view caption) = 0;

    // Outside programs and documents. URLs open with the desktop's handler
    // as one argument; programs start with an argument list, never a shell.
    virtual bool OeffneUrl(std::string_view url) = 0;
    virtual bool StarteProgramm(const platform::os::NativePath& program, const std::vector<std::string>& args) = 0;
    virtual void bearb(std::string_view link, int kind) = 0;
    virtual void OeffneRegistriert(std::string_view link) = 0;
    virtual void oeffne_datenbank(std::string_view link) = 0;
    virtual void starte_symbol() = 0;
    // The outside-target handler of the pipeline (`hyperlink`).
    virtual void hyperlink(std::string_view link) = 0;
    // Prints the form picture named by the link without field values.
    virtual void Druck300(std::string_view link) = 0;
    virtual void Makrorecorder(int operation) = 0;

    // Units of the workflow and edition Parts, by their function name and
    // argument ("LoadForm", "CheckSeite", "AblaufSchliessen", ...). The
    // result is the function's answer as text ("" when it has none).
    virtual std::string Funktion(std::string_view name, std::string_view arg) = 0;

    // Script engine: evaluates an expression (`mtoi`) and draws a text run
    // at the text cursor (`Interpreter_Text`), then moves to the next line.
    virtual int mtoi(std::string_view expression) = 0;
    virtual void Interpreter_Zeile(std::string_view text) = 0;
    // The same text drawn as a link of the script window (clicked, the link
    // goes where a script's own text link would); hosts without links draw
    // the plain line.
    virtual void Interpreter_Link(std::string_view text, std::string_view /*link*/) { Interpreter_Zeile(text); }
};

void SetBrowserHost(IBrowserHost* host);
IBrowserHost& Host();

}  // namespace browser
