// Records through a cursor: defaults and checks, reading the current, next
// and prior record, and appending, changing and deleting records with the
// upkeep of every index and the change detection between users (8708).
#include <algorithm>
#include <charconv>
#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/storage/errors.h"
#include "engine/storage/steps.h"
#include "engine/storage/usepin.h"

namespace korund {

namespace {

bool ParseInteger(std::string_view text, int64_t& value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool IsIntegerType(uint8_t type) {
    return type == ftSmallInt || type == ftInteger || type == ftWord || type == ftLargeInt || type == ftUInt32;
}

}  // namespace

void TDataCursor::InitRecord(uint8_t* record) const {
    std::memset(record, 0, recordSize_);
    for (int n = 1; n <= FieldCount(); ++n) {
        const TFieldDesc& f = FieldDescriptor(n);
        if (f.DefaultValue.empty() || f.IsAutoInc()) continue;
        int64_t v = 0;
        if (f.FieldType == ftString) {
            PutFieldString(n, record, f.DefaultValue);
        } else if (IsIntegerType(f.FieldType) && ParseInteger(f.DefaultValue, v)) {
            uint8_t bytes[8] = {};
            std::memcpy(bytes, &v, std::min<size_t>(8, f.PhysicalSize));
            PutField(n, record, bytes);
        } else if (f.FieldType == ftBoolean) {
            std::string t = f.DefaultValue;
            std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::toupper(c); });
            uint8_t bytes[2] = {static_cast<uint8_t>(t == "TRUE" ? 1 : 0), 0};
            PutField(n, record, bytes);
        }
    }
}

void TDataCursor::ValidateRecord(const uint8_t* record) const {
    for (int n = 1; n <= FieldCount(); ++n) {
        const TFieldDesc& f = FieldDescriptor(n);
        if (f.IsAutoInc()) continue;
        const bool present = record[f.NullOffset] != 0;
        if (f.Required && !present) Raise(KORUND_REQDERR, f.Name);
        if (!IsIntegerType(f.FieldType) || (f.MinValue.empty() && f.MaxValue.empty())) continue;
        // A NULL field holds zero bytes and compares as zero.
        const int64_t value = GetFieldInt(n, record);
        int64_t limit = 0;
        if (!f.MinValue.empty() && ParseInteger(f.MinValue, limit) && value < limit) Raise(KORUND_MINVALERR, f.Name);
        if (!f.MaxValue.empty() && ParseInteger(f.MaxValue, limit) && value > limit) Raise(KORUND_MAXVALERR, f.Name);
    }
}

int TDataCursor::GetCurrentRecord(uint8_t* record, bool lock) {
    TReadBracket read(*this);
    if (lock && !(bof_ && eof_)) {
        const bool differs = [&] {
            LoadCurrentRecord();
            return record && std::memcmp(current_.data(), record, recordSize_) != 0;
        }();
        if (Protocol() == lpPessimistic) {
            const int32_t n = GetRecordNumber();
            if (!exclusive_) {
                LockCurrentRecord(n);
                LoadCurrentRecord();
                if (record && std::memcmp(current_.data(), record, recordSize_) != 0) {
                    UnlockCurrentRecord(n);
                    Raise(KORUND_KEYORRECDELETED);
                }
            }
        } else if (differs) {
            Raise(KORUND_KEYORRECDELETED);
        }
    }
    int result = 0;
    if (bof_ && eof_) result = KORUND_NOCURRREC;
    else if (bof_) result = KORUND_BOF;
    else if (eof_) result = KORUND_EOF;
    if (result != 0) {
        if (record) std::memset(record, 0, recordSize_);
        return result;
    }
    LoadCurrentRecord();
    if (record) std::memcpy(record, current_.data(), recordSize_);
    return 0;
}

int TDataCursor::GetNextRecord(uint8_t* record) {
    {
        TReadBracket read(*this);
        if (bof_ && !eof_) {
            GoFirst();
            LoadCurrentRecord();
        } else if (!(bof_ && eof_)) {
            MoveBy(1);
        }
    }
    if (eof_) {
        if (record) std::memset(record, 0, recordSize_);
        return KORUND_EOF;
    }
    if (record) std::memcpy(record, current_.data(), recordSize_);
    return 0;
}

