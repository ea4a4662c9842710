/*
 * Builds checklist pages one item at a time from an ".ez" text and the skeleton page, and turns
 * the state of a check into file text and back. An item receives its button and value numbers when
 * it is first shown; the form store keeps the answers under these numbers. The check's two tables
 * and two counters therefore belong together with the store's contents, and saving and loading
 * handle them as one. A page request parses the ".ez" text anew, finds the block wanted and fills
 * the skeleton parts in a fixed order.
 */
#include "BROWSER/sicherheitscheck.h"

#include "BROWSER/ablaufdateien.h"
#include "BROWSER/text.h"
#include "BROWSER/vorlagenformat.h"

namespace browser {

TSicherheitscheck& Sicherheitscheck() {
    static TSicherheitscheck c;
    return c;
}

namespace {

std::string CutSemicolon(std::string line) {
    const size_t semi = line.find(';');
    if (semi != std::string::npos) line.resize(semi);
    return line;
}

// A line shorter than its label gives an empty string here, where substr alone would throw.
std::string From(const std::string& line, size_t index) { return index < line.size() ? line.substr(index) : std::string(); }

// Cuts at each ";" and drops empty pieces, so "a;;b;" gives "a" and "b". Line ends left on a piece
// are removed before the test for empty.
std::vector<std::string> Split(const std::string& value) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < value.size()) {
        size_t semi = value.find(';', pos);
        if (semi == std::string::npos) semi = value.size();
        std::string part = value.substr(pos, semi - pos);
        while (!part.empty() && (part.back() == '\r' || part.back() == '\n')) part.pop_back();
        if (!part.empty()) parts.push_back(std::move(part));
        pos = semi + 1;
    }
    return parts;
}

// One check item as read from its block; the four lists hold the pieces between the semicolons.
struct TEzItem {
    std::string Titel;
    std::vector<std::string> Optionen, Massnahmen, Eingaben, Verweise;
    std::string Bemerkung;
};

// One block; false at the end of the file.
bool Block(TTextZeilen& in, TEzItem& item) {
    // Lines in front of the next "Titel=" are skipped. The four lines after the title are taken by
    // position, not by label: a fixed number of characters is cut from each, so their order in the
    // data file must not change.
    std::string line;
    do {
        if (!in.Next(line, 199)) return false;
    } while (!IStartsWith(line, "Titel="));
    item = TEzItem{};
    item.Titel = CutSemicolon(From(line, 6));
    if (in.Next(line, 499)) item.Optionen = Split(From(line, 9));
    if (in.Next(line, 4999)) item.Massnahmen = Split(From(line, 7));
    if (in.Next(line, 4999)) item.Eingaben = Split(From(line, 10));
    if (in.Next(line, 499)) item.Verweise = Split(From(line, 5));
    // The remark line is optional. If the next block's "Titel=" stands in its place, the reader
    // goes back to this position, otherwise the next call would skip that whole item.
    const size_t before = in.Pos();
    if (in.Next(line, 4999)) {
        if (IStartsWith(line, "Beachte")) {
            item.Bemerkung = line;
            // The line behind a remark is read and dropped.
            in.Next(line, 19);
        } else if (IStartsWith(line, "Titel=")) {
            in.Seek(before);
        }
    }
    return true;
}

std::string Mark(const TFormSpeicher& store, int button) { return store.Check(button) ? " CHECKED" : ""; }

// The search goes on behind the inserted text, so a replacement that contains the searched text
// cannot loop forever.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

}  // namespace

