// INSERT, UPDATE and DELETE: binding the target columns and checking the
// values during preparation, writing values into records of the target, and
// carrying the statements out (the row walk for UPDATE and DELETE, the
// source query's result for INSERT ... SELECT) inside the statement's
// implicit transaction with its commit points.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "engine/cursor/convert.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/cursor/expcheck.h"
#include "engine/cursor/exptypes.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/literals.h"
#include "engine/storage/session.h"
#include "engine/storage/steps.h"

namespace korund {

namespace {

// The text of an invalid target column.
std::string InvalidTargetText(const TUpdateField& f) {
    return "Invalid column name '" + f.ColumnName + "'" + " or table correlation name '" + f.TableName + "'" +
           " specified in table columns";
}

// A date, time or timestamp text constant takes that type; false when the
// text is no such value.
bool ConvertDateTimeConstant(TExpToken& constant, uint8_t type) {
    const std::string text(constant.AsString());
    std::vector<char> buffer(std::max<size_t>(text.size() + 1, 16), 0);
    std::copy(text.begin(), text.end(), buffer.begin());
    if (!TextToDateTimeField(buffer.data(), buffer.size(), static_cast<FieldType>(type))) return false;
    const int32_t size = type == ftTimeStamp ? 8 : 4;
    constant.ClearValue();
    std::memcpy(constant.ValueData(), buffer.data(), static_cast<size_t>(size));
    constant.DataType = type;
    return true;
}

}  // namespace

// ---- Preparation ----

void TDataQuery::AddSubQueryValues() {
    const TDataQuery* source = InsertSource;
    if (!source) return;
    for (const auto& column : source->SelectList) {
        auto value = std::make_unique<TUpdateValue>(this);
        value->SourceText = column->SourceText.empty() ? column->ColumnName : column->SourceText;
        if (source->ResultLive) {
            value->Expression = source->ResultColumnNode(*column);
        } else {
            value->Expression = AllocExpToken();
            TExpToken& node = *value->Expression;
            node.Kind = ekColumn;
            node.Text = column->ResultName;
            node.SetColumnName(column->ResultName);
            node.SetTableName(column->TableName);
            node.FieldNumber = column->ResultNumber;
            node.DataType = column->ResultType;
            node.SubType = column->ResultSubType;
            node.SetDataSize(column->ResultSize);
            node.Scale = column->ResultScale;
        }
        Values.push_back(std::move(value));
    }
}

namespace {

// The target column takes the table's field: name, number, type, subtype,
// size and scale, and the table's correlation name.
void BindTargetField(TUpdateField& f, TSourceTable& table, uint16_t fieldNumber) {
    const TFieldDesc& d = table.Cursor->FieldDescriptor(fieldNumber);
    f.SourceTable = &table;
    f.FieldNumber = fieldNumber;
    f.ColumnName = d.Name;
    f.TableName = table.CorrelationName;
    f.DataType = d.FieldType;
    f.SubType = d.SubType;
    f.DataSize = d.PhysicalSize;
    f.Scale = d.PhysicalScale;
}

}  // namespace

size_t TDataQuery::AddAllTargetColumns(TSourceTable& table, size_t position) {
    std::vector<std::unique_ptr<TUpdateField>> columns;
    TDataCursor& cursor = *table.Cursor;
    for (int n = 1; n <= cursor.FieldCount(); ++n) {
        if (cursor.FieldDescriptor(n).Internal) continue;
        auto column = std::make_unique<TUpdateField>(this);
        BindTargetField(*column, table, static_cast<uint16_t>(n));
        column->SourceText = column->ColumnName;
        columns.push_back(std::move(column));
    }
    TargetColumns.erase(TargetColumns.begin() + static_cast<std::ptrdiff_t>(position));
    TargetColumns.insert(TargetColumns.begin() + static_cast<std::ptrdiff_t>(position),
                         std::make_move_iterator(columns.begin()), std::make_move_iterator(columns.end()));
    return columns.size();
}

void TDataQuery::ResolveTargetColumns() {
    for (size_t i = 0; i < TargetColumns.size();) {
        TUpdateField& f = *TargetColumns[i];
        if (f.ColumnName == "*") {
            TSourceTable* table = Kind == skInsert ? FindSourceTable(f.TableName) : nullptr;
            if (!table || !table->Cursor) Fail(InvalidTargetText(f));
            i += AddAllTargetColumns(*table, i);
            continue;
        }
        uint16_t field = 0;
        TSourceTable* table = FindColumnSource(f.TableName, f.ColumnName, field);
        if (!table || field == 0) Fail(InvalidTargetText(f));
        BindTargetField(f, *table, field);
        ++i;
    }
    if (Values.size() != TargetColumns.size()) Fail("The number of values must match the number of table columns");
    HasBlobTarget = std::any_of(TargetColumns.begin(), TargetColumns.end(),
                                [](const auto& f) { return f->DataType == ftBlob; });
}

void TDataQuery::CheckTargetValues() {
    if (InsertSelect) return;
    const bool update = Kind == skUpdate;
    const TColumnResolver sourceBinder = [this](TExpToken& column) { return ResolveSourceColumn(column); };
    const TColumnResolver noColumns = [](TExpToken&) { return false; };
    for (size_t i = 0; i < Values.size() && i < TargetColumns.size(); ++i) {
        TExpToken& value = *Values[i]->Expression;
        const TUpdateField& column = *TargetColumns[i];
        CheckExpressionTypes(KORUND_SQLPARSE, {}, {}, /*resolveQuotedNames=*/true, /*wrapBooleans=*/false,
                             update ? sourceBinder : noColumns, this, nullptr, value,
                             update ? "update values" : "insert values");
        // A NULL constant suits every column; a parameter's type is known
        // only once it is bound.
        if (value.Kind != ekConstant || value.IsParameter || value.IsNull || value.DataType == column.DataType)
            continue;
        if (value.DataType == ftString && IsDateTimeType(column.DataType)) {
            if (!ConvertDateTimeConstant(value, column.DataType))
                Fail("Date, time, or timestamp expression expected, instead found '" + value.Text + "'" +
                     " in update values");
            value.SubType = column.SubType;
            value.SetDataSize(column.DataSize);
            value.Scale = column.Scale;
            continue;
        }
        if (!OperandTypesCompatible(ecEqual, column.DataType, column.SubType, value.SubType, value.DataType))
            Fail("Type mismatch between column '" + column.ColumnName + "'" + " and constant '" + value.Text + "'" +
                 " in update values");
    }
}

// ---- Values ----

TExpTokenPtr TDataQuery::EvaluateValue(const TExpToken& value) const {
    return EvaluateExpression(value, nullptr, const_cast<TDataQuery*>(this), SortId, LocaleId, ReadSourceColumnValue);
}

TExpTokenPtr TDataQuery::EvaluateRowValue(const TExpToken& value) const {
    return EvaluateExpression(value, nullptr, const_cast<TDataQuery*>(this), SortId, LocaleId, ReadSourceColumnValue);
}

void TDataQuery::WriteTargetValue(size_t i, const TExpToken& value, uint8_t* record) const {
    const TUpdateField& f = *TargetColumns[i];
    TDataCursor& cursor = *f.SourceTable->Cursor;
    const int n = f.FieldNumber;
    const bool update = Kind == skUpdate;
    if (f.DataType == ftBlob) {
        if (value.IsNull && !update) {
            cursor.PutField(n, record, nullptr);
            return;
        }
        auto check = [&](int rc) {
            if (rc != 0) RaiseError(static_cast<uint16_t>(rc), {}, {}, {}, cursor.TableName());
        };
        int32_t size = 0;
        check(cursor.OpenBlob(n, record, size, /*releaseWithOperation=*/true, /*mode=*/2));
        if (update) check(cursor.TruncateBlob(n, record, 0));
        if (value.IsNull) return;
        int32_t length = std::max(value.DataSize, 0);
        if (IsStringOrMemoType(value.DataType, value.SubType)) {
            const void* end = std::memchr(value.ValueData(), 0, static_cast<size_t>(length));
            if (end) length = static_cast<int32_t>(static_cast<const uint8_t*>(end) - value.ValueData());
        }
        if (length > 0) check(cursor.WriteBlob(n, record, length, value.ValueData(), 0));
        return;
    }
    if (value.IsNull) {
        cursor.PutField(n, record, nullptr);
        return;
    }
    std::array<uint8_t, ConvertBufferSize> buffer{};
    const int32_t size = std::clamp<int32_t>(value.DataSize, 0, static_cast<int32_t>(ConvertBufferSize));
    std::memcpy(buffer.data(), value.ValueData(), static_cast<size_t>(std::min(size, value.ValueCapacity())));
    if (IsStringOrMemoType(value.DataType, value.SubType)) buffer.back() = 0;
    if (value.DataType != f.DataType &&
        !ConvertFieldValue(value.DataType, size, buffer.data(), f.Scale, f.DataSize, f.DataType))
        Fail("Type mismatch between column " + f.ColumnName + " and constant value " + Values[i]->SourceText + " in " +
             (update ? "UPDATE" : "INSERT") + " statement");
    cursor.PutField(n, record, buffer.data());
}

// ---- INSERT ... VALUES ----

void TDataQuery::ExecuteInsertValues() {
    DropSourceFilters();
    TSourceTable& target = *TargetTable;
    TDataCursor& cursor = *target.Cursor;
    cursor.SetSuppressAutoInc(NoAutoInc);
    if (target.RecordBuffer.empty()) target.AllocRecordBuffer();
    uint8_t* record = target.GetRecordBuffer();
    cursor.InitRecord(record);
    try {
        for (size_t i = 0; i < Values.size(); ++i) WriteTargetValue(i, *EvaluateValue(*Values[i]->Expression), record);
        cursor.AppendRecord(record);
    } catch (...) {
        cursor.FreeAllBlobs(/*all=*/false);
        throw;
    }
    RowCount = 1;
}

// ---- The implicit transaction ----

namespace {

// The transaction a changing statement runs in. Without an active
// transaction on the target's database the statement starts its own,
// commits it at the end and rolls it back on any error; inside a caller's
// transaction only a written COMMIT INTERVAL makes commit points. An
// interval below 1 counts as 1.
class TStatementTransaction {
public:
    TStatementTransaction(TDataQuery& query, TSourceTable& target)
        : query_(query), cursor_(*target.Cursor), database_(*target.Cursor->Database()) {
        own_ = !database_.InTransaction();
        if (query.CommitIntervalGiven)
            interval_ = std::max<int32_t>(query.CommitInterval, 1);
        else if (own_)
            interval_ = DefaultInterval();
        if (own_) database_.StartTransaction();
    }
    ~TStatementTransaction() {
        if (!own_ || ended_) return;
        try {
            database_.Rollback();
        } catch (...) {
            // The statement's own error is the one reported.
        }
    }
    TStatementTransaction(const TStatementTransaction&) = delete;
    TStatementTransaction& operator=(const TStatementTransaction&) = delete;

