/*
 * Answers a word query from index files on disk and leaves a ranked table of page titles in one
 * state object that the functions here share. suche_starten loads the page table, joins regulation
 * numbers into single words and hands the text to TAuswertung, which walks it from left to right.
 * A word becomes a list of hit codes through Durchgang, and the join functions combine these lists
 * as the operators ask. A code holds the page above three low bits of kind, and the lists keep the
 * codes of one page side by side, which the joins and the scoring rely on. The text folds and the
 * rank table decide which words match, so a change to them changes what is found in index files
 * that stay as they are.
 */
#include "BROWSER/suche.h"

#include <algorithm>
#include <unordered_set>

#include "BROWSER/browserhost.h"
#include "BROWSER/folders.h"
#include "BROWSER/text.h"
#include "BROWSER/zeilenleser.h"
#include "platform/rtl/format.h"

namespace browser {

namespace {

TSuchStand g_suche;

// Marks a slot without words. Durchgang also starts from this value, so a slot file that ends
// early gives no hits rather than an error.
constexpr uint32_t kLeererSlot = 0xFFFFFFFFu;
// 32 * 32, one slot for each pair of five-bit values that SlotNummer forms.
constexpr int kSlots = 1024;

// Only the space counts; a tab would become part of a search word.
bool IsBlank(char c) { return c == ' '; }

// Reads a little-endian 32-bit value; false past the end.
bool ReadU32At(platform::os::File& f, int64_t offset, uint32_t& value) {
    unsigned char b[4];
    if (f.ReadAt(offset, b, 4) != 4) return false;
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
    return true;
}

// ---------------------------------------------------------------- page table

// Loads dateien.idx; false when it is missing.
bool DateienLaden() {
    TSuchStand& s = Suche();
    // The flag is set only after a load, so a missing file is tried again at the next search while
    // a loaded table stays for the run.
    if (s.DateienGeladen) return true;
    platform::os::File f = mfopen("index\\dateien.idx");
    if (!f) return false;
    const int64_t size = f.Size();
    const size_t entries = size > 0 ? static_cast<size_t>(size / 4) : 0;
    const size_t used = std::min(entries, kMaxSuchDateien);
    // Reaching the limit is reported, but loading goes on with the first kMaxSuchDateien entries.
    if (entries >= kMaxSuchDateien) Host().Meldung("Zu viele Dateien (Fehler 27)", "Fehler:");
    std::string bytes(used * 4, '\0');
    const int64_t got = used ? f.ReadAt(0, bytes.data(), bytes.size()) : 0;
    // Only whole four-byte entries that were really read count, so the size of the table is also
    // the highest page number that can be looked up.
    const size_t have = got > 0 ? static_cast<size_t>(got) / 4 : 0;
    s.Dateien.assign(have, 0);
    for (size_t i = 0; i < have; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + i * 4);
        s.Dateien[i] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                       static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    s.DateienGeladen = true;
    return true;
}

// The first two lines of a page's record, cut at kMaxTitelZeile.
bool SeitenSatz(platform::os::File& dat, int page, std::string& path, std::string& title) {
    const TSuchStand& s = Suche();
    path.clear();
    title.clear();
    // Pages count from 1 while the table starts at 0: page 1 uses entry 0. This check has to come
    // before the subtraction in the next line.
    if (page < 1 || static_cast<size_t>(page) > s.Dateien.size()) return false;
    TZeilenLeser r(dat, s.Dateien[static_cast<size_t>(page) - 1]);
    if (!r.Next(path, kMaxTitelZeile)) return false;
    // A record without a second line still counts as found; the result of this read is not looked
    // at.
    r.Next(title, kMaxTitelZeile);
    return true;
}

// Cuts the line at its first byte below 32. The unsigned comparison keeps umlauts, which would be
// negative as signed characters and end the text too early.
std::string BisSteuerzeichen(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && static_cast<unsigned char>(line[n]) >= 32) ++n;
    return std::string(line.substr(0, n));
}

// ---------------------------------------------------------------- stop words

void SperrworteLaden() {
    TSuchStand& s = Suche();
    // As with the page table, a missing file leaves the flag unset and is looked for again at the
    // next check.
    if (s.SperrworteGeladen) return;
    platform::os::File f = mfopen("SPERRWT.DAT");
    if (!f) return;
    TZeilenLeser r(f, 0);
    std::string line;
    s.Sperrworte.clear();
    while (r.Next(line, 37)) {
        if (line.empty()) continue;
        // The first word that no longer fits ends the loading, even if a shorter one follows. The
        // extra 1 is the 0 byte that pruefe_sperrwort needs to find the end of each word.
        if (s.Sperrworte.size() + line.size() + 1 > kMaxSperrBytes) break;
        s.Sperrworte += line;
        s.Sperrworte += '\0';
    }
    s.SperrworteGeladen = true;
}

// ---------------------------------------------------------------- term lookup

class TAuswertung {
public:
    // Keeps only a view, so the caller's string must live and stay unchanged as long as the
    // evaluator does.
    explicit TAuswertung(std::string_view text) : text_(text) {}