std::string VerweisLink(std::string_view r) {
    struct TRegel {
        std::string_view Prefix;
        int Kind;   // 0 folder x + titel.htm, 1 fixed target, 2 "m" + x
        std::string_view Target;
    };
    static const std::vector<TRegel> kRegeln = {
        {"VBG ", 0, ""},          {"M ", 2, ""},
        {"R 1", 1, "z225\\inhalt.htm"}, {"R 2", 1, "z292\\inhalt.htm"}, {"R 3", 1, "z242\\titel.htm"},
        {"ZH 1/", 0, "z"},        {"A ", 0, "a"},
        {"V ", 1, "inh_vors\\videos.htm"}, {"GefStoffV", 1, "gefvo\\titel.htm"},
        {"ArbSt\xE4ttV", 1, "z525\\titel.htm"}, {"LasthandhabV", 1, "eg-last\\titel.htm"},
        {"B ", 0, "b"},
    };
    // The first rule whose prefix fits decides. "ZH 1/10" leaves x = "10" and leads to
    // "..\z10\titel.htm"; "M 5" leads to "..\m5\m5.htm". Kind 1 ignores the rest of the reference.
    // The link text is the full reference in each case, and a reference without a rule stays plain
    // text.
    for (const TRegel& rule : kRegeln) {
        if (!IStartsWith(r, rule.Prefix)) continue;
        std::string x(r.substr(rule.Prefix.size()));
        // A reference is a folder name: no steps out of the content.
        for (char& c : x)
            if (c == '\\' || c == '/' || c == '"' || c == '<' || c == '>') c = '_';
        std::string target;
        if (rule.Kind == 0) target = std::string(rule.Target) + x + "\\titel.htm";
        if (rule.Kind == 1) target = std::string(rule.Target);
        if (rule.Kind == 2) target = "m" + x + "\\m" + x + ".htm";
        return VorlageFuellen("<a href=\"..\\%s\">%s</a><br>", {target, r});
    }
    return std::string(r) + "<br>";
}

