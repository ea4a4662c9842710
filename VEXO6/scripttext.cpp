/*
 * Compares, searches, trims and splits byte strings, reads numbers out of them and loads files
 * into them. Case-blind work rests on FoldAscii: IEquals folds both sides, and IFind tests each
 * position with IEquals. ReadFileIn chains ResolveIn, which settles the path, and ReadNativeFile,
 * which loads the bytes. Nothing is kept between calls, and the file functions return false on
 * failure without touching their output.
 */
#include "VEXO6/scripttext.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>

#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace vexo6 {

namespace {
char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

size_t IFind(std::string_view text, std::string_view needle, size_t from) {
    // An empty needle matches at from itself, up to and including the end of text.
    if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    // Adding on the left avoids the unsigned wrap that text.size() - needle.size() would give for
    // a needle longer than text.
    for (size_t i = from; i + needle.size() <= text.size(); ++i)
        if (IEquals(text.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = FoldAscii(c);
    return out;
}

// Strips blanks and tabs only; carriage returns and line feeds stay.
std::string Trim(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    return std::string(text.substr(a, b - a));
}

double ParseDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // from_chars takes a minus sign but no plus, so a plus is stepped over here.
    if (i < text.size() && text[i] == '+') ++i;
    double v = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
    // A number out of double's range also gives 0; text behind the number is ignored.
    if (r.ec != std::errc()) return 0;
    return v;
}

bool ResolveIn(const std::string& folder, const std::string& rel, platform::os::NativePath* native) {
    auto path = folder.empty() ? platform::os::ResolvePath(rel) : platform::os::ResolvePath(rel, folder);
    if (!path || !platform::os::DiskFileExists(*path)) return false;
    *native = std::move(*path);
    return true;
}

bool ReadFileIn(const std::string& folder, const std::string& rel, size_t maxBytes, std::string* out) {
    platform::os::NativePath native;
    return ResolveIn(folder, rel, &native) && ReadNativeFile(native, maxBytes, out);
}

bool ReadNativeFile(const platform::os::NativePath& native, size_t maxBytes, std::string* out) {
    std::ifstream in(native.Bytes(), std::ios::binary | std::ios::ate);
    if (!in) return false;
    // Read by the file's size (a file that grows meanwhile is read in
    // further blocks up to maxBytes).
    const std::streamoff size = in.tellg();
    in.seekg(0);
    std::string bytes;
    bytes.resize(size > 0 ? static_cast<size_t>(std::min<uint64_t>(uint64_t(size), maxBytes)) : 0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    size_t have = static_cast<size_t>(in.gcount());
    bytes.resize(have);
    constexpr size_t kBlock = 64 * 1024;
    // A short first read leaves the stream failed and skips this loop. With a reported size of 0
    // and maxBytes 100000, the blocks are 65536 and then 34464 bytes.
    while (in && have < maxBytes && in.peek() != std::char_traits<char>::eof()) {
        bytes.resize(have + std::min(kBlock, maxBytes - have));
        in.read(bytes.data() + have, static_cast<std::streamsize>(bytes.size() - have));
        have += static_cast<size_t>(in.gcount());
        bytes.resize(have);
    }
    if (bytes.capacity() > 2 * bytes.size() + kBlock) bytes.shrink_to_fit();
    *out = std::move(bytes);
    return true;
}

// Quotes are dropped and may open inside a word: a "b c"d gives a and b cd. A pair of quotes alone
// gives an empty word, and an unclosed quote runs to the end.
std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

}  // namespace vexo6