    // Evaluates the whole expression; the error number in error_.
    THitList Ausdruck() {
        bool ended = false;
        return Gruppe(0, ended);
    }
    // Set by a failed index access and checked by every level of Gruppe, so one failure ends the
    // whole evaluation.
    int error = 0;

private:
    std::string_view text_;
    // Shared by all levels of the recursion: an inner group moves it past its ")" and the outer
    // level goes on from there.
    size_t pos_ = 0;

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Cur() const { return text_[pos_]; }

    // Reads one operator word at the position ("UND", "ODER", "NICHT"
    // followed by a blank or "("); 0 when there is none.
    int Operator() {
        // The order fixes the operator numbers that Gruppe tests: 1 is UND, 2 is ODER, 3 is NICHT.
        static constexpr std::string_view words[] = {"UND", "ODER", "NICHT"};
        for (int k = 0; k < 3; ++k) {
            const std::string_view w = words[k];
            // At least one character must follow the operator word, which also keeps the read of
            // "after" inside the text. An "UND" at the very end is therefore no operator and is
            // searched as a word.
            if (text_.size() - pos_ <= w.size()) continue;
            bool same = true;
            for (size_t i = 0; i < w.size() && same; ++i)
                same = my_toUpper(text_[pos_ + i]) == w[i];
            const char after = text_[pos_ + w.size()];
            if (same && (after == ' ' || after == '(')) {
                // Moves past the word only, so a following "(" is still there to open the next
                // group.
                pos_ += w.size();
                return k + 1;
            }
        }
        return 0;
    }