TCheckErgebnis VorlageVerarbeiten(std::string_view link, std::string_view query, TSicherheitscheck& check,
                                  const TFormSpeicher& store, const TCheckUmgebung& env, std::string& page) {
    page.clear();
    std::string skeleton;
    if (!env.Lesen("..\\ga\\vorlage.htm", 20000, skeleton)) {
        env.Meldung("Datei nicht geoeffnet: vorlage.htm", "Fehler");
        return TCheckErgebnis::Leer;
    }
    std::vector<std::string> parts;
    // Empty parts are kept, because a part is addressed by its index: the code below uses parts 0
    // to 12, so the skeleton needs at least twelve "@".
    for (size_t pos = 0;;) {
        const size_t at = skeleton.find('@', pos);
        parts.push_back(skeleton.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos) break;
        pos = at + 1;
    }
    if (parts.size() < 13) {
        env.Meldung("Fehler in Vorlage.htm", "Fehler");
        return TCheckErgebnis::Leer;
    }
    // The name, an optional "?n" or "?titel" of the name, and the query.
    std::string_view name = link, inName;
    if (const size_t q = name.find('?'); q != std::string_view::npos) {
        inName = name.substr(q + 1);
        name = name.substr(0, q);
        if (const size_t q2 = inName.find('?'); q2 != std::string_view::npos) inName = inName.substr(0, q2);
    }
    const bool titel = IEquals(inName, "titel");
    // A number in the link wins over one in the query: "a.ez?4" with the query "7" shows item 4. A
    // link suffix that is neither a number nor "titel" gives item 0.
    int64_t n = 0;
    if (!ReadCount(query, n)) n = 0;
    if (!titel && !inName.empty() && !ReadCount(inName, n)) n = 0;
    // This must come before n is used as an index, since both tables have kCheckItems entries.
    if (n < 0 || n >= kCheckItems) return TCheckErgebnis::Leer;
    // The last character of the query picks the kind of page: "n" for the input fields with back
    // and forward links, "d" for printing, anything else for the normal item page.
    const bool navigation = !query.empty() && query.back() == 'n';
    const bool print = !query.empty() && query.back() == 'd';
    // Outside printing the "answered only" filter is switched off, otherwise the test at the end
    // could blank a normal page.
    if (!print) check.Druckmodus = 0;

    // Another file name starts a new check. The question comes first, so that after a cancel the
    // name and the numbers still belong to the previous check. The numbers are reset before the
    // item below draws its own.
    if (!IEquals(check.EzName, name)) {
        if (env.NeuerCheck && env.NeuerCheck() == 2) return TCheckErgebnis::Abgebrochen;
        check.Eingaben = 0;
        check.Buttons = 0;
        check.EzName = std::string(name);
        check.Unbesucht();
    }
    const size_t item = static_cast<size_t>(n);
    // On its first visit an item starts at the next free button and value. Later visits find the
    // same numbers again, which is what ties the stored answers to the item. Numbers thus follow
    // the order of visits, not the order in the file.
    if (check.ErsterButton[item] < 0) {
        check.ErsterButton[item] = check.Buttons;
        check.ErstesFeld[item] = check.Eingaben;
    }
    if (titel) {
        std::string text;
        if (!env.Lesen("titel.htm", 60000, text)) {
            env.Meldung("Datei nicht geoeffnet: titel.htm", "Fehler");
            return TCheckErgebnis::Leer;
        }
        const int v = check.ErstesFeld[0];
        // The title page shows four successive values, starting at the first value of item 0; the
        // counter is then raised past them.
        page = VorlageFuellen(text, {v, HtmlWert(store.Wert(v)), v + 1, HtmlWert(store.Wert(v + 1)), v + 2,
                                     HtmlWert(store.Wert(v + 2)), v + 3, HtmlWert(store.Wert(v + 3))},
                              kMaxEzSeite);
        check.Eingaben = std::max(check.Eingaben, v + 4);
        return TCheckErgebnis::Seite;
    }
    std::string source;
    if (!env.Lesen(name, 1u << 20, source)) {
        env.Meldung("Datei nicht geoeffnet: Source", "Fehler");
        return TCheckErgebnis::Leer;
    }
    TTextZeilen in(source);
    std::string heading, subheading, line;
    // The file starts with three lines of its own: two headings behind labels of fixed width and
    // one that is dropped.
    in.Next(heading, 199);
    in.Next(subheading, 199);
    in.Next(line, 19);
    heading = From(CutSemicolon(heading), 15);
    subheading = From(CutSemicolon(subheading), 21);
    TEzItem it, previous;
    int position = 1;
    int read = -1;
    // Blocks are read from the start up to number n. The position counts equal titles in direct
    // succession: "A", "A", "B" give 1, 2, 1, and the second "A" is shown as "A 2".
    while (read < static_cast<int>(n) && Block(in, it)) {
        ++read;
        position = read > 0 && it.Titel == previous.Titel ? position + 1 : 1;
        previous = it;
    }
    if (read < static_cast<int>(n)) return TCheckErgebnis::Leer;
    int total = read + 1;
    // The remaining blocks are read only to get the total for the title line and for the test for
    // the last item.
    for (TEzItem rest; Block(in, rest);) ++total;

    // Behind the last item the way leads to the title page: with 5 blocks, item 4 links to
    // "titel.htm".
    const std::string nextLink = n + 1 >= total ? std::string("titel.htm") : VorlageFuellen("%s?%d", {name, static_cast<int>(n + 1)});
    // This link keeps the same item number; its ending "n" is the one that asks for the input
    // fields.
    const std::string prevLink = VorlageFuellen("%s?%d&n", {name, static_cast<int>(n)});
    std::string title = it.Titel;
    if (position > 1) title += VorlageFuellen(" %d", {position});
    title += VorlageFuellen(" (%d von %d)", {static_cast<int>(n), total});

    // A part is left out once the page has reached its limit. The test also keeps the subtraction
    // for the remaining room from wrapping around.
    auto put = [&](size_t part, std::vector<TVorlagenWert> values) {
        if (page.size() < kMaxEzSeite) page += VorlageFuellen(parts[part], values, kMaxEzSeite - page.size());
    };
    int b = check.ErsterButton[item];
    int v = check.ErstesFeld[item];
    bool answered = false;
    const int firstButton = b, firstValue = v;
    put(0, {heading, subheading});
    put(1, {title});
    // Each option takes one button, in file order from the item's first one.
    for (size_t o = 0; o < it.Optionen.size(); ++o, ++b) put(2, {b, Mark(store, b), static_cast<int>(o + 1), it.Optionen[o]});
    const int o = static_cast<int>(it.Optionen.size()) + 1;
    // Two more buttons and two values follow the options. The higher one of each pair is put
    // first, so the entry numbered o uses b + 1 and v + 1, and the entry o + 1 uses b and v.
    put(3, {b + 1, Mark(store, b + 1), o, v + 1, HtmlWert(store.Wert(v + 1)), b, Mark(store, b), o + 1, v,
             HtmlWert(store.Wert(v))});
    b += 2;
    v += 2;
    auto measures = [&] {
        for (size_t m = 0; m < it.Massnahmen.size(); ++m) put(m == 0 ? 4 : 5, {it.Massnahmen[m]});
    };
    auto inputs = [&] {
        put(7, {});
        for (const std::string& input : it.Eingaben) {
            std::string shown = input;
            // A "U" at the end of an input is split off and shown in bold: "LampeU" becomes
            // "Lampe<b> U</b>".
            if (!shown.empty() && shown.back() == 'U') shown = shown.substr(0, shown.size() - 1) + "<b> U</b>";
            // Each input owns two values, again with the higher number put first.
            put(8, {v + 1, HtmlWert(store.Wert(v + 1)), shown, v, HtmlWert(store.Wert(v))});
            v += 2;
        }
        put(9, {});
        std::string refs;
        for (const std::string& r : it.Verweise) refs += VerweisLink(r);
        put(10, {refs});
        put(11, {});
    };
    if (navigation) {
        page += VorlageFuellen(" <p><a href=\"%s?%d\"><img border=0 src=\"..\\ga\\zurueck.gif\"></a>", {name, static_cast<int>(n)});
        page += VorlageFuellen(" <p><a href=\"%s\"><img border=0 src=\"..\\ga\\weiter.gif\"></a><br>", {nextLink});
        inputs();
    } else if (print) {
        measures();
        inputs();
    } else {
        measures();
        put(6, {nextLink, prevLink});
        // The normal page does not show the inputs but still counts their values. So the numbers
        // in the last part and the reserved range are the same for all three kinds of page.
        v += 2 * static_cast<int>(it.Eingaben.size());
    }
    std::string remark = it.Bemerkung;
    // Cuts "Beachte" and the one character behind it; the minimum covers a line that ends right
    // after the word.
    if (!remark.empty()) remark = "     <p>" + remark.substr(std::min<size_t>(8, remark.size()));
    put(12, {remark, v, v});
    // With 2 options and 3 inputs, an item starting at 0 and 0 uses 4 buttons and 2 + 6 + 2 = 10
    // values, so the next new item starts at button 4 and value 10. The maximum matters when an
    // earlier item is shown again: a lowered counter would hand out numbers already in use.
    check.Eingaben = std::max(check.Eingaben, v + 2);
    check.Buttons = std::max(check.Buttons, b);
    ReplaceAll(page, "-<->", "-<br>");
    // An item counts as answered when one of its buttons is checked or one of its values is not
    // empty. When only answered items are printed, the others give an empty page, still with the
    // result Seite.
    for (int x = firstButton; x < b; ++x) answered = answered || store.Check(x);
    for (int x = firstValue; x < v + 2; ++x) answered = answered || !store.Wert(x).empty();
    if (check.Druckmodus == 1 && !answered) page.clear();
    return TCheckErgebnis::Seite;
}

