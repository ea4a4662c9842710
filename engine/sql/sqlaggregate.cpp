// Aggregates of SELECT: the value forms the aggregate columns of a result
// record hold, their accumulation, the call-backs through which the grouping
// sort folds each run of equal GROUP BY keys into one record, and the path of
// a select list that forms a single group.
//
// A group's record holds in every aggregate column the value accumulated so
// far: SUM and RUNSUM their sums (16-bit integers widened to 32 bits, 32-bit
// ones to 64 bits), MIN and MAX the extreme value, COUNT a 32-bit count and
// AVG the running sum, with the number of values counted in a hidden 32-bit
// field of its own after the select columns.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/sourcereadhold.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"

namespace korund {

namespace {

using TValue = std::array<uint8_t, AggregateValueSize>;

// Bytes of a stored value of the type that accumulation reads and writes.
size_t AccumulatedSize(uint8_t type) {
    switch (type) {
        case ftSmallInt:
        case ftWord: return 2;
        case ftDate:
        case ftTime:
        case ftInteger: return 4;
        case ftFloat:
        case ftTimeStamp:
        case ftLargeInt: return 8;
        case ftBCD: return 34;
        default: return 0;
    }
}

// An integer sum that leaves its accumulator's range is an error, as it is
// for the '+' operator.
[[noreturn]] void SumOverflow(const char* function) {
    RaiseError(KORUND_SQLPARSE, {}, {}, {}, {}, {}, {}, std::string("Arithmetic overflow in '") + function + "' function");
}

int64_t CheckedAdd(int64_t a, int64_t b, const char* function) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) SumOverflow(function);
    return sum;
}

int32_t CheckedAdd32(int64_t a, int64_t b, const char* function) {
    const int64_t sum = CheckedAdd(a, b, function);
    if (sum < INT32_MIN || sum > INT32_MAX) SumOverflow(function);
    return static_cast<int32_t>(sum);
}

// COUNT counts in 32 bits and wraps.
int64_t WrappingAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

Currency BcdValue(const uint8_t* value) { return BcdToCurrency(value); }

void PutBcdValue(uint8_t* target, Currency value, uint8_t scale) {
    CurrencyToBcd(scale, RoundCurrency(scale, value), target);
}

// A value of one of the integer types, widened.
int64_t IntegerValue(uint8_t type, const uint8_t* value) {
    switch (type) {
        case ftSmallInt: return static_cast<int16_t>(le::U16(value));
        case ftWord: return le::U16(value);
        case ftLargeInt: return le::I64(value);
        default: return le::I32(value);
    }
}

void AccumulateSum(uint8_t type, uint8_t* acc, const uint8_t* value, uint8_t scale, const char* function) {
    switch (type) {
        case ftDate:
        case ftTime:
            le::PutI32(acc, CheckedAdd32(le::I32(acc), le::I32(value), function));
            break;
        case ftSmallInt:
        case ftWord:
            // The accumulator of a 16-bit column is 32 bits wide.
            le::PutI32(acc, CheckedAdd32(le::I32(acc), IntegerValue(type, value), function));
            break;
        case ftInteger:
            le::PutI64(acc, CheckedAdd(le::I32(acc), le::I32(value), function));
            break;
        case ftLargeInt: le::PutI64(acc, CheckedAdd(le::I64(acc), le::I64(value), function)); break;
        case ftFloat:
        case ftTimeStamp: le::PutF64(acc, le::F64(acc) + le::F64(value)); break;
        case ftBCD: PutBcdValue(acc, BcdValue(acc) + BcdValue(value), scale); break;
        default: break;
    }
}

// Whether value is to replace the accumulator: smaller (MIN) or larger (MAX).
bool Replaces(uint8_t kind, uint8_t type, const uint8_t* acc, const uint8_t* value) {
    int order = 0;
    auto compare = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    switch (type) {
        case ftDate:
        case ftTime:
        case ftInteger:
        case ftSmallInt:
        case ftWord:
        case ftLargeInt: order = compare(IntegerValue(type, value), IntegerValue(type, acc)); break;
        case ftFloat:
        case ftTimeStamp: order = compare(le::F64(value), le::F64(acc)); break;
        case ftBCD: order = compare(BcdValue(value), BcdValue(acc)); break;
        default: return false;
    }
    return kind == akMin ? order < 0 : order > 0;
}

