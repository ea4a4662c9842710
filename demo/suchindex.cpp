/*
 * Turns the words of HTML pages into the lookup files of a word search. WorteAusHtml cuts a page
 * into words with a weight class; BaueSuchIndex gathers them under three spellings (through
 * browser::phon, with umlauts folded, as written) and renders each set as sorted text lines plus a
 * table of byte offsets into them; SchreibeSuchIndex puts the result on disk. Hits name a page by
 * its position in the list passed in, counted from 1, so the page list and the word files must
 * come from the same run.
 */
#include "demo/suchindex.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "BROWSER/seitentext.h"
#include "BROWSER/suche.h"
#include "BROWSER/text.h"

namespace demo {

namespace {

constexpr size_t kLineLimit = browser::kMaxWortZeile - 1;

// Low byte first whatever the host's byte order: 258 becomes 02 01 00 00.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Hex(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // The body runs once even for 0, which gives "0" and not an empty string.
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return s;
}

// Orders words in the search collation ("=" behind the word ranks lowest).
bool CollationLess(const std::string& a, const std::string& b) {
    // One position past the longer word, so that "Bau" against "Baum" is decided at index 3, where
    // '=' meets 'm'.
    const size_t n = std::max(a.size(), b.size()) + 1;
    for (size_t i = 0; i < n; ++i) {
        const int ra = i < a.size() ? browser::SuchRang(a[i]) : browser::SuchRang('=');
        const int rb = i < b.size() ? browser::SuchRang(b[i]) : browser::SuchRang('=');
        if (ra != rb) return ra < rb;
        if (i >= a.size() || i >= b.size()) break;
    }
    // Words of equal rank fall back to byte order, which keeps the sort result fixed.
    return a < b;
}

// Word lines "word=h1,h2,..." of one index from word -> (page -> class).
std::vector<std::string> WortZeilen(const std::map<std::string, std::map<uint32_t, int>>& words) {
    std::vector<std::string> keys;
    for (const auto& [w, pages] : words) keys.push_back(w);
    std::sort(keys.begin(), keys.end(), CollationLess);
    // Words equal in the collation (capitals and small letters) share one line.
    std::vector<std::string> lines;
    for (size_t i = 0; i < keys.size();) {
        std::map<uint32_t, int> hits;
        size_t j = i;
        // Relies on the sort having put equal words side by side; the first spelling of the group
        // becomes the key of the line.
        while (j < keys.size() && browser::my_strncmp(keys[j], keys[i], keys[i].size() + 1) == 0 &&
               keys[j].size() == keys[i].size()) {
            // A page hit by several spellings keeps its highest class; a page not yet present
            // starts at 0.
            for (const auto& [p, c] : words.at(keys[j])) hits[p] = std::max(hits[p], c);
            ++j;
        }
        std::string line = keys[i] + "=";
        bool first = true;
        for (const auto& [p, c] : hits) {
            // Page and class share one number, the class in the low three bits, so it must stay
            // below 8: page 1 with class 5 gives 13, written "D"; page 2 with class 1 gives 17,
            // written "11".
            const std::string h = Hex(p * 8 + static_cast<uint32_t>(c));
            // Hits come in page order, so a full line loses its highest page numbers. The 1
            // reserves room for the comma.
            if (line.size() + h.size() + 1 > kLineLimit) break;
            if (!first) line += ',';
            line += h;
            first = false;
        }
        lines.push_back(std::move(line));
        i = j;
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// An error in making the folder is not reported by itself; it shows when the file can't be opened.
// The flush comes before the state is read, so that a failed write of buffered data counts too.
bool WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    f.flush();
    return static_cast<bool>(f);
}

}  // namespace

std::vector<TIndexWort> WorteAusHtml(std::string_view html) {
    // Entities are converted before splitting, so a letter written as an entity stays inside its
    // word.
    const std::string text = browser::EntitiesUmwandeln(html);
    std::vector<TIndexWort> out;
    int klasse = 0;
    bool script = false;
    std::string word;
    auto flush = [&] {
        if (!word.empty() && !script) out.push_back({word, klasse});
        word.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            // The word before the tag is stored before the tag changes the class or the script
            // state. A tag therefore also ends a word: "Bau<b>en" gives two.
            flush();
            const size_t gt = text.find('>', i);
            const std::string tag = browser::Lower(text.substr(i + 1, gt == std::string::npos ? 0 : gt - i - 1));
            if (tag == "title") klasse = 5;
            else if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '3') klasse = 1;
            else if (tag == "/title" || (tag.size() == 3 && tag[0] == '/' && tag[1] == 'h')) klasse = 0;
            else if (tag.rfind("script", 0) == 0) script = true;
            else if (tag == "/script") script = false;
            // An unclosed tag ends the scan; the words found up to there are kept.
            if (gt == std::string::npos) break;
            i = gt;
            continue;
        }
        if (browser::my_isalnum(c)) word += c;
        else flush();
    }
    flush();
    return out;
}

