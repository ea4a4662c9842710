/*
 * Rewrites the text of a page in memory: it decodes entities, brings in or cuts out notes, fills
 * numbered placeholders and switches style sheet names according to the stage width. Each step
 * works on the caller's string by itself. The note and placeholder steps collect their result in a
 * second string, copying the stretches between matches, so positions in the old text stay valid
 * during the scan. Steps that can lengthen the page by notes, values or "800" check
 * kPageBufferSize before adding and leave out what does not fit.
 */
#include "BROWSER/seitenumbau.h"

#include <deque>
#include <set>

#include "BROWSER/seitentext.h"
#include "BROWSER/text.h"

namespace browser {

namespace {

struct TEntity {
    std::string_view Name;
    unsigned char Code;
};

// No name here is the beginning of another, so the order does not matter. A new entry must keep to
// that or stand before the shorter name, because umlaut_konverter takes the first name the text
// starts with.
constexpr TEntity kEntities[] = {
    {"quot", 0x22}, {"lt", 0x3C}, {"gt", 0x3E}, {"amp", 0x26}, {"auml", 0xE4}, {"ouml", 0xF6},
    {"uuml", 0xFC}, {"Auml", 0xC4}, {"Ouml", 0xD6}, {"Uuml", 0xDC}, {"szlig", 0xDF}, {"sect", 0xA7},
    {"nbsp", 0xA0}, {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Aring", 0xC5},
    {"Atilde", 0xC3}, {"Ccedil", 0xC7}, {"ETH", 0xD0}, {"Eacute", 0xC9}, {"Ecirc", 0xCA}, {"Egrave", 0xC8},
    {"Euml", 0xCB}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC}, {"Iuml", 0xCF}, {"Ntilde", 0xD1},
    {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"THORN", 0xDE},
    {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Yacute", 0xDD}, {"aacute", 0xE1}, {"acirc", 0xE2},
    {"aelig", 0xE6}, {"agrave", 0xE0}, {"aring", 0xE5}, {"atilde", 0xE3}, {"ccedil", 0xE7}, {"eacute", 0xE9},
    {"ecirc", 0xEA}, {"egrave", 0xE8}, {"eth", 0xF0}, {"euml", 0xEB}, {"iacute", 0xED}, {"icirc", 0xEE},
    {"igrave", 0xEC}, {"iuml", 0xEF}, {"ntilde", 0xF1}, {"oacute", 0xF3}, {"ocirc", 0xF4}, {"ograve", 0xF2},
    {"oslash", 0xF8}, {"otilde", 0xF5}, {"thorn", 0xFE}, {"uacute", 0xFA}, {"ucirc", 0xFB}, {"ugrave", 0xF9},
    {"yacute", 0xFD}, {"yuml", 0xFF},
};
static_assert(std::size(kEntities) == 68);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An implementation-note reference at the place: its length and the named page.
bool NotizVerweis(std::string_view text, size_t at, size_t& length, std::string_view& name) {
    if (text.compare(at, 3, "<DA") != 0) return false;
    const size_t q1 = text.find('"', at + 3);
    if (q1 == std::string_view::npos) return false;
    const size_t q2 = text.find('"', q1 + 1);
    if (q2 == std::string_view::npos) return false;
    size_t end = q2;
    // The reference reaches to the third ">" behind the quoted name, so two more tags and the text
    // between them belong to it. If any part is missing, the result is false and the caller leaves
    // the text alone.
    for (int i = 0; i < 3; ++i) {
        end = text.find('>', end + 1);
        if (end == std::string_view::npos) return false;
    }
    name = text.substr(q1 + 1, q2 - q1 - 1);
    length = end + 1 - at;
    return true;
}

// Overwrites-by-insert "800" in front of the first ".css" when the test holds.
void Insert800(std::string& page, size_t at) {
    if (page.size() + 3 <= kPageBufferSize) page.insert(at, "800");
}

}  // namespace

TUmbauEinstellungen& UmbauEinstellungen() {
    static TUmbauEinstellungen e;
    return e;
}

// Converts in place: an entity shrinks to one byte, so the write position cannot overtake the read
// position and no unread text is overwritten. The ";" is optional for names and numbers alike, so
// "&auml" followed directly by a letter is converted too.
void umlaut_konverter(std::string& text) {
    size_t out = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            const std::string_view rest = std::string_view(text).substr(i + 1);
            if (rest.size() >= 2 && rest[0] == '#' && IsDigit(rest[1])) {
                size_t n = 1;
                unsigned code = 0;
                while (n < rest.size() && IsDigit(rest[n])) code = (code * 10 + static_cast<unsigned>(rest[n++] - '0')) & 0xFFFFu;
                if (n < rest.size() && rest[n] == ';') ++n;
                // The low byte of the number is the character: "&#228;" gives 0xE4.
                text[out++] = static_cast<char>(code & 0xFFu);
                i += 1 + n;
                continue;
            }
            const TEntity* hit = nullptr;
            for (const TEntity& e : kEntities)
                if (rest.substr(0, e.Name.size()) == e.Name) {
                    hit = &e;
                    break;
                }
            if (hit) {
                size_t n = hit->Name.size();
                if (n < rest.size() && rest[n] == ';') ++n;
                text[out++] = static_cast<char>(hit->Code);
                i += 1 + n;
                continue;
            }
        }
        text[out++] = text[i++];
    }
    text.resize(out);
}