    // One level of the expression: items joined left to right. ended is set
    // when a ")" that closes no group ends the whole expression.
    THitList Gruppe(int depth, bool& ended) {
        THitList value;
        // Tells "no item yet" from "an item without hits". Testing value for emptiness instead
        // would let the second word of an UND replace a first word that found nothing.
        bool first = true;
        // Operators have no precedence: "a ODER b UND c" is evaluated as (a ODER b) UND c. Words
        // with nothing between them are joined by UND.
        int op = 1;
        while (!ended && error == 0) {
            while (!AtEnd() && (IsBlank(Cur()) || Cur() == '*' || Cur() == '\xA7')) ++pos_;
            if (AtEnd()) break;
            THitList item;
            bool have = true;
            if (Cur() == ')') {
                ++pos_;
                if (depth == 0) ended = true;
                break;
            }
            if (Cur() == '(') {
                ++pos_;
                // An unclosed group ends with the text. The depth stays bounded because
                // suche_starten cuts the query to kMaxSuchText characters.
                item = Gruppe(depth + 1, ended);
            } else {
                while (!AtEnd() && Cur() == '"') ++pos_;
                const size_t start = pos_;
                while (!AtEnd() && !IsBlank(Cur()) && Cur() != ')' && Cur() != '"' && Cur() != '*') ++pos_;
                if (pos_ == start) {
                    have = false;
                    if (!AtEnd() && Cur() == '"') ++pos_;
                } else {
                    item = begriff_suchen(text_.substr(start, pos_ - start));
                }
            }
            if (error != 0) break;
            if (have) {
                if (first) {
                    value = std::move(item);
                    first = false;
                } else if (op == 1) {
                    value = und_verknuepfen(value, item);
                } else if (op == 2) {
                    value = oder_verknuepfen(value, item);
                } else {
                    value = nicht_verknuepfen(value, item);
                }
                if (value.size() > kMaxTrefferListe) value.resize(kMaxTrefferListe);
            }
            // The operator: blanks and "*" before it; a ")" closes the group.
            while (!AtEnd() && (IsBlank(Cur()) || Cur() == '*')) ++pos_;
            if (AtEnd()) break;
            if (Cur() == ')') {
                ++pos_;
                if (depth == 0) ended = true;
                break;
            }
            // An operator is looked for only after an item. When only quotes were passed over, the
            // pending operator is kept, so a ODER "" b still joins a and b by ODER.
            const int found = have ? Operator() : 0;
            op = found ? found : (have ? 1 : op);
        }
        return value;
    }

