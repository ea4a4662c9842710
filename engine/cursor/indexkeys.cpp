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
    // Byte order: the keys are sorted by eight bytes at a time, taken as one
    // number (a radix sort, which keeps the record order of equal numbers);
    // each run of equal numbers goes on with the next eight bytes.
    std::vector<TSortItem> items(n), work(n);
    for (size_t i = 0; i < n; ++i) items[i].Index = static_cast<uint32_t>(i);
    SortRun(items.data(), work.data(), n, 0);
    for (size_t i = 0; i < n; ++i) order_[i] = items[i].Index;
}

void TIndexKeys::SortRun(TSortItem* items, TSortItem* work, size_t n, size_t offset) const {
    const uint64_t flip = descending_ ? ~uint64_t{0} : 0;
    for (size_t i = 0; i < n; ++i) items[i].Digits = Prefix(Key(items[i].Index) + offset, keySize_ - offset) ^ flip;
    if (n < 48) {
        // Few keys: compared whole from here on, equal ones in record order.
        const size_t rest = keySize_ - offset;
        const bool down = descending_;
        std::sort(items, items + n, [&](const TSortItem& a, const TSortItem& b) {
            const int c = std::memcmp(Key(a.Index) + offset, Key(b.Index) + offset, rest);
            if (c != 0) return down ? c > 0 : c < 0;
            return records_[a.Index] < records_[b.Index];
        });
        return;
    }
    if (n < 4096) {
        std::stable_sort(items, items + n, [](const TSortItem& a, const TSortItem& b) { return a.Digits < b.Digits; });
    } else {
        RadixSort(items, work, n);
    }
    if (offset + 8 >= keySize_) return;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && items[j].Digits == items[i].Digits) ++j;
        if (j - i > 1) SortRun(items + i, work + i, j - i, offset + 8);
        i = j;
    }
}

void TIndexKeys::RadixSort(TSortItem* items, TSortItem* work, size_t n) {
    // Four passes of 16 bits, lowest first; a pass whose digit is the same
    // for every key is left out.
    std::vector<uint32_t> counts(65536);
    TSortItem* from = items;
    TSortItem* to = work;
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(counts.begin(), counts.end(), 0);
        for (size_t i = 0; i < n; ++i) ++counts[(from[i].Digits >> shift) & 0xFFFF];
        if (counts[(from[0].Digits >> shift) & 0xFFFF] == n) continue;
        uint32_t sum = 0;
        for (uint32_t& c : counts) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i) to[counts[(from[i].Digits >> shift) & 0xFFFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != items) std::copy(from, from + n, items);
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
            // The keys lie in record order: the ones a few steps ahead are
            // fetched while this one is copied.
            if (at + 8 < order_.size()) __builtin_prefetch(Key(order_[at + 8]));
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
