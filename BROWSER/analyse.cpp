/*
 * Finds a checklist's place in the catalogue pages, keeps a table row for it and turns its HTML
 * into a form. LadeVorlageSeite drives this: it looks up the place, finds or adds the row, appends
 * the notes table and lets FormularEinsetzen number the inputs and fill them from the form store.
 * The one TAnalyse object behind Analyse() carries chapter, page and position on to
 * Analyse_Befehl, which builds texts and links from them. A row keeps its first button number, so
 * that a page opened again shows its own entries.
 */
#include "BROWSER/analyse.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "BROWSER/ablaufdateien.h"
#include "BROWSER/gridlisten.h"
#include "BROWSER/seitentext.h"
#include "BROWSER/text.h"
#include "BROWSER/vorlagenformat.h"

namespace browser {

TAnalyse& Analyse() {
    static TAnalyse a;
    return a;
}

namespace {

constexpr int kLetztesKapitel = 27;
constexpr int kLetzteFakSeite = 18;

std::string Cut34(std::string_view text) {
    if (text.size() <= 34) return std::string(text);
    return std::string(text.substr(0, 34)) + "...";
}

bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The value of an attribute inside a tag ("" when missing), without quotes.
std::string Attribut(std::string_view tag, std::string_view name) {
    // The name is passed with its equals sign, so the value starts right behind it. A quoted value
    // runs to the same quote or, without one, to the end of the tag; an unquoted one ends at white
    // space or a closing bracket.
    size_t at = IFind(tag, name);
    if (at == std::string_view::npos) return {};
    at += name.size();
    if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
        const char q = tag[at];
        const size_t end = tag.find(q, at + 1);
        return std::string(tag.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1));
    }
    size_t end = at;
    while (end < tag.size() && tag[end] != ' ' && tag[end] != '>' && tag[end] != '\t' && tag[end] != '\r' &&
           tag[end] != '\n')
        ++end;
    return std::string(tag.substr(at, end - at));
}

// The value goes between double quotes in the page, where its own would end the attribute early.
std::string Quoted(std::string_view value) {
    std::string v(value);
    for (char& c : v)
        if (c == '"') c = '\'';
    return v;
}

// The number of the first check button of the input tags in text[from, to),
// -1 when none.
int ErsterCheckButton(std::string_view text, size_t from, size_t to) {
    size_t at = from;
    while ((at = IFind(text, "<INPUT", at)) != std::string_view::npos && at < to) {
        const size_t end = text.find('>', at);
        const std::string_view tag = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (IEquals(Attribut(tag, "TYPE="), "checkbox")) {
            const std::string name = Attribut(tag, "NAME=");
            int64_t n = -1;
            if (ReadCount(name, n)) return static_cast<int>(n);
        }
        at += 6;
    }
    return -1;
}

}  // namespace

// The chapter is used as a zero-based line index, so chapter 1 is the second line. The title is
// cut by column: it starts at offset 43 and runs to the next tag, so shorter lines have none.
// found tells a missing file from a missing title.
std::string KapitelTitel(int chapter, bool* found) {
    std::string text;
    const bool ok = CdLesen("fak\\inhalt.htm", 200000, text);
    if (found) *found = ok;
    if (!ok || chapter < 0) return {};
    const std::vector<std::string> lines = TextZeilen(text, 99);
    const size_t index = static_cast<size_t>(chapter);   // line c + 1
    if (index >= lines.size()) return {};
    const std::string& line = lines[index];
    if (line.size() < 44) return {};
    const std::string rest = line.substr(43);
    return rest.substr(0, rest.find('<'));
}

