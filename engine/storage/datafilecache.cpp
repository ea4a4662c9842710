// The data file's record cache and its reads: cached records by number, the
// clean and dirty lists, reuse of entries, and reading slots, records and
// blocks of slots from the file.
#include "engine/storage/datafile.h"
#include "engine/storage/datafilebatch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/storage/baseroutines.h"
#include "engine/storage/blockshelf.h"
#include "engine/storage/errors.h"
#include "engine/storage/journal.h"
#include "engine/storage/usepin.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"

namespace korund {

namespace {
using fileio::THandlerSection;
}  // namespace

// ---- Record cache ----

namespace {
int32_t RecordNumberOf(const TRecord* r) { return r->RecordNumber(); }

using TRecordSlot = TNumberedSlot<TRecord>;
struct TRecordNumberRoomTag;
using TRecordNumberShelf = TVectorShelf<TRecordSlot, TRecordNumberRoomTag, 4, size_t{1} << 20>;
// Smaller tables come and go through the heap at little cost.
constexpr size_t KeptNumberRoomMinimum = 64 * 1024 / sizeof(TRecordSlot);
}  // namespace

template <>
std::vector<TRecordSlot> TRecordNumberRooms::Take<TRecordSlot>(size_t n) {
    return n < KeptNumberRoomMinimum ? std::vector<TRecordSlot>() : TRecordNumberShelf::TakeFitting(n);
}

template <>
void TRecordNumberRooms::Give<TRecordSlot>(std::vector<TRecordSlot>& slots) noexcept {
    if (slots.capacity() >= KeptNumberRoomMinimum) TRecordNumberShelf::Give(slots);
}

TRecord* TDataFile::FindCached(int32_t n) const { return cached_.Find(n); }

void TDataFile::AddCached(TRecord* r) {
    if (!cached_.Insert(r->recordNumber_, r)) Raise(KORUND_FILECORRUPT);
    cachedTop_ = std::max(cachedTop_, r->recordNumber_);
}

void TDataFile::CheckAllCachedBelow(int32_t n) {
    if (cachedTop_ < n) return;
    // The highest record may have left: find the highest still cached.
    int32_t top = 0;
    cached_.ForEach([&](const TRecord* r) { top = std::max(top, r->recordNumber_); });
    cachedTop_ = top;
    if (top >= n) Raise(KORUND_FILECORRUPT);
}

std::vector<TRecord*> TDataFile::CachedRecords() const {
    std::vector<TRecord*> records;
    records.reserve(cached_.size());
    cached_.ForEach([&](TRecord* r) { records.push_back(r); });
    std::sort(records.begin(), records.end(),
              [](const TRecord* a, const TRecord* b) { return a->recordNumber_ < b->recordNumber_; });
    return records;
}

std::vector<TRecord*> TDataFile::DirtyRecords() const {
    std::vector<TRecord*> records;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    cached_.ForEach([&](TRecord* r) {
        if (!r->dirty_) return;
        records.push_back(r);
        lo = std::min(lo, r->recordNumber_);
        hi = std::max(hi, r->recordNumber_);
    });
    if (records.size() < 64 || static_cast<int64_t>(hi) - lo >= 4 * static_cast<int64_t>(records.size())) {
        std::sort(records.begin(), records.end(),
                  [](const TRecord* a, const TRecord* b) { return a->recordNumber_ < b->recordNumber_; });
        return records;
    }
    // Many records of numbers close together (a transaction's appends):
    // each goes straight to the place of its number, no comparisons.
    std::vector<TRecord*> byNumber(static_cast<size_t>(hi - lo) + 1, nullptr);
    for (TRecord* r : records) byNumber[static_cast<size_t>(r->recordNumber_ - lo)] = r;
    records.clear();
    for (TRecord* r : byNumber)
        if (r) records.push_back(r);
    return records;
}

void TDataFile::Unlink(TRecord* r) {
    recent_.Unlink(r);
    if (r->inClean_) CleanUnlink(r);
    r->inCache_ = false;
}

void TDataFile::LinkFront(TRecord* r) {
    recent_.LinkFront(r);
    r->inCache_ = true;
    r->recency_ = ++recency_;
    if (!r->dirty_) CleanLinkFront(r);
}

void TDataFile::CleanLinkFront(TRecord* r) {
    r->cleanNewer_ = nullptr;
    r->cleanOlder_ = cleanHead_;
    if (cleanHead_) cleanHead_->cleanNewer_ = r;
    cleanHead_ = r;
    if (!cleanTail_) cleanTail_ = r;
    r->inClean_ = true;
    ++cleanCount_;
}

void TDataFile::CleanUnlink(TRecord* r) {
    if (r->cleanNewer_) r->cleanNewer_->cleanOlder_ = r->cleanOlder_;
    else cleanHead_ = r->cleanOlder_;
    if (r->cleanOlder_) r->cleanOlder_->cleanNewer_ = r->cleanNewer_;
    else cleanTail_ = r->cleanNewer_;
    r->cleanOlder_ = r->cleanNewer_ = nullptr;
    r->inClean_ = false;
    --cleanCount_;
}

void TDataFile::CleanInsert(TRecord* r) {
    if (r->inClean_ || r->dirty_ || !r->inCache_ || r->file_ != this) return;
    // The nearest older clean record; every record between is dirty.
    TRecord* c = r->older_;
    while (c && !c->inClean_) c = c->older_;
    CleanLinkAfter(r, c);
}

void TDataFile::CleanLinkAfter(TRecord* r, TRecord* older) {
    TRecord* newer = older ? older->cleanNewer_ : cleanTail_;
    r->cleanOlder_ = older;
    r->cleanNewer_ = newer;
    if (older) older->cleanNewer_ = r;
    else cleanTail_ = r;
    if (newer) newer->cleanOlder_ = r;
    else cleanHead_ = r;
    r->inClean_ = true;
    ++cleanCount_;
}

void TDataFile::DirtyFlagChanged(TRecord* r) {
    if (r->dirty_) {
        if (r->inClean_) CleanUnlink(r);
    } else if (cleanBatch_ > 0) {
        cleaned_.push_back(r);
    } else {
        CleanInsert(r);
    }
}

void TDataFile::PlaceCleaned() {
    if (cleaned_.size() >= 64 && cleaned_.size() >= cached_.size() / 8) {
        // Many at once (a commit writing what a transaction kept): one walk
        // through the most-recently-used list from its oldest record places
        // them all in their order, each behind the clean record last passed.
        TRecord* older = nullptr;
        // The walk goes from record to record through memory a cache larger
        // than the processor's has let go cold: the records cleaned (mostly
        // in the list's order, one after the other) are asked for a few
        // ahead, so that their memory is fetched side by side.
        constexpr size_t Ahead = 16;
        size_t asked = 0;
        const auto askNext = [&] {
            if (asked < cleaned_.size()) __builtin_prefetch(cleaned_[asked++], 1);
        };
        while (asked < Ahead && asked < cleaned_.size()) askNext();
        for (TRecord* r = recent_.Tail(); r; r = r->newer_) {
            askNext();
            if (r->inClean_) {
                older = r;
                continue;
            }
            if (r->dirty_ || r->file_ != this) continue;
            CleanLinkAfter(r, older);
            older = r;
        }
        cleaned_.clear();
        return;
    }
    // Oldest first (by age: the stamps wrap): each walk stops at the latest
    // placed record at the latest, so no dirty record is passed twice.
    std::sort(cleaned_.begin(), cleaned_.end(),
              [now = recency_](const TRecord* a, const TRecord* b) { return now - a->recency_ > now - b->recency_; });
    for (TRecord* r : cleaned_) CleanInsert(r);
    cleaned_.clear();
}

void TDataFile::MoveToFront(TRecord* r) {
    if (recent_.IsHead(r)) return;
    Unlink(r);
    LinkFront(r);
}

TRecord* TDataFile::LookupRecent(int32_t n) { return recent_.FindRecent(n, 4, RecordNumberOf); }

void TDataFile::RemoveFromSorted(TRecord* r) {
    if (!cached_.Erase(r->recordNumber_, r)) Raise(KORUND_FILECORRUPT);
}

TRecord* TDataFile::LeastRecentReusable() const {
    for (TRecord* r = cleanTail_; r; r = r->cleanNewer_)
        if (!r->dirty_ && r->useCount_ == 0) return r;
    return nullptr;
}

TRecord* TDataFile::FindReusable() {
    TRecord* r = LeastRecentReusable();
    if (!r) return nullptr;
    // The next one is likely the next to go: in a cache larger than the
    // processor's, its memory (the record and, in a slab cell, the buffer
    // after it) is fetched while this one is used.
    if (TRecord* next = r->cleanNewer_) {
        __builtin_prefetch(next, 1);
        __builtin_prefetch(reinterpret_cast<const char*>(next) + TRecordSlab::CellHeaderBytes, 1);
    }
    // A scan takes the records over in the order of their cells
    // (ReadRecordBlock loads a block in the order of its slots): when this
    // one follows the last one taken, the cells a few further on are fetched
    // too, so that they are at hand when their turn comes. (Addresses as
    // numbers: the cells may lie in other blocks or none; they are only
    // asked for, never read.)
    const uintptr_t at = reinterpret_cast<uintptr_t>(r);
    if (at > lastReused_ && at - lastReused_ <= 4096) {
        const uintptr_t ahead = at + 8 * (at - lastReused_);
        __builtin_prefetch(reinterpret_cast<const void*>(ahead), 1);
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + TRecordSlab::CellHeaderBytes), 1);
    }
    lastReused_ = at;
    return r;
}