    THitList begriff_suchen(std::string_view raw);
};

// One pass over a slot file and its word file.
int Durchgang(int pass, const std::string& term, bool wholeWords, THitList& codes) {
    // Pass 0 reads the phon0 pair and pass 1 the fts pair. Both append to the same list, so the
    // limit kMaxBegriffCodes covers the two together and pass 0 takes its share first.
    platform::os::File idx = mfopen(pass == 0 ? "index\\phon0.idx" : "index\\fts.idx");
    if (!idx) return kFehlerSlotDatei;
    platform::os::File dat = cd_fopen(pass == 0 ? "index\\phon0.dat" : "index\\fts.dat");
    if (!dat) return kFehlerWortDatei;
    uint32_t offset = kLeererSlot;
    // Goes on to the next slot in use, which a short beginning of a word needs: "A" has slot 32,
    // but if only "AB" is stored its offset is in slot 34, and it must still be reached.
    for (int slot = SlotNummer(term); slot < kSlots; ++slot) {
        if (!ReadU32At(idx, static_cast<int64_t>(slot) * 4, offset)) {
            offset = kLeererSlot;
            break;
        }
        if (offset != kLeererSlot) break;
    }
    if (offset == kLeererSlot) return 0;
    const size_t pages = Suche().Dateien.size();
    TZeilenLeser r(dat, offset);
    std::string line;
    size_t skipped = 0;
    bool have = r.Next(line, kMaxWortZeile);
    // Skips lines that sort before the term. This depends on the word file being in the order of
    // SuchSortierung; after too many lines the pass ends without hits and without an error.
    while (have && my_strncmp(line, term, term.size()) < 0) {
        if (++skipped >= kMaxUebersprungen) return 0;
        have = r.Next(line, kMaxWortZeile);
    }
    // The comparison covers the length of the term only, so all words that begin with it follow
    // one another here; the first other word ends the loop.
    while (have && my_strncmp(line, term, term.size()) == 0 && codes.size() < kMaxBegriffCodes) {
        const size_t eq = line.find('=');
        const size_t wordLength = eq == std::string::npos ? line.size() : eq;
        // The line is already known to begin with the term, so equal length means the same word.
        const bool whole = wordLength == term.size();
        if ((!wholeWords || whole) && eq != std::string::npos) {
            size_t p = eq + 1;
            while (p < line.size() && codes.size() < kMaxBegriffCodes) {
                const size_t comma = std::min(line.find(',', p), line.size());
                const uint32_t h = htoi(std::string_view(line).substr(p, comma - p));
                // Moved on before the page check, because the "continue" below would otherwise
                // read the same code for ever.
                p = comma + 1;
                const uint32_t page = h >> 3;
                if (page == 0 || page > pages) continue;
                const uint32_t weight = h & 7;
                // Replaces the stored weight by a kind that also tells how the word matched. For
                // "1A5" h is 421, so page 52 and weight 5: a whole word in pass 0 gets kind 3 + 4
                // = 7 and code 423, the beginning of a longer word 1 + 4 = 5 and code 421, and
                // pass 1 gives kind 4 and code 420.
                uint32_t kind = pass == 1 ? 0 : whole ? (weight == 0 ? 2 : 3) : 1;
                if (weight >= 5) kind += 4;
                codes.push_back((h & ~7u) + kind);
            }
        }
        have = r.Next(line, kMaxWortZeile);
    }
    return 0;
}

THitList TAuswertung::begriff_suchen(std::string_view raw) {
    TSuchStand& s = Suche();
    std::string term(raw);
    str_tolower(term);
    // Checked before phon, which would change the spelling, for instance "dass" to "DAS". A stop
    // word is only reported; the lookup still runs.
    if (pruefe_sperrwort(term))
        Host().Meldung(platform::rtl::FormatText("Bei der Suche nach dem Begriff \"%.20s\" k\xF6nnen nicht alle "
                                                 "Fundstellen angezeigt werden, bzw. es kann nach diesem Begriff "
                                                 "nicht gesucht werden.",
                                                 term),
                       "Hinweis");
    phon(term);
    // Further terms are searched as well but not kept in the list.
    if (s.Suchbegriffe.size() < kMaxSuchbegriffe) s.Suchbegriffe.push_back(term);
    for (char& c : term) c = my_toUpper(c);
    THitList codes;
    const bool wholeWords = s.GanzeWorte == 1;
    // With whole words only, the second pair of files is not opened at all, so its absence is no
    // error then.
    for (int pass = 0; pass < (wholeWords ? 1 : 2) && error == 0; ++pass)
        error = Durchgang(pass, term, wholeWords, codes);
    if (error != 0) return {};
    // Sorting by code sorts by page first and then by kind, which brings the codes of a page
    // together. Several words with the same beginning can give the same code, and it must score
    // only once per term.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

}  // namespace

TSuchStand& Suche() { return g_suche; }
// Also clears the two loaded flags, so the index tables are read from disk again.
void ResetSucheForTest() { g_suche = TSuchStand(); }

// ---------------------------------------------------------------- collation and folds

const std::array<uint8_t, 256>& SuchSortierung() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        // Characters outside the order string rank from 64 up, behind all listed ones; 191 + 64 =
        // 255 is the last value that fits a byte.
        for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = c < 192 ? static_cast<uint8_t>(c + 64) : 255;
        t[255] = 0;
        // The position is the rank. "=" has rank 0 because it ends the word in an index line, so
        // "HA=" sorts before "HAUS". Capitals share the rank of their small letters, which makes
        // the comparisons ignore case.
        static constexpr std::string_view order = "= 0123456789a\xE4" "bcdefghijklmno\xF6pqrs\xDFtu\xFCvwxyz.-,/";
        for (size_t i = 0; i < order.size(); ++i) {
            const auto c = static_cast<unsigned char>(order[i]);
            t[c] = static_cast<uint8_t>(i);
            unsigned char upper = c;
            if (c >= 'a' && c <= 'z') upper = static_cast<unsigned char>(c - 32);
            if (c == 0xE4 || c == 0xF6 || c == 0xFC) upper = static_cast<unsigned char>(c - 32);
            t[upper] = static_cast<uint8_t>(i);
        }
        return t;
    }();
    return table;
}

int my_strncmp(std::string_view line, std::string_view term, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // A missing character has the rank of the 0 byte, 64, and so sorts behind letters and
        // digits, unlike a word ended by "=" with rank 0.
        const int a = i < line.size() ? SuchRang(line[i]) : SuchRang('\0');
        const int b = i < term.size() ? SuchRang(term[i]) : SuchRang('\0');
        if (a != b) return a - b;
        if (i >= line.size() && i >= term.size()) return 0;
    }
    return 0;
}