bool FakSeiteLesen(int chapter, int page, std::string& title, std::vector<TFakLink>& links) {
    std::string text;
    const std::string name = "fak\\" + std::to_string(chapter) + "_" + std::to_string(page) + ".htm";
    if (!UpdateDannCdLesen(name, 5000, text)) return false;
    title.clear();
    links.clear();
    // Seven characters is the length of an opening TITLE tag; the title runs from there to the
    // next tag.
    if (const size_t t = IFind(text, "<T"); t != std::string::npos && t + 7 <= text.size()) {
        const std::string rest = text.substr(t + 7);
        title = rest.substr(0, rest.find('<'));
    }
    size_t at = 0;
    // Each quote followed by a closing bracket ends a link's opening tag: the target reaches back
    // to the quote before it, the text runs on to the next tag. Style sheets are left out, so they
    // do not count in the positions that fak_seite returns.
    while ((at = text.find("\">", at)) != std::string::npos) {
        const size_t open = text.rfind('"', at == 0 ? 0 : at - 1);
        std::string target = open == std::string::npos || open >= at ? std::string() : text.substr(open + 1, at - open - 1);
        const size_t textEnd = text.find('<', at + 2);
        std::string linkText = text.substr(at + 2, textEnd == std::string::npos ? std::string::npos : textEnd - at - 2);
        at += 2;
        if (IEndsWith(target, "css")) continue;
        links.push_back({std::move(target), std::move(linkText)});
    }
    return true;
}

int fak_seite(int chapter, int page, std::string_view name) {
    std::string title;
    std::vector<TFakLink> links;
    if (!FakSeiteLesen(chapter, page, title, links)) return -2;
    for (size_t i = 0; i < links.size(); ++i) {
        std::string_view target = links[i].Ziel;
        // Only the part behind the last slash is compared, so a link may name a folder. Of equal
        // names the first counts.
        if (const size_t cut = target.find_last_of("\\/"); cut != std::string_view::npos) target.remove_prefix(cut + 1);
        if (IEquals(target, name)) return static_cast<int>(i);
    }
    return -1;
}

bool IstCheckliste(std::string_view folder, std::string_view name) {
    if (IEndsWith(name, ".ga")) return true;
    // The third character decides: f_abc passes, f_1 does not, and f_ alone passes too.
    const bool inFolder = IStartsWith(folder, "f_") && !(folder.size() > 2 && folder[2] >= '0' && folder[2] <= '9');
    return inFolder && (IStartsWith(name, "fb_") || IStartsWith(name, "f_"));
}

size_t FeldSuchen(std::string_view text, std::string_view word) { return IFind(text, word); }

