// Records through a cursor: defaults and checks, reading the current, next
// and prior record, and appending, changing and deleting records with the
// upkeep of every index and the change detection between users (8708).
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>

#include "engine/cursor/convert.h"
#include "engine/cursor/datacursor.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/keys.h"
#include "engine/storage/leio.h"
#include "engine/storage/literals.h"
#include "engine/storage/locales.h"
#include "engine/storage/steps.h"
#include "engine/storage/usepin.h"

namespace korund {

namespace {

bool ParseInteger(std::string_view text, int64_t& value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool IsIntegerType(uint8_t type) {
    return type == ftSmallInt || type == ftInteger || type == ftWord || type == ftLargeInt;
}

bool SameWord(std::string_view text, std::string_view word) {
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

constexpr double MSecsPerDay = 86400000.0;

// A date, time or timestamp text (or one of the words for now) as a day
// number, milliseconds since midnight or day number * 86,400,000 +
// milliseconds.
bool DateTimeValue(uint8_t type, std::string_view text, const TDataCursor::TClock& clock, double& value) {
    int32_t day = 0;
    int32_t msecs = 0;
    const bool today = SameWord(text, "CURRENT_DATE");
    const bool time = SameWord(text, "CURRENT_TIME");
    const bool now = SameWord(text, "CURRENT_TIMESTAMP");
    if (today || time || now) clock(day, msecs);
    switch (type) {
        case ftDate:
            if (today) return value = day, true;
            if (!TryTextToDayNumber(text, day)) return false;
            return value = day, true;
        case ftTime:
            if (time) return value = msecs, true;
            if (!TryTextToMSecsTime(text, msecs)) return false;
            return value = msecs, true;
        case ftTimeStamp:
            if (now) return value = day * MSecsPerDay + msecs, true;
            if (today) return value = day * MSecsPerDay, true;
            if (time) return value = msecs, true;
            return TryTextToMSecsTimeStamp(text, value);
        default:
            return false;
    }
}

// A default text in the stored form of the field's type (value: zero-filled,
// ConvertBufferSize bytes); types without a text form keep the zeros.
void DefaultValue(const TFieldDesc& f, const TDataCursor::TClock& clock, uint8_t* value) {
    const std::string_view text = f.DefaultValue;
    int64_t whole = 0;
    double real = 0;
    switch (f.FieldType) {
        case ftString:
            std::memcpy(value, text.data(), std::min<size_t>(text.size(), ConvertBufferSize - 1));
            break;
        case ftDate:
        case ftTime:
            if (DateTimeValue(f.FieldType, text, clock, real)) le::PutI32(value, static_cast<int32_t>(real));
            break;
        case ftTimeStamp:
            if (DateTimeValue(f.FieldType, text, clock, real)) std::memcpy(value, &real, sizeof real);
            break;
        case ftBoolean: {
            bool b = false;
            if (TryTextToBoolean(text, b)) value[0] = b ? 1 : 0;
            break;
        }
        case ftSmallInt:
        case ftWord:
            if (ParseInteger(text, whole)) le::PutU16(value, static_cast<uint16_t>(whole));
            break;
        case ftInteger:
            if (ParseInteger(text, whole)) le::PutI32(value, static_cast<int32_t>(whole));
            break;
        case ftLargeInt:
            if (ParseInteger(text, whole)) std::memcpy(value, &whole, sizeof whole);
            break;
        case ftFloat:
            if (TryTextToFloat(text, real)) std::memcpy(value, &real, sizeof real);
            break;
        case ftBCD: {
            Currency c;
            if (TryTextToCurrency(text, c)) CurrencyToBcd(f.Scale, c, value);
            break;
        }
        default:
            break;
    }
}

// Whether ValidateRecord has anything to check of the field.
bool HasChecks(const TFieldDesc& f) { return f.Required || !f.MinValue.empty() || !f.MaxValue.empty(); }

}  // namespace

void TDataCursor::CurrentDateTime(int32_t& dayNumber, int32_t& msecs) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t tt = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&tt, &local);
    const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    dayNumber = 0;
    platform::rtl::TryEncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, dayNumber);
    msecs = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + std::max(ms, 0);
}

void TDataCursor::InitRecord(uint8_t* record) const {
    std::memset(record, 0, recordSize_);
    for (int n = 1; n <= FieldCount(); ++n) {
        const TFieldDesc& f = FieldDescriptor(n);
        if (f.DefaultValue.empty() || f.IsAutoInc()) continue;
        uint8_t value[ConvertBufferSize] = {};
        DefaultValue(f, Clock ? Clock : TClock(CurrentDateTime), value);
        PutField(n, record, value);
    }
}

