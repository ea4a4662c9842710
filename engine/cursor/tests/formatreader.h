/*
 * Loads each file whole into a byte vector and decodes it at fixed offsets, so nothing is cached
 * or written back. ReadData and ReadIndexes take a path and return filled structs, while ReadBlob
 * works on bytes the caller has loaded. For each index, ReadIndexes decodes the descriptor, then
 * WalkTree descends from the root, calling ReadPage per page and collecting entries, page numbers
 * and levels in the shared Index and level lists. Broken structure is reported through non-fatal
 * EXPECT checks, so reading carries on after a failure and one run can show several.
 */
#pragma once
// A reader of a table's three files written from their formats alone (no
// engine code): the data file's header, descriptors and slots, the index
// file's header and every tree with its pages (all four leaf forms), and the
// blob file's block chains. Unencrypted tables only. It checks the trees'
// shape while it reads them: kinds, level links, node keys equal to their
// child's lowest key, counts equal to the leaf entries below.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/tests/fixtures.h"

namespace korund::formatreader {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened gives an empty vector; the first at() on it then throws
// std::out_of_range.
inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Low byte first: the bytes 34 12 (hex) read as 0x1234. at() throws when the offset lies past the
// end.
inline uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
// Each byte is widened to uint32_t before shifting, since a promoted int shifted by 24 could run
// into the sign bit.
inline int32_t I32(const Bytes& b, size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
                                (static_cast<uint32_t>(b.at(at + 2)) << 16) |
                                (static_cast<uint32_t>(b.at(at + 3)) << 24));
}

struct Field {
    std::string Name;
    uint8_t Type = 0, SubType = 0, Size = 0, PhysicalSize = 0;
    uint16_t NullOffset = 0;
};

struct DataFile {
    std::vector<Field> Fields;
    uint16_t RecordSize = 0;
    // One past the last slot: a value of 4 means slots 1 to 3 are read.
    int32_t NextRecord = 0;
    int32_t FreeHead = 0;
    int32_t BlobBlockSize = 0;
    // Raw images of all slots below NextRecord, with no distinction made between live and deleted
    // records.
    std::vector<Bytes> Slots;  // slot n at n - 1
};

inline DataFile ReadData(const std::string& path) {
    const Bytes b = ReadFile(path);
    DataFile d;
    d.BlobBlockSize = I32(b, 4);
    d.FreeHead = I32(b, 9);
    d.NextRecord = I32(b, 13);
    d.RecordSize = U16(b, 21);
    const uint16_t count = U16(b, 23);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t at = fixtures::kDatHeaderSize + fixtures::kFieldDescSize * i;
        Field f;
        f.Name.assign(reinterpret_cast<const char*>(&b.at(at + 3)), std::min<size_t>(b.at(at + 2), 30));
        f.Type = b.at(at + 84);
        f.SubType = b.at(at + 85);
        f.Size = b.at(at + 86);
        f.PhysicalSize = b.at(at + 88);
        f.NullOffset = U16(b, at + 90);
        d.Fields.push_back(f);
    }
    // The slots follow the last field descriptor directly, so their start depends on the field
    // count.
    const size_t first = fixtures::kDatHeaderSize + fixtures::kFieldDescSize * count;
    for (int32_t n = 1; n < d.NextRecord; ++n) {
        const size_t at = first + static_cast<size_t>(n - 1) * d.RecordSize;
        d.Slots.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                             b.begin() + static_cast<std::ptrdiff_t>(at + d.RecordSize));
    }
    return d;
}

// The descriptor fields must be set before any page is read, because ReadPage derives the entry
// layout from KeySize, Unique, NoCount and Compression.
struct Index {
    std::string Name;
    uint16_t KeySize = 0;
    bool Unique = false, NoCount = false;
    uint8_t Compression = 0;
    int32_t Root = 0, FreeHead = 0;
    std::vector<std::pair<Bytes, int32_t>> Entries;  // leaf entries in order: key, record number
    std::set<int32_t> Pages;                         // pages of the tree
    // The text index's parameter pages (kind 4, chained by their next links)
    // and the stream they carry.
    std::set<int32_t> DataPages;
    Bytes Data;
};

