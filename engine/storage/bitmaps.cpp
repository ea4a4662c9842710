/*
 * Implements the record set as an array of 32-bit words and recycles whole bitmaps through a
 * mutex-guarded pool. The word loops apply SizeMask where a stray bit past the size could be
 * counted, passed or changed, so the unused bits of the last word survive most operations. Storage
 * is sized first, by SetSize or Assign, and the other operations then index it without further
 * checks. A bitmap taken from the pool may still carry the size of its last use, so its user sets
 * the size anew.
 */
#include "engine/storage/bitmaps.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace korund {

TRecordsBitmapStack* RecordsBitmapPool = nullptr;

namespace {

// 64 words, so one growth step covers 2048 records.
constexpr size_t StorageStepWords = 256 / sizeof(uint32_t);

// Bits set in a word, without relying on a population-count instruction.
inline int PopCount(uint32_t m) {
    if (m == ~0u) return 32;  // a full word counts 32 at once
    // Adds neighbouring counts in parallel: first per 2 bits, then per 4, then per byte. The
    // multiplication at the end sums the four bytes into the top one, which the shift brings down.
    m = m - ((m >> 1) & 0x55555555u);
    m = (m & 0x33333333u) + ((m >> 2) & 0x33333333u);
    m = (m + (m >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((m * 0x01010101u) >> 24);
}

// The k-th (1-based) lowest set bit of m; m has at least k bits set.
int NthLowestBit(uint32_t m, int k) {
    while (--k > 0) m &= m - 1;
    // The loop has cleared the k - 1 lowest set bits, so the answer is the lowest one left. For m
    // = 0b10110 and k = 2 the loop leaves 0b10100 and the result is 2.
    return std::countr_zero(m);
}

// The k-th (1-based) highest set bit of m.
int NthHighestBit(uint32_t m, int k) {
    for (;;) {
        int b = 31 - std::countl_zero(m);
        if (--k == 0) return b;
        m &= ~(1u << b);
    }
}

}  // namespace

void TRecordsBitmap::EnsureStorage(size_t words) {
    if (words <= words_.size()) return;
    // Rounds up to a whole step: 65 words become 128.
    size_t grown = (words + StorageStepWords - 1) / StorageStepWords * StorageStepWords;
    words_.resize(grown, 0u);
}

void TRecordsBitmap::SetSize(int32_t n) {
    if (n < 0) n = 0;
    if (n == size_) return;
    size_ = n;
    // Rounds up to whole words: 33 records give 64 bits and 2 words.
    bitCount_ = static_cast<int32_t>((static_cast<int64_t>(n) + 31) / 32 * 32);
    wordCount_ = bitCount_ / 32;
    EnsureStorage(static_cast<size_t>(wordCount_));
}

inline uint32_t TRecordsBitmap::SizeMask(int32_t w) const {
    if (w < wordCount_ - 1) return ~0u;
    int rem = size_ % 32;
    // A remainder of 0 means the last word is full and must not yield an empty mask. With 40
    // records, word 1 has remainder 8 and mask 0xFF.
    return rem == 0 ? ~0u : ((1u << rem) - 1u);
}

int32_t TRecordsBitmap::Count() const {
    if (wordCount_ == 0) return 0;
    const uint32_t* words = words_.data();
    int32_t count = 0;
    for (int32_t w = 0; w < wordCount_ - 1; ++w) {
        uint32_t m = words[w];
        if (m != 0) count += PopCount(m);
    }
    return count + PopCount(words[wordCount_ - 1] & SizeMask(wordCount_ - 1));
}

int32_t TRecordsBitmap::CountBefore(int32_t r) const {
    // For r = 40 in a larger set the limit is 39: word 0 is counted whole, and 7 bits of word 1
    // through the mask 0x7F.
    int32_t limit = std::min(r - 1, size_);  // records 1..limit
    if (limit <= 0) return 0;
    int32_t full = limit / 32;
    int32_t count = 0;
    const uint32_t* words = words_.data();
    for (int32_t w = full - 1; w >= 0; --w) {
        uint32_t m = words[w];
        if (m != 0) count += PopCount(m);
    }
    int rem = limit % 32;
    // Without the test for rem, a limit at the very end of the storage would read one word past
    // it.
    if (rem) count += PopCount(words[full] & ((1u << rem) - 1u));
    return count;
}

bool TRecordsBitmap::SkipSetBits(int32_t& p, int32_t n, int32_t& counter) const {
    if (n <= 0) return true;
    int32_t next = std::max(p, 0);  // 0-based bit index of record p + 1
    if (next >= size_) return false;
    int32_t remaining = n;
    for (int32_t w = next / 32; w < wordCount_; ++w) {
        uint32_t m = words_[static_cast<size_t>(w)] & SizeMask(w);
        if (w == next / 32) m &= ~0u << (next % 32);
        if (m == 0) continue;
        int pc = PopCount(m);
        // An equal count takes the exact path below, since the n-th record then lies in this word.
        // Here p moves to the word's last set record, so on a false return p and counter still
        // tell how far the walk came.
        if (pc < remaining) {
            remaining -= pc;
            counter += pc;
            p = w * 32 + (31 - std::countl_zero(m)) + 1;
            continue;
        }
        p = w * 32 + NthLowestBit(m, remaining) + 1;
        counter += remaining;
        return true;
    }
    return false;
}

bool TRecordsBitmap::SkipSetBitsBack(int32_t& p, int32_t n, int32_t& counter) const {
    if (n <= 0) return true;
    // A p beyond the size starts the walk at the last record covered.
    int32_t last = std::min(p - 1, size_);  // highest record to look at
    if (last < 1) return false;
    int32_t lastBit = last - 1;
    int32_t remaining = n;
    for (int32_t w = lastBit / 32; w >= 0; --w) {
        uint32_t m = words_[static_cast<size_t>(w)] & SizeMask(w);
        if (w == lastBit / 32) {
            int top = lastBit % 32;
            // The full word is a case of its own because a shift by 32 is undefined.
            m &= top == 31 ? ~0u : ((1u << (top + 1)) - 1u);
        }
        if (m == 0) continue;
        int pc = PopCount(m);
        if (pc < remaining) {
            remaining -= pc;
            counter -= pc;
            p = w * 32 + std::countr_zero(m) + 1;
            continue;
        }
        p = w * 32 + NthHighestBit(m, remaining) + 1;
        counter -= remaining;
        return true;
    }
    return false;
}

void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
    for (int32_t w = 0; w < wordCount_; ++w) {
        uint32_t mask = SizeMask(w);
        uint32_t o = w < other.wordCount_ ? (other.words_[static_cast<size_t>(w)] & other.SizeMask(w)) : 0u;
        uint32_t& cur = words_[static_cast<size_t>(w)];
        // Bits outside the mask are carried over from the old word; inside it both sets must hold
        // the record.
        cur = (cur & ~mask) | (cur & o & mask);
    }
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
    int32_t words = std::min(wordCount_, other.wordCount_);
    for (int32_t w = 0; w < words; ++w)
        words_[static_cast<size_t>(w)] |= other.words_[static_cast<size_t>(w)] & other.SizeMask(w) & SizeMask(w);
}

void TRecordsBitmap::Invert() {
    for (int32_t w = 0; w < wordCount_; ++w) words_[static_cast<size_t>(w)] ^= SizeMask(w);
}

void TRecordsBitmap::SetAll() {
    for (int32_t w = 0; w < wordCount_; ++w) words_[static_cast<size_t>(w)] |= SizeMask(w);
}

void TRecordsBitmap::ClearAll() { std::fill(words_.begin(), words_.end(), 0u); }

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
    if (this == &other) return;
    // Storage is grown to the other's full length, not just its size, because bits beyond the size
    // are copied too. Words this bitmap has in excess are then zeroed, or old records would return
    // on a later growth.
    EnsureStorage(other.words_.size());
    SetSize(other.size_);
    std::copy(other.words_.begin(), other.words_.end(), words_.begin());
    std::fill(words_.begin() + static_cast<std::ptrdiff_t>(other.words_.size()), words_.end(), 0u);
}

