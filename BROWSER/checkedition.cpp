/*
 * Merges checklist sources with their patterns into pages, numbering the check boxes and fields as
 * it goes, and saves, loads and reports the resulting analysis. Checklisten_Laden gives a new list
 * the next free numbers and records its first ones in a row of the analysis. Ergebnisliste later
 * merges the same lists again from those first numbers, so the stored answers meet the same boxes
 * and fields. This holds only while each merge draws its numbers in the same order. ScsSchreiben
 * and ScsLesen carry rows, counters and answers through a file.
 */
#include "BROWSER/checkedition.h"

#include <algorithm>
#include <cctype>

#include "BROWSER/ablaufdateien.h"
#include "BROWSER/formularseiten.h"
#include "BROWSER/text.h"
#include "BROWSER/vorlagenformat.h"

namespace browser {

TCheckZaehler& CheckZaehler() {
    static TCheckZaehler z;
    return z;
}

namespace {

constexpr std::string_view kSchluss = "</table></body></html>\n";
constexpr std::string_view kMagic = "QUAVSC1.0";

// The source's entries after the "Typ=" line, up to its first blank line.
std::vector<TQuellZeile> Eintraege(std::string_view source) {
    std::vector<TQuellZeile> entries;
    const std::vector<TQuellZeile> lines = QuellZeilen(source);
    // Index 0 is the "Typ=" line, so the entries start at 1.
    for (size_t i = 1; i < lines.size() && !lines[i].Text.empty(); ++i) entries.push_back(lines[i]);
    return entries;
}

bool BlankLine(std::string_view pattern, size_t p, size_t& width) {
    if (pattern.compare(p, 4, "\r\n\r\n") == 0) {
        width = 4;
        return true;
    }
    if (pattern.compare(p, 2, "\n\n") == 0) {
        width = 2;
        return true;
    }
    return false;
}

}  // namespace

// Copies the pattern to the end of out, replacing its tags on the way. Kind 0 keeps everything, 1
// only sections with an answer, 2 only sections with a ticked defect box. The result is 0, or a
// code after a message; out then keeps what was already appended, which is why Checklisten_Laden
// merges into a string of its own.
int ChecklisteMischen(std::string_view source, std::string_view pattern, std::string& out, int kind,
                      TCheckZaehler& z, const TFormSpeicher& store, const TCheckMeldung& meldung) {
    while (!pattern.empty() && (pattern[0] == '\r' || pattern[0] == '\n')) pattern.remove_prefix(1);
    const std::vector<TQuellZeile> entries = Eintraege(source);
    const size_t start = out.size();
    size_t entry = 0;
    size_t p = 0, remembered = 0;
    size_t sectionStart = std::string::npos;
    std::string lastName;
    bool sectionFilled = false, sectionDefect = false, anyFilled = false, anyDefect = false;
    auto limit = [&] { return out.size() >= kMaxGaSeite; };
    while (p < pattern.size() && !limit()) {
        if (pattern.compare(p, 3, "&&(") == 0) {
            const size_t close = pattern.find(')', p + 3);
            if (close == std::string_view::npos) {
                meldung("Fehler in Musterdatei: Tag nicht beendet", "");
                return 1;
            }
            const std::string_view name = pattern.substr(p + 3, close - p - 3);
            p = close + 1;
            // The search only moves forward: entries passed over to reach the name are not
            // available to later tags.
            size_t found = entry;
            while (found < entries.size() && !IStartsWith(entries[found].Text, name)) ++found;
            if (found >= entries.size()) {
                // With no further entry of that name the page is closed here and the rest of the
                // pattern is left out.
                out += kSchluss;
                break;
            }
            if (!entries[found].Closed) {
                meldung("Return am Ende fehlt", "");
                return 3;
            }
            // The name and the one character after it are cut off: for the name "Frage",
            // "Frage=Text" gives "Text". The minimum covers an entry that ends with the name,
            // where substr would otherwise throw.
            std::string_view value = entries[found].Text.substr(std::min(name.size() + 1, entries[found].Text.size()));
            std::string linked;
            if (!LinksEinsetzen(value, linked)) {
                meldung("Fehlerhafter Link", "");
                return 4;
            }
            out += linked;
            entry = found + 1;
            lastName = std::string(name);
            continue;
        }
        if (pattern.compare(p, 2, "##") == 0 && p + 2 < pattern.size()) {
            const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[p + 2])));
            if (type == 't' || type == 'a') {
                // The number is drawn whether or not a value is stored, so numbering does not
                // depend on the answers.
                const int n = z.Feld++;
                const std::string& value = store.Wert(n);
                if (!value.empty()) sectionFilled = anyFilled = true;
                out += '"';
                out += std::to_string(n);
                if (type == 't') {
                    out += "\" value=\"";
                    out += HtmlWert(value);
                    out += '"';
                } else {
                    out += "\">";
                    out += HtmlWert(value);
                }
                // For "##a" the pattern's next character is skipped as well, since the output
                // above has already closed the tag with its own ">".
                p += type == 'a' ? 4 : 3;
                continue;
            }
            if (type == 'c') {
                const int n = z.Check++;
                const bool set = store.Check(n);
                out += '"';
                out += std::to_string(n);
                out += '"';
                if (set) out += " checked";
                p += 3;
                // An "x" right after "##c" marks a defect box. Ticked, it counts for kinds 1 and
                // 2, a plain box only for kind 1.
                const bool defectBox = p < pattern.size() && pattern[p] == 'x';
                if (defectBox) ++p;
                if (set) sectionFilled = anyFilled = true;
                if (set && defectBox) sectionDefect = anyDefect = true;
                continue;
            }
        }
        if (IStartsWith(pattern.substr(p), "<ZZZ>")) {
            // The position before the tag is kept, so that dropping the section removes the tag
            // too. The tag itself is not consumed here but copied by the last line of the loop.
            sectionStart = out.size();
            sectionFilled = sectionDefect = false;
        }
        if (IStartsWith(pattern.substr(p), "</ZZZ>")) {
            out += pattern.substr(p, 6);
            p += 6;
            // Dropping cuts only the text. The numbers drawn inside the section stay used, so the
            // boxes after it keep theirs.
            const bool drop = (kind == 1 && !sectionFilled) || (kind == 2 && !sectionDefect);
            if (drop && sectionStart != std::string::npos) out.resize(sectionStart);
            sectionStart = std::string::npos;
            continue;
        }
        size_t width = 0;
        if (BlankLine(pattern, p, width)) {
            // The block repeats while the source goes on with the name last taken.
            if (!lastName.empty() && entry < entries.size() && IStartsWith(entries[entry].Text, lastName)) {
                // Back to the start of the block, just behind the previous blank line. Two entries
                // "Frage=A" and "Frage=B" thus run a block with one "&&(Frage)" twice. The name is
                // cleared so that a pass which takes no entry cannot start another.
                p = remembered;
                lastName.clear();
                continue;
            }
            lastName.clear();
            out += pattern.substr(p, width);
            p += width;
            remembered = p;
            continue;
        }
        out += pattern[p++];
    }
    // The loop tests the limit only between steps, and one step can append a whole value beyond
    // it.
    if (out.size() > kMaxGaSeite) out.resize(kMaxGaSeite);
    // Without a single matching answer the list's contribution goes entirely, headings included;
    // what the caller had in out before stays.
    if ((kind == 1 && !anyFilled) || (kind == 2 && !anyDefect)) out.resize(start);
    return 0;
}

