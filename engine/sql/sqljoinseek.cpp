// A join over equalities that finds the joined table's rows for each row
// before it by a search in an index: the rows of one key are read where
// the index has them, instead of a filter built for every row before and a
// walk over the whole table.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_map>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/sqljoinkeys.h"
#include "engine/storage/errors.h"
#include "engine/storage/indexformat.h"

namespace korund {

namespace {

class TJoinIndexSeek final : public TJoinKeyRows {
public:
    TJoinIndexSeek(TJoin& join, std::vector<TPart> parts, size_t seekPart, std::unique_ptr<TDataCursor> seeker)
        : join_(join),
          parts_(std::move(parts)),
          seekPart_(seekPart),
          seeker_(std::move(seeker)),
          compare_(join.JoinedTable->Cursor->GetLocaleSubLanguage(), join.JoinedTable->Cursor->GetLocaleLanguage()) {}

    void Seek() override;
    bool First(std::vector<uint8_t>& record) override {
        next_ = 0;
        return Next(record);
    }
    bool Next(std::vector<uint8_t>& record) override {
        if (next_ >= order_.size()) return false;
        const size_t size = record.size();
        std::memcpy(record.data(), rows_.data() + static_cast<size_t>(order_[next_++]) * size, size);
        return true;
    }

private:
    // The rows of the current parts' values through the index.
    void Search();
    // Whether every part holds for the joined table's record buffer.
    bool Holds();
    // The rows found, into the order of the joined table's cursor.
    void OrderRows();