bool TDataCursor::CheckFieldLimit(std::string_view limit, bool maximum, const TFieldDesc& f,
                                  const uint8_t* value) const {
    int order = 0;
    if (f.FieldType == ftString) {
        const std::string_view text(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), f.PhysicalSize));
        order = CompareStrLocale(languageId_, sortId_, text, limit, 0, false);
    } else if (f.FieldType == ftDate || f.FieldType == ftTime || f.FieldType == ftTimeStamp) {
        double bound = 0;
        if (!DateTimeValue(f.FieldType, limit, Clock ? Clock : TClock(CurrentDateTime), bound)) return true;
        double stored = 0;
        if (f.FieldType == ftTimeStamp) std::memcpy(&stored, value, sizeof stored);
        else stored = le::I32(value);
        order = stored < bound ? -1 : (stored > bound ? 1 : 0);
    } else if (IsIntegerType(f.FieldType)) {
        int64_t bound = 0;
        if (!ParseInteger(limit, bound)) return true;
        int64_t stored = 0;
        switch (f.FieldType) {
            case ftSmallInt: stored = static_cast<int16_t>(le::U16(value)); break;
            case ftWord: stored = le::U16(value); break;
            case ftInteger: stored = le::I32(value); break;
            default: std::memcpy(&stored, value, sizeof stored); break;
        }
        order = stored < bound ? -1 : (stored > bound ? 1 : 0);
    } else if (f.FieldType == ftFloat) {
        double bound = 0;
        if (!TryTextToFloat(limit, bound)) return true;
        double stored = 0;
        std::memcpy(&stored, value, sizeof stored);
        order = stored < bound ? -1 : (stored > bound ? 1 : 0);
    } else if (f.FieldType == ftBCD) {
        Currency bound;
        if (!TryTextToCurrency(limit, bound)) return true;
        const Currency stored = BcdToCurrency(value);
        order = stored < bound ? -1 : (stored > bound ? 1 : 0);
    } else {
        return true;  // booleans, BLOBs, bytes: no limits
    }
    return maximum ? order <= 0 : order >= 0;
}

void TDataCursor::ValidateRecord(const uint8_t* record) const {
    for (const TFieldDesc& f : fields_) {
        if (!HasChecks(f) || f.IsAutoInc()) continue;
        const bool present = record[f.NullOffset] != 0;
        if (f.Required && !present) Raise(KORUND_REQDERR, f.Name);
        // A NULL field holds zero bytes: it compares as zero or as the
        // empty string.
        const uint8_t* value = record + f.NullOffset + 1;
        if (!f.MinValue.empty() && !CheckFieldLimit(f.MinValue, false, f, value)) Raise(KORUND_MINVALERR, f.Name);
        if (!f.MaxValue.empty() && !CheckFieldLimit(f.MaxValue, true, f, value)) Raise(KORUND_MAXVALERR, f.Name);
    }
}

