// Moving a cursor through its table: in index order along the leaves of the
// current index (the subtree counts give the ordinals), in natural order
// over the active record slots; keys, ranges and positions.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/storage/errors.h"
#include "engine/storage/usepin.h"

namespace korund {

namespace {

// The most bytes of a natural-order block.
constexpr int32_t WalkBlockBytes = 65536;
// Entries in index order that name consecutive slots, from which on they
// are read as one block of slots.
constexpr int32_t MinIndexRun = 8;

}  // namespace

void TDataCursor::TReadBracket::GiveBackSlot() noexcept {
    try {
        cursor_.UnlockRecordSemaphore();
    } catch (...) {
        // The slot goes with the table's close at the latest.
    }
}

void TDataCursor::SetEmpty() {
    position_.Reset();
    recordNumber_ = 0;
    sequence_ = 0;
    sequenceKnown_ = true;
    bof_ = eof_ = true;
    std::fill(current_.begin(), current_.end(), 0);
}

bool TDataCursor::InRange(const uint8_t* key) const {
    if (!rangeActive_) return true;
    return CompareKeys(key, rangeStart_.data(), rangeStartLength_) >= 0 &&
           CompareKeys(key, rangeEnd_.data(), rangeEndLength_) <= 0;
}

void TDataCursor::TakePositionOver(TTreePosition& at) {
    position_.Leaf.SwapContent(at.Leaf);
    std::swap(position_.Entry, at.Entry);
    std::swap(position_.Sequence, at.Sequence);
    TakePosition(position_);
}

void TDataCursor::TakePosition(const TTreePosition& at) {
    gapKey_.clear();
    if (&at != &position_) position_.Leaf.Assign(at.Leaf);
    position_.Entry = at.Entry;
    position_.Sequence = at.Sequence;
    sequence_ = at.Sequence;
    positionCounter_ = table_->IndexChangeCounter();
    leavesAheadCount_ = leafAheadNext_ = 0;
    leafSteps_ = 0;
}

bool TDataCursor::SeekInOrder(const uint8_t* key, int length, TTreePosition& at) {
    return Tree().SeekFirst(key, length, at);
}

// A leaf copy taken before the index changed may be stale: the walk goes on
// from the entry's key in the tree as it is now.
void TDataCursor::RefreshStalePosition() {
    std::vector<uint8_t> key(position_.Key(), position_.Key() + index_->KeySize);
    TTreePosition at;
    if (SeekInOrder(key.data(), index_->KeySize, at)) TakePosition(at);
    else if (Tree().Last(at)) TakePosition(at);
}

const uint8_t* TDataCursor::SlotImage(int32_t n, int direction, int32_t most) {
    if (const uint8_t* image = HeldSlot(n)) return image;
    // The walk's own changes (a record deleted or changed behind it) come
    // into the block it holds without reading it again.
    if (slots_.Holds(n) && table_->DataFile().CatchUpSlotBlock(slots_)) return slots_.Slot(n);
    // The slots from n on in the direction of the walk. A walk starts with
    // as many as one read-ahead of the record cache takes, so that another
    // process's change is seen at the same steps as through the cache; each
    // block that goes on from the one before takes twice as many, up to
    // 64 KB (every block asks whether the table changed). A table no other
    // process can change is read in the largest blocks at once.
    const int32_t readAhead = table_->DataFile().ReadAheadCount();
    const int32_t largest = std::max(readAhead, WalkBlockBytes / std::max<int32_t>(1, storedSize_));
    most = most > 0 ? std::min(most, largest) : largest;
    // Over the visible records of a record set the next block starts at the
    // next visible one, a little behind the end of the last one.
    const int32_t reach = recordSetMode_ ? VisibleGap() : 1;
    const int32_t behind = direction > 0 ? n - (slots_.First() + slots_.Count()) : slots_.First() - 1 - n;
    const bool goesOn = slots_.Count() > 0 && behind >= 0 && behind < reach;
    if (table_->IsNoLock()) walkSpan_ = largest;
    else walkSpan_ = goesOn ? std::min(largest, std::max(readAhead, walkSpan_ * 2)) : readAhead;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int32_t span = std::min(walkSpan_, most);
        const int32_t first = direction < 0 ? std::max<int32_t>(1, n - span + 1) : n;
        const int32_t count = direction < 0 ? n - first + 1 : span;
        if (!table_->ReadSlotBlock(this, first, count, slots_)) continue;
        if (!slots_.Holds(n)) Raise(KORUND_FILECORRUPT);
        return slots_.Slot(n);
    }
    Raise(KORUND_KEYORRECDELETED);
}