    TJoin& join_;
    std::vector<TPart> parts_;
    size_t seekPart_;
    std::unique_ptr<TDataCursor> seeker_;  // in the index that starts with the part's column
    TOrderedValues compare_;               // equality as the filter has it
    std::vector<uint8_t> rows_;            // the rows of the current key one after another
    std::vector<int32_t> numbers_;         // their record numbers
    std::vector<uint32_t> order_;
    std::vector<uint8_t> built_;           // the key of a candidate
    size_t next_ = 0;
    // The rows and their order found for each value of a single part.
    struct TFound {
        std::vector<uint8_t> Rows;
        std::vector<uint32_t> Order;
    };
    std::unordered_map<std::string, TFound> found_;
    size_t foundBytes_ = 0;
};

// Bytes of rows the searches remember at most.
constexpr size_t MaxFoundBytes = size_t{16} << 20;

bool TJoinIndexSeek::Holds() {
    TDataQuery& query = *join_.Owner->Query;
    for (const TPart& part : parts_) {
        const TExpTokenPtr value =
            EvaluateExpression(*part.Column, nullptr, &query, query.SortId, query.LocaleId, &ReadSourceColumnValue);
        if (!compare_.Equal(*value, *part.Value)) return false;
    }
    return true;
}

// The bytes that tell a value from every other (equal bytes: the same
// value, so the same rows).
std::string ValueBytes(const TExpToken& value) {
    std::string bytes(1, static_cast<char>(value.DataType));
    bytes += value.IsNull ? '\1' : '\0';
    if (!value.IsNull)
        bytes.append(reinterpret_cast<const char*>(value.ValueData()),
                     static_cast<size_t>(std::clamp(value.DataSize, 0, value.ValueCapacity())));
    return bytes;
}

void TJoinIndexSeek::Seek() {
    EvaluateParts(join_, parts_);
    rows_.clear();
    numbers_.clear();
    order_.clear();
    next_ = 0;
    // With one part the rows depend on its value alone: a value met before
    // (the same key of many rows before) takes the rows found then.
    std::string value;
    if (parts_.size() == 1) {
        value = ValueBytes(*parts_.front().Value);
        if (const auto it = found_.find(value); it != found_.end()) {
            rows_ = it->second.Rows;
            order_ = it->second.Order;
            return;
        }
    }
    Search();
    if (!value.empty() && foundBytes_ + rows_.size() + value.size() <= MaxFoundBytes) {
        foundBytes_ += rows_.size() + value.size() + order_.size() * sizeof(uint32_t);
        found_.emplace(std::move(value), TFound{rows_, order_});
    }
}

void TJoinIndexSeek::Search() {
    TSourceTable& table = *join_.JoinedTable;
    std::vector<uint8_t>& record = table.RecordBuffer;
    int length = 0;
    const std::vector<uint8_t> key = seeker_->FirstFieldKey(*parts_[seekPart_].Value, length);
    seeker_->FindBuiltKey(key.data(), 1, /*nearest=*/true);
    if (seeker_->BeforeFirst() && seeker_->AfterLast()) return;
    // The candidates are the entries of the key; the parts are tested as
    // the filter tests them (the index may fold case).
    table.AtEnd = false;
    // A unique index of the one column holds a value other than NULL at most
    // once: the record behind it is not read to find the key's end.
    const TIndexDesc& index = seeker_->IndexDefinition();
    const bool once = index.Unique != 0 && index.FieldCount == 1 && !parts_[seekPart_].Value->IsNull;
    built_.resize(static_cast<size_t>(std::max(seeker_->GetKeyLength(), SysDeletedKeySize)));
    int rc = seeker_->GetCurrentRecord(record.data());
    while (rc == 0) {
        seeker_->BuildKey(record.data(), built_.data());
        if (seeker_->CompareKeys(built_.data(), key.data(), length) != 0) break;
        if (Holds()) {
            rows_.insert(rows_.end(), record.begin(), record.end());
            numbers_.push_back(seeker_->GetRecordNumber());
        }
        if (once) break;
        rc = seeker_->GetNextRecord(record.data());
    }
    if (rc != 0 && rc != KORUND_EOF && rc != KORUND_BOF && rc != KORUND_NOCURRREC)
        RaiseError(static_cast<uint16_t>(rc), {}, {}, {}, table.TableName);
    OrderRows();
}

void TJoinIndexSeek::OrderRows() {
    order_.resize(numbers_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    TDataCursor& cursor = *join_.JoinedTable->Cursor;
    if (order_.size() < 2 || cursor.IndexNumber() == seeker_->IndexNumber()) return;
    if (cursor.IsNaturalOrder()) {
        std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) { return numbers_[a] < numbers_[b]; });
        return;
    }
    const size_t size = join_.JoinedTable->RecordBuffer.size();
    std::vector<std::vector<uint8_t>> keys;
    keys.reserve(order_.size());
    for (size_t i = 0; i < order_.size(); ++i) keys.push_back(cursor.BuildKey(rows_.data() + i * size));
    const int keyLength = cursor.GetKeyLength();
    std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
        return cursor.CompareKeys(keys[a].data(), keys[b].data(), keyLength) < 0;
    });
}

}  // namespace

std::unique_ptr<TJoinKeyRows> TJoinKeyRows::SeekThroughIndex(TJoin& join, std::vector<TPart> parts) {
    TSourceTable& table = *join.JoinedTable;
    TDataCursor& cursor = *table.Cursor;
    if (cursor.IsRemote() || cursor.RangeActive()) return nullptr;
    for (size_t i = 0; i < parts.size(); ++i) {
        const int index = cursor.IndexStartingWith(parts[i].Column->FieldNumber);
        if (index < 0) continue;
        // The cursor of the search shows the rows the joined table's cursor
        // shows: its filters go with it.
        std::unique_ptr<TDataCursor> seeker = cursor.CloneCursor();
        seeker->SelectIndex(static_cast<uint8_t>(index));
        if (seeker->IsNaturalOrder()) return nullptr;
        if (table.RecordBuffer.size() != cursor.RecordSize()) table.AllocRecordBuffer();
        return std::make_unique<TJoinIndexSeek>(join, std::move(parts), i, std::move(seeker));
    }
    return nullptr;
}

}  // namespace korund
