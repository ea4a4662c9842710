// The cursor's side of the table's locks: the write lock around every
// change, the read slot of the change check, the one record a cursor holds
// locked, re-synchronisation by bookmark when a lock shows that others
// changed the table, and the flush that ends every change.
#include "engine/cursor/datacursor.h"
#include "engine/storage/steps.h"
#include "engine/storage/errors.h"
#include "engine/storage/requestcodes.h"

namespace korund {


void TDataCursor::LockTableForWrite() {
    if (IsRemote()) {
        RemoteLockRequest(REQUEST_WRITELOCKTABLE);
        return;
    }
    RequireOpen();
    if (IsLockless()) return;
    // As for a record lock: the lock leaves the cursor's position as it is,
    // so the bookmark is taken only when the cursor has to find it again.
    const bool changed = table_->LockWrite();
    if (changed || HasTableChanged()) Resynchronise(GetBookmark());
}

void TDataCursor::UnlockTableForWrite() {
    if (IsRemote()) {
        RemoteLockRequest(REQUEST_WRITEUNLOCKTABLE);
        return;
    }
    if (!table_ || IsLockless()) return;
    table_->UnlockWrite();
}

bool TDataCursor::IsTableLocked() {
    if (IsRemote()) return RemoteLockQuery(REQUEST_TABLEISLOCKED, 0);
    RequireOpen();
    return table_->WriteLockHeld();
}

bool TDataCursor::IsRecordLocked(int32_t n) {
    if (IsRemote()) return RemoteLockQuery(REQUEST_RECORDISLOCKED, n);
    RequireOpen();
    if (n == 0) n = recordNumber_;
    return n > 0 && table_->IsRecordLocked(n);
}

bool TDataCursor::LockRecordSemaphore() {
    if (IsRemote()) return RemoteLockRequest(REQUEST_LOCKSEMAPHORE);
    if (!table_ || IsLockless() || resyncing_) return false;
    const bool changed = table_->LockRecordSemaphore();
    if (!changed && !HasTableChanged()) return false;
    TGuardFlag reset(resyncing_);
    Resynchronise(GetBookmark());
    return true;
}

void TDataCursor::Refresh() {
    if (IsRemote()) return RemoteRefresh();
    RequireOpen();
    const TBookmark mark = GetBookmark();
    TOnFailure release([&] { UnlockRecordSemaphore(); });
    if (!LockRecordSemaphore()) Resynchronise(mark);
    release.Dismiss();
    UnlockRecordSemaphore();
}

void TDataCursor::UnlockRecordSemaphore() {
    // A cursor on a table of its own is local.
    if (table_) {
        if (!IsLockless()) table_->UnlockRecordSemaphore();
        return;
    }
    if (IsRemote()) RemoteLockRequest(REQUEST_UNLOCKSEMAPHORE);
}

void TDataCursor::LockCurrentRecord(int32_t n) {
    if (IsRemote()) {
        // The server holds the lock (a locked read took it): only which
        // record this cursor holds is kept.
        if (!open_) Raise(KORUND_NOCURRREC);
        lockedRecord_ = n == 0 ? recordNumber_ : n;
        return;
    }
    RequireOpen();
    if (IsLockless()) return;
    if (n == 0) n = GetRecordNumber();
    if (n <= 0) Raise(KORUND_NOCURRREC);
    // Held through any cursor of this process on the table: at once.
    if (table_->IsRecordLockedByTable(n)) Raise(KORUND_RECLOCKFAILED);
    // The lock changes the table's state, not the cursor's position: the
    // bookmark is taken only when the cursor has to find its place again.
    const bool changed = table_->LockRecord(n);
    table_->MarkRecordLockedByTable(n);
    lockedRecord_ = n;
    if (changed || HasTableChanged()) Resynchronise(GetBookmark());
}

bool TDataCursor::LockAppendedSlot(int32_t n) {
    if (n <= 0 || IsLockless()) {
        LockCurrentRecord(n);
        return false;
    }
    // Held through any cursor of this process on the table: at once.
    if (table_->IsRecordLockedByTable(n)) Raise(KORUND_RECLOCKFAILED);
    if (!table_->LockAppendedRecord(n)) {
        LockCurrentRecord(n);
        return false;
    }
    // No other cursor can ask for the record before the append gives it up:
    // the table's mark of the cursor's lock is left out.
    lockedRecord_ = n;
    if (HasTableChanged()) Resynchronise(GetBookmark());
    return true;
}

void TDataCursor::UnlockAppendedSlot(int32_t n) {
    table_->UnmarkRecordLockedByTable(n);
    if (lockedRecord_ == n) lockedRecord_ = 0;
    table_->UnlockAppendedRecord(n);
}

void TDataCursor::UnlockCurrentRecord(int32_t n) {
    if (IsRemote()) {
        if (!open_) return;
        if (n == 0) n = recordNumber_;
        RemoteUnlockRecord(n);
        if (lockedRecord_ == n) lockedRecord_ = 0;
        return;
    }
    if (!table_ || IsLockless()) return;
    if (n == 0) n = le::I32(current_.data() + SlotLink);
    if (n <= 0) return;
    table_->UnmarkRecordLockedByTable(n);
    if (lockedRecord_ == n) lockedRecord_ = 0;
    if (table_->IsRecordLocked(n)) table_->UnlockRecord(n);
}

void TDataCursor::FlushChanges(bool index, bool data) {
    if (IsRemote()) return RemoteFlushChanges(index, data);
    // A table only this cursor writes, whose files matter only once it is
    // complete (the new table of a restructure), is written when it closes.
    if (deferFlush_) {
        SaveChangeCounters();
        return;
    }
    // Every change is written when it ends (inside a transaction only the
    // counters move): a later failure then never takes back more than its
    // own change when the buffers are dropped.
    table_->FlushBuffers(/*trim=*/false, /*forceDataHeader=*/data, /*forceIndexHeader=*/index,
                         /*forceBlobHeader=*/false, /*forceOSFlush=*/false);
    SaveChangeCounters();
}

bool TDataCursor::KeepsChangeCached() const {
    // An append or a modification without BLOBs or text index finds every
    // refusal (a key violation, a full table, a record gone) before it
    // changes anything: only an I/O
    // failure stops it half way, and that loses the cached changes as a kill
    // would (the journal gives back the table as it was last flushed).
    return exclusive_ && !deferFlush_ && table_ && table_->Exclusive() && !table_->InTransactionMode() &&
           !table_->HasBlobFields() && !HasTextIndex();
}

void TDataCursor::WriteCachedChanges() {
    if (!table_ || !table_->HoldsCachedChanges() || table_->InTransactionMode()) return;
    table_->FlushBuffers(/*trim=*/false, /*forceDataHeader=*/false, /*forceIndexHeader=*/false,
                         /*forceBlobHeader=*/false, /*forceOSFlush=*/false);
    SaveChangeCounters();
}

}  // namespace korund
