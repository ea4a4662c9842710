/*
 * Builds HTML pages by filling a pattern with values in the order of the data. LeseFormulare takes
 * a page name, gets the source text and the pattern name from FormularQuelle, reads the pattern
 * and hands both texts to FormularMischen. MusterSeite starts from a finished page instead, which
 * names its pattern and carries the values, and reads them through TMusterDaten. Both mergers walk
 * the pattern once, replace placeholders, and go back to the start of a block at an empty line
 * while the data continues with the same name. The reading position in the data moves forward
 * only, so values must stand in the order in which the pattern asks for them.
 */
#include "BROWSER/formularseiten.h"

#include <cctype>

#include "BROWSER/ablaufdateien.h"
#include "BROWSER/text.h"

namespace browser {

namespace {

constexpr std::string_view kEnde = "</body></html>\n";

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-'; }

// The value of a source line behind its tag (one separator skipped).
std::string_view WertHinterTag(std::string_view line, size_t tagLength) {
    // A line shorter than the tag gives an empty value instead of an exception from substr. Just
    // one separator goes: "Titel= Hallo" with the tag "Titel" keeps the blank before "Hallo".
    std::string_view v = line.substr(std::min(tagLength, line.size()));
    if (!v.empty() && (v[0] == '=' || v[0] == ':' || v[0] == ' ' || v[0] == '\t')) v.remove_prefix(1);
    return v;
}

void Anhaengen(std::string& out, std::string_view text, size_t max) {
    // A text that does not fit is cut, so that out ends at exactly max bytes.
    if (out.size() < max) out.append(text.substr(0, max - out.size()));
}

}  // namespace

// The lines are views into source, which must stay alive and unchanged while they are used. Closed
// can be false for the last line only; a line end at the very end of the source adds no empty
// line.
std::vector<TQuellZeile> QuellZeilen(std::string_view source) {
    std::vector<TQuellZeile> lines;
    size_t pos = 0;
    while (pos < source.size()) {
        size_t end = source.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back({source.substr(pos), false});
            break;
        }
        lines.push_back({source.substr(pos, end - pos), true});
        // "\r\n" counts as one line end; taken as two it would put an empty line after every line,
        // and FormularMischen stops its search at an empty line.
        if (source[end] == '\r' && end + 1 < source.size() && source[end + 1] == '\n') ++end;
        pos = end + 1;
    }
    return lines;
}

int FormularQuelle(std::string_view name, std::string& source, std::string& pattern, const TFormMeldung& meldung,
                   std::string_view caption) {
    std::string file;
    // A leading "_" selects a file that holds this page alone; other names are looked up in the
    // common list.
    const bool own = !name.empty() && name[0] == '_';
    if (own) {
        // A file of the page's own, inside the program's "formulare" folder.
        if (name.find_first_of("\\/:") != std::string_view::npos || name.find("..") != std::string_view::npos ||
            !ProgrammLesen("formulare\\" + std::string(name), 99000, file)) {
            meldung("Source-Text nicht gefunden", caption);
            return -1;
        }
        source = file;
    } else {
        if (!ProgrammLesen("formulare1.txt", 99000, file)) {
            meldung("Source-Text nicht gefunden", caption);
            return -1;
        }
        size_t at = 0;
        bool found = false;
        while (at < file.size()) {
            size_t end = file.find('\n', at);
            if (end == std::string::npos) end = file.size();
            const std::string_view line = std::string_view(file).substr(at, end - at);
            // The first entry that begins with name wins, so the rest of the line, such as the
            // "\r" left by the split at "\n", does not matter.
            if (IStartsWith(line, "Name=") && IStartsWith(line.substr(5), name)) {
                // The source runs on to the end of the file, past the page's own record; the empty
                // line behind the record is what ends it in FormularMischen. The min covers a
                // "Name=" line without a line end, where end + 1 would lie outside the file.
                source = file.substr(std::min(end + 1, file.size()));
                found = true;
                break;
            }
            at = end + 1;
        }
        if (!found) return 5;
    }
    const std::vector<TQuellZeile> lines = QuellZeilen(source);
    if (lines.empty() || !IStartsWith(lines[0].Text, "Typ=")) return 6;
    // The text behind "Typ=" is used as a file name, so blanks and tabs at its end have to go.
    pattern = Bounded(lines[0].Text.substr(4), 30);
    while (!pattern.empty() && (pattern.back() == ' ' || pattern.back() == '\t')) pattern.pop_back();
    return 0;
}

