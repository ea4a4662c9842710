#include "engine/sql/sqljoinkeys.h"

#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/cursor/expconstants.h"
#include "engine/cursor/filterprep.h"
#include "engine/sql/dataquery.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

namespace {

// Rows held in memory for one join at most (beyond, the filter reads them).
constexpr size_t MaxKeyRowBytes = size_t{64} << 20;

// The joined table's rows in memory, ordered by the first part's column.
class TJoinMemoryRows final : public TJoinKeyRows {
public:
    TJoinMemoryRows(TJoin& join, std::vector<TPart> parts, uint16_t sortId, uint16_t languageId)
        : join_(join), parts_(std::move(parts)), keys_(sortId, languageId) {}

    void Seek() override;
    bool First(std::vector<uint8_t>& record) override;
    bool Next(std::vector<uint8_t>& record) override;

    TJoin& join_;
    std::vector<TPart> parts_;
    size_t recordSize_ = 0;
    std::vector<uint8_t> rows_;  // the records one after another
    TOrderedValues keys_;        // the first part's column
    std::vector<uint32_t> matches_;
    size_t next_ = 0;

private:
    // The row into the record when every further part holds for it.
    bool Take(uint32_t row, std::vector<uint8_t>& record);
};

}  // namespace

bool ExpressionReadsTable(const TExpToken* node, const TSourceTable* table) {
    if (!node) return false;
    if (node->Kind == ekColumn) return node->SourceTable == table;
    if (ExpressionReadsTable(node->FirstOperand.get(), table) ||
        ExpressionReadsTable(node->SecondOperand.get(), table) || ExpressionReadsTable(node->ThirdOperand.get(), table))
        return true;
    for (const auto& arg : node->Arguments)
        if (ExpressionReadsTable(arg.get(), table)) return true;
    return false;
}

std::vector<TJoinKeyRows::TPart> TJoinKeyRows::EqualityParts(const TJoin& join) {
    std::vector<TPart> parts;
    const TSourceTable* joined = join.JoinedTable;
    if (!joined || !joined->Cursor || !joined->Cursor->IsOpen()) return {};
    const TDataCursor& cursor = *joined->Cursor;
    // A plain column of the joined table against the other side. A string
    // is compared by the filter as a whole value only against other tables'
    // columns (a constant may be a prefix pattern).
    auto plainColumn = [&](const TExpToken* n, const TExpToken* other) {
        if (!n || n->Kind != ekColumn || n->SourceTable != joined || n->FieldNumber == 0 ||
            n->FieldNumber > cursor.FieldCount() || ExpressionReadsTable(other, joined))
            return false;
        const uint8_t type = cursor.FieldDescriptor(n->FieldNumber).FieldType;
        if (type == ftString) return ExpressionReferencesColumns(other);
        return TOrderedValues::HasOrder(type);
    };
    bool fits = true;
    auto walk = [&](auto& self, const TExpToken* n) -> void {
        if (!fits || !n) return;
        if (n->Kind == ekBinary && n->Code == ecAnd) {
            self(self, n->FirstOperand.get());
            self(self, n->SecondOperand.get());
            return;
        }
        if (n->Kind != ekBinary || n->Code != ecEqual || !n->FirstOperand || !n->SecondOperand) {
            fits = false;
            return;
        }
        const TExpToken* left = n->FirstOperand.get();
        const TExpToken* right = n->SecondOperand.get();
        if (plainColumn(right, left))
            parts.push_back({right, left, nullptr});
        else if (plainColumn(left, right))
            parts.push_back({left, right, nullptr});
        else
            fits = false;
    };
    walk(walk, join.Condition.get());
    if (!fits) parts.clear();
    return parts;
}

void TJoinKeyRows::EvaluateParts(TJoin& join, std::vector<TPart>& parts) {
    TDataQuery& query = *join.Owner->Query;
    // The values the filter would compare with: those of the current rows,
    // in the column's type.
    for (TPart& part : parts)
        part.Value = EvaluateConstantOperand(*part.Column, *part.Other, &query, query.SortId, query.LocaleId,
                                             &ReadSourceColumnValue);
}