const uint8_t* TDataCursor::IndexRunImage(int32_t n, int direction) {
    // Records appended in the order of the index follow one another in the
    // file: they are read as a natural walk reads its slots, without a
    // record cache entry each. Records the cache holds come from there.
    if (IsNaturalOrder() || !position_.OnEntry() || position_.RecordNumber() != n) return nullptr;
    if (table_->DataFile().IsRecordCached(n)) return nullptr;
    const int32_t largest =
        std::max(table_->DataFile().ReadAheadCount(), WalkBlockBytes / std::max<int32_t>(1, storedSize_));
    // A range or a walk's stretch ends the run where the walk ends.
    const bool bounded = rangeActive_ || WalkBound();
    const int32_t run = bounded ? CountConsecutiveRecords(direction, largest)
                                : korund::CountConsecutiveRecords(position_.Leaf, position_.Entry, direction, largest);
    if (run < MinIndexRun) return nullptr;
    // A run to the end of the leaf likely goes on in the next one: the block
    // then takes as many slots as a natural walk would.
    const int remaining = direction > 0 ? position_.Leaf.KeyCount() - position_.Entry + 1 : position_.Entry;
    return SlotImage(n, direction, run >= remaining && !bounded ? 0 : run);
}

const uint8_t* TDataCursor::VisibleRunImage(int32_t n, int direction) {
    // In natural order over a set of visible records (a filter's records):
    // where the visible ones lie close together from n on, they come in
    // blocks of slots, as a natural walk reads them, without a record cache
    // entry each. Records the cache holds come from there.
    if (!recordSetMode_ || !IsNaturalOrder() || IsRemote()) return nullptr;
    if (table_->DataFile().IsRecordCached(n)) return nullptr;
    const int32_t gap = VisibleGap();
    int32_t last = n, passed = 0;
    for (int32_t p = n, count = 1; count < MinIndexRun; ++count, last = p) {
        if (!(direction > 0 ? visible_.SkipSetBits(p, 1, passed) : visible_.SkipSetBitsBack(p, 1, passed)) ||
            std::abs(p - last) > gap)
            return nullptr;
    }
    return SlotImage(n, direction);
}

bool TDataCursor::IsActiveSlot(int32_t n, int direction) { return SlotImage(n, direction)[SlotStatus] == RecordActive; }

int32_t TDataCursor::NaturalCount() { return recordSetMode_ ? visibleCount_ : table_->RecordCount(); }

bool TDataCursor::NaturalStep(int direction) {
    if (recordSetMode_) {
        int32_t p = recordNumber_;
        int32_t passed = 0;
        const bool found = direction > 0 ? visible_.SkipSetBits(p, 1, passed) : visible_.SkipSetBitsBack(p, 1, passed);
        if (!found) return false;
        recordNumber_ = p;
        if (sequenceKnown_) sequence_ += direction;
        return true;
    }
    for (int32_t n = recordNumber_ + direction; n >= 1 && n <= table_->SlotCount(); n += direction) {
        // A slot the block holds is looked at in place (SlotImage's own first look).
        const uint8_t* image = HeldSlot(n);
        if ((image ? image : SlotImage(n, direction))[SlotStatus] == RecordActive) {
            recordNumber_ = n;
            if (sequenceKnown_) sequence_ += direction;
            return true;
        }
    }
    return false;
}

void TDataCursor::HoldFilledSlots() {
    // The block SlotImage's read for the first slot would give (it reads
    // when the block does not hold that slot): a table no other process
    // changes is read in the largest blocks, and the change check before
    // the read does nothing for it.
    if (!table_ || recordSetMode_ || slots_.Holds(1) || !table_->IsNoLock() || IsRemote()) return;
    TDataFile& data = table_->DataFile();
    const int32_t largest = std::max(data.ReadAheadCount(), WalkBlockBytes / std::max<int32_t>(1, storedSize_));
    if (data.TakeFilledSlots(largest, slots_)) walkSpan_ = largest;
}