int TDataCursor::GetPriorRecord(uint8_t* record) {
    {
        TReadBracket read(*this);
        if (eof_ && !bof_) {
            GoLast();
            LoadCurrentRecord();
        } else if (!(bof_ && eof_)) {
            MoveBy(-1);
        }
    }
    if (bof_) {
        if (record) std::memset(record, 0, recordSize_);
        return KORUND_BOF;
    }
    if (record) std::memcpy(record, current_.data(), recordSize_);
    return 0;
}

void TDataCursor::AppendRecord(uint8_t* record, bool reposition) {
    RequireOpen();
    RequireWritable();
    ValidateRecord(record);
    LockTableForWrite();
    TOnFailure unlockTable([&] { UnlockTableForWrite(); });
    const int32_t slot = table_->GetFreeRecordSlot();
    const bool fresh = slot == table_->SlotCount() + 1;
    LockCurrentRecord(slot);
    TOnFailure unlockRecord([&] { UnlockCurrentRecord(slot); });
    if (!suppressAutoInc_ && table_->GetLastAutoIncValue() == INT32_MAX) Raise(KORUND_TABLEFULL);
    const int32_t id = suppressAutoInc_ ? le::I32(record + SlotRecordId) : table_->GetLastAutoIncValue() + 1;
    record[SlotStatus] = RecordActive;
    le::PutI32(record + SlotLink, slot);
    le::PutI32(record + SlotRecordId, id);
    // What the append wrote before a failure does not stay: the keys of a
    // record that never arrives are dropped with the buffers.
    TOnFailure takeBack([&] { DiscardAfterFailure(); });
    {
        TCursorIndexScope scope(*this);
        const std::vector<uint8_t> indexes = MaintainedIndexes();
        for (uint8_t n : indexes) {
            scope.Use(n);
            if (index_.Unique && KeyExists(BuildKey(record).data())) Raise(KORUND_KEYVIOL, {}, index_.Name);
        }
        if (suppressAutoInc_) {
            scope.Use(SysDeletedSlot);
            if (KeyExists(InternalKey(RecordActive, id).data())) Raise(KORUND_KEYVIOL, {}, SysDeletedIndexName);
        }
        for (uint8_t n : indexes) {
            scope.Use(n);
            InsertKey(BuildKey(record).data(), slot);
        }
        scope.Use(SysDeletedSlot);
        const std::vector<uint8_t> key = InternalKey(RecordActive, id);
        if (fresh) {
            InsertKey(key.data(), slot);
        } else {
            TRecord* raw = nullptr;
            if (!table_->ReadRecord(nullptr, slot, raw)) Raise(KORUND_KEYORRECDELETED);
            TUsePtr<TRecord> old(raw);
            const std::vector<uint8_t> oldKey = InternalKey(old->GetBuffer()[SlotStatus], old->GetRecordId());
            old.reset();
            ReplaceKey(oldKey.data(), key.data(), slot);
        }
    }
    AddTextIndexEntries(record, slot);
    if (table_->HasBlobFields()) StoreRecordBlobs(record);
    {
        TRecord* raw = nullptr;
        if (!table_->AllocRecord(nullptr, raw)) Raise(KORUND_KEYORRECDELETED);
        TUsePtr<TRecord> rec(raw);
        if (rec->RecordNumber() != slot) Raise(KORUND_FILECORRUPT);
        rec->Initialize(/*newId=*/!suppressAutoInc_);
        if (suppressAutoInc_) table_->SetLastAutoIncValue(std::max(table_->GetLastAutoIncValue(), id));
        rec->SetFieldData(record);
        rec->SetRecordId(id);
        rec->SetDirty(true);
        std::memcpy(current_.data(), rec->GetBuffer(), recordSize_);
    }
    table_->IndexFile().IncRecordCount();
    FlushChanges(true, true);
    takeBack.Dismiss();
    FreeAllBlobs(true);
    recordNumber_ = slot;
    RecordSetAdd(slot, current_.data());
    if (reposition) {
        bof_ = eof_ = false;
        ComputeRangeBounds();
        Reposition();
    }
    unlockRecord.Dismiss();
    UnlockCurrentRecord(slot);
    unlockTable.Dismiss();
    UnlockTableForWrite();
}