struct IndexFile {
    int32_t NextPage = 0;
    int SecondaryCount = 0;
    int32_t RecordCount = 0;
    std::map<int, Index> Slots;  // 0, 1..count, 31
    std::set<int32_t> FreePages;
};

// One decoded page. Refs holds child page numbers in a node and record numbers in a leaf; Counts
// is filled for nodes only, with zeros when the index has NoCount.
struct Page {
    uint8_t Kind = 0;
    uint16_t Count = 0;
    int32_t Prev = 0, Next = 0;
    std::vector<Bytes> Keys;
    std::vector<int32_t> Refs, Counts;
};

// Page n starts at byte 4096 * n, and its entries start 13 bytes in. Keys come back expanded to
// the full KeySize whatever the leaf form.
inline Page ReadPage(const Bytes& file, int32_t n, const Index& x) {
    const size_t at = 4096 * static_cast<size_t>(n);
    Page p;
    p.Kind = file.at(at);
    p.Count = U16(file, at + 1);
    p.Prev = I32(file, at + 3);
    p.Next = I32(file, at + 7);
    const int K = x.KeySize;
    size_t pos = at + 13;
    Bytes prev;
    // Keys of a non-unique index end in a 4-byte tail, which the compressed forms treat apart from
    // the body.
    const bool tail = !x.Unique;
    const int body = tail ? K - 4 : K;
    for (int i = 0; i < p.Count; ++i) {
        Bytes key(static_cast<size_t>(K), 0);
        // Kinds 0 and 1 are nodes, whose keys are stored whole even when the leaves are
        // compressed. With K = 20 an entry takes 28 bytes, or 24 without counts.
        if (p.Kind == 0 || p.Kind == 1) {
            std::memcpy(key.data(), &file.at(pos), static_cast<size_t>(K));
            p.Refs.push_back(I32(file, pos + K));
            p.Counts.push_back(x.NoCount ? 0 : I32(file, pos + K + 4));
            pos += static_cast<size_t>(K) + (x.NoCount ? 4 : 8);
        } else if (x.Compression == 0) {
            std::memcpy(key.data(), &file.at(pos), static_cast<size_t>(K));
            p.Refs.push_back(I32(file, pos + K));
            pos += static_cast<size_t>(K) + 4;
        } else {
            int pre = 0, trail = 0;
            if (x.Compression == 1 || x.Compression == 3) pre = file.at(pos++);
            if (x.Compression == 2 || x.Compression == 3) trail = file.at(pos++);
            // The first key has no predecessor to copy from, so its prefix byte is consumed but
            // ignored.
            if (i == 0) pre = 0;
            if (pre > 0) std::memcpy(key.data(), prev.data(), static_cast<size_t>(pre));
            // Here the rest of the key is stored as is. In form 3, K - pre < 5 means the shared
            // prefix already covers the whole body and perhaps part of the tail, so no trimmed
            // bytes are left to restore.
            if (x.Compression == 1 || (x.Compression == 3 && tail && K - pre < 5)) {
                std::memcpy(key.data() + pre, &file.at(pos), static_cast<size_t>(K - pre));
                pos += static_cast<size_t>(K - pre);
            } else {
                // The trimmed bytes keep the zeros the key was created with. With K = 24 and a
                // tail, body is 20; pre = 6 and trail = 9 leave 5 stored bytes for positions 6 to
                // 10, zeros at 11 to 19, and the tail at 20 to 23.
                const int n = body - pre - trail;
                std::memcpy(key.data() + pre, &file.at(pos), static_cast<size_t>(n));
                pos += static_cast<size_t>(n);
                if (tail) {
                    std::memcpy(key.data() + body, &file.at(pos), 4);
                    pos += 4;
                }
            }
            p.Refs.push_back(I32(file, pos));
            pos += 4;
        }
        // The next prefix refers to the expanded key, not to its stored bytes.
        prev = key;
        p.Keys.push_back(key);
    }
    EXPECT_LE(pos, at + 4096) << "page " << n;
    return p;
}