bool TDataCursor::GoFirst() {
    bof_ = eof_ = false;
    if (IsNaturalOrder()) {
        recordNumber_ = 0;
        sequence_ = 0;
        sequenceKnown_ = true;
        // A table being filled holds its first slots in the fill.
        if (table_ && table_->DataFile().FillCount() > 0) HoldFilledSlots();
        if (NaturalStep(1)) return true;
        SetEmpty();
        return false;
    }
    TSparePosition spare(spareSeek_);
    TTreePosition& at = *spare;
    const TKeyRange* bound = rangeActive_ ? nullptr : WalkBound();
    bool there;
    if (rangeActive_) there = Tree().SeekFirst(rangeStart_.data(), rangeStartLength_, at);
    else if (bound && bound->Low.Bounded()) there = Tree().SeekFirst(bound->Low.Key.data(), bound->Low.Length, at);
    else there = Tree().First(at);
    if (!there || !InRange(at.Key()) || PastWalkBound(at.Key(), 1)) {
        SetEmpty();
        return false;
    }
    TakePositionOver(at);
    if (!SettleOnVisible(1, false)) {
        SetEmpty();
        return false;
    }
    return true;
}

bool TDataCursor::GoLast() {
    bof_ = eof_ = false;
    if (IsNaturalOrder()) {
        recordNumber_ = table_->SlotCount() + 1;
        sequence_ = NaturalCount() + 1;
        sequenceKnown_ = true;
        if (NaturalStep(-1)) return true;
        SetEmpty();
        return false;
    }
    TSparePosition spare(spareSeek_);
    TTreePosition& at = *spare;
    const TKeyRange* bound = rangeActive_ ? nullptr : WalkBound();
    bool there;
    if (rangeActive_) there = Tree().SeekLast(rangeEnd_.data(), rangeEndLength_, at);
    else if (bound && bound->High.Bounded()) there = Tree().SeekLast(bound->High.Key.data(), bound->High.Length, at);
    else there = Tree().Last(at);
    if (!there || !InRange(at.Key()) || PastWalkBound(at.Key(), -1)) {
        SetEmpty();
        return false;
    }
    TakePositionOver(at);
    if (!SettleOnVisible(-1, false)) {
        SetEmpty();
        return false;
    }
    return true;
}

bool TDataCursor::StepEntry(int direction) {
    for (;;) {
        if (direction > 0 ? position_.Entry < position_.Leaf.KeyCount() : position_.Entry > 1) {
            // Within the leaf copy: no page to read.
            const int entry = position_.Entry + direction;
            const uint8_t* key = position_.Leaf.EntryKey(entry);
            if (!InRange(key) || PastWalkBound(key, direction)) return false;
            position_.Entry = entry;
            if (position_.Sequence > 0) position_.Sequence += direction;
            sequence_ = position_.Sequence;
            return true;
        }
        if (direction > 0 && TakeLeafAhead()) {
            if (!InRange(position_.Key()) || PastWalkBound(position_.Key(), direction)) return false;
            return true;
        }
        TTreePosition at;
        at.Leaf.Assign(position_.Leaf);
        at.Entry = position_.Entry;
        at.Sequence = position_.Sequence;
        TBTree tree = Tree();
        const TTreeStep step = direction > 0 ? tree.Next(at) : tree.Prior(at);
        if (step == TTreeStep::Restart) {
            // Another user changed the table: the cursor was re-synchronised
            // meanwhile, which may have settled it on a later visible
            // record. The step goes on from the entry it was leaving, in the
            // tree as it is now; when that entry is gone, the one after it
            // (before it, going back) is where the step ends.
            const std::vector<uint8_t> key(at.Key(), at.Key() + index_->KeySize);
            TTreePosition again;
            const bool found = SeekInOrder(key.data(), index_->KeySize, again);
            const bool same = found && CompareKeys(again.Key(), key.data(), index_->KeySize) == 0;
            if (!found) {
                if (direction > 0 || !Tree().Last(again)) return false;
            }
            TakePosition(again);
            if (same || (found && direction < 0)) continue;
            return InRange(position_.Key());
        }
        if (step == TTreeStep::End || !InRange(at.Key()) || PastWalkBound(at.Key(), direction)) {
            leafSteps_ = 0;
            return false;
        }
        const int steps = direction > 0 ? leafSteps_ + 1 : 0;
        TakePosition(at);
        leafSteps_ = steps;
        if (direction > 0) ReadLeavesAhead();
        return true;
    }
}