int Checkliste_Lesen(std::string_view name, std::string& out, int kind, TCheckZaehler& z, const TFormSpeicher& store,
                     const TCheckMeldung& meldung) {
    std::string source, patternName, pattern;
    const int r = FormularQuelle(name, source, patternName, meldung, "");
    if (r != 0) return r;
    // The pattern name comes out of the source text, so one containing ".." is refused before any
    // reading.
    if (patternName.find("..") != std::string::npos || !ProgrammLesen(patternName, 49999, pattern)) {
        meldung("Muster-Datei nicht geoeffnet:", patternName);
        return -1;
    }
    return ChecklisteMischen(source, pattern, out, kind, z, store, meldung);
}

void Checklisten_Laden(std::string_view document, std::string& page, TAnalyse& a, TCheckZaehler& z,
                       const TFormSpeicher& store, const TCheckMeldung& meldung) {
    // An empty analysis starts numbering afresh, with check boxes at 1 and fields at 10.
    if (a.Zeilen.empty()) {
        z.NaechsterCheck = 1;
        z.NaechstesFeld = 10;
    }
    z.Check = z.NaechsterCheck;
    z.Feld = z.NaechstesFeld;
    int row = -1;
    // The document name is shortened just as it was when stored, so an overlong name still finds
    // its row. A list already loaded is shown with its own first numbers again.
    for (size_t i = 0; i < a.Zeilen.size(); ++i)
        if (IEquals(a.Zeilen[i].Seite, Bounded(document, kMaxZeilenSeite))) row = static_cast<int>(i);
    if (row >= 0) {
        z.Check = a.Zeilen[static_cast<size_t>(row)].ErsterButton;
        z.Feld = a.Zeilen[static_cast<size_t>(row)].ErstesFeld;
    }
    const int firstCheck = z.Check, firstField = z.Feld;
    std::string out;
    // On failure the page, the rows and the next free numbers stay as they were.
    if (Checkliste_Lesen(document, out, 0, z, store, meldung) != 0) return;
    page = std::move(out);
    if (row >= 0) return;
    // The page is already set at this point, so a list beyond the limit is shown but gets no row
    // and reserves no numbers.
    if (static_cast<int>(a.Zeilen.size()) >= kMaxAnalyseZeilen) {
        meldung("Zu viele Checklisten geladen", "Warnung");
        return;
    }
    TAnalyseZeile r;
    r.Seite = Bounded(document, kMaxZeilenSeite);
    r.ErsterButton = firstCheck;
    r.ErstesFeld = firstField;
    r.Notiz = static_cast<int>(a.Zeilen.size());
    a.Zeilen.push_back(std::move(r));
    // The merge left the counters behind the last number used. A first list with 12 check boxes
    // takes 1 to 12, and the next one starts at 13.
    z.NaechsterCheck = z.Check;
    z.NaechstesFeld = z.Feld;
    if (static_cast<int>(a.Zeilen.size()) >= kMaxAnalyseZeilen) meldung("Zu viele Checklisten geladen", "Warnung");
}

