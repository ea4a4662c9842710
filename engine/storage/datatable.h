#pragma once
// An open table: one physical table of one open database, shared by every
// cursor of that database on it (counted, not owned, by the cursors). It
// owns the data, index and blob file objects, creates, opens, closes,
// renames, deletes and backs up the files, writes or drops the caches of
// all three files together, and implements the engine's multi-user scheme.
//
// Every coordination between processes and sessions is by byte-range locks
// on the table files themselves, far beyond any data (the files never grow
// past 4,000,000,000 bytes):
//
//   file          first byte          length  lock
//   .DAT          4294967295          1       data lock: the write lock
//                                             outside transactions, the
//                                             transaction lock for a whole
//                                             transaction (32767 attempts,
//                                             3 ms apart)
//   .DAT          4294967294 - n      1       record lock of record n
//                                             (LockRetryCount + 1 attempts,
//                                             LockWaitTime ms apart)
//   .IDX, .BLB    4294901759          65536   write region, held by a writer
//                                             (32767 attempts, 3 ms apart)
//   .IDX, .BLB    4294967295 - r      1       read slot r (1..65535, random,
//                                             drawn again for every attempt)
//
// Readers hold one read slot per file, so any number of readers proceed
// together while a writer, who locks the whole region, waits until no
// reader holds a slot. The data byte serialises writers; a transaction
// keeps it from its start to its end. A table opened exclusively, or one of
// whose files carries the read-only attribute, takes no locks at all.
//
// Change detection: every header carries a change counter; a lock that
// finds a counter changed re-reads the headers and drops the stale caches
// (CheckForChanges). A shared table writes all its caches after every
// change (FlushBuffers); an exclusive one only raises its counters
// (TouchHeaders) and keeps its changes cached until it is flushed or
// closed. Inside a transaction nothing is written until the commit.
//
// Errors: 10242 an unlock failed or a record was not held, 10249 a lock of
// the table was not obtained after its attempts, 10258 a record is in use by
// another user; each with the table and database names.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/bitmaps.h"
#include "engine/storage/blobfile.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datasort.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/journal.h"
#include "engine/storage/restructureswap.h"
#include "engine/storage/storagehooks.h"

namespace korund {

class TDataDirectory;
class TDataSession;

// Longest table name kept (a bare name, or a name with a path).
inline constexpr size_t MaxTableNameLength = 255;

// File extensions of a table and of its backups.
inline constexpr const char* DataFileExt = ".DAT";
inline constexpr const char* IndexFileExt = ".IDX";
inline constexpr const char* BlobFileExt = ".BLB";
inline constexpr const char* DataBackupExt = ".DBK";
inline constexpr const char* IndexBackupExt = ".IBK";
inline constexpr const char* BlobBackupExt = ".BBK";

// What a new table is made of (TDataTable::CreateFiles).
struct TTableDefinition {
    std::vector<TFieldDesc> Fields;
    // The primary index; one without fields makes a table without primary
    // key (records in insertion order).
    TIndexDesc Primary;
    std::vector<TIndexDesc> Secondaries;
    // The text index "Sys Text": only its fields are taken (none: no text
    // index).
    TIndexDesc TextIndex;
    uint16_t LanguageId = 0;
    uint16_t SortId = 0;
    int32_t BlobBlockSize = 0;  // 0 means 512
    std::string Description;
    std::string Password;
    bool Encrypted = false;
    uint16_t UserMajorVersion = 0;
    uint16_t UserMinorVersion = 0;
};

// A set of record numbers of a table kept as a record bitmap: it takes room
// for 8192 records when it is first grown (a set never used holds none) and
// grows as record numbers beyond it come.
class TRecordSet {
public:
    TRecordSet() = default;
    static constexpr int32_t InitialCapacity = 8192;