void FeldWertHolen(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    size_t at = 0;
    while ((at = IFind(text, from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Going on behind the inserted text keeps it from being searched again. The replacement
        // for the closing body tag contains that tag itself and would otherwise repeat without
        // end.
        at += to.size();
    }
}

// Works in three passes whose order matters. The first copies the page to out and gives the inputs
// their numbers, names and stored values. The other two read those names through ErsterCheckButton
// to number the ZZZ and VN tags, so they must come after it.
int FormularEinsetzen(std::string& page, int firstButton, const TFormSpeicher& store, bool* badNumbering) {
    FeldWertHolen(page, "NR=", "VALUE=");
    // The form spans the body (a body tag may carry attributes).
    if (const size_t body = IFind(page, "<body"); body != std::string::npos &&
                                                   (body + 5 >= page.size() || !IsAlpha(page[body + 5]))) {
        const size_t close = page.find('>', body);
        if (close != std::string::npos) page.insert(close + 1, "<form name='form_pre'>");
    }
    FeldWertHolen(page, "</body>", "</form></body>");
    int b = firstButton;
    // Five button numbers go with three field numbers: button 200 belongs to row 40, whose fields
    // start at 120.
    int field = (b / 5) * 3;
    std::string out;
    out.reserve(page.size() + page.size() / 4);
    size_t pos = 0;
    for (;;) {
        const size_t tr = IFind(page, "<TR", pos);
        const size_t input = IFind(page, "<INPUT", pos);
        // npos is the largest size_t, so the minimum is the nearer tag, and npos only when both
        // are missing.
        const size_t next = std::min(tr, input);
        if (next == std::string::npos) break;
        out.append(page, pos, next - pos);
        if (next == tr && (tr + 3 >= page.size() || !IsAlpha(page[tr + 3]))) {
            // A table row starts at the next multiple of five: 201 moves on to 205 with field 123,
            // while 205 stays.
            b = (b + 4) / 5 * 5;
            field = (b / 5) * 3;
            out.append(page, tr, 3);
            pos = tr + 3;
            continue;
        }
        if (next == tr) {
            out.append(page, tr, 3);
            pos = tr + 3;
            continue;
        }
        const size_t end = page.find('>', input);
        const std::string_view tag =
            std::string_view(page).substr(input, end == std::string::npos ? std::string::npos : end - input);
        // Only the start of the tag is copied here. The new attributes follow at once and the
        // tag's own come with the next append, so the inserted NAME stands first and is the one
        // Attribut finds later.
        out.append(page, input, 6);
        pos = input + 6;
        const bool typed = IFind(tag, "TYPE=") != std::string_view::npos;
        const bool sized = IFind(tag, "SIZE=") != std::string_view::npos;
        // An input with SIZE but no TYPE is a text field; with neither it passes through
        // unnumbered.
        if (!typed && !sized) continue;
        const std::string type = typed ? Attribut(tag, "TYPE=") : std::string("text");
        if (IEquals(type, "checkbox")) {
            if (b < kCheckStates) {
                out += " NAME=\"" + std::to_string(b) + "\" VALUE=\"" + std::to_string(b) + "\"";
                if (store.Check(b)) out += " CHECKED";
            }
            // Counts on past the table too, so that the returned number stays right.
            ++b;
        } else if (IEquals(type, "text") || IEquals(type, "time") || IEquals(type, "time2")) {
            // Numbers past the field-value table get neither a name nor a value.
            if (field < kFieldValues)
                out += " NAME=\"" + std::to_string(field) + "\" VALUE=\"" + HtmlWert(Quoted(store.Wert(field))) + "\"";
            ++field;
            // This type uses up a button number besides its field.
            if (IEquals(type, "time2")) ++b;
        }
    }
    out.append(page, pos, std::string::npos);
    page = std::move(out);

    // The blocks carry the number of their first check button.
    bool bad = false;
    std::string numbered;
    pos = 0;
    size_t at = 0;
    while ((at = IFind(page, "<ZZZ", pos)) != std::string::npos) {
        numbered.append(page, pos, at - pos + 4);
        size_t after = at + 4;
        if (IStartsWith(std::string_view(page).substr(after), " HEAD")) {
            pos = after;
            continue;
        }
        const size_t closing = IFind(page, "</ZZZ>", after);
        const size_t nextOpen = IFind(page, "<ZZZ", after);
        // A block ends at its closing tag or the next opening one, whichever comes first, so that
        // a block without check boxes does not take its neighbour's number.
        const size_t blockEnd = std::min(closing, nextOpen);
        const int n = ErsterCheckButton(page, after, blockEnd == std::string::npos ? page.size() : blockEnd);
        while (after < page.size() && page[after] >= '0' && page[after] <= '9') ++after;
        if (n < 0) {
            bad = true;
        } else {
            numbered += std::to_string(n);
        }
        pos = after;
    }
    numbered.append(page, pos, std::string::npos);
    page = std::move(numbered);
    pos = 0;
    while ((at = IFind(page, "<VN", pos)) != std::string::npos) {
        size_t digits = at + 3;
        while (digits < page.size() && page[digits] >= '0' && page[digits] <= '9') ++digits;
        // This search runs to the end of the page, and the row is written instead of the button:
        // 205 gives 41. With no check box behind it, the tag keeps its old digits.
        const int n = ErsterCheckButton(page, digits, page.size());
        if (n >= 0) {
            const std::string row = std::to_string(n / 5);
            page.replace(at + 3, digits - at - 3, row);
            digits = at + 3 + row.size();
        }
        pos = digits;
    }
    if (badNumbering) *badNumbering = bad;
    return b;
}

void NotizTabelle(std::string& page, int row, std::string_view shownName, const std::vector<std::string>& ord) {
    std::string t = "<VD><TABLE border=0><TR><TD><A href=\"$notiz" + std::to_string(row) +
                    "\"><IMG border=0 src=\"..\\grafik\\BEMERK.GIF\"></A></TD><TD><FONT>";
    int number = 0;
    for (const std::string& line : ord) {
        // Other lines of the list are not counted, so the labels run 1, 2, 3 over the checklists
        // alone.
        if (!IStartsWith(line, "f_") && !IStartsWith(line, "fb_")) continue;
        ++number;
        const std::string label = std::to_string(number) + "|";
        if (IEquals(line, shownName))
            t += "<B>" + label + "</B>";
        else
            t += "<A href=\"" + line + "\">" + label + "</A>";
    }
    t += "</FONT></TD></TR></Table></VD><br>";
    page += t;
}

void LadeVorlageSeite(std::string& page, std::string_view folder, std::string_view name,
                      const std::function<void(std::string_view, std::string_view)>& meldung) {
    if (!IstCheckliste(folder, name)) return;
    TAnalyse& a = Analyse();
    // Its place in the catalogue: the last page first, then all of them.
    int chapter = a.Kapitel, fakPage = a.FakSeite;
    int position = chapter > 0 && fakPage > 0 ? fak_seite(chapter, fakPage, name) : -1;
    if (position < 0) {
        for (int c = 1; c <= kLetztesKapitel && position < 0; ++c) {
            for (int p = 1; p <= kLetzteFakSeite; ++p) {
                const int r = fak_seite(c, p, name);
                chapter = c;
                fakPage = p;
                // The first missing page ends the chapter, so pages must be numbered without gaps
                // to be found.
                if (r == -2) break;
                if (r >= 0) {
                    position = r;
                    break;
                }
            }
        }
    }
    a.Kapitel = chapter;
    a.FakSeite = fakPage;
    a.Position = position;
    a.LetzterOrdner = Bounded(folder, kMaxZeilenOrdner);
    a.LetzterName = Bounded(name, kMaxZeilenSeite);
    const int key = AnalyseKey(chapter, a.Bereich, fakPage, position);

    int row = -1;
    // Names are compared in the bounded form in which they were stored; otherwise a long name
    // would miss its row and add another each time.
    for (size_t i = 0; i < a.Zeilen.size(); ++i)
        if (IEquals(a.Zeilen[i].Seite, Bounded(name, kMaxZeilenSeite)) &&
            IEquals(a.Zeilen[i].Ordner, Bounded(folder, kMaxZeilenOrdner)))
            row = static_cast<int>(i);
    const bool isNew = row < 0;
    int first = a.NaechsterButton;
    if (!isNew) {
        first = a.Zeilen[static_cast<size_t>(row)].ErsterButton;
    } else if (static_cast<int>(a.Zeilen.size()) < kMaxAnalyseZeilen) {
        TAnalyseZeile z;
        z.Key = key;
        z.Seite = Bounded(name, kMaxZeilenSeite);
        z.Ordner = Bounded(folder, kMaxZeilenOrdner);
        z.ErsterButton = first;
        // The note slot is the row's own index, taken before the row is added.
        z.Notiz = static_cast<int>(a.Zeilen.size());
        a.Zeilen.push_back(z);
        row = z.Notiz;
    }
    // row is still -1 when the table was full; the page then becomes a form without a notes table.
    // The table must be added before FormularEinsetzen runs, whose numbering also sees its TR tag.
    if (FeldSuchen(page, "$notiz") == std::string::npos && row >= 0) {
        std::string ord;
        std::vector<std::string> lines;
        if (InhaltLesen("ord", 200000, ord)) lines = LeseOrdListe(ord);
        NotizTabelle(page, a.Zeilen[static_cast<size_t>(row)].Notiz, name, lines);
    }
    bool bad = false;
    const int next = FormularEinsetzen(page, first, FormSpeicher(), &bad);
    if (bad) meldung("Ung\xFCltige Checklisten-Nummerierung", "Hinweis");
    if (isNew) {
        a.NaechsterButton = std::max(a.NaechsterButton, next);
        if (row < 0 || static_cast<int>(a.Zeilen.size()) >= kMaxAnalyseZeilen)
            meldung("Zu viele Checklisten geladen", "Warnung");
    }
}

// The notes are emptied one by one, so the list keeps its kMaxAnalyseZeilen entries, which
// GaSchreiben indexes. Areas, chapter and page stay as they are. The change state is set last,
// over whatever Leeren leaves there.
void AnalyseLeeren(TAnalyse& a, TFormSpeicher& store) {
    a.Zeilen.clear();
    a.NaechsterButton = kErsterAnalyseButton;
    for (auto& n : a.Notizen) n.clear();
    for (auto& v : a.Verantw) v.clear();
    store.Leeren();
    GridListenLeeren();
    store.Aenderung = kGespeichert;
}

bool Analyse_Befehl(int what, TBefehlText& out) {
    TAnalyse& a = Analyse();
    if (a.Kapitel <= 0) return false;
    // Each chapter owns five neighbouring areas: chapter 3 with area 2 is index 12. The clamps
    // keep the index inside the array.
    const int areaIndex = std::clamp(a.Kapitel - 1, 0, kAnalyseKapitel - 1) * kAnalyseBereiche +
                          std::clamp(a.Bereich, 0, kAnalyseBereiche - 1);
    const TBereich& area = a.Bereiche[static_cast<size_t>(areaIndex)];
    std::string title;
    std::vector<TFakLink> links;
    switch (what) {
        case 0:
            out = {Cut34(KapitelTitel(a.Kapitel)), ":ga_va40"};
            break;
        case 1:
            out = {VorlageFuellen("Bereich: %s", {area.Name}), ":bereich"};
            break;
        case 2:
            out = {VorlageFuellen("Zeitraum %s - %s", {area.Von, area.Bis}), ":bereich"};
            break;
        case 3:
            // When the page is missing, title stays empty and only the link is left to show.
            FakSeiteLesen(a.Kapitel, a.FakSeite, title, links);
            out = {Cut34(title), ":ga_va4041"};
            break;
        case 4: {
            FakSeiteLesen(a.Kapitel, a.FakSeite, title, links);
            const std::string text = a.Position >= 0 && a.Position < static_cast<int>(links.size())
                                         ? links[static_cast<size_t>(a.Position)].Text
                                         : std::string();
            out = {Cut34(text), "\\" + a.LetzterOrdner + "\\" + a.LetzterName};
            break;
        }
        default:
            // Other numbers give back the last link without a text and leave it stored.
            out = {std::string(), a.LetzterLink};
            return true;
    }
    a.LetzterLink = out.Link;
    return true;
}

std::vector<std::string> DatumMenuEintraege(int day, int month, int year) {
    auto text = [](int d, int m, int y) {
        char b[40];
        std::snprintf(b, sizeof b, "%02d.%02d.%04d", d, m, y);
        return std::string(b);
    };
    int nextMonth = month + 1, nextYear = year;
    if (nextMonth == 13) {
        nextMonth = 1;
        ++nextYear;
    }
    // Counted from the next month, not the current one: March leads to April and so to 1 July,
    // November to month 13, which becomes January of the following year.
    int quarter = ((nextMonth + 2) / 3) * 3 + 1, quarterYear = nextYear;
    if (quarter == 13) {
        quarter = 1;
        ++quarterYear;
    }
    return {text(day, month, year), text(1, nextMonth, nextYear), text(1, quarter, quarterYear)};
}

std::string AnalyseOrdner(std::string_view updateFolder, std::string_view name) {
    std::string f(updateFolder);
    if (!f.empty() && f.back() == '\\') f.pop_back();
    if (IEndsWith(f, "\\daten")) f.resize(f.size() - 6);
    const size_t cut = f.rfind('\\');
    f = (cut == std::string::npos ? std::string() : f.substr(0, cut + 1)) + std::string(name);
    return f + "\\";
}

std::string cr_zu_br(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Only CR becomes a break; the LF of a pair stays in the text.
        if (c == '\r')
            out += "<br>";
        else
            out += c;
    }
    return out;
}

void strip_crlf(std::string& text) {
    // Removes two characters at most, enough for one CR LF, so blank lines before it survive.
    for (int i = 0; i < 2 && !text.empty() && (text.back() == '\r' || text.back() == '\n'); ++i) text.pop_back();
}

}  // namespace browser