int my_strcmp(std::string_view line, std::string_view typed) {
    // Equality over the typed length counts as reached, so the result is never 0 and cannot serve
    // as a test for equality.
    const int r = my_strncmp(line, typed, typed.size());
    return r >= 0 ? 1 : -1;
}

char my_conv(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    if (u == 0xC4 || u == 0xE4) return 'A';
    if (u == 0xD6 || u == 0xF6) return 'O';
    if (u == 0xDC || u == 0xFC) return 'U';
    return c;
}

char my_toUpper(char c) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || u == 0xE4 || u == 0xF6 || u == 0xFC) return static_cast<char>(u - 32);
    return c;
}

void str_tolower(std::string& text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || u == 0xC4 || u == 0xD6 || u == 0xDC) c = static_cast<char>(u + 32);
    }
}

// Decides where synonyme_ersetzen splits words; "_" and "-" are not included and so end a word
// there.
bool my_isalnum(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == 0xC4 || u == 0xD6 ||
           u == 0xDC || u == 0xE4 || u == 0xF6 || u == 0xFC || u == 0xDF;
}

bool my_isalnum2(char c) {
    const int r = SuchRang(c);
    // Ranks 2 to 63 hold the digits, the letters and the signs . - , / from the order string.
    // Blank and "=" lie below, and all unlisted characters start at 64.
    if (r >= 2 && r <= 63) return true;
    const auto u = static_cast<unsigned char>(c);
    return u == 0x81 || u == 0x84 || u == 0x8E || u == 0x94 || u == 0x99 || u == 0x9A || u == 0xE1;
}

uint32_t htoi(std::string_view text) {
    uint32_t v = 0;
    // Stops at the first character that is no hexadecimal digit. Empty text gives 0, which
    // Durchgang drops as page 0. Beyond eight digits the upper ones are shifted out.
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

void phon(std::string& text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    // Each fold shortens the text by one character; the blanks are made up after the word. "fluss
    // ab" becomes "FLUS", two blanks and "AB", so "AB" stays at index 6 and positions still fit
    // the source text. A word at the end of the text gets no padding.
    size_t pending = 0;   // characters dropped since the last blank
    bool inTag = false;
    auto small = [&](size_t i) { return i < n && text[i] >= 'a' && text[i] <= 'z'; };
    auto lower = [&](size_t i) { return static_cast<char>(text[i] | 0x20); };
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        // Inside a tag nothing is folded or padded, so its length stays the same; blanks still
        // owed wait for the next blank outside.
        if (inTag) {
            out += my_toUpper(c);
            if (c == '>') inTag = false;
            ++i;
            continue;
        }
        if (c == '<') {
            inTag = true;
            out += c;
            ++i;
            continue;
        }
        const char l = (c >= 'A' && c <= 'Z') ? lower(i) : c;
        // Three equal letters become two, so the spellings "schifffahrt" and "schiffahrt" both
        // give "SCHIFFAHRT".
        if ((l == 'f' || l == 't') && small(i + 1) && small(i + 2) && text[i + 1] == l && text[i + 2] == l) {
            out += static_cast<char>(l - 32);
            out += static_cast<char>(l - 32);
            i += 3;
            ++pending;
            continue;
        }
        // The second letter must be a small one, so a pair in capitals is not folded. Search terms
        // are lower-cased before they come here.
        if (small(i + 1)) {
            const char d = text[i + 1];
            char fold = 0;
            if (l == 'p' && d == 'h') fold = 'F';
            else if (l == 'q' && d == 'u') fold = 'K';
            else if (l == 's' && d == 's') fold = 'S';
            else if (l == 'o' && d == 'u') fold = 'U';
            if (fold) {
                out += fold;
                i += 2;
                ++pending;
                continue;
            }
        }
        char u = my_toUpper(c);
        // my_toUpper has already raised small umlauts, so the capital codes cover both cases.
        // Sharp s becomes one S just as "ss" does above, and both spellings of a word meet.
        switch (static_cast<unsigned char>(u)) {
            case 0xC4: u = 'A'; break;
            case 0xD6: u = 'O'; break;
            case 0xDC: u = 'U'; break;
            case 0xDF: u = 'S'; break;
            case 0xE7: u = '\xDF'; break;
            default: break;
        }
        out += u;
        ++i;
        if ((c == ' ' || c == '\r') && pending) {
            out.append(pending, ' ');
            pending = 0;
        }
    }
    text = std::move(out);
}