// Takes the references out of the text and appends the pages they name at the end, each name once.
// Appended pages go through the same scan, so their own references are followed too; the set of
// names already seen ends this when pages refer to each other. The page is moved from at the start
// and holds its new text again at the end, so read must not depend on it.
void da_einfuegen(std::string& page, std::string_view selfName, const TSeitenLeser& read) {
    std::set<std::string> appended;
    std::string out;
    out.reserve(page.size());
    // The texts still to scan: the page, then each appended text in order.
    std::deque<std::string> pending;
    pending.push_back(std::move(page));
    size_t budget = kPageBufferSize;   // bytes the result may hold
    // The length the result is heading for: the page, less each removed reference, plus each
    // accepted note. A note that would exceed the budget is left out, but its reference is removed
    // all the same.
    size_t total = pending.front().size();
    while (!pending.empty()) {
        const std::string text = std::move(pending.front());
        pending.pop_front();
        size_t copied = 0;
        for (size_t at = text.find("<DA"); at != std::string::npos; at = text.find("<DA", at)) {
            size_t length = 0;
            std::string_view name;
            if (!NotizVerweis(text, at, length, name)) {
                at += 3;
                continue;
            }
            if (IEquals(name, selfName)) {
                // A page's reference to itself stays in the text: copied is not advanced, so the
                // next append includes it.
                at += length;
                continue;
            }
            out.append(text, copied, at - copied);
            copied = at + length;
            total -= length;
            const std::string key = Lower(name);
            // The name is entered before reading, so a page that cannot be read or does not fit is
            // not tried again.
            if (appended.insert(key).second) {
                std::string named;
                if (read(name, named)) {
                    if (named.size() > kMaxNotizSeite) named.resize(kMaxNotizSeite);
                    if (total + named.size() <= budget) {
                        total += named.size();
                        pending.push_back(std::move(named));
                    }
                }
            }
            at = copied;
        }
        out.append(text, copied, std::string::npos);
    }
    page = std::move(out);
}

void da_entfernen(std::string& page) {
    std::string out;
    out.reserve(page.size());
    size_t copied = 0;
    size_t at = 0;
    while ((at = page.find('<', at)) != std::string::npos) {
        if (!IStartsWith(std::string_view(page).substr(at + 1), "v-da>")) {
            ++at;
            continue;
        }
        out.append(page, copied, at - copied);
        const size_t close = IFind(page, "</v-da", at + 6);
        // The cut ends in front of the closing tag, which stays in the page; without one,
        // everything from the opening tag on is dropped.
        copied = close == std::string::npos ? page.size() : close;
        at = copied;
    }
    out.append(page, copied, std::string::npos);
    page = std::move(out);
}

