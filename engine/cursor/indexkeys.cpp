#include "engine/cursor/indexkeys.h"

#include <algorithm>
#include <cstring>

namespace korund {

namespace {

// The first eight bytes of a key as a number that orders as the bytes do.
uint64_t Prefix(const uint8_t* key, size_t size) {
    uint64_t v = 0;
    const size_t n = std::min<size_t>(size, 8);
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(key[i]) << (56 - 8 * i);
    return v;
}

}  // namespace

void TIndexKeys::Reserve(size_t count) {
    keys_.reserve(count * keySize_);
    records_.reserve(count);
}

void TIndexKeys::Add(const uint8_t* key, int32_t recordNumber) {
    keys_.insert(keys_.end(), key, key + keySize_);
    records_.push_back(recordNumber);
}

void TIndexKeys::Sort(const IKeyCompare& compare) {
    const size_t n = records_.size();
    order_.resize(n);
    if (!byteOrder_) {
        for (size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(i);
        const int K = static_cast<int>(keySize_);
        std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
            const int c = compare.CompareKeys(Key(a), Key(b), K);
            if (c != 0) return c < 0;
            return records_[a] < records_[b];
        });
        return;
    }
    // Byte order: most comparisons end at the first eight bytes, taken as
    // one number beside the key's position.
    struct TItem {
        uint64_t Prefix;
        uint32_t Index;
    };
    std::vector<TItem> items(n);
    for (size_t i = 0; i < n; ++i) items[i] = {Prefix(Key(static_cast<uint32_t>(i)), keySize_), static_cast<uint32_t>(i)};
    const size_t rest = keySize_ > 8 ? keySize_ - 8 : 0;
    const bool down = descending_;
    std::sort(items.begin(), items.end(), [&](const TItem& a, const TItem& b) {
        if (a.Prefix != b.Prefix) return down ? a.Prefix > b.Prefix : a.Prefix < b.Prefix;
        if (rest > 0) {
            const int c = std::memcmp(Key(a.Index) + 8, Key(b.Index) + 8, rest);
            if (c != 0) return down ? c > 0 : c < 0;
        }
        return records_[a.Index] < records_[b.Index];
    });
    for (size_t i = 0; i < n; ++i) order_[i] = items[i].Index;
}

bool TIndexKeys::Equal(uint32_t a, uint32_t b, const IKeyCompare& compare) const {
    if (byteOrder_) return std::memcmp(Key(a), Key(b), keySize_) == 0;
    return compare.CompareKeys(Key(a), Key(b), static_cast<int>(keySize_)) == 0;
}

void TIndexKeys::ForEachEqualRun(const IKeyCompare& compare,
                                 const std::function<void(const int32_t*, size_t)>& run) const {
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < order_.size();) {
        size_t j = i + 1;
        while (j < order_.size() && Equal(order_[i], order_[j], compare)) ++j;
        if (j - i > 1) {
            numbers.clear();
            for (size_t k = i; k < j; ++k) numbers.push_back(records_[order_[k]]);
            run(numbers.data(), numbers.size());
        }
        i = j;
    }
}

void TIndexKeys::Build(TBTree& tree, const std::function<bool(int32_t)>& refused) const {
    size_t kept = order_.size();
    if (refused)
        for (uint32_t i : order_) kept -= refused(records_[i]) ? 1 : 0;
    size_t at = 0;
    tree.BuildSorted(kept, [&](const uint8_t*& key, int32_t& record) {
        for (; at < order_.size(); ++at) {
            const uint32_t i = order_[at];
            if (refused && refused(records_[i])) continue;
            key = Key(i);
            record = records_[i];
            ++at;
            return true;
        }
        return false;
    });
}

}  // namespace korund
