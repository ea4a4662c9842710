// The value set of a sub-select: its result column read once, in order, so
// that IN (SELECT ...) searches it instead of filtering the result table for
// every row of the outer query.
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
};

void TDataQuery::LoadSubQueryValues(const TExpToken& inner) {
    if (!SubQueryValues || SubQueryValues->FieldNumber != inner.FieldNumber) {
        auto set = std::make_shared<TSubQueryValues>();
        set->FieldNumber = inner.FieldNumber;
        TDataCursor& cursor = *ResultCursor;
        const uint16_t n = inner.FieldNumber;
        if (n >= 1 && n <= cursor.FieldCount() && TOrderedValues::HasOrder(cursor.FieldDescriptor(n).FieldType)) {
            // The comparisons of the result's filter: the result table's locale.
            TOrderedValues& values = set->Values.emplace(cursor.GetLocaleSubLanguage(), cursor.GetLocaleLanguage());
            TExpTokenPtr column = AllocExpTokenCopy(inner);
            column->Kind = ekColumn;
            column->SourceCursor = nullptr;
            column->SourceTable = nullptr;
            std::vector<uint8_t> record = cursor.NewRecordBuffer();
            // A text column's value is read into one token for every row, as
            // the evaluator reads it, and the set takes a copy of its text.
            const bool text = column->DataType == ftString && cursor.FieldDescriptor(n).FieldType == ftString;
            TExpTokenPtr value = text ? AllocExpTokenCopy(*column) : nullptr;
            if (value) value->Kind = ekConstant;
            cursor.SetToBegin();
            for (uint32_t row = 0;; ++row) {
                const int rc = cursor.GetNextRecord(record.data());
                if (rc == KORUND_EOF || rc == KORUND_BOF) break;
                if (rc != 0) RaiseError(static_cast<uint16_t>(rc), {}, {}, {}, cursor.TableName());
                if (!value) {
                    values.Add(
                        EvaluateExpression(*column, record.data(), this, SortId, LocaleId, &ReadResultColumnValue),
                        row);
                    continue;
                }
                ReadResultColumnValue(this, record.data(), *value);
                KeepColumnStringSize(*column, *value);
                values.AddCopy(*value, row);
            }
            values.Sort();
        }
        SubQueryValues = std::move(set);
    }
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
    if (!SubQueryValues || SubQueryValues->FieldNumber != inner.FieldNumber || !SubQueryValues->Values) return false;
    return SubQueryValues->Values->ContainsText(text, found);
}

bool TDataQuery::DistinctSubQueryValues(const TExpToken& column, std::vector<TExpTokenPtr>& values) {
    if (!ResultCursor || column.FieldNumber == 0) return false;
    LoadSubQueryValues(column);
    if (!SubQueryValues->Values || SubQueryValues->Values->LanguageId() != 0) return false;
    SubQueryValues->Values->DistinctValues(values);
    return true;
}

}  // namespace korund