// Appends to out, which already holds the part before the faulty bracket when false is returned.
bool LinksEinsetzen(std::string_view value, std::string& out) {
    size_t pos = 0;
    while (pos < value.size()) {
        const size_t open = value.find('[', pos);
        if (open == std::string_view::npos) {
            out.append(value.substr(pos));
            break;
        }
        const size_t close = value.find(']', open);
        if (close == std::string_view::npos) return false;
        out.append(value.substr(pos, open - pos));
        const std::string_view text = value.substr(open + 1, close - open - 1);
        size_t t = close + 2;   // "]", one character, the target
        size_t end = t;
        while (end < value.size()) {
            const char c = value[end];
            if (c == ' ' || c == ')' || c == ',' || c == '<' || c == '\r' || c == '\n') break;
            // A dot ends the target only as a full stop: in "[Info]=a.htm." the first dot is
            // followed by "h" and belongs to the target "a.htm", the last one is left over as
            // text.
            if (c == '.' && (end + 1 >= value.size() || value[end + 1] == ' ')) break;
            ++end;
        }
        // With "]" as the last character, close + 2 is one past the size and substr would throw;
        // the link gets an empty target instead.
        if (t > value.size()) t = end = value.size();
        const std::string_view target = value.substr(t, end - t);
        out += "<a href=\"";
        out.append(target);
        out += "\">";
        out.append(text);
        out += "</a>";
        // The character that ended the target is not consumed, so it appears behind the link.
        pos = end;
    }
    return true;
}

int FormularMischen(std::string_view source, std::string_view pattern, std::string& out, const TFormMeldung& meldung) {
    const std::vector<TQuellZeile> lines = QuellZeilen(source);
    size_t line = 1;   // behind "Typ="
    while (!pattern.empty() && (pattern[0] == '\r' || pattern[0] == '\n')) pattern.remove_prefix(1);
    out.clear();
    size_t p = 0, blockStart = 0;
    std::string lastTag;
    while (p < pattern.size()) {
        if (out.size() >= kMaxGaSeite) break;
        // compare shortens its range at the end of the pattern, so the tests near the end need no
        // length check of their own.
        if (pattern.compare(p, 3, "&&(") == 0) {
            const size_t close = pattern.find(')', p + 3);
            if (close == std::string_view::npos) {
                meldung("Fehler in Musterdatei: Tag nicht beendet", "Fehler");
                return 1;
            }
            const std::string_view tag = pattern.substr(p + 3, close - p - 3);
            p = close + 1;
            size_t found = lines.size();
            // The search starts behind the last value used and passes over lines that the pattern
            // does not ask for, but never crosses the empty line that ends the record.
            for (size_t l = line; l < lines.size(); ++l) {
                if (lines[l].Text.empty()) break;
                if (IStartsWith(lines[l].Text, tag)) {
                    found = l;
                    break;
                }
            }
            // Running out of values is a normal end: the rest of the pattern is dropped, the page
            // is closed with kEnde and the result is 0.
            if (found == lines.size()) {
                Anhaengen(out, kEnde, kMaxGaSeite);
                return 0;
            }
            if (!lines[found].Closed) {
                meldung("Return am Ende fehlt", "Fehler");
                return 3;
            }
            std::string value;
            if (!LinksEinsetzen(WertHinterTag(lines[found].Text, tag.size()), value)) {
                meldung("Fehlerhafter Link", "Fehler");
                return 4;
            }
            Anhaengen(out, value, kMaxGaSeite);
            lastTag = std::string(tag);
            line = found + 1;
            continue;
        }
        const bool emptyLine = pattern.compare(p, 4, "\r\n\r\n") == 0 || pattern.compare(p, 2, "\n\n") == 0;
        if (emptyLine) {
            const size_t width = pattern.compare(p, 4, "\r\n\r\n") == 0 ? 4 : 2;
            // The block repeats when the next source line begins with the tag filled last. With
            // the pattern "&&(Li)", an empty line and "Ende", and the lines "Li=a" and "Li=b"
            // behind "Typ=", the output is "a", then "b", then the empty line and "Ende"; the
            // empty line is not written between the repeats.
            if (!lastTag.empty() && line < lines.size() && !lines[line].Text.empty() &&
                IStartsWith(lines[line].Text, lastTag)) {
                p = blockStart;
                // The tag is set again by the next placeholder, so a further repeat needs another
                // value taken from the source.
                lastTag.clear();
                continue;
            }
            Anhaengen(out, pattern.substr(p, width), kMaxGaSeite);
            p += width;
            blockStart = p;
            continue;
        }
        Anhaengen(out, pattern.substr(p, 1), kMaxGaSeite);
        ++p;
    }
    return 0;
}