    // Grows the set to cover records 1..n (at least the first 8192 records
    // once it holds any).
    void Reserve(int32_t n) {
        // By half its size (at most 2^20 records beyond n): appends reserve
        // one more record each.
        if (n <= bits_.Size()) return;
        const int64_t grown = std::min<int64_t>({int64_t{bits_.Size()} * 3 / 2, int64_t{n} + (1 << 20), INT32_MAX});
        bits_.SetSize(std::max<int32_t>({n, InitialCapacity, static_cast<int32_t>(grown)}));
    }
    void Insert(int32_t n) {
        Reserve(n);
        if (n <= 0 || bits_.GetBit(n)) return;
        bits_.SetBit(n);
        ++count_;
    }
    void Erase(int32_t n) {
        if (count_ == 0 || !bits_.GetBit(n)) return;
        bits_.ClearBit(n);
        --count_;
    }
    bool Contains(int32_t n) const { return count_ > 0 && bits_.GetBit(n); }
    int32_t Count() const { return count_; }
    void Clear() {
        if (count_ > 0) bits_.ClearAll();
        count_ = 0;
    }
    // Keeps only the records that are in the other set too / takes out the
    // records of the other set, word by word.
    void KeepAlsoIn(const TRecordSet& other) {
        if (count_ == 0) return;
        bits_.AndWith(other.bits_);
        count_ = bits_.Count();
    }
    void EraseAll(const TRecordSet& other) {
        if (count_ == 0 || other.count_ == 0) return;
        bits_.AndNotWith(other.bits_);
        count_ = bits_.Count();
    }
    // Whether a record of this set that is in `with` is in neither a nor b.
    bool AnyWithOutside(const TRecordSet& with, const TRecordSet& a, const TRecordSet& b) const {
        return count_ > 0 && with.count_ > 0 && bits_.AnyWithOutside(with.bits_, a.bits_, b.bits_);
    }
    // Calls f(n) for every record of the set in rising order; f may erase n.
    template <class F>
    void ForEach(F&& f) const {
        if (count_ == 0) return;
        int32_t p = 0;
        int32_t counter = 0;
        while (bits_.SkipSetBits(p, 1, counter)) f(p);
    }

private:
    TRecordsBitmap bits_;
    // The records in the set: an empty set is walked and cleared without a
    // look at its bits.
    int32_t count_ = 0;
};

class TDataTable : public ITableOwner {
public:
    // An empty table object of the database (which may be null for a table
    // used on its own: it then works with default session settings, in the
    // current directory).
    explicit TDataTable(TDataDirectory* directory);
    // Closes with discard (all cursor counts), then frees the files.
    ~TDataTable() override;
    TDataTable(const TDataTable&) = delete;
    TDataTable& operator=(const TDataTable&) = delete;

    TDataDirectory* Directory() const { return directory_; }
    TDataSession* Session() const;

    // ---- Options (set before the first open) ----
    void SetTableName(std::string_view name);
    const std::string& GetTableName() const { return tableName_; }
    void SetExclusive(bool value) { exclusive_ = value; }
    void SetInMemory(bool value) { inMemory_ = value; }
    void SetTemporary(bool value) { temporary_ = value; }
    bool Exclusive() const { return exclusive_; }
    bool InMemory() const { return inMemory_; }
    bool Temporary() const { return temporary_; }
    // Gives the three files their names and the table's options.
    void SetFileNames();
    // The file name of the table with the extension (".DAT", ".IDX", ".BLB"
    // or a backup extension): the name as given when it holds a path or the
    // table is in memory, else the database directory plus the name.
    std::string FileNameWithExt(std::string_view ext) const;
    // The same for a table of that name of the database (which may be null),
    // without a table object.
    static std::string TableFileName(const TDataDirectory* directory, std::string_view name, bool inMemory,
                                     std::string_view ext);

    // ---- Use counts ----
    int16_t CursorCount() const { return cursorCount_; }
    int16_t SharedOpenCount() const { return sharedOpenCount_; }
    void IncSharedOpenCount() { ++sharedOpenCount_; }
    void DecSharedOpenCount() {
        if (sharedOpenCount_ > 0) --sharedOpenCount_;
    }

