/*
 * Turns an analysis, the form store and the grid lists into the text of a .ga file and back, and
 * proposes a name for that file. Reading depends on the exact order of the lines, so GaSchreiben
 * and GaLesen must be changed together. GaLesen collects everything in local copies and hands them
 * over at the end, so that a refused file leaves the caller's state as it was.
 */
#include "BROWSER/analysedatei.h"

#include "BROWSER/ablaufdateien.h"
#include "BROWSER/text.h"
#include "BROWSER/vorlagenformat.h"

namespace browser {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Stand for CR and LF inside a note, so that it stays on one line of the file.
constexpr char kCrMark = static_cast<char>(0xF5);
constexpr char kLfMark = static_cast<char>(0xFD);

void Line(std::string& out, std::string_view s) {
    out += s;
    out += kCrLf;
}

}  // namespace

std::string GaSchreiben(const TAnalyse& a, const TFormSpeicher& store, const TGridListen& lists) {
    std::string out;
    Line(out, "GA1.1");
    Line(out, std::to_string(a.NaechsterButton));
    Line(out, std::to_string(a.Zeilen.size()));
    for (const auto& z : a.Zeilen) {
        Line(out, std::to_string(z.ErsterButton));
        Line(out, std::to_string(z.Notiz));
        Line(out, std::to_string(z.Key));
        Line(out, Bounded(z.Seite, kMaxZeilenSeite));
        Line(out, Bounded(z.Ordner, kMaxZeilenOrdner));
    }
    Line(out, "[Bereiche]");
    Line(out, std::to_string(kAnalyseBereiche));
    for (const auto& b : a.Bereiche) {
        Line(out, Bounded(b.Name, 79));
        Line(out, Bounded(b.Von, 11));
        Line(out, Bounded(b.Bis, 11));
    }
    Line(out, "");
    Line(out, "[Buttons]");
    std::string digits(kCheckStates, '0');
    // The mask keeps each state to one digit, 0 to 7. GaLesen takes over only its lowest bit.
    for (int n = 0; n < kCheckStates; ++n) digits[static_cast<size_t>(n)] = static_cast<char>('0' + (store.CheckWert(n) & 7));
    Line(out, digits);
    Line(out, "");
    Line(out, "[Notiz]");
    for (int n = 0; n < kMaxAnalyseZeilen; ++n) {
        std::string note = Bounded(a.Notizen[static_cast<size_t>(n)], kMaxNotiz);
        for (char& c : note) {
            if (c == '\r') c = kCrMark;
            if (c == '\n') c = kLfMark;
        }
        // The equals sign keeps an empty note from being an empty line, which GaLesen refuses.
        Line(out, "=" + note);
    }
    Line(out, "[Input]");
    for (int n = 0; n < kFieldValues; ++n) {
        std::string v = store.Wert(n);
        // A value is one line.
        for (char& c : v)
            if (c == '\r' || c == '\n') c = ' ';
        Line(out, "=" + v);
    }
    Line(out, "[Data]");
    for (const auto& l : lists) {
        Line(out, "maxrows=" + std::to_string(l.Zeilen));
        std::string data = "data=";
        // Each byte becomes two characters from @ to O, the low half first: 0x5A is written as JE.
        // Control characters in the data therefore cannot break the line.
        for (unsigned char c : l.Daten) {
            data += static_cast<char>((c & 0x0F) + 0x40);
            data += static_cast<char>((c >> 4) + 0x40);
        }
        Line(out, data);
    }
    return out;
}