// The first lines carry no keys and are read back by position, so their order and number must
// match SceLesen: version, two counts, a pair of numbers per item, then the name.
std::string SceSchreiben(const TSicherheitscheck& check, const TFormSpeicher& store) {
    std::string out = "V1.0\r\n" + std::to_string(check.Eingaben) + "\r\n" + std::to_string(check.Buttons) + "\r\n";
    for (int i = 0; i < kCheckItems; ++i)
        out += std::to_string(check.ErstesFeld[static_cast<size_t>(i)]) + "\r\n" +
               std::to_string(check.ErsterButton[static_cast<size_t>(i)]) + "\r\n";
    out += check.EzName + "\r\n";
    out += "[Buttons]\r\n";
    for (int k = 0; k < kCheckButtonsGespeichert; k += 10) {
        std::string digits;
        // Ten buttons share a line under the number of the first: "20=0100000000" means that
        // button 21 has state 1. The mask keeps each state one digit from 0 to 7, the range the
        // reader accepts.
        for (int b = k; b < k + 10; ++b) digits += static_cast<char>('0' + (store.CheckWert(b) & 7));
        out += std::to_string(k) + "=" + digits + "\r\n";
    }
    out += "[input]\r\n";
    for (int k = 0; k < kCheckWerteGespeichert; ++k) {
        std::string v = store.Wert(k);
        // A value has one line in the file, so line breaks inside it become spaces; the rest would
        // otherwise be read as a line of its own.
        for (char& c : v)
            if (c == '\r' || c == '\n') c = ' ';
        out += std::to_string(k) + "=" + v + "\r\n";
    }
    return out;
}