std::string ScsSchreiben(const TAnalyse& a, const TCheckZaehler& z, const TFormSpeicher& store, const TScsSeite& seite) {
    // The counts are held within the tables, as they also bound the loops that write the answers
    // below.
    const int b = std::clamp(z.NaechsterCheck, 0, kCheckStates);
    const int f = std::clamp(z.NaechstesFeld, 0, kFieldValues);
    std::string out;
    auto line = [&out](std::string_view text) {
        out += text;
        out += "\r\n";
    };
    line(kMagic);
    line(std::to_string(b));
    line(std::to_string(f));
    line(std::to_string(a.Zeilen.size()));
    for (const auto& r : a.Zeilen) {
        line(r.Seite);
        line(std::to_string(r.ErstesFeld));
        line(std::to_string(r.Key));
        line(std::to_string(r.ErsterButton));
    }
    line(seite.Ordner);
    line(seite.Dokument);
    for (int n = 0; n < b; ++n) out += static_cast<char>(store.CheckWert(n));
    for (int n = 0; n < f; ++n) {
        std::string slot = store.Wert(n);
        // Each value takes exactly store.Breite bytes, filled up with zero bytes or cut, because
        // ScsLesen steps through them by that width.
        slot.resize(store.Breite, '\0');
        out += slot;
    }
    return out;
}

