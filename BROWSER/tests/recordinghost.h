/*
 * Takes the place of the browser window in tests: it registers itself as the host, turns requests
 * into text lines in calls and answers from public fields that a test sets beforehand. Loading and
 * paging do more than record, since datei_laden updates the global folder and dispatcher state and
 * blaettern sends the neighbouring page back through Cmd_Hyperlink. Plain queries such as
 * SplitMode return their field without leaving a line. Subclasses can replace single methods and
 * keep the rest.
 */
#pragma once
// A browser host that records what the core asks of it. The page pipeline
// is modelled just far enough for the dispatcher: it changes into the
// link's folder (failing when it does not exist), pages through an ord list
// kept here and reports a page reference.
#include <map>
#include <string>
#include <vector>

#include "BROWSER/browserhost.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/seitentext.h"

namespace browser::testing {

class RecordingHost : public IBrowserHost {
public:
    RecordingHost() { SetBrowserHost(this); }
    // Clears the registration whichever host holds it, so the lifetimes of two hosts must not
    // overlap.
    ~RecordingHost() override { SetBrowserHost(nullptr); }

    std::vector<std::string> calls;
    // Names must match exactly; Funktion returns an empty string for a name without an entry.
    std::map<std::string, std::string> answers;   // Funktion results by name
    std::vector<std::string> ord;                 // the chapter's page list
    // Makes datei_laden return -2 after recording the call but before it touches any folder or
    // document.
    bool failLoads = false;
    bool urlOpens = true;
    int scroll = 0;
    int titelStatus = 1;
    int splitPosition = 0;
    bool split = false;
    size_t topics = 0;
    std::string shownDocument;

    void Record(std::string what) { calls.push_back(std::move(what)); }
    // An empty log gives an empty string, because back() on an empty vector is undefined.
    std::string Last() const { return calls.empty() ? std::string() : calls.back(); }
    // Compares the whole recorded text with its arguments, not a prefix.
    bool Has(const std::string& what) const {
        for (const auto& c : calls)
            if (c == what) return true;
        return false;
    }