void AccumulateAverage(uint8_t type, uint8_t* acc, const uint8_t* value, uint8_t scale) {
    switch (type) {
        case ftDate:
        case ftTime:
        case ftFloat:
        case ftTimeStamp:
        case ftBCD: AccumulateSum(type, acc, value, scale, "AVG"); break;
        case ftSmallInt:
        case ftInteger:
        case ftWord:
        case ftLargeInt:
            le::PutF64(acc, le::F64(acc) + static_cast<double>(IntegerValue(type, value)));
            break;
        default: break;
    }
}

}  // namespace

void PrepareAggregateInput(uint8_t kind, uint8_t sourceType, uint8_t* value) {
    switch (kind) {
        case akSum:
        case akRunSum:
            if (sourceType == ftSmallInt || sourceType == ftWord)
                le::PutI32(value, static_cast<int32_t>(IntegerValue(sourceType, value)));
            else if (sourceType == ftInteger)
                le::PutI64(value, le::I32(value));
            break;
        case akAvg:
            if (sourceType == ftSmallInt || sourceType == ftInteger || sourceType == ftWord ||
                sourceType == ftLargeInt)
                le::PutF64(value, static_cast<double>(IntegerValue(sourceType, value)));
            break;
        case akCount: le::PutI32(value, 1); break;
        default: break;
    }
}

void AccumulateAggregate(uint8_t kind, uint8_t resultType, bool accumulatorNull, uint8_t* accumulator,
                         const uint8_t* value, uint8_t scale) {
    switch (kind) {
        case akCount: le::PutI32(accumulator, static_cast<int32_t>(WrappingAdd(le::I32(accumulator), 1))); break;
        case akSum:
        case akRunSum:
            AccumulateSum(resultType, accumulator, value, scale, kind == akSum ? "SUM" : "RUNSUM");
            break;
        case akMin:
        case akMax:
            if (accumulatorNull || Replaces(kind, resultType, accumulator, value))
                std::memcpy(accumulator, value, AccumulatedSize(resultType));
            break;
        case akAvg: AccumulateAverage(resultType, accumulator, value, scale); break;
        default: break;
    }
}

bool HavingCallback(void* query, bool, uint8_t* record, uint8_t*) {
    return static_cast<TDataQuery*>(query)->EvaluateHaving(record);
}

void TDataQuery::NumberAvgCounters() {
    AvgCounterCount = 0;
    for (auto& field : SelectList) {
        field->AvgCounterColumn = 0;
        if (field->AggregateKind != akAvg) continue;
        ++AvgCounterCount;
        field->AvgCounterColumn = static_cast<uint16_t>(SelectList.size() + AvgCounterCount);
    }
    HasAvg = AvgCounterCount > 0;
}

void TDataQuery::PlanFoldSteps() {
    FoldSteps.clear();
    const TDataCursor& result = *ResultCursor;
    // Numbers of up to 8 bytes are read and written at their bytes; the
    // rest (texts, BCD, the record id) through the cursor's fields.
    auto direct = [&](int n) {
        const TFieldDesc& d = result.FieldDescriptor(n);
        return !d.IsAutoInc() && d.FieldType != ftString && d.FieldType != ftBCD && d.PhysicalSize > 0 &&
               d.PhysicalSize <= 8;
    };
    for (const auto& column : SelectList) {
        const TResultField& field = *column;
        if (field.AggregateKind == akNone) continue;
        TFoldStep step;
        step.Kind = field.AggregateKind;
        step.Type = field.ResultType;
        step.Scale = field.ResultScale;
        step.Column = field.ResultNumber;
        step.SelectIndex = static_cast<size_t>(&column - SelectList.data());
        step.CounterColumn = field.AggregateKind == akAvg ? field.AvgCounterColumn : 0;
        step.Direct = direct(step.Column) && AccumulatedSize(step.Type) <= 8 &&
                      (step.CounterColumn == 0 || direct(step.CounterColumn));
        const TFieldDesc& d = result.FieldDescriptor(step.Column);
        step.NullOffset = d.NullOffset;
        step.Size = d.PhysicalSize;
        if (step.CounterColumn != 0) step.CounterNullOffset = result.FieldDescriptor(step.CounterColumn).NullOffset;
        FoldSteps.push_back(step);
    }
}