// Everything is read into local copies and handed over only at the end, so a file that fails any
// test leaves the caller's state unchanged.
TScsLesen ScsLesen(std::string_view data, TAnalyse& analyse, TCheckZaehler& zaehler, TFormSpeicher& store,
                   TScsSeite& seite) {
    size_t pos = 0;
    auto line = [&](std::string& l) {
        if (pos >= data.size()) return false;
        size_t end = data.find('\n', pos);
        if (end == std::string_view::npos) return false;
        std::string_view v = data.substr(pos, end - pos);
        if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
        // Only the first 79 characters are kept, but pos moves behind the whole line, so the next
        // read stays in step.
        l = std::string(v.substr(0, 79));
        pos = end + 1;
        return true;
    };
    auto number = [&](int& out, int low, int high) {
        std::string l;
        int64_t v = 0;
        if (!line(l) || !ReadCount(l, v) || v < low || v > high) return false;
        out = static_cast<int>(v);
        return true;
    };
    std::string l;
    // Eight characters are compared, "QUAVSC1.", so the digit after the point is left open.
    if (!line(l) || !IStartsWith(l, kMagic.substr(0, 8))) return TScsLesen::Unbekannt;
    TCheckZaehler z;
    int rows = 0;
    if (!number(z.NaechsterCheck, 0, kCheckStates) || !number(z.NaechstesFeld, 0, kFieldValues) ||
        !number(rows, 0, kMaxAnalyseZeilen))
        return TScsLesen::Unbekannt;
    TAnalyse a = analyse;
    a.Zeilen.clear();
    for (int r = 0; r < rows; ++r) {
        TAnalyseZeile row;
        int key = 0;
        if (!line(row.Seite) || !number(row.ErstesFeld, 0, kFieldValues - 1) || !number(key, INT32_MIN, INT32_MAX) ||
            !number(row.ErsterButton, 0, kCheckStates - 1))
            return TScsLesen::Unbekannt;
        row.Seite = Bounded(row.Seite, kMaxZeilenSeite);
        row.Key = key;
        // The file holds no note slot; it is set from the row's position.
        row.Notiz = r;
        a.Zeilen.push_back(std::move(row));
    }
    TScsSeite s;
    if (!line(s.Ordner) || !line(s.Dokument)) return TScsLesen::Unbekannt;
    const size_t need = static_cast<size_t>(z.NaechsterCheck) + static_cast<size_t>(z.NaechstesFeld) * store.Breite;
    // Tested once for both blocks, so the loops below cannot run past the data: 13 check boxes and
    // 20 fields need 13 + 20 * Breite bytes. Further bytes are ignored.
    if (data.size() - pos < need) return TScsLesen::Unbekannt;
    // Full-size tables, so that answers beyond the file's counts end up cleared instead of keeping
    // old values.
    std::vector<uint8_t> checks(kCheckStates, 0);
    for (int n = 0; n < z.NaechsterCheck; ++n) checks[static_cast<size_t>(n)] = static_cast<uint8_t>(data[pos++]) & 7;
    std::vector<std::string> values(kFieldValues);
    for (int n = 0; n < z.NaechstesFeld; ++n) {
        const std::string_view slot = data.substr(pos, store.Breite);
        values[static_cast<size_t>(n)] = std::string(slot.substr(0, std::min(slot.find('\0'), store.Breite - 1)));
        pos += store.Breite;
    }
    analyse = std::move(a);
    zaehler = z;
    store.Checks = std::move(checks);
    store.Werte = std::move(values);
    seite = std::move(s);
    return TScsLesen::Gelesen;
}

