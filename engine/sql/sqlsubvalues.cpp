// The value set of a sub-select: its result column read once, in order, so
// that IN (SELECT ...) searches it instead of filtering the result table for
// every row of the outer query.
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/cursor/filterprep.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/sqlvalueset.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

struct TDataQuery::TSubQueryValues {
    uint16_t FieldNumber = 0;
    // Empty when the column's type has no order (the filter answers).
    std::optional<TOrderedValues> Values;
    // While the set is filled: the column as the evaluator reads it, the
    // token a text is read into, and the rows taken so far.
    TExpTokenPtr Column;
    TExpTokenPtr Value;
    uint32_t Rows = 0;
    // Filled by the sub-select's own walk: its result table holds no rows.
    bool Direct = false;
};

namespace {

// The set of the result column n of cursor, ready for its rows (no set when
// the column's type has no order).
std::shared_ptr<TDataQuery::TSubQueryValues> NewSubQueryValues(TDataCursor& cursor, const TExpToken& inner) {
    auto set = std::make_shared<TDataQuery::TSubQueryValues>();
    const uint16_t n = inner.FieldNumber;
    set->FieldNumber = n;
    if (n < 1 || n > cursor.FieldCount() || !TOrderedValues::HasOrder(cursor.FieldDescriptor(n).FieldType))
        return set;
    // The comparisons of the result's filter: the result table's locale.
    set->Values.emplace(cursor.GetLocaleSubLanguage(), cursor.GetLocaleLanguage());
    set->Column = AllocExpTokenCopy(inner);
    set->Column->Kind = ekColumn;
    set->Column->SourceCursor = nullptr;
    set->Column->SourceTable = nullptr;
    // A text column's value is read into one token for every row, as the
    // evaluator reads it, and the set takes a copy of its text.
    if (set->Column->DataType == ftString && cursor.FieldDescriptor(n).FieldType == ftString) {
        set->Value = AllocExpTokenCopy(*set->Column);
        set->Value->Kind = ekConstant;
    }
    return set;
}

}  // namespace

void TDataQuery::LoadSubQueryValues(const TExpToken& inner) {
    if (SubQueryValues && (SubQueryValues->Direct || SubQueryValues->FieldNumber == inner.FieldNumber)) return;
    TDataCursor& cursor = *ResultCursor;
    SubQueryValues = NewSubQueryValues(cursor, inner);
    if (!SubQueryValues->Values) return;
    std::vector<uint8_t> record = cursor.NewRecordBuffer();
    cursor.SetToBegin();
    for (;;) {
        const int rc = cursor.GetNextRecord(record.data());
        if (rc == KORUND_EOF || rc == KORUND_BOF) break;
        if (rc != 0) RaiseError(static_cast<uint16_t>(rc), {}, {}, {}, cursor.TableName());
        AddSubQueryRow(record.data());
    }
    SubQueryValues->Values->Sort();
}

void TDataQuery::AddSubQueryRow(const uint8_t* record) {
    TSubQueryValues& set = *SubQueryValues;
    const uint32_t row = set.Rows++;
    if (!set.Value) {
        set.Values->Add(EvaluateExpression(*set.Column, record, this, SortId, LocaleId, &ReadResultColumnValue), row);
        return;
    }
    // Once the set holds texts, a text comes from the field's bytes as the
    // token below would give it: up to the first zero, cut to the column's
    // size.
    if (const TFieldDesc& f = ResultCursor->FieldDescriptor(set.FieldNumber); f.FieldType == ftString) {
        const uint8_t* bytes = ResultCursor->FieldBytes(set.FieldNumber, record);
        if (!bytes) {
            set.Values->AddNull(row);
            return;
        }
        const char* text = reinterpret_cast<const char*>(bytes);
        size_t length = strnlen(text, f.PhysicalSize);
        int32_t dataSize = static_cast<int32_t>(length) + 1;
        if (set.Column->DataSize >= 1) {
            length = std::min(length, static_cast<size_t>(set.Column->DataSize - 1));
            dataSize = set.Column->DataSize;
        }
        if (set.Values->AddTextBytes({text, length}, dataSize, row)) return;
    }
    ReadResultColumnValue(this, record, *set.Value);
    KeepColumnStringSize(*set.Column, *set.Value);
    set.Values->AddCopy(*set.Value, row);
}

bool TDataQuery::FillsSubQueryValuesDirectly() const {
    if (!SubSelect || ResultLive || ResultIsSource || !TargetName.empty() || !ResultCursor) return false;
    if (FromList.size() != 1 || HasJoins || HasGroupBy || AggregatesOnly || Distinct || HasOrderBy || TopCount >= 0 ||
        MaxRowCount >= 0 || UnionFollows || UnionMember || HasBlobColumns || SelectList.size() != 1)
        return false;
    const TResultField& f = *SelectList.front();
    const uint16_t n = f.ResultNumber;
    return f.ResultType == ftString && n >= 1 && n <= ResultCursor->FieldCount() &&
           ResultCursor->FieldDescriptor(n).FieldType == ftString;
}

void TDataQuery::BeginSubQueryValues() {
    TExpToken column;
    column.Kind = ekSubSelect;
    ResolveSubSelectColumn(column);
    SubQueryValues = NewSubQueryValues(*ResultCursor, column);
    SubQueryValues->Direct = true;
}

bool TDataQuery::FillingSubQueryValues() const { return SubQueryValues && SubQueryValues->Direct; }

void TDataQuery::AddSubQueryValues(const uint8_t* records, size_t count) {
    const size_t size = ResultCursor->RecordSize();
    for (size_t i = 0; i < count; ++i) AddSubQueryRow(records + i * size);
}

int32_t TDataQuery::FinishSubQueryValues() {
    SubQueryValues->Values->Sort();
    return static_cast<int32_t>(SubQueryValues->Rows);
}

bool TDataQuery::FindInSubQueryValues(const TExpToken& comparison, bool& found) {
    LoadSubQueryValues(*comparison.SecondOperand);
    if (!SubQueryValues->Values) return false;
    // The outer value as the result's filter would compare it: converted to
    // the result column's type (the column itself is not needed for that).
    const TExpTokenPtr value = EvaluateConstantOperand(*comparison.SecondOperand, *comparison.FirstOperand, this,
                                                       SortId, LocaleId, &ReadSourceColumnValue);
    value->Kind = ekConstant;
    found = SubQueryValues->Values->Contains(*value);
    return true;
}

bool TDataQuery::SubQueryHoldsText(const TExpToken& inner, std::string_view text, bool& found) const {
    const TOrderedValues* values = SubQueryHashedTexts(inner);
    if (!values) return false;
    found = values->HoldsHashedBytes(text);
    return true;
}

const TOrderedValues* TDataQuery::SubQueryHashedTexts(const TExpToken& inner) const {
    if (!SubQueryValues || SubQueryValues->FieldNumber != inner.FieldNumber || !SubQueryValues->Values) return nullptr;
    const TOrderedValues& values = *SubQueryValues->Values;
    return values.HashesTexts() ? &values : nullptr;
}

bool TDataQuery::DistinctSubQueryValues(const TExpToken& column, std::vector<TExpTokenPtr>& values) {
    if (!ResultCursor || column.FieldNumber == 0) return false;
    LoadSubQueryValues(column);
    if (!SubQueryValues->Values || SubQueryValues->Values->LanguageId() != 0) return false;
    SubQueryValues->Values->DistinctValues(values);
    return true;
}

}  // namespace korund
