/*
 * Gathers rows into one record per group: records, keys and hashes lie in parallel arrays indexed
 * by group number, and an open hash table leads from a key's hash to that number. Applies has to
 * hold before a fold is constructed, as the constructor uses the result table unchecked. Each row
 * is built in Row() and folded by Add; once Add returns true, Drain hands the records out and
 * empties the arrays for the next round.
 */
#include "engine/sql/sqlgroupfold.h"

#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/sql/bytehash.h"
#include "engine/sql/dataquery.h"
#include "engine/storage/datatable.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

namespace {

// A power of two, and doubling keeps it one, because size - 1 serves as the mask of the probe.
constexpr size_t FirstTableSize = 1024;

TDataFile& ResultFile(const TDataQuery& query) { return query.ResultCursor->Table()->DataFile(); }

}  // namespace

bool TGroupFold::Applies(const TDataQuery& query) {
    if (!query.HasGroupBy || query.GroupBy.empty() || query.Distinct || query.HasBlobColumns) return false;
    if (!query.ResultCursor || !query.ResultCursor->Table()) return false;
    const bool locale = ResultFile(query).LanguageId() != 0;
    for (const auto& item : query.GroupBy) {
        if (item->ResultNumber <= 0 || item->ResultNumber > query.ResultCursor->FieldCount()) return false;
        const TFieldDesc& d = query.ResultCursor->FieldDescriptor(item->ResultNumber);
        if (d.IsAutoInc()) return false;
        if (locale && d.FieldType == ftString) return false;
    }
    return true;
}

TGroupFold::TGroupFold(TDataQuery& query)
    : query_(query), sorter_(ResultFile(query), query.GroupBySortSpec(-1)) {
    rowSize_ = query.ResultCursor->RecordSize();
    keySize_ = static_cast<size_t>(sorter_.KeyLength());
    row_.assign(rowSize_, 0);
    // Sized before the record id is taken off, since BuildSortKey writes the whole key here.
    key_.assign(keySize_, 0);
    // The record id behind the fields is no part of a group's key.
    keySize_ -= RecordIdKeySize;
    table_.assign(FirstTableSize, 0);
    query_.PlanFoldSteps();
}

bool TGroupFold::Add() {
    sorter_.BuildSortKey(row_.data(), key_.data());
    const uint64_t hash = HashBytes(key_.data(), keySize_);
    const size_t mask = table_.size() - 1;
    size_t at = static_cast<size_t>(hash) & mask;
    for (; table_[at] != 0; at = (at + 1) & mask) {
        const size_t group = table_[at] - 1;
        if (hashes_[group] != hash || std::memcmp(keys_.data() + group * keySize_, key_.data(), keySize_) != 0)
            continue;
        query_.AggregateRecord(/*first=*/false, row_.data(), rows_.data() + group * rowSize_);
        return false;
    }
    const size_t group = count_++;
    rows_.insert(rows_.end(), row_.begin(), row_.end());
    keys_.insert(keys_.end(), key_.begin(), key_.begin() + static_cast<std::ptrdiff_t>(keySize_));
    hashes_.push_back(hash);
    table_[at] = static_cast<uint32_t>(group + 1);
    // Each group starts on its own: RUNSUM goes from group to group only in
    // the sort that orders them.
    query_.FirstGroup = true;
    // Taken only after the insert, which may have moved rows_.
    uint8_t* record = rows_.data() + group * rowSize_;
    query_.AggregateRecord(/*first=*/true, record, record);
    // The 513th group doubles the 1024 places, so the probe always meets a free one.
    if (count_ * 2 > table_.size()) Grow();
    // Only a new group adds bytes, so the limit is tested here alone.
    return Bytes() >= query_.GroupFoldBytes;
}

// The groups are known to differ, so their stored hashes place them without comparing keys.
void TGroupFold::Grow() {
    std::vector<uint32_t> table(table_.size() * 2, 0);
    const size_t mask = table.size() - 1;
    for (size_t group = 0; group < count_; ++group) {
        size_t at = static_cast<size_t>(hashes_[group]) & mask;
        while (table[at] != 0) at = (at + 1) & mask;
        table[at] = static_cast<uint32_t>(group + 1);
    }
    table_.swap(table);
}

// Counts the bytes in use, not the vectors' capacity.
size_t TGroupFold::Bytes() const {
    return count_ * (rowSize_ + keySize_ + sizeof(uint64_t)) + table_.size() * sizeof(uint32_t);
}

void TGroupFold::Clear() {
    count_ = 0;
    rows_.clear();
    keys_.clear();
    hashes_.clear();
    table_.assign(FirstTableSize, 0);
}

}  // namespace korund