    virtual int datei_laden(LadeModus mode, std::string_view link) override {
        Record("datei_laden(" + std::to_string(static_cast<int>(mode)) + "," + std::string(link) + ")");
        if (failLoads) return -2;
        const TLinkParts p = SplitLink(link);
        // A link without a folder stays in the current one and leaves ContentFolder as it was.
        if (!p.Folder.empty()) {
            if (!SetCurrentDir(p.Folder)) return -2;
            const std::string& d = Folders().DataFolder;
            // Cuts the data folder's length off the front, which relies on the current folder
            // lying below it. With data folder "\cd\" and current folder "\cd\kap1\" this leaves
            // "kap1\", and the loop then strips the backslash. The min keeps substr from throwing
            // when the current folder is the shorter string.
            std::string rel = Folders().CurrentDir.substr(std::min(d.size(), Folders().CurrentDir.size()));
            while (!rel.empty() && rel.back() == '\\') rel.pop_back();
            Folders().ContentFolder = rel;
        }
        shownDocument = p.DocumentName;
        Dispatch().CurrentDocument = p.DocumentName;   // the pipeline's document name
        // Counts successful loads alone, as both failures return earlier.
        ++topics;
        return 0;
    }
    void blaettern(int direction) override {
        Record("blaettern(" + std::to_string(direction) + ")");
        // The neighbours are looked up once, before the link is followed, because a load changes
        // shownDocument. At either end of the list, or for a page not in it, the call is just
        // recorded.
        const auto z = OrdNachbarn(ord, shownDocument);
        if (direction > 0 && z.HasNext) Cmd_Hyperlink(z.Next);
        if (direction < 0 && z.HasPrevious) Cmd_Hyperlink(z.Previous);
    }
    int TitelStatus() override { return titelStatus; }
    void SetTitelStatus(int s) override { titelStatus = s; }
    size_t BisherigeThemenAnzahl() override { return topics; }
    void SetBisherigeThemenAnzahl(size_t n) override { topics = n; }
    // In the data folder itself ContentFolder is empty, which gives "\s1.htm" with a leading
    // backslash.
    std::string GetCurFilename() override { return Folders().ContentFolder + "\\" + shownDocument; }
    std::string SeitenTitel() override { return "Titel " + shownDocument; }
    void BlaetterFlagsLoeschen() override { Record("BlaetterFlagsLoeschen"); }
    void ZeigeSeite(std::string_view page, std::string_view anchor, std::string_view query, int scroll) override {
        // The separators are written even around empty parts: page "p" alone at scroll 0 becomes
        // "ZeigeSeite(p#?@0)".
        Record("ZeigeSeite(" + std::string(page) + "#" + std::string(anchor) + "?" + std::string(query) + "@" +
               std::to_string(scroll) + ")");
    }
    void ZeigeDatei(const platform::os::NativePath& path, std::string_view anchor) override {
        Record("ZeigeDatei(" + path.Bytes() + "#" + std::string(anchor) + ")");
    }
    void ViewZeigen(bool show) override { Record(show ? "ViewZeigen(1)" : "ViewZeigen(0)"); }
    int ScrollPosition_Holen() override { return scroll; }
    void Navigiere(std::string_view url) override { Record("Navigiere(" + std::string(url) + ")"); }
    void NewSize(int flag) override { Record("NewSize(" + std::to_string(flag) + ")"); }
    void ZeigeHtml(std::string_view page) override { Record("ZeigeHtml(" + std::string(page) + ")"); }
    // Recorded under the shorter name "Target"; a check for the method's own name would not find
    // it.
    void SetPendingTarget(std::string_view f) override { Record("Target(" + std::string(f) + ")"); }
    void MaskeLaden(std::string_view name, int clear) override {
        Record("MaskeLaden(" + std::string(name) + "," + std::to_string(clear) + ")");
    }
    void EngineSchritte(int n) override { Record("EngineSchritte(" + std::to_string(n) + ")"); }
    bool SplitMode() override { return split; }
    void Main_Layout() override { Record("Main_Layout"); }
    void SetzeTitel(std::string_view t) override { Record("SetzeTitel(" + std::string(t) + ")"); }
    int SplitPosition() override { return splitPosition; }
    void ZeigeInhaltFenster() override { Record("ZeigeInhaltFenster"); }
    void Befehl(int id) override { Record("Befehl(" + std::to_string(id) + ")"); }
    void Meldung(std::string_view text, std::string_view caption) override {
        Record("Meldung(" + std::string(text) + "|" + std::string(caption) + ")");
    }
    // The request is recorded in either case; urlOpens lets a test choose the failing path.
    bool OeffneUrl(std::string_view url) override {
        Record("OeffneUrl(" + std::string(url) + ")");
        return urlOpens;
    }
    bool StarteProgramm(const platform::os::NativePath& program, const std::vector<std::string>& args) override {
        // Arguments follow the program, each after a "|": program p with a and b gives
        // "StarteProgramm(p|a|b)".
        std::string s = "StarteProgramm(" + program.Bytes();
        for (const auto& a : args) s += "|" + a;
        Record(s + ")");
        return true;
    }
    void bearb(std::string_view link, int kind) override {
        Record("bearb(" + std::string(link) + "," + std::to_string(kind) + ")");
    }
    void OeffneRegistriert(std::string_view link) override { Record("OeffneRegistriert(" + std::string(link) + ")"); }
    void oeffne_datenbank(std::string_view link) override { Record("oeffne_datenbank(" + std::string(link) + ")"); }
    void starte_symbol() override { Record("starte_symbol"); }
    void hyperlink(std::string_view link) override { Record("hyperlink(" + std::string(link) + ")"); }
    void Druck300(std::string_view link) override { Record("Druck300(" + std::string(link) + ")"); }
    void Makrorecorder(int op) override { Record("Makrorecorder(" + std::to_string(op) + ")"); }
    std::string Funktion(std::string_view name, std::string_view arg) override {
        // The line carries the called function's name, so name "x" with argument "1" is recorded
        // as "x(1)".
        Record(std::string(name) + "(" + std::string(arg) + ")");
        auto it = answers.find(std::string(name));
        return it == answers.end() ? std::string() : it->second;
    }
    // Reads a leading number and evaluates nothing: "12+3" gives 12 and text without a number
    // gives 0.
    int mtoi(std::string_view e) override { return std::atoi(std::string(e).c_str()); }
    void Interpreter_Zeile(std::string_view t) override { Record("Zeile(" + std::string(t) + ")"); }
    void Interpreter_Link(std::string_view t, std::string_view l) override {
        Record("Link(" + std::string(t) + "," + std::string(l) + ")");
    }
};

}  // namespace browser::testing