void ersetze_platzhalter(std::string& page, const std::vector<std::string>& values) {
    std::string out;
    out.reserve(page.size());
    size_t copied = 0;
    size_t at = 0;
    while ((at = page.find("##", at)) != std::string::npos) {
        size_t end = at + 2;
        while (end < page.size() && IsDigit(page[end])) ++end;
        if (end == at + 2) {
            // Moving on by one lets "###5" match at its second "#": the first stays and "##5" is
            // replaced.
            at += 1;
            continue;
        }
        out.append(page, copied, at - copied);
        // Digits beyond the table's numbers name no value.
        size_t n = kFeldwerte;
        // With more than four digits n stays at kFeldwerte, which the test below rejects; this
        // also rules out an overflow. A placeholder without a value disappears from the page.
        if (end - at - 2 <= 4) {
            n = 0;
            for (size_t i = at + 2; i < end; ++i) n = n * 10 + static_cast<size_t>(page[i] - '0');
        }
        if (n < kFeldwerte && n < values.size()) {
            std::string v = Bounded(values[n], kMaxPlatzhalterWert);
            for (char& c : v)
                if (c == '\'') c = '"';
            v = HtmlWert(v);
            // The unread rest of the page is counted as well, so a value cannot take the room of
            // the text behind it; one that does not fit leaves its place empty.
            if (out.size() + v.size() + (page.size() - end) <= kPageBufferSize) out += v;
        }
        // The scan goes on in the old text, so a "##" inside an inserted value is not replaced in
        // turn.
        copied = at = end;
    }
    out.append(page, copied, std::string::npos);
    page = std::move(out);
}

// Each of the seven values is followed by "&", the last included, and a missing key still
// contributes its "&", so the later values keep their places.
std::string LeseFormularFlag(IProfil& ini) {
    std::string query;
    for (int i = 1; i <= 7; ++i) query += ini.Read("yf_cd.ini", "Formular", std::to_string(i), "", 99) + "&";
    return query;
}

void css_einfuegen(std::string& page, bool enabled, int stageWidth) {
    // Wider stages keep the page as it is; otherwise the first style sheet is switched, for
    // example "kom.css" to "kom800.css".
    if (!enabled || stageWidth > 800) return;
    const size_t at = page.find(".css");
    if (at != std::string::npos) Insert800(page, at);
}

void css_waehlen(std::string& page, int stageWidth) {
    if (stageWidth != 800) return;
    const size_t at = page.find(".css");
    if (at != std::string::npos) {
        const std::string_view v(page);
        // The checks on the position come first because subtracting 3 or 4 from a smaller one
        // would wrap around. "job.css" becomes "job800.css"; a first style sheet with another name
        // ending is left alone.
        const bool three = at >= 3 && (v.substr(at - 3, 3) == "job" || v.substr(at - 3, 3) == "fit" ||
                                       v.substr(at - 3, 3) == "jiv");
        const bool four = at >= 4 && v.substr(at - 4, 4) == "info";
        if (three || four) Insert800(page, at);
    }
    // Searched after the insertion above, which may have shifted the text. "margin.css" becomes
    // "mar800.css" at equal length, so no room is needed.
    const size_t margin = page.find("margin.css");
    if (margin != std::string::npos) page.replace(margin + 3, 3, "800");
}

void css_allgemein(std::string& page, int stageWidth) {
    if (stageWidth != 800) return;
    const size_t allg = page.find("allg.css");
    // Replaces one character, giving "all8.css" and, below, "as8.css", so the page keeps its
    // length.
    if (allg != std::string::npos) page[allg + 3] = '8';
    const size_t asd = page.find("asd.css");
    if (asd != std::string::npos) page[asd + 2] = '8';
}

}  // namespace browser