bool TDataFile::NextReuseWithin(int32_t lo, int32_t hi) const {
    if (static_cast<int32_t>(cached_.size()) < capacity_) return false;
    const TRecord* r = LeastRecentReusable();
    return r && r->recordNumber_ >= lo && r->recordNumber_ <= hi;
}

TRecord* TDataFile::ReuseRecord(int32_t n, const uint8_t* image) {
    TRecord* r = FindReusable();
    if (!r && !(owner_ && owner_->HoldsTransactionLock())) {
        WriteDirtyRecords();
        r = FindReusable();
    } else if (!r && owner_->WritesAppendsEarly() && WriteAppendedEarly()) {
        r = FindReusable();
    }
    if (!r) {
        capacity_ += RecordCacheGrowth;
        r = pool_.Pop();
    } else {
        RemoveFromSorted(r);
        Unlink(r);
    }
    r->recordNumber_ = n;
    if (image)
        r->CopyPlainImage(image);
    else
        r->Initialize(false);
    r->ClearRefs();
    return r;
}

TRecord* TDataFile::NewCacheEntry(int32_t n, const uint8_t* image) {
    TRecord* r;
    if (static_cast<int32_t>(cached_.size()) < capacity_) {
        r = pool_.Pop();
        r->recordNumber_ = n;
        if (image)
            r->CopyPlainImage(image);
        else
            r->Initialize(false);
    } else {
        r = ReuseRecord(n, image);
    }
    LinkFront(r);
    return r;
}

