#pragma once
// Golden table files for the storage tests, assembled byte by byte from the
// documented layouts of the .DAT, .BLB and .IDX formats. Nothing here uses the
// engine's own readers or writers: the fixtures are the reference the
// readers are checked against.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korund::fixtures {

using Bytes = std::vector<uint8_t>;

// ---- Little-endian writers on a byte vector (grown as needed) ----
inline void Ensure(Bytes& b, size_t end) {
    if (b.size() < end) b.resize(end, 0);
}
inline void PutU8(Bytes& b, size_t off, uint8_t v) {
    Ensure(b, off + 1);
    b[off] = v;
}
inline void PutU16(Bytes& b, size_t off, uint16_t v) {
    Ensure(b, off + 2);
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutI32(Bytes& b, size_t off, int32_t v) {
    Ensure(b, off + 4);
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(u >> (8 * i));
}
inline void PutI64(Bytes& b, size_t off, int64_t v) {
    Ensure(b, off + 8);
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[off + i] = static_cast<uint8_t>(u >> (8 * i));
}
inline void PutF64(Bytes& b, size_t off, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    PutI64(b, off, static_cast<int64_t>(u));
}
// A length byte followed by up to maxLen characters.
inline void PutShortString(Bytes& b, size_t off, std::string_view text, size_t maxLen) {
    if (text.size() > maxLen) text = text.substr(0, maxLen);
    Ensure(b, off + 1 + maxLen);
    b[off] = static_cast<uint8_t>(text.size());
    std::memcpy(b.data() + off + 1, text.data(), text.size());
}
inline void PutBytes(Bytes& b, size_t off, const void* data, size_t n) {
    Ensure(b, off + n);
    if (n) std::memcpy(b.data() + off, data, n);
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// ---- The table scrambler, written out from its description ----
// A 16-bit state loaded with the seed pair (first byte low, second high);
// each byte is XOR-ed with (low XOR high) of the state, then the low byte
// goes up by one and the high byte down by one, each wrapping. A length whose
// low 16 bits are 0 leaves the buffer alone.
inline void Scramble(uint8_t* p, size_t n, uint8_t seedLow, uint8_t seedHigh) {
    if ((n & 0xFFFF) == 0) return;
    uint8_t lo = seedLow, hi = seedHigh;
    for (size_t i = 0; i < n; ++i) {
        p[i] ^= static_cast<uint8_t>(lo ^ hi);
        ++lo;
        --hi;
    }
}

// The seed pairs of the table format (the same in every table file).
inline constexpr uint8_t kDataSeed[2] = {0x5A, 0xC3};
inline constexpr uint8_t kTextSeed[2] = {0x9E, 0x37};
inline constexpr uint8_t kIndexSeed[2] = {0x2D, 0xB1};

// ---- Data file ----
inline constexpr size_t kDatHeaderSize = 127;
inline constexpr size_t kFieldDescSize = 768;

// Physical size of a field by type and size.
inline uint8_t PhysicalSize(uint8_t type, uint8_t size) {
    switch (type) {
        case 1: return static_cast<uint8_t>(size + 1);
        case 2: case 6: case 10: case 13: return 4;
        case 3: case 7: case 11: case 18: return 8;
        case 4: case 5: case 12: return 2;
        case 8: return 34;
        case 14: return 10;
        default: return size;
    }
}

struct FieldSpec {
    std::string name;
    uint8_t type = 0;
    uint8_t subtype = 0;
    uint8_t size = 0;
    uint8_t scale = 0;
    std::string description;
    bool required = false;
    std::string minText, maxText, defaultText;
};

inline FieldSpec Field(std::string name, uint8_t type, uint8_t subtype = 0, uint8_t size = 0) {
    FieldSpec f;
    f.name = std::move(name);
    f.type = type;
    f.subtype = subtype;
    f.size = size;
    return f;
}

inline Bytes FieldDescriptor(uint16_t number, const FieldSpec& f, uint16_t offset) {
    Bytes d(kFieldDescSize, 0);
    PutU16(d, 0, number);
    PutShortString(d, 2, f.name, 30);
    PutShortString(d, 33, f.description, 50);
    PutU8(d, 84, f.type);
    PutU8(d, 85, f.subtype);
    PutU8(d, 86, f.size);
    PutU8(d, 87, f.scale);
    PutU8(d, 88, PhysicalSize(f.type, f.size));
    PutU8(d, 89, f.scale);
    PutU16(d, 90, offset);
    PutU8(d, 92, f.required ? 1 : 0);
    PutShortString(d, 94, f.minText, 50);
    PutShortString(d, 145, f.maxText, 50);
    PutShortString(d, 196, f.defaultText, 50);
    return d;
}

struct DatHeaderSpec {
    int32_t changeCounter = 1;
    int32_t blobBlockSize = 0;
    uint8_t version = 5;
    int32_t freeHead = 0;
    int32_t nextRecord = 1;
    int32_t lastAutoInc = 0;
    uint16_t recordSize = 0;
    uint16_t fieldCount = 0;
    uint16_t blobFieldCount = 0;
    double stamp = -(693594.0 - 45000.0);
    std::string description;
    bool encrypted = false;
    std::string password;
    uint16_t languageId = 0, sortId = 0;
    uint16_t userMajor = 0, userMinor = 0;
    uint8_t pending = 1;
    int32_t blobSequence = 0;
    int64_t engineVersion = 32700;
};

inline Bytes DatHeader(const DatHeaderSpec& h) {
    Bytes b(kDatHeaderSize, 0);
    PutI32(b, 0, h.changeCounter);
    PutI32(b, 4, h.blobBlockSize);
    PutU8(b, 8, h.version);
    PutI32(b, 9, h.freeHead);
    PutI32(b, 13, h.nextRecord);
    PutI32(b, 17, h.lastAutoInc);
    PutU16(b, 21, h.recordSize);
    PutU16(b, 23, h.fieldCount);
    PutU16(b, 25, h.blobFieldCount);
    PutF64(b, 27, h.stamp);
    PutShortString(b, 35, h.description, 50);
    PutU8(b, 86, h.encrypted ? 1 : 0);
    PutShortString(b, 87, h.encrypted ? h.password : std::string(), 15);
    if (h.encrypted) {
        Scramble(b.data() + 36, b[35], kTextSeed[0], kTextSeed[1]);
        Scramble(b.data() + 88, b[87], kTextSeed[0], kTextSeed[1]);
    }
    PutU16(b, 103, h.languageId);
    PutU16(b, 105, h.sortId);
    PutU16(b, 107, h.userMajor);
    PutU16(b, 109, h.userMinor);
    PutU8(b, 111, h.pending);
    PutI32(b, 112, h.blobSequence);
    PutI64(b, 116, h.engineVersion);
    b.resize(kDatHeaderSize);
    return b;
}

// A whole .DAT file: header, descriptors, slots. Fields are laid out in order
// from slot offset 9, each taking physical size + 1 bytes; an auto-increment
// field (type 6, subtype 29) takes none and has offset 5.
class DatBuilder {
public:
    void AddField(const FieldSpec& f) { fields_.push_back(f); }

    uint16_t RecordSize() const {
        uint32_t s = 9;
        for (const auto& f : fields_)
            if (!IsAutoInc(f)) s += PhysicalSize(f.type, f.size) + 1u;
        return static_cast<uint16_t>(s);
    }
    uint16_t FieldOffset(size_t i) const {
        uint32_t s = 9;
        for (size_t k = 0; k < i; ++k)
            if (!IsAutoInc(fields_[k])) s += PhysicalSize(fields_[k].type, fields_[k].size) + 1u;
        return IsAutoInc(fields_[i]) ? 5 : static_cast<uint16_t>(s);
    }
    size_t FieldCount() const { return fields_.size(); }

    // A slot image: status, link (own number or next free), record id, data.
    Bytes Slot(uint8_t status, int32_t link, int32_t id) const {
        Bytes s(RecordSize(), 0);
        PutU8(s, 0, status);
        PutI32(s, 1, link);
        PutI32(s, 5, id);
        return s;
    }
    // Sets field i (0-based) of a slot: the null flag 1 and the value bytes.
    void SetField(Bytes& slot, size_t i, const void* value, size_t n) const {
        size_t off = FieldOffset(i);
        slot[off] = 1;
        std::memcpy(slot.data() + off + 1, value, n);
    }
    void AddSlot(Bytes slot) { slots_.push_back(std::move(slot)); }

    Bytes Descriptors() const {
        Bytes d;
        for (size_t i = 0; i < fields_.size(); ++i)
            Append(d, FieldDescriptor(static_cast<uint16_t>(i + 1), fields_[i], FieldOffset(i)));
        return d;
    }

    // The file; the header spec's record size, field count, blob field count
    // and next record number are filled in here unless already set.
    Bytes Build(DatHeaderSpec h) const {
        if (!h.recordSize) h.recordSize = RecordSize();
        if (!h.fieldCount) h.fieldCount = static_cast<uint16_t>(fields_.size());
        if (!h.blobFieldCount) {
            for (const auto& f : fields_) h.blobFieldCount += f.type == 3 ? 1 : 0;
        }
        if (h.nextRecord == 1) h.nextRecord = static_cast<int32_t>(slots_.size() + 1);
        Bytes file = DatHeader(h);
        Bytes desc = Descriptors();
        if (h.encrypted) Scramble(desc.data(), desc.size(), kDataSeed[0], kDataSeed[1]);
        Append(file, desc);
        for (Bytes s : slots_) {
            if (h.encrypted) Scramble(s.data(), s.size(), kDataSeed[0], kDataSeed[1]);
            Append(file, s);
        }
        return file;
    }

private:
    static bool IsAutoInc(const FieldSpec& f) { return f.type == 6 && f.subtype == 29; }
    std::vector<FieldSpec> fields_;
    std::vector<Bytes> slots_;
};

// ---- Blob file ----
inline constexpr size_t kBlobHeaderSize = 512;
inline constexpr size_t kBlockHeaderSize = 18;

struct BlobHeaderSpec {
    int32_t changeCounter = 1;
    uint8_t version = 5;
    int32_t freeHead = 0;
    int32_t nextBlock = 1;
    uint8_t pending = 1;
};

struct BlockSpec {
    int32_t prev = 0;
    int32_t next = 0;
    uint16_t used = 0;
    int32_t owner = 0;
    int32_t blobSize = 0;
    Bytes data;  // at most B - 18 bytes, the rest zero
};

inline Bytes BlobHeader(const BlobHeaderSpec& h) {
    Bytes b(kBlobHeaderSize, 0);
    PutI32(b, 0, h.changeCounter);
    PutU8(b, 8, h.version);
    PutI32(b, 9, h.freeHead);
    PutI32(b, 13, h.nextBlock);
    PutU8(b, 17, h.pending);
    return b;
}

inline Bytes Block(const BlockSpec& s, size_t blockSize, bool encrypted) {
    Bytes b(blockSize, 0);
    PutI32(b, 0, s.prev);
    PutI32(b, 4, s.next);
    PutU16(b, 8, s.used);
    PutI32(b, 10, s.owner);
    PutI32(b, 14, s.blobSize);
    PutBytes(b, kBlockHeaderSize, s.data.data(), s.data.size());
    b.resize(blockSize);
    if (encrypted) {
        Scramble(b.data(), kBlockHeaderSize, kDataSeed[0], kDataSeed[1]);
        Scramble(b.data() + kBlockHeaderSize, blockSize - kBlockHeaderSize, kDataSeed[0], kDataSeed[1]);
    }
    return b;
}

inline Bytes BlobFile(const BlobHeaderSpec& h, const std::vector<BlockSpec>& blocks, size_t blockSize,
                      bool encrypted) {
    Bytes file = BlobHeader(h);
    if (encrypted) Scramble(file.data(), file.size(), kDataSeed[0], kDataSeed[1]);
    for (const auto& s : blocks) Append(file, Block(s, blockSize, encrypted));
    return file;
}

// ---- Index file ----
inline constexpr size_t kIdxPageSize = 4096;
inline constexpr size_t kIdxDescSize = 120;
inline constexpr size_t kPageHeaderSize = 13;
inline constexpr size_t kPageDataSize = 4083;

struct IndexDescSpec {
    std::string name;
    uint16_t keySize = 0;
    bool descending = false;
    bool caseInsensitive = false;
    bool unique = false;
    uint8_t compression = 0;
    std::vector<uint16_t> fields;
    std::vector<uint8_t> fieldDescending;
    int32_t root = 0;
    int32_t freeHead = 0;
    int32_t dataPage = 0;
    bool noCount = false;
    bool temporary = false;
};

inline Bytes IndexDescriptor(const IndexDescSpec& s) {
    Bytes d(kIdxDescSize, 0);
    PutShortString(d, 0, s.name, 30);
    PutU16(d, 31, s.keySize);
    PutU8(d, 33, s.descending);
    PutU8(d, 34, s.caseInsensitive);
    PutU8(d, 35, s.unique);
    PutU8(d, 36, s.compression);
    PutU8(d, 37, static_cast<uint8_t>(s.fields.size()));
    for (size_t i = 0; i < s.fieldDescending.size() && i < 16; ++i) PutU8(d, 38 + i, s.fieldDescending[i]);
    for (size_t i = 0; i < s.fields.size() && i < 16; ++i) PutU16(d, 54 + 2 * i, s.fields[i]);
    PutI32(d, 86, s.root);
    PutI32(d, 90, s.freeHead);
    PutI32(d, 96, s.dataPage);
    PutU8(d, 100, s.noCount);
    PutU8(d, 101, s.temporary);
    return d;
}

struct IdxHeaderSpec {
    int32_t changeCounter = 1;
    uint8_t version = 5;
    int32_t nextPage = 1;
    uint8_t secondaryCount = 0;
    IndexDescSpec slots[33];
    int32_t recordCount = 0;
    bool noPrimaryKey = false;
    uint8_t headerChanged = 1;

    IdxHeaderSpec() {
        slots[31].name = "Sys Deleted";
        slots[31].keySize = 5;
        slots[32].name = "Sys Text";
        slots[32].keySize = 68;
        slots[32].compression = 3;
    }
};

inline Bytes IdxHeader(const IdxHeaderSpec& h) {
    Bytes b(kIdxPageSize, 0);
    PutI32(b, 0, h.changeCounter);
    PutU8(b, 8, h.version);
    PutI32(b, 9, h.nextPage);
    PutU8(b, 13, h.secondaryCount);
    for (int i = 0; i < 33; ++i) {
        Bytes d = IndexDescriptor(h.slots[i]);
        bool empty = (i != 31 && i != 32) && h.slots[i].name.empty() && h.slots[i].keySize == 0;
        if (!empty) PutBytes(b, 14 + 120 * i, d.data(), d.size());
    }
    PutI32(b, 3974, h.recordCount);
    PutU8(b, 3978, h.noPrimaryKey);
    PutU8(b, 3979, h.headerChanged);
    return b;
}

struct PageHeaderSpec {
    uint8_t kind = 3;
    uint16_t count = 0;
    int32_t prev = 0;
    int32_t next = 0;
    uint16_t packedSize = 0;
};

inline Bytes Page(const PageHeaderSpec& h, const Bytes& entries) {
    Bytes p(kIdxPageSize, 0);
    PutU8(p, 0, h.kind);
    PutU16(p, 1, h.count);
    PutI32(p, 3, h.prev);
    PutI32(p, 7, h.next);
    PutU16(p, 11, h.packedSize);
    PutBytes(p, kPageHeaderSize, entries.data(), entries.size());
    p.resize(kIdxPageSize);
    return p;
}

struct LeafEntry {
    Bytes key;  // K bytes
    int32_t record = 0;
};

inline int PrefixLen(const Bytes& a, const Bytes& b) {
    int n = 0;
    while (n < static_cast<int>(a.size()) && n < 254 && a[n] == b[n]) ++n;
    return n;
}
// Zero bytes at the end of key[from .. to) counted backwards, at most 254.
inline int TrailZeros(const Bytes& key, int from, int to) {
    int t = 0;
    for (int i = to - 1; i >= from && key[i] == 0 && t < 254; --i) ++t;
    return t;
}

// Packs leaf entries in the given compression (0 none, 1 duplicate bytes,
// 2 trailing bytes, 3 full). hasTail: the keys end in a 4-byte record-id tail.
inline Bytes PackLeaf(const std::vector<LeafEntry>& entries, int K, int compression, bool hasTail) {
    Bytes out;
    const Bytes* prev = nullptr;
    for (const auto& e : entries) {
        const Bytes& k = e.key;
        int p = prev ? PrefixLen(*prev, k) : 0;
        switch (compression) {
            case 0:
                out.insert(out.end(), k.begin(), k.end());
                break;
            case 1:
                out.push_back(static_cast<uint8_t>(p));
                out.insert(out.end(), k.begin() + p, k.end());
                break;
            case 2: {
                int body = hasTail ? K - 4 : K;
                int t = TrailZeros(k, 0, body);
                out.push_back(static_cast<uint8_t>(t));
                out.insert(out.end(), k.begin(), k.begin() + (body - t));
                if (hasTail) out.insert(out.end(), k.end() - 4, k.end());
                break;
            }
            case 3: {
                int t;
                if (hasTail && K - p < 5) {
                    t = 0;
                    out.push_back(static_cast<uint8_t>(p));
                    out.push_back(0);
                    out.insert(out.end(), k.begin() + p, k.end());
                } else {
                    int body = hasTail ? K - 4 : K;
                    t = TrailZeros(k, p, body);
                    out.push_back(static_cast<uint8_t>(p));
                    out.push_back(static_cast<uint8_t>(t));
                    out.insert(out.end(), k.begin() + p, k.begin() + (body - t));
                    if (hasTail) out.insert(out.end(), k.end() - 4, k.end());
                }
                break;
            }
        }
        uint8_t r[4];
        for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(static_cast<uint32_t>(e.record) >> (8 * i));
        out.insert(out.end(), r, r + 4);
        prev = &k;
    }
    return out;
}

struct NodeEntry {
    Bytes key;
    int32_t child = 0;
    int32_t count = 0;
};

inline Bytes PackNode(const std::vector<NodeEntry>& entries, bool withCounts) {
    Bytes out;
    for (const auto& e : entries) {
        out.insert(out.end(), e.key.begin(), e.key.end());
        size_t at = out.size();
        PutI32(out, at, e.child);
        if (withCounts) PutI32(out, out.size(), e.count);
    }
    return out;
}

// The text-index parameter stream laid out over data pages: items never
// straddle a page; an item of s bytes at position pos moves to the next page
// when pos + s > 4083. Returns the 4083-byte data areas of the pages.
inline std::vector<Bytes> TextParamPages(const std::vector<std::string>& stopWords, const uint8_t spaces[32],
                                         const uint8_t include[32]) {
    std::vector<Bytes> pages(1, Bytes(kPageDataSize, 0));
    size_t pos = 0;
    auto item = [&](const void* data, size_t n) {
        if (pos + n > kPageDataSize) {
            pages.emplace_back(kPageDataSize, 0);
            pos = 0;
        }
        std::memcpy(pages.back().data() + pos, data, n);
        pos += n;
    };
    auto i32 = [&](int32_t v) {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        item(b, 4);
    };
    i32(static_cast<int32_t>(stopWords.size()));
    for (const auto& w : stopWords) {
        i32(static_cast<int32_t>(w.size()));
        item(w.data(), w.size());
    }
    i32(32);
    item(spaces, 32);
    i32(32);
    item(include, 32);
    return pages;
}

inline void ScrambleIndexBlock(Bytes& block) { Scramble(block.data(), block.size(), kIndexSeed[0], kIndexSeed[1]); }

}  // namespace korund::fixtures
