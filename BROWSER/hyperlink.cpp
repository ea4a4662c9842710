/*
 * Takes the text of a link and decides what happens to it: hand it to the desktop, run a host
 * command, or show a page or mask script. The link travels in a TLinkRun through a fixed series of
 * rules; a rule either ends the dispatch or rewrites the link for the later ones. What outlasts
 * one dispatch, such as the history ring, the current document and mask and the one-shot flags,
 * lives in the single state behind Dispatch(). A page's mask is found by matching its path below
 * the data or update folder against the map entries.
 */
#include "BROWSER/hyperlink.h"

#include <functional>

#include "BROWSER/browserhost.h"
#include "BROWSER/folders.h"
#include "BROWSER/seitentext.h"
#include "BROWSER/text.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace browser {

TDispatchState& Dispatch() {
    static TDispatchState s;
    return s;
}

// Assigns into the same object, so references to the state held elsewhere stay valid.
void ResetDispatchForTest() { Dispatch() = TDispatchState{}; }

void LadeMaske(std::string_view name, int clearScreen) {
    // The name is recorded before the host loads the mask, so code run during the load already
    // sees the new one. The record is cut to the history limit, while the host gets the full name.
    Dispatch().CurrentMask = Bounded(name, kMaxHistoryName);
    Host().MaskeLaden(name, clearScreen);
}