bool TDataFile::PartialReadAllowed() const {
    if (!owner_) return true;
    return (Exclusive() || owner_->IsExclusive() || owner_->HoldsTransactionLock()) && owner_->IsWritten();
}

int32_t TDataFile::ReadSlotsToBuffer(int32_t first, int32_t count) {
    const int64_t S = header_.RecordSize();
    const int64_t bytes = S * count;
    fileio::GrowFileBuffer(readBuffer_, static_cast<size_t>(bytes));
    readWindowOffset_ = SlotOffset(first);
    readWindowBytes_ = bytes;
    const bool partial = PartialReadAllowed();
    int64_t got;
    {
        THandlerSection s(*this);
        Seek(soFromBeginning, readWindowOffset_);
        got = Read(readBuffer_.data(), bytes, /*partialAllowed=*/true);
    }
    const int32_t slotsRead = static_cast<int32_t>(std::max<int64_t>(got, 0) / S);
    if (slotsRead >= count) return slotsRead;
    // Slots that are counted by the header but not yet in the file (an
    // exclusive table or a transaction that appended) read as free. Where a
    // short read is not allowed (nothing written yet), only slots appended
    // since and held in the cache may be missing (the read ahead went over
    // them, they are not loaded): any other is the read error.
    if (!partial)
        for (int32_t i = slotsRead; i < count; ++i)
            if (!FindCached(first + i)) Raise(KORUND_READERR);
    for (int32_t i = slotsRead; i < count; ++i) {
        uint8_t* img = readBuffer_.data() + i * S;
        std::memset(img, 0, static_cast<size_t>(S));
        img[SlotStatus] = RecordFree;
        if (IsEncrypted()) ScrambleBuffer(img, static_cast<size_t>(S), TableDataSeed);
    }
    diskSlots_ = std::min(diskSlots_, first - 1 + slotsRead);
    return count;
}

