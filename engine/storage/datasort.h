#pragma once
// Sorting a data file: the SQL engine builds its materialised results as
// ordinary tables and then puts them in order, removes duplicate rows
// (DISTINCT), folds rows into groups with aggregate values (GROUP BY with
// HAVING) and stops after a number of rows (TOP). The sort rewrites the data
// file's slots in key order from slot 1 and renumbers them: every written
// record gets record number and record id equal to its output position. The
// caller rebuilds the indexes afterwards.
//
// The sort key of a record is, per sort field, the field's null-flag byte and
// the field's key bytes (order-preserving, keys.h; descending fields inverted
// when the table has no locale), followed by the record id as a 4-byte key.
// Records with equal sort fields therefore keep their record-id order.
//
// When every slot is in the record cache the records are sorted in memory.
// Otherwise the slots are read in runs of at most min(DataCacheCount,
// 1 MB div record size) records, each run is sorted and written to a ".TMP"
// file of the data file's kind (disk or memory) in the session's private
// directory, and the runs are merged through a heap. No more run files are
// open at once than the process's descriptor limit allows: beyond that the
// runs are merged in passes.
//
// Free slots never take part: the rewritten file holds only live records
// and its free-slot chain is empty.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/datafile.h"
#include "engine/storage/descriptors.h"

namespace korund {

// An aggregate routine of the SQL engine, called on slot images as
// callback(query, flag, first row, second row).
using TSortCallback = std::function<bool(void* query, bool flag, uint8_t* first, uint8_t* second)>;

// Slot bytes a run takes at most (one read and one write per run).
inline constexpr int32_t SortRunBytes = 1048576;
// Most sort fields.
inline constexpr int MaxSortFields = 1024;
// Extension of the run files.
inline constexpr const char* SortRunExtension = ".TMP";

struct TSortSpec {
    // The sort fields (descriptors of the table's fields, each carrying its
    // Descending flag).
    std::vector<TFieldDesc> Fields;
    // The most rows to keep; negative means no limit.
    int32_t Limit = -1;
    // accumulate(query, new group, source, target): folds a record into a
    // group row or starts a group row. Grouping is on with its switch.
    TSortCallback Accumulate;
    bool UseAccumulate = false;
    // finalize(query, false, row, row): completes a group row.
    TSortCallback Finalize;
    bool UseFinalize = false;
    // having(query, false, row, row): whether a finished group row is kept.
    TSortCallback Having;
    bool UseHaving = false;
    void* Query = nullptr;
    // Drop records whose sort fields equal those of the previous output row.
    bool Distinct = false;
    // String keys are built upper-cased.
    bool CaseInsensitive = false;
    // Most run files merged at once; 0 takes it from the process's
    // descriptor limit (tests set it to force merge passes).
    int MaxMergeWidth = 0;
};

struct TSortResult {
    int32_t Rows = 0;           // records in the rewritten file
    bool External = false;      // sorted through run files
    int32_t Runs = 0;           // run files written by the first phase
    int32_t MergePasses = 0;    // merges into intermediate run files
    bool CountChanged = false;  // the file's slot count changed
};

// The sort of one data file. The file must be open; its owner gives the
// cache settings and the private directory.
class TDataSorter {
public:
    TDataSorter(TDataFile& file, const TSortSpec& spec);

    // Key length: sum over the sort fields of (key size + 1), plus 4.
    int32_t KeyLength() const { return keyLength_; }
    // Keys compare byte by byte (a table without a locale).
    bool BytewiseKeys() const { return languageId_ == 0; }
    // The key of one slot image (unscrambled) into key (KeyLength bytes).
    void BuildSortKey(const uint8_t* slot, uint8_t* key) const;
    // -1, 0, 1. Without wholeKey the trailing record id is left out.
    int CompareSortKeys(const uint8_t* a, const uint8_t* b, bool wholeKey) const;

    // Rewrites the file. Errors of the file layer and of the call-backs pass
    // through; run files are deleted on every path.
    TSortResult Sort();

private:
    struct FieldPart {
        TFieldDesc Desc;
        uint32_t KeyOffset = 0;  // of the null-flag byte in the key
        uint32_t KeySize = 0;    // key bytes after the null-flag byte
        bool Descending = false;
        bool IsString = false;
        bool AutoInc = false;
    };

    TDataFile& file_;
    TSortSpec spec_;
    std::vector<FieldPart> parts_;
    int32_t keyLength_ = 0;
    int32_t fieldsLength_ = 0;
    uint16_t languageId_ = 0;
    uint16_t sortId_ = 0;

    friend class TSortRun;
    friend class TSortOutput;
};

// TDataSorter(file, spec).Sort().
TSortResult SortRecords(TDataFile& file, const TSortSpec& spec);

// How many run files the process can hold open for one merge, from its
// descriptor limit and the descriptors already open (at least 2).
int SortMergeWidthLimit();

}  // namespace korund