namespace {

// Stop ends the dispatch with success. Continue goes on with the link as the rule left it.
enum class Flow { Stop, Continue };
enum class Match { Exact, Prefix };

// What one dispatch carries from rule to rule.
struct TLinkRun {
    std::string link;
    // Set when the target must not get a new place in the history.
    bool fromHistory = false;
    // Set when an HTML page must leave the shown mask alone.
    bool noMaskReload = false;
};

using Action = std::function<Flow(TLinkRun&)>;

struct TPseudoLink {
    std::string_view Text;
    Match Kind;
    Action Run;
};

Flow Stop() { return Flow::Stop; }

Flow Command(int id) {
    Host().Befehl(id);
    return Flow::Stop;
}

Flow Macro(int op) {
    Host().Makrorecorder(op);
    return Flow::Stop;
}

Flow Call(std::string_view name, std::string_view arg = {}) {
    Host().Funktion(name, arg);
    return Flow::Stop;
}

// The number behind the first skip characters, when it lies in 0..limit-1.
bool BoundedNumber(std::string_view link, size_t skip, int limit, int& n) {
    int64_t v = 0;
    // The size test comes first because substr throws when the start lies beyond the end. On
    // failure n keeps its old value.
    if (link.size() <= skip || !ReadCount(link.substr(skip), v)) return false;
    if (v < 0 || v >= limit) return false;
    n = static_cast<int>(v);
    return true;
}

Flow NumberedDialog(std::string_view link, size_t skip, int limit, std::string_view function) {
    int n = 0;
    // A missing number or one out of range ends the dispatch without any message. "$notiz12" with
    // skip 6 gives 12.
    if (!BoundedNumber(link, skip, limit, n)) return Flow::Stop;
    Host().Funktion("AnalyseGeaendert", "");
    Host().Funktion(function, std::to_string(n));
    return Flow::Stop;
}

Flow Ergebnisseite(std::string_view link, size_t prefix, std::string_view kind) {
    int n = 0;
    // The number is optional: "$ergtab2_3" asks for "0,3", while a plain "$ergtab" asks for "1,0".
    if (link.size() > prefix && link[prefix] == '_') {
        if (!BoundedNumber(link, prefix + 1, kMaxNotizEntries, n)) return Flow::Stop;
    }
    Host().Funktion("Ergebnisseite", std::string(kind) + "," + std::to_string(n));
    return Flow::Stop;
}

// Paging replaces the current history place instead of adding one. If the host call moved the
// history, say from index 4 to 5, entry 5 is copied over entry 4 and the index, the count and the
// number of topics go back to their earlier values. "$vor2" calls the host directly and so keeps
// the new place.
Flow Blaettern(int direction) {
    TDispatchState& s = Dispatch();
    const int index = s.Index;
    const int count = s.Count;
    const size_t topics = Host().BisherigeThemenAnzahl();
    Host().blaettern(direction);
    // An unchanged index means that no place was added, so there is nothing to fold back.
    if (s.Index == index) return Flow::Stop;
    s.History[static_cast<size_t>(index)] = s.History[static_cast<size_t>(s.Index)];
    s.Index = index;
    s.Count = count;
    Host().SetBisherigeThemenAnzahl(topics);
    return Flow::Stop;
}

Flow UzoViewer(std::string_view args) {
    // Another viewer beside this one: the program folder's parent.
    std::string parent = Folders().ProgramFolder;
    while (!parent.empty() && parent.back() == '\\') parent.pop_back();
    // With the trailing backslashes gone, this finds the one before the last folder name: "\a\b\"
    // becomes "\a\b" and then "\a\", to which the program name is added.
    const size_t cut = parent.find_last_of('\\');
    parent = cut == std::string::npos ? std::string() : parent.substr(0, cut + 1);
    const platform::os::NativePath program = platform::os::NativePathOf(parent + "vexo8");
    std::vector<std::string> list;
    if (!args.empty()) list.emplace_back(args);
    Host().StarteProgramm(program, list);
    return Flow::Stop;
}

// The table is searched from the top and the first hit wins. A prefix entry must therefore stand
// after longer texts that begin with it, as "$ergtab" does after "$ergtab2"; the other way round,
// "$ergtab2" would never be reached. Exact entries such as "$save" don't catch "$saveas".
const std::vector<TPseudoLink>& PseudoLinks() {
    static const std::vector<TPseudoLink> table = {
        {"!symbol", Match::Exact, [](TLinkRun&) { Host().starte_symbol(); return Stop(); }},
        {"$load", Match::Exact, [](TLinkRun&) { return Call("LoadForm", "form,0"); }},
        {"$save", Match::Exact, [](TLinkRun&) { return Call("SaveForm", ",0"); }},
        {"!delform", Match::Exact, [](TLinkRun&) { return Stop(); }},
        {"$suchen", Match::Exact, [](TLinkRun&) { return Command(205); }},
        {"$sucherg", Match::Exact, [](TLinkRun&) { return Command(206); }},
        {"$suchvor", Match::Exact, [](TLinkRun&) { return Command(207); }},
        {"$suchzur", Match::Exact, [](TLinkRun&) { return Command(208); }},
        {"$inhalt", Match::Exact, [](TLinkRun&) { return Command(200); }},
        {"$drucken", Match::Exact, [](TLinkRun&) { return Command(209); }},
        {"$hilfe", Match::Exact, [](TLinkRun& r) {
             // The help path is given relative to the data folder, so that folder is made current
             // first.
             DataFolderCurrent();
             r.link = "help\\inhalt.htm";
             return Flow::Continue;
         }},
        {"$inAblauf", Match::Exact, [](TLinkRun&) { return Macro(301); }},
        {"$ablauf_bearbeiten", Match::Exact, [](TLinkRun&) { return Macro(304); }},
        {"$ablauf_oeffnen", Match::Exact, [](TLinkRun&) { return Macro(302); }},
        {"$ablauf_speichern", Match::Exact, [](TLinkRun& r) {
             // After saving, the current document is loaded again. Clearing the current mask makes
             // the comparison in ShowHtmlDocument fail, so that a mapped mask is reloaded too.
             Host().Makrorecorder(303);
             r.link = Dispatch().CurrentDocument;
             Dispatch().CurrentMask.clear();
             return Flow::Continue;
         }},
        {"$ablauf_vor", Match::Exact, [](TLinkRun&) { return Macro(306); }},
        {"$ablauf_zur", Match::Exact, [](TLinkRun&) { return Macro(307); }},
        {"$nuy_ga_new", Match::Exact, [](TLinkRun&) { return Call("CheckSeite", "2"); }},
        {"$nuy_ga_load", Match::Exact, [](TLinkRun&) { return Call("CheckLaden"); }},
        {"$nuy_ga_save", Match::Exact, [](TLinkRun&) { return Call("CheckSpeichern", "1"); }},
        {"$nuy_drucken2", Match::Exact, [](TLinkRun&) { return Call("ZeigeTitelseite", "1"); }},
        {"$nuy_drucken", Match::Exact, [](TLinkRun&) { return Call("ZeigeTitelseite", "0"); }},
        {"$dwl_vergleich", Match::Exact, [](TLinkRun&) { return Call("DwlVergleich"); }},
        {"$jiv_", Match::Prefix, [](TLinkRun& r) { return Call("Trainer_Link", r.link); }},
        {"$galaden", Match::Prefix, [](TLinkRun& r) { return Call("Analyse_Laden", r.link); }},
        {"$ganeu", Match::Prefix, [](TLinkRun& r) {
             // The answer "2" from the host ends the dispatch and leaves the page as it is; any
             // other answer opens the editing page.
             if (Host().Funktion("AblaufSchliessen", "1") == "2") return Flow::Stop;
             r.link = "..\\html\\ga-bearb.htm";
             return Flow::Continue;
         }},
        {"$ga_time", Match::Prefix, [](TLinkRun& r) {
             int n = 0;
             if (!BoundedNumber(r.link, 8, kMaxNotizEntries, n)) return Flow::Stop;
             return Call("Datumsmenue", std::to_string(n));
         }},
        {"$ga_verz", Match::Prefix, [](TLinkRun& r) {
             // The host turns the rest of the link into a target, which is then shown like an
             // ordinary link. An empty answer means there is nothing to show.
             std::string target = Host().Funktion("Analyse_Inhalt", std::string_view(r.link).substr(8));
             if (target.empty()) return Flow::Stop;
             r.link = target;
             return Flow::Continue;
         }},
        {"$notiz", Match::Prefix, [](TLinkRun& r) { return NumberedDialog(r.link, 6, kMaxNotizEntries, "NotizDialog3"); }},
        {"$verantw", Match::Prefix, [](TLinkRun& r) { return NumberedDialog(r.link, 8, kMaxNotizEntries, "NotizDialog3Verantw"); }},
        {"$data", Match::Prefix, [](TLinkRun& r) { return NumberedDialog(r.link, 5, kMaxDataTables, "GridDialog"); }},
        {"$ergtab2", Match::Prefix, [](TLinkRun& r) { return Ergebnisseite(r.link, 8, "0"); }},
        {"$ergtab", Match::Prefix, [](TLinkRun& r) { return Ergebnisseite(r.link, 7, "1"); }},
        {"$arbmed", Match::Prefix, [](TLinkRun&) { return Call("Arbeitsmedizin"); }},
        {"$betroff", Match::Prefix, [](TLinkRun&) { return Call("Betroffene"); }},
        {"$unterw", Match::Prefix, [](TLinkRun&) { return Call("Unterweisung"); }},
        {"$bem", Match::Prefix, [](TLinkRun&) { return Call("AnmerkDialog"); }},
        {"$saveas", Match::Prefix, [](TLinkRun& r) { return Call("SpeichernUnter", std::string_view(r.link).substr(std::min<size_t>(8, r.link.size()))); }},
        {"$holz_lesez", Match::Prefix, [](TLinkRun&) { return Call("Holz_Lesez"); }},
        {"$quav_erglist", Match::Prefix, [](TLinkRun&) { return Call("QuavErgebnisliste", "0"); }},
        {"$quav_maengel", Match::Prefix, [](TLinkRun&) { return Call("QuavErgebnisliste", "1"); }},
        {"$kordam_load", Match::Prefix, [](TLinkRun&) { return Call("KordamLaden"); }},
        {"$kordam_save", Match::Prefix, [](TLinkRun&) { return Call("KordamSpeichern"); }},
        {"$uzo_v8_", Match::Prefix, [](TLinkRun& r) { return UzoViewer(std::string_view(r.link).substr(8)); }},
        {"$oy7_saveaddr", Match::Prefix, [](TLinkRun&) { return Call("AdresslistenSchreiben"); }},
        {"$vor2", Match::Exact, [](TLinkRun&) { Host().blaettern(+1); return Stop(); }},
        {"$vor", Match::Exact, [](TLinkRun&) { return Blaettern(+1); }},
        {"$zur", Match::Exact, [](TLinkRun&) { return Blaettern(-1); }},
        {"$ende", Match::Exact, [](TLinkRun&) { return Command(105); }},
        {"$savetxt", Match::Prefix, [](TLinkRun&) { return Call("TextSpeichern"); }},
    };
    return table;
}

// The outside targets by extension (last four characters).
struct TExtension {
    // Exactly four characters with the dot, because the caller compares them with the last four of
    // the link.
    std::string_view Ext;
    std::function<void(const std::string&)> Run;
};

const std::vector<TExtension>& Extensions() {
    static const std::vector<TExtension> table = {
        {".rtf", [](const std::string& l) { Host().bearb(l, 0); }},
        {".doc", [](const std::string& l) { Host().bearb(l, 0); }},
        {".xls", [](const std::string& l) { Host().bearb(l, 1); }},
        {".pcx", [](const std::string& l) { Host().Druck300(l); }},
        {".mpg", [](const std::string& l) { Host().hyperlink(l); }},
        {".avi", [](const std::string& l) { Host().hyperlink(l); }},
        {".mp3", [](const std::string& l) { Host().OeffneRegistriert(l); }},
        {".mov", [](const std::string& l) { Host().OeffneRegistriert(l); }},
        {".mdb", [](const std::string& l) { Host().oeffne_datenbank(l); }},
        {".mde", [](const std::string& l) { Host().oeffne_datenbank(l); }},
        {".ppt", [](const std::string& l) { Host().bearb(l, 2); }},
        {".pps", [](const std::string& l) { Host().bearb(l, 2); }},
        {".pdf", [](const std::string& l) { Host().bearb(l, 3); }},
        {".exe", [](const std::string& l) {
             // An empty path means that no such file was found for the data or program folder; the
             // link then counts as handled, but nothing starts.
             const platform::os::NativePath program = ErlaubtesProgramm(l);
             if (!program.Empty()) Host().StarteProgramm(program, {});
         }},
    };
    return table;
}

bool ContainsMaskPosition(std::string_view link, int& position) {
    // Looks at the first "#*" only, and a digit must follow it: "seite.htm#*3" gives 3. Otherwise
    // position is left untouched.
    const size_t at = link.find("#*");
    if (at == std::string_view::npos || at + 2 >= link.size()) return false;
    if (link[at + 2] < '0' || link[at + 2] > '9') return false;
    position = myatoi(link.substr(at + 2));
    return true;
}

bool TurnsNotesOn(std::string_view link) {
    // True for "#d1" to "#d9" anywhere in the link, in either case.
    for (size_t i = 0; i + 2 < link.size(); ++i)
        if (link[i] == '#' && (link[i + 1] == 'd' || link[i + 1] == 'D') && link[i + 2] >= '1' && link[i + 2] <= '9')
            return true;
    return false;
}

// Step 12, the kind: an HTML document or a mask script.
bool IsHtmlDocument(std::string_view link) {
    // Cuts off the query, or the anchor if there is no query, so that a dot in there isn't taken
    // for the extension: "a.htm#b.c" is judged by ".htm".
    size_t end = link.find('?');
    if (end == std::string_view::npos) end = link.find('#');
    if (end == std::string_view::npos) end = link.size();
    const size_t dot = link.substr(0, end).rfind('.');
    // Without a dot the whole name is compared, which fails unless it starts with one. The tests
    // are prefix tests, so ".html" counts as well.
    const std::string_view ext = link.substr(dot == std::string_view::npos ? 0 : dot);
    return IStartsWith(ext, ".htm") || IStartsWith(ext, ".ez") || IStartsWith(ext, ".ga");
}

void NewHistoryPlace(const TLinkRun& run, bool html) {
    TDispatchState& s = Dispatch();
    // The history is a ring: behind the last slot comes slot 0, and old entries are overwritten.
    s.Index = (s.Index + 1) % static_cast<int>(kHistorySize);
    // The count stops at one less than the ring size, so going back can't run all the way round to
    // the current slot.
    if (s.Count < static_cast<int>(kHistorySize) - 1) ++s.Count;
    s.BackPossible = true;
    THistoryEntry& e = s.History[static_cast<size_t>(s.Index)];
    // The real position is filled in by StoreScroll when the page is left.
    e.Scroll = 0;
    std::string_view name = run.link;
    // Strips the path at either kind of slash. The content folder put in front below makes the
    // name relative to the data folder, which is where GoBack starts from.
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (const size_t bs = name.rfind('\\'); bs != std::string_view::npos) name.remove_prefix(bs + 1);
    std::string entry(name);
    if (html && !Folders().ContentFolder.empty()) entry = Folders().ContentFolder + "\\" + entry;
    e.Name = Bounded(entry, kMaxHistoryName);
}

void StoreScroll() {
    TDispatchState& s = Dispatch();
    // For a new link this must run before NewHistoryPlace moves the index, while it still names
    // the page being left.
    s.History[static_cast<size_t>(s.Index)].Scroll = Host().ScrollPosition_Holen();
}

int ShowHtmlDocument(TLinkRun& run) {
    TDispatchState& s = Dispatch();
    std::string mask;
    // -1 means that the map entry names no position, so one set by "#*n" in the link stays in
    // force. A position in the entry replaces it.
    int position = -1;
    const bool mapped = MapMask(MapPath(Folders().CurrentDir, run.link), mask, position);
    // A missing map entry is reported, but the page is still loaded; just the mask stays
    // unchanged.
    if (!mapped) Host().Meldung("Kein passender HTML-MAP-Eintrag in vexo6.ini gefunden", "Fehler");
    if (position >= 0) s.MaskPosition = position;
    // Document and folders are kept so that a failed load can put them back, and the next relative
    // link still starts from the page that is shown.
    const std::string oldDocument = s.CurrentDocument;
    const std::string oldDir = Folders().CurrentDir;
    const std::string oldContent = Folders().ContentFolder;
    s.CurrentDocument = Bounded(run.link, kMaxHistoryName);
    StoreScroll();
    // Any result but 0 is a failure. The -1 returned for it keeps ContentTarget from adding a
    // history place.
    if (Host().datei_laden(s.FromSearch ? LadeModus::Suchtreffer : LadeModus::Link, run.link) != 0) {
        Folders().CurrentDir = oldDir;
        Folders().ContentFolder = oldContent;
        s.CurrentDocument = oldDocument;
        return -1;
    }
    // The search mark holds for one successful load; after a failed one it stays set.
    s.FromSearch = false;
    s.TargetScroll = Host().ScrollPosition_Holen();
    if (!run.noMaskReload && mapped) {
        if (Host().SplitMode()) Host().Main_Layout();
        // The mask is loaded again unless its name and position are those already shown. A title
        // status of 2 or a ".." in the link forces the reload in any case.
        const bool same = IEquals(mask, s.CurrentMask) && s.MaskPosition == s.ShownMaskPosition &&
                          Host().TitelStatus() != 2 && run.link.find("..") == std::string::npos;
        if (!same) {
            LadeMaske(mask, 0);
            Host().EngineSchritte(2);
            if (Host().TitelStatus() == 2) Host().SetTitelStatus(1);
        }
        s.ShownMaskPosition = s.MaskPosition;
    }
    // Coming from a mask script, the page view is hidden and has to be shown again.
    if (s.MaskShown) {
        Host().ViewZeigen(true);
        s.MaskShown = false;
    }
    return 0;
}

void ShowMaskScript(TLinkRun& run) {
    TDispatchState& s = Dispatch();
    // Records the position as shown, so that the next HTML page compares its own with this one.
    s.ShownMaskPosition = s.MaskPosition;
    StoreScroll();
    DataFolderCurrent();
    LadeMaske(run.link, 0);
    // Hiding the view and clearing the paging flags is needed only on the change from page to
    // mask, not from one mask to the next.
    if (!s.MaskShown) {
        Host().ViewZeigen(false);
        s.MaskShown = true;
        Host().BlaetterFlagsLoeschen();
    }
    // LadeMaske has just stored the name cut to its limit, so document and mask agree.
    s.CurrentDocument = s.CurrentMask;
}

int ContentTarget(TLinkRun& run) {
    const bool html = IsHtmlDocument(run.link);
    if (html) {
        // A failed load returns before the history and the last file name are touched.
        if (ShowHtmlDocument(run) != 0) return -1;
    } else {
        ShowMaskScript(run);
    }
    if (!run.fromHistory) NewHistoryPlace(run, html);
    Dispatch().LastFileName = Bounded(Host().GetCurFilename(), kMaxLinkText);
    return 0;
}

Flow GoBack(TLinkRun& run) {
    TDispatchState& s = Dispatch();
    // The count includes the page now shown, so going back needs at least two. With a count of 2
    // the step leaves 1, and no further one is possible.
    if (s.Count < 2) return Flow::Stop;
    --s.Count;
    if (s.Count <= 1) s.BackPossible = false;
    // Steps back round the ring: before slot 0 comes the last slot.
    s.Index = s.Index == 0 ? static_cast<int>(kHistorySize) - 1 : s.Index - 1;
    const THistoryEntry& e = s.History[static_cast<size_t>(s.Index)];
    // Read here because StoreScroll later writes the present scroll position into this same slot.
    s.TargetScroll = e.Scroll;
    run.fromHistory = true;
    DataFolderCurrent();
    run.link = e.Name;
    return Flow::Continue;
}

}  // namespace