void TDataFile::ReadRecordSpan(int32_t first, int32_t count, const int32_t* wanted, int32_t wantedCount) {
    const int64_t S = header_.RecordSize();
    try {
        const int32_t available = ReadSlotsToBuffer(first, count);
        for (int32_t w = 0; w < wantedCount; ++w) {
            const int32_t i = wanted[w] - first;
            if (i < 0 || i >= available || FindCached(wanted[w])) continue;
            TRecord* r = NewCacheEntry(wanted[w]);
            AddCached(r);
            r->LoadFromBuffer(readBuffer_.data() + i * S);
        }
    } catch (...) {
        readWindowBytes_ = 0;
        throw;
    }
    readWindowBytes_ = 0;
}

void TDataFile::ReadRecordBlock(int32_t first, int32_t count, int32_t wanted) {
    const int64_t S = header_.RecordSize();
    TRecord* held = nullptr;
    try {
        const int32_t available = ReadSlotsToBuffer(first, count);
        // The slots go in the order of their numbers, so that a full cache
        // gives them the cells of its least recently used records in that
        // order and the next scan over them walks their cells forward in
        // memory. The wanted record comes first and is held while the others
        // load, so that a full cache never gives it up for them; it ends up
        // the most recent.
        auto load = [&](int32_t i) {
            const int32_t num = first + i;
            uint8_t* img = readBuffer_.data() + i * S;
            if (TRecord* r = FindCached(num)) {
                if (!r->dirty_ && r->useCount_ == 0) r->LoadFromBuffer(img);
                return;
            }
            TRecord* r = NewCacheEntry(num);
            AddCached(r);
            r->LoadFromBuffer(img);
        };
        // The others follow outward from the wanted one in the direction
        // of the read (a forward read wants the first slot, a backward read
        // the last). A block never pushes out what it has loaded itself: in
        // a cache that cannot hold all of it (records in use or dirty) the
        // load stops, so that the records next to the wanted one stay and
        // the next steps find them, instead of every step reading the block
        // again.
        const int32_t last = first + available - 1;
        auto loadUnlessFull = [&](int32_t i) {
            if (!FindCached(first + i) && NextReuseWithin(first, last)) return false;
            load(i);
            return true;
        };
        int32_t wantedIndex = wanted - first;
        if (wantedIndex >= 0 && wantedIndex < available) {
            load(wantedIndex);
            held = FindCached(wanted);
            held->AddRef();
        } else {
            wantedIndex = -1;
        }
        for (int32_t i = wantedIndex + 1; i < available; ++i)
            if (!loadUnlessFull(i)) break;
        for (int32_t i = wantedIndex - 1; i >= 0; --i)
            if (!loadUnlessFull(i)) break;
        if (held) {
            held->Release();
            MoveToFront(held);
        }
    } catch (...) {
        if (held) held->Release();
        readWindowBytes_ = 0;
        throw;
    }
    readWindowBytes_ = 0;
}

bool TDataFile::ReadRecord(ICursorHook* cursor, int32_t n, TRecord*& record, int direction, bool inCursorOrder,
                           bool readAhead) {
    record = nullptr;
    if (n <= 0) Raise(KORUND_FILECORRUPT);
    EndFill();
    const int32_t next = header_.NextRecord();
    if (n == next) {
        if (!SlotFits(n)) Raise(KORUND_TABLEFULL);
        CheckAllCachedBelow(n);
        TRecord* r = NewCacheEntry(n);
        AddCached(r);
        NoteLocalChange();
        header_.SetI32(dho::NextRecord, n + 1);
        SetHeaderDirty();
        appendedTop_ = std::max(appendedTop_, n);
        r->AddRef();
        record = r;
        return true;
    }
    if (n > next) Raise(KORUND_FILECORRUPT);
    TRecord* r = LookupRecent(n);
    if (!r) r = FindCached(n);
    if (r) {
        MoveToFront(r);
        r->AddRef();
        record = r;
        return true;
    }
    if (cursor && owner_ && !owner_->StrictChangeDetection()) {
        if (cursor->LockRecordSemaphore()) return false;
    }
    // The check may have re-read the header.
    const int32_t slots = header_.NextRecord() - 1;
    if (n > slots) Raise(KORUND_FILECORRUPT);
    int32_t k = 1;
    if (readAhead) {
        if (inCursorOrder && cursor) k = cursor->CountConsecutiveRecords(direction, readAheadCount_);
        else k = std::min(readAheadCount_, slots + 1 - n);
        k = std::clamp(k, 1, readAheadCount_);
    }
    k = std::min(k, std::max<int32_t>(1, capacity_));
    int32_t first;
    if (direction < 0) {
        k = std::min(k, n);
        first = n - k + 1;
    } else {
        k = std::min(k, slots + 1 - n);
        first = n;
    }
    ReadRecordBlock(first, k, n);
    r = FindCached(n);
    if (!r) Raise(KORUND_FILECORRUPT);
    if (readAhead && inCursorOrder && cursor) ReadAheadInCursorOrder(*cursor, direction, slots, *r);
    MoveToFront(r);
    r->AddRef();
    record = r;
    return true;
}