bool TJoinKeyRows::FitInMemory(const TJoin& join) {
    TDataCursor& cursor = *join.JoinedTable->Cursor;
    const int32_t count = cursor.GetRecordCount();
    return count >= 0 && static_cast<size_t>(count) * cursor.RecordSize() <= MaxKeyRowBytes;
}

std::unique_ptr<TJoinKeyRows> TJoinKeyRows::Read(TJoin& join, std::vector<TPart> parts) {
    TSourceTable& table = *join.JoinedTable;
    TDataCursor& cursor = *table.Cursor;
    TDataQuery& query = *join.Owner->Query;
    if (!FitInMemory(join)) return nullptr;
    const size_t recordSize = cursor.RecordSize();
    const int32_t count = cursor.GetRecordCount();
    // The filter compares in the joined table's locale.
    auto rows = std::make_unique<TJoinMemoryRows>(join, std::move(parts), cursor.GetLocaleSubLanguage(),
                                                  cursor.GetLocaleLanguage());
    rows->recordSize_ = recordSize;
    rows->rows_.reserve(static_cast<size_t>(count) * recordSize);
    if (table.RecordBuffer.size() != recordSize) table.AllocRecordBuffer();
    // The key of each row is read as the condition reads it: from the
    // table's record buffer.
    table.AtEnd = false;
    const TExpToken& key = *rows->parts_.front().Column;
    // A number or text column's value is read row by row into the token the
    // first row's evaluation gave (the search keeps only the numbers or the
    // characters).
    const TFieldDesc& keyField = cursor.FieldDescriptor(key.FieldNumber);
    const bool numberKey = IsPlainNumberType(keyField.FieldType) && !keyField.IsAutoInc();
    const bool textKey = keyField.FieldType == ftString && key.DataType == ftString;
    TExpTokenPtr value;
    if (numberKey || textKey) rows->keys_.Reserve(static_cast<size_t>(count), textKey);
    cursor.SetToBegin();
    for (uint32_t row = 0;; ++row) {
        const int rc = cursor.GetNextRecord(table.RecordBuffer.data());
        if (rc == KORUND_EOF || rc == KORUND_BOF) break;
        if (rc != 0) RaiseError(static_cast<uint16_t>(rc), {}, {}, {}, table.TableName);
        if (rows->rows_.size() + recordSize > MaxKeyRowBytes) return nullptr;
        rows->rows_.insert(rows->rows_.end(), table.RecordBuffer.begin(), table.RecordBuffer.end());
        if (!numberKey && !textKey) {
            rows->keys_.Add(
                EvaluateExpression(key, nullptr, &query, query.SortId, query.LocaleId, &ReadSourceColumnValue), row);
            continue;
        }
        if (!value) {
            value = EvaluateExpression(key, nullptr, &query, query.SortId, query.LocaleId, &ReadSourceColumnValue);
        } else {
            ReadSourceColumnValue(&query, nullptr, *value);
            if (textKey) KeepColumnStringSize(key, *value);
        }
        rows->keys_.AddCopy(*value, row);
    }
    rows->keys_.Sort();
    return rows;
}

void TJoinMemoryRows::Seek() {
    EvaluateParts(join_, parts_);
    keys_.Find(*parts_.front().Value, matches_);
    next_ = 0;
}

bool TJoinMemoryRows::Take(uint32_t row, std::vector<uint8_t>& record) {
    std::memcpy(record.data(), rows_.data() + static_cast<size_t>(row) * recordSize_, recordSize_);
    TDataQuery& query = *join_.Owner->Query;
    for (size_t i = 1; i < parts_.size(); ++i) {
        const TExpTokenPtr value =
            EvaluateExpression(*parts_[i].Column, nullptr, &query, query.SortId, query.LocaleId, &ReadSourceColumnValue);
        if (!keys_.Equal(*value, *parts_[i].Value)) return false;
    }
    return true;
}

bool TJoinMemoryRows::First(std::vector<uint8_t>& record) {
    next_ = 0;
    return Next(record);
}

bool TJoinMemoryRows::Next(std::vector<uint8_t>& record) {
    while (next_ < matches_.size())
        if (Take(matches_[next_++], record)) return true;
    return false;
}

}  // namespace korund