    // After every affected record (the query's row count already raised).
    // Run before each commit point.
    std::function<void()> BeforeCommit;

    void RecordDone() {
        if (interval_ <= 0 || query_.RowCount % interval_ != 0) return;
        if (BeforeCommit) BeforeCommit();
        database_.Commit(/*end=*/false, /*forceOSFlush=*/query_.Flush);
        cursor_.SaveChangeCounters();
        if (query_.OnCommit) query_.OnCommit(query_.RowCount, false);
    }
    void Finish() {
        if (!own_) return;
        database_.Commit(/*end=*/true, /*forceOSFlush=*/query_.Flush);
        ended_ = true;
        if (query_.OnCommit) query_.OnCommit(query_.RowCount, true);
    }

private:
    // The records the record cache holds twice over, at most its count.
    int32_t DefaultInterval() const {
        const TDataSession* session = cursor_.Session();
        const int32_t bytes = session ? session->DataCacheSize : 16384;
        const int32_t count = session ? session->DataCacheCount : 8192;
        const int32_t size = std::max<int32_t>(cursor_.RecordSize(), 1);
        return std::max(std::min(bytes * 2 / size, count), 1);
    }

    TDataQuery& query_;
    TDataCursor& cursor_;
    TDataDirectory& database_;
    bool own_ = false;
    bool ended_ = false;
    int32_t interval_ = 0;
};

// Progress of a loop over n records: the percentage of the records seen,
// reported when it has grown by the progress step since the last report.
class TLoopProgress {
public:
    TLoopProgress(const TDataQuery& query, int32_t total, int step)
        : query_(query), total_(std::max(total, 1)), step_(std::max(step, 1)) {}
    // One more record; raises when the call-back asks to stop.
    void Step() {
        const int percent = static_cast<int>(std::lround(100.0 * counter_ / total_));
        ++counter_;
        if (percent < last_ + step_) return;
        bool abort = false;
        query_.DoProgress(percent, abort);
        last_ = percent;
        if (abort) RaiseStatementAborted();
    }
    void Finish() {
        if (last_ == 100) return;
        bool abort = false;
        query_.DoProgress(100, abort);
        last_ = 100;
    }

private:
    const TDataQuery& query_;
    int32_t total_;
    int step_;
    int32_t counter_ = 1;
    int last_ = 0;
};

// The condition reads nothing of the target's table beyond the record the
// walk stands on: every sub-select it names has its rows apart from that
// table (in a result of its own, or live over other tables).
bool ReadsOnlyCurrentRecord(const TExpToken* node, const TDataTable* target) {
    if (!node) return true;
    if (const TDataQuery* sub = node->SubQuery) {
        if (!sub->ResultCursor) return false;
        if (sub->ResultIsSource || sub->ResultLive || sub->ResultCursor->Table() == target)
            for (const auto& table : sub->FromList)
                if (!table->Cursor || table->Cursor->Table() == target) return false;
    }
    if (!ReadsOnlyCurrentRecord(node->FirstOperand.get(), target) ||
        !ReadsOnlyCurrentRecord(node->SecondOperand.get(), target) ||
        !ReadsOnlyCurrentRecord(node->ThirdOperand.get(), target))
        return false;
    for (const auto& a : node->Arguments)
        if (!ReadsOnlyCurrentRecord(a.get(), target)) return false;
    return true;
}

}  // namespace

// ---- INSERT ... SELECT ----

TExpTokenPtr TDataQuery::EvaluateSubQueryValue(const TExpToken& value, const uint8_t* record) const {
    return EvaluateExpression(value, record, InsertSource, InsertSource->SortId, InsertSource->LocaleId,
                              ReadResultColumnValue);
}

void TDataQuery::ExecuteInsertSelect() {
    DropSourceFilters();
    RefreshSourceTables();
    RefreshFunctionTables();
    TSourceTable& target = *TargetTable;
    TDataCursor& cursor = *target.Cursor;
    cursor.SetSuppressAutoInc(NoAutoInc);
    TDataCursor& source = *InsertSource->ResultCursor;
    TStatementTransaction transaction(*this, target);
    // The rows the source has now: a live source on the target itself would
    // otherwise meet the records this statement appends.
    const int32_t total = source.GetRecordCount();
    TLoopProgress progress(*this, total, cursor.GetProgressStep());
    std::vector<uint8_t> sourceRecord = source.NewRecordBuffer();
    if (target.RecordBuffer.empty()) target.AllocRecordBuffer();
    uint8_t* record = target.GetRecordBuffer();
    source.SetToBegin();
    for (int32_t read = 0; read < total && source.GetNextRecord(sourceRecord.data()) == 0; ++read) {
        progress.Step();
        cursor.InitRecord(record);
        try {
            for (size_t i = 0; i < Values.size(); ++i)
                WriteTargetValue(i, *EvaluateSubQueryValue(*Values[i]->Expression, sourceRecord.data()), record);
            cursor.AppendRecord(record);
        } catch (...) {
            cursor.FreeAllBlobs(/*all=*/false);
            throw;
        }
        ++RowCount;
        transaction.RecordDone();
    }
    progress.Finish();
    transaction.Finish();
}

// ---- UPDATE and DELETE ----

void TDataQuery::StartChangeWalk() {
    // The target is walked in record order, where a changed key does not
    // move the record and a deleted record leaves its place.
    TargetTable->Cursor->SelectIndex(NaturalOrderIndex);
    RunStartSteps();
    // Planning may have moved every condition of WHERE into joins: the
    // reorder runs without WHERE as well (the target stays first).
    ApplyWhereFilters(1);
    if (CanReorderJoins()) ReorderJoins();
    ApplyWhereFilters(2);
}

void TDataQuery::ExecuteUpdate() {
    TSourceTable& target = *TargetTable;
    TDataCursor& cursor = *target.Cursor;
    cursor.SetSuppressAutoInc(NoAutoInc);
    StartChangeWalk();
    TStatementTransaction transaction(*this, target);
    TRowProgress progress(*this);
    // A record is counted once. Met again in a row through further joined
    // rows, it takes the values of each of them from the record as it was,
    // so the last joined row's values stay; met again later (after its key
    // moved it on) it is left alone.
    TRecordSet changed;
    std::vector<uint8_t>& buffer = target.RecordBuffer;
    std::vector<uint8_t> edit(buffer.size());
    std::vector<uint8_t> original(buffer.size());
    std::vector<uint8_t> current(buffer.size());
    int32_t lastChanged = 0;
    int32_t lastVisited = 0;
    for (bool row = FirstSourceRow(); row; row = NextSourceRow()) {
        if (progress.Step()) RaiseStatementAborted();
        const int32_t number = cursor.GetRecordNumber();
        const bool again = number == lastChanged && number == lastVisited;
        lastVisited = number;
        if (!again && changed.Contains(number)) continue;
        // Conditions and values see the record as it was before this
        // statement changed it.
        if (again) {
            current = buffer;
            buffer = original;
        }
        TOnFailure putBack([&] {
            if (again) buffer = current;
        });
        if (!EvaluateResidualCondition() || !EvaluateResidualTableCondition()) {
            if (again) buffer = current;
            continue;
        }
        if (!again) original = buffer;
        edit = again ? current : buffer;
        const int rc = cursor.GetCurrentRecord(edit.data(), /*lock=*/true);
        if (rc != 0) RaiseError(static_cast<uint16_t>(rc), {}, {}, {}, cursor.TableName());
        try {
            for (size_t i = 0; i < Values.size(); ++i)
                WriteTargetValue(i, *EvaluateRowValue(*Values[i]->Expression), edit.data());
        } catch (...) {
            cursor.CancelRecord();
            cursor.FreeAllBlobs(/*all=*/false);
            throw;
        }
        if (again) buffer = current;
        putBack.Dismiss();
        cursor.ModifyRecord(edit.data(), /*releaseLock=*/true, /*reposition=*/false);
        cursor.GetCurrentRecord(target.GetRecordBuffer(), /*lock=*/false);
        lastChanged = number;
        if (again) continue;
        changed.Insert(number);
        ++RowCount;
        transaction.RecordDone();
    }
    progress.Finish();
    transaction.Finish();
}

namespace {

// Records one search of a DELETE's walk passes over at most (one change
// check each time).
constexpr int32_t PassOverRecords = 4096;

}  // namespace

void TDataQuery::ExecuteDelete() {
    TSourceTable& target = *TargetTable;
    TDataCursor& cursor = *target.Cursor;
    StartChangeWalk();
    TStatementTransaction transaction(*this, target);
    TRowProgress progress(*this);
    // Without anything that reads the table between two deletions (a join,
    // a condition across tables, a condition of the target that reads the
    // table through a sub-select, a progress call-back), the index keys of
    // the deleted records leave each index in one pass, before every commit
    // point and when the walk ends on any path.
    const bool batch =
        GetFirstSource() == &target && target.Joins.empty() && !HasResidualCondition &&
        (!HasResidualTableCondition || ReadsOnlyCurrentRecord(ResidualTableCondition.get(), cursor.Table())) &&
        (!Statement || !Statement->HasProgressHandler());
    struct TBatch {
        TDataCursor* Cursor = nullptr;
        ~TBatch() {
            if (!Cursor) return;
            try {
                Cursor->EndDeleteBatch();
            } catch (...) {
                // The walk's own error is the one reported.
            }
        }
        void End() {
            TDataCursor* c = Cursor;
            Cursor = nullptr;
            if (c) c->EndDeleteBatch();
        }
    } keys;
    if (batch) {
        cursor.BeginDeleteBatch();
        keys.Cursor = &cursor;
        transaction.BeforeCommit = [&cursor] { cursor.ApplyPendingKeys(); };
    }
    // Where the target's own condition is an IN (SELECT ...) that its values
    // answer by bytes, the records it turns away are tested where the
    // cursor's block of slots holds them, without loading each; the walk
    // stops on every record it may keep, which the loop then judges as any.
    const bool passOver = batch && !target.KeyRows && !cursor.IsRemote() && HasResidualTableCondition &&
                          ResidualTableCondition && ResidualInSubQuery.Active && ResidualInSubQuery.Table == &target;
    bool aborted = false;
    // The record the walk stopped on passes already (the IN check answered).
    bool passes = false;
    TResolvedInCheck in;
    const std::function<bool(const uint8_t*)> mayPass = [&](const uint8_t* record) {
        bool holds = false;
        const bool answered = ResidualInSubQueryAnswers(record, holds, in);
        passes = answered && holds;
        if (!answered || holds) return true;
        // A record passed over counts as the loop's step would count it.
        aborted = progress.StepRecord();
        return aborted;
    };
    const auto nextRow = [&] {
        if (!passOver) return NextSourceRow();
        for (;;) {
            switch (cursor.NextRecordWhere(mayPass, PassOverRecords, target.RecordBuffer.data())) {
                case TDataCursor::rsFound:
                    target.AtEnd = false;
                    return true;
                case TDataCursor::rsEnd:
                    // Past the last row the columns read as NULL.
                    std::fill(target.RecordBuffer.begin(), target.RecordBuffer.end(), uint8_t{0});
                    target.AtEnd = true;
                    return false;
                case TDataCursor::rsSearched: break;
            }
        }
    };
    for (bool row = FirstSourceRow(); row;) {
        if (progress.Step()) RaiseStatementAborted();
        const bool known = std::exchange(passes, false);
        if (!known && (!EvaluateResidualCondition() || !EvaluateResidualTableCondition())) {
            row = nextRow();
            if (aborted) RaiseStatementAborted();
            continue;
        }
        cursor.DeleteRecord(target.GetRecordBuffer(), /*reposition=*/false);
        ++RowCount;
        transaction.RecordDone();
        row = passOver ? nextRow() : NextSourceRowAfterDelete();
        if (aborted) RaiseStatementAborted();
    }
    keys.End();
    progress.Finish();
    transaction.Finish();
}

}  // namespace korund