    // ---- Life cycle ----
    // One more cursor; the first opens the files. A missing index file is
    // created empty (IndexRebuilt then tells the cursor to rebuild it). A
    // failure closes the table again and passes the error on.
    void Open();
    // One cursor less; the last (outside a transaction) writes an exclusive
    // table's caches (or drops them for a temporary table closed with
    // discard), releases every lock and read slot and closes the files.
    // With keepFiles a shared disk table (see CanRest) keeps its files open
    // instead: it rests (see Wake) until it is opened again or freed.
    void Close(bool discardTemporary, bool keepFiles = false);
    // Whether the last close may keep the files: a shared disk table,
    // neither exclusive nor read-only by attribute, outside transactions.
    bool CanRest() const;
    // Whether the table rests: no cursor, no lock, no share mode held on its
    // files (other programs may open them for themselves), its files and
    // caches kept.
    bool Resting() const { return resting_; }
    // Takes a resting table back into use without opening its files again;
    // its caches stay for the change checks of the next locks. False when
    // the files were changed other than through their change counters (or
    // renamed, deleted, opened by another program for itself) meanwhile, or
    // the cache settings changed: the table is then closed, to be opened as
    // a new one. nameKept: the folder has kept the listing of CheckedListing
    // (no file of it was replaced), so the files' states may come from the
    // open files rather than from their names.
    bool Wake(bool nameKept = false);
    // A resting table taken back for a cursor that reads nothing yet: its
    // files stay parked (no share marker, no identity check) until
    // WakeDeferred, or go on resting when the last cursor closes first.
    void DeferWake();
    bool WakePending() const { return wakeDeferred_; }
    // The number of the folder listing (see TRestructureLook::Listing) that
    // was current when the files' identity was last checked, 0 when none
    // was: while the folder keeps that listing, no file of it was replaced.
    uint64_t CheckedListing() const { return checkedListing_; }
    void SetCheckedListing(uint64_t listing) { checkedListing_ = listing; }
    // Wakes a table whose wake was deferred (true at once for any other).
    // False when its files are no longer the ones it rested with, or are
    // held by another program: the table is then closed with no cursor on
    // it, and its cursors are to be opened anew.
    bool WakeDeferred();
    // A closed temporary in-memory table whose files went with its close:
    // its object may be kept for another such table (Recycle).
    bool CanBeSpare() const;
    // Resets a closed object that CanBeSpare to the state of a new one of
    // the database (none while it is kept aside): name, options, counts,
    // locks, flags; a blob file object that was used is made anew, the
    // other file objects (closed) and the data file's small fill buffer are
    // kept.
    void Recycle(TDataDirectory* directory);
    // Gives an object reset by Recycle(nullptr) and kept aside untouched
    // since to the database: nothing else of it needs a reset again.
    void TakeBack(TDataDirectory* directory) { directory_ = directory; }
    // The look for a stopped restructure before this resting table is taken
    // back, kept with it.
    TRestructureLook& RestructureLook() { return restructureLook_; }
    // The three files of a new table, which is left open by one cursor
    // count (the database makes the table object exclusive first).
    // A definition given as an rvalue gives up its field list to the table.
    void CreateFiles(const TTableDefinition& definition);
    void CreateFiles(TTableDefinition&& definition);
    // Deletes .DAT, .IDX and, when it exists, .BLB.
    void DeleteFiles();
    // Renames each existing file to the new name (backup: ".DBK", ".IBK",
    // ".BBK", replacing an existing backup).
    void RenameFiles(std::string_view newName, bool backup);
    // ClearTable, then drops and trims every cache.
    void EmptyTable();
    void ClearTable();
    // Index file to and from its ".IBK" backup.
    void BackupIndexFile();
    void RestoreIndexFile(bool skipCopy, bool deleteBackup);

