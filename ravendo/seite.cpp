/*
 * Turns a requested link into the page shown in the html window. datei_laden splits the link into
 * folder, document name and jump target, LeseDatei reads and rewrites the text into R().seite, and
 * datei_laden then adds chapter titles and the note marker before sending the page to the window.
 * The steps share Seite(), R() and browser::Folders(). References are built from the current
 * folder and the document name together, so both must be set before notes or colour markers are
 * looked up. Paging looks up a neighbour in "ord" and hands it on as an ordinary hyperlink.
 */
#include "ravendo/seite.h"

#include "BROWSER/folders.h"
#include "BROWSER/fundstellen.h"
#include "BROWSER/seitentext.h"
#include "BROWSER/seitenumbau.h"
#include "BROWSER/suche.h"
#include "BROWSER/text.h"
#include "BROWSER/unpack.h"
#include "HTML/window.h"
#include "platform/rtl/format.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "ravendo/farbmarker.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace ravendo {

// The state is created on the first call and lives until the program ends; callers get a reference
// to the one object, so changes show everywhere at once.
TSeitenZustand& Seite() {
    static TSeitenZustand s;
    return s;
}

// Overwrites the object in place, so references taken from Seite() earlier stay valid and see the
// fresh values.
void ResetSeiteForTest() { Seite() = TSeitenZustand{}; }

namespace {

// The content folder of the container: the current folder behind the data folder.
void InhaltsordnerSetzen() {
    browser::TFolders& f = browser::Folders();
    std::string rel;
    // With the data folder "D:\daten\" and the current folder "D:\daten\UVV\1\" this gives
    // "UVV\1\", and the loop below makes it "UVV\1". Outside the data folder rel stays empty.
    if (browser::LiesIn(f.CurrentDir, f.DataFolder)) rel = f.CurrentDir.substr(f.DataFolder.size());
    while (!rel.empty() && rel.back() == '\\') rel.pop_back();
    f.ContentFolder = rel;
}

// Returns false only when the file cannot be opened, and then leaves text untouched; an empty file
// counts as read.
bool LiesInhalt(std::string_view name, size_t max, std::string& text) {
    browser::TUnpackFile f = browser::unpack_fopen(name);
    if (!f) return false;
    text = browser::unpack_read_all(f, max);
    return true;
}

// Lines as the line reader gives them: at most limit characters, the line
// end kept when it fits; a last line without a line end is returned too.
std::vector<std::string> Zeilen(std::string_view text, size_t limit) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        std::string line;
        // limit must be above 0, or at would never advance and the outer loop would not end. A
        // longer line is split: with limit 21, 25 characters plus CR LF come out as 21 and 6.
        while (at < text.size() && line.size() < limit) {
            const char c = text[at++];
            line += c;
            if (c == '\n') break;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void OhneZeilenende(std::string& s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
}

void FehlerMeldung(const std::string& text) {
    Meldung(text, "Fehler:", w::MB_OK | w::MB_ICONWARNING);
}

}  // namespace

std::string GetCurFilename() {
    const browser::TFolders& f = browser::Folders();
    return browser::Bounded(browser::PageReference(f.CurrentDir, f.DataFolder, "", Seite().filename, ""),
                            kMaxReferenz);
}

void BisherAufnehmen(std::string_view titel, std::string_view referenz) {
    auto& b = Seite().bisher;
    // Dropping the oldest entry before adding keeps the list at 40. Repeated pages are not merged.
    if (b.size() >= kBisherMax) b.erase(b.begin());
    b.push_back({browser::Bounded(referenz, kMaxReferenz), browser::Bounded(titel, 79)});
}

// Sets kap_dat_flag to 0 without chapter data, 1 when only the two leading titles apply, and 2
// when an entry for the document was found too.
void KapitelLesen(std::string_view kapitelDat, std::string_view dokument, TSeitenZustand& s) {
    for (auto& l : s.szVBGName) l.clear();
    for (auto& l : s.szKapitelName) l.clear();
    // Keeps the flag of the previous call before it is reset, so a second call for the same page
    // loses the older value.
    s.kap_dat_flag_alt = s.kap_dat_flag;
    s.kap_dat_flag = 0;
    if (kapitelDat.empty()) return;
    const std::vector<std::string> lines = browser::TextZeilen(kapitelDat, 29);
    size_t i = 0;
    for (int n = 0; n < 2 && i < lines.size(); ++n, ++i) s.szVBGName[n] = lines[i];
    s.kap_dat_flag = 1;
    if (dokument.empty() || dokument[0] < '0' || dokument[0] > '?') return;
    for (; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty() || l[0] != '-') continue;
        // Entries start with "-" and a name, and the first one that kap_cmp puts after the
        // document wins. If a document sorts between the entries "-5" and "-9", it gets the titles
        // below "-9".
        if (browser::kap_cmp(dokument, std::string_view(l).substr(1)) >= 0) continue;
        s.kap_dat_flag = 2;
        // An entry may have fewer than three titles; the next "-" line or the end of the data
        // stops the copy, and the remaining names stay empty from the clearing above.
        for (int n = 0; n < 3 && i + 1 + static_cast<size_t>(n) < lines.size(); ++n) {
            const std::string& h = lines[i + 1 + static_cast<size_t>(n)];
            if (!h.empty() && h[0] == '-') break;
            s.szKapitelName[n] = h;
        }
        break;
    }
}

