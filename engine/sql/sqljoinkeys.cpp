#include "engine/sql/sqljoinkeys.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/cursor/expconstants.h"
#include "engine/cursor/filterprep.h"
#include "engine/sql/bytehash.h"
#include "engine/sql/dataquery.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/locales.h"

namespace korund {

namespace {

// Rows held in memory for one join at most (beyond, the filter reads them).
constexpr size_t MaxKeyRowBytes = size_t{64} << 20;

// Records read from the joined table's cursor per call.
constexpr int32_t KeyRowBlock = 64;

// Room for records that the cursor fills: grown without clearing it first.
template <class T>
struct TUncleared : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TUncleared<U>;
    };
    TUncleared() = default;
    template <class U>
    TUncleared(const TUncleared<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using TRecordBytes = std::vector<uint8_t, TUncleared<uint8_t>>;

// The room of the rows a join last held in memory on this thread, up to
// this size, is kept for the next one: its pages are not taken from the
// system and cleared again for every statement.
constexpr size_t SpareBytes = size_t{4} << 20;

TRecordBytes& SpareRecordBytes() {
    thread_local TRecordBytes spare;
    return spare;
}

// The rows of each text of the key column, found by the text's bytes: the
// rows whose texts are equal under the collation (equal sort keys) form one
// list, in the order they were read, as a stable sort by the collation and
// a search for the equal ones would give them.
class TTextKeyRows {
public:
    TTextKeyRows(uint16_t sortId, uint16_t languageId) : sortId_(sortId), languageId_(languageId) {}

    void Reserve(size_t rows) { entries_.reserve(rows); }
    // Rows are added in ascending order.
    void Add(std::string_view text, uint32_t row) { entries_.push_back({row, GroupOf(text)}); }
    void AddNull(uint32_t row) { nulls_.push_back(row); }
    // Once after the last Add.
    void Finish();
    // The rows whose text equals the value's (a NULL: the rows of NULL).
    std::span<const uint32_t> Find(const TExpToken& value) const;
    std::span<const uint32_t> FindText(std::string_view text) const;
    std::span<const uint32_t> Nulls() const { return nulls_; }

private:
    static constexpr uint32_t None = UINT32_MAX;
    struct TGroup {
        uint32_t Offset = 0;  // in pool_
        uint32_t Length = 0;
        size_t Hash = 0;
        uint32_t Class = 0;  // the list of its rows
    };
    struct TEntry {
        uint32_t Row;
        uint32_t Group;
    };
    std::string_view TextOf(const TGroup& g) const { return std::string_view(pool_.data() + g.Offset, g.Length); }
    // The group of the bytes, None when there is none; place: where the
    // search ended (a free place when None).
    uint32_t Lookup(std::string_view text, size_t hash, size_t& place) const;
    // The group of the bytes, added when new.
    uint32_t GroupOf(std::string_view text);
    void Grow();

    uint16_t sortId_;
    uint16_t languageId_;
    std::string pool_;
    std::vector<TGroup> groups_;
    std::vector<uint32_t> places_;  // open table of group numbers plus one (0: free)
    std::vector<TEntry> entries_;
    std::vector<uint32_t> nulls_;
    // The lists: the rows of class c are rows_[starts_[c] .. starts_[c + 1]).
    std::vector<uint32_t> starts_;
    std::vector<uint32_t> rows_;
    // Under a collation other than the bytes: the class of each sort key.
    std::unordered_map<std::string, uint32_t> classOfKey_;
};

void TTextKeyRows::Grow() {
    const size_t size = places_.empty() ? 1024 : places_.size() * 2;
    places_.assign(size, 0);
    for (size_t g = 0; g < groups_.size(); ++g) {
        size_t i = groups_[g].Hash & (size - 1);
        while (places_[i] != 0) i = (i + 1) & (size - 1);
        places_[i] = static_cast<uint32_t>(g + 1);
    }
}

uint32_t TTextKeyRows::Lookup(std::string_view text, size_t hash, size_t& place) const {
    const size_t mask = places_.size() - 1;
    for (place = hash & mask; places_[place] != 0; place = (place + 1) & mask) {
        const TGroup& g = groups_[places_[place] - 1];
        if (g.Hash == hash && TextOf(g) == text) return places_[place] - 1;
    }
    return None;
}

uint32_t TTextKeyRows::GroupOf(std::string_view text) {
    if (places_.empty()) Grow();
    const size_t hash = static_cast<size_t>(HashBytes(text));
    size_t place = 0;
    if (const uint32_t found = Lookup(text, hash, place); found != None) return found;
    const uint32_t n = static_cast<uint32_t>(groups_.size());
    groups_.push_back({static_cast<uint32_t>(pool_.size()), static_cast<uint32_t>(text.size()), hash, n});
    pool_.append(text);
    places_[place] = n + 1;
    if (groups_.size() * 2 > places_.size()) Grow();
    return n;
}

void TTextKeyRows::Finish() {
    // Texts equal under the collation but not in their bytes share a class.
    size_t classes = groups_.size();
    if (languageId_ != 0) {
        classOfKey_.reserve(groups_.size());
        classes = 0;
        for (TGroup& g : groups_) {
            const auto [at, added] = classOfKey_.try_emplace(SortKeyLocale(languageId_, sortId_, TextOf(g), false),
                                                             static_cast<uint32_t>(classes));
            if (added) ++classes;
            g.Class = at->second;
        }
    }
    // The rows of each class in the order they came (a counting sort).
    starts_.assign(classes + 1, 0);
    for (const TEntry& e : entries_) ++starts_[groups_[e.Group].Class + 1];
    for (size_t c = 1; c <= classes; ++c) starts_[c] += starts_[c - 1];
    rows_.resize(entries_.size());
    std::vector<uint32_t> next(starts_.begin(), starts_.end() - 1);
    for (const TEntry& e : entries_) rows_[next[groups_[e.Group].Class]++] = e.Row;
    entries_ = {};
}

std::span<const uint32_t> TTextKeyRows::FindText(std::string_view text) const {
    size_t place = 0;
    const uint32_t group = places_.empty() ? None : Lookup(text, static_cast<size_t>(HashBytes(text)), place);
    uint32_t c = None;
    if (group != None) {
        c = groups_[group].Class;
    } else if (languageId_ != 0 && !classOfKey_.empty()) {
        const auto at = classOfKey_.find(SortKeyLocale(languageId_, sortId_, text, false));
        if (at != classOfKey_.end()) c = at->second;
    }
    if (c == None) return {};
    return std::span<const uint32_t>(rows_.data() + starts_[c], starts_[c + 1] - starts_[c]);
}

std::span<const uint32_t> TTextKeyRows::Find(const TExpToken& value) const {
    if (value.IsNull) return nulls_;
    // Only a text compares with texts.
    if (value.DataType != ftString && value.DataType != ftBlob) return {};
    return FindText(value.AsString());
}

// The joined table's rows in memory, ordered by the first part's column.
class TJoinMemoryRows final : public TJoinKeyRows {
public:
    TJoinMemoryRows(TJoin& join, std::vector<TPart> parts, uint16_t sortId, uint16_t languageId)
        : join_(join), parts_(std::move(parts)), keys_(sortId, languageId), texts_(sortId, languageId) {}

    ~TJoinMemoryRows() override {
        TRecordBytes& spare = SpareRecordBytes();
        if (rows_.capacity() > SpareBytes || rows_.capacity() <= spare.capacity()) return;
        rows_.clear();
        spare.swap(rows_);
    }
    void Seek() override;
    bool First(std::vector<uint8_t>& record) override;
    bool Next(std::vector<uint8_t>& record) override;

    TJoin& join_;
    std::vector<TPart> parts_;
    size_t recordSize_ = 0;
    TRecordBytes rows_;     // the records one after another
    TOrderedValues keys_;   // the first part's column (its comparison only, when texts_ holds it)
    bool textKey_ = false;  // the first part's column is a text column held in texts_
    TTextKeyRows texts_;
    // A single part whose other side is a text column of a table before:
    // its value is read straight from that table's record.
    const TExpToken* otherText_ = nullptr;
    std::vector<uint32_t> matches_;
    std::span<const uint32_t> found_;
    size_t next_ = 0;

private:
    // The row into the record when every further part holds for it.
    bool Take(uint32_t row, std::vector<uint8_t>& record);
};

// The text a column of a text field reads as, as the evaluation gives it:
// its characters up to the first zero, cut to the column's size; false for
// NULL.
bool ColumnText(const TDataCursor& cursor, const TExpToken& column, const uint8_t* record, std::string_view& text) {
    const uint8_t* bytes = cursor.FieldBytes(column.FieldNumber, record);
    if (!bytes) return false;
    const TFieldDesc& f = cursor.FieldDescriptor(column.FieldNumber);
    size_t length = strnlen(reinterpret_cast<const char*>(bytes), f.PhysicalSize);
    if (column.DataSize >= 1) length = std::min(length, static_cast<size_t>(column.DataSize - 1));
    text = std::string_view(reinterpret_cast<const char*>(bytes), length);
    return true;
}

// Whether the column is a plain text column whose values ColumnText reads.
bool IsTextColumn(const TExpToken* column) {
    if (!column || column->Kind != ekColumn || column->DataType != ftString || !column->SourceTable) return false;
    const TDataCursor* cursor = column->SourceTable->Cursor.get();
    if (!cursor || !cursor->IsOpen() || column->FieldNumber == 0 || column->FieldNumber > cursor->FieldCount())
        return false;
    const TFieldDesc& f = cursor->FieldDescriptor(column->FieldNumber);
    return f.FieldType == ftString && !f.IsAutoInc();
}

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
    if (table.RecordBuffer.size() != recordSize) table.AllocRecordBuffer();
    // The key of each row is read as the condition reads it: from the
    // table's record buffer.
    table.AtEnd = false;
    const TExpToken& key = *rows->parts_.front().Column;
    // A number or text column's value is read row by row into the token the
    // first row's evaluation gave (the search keeps only the numbers or the
    // characters); a text column's characters straight from the record.
    const TFieldDesc& keyField = cursor.FieldDescriptor(key.FieldNumber);
    const bool numberKey = IsPlainNumberType(keyField.FieldType) && !keyField.IsAutoInc();
    rows->textKey_ = IsTextColumn(&key) && key.SourceTable == &table;
    if (rows->textKey_) {
        rows->texts_.Reserve(static_cast<size_t>(std::max(count, 0)));
        if (rows->parts_.size() == 1 && IsTextColumn(rows->parts_.front().Other))
            rows->otherText_ = rows->parts_.front().Other;
    } else if (numberKey) {
        rows->keys_.Reserve(static_cast<size_t>(std::max(count, 0)), false);
    }
    TExpTokenPtr value;
    // Rows beyond the most that fit refuse the memory read.
    const size_t most = MaxKeyRowBytes / std::max<size_t>(recordSize, 1);
    TRecordBytes& all = rows->rows_;
    all.swap(SpareRecordBytes());
    all.clear();
    all.reserve(std::min(static_cast<size_t>(std::max(count, 0)) + KeyRowBlock, most + 1) * recordSize);
    cursor.SetToBegin();
    for (uint32_t row = 0;;) {
        int32_t block = static_cast<int32_t>(std::min<size_t>(KeyRowBlock, most + 1 - row));
        all.resize((row + static_cast<size_t>(block)) * recordSize);
        const int rc = cursor.ReadRecordBlock(block, all.data() + static_cast<size_t>(row) * recordSize);
        all.resize((row + static_cast<size_t>(block)) * recordSize);
        if (row + static_cast<size_t>(block) > most) return nullptr;
        for (int32_t i = 0; i < block; ++i, ++row) {
            const uint8_t* record = all.data() + static_cast<size_t>(row) * recordSize;
            if (rows->textKey_) {
                std::string_view text;
                if (ColumnText(cursor, key, record, text))
                    rows->texts_.Add(text, row);
                else
                    rows->texts_.AddNull(row);
                continue;
            }
            if (numberKey && value && value->ValueCapacity() > static_cast<int32_t>(keyField.PhysicalSize)) {
                // The field's bytes into the token as the first row's read
                // left it (its size and room stay).
                value->IsNull = !cursor.GetField(key.FieldNumber, record, value->ValueData());
                rows->keys_.AddCopy(*value, row);
                continue;
            }
            std::memcpy(table.RecordBuffer.data(), record, recordSize);
            if (!numberKey) {
                rows->keys_.Add(
                    EvaluateExpression(key, nullptr, &query, query.SortId, query.LocaleId, &ReadSourceColumnValue),
                    row);
                continue;
            }
            value = EvaluateExpression(key, nullptr, &query, query.SortId, query.LocaleId, &ReadSourceColumnValue);
            rows->keys_.AddCopy(*value, row);
        }
        if (rc == KORUND_EOF || rc == KORUND_BOF) break;
        if (rc != 0) RaiseError(static_cast<uint16_t>(rc), {}, {}, {}, table.TableName);
    }
    if (rows->textKey_)
        rows->texts_.Finish();
    else
        rows->keys_.Sort();
    return rows;
}

void TJoinMemoryRows::Seek() {
    next_ = 0;
    if (otherText_) {
        // The value the filter would compare with, read from the record of
        // the table before (an empty record reads as NULL).
        const TSourceTable& other = *otherText_->SourceTable;
        std::string_view text;
        if (other.RecordBuffer.empty() || !ColumnText(*other.Cursor, *otherText_, other.RecordBuffer.data(), text))
            found_ = texts_.Nulls();
        else
            found_ = texts_.FindText(text);
        return;
    }
    EvaluateParts(join_, parts_);
    if (textKey_) {
        found_ = texts_.Find(*parts_.front().Value);
        return;
    }
    keys_.Find(*parts_.front().Value, matches_);
    found_ = matches_;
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
    while (next_ < found_.size())
        if (Take(found_[next_++], record)) return true;
    return false;
}

}  // namespace korund
