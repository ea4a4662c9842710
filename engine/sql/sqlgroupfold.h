#pragma once
// GROUP BY folded while the select loop makes its rows: every row goes into
// the record of its group in a hash table of the groups (keyed by the bytes
// the grouping sort orders by), so that the result table receives one
// record per group instead of one per row. When the groups outgrow their
// memory they are handed out as they stand and the fold starts anew; the
// grouping sort then merges the records of one key.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/datasort.h"

namespace korund {

class TDataQuery;

class TGroupFold {
public:
    // Whether the query's groups can be told apart by their key bytes alone
    // (no text group column under a locale's collation, no auto-increment
    // group column) and its rows carry no BLOBs.
    static bool Applies(const TDataQuery& query);

    explicit TGroupFold(TDataQuery& query);

    // The result record to build the next row in.
    uint8_t* Row() { return row_.data(); }
    // Folds Row() into its group; true when the groups fill their memory.
    bool Add();
    // Hands every group record out in the order the groups began, then
    // empties the fold.
    template <class Take>
    void Drain(Take take) {
        for (size_t i = 0; i < count_; ++i) take(rows_.data() + i * rowSize_);
        Clear();
    }
    size_t Groups() const { return count_; }

private:
    void Clear();
    void Grow();
    size_t Bytes() const;

    TDataQuery& query_;
    TDataSorter sorter_;
    size_t rowSize_ = 0;
    size_t keySize_ = 0;
    std::vector<uint8_t> row_;
    std::vector<uint8_t> key_;
    std::vector<uint8_t> rows_;
    std::vector<uint8_t> keys_;
    std::vector<uint64_t> hashes_;
    // Open addressing: group number + 1, 0 for a free place.
    std::vector<uint32_t> table_;
    size_t count_ = 0;
};

}  // namespace korund