bool SceLesen(std::string_view text, TSicherheitscheck& check, TFormSpeicher& store) {
    TTextZeilen in(text);
    std::string line;
    // All is read into local copies first. The check and the store are written only after the last
    // point that can fail, so a rejected file leaves both unchanged.
    TSicherheitscheck c;
    auto number = [&](int& out, int low, int high) {
        int64_t v = 0;
        if (!in.Next(line, 79) || !ReadCount(line, v) || v < low || v > high) return false;
        out = static_cast<int>(v);
        return true;
    };
    if (!in.Next(line, 79)) return false;
    if (!number(c.Eingaben, 0, kFieldValues) || !number(c.Buttons, 0, kCheckStates)) return false;
    // The lower limit is -1 here, the mark of an item not visited yet.
    for (int i = 0; i < kCheckItems; ++i)
        if (!number(c.ErstesFeld[static_cast<size_t>(i)], -1, kFieldValues - 1) ||
            !number(c.ErsterButton[static_cast<size_t>(i)], -1, kCheckStates - 1))
            return false;
    if (!in.Next(c.EzName, 79)) return false;
    if (c.EzName.size() > 3 && !IEndsWith(c.EzName, ".ez")) c.EzName += ".ez";
    // Entries missing in the file keep these defaults, so loading also clears old answers in the
    // saved range.
    std::vector<std::string> buttons(kCheckButtonsGespeichert / 10, "0000000000");
    std::vector<std::string> values(kCheckWerteGespeichert);
    std::string section;
    while (in.Next(line, store.Breite + 8)) {
        if (!line.empty() && line[0] == '[') {
            section = Lower(line);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        int64_t key = -1;
        if (!ReadCount(std::string_view(line).substr(0, eq), key)) continue;
        const std::string value = line.substr(eq + 1);
        if (section == "[buttons]" && key >= 0 && key < kCheckButtonsGespeichert && key % 10 == 0)
            buttons[static_cast<size_t>(key / 10)] = value;
        if (section == "[input]" && key >= 0 && key < kCheckWerteGespeichert) values[static_cast<size_t>(key)] = value;
    }
    check = c;
    for (size_t k = 0; k < buttons.size(); ++k)
        for (size_t d = 0; d < 10; ++d) {
            // A short line is filled up with zeros, and a character outside 0 to 7 counts as 0.
            const char digit = d < buttons[k].size() ? buttons[k][d] : '0';
            store.SetCheck(static_cast<int>(k * 10 + d), digit >= '0' && digit <= '7' ? static_cast<uint8_t>(digit - '0') : 0);
        }
    for (size_t k = 0; k < values.size(); ++k) store.SetWert(static_cast<int>(k), values[k]);
    return true;
}

// With the name emptied as well, the next page with a file name is treated as a new check.
void CheckLeeren(TSicherheitscheck& check, TFormSpeicher& store) {
    check.EzName.clear();
    check.Eingaben = 0;
    check.Buttons = 0;
    check.Druckmodus = 0;
    check.Unbesucht();
    store.Leeren();
}

}  // namespace browser