std::string OrdZiel(std::string_view ord, std::string_view dokument, int direction) {
    // The line end belongs to the wanted text because Zeilen keeps it; the limit below leaves two
    // characters more for the same reason, 19 + 2 = 21.
    const std::string wanted = browser::Bounded(dokument, kMaxOrdZeile) + "\r\n";
    const std::vector<std::string> lines = Zeilen(ord, kMaxOrdZeile + 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The first match decides. With the lines a.htm, b.htm and c.htm and the document b.htm,
        // direction 1 gives c.htm and -1 gives a.htm; 0 counts as backwards.
        if (!browser::IEquals(lines[i], wanted)) continue;
        std::string target;
        if (direction > 0) {
            if (i + 1 >= lines.size()) return {};
            target = lines[i + 1];
        } else {
            if (i == 0) return {};
            target = lines[i - 1];
        }
        OhneZeilenende(target);
        return target;
    }
    return {};
}

int LeseDatei(std::string_view name) {
    TRavendo& r = R();
    TSeitenZustand& s = Seite();
    // This name reports success without reading, so R().seite keeps the text it already has.
    if (browser::IEquals(name, "$.htm")) return 0;
    InhaltsordnerSetzen();
    std::string text;
    if (!LiesInhalt(name, kMaxSeite, text)) return -1;
    // The notes go in before the entity conversion, so that inserted text is converted as well.
    // The callback reads from the same content folder as the page.
    if (r.daFlag) {
        browser::da_einfuegen(text, name, [](std::string_view page, std::string& t) {
            return LiesInhalt(page, browser::kMaxNotizSeite, t);
        });
    }
    browser::umlaut_konverter(text);
    const std::string saved = s.filename;
    // GetCurFilename reads the document name from the state, so name is put there for the marker
    // lookup and the old one restored afterwards.
    s.filename = std::string(name);
    if (r.ini) {
        s.marken = browser::CheckFarbmark(s.farbmarker, *r.ini, kIniName, GetCurFilename());
        s.iFarbmark = s.farbmarker.Gezeigt >= 0 ? s.farbmarker.Gezeigt : s.farbmarker.FreierSlot;
    }
    s.filename = saved;
    farbmark_einfuegen(text, s.marken);
    // Replaced only at the end, so a page that cannot be read leaves the previous text in place.
    r.seite = std::move(text);
    return 0;
}