// The leaf entries under page n (depth-first), with the checks of the shape.
inline int32_t WalkTree(const Bytes& file, int32_t n, Index& x, bool root, const Bytes* parentKey,
                        std::vector<std::vector<int32_t>>& levels, size_t depth) {
    EXPECT_TRUE(x.Pages.insert(n).second) << x.Name << ": page " << n << " twice";
    const Page p = ReadPage(file, n, x);
    if (levels.size() <= depth) levels.emplace_back();
    // Children are visited left to right, so each level lists its pages in key order, ready for
    // the link check in ReadIndexes.
    levels[depth].push_back(n);
    EXPECT_GT(p.Count, 0) << x.Name << ": empty page " << n;
    // Kind 0 is a root with children and kind 3 a root that is itself a leaf; below the root, 1 is
    // a node and 2 a leaf.
    if (root) {
        EXPECT_TRUE(p.Kind == 0 || p.Kind == 3) << x.Name << ": root kind";
    } else {
        EXPECT_TRUE(p.Kind == 1 || p.Kind == 2) << x.Name << ": kind of " << n;
    }
    if (parentKey && !p.Keys.empty()) {
        EXPECT_EQ(*parentKey, p.Keys[0]) << x.Name << ": separator of " << n;
    }
    if (p.Kind == 2 || p.Kind == 3) {
        for (size_t i = 0; i < p.Keys.size(); ++i) x.Entries.emplace_back(p.Keys[i], p.Refs[i]);
        return p.Count;
    }
    int32_t total = 0;
    for (size_t i = 0; i < p.Keys.size(); ++i) {
        const int32_t below = WalkTree(file, p.Refs[i], x, false, &p.Keys[i], levels, depth + 1);
        if (!x.NoCount) {
            EXPECT_EQ(p.Counts[i], below) << x.Name << ": count " << i << " of page " << n;
        }
        // Adds the entries actually found, not the stored count, so a wrong count is reported
        // where it stands and doesn't spread to the parents.
        total += below;
    }
    return total;
}