bool TDataCursor::TakeLeafAhead() {
    if (leafAheadNext_ >= leavesAheadCount_) return false;
    const TPage& leaf = *leavesAhead_[leafAheadNext_];
    // Own changes and those of others seen since raise the counter; a
    // change inside a transaction or under the write lock may not yet.
    if (leavesAheadIndex_ != indexNumber_ || leavesAheadCounter_ != table_->IndexChangeCounter() ||
        static_cast<int32_t>(leaf.PageNumber) != position_.Leaf.NextPage || table_->WriteLockHeld() ||
        table_->TransactionLockHeld() || table_->InTransactionMode()) {
        leavesAheadCount_ = leafAheadNext_ = 0;
        return false;
    }
    ++leafAheadNext_;
    gapKey_.clear();
    position_.Leaf.Assign(leaf);
    position_.Entry = 1;
    if (position_.Sequence > 0) ++position_.Sequence;
    sequence_ = position_.Sequence;
    positionCounter_ = leavesAheadCounter_;
    return true;
}

void TDataCursor::ReadLeavesAhead() {
    // Only where the change check costs (a shared table), only a walk that
    // goes on over leaves, and only while this step holds the check already
    // made: the leaves ahead are read without another.
    constexpr size_t MostLeavesAhead = 8;
    leavesAheadCount_ = leafAheadNext_ = 0;
    if (leafSteps_ < 2 || IsLockless() || !table_->RecordSemaphoreHeld() || table_->WriteLockHeld() ||
        table_->TransactionLockHeld() || table_->InTransactionMode() || recordSetMode_)
        return;
    const int32_t counter = table_->IndexChangeCounter();
    TTreePosition probe;
    probe.Leaf.Assign(position_.Leaf);
    probe.Entry = probe.Leaf.KeyCount();
    TBTree tree = Tree();
    size_t read = 0;
    while (read < MostLeavesAhead && probe.Leaf.NextPage != 0) {
        if (tree.Next(probe) != TTreeStep::Moved || table_->IndexChangeCounter() != counter) return;
        if (leavesAhead_.size() <= read) leavesAhead_.push_back(std::make_unique<TPage>());
        leavesAhead_[read]->Assign(probe.Leaf);
        probe.Entry = probe.Leaf.KeyCount();
        ++read;
    }
    leavesAheadCount_ = read;
    leavesAheadCounter_ = counter;
    leavesAheadIndex_ = indexNumber_;
}

bool TDataCursor::SettleOnVisible(int direction, bool both) {
    if (!recordSetMode_ || !position_.OnEntry() || IsVisible(position_.RecordNumber())) return true;
    TTreePosition start;
    start.Leaf.Assign(position_.Leaf);
    start.Entry = position_.Entry;
    start.Sequence = position_.Sequence;
    const int32_t startCounter = positionCounter_;
    auto restore = [&] {
        position_.Leaf.Assign(start.Leaf);
        position_.Entry = start.Entry;
        position_.Sequence = start.Sequence;
        sequence_ = start.Sequence;
        positionCounter_ = startCounter;
    };
    for (int pass = 0; pass < (both ? 2 : 1); ++pass) {
        const int d = pass == 0 ? direction : -direction;
        const TWalkJump jump = JumpIntoWalkBound(d);
        if (jump == TWalkJump::Moved && IsVisible(position_.RecordNumber())) return true;
        while (jump != TWalkJump::NoneThere && StepEntry(d))
            if (IsVisible(position_.RecordNumber())) return true;
        restore();
    }
    return false;
}

void TDataCursor::SetToBegin() {
    if (IsRemote()) return RemoteNavigate(REQUEST_SETTOBEGIN, nullptr);
    TReadBracket read(*this);
    if (GoFirst()) bof_ = true;
    // In natural order the first step leaves the record in the block of
    // slots it looked at: loading it copies it from there.
    const uint8_t* image = bof_ && !eof_ && IsNaturalOrder() && !HasCalculatedFields() ? HeldSlot(recordNumber_) : nullptr;
    if (image) std::memcpy(current_.data(), image, storedSize_);
    else LoadCurrentRecord();
}