void TDataCursor::ModifyRecord(uint8_t* record, bool releaseLock, bool reposition) {
    RequireOpen();
    RequireWritable();
    ValidateRecord(record);
    const std::vector<uint8_t> kept = current_;
    LockTableForWrite();
    TOnFailure unlockTable([&] { UnlockTableForWrite(); });
    const int32_t n = GetRecordNumber();
    if (n <= 0) Raise(KORUND_NOCURRREC);
    const bool optimistic = Protocol() == lpOptimistic;
    bool lockedHere = false;
    if (!exclusive_ && (optimistic || lockedRecord_ != n)) {
        // The record as this cursor read it must still be the one in the
        // table.
        if (recordChanged_ || kept != current_) {
            recordChanged_ = optimistic;
            Raise(KORUND_KEYORRECDELETED);
        }
        LockCurrentRecord(n);
        lockedHere = true;
        if (kept != current_) {
            UnlockCurrentRecord(n);
            Raise(KORUND_KEYORRECDELETED);
        }
    }
    TOnFailure unlockRecord([&] {
        if (lockedHere || optimistic) UnlockCurrentRecord(n);
    });
    if (suppressAutoInc_) table_->SetLastAutoIncValue(std::max(table_->GetLastAutoIncValue(), le::I32(record + SlotRecordId)));
    else le::PutI32(record + SlotRecordId, le::I32(current_.data() + SlotRecordId));
    record[SlotStatus] = RecordActive;
    le::PutI32(record + SlotLink, n);
    TOnFailure takeBack([&] { DiscardAfterFailure(); });
    // Whether any key changed: only then is the index file's change
    // announced to other users.
    bool keysChanged = false;
    {
        TCursorIndexScope scope(*this);
        const std::vector<uint8_t> indexes = MaintainedIndexes();
        for (uint8_t i : indexes) {
            scope.Use(i);
            const std::vector<uint8_t> oldKey = BuildKey(current_.data());
            const std::vector<uint8_t> newKey = BuildKey(record);
            if (index_.Unique && oldKey != newKey && KeyExists(newKey.data()))
                Raise(KORUND_KEYVIOL, {}, index_.Name);
        }
        for (uint8_t i : indexes) {
            scope.Use(i);
            const std::vector<uint8_t> oldKey = BuildKey(current_.data());
            const std::vector<uint8_t> newKey = BuildKey(record);
            if (oldKey == newKey) continue;
            ReplaceKey(oldKey.data(), newKey.data(), n);
            keysChanged = true;
        }
        // A record id given by the caller moves its internal key.
        const int32_t oldId = le::I32(current_.data() + SlotRecordId);
        const int32_t newId = le::I32(record + SlotRecordId);
        if (oldId != newId) {
            scope.Use(SysDeletedSlot);
            if (KeyExists(InternalKey(RecordActive, newId).data())) Raise(KORUND_KEYVIOL, {}, SysDeletedIndexName);
            ReplaceKey(InternalKey(RecordActive, oldId).data(), InternalKey(RecordActive, newId).data(), n);
            keysChanged = true;
        }
    }
    if (UpdateTextIndexEntries(record, current_.data())) keysChanged = true;
    if (table_->HasBlobFields()) StoreRecordBlobs(record);
    {
        TRecord* raw = nullptr;
        if (!table_->ReadRecord(nullptr, n, raw)) Raise(KORUND_KEYORRECDELETED);
        TUsePtr<TRecord> rec(raw);
        rec->SetFieldData(record);
        rec->SetDirty(true);
        std::memcpy(current_.data(), rec->GetBuffer(), recordSize_);
    }
    FlushChanges(/*index=*/keysChanged, /*data=*/true);
    takeBack.Dismiss();
    FreeAllBlobs(true);
    RecordSetAdd(n, current_.data());
    if (reposition) {
        ComputeRangeBounds();
        Reposition();
    }
    unlockRecord.Dismiss();
    if (optimistic || releaseLock || lockedHere) UnlockCurrentRecord(n);
    unlockTable.Dismiss();
    UnlockTableForWrite();
}

void TDataCursor::CancelRecord() {
    if (Protocol() == lpOptimistic) {
        recordChanged_ = false;
        return;
    }
    if (lockedRecord_ != 0) UnlockCurrentRecord(lockedRecord_);
}

