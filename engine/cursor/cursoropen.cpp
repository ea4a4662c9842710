// Opening, closing and cloning a cursor; the change counters it keeps.
#include <algorithm>
#include <cstring>

#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/recordbuffers.h"
#include "engine/storage/errors.h"
#include "engine/storage/steps.h"
#include "engine/storage/usepin.h"

namespace korund {

namespace {

// The base name of a table: no directory, no ".DAT".
std::string_view BaseTableName(std::string_view name) {
    // The name after its last path delimiter, searched from the end.
    for (size_t i = name.size(); i > 0; --i) {
        if (name[i - 1] == '\\' || name[i - 1] == '/') {
            name.remove_prefix(i);
            break;
        }
    }
    if (name.size() > 4) {
        const std::string_view ext = name.substr(name.size() - 4);
        // The extension is plain letters: a byte matches its letter in either
        // case, whatever the locale says of other bytes.
        bool data = true;
        for (size_t i = 0; i < 4; ++i) {
            const char c = ext[i];
            data = data && (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == DataFileExt[i];
        }
        if (data) name.remove_suffix(4);
    }
    return name;
}

}  // namespace

TDataCursor::TDataCursor(TDataDirectory* database) : database_(database) {
    InstallCursorEvalHooks();
    if (database_) database_->AddCursor(this);
}

TDataCursor::~TDataCursor() {
    try {
        CloseBeforeFree(true);
    } catch (...) {
        // A cursor that goes away cannot report; the table is released.
    }
    RemoteDestroy();
    if (database_) database_->RemoveCursor(this);
    KeepRecordBuffer(current_);
    KeepFieldList(fields_.Room());
    // The keys of the walk's bounds, for the next cursor's (most cursors
    // never set one: they have no room to keep).
    for (TKeyRange* range : {&givenStretch_, &walkBound_}) {
        if (range->Low.Key.capacity() != 0) KeepKeyBuffer(range->Low.Key);
        if (range->High.Key.capacity() != 0) KeepKeyBuffer(range->High.Key);
    }
}

void TDataCursor::Raise(uint16_t code, std::string_view field, std::string_view index) const {
    RaiseError(code, {}, {}, database_ ? database_->GetDatabaseName() : std::string(), tableName_, field, index);
}

void TDataCursor::RequireClosed() const {
    if (open_) Raise(KORUND_TABLEOPEN);
}

void TDataCursor::RequireOpen() const {
    if (!open_) Raise(KORUND_NOCURRREC);
    // An open cursor without a table is remote: what is not a request yet.
    if (!table_) Raise(KORUND_REMOTEINVREQUEST);
}

void TDataCursor::RequireExclusive() const {
    if (!exclusive_) Raise(KORUND_NEEDEXCLACCESS);
}

void TDataCursor::RequireWritable() const {
    if (readOnly_) Raise(KORUND_OSEACCES);
}


TLockProtocol TDataCursor::Protocol() const { return Session() ? Session()->LockProtocol() : lpPessimistic; }

void TDataCursor::SetTableName(std::string_view name) {
    const std::string_view base = BaseTableName(name);
    if (base == tableName_) return;
    RequireClosed();
    // assign copes with a view of the name's own room.
    tableName_.assign(base);
}

void TDataCursor::SetTableName(std::string&& name) {
    const std::string_view base = BaseTableName(name);
    if (base.size() != name.size()) return SetTableName(std::string_view(name));
    if (base == tableName_) return;
    RequireClosed();
    tableName_ = std::move(name);
}

void TDataCursor::SetExclusive(bool value) {
    RequireClosed();
    exclusive_ = value;
}

void TDataCursor::SetReadOnly(bool value) {
    RequireClosed();
    readOnly_ = value;
}

void TDataCursor::SetInMemory(bool value) {
    RequireClosed();
    inMemory_ = value;
}

void TDataCursor::SetTemporary(bool value) {
    RequireClosed();
    temporary_ = value;
}

void TDataCursor::SetOpenBeforeFirst(bool value) {
    RequireClosed();
    openBeforeFirst_ = value;
}

void TDataCursor::Open() {
    if (open_) return;
    if (IsRemote()) return RemoteOpen();
    if (!database_) Raise(KORUND_NOCURRREC);
    fields_.clear();
    ForgetLoadedIndexes();
    TDataTable* table = nullptr;
    const int16_t r =
        database_->OpenTable(tableName_, table, false, false, temporary_, inMemory_, false, exclusive_, deferWake_);
    deferWake_ = false;
    if (r < 0) Raise(static_cast<uint16_t>(-r));
    AttachTable(table, /*madeNow=*/false);
}

void TDataCursor::AttachTable(TDataTable* table, bool madeNow) {
    table_ = table;
    open_ = true;
    // A failure closes the cursor again, and its own error goes on.
    try {
        if (table_->IsReadOnly()) readOnly_ = true;
        noLock_ = table_->IsNoLock();
        if (noLock_ && !exclusive_) readOnly_ = true;
        // A table taken back from rest with its files as they were keeps the
        // headers verified by its earlier use: the next lock checks for changes.
        if (!madeNow && table_->CursorCount() == 1 && !table_->InTransactionMode() && !table_->HeadersVerified()) {
            const bool took = table_->LockRecordSemaphore();
            (void)took;
            TOnFailure release([&] { table_->UnlockRecordSemaphore(); });
            table_->VerifyHeaders();
            release.Dismiss();
            table_->UnlockRecordSemaphore();
        }
        CheckPassword();
        languageId_ = table_->LocaleLanguageId();
        sortId_ = table_->LocaleSortId();
        LoadDescriptors();
        SaveChangeCounters();
        if (current_.capacity() < recordSize_) TakeRecordBuffer(current_, recordSize_);
        // A cursor left empty below has its record zeroed by SetEmpty; nothing
        // before that reads it, unless the internal index is filled anew.
        const bool leftEmpty = (openBeforeFirst_ || madeNow) && !table_->IndexRebuilt();
        if (leftEmpty)
            current_.resize(recordSize_);
        else
            current_.assign(recordSize_, 0);
        rangeActive_ = false;
        if (table_->IndexRebuilt()) RebuildInternalIndex();
        SetCurrentIndex(0);
        if (madeNow) {
            // Nothing in its order yet: the cursor stands where a move to the
            // beginning of an empty table leaves it.
            rangeFirst_ = 1;
            rangeLast_ = 0;
        } else {
            ComputeRangeBounds();
        }
        if (openBeforeFirst_) {
            // Before the first record, not yet known to be empty: a step goes
            // to the first record.
            SetEmpty();
            eof_ = false;
        } else if (madeNow) {
            SetEmpty();
        } else {
            SetToBegin();
        }
    } catch (...) {
        try {
            Close(true);
        } catch (...) {
        }
        throw;
    }
}

void TDataCursor::CheckPassword() {
    if (table_->IsEncrypted()) RequirePassword(table_->GetPassword());
}

void TDataCursor::RequirePassword(const std::string& password) {
    TDataSession* session = Session();
    // The call-back may add the password and ask to try again; one that
    // keeps asking without adding it ends with the error.
    for (int attempt = 0;; ++attempt) {
        if (session && session->PasswordExists(password)) return;
        if (!PasswordCallback || attempt >= PasswordAttempts || !PasswordCallback(*this))
            Raise(KORUND_NOTSUFFTABLERIGHTS);
    }
}

void TDataCursor::LoadDescriptors() {
    ForgetLoadedIndexes();
    // The cursor reads its table's descriptors until it sets its own.
    const size_t count = static_cast<size_t>(std::max(table_->FieldCount(), 0));
    const std::vector<TFieldDesc>& tableList = table_->FieldDescriptors();
    fields_.Share(tableList);
    if (tableList.size() > count) fields_.Own().resize(count);
    recordSize_ = storedSize_ = table_->RecordSize();
    storedFieldCount_ = fields_.size();
    // Stored fields have no expression: the list stays empty (a field
    // beyond it has none) until calculated fields are set.
    calcExpressions_.clear();
}

void TDataCursor::RebuildInternalIndex() {
    // The index file was missing and was made anew: the table has no
    // primary key now, and the internal index and the record count come
    // back from the records.
    LockTableForWrite();
    TOnFailure unlock([&] { UnlockTableForWrite(); });
    table_->IndexFile().SetNoPrimaryKey(true);
    FillInternalIndex();
    unlock.Dismiss();
    UnlockTableForWrite();
}

void TDataCursor::FillInternalIndex() {
    WriteCachedChanges();
    TIndexFile& index = table_->IndexFile();
    TCursorIndexScope scope(*this);
    scope.Use(SysDeletedSlot);
    int32_t active = 0;
    for (int32_t n = 1; n <= table_->SlotCount(); ++n) {
        TRecord* raw = nullptr;
        if (!table_->ReadRecord(nullptr, n, raw)) Raise(KORUND_KEYORRECDELETED);
        TUsePtr<TRecord> rec(raw);
        const uint8_t status = rec->GetBuffer()[SlotStatus];
        if (status == RecordActive) ++active;
        InsertKey(InternalKey(status, rec->GetRecordId()).data(), n);
    }
    index.SetRecordCount(active);
    FlushChanges(true, false);
}

void TDataCursor::PutSortedInternalKeys() {
    WriteCachedChanges();
    const int32_t rows = table_->SlotCount();
    {
        TCursorIndexScope scope(*this);
        scope.Use(SysDeletedSlot);
        if (table_->IndexFile().RootPage(SysDeletedSlot) != 0) Tree().FreeTree();
        std::vector<uint8_t> keys(static_cast<size_t>(rows) * SysDeletedKeySize);
        std::vector<int32_t> slots(static_cast<size_t>(rows));
        for (int32_t n = 1; n <= rows; ++n) {
            PutInternalKey(RecordActive, n, keys.data() + static_cast<size_t>(n - 1) * SysDeletedKeySize);
            slots[static_cast<size_t>(n - 1)] = n;
        }
        if (deferKeys_) {
            // Kept aside as an append's keys are: a result read in natural
            // order never needs them.
            keyRun_ = {};
            deferredKeys_ = std::move(keys);
            deferredSlots_ = std::move(slots);
        } else if (rows > 0) {
            Tree().InsertSortedKeys(keys.data(), slots.data(), slots.size());
        }
    }
    table_->IndexFile().SetRecordCount(rows);
    FlushChanges(true, false);
}

void TDataCursor::Close(bool discard) { Shut(discard, /*freedNext=*/false); }

void TDataCursor::CloseBeforeFree(bool discard) { Shut(discard, /*freedNext=*/true); }

void TDataCursor::Shut(bool discard, bool freedNext) {
    if (!open_) return;
    if (IsRemote()) return RemoteClose();
    TStepGuard steps;
    FreeAllBlobs(true);
    // A temporary table closed with discard by its last cursor drops its
    // buffers: an internal index of the kept keys would go with them.
    const bool dropped = discard && table_->Temporary() && table_->Exclusive() && !table_->IsReadOnly() &&
                         table_->CursorCount() == 1 && !table_->InTransactionMode();
    if (!dropped) steps.Run([&] { PutDeferredKeys(); });
    DropKeptKeys();
    deferKeys_ = false;
    if (textParamsChanged_) steps.Run([&] { WriteTextIndexParams(); });
    if (lockedRecord_ != 0) steps.Run([&] { UnlockCurrentRecord(lockedRecord_); });
    steps.Run([&] { UnlockRecordSemaphore(); });
    filters_.clear();
    if (!freedNext) UpdateRecordSetMode();
    filterColumns_.reset();
    // The position's leaf copy and the seeks' spare leaf room go with the
    // close, not zeroed: an opening starts from a new position as a new
    // cursor does. A cursor freed next leaves them to its destructor (they
    // are private copies that name no page of the table).
    if (!freedNext) {
        position_ = TTreePosition();
        spareSeek_ = TTreePosition();
    }
    bof_ = eof_ = true;
    sequence_ = recordNumber_ = 0;
    rangeActive_ = false;
    // The walk's first block serves the table's next cursor (a remote
    // cursor left above).
    if (table_) table_->DataFile().KeepSlotBlock(slots_);
    slots_ = TSlotBlock();
    walkSpan_ = 0;
    TDataTable* table = table_;
    table_ = nullptr;
    open_ = false;
    if (table && database_) {
        steps.Run([&] {
            const int16_t r = database_->CloseTable(table, discard, false, false);
            if (r < 0) Raise(static_cast<uint16_t>(-r));
        });
    }
    // The table's descriptors may go with it.
    fields_.Unshare();
    // What only a new opening would read goes with the destructor.
    if (freedNext) return steps.Rethrow();
    fields_.clear();
    calcExpressions_.clear();
    storedFieldCount_ = 0;
    storedSize_ = 0;
    indexFields_.clear();
    ForgetLoadedIndexes();
    textParams_.reset();
    textParamsLoaded_ = false;
    textParamsChanged_ = false;
    indexNumber_ = NaturalOrderIndex;
    recordSize_ = 0;
    steps.Rethrow();
}

std::unique_ptr<TDataCursor> TDataCursor::CloneCursor() {
    if (IsRemote()) return RemoteCloneCursor();
    RequireOpen();
    // The clone reads the internal index without this cursor's kept keys.
    PutDeferredKeys();
    CheckForChanges();
    auto clone = std::make_unique<TDataCursor>(database_);
    clone->tableName_ = tableName_;
    clone->exclusive_ = exclusive_;
    clone->readOnly_ = readOnly_;
    clone->inMemory_ = inMemory_;
    clone->PasswordCallback = PasswordCallback;
    // A clone of an exclusive cursor shares its table.
    if (exclusive_) {
        TDataTable* table = nullptr;
        const int16_t r = database_->OpenTable(tableName_, table, false, false, temporary_, inMemory_, true, false);
        if (r < 0) Raise(static_cast<uint16_t>(-r));
        clone->exclusive_ = false;
        TOnFailure giveBack([&] { database_->CloseTable(table, false, false, false); });
        clone->Open();
        database_->CloseTable(table, false, false, false);
        giveBack.Dismiss();
        clone->exclusive_ = true;
    } else {
        clone->Open();
    }
    if (HasCalculatedFields()) {
        std::vector<TExpTokenPtr> trees;
        for (const TExpTokenPtr& e : calcExpressions_) trees.push_back(e ? CopyExpressionTree(e.get()) : nullptr);
        clone->SetFieldDescriptors(fields_.List(), std::move(trees));
    }
    clone->SelectIndex(indexNumber_);
    if (rangeActive_) {
        clone->rangeStart_ = rangeStart_;
        clone->rangeEnd_ = rangeEnd_;
        clone->rangeStartLength_ = rangeStartLength_;
        clone->rangeEndLength_ = rangeEndLength_;
        clone->rangeActive_ = true;
        clone->ComputeRangeBounds();
    }
    CopyFiltersInto(*clone);
    clone->RefreshRecordSets();
    clone->SetToBookmark(GetBookmark());
    return clone;
}

void TDataCursor::CopyFiltersInto(TDataCursor& clone) const {
    // The filters with their flags, state and handles.
    for (const auto& f : filters_) {
        TExpTokenPtr tree = CopyExpressionTree(f->Expression);
        SetSourceCursors(tree.get(), &clone);
        auto copy = std::make_unique<TFilter>(clone, tree.release(), /*ownsExpression=*/true, f->CallbackData,
                                              f->Callback, f->LargeSetRules, f->EstimateCounts, f->AfterOthers);
        copy->IsCallback = f->IsCallback;
        copy->OptimizeLevel = f->OptimizeLevel;
        copy->Active = f->Active;
        copy->Handle = f->Handle;
        clone.filters_.push_back(std::move(copy));
    }
    clone.UpdateRecordSetMode();
}

void TDataCursor::SaveChangeCounters() {
    if (!table_) return;
    counters_ = {table_->DataChangeCounter(), table_->IndexChangeCounter(), table_->BlobChangeCounter()};
}

bool TDataCursor::SyncIfChanged() {
    if (!HasTableChanged() || resyncing_) return false;
    TGuardFlag reset(resyncing_);
    Resynchronise(GetBookmark());
    return true;
}

void TDataCursor::CheckForChanges() {
    RequireOpen();
    if (Session() && Session()->StrictChangeDetection()) {
        LockRecordSemaphore();
        return;
    }
    SyncIfChanged();
}

void TDataCursor::LoadCurrentRecord(int direction) { LoadRecord(GetRecordNumber(), direction); }

void TDataCursor::LoadRecord(int32_t n, int direction, bool single) {
    if (bof_ && eof_) {
        std::fill(current_.begin(), current_.end(), 0);
        return;
    }
    if (n <= 0) {
        std::fill(current_.begin(), current_.end(), 0);
        return;
    }
    const uint8_t* image = HeldSlot(n);
    // Where the range or the walk's stretch ends at this entry (a key looked
    // up by equality), nothing follows to read ahead: the record comes alone.
    if (!image && !single && !IsNaturalOrder() && position_.OnEntry() && position_.RecordNumber() == n &&
        (rangeActive_ || WalkBound()) && EntriesWithinWalk(direction, 2) <= 1)
        single = true;
    if (!image && !single) image = IsNaturalOrder() ? VisibleRunImage(n, direction) : IndexRunImage(n, direction);
    if (image) {
        std::memcpy(current_.data(), image, storedSize_);
        if (HasCalculatedFields()) ComputeFieldValues(current_.data());
        return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        TRecord* raw = nullptr;
        // A miss reads ahead the records that follow in the cursor's order
        // (unless the one record is wanted).
        if (!table_->ReadRecord(this, n, raw, direction, /*inCursorOrder=*/!single, /*readAhead=*/!single)) continue;
        TUsePtr<TRecord> rec(raw);
        std::memcpy(current_.data(), rec->GetBuffer(), storedSize_);
        rec.reset();
        ComputeFieldValues(current_.data());
        return;
    }
    Raise(KORUND_KEYORRECDELETED);
}

}  // namespace korund