int TDataCursor::GetCurrentRecord(uint8_t* record, bool lock) {
    if (IsRemote()) return RemoteGetCurrentRecord(record, lock);
    TReadBracket read(*this);
    if (lock && !(bof_ && eof_)) {
        const bool differs = [&] {
            LoadCurrentRecord();
            return record && std::memcmp(current_.data(), record, storedSize_) != 0;
        }();
        if (Protocol() == lpPessimistic) {
            const int32_t n = GetRecordNumber();
            if (!exclusive_) {
                LockCurrentRecord(n);
                LoadCurrentRecord();
                if (record && std::memcmp(current_.data(), record, storedSize_) != 0) {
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

int TDataCursor::GetNextRecord(uint8_t* record) { return StepRecord(1, record); }

int TDataCursor::GetPriorRecord(uint8_t* record) { return StepRecord(-1, record); }

int TDataCursor::GetNextRecordOfWalk(uint8_t* record) {
    if (!table_ && IsRemote()) return RemoteStep(1, record);
    TReadBracket read(*this);
    return StepRecordInBracket(1, record, /*reloadUnmoved=*/false);
}

int TDataCursor::StepRecord(int direction, uint8_t* record) {
    // A cursor on a table of its own is local.
    if (!table_ && IsRemote()) return RemoteStep(direction, record);
    TReadBracket read(*this);
    return StepRecordInBracket(direction, record);
}

int TDataCursor::StepRecordInBracket(int direction, uint8_t* record, bool reloadUnmoved) {
    // A step on in natural order to a record the cursor's block of slots
    // holds goes there as StepBy would (GoFirst before the first record),
    // without the step's general path.
    bool placed = false;
    if (direction > 0 && table_ && IsNaturalOrder() && !HasCalculatedFields()) {
        const bool fromStart = bof_ && !eof_;
        if (fromStart) {
            // Where GoFirst starts.
            bof_ = eof_ = false;
            recordNumber_ = 0;
            sequence_ = 0;
            sequenceKnown_ = true;
        }
        int32_t n = 0;
        if (const uint8_t* image = NextHeldRecord(n)) {
            if (!fromStart) gapKey_.clear();
            recordNumber_ = n;
            if (sequenceKnown_) ++sequence_;
            std::memcpy(current_.data(), image, storedSize_);
            if (record) std::memcpy(record, current_.data(), recordSize_);
            return 0;
        }
        // Every slot behind the record was held and free: the step ends past
        // the last record as StepBy's does, the record it stays on read again
        // from the block when the step is to read it again.
        if (!fromStart && !recordSetMode_ && recordNumber_ > 0 && n > table_->SlotCount()) {
            const uint8_t* stay = reloadUnmoved ? HeldSlot(recordNumber_) : current_.data();
            if (stay) {
                gapKey_.clear();
                bof_ = false;
                eof_ = true;
                if (stay != current_.data()) std::memcpy(current_.data(), stay, storedSize_);
                if (record) std::memset(record, 0, recordSize_);
                return KORUND_EOF;
            }
        }
        if (fromStart) {
            // GoFirst sets all of that start itself.
            GoFirst();
            LoadCurrentRecord();
            placed = true;
        }
    }
    if (!placed && (direction > 0 ? bof_ && !eof_ : eof_ && !bof_)) {
        if (direction > 0) GoFirst();
        else GoLast();
        LoadCurrentRecord();
    } else if (!placed && !(bof_ && eof_)) {
        StepBy(direction, reloadUnmoved);
    }
    if (direction > 0 ? eof_ : bof_) {
        if (record) std::memset(record, 0, recordSize_);
        return direction > 0 ? KORUND_EOF : KORUND_BOF;
    }
    if (record) std::memcpy(record, current_.data(), recordSize_);
    return 0;
}

void TDataCursor::AppendRecord(uint8_t* record, bool reposition) {
    if (IsRemote()) {
        RequireWritable();
        return RemoteWriteRecord(REQUEST_APPENDRECORD, record, std::nullopt, reposition, record);
    }
    RequireOpen();
    RequireWritable();
    ValidateRecord(record);
    if (CanFillAppend()) return FillAppend(record, reposition);
    const bool cached = KeepsChangeCached();
    if (!cached) WriteCachedChanges();
    LockTableForWrite();
    TOnFailure unlockTable([&] { UnlockTableForWrite(); });
    const int32_t slot = table_->GetFreeRecordSlot();
    const bool fresh = slot == table_->SlotCount() + 1;
    const bool appendedLock = LockAppendedSlot(slot);
    TOnFailure unlockRecord([&] { UnlockCurrentRecord(slot); });
    if (!suppressAutoInc_ && table_->GetLastAutoIncValue() == INT32_MAX) Raise(KORUND_TABLEFULL);
    if (fresh && !table_->DataFile().SlotFits(slot)) Raise(KORUND_TABLEFULL);
    const int32_t id = suppressAutoInc_ ? le::I32(record + SlotRecordId) : table_->GetLastAutoIncValue() + 1;
    record[SlotStatus] = RecordActive;
    le::PutI32(record + SlotLink, slot);
    le::PutI32(record + SlotRecordId, id);
    const TIndexSlots indexes = MaintainedIndexes();
    // The record's key in the current index, built in one buffer for all
    // of them.
    std::array<uint8_t, MaxIndexKeySize> keyRoom;
    std::vector<uint8_t> longKey;
    const auto keyOf = [&]() -> const uint8_t* {
        const size_t size = std::max<size_t>(index_->KeySize, SysDeletedKeySize);
        if (size > keyRoom.size()) {
            longKey = BuildKey(record);
            return longKey.data();
        }
        std::memset(keyRoom.data(), 0, size);
        BuildKey(record, keyRoom.data());
        return keyRoom.data();
    };
    // Whether the uniqueness check is the first index's insert (one descent
    // instead of two): when it is the only check, so it comes before any
    // other change and the same violation is reported.
    bool firstChecksItself = false;
    {
        // A key violation is found before anything changes: it takes back
        // nothing (in a table whose changes wait for its close, taking back
        // would drop every record appended since it was opened).
        TCursorIndexScope scope(*this);
        const TIndexHeader& header = table_->IndexFile().Header();
        int uniques = 0;
        for (size_t i = 0; i < indexes.size(); ++i)
            if (header.Unique(indexes[i])) uniques += i == 0 ? 1 : 2;
        firstChecksItself = uniques == 1 && !suppressAutoInc_;
        for (size_t i = 0; i < indexes.size() && !firstChecksItself; ++i) {
            scope.Use(indexes[i]);
            if (index_->Unique && KeyExists(keyOf())) Raise(KORUND_KEYVIOL, {}, index_->Name);
        }
        if (suppressAutoInc_) {
            scope.Use(SysDeletedSlot);
            if (KeyExists(InternalKey(RecordActive, id).data())) Raise(KORUND_KEYVIOL, {}, SysDeletedIndexName);
        }
        // A failure of the tree's change on the way gives the buffers back
        // there.
        if (firstChecksItself) {
            scope.Use(indexes[0]);
            if (!InsertNewKey(keyOf(), slot)) Raise(KORUND_KEYVIOL, {}, index_->Name);
        }
    }
    // What the append wrote before a failure does not stay: the keys of a
    // record that never arrives are dropped with the buffers.
    WriteOutKeyRun();
    const size_t keptKeys = deferredSlots_.size();
    TOnFailure takeBack([&] {
        deferredKeys_.resize(std::min(deferredKeys_.size(), keptKeys * SysDeletedKeySize));
        deferredSlots_.resize(std::min(deferredSlots_.size(), keptKeys));
        DiscardAfterFailure();
    });
    {
        TCursorIndexScope scope(*this);
        for (size_t i = firstChecksItself ? 1 : 0; i < indexes.size(); ++i) {
            scope.Use(indexes[i]);
            InsertKey(keyOf(), slot);
        }
        std::array<uint8_t, SysDeletedKeySize> key;
        PutInternalKey(RecordActive, id, key.data());
        if (fresh && !deferKeys_) {
            InsertInternalKey(key.data(), slot);
        } else if (fresh) {
            scope.Use(SysDeletedSlot);
            KeepInternalKey(key.data(), slot);
        } else {
            scope.Use(SysDeletedSlot);
            PutDeferredKeys();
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
        rec->TakeNewRecord(record, id, /*newId=*/!suppressAutoInc_);
        if (suppressAutoInc_) table_->SetLastAutoIncValue(std::max(table_->GetLastAutoIncValue(), id));
        std::memcpy(current_.data(), rec->GetBuffer(), storedSize_);
    }
    table_->IndexFile().IncRecordCount();
    if (cached) {
        table_->KeepChangeCached(/*data=*/true, /*index=*/true, /*blob=*/false);
        SaveChangeCounters();
    } else {
        FlushChanges(true, true);
    }
    takeBack.Dismiss();
    FreeAllBlobs(true);
    TakeAppended(slot, reposition);
    unlockRecord.Dismiss();
    if (appendedLock) UnlockAppendedSlot(slot);
    else UnlockCurrentRecord(slot);
    unlockTable.Dismiss();
    UnlockTableForWrite();
}

void TDataCursor::TakeAppended(int32_t slot, bool reposition) {
    recordNumber_ = slot;
    RecordSetAdd(slot, current_.data());
    if (reposition) {
        bof_ = eof_ = false;
        ComputeRangeBounds();
        Reposition();
    }
}

void TDataCursor::AppendRecords(uint8_t* records, int32_t count) {
    const auto at = [&](int32_t i) { return records + static_cast<size_t>(i) * recordSize_; };
    int32_t i = 0;
    if (count > 0 && !IsRemote()) {
        RequireOpen();
        RequireWritable();
        ValidateRecord(at(0));
        // Once a record went to the fill the next one can go there too:
        // only a failure, which ends the block, changes that.
        if (CanFillAppend()) {
            // Records without checks go in together.
            const bool checked = std::any_of(fields_.begin(), fields_.end(), HasChecks);
            if (!checked && FillAppendRun(records, count)) return;
            FillAppend(at(0), /*reposition=*/false);
            for (i = 1; i < count; ++i) {
                if (checked) ValidateRecord(at(i));
                FillAppend(at(i), /*reposition=*/false);
            }
        }
    }
    for (; i < count; ++i) AppendRecord(at(i), /*reposition=*/false);
}

bool TDataCursor::CanFillAppend() {
    // Only this cursor writes the table, its changes reach the files when it
    // closes, every record goes into no index but the internal one (whose
    // keys wait) and into no text index, and the record has no BLOBs.
    if (!exclusive_ || !deferFlush_ || !deferKeys_ || (suppressAutoInc_ && !idsUnique_) || table_->InTransactionMode())
        return false;
    if (table_->HasBlobFields() || table_->IndexCount() > 0 || !HasDefaultPrimaryIndex() || HasTextIndex())
        return false;
    TDataFile& data = table_->DataFile();
    return storedSize_ == data.RecordSize() && data.GetFreeRecordSlot() == data.NextRecordNumber() && data.CanFill();
}

void TDataCursor::FillAppend(uint8_t* record, bool reposition) {
    TDataFile& data = table_->DataFile();
    if (!suppressAutoInc_ && data.LastAutoIncValue() == INT32_MAX) Raise(KORUND_TABLEFULL);
    const int32_t slot = data.NextRecordNumber();
    const int32_t id = suppressAutoInc_ ? le::I32(record + SlotRecordId) : data.LastAutoIncValue() + 1;
    record[SlotStatus] = RecordActive;
    le::PutI32(record + SlotLink, slot);
    le::PutI32(record + SlotRecordId, id);
    uint8_t key[SysDeletedKeySize] = {};
    PutInternalKey(RecordActive, id, key);
    try {
        KeepInternalKey(key, slot);
        data.FillRecord(record);
    } catch (...) {
        // A failure takes back every change since the last flush, the kept
        // keys with them, as on the cached way.
        DiscardAfterFailure();
        throw;
    }
    if (suppressAutoInc_) data.SetLastAutoIncValue(std::max(data.LastAutoIncValue(), id));
    else data.NextAutoIncValue();
    table_->IndexFile().IncRecordCount();
    std::memcpy(current_.data(), record, storedSize_);
    SaveChangeCounters();
    if (!blobs_.empty()) FreeAllBlobs(true);
    TakeAppended(slot, reposition);
}

bool TDataCursor::FillAppendRun(uint8_t* records, int32_t count) {
    TDataFile& data = table_->DataFile();
    const int32_t last = data.LastAutoIncValue();
    if (count <= 0 || recordSetMode_ || !blobs_.empty() ||
        (!suppressAutoInc_ && last >= 0 && last > INT32_MAX - count))
        return false;
    const auto at = [&](int32_t i) { return records + static_cast<size_t>(i) * recordSize_; };
    const int32_t first = data.NextRecordNumber();
    // The ids as FillAppend gives them one after another (NextAutoIncValue
    // goes on from 1 behind a negative last value).
    int32_t next = last;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = at(i);
        int32_t id;
        if (suppressAutoInc_) {
            id = le::I32(record + SlotRecordId);
            next = std::max(next, id);
        } else {
            id = next + 1;
            next = next < 0 ? 1 : next + 1;
        }
        record[SlotStatus] = RecordActive;
        le::PutI32(record + SlotLink, first + i);
        le::PutI32(record + SlotRecordId, id);
    }
    // Ids one after another from the last one on: their keys join the run
    // of kept keys, or start it.
    const bool run = !suppressAutoInc_ && last >= 0 &&
                     (keyRun_.Count == 0 ||
                      (keyRun_.First + keyRun_.Count == first && keyRun_.FirstId + keyRun_.Count == last + 1));
    int32_t filled = 0;
    try {
        if (run) {
            if (keyRun_.Count == 0) keyRun_ = {first, last + 1, 0};
            keyRun_.Count += count;
        } else {
            KeepInternalKeys(records, recordSize_, count, first);
        }
        data.FillRecords(records, recordSize_, count, filled);
    } catch (...) {
        // As the appends one by one leave it: the cursor on the last record
        // that went in, every change since the last flush taken back.
        if (filled > 0) {
            std::memcpy(current_.data(), at(filled - 1), storedSize_);
            recordNumber_ = first + filled - 1;
        }
        DiscardAfterFailure();
        throw;
    }
    data.SetLastAutoIncValue(next);
    table_->IndexFile().SetRecordCount(table_->IndexFile().RecordCount() + count);
    std::memcpy(current_.data(), at(count - 1), storedSize_);
    SaveChangeCounters();
    TakeAppended(first + count - 1, /*reposition=*/false);
    return true;
}

void TDataCursor::ModifyRecord(uint8_t* record, bool releaseLock, bool reposition) {
    if (IsRemote()) {
        RequireWritable();
        return RemoteWriteRecord(REQUEST_MODIFYRECORD, record, releaseLock, reposition, record);
    }
    RequireOpen();
    RequireWritable();
    ValidateRecord(record);
    // Like an append, a change that finds every refusal before it changes
    // anything stays cached (unless every write is to reach the disk at
    // once); otherwise what the caches hold is written first.
    const bool cached = KeepsChangeCached() && !table_->StorageSettings().ForceBufferFlush;
    if (!cached) WriteCachedChanges();
    PutDeferredKeys();
    const std::vector<uint8_t> kept = current_;
    // Only the stored part: calculated values are computed anew on every read.
    const auto unchanged = [&] { return std::equal(kept.begin(), kept.begin() + storedSize_, current_.begin()); };
    LockTableForWrite();
    TOnFailure unlockTable([&] { UnlockTableForWrite(); });
    const int32_t n = GetRecordNumber();
    if (n <= 0) Raise(KORUND_NOCURRREC);
    const bool optimistic = Protocol() == lpOptimistic;
    bool lockedHere = false;
    if (!exclusive_ && (optimistic || lockedRecord_ != n)) {
        // The record as this cursor read it must still be the one in the
        // table.
        if (recordChanged_ || !unchanged()) {
            recordChanged_ = optimistic;
            Raise(KORUND_KEYORRECDELETED);
        }
        LockCurrentRecord(n);
        lockedHere = true;
        if (!unchanged()) {
            UnlockCurrentRecord(n);
            Raise(KORUND_KEYORRECDELETED);
        }
    }
    TOnFailure unlockRecord([&] {
        if (lockedHere || optimistic) UnlockCurrentRecord(n);
    });
    if (!suppressAutoInc_) le::PutI32(record + SlotRecordId, le::I32(current_.data() + SlotRecordId));
    record[SlotStatus] = RecordActive;
    le::PutI32(record + SlotLink, n);
    const int32_t oldId = le::I32(current_.data() + SlotRecordId);
    const int32_t newId = le::I32(record + SlotRecordId);
    const TIndexSlots indexes = MaintainedIndexes();
    {
        // A key violation is found before anything changes: it takes back
        // nothing (in a table whose changes wait for its close, taking back
        // would drop every change made since the last flush).
        TCursorIndexScope scope(*this);
        for (uint8_t i : indexes) {
            scope.Use(i);
            const std::vector<uint8_t> oldKey = BuildKey(current_.data());
            const std::vector<uint8_t> newKey = BuildKey(record);
            if (index_->Unique && oldKey != newKey && KeyExists(newKey.data()))
                Raise(KORUND_KEYVIOL, {}, index_->Name);
        }
        if (oldId != newId) {
            scope.Use(SysDeletedSlot);
            if (KeyExists(InternalKey(RecordActive, newId).data())) Raise(KORUND_KEYVIOL, {}, SysDeletedIndexName);
        }
    }
    {
        // So is a record deleted meanwhile (by another cursor of this table).
        TRecord* raw = nullptr;
        if (!table_->ReadRecord(nullptr, n, raw)) Raise(KORUND_KEYORRECDELETED);
        TUsePtr<TRecord> rec(raw);
    }
    TOnFailure takeBack([&] { DiscardAfterFailure(); });
    if (suppressAutoInc_) table_->SetLastAutoIncValue(std::max(table_->GetLastAutoIncValue(), newId));
    // Whether any key changed: only then is the index file's change
    // announced to other users.
    bool keysChanged = false;
    {
        TCursorIndexScope scope(*this);
        for (uint8_t i : indexes) {
            scope.Use(i);
            const std::vector<uint8_t> oldKey = BuildKey(current_.data());
            const std::vector<uint8_t> newKey = BuildKey(record);
            if (oldKey == newKey) continue;
            ReplaceKey(oldKey.data(), newKey.data(), n);
            keysChanged = true;
        }
        // A record id given by the caller moves its internal key.
        if (oldId != newId) {
            scope.Use(SysDeletedSlot);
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
        std::memcpy(current_.data(), rec->GetBuffer(), storedSize_);
    }
    if (cached) {
        table_->KeepChangeCached(/*data=*/true, /*index=*/keysChanged, /*blob=*/false);
        SaveChangeCounters();
    } else {
        FlushChanges(/*index=*/keysChanged, /*data=*/true);
    }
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
    if (IsRemote()) return RemoteCancelRecord();
    if (Protocol() == lpOptimistic) {
        recordChanged_ = false;
        return;
    }
    if (lockedRecord_ != 0) UnlockCurrentRecord(lockedRecord_);
}

void TDataCursor::DeleteRecord(const uint8_t* record, bool reposition) {
    if (IsRemote()) {
        RequireWritable();
        return RemoteWriteRecord(REQUEST_DELETERECORD, record, std::nullopt, reposition, nullptr);
    }
    RequireOpen();
    RequireWritable();
    WriteCachedChanges();
    PutDeferredKeys();
    // Without the caller's record, the one the cursor stood on before the
    // table's write lock may have read it again.
    std::vector<uint8_t> kept;
    if (!record) kept = current_;
    LockTableForWrite();
    // A failure on the way undoes, in this order, what came before it: the
    // deletion (from stage 2 on), the record's lock (from stage 1 on) and
    // the table's write lock; an error of an undo gives way to the one on
    // its way. (One handler for the three: this runs once per record of a
    // DELETE.)
    int stage = 0;
    bool lockedHere = false;
    int32_t n = 0;
    try {
        n = GetRecordNumber();
        if (n <= 0) Raise(KORUND_NOCURRREC);
        // What the caller read of the record (its stored part) against the table.
        const uint8_t* read = record ? record : kept.data();
        const auto unchanged = [&] { return std::equal(read, read + storedSize_, current_.begin()); };
        if (!IsLockless() && table_->IsRecordLockedByTable(n)) {
            if (lockedRecord_ != n) Raise(KORUND_RECLOCKFAILED);
        } else if (exclusive_ || unchanged()) {
            LockCurrentRecord(n);
            lockedHere = true;
        } else {
            Raise(KORUND_KEYORRECDELETED);
        }
        stage = 1;
        if (!exclusive_ && !unchanged()) Raise(KORUND_KEYORRECDELETED);
        const int32_t id = le::I32(current_.data() + SlotRecordId);
        stage = 2;
        if (deleteBatch_) {
            // The keys go when the batch's keys go, index by index.
            for (const TBatchIndex& b : batchIndexes_) {
                batchKey_.resize(std::max<size_t>(b.Index.KeySize, SysDeletedKeySize));
                BuildKeyOf(b.Index, b.Fields, current_.data(), batchKey_.data());
                KeepRemovedKey(b.Slot, batchKey_.data());
            }
            uint8_t key[SysDeletedKeySize] = {};
            PutInternalKey(RecordActive, id, key);
            KeepRemovedKey(SysDeletedSlot, key);
            PutInternalKey(RecordFree, id, key);
            pendingFreeKeys_.insert(pendingFreeKeys_.end(), key, key + SysDeletedKeySize);
            pendingFreeSlots_.push_back(n);
        } else {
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
            // The walk's block of slots holds the record as the file reads now:
            // it comes into the cache from there, without a read.
            TRecord* raw = nullptr;
            const uint8_t* image = HeldSlot(n);
            if (!(image ? table_->ReadRecordFromImage(n, image, raw) : table_->ReadRecord(nullptr, n, raw)))
                Raise(KORUND_KEYORRECDELETED);
            TUsePtr<TRecord> rec(raw);
            table_->FreeRecord(rec.get());
        }
        FlushChanges(true, true);
        stage = 1;
        RecordSetRemove(n);
        if (reposition) {
            ComputeRangeBounds();
            Reposition();
        }
        stage = 0;
        if (lockedHere || lockedRecord_ == n) UnlockCurrentRecord(n);
    } catch (...) {
        const auto undo = [](const auto& step) {
            try {
                step();
            } catch (...) {
                // The error on its way is the one that counts.
            }
        };
        if (stage >= 2) undo([&] { DiscardAfterFailure(); });
        if (stage >= 1 && lockedHere) undo([&] { UnlockCurrentRecord(n); });
        undo([&] { UnlockTableForWrite(); });
        throw;
    }
    UnlockTableForWrite();
}

// Inline into the steps of this file (the only ones that ask it): a held
// record is a few compares away.
inline const uint8_t* TDataCursor::NextHeldRecord(int32_t& n) {
    if (bof_ || eof_) return nullptr;
    n = recordNumber_;
    if (recordSetMode_) {
        int32_t passed = 0;
        return visible_.SkipSetBits(n, 1, passed) ? HeldSlot(n) : nullptr;
    }
    // Free slots are passed over. The walk's own changes since the block
    // was read (a record it deleted) come into the block as a step to the
    // slot would take them over (see SlotImage).
    const int32_t slots = table_->SlotCount();
    for (;;) {
        if (++n > slots) return nullptr;
        const uint8_t* image = HeldSlot(n);
        if (!image) {
            if (!slots_.Holds(n) || !table_->DataFile().CatchUpSlotBlock(slots_)) return nullptr;
            image = slots_.Slot(n);
        }
        if (image[SlotStatus] == RecordActive) return image;
    }
}

const uint8_t* TDataCursor::FirstHeldRecord(int32_t& n) {
    // Where GoFirst starts (as StepRecordInBracket's first step goes); the
    // cursor stays as it was when the block does not hold the record.
    const bool bof = bof_, eof = eof_, known = sequenceKnown_;
    const int32_t number = recordNumber_, sequence = sequence_;
    bof_ = eof_ = false;
    recordNumber_ = 0;
    sequence_ = 0;
    sequenceKnown_ = true;
    if (const uint8_t* image = NextHeldRecord(n)) return image;
    bof_ = bof;
    eof_ = eof;
    recordNumber_ = number;
    sequence_ = sequence;
    sequenceKnown_ = known;
    return nullptr;
}

int TDataCursor::ReadRecordBlock(int32_t& count, uint8_t* buffers) {
    if (!table_ && IsRemote()) return RemoteReadRecordBlock(count, buffers);
    // The records of one block are read under one change check.
    TReadBracket read(*this);
    const int32_t wanted = count;
    // In natural order the records the cursor's block of slots holds come
    // from there, each step as the walk would take it; the cursor's own
    // copy of the record it stands on follows at the end.
    const bool natural = IsNaturalOrder() && !HasCalculatedFields() && !IsRemote();
    // The copy of the held record the cursor stands on while its own copy
    // lags behind; it is what loading the record again would give (the
    // block holds it unchanged, there are no calculated fields).
    const uint8_t* behind = nullptr;
    for (int32_t i = 0; i < wanted; ++i) {
        uint8_t* into = buffers + static_cast<size_t>(i) * recordSize_;
        if (natural) {
            int32_t n = 0;
            const uint8_t* image = NextHeldRecord(n);
            if (!image && table_ && bof_ && !eof_) image = FirstHeldRecord(n);
            if (image) {
                recordNumber_ = n;
                if (sequenceKnown_) ++sequence_;
                std::memcpy(into, image, recordSize_);
                behind = into;
                continue;
            }
            if (behind) {
                std::memcpy(current_.data(), behind, storedSize_);
                behind = nullptr;
            }
        }
        int result = 0;
        if (eof_ && !bof_) {
            std::memset(into, 0, recordSize_);
            result = KORUND_EOF;
        } else {
            result = StepRecordInBracket(1, into);
        }
        if (result != 0) {
            count = i;
            return result;
        }
    }
    if (behind) std::memcpy(current_.data(), behind, storedSize_);
    return 0;
}

TDataCursor::TRecordSearch TDataCursor::NextRecordWhere(const std::function<bool(const uint8_t*)>& test,
                                                        int32_t most, uint8_t* record) {
    TReadBracket read(*this);
    auto found = [&] {
        std::memcpy(record, current_.data(), recordSize_);
        return rsFound;
    };
    const bool inPlace = !HasCalculatedFields() && !IsRemote();
    const bool natural = inPlace && IsNaturalOrder();
    const bool direct = inPlace && !natural && !recordSetMode_;
    // Without a range or a stretch every entry of the leaf copy is the next.
    const bool open = direct && !rangeActive_ && !WalkBound();
    // The first step as every step goes (it sees what changed since); the
    // ones behind it in the same leaf copy test the record where the cursor's
    // block of slots holds it, without loading it. In natural order every
    // step tests the slots the block holds where they lie (a block that
    // saw a change since holds none, unless it takes the walk's own changes
    // over).
    int32_t passed = 0;
    most = std::max<int32_t>(most, 1);
    if (!natural) {
        if (StepRecordInBracket(1, nullptr) != 0) return rsEnd;
        if (test(current_.data())) return found();
        passed = 1;
    }
    for (; passed < most; ++passed) {
        if (natural) {
            // A record the block does not hold is stepped to as every step
            // goes (so is the first one from before the first or past the
            // last).
            int32_t n = 0;
            const uint8_t* image = NextHeldRecord(n);
            if (!image) {
                // The step goes on from the record number alone.
                if (StepRecordInBracket(1, nullptr) != 0) return rsEnd;
                if (test(current_.data())) return found();
                continue;
            }
            recordNumber_ = n;
            if (sequenceKnown_) ++sequence_;
            if (!test(image)) continue;
            LoadRecord(n, 1);
            return found();
        }
        if (!direct) {
            if (StepRecordInBracket(1, nullptr) != 0) return rsEnd;
            if (test(current_.data())) return found();
            continue;
        }
        RefreshPosition();
        if (open && position_.Entry >= 1 && position_.Entry < position_.Leaf.KeyCount()) {
            ++position_.Entry;
            if (position_.Sequence > 0) ++position_.Sequence;
            sequence_ = position_.Sequence;
        } else if (!StepEntry(1)) {
            eof_ = true;
            bof_ = false;
            LoadCurrentRecord(1);
            return rsEnd;
        }
        const int32_t n = position_.RecordNumber();
        const uint8_t* image = HeldSlot(n);
        if (!image) image = IndexRunImage(n, 1);
        if (image && !test(image)) continue;
        LoadRecord(n, 1);
        if (image || test(current_.data())) return found();
    }
    if (direct) LoadCurrentRecord(1);
    if (natural) LoadRecord(recordNumber_, 1);
    return rsSearched;
}

int TDataCursor::CloneCurrentRecord(uint8_t* record) {
    if (IsRemote()) return RemoteCloneCurrentRecord(record);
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
    if (IsRemote()) RemoteSuppressAutoInc(value);
    suppressAutoInc_ = value;
}

}  // namespace korund
