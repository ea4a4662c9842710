// Running a SELECT: the row loop that fills a materialised result from the
// joined rows, DISTINCT, ORDER BY, the row limits, UNION merging, WITH LOCKS,
// and the search of a sub-select's result for IN (SELECT ...).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#include "engine/cursor/convert.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/filterprep.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/sqlgroupfold.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sourcereadhold.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/datatable.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

namespace {

// Working value of one column (the longest stored value is 251 bytes).
using TValueBuffer = std::array<uint8_t, 256>;

// Rows cut from the end of a result one by one at most; beyond, the rows
// kept are written again into the emptied result (up to this many bytes).
constexpr int32_t SmallCut = 64;
constexpr size_t MaxKeptRowBytes = size_t{64} << 20;

// The smaller of two row limits (-1: none).
int32_t CombineLimits(int32_t a, int32_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

std::string DatabaseNameOf(const TDataCursor& cursor) {
    return cursor.Database() ? cursor.Database()->GetDatabaseName() : std::string();
}

// Writes a BLOB value whole into field n of a result record.
void WriteResultBlob(TDataCursor& result, int n, uint8_t* record, const uint8_t* data, int32_t size) {
    auto fail = [&](int code) {
        RaiseError(static_cast<uint16_t>(code), {}, {}, DatabaseNameOf(result), result.TableName());
    };
    int32_t existing = 0;
    int rc = result.OpenBlob(n, record, existing);
    if (rc != 0) fail(rc);
    rc = size > 0 ? result.WriteBlob(n, record, size, data, 0) : 0;
    if (rc != 0) fail(rc);
}

// Writes a non-BLOB value or NULL into field n.
void WriteResultValue(TDataCursor& result, int n, uint8_t* record, const uint8_t* value) {
    result.PutField(n, record, value);
}

// How field from of a source record goes into field to of a result record
// byte for byte; BLOBs, auto-increment fields and a result that changes the
// case of a string go the long way.
TDataQuery::TColumnBytes DirectColumnCopy(const TFieldDesc& from, const TFieldDesc& to) {
    TDataQuery::TColumnBytes c;
    if (from.FieldType == ftBlob || to.FieldType == ftBlob || from.IsAutoInc() || to.IsAutoInc()) return c;
    const bool text = to.FieldType == ftString;
    if (text && (to.CharCase != fccNone || to.Size == 0)) return c;
    c.Direct = true;
    c.From = from.NullOffset;
    c.To = to.NullOffset;
    c.FromSize = from.PhysicalSize;
    c.ToSize = to.PhysicalSize;
    c.TextSize = text ? to.Size : 0;
    return c;
}

// The value of the source record as GetField reads it, written into the
// result record as PutField writes it.
void CopyColumnBytes(const TDataQuery::TColumnBytes& c, const uint8_t* source, uint8_t* record) {
    uint8_t* to = record + c.To;
    std::memset(to, 0, 1u + c.ToSize);
    const uint8_t* from = source + c.From;
    if (from[0] == 0) return;
    if (c.TextSize != 0) {
        size_t n = strnlen(reinterpret_cast<const char*>(from + 1), std::min(c.FromSize, c.TextSize));
        while (n > 0 && from[n] == ' ') --n;
        if (n == 0) return;
        std::memcpy(to + 1, from + 1, n);
    } else {
        std::memcpy(to + 1, from + 1, std::min(c.FromSize, c.ToSize));
    }
    to[0] = 1;
}

// An aggregate's input straight from the source's bytes when both fields
// are numbers of up to 8 bytes.
TDataQuery::TColumnBytes AggregateInputCopy(const TResultField& f, const TFieldDesc& from, const TFieldDesc& to) {
    TDataQuery::TColumnBytes c;
    auto number = [](const TFieldDesc& d) {
        return !d.IsAutoInc() && d.FieldType != ftString && d.FieldType != ftBlob && d.FieldType != ftBCD &&
               d.PhysicalSize > 0 && d.PhysicalSize <= 8;
    };
    if (!(f.CountStar || number(from)) || !number(to)) return c;
    c.AggregateInput = true;
    c.CountStar = f.CountStar;
    c.AggregateKind = f.AggregateKind;
    c.SourceType = f.SourceType;
    c.From = from.NullOffset;
    c.To = to.NullOffset;
    c.FromSize = from.PhysicalSize;
    c.ToSize = to.PhysicalSize;
    return c;
}

// What CopySourceColumns does for an aggregate's input of AggregateInputCopy.
void CopyAggregateInput(const TDataQuery::TColumnBytes& c, const uint8_t* source, uint8_t* record) {
    uint8_t* to = record + c.To;
    std::memset(to, 0, 1u + c.ToSize);
    const uint8_t* from = source + c.From;
    if (!c.CountStar && from[0] == 0) return;
    uint8_t value[16] = {};
    if (!c.CountStar) CopyNumberBytes(value, from + 1, c.FromSize);
    PrepareAggregateInput(c.AggregateKind, c.SourceType, value);
    CopyNumberBytes(to + 1, value, c.ToSize);
    to[0] = 1;
}

// The whole field area goes over at once when the columns are the result's
// fields, each a byte copy from the same place and of the same size in the
// source record.
void PlanWholeCopy(TDataQuery::TRecordCopy& copy, const TDataCursor& result) {
    copy.Whole = false;
    if (copy.Columns.empty() || copy.Columns.size() != static_cast<size_t>(result.FieldCount())) return;
    size_t begin = SIZE_MAX, end = 0, covered = 0;
    for (const auto& c : copy.Columns) {
        if (!c.Direct || c.From != c.To || c.FromSize != c.ToSize) return;
        begin = std::min<size_t>(begin, c.To);
        end = std::max<size_t>(end, c.To + 1u + c.ToSize);
        covered += 1u + c.ToSize;
    }
    // The fields lie one behind the other without a gap.
    if (covered != end - begin || end > result.RecordSize()) return;
    copy.Whole = true;
    copy.Begin = static_cast<uint16_t>(begin);
    copy.End = static_cast<uint16_t>(end);
}

// The bytes of a result record of size bytes before and behind the field
// area of a whole copy, cleared as InitRecord would.
void ClearOutsideFields(const TDataQuery::TRecordCopy& copy, uint8_t* record, size_t size) {
    std::memset(record, 0, copy.Begin);
    if (size > copy.End) std::memset(record + copy.End, 0, size - copy.End);
}

// The field area of a source record into a result record of a whole copy,
// the rest of the record cleared (SettleWholeRecord then puts the values
// right).
void CopyWholeRecord(const TDataQuery::TRecordCopy& copy, const uint8_t* source, uint8_t* record, size_t size) {
    ClearOutsideFields(copy, record, size);
    std::memcpy(record + copy.Begin, source + copy.Begin, copy.End - copy.Begin);
}

template <class Word>
Word LoadWord(const uint8_t* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Whether the n bytes at p are all zero. The last word may overlap the one
// before it; fewer than 8 bytes are two words of half the size or less.
bool AllZero(const uint8_t* p, size_t n) {
    if (n >= 8) {
        uint64_t any = 0;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) any |= LoadWord<uint64_t>(p + i);
        if (i < n) any |= LoadWord<uint64_t>(p + n - 8);
        return any == 0;
    }
    if (n >= 4) return (LoadWord<uint32_t>(p) | LoadWord<uint32_t>(p + n - 4)) == 0;
    if (n >= 2) return (LoadWord<uint16_t>(p) | LoadWord<uint16_t>(p + n - 2)) == 0;
    return n == 0 || p[0] == 0;
}

// What CopyColumnBytes does for every column, on the field area copied whole
// from source into record (source may be record itself): bytes under a NULL
// cleared, a flag made 1, strings cut, trimmed and zero-padded (a blank one
// NULL). The checks read the source, not bytes just written.
void SettleWholeRecord(const TDataQuery::TRecordCopy& copy, const uint8_t* source, uint8_t* record) {
    for (const auto& c : copy.Columns) {
        const uint8_t* from = source + c.To;
        uint8_t* at = record + c.To;
        if (from[0] == 0) {
            if (!AllZero(from + 1, c.ToSize)) std::memset(at + 1, 0, c.ToSize);
            continue;
        }
        if (from[0] != 1) at[0] = 1;
        if (c.TextSize == 0) continue;
        const char* text = reinterpret_cast<const char*>(from + 1);
        size_t n = strnlen(text, std::min(c.ToSize, c.TextSize));
        while (n > 0 && text[n - 1] == ' ') --n;
        if (n == 0) {
            std::memset(at, 0, 1u + c.ToSize);
            continue;
        }
        // Behind the string the bytes are mostly zero already: nothing to write.
        if (!AllZero(from + 1 + n, c.ToSize - n)) std::memset(at + 1 + n, 0, c.ToSize - n);
    }
}

// Result records built one behind the other and appended together when the
// block is full or flushed (a block of one appends every record at once).
// A block starts small and doubles at each full flush up to its records: a
// result of a row or two neither clears nor appends room for 64. A block of
// a few records (a small TOP) takes them all at once.
class TAppendBlock {
public:
    // take, when given, receives the full records in place of the target.
    using TTake = std::function<void(const uint8_t* records, size_t count)>;
    TAppendBlock(TDataCursor& target, std::vector<uint8_t>& storage, size_t records, TTake take = {})
        : target_(target), size_(target.RecordSize()), limit_(std::max<size_t>(records, 1)), storage_(storage),
          take_(std::move(take)) {
        // Every record is built whole (InitRecord or a whole copy that
        // clears the bytes around the fields): the block of the run before
        // serves again as it is, as far as it reaches.
        capacity_ = limit_ <= 2 * FirstRecords ? limit_
                                               : std::min(limit_, std::max(FirstRecords, storage_.size() / size_));
        ProvideFor(capacity_);
    }
    // The bytes a block of records for target takes at its start at least.
    static size_t FirstBytes(const TDataCursor& target, size_t records) {
        const size_t limit = std::max<size_t>(records, 1);
        return (limit <= 2 * FirstRecords ? limit : std::min(limit, FirstRecords)) * target.RecordSize();
    }
    // The record to build next, and those behind it up to the block's end.
    uint8_t* Next() { return storage_.data() + count_ * size_; }
    size_t Room() const { return capacity_ - count_; }
    size_t RecordSize() const { return size_; }
    // The record at Next() is complete.
    void Add() {
        if (++count_ == capacity_) {
            Flush();
            if (capacity_ < limit_) ProvideFor(capacity_ = std::min(limit_, 2 * capacity_));
        }
    }
    void Flush() {
        const size_t count = count_;
        count_ = 0;
        if (take_) {
            if (count > 0) take_(storage_.data(), count);
        } else if (count == 1)
            target_.AppendRecord(storage_.data(), /*reposition=*/false);
        else if (count > 1)
            target_.AppendRecords(storage_.data(), static_cast<int32_t>(count));
    }

private:
    static constexpr size_t FirstRecords = 4;
    void ProvideFor(size_t records) {
        if (storage_.size() < records * size_) storage_.resize(records * size_, 0);
    }

    TDataCursor& target_;
    const size_t size_;
    const size_t limit_;
    size_t capacity_ = 0;
    std::vector<uint8_t>& storage_;
    TTake take_;
    size_t count_ = 0;
};

// Records a temporary result takes in per block.
constexpr size_t ResultBlockRecords = 64;

// The rows of a cursor from its current position on, read in blocks and
// copied whole; records as long as the result's are read straight into the
// block and put right there. Before each row next() may stop the rows
// (false: stopped). shown >= 0: the cursor shows no more than that many
// rows from here on, and no read looks for more.
template <class Next>
bool AppendWholeRows(TDataCursor& source, const TDataQuery::TRecordCopy& copy, TAppendBlock& block, Next next,
                     int32_t shown = -1) {
    const size_t size = block.RecordSize();
    const size_t sourceSize = source.RecordSize();
    const bool inPlace = sourceSize == size;
    std::vector<uint8_t> rows;
    for (;;) {
        if (shown == 0) return true;
        int32_t count = static_cast<int32_t>(block.Room());
        if (shown > 0) count = std::min(count, shown);
        if (!inPlace) rows.resize(static_cast<size_t>(count) * sourceSize);
        uint8_t* into = inPlace ? block.Next() : rows.data();
        const int rc = source.ReadRecordBlock(count, into);
        if (shown > 0) shown -= std::min(count, shown);
        for (int32_t i = 0; i < count; ++i) {
            if (!next()) return false;
            uint8_t* record = block.Next();
            if (inPlace) {
                ClearOutsideFields(copy, record, size);
                SettleWholeRecord(copy, record, record);
            } else {
                const uint8_t* row = into + static_cast<size_t>(i) * sourceSize;
                CopyWholeRecord(copy, row, record, size);
                SettleWholeRecord(copy, row, record);
            }
            block.Add();
        }
        if (rc != 0) return true;
    }
}

// A sort of the result over every select column, ascending.
TSortSpec AllColumnsSortSpec(const TDataCursor& result, size_t columns, int32_t limit, bool distinct) {
    TSortSpec spec;
    spec.Limit = limit;
    spec.Distinct = distinct;
    for (size_t i = 0; i < columns; ++i) {
        TFieldDesc d = result.FieldDescriptor(static_cast<int>(i + 1));
        d.Descending = 0;
        spec.Fields.push_back(std::move(d));
    }
    return spec;
}

}  // namespace

void RaiseStatementAborted() {
    RaiseError(KORUND_SQLPARSE, {}, {}, {}, {}, {}, {}, "Execution of the statement was aborted by the progress call-back");
}

// ---- Execution ----

void TDataQuery::RunStartSteps() {
    DropSourceFilters();
    CheckWhereClause();
    CheckResidualCondition();
    CheckJoinConditions();
    RefreshSourceTables();
    RefreshFunctionTables();
}

bool TDataQuery::ResultPositionedByCaller() const {
    return Statement && Statement->CallerPositionsResult && this == Statement->MainQuery() && !UnionFollows &&
           !UnionMember && !FillingSubQueryValues();
}

// The time taken is Execute's to measure.
void TDataQuery::ExecuteSelect(TDataCursor*& result) {
    RunStartSteps();
    // Every filter of the result went with the source filters or goes now.
    SubQueryFilter = nullptr;
    SubQueryValues.reset();
    TDataCursor& cursor = *ResultCursor;
    if (ResultLive) {
        if (HasWhere) ApplyWhereFilters(2);
        cursor.SelectIndex(OrderByIndex ? SelectedIndex : NaturalOrderIndex);
        cursor.SetToBegin();
    } else {
        LockSourceTables();
        try {
            if (!cursor.Filters().empty()) cursor.DropFilter(nullptr);
            // A table that never held a record is empty already: emptying
            // it would cut its files, and a file system may write a cut file
            // out at once when it is closed. The result is this cursor's
            // alone (opened exclusively): no slot, no record.
            const bool neverFilled = cursor.Table() && cursor.Table()->DataFile().SlotCount() == 0;
            if (!neverFilled) cursor.EmptyTable();
            // A temporary result is filled by this query alone: the keys of
            // its records are kept aside and go into its internal index in
            // one pass when something needs that index (a result read in
            // natural order and closed never does).
            if (TargetName.empty()) cursor.SetDeferInternalKeys(true);
            StartKeyStretchWalk();
            // The split may leave no WHERE tree; the reorder still runs.
            ApplyWhereFilters(1);
            if (HasJoins) ReorderJoins();
            ApplyWhereFilters(2);
            PlanColumnCopies();
            if (FillsSubQueryValuesDirectly()) BeginSubQueryValues();
            if (AggregatesOnly)
                ExecuteAggregateQuery();
            else
                ExecuteSelectRows();
            if (!UnionFollows && !UnionMember) ApplyMaxRowCount();
        } catch (...) {
            EndKeyStretchWalk();
            UnlockSourceTables();
            throw;
        }
        EndKeyStretchWalk();
        UnlockSourceTables();
        cursor.SyncIfChanged();
        // The first query of a UNION chain is set to its beginning by
        // FinishUnion, after the merge.
        if (!ResultPositionedByCaller() && !HeadsUnion()) cursor.SetToBegin();
    }
    // The first query of a UNION chain counts its rows after the merge, in
    // FinishUnion.
    RowCount = FillingSubQueryValues() ? FinishSubQueryValues() : HeadsUnion() ? 0 : cursor.GetRecordCount();
    result = &cursor;
    Executed = true;
}

int32_t TDataQuery::ShownSourceRows(TSourceTable* single) {
    // A single table whose cursor shows a set of records (held against
    // changes while the rows are read) gives each of them once: after the
    // last one a walk in index order would only pass the entries of the
    // records it does not show, up to the end of the index.
    if (!single || HasJoins || single->KeyRows || !TargetName.empty() || !single->Cursor->RecordSetMode()) return -1;
    return single->Cursor->GetRecordCount();
}

bool TDataQuery::RowsReadInBlocks() const {
    if (FromList.size() != 1 || HasJoins || HasBlobColumns || HasCalculatedColumns) return false;
    const TSourceTable& table = *FromList[0];
    return table.Cursor && !table.KeyRows && !(HasResidualCondition && ResidualCondition) &&
           !(HasResidualTableCondition && ResidualTableCondition);
}

bool TDataQuery::ReadRowsInBlocks(TSourceTable& table, const std::function<bool()>& take) {
    TDataCursor& cursor = *table.Cursor;
    if (table.RecordBuffer.size() != cursor.RecordSize()) table.AllocRecordBuffer();
    table.AtEnd = false;
    const size_t size = cursor.RecordSize();
    std::vector<uint8_t> rows(ResultBlockRecords * size);
    int32_t shown = ShownSourceRows(&table);
    cursor.SetToBegin();
    for (;;) {
        if (shown == 0) return true;
        int32_t count = static_cast<int32_t>(ResultBlockRecords);
        if (shown > 0) count = std::min(count, shown);
        const int rc = cursor.ReadRecordBlock(count, rows.data());
        if (shown > 0) shown -= std::min(count, shown);
        for (int32_t i = 0; i < count; ++i) {
            std::memcpy(table.RecordBuffer.data(), rows.data() + static_cast<size_t>(i) * size, size);
            if (!take()) return false;
        }
        if (rc != 0) return true;
    }
}

void TDataQuery::ExecuteSelectRows() {
    TDataCursor& result = *ResultCursor;
    const bool inUnion = UnionFollows || UnionMember;
    // The first query of a UNION chain limits the merged rows, not its own;
    // a member's TOP is its own.
    const int32_t ownLimit = CombineLimits(UnionFollows && !UnionMember ? -1 : CombineLimits(TopCount, MaxRowCount),
                                           inUnion ? UnionRowLimit() : -1);
    // The loop stops early only when the appended rows are the final ones.
    const int32_t loopLimit = !HasOrderBy && !HasGroupBy && !Distinct ? ownLimit : -1;
    TRowProgress progress(*this);
    int32_t appended = 0;
    bool abort = false;
    TSourceReadHold hold;
    if (TargetName.empty())
        for (auto& table : FromList) {
            hold.Take(table->Cursor.get());
            table->WalkUnderReadHold = true;
        }
    // Nobody reads a temporary result before the loop ends: its records go
    // in per block (with BLOBs one by one, each released after its append).
    // A block holds no more records than the loop may append.
    const size_t blockRecords = loopLimit >= 0 ? std::min<size_t>(ResultBlockRecords, static_cast<size_t>(loopLimit))
                                               : ResultBlockRecords;
    TAppendBlock::TTake take;
    if (FillingSubQueryValues())
        take = [this](const uint8_t* records, size_t count) { AddSubQueryValues(records, count); };
    const size_t blockSize = TargetName.empty() && !HasBlobColumns ? blockRecords : 1;
    TakeRecordRoom(TAppendBlock::FirstBytes(result, blockSize));
    TAppendBlock block(result, ResultRecord, blockSize, std::move(take));
    auto releaseBlobs = [&] {
        for (auto& table : FromList) table->Cursor->FreeAllBlobs(/*all=*/true);
        result.FreeAllBlobs(/*all=*/true);
    };
    // One table read from its first row, every row taken whole: the rows
    // come in blocks straight from its cursor, without the walk.
    TSourceTable* single = FromList.size() == 1 ? FromList[0].get() : nullptr;
    // GROUP BY folds its rows into their groups as they come.
    std::unique_ptr<TGroupFold> fold;
    if (HasGroupBy && TGroupFold::Applies(*this)) fold = std::make_unique<TGroupFold>(*this);
    auto drainGroups = [&] {
        fold->Drain([&](const uint8_t* group) {
            std::memcpy(block.Next(), group, block.RecordSize());
            block.Add();
        });
    };
    const bool wholeTable = !fold && RowCopy.Whole && single && RowCopy.Source == single && !HasJoins && !single->KeyRows &&
                            !(HasResidualCondition && ResidualCondition) &&
                            !(HasResidualTableCondition && ResidualTableCondition) && loopLimit != 0 &&
                            block.Room() > 1;
    // GROUP BY over one table read from its first row: the rows come in
    // blocks straight from its cursor too, each folded from the table's
    // record as the walk would leave it there.
    const bool foldBlocks = fold && RowsReadInBlocks() && loopLimit < 0;
    if (wholeTable) {
        // A limit of the loop is one of the rows read: no read looks for more.
        const int32_t shown = ShownSourceRows(single);
        const int32_t rows = loopLimit < 0 ? shown : shown < 0 ? loopLimit : std::min(shown, loopLimit);
        single->Cursor->SetToBegin();
        abort = !AppendWholeRows(*single->Cursor, RowCopy, block, [&] { return !progress.StepRecord(); }, rows);
    } else if (foldBlocks) {
        abort = !ReadRowsInBlocks(*single, [&] {
            if (progress.StepRecord()) return false;
            uint8_t* record = fold->Row();
            // A whole copy sets every byte of the record itself.
            if (!RowCopy.Whole) result.InitRecord(record);
            CopySourceColumns(record);
            if (fold->Add()) drainGroups();
            return true;
        });
    } else if (loopLimit != 0 && FirstSourceRow()) {
        const int32_t shown = ShownSourceRows(single);
        int32_t read = 0;
        do {
            ++read;
            abort = progress.Step();
            if (abort) break;
            if (EvaluateResidualCondition() && EvaluateResidualTableCondition()) {
                uint8_t* record = fold ? fold->Row() : block.Next();
                // A whole copy sets every byte of the record itself.
                if (!RowCopy.Whole) result.InitRecord(record);
                CopySourceColumns(record);
                if (HasCalculatedColumns) EvaluateCalculatedColumns(record);
                if (!fold)
                    block.Add();
                else if (fold->Add())
                    drainGroups();
                ++appended;
                if (HasBlobColumns) releaseBlobs();
                if (loopLimit >= 0 && appended >= loopLimit) break;
            }
        } while ((shown < 0 || read < shown) && NextSourceRow());
    }
    if (fold && !abort) drainGroups();
    if (!abort) block.Flush();
    if (HasBlobColumns) releaseBlobs();
    // An abort is an error: the caller must not take a part for the whole.
    if (abort) RaiseStatementAborted();
    const int32_t groupLimit = HasOrderBy && !OrderCovered ? -1 : ownLimit;
    if (Distinct) {
        result.SortRecords(AllColumnsSortSpec(result, SelectList.size(), groupLimit, /*distinct=*/true));
    } else if (HasGroupBy) {
        // The records hold folded groups: the sort merges and orders them.
        GroupRowsFolded = fold != nullptr;
        try {
            SortByGroupBy(groupLimit);
        } catch (...) {
            GroupRowsFolded = false;
            throw;
        }
        GroupRowsFolded = false;
    }
    if (!inUnion) SortByOrderBy();
    progress.Finish();
}

std::vector<std::vector<TDataQuery::TColumnBytes>>& TDataQuery::KeptCopyRooms() {
    thread_local std::vector<std::vector<TColumnBytes>> rooms;
    return rooms;
}

void TDataQuery::GiveBackCopyRoom() {
    // A few rooms of ordinary select lists; a wide one goes.
    constexpr size_t MostKeptRooms = 4;
    constexpr size_t MostKeptColumns = 64;
    const size_t room = RowCopy.Columns.capacity();
    if (room == 0 || room > MostKeptColumns) return;
    auto& rooms = KeptCopyRooms();
    if (rooms.size() >= MostKeptRooms) return;
    try {
        rooms.reserve(MostKeptRooms);
    } catch (...) {
        return;  // the room goes with the query
    }
    RowCopy.Columns.clear();
    rooms.push_back(std::move(RowCopy.Columns));
}

std::vector<uint8_t>& TDataQuery::KeptRecordRoom() {
    thread_local std::vector<uint8_t> room;
    return room;
}

void TDataQuery::TakeRecordRoom(size_t bytes) {
    if (ResultRecord.size() >= bytes) return;
    auto& kept = KeptRecordRoom();
    // The records of a block are built whole: what the kept room holds
    // serves as it is.
    if (kept.capacity() > ResultRecord.capacity()) ResultRecord.swap(kept);
}

void TDataQuery::GiveBackRecordRoom() {
    // One block per thread, of ordinary records.
    constexpr size_t MostKeptBytes = size_t{64} << 10;
    auto& kept = KeptRecordRoom();
    if (ResultRecord.capacity() <= kept.capacity() || ResultRecord.capacity() > MostKeptBytes) return;
    kept.swap(ResultRecord);
}

void TDataQuery::PlanColumnCopies() {
    // Made anew; the room of the columns is kept.
    RowCopy.Whole = false;
    RowCopy.Begin = RowCopy.End = 0;
    RowCopy.Source = nullptr;
    if (RowCopy.Columns.capacity() == 0) {
        auto& rooms = KeptCopyRooms();
        if (!rooms.empty()) {
            RowCopy.Columns = std::move(rooms.back());
            rooms.pop_back();
        }
    }
    const size_t count = SelectList.size();
    RowCopy.Columns.assign(count, {});
    if (count == 0) return;
    TDataQuery::TColumnBytes* const plan = RowCopy.Columns.data();
    TSourceTable* const source = SelectList[0]->SourceTable;
    const TDataCursor& result = *ResultCursor;
    bool oneTable = true;
    for (size_t i = 0; i < count; ++i) {
        const TResultField& f = *SelectList[i];
        oneTable = oneTable && f.SourceTable == source;
        if (f.Calculated || f.FieldNumber == 0 || !f.SourceTable || !f.SourceTable->Cursor) continue;
        const TDataCursor& cursor = *f.SourceTable->Cursor;
        if (f.FieldNumber > cursor.FieldCount() || f.ResultNumber == 0) continue;
        const TFieldDesc& from = cursor.FieldDescriptor(f.FieldNumber);
        const TFieldDesc& to = result.FieldDescriptor(f.ResultNumber);
        if (f.AggregateKind != akNone)
            plan[i] = AggregateInputCopy(f, from, to);
        else if (!f.CountStar)
            plan[i] = DirectColumnCopy(from, to);
    }
    RowCopy.Source = source;
    if (oneTable && source && !HasCalculatedColumns) PlanWholeCopy(RowCopy, result);
}

void TDataQuery::CopySourceColumns(uint8_t* record) {
    TDataCursor& result = *ResultCursor;
    if (RowCopy.Whole) {
        const std::vector<uint8_t>& source = RowCopy.Source->RecordBuffer;
        if (source.size() >= RowCopy.End) {
            CopyWholeRecord(RowCopy, source.data(), record, result.RecordSize());
            SettleWholeRecord(RowCopy, source.data(), record);
            return;
        }
        result.InitRecord(record);
    }
    TValueBuffer value;
    const auto& columnBytes = RowCopy.Columns;
    const bool planned = columnBytes.size() == SelectList.size();
    for (size_t i = 0; i < SelectList.size(); ++i) {
        const TResultField& f = *SelectList[i];
        if (f.Calculated) continue;
        const int out = f.ResultNumber;
        TSourceTable* table = f.SourceTable;
        if (!table || !table->Cursor || f.FieldNumber == 0 || table->RecordBuffer.empty()) {
            WriteResultValue(result, out, record, nullptr);
            continue;
        }
        if (planned && columnBytes[i].Direct) {
            CopyColumnBytes(columnBytes[i], table->RecordBuffer.data(), record);
            continue;
        }
        if (planned && columnBytes[i].AggregateInput) {
            CopyAggregateInput(columnBytes[i], table->RecordBuffer.data(), record);
            continue;
        }
        TDataCursor& cursor = *table->Cursor;
        const TFieldDesc& d = cursor.FieldDescriptor(f.FieldNumber);
        uint8_t* source = table->RecordBuffer.data();
        if (d.FieldType == ftBlob && f.AggregateKind == akNone) {
            TExpToken blob;
            try {
                ReadCursorFieldValue(cursor, source, f.FieldNumber, blob, DatabaseNameOf(cursor), table->TableName);
            } catch (const EKorundEngineError& e) {
                if (e.ErrorCode != KORUND_ENDOFBLOB) throw;
                RaiseError(KORUND_MEMOCORRUPT, {}, {}, DatabaseNameOf(cursor), table->TableName);
            }
            if (blob.IsNull) {
                WriteResultValue(result, out, record, nullptr);
                continue;
            }
            const int32_t size = blob.DataSize - (d.SubType == fstMemo ? 1 : 0);
            WriteResultBlob(result, out, record, blob.ValueData(), size);
            continue;
        }
        value.fill(0);
        bool present = false;
        if (f.CountStar)
            present = true;
        else if (!(d.IsAutoInc() && table->AtEnd))
            present = cursor.GetField(f.FieldNumber, source, value.data());
        if (!present) {
            WriteResultValue(result, out, record, nullptr);
            continue;
        }
        PrepareAggregateInput(f.AggregateKind, f.SourceType, value.data());
        WriteResultValue(result, out, record, value.data());
    }
}

void TDataQuery::EvaluateCalculatedColumns(uint8_t* record) {
    TDataCursor& result = *ResultCursor;
    TValueBuffer value;
    for (const auto& item : SelectList) {
        const TResultField& f = *item;
        if (!f.Calculated || !f.Expression) continue;
        const int out = f.ResultNumber;
        TExpTokenPtr v = EvaluateExpression(*f.Expression, nullptr, this, SortId, LocaleId, &ReadSourceColumnValue);
        if (v->IsNull) {
            WriteResultValue(result, out, record, nullptr);
            continue;
        }
        if (f.ResultType == ftBlob) {
            const int32_t size = v->DataSize - (f.ResultSubType == fstMemo ? 1 : 0);
            WriteResultBlob(result, out, record, v->ValueData(), std::max(size, 0));
            continue;
        }
        // The evaluator gives an aggregate's value in its accumulated form
        // already; the value is cut to 250 bytes.
        value.fill(0);
        const size_t n = static_cast<size_t>(std::clamp(v->DataSize, 0, static_cast<int32_t>(ConvertBufferSize) - 1));
        std::memcpy(value.data(), v->ValueData(), std::min<size_t>(n, static_cast<size_t>(v->ValueCapacity())));
        WriteResultValue(result, out, record, value.data());
    }
}

void TDataQuery::SortByOrderBy() {
    if (!HasOrderBy || OrderCovered || OrderBy.empty()) return;
    TDataCursor& result = *ResultCursor;
    TSortSpec spec;
    spec.Limit = CombineLimits(TopCount, MaxRowCount);
    spec.CaseInsensitive = OrderByNoCase;
    for (const auto& item : OrderBy) {
        if (item->ResultNumber == 0) continue;
        TFieldDesc d = result.FieldDescriptor(item->ResultNumber);
        d.Descending = item->Descending;
        spec.Fields.push_back(std::move(d));
    }
    result.SortRecords(spec);
}

namespace {
// The rows ApplyMaxRowCount leaves a query's result (-1: all of them). An
// aggregates-only query's TOP does not cut its one record; the caller's
// maximum row count does (0: no row).
int32_t RowCutOf(const TDataQuery& query) {
    return query.AggregatesOnly ? query.MaxRowCount : CombineLimits(query.TopCount, query.MaxRowCount);
}
}  // namespace

void TDataQuery::ApplyMaxRowCount(bool toBegin) {
    const int32_t limit = RowCutOf(*this);
    if (limit < 0 || !ResultCursor) return;
    TDataCursor& result = *ResultCursor;
    int32_t count = result.GetRecordCount();
    if (count - limit > SmallCut && KeepFirstRows(limit)) return;
    if (count > limit) {
        std::vector<uint8_t> record(result.RecordSize(), 0);
        while (count > limit) {
            result.SetToEnd();
            if (result.GetPriorRecord(record.data()) != 0) break;
            result.DeleteRecord(record.data());
            --count;
        }
    }
    if (toBegin) result.SetToBegin();
}

bool TDataQuery::KeepFirstRows(int32_t limit) {
    TDataCursor& result = *ResultCursor;
    // The records are copied as they are: a BLOB would go with the emptied
    // table.
    if (!TargetName.empty() || !result.IsNaturalOrder() || result.IsRemote()) return false;
    for (int n = 1; n <= result.FieldCount(); ++n)
        if (result.FieldDescriptor(n).FieldType == ftBlob) return false;
    const size_t size = result.RecordSize();
    if (static_cast<size_t>(limit) * size > MaxKeptRowBytes) return false;
    std::vector<uint8_t> kept(std::max<size_t>(static_cast<size_t>(limit) * size, 1));
    result.SetToBegin();
    int32_t read = limit;
    result.ReadRecordBlock(read, kept.data());
    if (read != limit) return false;
    result.EmptyTable();
    if (limit > 0) result.AppendRecords(kept.data(), limit);
    result.SetToBegin();
    return true;
}

// ---- UNION ----

void TDataQuery::MergeUnion() {
    TDataQuery* next = NextUnion;
    if (!next || !next->ResultCursor || !ResultCursor) return;
    const auto start = std::chrono::steady_clock::now();
    // A chain of UNION ALL links only appends: every member's own rows come
    // here in member order, each copied once (the nested merge would copy
    // the rows of the k-th member k times).
    if (UnionChainAllLinks()) {
        // Rows beyond the united result's limit are not copied.
        const int32_t limit = UnionRowLimit();
        for (TDataQuery* member = next; member && member->ResultCursor; member = member->NextUnion) {
            const int32_t room = limit < 0 ? -1 : std::max(limit - ResultCursor->GetRecordCount(), 0);
            if (room == 0) break;
            if (member->RunsInUnionMerge()) {
                TDataCursor* rows = nullptr;
                member->Execute(rows);
                ElapsedTime += member->ElapsedTime;
            }
            AppendUnionRows(*member, room);
        }
    } else {
        next->MergeUnion();
        AppendUnionRows(*next);
        if (!UnionAll) RemoveUnionDuplicates();
    }
    ResultCursor->SyncIfChanged();
    ElapsedTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {

// The first query of the UNION chain of query.
const TDataQuery& FirstOfUnion(const TDataQuery& query) {
    const TDataQuery* first = &query;
    while (first->UnionMember && first->PreviousQuery) first = first->PreviousQuery;
    return *first;
}

// Every link of the chain from its first query on is a UNION ALL.
bool AllLinksFrom(const TDataQuery& first) {
    for (const TDataQuery* q = &first; q->NextUnion; q = q->NextUnion)
        if (!q->UnionAll) return false;
    return true;
}

}  // namespace

int32_t TDataQuery::UnionRowLimit() const {
    const TDataQuery& first = FirstOfUnion(*this);
    if (first.HasOrderBy || !first.UnionFollows) return -1;
    // Without a limit the links need no look.
    const int32_t limit = CombineLimits(first.TopCount, first.MaxRowCount);
    return limit >= 0 && AllLinksFrom(first) ? limit : -1;
}

bool TDataQuery::RunsInUnionMerge() const {
    return Kind == skSelect && UnionMember && UnionRowLimit() >= 0;
}

bool TDataQuery::UnionChainAllLinks() const { return AllLinksFrom(FirstOfUnion(*this)); }

void TDataQuery::AppendUnionRows(TDataQuery& member, int32_t limit) {
    TDataCursor& target = *ResultCursor;
    TDataCursor& source = *member.ResultCursor;
    const size_t columns = std::min(SelectList.size(), member.SelectList.size());
    TRecordCopy& copy = member.MergeCopy;
    copy = {};
    copy.Columns.resize(columns);
    for (size_t i = 0; i < columns; ++i)
        copy.Columns[i] = DirectColumnCopy(source.FieldDescriptor(static_cast<int>(i + 1)),
                                           target.FieldDescriptor(static_cast<int>(i + 1)));
    PlanWholeCopy(copy, target);
    TAppendBlock block(target, ResultRecord, TargetName.empty() && !HasBlobColumns ? ResultBlockRecords : 1);
    TSourceReadHold hold;
    if (TargetName.empty()) hold.Take(&source);
    source.SetToBegin();
    int32_t left = limit;
    if (copy.Whole) {
        AppendWholeRows(source, copy, block, [&] { return left < 0 || left-- > 0; });
        block.Flush();
        return;
    }
    std::vector<uint8_t> row(source.RecordSize(), 0);
    TValueBuffer value;
    while ((left < 0 || left-- > 0) && source.GetNextRecord(row.data()) == 0) {
        uint8_t* record = block.Next();
        target.InitRecord(record);
        // Columns match by position; a live member's cursor shows its
        // columns in order too.
        for (size_t i = 0; i < columns; ++i) {
            if (copy.Columns[i].Direct) {
                CopyColumnBytes(copy.Columns[i], row.data(), record);
                continue;
            }
            const int n = static_cast<int>(i + 1);
            const TFieldDesc& d = source.FieldDescriptor(n);
            if (d.FieldType == ftBlob) {
                TExpToken blob;
                ReadCursorFieldValue(source, row.data(), static_cast<uint16_t>(n), blob, DatabaseNameOf(source),
                                     source.TableName());
                if (blob.IsNull) {
                    WriteResultValue(target, n, record, nullptr);
                    continue;
                }
                WriteResultBlob(target, n, record, blob.ValueData(), blob.DataSize - (d.SubType == fstMemo ? 1 : 0));
                continue;
            }
            value.fill(0);
            const bool present = source.GetField(n, row.data(), value.data());
            WriteResultValue(target, n, record, present ? value.data() : nullptr);
        }
        block.Add();
        if (HasBlobColumns) {
            target.FreeAllBlobs(/*all=*/true);
            source.FreeAllBlobs(/*all=*/true);
        }
    }
    block.Flush();
}

void TDataQuery::FinishUnion() {
    MergeUnion();
    SortByOrderBy();
    if (!ResultCursor) return;
    // A merge of UNION ALL links stops at the united limit: rows are cut
    // only when the result holds more. Positioned once, below.
    const int32_t cut = RowCutOf(*this);
    const int32_t count = ResultCursor->GetRecordCount();
    const bool cutNow = cut >= 0 && count > cut;
    if (cutNow) ApplyMaxRowCount(/*toBegin=*/false);
    ResultCursor->SetToBegin();
    // The statement's own result table changes only here: uncut, it holds
    // the rows counted above.
    RowCount = cutNow || !TargetName.empty() ? ResultCursor->GetRecordCount() : count;
}

void TDataQuery::RemoveUnionDuplicates() {
    TDataCursor& result = *ResultCursor;
    result.SortRecords(AllColumnsSortSpec(result, SelectList.size(), -1, /*distinct=*/true));
}

// ---- WITH LOCKS ----

void TDataQuery::LockSourceTables() {
    if (!WithLocks) return;
    std::vector<TDataTable*> locked;
    try {
        for (auto& table : FromList) {
            TDataCursor& cursor = *table->Cursor;
            if (std::find(locked.begin(), locked.end(), cursor.Table()) != locked.end()) continue;
            cursor.LockTableForWrite();
            locked.push_back(cursor.Table());
        }
    } catch (...) {
        UnlockSourceTables();
        throw;
    }
}

void TDataQuery::UnlockSourceTables() {
    if (!WithLocks) return;
    std::vector<TDataTable*> unlocked;
    for (auto& table : FromList) {
        TDataCursor& cursor = *table->Cursor;
        if (std::find(unlocked.begin(), unlocked.end(), cursor.Table()) != unlocked.end()) continue;
        try {
            cursor.UnlockTableForWrite();
        } catch (...) {
            // The release of the others goes on; the query's own error is reported.
        }
        unlocked.push_back(cursor.Table());
    }
}

// ---- Sub-selects ----

TExpTokenPtr TDataQuery::CopyConditionForSubQuery(const TExpToken& comparison) const {
    const TExpToken& outer = *comparison.FirstOperand;
    const TExpToken& inner = *comparison.SecondOperand;
    TExpTokenPtr copy = AllocExpTokenCopy(comparison);
    TExpTokenPtr column = AllocExpTokenCopy(inner);
    column->Kind = ekColumn;
    column->SourceCursor = nullptr;
    column->SourceTable = nullptr;
    if (ResultCursor && column->FieldNumber >= 1 && column->FieldNumber <= ResultCursor->FieldCount())
        column->SetColumnName(ResultCursor->FieldDescriptor(column->FieldNumber).Name);
    TExpTokenPtr value = EvaluateConstantOperand(*column, outer, const_cast<TDataQuery*>(this), SortId, LocaleId,
                                                 &ReadSourceColumnValue);
    value->Kind = ekConstant;
    column->Parent = copy.get();
    value->Parent = copy.get();
    copy->FirstOperand = std::move(column);
    copy->SecondOperand = std::move(value);
    return copy;
}

bool TDataQuery::FilterSubQueryResult(TExpToken& comparison) {
    if (!ResultCursor || !comparison.FirstOperand || !comparison.SecondOperand) return false;
    if (bool found = false; FindInSubQueryValues(comparison, found)) return found;
    TDataCursor& cursor = *ResultCursor;
    TExpToken* tree = CopyConditionForSubQuery(comparison).release();
    // The filter owns the tree from here on.
    if (!SubQueryFilter) {
        SubQueryFilter = cursor.AddFilter(nullptr, std::nullopt, /*noPartialCompare=*/true,
                                          /*caseInsensitive=*/false, /*largeSetRules=*/false,
                                          /*estimateCounts=*/false, /*afterOthers=*/false, {},
                                          /*ownsExpression=*/true, tree);
        cursor.ActivateFilter(SubQueryFilter);
    } else {
        cursor.SetFilterExpression(tree, SubQueryFilter);
    }
    cursor.SetToBegin();
    return cursor.GetRecordCount() > 0;
}

namespace {
bool FilterSubQueryHook(TDataQuery* subQuery, TExpToken& comparison) {
    return subQuery && subQuery->FilterSubQueryResult(comparison);
}
bool SubQueryValuesHook(TDataQuery* subQuery, const TExpToken& column, std::vector<TExpTokenPtr>& values) {
    return subQuery && subQuery->DistinctSubQueryValues(column, values);
}
}  // namespace

void InstallSqlEvalHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        TExpressionEvalHooks hooks;
        hooks.FilterSubQuery = FilterSubQueryHook;
        hooks.SubQueryValues = SubQueryValuesHook;
        MergeExpressionEvalHooks(hooks);
    });
}

// ---- Values of result records ----

void ReadResultColumnValue(void* owner, const uint8_t* record, TExpToken& result) {
    auto* query = static_cast<TDataQuery*>(owner);
    TDataCursor* cursor = query ? query->ResultCursor : nullptr;
    const uint16_t n = result.FieldNumber;
    if (!cursor || !record || n == 0 || n > cursor->FieldCount()) {
        result.IsNull = true;
        return;
    }
    result.SourceCursor = cursor;
    // The names go only into a BLOB's read errors.
    const bool blob = cursor->FieldDescriptor(n).FieldType == ftBlob;
    ReadCursorFieldValue(*cursor, const_cast<uint8_t*>(record), n, result, blob ? DatabaseNameOf(*cursor) : std::string(),
                         cursor->TableName());
}

}  // namespace korund