bool TDataFile::ReadRecordFromImage(int32_t n, const uint8_t* image, TRecord*& record) {
    record = nullptr;
    TRecord* r = LookupRecent(n);
    if (!r) r = FindCached(n);
    if (!r && (fillCount_ > 0 || n <= 0 || n >= header_.NextRecord())) return ReadRecord(nullptr, n, record);
    if (!r) {
        // The image is the slot as the file reads now: it is the entry's
        // content at once, without zeroing the buffer first.
        r = NewCacheEntry(n, image);
        AddCached(r);
    }
    MoveToFront(r);
    r->AddRef();
    record = r;
    return true;
}

void TDataFile::ReadAheadInCursorOrder(ICursorHook& cursor, int direction, int32_t slots, TRecord& wanted) {
    // The records the cursor's order reaches next lie anywhere in the file
    // (an index order): those it names come in under the same change check
    // as the one it asked for. A walk that goes on past the records of the
    // last batch (the record before this one in its order is the batch's
    // last) gets twice as many the next time, up to half the cache, so that
    // they do not push each other out; any other miss starts again small.
    const int32_t most = capacity_ / 2;
    const int32_t base = std::min(4 * readAheadCount_, most);
    if (base < 1) return;
    int32_t budget = base;
    if (aheadLast_ != 0) {
        int32_t before = 0;
        if (cursor.FollowingRecords(-direction, 1, &before) == 1 && before == aheadLast_)
            budget = std::clamp(2 * aheadBudget_, base, most);
    }
    aheadLast_ = 0;
    aheadBudget_ = budget;
    aheadSlots_.resize(static_cast<size_t>(budget));
    const int32_t listed = std::min(cursor.FollowingRecords(direction, budget, aheadSlots_.data()), budget);
    if (listed <= 0) return;
    aheadLast_ = aheadSlots_[static_cast<size_t>(listed - 1)];
    int32_t kept = 0;
    int32_t low = slots, high = 1;
    for (int32_t i = 0; i < listed; ++i) {
        const int32_t m = aheadSlots_[static_cast<size_t>(i)];
        if (m >= 1 && m <= slots && !FindCached(m)) {
            aheadSlots_[static_cast<size_t>(kept++)] = m;
            low = std::min(low, m);
            high = std::max(high, m);
        }
    }
    if (kept == 0) return;
    const auto begin = aheadSlots_.begin();
    auto end = begin + kept;
    if (int64_t{high} - low < int64_t{64} * kept) {
        // Dense: in order through a bitmap over their span (no sort).
        aheadBits_.assign(static_cast<size_t>((high - low) / 64 + 1), 0);
        for (auto it = begin; it != end; ++it) {
            const int32_t bit = *it - low;
            aheadBits_[static_cast<size_t>(bit / 64)] |= uint64_t{1} << (bit % 64);
        }
        auto out = begin;
        for (size_t w = 0; w < aheadBits_.size(); ++w)
            for (uint64_t bits = aheadBits_[w]; bits != 0; bits &= bits - 1)
                *out++ = low + static_cast<int32_t>(w * 64) + std::countr_zero(bits);
        end = out;
    } else {
        std::sort(begin, end);
        end = std::unique(begin, end);
    }
    // Records close to one another come with one read over the slots
    // between them (read, not kept): a few KB more to copy cost less than
    // another read, unless reads are copies anyway. One read covers at most
    // 256 KB.
    const int32_t S = header_.RecordSize();
    const bool copies = ReadsAreCopies();
    const int32_t maxGap = copies ? 0 : 4096 / S;
    const int32_t maxSpan = std::max<int32_t>(1, (256 * 1024) / S);
    if (copies)
        for (auto it = begin; it != end; ++it) WillRead(SlotOffset(*it), S);
    wanted.AddRef();
    try {
        for (auto run = begin; run != end;) {
            auto last = run;
            while (last + 1 != end && *(last + 1) - *last - 1 <= maxGap && *(last + 1) - *run < maxSpan) ++last;
            ReadRecordSpan(*run, *last - *run + 1, &*run, static_cast<int32_t>(last + 1 - run));
            run = last + 1;
        }
    } catch (...) {
        wanted.Release();
        throw;
    }
    wanted.Release();
}