void vbg_ers(std::string& text) {
    static constexpr std::string_view groups[] = {"BGV", "BGR", "BGI", "BGG", "VBG"};
    for (size_t i = 0; i < text.size(); ++i) {
        // Both replacements keep the length and remove the blank, so that the evaluator sees one
        // word instead of two joined by UND.
        if (text[i] == '\xA7' && i + 1 < text.size() && text[i + 1] == ' ') {
            text[i] = 'P';
            text[i + 1] = 'G';
            continue;
        }
        if (i + 3 >= text.size() || text[i + 3] != ' ') continue;
        for (std::string_view g : groups) {
            bool same = true;
            for (size_t k = 0; k < 3 && same; ++k) same = my_toUpper(text[i + k]) == g[k];
            if (same) {
                text[i + 3] = '_';
                break;
            }
        }
    }
}

int SlotNummer(std::string_view word) {
    auto k = [](size_t i, std::string_view w) {
        // A missing character counts as 0, so a one-letter word gets the first slot of its letter.
        if (i >= w.size()) return 0;
        const auto c = static_cast<unsigned char>(w[i]);
        // The low five bits number the letters from A = 1, and digits give 0: "AB" has slot 1 * 32
        // + 2 = 34. The highest possible value is 31 * 32 + 31 = 1023, which stays below kSlots.
        return c >= 0x41 && c <= 0x79 ? c & 31 : 0;
    };
    return k(0, word) * 32 + k(1, word);
}

// ---------------------------------------------------------------- synonyms, stop words

std::string synonyme_ersetzen(std::string_view typed) {
    typed = typed.substr(0, 80);
    platform::os::File f = mfopen("synonym.dat");
    if (!f) return std::string(typed.substr(0, kMaxSynonymText));
    std::vector<std::vector<std::string>> groups;
    {
        TZeilenLeser r(f, 0);
        std::string line;
        while (r.Next(line, kMaxSynonymZeile)) {
            std::vector<std::string> words;
            size_t p = 0;
            // Runs up to and including the end of the line, so the last word, which no "="
            // follows, is taken too. Empty parts are passed over.
            while (p <= line.size() && words.size() < kMaxSynonymWorte) {
                const size_t eq = std::min(line.find('=', p), line.size());
                if (eq > p) words.emplace_back(line.substr(p, eq - p));
                p = eq + 1;
            }
            if (!words.empty()) groups.push_back(std::move(words));
        }
    }
    std::string out;
    for (size_t i = 0; i < typed.size();) {
        if (!my_isalnum(typed[i])) {
            if (out.size() < kMaxSynonymText) out += typed[i];
            ++i;
            continue;
        }
        size_t end = i;
        while (end < typed.size() && my_isalnum(typed[end])) ++end;
        const std::string_view word = typed.substr(i, end - i);
        std::string replacement(word);
        for (const auto& g : groups) {
            const bool match = std::any_of(g.begin(), g.end(), [&](const std::string& w) {
                // Equal length is required because my_strncmp alone would also accept a longer
                // word that only begins with the typed one.
                return w.size() == word.size() && my_strncmp(w, word, word.size()) == 0;
            });
            if (!match) continue;
            std::string joined = "(";
            // With the group "Leiter=Tritt", the query "leiter 5" becomes "(Leiter ODER Tritt) 5".
            // The parentheses are needed because the evaluator knows no precedence; the first
            // group that matches wins.
            for (size_t k = 0; k < g.size(); ++k) joined += (k ? " ODER " : "") + g[k];
            joined += ")";
            replacement = joined;
            break;
        }
        if (out.size() + replacement.size() > kMaxSynonymText) replacement = std::string(word);
        // The plain word can be too long as well and is then left out whole, never cut in the
        // middle.
        if (out.size() + replacement.size() <= kMaxSynonymText) out += replacement;
        i = end;
    }
    return out;
}