namespace {

// A value of a fold step's column: at the record's bytes or through the
// cursor (false: null; the value then reads as zeros).
struct TFoldAccess {
    const TDataCursor& Result;
    const TDataQuery::TFoldStep& Step;

    bool Get(int column, uint16_t nullOffset, const uint8_t* record, uint8_t* value) const {
        if (!Step.Direct) return Result.GetField(column, record, value);
        const uint8_t size = column == Step.Column ? Step.Size : 4;
        if (record[nullOffset] == 0) {
            std::memset(value, 0, size);
            return false;
        }
        CopyNumberBytes(value, record + nullOffset + 1, size);
        return true;
    }
    void Put(int column, uint16_t nullOffset, uint8_t* record, const uint8_t* value) const {
        if (!Step.Direct) return Result.PutField(column, record, value);
        const uint8_t size = column == Step.Column ? Step.Size : 4;
        record[nullOffset] = 1;
        CopyNumberBytes(record + nullOffset + 1, value, size);
    }
    bool GetValue(const uint8_t* record, uint8_t* value) const {
        return Get(Step.Column, Step.NullOffset, record, value);
    }
    void PutValue(uint8_t* record, const uint8_t* value) const { Put(Step.Column, Step.NullOffset, record, value); }
    bool GetCounter(const uint8_t* record, uint8_t* value) const {
        return Get(Step.CounterColumn, Step.CounterNullOffset, record, value);
    }
    void PutCounter(uint8_t* record, const uint8_t* value) const {
        Put(Step.CounterColumn, Step.CounterNullOffset, record, value);
    }
};

}  // namespace

bool TDataQuery::AggregateRecord(bool first, uint8_t* record, uint8_t* accumulator) {
    const TDataCursor& result = *ResultCursor;
    if (FoldSteps.empty()) PlanFoldSteps();
    TValue value;
    TValue sum;
    TValue counter;
    TValue other;
    for (const TFoldStep& step : FoldSteps) {
        const TFoldAccess access{result, step};
        if (!step.Direct) {
            value.fill(0);
            sum.fill(0);
        } else {
            std::memset(value.data(), 0, 16);
            std::memset(sum.data(), 0, 16);
        }
        std::memset(counter.data(), 0, 8);
        bool valueNull = !access.GetValue(record, value.data());
        const bool sumNull = !access.GetValue(accumulator, sum.data());
        if (GroupRowsFolded) {
            // Records of folded groups: a later group's RUNSUM goes on from
            // the previous group (record); a record of the same group merges
            // into the accumulator.
            if (first) {
                if (step.Kind == akRunSum && !FirstGroup && !valueNull) {
                    AccumulateAggregate(step.Kind, step.Type, sumNull, sum.data(), value.data(), step.Scale);
                    access.PutValue(accumulator, sum.data());
                }
                continue;
            }
            if (valueNull) continue;
            if (step.Kind == akCount)
                le::PutI32(sum.data(), static_cast<int32_t>(WrappingAdd(le::I32(sum.data()), le::I32(value.data()))));
            else
                AccumulateAggregate(step.Kind, step.Type, sumNull, sum.data(), value.data(), step.Scale);
            access.PutValue(accumulator, sumNull ? value.data() : sum.data());
            if (step.CounterColumn != 0) {
                std::memset(other.data(), 0, 8);
                const bool counterNull = !access.GetCounter(accumulator, counter.data());
                if (access.GetCounter(record, other.data()) || !counterNull)
                    le::PutI32(counter.data(),
                               static_cast<int32_t>(WrappingAdd(le::I32(counter.data()), le::I32(other.data()))));
                access.PutCounter(accumulator, counter.data());
            }
            continue;
        }
        // A RUNSUM of a later group starts from the previous group's sum
        // (record) instead of its own first row.
        if (first && !(step.Kind == akRunSum && !FirstGroup)) {
            std::memcpy(value.data(), sum.data(), step.Direct ? 16 : value.size());
            valueNull = sumNull && step.Kind != akCount;
            if (!valueNull) access.PutValue(accumulator, value.data());
        } else if (!valueNull) {
            AccumulateAggregate(step.Kind, step.Type, sumNull, sum.data(), value.data(), step.Scale);
            access.PutValue(accumulator, sum.data());
        }
        if (step.CounterColumn != 0 && !valueNull) {
            const bool counterNull = !access.GetCounter(accumulator, counter.data());
            AccumulateAggregate(akCount, ftInteger, counterNull, counter.data(), nullptr, 0);
            access.PutCounter(accumulator, counter.data());
        }
    }
    FirstGroup = false;
    return true;
}

