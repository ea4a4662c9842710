/*
 * Opens content by relative path, from the DATEN container or as a plain file, and unpacks
 * container entries. The index is read once into a shared state; it gives the offset of a folder's
 * list in DATEN.dat, and the list gives the entry's start and size. unpack_fopen leaves the file
 * standing at the packed bytes and unpack_fread decodes from there, so nothing may move the file
 * in between. A packed entry has to be fetched with a single unpack_fread call, while a plain file
 * can be read piece by piece.
 */
#include "BROWSER/unpack.h"

#include <array>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "BROWSER/folders.h"
#include "BROWSER/text.h"

namespace browser {

namespace {

// Absent is remembered like Read, so a missing index is looked for once and not again until
// ResetUnpackState.
enum class IndexState { NotRead, Absent, Read };

struct TUnpackState {
    IndexState state = IndexState::NotRead;
    std::string index;
};

TUnpackState& State() {
    static TUnpackState s;
    return s;
}

void ReadIndexOnce() {
    TUnpackState& s = State();
    if (s.state != IndexState::NotRead) return;
    platform::os::File f = cd_fopen("DATEN.IDX");
    if (!f) {
        s.state = IndexState::Absent;
        return;
    }
    s.index.assign(kMaxIndexBytes, '\0');
    const int64_t n = f.Read(s.index.data(), kMaxIndexBytes);
    // A failed or empty read still ends in the state Read with an empty index, so no folder is
    // listed and unpack_fopen falls back to plain files.
    s.index.resize(n > 0 ? static_cast<size_t>(n) : 0);
    s.state = IndexState::Read;
}

// The value behind "=" of the folder's index line; false when the index
// does not list the folder.
bool IndexWert(std::string_view folder, std::string_view& value) {
    std::string_view rest = State().index;
    // With CR LF between entries the LF leaves an empty one, which has no "=" and is skipped. The
    // cast to unsigned keeps characters from 0x80 inside a name where char is signed.
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && static_cast<unsigned char>(rest[end]) >= 32) ++end;
        const std::string_view entry = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        if (IEquals(entry.substr(0, eq), folder)) {
            // The value is a view into the kept index and dangles once ResetUnpackState replaces
            // it.
            value = entry.substr(eq + 1);
            return true;
        }
    }
    return false;
}

// The offset of the folder's list, or -1 when the index does not list it.
int64_t FolderOffset(std::string_view folder) {
    std::string_view value;
    int64_t offset = 0;
    if (IndexWert(folder, value) && ReadCount(value, offset)) return offset >= 0 ? offset : -1;
    return -1;
}

// Reads list lines as the original's line reads did: up to kMaxListLine
// characters or through a line feed.
class TLineReader {
public:
    TLineReader(platform::os::File& f, int64_t offset) : f_(f), pos_(offset) {}

    bool Next(std::string& line) {
        line.clear();
        // The line feed counts towards the limit. A line of 300 characters comes back as its first
        // 254 and, on the next call, the remaining ones.
        while (line.size() < kMaxListLine) {
            if (at_ == have_ && !Fill()) return !line.empty();
            const char c = buffer_[at_++];
            ++pos_;
            line += c;
            if (c == '\n') break;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return true;
    }

private:
    bool Fill() {
        // Next advances pos_ with each byte taken and calls Fill only when the block is used up,
        // so pos_ is the offset right behind the old block.
        const int64_t n = f_.ReadAt(pos_, buffer_.data(), buffer_.size());
        if (n <= 0) return false;
        have_ = static_cast<size_t>(n);
        at_ = 0;
        return true;
    }

    platform::os::File& f_;
    int64_t pos_;
    std::array<char, 1024> buffer_{};
    size_t at_ = 0;
    size_t have_ = 0;
};

bool SplitLine(std::string_view line, std::string_view& key, int64_t& number) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = line.substr(0, eq);
    return ReadCount(line.substr(eq + 1), number);
}