std::string Phon0Form(std::string_view word) {
    std::string w(word);
    // browser::phon gets small letters; the capitals are made from its result.
    browser::str_tolower(w);
    browser::phon(w);
    for (char& c : w) c = browser::my_toUpper(c);
    return w;
}

std::string FtsForm(std::string_view word) {
    std::string w(word);
    for (char& c : w) {
        c = browser::my_toUpper(c);
        // Each case swaps one byte for one byte, so sharp s becomes a single S and the length
        // stays the same.
        switch (static_cast<unsigned char>(c)) {
            case 0xC4: c = 'A'; break;
            case 0xD6: c = 'O'; break;
            case 0xDC: c = 'U'; break;
            case 0xDF: c = 'S'; break;
            default: break;
        }
    }
    return w;
}

// Gives 1024 offsets of four bytes, 4096 bytes in all. A slot holds the start of the first line
// whose leading two characters map to it, or 0xFFFFFFFF if there is none.
std::string SlotDatei(const std::vector<std::string>& lines, bool keywordFold) {
    std::vector<uint32_t> slots(1024, 0xFFFFFFFFu);
    uint32_t offset = 0;
    for (const auto& line : lines) {
        // The line includes its "=", so a one-letter word is looked up by the letter and "=".
        std::string key = line.substr(0, 2);
        if (keywordFold)
            for (char& c : key) c = browser::my_conv(c);
        const int slot = browser::SlotNummer(key);
        if (slots[static_cast<size_t>(slot)] == 0xFFFFFFFFu) slots[static_cast<size_t>(slot)] = offset;
        // The 2 stands for the CR LF that Joined appends, and both must change together: after
        // "AB=D" the next line starts at 6.
        offset += static_cast<uint32_t>(line.size() + 2);
    }
    std::string out;
    for (uint32_t v : slots) PutU32(out, v);
    return out;
}

TSuchIndexDateien BaueSuchIndex(const std::vector<TIndexSeite>& pages) {
    TSuchIndexDateien f;
    std::map<std::string, std::map<uint32_t, int>> phon0, fts, keywords;
    for (size_t n = 0; n < pages.size(); ++n) {
        const TIndexSeite& p = pages[n];
        // Taken before the page's two lines are appended, so the offset points at its path.
        PutU32(f.DateienIdx, static_cast<uint32_t>(f.DateienDat.size()));
        f.DateienDat += p.Pfad + "\r\n" + p.Titel + "\r\n";
        const auto page = static_cast<uint32_t>(n + 1);
        for (const TIndexWort& w : p.Worte) {
            if (w.Wort.empty()) continue;
            // A new entry starts at 0, and the maximum keeps the strongest class the word has on
            // this page.
            int& a = phon0[Phon0Form(w.Wort)][page];
            a = std::max(a, w.Klasse);
            int& b = fts[FtsForm(w.Wort)][page];
            b = std::max(b, w.Klasse);
            // The 0 is a filler; this map serves to count distinct pages, so repeats on one page
            // count once.
            keywords[w.Wort][page] = 0;
        }
    }
    const std::vector<std::string> phonLines = WortZeilen(phon0), ftsLines = WortZeilen(fts);
    f.Phon0Dat = Joined(phonLines);
    f.Phon0Idx = SlotDatei(phonLines, false);
    f.FtsDat = Joined(ftsLines);
    f.FtsIdx = SlotDatei(ftsLines, false);
    // The keyword list: the word as written and the number of its pages.
    std::vector<std::string> words;
    for (const auto& [w, hits] : keywords) words.push_back(w);
    std::sort(words.begin(), words.end(), CollationLess);
    std::vector<std::string> keywordLines;
    // A word found on three pages gives "word=3". Spellings that differ in case keep separate
    // lines here, unlike in WortZeilen.
    for (const auto& w : words) keywordLines.push_back(w + "=" + std::to_string(keywords[w].size()));
    f.WordsDat = Joined(keywordLines);
    f.WordsIdx = SlotDatei(keywordLines, true);
    return f;
}

bool SchreibeSuchIndex(const TSuchIndexDateien& files, const std::string& programFolder,
                       const std::string& dataFolder) {
    const std::filesystem::path prog = std::filesystem::path(programFolder) / "index";
    const std::filesystem::path data = std::filesystem::path(dataFolder) / "index";
    // Stops at the first file that fails and leaves those already written in place.
    return WriteFile(prog / "dateien.idx", files.DateienIdx) && WriteFile(prog / "dateien.dat", files.DateienDat) &&
           WriteFile(prog / "phon0.idx", files.Phon0Idx) && WriteFile(prog / "fts.idx", files.FtsIdx) &&
           WriteFile(prog / "words.idx", files.WordsIdx) && WriteFile(data / "phon0.dat", files.Phon0Dat) &&
           WriteFile(data / "fts.dat", files.FtsDat) && WriteFile(data / "words.dat", files.WordsDat);
}

}  // namespace demo