std::string ScsVorschlag(std::string_view remembered, std::string_view value1, int day, int month, int year) {
    char date[40];
    std::snprintf(date, sizeof date, "%02d.%02d.%04d.scs", day, month, year);
    if (remembered.empty()) {
        if (value1.empty()) return "Analyse1.scs";
        std::string name = VorlageFuellen("%s %s - ", {"QUAV", value1}) + date;
        // Separators in the value would make the name a path: "A/B" on 5 March 2024 gives "QUAV
        // A_B - 05.03.2024.scs".
        for (char& c : name)
            if (c == '\\' || c == '/' || c == ':') c = '_';
        return name;
    }
    // "dd.mm.20yy.scs" at the end gets today's date.
    const std::string_view r = remembered;
    // 14 is the length of such a date with its ending. "Hof 01.02.2023.scs" becomes "Hof
    // 05.03.2024.scs"; a name without this tail is returned unchanged.
    if (r.size() >= 14) {
        const std::string_view tail = r.substr(r.size() - 14);
        auto digit = [&](size_t i) { return tail[i] >= '0' && tail[i] <= '9'; };
        if (digit(0) && digit(1) && tail[2] == '.' && digit(3) && digit(4) && tail[5] == '.' && tail[6] == '2' &&
            tail[7] == '0' && digit(8) && digit(9) && IEquals(tail.substr(10), ".scs"))
            return std::string(r.substr(0, r.size() - 14)) + date;
    }
    return std::string(remembered);
}

// Sort key from the first number in the name and the one behind the last underscore: "liste12_3"
// gives 12 * 100 + 3 = 1203, "liste7" gives 700. The second number must stay below 100 to keep the
// groups apart.
int64_t ErgebnisOrdnung(std::string_view name) {
    int64_t first = 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] >= '0' && name[i] <= '9') {
            first = myatoi(name.substr(i));
            break;
        }
    int64_t last = 0;
    if (const size_t u = name.rfind('_'); u != std::string_view::npos) last = myatoi(name.substr(u + 1));
    return first * 100 + last;
}

bool Ergebnisliste(int kind, std::string_view pattern, TAnalyse& a, const TFormSpeicher& store,
                   const TCheckMeldung& meldung, std::string& page) {
    // This reorders the caller's rows for good. Their first numbers move with them, so the answers
    // still fit.
    std::stable_sort(a.Zeilen.begin(), a.Zeilen.end(), [](const TAnalyseZeile& x, const TAnalyseZeile& y) {
        return ErgebnisOrdnung(x.Seite) < ErgebnisOrdnung(y.Seite);
    });
    const std::string title = kind == 0 ? "Ergebnisliste" : "M\xE4ngelbericht";
    page = VorlageFuellen(pattern, {title, HtmlWert(store.Wert(1)), HtmlWert(store.Wert(2)), HtmlWert(store.Wert(3)),
                                    HtmlWert(store.Wert(4)), HtmlWert(store.Wert(5)), HtmlWert(store.Wert(6))},
                          kMaxGaSeite);
    const size_t head = page.size();
    for (const auto& row : a.Zeilen) {
        // Each row gets its own counters, set to its first numbers, so the shared ones for loading
        // are not disturbed.
        TCheckZaehler z;
        z.Check = row.ErsterButton;
        z.Feld = row.ErstesFeld;
        Checkliste_Lesen(row.Seite, page, kind == 0 ? 1 : 2, z, store, meldung);
    }
    // An unchanged length means that no list added anything, and a sentence saying so takes their
    // place.
    if (page.size() == head)
        page += VorlageFuellen(kind == 0 ? "%s\nEs wurden bislang keine Felder ausgef\xFCllt."
                                         : "%s\nEs wurden keine M\xE4ngel angeklickt.",
                               {"<link rel=stylesheet type='text/css' href='../../../daten.css'>"});
    return true;
}

}  // namespace browser
