#pragma once
// Record bitmaps: sets of record numbers of one table, one bit per record,
// and the process-wide pool that keeps released bitmaps for reuse.
//
// Record r (1-based) is bit (r - 1) mod 32 of word (r - 1) div 32. The set
// covers the records 1..Size(). Every operation reads and changes only those
// records: bits beyond the size are left as they are, so that records a
// shrink left behind are in the set again when the size grows back over
// them, while growing after Invert or SetAll never adds records that were
// not selected. Storage grows in steps of 256 bytes and is never shrunk.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace korund {

class TRecordsBitmap {
public:
    TRecordsBitmap() = default;

    // Records covered. A new size equal to the old one does nothing; new
    // storage is zero.
    void SetSize(int32_t n);
    int32_t Size() const { return size_; }
    int32_t BitCount() const { return bitCount_; }
    int32_t WordCount() const { return wordCount_; }
    size_t StorageSize() const { return words_.size() * sizeof(uint32_t); }

    // False for r <= 0 and r > Size().
    bool GetBit(int32_t r) const {
        if (r <= 0 || r > size_) return false;
        const uint32_t i = static_cast<uint32_t>(r - 1);
        return (words_[i / 32] >> (i % 32)) & 1u;
    }
    // Nothing for r <= 0 or r > Size() (callers set the size first).
    void SetBit(int32_t r) {
        if (r <= 0 || r > size_) return;
        const uint32_t i = static_cast<uint32_t>(r - 1);
        words_[i / 32] |= 1u << (i % 32);
    }
    void ClearBit(int32_t r) {
        if (r <= 0 || r > size_) return;
        const uint32_t i = static_cast<uint32_t>(r - 1);
        words_[i / 32] &= ~(1u << (i % 32));
    }

    // Records 1..Size() in the set.
    int32_t Count() const;
    // Records 1..r - 1 in the set (0 for r < 2); r's position is this + 1.
    int32_t CountBefore(int32_t r) const;
    // Walks forward from record p + 1 over the set up to the size; each record
    // passed becomes p and raises the counter. True when n were passed, false
    // when the size was reached first.
    bool SkipSetBits(int32_t& p, int32_t n, int32_t& counter) const;
    // The same backwards from record p - 1 down to record 1; the counter falls.
    bool SkipSetBitsBack(int32_t& p, int32_t n, int32_t& counter) const;

    // Record-wise AND / OR over records 1..Size(); records beyond the other's
    // size count as not in the other set.
    void AndWith(const TRecordsBitmap& other);
    void OrWith(const TRecordsBitmap& other);
    // Inverts / sets records 1..Size().
    void Invert();
    void SetAll();
    // Empties the set and every bit of the storage; the size stays.
    void ClearAll();
    // Takes the other's storage (grown to its size), its size and all its bits.
    void Assign(const TRecordsBitmap& other);

private:
    void EnsureStorage(size_t words);
    // Mask of the records inside the size within word w (w < word count).
    uint32_t SizeMask(int32_t w) const;

    std::vector<uint32_t> words_;
    int32_t size_ = 0;
    int32_t bitCount_ = 0;
    int32_t wordCount_ = 0;
};

// The pool of released bitmaps (at most 64).
class TRecordsBitmapStack {
public:
    static constexpr size_t Capacity = 64;

    TRecordsBitmapStack() = default;
    ~TRecordsBitmapStack() { Clear(); }
    TRecordsBitmapStack(const TRecordsBitmapStack&) = delete;
    TRecordsBitmapStack& operator=(const TRecordsBitmapStack&) = delete;

    // The most recently pushed bitmap, emptied with ClearAll (it keeps its
    // size and storage), or a new empty bitmap when the pool is empty.
    std::unique_ptr<TRecordsBitmap> Pop();
    // Pools the bitmap, or frees it when the pool is full; the reference is
    // cleared. Nothing for an empty reference.
    void Push(std::unique_ptr<TRecordsBitmap>& bitmap);
    // Frees every pooled bitmap.
    void Clear();
    size_t Count();

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<TRecordsBitmap>> pool_;
};

// The process-wide pool; exists between engine start-up and shutdown.
extern TRecordsBitmapStack* RecordsBitmapPool;

// RecordsBitmapPool->Pop / Push; without a pool a new bitmap is made and a
// released one freed.
std::unique_ptr<TRecordsBitmap> AllocRecordsBitmap();
void ReleaseRecordsBitmap(std::unique_ptr<TRecordsBitmap>& bitmap);

// A bitmap from the pool that goes back to it when the holder ends, on every
// path, exceptions included.
class TPooledRecordsBitmap {
public:
    TPooledRecordsBitmap() : bitmap_(AllocRecordsBitmap()) {}
    ~TPooledRecordsBitmap() { ReleaseRecordsBitmap(bitmap_); }
    TPooledRecordsBitmap(const TPooledRecordsBitmap&) = delete;
    TPooledRecordsBitmap& operator=(const TPooledRecordsBitmap&) = delete;

    TRecordsBitmap& operator*() const { return *bitmap_; }
    TRecordsBitmap* operator->() const { return bitmap_.get(); }
    TRecordsBitmap* get() const { return bitmap_.get(); }

private:
    std::unique_ptr<TRecordsBitmap> bitmap_;
};

}  // namespace korund