    bool IsOpen() const { return open_; }
    bool IsReadOnly() const { return readOnly_; }
    bool HasReadOnlyAttribute() const { return readOnlyAttribute_; }
    // No locks and no change detection: opened exclusively or read-only by
    // attribute.
    bool IsNoLock() const { return exclusive_ || readOnlyAttribute_; }
    bool IndexRebuilt() const { return indexRebuilt_; }
    bool InTransactionMode() const { return transactionMode_; }

    // ---- Buffers ----
    // Writes every cache (nothing for a read-only table; inside a
    // transaction only the named headers' change counters go up).
    void FlushBuffers(bool trim, bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader,
                      bool forceOSFlush);
    // Change counter +1 of the named headers of the open files.
    void TouchHeaders(bool data, bool index, bool blob);
    // An exclusive table's change that stays in the caches (written when
    // the table is flushed or closed): the named change counters go up.
    void KeepChangeCached(bool data, bool index, bool blob) {
        TouchHeaders(data, index, blob);
        cachedChanges_ = true;
    }
    // Changes kept in the caches since the last flush or discard.
    bool HoldsCachedChanges() const { return cachedChanges_; }
    // Drops the cached records, pages and blocks (of the permanent indexes);
    // optionally trims the caches and reads the headers again.
    void DiscardBuffers(bool trim, bool rereadHeaders);
    // Re-reads changed headers and drops stale caches; whether anything
    // changed.
    bool CheckForChanges();
    // Data header and descriptors, index header (unless rebuilt at open)
    // and, with blob fields, blob header.
    void VerifyHeaders();
    // The headers held were verified and have not changed since (a new open
    // and every change of the headers forget it): so for a table taken back
    // from rest with its files as they were, they are still the files' own.
    bool HeadersVerified() const { return headersVerified_; }

    // ---- Locks ----
    // Whether the table changed (for exclusive tables always false).
    bool LockRecord(int32_t n);
    void UnlockRecord(int32_t n);
    void UnlockAllRecords(bool deferredOnly);
    bool LockReadSemaphore();
    void UnlockReadSemaphore();
    bool LockRecordSemaphore();
    void UnlockRecordSemaphore();
    bool LockWrite();
    void UnlockWrite();
    void LockTransaction();
    void UnlockTransaction();

    bool ReadSemaphoreHeld() const { return readSemaphore_; }
    bool RecordSemaphoreHeld() const { return recordSemaphore_; }
    bool WriteLockHeld() const { return writeLock_; }
    bool TransactionLockHeld() const { return transactionLock_; }

    void MarkRecordLocked(int32_t n) { heldLocks_.Insert(n); }
    void UnmarkRecordLocked(int32_t n) {
        heldLocks_.Erase(n);
        coveredLocks_.Erase(n);
        rangeCovered_.Erase(n);
    }
    bool IsRecordLocked(int32_t n) const { return heldLocks_.Contains(n); }
    void MarkRecordLockedByTable(int32_t n) { cursorLocks_.Insert(n); }
    void UnmarkRecordLockedByTable(int32_t n) { cursorLocks_.Erase(n); }
    bool IsRecordLockedByTable(int32_t n) const { return cursorLocks_.Contains(n); }
    bool IsUnlockDeferred(int32_t n) const { return deferredUnlocks_.Contains(n); }
    // The lock of a record appended behind the slots inside a transaction
    // under its write or transaction lock, when LockRecord(n) would take it
    // there without a lock byte: marked held and covered as LockRecord marks
    // it. False (nothing changed) otherwise: LockRecord decides.
    bool LockAppendedRecord(int32_t n) {
        if (!transactionMode_ || !(transactionLock_ || writeLock_) || IsNoLock() || n <= SlotCount() ||
            IsRecordLocked(n) || IsRemote())
            return false;
        MarkRecordLocked(n);
        coveredLocks_.Insert(n);
        deferredUnlocks_.Erase(n);
        return true;
    }
    // The unlock of a record LockAppendedRecord took, as UnlockRecord(n)
    // gives it up (inside the transaction it waits for the transaction's end).
    void UnlockAppendedRecord(int32_t n) {
        if (!IsRecordLocked(n)) return;
        if (transactionMode_ && !IsNoLock()) deferredUnlocks_.Insert(n);
        else UnlockRecord(n);
    }
    int HeldRecordLockCount() const { return heldLocks_.Count(); }
    // Held record locks that are only marked: records appended while this
    // table holds the data lock, which no other process can see until this
    // table writes them; they get their lock bytes before that.
    bool IsRecordLockCovered(int32_t n) const { return coveredLocks_.Contains(n); }
    // Whether the transaction holds the lock bytes of every record that has
    // none of its own in ranges: its record locks are then only marked.
    bool HoldsRecordRange() const { return !recordRanges_.empty(); }
    // Record locks a transaction takes one by one before it locks the rest
    // of the records in ranges.
    static constexpr int RecordRangeThreshold = 32;
    // Whether the write lock holds its regions in the files (inside a
    // transaction the regions are taken at the commit only).
    bool WriteRegionsHeld() const { return writeRegions_; }