inline IndexFile ReadIndexes(const std::string& path) {
    const Bytes file = ReadFile(path);
    IndexFile f;
    f.NextPage = I32(file, 9);
    f.SecondaryCount = file.at(13);
    f.RecordCount = I32(file, 3974);
    // NextPage includes the header page 0: a value of 5 means 20480 bytes and usable pages 1 to 4.
    EXPECT_EQ(file.size(), 4096u * static_cast<size_t>(f.NextPage)) << "file length";
    std::vector<int> slots;
    if (file.at(3978) == 0) slots.push_back(0);
    for (int s = 1; s <= f.SecondaryCount; ++s) slots.push_back(s);
    slots.push_back(31);
    if (file.at(14 + 120 * 32 + 37) > 0) slots.push_back(32);
    // The 33 descriptors of 120 bytes fill bytes 14 to 3973, right up to the record count at 3974.
    for (int s = 0; s < 33; ++s) {
        const size_t d = 14 + 120 * static_cast<size_t>(s);
        // Every slot's free chain (a deleted index's chain stays with its
        // slot for the next index added there).
        for (int32_t free = I32(file, d + 90), guard = 0; free != 0 && guard < f.NextPage; ++guard) {
            // One set serves all slots, so a page in two chains fails as well as a chain that
            // loops; guard ends such a loop after NextPage steps.
            EXPECT_TRUE(f.FreePages.insert(free).second) << "free page " << free << " twice";
            EXPECT_EQ(U16(file, 4096 * static_cast<size_t>(free) + 1), 0) << "free page " << free << " has entries";
            free = I32(file, 4096 * static_cast<size_t>(free) + 7);
        }
    }
    for (int s : slots) {
        const size_t d = 14 + 120 * static_cast<size_t>(s);
        Index x;
        x.Name.assign(reinterpret_cast<const char*>(&file.at(d + 1)), std::min<size_t>(file.at(d), 30));
        x.KeySize = U16(file, d + 31);
        x.Unique = file.at(d + 35) != 0;
        x.Compression = file.at(d + 36);
        x.NoCount = file.at(d + 100) != 0 || s == 32;  // the text index's nodes carry no counts
        x.Root = I32(file, d + 86);
        x.FreeHead = I32(file, d + 90);
        for (int32_t p = I32(file, d + 96), guard = 0; p != 0 && guard < f.NextPage; ++guard) {
            const size_t at = 4096 * static_cast<size_t>(p);
            EXPECT_EQ(file.at(at), 4) << x.Name << ": data page " << p << " kind";
            EXPECT_TRUE(x.DataPages.insert(p).second) << x.Name << ": data page " << p << " twice";
            // Takes everything after the page header, so Data grows by 4083 bytes per page.
            x.Data.insert(x.Data.end(), file.begin() + static_cast<long>(at + 13), file.begin() + static_cast<long>(at + 4096));
            p = I32(file, at + 7);
        }
        // Root 0 means no tree: Entries and Pages stay empty.
        if (x.Root != 0) {
            std::vector<std::vector<int32_t>> levels;
            WalkTree(file, x.Root, x, true, nullptr, levels, 0);
            // Links are checked only after the walk, as a neighbour may hang under another parent.
            // For a level 7, 3, 9, page 3 must have prev 7 and next 9, and the outer links must be
            // 0.
            for (const auto& level : levels) {
                for (size_t i = 0; i < level.size(); ++i) {
                    const size_t at = 4096 * static_cast<size_t>(level[i]);
                    EXPECT_EQ(I32(file, at + 3), i == 0 ? 0 : level[i - 1]) << x.Name << ": prev of " << level[i];
                    EXPECT_EQ(I32(file, at + 7), i + 1 == level.size() ? 0 : level[i + 1])
                        << x.Name << ": next of " << level[i];
                }
            }
        }
        f.Slots[s] = x;
    }
    return f;
}

// The content of a blob from its first block (the chain's total size is in
// the first block's header).
inline Bytes ReadBlob(const Bytes& blb, int32_t blockSize, int32_t first, int32_t owner) {
    Bytes out;
    const size_t data = static_cast<size_t>(blockSize) - fixtures::kBlockHeaderSize;
    // Stays -1 until a block is read, so first must not be 0: the size check at the end would
    // compare 0 with -1 and fail.
    int32_t size = -1;
    for (int32_t n = first, guard = 0; n != 0 && guard < 1000000; ++guard) {
        // Blocks are numbered from 1, since 0 ends the chain; block 3 starts two block sizes after
        // the file header.
        const size_t at = fixtures::kBlobHeaderSize + static_cast<size_t>(n - 1) * blockSize;
        if (size < 0) size = I32(blb, at + 14);
        EXPECT_EQ(I32(blb, at + 10), owner) << "owner of block " << n;
        const uint16_t used = U16(blb, at + 8);
        EXPECT_LE(used, data);
        out.insert(out.end(), blb.begin() + static_cast<std::ptrdiff_t>(at + fixtures::kBlockHeaderSize),
                   blb.begin() + static_cast<std::ptrdiff_t>(at + fixtures::kBlockHeaderSize + used));
        n = I32(blb, at + 4);
    }
    EXPECT_EQ(static_cast<int32_t>(out.size()), size);
    return out;
}

}  // namespace korund::formatreader
