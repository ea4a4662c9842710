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

void TOrderedValues::Add(TExpTokenPtr value, uint32_t row) {
    if (value->IsNull) {
        nulls_.push_back(row);
        return;
    }
    value->Parent = nullptr;
    entries_.push_back({std::move(value), row});
}

void TOrderedValues::Sort() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [this](const TEntry& a, const TEntry& b) { return Less(*a.Value, *b.Value); });
}

std::vector<TOrderedValues::TEntry>::const_iterator TOrderedValues::LowerBound(const TExpToken& value) const {
    return std::lower_bound(entries_.begin(), entries_.end(), value,
                            [this](const TEntry& e, const TExpToken& v) { return Less(*e.Value, v); });
}

bool TOrderedValues::Contains(const TExpToken& value) const {
    if (value.IsNull) return !nulls_.empty();
    // Values that sort alike may still differ (a collation's ties).
    for (auto at = LowerBound(value); at != entries_.end() && !Less(value, *at->Value); ++at)
        if (Equal(value, *at->Value)) return true;
    return false;
}

void TOrderedValues::Find(const TExpToken& value, std::vector<uint32_t>& rows) const {
    rows.clear();
    if (value.IsNull) {
        rows = nulls_;
        return;
    }
    for (auto at = LowerBound(value); at != entries_.end() && !Less(value, *at->Value); ++at)
        if (Equal(value, *at->Value)) rows.push_back(at->Row);
}

}  // namespace korund
