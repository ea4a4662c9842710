#pragma once
// The keys of one index gathered from a table's records, for building its
// tree bottom-up (TBTree::BuildSorted) instead of inserting them one by one:
// the keys (the index's key size each) with the numbers of their records,
// put in index order with equal keys in record order, the runs of equal keys
// a unique index refuses, and the build that leaves refused records out.
//
// Beyond a budget of memory the keys gathered so far are sorted and written
// to a run file (".TMP" in the session's private directory, of the table's
// kind, scrambled for an encrypted table); the runs are merged as the keys
// are read in order. The run files go with the object.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree.h"

namespace korund {

// Most bytes the keys of an index build keep in memory (TIndexKeys::
// BytesPerKey each); more go to run files.
inline constexpr size_t MaxSortedIndexKeyBytes = size_t{256} << 20;

class TIndexKeys {
public:
    // byteOrder: the index compares its keys byte by byte (reversed when
    // descending), as every index of a table without a locale does; the
    // sort then needs no call of the comparison.
    TIndexKeys(size_t keySize, bool byteOrder, bool descending);
    ~TIndexKeys();
    TIndexKeys(TIndexKeys&&) noexcept;
    TIndexKeys& operator=(TIndexKeys&&) noexcept;

    // Keys beyond budget bytes go to run files in directory.
    void SpillTo(std::string directory, bool inMemory, bool scrambled, size_t budget);
    void Reserve(size_t count);
    // Keys come in rising record order. True when the keys in memory reach
    // the budget: Spill should follow.
    bool Add(const uint8_t* key, int32_t recordNumber);
    // The keys in memory sorted (by compare) into a new run file.
    void Spill(const IKeyCompare& compare);
    size_t Count() const { return records_.size() + spilled_; }
    size_t Runs() const { return runs_.size(); }
    // Bytes a key takes while it waits for its tree (key, number, order).
    static size_t BytesPerKey(size_t keySize) { return keySize + 16; }

    // Puts the keys in index order; equal keys in the order of their record
    // numbers. compare must outlive the reads below.
    void Sort(const IKeyCompare& compare);
    // After Sort: the record numbers of every run of two or more equal
    // keys, lowest first.
    void ForEachEqualRun(const std::function<void(const int32_t*, size_t)>& run);
    // After Sort: the keys into the tree, which must be empty; refused(n)
    // leaves record n out.
    void Build(TBTree& tree, const std::function<bool(int32_t)>& refused = {});

private:
    struct TSortItem {
        uint64_t Digits;
        uint32_t Index;
    };
    // Sorts n keys by their bytes from offset on (byte order).
    void SortRun(TSortItem* items, TSortItem* work, size_t n, size_t offset) const;
    // Sorts by Digits, keeping the order of equal ones.
    static void RadixSort(TSortItem* items, TSortItem* work, size_t n);
    class TRun;
    class TReader;
    const uint8_t* Key(uint32_t i) const { return keys_.data() + static_cast<size_t>(i) * keySize_; }
    bool Equal(const uint8_t* a, const uint8_t* b) const;
    // The keys in memory in order (order_).
    void SortInMemory(const IKeyCompare& compare);

    size_t keySize_;
    bool byteOrder_;
    bool descending_;
    std::vector<uint8_t> keys_;
    std::vector<int32_t> records_;
    std::vector<uint32_t> order_;
    const IKeyCompare* compare_ = nullptr;
    // Spilling: where, and the runs written.
    std::string directory_;
    bool inMemory_ = false;
    bool scrambled_ = false;
    size_t budget_ = 0;
    size_t spilled_ = 0;
    unsigned runNames_ = 0;
    std::vector<std::unique_ptr<TRun>> runs_;
};

}  // namespace korund
