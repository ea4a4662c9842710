/*
 * Turns raw link, list and page text into what the display of a page needs: link parts, chapter
 * headings, neighbours in the page order, window titles and page references. The readers of the
 * chapter file and the order list both cut their input with TextZeilen and so inherit its line
 * limits. The groups from LeseKapitelDat feed KapitelUeberschrift, and OrdNachbarn searches a list
 * such as LeseOrdListe returns. Apart from TBisherigeThemen nothing here keeps state, and text
 * that lacks the expected parts gives empty or default results instead of an error.
 */
#include "BROWSER/seitentext.h"

#include "BROWSER/folders.h"
#include "BROWSER/text.h"
#include "platform/rtl/cp1252.h"

namespace browser {

TLinkParts SplitLink(std::string_view link) {
    TLinkParts p;
    std::string l(link);
    // The query is cut off before the anchor is looked for, so a "#" behind the "?" stays in the
    // query. "\a\b\12.ez?x=1#t" gives folder "a\b", query "x=1#t", no anchor and the document name
    // "12.ez?x=1#t".
    if (const size_t q = l.find('?'); q != std::string::npos) {
        p.Query = l.substr(q + 1);
        l.resize(q);
    }
    if (const size_t h = l.find('#'); h != std::string::npos) {
        p.Anchor = l.substr(h + 1);
        l.resize(h);
    }
    if (!l.empty() && l[0] == '\\') l.erase(0, 1);
    const size_t sep = l.find_last_of("\\/");
    if (sep != std::string::npos) {
        p.Folder = l.substr(0, sep);
        p.DocumentName = l.substr(sep + 1);
    } else {
        p.DocumentName = l;
    }
    // The "?" is added even when the query is empty.
    if (IEndsWith(p.DocumentName, ".ez")) p.DocumentName += "?" + p.Query;
    return p;
}

// The limit must be at least 1, since a line that can take no character would not move the
// position forward. A line end right behind a full line still belongs to it: 29 characters and CR
// LF at limit 29 give one line, 31 characters give lines of 29 and 2.
std::vector<std::string> TextZeilen(std::string_view text, size_t limit) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        std::string line;
        while (i < text.size() && text[i] != '\n' && text[i] != '\r' && line.size() < limit) line += text[i++];
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        lines.push_back(std::move(line));
    }
    return lines;
}

void strip_cr(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

TKapitel LeseKapitelDat(std::string_view text) {
    TKapitel k;
    const auto lines = TextZeilen(text, 29);
    size_t i = 0;
    // At most two lines in front of the first "-" line make up the book title; the loop below
    // skips whatever else comes before that line.
    for (; i < lines.size() && i < 2; ++i) {
        if (!lines[i].empty() && lines[i][0] == '-') break;
        if (!k.BookTitle.empty()) k.BookTitle += "\n";
        k.BookTitle += lines[i];
    }
    while (i < lines.size()) {
        if (lines[i].empty() || lines[i][0] != '-') {
            ++i;
            continue;
        }
        TKapitelGruppe g;
        g.Bound = lines[i].substr(1);
        while (!g.Bound.empty() && g.Bound[0] == ' ') g.Bound.erase(0, 1);
        ++i;
        while (i < lines.size() && (lines[i].empty() || lines[i][0] != '-')) {
            // Further lines are read but dropped, so that the loop still arrives at the next "-"
            // line. A heading line over 29 characters was split by TextZeilen and takes up two of
            // the three places.
            if (g.Heading.size() < 3) g.Heading.push_back(lines[i]);
            ++i;
        }
        k.Groups.push_back(std::move(g));
    }
    return k;
}

namespace {

void SplitNumber(std::string_view s, long& number, char& letter) {
    size_t i = 0;
    number = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Once the number has reached 100000000 further digits are ignored, which holds it to
        // 999999999 at most and within a 32-bit long.
        if (number < 100000000) number = number * 10 + (s[i] - '0');
        ++i;
    }
    letter = 0;
    // Just the first character behind the digits counts, and it need not be a letter: "12.htm"
    // yields '.', while a blank or control character counts as none.
    if (i < s.size() && static_cast<unsigned char>(s[i]) > ' ')
        letter = static_cast<char>(platform::rtl::LowerCp1252(static_cast<unsigned char>(s[i])));
}

}  // namespace