int TDataCursor::GetFirstRecord(uint8_t* record) {
    if (IsRemote()) {
        SetToBegin();
        return GetNextRecord(record);
    }
    TReadBracket read(*this);
    GoFirst();
    LoadCurrentRecord();
    if (eof_) {
        if (record) std::memset(record, 0, recordSize_);
        return KORUND_EOF;
    }
    if (record) std::memcpy(record, current_.data(), recordSize_);
    return 0;
}

void TDataCursor::SetToEnd() {
    if (IsRemote()) return RemoteNavigate(REQUEST_SETTOEND, nullptr);
    TReadBracket read(*this);
    if (GoLast()) eof_ = true;
    LoadCurrentRecord(-1);
}

bool TDataCursor::MoveBy(int32_t n) {
    if (IsRemote()) return RemoteMoveBy(n);
    TReadBracket read(*this);
    return StepBy(n);
}

bool TDataCursor::StepBy(int32_t n, bool reloadUnmoved) {
    if (bof_ && eof_) return n == 0;
    const int32_t from = reloadUnmoved ? 0 : GetRecordNumber();
    const int direction = n < 0 ? -1 : 1;
    int32_t left = n < 0 ? -n : n;
    bool moved = true;
    // The order cannot change under a walk.
    const bool natural = IsNaturalOrder();
    if (!natural) RefreshPosition();
    // After a re-synchronisation that found the current entry gone, the
    // entry the cursor went to is the next one.
    if (!natural && direction > 0 && !gapKey_.empty() && position_.OnEntry() &&
        CompareKeys(position_.Key(), gapKey_.data(), index_->KeySize) == 0)
        --left;
    gapKey_.clear();
    while (left > 0) {
        if (natural) {
            if (!NaturalStep(direction)) {
                moved = false;
                break;
            }
        } else if (!recordSetMode_) {
            if (!StepEntry(direction)) {
                moved = false;
                break;
            }
        } else {
            // Past the entries whose records are not visible; running out
            // stays on the last visible one.
            TTreePosition from;
            from.Leaf.Assign(position_.Leaf);
            from.Entry = position_.Entry;
            from.Sequence = position_.Sequence;
            const int32_t fromCounter = positionCounter_;
            bool stepped = StepEntry(direction);
            while (stepped && !IsVisible(position_.RecordNumber())) stepped = StepEntry(direction);
            if (!stepped) {
                position_.Leaf.Assign(from.Leaf);
                position_.Entry = from.Entry;
                position_.Sequence = from.Sequence;
                sequence_ = from.Sequence;
                positionCounter_ = fromCounter;
                moved = false;
                break;
            }
        }
        --left;
    }
    if (moved) {
        bof_ = eof_ = false;
    } else if (direction > 0) {
        eof_ = true;
        bof_ = false;
    } else {
        bof_ = true;
        eof_ = false;
    }
    if (!moved && from != 0 && GetRecordNumber() == from) return moved;
    if (natural) LoadRecord(recordNumber_, direction);
    else LoadCurrentRecord(direction);
    return moved;
}

int32_t TDataCursor::GetRecordNumber() const {
    if (bof_ && eof_) return 0;
    if (IsNaturalOrder() || remote_) return recordNumber_;
    return position_.OnEntry() ? position_.RecordNumber() : 0;
}

int32_t TDataCursor::GetRecNo() {
    if (remote_ && open_) return sequence_;
    if (IsNaturalOrder()) {
        if (recordSetMode_) {
            if (bof_ && eof_) return 0;
            sequence_ = visible_.CountBefore(recordNumber_) + 1;
            sequenceKnown_ = true;
            return sequence_;
        }
        if (!sequenceKnown_) {
            int32_t count = 0;
            for (int32_t n = 1; n <= recordNumber_; ++n)
                if (IsActiveSlot(n)) ++count;
            sequence_ = count;
            sequenceKnown_ = true;
        }
        return sequence_;
    }
    if (sequence_ <= 0) return 0;
    return rangeActive_ ? sequence_ - rangeFirst_ + 1 : sequence_;
}

int32_t TDataCursor::GetRecordCount() {
    if (IsRemote()) return RemoteRecordCount();
    TReadBracket read(*this);
    if (IsNaturalOrder() || recordSetMode_) return NaturalCount();
    if (!rangeActive_) return Tree().KeyCount();
    if (rangeFirst_ <= 0 || rangeLast_ <= 0 || rangeLast_ < rangeFirst_) return 0;
    return rangeLast_ - rangeFirst_ + 1;
}