    // ---- Transaction steps (driven by the database) ----
    void StartTransaction();
    void Rollback();
    void PrepareCommit();
    void Commit(bool end, bool forceOSFlush);
    void EndCommit(bool end);

    // ---- Commits over several tables (driven by the database) ----
    // Whether the table may have changes for the commit of the running
    // transaction that go through its journal (asked before PrepareCommit).
    bool TakesPartInCommit() const;
    // The native path of the table's journal.
    const std::string& JournalPath() const { return journal_->Path(); }
    // The transaction's commit record while it is committed (nullptr after).
    void SetCommitRecord(const TCommitRecord* record) { journal_->SetCommitRecord(record); }
    // Empties the journal that the commit kept; false when it stays.
    bool FinishCommit() { return journal_->Finish(); }
    // Begins the journal of the commit (see TTableJournal::BeginCommit).
    void BeginCommitJournal(bool durable) { journal_->BeginCommit(durable); }
    // Puts back what the commit wrote so far; false when that failed (the
    // journal then stays for the next user of the table).
    bool UndoCommit();

    // ---- Files ----
    TDataFile& DataFile() { return *dataFile_; }
    TIndexFile& IndexFile() { return *indexFile_; }
    TBlobFile& BlobFile() { return *blobFile_; }
    const TDataFile& DataFile() const { return *dataFile_; }
    const TIndexFile& IndexFile() const { return *indexFile_; }
    const TBlobFile& BlobFile() const { return *blobFile_; }
    // The rollback journal of a disk table (none for in-memory and
    // temporary tables).
    TTableJournal* Journal() const { return KeepsJournal() ? journal_.get() : nullptr; }
    bool HasBlobFields() const { return dataFile_->BlobFieldCount() > 0; }
    bool BlobFileOpen() const { return HasBlobFields() && blobFile_->IsOpen(); }