int kap_cmp(std::string_view page, std::string_view bound) {
    long pn = 0, bn = 0;
    char pl = 0, bl = 0;
    SplitNumber(page, pn, pl);
    SplitNumber(bound, bn, bl);
    if (pn != bn) return pn < bn ? -1 : 1;
    if (pl == bl) return 0;
    return static_cast<unsigned char>(pl) < static_cast<unsigned char>(bl) ? -1 : 1;
}

std::string KapitelUeberschrift(const TKapitel& kapitel, std::string_view documentName) {
    if (documentName.empty()) return {};
    const unsigned char first = static_cast<unsigned char>(documentName[0]);
    if (first < 0x30 || first > 0x3F) return {};
    for (const auto& g : kapitel.Groups) {
        // The first greater bound wins, so the groups must stand in ascending order, and a bound
        // is exclusive. With bounds 10 and 20, "12.htm" gets the heading of 20; "20.htm" is
        // already past it, as its '.' ranks above no letter.
        if (kap_cmp(g.Bound, documentName) > 0) {
            std::string h;
            for (const auto& line : g.Heading) {
                if (!h.empty()) h += "\n";
                h += line;
            }
            return h;
        }
    }
    return {};
}

std::vector<std::string> LeseOrdListe(std::string_view text) {
    std::vector<std::string> entries;
    const auto lines = TextZeilen(text, 119);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (i == 0 && IStartsWith(line, "ord=")) continue;
        if (!line.empty() && line[0] == ')') break;
        if (line.empty()) continue;
        // What follows the closing quote, such as a comma, is dropped; without a closing quote the
        // rest of the line counts. A line that does not begin with a quote is taken as it stands.
        if (line[0] == '"') {
            const size_t close = line.find('"', 1);
            line = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        }
        entries.push_back(line);
    }
    return entries;
}

TBlaetterZiel OrdNachbarn(const std::vector<std::string>& entries, std::string_view name) {
    TBlaetterZiel z;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!IEquals(entries[i], name)) continue;
        z.Found = true;
        if (i + 1 < entries.size()) {
            z.HasNext = true;
            z.Next = entries[i + 1];
        }
        if (i > 0) {
            z.HasPrevious = true;
            z.Previous = entries[i - 1];
        }
        // The first match decides, so a name listed twice gets the neighbours of its first place.
        break;
    }
    return z;
}

std::string BlaetterName(std::string_view documentName) {
    std::string n = Bounded(documentName, 119);
    if (const size_t p = n.find("%26"); p != std::string::npos) n.resize(p);
    // Applies to names with exactly four characters before ".ez?": "1234.ez?a=1&b=2" becomes
    // "1234.ez?a=1".
    if (n.size() >= 8 && n.compare(4, 4, ".ez?") == 0) {
        if (const size_t amp = n.find('&'); amp != std::string::npos) n.resize(amp);
    }
    return n;
}

namespace {

struct TEntity {
    std::string_view Name;
    unsigned char Code;
};
inline constexpr TEntity kEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"nbsp", 0xA0}, {"auml", 0xE4},
    {"ouml", 0xF6}, {"uuml", 0xFC}, {"Auml", 0xC4}, {"Ouml", 0xD6}, {"Uuml", 0xDC}, {"szlig", 0xDF},
    {"sect", 0xA7}, {"copy", 0xA9}, {"reg", 0xAE}, {"deg", 0xB0}, {"eacute", 0xE9}, {"apos", '\''},
};

}  // namespace