bool ParseHtmlMapValue(std::string_view value, THtmlMapEntry& entry) {
    const size_t semi = value.find(';');
    if (semi == std::string_view::npos) return false;
    // Splits at the first semicolon only: "kap1;maske;3" gives the prefix "kap1" and the mask
    // "maske;3", which MapMask splits again. Without a semicolon the entry is left unchanged.
    entry.Prefix = Bounded(value.substr(0, semi), 49);
    entry.Mask = Bounded(value.substr(semi + 1), 49);
    return true;
}

bool MapMask(std::string_view relativePath, std::string& mask, int& position) {
    for (const auto& e : Dispatch().HtmlMap) {
        // The first matching entry wins. An empty prefix matches every path, so entries after it
        // are never reached.
        if (!e.Prefix.empty() && !IStartsWith(relativePath, e.Prefix)) continue;
        const size_t semi = e.Mask.find(';');
        mask = e.Mask.substr(0, semi);
        // "maske;3" gives the mask "maske" and position 3, a mask without a semicolon position -1.
        position = semi == std::string::npos ? -1 : myatoi(std::string_view(e.Mask).substr(semi + 1));
        return true;
    }
    return false;
}

// Gives the path of a link below the data or update folder, without a leading backslash. In folder
// "kap1" the link "bild.htm" becomes "kap1\bild.htm" and "..\kap2\x.htm" becomes "kap2\x.htm".
std::string MapPath(std::string_view currentDir, std::string_view link) {
    const TFolders& f = Folders();
    std::string_view base = f.DataFolder;
    if (LiesIn(currentDir, f.UpdateFolder)) base = f.UpdateFolder;
    std::string rel = currentDir.size() > base.size() ? std::string(currentDir.substr(base.size())) : std::string();
    while (!rel.empty() && rel.back() == '\\') rel.pop_back();
    std::string l(link);
    // Each round takes one folder off and removes ".." with the separator behind it. At the top
    // the folder stays empty, so surplus steps have no effect.
    while (l.size() >= 2 && l.compare(0, 2, "..") == 0) {
        const size_t cut = rel.rfind('\\');
        rel = cut == std::string::npos ? std::string() : rel.substr(0, cut);
        l.erase(0, std::min<size_t>(3, l.size()));
    }
    // A leading backslash means the path starts at the base folder, so the current folder is
    // dropped.
    if (!l.empty() && l[0] == '\\') return l.substr(1);
    if (!rel.empty()) rel += '\\';
    return rel + l;
}