namespace {

// The room of a slot block that went, kept by its thread for the next one
// (plain thread-local data, never destroyed: a block that goes while the
// thread's objects are destroyed, after the release, finds Gone).
struct TSpareSlotRoom {
    uint8_t* Room;
    size_t Capacity;
    bool Gone;
};
constexpr size_t MostKeptSlotRoom = size_t{64} << 10;
thread_local TSpareSlotRoom spareSlotRoom{};
void ReleaseSpareSlotRoom() noexcept {
    delete[] spareSlotRoom.Room;
    spareSlotRoom.Room = nullptr;
    spareSlotRoom.Capacity = 0;
    spareSlotRoom.Gone = true;
}
thread_local TShelfOwner<&ReleaseSpareSlotRoom> spareSlotRoomOwner;

}  // namespace

void TSlotBlock::ProvideRoom(size_t bytes) {
    TSpareSlotRoom& spare = spareSlotRoom;
    if (spare.Room && spare.Capacity >= bytes) {
        buffer_.reset(std::exchange(spare.Room, nullptr));
        capacity_ = std::exchange(spare.Capacity, 0);
        return;
    }
    buffer_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    capacity_ = bytes;
}

void TSlotBlock::GiveBackRoom() noexcept {
    TSpareSlotRoom& spare = spareSlotRoom;
    // The larger room stays.
    if (!spare.Gone && capacity_ <= MostKeptSlotRoom && capacity_ > spare.Capacity) {
        spareSlotRoomOwner.Armed = true;  // the first room kept registers the release at the thread's end
        delete[] spare.Room;
        spare.Room = buffer_.release();
        spare.Capacity = capacity_;
    }
    buffer_.reset();
    capacity_ = 0;
}

bool TDataFile::ReadSlotBlock(ICursorHook* cursor, int32_t first, int32_t count, TSlotBlock& block) {
    block.first_ = first;
    block.count_ = 0;
    if (first <= 0) Raise(KORUND_FILECORRUPT);
    // Slots that all lie in the fill come from it: it goes on unwritten.
    if (fillCount_ == 0 || first < fillFirst_) EndFill();
    const bool checked = cursor && owner_ && !owner_->StrictChangeDetection();
    if (checked && cursor->LockRecordSemaphore()) return false;
    // The check may have re-read the header.
    const int32_t slots = header_.NextRecord() - 1;
    count = std::min(count, slots + 1 - first);
    if (count <= 0) return true;
    const uint16_t S = header_.RecordSize();
    // The kept block holds what this read would give while the local change
    // count says nothing changed since it was read but what the cache holds:
    // a change of another process was seen by the check above, which counts
    // as a change of more than one record (the block is read again).
    if (checked && keptSlots_.count_ == count && keptSlots_.first_ == first && keptSlots_.recordSize_ == S &&
        (fillCount_ == 0 || first + count <= fillFirst_) && CatchUpSlotBlock(keptSlots_)) {
        swap(block, keptSlots_);
        keptSlots_.count_ = 0;
        return true;
    }
    const int64_t bytes = static_cast<int64_t>(S) * count;
    if (block.capacity_ < static_cast<size_t>(bytes)) block.ProvideRoom(static_cast<size_t>(bytes));
    block.recordSize_ = S;
    uint8_t* images = block.buffer_.get();
    if (fillCount_ > 0 && first >= fillFirst_ && first + count <= fillFirst_ + fillCount_) {
        std::memcpy(images, FillImage(first - fillFirst_), static_cast<size_t>(bytes));
        block.count_ = count;
        block.changes_ = localChanges_;
        return true;
    }
    EndFill();
    int64_t got;
    {
        THandlerSection s(*this);
        Seek(soFromBeginning, SlotOffset(first));
        got = Read(images, bytes, /*partialAllowed=*/true);
    }
    // Slots beyond the end of the file: the cache holds those appended and
    // not yet written; where a short read is allowed the others read as
    // free (as a block read into the cache gives them), else the short read
    // is the file's read error.
    const int32_t slotsRead = static_cast<int32_t>(got / S);
    const bool partial = slotsRead < count && PartialReadAllowed();
    for (int32_t i = slotsRead; i < count; ++i) {
        if (!partial && !FindCached(first + i)) Raise(KORUND_READERR);
        uint8_t* img = images + static_cast<size_t>(i) * S;
        std::memset(img, 0, S);
        img[SlotStatus] = RecordFree;
    }
    const bool encrypted = IsEncrypted();
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* img = images + static_cast<size_t>(i) * S;
        if (encrypted && i < slotsRead) ScrambleBuffer(img, S, TableDataSeed);
        if (img[SlotStatus] == RecordActive) le::PutI32(&img[SlotLink], first + i);
    }
    // A clean cached record of a slot in the file holds what the file holds
    // (a change of another process was seen by the check above, which drops
    // the cache); dirty records and slots not yet written come from the
    // cache. No cached record lies above cachedTop_: a block ahead of them
    // all (a walk forward through the records it changes) asks for none.
    const int32_t lastCached = std::min(first + count - 1, cachedTop_);
    if (lastCached >= first && (cleanCount_ != cached_.size() || slotsRead < count || first + count - 1 > diskSlots_)) {
        for (int32_t i = 0; first + i <= lastCached; ++i)
            if (const TRecord* r = FindCached(first + i))
                std::memcpy(images + static_cast<size_t>(i) * S, r->buffer_, S);
    }
    block.count_ = count;
    block.changes_ = localChanges_;
    return true;
}