// Works in a single pass and does not look at its output again, so "&amp;lt;" becomes "&lt;" and
// not "<". An entity that is unknown or has no ";" close enough is copied unchanged.
std::string EntitiesUmwandeln(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            // an entity's ";" follows within 8 characters (looked for there only)
            const size_t near = text.substr(i, 9).find(';');
            const size_t semi = near == std::string_view::npos ? near : i + near;
            if (semi != std::string_view::npos) {
                const std::string_view name = text.substr(i + 1, semi - i - 1);
                bool done = false;
                if (!name.empty() && name[0] == '#') {
                    const int code = myatoi(name.substr(1));
                    if (code > 0) {
                        bool ok = false;
                        const unsigned char c = platform::rtl::UnicodeToCp1252(static_cast<char32_t>(code), &ok);
                        // A code without a CP1252 character leaves a "?" in the text.
                        out += static_cast<char>(ok ? c : '?');
                        done = true;
                    }
                } else {
                    for (const auto& e : kEntities)
                        if (e.Name == name) {
                            out += static_cast<char>(e.Code);
                            done = true;
                            break;
                        }
                }
                if (done) {
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

std::string SeitenTitel(std::string_view page, std::string_view defaultTitle) {
    const size_t t = IFind(page, "<TITLE");
    if (t == std::string_view::npos) return Bounded(defaultTitle, kMaxWindowTitle);
    const size_t gt = page.find('>', t);
    if (gt == std::string_view::npos) return Bounded(defaultTitle, kMaxWindowTitle);
    // Without a following "<" the title runs to the end of the page.
    const size_t end = page.find('<', gt + 1);
    std::string_view raw = page.substr(gt + 1, end == std::string_view::npos ? std::string_view::npos : end - gt - 1);
    std::string title;
    for (char c : raw) {
        if (c == '\n')
            title += ' ';
        else if (c != '\r' && c != '\t')
            title += c;
    }
    // Decoding comes after the cut at "<", so an "&lt;" cannot end the title, and before the
    // length limit, so an entity counts as one character.
    return Bounded(EntitiesUmwandeln(title), kMaxWindowTitle);
}

std::string vbg_bgv_ersetzen(std::string_view title) {
    std::string t(title);
    if (!IStartsWith(t, "VBG ") && !IStartsWith(t, "BGV ")) return t;
    const size_t colon = t.find(':');
    if (colon == std::string::npos) return t;
    const size_t comma = t.find(',', colon);
    if (comma == std::string::npos) return t.substr(0, colon);
    // "BGV A1: Text, Teil 2" becomes "BGV A1, Teil 2"; the comma itself stays.
    return t.substr(0, colon) + t.substr(comma);
}

void TBisherigeThemen::Add(std::string_view title, std::string_view reference) {
    // Making room before appending keeps the list from exceeding kMax. A topic added twice is
    // listed twice.
    if (entries_.size() >= kMax) entries_.erase(entries_.begin());
    entries_.push_back({Bounded(title, 79), Bounded(reference, 139)});
}

std::string PageReference(std::string_view currentDir, std::string_view dataFolder, std::string_view updateFolder,
                          std::string_view documentName, std::string_view query) {
    std::string dir(currentDir);
    // One prefix at most is removed, the data folder being tested first; a directory in neither
    // folder keeps its whole path. With the prefix gone, "\K1\" and "5.htm" with query "a=1" give
    // "\K1\5.htm?a=1".
    if (LiesIn(dir, dataFolder))
        dir.erase(0, dataFolder.size());
    else if (LiesIn(dir, updateFolder))
        dir.erase(0, updateFolder.size());
    while (!dir.empty() && dir.back() == '\\') dir.pop_back();
    std::string ref = dir + "\\" + std::string(documentName);
    // A name that already carries its query, like the ".ez" names from SplitLink, does not get it
    // a second time.
    if (!query.empty() && documentName.find('?') == std::string_view::npos) ref += "?" + std::string(query);
    return Bounded(ref, kMaxPageReference);
}

void ScriptEinbindungenAus(std::string& page) {
    static constexpr std::string_view kInclusions[] = {
        "<script language='javascript' src='ord.js'></script>",
        "<script language='javascript' src='../buttons.js'></script>",
        "<script language='javascript' src='../../buttons.js'></script>",
    };
    for (const auto inc : kInclusions) {
        const size_t at = page.find(inc);
        if (at == std::string::npos) continue;
        // Both replacements keep the length: "<scr" turns into "<!--" and the final "pt>" into
        // "-->", so the text behind does not move. The inclusion must match exactly, letter case
        // and quotes included.
        page.replace(at, 4, "<!--");
        page.replace(at + inc.size() - 3, 3, "-->");
    }
}

std::string html_tags_raus(std::string_view source) {
    std::string out;
    bool inTag = false;
    for (char c : source) {
        if (inTag) {
            // A "<" that is not closed drops the rest of the text, whereas a ">" outside a tag is
            // kept.
            if (c == '>') inTag = false;
        } else if (c == '<') {
            inTag = true;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace browser