bool TDataCursor::SetToRecNo(int32_t n) {
    if (IsRemote()) {
        RemoteNavigate(REQUEST_SETTORECNO, &n);
        return sequence_ == n;
    }
    TReadBracket read(*this);
    if (IsNaturalOrder()) {
        if (!GoFirst()) return false;
        int32_t at = 1;
        if (recordSetMode_ && n > 1) {
            // Whole words of the visible set at a time.
            int32_t p = recordNumber_;
            visible_.SkipSetBits(p, n - 1, at);
            recordNumber_ = p;
            sequence_ = at;
        }
        while (at < n && NaturalStep(1)) ++at;
        eof_ = at < n;
        bof_ = n < 1;
        LoadCurrentRecord();
        return at == n;
    }
    const int32_t first = rangeActive_ ? rangeFirst_ : 1;
    const int32_t last = rangeActive_ ? rangeLast_ : Tree().KeyCount();
    if (last < first || last <= 0) {
        SetEmpty();
        return false;
    }
    if (n < 1) {
        GoFirst();
        bof_ = true;
    } else if (first + n - 1 > last) {
        GoLast();
        eof_ = true;
    } else {
        TTreePosition at;
        if (!Tree().GotoSequence(first + n - 1, at)) {
            SetEmpty();
            return false;
        }
        TakePosition(at);
        bof_ = eof_ = false;
        if (!SettleOnVisible(1, true)) {
            SetEmpty();
            return false;
        }
    }
    LoadCurrentRecord();
    return GetRecNo() == n && !bof_ && !eof_;
}

bool TDataCursor::GotoKey(const uint8_t* key, bool nearest) {
    TReadBracket read(*this);
    if (IsNaturalOrder()) return false;
    if (Tree().IsEmpty()) {
        SetEmpty();
        return false;
    }
    // Outside the range: its first or last entry, not found.
    if (rangeActive_) {
        const bool below = CompareKeys(key, rangeStart_.data(), rangeStartLength_) < 0;
        if (below || CompareKeys(key, rangeEnd_.data(), rangeEndLength_) > 0) {
            if (below) GoFirst();
            else GoLast();
            LoadCurrentRecord();
            return false;
        }
    }
    TSparePosition spare(spareSeek_);
    TTreePosition& at = *spare;
    const bool there = Tree().SeekFirst(key, index_->KeySize, at);
    const bool found = there && CompareKeys(at.Key(), key, index_->KeySize) == 0 && InRange(at.Key()) &&
                       IsVisible(at.RecordNumber());
    if (found || nearest) PlaceNear(at, there);
    return found;
}

void TDataCursor::PlaceNear(TTreePosition& at, bool there) {
    if (there && InRange(at.Key())) {
        TakePositionOver(at);
        bof_ = eof_ = false;
        if (!SettleOnVisible(1, false)) {
            // Nothing visible at or after it: the last visible record.
            if (SettleOnVisible(-1, false)) eof_ = true;
            else SetEmpty();
        }
    } else if (there && rangeActive_ && CompareKeys(at.Key(), rangeStart_.data(), rangeStartLength_) < 0) {
        // Below the range: its first entry.
        GoFirst();
    } else if (GoLast()) {
        // Beyond the order or the range: its last entry, after-last.
        eof_ = true;
    }
    LoadLandedRecord();
}

bool TDataCursor::FindKey(const uint8_t* record, int fieldCount, bool nearest, int partialLength) {
    if (IsNaturalOrder()) return false;
    const size_t size = static_cast<size_t>(std::max<int>(index_->KeySize, SysDeletedKeySize));
    std::array<uint8_t, MaxIndexKeySize> room;
    if (IsRemote() || size > room.size()) {
        const std::vector<uint8_t> key = BuildKey(record);
        if (IsRemote()) return RemoteFindKey(key, fieldCount, nearest, partialLength);
        return FindBuiltKey(key.data(), fieldCount, nearest, partialLength);
    }
    std::memset(room.data(), 0, size);
    BuildKey(record, room.data());
    return FindBuiltKey(room.data(), fieldCount, nearest, partialLength);
}