bool TDataFile::TakeFilledSlots(int32_t count, TSlotBlock& block) {
    const int32_t slots = header_.NextRecord() - 1;
    count = std::min(count, slots);
    if (count <= 0 || fillFirst_ != 1 || fillCount_ != slots) return false;
    const uint16_t S = header_.RecordSize();
    const size_t bytes = static_cast<size_t>(S) * static_cast<size_t>(count);
    if (block.capacity_ < bytes) block.ProvideRoom(bytes);
    std::memcpy(block.buffer_.get(), fill_.get(), bytes);
    block.first_ = 1;
    block.count_ = count;
    block.recordSize_ = S;
    block.changes_ = localChanges_;
    return true;
}

void TDataFile::KeepSlotBlock(TSlotBlock& block) {
    if (block.count_ > 0 && block.changes_ == localChanges_ && block.recordSize_ == header_.RecordSize() &&
        block.count_ <= readAheadCount_)
        keptSlots_ = std::move(block);
    else
        block = TSlotBlock();
}

bool TDataFile::CatchUpSlotBlock(TSlotBlock& block) const {
    const uint64_t from = block.changes_;
    if (from == localChanges_) return true;
    if (localChanges_ < from || localChanges_ - from > recordChanges_.size() || block.count_ <= 0 ||
        block.recordSize_ != header_.RecordSize() || block.first_ + block.count_ - 1 > header_.NextRecord() - 1)
        return false;
    // Every change since must be in the list: a count missing there was a
    // change of more than one record's content.
    // A record changed several times in a row (its status, then its link)
    // is looked up once.
    // The cached records found are copied in once all are known to be there.
    constexpr size_t most = std::tuple_size_v<decltype(recordChanges_)>;
    int32_t heldNumbers[most];
    const TRecord* held[most];
    size_t heldCount = 0;
    for (uint64_t c = from + 1, last = 0; c <= localChanges_; ++c) {
        const TRecordChange& change = recordChanges_[c % recordChanges_.size()];
        if (change.Count != c) return false;
        if (last != 0 && recordChanges_[last % recordChanges_.size()].Record == change.Record) continue;
        last = c;
        if (!block.Holds(change.Record)) continue;
        const TRecord* r = FindCached(change.Record);
        if (!r) return false;
        heldNumbers[heldCount] = change.Record;
        held[heldCount++] = r;
    }
    for (size_t i = 0; i < heldCount; ++i)
        std::memcpy(block.buffer_.get() + static_cast<size_t>(heldNumbers[i] - block.first_) * block.recordSize_,
                    held[i]->buffer_, block.recordSize_);
    block.changes_ = localChanges_;
    return true;
}

void TDataFile::ReleaseRecord(TRecord* record) {
    if (record) record->Release();
}

int32_t TDataFile::GetFreeRecordSlot() const {
    int32_t head = header_.FreeHead();
    if (head == 0 || (owner_ && owner_->HasNoPrimaryKey())) return header_.NextRecord();
    return head;
}