platform::os::NativePath ErlaubtesProgramm(std::string_view path) {
    const TFolders& f = Folders();
    std::string full(path);
    if (full.empty()) return {};
    // A path that doesn't begin with a delimiter is taken from the current folder.
    if (!platform::os::IsPathDelimiter(full[0])) full = f.CurrentDir + full;
    // The data folder is tried before the program folder, and an empty one is skipped. The result
    // is empty if neither gives an existing file.
    for (const std::string* base : {&f.DataFolder, &f.ProgramFolder}) {
        if (base->empty()) continue;
        auto native = platform::os::ResolvePath(full, *base);
        if (native && platform::os::DiskFileExists(*native)) return std::move(*native);
    }
    return {};
}

// Returns 0 when the link was handled and -1 when there was no target or the page failed to load.
// The steps depend on their order, since each one sees the link and folders as the earlier ones
// left them.
int Cmd_Hyperlink(std::string_view text) {
    TDispatchState& s = Dispatch();
    TLinkRun run;
    run.link = std::string(text);
    // 1. Mask position "#*n".
    int position = 0;
    // Set before the target is known; a position in the page's map entry can still replace it in
    // step 12.
    if (ContainsMaskPosition(run.link, position)) s.MaskPosition = position;
    // 2. From the data folder.
    if (!run.link.empty() && run.link[0] == '\\') {
        run.link.erase(0, 1);
        DataFolderCurrent();
    }
    // 3. Links of the HTML script command.
    s.RecordPage = true;
    // The mark holds for one link and is cleared here. Such a page gets no history place and
    // leaves the mask alone.
    if (s.FromHtmlCommand) {
        run.fromHistory = true;
        run.noMaskReload = true;
        s.FromHtmlCommand = false;
        s.RecordPage = false;
    } else {
        s.TargetScroll = 0;
    }
    // 4. Mail: the desktop's mail program with the link as one argument.
    if (IStartsWith(run.link, "mailto:")) {
        // If the desktop doesn't take the link, it falls through to the later steps.
        if (Host().OeffneUrl(run.link)) return 0;
    }
    // 5. Script links run in the view.
    if (IStartsWith(run.link, "javascript:")) {
        Host().Navigiere(run.link);
        return 0;
    }
    // 6. Internet links open in the desktop's browser.
    if (run.link.find("://") != std::string::npos) {
        // Tested after the mail and script links, which may themselves contain "://". The result
        // is ignored, so the link counts as handled either way.
        Host().OeffneUrl(run.link);
        return 0;
    }
    // 7. Implementation notes.
    if (!s.DaFlag && TurnsNotesOn(run.link)) s.DaFlag = true;
    // 8. Outside targets by extension.
    if (run.link.size() > 4) {
        const std::string_view ext = std::string_view(run.link).substr(run.link.size() - 4);
        for (const auto& e : Extensions())
            if (IEquals(ext, e.Ext)) {
                e.Run(run.link);
                return 0;
            }
    }
    // 9. Pseudo-links.
    for (const auto& p : PseudoLinks()) {
        const bool hit = p.Kind == Match::Exact ? IEquals(run.link, p.Text) : IStartsWith(run.link, p.Text);
        if (!hit) continue;
        if (p.Run(run) == Flow::Stop) return 0;
        // A rewritten link isn't looked up in the table again; it goes straight on to the steps
        // below.
        break;
    }
    // 10. An anchor in the shown page.
    if (!run.link.empty() && run.link[0] == '#') run.link = s.CurrentDocument + run.link;
    // 11. Notes, history, workflow return.
    if (IEquals(run.link, "$anmerk")) {
        Host().hyperlink(run.link);
        return 0;
    }
    if (IEquals(run.link, "goback")) {
        if (GoBack(run) == Flow::Stop) return 0;
    } else if (IEquals(run.link, "zurga.qd6")) {
        // The stored return mask takes the place of the link and is shown from the top, starting
        // in the data folder.
        run.link = s.ReturnMask;
        s.TargetScroll = 0;
        DataFolderCurrent();
    }
    // Catches an empty text as well as an empty history entry or return mask.
    if (run.link.empty()) return -1;
    // 12. The content target.
    return ContentTarget(run);
}

}  // namespace browser