bool TDataCursor::FindBuiltKey(const uint8_t* key, int fieldCount, bool nearest, int partialLength) {
    if (IsNaturalOrder()) return false;
    TReadBracket read(*this);
    int length = index_->KeySize;
    const int fieldsInIndex = static_cast<int>(indexFields_.size());
    partialLength = std::max(partialLength, 0);
    if ((fieldCount > 0 && fieldCount < fieldsInIndex) || !index_->Unique || (fieldCount == 0 && partialLength > 0)) {
        // The first fields, and the first characters of the next one.
        const int whole = fieldCount > 0 ? fieldCount : (partialLength > 0 ? 0 : fieldsInIndex);
        length = KeyLengthOfFields(whole) + (partialLength > 0 ? partialLength + 1 : 0);
        length = std::min<int>(length, index_->KeySize);
    }
    TSparePosition spare(spareSeek_);
    TTreePosition& at = *spare;
    const bool there = Tree().SeekFirst(key, length, at);
    const bool found = there && CompareKeys(at.Key(), key, length) == 0 && InRange(at.Key()) &&
                       IsVisible(at.RecordNumber());
    if (found || nearest) {
        PlaceNear(at, there);
        // A search that ran past the end stands on the last record.
        if (!(bof_ && eof_)) eof_ = false;
    }
    return found;
}

void TDataCursor::SetRange(const uint8_t* startRecord, int startFields, const uint8_t* endRecord, int endFields) {
    if (IsNaturalOrder()) return;
    const std::vector<uint8_t> start = startRecord ? BuildKey(startRecord) : std::vector<uint8_t>();
    const std::vector<uint8_t> end = endRecord ? BuildKey(endRecord) : std::vector<uint8_t>();
    if (IsRemote()) return RemoteSetRange(start, startFields, end, endFields);
    SetBuiltRange(startRecord ? start.data() : nullptr, startFields, endRecord ? end.data() : nullptr, endFields);
}

void TDataCursor::SetBuiltRange(const uint8_t* startKey, int startFields, const uint8_t* endKey, int endFields) {
    if (IsNaturalOrder()) return;
    TReadBracket read(*this);
    const int fieldsInIndex = static_cast<int>(indexFields_.size());
    auto bound = [&](const uint8_t* given, int fields, std::array<uint8_t, MaxIndexKeySize>& key, int& length) {
        key.fill(0);
        if (!given) {
            length = 0;  // no bound
            return;
        }
        std::copy_n(given, index_->KeySize, key.begin());
        length = index_->KeySize;
        if ((fields > 0 && fields < fieldsInIndex) || !index_->Unique)
            length = KeyLengthOfFields(fields > 0 ? fields : fieldsInIndex);
    };
    bound(startKey, startFields, rangeStart_, rangeStartLength_);
    bound(endKey, endFields, rangeEnd_, rangeEndLength_);
    rangeActive_ = true;
    ComputeRangeBounds();
    RefreshRecordSets();
    Reposition();
}

void TDataCursor::ResetRange() {
    if (IsNaturalOrder()) return;
    if (IsRemote()) return RemoteResetRange();
    TReadBracket read(*this);
    rangeActive_ = false;
    std::fill(rangeStart_.begin(), rangeStart_.end(), 0);
    std::fill(rangeEnd_.begin(), rangeEnd_.end(), 0xFF);
    ComputeRangeBounds();
    RefreshRecordSets();
    Reposition();
}

void TDataCursor::RefreshRecordSets() {
    if (!recordSetMode_) return;
    RebuildAllFilters();
    BuildVisibleRecordSet();
}

void TDataCursor::ComputeRangeBounds() {
    if (!table_ || IsNaturalOrder() || !rangeActive_) {
        rangeFirst_ = 1;
        rangeLast_ = IsNaturalOrder() || !table_ ? (table_ ? NaturalCount() : 0) : Tree().KeyCount();
        return;
    }
    TTreePosition at;
    rangeFirst_ = Tree().SeekFirst(rangeStart_.data(), rangeStartLength_, at) && InRange(at.Key()) ? at.Sequence : 0;
    rangeLast_ = Tree().SeekLast(rangeEnd_.data(), rangeEndLength_, at) && InRange(at.Key()) ? at.Sequence : 0;
    if (rangeFirst_ == 0 || rangeLast_ == 0) rangeFirst_ = rangeLast_ = 0;
}