bool TDataQuery::FinishAverages(bool, uint8_t* record, uint8_t*) {
    const TDataCursor& result = *ResultCursor;
    TValue sum{};
    for (const auto& column : SelectList) {
        const TResultField& field = *column;
        if (field.AggregateKind != akAvg || field.AvgCounterColumn == 0) continue;
        const int n = field.ResultNumber;
        result.GetField(n, record, sum.data());
        const int32_t count = result.GetFieldInt(field.AvgCounterColumn, record);
        switch (field.ResultType) {
            case ftDate:
            case ftTime:
                le::PutI32(sum.data(),
                           count == 0 ? 0
                                      : static_cast<int32_t>(std::lround(static_cast<double>(le::I32(sum.data())) /
                                                                         count)));
                break;
            case ftBCD:
                PutBcdValue(sum.data(), count == 0 ? Currency(0) : BcdValue(sum.data()) / Currency(count),
                            field.ResultScale);
                break;
            default: le::PutF64(sum.data(), count == 0 ? 0.0 : le::F64(sum.data()) / count); break;
        }
        result.PutField(n, record, sum.data());
    }
    return true;
}

bool TDataQuery::EvaluateHaving(const uint8_t* record) {
    if (!Having) return true;
    TExpTokenPtr result = EvaluateExpression(*Having, record, this, SortId, LocaleId, &ReadResultColumnValue);
    return !result->IsNull && result->Get<uint16_t>() != 0;
}

bool TDataQuery::FoldsFromSources() const {
    if (HasCalculatedColumns || HasBlobColumns || GroupRowsFolded) return false;
    if (RowCopy.Columns.size() != SelectList.size() || FoldSteps.size() != SelectList.size()) return false;
    for (const TFoldStep& step : FoldSteps) {
        const TResultField& field = *SelectList[step.SelectIndex];
        if (!step.Direct || field.Calculated || !RowCopy.Columns[step.SelectIndex].AggregateInput) return false;
        if (!field.SourceTable || !field.SourceTable->Cursor || field.FieldNumber == 0) return false;
    }
    return true;
}

void TDataQuery::FoldSourceRow(uint8_t* group) {
    for (const TFoldStep& step : FoldSteps) {
        const TColumnBytes& input = RowCopy.Columns[step.SelectIndex];
        const std::vector<uint8_t>& source = SelectList[step.SelectIndex]->SourceTable->RecordBuffer;
        // A null value leaves the group as it is (COUNT counts no null).
        const uint8_t* from = source.data() + input.From;
        if (!input.CountStar && from[0] == 0) continue;
        // The value as the result record would hold it.
        uint8_t prepared[16] = {};
        if (!input.CountStar) CopyNumberBytes(prepared, from + 1, input.FromSize);
        PrepareAggregateInput(input.AggregateKind, input.SourceType, prepared);
        uint8_t value[16] = {};
        CopyNumberBytes(value, prepared, input.ToSize);
        uint8_t* at = group + step.NullOffset;
        const bool sumNull = at[0] == 0;
        uint8_t sum[16] = {};
        if (!sumNull) CopyNumberBytes(sum, at + 1, step.Size);
        AccumulateAggregate(step.Kind, step.Type, sumNull, sum, value, step.Scale);
        at[0] = 1;
        CopyNumberBytes(at + 1, sum, step.Size);
        if (step.CounterColumn != 0) {
            uint8_t* counter = group + step.CounterNullOffset;
            const int32_t count = counter[0] != 0 ? le::I32(counter + 1) : 0;
            counter[0] = 1;
            le::PutI32(counter + 1, static_cast<int32_t>(WrappingAdd(count, 1)));
        }
    }
}