bool pruefe_sperrwort(std::string_view term) {
    SperrworteLaden();
    if (term.empty()) return false;
    const std::string& words = Suche().Sperrworte;
    for (size_t p = 0; p < words.size();) {
        const size_t end = words.find('\0', p);
        const std::string_view w = std::string_view(words).substr(p, end - p);
        p = end + 1;
        // The term is not empty here, so equal length ensures that w[0] exists. The first
        // character must match exactly, which is why the term has to come in lower-case.
        if (w.size() != term.size() || w[0] != term[0]) continue;
        if (IEquals(w.substr(1), term.substr(1))) return true;
    }
    return false;
}

// ---------------------------------------------------------------- joins and scores

THitList und_verknuepfen(const THitList& left, const THitList& right) {
    THitList out;
    if (left.empty() || right.empty()) return out;
    std::unordered_set<uint32_t> leftPages, rightPages;
    for (uint32_t c : left) leftPages.insert(c >> 3);
    for (uint32_t c : right) rightPages.insert(c >> 3);
    // Pages in ascending order of their first code in the left list.
    for (size_t i = 0; i < left.size();) {
        const uint32_t page = left[i] >> 3;
        size_t j = i;
        while (j < left.size() && left[j] >> 3 == page) ++j;
        if (rightPages.count(page)) {
            // Codes from both sides go out, and one found on both goes out twice, so each term
            // adds to the score of the page. Within a page the result is no longer sorted, but the
            // pages stay grouped and ascending.
            out.insert(out.end(), left.begin() + static_cast<ptrdiff_t>(i), left.begin() + static_cast<ptrdiff_t>(j));
            for (uint32_t c : right)
                if (c >> 3 == page) out.push_back(c);
        }
        i = j;
    }
    if (out.size() > kMaxTrefferListe) out.resize(kMaxTrefferListe);
    return out;
}

THitList oder_verknuepfen(const THitList& left, const THitList& right) {
    THitList out;
    out.reserve(left.size() + right.size());
    size_t i = 0, j = 0;
    while (i < left.size() || j < right.size()) {
        // The page sits in the upper bits, so comparing codes compares pages first and the merged
        // list stays grouped by page. Equal codes at the two heads go out once.
        if (j >= right.size() || (i < left.size() && left[i] < right[j])) {
            out.push_back(left[i++]);
        } else if (i >= left.size() || right[j] < left[i]) {
            out.push_back(right[j++]);
        } else {
            out.push_back(left[i++]);
            ++j;
        }
    }
    if (out.size() > kMaxTrefferListe) out.resize(kMaxTrefferListe);
    return out;
}

THitList nicht_verknuepfen(const THitList& left, const THitList& right) {
    const std::unordered_set<uint32_t> drop(right.begin(), right.end());
    THitList out;
    // Keeps the order of the left list, so its pages stay grouped for later joins and for scoring.
    for (uint32_t c : left)
        if (!drop.count(c)) out.push_back(c);
    if (out.size() > kMaxTrefferListe) out.resize(kMaxTrefferListe);
    return out;
}

int TrefferPunkte(uint32_t code) {
    const int kind = static_cast<int>(code & 7);
    // Kind 3 scores 4, kind 5 scores 16 and kind 7 scores 1008, as much as 63 hits of kind 5.
    return kind + 1 + (kind == 7 ? 1000 : 0) + (kind == 5 ? 10 : 0);
}