void TDataCursor::Reposition() {
    if (IsNaturalOrder()) {
        int32_t n = std::clamp(recordNumber_, 1, std::max(table_->SlotCount(), 1));
        bof_ = eof_ = false;
        sequenceKnown_ = false;
        if (n <= table_->SlotCount() && (recordSetMode_ ? IsVisible(n) : IsActiveSlot(n))) {
            recordNumber_ = n;
        } else {
            recordNumber_ = n;
            if (!NaturalStep(1) && !NaturalStep(-1)) SetEmpty();
        }
        LoadCurrentRecord();
        return;
    }
    const std::vector<uint8_t> key = BuildKey(current_.data());
    TTreePosition at;
    const bool wasEmpty = bof_ && eof_;
    if (!wasEmpty && Tree().SeekFirst(key.data(), index_->KeySize, at) && InRange(at.Key())) {
        TakePosition(at);
        bof_ = eof_ = false;
        if (!SettleOnVisible(1, true)) SetEmpty();
    } else if (!wasEmpty && rangeActive_ && Tree().SeekFirst(key.data(), index_->KeySize, at) &&
               CompareKeys(at.Key(), rangeStart_.data(), rangeStartLength_) < 0) {
        if (GoFirst()) bof_ = true;
    } else if (GoLast()) {
        eof_ = !wasEmpty;
        if (wasEmpty && GoFirst()) bof_ = true;
    }
    LoadCurrentRecord();
}

int32_t TDataCursor::EntriesWithinWalk(int direction, int32_t limit) {
    if (!rangeActive_ && !WalkBound()) return limit;
    // The order ends at the range or the walk's stretch: the entries of the
    // leaf copy beyond it are no records of this walk.
    int32_t count = 1;
    for (int entry = position_.Entry + direction; count < limit && entry >= 1 && entry <= position_.Leaf.KeyCount();
         entry += direction, ++count) {
        const uint8_t* key = position_.Leaf.EntryKey(entry);
        if (!InRange(key) || PastWalkBound(key, direction)) break;
    }
    return count;
}

int32_t TDataCursor::CountConsecutiveRecords(int direction, int32_t limit) {
    if (!open_ || (bof_ && eof_)) return 1;
    if (IsNaturalOrder()) return recordSetMode_ ? CountVisibleRun(limit, direction) : std::max<int32_t>(1, limit);
    if (!position_.OnEntry()) return 1;
    return korund::CountConsecutiveRecords(position_.Leaf, position_.Entry, direction,
                                           EntriesWithinWalk(direction, limit));
}

int32_t TDataCursor::FollowingRecords(int direction, int32_t limit, int32_t* out) {
    // In natural order the following slots are read as one block already.
    if (!open_ || (bof_ && eof_) || IsNaturalOrder() || !position_.OnEntry()) return 0;
    if (rangeActive_ || WalkBound()) {
        // The order ends at the range or the walk's stretch: only the entries
        // of this leaf within it follow (they count the current one).
        const int32_t following = limit < 1 ? 0 : EntriesWithinWalk(direction, limit + 1) - 1;
        return korund::FollowingReferences(position_.Leaf, position_.Entry, direction, following, out);
    }
    int32_t count = korund::FollowingReferences(position_.Leaf, position_.Entry, direction, limit, out);
    // Then the leaves after this one as far as the index cache holds them:
    // nothing is read and no cached page is given up for them.
    TIndexFile& file = table_->IndexFile();
    int32_t page = direction < 0 ? position_.Leaf.PrevPage : position_.Leaf.NextPage;
    while (count < limit && page > 0 && file.IsPageCached(indexNumber_, page)) {
        TPage* read = nullptr;
        if (!file.ReadIndexPage(nullptr, indexNumber_, page, false, read)) break;
        TUsePtr<TPage> leaf(read);
        const int n = leaf->KeyCount();
        if (!leaf->IsLeaf() || leaf->Free || n == 0) break;
        if (direction < 0) {
            for (int i = n; i >= 1 && count < limit; --i) out[count++] = leaf->GetEntryReference(i);
            page = leaf->PrevPage;
        } else {
            for (int i = 1; i <= n && count < limit; ++i) out[count++] = leaf->GetEntryReference(i);
            page = leaf->NextPage;
        }
    }
    return count;
}

}  // namespace korund