bool GaLesen(std::string_view text, TAnalyse& analyse, TFormSpeicher& store, TGridListen& lists) {
    TTextZeilen in(text);
    std::string line;
    if (!in.Next(line, 79) || !IStartsWith(line, "GA1")) return false;
    // The copy carries over what the file does not hold, such as the chosen chapter and the last
    // link.
    TAnalyse a = analyse;
    int64_t next = 0, rows = 0;
    // The next free button may equal kCheckStates, when none is left; a row's first button must
    // lie below it.
    if (!in.Number(next, 0, kCheckStates) || !in.Number(rows, 0, kMaxAnalyseZeilen)) return false;
    a.NaechsterButton = static_cast<int>(next);
    a.Zeilen.clear();
    for (int64_t r = 0; r < rows; ++r) {
        TAnalyseZeile z;
        int64_t first = 0, note = 0, key = 0;
        if (!in.Number(first, 0, kCheckStates - 1) || !in.Number(note, 0, kMaxAnalyseZeilen - 1) ||
            !in.Number(key, INT32_MIN, INT32_MAX))
            return false;
        z.ErsterButton = static_cast<int>(first);
        z.Notiz = static_cast<int>(note);
        z.Key = static_cast<int>(key);
        if (!in.Next(z.Seite, kMaxZeilenSeite) || !in.Next(z.Ordner, kMaxZeilenOrdner)) return false;
        a.Zeilen.push_back(std::move(z));
    }
    // The count behind the heading is read but not used; the loop takes as many areas as the array
    // has.
    if (!in.Next(line, 79) || !IEquals(line, "[Bereiche]") || !in.Next(line, 79)) return false;
    for (auto& b : a.Bereiche)
        if (!in.Next(b.Name, 79) || !in.Next(b.Von, 11) || !in.Next(b.Bis, 11)) return false;
    if (!in.Next(line, 79) || !in.Next(line, 79) || !IEquals(line, "[Buttons]")) return false;
    std::string digits;
    if (!in.Next(digits, kCheckStates)) return false;
    std::vector<uint8_t> checks(kCheckStates, 0);
    // A shorter line leaves the remaining states at 0.
    for (size_t n = 0; n < digits.size(); ++n)
        if (digits[n] >= '0' && digits[n] <= '9') checks[n] = static_cast<uint8_t>((digits[n] - '0') & 1);
    if (!in.Next(line, 79) || !in.Next(line, 79) || !IEquals(line, "[Notiz]")) return false;
    for (auto& note : a.Notizen) {
        if (!in.Next(line, kMaxNotiz + 2) || line.empty() || line[0] != '=') return false;
        note = line.substr(1, kMaxNotiz);
        for (char& c : note) {
            if (c == kCrMark) c = '\r';
            if (c == kLfMark) c = '\n';
        }
    }
    if (!in.Next(line, 79) || !IEquals(line, "[Input]")) return false;
    std::vector<std::string> values(kFieldValues);
    for (auto& v : values) {
        if (!in.Next(line, store.Breite + 1) || line.empty() || line[0] != '=') return false;
        v = line.substr(1, store.Breite > 0 ? store.Breite - 1 : 0);
    }
    TGridListen grids{};
    // The grid part is optional: without it the file still loads, with empty lists.
    if (in.Next(line, 79) && IEquals(line, "[Data]")) {
        for (auto& g : grids) {
            if (!in.Next(line, 79) || !IStartsWith(line, "maxrows")) break;
            int64_t count = 0;
            const size_t eq = line.find('=');
            if (eq != std::string::npos) ReadCount(std::string_view(line).substr(eq + 1), count);
            std::string data;
            if (!in.Next(data, kMaxGaDatenZeile)) break;
            std::string bytes;
            const std::string_view hex = IStartsWith(data, "data=") ? std::string_view(data).substr(5) : std::string_view();
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                // Undoes the writing: J and E give 0x0A and 0x05, together 0x5A. A single
                // character left over at the end is ignored.
                const int low = hex[i] - 0x40, high = hex[i + 1] - 0x40;
                bytes += static_cast<char>((low & 0x0F) | ((high & 0x0F) << 4));
            }
            // Rows must divide the bytes; anything else leaves the list empty.
            if (count <= 0 || bytes.empty() || static_cast<int64_t>(bytes.size()) % count != 0) continue;
            // Twelve bytes with maxrows=3 give rows of four. A list skipped above has already had
            // both its lines read, so the next one still starts in the right place.
            g.Zeilen = static_cast<int>(count);
            g.Zeilengroesse = static_cast<int>(static_cast<int64_t>(bytes.size()) / count);
            g.Daten = std::move(bytes);
        }
    }
    analyse = std::move(a);
    store.Checks = std::move(checks);
    store.Werte = std::move(values);
    lists = std::move(grids);
    return true;
}

std::string GaVorschlag(std::string_view current, std::string_view value2, std::string_view value6,
                        std::string_view title) {
    std::string_view base = current;
    if (const size_t cut = base.find_last_of("\\/"); cut != std::string_view::npos) base.remove_prefix(cut + 1);
    // Only the file part is tested. No name, or one with such a prefix, gives way to a new
    // proposal, provided value2 is filled; any other name comes back unchanged, folder included.
    const bool replace = current.empty() || IStartsWith(base, "DD ") || IStartsWith(base, "ZIM ") ||
                         IStartsWith(base, "GEB ") || IStartsWith(base, "VBG ");
    if (replace && !value2.empty()) {
        // The first match wins, and without one the prefix stays MUG. One search word holds the
        // byte 0xE4, so the title must be in a one-byte encoding such as Latin-1.
        std::string prefix = "MUG";
        if (IFind(title, "Dachdecker") != std::string_view::npos)
            prefix = "DD";
        else if (IFind(title, "Geb\xE4udereiniger") != std::string_view::npos)
            prefix = "GEB";
        else if (IFind(title, "Zimmerer") != std::string_view::npos)
            prefix = "ZIM";
        else if (IFind(title, "VBG") != std::string_view::npos)
            prefix = "VBG";
        // DD with the values Haus and 2 gives "DD Haus - 2.ga", without the folder that current
        // may have had.
        std::string name = VorlageFuellen("%s %s - %s.ga", {prefix, value2, value6});
        // The name is a file name: no folder parts from the form values.
        for (char& c : name)
            if (c == '\\' || c == '/' || c == ':') c = '_';
        return name;
    }
    if (current.empty()) return "Analyse1.ga";
    return std::string(current);
}

}  // namespace browser
