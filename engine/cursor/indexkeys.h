#pragma once
// The keys of one index gathered from a table's records, for building its
// tree bottom-up (TBTree::BuildSorted) instead of inserting them one by one:
// the keys (the index's key size each) with the numbers of their records,
// put in index order with equal keys in record order, the runs of equal keys
// a unique index refuses, and the build that leaves refused records out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/btree.h"

namespace korund {

// Most bytes the keys of an index build may take in memory
// (TIndexKeys::BytesPerKey each); a larger build inserts its keys one by one.
inline constexpr size_t MaxSortedIndexKeyBytes = size_t{256} << 20;

class TIndexKeys {
public:
    // byteOrder: the index compares its keys byte by byte (reversed when
    // descending), as every index of a table without a locale does; the
    // sort then needs no call of the comparison.
    TIndexKeys(size_t keySize, bool byteOrder, bool descending)
        : keySize_(keySize), byteOrder_(byteOrder), descending_(descending) {}

    void Reserve(size_t count);
    // Keys come in rising record order.
    void Add(const uint8_t* key, int32_t recordNumber);
    size_t Count() const { return records_.size(); }
    // Bytes a key takes while it waits for its tree (key, number, order).
    static size_t BytesPerKey(size_t keySize) { return keySize + 16; }

    // Puts the keys in index order; equal keys in the order of their record
    // numbers.
    void Sort(const IKeyCompare& compare);
    // After Sort: the record numbers of every run of two or more equal
    // keys, lowest first.
    void ForEachEqualRun(const IKeyCompare& compare, const std::function<void(const int32_t*, size_t)>& run) const;
    // After Sort: the keys into the tree, which must be empty; refused(n)
    // leaves record n out.
    void Build(TBTree& tree, const std::function<bool(int32_t)>& refused = {}) const;

private:
    struct TSortItem {
        uint64_t Digits;
        uint32_t Index;
    };
    // Sorts n keys by their bytes from offset on (byte order).
    void SortRun(TSortItem* items, TSortItem* work, size_t n, size_t offset) const;
    // Sorts by Digits, keeping the order of equal ones.
    static void RadixSort(TSortItem* items, TSortItem* work, size_t n);
    const uint8_t* Key(uint32_t i) const { return keys_.data() + static_cast<size_t>(i) * keySize_; }
    bool Equal(uint32_t a, uint32_t b, const IKeyCompare& compare) const;

    size_t keySize_;
    bool byteOrder_;
    bool descending_;
    std::vector<uint8_t> keys_;
    std::vector<int32_t> records_;
    std::vector<uint32_t> order_;
};

}  // namespace korund