int LeseFormulare(std::string_view name, std::string& out, const TFormMeldung& meldung) {
    std::string source, patternName, pattern;
    // The results 5, 6 and -1 are passed on unchanged; 5 and 6 come without a message.
    const int r = FormularQuelle(name, source, patternName, meldung);
    if (r != 0) return r;
    if (patternName.find("..") != std::string::npos || !ProgrammLesen(patternName, 49999, pattern)) {
        meldung("Muster-Datei nicht geoeffnet:", patternName);
        return -1;
    }
    return FormularMischen(source, pattern, out, meldung);
}

namespace {

// The data page's values: name=value behind a tag.
class TMusterDaten {
public:
    // Holds a view only, so the text must outlive this object.
    explicit TMusterDaten(std::string_view data) : data_(data) {}

    // The value of name searched from the position on; false when none.
    bool Wert(std::string_view name, std::string& value) {
        // pos_ changes only on success. Names in between are skipped, and a match counts only
        // directly behind a tag, so the same letters in running text or in an attribute are passed
        // over.
        size_t at = pos_;
        while ((at = IFind(data_, std::string(name) + "=", at)) != std::string_view::npos) {
            if (HinterTag(at)) break;
            ++at;
        }
        if (at == std::string_view::npos) return false;
        const size_t start = at + name.size() + 1;
        const size_t end = NaechsterName(start);
        std::string v(data_.substr(start, end - start));
        // Repeats until nothing is cut, because removing one closing tag can uncover blanks, a
        // line end or another closing tag before it.
        for (bool cut = true; cut;) {
            cut = false;
            while (!v.empty() && (v.back() == ' ' || v.back() == '\n')) {
                v.pop_back();
                cut = true;
            }
            for (std::string_view tail : {"</p>", "</body>", "</html>"})
                if (IEndsWith(v, tail)) {
                    v.resize(v.size() - tail.size());
                    cut = true;
                }
        }
        for (char& c : v)
            if (c == '\n') c = ' ';
        value = std::move(v);
        pos_ = end;
        return true;
    }
    // Whether the data continues with name= as its next value.
    bool Weiter(std::string_view name) const {
        // Looks without moving pos_; the next value is still read by Wert.
        const size_t next = NaechsterName(pos_);
        if (next >= data_.size()) return false;
        const size_t gt = data_.find('>', next);
        size_t n = gt == std::string_view::npos ? data_.size() : gt + 1;
        if (n < data_.size() && data_[n] == '\n') ++n;
        return IStartsWith(data_.substr(n), std::string(name) + "=");
    }

private:
    bool HinterTag(size_t at) const {
        if (at > 0 && data_[at - 1] == '>') return true;
        return at > 1 && data_[at - 1] == '\n' && data_[at - 2] == '>';
    }
    // The start of the tag before the next name= behind a tag.
    size_t NaechsterName(size_t from) const {
        for (size_t gt = data_.find('>', from); gt != std::string_view::npos; gt = data_.find('>', gt + 1)) {
            size_t n = gt + 1;
            if (n < data_.size() && data_[n] == '\n') ++n;
            size_t e = n;
            while (e < data_.size() && IsNameChar(data_[e])) ++e;
            if (e > n && e < data_.size() && data_[e] == '=') {
                // The value ends before the tag that introduces the next name, so this tag goes
                // into neither value. If that tag began before from, the position behind it is
                // returned, so the result never lies before from.
                const size_t lt = data_.rfind('<', gt);
                return lt == std::string_view::npos || lt < from ? gt + 1 : lt;
            }
        }
        return data_.size();
    }