void TDataCursor::DeleteRecord(const uint8_t* record, bool reposition) {
    RequireOpen();
    RequireWritable();
    const std::vector<uint8_t> kept = current_;
    LockTableForWrite();
    TOnFailure unlockTable([&] { UnlockTableForWrite(); });
    const int32_t n = GetRecordNumber();
    if (n <= 0) Raise(KORUND_NOCURRREC);
    const std::vector<uint8_t> expected = record ? std::vector<uint8_t>(record, record + recordSize_) : kept;
    bool lockedHere = false;
    if (!IsLockless() && table_->IsRecordLockedByTable(n)) {
        if (lockedRecord_ != n) Raise(KORUND_RECLOCKFAILED);
    } else if (exclusive_ || expected == current_) {
        LockCurrentRecord(n);
        lockedHere = true;
    } else {
        Raise(KORUND_KEYORRECDELETED);
    }
    TOnFailure unlockRecord([&] {
        if (lockedHere) UnlockCurrentRecord(n);
    });
    if (!exclusive_ && expected != current_) Raise(KORUND_KEYORRECDELETED);
    const int32_t id = le::I32(current_.data() + SlotRecordId);
    TOnFailure takeBack([&] { DiscardAfterFailure(); });
    {
        TCursorIndexScope scope(*this);
        for (uint8_t i : MaintainedIndexes()) {
            scope.Use(i);
            RemoveKey(BuildKey(current_.data()).data());
        }
        scope.Use(SysDeletedSlot);
        ReplaceKey(InternalKey(RecordActive, id).data(), InternalKey(RecordFree, id).data(), n);
    }
    table_->IndexFile().DecRecordCount();
    RemoveTextIndexEntries(current_.data());
    if (table_->HasBlobFields()) {
        FreeAllBlobs(true);
        FreeRecordBlobsOf(current_.data());
    }
    {
        TRecord* raw = nullptr;
        if (!table_->ReadRecord(nullptr, n, raw)) Raise(KORUND_KEYORRECDELETED);
        TUsePtr<TRecord> rec(raw);
        table_->FreeRecord(rec.get());
    }
    FlushChanges(true, true);
    takeBack.Dismiss();
    RecordSetRemove(n);
    if (reposition) {
        ComputeRangeBounds();
        Reposition();
    }
    unlockRecord.Dismiss();
    if (lockedHere || lockedRecord_ == n) UnlockCurrentRecord(n);
    unlockTable.Dismiss();
    UnlockTableForWrite();
}

int TDataCursor::ReadRecordBlock(int32_t& count, uint8_t* buffers) {
    const int32_t wanted = count;
    for (int32_t i = 0; i < wanted; ++i) {
        uint8_t* into = buffers + static_cast<size_t>(i) * recordSize_;
        int result = 0;
        if (eof_ && !bof_) {
            std::memset(into, 0, recordSize_);
            result = KORUND_EOF;
        } else {
            result = GetNextRecord(into);
        }
        if (result != 0) {
            count = i;
            return result;
        }
    }
    return 0;
}

int TDataCursor::CloneCurrentRecord(uint8_t* record) {
    if (bof_ && eof_) return KORUND_NOCURRREC;
    {
        TReadBracket read(*this);
        LoadCurrentRecord();
    }
    std::vector<uint8_t> source = current_;
    std::memset(record, 0, recordSize_);
    std::vector<uint8_t> value;
    for (int n = 1; n <= FieldCount(); ++n) {
        const TFieldDesc& f = FieldDescriptor(n);
        if (f.IsAutoInc()) continue;
        if (source[f.NullOffset] == 0) continue;
        if (f.FieldType == ftBlob) {
            int32_t size = 0;
            if (OpenBlob(n, source.data(), size, false, 1) != 0) Raise(KORUND_MEMOCORRUPT);
            std::vector<uint8_t> content(static_cast<size_t>(size));
            int32_t got = 0;
            ReadBlob(n, source.data(), got, size, content.data(), 0);
            FreeBlob(n, source.data());
            int32_t none = 0;
            if (OpenBlob(n, record, none) != 0) Raise(KORUND_MEMOCORRUPT);
            WriteBlob(n, record, size, content.data(), 0);
            continue;
        }
        value.assign(static_cast<size_t>(f.PhysicalSize) + 1, 0);
        GetField(n, source.data(), value.data());
        PutField(n, record, value.data());
    }
    if (suppressAutoInc_) le::PutI32(record + SlotRecordId, le::I32(source.data() + SlotRecordId));
    return 0;
}

void TDataCursor::SetSuppressAutoInc(bool value) {
    if (value == suppressAutoInc_) return;
    bool hasAutoInc = false;
    for (const TFieldDesc& f : fields_) hasAutoInc = hasAutoInc || f.IsAutoInc();
    if (!hasAutoInc) return;
    suppressAutoInc_ = value;
}

}  // namespace korund