int datei_laden(Modus mode) {
    TRavendo& r = R();
    TSeitenZustand& s = Seite();
    if (mode == Modus::Dialog) {
        w::OPENFILENAME ofn;
        ofn.hwndOwner = r.hwndMain;
        ofn.filters = {{"HTML-Dateien (*.HTM)", "*.HTM"}, {"Alle Dateien (*.*)", "*.*"}};
        ofn.flags = w::OFN_FILEMUSTEXIST;
        if (!w::GetOpenFileName(&ofn)) return -1;
        s.szFileName = ofn.file;
        // The chosen path is handled from here on like a clicked link.
        mode = Modus::Link;
    }
    if (mode != Modus::Link && mode != Modus::Suchtreffer && mode != Modus::Neu && mode != Modus::Puffer) return 0;
    if (mode == Modus::Link || mode == Modus::Suchtreffer) {
        std::string link = s.szFileName;
        s.sprungziel.clear();
        // The jump target is cut off before the folder is split: "..\2\b.htm#p5" gives the target
        // "p5", the folder "..\2" and the name "b.htm".
        if (const size_t hash = link.find('#'); hash != std::string::npos) {
            s.sprungziel = browser::Bounded(std::string_view(link).substr(hash + 1), kMaxSprungziel);
            link.erase(hash);
        }
        const size_t cut = link.find_last_of("\\/");
        std::string folder = cut == std::string::npos ? std::string() : link.substr(0, cut);
        const std::string name = cut == std::string::npos ? link : link.substr(cut + 1);
        if (!folder.empty()) {
            const std::string old = browser::Folders().CurrentDir;
            // The folder is changed first and checked afterwards, since a relative link only shows
            // where it leads once it is resolved. A target outside the data folder is undone
            // below, before the document name changes.
            const bool ok = browser::SetCurrentDir(browser::BackslashForm(folder)) &&
                            browser::LiesIn(browser::Folders().CurrentDir, browser::Folders().DataFolder);
            if (!ok) {
                browser::Folders().CurrentDir = old;
                FehlerMeldung(platform::rtl::FormatText("Dieses Dokument ist auf der CD nicht enthalten. (%s)", old));
                return -2;
            }
            const size_t last = folder.find_last_of("\\/");
            const std::string comp = last == std::string::npos ? folder : folder.substr(last + 1);
            // A folder ending in "." or ".." names no number, so vbg_nummer becomes empty; "..\2"
            // gives "2".
            s.vbg_nummer = !comp.empty() && comp[0] == '.' ? std::string() : browser::Bounded(comp, kMaxVbgNummer);
        }
        s.filename = name;
    }
    // Modus::Puffer shows the text already in R().seite, while Modus::Neu reads the current
    // document again.
    if (mode != Modus::Puffer) {
        Html(html::kCmdUnmark);
        if (LeseDatei(s.filename) != 0) {
            FehlerMeldung(platform::rtl::FormatText("Das Dokument %s konnte nicht gelesen werden (%s)", s.filename,
                                                    browser::Bounded(browser::Folders().CurrentDir, 59)));
            return -2;
        }
    }
    // Has to follow LeseDatei, which replaces the page text and would drop the highlighting.
    if (mode == Modus::Suchtreffer && !browser::Suche().Suchbegriffe.empty())
        browser::suchbegriffe_hervorheben(r.seite, browser::Suche().Suchbegriffe, browser::Suche().GanzeWorte == 1,
                                          {"<@>", "</@>", false, kMaxTrefferKopie});
    // Needed again here because Modus::Puffer skips LeseDatei, which otherwise sets the content
    // folder.
    InhaltsordnerSetzen();
    std::string kapitel;
    if (!LiesInhalt("kapitel.dat", 64000, kapitel)) kapitel.clear();
    KapitelLesen(kapitel, s.filename, s);
    s.anmerkungen.Gezeigt = s.anmerkungen.Finden(GetCurFilename());
    // The marker is left out when it would push the page beyond kHtmlBuff.
    if (s.anmerkungen.Gezeigt >= 0 && r.seite.size() + kNotizMarke.size() <= kHtmlBuff)
        r.seite.insert(0, kNotizMarke);
    // While a printout is running, the page is only loaded: window, titles and previous topics
    // stay as they are.
    if (r.print_mode1 == 0) {
        html::t_htmlparam p;
        p.html_buff = SeiteInPuffer();
        p.sprungziel = s.sprungziel.c_str();
        p.yPos = Verteiler().yPos1;
        p.bFundstelleAnzeigen = Verteiler().bFundstelleAnzeigen ? 1 : 0;
        Html(html::kCmdShowPage, reinterpret_cast<w::LPARAM>(&p));
        // The scroll position applies to one page only; the next one starts at 0 unless it is set
        // again.
        Verteiler().yPos1 = 0;
        const char* titel = nullptr;
        Html(html::kCmdGetTitle, reinterpret_cast<w::LPARAM>(&titel));
        s.fensterTitel = FensterTitel(titel ? std::string_view(titel) : std::string_view());
        if (r.hwndMain) w::SetWindowText(r.hwndMain, s.fensterTitel);
        r.titel_buff2 = vbg_name_abschneiden(titel ? std::string_view(titel) : std::string_view());
        // A page opened by a script link is recorded under the reference remembered for it. The
        // flag is cleared right after, so it counts for this page only.
        BisherAufnehmen(s.fensterTitel, s.ausSkript ? s.bisher_filename : GetCurFilename());
        s.ausSkript = false;
    }
    return 0;
}

void move(int direction) {
    std::string ord;
    InhaltsordnerSetzen();
    if (!LiesInhalt("ord", 200000, ord)) return;
    const std::string target = OrdZiel(ord, Seite().filename, direction);
    // At either end of "ord", or for a document not listed there, the target is empty and the page
    // stays.
    if (!target.empty()) Cmd_Hyperlink(target);
}

}  // namespace ravendo
