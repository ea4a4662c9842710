#pragma once
// An index file read back from its documented layout, independently of the
// engine's own readers: the header's descriptor slots, the pages, the trees
// of the uncompressed indexes and the free chains. Unencrypted files only.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"

namespace korund::fixtures {

inline uint16_t GetU16(const Bytes& b, size_t off) { return static_cast<uint16_t>(b[off] | (b[off + 1] << 8)); }
inline int32_t GetI32(const Bytes& b, size_t off) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
                                (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24));
}

struct IdxSlotView {
    std::string name;
    uint16_t keySize = 0;
    bool unique = false;
    uint8_t compression = 0;
    int32_t root = 0;
    int32_t freeHead = 0;
    int32_t dataPage = 0;
    bool noCount = false;
    bool temporary = false;
};

struct IdxPageView {
    uint8_t kind = 0;
    uint16_t count = 0;
    int32_t prev = 0;
    int32_t next = 0;
    uint16_t packedSize = 0;
    size_t offset = 0;  // of the page in the file
};

class IdxReader {
public:
    explicit IdxReader(Bytes file) : file_(std::move(file)) {}

    bool WholePages() const { return !file_.empty() && file_.size() % kIdxPageSize == 0; }
    int32_t NextPage() const { return GetI32(file_, 9); }
    int32_t PageCount() const { return static_cast<int32_t>(file_.size() / kIdxPageSize) - 1; }
    uint8_t SecondaryCount() const { return file_[13]; }
    int32_t RecordCount() const { return GetI32(file_, 3974); }
    bool NoPrimaryKey() const { return file_[3978] != 0; }

    IdxSlotView Slot(int n) const {
        const size_t d = 14 + kIdxDescSize * static_cast<size_t>(n);
        IdxSlotView s;
        s.name.assign(reinterpret_cast<const char*>(&file_[d + 1]), std::min<size_t>(file_[d], 30));
        s.keySize = GetU16(file_, d + 31);
        s.unique = file_[d + 35] != 0;
        s.compression = file_[d + 36];
        s.root = GetI32(file_, d + 86);
        s.freeHead = GetI32(file_, d + 90);
        s.dataPage = GetI32(file_, d + 96);
        s.noCount = file_[d + 100] != 0;
        s.temporary = file_[d + 101] != 0;
        return s;
    }

    IdxPageView Page(int32_t n) const {
        IdxPageView p;
        p.offset = kIdxPageSize * static_cast<size_t>(n);
        if (n < 1 || p.offset + kIdxPageSize > file_.size()) {
            ADD_FAILURE() << "page " << n << " outside the file";
            p.offset = 0;
            return p;
        }
        p.kind = file_[p.offset];
        p.count = GetU16(file_, p.offset + 1);
        p.prev = GetI32(file_, p.offset + 3);
        p.next = GetI32(file_, p.offset + 7);
        p.packedSize = GetU16(file_, p.offset + 11);
        return p;
    }

    // The pages of an uncompressed index's tree from its root, and the
    // record numbers of its leaves in key order. Fails the test on a page
    // outside the file, a page met twice or a kind out of place.
    std::vector<int32_t> Tree(int slot, std::vector<int32_t>* records = nullptr) const {
        const IdxSlotView s = Slot(slot);
        std::vector<int32_t> pages;
        if (s.root == 0) return pages;
        EXPECT_EQ(s.compression, 0) << "only uncompressed trees are read";
        const bool counts = slot != 32 && !s.noCount;
        std::set<int32_t> seen;
        Walk(s, counts, s.root, true, seen, pages, records);
        return pages;
    }

    // The free chain of a slot; every page on it must show 0 entries.
    std::vector<int32_t> FreeChain(int slot) const {
        std::vector<int32_t> pages;
        std::set<int32_t> seen;
        for (int32_t n = Slot(slot).freeHead; n != 0;) {
            if (!seen.insert(n).second) {
                ADD_FAILURE() << "free chain of slot " << slot << " loops at page " << n;
                break;
            }
            const IdxPageView p = Page(n);
            if (p.offset == 0) break;
            EXPECT_EQ(p.count, 0) << "free page " << n << " of slot " << slot << " still counts entries";
            pages.push_back(n);
            n = p.next;
        }
        return pages;
    }

    // Every page of the file belongs to exactly one tree or free chain of
    // the slots given (pages of data-page chains are not looked at).
    void ExpectEveryPageAccountedFor(const std::vector<int>& slots) const {
        std::map<int32_t, int> owner;
        auto claim = [&](int32_t page, int slot) {
            auto [it, fresh] = owner.emplace(page, slot);
            EXPECT_TRUE(fresh) << "page " << page << " belongs to slot " << it->second << " and slot " << slot;
        };
        for (int s : slots) {
            for (int32_t p : Tree(s)) claim(p, s);
            for (int32_t p : FreeChain(s)) claim(p, s);
        }
        EXPECT_EQ(NextPage() - 1, PageCount());
        for (int32_t n = 1; n <= PageCount(); ++n) EXPECT_TRUE(owner.count(n)) << "page " << n << " is lost";
    }

private:
    void Walk(const IdxSlotView& s, bool counts, int32_t n, bool root, std::set<int32_t>& seen,
              std::vector<int32_t>& pages, std::vector<int32_t>* records) const {
        if (!seen.insert(n).second) {
            ADD_FAILURE() << "page " << n << " met twice";
            return;
        }
        const IdxPageView p = Page(n);
        if (p.offset == 0) return;
        pages.push_back(n);
        const bool leaf = p.kind == 2 || p.kind == 3;
        const bool node = p.kind == 0 || p.kind == 1;
        EXPECT_TRUE(leaf || node) << "page " << n << " of kind " << int(p.kind) << " in a tree";
        EXPECT_EQ(p.kind == 0 || p.kind == 3, root) << "page " << n;
        const size_t stride = s.keySize + 4 + (node && counts ? 4 : 0);
        EXPECT_LE(p.count * stride, kPageDataSize) << "page " << n;
        for (size_t i = 0; i < p.count && (i + 1) * stride <= kPageDataSize; ++i) {
            const int32_t ref = GetI32(file_, p.offset + kPageHeaderSize + i * stride + s.keySize);
            if (leaf) {
                if (records) records->push_back(ref);
            } else {
                Walk(s, counts, ref, false, seen, pages, records);
            }
        }
    }

    Bytes file_;
};

}  // namespace korund::fixtures