// ---- Pool ----

std::unique_ptr<TRecordsBitmap> TRecordsBitmapStack::Pop() {
    std::unique_ptr<TRecordsBitmap> bitmap;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!pool_.empty()) {
            bitmap = std::move(pool_.back());
            pool_.pop_back();
        }
    }
    if (!bitmap) return std::make_unique<TRecordsBitmap>();
    bitmap->ClearAll();
    return bitmap;
}

void TRecordsBitmapStack::Push(std::unique_ptr<TRecordsBitmap>& bitmap) {
    if (!bitmap) return;
    // Declared outside the locked block, so a bitmap that finds the pool full is destroyed after
    // the lock is released.
    std::unique_ptr<TRecordsBitmap> freed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (pool_.size() < Capacity)
            pool_.push_back(std::move(bitmap));
        else
            freed = std::move(bitmap);
    }
    bitmap.reset();
}

void TRecordsBitmapStack::Clear() {
    // Locals end in reverse order: the guard unlocks first, then the swapped-out bitmaps are freed
    // without holding up other threads.
    std::vector<std::unique_ptr<TRecordsBitmap>> freed;
    std::lock_guard<std::mutex> guard(lock_);
    freed.swap(pool_);
}

size_t TRecordsBitmapStack::Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return pool_.size();
}

std::unique_ptr<TRecordsBitmap> AllocRecordsBitmap() {
    if (RecordsBitmapPool) return RecordsBitmapPool->Pop();
    return std::make_unique<TRecordsBitmap>();
}

void ReleaseRecordsBitmap(std::unique_ptr<TRecordsBitmap>& bitmap) {
    if (RecordsBitmapPool)
        RecordsBitmapPool->Push(bitmap);
    else
        bitmap.reset();
}

}  // namespace korund