void TitelTeilen(std::string_view line, std::string& text, std::string& abschnitt) {
    const std::string title = BisSteuerzeichen(line);
    size_t sep = std::string::npos, sepLength = 0;
    for (size_t i = 0; i < title.size(); ++i) {
        // The first separator wins. A comma after "-", as in "Be-, Entladen", or before a
        // non-breaking space does not split.
        if (title[i] == ',' && !(i > 0 && title[i - 1] == '-') &&
            !(i + 1 < title.size() && title[i + 1] == '\xA0')) {
            sep = i;
            sepLength = 1;
            // The whole ", - " is swallowed: "A, - B" gives "A" and "B". After a plain comma the
            // blank stays, so "A, B" gives "A" and " B".
            if (title.compare(i + 1, 3, " - ") == 0) sepLength = 4;
            break;
        }
        if (title.compare(i, 3, " - ") == 0) {
            sep = i;
            sepLength = 3;
            break;
        }
    }
    if (sep == std::string::npos) {
        text = title;
        abschnitt.clear();
        return;
    }
    text = title.substr(0, sep);
    abschnitt = title.substr(sep + sepLength);
}

std::string SeitenPfad(int page, int* error) {
    if (error) *error = 0;
    if (!DateienLaden()) {
        if (error) *error = kFehlerDateienIdx;
        return {};
    }
    platform::os::File dat = mfopen("index\\dateien.dat");
    if (!dat) {
        if (error) *error = kFehlerDateienDat;
        return {};
    }
    std::string path, title;
    // A page outside the table leaves the path empty while error stays 0; only missing files set a
    // number.
    SeitenSatz(dat, page, path, title);
    return BisSteuerzeichen(path);
}

// ---------------------------------------------------------------- the search

int suche_starten(std::string_view query) {
    TSuchStand& s = Suche();
    // Must come before the evaluation: Durchgang drops codes beyond the page table, so with an
    // empty table every hit would vanish.
    if (!DateienLaden()) return kFehlerDateienIdx;
    std::string work(query.substr(0, kMaxSuchText));
    vbg_ers(work);
    s.Fehler = 0;
    // begriff_suchen only appends, so terms of the previous search have to go first.
    s.Suchbegriffe.clear();
    TAuswertung eval(work);
    THitList list = eval.Ausdruck();
    if (eval.error != 0) {
        s.Fehler = eval.error;
        return eval.error;
    }
    // The list is in page order here, so what this cuts off are the codes of the highest page
    // numbers, before any scoring.
    if (list.size() > kMaxGewertet) list.resize(kMaxGewertet);
    std::vector<TSuchZeile> rows;
    for (size_t i = 0; i < list.size();) {
        const uint32_t page = list[i] >> 3;
        TSuchZeile row;
        row.Seite = static_cast<int>(page);
        while (i < list.size() && list[i] >> 3 == page) row.Punkte += TrefferPunkte(list[i++]);
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const TSuchZeile& a, const TSuchZeile& b) {
        if (a.Punkte != b.Punkte) return a.Punkte > b.Punkte;
        // With equal points the higher page number comes first.
        return a.Seite > b.Seite;
    });
    if (!rows.empty()) {
        platform::os::File dat = mfopen("index\\dateien.dat");
        if (!dat) {
            s.Fehler = kFehlerDateienDat;
            return kFehlerDateienDat;
        }
        for (TSuchZeile& row : rows) {
            std::string path, title;
            SeitenSatz(dat, row.Seite, path, title);
            TitelTeilen(title, row.Text, row.Abschnitt);
        }
    }
    // Replaced only at the very end, so a search that fails leaves the earlier result table as it
    // was. A search without hits does empty it.
    s.Ergebnis = std::move(rows);
    return 0;
}

}  // namespace browser