    // ---- Data file ----
    TSortResult SortRecords(const TSortSpec& spec);
    bool ReadRecord(ICursorHook* cursor, int32_t n, TRecord*& record, int direction = 1, bool inCursorOrder = false,
                    bool readAhead = true) {
        return dataFile_->ReadRecord(cursor, n, record, direction, inCursorOrder, readAhead);
    }
    bool ReadRecordFromImage(int32_t n, const uint8_t* image, TRecord*& record) {
        return dataFile_->ReadRecordFromImage(n, image, record);
    }
    bool ReadSlotBlock(ICursorHook* cursor, int32_t first, int32_t count, TSlotBlock& block) {
        return dataFile_->ReadSlotBlock(cursor, first, count, block);
    }
    bool AllocRecord(ICursorHook* cursor, TRecord*& record) { return dataFile_->AllocRecord(cursor, record); }
    void FreeRecord(TRecord* record) { dataFile_->FreeRecord(record); }
    void ReleaseRecord(TRecord* record) { dataFile_->ReleaseRecord(record); }
    TRecord* NewRecordBuffer() { return dataFile_->RecordPool().Pop(); }
    void DisposeRecordBuffer(TRecord*& record) { dataFile_->RecordPool().Push(record); }
    int32_t GetFreeRecordSlot() const { return dataFile_->GetFreeRecordSlot(); }
    int32_t GetLastAutoIncValue() const { return dataFile_->LastAutoIncValue(); }
    void SetLastAutoIncValue(int32_t v) { dataFile_->SetLastAutoIncValue(v); }
    int32_t NextHeaderSequence() { return dataFile_->NextHeaderSequence(); }
    void SetTableProperties(std::string_view password, std::string_view description, int32_t lastAutoInc,
                            uint16_t userMajor, uint16_t userMinor) {
        dataFile_->SetTableProperties(password, description, lastAutoInc, userMajor, userMinor);
    }
    TDataHeader GetDataHeader() const { return dataFile_->GetHeader(); }
    std::string GetDescription() const { return dataFile_->GetDescription(); }
    std::string GetPassword() const { return dataFile_->GetPassword(); }
    int FieldCount() const { return dataFile_->FieldCount(); }
    int BlobFieldCount() const { return dataFile_->BlobFieldCount(); }
    uint16_t RecordSize() const { return dataFile_->RecordSize(); }
    int32_t SlotCount() const { return dataFile_->SlotCount(); }
    const TFieldDesc* FieldDescriptor(int n) const { return dataFile_->FieldDescriptor(n); }
    const std::vector<TFieldDesc>& FieldDescriptors() const { return dataFile_->FieldDescriptors(); }
    uint16_t LocaleLanguageId() const { return dataFile_->LanguageId(); }
    uint16_t LocaleSortId() const { return dataFile_->SortId(); }
    uint16_t UserMajorVersion() const { return dataFile_->UserMajorVersion(); }
    uint16_t UserMinorVersion() const { return dataFile_->UserMinorVersion(); }

    // ---- Index file ----
    bool ReadIndexPage(ICursorHook* cursor, int slot, int32_t page, bool fresh, TPage*& out) {
        return indexFile_->ReadIndexPage(cursor, slot, page, fresh, out);
    }
    bool ReadIndexRootPage(ICursorHook* cursor, int slot, TPage*& out, bool& restart) {
        return indexFile_->ReadRootPage(cursor, slot, out, restart);
    }
    bool ReadIndexDataPage(ICursorHook* cursor, int slot, TPage*& out, bool& restart) {
        return indexFile_->ReadDataPage(cursor, slot, out, restart);
    }
    bool AllocIndexPage(ICursorHook* cursor, int slot, TPage*& out) { return indexFile_->AllocPage(cursor, slot, out); }
    void FreeIndexPage(ICursorHook* cursor, TPage* page) { indexFile_->FreePage(cursor, page); }
    void ReleaseIndexPage(TPage* page) { indexFile_->ReleasePage(page); }
    void SetIndexRootPage(int slot, int32_t page) { indexFile_->SetRootPage(slot, page); }
    void SetIndexDataPage(int slot, int32_t page) { indexFile_->SetDataPage(slot, page); }
    TIndexDesc GetIndexDefinition(int slot) const { return indexFile_->GetIndexDefinition(slot); }
    int32_t RecordCount() const { return indexFile_->RecordCount(); }
    int IndexCount() const { return indexFile_->SecondaryCount(); }
    bool NoPrimaryKey() const { return indexFile_->NoPrimaryKey(); }

