#pragma once
// Filters of a table cursor and the key ranges their record sets come from.
//
// A filter is a boolean condition over the table's fields (a prepared
// expression tree) or a call-back that its owner answers record by record.
// An active filter owns the set of record numbers that satisfy it; the
// cursor's visible set is the intersection of the active filters' sets with
// the active (not deleted) records and, with a range, the records inside the
// range. The cursor's side (adding, dropping, activating filters, the
// optimiser, the upkeep of the sets on writes, navigation through the
// visible set) lives in filter.cpp; how a condition becomes a record set,
// from index ranges or by reading records, in filterindex.cpp.
//
// Threads: a filter belongs to its cursor and is used by the cursor's calls
// one at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/cursor/exptoken.h"
#include "engine/storage/bitmaps.h"

namespace korund {

class TCompiledExpression;  // engine/cursor/expcompiled.h
class TDataCursor;

// Answers whether a record passes: (user data, cursor, record buffer, record
// number) gives true to keep the record.
using TFilterCallback = std::function<bool(void* userData, TDataCursor& cursor, const uint8_t* record,
                                           int32_t recordNumber)>;

// One end of a key range over the first Length bytes of Key, in the order of
// the current index (descending indexes included). Length 0: no bound, the
// range runs to that end of the index.
struct TKeyBound {
    std::vector<uint8_t> Key;
    int Length = 0;
    bool Inclusive = true;
    bool Bounded() const { return Length > 0; }
};

// The keys from Low to High in index order.
struct TKeyRange {
    TKeyBound Low;
    TKeyBound High;
};

// How far indexes compute a condition.
enum TOptimizeLevel : uint8_t {
    olScan = 0,     // evaluated by reading records
    olPartly = 1,   // partly through indexes
    olIndexed = 2,  // wholly through indexes
};

// What an index answers of one condition node: a test of the first field of
// index Index (the column), with the node's comparison code (1 and 2 the
// null tests, 3 to 8, 33 and 44 the value lists, 41 and 42 BETWEEN), the
// constants it compares with and, for string comparisons, the prefix length
// and whether the index's keys are upper-cased.
struct TIndexCondition {
    const TExpToken* Column = nullptr;
    uint8_t Code = 0;
    bool CaseInsensitive = false;
    int32_t PrefixLength = 0;
    std::vector<const TExpToken*> Values;
    uint8_t Index = 0;
    // The index's keys give more records than the condition holds for (a
    // case-sensitive text through a case-insensitive index): each one is
    // tested.
    bool Candidates = false;
    // The values of an IN (SELECT ...), which Values point into.
    std::vector<TExpTokenPtr> SubQueryValues;

    // Every member to its first value; the lists keep their room.
    void Reset() {
        Column = nullptr;
        Code = 0;
        CaseInsensitive = false;
        PrefixLength = 0;
        Values.clear();
        Index = 0;
        Candidates = false;
        SubQueryValues.clear();
    }
};

class TFilter {
public:
    // A condition filter (expression set, owned when ownsExpression) or a
    // call-back filter (callback set, expression none). New filters are
    // inactive.
    TFilter(TDataCursor& cursor, TExpToken* expression, bool ownsExpression, void* callbackData,
            TFilterCallback callback, bool largeSetRules, bool estimateCounts, bool afterOthers);
    ~TFilter();
    TFilter(const TFilter&) = delete;
    TFilter& operator=(const TFilter&) = delete;

    TDataCursor& Cursor;
    bool OwnsExpression;
    TExpToken* Expression;
    void* CallbackData;
    TFilterCallback Callback;
    // Valid while the filter is active; the sets cover records 1 to the
    // table's record-slot count.
    std::unique_ptr<TRecordsBitmap> RecordSet;
    bool Active = false;
    bool IsCallback;
    uint8_t OptimizeLevel = olScan;
    bool AfterOthers;
    bool EstimateCounts;
    bool LargeSetRules;
    int32_t Handle = 0;

    // Computes the set from the starting set in it: only records already in
    // it are tested where records have to be read.
    void BuildRecordSet(bool& retry);
    // After record n was written: its bit (the set grown when needed) and
    // the test of the record.
    void RecordAdded(int32_t n, const uint8_t* record);
    void RecordRemoved(int32_t n);
    // Takes the new tree (freeing the old one when owned) and optimises it
    // without estimates and without the large-set rule.
    void SetExpression(TExpToken* expression);
    void Activate() { Active = true; }
    void Deactivate() { Active = false; }
    // Whether the record passes the filter.
    bool TestRecord(const uint8_t* record, int32_t n);
    // Whether a condition of the filter's expression (the root or a node
    // below it) holds for a record buffer of the table (nullptr: a record
    // of NULLs). The one place where filter conditions are evaluated: the
    // condition of a scan runs its compiled form, any other the tree.
    bool TestCondition(const TExpToken& condition, const uint8_t* record);
    // The condition compiled for records of the cursor's table: its Test
    // gives what TestCondition gives. It keeps references to the condition
    // and to the cursor.
    std::unique_ptr<TCompiledExpression> CompileCondition(const TExpToken& condition) const;
    // A scan tests record after record against one condition: compiled
    // once when the scan starts (BeginScan) and dropped when it ends
    // (EndScan), as the tree may be reordered or replaced between scans.
    void BeginScan(const TExpToken& condition);
    void EndScan();

    // ---- Evaluation into record sets (filterindex.cpp) ----
    // set: the candidates in, the node's records out (exact on the
    // candidates; records outside them may be set). parentCode 10 (AND):
    // where records are read, only the candidates are.
    void EvaluateIntoBitmap(TRecordsBitmap& set, TExpToken& node, bool& retry, uint8_t parentCode);
    bool UseIndex(uint8_t level, int32_t cost, const TRecordsBitmap& candidates) const;
    void CallbackIntoBitmap(TRecordsBitmap& set, TExpToken* node, bool& retry, uint8_t mode);

private:
    TExpTokenPtr owned_;
    const TExpToken* scanCondition_ = nullptr;
    std::unique_ptr<TCompiledExpression> scanProgram_;
};

// A copy of a filter's tree for another cursor: its nodes read from that one.
void SetSourceCursors(TExpToken* tree, TDataCursor* cursor);

}  // namespace korund