void TDataFile::SetFreeRecordHead(int32_t n) {
    if (header_.FreeHead() == n) return;
    header_.SetI32(dho::FreeHead, n);
    SetHeaderDirty();
}

bool TDataFile::AllocRecord(ICursorHook* cursor, TRecord*& record) {
    record = nullptr;
    EndFill();
    const int32_t n = GetFreeRecordSlot();
    const bool append = n == header_.NextRecord();
    if (!append && n > diskSlots_ && !FindCached(n)) {
        // A chain head beyond the file's slots.
        const int64_t size = GetFileSize();
        const int64_t slots = size > DataOffset() ? (size - DataOffset()) / header_.RecordSize() : 0;
        diskSlots_ = static_cast<int32_t>(std::min<int64_t>(slots, SlotCount()));
        if (n > diskSlots_) Raise(KORUND_FILECORRUPT);
    }
    TRecord* read = nullptr;
    if (!ReadRecord(cursor, n, read, 1, false, false)) return false;
    TUsePtr<TRecord> r(read);
    int32_t link = 0;
    if (!append) {
        // A chain head must be a free slot whose link stays inside the file;
        // anything else would hand out a live record for overwriting.
        link = r->GetNextFreeRecord();
        if (!r->IsDeleted() || link < 0 || link > SlotCount() || link == n) Raise(KORUND_FILECORRUPT);
    }
    SetFreeRecordHead(link);
    record = r.release();
    return true;
}

void TDataFile::FreeRecord(TRecord* record) {
    if (!record) return;
    // A slot freed twice would link the chain to itself.
    if (record->IsDeleted()) Raise(KORUND_FILECORRUPT);
    const int32_t head = GetFreeRecordSlot() == header_.NextRecord() ? 0 : header_.FreeHead();
    record->SetDeleted(true);
    record->SetNextFreeRecord(head);
    SetFreeRecordHead(record->recordNumber_);
}

void TDataFile::DiscardRecords() {
    NoteLocalChange();
    DropFill();
    // Every cached record is in the recency list: walked from the oldest,
    // the spare records go back in the order they were taken (which keeps
    // the next fill's records side by side in memory, as they were made).
    // A few records among many slots (a table that held more once) leave
    // one by one, so that the clear below finds nothing left to wipe.
    const bool sparse = cached_.Sparse();
    for (TRecord* r = recent_.Tail(); r;) {
        TRecord* newer = r->newer_;
        if (sparse) cached_.Erase(r->recordNumber_, r);
        r->ClearRefs();
        r->inCache_ = false;
        r->dirty_ = false;
        TRecord* p = r;
        pool_.Push(p);
        r = newer;
    }
    cached_.clear();
    cachedTop_ = 0;
    recent_.Clear();
    cleanHead_ = cleanTail_ = nullptr;
    cleanCount_ = 0;
    cleaned_.clear();
}

void TDataFile::CutUncountedSlots() {
    const int32_t slots = SlotCount();
    if (appendedTop_ <= slots) return;
    appendedTop_ = slots;
    diskSlots_ = std::min(diskSlots_, slots);
    THandlerSection s(*this);
    if (GetFileSize() <= SlotOffset(slots + 1)) return;
    Seek(soFromBeginning, SlotOffset(slots + 1));
    Write(nullptr, 0);
}

void TDataFile::CutBehindCounted() {
    const int32_t slots = SlotCount();
    appendedTop_ = std::min(appendedTop_, slots);
    diskSlots_ = std::min(diskSlots_, slots);
    THandlerSection s(*this);
    if (GetFileSize() <= SlotOffset(slots + 1)) return;
    TUnjournaled direct(*this);
    Seek(soFromBeginning, SlotOffset(slots + 1));
    Write(nullptr, 0);
}

bool TDataFile::EvictRecord() {
    TRecord* r = FindReusable();
    if (!r && !(owner_ && owner_->HoldsTransactionLock())) {
        WriteDirtyRecords();
        r = FindReusable();
    }
    if (!r) return false;
    RemoveFromSorted(r);
    Unlink(r);
    pool_.Push(r);
    return true;
}

void TDataFile::TrimRecordCache() {
    const int32_t limit = CacheLimit();
    // The same choices as EvictRecord one by one.
    while (static_cast<int32_t>(cached_.size()) > limit && EvictRecord()) {
    }
    capacity_ = std::max<int32_t>(static_cast<int32_t>(cached_.size()), limit);
    pool_.Items().Keep(capacity_);
}

}  // namespace korund