    // ---- Blob file (true at once without blob fields or an open file) ----
    bool ReadBlobBlock(ICursorHook* cursor, int32_t n, TBlock*& block, int32_t count = 1, bool readAhead = false) {
        return blobFile_->ReadBlock(cursor, n, block, count, readAhead);
    }
    bool AllocBlobBlock(ICursorHook* cursor, TBlock*& block) { return blobFile_->AllocBlock(cursor, block); }
    void ReleaseBlobBlock(TBlock* block) { blobFile_->ReleaseBlock(block); }
    bool FreeBlob(ICursorHook* cursor, int32_t& firstBlock, bool tolerant, int32_t ownerId);
    bool FreeBlobBlocks(ICursorHook* cursor, TBlock* block, bool tolerant, int32_t ownerId, int32_t count);

    // ---- Counters and sizes ----
    int32_t DataChangeCounter() const { return dataFile_->ChangeCounter(); }
    // Changes of the records in this process (TDataFile::LocalChanges).
    uint64_t LocalChanges() const { return dataFile_->LocalChanges(); }
    int32_t IndexChangeCounter() const { return indexFile_->ChangeCounter(); }
    int32_t BlobChangeCounter() const { return HasBlobFields() ? blobFile_->ChangeCounter() : 0; }
    int32_t BlobBlockCount() const { return blobFile_->BlockCount(); }
    int32_t BlobBlockSize() const { return dataFile_->BlobBlockSize(); }

    // ---- ITableOwner (what the three files ask of their table) ----
    // The session's settings as they are now (a table without a session has
    // the defaults).
    const TStorageSettings& StorageSettings() const override;
    // The session's flag without reading the other settings again.
    bool StrictChangeDetection() const override;
    std::string TableName() const override { return tableName_; }
    std::string DatabaseName() const override;
    bool IsEncrypted() const override { return dataFile_->IsEncrypted(); }
    bool IsExclusive() const override { return exclusive_; }
    bool IsTemporary() const override { return temporary_; }
    bool HoldsTransactionLock() const override { return transactionLock_; }
    uint64_t TransactionLockStamp() const override { return transactionLock_ ? lockStamp_ : 0; }
    // A transaction on a shared disk table: appended blob blocks go to the
    // file early (see ITableOwner) and a rollback cuts them off again.
    bool WritesAppendsEarly() const override;
    bool IsWritten() const override { return written_; }
    void MarkWritten() override { written_ = true; }
    bool HasNoPrimaryKey() const override { return indexFile_->IsOpen() && indexFile_->NoPrimaryKey(); }

    // Takes the session's settings again.
    void RefreshSettings() const;
    bool IsRemote() const;

private:
    [[noreturn]] void Raise(uint16_t code) const;
    // CreateFiles with the field list apart (def.Fields is not read).
    void CreateFilesOf(const TTableDefinition& def, std::vector<TFieldDesc> fieldList);
    void CloseFiles();
    // Cuts what lies behind the counted blocks off the blob file (blocks a
    // transaction wrote early and did not commit); under the table's data
    // lock.
    void CutUncountedTails();
    // Takes a read slot in the index file and, with blob fields, in the
    // blob file; false (nothing held) when either is refused after its
    // attempts.
    bool TakeSlots(uint16_t& indexSlot, uint16_t& blobSlot);
    // Gives the covered record locks that are still held their lock bytes,
    // before other processes can see the records.
    void LockCoveredRecords();
    // A transaction that has locked RecordRangeThreshold records takes the
    // lock bytes of all the others in ranges (refused while another program
    // or session holds any of them: the locks then stay one by one).
    void TakeRecordRanges();
    // Gives the ranges back; the records still locked get their own bytes.
    void ReleaseRecordRanges();
    bool ReleaseSlots(uint16_t& indexSlot, uint16_t& blobSlot);
    uint8_t LockRetryCount() const;
    uint16_t LockWaitTime() const;
    // A local disk table that is not temporary keeps a rollback journal.
    bool KeepsJournal() const;
    void AttachJournal(bool sameFiles = false);
    // Rolls back a journal that a writer who stopped in the middle of a
    // commit left, once the table holds the data byte (and, unless
    // regionsHeld, for that time the write regions too).
    void RecoverLeftJournal(bool regionsHeld);
    // The same for a reader that has just taken its read slots: they go for
    // the time it takes the write lock, and are taken again.
    void RecoverLeftJournalForReader(uint16_t& indexSlot, uint16_t& blobSlot);

