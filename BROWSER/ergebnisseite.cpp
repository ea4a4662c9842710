/*
 * Builds HTML result pages as strings. ErgebnisSeite walks the analysis rows in key order, fills
 * each row's checklist page from the form store, cuts out its ZZZ blocks and copies those whose
 * buttons or fields qualify. Headings are held back until a block below them is really listed, so
 * empty chapters and areas leave no trace. GridListenSeite is independent of this and turns the
 * rows of the grid lists into tables.
 */
#include "BROWSER/ergebnisseite.h"

#include <algorithm>

#include "BROWSER/ablaufdateien.h"
#include "BROWSER/folders.h"
#include "BROWSER/seitenumbau.h"
#include "BROWSER/text.h"
#include "BROWSER/vorlagenformat.h"

namespace browser {

namespace {

bool LeseGa(std::string_view name, std::string& text) {
    return CdLesen(name, 20000, text) || InhaltLesen(name, 20000, text);
}

// An item owns five buttons from n on and three text values from (n / 5) * 3 on: n = 10 covers
// buttons 10 to 14 and values 6 to 8.
bool Gefuellt(const TFormSpeicher& store, int n) {
    for (int b = n; b < n + 5; ++b)
        if (store.Check(b)) return true;
    for (int v = (n / 5) * 3; v < (n / 5) * 3 + 3; ++v)
        if (!store.Wert(v).empty()) return true;
    return false;
}

// Buttons n + 1 and n + 4 count as a defect in every folder, n + 2 and n + 3 only outside the
// folders excluded here. Button n on its own is never a defect.
bool Mangel(const TFormSpeicher& store, int n, std::string_view folder) {
    if (store.Check(n + 1) || store.Check(n + 4)) return true;
    if (store.Check(n + 2) && !IStartsWith(folder, "f_iop") && !IStartsWith(folder, "fak")) return true;
    if (store.Check(n + 3) && !IStartsWith(folder, "fak")) return true;
    return false;
}

// The search resumes behind the inserted text, so a replacement containing from is not replaced
// again. from must not be empty, as an empty match would be found forever.
void Ersetze(std::string& text, std::string_view from, std::string_view to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

// Rows with equal keys keep their order, so sorting again for a following page leaves the row
// numbers in the "Weiter" links valid.
void ErgebnisSortieren(TAnalyse& analyse) {
    std::stable_sort(analyse.Zeilen.begin(), analyse.Zeilen.end(),
                     [](const TAnalyseZeile& a, const TAnalyseZeile& b) { return a.Key < b.Key; });
}

bool ErgebnisSeite(int firstRow, bool defectsOnly, TAnalyse& a, TFormSpeicher& store, std::string_view today,
                   const TMeldung& meldung, const TSeitenErzeuger& erzeuge, std::string& page) {
    // Without an f_a below the current directory this changes nothing, because SetCurrentDir
    // leaves CurrentDir alone on failure.
    SetCurrentDir("f_a");
    ErgebnisSortieren(a);
    std::string head, end;
    if (!LeseGa(defectsOnly ? "ga\\mae_anf.htm" : "ga\\gef_anf.htm", head)) {
        meldung("Datei gef_anf.htm/mae_anf.htm nicht lesbar", "Fehler");
        return false;
    }
    if (!LeseGa("ga\\gef_end.htm", end)) {
        meldung("Datei gef_end.htm nicht lesbar", "Fehler");
        return false;
    }
    // Writes today's date into the store only if the field is empty, so an existing entry stays.
    // It has to happen before the head's placeholders are filled.
    if (store.Wert(996).empty()) store.SetWert(996, today);
    ersetze_platzhalter(head, store.Werte);
    page = defectsOnly ? "<!--.ga1-->" : "<!--.ga0-->";
    page += head;

    bool listedAny = false;
    bool firstChapter = true;
    int lastChapter = -1, lastArea = -1;
    // Headings wait here until the first listed item below them; a chapter or area without one is
    // simply overwritten by the next.
    std::string pendingChapter, pendingArea;
    for (size_t r = static_cast<size_t>(std::max(firstRow, 0)); r < a.Zeilen.size(); ++r) {
        // The size is tested between rows, so a page can exceed the limit by the output of one
        // row. The link carries r, the first row not yet handled, which comes back as firstRow.
        if (page.size() > kMaxErgebnisText) {
            page += VorlageFuellen(defectsOnly ? "<a href=\"$ergtab_%d\">Weiter</a><p>" : "<a href=\"$ergtab2_%d\">Weiter</a><p>",
                                   {static_cast<int>(r)});
            break;
        }
        const TAnalyseZeile& row = a.Zeilen[r];
        // The key packs chapter, area, page and position, two decimal digits each below the
        // chapter: 3021504 is chapter 3, area 2, page 15, position 4.
        const int chapter = row.Key / 1000000;
        const int area = (row.Key / 10000) % 100;
        if (chapter != lastChapter) {
            pendingChapter = VorlageFuellen(" <h3>%s</h3>", {KapitelTitel(chapter)});
            lastChapter = chapter;
            // Forces a new area heading even if the new chapter begins with the same area number.
            lastArea = -1;
        }
        if (area != lastArea) {
            // Chapters count from 1 and areas from 0; the clamps map a key outside the table to
            // the nearest entry instead of reading past it.
            const int index = std::clamp(chapter - 1, 0, kAnalyseKapitel - 1) * kAnalyseBereiche +
                              std::clamp(area, 0, kAnalyseBereiche - 1);
            const TBereich& b = a.Bereiche[static_cast<size_t>(index)];
            pendingArea = b.Name.empty() ? std::string()
                                         : VorlageFuellen(" <br><b>Bereich: %s    Zeitraum %s bis %s</b><p>",
                                                          {HtmlWert(b.Name), HtmlWert(b.Von), HtmlWert(b.Bis)});
            lastArea = area;
        }
        std::string pageTitle;
        std::vector<TFakLink> links;
        FakSeiteLesen(chapter, (row.Key / 100) % 100, pageTitle, links);
        const int position = row.Key % 100;
        const std::string linkText = position >= 0 && position < static_cast<int>(links.size())
                                         ? links[static_cast<size_t>(position)].Text
                                         : std::string();
        const std::string rowHeading = VorlageFuellen("<h4>%s / ", {pageTitle}) + VorlageFuellen("%s</h4>", {linkText});

        std::string text;
        const std::string path = row.Ordner + "\\" + row.Seite;
        // The generator is asked last, by page name without folder, and may be an empty function.
        // A page that cannot be had is reported and its row skipped, while the other rows still
        // appear.
        if (!InhaltLesen(path, 64000, text) && !CdLesen(path, 64000, text) && !(erzeuge && erzeuge(row.Seite, text))) {
            meldung(VorlageFuellen("Datei %s nicht gefunden", {path}), "Fehler");
            continue;
        }
        // Has to run before the blocks are cut, because both the copied blocks and the item
        // numbers are taken from the filled text.
        FormularEinsetzen(text, row.ErsterButton, store);

        bool rowListed = false;
        bool tableOpen = false;
        std::string tableHead;
        size_t at = 0;
        while ((at = IFind(text, "<ZZZ", at)) != std::string::npos) {
            const size_t close = IFind(text, "</ZZZ>", at);
            // The 6 is the length of the closing tag; a block that is never closed runs to the end
            // of the text.
            const size_t blockEnd = close == std::string::npos ? text.size() : close + 6;
            const std::string block = text.substr(at, blockEnd - at);
            const int n = myatoi(std::string_view(text).substr(at + 4));
            at = blockEnd;
            // A block without a positive number is a table head. It ends the table before it and
            // is kept until an item follows that is listed, so a head with no listed items is
            // dropped.
            if (n <= 0) {
                tableHead = block;
                if (tableOpen) {
                    page += "</table>";
                    tableOpen = false;
                }
                continue;
            }
            const bool listed = defectsOnly ? Mangel(store, n, row.Ordner) : Gefuellt(store, n);
            if (!listed) continue;
            if (!rowListed) {
                // The page break goes between chapters, so the first one printed gets none.
                if (!pendingChapter.empty()) {
                    if (!firstChapter) page += "<newpage>";
                    page += pendingChapter;
                    firstChapter = false;
                    pendingChapter.clear();
                }
                page += pendingArea;
                pendingArea.clear();
                page += rowHeading;
                rowListed = true;
            }
            if (!tableHead.empty()) {
                page += tableHead;
                tableHead.clear();
                // Set only together with a printed head, so that a closing table tag is written
                // just for tables that were opened.
                tableOpen = true;
            }
            page += block;
        }
        if (tableOpen) page += "</table>";
        // An index outside the notes stands for no note. The conditional yields a temporary
        // string, which the reference keeps alive for the rest of the loop body.
        const std::string& note = row.Notiz >= 0 && row.Notiz < kMaxAnalyseZeilen ? a.Notizen[static_cast<size_t>(row.Notiz)]
                                                                                    : std::string();
        // In the full list a note alone is enough to show the row; in the defect list it appears
        // only beside a listed defect.
        if (!note.empty() && (rowListed || !defectsOnly)) {
            if (!rowListed) page += rowHeading;
            std::string withBreaks = HtmlWert(note);
            // The pairs must go first, or each would leave a stray carriage return before its
            // break. Both replacements follow HtmlWert so that the inserted tags do not pass
            // through it.
            Ersetze(withBreaks, "\r\n", "<br>");
            Ersetze(withBreaks, "\n", "<br>");
            page += VorlageFuellen("Bemerkungen:<P>%s<P>", {withBreaks});
        }
        listedAny = listedAny || rowListed || (!note.empty() && !defectsOnly);
    }
    if (!listedAny)
        page += defectsOnly ? "<br>Es wurden bislang keine M\xE4ngel angeklickt.<P>"
                            : "<br>Es wurden bislang keine Felder angeklickt.<P>";
    page += end;
    Ersetze(page, "@NPUT", "INPUT");
    return true;
}

// Any kind other than 0 and 1 gives the instruction page.
std::string GridListenSeite(int kind, const TGridListen& lists) {
    struct TListe {
        int Nummer;
        std::string_view Titel;
    };
    // Nummer is the index into lists: odd ones for health checks, even ones from 2 to 20 for
    // exposed staff and 0 for instruction, so lists needs at least 21 entries.
    static const std::vector<TListe> kVorsorge = {{1, "L&auml;rm (G 20)"},       {3, "Asbesthaltiger Staub (G 1.2)"},
                                                  {5, "Atemschutz (G 26)"},      {7, "Benzolhomologe (G 29)"},
                                                  {9, ""},                       {11, ""},
                                                  {13, "gefahrstoffabh&auml;ngig"}};
    static const std::vector<TListe> kBelastet = {
        {2, "L&auml;rm"}, {4, "Asbesthaltiger Staub"}, {6, "Atemschutz"}, {8, "Benzol"},       {10, "Staub"},
        {12, "Vibration"}, {14, "Gefahrstoffe"},      {16, "Strahlung"}, {18, "Klebstoffe"}, {20, "Schwei\xDF- und L\xF6tarbeiten"}};
    static const std::vector<TListe> kUnterweisung = {{0, ""}};
    const std::vector<TListe>& which = kind == 0 ? kVorsorge : kind == 1 ? kBelastet : kUnterweisung;
    std::string page =
        "<html><head><title>Gef\xE4hrdungs- und Belastungsanalyse</title><link rel=stylesheet type='text/css' "
        "href='../daten.css'></head><body>\r\n";
    page += kind == 0 ? "<h3>Arbeitsmedizinische Vorsorgeuntersuchungen</h3>"
                      : kind == 1 ? "<h3>Belastete Mitarbeiter</h3>" : "<h3>Zu unterweisende Mitarbeiter</h3>";
    bool shownAny = false;
    for (const TListe& l : which) {
        const TGridListe& g = lists[static_cast<size_t>(l.Nummer)];
        if (g.Zeilen <= 0) continue;
        const std::vector<std::vector<std::string>> rows = GridZeilen(l.Nummer, g);
        // The literal is split after \xE4 because the following "c" would otherwise be read as
        // another hex digit of the escape.
        if (kind == 0)
            page += VorlageFuellen("<b>%s</b><P>\n<table border><tr><td x=160>Name</td><td x=100>Personal-Nr.</td><td "
                                   "x=140>Datum</td><td x=140>n\xE4" "chste Unters.</td><td x=140>Grund der "
                                   "Unters.</td></tr>\n",
                                   {l.Titel});
        else if (kind == 1)
            page += VorlageFuellen("<b>%s</b><P>\n<table border><tr><td x=180>Name</td><td width=140>Einsatzort</td><td "
                                   "x=140>Zeitraum</td><td x=140>Belastung</td></tr>\n",
                                   {l.Titel});
        else
            page += "<P>\n<table border><tr><td x=180>Nr</td><td width=140>Name</td><td x=140>Anlass der "
                    "Unterweisung</td><td x=140>Unterweisung am</td></tr>\n";
        for (const auto& row : rows) {
            // Rows with blank leading columns are left out, even if a later column is filled: a
            // health check needs a name or number, the other kinds one of their first three
            // fields.
            const bool shown = kind == 0   ? !row[0].empty() || !row[1].empty()
                               : kind == 1 ? !row[0].empty() || !row[1].empty() || !row[2].empty()
                                           : !row[0].empty() || !row[1].empty() || !row[2].empty();
            if (!shown) continue;
            // Set per row and not per list, so lists holding only blank rows still lead to the
            // closing message.
            shownAny = true;
            std::vector<TVorlagenWert> values;
            for (const std::string& field : row) values.emplace_back(HtmlWert(field));
            page += kind == 0 ? VorlageFuellen("<tr><td x=160>%s</td><td width=100>%s</td><td x=140>%s</td><td "
                                               "x=140>%s</td><td x=140>%s</td></tr>\n",
                                               values)
                              : VorlageFuellen("<tr><td x=180>%s</td><td x=140>%s</td><td x=140>%s</td><td "
                                               "x=140>%s</td></tr>\n",
                                               values);
        }
        page += "</table> <P>\n";
    }
    if (!shownAny)
        page += kind == 0   ? "Es wurden keine Vorsorgeuntersuchungen eingegeben.<P>\n"
                : kind == 1 ? "Es wurden keine belasteten Mitarbeiter eingegeben.<P>\n"
                            : "Es wurden keine zu unterweisenden Mitarbeiter eingegeben.<P>\n";
    Ersetze(page, "@NPUT", "INPUT");
    return page;
}

}  // namespace browser
