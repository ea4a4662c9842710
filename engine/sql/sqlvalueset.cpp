#include "engine/sql/sqlvalueset.h"

#include <algorithm>

#include "engine/cursor/evaluate.h"
#include "engine/cursor/exptypes.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

bool TOrderedValues::HasOrder(uint8_t type) {
    return type == ftString || IsNumberType(type) || IsDateTimeType(type) || type == ftBoolean;
}

bool TOrderedValues::Less(const TExpToken& a, const TExpToken& b) const {
    // Booleans compare only as equal or not: false comes first.
    if (a.DataType == ftBoolean && b.DataType == ftBoolean) return a.Get<uint16_t>() == 0 && b.Get<uint16_t>() != 0;
    return CompareValues(ecLess, a, b, sortId_, languageId_);
}

bool TOrderedValues::Equal(const TExpToken& a, const TExpToken& b) const {
    return CompareValues(ecEqual, a, b, sortId_, languageId_);
}

namespace {

bool IsPlainNumber(uint8_t type) { return IsNumberType(type) && type != ftBCD; }

long double NumberOf(const TExpToken& v) {
    switch (v.DataType) {
        case ftSmallInt: return v.Get<int16_t>();
        case ftWord: return v.Get<uint16_t>();
        case ftInteger: return v.Get<int32_t>();
        case ftLargeInt: return static_cast<long double>(v.Get<int64_t>());
        default: return v.Get<double>();
    }
}

}  // namespace

TExpTokenPtr TOrderedValues::NumberValue(const TEntry& e) const {
    TExpTokenPtr v = AllocExpToken();
    v->Kind = ekConstant;
    v->DataType = type_;
    switch (type_) {
        case ftSmallInt: v->SetDataSize(2); v->Put<int16_t>(static_cast<int16_t>(e.Number)); break;
        case ftWord: v->SetDataSize(2); v->Put<uint16_t>(static_cast<uint16_t>(e.Number)); break;
        case ftInteger: v->SetDataSize(4); v->Put<int32_t>(static_cast<int32_t>(e.Number)); break;
        case ftLargeInt: v->SetDataSize(8); v->Put<int64_t>(static_cast<int64_t>(e.Number)); break;
        default: v->SetDataSize(8); v->Put<double>(static_cast<double>(e.Number)); break;
    }
    return v;
}

void TOrderedValues::Add(TExpTokenPtr value, uint32_t row) {
    if (value->IsNull) {
        nulls_.push_back(row);
        return;
    }
    if (entries_.empty()) {
        type_ = value->DataType;
        numbers_ = IsPlainNumber(type_);
    } else if (numbers_ && value->DataType != type_) {
        // Values of one column have one type; a second one keeps them all.
        for (TEntry& e : entries_) e.Value = NumberValue(e);
        numbers_ = false;
    }
    TEntry entry;
    entry.Row = row;
    if (numbers_) {
        entry.Number = NumberOf(*value);
    } else {
        value->Parent = nullptr;
        entry.Value = std::move(value);
    }
    entries_.push_back(std::move(entry));
}

void TOrderedValues::Sort() {
    const auto less = [this](const TEntry& a, const TEntry& b) {
        return numbers_ ? a.Number < b.Number : Less(*a.Value, *b.Value);
    };
    // Values read in the order of an index over them come sorted already.
    if (std::is_sorted(entries_.begin(), entries_.end(), less)) return;
    std::stable_sort(entries_.begin(), entries_.end(), less);
}

template <class F>
void TOrderedValues::ForCandidates(const TExpToken& value, F&& take) const {
    if (numbers_ && IsPlainNumber(value.DataType)) {
        const long double n = NumberOf(value);
        auto at = std::lower_bound(entries_.begin(), entries_.end(), n,
                                   [](const TEntry& e, long double v) { return e.Number < v; });
        for (; at != entries_.end() && at->Number == n; ++at)
            if (!take(*at)) return;
        return;
    }
    if (numbers_) {
        // Another type: each entry as a value of the column's type.
        for (const TEntry& e : entries_) {
            const TExpTokenPtr v = NumberValue(e);
            if (Equal(value, *v) && !take(e)) return;
        }
        return;
    }
    auto at = std::lower_bound(entries_.begin(), entries_.end(), value,
                               [this](const TEntry& e, const TExpToken& v) { return Less(*e.Value, v); });
    // Values that sort alike may still differ (a collation's ties).
    for (; at != entries_.end() && !Less(value, *at->Value); ++at)
        if (Equal(value, *at->Value) && !take(*at)) return;
}

void TOrderedValues::DistinctValues(std::vector<TExpTokenPtr>& values) const {
    values.clear();
    const TEntry* last = nullptr;
    for (const TEntry& e : entries_) {
        if (numbers_) {
            if (last && last->Number == e.Number) continue;
            values.push_back(NumberValue(e));
        } else {
            if (last && Equal(*last->Value, *e.Value)) continue;
            values.push_back(AllocExpTokenCopy(*e.Value));
        }
        last = &e;
    }
}

bool TOrderedValues::Contains(const TExpToken& value) const {
    if (value.IsNull) return !nulls_.empty();
    bool found = false;
    ForCandidates(value, [&](const TEntry&) {
        found = true;
        return false;
    });
    return found;
}

void TOrderedValues::Find(const TExpToken& value, std::vector<uint32_t>& rows) const {
    rows.clear();
    if (value.IsNull) {
        rows = nulls_;
        return;
    }
    ForCandidates(value, [&](const TEntry& e) {
        rows.push_back(e.Row);
        return true;
    });
}

}  // namespace korund