    TDataDirectory* directory_;
    // The settings last read from the session (before the files, which read
    // them when they are made).
    mutable TStorageSettings settings_;
    // While the files are made, StorageSettings gives settings_ as
    // CreateFilesOf read them, instead of reading them again for each file.
    bool settingsHeld_ = false;
    int16_t cursorCount_ = 0;
    int16_t sharedOpenCount_ = 0;
    std::string tableName_;
    // The in-memory table name the files were last named for by
    // SetFileNames, and the files' name stamps then (a kept object made the
    // next table of that name finds them named so still).
    std::string namedFor_;
    uint64_t namedStamps_[3] = {0, 0, 0};
    bool open_ = false;
    bool exclusive_ = false;
    bool readOnly_ = false;
    bool readOnlyAttribute_ = false;
    bool inMemory_ = false;
    bool temporary_ = false;
    std::unique_ptr<TDataFile> dataFile_;
    std::unique_ptr<TIndexFile> indexFile_;
    std::unique_ptr<TBlobFile> blobFile_;
    std::unique_ptr<TTableJournal> journal_;
    bool indexRebuilt_ = false;
    TRecordSet heldLocks_;
    TRecordSet cursorLocks_;
    TRecordSet deferredUnlocks_;
    TRecordSet coveredLocks_;
    // Held record locks that rest on the transaction's record ranges.
    TRecordSet rangeCovered_;
    // The record ranges held (first, last record), and whether this
    // transaction has tried to take them.
    std::vector<std::pair<int32_t, int32_t>> recordRanges_;
    bool recordRangesTried_ = false;
    int transactionRecordLocks_ = 0;
    // The write lock holds the regions of the index and blob files (and the
    // data byte outside a transaction).
    bool writeRegions_ = false;
    // This transaction has taken the write lock with its regions once (and
    // so looked for a journal a writer left); later write locks of it are
    // covered by the transaction lock until the commit.
    bool transactionChecked_ = false;
    // A change took the write lock since the transaction began or last
    // committed: without one a shared table has nothing to commit.
    bool changedSinceCommit_ = false;
    bool committing_ = false;
    bool readSemaphore_ = false;
    bool recordSemaphore_ = false;
    bool writeLock_ = false;
    bool transactionLock_ = false;
    // Taken anew at every LockTransaction (TransactionLockStamp).
    uint64_t lockStamp_ = 0;
    bool transactionMode_ = false;
    bool cachedChanges_ = false;
    uint16_t recordSlotIndex_ = 0;
    uint16_t recordSlotBlob_ = 0;
    uint16_t readSlotIndex_ = 0;
    uint16_t readSlotBlob_ = 0;
    // Semaphores whose slots were given up while the write lock covers them
    // (the write region holds every slot); taken again when it is released.
    bool readSuspended_ = false;
    bool recordSuspended_ = false;
    bool written_ = false;
    bool resting_ = false;
    bool wakeDeferred_ = false;
    uint64_t checkedListing_ = 0;
    // A read hold found a journal another writer began behind the counted
    // ends (mayNotRest_), or the headers failed their last verification
    // (verifyFailed_): the files go at the last close, so that the next
    // opener looks at them afresh (and cuts what such a writer left once it
    // is gone) instead of a table taken back from rest.
    bool mayNotRest_ = false;
    bool verifyFailed_ = false;
    bool headersVerified_ = false;
    // The cache settings the files were opened with.
    int32_t openedCacheSizes_[3] = {0, 0, 0};
    // The blob file was created or opened since the object was made or
    // recycled.
    bool blobFileUsed_ = false;
    TRestructureLook restructureLook_;
};

}  // namespace korund