// Looks the name up in the folder's list; true with start and size of a
// sound entry.
bool FindEntry(platform::os::File& dat, int64_t offset, std::string_view name, int64_t& start,
               int64_t& size) {
    const int64_t fileSize = dat.Size();
    if (offset < 0 || offset >= fileSize) return false;
    TLineReader lines(dat, offset);
    std::string line;
    while (lines.Next(line)) {
        if (!line.empty() && line[0] == '#') return false;
        std::string_view key;
        int64_t number = 0;
        const size_t eq = line.find('=');
        // The name is compared before the number is parsed, so a damaged number in an earlier
        // entry of another name does not stop the search.
        if (eq == std::string::npos || !IEquals(std::string_view(line).substr(0, eq), name)) continue;
        if (!SplitLine(line, key, number)) return false;
        std::string next;
        int64_t end = 0;
        // The size is not stored: the next line's number is the end. "a=100" followed by "b=340"
        // gives start 100 and size 240. For the last entry the "#" line has to carry the number.
        if (!lines.Next(next) || !SplitLine(next, key, end)) return false;
        if (number < 0 || end < number || end > fileSize) return false;
        start = number;
        size = end - number;
        return true;
    }
    return false;
}

bool ReadMode(std::string_view mode) {
    return mode == "r" || mode == "rb" || mode == "rt";
}

}  // namespace

void ResetUnpackState() { State() = TUnpackState{}; }

TUnpackFile unpack_fopen(std::string_view path, std::string_view mode) {
    TUnpackFile result;
    if (path.empty() || path.size() > kMaxUnpackPath || !ReadMode(mode)) return result;
    ReadIndexOnce();
    auto plain = [&] {
        result.file = OpenContentFile(path);
        return std::move(result);
    };
    if (State().state != IndexState::Read) return plain();
    std::string_view folder;
    std::string_view name;
    // Only the first backslash splits: "a\b\c" is looked up as "b\c" in folder "a".
    const size_t slash = path.find('\\');
    if (slash != std::string_view::npos) {
        folder = path.substr(0, slash);
        name = path.substr(slash + 1);
    } else {
        folder = Folders().ContentFolder;
        name = path;
        if (folder.empty()) return plain();
    }
    const int64_t offset = FolderOffset(folder);
    if (offset < 0) return plain();
    platform::os::File dat = cd_fopen("DATEN.dat");
    // The folder is listed but DATEN.dat does not open: the result stays closed and no plain file
    // is tried.
    if (!dat) return result;
    int64_t start = 0;
    int64_t size = 0;
    if (!FindEntry(dat, offset, name, start, size)) return plain();
    // The decoder reads on from the current position, so the file must stand exactly at start
    // before it is handed over.
    if (dat.Seek(start, platform::os::SeekOrigin::Begin) != start) return plain();
    result.file = std::move(dat);
    result.packed = true;
    result.packedSize = size;
    return result;
}

