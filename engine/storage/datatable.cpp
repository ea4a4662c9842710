#include "engine/storage/datatable.h"

#include <atomic>
#include <exception>
#include <optional>

#include "engine/storage/baseroutines.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/filelist.h"
#include "engine/storage/oslayer.h"
#include "engine/storage/session.h"
#include "engine/storage/steps.h"
#include "platform/os/clock.h"
#include "platform/os/nativefile.h"
#include "platform/os/paths.h"

namespace korund {

TDataTable::TDataTable(TDataDirectory* directory)
    : directory_(directory),
      dataFile_(std::make_unique<TDataFile>(this)),
      indexFile_(std::make_unique<TIndexFile>(this)),
      blobFile_(std::make_unique<TBlobFile>(this)),
      journal_(std::make_unique<TTableJournal>(this)) {
    RefreshSettings();
}

TDataTable::~TDataTable() {
    // A transaction still running is rolled back: nothing of it is written.
    try {
        Rollback();
    } catch (...) {
    }
    transactionMode_ = false;
    try {
        if (cursorCount_ > 1) cursorCount_ = 1;
        Close(true);
    } catch (...) {
    }
    try {
        CloseFiles();
    } catch (...) {
    }
}

TDataSession* TDataTable::Session() const { return directory_ ? directory_->Session() : nullptr; }

bool TDataTable::IsRemote() const {
    TDataSession* s = Session();
    return s && s->IsRemote();
}

const TStorageSettings& TDataTable::StorageSettings() const {
    if (settingsHeld_) return settings_;
    if (TDataSession* s = Session()) s->ReadStorageSettings(settings_);
    return settings_;
}

bool TDataTable::StrictChangeDetection() const {
    if (settingsHeld_) return settings_.StrictChangeDetection;
    if (const TDataSession* s = Session()) return s->StrictChangeDetection();
    return settings_.StrictChangeDetection;
}

void TDataTable::RefreshSettings() const {
    if (TDataSession* s = Session()) {
        s->ReadStorageSettings(settings_);
    } else {
        settings_ = TStorageSettings{};
        settings_.PrivateDirectory = AddTrailingDelimiter(GetTempDirectoryName());
    }
}

uint8_t TDataTable::LockRetryCount() const {
    TDataSession* s = Session();
    return s ? s->LockRetryCount() : 15;
}

uint16_t TDataTable::LockWaitTime() const {
    TDataSession* s = Session();
    return s ? s->LockWaitTime() : 100;
}

bool TDataTable::KeepsJournal() const { return !inMemory_ && !temporary_ && !IsRemote(); }

bool TDataTable::WritesAppendsEarly() const {
    return transactionMode_ && transactionLock_ && !exclusive_ && !readOnly_ && KeepsJournal();
}

void TDataTable::CutUncountedTails() {
    if (exclusive_ || readOnly_ || !KeepsJournal() || !open_) return;
    // The journal begun for them cuts them off; what a failed rollback of
    // it left goes here.
    if (journal_->Active()) journal_->RollBack();
    if (dataFile_->IsOpen()) dataFile_->CutBehindCounted();
    if (BlobFileOpen()) blobFile_->CutBehindCounted();
}

void TDataTable::AttachJournal(bool sameFiles) {
    if (KeepsJournal() && !readOnly_) journal_->Attach(*dataFile_, *indexFile_, *blobFile_, sameFiles);
}

void TDataTable::RecoverLeftJournal(bool regionsHeld) {
    if (!journal_->Attached() || !journal_->LeftJournalExists()) return;
    const bool blob = BlobFileOpen();
    if (!regionsHeld) {
        if (!indexFile_->LockWriteRegion()) Raise(KORUND_LOCKTIMEOUT);
        if (blob && !blobFile_->LockWriteRegion()) {
            indexFile_->UnlockWriteRegion();
            Raise(KORUND_LOCKTIMEOUT);
        }
    }
    auto release = [&] {
        if (regionsHeld) return;
        if (blob) blobFile_->UnlockWriteRegion();
        indexFile_->UnlockWriteRegion();
    };
    try {
        if (journal_->RecoverLeftJournal()) DiscardBuffers(false, true);
    } catch (...) {
        release();
        throw;
    }
    release();
}

void TDataTable::RecoverLeftJournalForReader(uint16_t& indexSlot, uint16_t& blobSlot) {
    // A journal that guards nothing of the committed table (a transaction
    // writing behind the counted ends) is left to its writer.
    if (!journal_->Attached() || !journal_->LeftJournalExists()) return;
    if (!journal_->LeftJournalGuardsCommitted()) {
        mayNotRest_ = true;
        return;
    }
    // The write regions cover the read slots: they go for the time it takes.
    ReleaseSlots(indexSlot, blobSlot);
    std::exception_ptr failure;
    if (dataFile_->LockDataFile()) {
        try {
            RecoverLeftJournal(false);
        } catch (...) {
            failure = std::current_exception();
        }
        dataFile_->UnlockDataFile();
    } else {
        try {
            Raise(KORUND_LOCKTIMEOUT);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!TakeSlots(indexSlot, blobSlot)) Raise(KORUND_LOCKTIMEOUT);
    if (failure) std::rethrow_exception(failure);
}

std::string TDataTable::DatabaseName() const { return directory_ ? directory_->GetDatabaseName() : std::string(); }

void TDataTable::Raise(uint16_t code) const { RaiseError(code, {}, {}, DatabaseName(), tableName_); }

// ---- Names ----

void TDataTable::SetTableName(std::string_view name) {
    // Into the kept room of the name (a recycled table's); assign copes
    // with a view of that room itself.
    std::string_view n = TrimmedView(name);
    if (n.size() > MaxTableNameLength) n = n.substr(0, MaxTableNameLength);
    tableName_.assign(n);
}

std::string TDataTable::FileNameWithExt(std::string_view ext) const {
    return TableFileName(directory_, tableName_, inMemory_, ext);
}

namespace {
// TableFileName into out (whose room is kept).
void BuildTableFileName(std::string& out, const TDataDirectory* directory, std::string_view name, bool inMemory,
                        std::string_view ext) {
    std::string_view n = TrimmedView(name);
    // A cut that ends in blanks leaves them out, as the trim of the whole
    // name would.
    if (n.size() > MaxTableNameLength) n = TrimmedView(n.substr(0, MaxTableNameLength));
    // A name in memory takes no folder: its path is not looked for.
    const std::string_view folder =
        inMemory || !directory || ContainsPath(n) ? std::string_view() : std::string_view(directory->DirectoryPath());
    out.clear();
    out.reserve(folder.size() + n.size() + ext.size());
    if (folder.empty() && !n.empty()) {
        // The name is trimmed already: ReplaceFileExtInPlace comes down to
        // its ".DAT" going, which is the name's extension exactly when the
        // name ends with it (the extension holds no other point or path
        // delimiter).
        const std::string_view data(DataFileExt);
        if (n.size() >= data.size() && SameName(n.substr(n.size() - data.size()), data))
            n.remove_suffix(data.size());
        out.append(n).append(ext);
        return;
    }
    out.append(folder).append(n);
    ReplaceFileExtInPlace(out, DataFileExt, ext);
}
}  // namespace

std::string TDataTable::TableFileName(const TDataDirectory* directory, std::string_view name, bool inMemory,
                                      std::string_view ext) {
    std::string out;
    BuildTableFileName(out, directory, name, inMemory, ext);
    return out;
}

void TDataTable::SetFileNames() {
    struct Item {
        TFileHandler* handler;
        const char* ext;
    };
    const Item items[] = {{dataFile_.get(), DataFileExt}, {indexFile_.get(), IndexFileExt},
                          {blobFile_.get(), BlobFileExt}};
    // In memory a file's name is a matter of the table's name alone: files
    // that were named for this very name and still are keep their names (a
    // kept object made the next temporary result, which mostly takes the
    // name the last one had). A waiting file is named anew, which makes it.
    // (The stamps tell that the very handlers still have the names given
    // them then.)
    bool named = inMemory_ && !namedFor_.empty() && namedFor_ == tableName_;
    for (size_t i = 0; i < std::size(items) && named; ++i)
        named = !items[i].handler->Deferred() && items[i].handler->NameStamp() == namedStamps_[i];
    std::string_view stem;
    if (!named) {
        // Named for no table until all three are.
        namedFor_.clear();
        // The data file's name once; the others differ only in the extension
        // that replaces its ".DAT". The name is built in the thread's own
        // buffer, which keeps its room from one table to the next.
        thread_local std::string dataName;
        BuildTableFileName(dataName, directory_, tableName_, inMemory_, DataFileExt);
        stem = std::string_view(dataName).substr(0, dataName.size() - 4);
    }
    for (size_t i = 0; i < std::size(items); ++i) {
        TFileHandler& handler = *items[i].handler;
        if (!named) handler.SetFileName(stem, items[i].ext);
        namedStamps_[i] = handler.NameStamp();
        handler.SetExclusive(exclusive_);
        handler.SetInMemory(inMemory_);
        handler.SetTemporary(temporary_);
    }
    if (!named && inMemory_) namedFor_ = tableName_;
}

// ---- Life cycle ----

void TDataTable::Open() {
    // Another cursor on a table whose wake was deferred reads now. A table
    // that cannot be woken as it was has cursors bound to its old files.
    if (open_ && wakeDeferred_ && !WakeDeferred()) Raise(KORUND_TABLEOPEN);
    ++cursorCount_;
    if (open_) return;
    if (IsRemote()) {
        open_ = true;
        return;
    }
    RefreshSettings();
    indexRebuilt_ = false;
    headersVerified_ = false;
    mayNotRest_ = verifyFailed_ = false;
    open_ = true;
    try {
        SetFileNames();
        if (KeepsJournal()) RecoverTableJournal(*dataFile_, *indexFile_, *blobFile_, this);
        dataFile_->Open();
        try {
            indexFile_->Open();
        } catch (const EKorundEngineError& e) {
            if (e.ErrorCode != KORUND_OSENOENT) throw;
            // A missing index file is created empty; the cursor rebuilds it.
            // Under the journal, a creation cut short leaves no index file
            // (the next opener creates it again) instead of a short one.
            const bool journal = KeepsJournal() && !dataFile_->OpenedReadOnly();
            if (journal) {
                journal_->Attach(*dataFile_, *indexFile_, *blobFile_);
                journal_->BeginNewFile(1);
            }
            indexFile_->CreateFile();
            indexFile_->WriteHeader(true);
            if (journal) journal_->Commit();
            indexFile_->Close();
            indexFile_->Open();
            indexRebuilt_ = true;
        }
        if (dataFile_->BlobFieldCount() > 0) {
            blobFileUsed_ = true;
            blobFile_->SetBlockSize(dataFile_->BlobBlockSize());
            blobFile_->Open();
        }
    } catch (...) {
        try {
            Close(true);
        } catch (...) {
        }
        throw;
    }
    readOnly_ = dataFile_->OpenedReadOnly() || indexFile_->OpenedReadOnly() ||
                (blobFile_->IsOpen() && blobFile_->OpenedReadOnly());
    readOnlyAttribute_ = dataFile_->ReadOnlyAttribute() || indexFile_->ReadOnlyAttribute() ||
                         (blobFile_->IsOpen() && blobFile_->ReadOnlyAttribute());
    if (readOnlyAttribute_) readOnly_ = true;
    recordSlotIndex_ = recordSlotBlob_ = readSlotIndex_ = readSlotBlob_ = 0;
    openedCacheSizes_[0] = settings_.DataCacheSize;
    openedCacheSizes_[1] = settings_.IndexCacheSize;
    openedCacheSizes_[2] = settings_.BlobCacheSize;
    AttachJournal();
}

bool TDataTable::CanRest() const {
    return open_ && !resting_ && !IsRemote() && KeepsJournal() && !exclusive_ && !readOnlyAttribute_ &&
           !transactionMode_ && !cachedChanges_ && !indexRebuilt_ && !journal_->Active() && !mayNotRest_ &&
           !verifyFailed_;
}

bool TDataTable::Wake(bool nameKept) {
    if (!resting_) return open_;
    resting_ = false;
    sharedOpenCount_ = 0;
    TFileHandler* const handlers[] = {dataFile_.get(), indexFile_.get(), blobFile_.get()};
    bool same = TFileHandler::UnparkOpen(handlers, nameKept);
    RefreshSettings();
    same = same && openedCacheSizes_[0] == settings_.DataCacheSize &&
           openedCacheSizes_[1] == settings_.IndexCacheSize && openedCacheSizes_[2] == settings_.BlobCacheSize;
    if (same) {
        AttachJournal(/*sameFiles=*/true);
        return true;
    }
    try {
        CloseFiles();
    } catch (...) {
    }
    open_ = false;
    return false;
}

void TDataTable::DeferWake() {
    if (!resting_) return;
    wakeDeferred_ = true;
    sharedOpenCount_ = 0;
}

bool TDataTable::WakeDeferred() {
    if (!wakeDeferred_) return true;
    wakeDeferred_ = false;
    const int16_t shared = sharedOpenCount_;
    if (Wake()) {
        sharedOpenCount_ = shared;
        return true;
    }
    cursorCount_ = 0;
    return false;
}

void TDataTable::CloseFiles() {
    TStepGuard steps;
    steps.Run([&] { indexFile_->Close(); });
    // A blob file never created nor opened since the object was made or
    // recycled holds nothing to close (most tables have no blob field).
    if (blobFileUsed_) steps.Run([&] { blobFile_->Close(); });
    steps.Run([&] { dataFile_->Close(); });
    steps.Rethrow();
}

void TDataTable::Close(bool discardTemporary, bool keepFiles) {
    if (!open_) return;
    if (cursorCount_ > 0) --cursorCount_;
    if (cursorCount_ > 0 || transactionMode_) return;
    if (wakeDeferred_) {
        // Never woken: it rests on as it rested, nothing of it was taken.
        wakeDeferred_ = false;
        return;
    }
    keepFiles = keepFiles && CanRest();
    resting_ = false;
    try {
        Rollback();
    } catch (...) {
    }
    TStepGuard steps;
    if (IsRemote()) {
        heldLocks_.Clear();
        cursorLocks_.Clear();
        deferredUnlocks_.Clear();
        coveredLocks_.Clear();
        rangeCovered_.Clear();
    } else {
        if (exclusive_ && !readOnly_) {
            // Files closed next give back all their room: only files kept
            // resting trim their caches.
            if (discardTemporary && temporary_) {
                // Files closed below drop what they hold themselves, and
                // nothing before their close reads or writes it (unless a
                // journal rolls back).
                if (keepFiles || journal_->Active())
                    steps.Run([&] { DiscardBuffers(/*trim=*/keepFiles, /*rereadHeaders=*/false); });
                else
                    cachedChanges_ = false;
            } else
                steps.Run([&] {
                    FlushBuffers(/*trim=*/true, /*forceDataHeader=*/false, /*forceIndexHeader=*/false,
                                 /*forceBlobHeader=*/false, /*forceOSFlush=*/false);
                });
        }
        // Changes not committed by a flush are taken back.
        steps.Run([&] {
            if (journal_->Active()) journal_->RollBack();
        });
        // Nobody else has an exclusive table open: its empty journal goes
        // with it (its files may be renamed or moved next).
        if (exclusive_) journal_->DeleteIfEmpty();
        journal_->Detach();
        steps.Run([&] { UnlockAllRecords(false); });
        cursorLocks_.Clear();
        deferredUnlocks_.Clear();
        steps.Run([&] { UnlockRecordSemaphore(); });
        // The read slot goes as well: a slot left behind would keep every
        // writer of other processes waiting for as long as this process
        // holds the file.
        steps.Run([&] { UnlockReadSemaphore(); });
        steps.Run([&] { UnlockWrite(); });
        steps.Run([&] { UnlockTransaction(); });
        recordSlotIndex_ = recordSlotBlob_ = readSlotIndex_ = readSlotBlob_ = 0;
        readSemaphore_ = recordSemaphore_ = writeLock_ = transactionLock_ = false;
        readSuspended_ = recordSuspended_ = false;
        if (keepFiles && !steps.Failed()) {
            // Nothing of this process holds the files now but their handles.
            TFileHandler* const handlers[] = {dataFile_.get(), indexFile_.get(), blobFile_.get()};
            TFileHandler::ParkOpen(handlers);
            resting_ = true;
        } else {
            // A temporary table's in-memory files go with their close (the
            // loop below deletes any that stayed).
            if (temporary_ && inMemory_ && FileList) {
                dataFile_->DropOnClose();
                indexFile_->DropOnClose();
                if (blobFileUsed_) blobFile_->DropOnClose();
            }
            steps.Run([&] { CloseFiles(); });
        }
        if (temporary_ && inMemory_ && FileList) {
            // An in-memory file outlives its last close until it is deleted by
            // name: a temporary table's files go now, under the names its
            // handlers were given (a blob file only when the table had one).
            const std::pair<TFileHandler*, const char*> files[] = {
                {dataFile_.get(), DataFileExt}, {indexFile_.get(), IndexFileExt}, {blobFile_.get(), BlobFileExt}};
            for (const auto& [handler, ext] : files) {
                if ((handler == blobFile_.get() && !blobFileUsed_) || handler->TakeDropped()) continue;
                // The handler's name as it is (the conditional would copy it).
                const std::string& given = handler->FileName();
                if (given.empty())
                    FileList->DeleteFile(FileNameWithExt(ext), true);
                else
                    FileList->DeleteFile(given, true);
            }
        }
        indexRebuilt_ = false;
        written_ = false;
    }
    open_ = resting_;
    steps.Rethrow();
}

bool TDataTable::CanBeSpare() const {
    return temporary_ && inMemory_ && directory_ && !open_ && !resting_ && cursorCount_ == 0 && !transactionMode_ &&
           !IsRemote() && !journal_->Attached() && !journal_->Active() && !dataFile_->IsOpen() &&
           !indexFile_->IsOpen() && !blobFile_->IsOpen();
}

void TDataTable::Recycle(TDataDirectory* directory) {
    directory_ = directory;
    sharedOpenCount_ = 0;
    cursorCount_ = 0;
    tableName_.clear();
    open_ = exclusive_ = readOnly_ = readOnlyAttribute_ = inMemory_ = temporary_ = false;
    indexRebuilt_ = false;
    heldLocks_.Clear();
    cursorLocks_.Clear();
    deferredUnlocks_.Clear();
    coveredLocks_.Clear();
    rangeCovered_.Clear();
    recordRanges_.clear();
    recordRangesTried_ = false;
    transactionRecordLocks_ = 0;
    writeRegions_ = transactionChecked_ = changedSinceCommit_ = committing_ = false;
    readSemaphore_ = recordSemaphore_ = writeLock_ = transactionLock_ = transactionMode_ = cachedChanges_ = false;
    recordSlotIndex_ = recordSlotBlob_ = readSlotIndex_ = readSlotBlob_ = 0;
    readSuspended_ = recordSuspended_ = false;
    written_ = resting_ = wakeDeferred_ = mayNotRest_ = verifyFailed_ = headersVerified_ = false;
    checkedListing_ = 0;
    openedCacheSizes_[0] = openedCacheSizes_[1] = openedCacheSizes_[2] = 0;
    restructureLook_ = TRestructureLook();
    // The blob file keeps block size, hints and counters of its table: a
    // table with blob fields after it gets a new one.
    if (blobFileUsed_) blobFile_ = std::make_unique<TBlobFile>(this);
    blobFileUsed_ = false;
    dataFile_->KeepSmallFillBuffer(false);
    // The settings are read again by whatever opens or makes the table next
    // (settings_ is read only after a refresh).
}

void TDataTable::CreateFiles(const TTableDefinition& def) { CreateFilesOf(def, def.Fields); }

void TDataTable::CreateFiles(TTableDefinition&& def) {
    std::vector<TFieldDesc> fields = std::move(def.Fields);
    CreateFilesOf(def, std::move(fields));
}

void TDataTable::CreateFilesOf(const TTableDefinition& def, std::vector<TFieldDesc> fieldList) {
    ++cursorCount_;
    open_ = true;
    if (IsRemote()) return;
    RefreshSettings();
    // Nothing of the session changes while the files are made: each file
    // takes its cache limits from the settings just read.
    settingsHeld_ = true;
    struct TRelease {
        bool& held;
        ~TRelease() { held = false; }
    } release{settingsHeld_};
    // A temporary result's object is kept for the next one (CanBeSpare):
    // its first fill buffer with it.
    dataFile_->KeepSmallFillBuffer(temporary_ && inMemory_);
    try {
        SetFileNames();
        if (KeepsJournal()) {
            // A journal a writer left is rolled back before the name is
            // taken over; then the new table's journal is begun.
            RecoverTableJournal(*dataFile_, *indexFile_, *blobFile_, this);
            if (auto native = platform::os::ResolvePath(dataFile_->FileName())) journal_->BeginCreate(native->Bytes());
        }
        dataFile_->CreateHeader(def.LanguageId, def.SortId, def.UserMajorVersion, def.UserMinorVersion,
                                def.Encrypted, def.Password, def.Description, def.BlobBlockSize, std::move(fieldList));
        indexFile_->CreateFile();
        const std::vector<TFieldDesc>& fields = dataFile_->FieldDescriptors();
        indexFile_->AddPrimaryIndex(def.Primary, fields);
        for (const TIndexDesc& secondary : def.Secondaries) indexFile_->AddSecondaryIndex(secondary, fields);
        if (def.TextIndex.FieldCount > 0) {
            TIndexDesc text = indexFile_->GetIndexDefinition(SysTextSlot);
            text.FieldCount = def.TextIndex.FieldCount;
            text.FieldNumbers = def.TextIndex.FieldNumbers;
            indexFile_->SetIndexDefinition(SysTextSlot, text);
        }
        if (dataFile_->BlobFieldCount() > 0) {
            blobFileUsed_ = true;
            blobFile_->SetBlockSize(dataFile_->BlobBlockSize());
            blobFile_->CreateFile();
        }
        AttachJournal();
    } catch (...) {
        // A table that could not be made complete is not left behind; only
        // the files this call created go (never those of a table another
        // user has open).
        TFileHandler* created[] = {dataFile_->IsOpen() ? dataFile_.get() : nullptr,
                                   indexFile_->IsOpen() ? indexFile_.get() : nullptr,
                                   blobFile_->IsOpen() ? blobFile_.get() : nullptr};
        try {
            CloseFiles();
        } catch (...) {
        }
        for (TFileHandler* h : created) {
            if (!h) continue;
            try {
                h->DeleteFile();
            } catch (...) {
            }
        }
        journal_->Detach();
        journal_->Discard();
        if (cursorCount_ > 0) --cursorCount_;
        open_ = false;
        throw;
    }
    readOnly_ = readOnlyAttribute_ = false;
    indexRebuilt_ = false;
}

void TDataTable::DeleteFiles() {
    SetFileNames();
    std::optional<platform::os::NativePath> native;
    if (KeepsJournal()) native = platform::os::ResolvePath(dataFile_->FileName());
    dataFile_->DeleteFile();
    indexFile_->DeleteFile();
    if (blobFile_->FileExists()) blobFile_->DeleteFile();
    // A journal left beside the files belongs to them.
    if (native) platform::os::DeleteNativeFile(JournalPathOf(native->Bytes()));
}

void TDataTable::RenameFiles(std::string_view newName, bool backup) {
    SetFileNames();
    const std::string target = ContainsPath(newName) || inMemory_ || !directory_
                                   ? std::string(newName)
                                   : directory_->DirectoryPath() + std::string(newName);
    struct Item {
        TFileHandler* handler;
        const char* ext;
        const char* backupExt;
    };
    const Item items[] = {{dataFile_.get(), DataFileExt, DataBackupExt},
                          {indexFile_.get(), IndexFileExt, IndexBackupExt},
                          {blobFile_.get(), BlobFileExt, BlobBackupExt}};
    // A journal left beside the files goes with them (not to a backup).
    std::optional<std::string> journal;
    if (KeepsJournal() && !backup) {
        if (auto native = platform::os::ResolvePath(dataFile_->FileName())) {
            journal = JournalPathOf(native->Bytes());
            if (!platform::os::NativeFileExists(*journal)) journal.reset();
        }
    }
    for (const Item& item : items) {
        const std::string name = ReplaceFileExt(target, DataFileExt, backup ? item.backupExt : item.ext);
        if (backup && GetFileList().FileExists(name, inMemory_)) {
            const int32_t r = GetFileList().DeleteFile(name, inMemory_);
            if (r < 0) RaiseTableError(static_cast<uint16_t>(-r), name);
        }
        if (item.handler->FileExists()) item.handler->RenameFile(name);
    }
    if (journal) {
        if (auto native = platform::os::ResolvePath(dataFile_->FileName()))
            platform::os::RenameDiskFile(platform::os::SystemPath(platform::os::AsNativePath(*journal)),
                                         platform::os::SystemPath(platform::os::AsNativePath(JournalPathOf(native->Bytes()))));
    }
}

void TDataTable::ClearTable() {
    headersVerified_ = false;
    dataFile_->EmptyFile();
    indexFile_->EmptyFile();
    if (BlobFileOpen()) blobFile_->EmptyFile();
}

void TDataTable::EmptyTable() {
    ClearTable();
    DiscardBuffers(/*trim=*/true, /*rereadHeaders=*/false);
}

void TDataTable::BackupIndexFile() {
    FlushBuffers(/*trim=*/false, /*forceDataHeader=*/false, /*forceIndexHeader=*/false, /*forceBlobHeader=*/false,
                 /*forceOSFlush=*/false);
    const std::string name = FileNameWithExt(IndexBackupExt);
    if (GetFileList().FileExists(name, inMemory_)) {
        const int32_t r = GetFileList().DeleteFile(name, inMemory_);
        if (r < 0) RaiseTableError(static_cast<uint16_t>(-r), name);
    }
    indexFile_->CopyToFile(name);
}

void TDataTable::RestoreIndexFile(bool skipCopy, bool deleteBackup) {
    const std::string name = FileNameWithExt(IndexBackupExt);
    if (!skipCopy) {
        int64_t size = -1;
        {
            TFileHandler backup;
            backup.SetFileName(name);
            backup.SetInMemory(inMemory_);
            backup.Open();
            size = backup.GetFileSize();
            backup.Close();
        }
        indexFile_->CopyFromFile(name);
        // The restored file is exactly the backup: nothing of a longer index
        // file stays behind it.
        {
            fileio::THandlerSection section(*indexFile_);
            indexFile_->Seek(soFromBeginning, size);
            indexFile_->Write(nullptr, 0);
        }
        indexFile_->DiscardPages(false);
        indexFile_->DiscardPages(true);
        indexFile_->ReadHeader();
        headersVerified_ = false;
    }
    if (deleteBackup && GetFileList().FileExists(name, inMemory_)) GetFileList().DeleteFile(name, inMemory_);
}

// ---- Buffers ----

void TDataTable::FlushBuffers(bool trim, bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader,
                              bool forceOSFlush) {
    if (readOnly_ || !open_ || IsRemote()) return;
    if (transactionMode_) {
        TouchHeaders(/*data=*/forceDataHeader, /*index=*/forceIndexHeader, /*blob=*/forceBlobHeader);
        return;
    }
    const bool osFlush = forceOSFlush || StorageSettings().ForceBufferFlush;
    // The end of the flush is the commit point of the journal; a flush that
    // fails takes back what it wrote, and the caches with it.
    TTableJournal* journal = journal_->Attached() ? journal_.get() : nullptr;
    if (journal) journal->SetForceSync(osFlush);
    try {
        // The dirty records in the order of their numbers, looked for once
        // for the journal and the write (a fill the write ends turns into
        // more of them).
        std::vector<TRecord*> dirty;
        if (dataFile_->IsOpen()) dirty = dataFile_->DirtyRecords();
        const bool dirtyKnown = dataFile_->IsOpen() && dataFile_->FillCount() == 0;
        // An exclusive table's writes are held back and journaled with
        // their CRCs: the journal then needs no flush after the files'.
        if (journal && !(osFlush && journal->HoldWrites())) {
            // The slots and index pages the flush rewrites go to the journal
            // together (the headers are there from its start): it is written
            // (and with the flush on, written through) once, before the first
            // of the writes it guards, not once per write.
            if (dataFile_->IsOpen()) {
                // Slots a short gap apart go as one range, as their write
                // takes them (the gap written back as read): one old image,
                // one read, not one per slot.
                constexpr int64_t GapMost = 4096;
                const int64_t S = dataFile_->RecordSize();
                int64_t from = -1, to = -1;
                for (const TRecord* r : dirty) {
                    const int64_t at = dataFile_->SlotOffset(r->RecordNumber());
                    if (from >= 0 && at >= to && at - to <= GapMost) {
                        to = at + S;
                        continue;
                    }
                    if (from >= 0) journal->Keep(*dataFile_, from, to - from);
                    from = at;
                    to = at + S;
                }
                if (from >= 0) journal->Keep(*dataFile_, from, to - from);
            }
            if (indexFile_->IsOpen())
                for (const TPage* p : indexFile_->PagesToWrite(false))
                    journal->Keep(*indexFile_, static_cast<int64_t>(IndexPageSize) * p->PageNumber, IndexPageSize);
            journal->Settle();
        }
        // Every file is written before any is flushed: their flushes then
        // follow each other without a write between them.
        bool wroteData = false, wroteIndex = false, wroteBlob = false;
        if (dataFile_->IsOpen()) {
            wroteData = dirtyKnown ? dataFile_->WriteDirtyRecords(std::move(dirty)) : dataFile_->WriteDirtyRecords();
            wroteData = dataFile_->WriteHeader(forceDataHeader) || wroteData;
            wroteData = dataFile_->WriteFieldDescriptors() || wroteData;
        }
        if (indexFile_->IsOpen()) {
            wroteIndex = indexFile_->WriteDirtyPages(false);
            wroteIndex = indexFile_->WriteHeader(forceIndexHeader) || wroteIndex;
        }
        if (BlobFileOpen()) {
            wroteBlob = blobFile_->WriteDirtyBlocks();
            wroteBlob = blobFile_->WriteHeader(forceBlobHeader) || wroteBlob;
        }
        if (journal) journal->WriteHeld();
        if (osFlush) {
            if (wroteData) dataFile_->Flush();
            if (wroteIndex) indexFile_->Flush();
            if (wroteBlob) blobFile_->Flush();
        }
        if (trim) {
            if (dataFile_->IsOpen()) dataFile_->TrimRecordCache();
            if (indexFile_->IsOpen()) indexFile_->TrimPageCache();
            if (BlobFileOpen()) blobFile_->TrimBlockCache();
        }
        if (journal) journal->Commit();
        cachedChanges_ = false;
    } catch (...) {
        if (journal) {
            journal->SetForceSync(false);
            const bool restored = journal->RollBack();
            try {
                DiscardBuffers(true, restored);
            } catch (...) {
            }
        }
        throw;
    }
    if (journal) journal->SetForceSync(false);
}

void TDataTable::TouchHeaders(bool data, bool index, bool blob) {
    if (data && dataFile_->IsOpen()) dataFile_->TouchHeader();
    if (index && indexFile_->IsOpen()) indexFile_->TouchHeader();
    if (blob && BlobFileOpen()) blobFile_->TouchHeader();
}

void TDataTable::DiscardBuffers(bool trim, bool rereadHeaders) {
    if (IsRemote()) return;
    cachedChanges_ = false;
    if (rereadHeaders) headersVerified_ = false;
    if (dataFile_->IsOpen()) {
        dataFile_->DiscardRecords();
        if (trim) dataFile_->TrimRecordCache();
        if (rereadHeaders) dataFile_->ReadHeader();
        // No other process counts on slots behind the header of a table
        // opened exclusively.
        if (rereadHeaders && exclusive_) dataFile_->CutUncountedSlots();
    }
    if (indexFile_->IsOpen()) {
        indexFile_->DiscardPages(false);
        if (trim) indexFile_->TrimPageCache();
        if (rereadHeaders) indexFile_->ReadHeader();
    }
    if (BlobFileOpen()) {
        blobFile_->DiscardBlocks();
        if (trim) blobFile_->TrimBlockCache();
        if (rereadHeaders) blobFile_->ReadHeader();
    }
}

bool TDataTable::CheckForChanges() {
    if (!open_ || IsRemote()) return false;
    bool changed = false;
    if (indexFile_->IsOpen() && indexFile_->RefreshHeader()) {
        indexFile_->DiscardPages(false);
        dataFile_->RefreshHeader();
        dataFile_->DiscardRecords();
        changed = true;
    } else if (dataFile_->IsOpen() && dataFile_->RefreshHeader()) {
        dataFile_->DiscardRecords();
        changed = true;
    }
    if (BlobFileOpen() && blobFile_->RefreshHeader()) {
        blobFile_->DiscardBlocks();
        changed = true;
    }
    if (changed) headersVerified_ = false;
    return changed;
}

void TDataTable::VerifyHeaders() {
    headersVerified_ = false;
    verifyFailed_ = true;
    dataFile_->VerifyHeader();
    if (!indexRebuilt_) indexFile_->VerifyHeader(dataFile_->FieldDescriptors());
    if (RecordCount() > dataFile_->SlotCount()) indexFile_->Raise(KORUND_HEADERCORRUPT);
    if (HasBlobFields()) blobFile_->VerifyHeader();
    headersVerified_ = true;
    verifyFailed_ = false;
}

// ---- Semaphores ----

bool TDataTable::TakeSlots(uint16_t& indexSlot, uint16_t& blobSlot) {
    indexSlot = blobSlot = 0;
    if (!indexFile_->LockReadSlot(indexSlot)) {
        indexSlot = 0;
        return false;
    }
    if (BlobFileOpen() && !blobFile_->LockReadSlot(blobSlot)) {
        indexFile_->UnlockReadSlot(indexSlot);
        indexSlot = blobSlot = 0;
        return false;
    }
    return true;
}

bool TDataTable::ReleaseSlots(uint16_t& indexSlot, uint16_t& blobSlot) {
    bool ok = true;
    if (blobSlot != 0) ok = blobFile_->UnlockReadSlot(blobSlot) && ok;
    if (indexSlot != 0) ok = indexFile_->UnlockReadSlot(indexSlot) && ok;
    indexSlot = blobSlot = 0;
    return ok;
}

bool TDataTable::LockReadSemaphore() {
    if (readSemaphore_ || recordSemaphore_ || writeLock_ || transactionLock_ || IsNoLock() || IsRemote() || !open_)
        return false;
    if (!TakeSlots(readSlotIndex_, readSlotBlob_)) Raise(KORUND_LOCKTIMEOUT);
    readSemaphore_ = true;
    RecoverLeftJournalForReader(readSlotIndex_, readSlotBlob_);
    return CheckForChanges();
}

void TDataTable::UnlockReadSemaphore() {
    if (!readSemaphore_) return;
    readSemaphore_ = false;
    if (readSuspended_) {
        readSuspended_ = false;
        return;
    }
    if (!ReleaseSlots(readSlotIndex_, readSlotBlob_)) Raise(KORUND_UNLOCKFAILED);
}

bool TDataTable::LockRecordSemaphore() {
    if (readSemaphore_ || recordSemaphore_ || writeLock_ || transactionLock_ || IsNoLock() || IsRemote() || !open_)
        return false;
    if (!TakeSlots(recordSlotIndex_, recordSlotBlob_)) Raise(KORUND_LOCKTIMEOUT);
    recordSemaphore_ = true;
    RecoverLeftJournalForReader(recordSlotIndex_, recordSlotBlob_);
    return CheckForChanges();
}

void TDataTable::UnlockRecordSemaphore() {
    if (!recordSemaphore_) return;
    recordSemaphore_ = false;
    if (recordSuspended_) {
        recordSuspended_ = false;
        return;
    }
    if (!ReleaseSlots(recordSlotIndex_, recordSlotBlob_)) Raise(KORUND_UNLOCKFAILED);
}

// ---- Record locks ----

bool TDataTable::LockRecord(int32_t n) {
    if (IsNoLock()) return false;
    if (n == 0) Raise(KORUND_RECLOCKFAILED);
    if (transactionMode_ && IsRecordLocked(n)) return false;
    if (IsRemote()) {
        MarkRecordLocked(n);
        return false;
    }
    heldLocks_.Reserve(SlotCount() + 1);
    if ((transactionLock_ || writeLock_) && n > SlotCount()) {
        // An append under the data lock: no other process sees the record
        // before this table writes it, and it gets its lock byte before then.
        MarkRecordLocked(n);
        coveredLocks_.Insert(n);
        deferredUnlocks_.Erase(n);
        return false;
    }
    if (transactionMode_ && transactionLock_) {
        // The transaction keeps every other writer out: past a few records
        // one lock over the others stands in for a lock per record.
        if (!HoldsRecordRange() && !recordRangesTried_ && transactionRecordLocks_ >= RecordRangeThreshold)
            TakeRecordRanges();
        if (HoldsRecordRange() && !heldLocks_.Contains(n)) {
            MarkRecordLocked(n);
            rangeCovered_.Insert(n);
            deferredUnlocks_.Erase(n);
            return false;
        }
        ++transactionRecordLocks_;
    }
    const bool strict = StrictChangeDetection();
    bool changed = false;
    if (!strict) changed = LockRecordSemaphore();
    const int attempts = LockRetryCount() + 1;
    for (int attempt = 1;; ++attempt) {
        if (dataFile_->LockRecord(n)) {
            MarkRecordLocked(n);
            coveredLocks_.Erase(n);
            deferredUnlocks_.Erase(n);
            return changed;
        }
        UnlockRecordSemaphore();
        if (attempt >= attempts) Raise(KORUND_RECLOCKFAILED);
        platform::os::Sleep(LockWaitTime());
        changed = LockRecordSemaphore() || changed;
    }
}

void TDataTable::UnlockRecord(int32_t n) {
    if (IsNoLock()) return;
    if (n == 0) Raise(KORUND_UNLOCKFAILED);
    if (transactionMode_) {
        deferredUnlocks_.Insert(n);
        return;
    }
    if (!IsRecordLocked(n)) Raise(KORUND_UNLOCKFAILED);
    if (!IsRemote() && !coveredLocks_.Contains(n) && !rangeCovered_.Contains(n) && !dataFile_->UnlockRecord(n))
        Raise(KORUND_UNLOCKFAILED);
    UnmarkRecordLocked(n);
}

void TDataTable::UnlockAllRecords(bool deferredOnly) {
    bool failed = false;
    const bool files = !IsNoLock() && !IsRemote();
    if (deferredOnly && !(files && heldLocks_.AnyWithOutside(deferredUnlocks_, coveredLocks_, rangeCovered_))) {
        // No deferred lock has a byte of its own (the records a transaction
        // appended or locked under its range): they all go at once.
        TRecordSet gone = deferredUnlocks_;
        gone.KeepAlsoIn(heldLocks_);
        heldLocks_.EraseAll(gone);
        coveredLocks_.EraseAll(gone);
        rangeCovered_.EraseAll(gone);
        deferredUnlocks_.Clear();
        return;
    }
    heldLocks_.ForEach([&](int32_t n) {
        if (deferredOnly && !deferredUnlocks_.Contains(n)) return;
        if (files && !coveredLocks_.Contains(n) && !rangeCovered_.Contains(n) && !dataFile_->UnlockRecord(n))
            failed = true;
        UnmarkRecordLocked(n);
        deferredUnlocks_.Erase(n);
    });
    if (deferredOnly) deferredUnlocks_.Clear();
    if (failed) Raise(KORUND_UNLOCKFAILED);
}

void TDataTable::TakeRecordRanges() {
    recordRangesTried_ = true;
    if (IsNoLock() || IsRemote()) return;
    // The gaps between the records locked with bytes of their own.
    std::vector<std::pair<int32_t, int32_t>> gaps;
    int32_t from = 1;
    heldLocks_.ForEach([&](int32_t n) {
        if (coveredLocks_.Contains(n)) return;
        if (n > from) gaps.emplace_back(from, n - 1);
        from = n + 1;
    });
    if (from <= MaxRecordNumber) gaps.emplace_back(from, MaxRecordNumber);
    for (const auto& [first, last] : gaps) {
        if (dataFile_->LockRecordRange(true, first, last)) {
            recordRanges_.emplace_back(first, last);
            continue;
        }
        for (const auto& [f, l] : recordRanges_) dataFile_->LockRecordRange(false, f, l);
        recordRanges_.clear();
        return;
    }
}

void TDataTable::ReleaseRecordRanges() {
    recordRangesTried_ = false;
    transactionRecordLocks_ = 0;
    if (recordRanges_.empty()) return;
    bool failed = false;
    for (const auto& [first, last] : recordRanges_)
        if (!dataFile_->LockRecordRange(false, first, last)) failed = true;
    recordRanges_.clear();
    // Locks that outlive the transaction (a record still being edited)
    // take their own bytes again.
    rangeCovered_.ForEach([&](int32_t n) {
        if (heldLocks_.Contains(n) && !dataFile_->LockRecord(n)) failed = true;
    });
    rangeCovered_.Clear();
    if (failed) Raise(KORUND_RECLOCKFAILED);
    // So do the records appended meanwhile.
    LockCoveredRecords();
}

void TDataTable::LockCoveredRecords() {
    // The record ranges hold the bytes of covered records too.
    if (HoldsRecordRange()) return;
    if (!coveredLocks_.AnyWithOutside(heldLocks_, deferredUnlocks_, deferredUnlocks_)) {
        // Every covered lock is given up or goes with the transaction (the
        // records a transaction appended): none takes a byte, word by word.
        coveredLocks_.KeepAlsoIn(heldLocks_);
        return;
    }
    bool failed = false;
    coveredLocks_.ForEach([&](int32_t n) {
        if (!heldLocks_.Contains(n)) {
            coveredLocks_.Erase(n);
            return;
        }
        // A deferred unlock goes with the transaction: it needs no byte.
        if (deferredUnlocks_.Contains(n)) return;
        if (dataFile_->LockRecord(n))
            coveredLocks_.Erase(n);
        else
            failed = true;
    });
    if (failed) Raise(KORUND_RECLOCKFAILED);
}

// ---- Write and transaction locks ----

bool TDataTable::LockWrite() {
    if (transactionMode_ && !committing_) changedSinceCommit_ = true;
    if (writeLock_ || IsNoLock() || IsRemote() || !open_) return false;
    if (transactionMode_ && transactionLock_ && transactionChecked_ && !committing_) {
        // Inside a transaction nothing is written before the commit, and the
        // transaction lock keeps every other writer out: the regions are
        // taken by the commit.
        writeLock_ = true;
        return false;
    }
    // The write region covers every read slot, our own ones too: while the
    // write lock is held the table's semaphores rest on it.
    if (readSemaphore_) {
        ReleaseSlots(readSlotIndex_, readSlotBlob_);
        readSuspended_ = true;
    }
    if (recordSemaphore_) {
        ReleaseSlots(recordSlotIndex_, recordSlotBlob_);
        recordSuspended_ = true;
    }
    auto restoreSemaphores = [&] {
        if (readSuspended_) {
            readSuspended_ = false;
            if (!TakeSlots(readSlotIndex_, readSlotBlob_)) readSemaphore_ = false;
        }
        if (recordSuspended_) {
            recordSuspended_ = false;
            if (!TakeSlots(recordSlotIndex_, recordSlotBlob_)) recordSemaphore_ = false;
        }
    };
    bool dataByte = false;
    if (!transactionLock_) {
        if (!dataFile_->LockDataFile()) {
            restoreSemaphores();
            Raise(KORUND_LOCKTIMEOUT);
        }
        dataByte = true;
    }
    if (!indexFile_->LockWriteRegion()) {
        if (dataByte) dataFile_->UnlockDataFile();
        restoreSemaphores();
        Raise(KORUND_LOCKTIMEOUT);
    }
    if (BlobFileOpen() && !blobFile_->LockWriteRegion()) {
        indexFile_->UnlockWriteRegion();
        if (dataByte) dataFile_->UnlockDataFile();
        restoreSemaphores();
        Raise(KORUND_LOCKTIMEOUT);
    }
    writeLock_ = true;
    writeRegions_ = true;
    if (transactionMode_) transactionChecked_ = true;
    try {
        // A transaction checked for a journal left behind when it took the
        // data byte; nobody could write since.
        if (dataByte) RecoverLeftJournal(true);
    } catch (...) {
        try {
            UnlockWrite();
        } catch (...) {
        }
        throw;
    }
    if (transactionMode_) return false;
    return CheckForChanges();
}

void TDataTable::UnlockWrite() {
    if (!writeLock_) return;
    if (!writeRegions_) {
        writeLock_ = false;
        return;
    }
    // Records appended under this lock become visible with it.
    if (!transactionLock_) LockCoveredRecords();
    writeLock_ = false;
    writeRegions_ = false;
    bool ok = true;
    if (BlobFileOpen()) ok = blobFile_->UnlockWriteRegion() && ok;
    ok = indexFile_->UnlockWriteRegion() && ok;
    if (!transactionLock_) ok = dataFile_->UnlockDataFile() && ok;
    // Semaphores that rested on the write lock take their slots again.
    const bool resumed = readSuspended_ || recordSuspended_;
    bool retaken = true;
    if (readSuspended_) {
        readSuspended_ = false;
        if (!TakeSlots(readSlotIndex_, readSlotBlob_)) {
            readSemaphore_ = false;
            retaken = false;
        }
    }
    if (recordSuspended_) {
        recordSuspended_ = false;
        if (!TakeSlots(recordSlotIndex_, recordSlotBlob_)) {
            recordSemaphore_ = false;
            retaken = false;
        }
    }
    if (!ok || !retaken) Raise(KORUND_LOCKTIMEOUT);
    // Between giving up the write region and taking the slots again another
    // process may have written: what this table caches is checked before it
    // is used again. A held transaction lock keeps every other writer out.
    if (resumed && !transactionLock_) CheckForChanges();
}

void TDataTable::LockTransaction() {
    if (transactionLock_ || readOnlyAttribute_) return;
    static std::atomic<uint64_t> lockClock{0};
    lockStamp_ = ++lockClock;
    if (IsRemote() || exclusive_) {
        transactionLock_ = true;
        return;
    }
    // A held write lock already holds the data byte; it then stays with the
    // transaction lock.
    if (!writeLock_ && !dataFile_->LockDataFile()) Raise(KORUND_LOCKTIMEOUT);
    transactionLock_ = true;
    try {
        RecoverLeftJournal(writeLock_);
    } catch (...) {
        try {
            UnlockTransaction();
        } catch (...) {
        }
        throw;
    }
    CheckForChanges();
}

void TDataTable::UnlockTransaction() {
    if (!transactionLock_) return;
    bool ok = true;
    // A write lock with its regions shares the data byte and keeps it; one
    // without them rested on the transaction lock and goes with it.
    if (!IsRemote() && !exclusive_ && !writeRegions_) ok = dataFile_->UnlockDataFile();
    if (!writeRegions_) writeLock_ = false;
    transactionLock_ = false;
    transactionChecked_ = false;
    changedSinceCommit_ = false;
    if (!exclusive_) {
        UnlockAllRecords(true);
        ReleaseRecordRanges();
    }
    if (!ok) Raise(KORUND_LOCKTIMEOUT);
}

// ---- Transaction steps ----

void TDataTable::StartTransaction() {
    // A transaction holds its tables: one whose wake waits for its first
    // read is woken now (as Open does for another cursor).
    if (wakeDeferred_ && !WakeDeferred()) Raise(KORUND_TABLEOPEN);
    if (transactionMode_ || readOnly_) return;
    if (!IsRemote()) {
        if (exclusive_)
            FlushBuffers(/*trim=*/false, /*forceDataHeader=*/false, /*forceIndexHeader=*/false,
                         /*forceBlobHeader=*/false, /*forceOSFlush=*/false);
        if (indexFile_->IsOpen()) indexFile_->WriteDirtyPages(true);
    }
    RefreshSettings();
    transactionMode_ = true;
    transactionChecked_ = false;
    changedSinceCommit_ = false;
    try {
        LockTransaction();
    } catch (...) {
        transactionMode_ = false;
        throw;
    }
}

void TDataTable::Rollback() {
    if (!transactionMode_) return;
    transactionMode_ = false;
    TStepGuard steps;
    if (!IsRemote()) {
        steps.Run([&] { DiscardBuffers(/*trim=*/true, /*rereadHeaders=*/true); });
        // Records and blocks appended and written early go (the data lock is
        // still held).
        steps.Run([&] { CutUncountedTails(); });
        steps.Run([&] {
            if (indexFile_->IsOpen()) indexFile_->DiscardPages(true);
        });
        steps.Run([&] { UnlockWrite(); });
    }
    steps.Run([&] { UnlockTransaction(); });
    steps.Rethrow();
}

void TDataTable::PrepareCommit() {
    if (!transactionMode_ || IsRemote()) return;
    // The commit takes the regions; a write lock the transaction holds
    // without them is taken again with them.
    if (writeLock_ && !writeRegions_) writeLock_ = false;
    committing_ = true;
    try {
        LockWrite();
    } catch (...) {
        committing_ = false;
        throw;
    }
    committing_ = false;
    // The records appended in the transaction become visible with the
    // commit: the ones still locked get their lock bytes first.
    if (!exclusive_) LockCoveredRecords();
}

void TDataTable::Commit(bool end, bool forceOSFlush) {
    if (!transactionMode_ || IsRemote()) return;
    transactionMode_ = false;
    try {
        FlushBuffers(/*trim=*/end, /*forceDataHeader=*/false, /*forceIndexHeader=*/false, /*forceBlobHeader=*/false,
                     /*forceOSFlush=*/forceOSFlush);
        if (indexFile_->IsOpen()) indexFile_->WriteDirtyPages(true);
    } catch (...) {
        transactionMode_ = true;
        throw;
    }
    transactionMode_ = true;
}

void TDataTable::EndCommit(bool end) {
    if (!transactionMode_) return;
    TStepGuard steps;
    if (end) {
        if (!IsRemote()) steps.Run([&] { UnlockWrite(); });
        steps.Run([&] { UnlockTransaction(); });
        transactionMode_ = false;
    } else {
        if (!exclusive_) steps.Run([&] { UnlockAllRecords(true); });
        if (!IsRemote()) steps.Run([&] { UnlockWrite(); });
        // What the transaction changed so far is written.
        changedSinceCommit_ = false;
    }
    steps.Rethrow();
}

// ---- Commits over several tables ----

bool TDataTable::TakesPartInCommit() const {
    // A shared table takes its write lock for every change: one that did not
    // since the transaction began or last committed has nothing to write
    // (the commit's own write lock, also taken for tables only read, does
    // not count).
    return transactionMode_ && !IsRemote() && !readOnly_ && journal_->Attached() &&
           ((transactionChecked_ && changedSinceCommit_) || exclusive_);
}

bool TDataTable::UndoCommit() {
    if (!journal_->Active()) return true;
    const bool restored = journal_->RollBack();
    try {
        DiscardBuffers(true, restored);
    } catch (...) {
    }
    return restored;
}

// ---- Data and blob files ----

TSortResult TDataTable::SortRecords(const TSortSpec& spec) {
    TSortResult result = korund::SortRecords(*dataFile_, spec);
    if (indexFile_->IsOpen() && indexFile_->RecordCount() != result.Rows) indexFile_->SetRecordCount(result.Rows);
    return result;
}

bool TDataTable::FreeBlob(ICursorHook* cursor, int32_t& firstBlock, bool tolerant, int32_t ownerId) {
    if (!BlobFileOpen()) return true;
    return blobFile_->FreeBlob(cursor, firstBlock, tolerant, ownerId);
}

bool TDataTable::FreeBlobBlocks(ICursorHook* cursor, TBlock* block, bool tolerant, int32_t ownerId, int32_t count) {
    if (!BlobFileOpen()) return true;
    return blobFile_->FreeBlobBlocks(cursor, block, tolerant, ownerId, count);
}

}  // namespace korund