void TDataQuery::ExecuteAggregateQuery() {
    TDataCursor& result = *ResultCursor;
    TSourceTable& first = *GetFirstSource();
    // Zero-filled: every field null.
    std::vector<uint8_t> row(result.RecordSize(), 0);
    std::vector<uint8_t> group(result.RecordSize(), 0);
    TRowProgress progress(*this);
    GroupRowsFolded = false;
    PlanFoldSteps();
    if (CountStarOnly && !HasResidualCondition && !HasResidualTableCondition) {
        // Every WHERE condition is a filter of the one table: its record
        // count is the answer, and no row is read.
        result.PutFieldInt(SelectList.front()->ResultNumber, group.data(), first.Cursor->GetRecordCount());
    } else {
        // The rows come from one state of each table, read without a lock
        // per record, as for the rows of any other result.
        TSourceReadHold hold;
        if (TargetName.empty())
            for (auto& table : FromList) hold.Take(table->Cursor.get());
        bool folded = false;
        FirstGroup = true;
        const bool fromSources = FoldsFromSources();
        auto sourcesRead = [&] {
            for (const TFoldStep& step : FoldSteps)
                if (SelectList[step.SelectIndex]->SourceTable->RecordBuffer.empty()) return false;
            return true;
        };
        // One row of the sources into the group.
        auto fold = [&] {
            if (!EvaluateResidualCondition() || !EvaluateResidualTableCondition()) return;
            if (folded && fromSources && sourcesRead()) {
                FoldSourceRow(group.data());
                return;
            }
            result.InitRecord(row.data());
            CopySourceColumns(row.data());
            if (HasCalculatedColumns) EvaluateCalculatedColumns(row.data());
            // BLOBs the row opened on the FROM tables.
            if (HasBlobColumns)
                for (auto& table : FromList) table->Cursor->FreeAllBlobs(/*all=*/true);
            if (!folded) {
                AggregateRecord(/*first=*/true, row.data(), row.data());
                group = row;
                folded = true;
            } else {
                AggregateRecord(/*first=*/false, row.data(), group.data());
            }
        };
        // An aborted fold is no answer for the whole table.
        if (RowsReadInBlocks()) {
            // The rows of the one table come in blocks straight from its cursor.
            if (!ReadRowsInBlocks(first, [&] {
                    if (progress.StepRecord()) return false;
                    fold();
                    return true;
                }))
                RaiseStatementAborted();
        } else if (FirstSourceRow()) {
            do {
                if (progress.Step()) RaiseStatementAborted();
                fold();
            } while (NextSourceRow());
        }
        if (folded) {
            if (HasAvg) FinishAverages(false, group.data(), group.data());
        } else {
            // No row qualified: COUNT is 0, every other aggregate null.
            for (const auto& field : SelectList)
                if (field->AggregateKind == akCount) result.PutFieldInt(field->ResultNumber, group.data(), 0);
        }
    }
    result.AppendRecord(group.data(), /*reposition=*/false);
    progress.Finish();
}

TSortSpec TDataQuery::GroupBySortSpec(int32_t rowLimit) {
    TSortSpec spec;
    for (const auto& item : GroupBy) {
        TFieldDesc field = ResultCursor->FieldDescriptor(item->ResultNumber);
        field.Descending = false;
        spec.Fields.push_back(field);
    }
    spec.Limit = rowLimit;
    spec.Query = this;
    spec.Accumulate = [](void* query, bool first, uint8_t* record, uint8_t* accumulator) {
        return static_cast<TDataQuery*>(query)->AggregateRecord(first, record, accumulator);
    };
    spec.UseAccumulate = true;
    spec.Finalize = [](void* query, bool flag, uint8_t* record, uint8_t* accumulator) {
        return static_cast<TDataQuery*>(query)->FinishAverages(flag, record, accumulator);
    };
    spec.UseFinalize = HasAvg;
    spec.Having = &HavingCallback;
    spec.UseHaving = HasHaving && Having != nullptr;
    spec.Distinct = false;
    spec.CaseInsensitive = false;
    return spec;
}

void TDataQuery::SortByGroupBy(int32_t rowLimit) {
    FirstGroup = true;
    PlanFoldSteps();
    ResultCursor->SortRecords(GroupBySortSpec(rowLimit));
}

}  // namespace korund