namespace {

// The packed bytes of an entry in memory.
class TMemorySource {
public:
    TMemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Get(uint8_t& b) {
        if (at_ >= size_) return false;
        b = data_[at_++];
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The packed bytes of an entry read from its file in blocks, never more
// than the entry holds.
class TFileSource {
public:
    static constexpr size_t kBlock = 64 * 1024;
    TFileSource(platform::os::File& file, int64_t size) : file_(file), left_(size) {}
    bool Get(uint8_t& b) {
        if (at_ == have_ && !Fill()) return false;
        b = block_[at_++];
        return true;
    }

private:
    bool Fill() {
        if (left_ <= 0) return false;
        const int64_t n = file_.Read(block_.data(), static_cast<size_t>(std::min<int64_t>(left_, kBlock)));
        if (n <= 0) {
            left_ = 0;
            return false;
        }
        left_ -= n;
        have_ = static_cast<size_t>(n);
        at_ = 0;
        return true;
    }

    platform::os::File& file_;
    int64_t left_;
    std::array<uint8_t, kBlock> block_;
    size_t at_ = 0;
    size_t have_ = 0;
};

// The ring decoder over a source of packed bytes; it ends when the output
// is full or the source holds no byte for the next flag or literal, or two
// for the next reference.
template <class Source>
size_t DecodeFrom(Source& in, uint8_t* out, size_t capacity) {
    std::array<uint8_t, kRingSize> ring;
    // References may point at ring places not yet written, and those have to yield blanks.
    std::memset(ring.data(), ' ', kRingSize);
    size_t r = kRingStart;
    size_t written = 0;
    auto emit = [&](uint8_t c) {
        // A reference can run past the capacity: the surplus is not stored but still counted,
        // which is why the final count is cut with std::min.
        if (written < capacity) out[written] = c;
        ++written;
        ring[r] = c;
        r = (r + 1) & (kRingSize - 1);
    };
    uint8_t flagByte = 0;
    while (written < capacity && in.Get(flagByte)) {
        // A flag byte governs up to eight items, lowest bit first: 1 is a literal byte, 0 a
        // two-byte reference.
        unsigned flags = flagByte;
        for (int bit = 0; bit < 8 && written < capacity; ++bit, flags >>= 1) {
            if (flags & 1) {
                uint8_t literal = 0;
                if (!in.Get(literal)) return written;
                emit(literal);
            } else {
                uint8_t b1 = 0, b2 = 0;
                if (!in.Get(b1) || !in.Get(b2)) return std::min(written, capacity);
                // b1 holds the low eight bits of the ring position, the high half of b2 the upper
                // four, its low half the length less 3. The bytes 0xEE, 0xF2 give position 0xFEE =
                // 4078, where the first output byte went, and length 5.
                const size_t pos = b1 | ((b2 & 0xF0u) << 4);
                const int length = static_cast<int>(b2 & 0x0Fu) + kMinMatch;
                // Copied byte by byte because the source may overlap the output: a position one
                // behind r repeats the last byte length times.
                for (int k = 0; k < length; ++k) emit(ring[(pos + k) & (kRingSize - 1)]);
            }
        }
    }
    return std::min(written, capacity);
}

}  // namespace

size_t LzssDecode(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t capacity) {
    TMemorySource in(packed, packedSize);
    return DecodeFrom(in, out, capacity);
}

size_t MyDecode(TUnpackFile& file, uint8_t* buffer, size_t capacity) {
    if (!file.packed || file.packedSize <= 0) return 0;
    auto in = std::make_unique<TFileSource>(file.file, file.packedSize);
    return DecodeFrom(*in, buffer, capacity);
}

size_t unpack_fread(void* buffer, size_t size, size_t count, TUnpackFile& file) {
    if (!file.IsOpen() || size == 0 || count == 0) return 0;
    const size_t capacity = size * count;
    if (capacity / size != count) return 0;
    if (file.packed) {
        const size_t n = MyDecode(file, static_cast<uint8_t*>(buffer), capacity);
        file.packed = false;   // the entry is used up
        return n;
    }
    const int64_t n = file.file.Read(buffer, capacity);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

std::string unpack_read_all(TUnpackFile& file, size_t maxBytes) {
    std::string text(maxBytes, '\0');
    size_t n = 0;
    if (file.packed) {
        n = unpack_fread(text.data(), 1, maxBytes, file);
    } else {
        while (n < maxBytes) {
            const size_t got = unpack_fread(text.data() + n, 1, maxBytes - n, file);
            if (got == 0) break;
            n += got;
        }
    }
    text.resize(n);
    return text;
}

bool ContainerGeladen() {
    ReadIndexOnce();
    return State().state == IndexState::Read;
}

bool OrdnerImIndex(std::string_view folder) {
    std::string_view value;
    // ContainerGeladen has to come first, as it loads the index. The number is not checked here,
    // so a folder with an unusable offset still counts as listed, although unpack_fopen then takes
    // the plain file.
    return ContainerGeladen() && IndexWert(folder, value);
}

}  // namespace browser