    std::string_view data_;
    size_t pos_ = 0;
};

std::string OhneCr(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

}  // namespace

int MusterSeite(std::string& page, const std::function<bool(std::string_view, std::string&)>& lese,
                const TFormMeldung& meldung) {
    if (!IStartsWith(page, "<!--@g=")) {
        meldung("Falsches Datei-Format (<!--@g= erwartet)", "Fehler");
        return 0;
    }
    // The length of the marker "<!--@g=", and so the place where the opening quote must stand.
    const size_t open = 7;
    const size_t close = page.find('"', open + 1);
    if (page.size() <= open || page[open] != '"' || close == std::string::npos) {
        meldung("Falsches Datei-Format (Name der Muster-Datei mit Anf\xFChrungszeichen nicht gefunden)", "Fehler");
        return 0;
    }
    const std::string name = page.substr(open + 1, close - open - 1);
    std::string patternText;
    if (!lese(name, patternText)) {
        meldung("Muster-Datei nicht gefunden", name);
        return 0;
    }
    patternText = patternText.substr(0, 20000);
    std::string title;
    if (const size_t t = IFind(page, "<title"); t != std::string::npos) {
        const size_t gt = page.find('>', t);
        const size_t end = gt == std::string::npos ? std::string::npos : page.find('<', gt);
        if (end != std::string::npos) title = page.substr(gt + 1, end - gt - 1);
    }
    // Stepping on by the title's length keeps a title that itself contains "$TITLE" from being
    // replaced again without end.
    for (size_t at = 0; (at = patternText.find("$TITLE", at)) != std::string::npos; at += title.size())
        patternText.replace(at, 6, title);
    // Without "\r" one test for "\n\n" finds the empty lines, and a tag and its name are at most
    // one character apart. The "\r" are put back at the end.
    const std::string data = OhneCr(std::string_view(page).substr(close + 1));
    const std::string pattern = OhneCr(patternText);
    TMusterDaten values(data);
    std::string out;
    size_t p = 0, blockStart = 0;
    std::string key;
    bool fault = false;
    while (p < pattern.size() && out.size() < kMaxMusterSeite) {
        if (pattern.compare(p, 3, "&&(") == 0) {
            const size_t end = pattern.find(')', p + 3);
            if (end == std::string::npos) {
                fault = true;
                break;
            }
            const std::string placeholder = pattern.substr(p + 3, end - p - 3);
            // Here the first placeholder of a block decides on its repetition, whereas
            // FormularMischen uses the last one. It stays set through the repeats and is cleared
            // when the block is left.
            if (key.empty()) key = placeholder;
            std::string value;
            if (!values.Wert(placeholder, value)) {
                fault = true;
                break;
            }
            Anhaengen(out, value, kMaxMusterSeite);
            p = end + 1;
            continue;
        }
        if (pattern.compare(p, 2, "\n\n") == 0) {
            if (!key.empty() && values.Weiter(key)) {
                // Every repeat fills at least the placeholder in key, which moves the reading
                // position on, so the repeats end with the data.
                p = blockStart;
                continue;
            }
            Anhaengen(out, "\n\n", kMaxMusterSeite);
            p += 2;
            blockStart = p;
            key.clear();
            continue;
        }
        Anhaengen(out, pattern.substr(p, 1), kMaxMusterSeite);
        ++p;
    }
    // After the message the page is still replaced by what was merged so far, and the result is 1.
    if (fault) meldung("Interner Fehler #0018446", "Fehler");
    std::string crlf;
    size_t lf = 0;
    for (char c : out) lf += c == '\n';
    // "\r" is added only if the page then still fits: 127000 bytes with 1000 line ends make
    // exactly 128000 and are converted, with one more they keep the plain "\n".
    if (out.size() + lf <= kMaxMusterSeite) {
        crlf.reserve(out.size() + lf);
        for (char c : out) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        out = std::move(crlf);
    }
    page = std::move(out);
    return 1;
}

}  // namespace browser
