#pragma once
// The table cursor: the engine's handle on one table of one database. A
// cursor holds the options the table is opened with, copies of the table's
// field descriptors and of its current index's definition, a position in
// index order (a private copy of the leaf that holds the current entry) or in
// natural order (a record number), an optional key range and the image of
// the current record as it last read it. The shared state of the table
// (files, caches, locks) belongs to TDataTable, which every cursor of the
// database on the table shares.
//
// Its operations are spread over one source file each:
//   cursoropen.cpp     opening, closing, cloning, change counters
//   cursortables.cpp   creating, deleting, renaming and emptying tables
//   cursorindexes.cpp  choice of the current index, keys, adding and
//                      deleting indexes, key upkeep in the trees
//   cursornavigate.cpp navigation in index and natural order, keys, ranges
//   cursorfields.cpp   field values of record buffers, bookmarks
//   cursorlocks.cpp    table and record locks, re-synchronisation, flushing
//   cursorrecords.cpp  reading, appending, changing and deleting records
//   filter.cpp         filters and the visible record set
//   filterindex.cpp    record sets of conditions from index ranges and scans
//
// Reads of the table files on behalf of the cursor pass it as their
// ICursorHook: a cache miss lets it check the table for changes by others.
// Key order is the cursor's CompareKeys (IKeyCompare of the index trees).
//
// Threads: a cursor is used by its session's calls one at a time.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursorfieldlist.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/recordcolumns.h"
#include "engine/storage/bitmaps.h"
#include "engine/storage/blockshelf.h"
#include "engine/storage/btree.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/datatable.h"
#include "engine/storage/storagehooks.h"
#include "engine/storage/textwords.h"

namespace korund {

class TRemoteClient;
struct TRemoteCursor;

// A position a cursor can return to: the record number and the key of the
// current index at that record.
struct TBookmark {
    int32_t RecordNumber = 0;
    uint8_t IndexNumber = NaturalOrderIndex;
    std::vector<uint8_t> Key;
    bool BeforeFirst = false;
    bool AfterLast = false;
};

// Text-index parameters asked for by a caller: a stop-word list (none keeps
// the list there is) and the separator and word-character sets (an empty set
// keeps the set there is).
struct TTextIndexOptions {
    std::optional<std::vector<std::string>> StopWords;
    TCharSet SpaceChars;
    TCharSet IncludeChars;
};
// The options over the parameters there are, in a locale.
TTextIndexParams ResolveTextIndexParams(const TTextIndexOptions& options, const TTextIndexParams& base,
                                        uint16_t languageId, uint16_t sortId);

// Why a restructure could not carry a value or a record over.
enum class TDataLossCause : uint8_t {
    dlOther = 0,          // a record could not be written for another reason
    dlKeyViolation = 1,   // a key of a unique index was present (index name)
    dlValidityCheck = 2,  // required, minimum or maximum failed (field name)
    dlFieldDropped = 3,   // a field was dropped (field name; every record)
    dlConversion = 4,     // a value did not convert, or was cut (field name)
};

// What a table becomes (TDataCursor::RestructureTable). Each field carries as
// its FieldNo the number of the field it comes from, or a number no field
// has for a new field; index field lists (the text index's too) name fields
// by those numbers.
// The format options a table definition is checked and created with:
// whether the primary index may have no fields, and the highest slots of the
// index list (primary 0, secondary indexes from 1, the text index at 32) and
// of the field list (fields from 0). The table component passes true, 32 and
// 1023; a definition that needs more slots is refused.
struct TFormatOptions {
    bool PrimaryOptional = true;
    int32_t HighestIndexSlot = 32;
    int32_t HighestFieldSlot = 1023;
};

struct TRestructureDefinition {
    TTableDefinition Table;
    TTextIndexOptions TextIndex;
    // Passed unchanged to the definition checks and to the new table.
    TFormatOptions Format;
    // -1 keeps the table's value.
    int32_t LastAutoIncValue = -1;
    // The old files are deleted instead of being kept as ".DBK", ".IBK",
    // ".BBK". A table that becomes encrypted keeps no readable backup unless
    // KeepPlaintextBackups asks for one.
    bool NoBackup = false;
    bool KeepPlaintextBackups = false;
};

class TDataCursor : public ICursorHook, public IKeyCompare {
public:
    explicit TDataCursor(TDataDirectory* database);
    ~TDataCursor() override;
    TDataCursor(const TDataCursor&) = delete;
    TDataCursor& operator=(const TDataCursor&) = delete;
    // A statement makes and drops cursors every time: the thread keeps the
    // room of the last few for the next ones (a UNION of two tables has
    // three at once).
    static void* operator new(std::size_t size) { return TBlockShelf<sizeof(TDataCursor), 4>::Take(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        TBlockShelf<sizeof(TDataCursor), 4>::Give(block, size);
    }

    TDataDirectory* Database() const { return database_; }
    TDataTable* Table() const { return table_; }
    TDataSession* Session() const { return database_ ? database_->Session() : nullptr; }

    // ---- Options (10031 while open) ----
    void SetTableName(std::string_view name);
    // The same; a name that is its own base name (no folder, no data file
    // extension) is taken over as it is.
    void SetTableName(std::string&& name);
    void SetTableName(const char* name) { SetTableName(std::string_view(name)); }
    const std::string& TableName() const { return tableName_; }
    void SetExclusive(bool value);
    void SetReadOnly(bool value);
    void SetInMemory(bool value);
    void SetTemporary(bool value);
    // Open leaves the cursor before its first record without reading the
    // table: the first step reads it. For owners that position the cursor
    // before every walk (a statement's source tables).
    void SetOpenBeforeFirst(bool value);
    // The next Open takes a table found resting back without waking it (see
    // TDataDirectory::OpenTable): the owner wakes it before the first read.
    void SetDeferWake(bool value) { deferWake_ = value; }
    bool Exclusive() const { return exclusive_; }
    bool ReadOnly() const { return readOnly_; }
    bool IsOpen() const { return open_; }
    // Asked for a password while an encrypted table's password is not among
    // the session's; true means "try again". At most PasswordAttempts calls.
    std::function<bool(TDataCursor&)> PasswordCallback;
    // Asked by a restructure whenever data would be lost; continueRestructure
    // false stops it (the table stays as it was), stopAsking true accepts
    // every later loss without asking.
    std::function<void(TDataCursor&, TDataLossCause cause, std::string_view context, bool& continueRestructure,
                       bool& stopAsking)>
        DataLostCallback;
    // The percentage of a restructure done, at most once per progress step.
    std::function<void(TDataCursor&, uint16_t percent)> RestructureProgressCallback;
    static constexpr int PasswordAttempts = 16;

    // ---- Life cycle (cursoropen.cpp) ----
    void Open();
    void Close(bool discard = false);
    // Closes as Close does for a cursor that is freed next (nothing but its
    // destructor may follow): the table, its locks and the kept keys go at
    // once, the state only a new opening would read stays for the
    // destructor to free.
    void CloseBeforeFree(bool discard = false);
    // A second cursor on the same table, on the same index and record.
    std::unique_ptr<TDataCursor> CloneCursor();
    void SaveChangeCounters();
    bool HasTableChanged() const {
        if (!table_ || IsLockless()) return false;
        return counters_[0] != table_->DataChangeCounter() || counters_[1] != table_->IndexChangeCounter() ||
               counters_[2] != table_->BlobChangeCounter();
    }
    // Re-synchronises when the table changed since the counters were saved.
    bool SyncIfChanged();
    // Runs before every positioning operation.
    void CheckForChanges();
    // Reads the table's state again: the change check under the record
    // semaphore, and even when nothing changed the range bounds and record
    // sets computed again (a call-back filter may decide otherwise now); the
    // cursor stays on its record, or the one that took its place.
    void Refresh();

    // ---- Tables (cursortables.cpp) ----
    // From field, index and text-index definitions (the cursor names the
    // table and is closed; exclusive and writable options required). The
    // cursor is closed afterwards.
    void CreateTable(TTableDefinition definition, bool overwrite = false, bool primaryOptional = true,
                     const TTextIndexOptions& textIndex = {});
    void CreateTable(TTableDefinition definition, bool overwrite, const TFormatOptions& format,
                     const TTextIndexOptions& textIndex);
    // For a temporary cursor: creates the table (replacing one of its name)
    // and opens the cursor on it. A table in memory of a database outside a
    // transaction is not closed and opened again in between.
    void CreateTemporaryAndOpen(TTableDefinition&& definition, bool primaryOptional = true);
    void DeleteTable();
    void RenameTable(std::string_view newName);
    // The same rename to the backup names ".DBK", ".IBK" and ".BBK".
    void BackupTable(std::string_view newName);
    void EmptyTable();
    // Puts the records of a table without secondary indexes, primary key or
    // text index in the order of the spec's sort fields (exclusive option
    // required); the records are renumbered and the internal index is built
    // again. Any other table stays as it is (an empty result).
    TSortResult SortRecords(const TSortSpec& spec);

    // ---- The table header (cursorheader.cpp) ----
    // The table's 127-byte data header: the table's copy while the cursor is
    // open, otherwise read from the data file for this call. A header of
    // another format version is all zeros but that version byte. For an
    // encrypted table the password must be among the session's (the
    // password call-back is asked; 10498 when it gives up).
    TDataHeader GetTableHeader();
    // Values of the header, open or closed.
    int32_t GetLastAutoInc();
    // 512 when the header holds 0.
    int32_t GetBlobBlockSize();
    // The bytes of a BLOB block behind its block header.
    int32_t GetBlobBlockDataSize();
    uint16_t GetLocaleLanguage();
    uint16_t GetLocaleSubLanguage();
    uint16_t GetUserMajorVersion();
    uint16_t GetUserMinorVersion();

    // ---- Restructuring (cursorrestructure.cpp) ----
    // Changes the table (named, closed, exclusive, writable) to the new
    // definition the cheapest way: only the stored definitions, the indexes
    // rebuilt, or every record copied into a new table that then takes the
    // old one's place. The cursor is closed afterwards.
    void RestructureTable(const TRestructureDefinition& definition);
    // Password, description, last auto-increment value and user versions
    // of the table (open cursor).
    void SetTableProperties(std::string_view password, std::string_view description, int32_t lastAutoInc,
                            uint16_t userMajor, uint16_t userMinor);
    // 100 divided by the session's progress steps (100 without steps).
    int GetProgressStep() const;

    // ---- Indexes and keys (cursorindexes.cpp) ----
    uint8_t IndexNumber() const { return indexNumber_; }
    const TIndexDesc& IndexDefinition() const { return *index_; }
    // Natural order: no index, or a primary index without fields.
    // Asked at every step: kept inline.
    bool IsNaturalOrder() const {
        return indexNumber_ == NaturalOrderIndex || (indexNumber_ == 0 && HasDefaultPrimaryIndex());
    }
    bool HasDefaultPrimaryIndex() const {
        if (!table_) return RemoteDefaultPrimaryIndex();
        return table_->NoPrimaryKey() || table_->IndexFile().Header().KeySize(0) == 0;
    }
    int GetKeyLength() const;
    // Makes index n current and keeps the cursor on its record.
    void SelectIndex(uint8_t n);
    // A walk in the current index kept to the stretch of keys a condition
    // on the index's first field allows (a top-level AND part: =, one-value
    // IN, a range, BETWEEN, IS NOT NULL), for a caller that tests every
    // record it gets itself. nullPasses says whether a part holds for a
    // record whose fields are all NULL (such a part gives no stretch: those
    // keys lie outside it). False, and no stretch, when no part gives one.
    // The stretch holds until ForgetWalkStretch or another index is chosen.
    bool KeepWalkToCondition(const TExpToken& condition,
                             const std::function<bool(const TExpToken& part)>& nullPasses);
    void ForgetWalkStretch() { givenStretchIndex_ = -1; }
    // By name (case-insensitive; empty is the primary index); 10022 unknown.
    void SetIndexName(std::string_view name);
    int GetIndexCount() const;
    bool IndexExists(std::string_view name) const;
    // Index n's stored definition (0 the primary index) without making it
    // current; a remote cursor answers from its copy of the index header.
    TIndexDesc GetIndexDefinition(uint8_t n) const;
    // The definition's key size is computed here. A unique index over
    // records that share a key is refused with 9729 (no record is deleted).
    void AddIndex(TIndexDesc definition);
    void DeleteIndex(std::string_view name);
    // Index n's stored definition (all of it, or only its name and fields)
    // through the table; the cursor takes it over when n is current.
    void SetIndexDefinition(uint8_t n, const TIndexDesc& definition);
    void SetIndexNameAndFields(uint8_t n, const TIndexDesc& definition);
    // The key of the current index for a record buffer (record id from it).
    void BuildKey(const uint8_t* record, uint8_t* key) const;
    std::vector<uint8_t> BuildKey(const uint8_t* record) const;
    // The key of the record in an index of that definition and those fields
    // (not the internal index).
    void BuildKeyOf(const TIndexDesc& index, const std::vector<TFieldDesc>& fields, const uint8_t* record,
                    uint8_t* key) const;
    // An index whose first field is the field (for a string field of either
    // case rule), or -1.
    int IndexStartingWith(uint16_t field) const;
    // The key of the current index's first field holding the value (in the
    // field's type; NULL gives the NULL key) and the length to compare.
    std::vector<uint8_t> FirstFieldKey(const TExpToken& value, int& length);
    // Key order of the current index.
    int CompareKeys(const uint8_t* a, const uint8_t* b, int length) const override;
    bool ComparesBytes() const override;
    bool KeyExists(const uint8_t* key);
    void InsertKey(const uint8_t* key, int32_t recordNumber);
    // InsertKey unless an equal key is there (then nothing changes): whether
    // it was inserted.
    bool InsertNewKey(const uint8_t* key, int32_t recordNumber);
    void DeleteKey(const uint8_t* key);
    void ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber);
    void RemoveKey(const uint8_t* key);

    // ---- Navigation (cursornavigate.cpp) ----
    void SetToBegin();
    void SetToEnd();
    // Moves n records; false when it ran out (the cursor then stands on the
    // last reachable record with the end flag set).
    bool MoveBy(int32_t n);
    bool SetToRecNo(int32_t n);
    int32_t GetRecNo();
    int32_t GetRecordCount();
    // Exact or, with nearest, the first key not below. With a range, a key
    // outside it goes to the range's first or last record (not found).
    bool GotoKey(const uint8_t* key, bool nearest);
    // The key built from a record buffer over the first fieldCount fields
    // (0: all), and over the first partialLength characters of the string
    // field after them; a partial match counts as found.
    bool FindKey(const uint8_t* record, int fieldCount, bool nearest, int partialLength = 0);
    // The same with the key built (key size bytes of the current index).
    bool FindBuiltKey(const uint8_t* key, int fieldCount, bool nearest, int partialLength = 0);
    // A range over the keys built from two buffers (over their first field
    // counts, 0: all fields).
    void SetRange(const uint8_t* startRecord, int startFields, const uint8_t* endRecord, int endFields);
    // The same with the keys built (key size bytes; nullptr: no bound).
    void SetBuiltRange(const uint8_t* startKey, int startFields, const uint8_t* endKey, int endFields);
    void ResetRange();
    bool RangeActive() const { return rangeActive_; }
    bool BeforeFirst() const { return bof_; }
    bool AfterLast() const { return eof_; }
    int32_t GetRecordNumber() const;

    // Opens every read operation (the change check) and ends it (the record
    // semaphore's read slot is given back).
    // Both ends are inline: most reads find an open cursor on a table
    // nothing changed since, under the ordinary change detection, and give
    // back no slot; everything else goes through the whole check.
    class TReadBracket {
    public:
        explicit TReadBracket(TDataCursor& cursor) : cursor_(cursor) {
            // A table without locks never counts as changed.
            const TDataSession* session = cursor_.Session();
            if (cursor_.open_ && cursor_.table_ && !(session && session->StrictChangeDetection()) &&
                (cursor_.IsLockless() || !cursor_.HasTableChanged()))
                return;
            cursor_.CheckForChanges();
        }
        // A cursor on a table without locks holds no read slot.
        ~TReadBracket() {
            if (cursor_.table_ && cursor_.IsLockless()) return;
            GiveBackSlot();
        }
        TReadBracket(const TReadBracket&) = delete;
        TReadBracket& operator=(const TReadBracket&) = delete;

    private:
        void GiveBackSlot() noexcept;
        TDataCursor& cursor_;
    };

    // ---- Fields and bookmarks (cursorfields.cpp) ----
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    uint16_t RecordSize() const { return recordSize_; }
    const TFieldDesc& FieldDescriptor(int n) const { return fields_.at(static_cast<size_t>(n - 1)); }
    // 1-based position of a field name (case-insensitive), 0 when none.
    int FieldNumber(std::string_view name) const;
    // Where the stored bytes of field n lie in the record; nullptr when
    // NULL. The auto-increment value is the record id (4 bytes).
    const uint8_t* FieldBytes(int n, const uint8_t* record) const {
        const TFieldDesc& f = FieldDescriptor(n);
        if (f.IsAutoInc()) return record + AutoIncFieldNullOffset;
        return record[f.NullOffset] != 0 ? record + f.NullOffset + 1u : nullptr;
    }
    // The stored bytes of field n (physical size); false when NULL.
    bool GetField(int n, const uint8_t* record, uint8_t* value) const {
        const TFieldDesc& f = FieldDescriptor(n);
        const size_t size = f.IsAutoInc() ? 4 : f.PhysicalSize;
        const uint8_t* bytes = f.IsAutoInc()                ? record + AutoIncFieldNullOffset
                               : record[f.NullOffset] != 0 ? record + f.NullOffset + 1u
                                                           : nullptr;
        if (bytes) std::memcpy(value, bytes, size);
        else std::memset(value, 0, size);
        return bytes != nullptr;
    }
    // Writes field n (value null: NULL). Strings are cut to the field's
    // size and trimmed; an empty string is stored as NULL.
    void PutField(int n, uint8_t* record, const void* value) const;
    std::string GetFieldString(int n, const uint8_t* record) const;
    void PutFieldString(int n, uint8_t* record, std::string_view text) const;
    int32_t GetFieldInt(int n, const uint8_t* record) const;
    void PutFieldInt(int n, uint8_t* record, int32_t value) const;
    std::vector<uint8_t> NewRecordBuffer() const { return std::vector<uint8_t>(recordSize_, 0); }
    TBookmark GetBookmark() const;
    // Back to the bookmark: its record, or (nearest) the one that took its
    // place in the order.
    void SetToBookmark(const TBookmark& bookmark);
    // Positions on the record the other cursor stands on.
    void SetToCursor(TDataCursor& other);

    // ---- Calculated fields (cursorcalc.cpp) ----
    // Replaces the cursor's field descriptors (open cursor): the table's
    // fields first, in their order and with their types and offsets (their
    // names and labels may differ), then calculated fields, each with the
    // expression tree that computes it (type-checked, its columns resolved
    // against the table's fields). Every calculated field is placed behind
    // the record, which grows by its physical size plus one. expressions
    // runs parallel to fields (null for the table's fields). Field checks:
    // 10038 for a bad or duplicate name, 10000 for a bad type or size, a
    // calculated BLOB, or table fields that are not the table's.
    void SetFieldDescriptors(std::vector<TFieldDesc> fields, std::vector<TExpTokenPtr> expressions);
    // SetFieldDescriptors, then every field gets its qualified name
    // ("<table>.<field>"), its number as origin field number and the
    // database's name, as a table cursor's fields get on opening.
    void QualifyFieldDescriptors(std::vector<TFieldDesc> fields, std::vector<TExpTokenPtr> expressions);
    // The table's fields as they are, each with its origin "<table>.<field>"
    // (both cut to 100 characters), its number as origin field number and
    // the database given: what SetFieldDescriptors does with copies of the
    // table's fields carrying these origins, without the copies. False (and
    // nothing changed) for a remote cursor or one with calculated fields.
    bool SetStoredFieldOrigins(std::string_view table, std::string_view database);
    // The same, where the cursor reads its table's whole list: it reads the
    // table's list so qualified instead, which the table keeps, unchanged,
    // for the next cursor asking with the same texts (a live result's cursor
    // on a table that rests between statements).
    bool ShareStoredFieldOrigins(std::string_view table, std::string_view database);
    // Fills the calculated fields of a record buffer (cursor record size)
    // from its stored fields, in the table's locale. Runs on every record
    // the cursor reads.
    void ComputeFieldValues(uint8_t* record);
    bool HasCalculatedFields() const { return storedFieldCount_ < fields_.size(); }
    // The expression of field n, or null for a stored field.
    const TExpToken* CalculatedExpression(int n) const;
    // The part of a record buffer the table stores.
    uint16_t StoredRecordSize() const { return storedSize_; }

    // ---- Locks (cursorlocks.cpp) ----
    void LockTableForWrite();
    void UnlockTableForWrite();
    // True when the check found the table changed and re-synchronised.
    bool LockRecordSemaphore() override;
    void UnlockRecordSemaphore();
    void LockCurrentRecord(int32_t n = 0);
    void UnlockCurrentRecord(int32_t n = 0);
    // The lock of the slot an append fills (on an open local cursor, under
    // the table's write lock): LockCurrentRecord(n), in fewer steps for a
    // record appended inside a transaction (then true: UnlockAppendedSlot
    // gives it up).
    bool LockAppendedSlot(int32_t n);
    void UnlockAppendedSlot(int32_t n);
    int32_t LockedRecord() const { return lockedRecord_; }
    // The table's write lock is held through this process (a remote cursor
    // asks its server: request 38).
    bool IsTableLocked();
    // Record n (0: the current one) is locked through a cursor of this
    // process (remote: of the server; request 39).
    bool IsRecordLocked(int32_t n = 0);
    void FlushChanges(bool index, bool data);
    int32_t CountConsecutiveRecords(int direction, int32_t limit) override;
    int32_t FollowingRecords(int direction, int32_t limit, int32_t* out) override;

    // ---- Records (cursorrecords.cpp) ----
    // Today's day number and the milliseconds since midnight, for the
    // default and limit words CURRENT_DATE, CURRENT_TIME and
    // CURRENT_TIMESTAMP; local time unless set.
    using TClock = std::function<void(int32_t& dayNumber, int32_t& msecs)>;
    TClock Clock;
    static void CurrentDateTime(int32_t& dayNumber, int32_t& msecs);
    // Clears the buffer and writes every field's default value.
    void InitRecord(uint8_t* record) const;
    // Required fields (9732), minimum (9730) and maximum (9731) values.
    void ValidateRecord(const uint8_t* record) const;
    // Whether a stored value (the bytes behind the NULL flag) keeps within a
    // minimum or maximum text; types without an order always do.
    bool CheckFieldLimit(std::string_view limit, bool maximum, const TFieldDesc& field, const uint8_t* value) const;
    // 0, or 8705 / 8706 / 8709 (the buffer is then cleared). With lock the
    // record is locked for an edit; a buffer that differs from the record in
    // the table raises 8708.
    int GetCurrentRecord(uint8_t* record, bool lock = false);
    int GetNextRecord(uint8_t* record);
    // GetNextRecord for a walk whose caller holds the table's read lock from
    // the walk's first record on and reads no record at its end: a step that
    // finds nothing after the current record leaves that record as it was
    // read instead of reading it again.
    int GetNextRecordOfWalk(uint8_t* record);
    // SetToBegin and GetNextRecord in one: onto the first record (0) or
    // KORUND_EOF when there is none, with one placement instead of two.
    int GetFirstRecord(uint8_t* record);
    int GetPriorRecord(uint8_t* record);
    // What the cursor last read of its current record.
    const std::vector<uint8_t>& CurrentRecordBuffer() const { return current_; }
    void AppendRecord(uint8_t* record, bool reposition = true);
    // count records one behind the other (RecordSize() apart), each
    // appended as AppendRecord(record, /*reposition=*/false) appends it; a
    // failure stops at the record that failed.
    void AppendRecords(uint8_t* records, int32_t count);
    void ModifyRecord(uint8_t* record, bool releaseLock = true, bool reposition = true);
    void DeleteRecord(const uint8_t* record, bool reposition = true);
    void CancelRecord();
    // count records into buffers one behind the other (record size apart);
    // the result of the first failure, count set to the records read.
    int ReadRecordBlock(int32_t& count, uint8_t* buffers);
    // Steps on as GetNextRecord does, under one change check, until a record
    // the test accepts (given the record's RecordSize() bytes, valid only
    // during the call), at most `most` records: rsFound with the cursor on
    // it and its image in record; rsEnd behind the last record; rsSearched
    // when `most` records were passed, the cursor on the last of them.
    enum TRecordSearch { rsFound, rsSearched, rsEnd };
    TRecordSearch NextRecordWhere(const std::function<bool(const uint8_t*)>& test, int32_t most, uint8_t* record);
    // The current record as a new record (BLOBs copied as new values); 8709
    // without a current record.
    int CloneCurrentRecord(uint8_t* record);
    // Appended records keep the record ids (auto-increment values) they
    // carry; only for tables with an auto-increment field.
    void SetSuppressAutoInc(bool value);
    // The changes of a table only this cursor uses (a temporary SQL result)
    // are written when it closes instead of after every change.
    void SetDeferFlush(bool value) { deferFlush_ = value; }
    // While set, the internal keys of records appended to fresh slots are
    // kept aside; they go into the internal index in one pass when it is
    // cleared, and before any other change, sort or emptying of the table
    // (a result filled row by row then builds that index level by level).
    void SetDeferInternalKeys(bool value);
    bool SuppressAutoInc() const { return suppressAutoInc_; }
    // A walk that deletes many records inside a transaction: between Begin
    // and End, DeleteRecord leaves the index keys of the records it frees
    // aside; each index then loses them in one pass in key order (a leaf at
    // a time), before any search of an index and at the latest at End. Only
    // this cursor may use the table's indexes meanwhile. Nothing is kept
    // aside outside a transaction, remotely, or with a text index.
    void BeginDeleteBatch();
    void EndDeleteBatch();
    // The keys left aside out of the indexes now.
    void ApplyPendingKeys();

    // ---- BLOBs (cursorblobs.cpp) ----
    // Result codes: 0, 10753 not a BLOB field, 10030 no open BLOB of this
    // cursor, 9998 a foreign handle, 9494 too many open, 8711 a read past
    // the end (with the bytes there are). The record buffer holds the
    // handle while the BLOB is open; appending or changing the record
    // stores every changed one.
    static constexpr size_t MaxOpenBlobs = 128;
    int OpenBlob(int field, uint8_t* record, int32_t& size, bool releaseWithOperation = false, uint8_t mode = 2);
    int FreeBlob(int field, uint8_t* record);
    int ReadBlob(int field, const uint8_t* record, int32_t& count, int32_t length, uint8_t* dest, int32_t offset);
    int WriteBlob(int field, uint8_t* record, int32_t length, const uint8_t* source, int32_t offset);
    int TruncateBlob(int field, uint8_t* record, int32_t length);
    int GetBlobSize(int field, const uint8_t* record, int32_t& size);
    // A remote cursor also asks its server to free them unless noRequest.
    void FreeAllBlobs(bool all, bool noRequest = false);

    // ---- Text index (cursortext.cpp, textsearch.cpp) ----
    // Whether every search word occurs among the words of the text (a word
    // ending in "*" by its beginning; stop words are ignored), and how often
    // they occur together.
    bool TextSearch(uint16_t field, std::string_view search, std::string_view text);
    int32_t TextOccurs(uint16_t field, std::string_view search, std::string_view text);
    // The words of a text split with the table's parameters, each with its
    // count (at most 65535) as the item's integer object; sorted in the
    // table's locale, ignoring case. With wildcards "*" is a word character.
    void ExtractTextWords(std::string_view text, bool wildcards, TLanguageStringList& words);
    bool IsTextIndexField(int n) const;
    // The table's text-index parameters (loaded once per open cursor).
    const TTextIndexParams& TextIndexParams();
    bool IsTextIndexStopWord(std::string_view word);
    // Replaces them; closing the cursor stores them in the index file.
    void SetTextIndexParams(const TTextIndexParams& params);

    // ---- Filters (filter.cpp) ----
    static constexpr size_t MaxFilters = 64;
    // Rebuilds of the record sets that another user's changes may start
    // again before the rebuild gives up with 10249.
    static constexpr int MaxRebuildAttempts = 32;
    // A filter from a text (parsed, checked and prepared for this table), an
    // expression tree (SQL; owned when ownsExpression) or, with neither, the
    // call-back. 9482 beyond 64 filters, 10051 for a bad text or no
    // condition at all. The new filter is inactive.
    TFilter* AddFilter(void* callbackData, std::optional<std::string_view> text, bool noPartialCompare,
                       bool caseInsensitive, bool largeSetRules, bool estimateCounts, bool afterOthers,
                       TFilterCallback callback = {}, bool ownsExpression = false, TExpToken* expression = nullptr);
    // nullptr: every filter. 10050 for a filter not of this cursor.
    void DropFilter(TFilter* filter);
    void ActivateFilter(TFilter* filter);
    void DeactivateFilter(TFilter* filter);
    // A new tree for an active filter (10050 otherwise); nullptr does nothing.
    void SetFilterExpression(TExpToken* expression, TFilter* filter);
    const std::vector<std::unique_ptr<TFilter>>& Filters() const { return filters_; }
    // How far indexes compute the filter (TOptimizeLevel); a remote cursor
    // asks its server and keeps the answer (request 74).
    uint8_t GetFilterOptimizeLevel(TFilter& filter);
    // The node's level (TOptimizeLevel); sets OptimizeLevel, OptimizeFlag,
    // EstimatedCount and EstimatedCost of the node and its operands.
    uint8_t OptimizeFilter(TExpToken& node, bool estimate, bool largeSet);
    // Puts the cheapest, most index-friendly condition of each AND chain
    // first.
    void OrderFilterConditions(TExpToken& root);
    void RebuildAllFilters();
    void RebuildFilter(TFilter& filter);
    void BuildVisibleRecordSet();
    void UpdateRecordSetMode();
    // Some filter is active: navigation walks the visible set.
    bool RecordSetMode() const { return recordSetMode_; }
    const TRecordsBitmap& VisibleRecordSet() const { return visible_; }
    int32_t VisibleRecordCount() const { return visibleCount_; }
    // After record n was written / deleted by this cursor.
    void RecordSetAdd(int32_t n, const uint8_t* record);
    void RecordSetRemove(int32_t n);
    // The current record and the visible records that follow it (direction
    // 1) or precede it without a gap, at most count.
    int32_t CountVisibleRun(int32_t count, int direction);
    // An SQL query's source table (not a query result): the large-set rule
    // of the optimiser may apply.
    bool IsQuerySource = false;
    // The result of an SQL statement; a remote one is neither closed nor
    // freed by request (the server's statement owns it).
    bool IsQueryResult = false;

    // ---- Record sets from indexes (filterindex.cpp) ----
    // The record numbers of the keys of index `index` in the range (the set
    // holds exactly those, sized to the slot count); retry is set when the
    // table changed while the index was read.
    void RangeIntoBitmap(uint8_t index, const TKeyRange& range, bool& retry, TRecordsBitmap& set);
    // The number of keys in the range (indexes keeping counts), else -1.
    int32_t CountKeysInRange(uint8_t index, const TKeyRange& range, bool& retry);

    // ---- Remote sessions (cursorremote.cpp) ----
    // The session is remote: every operation is a request to the server,
    // which keeps the real cursor. Asked by most operations: kept inline.
    bool IsRemote() const {
        const TDataSession* session = Session();
        return session && session->IsRemote();
    }
    // Records a remote cursor asks for per GetNextRecord / GetPriorRecord
    // request (at least 1).
    int32_t ReadAheadCount = 1;
    int32_t ServerHandle() const;
    // The header of the last request sent (not kept for every code).
    std::array<uint8_t, 10> LastRequestHeader() const;
    // The session's request channel.
    void CheckConnected();
    void SetRequestCode(uint16_t code);
    void BeginRequest();
    void WriteRequestData(const void* data, size_t n);
    void FinishRequest();
    int32_t ReadReplyData(void* target, size_t capacity);
    void CheckReplyError();
    uint16_t GetReplyCode() const;
    // Transmits and receives; a failure of either reconnects the session
    // and sends the request once more, a second failure passes on.
    void SendRequest();
    void TransmitRequest();
    // Reads replies, serving the server's call-backs, until one that is no
    // call-back.
    void ReceiveReply();
    // The current reply's unread items into the reply block.
    void CacheReplyBlock();
    // The next item of the reply block (15002 when it runs past the end).
    std::string_view ReadBlockItem();
    void SkipBlockItem();
    size_t BlockBytesLeft() const;
    // The cursor state from the reply block.
    void ReadCursorState();
    // A server cursor that a remote statement made, as the current reply
    // describes it: its handle, table name and the exclusive, in-memory,
    // temporary, query-result and query-source flags. A closed cursor then
    // takes it as its server cursor (Open sends no create request).
    struct TServerCursorInfo {
        int32_t Handle = 0;
        std::string TableName;
        bool Exclusive = false;
        bool InMemory = false;
        bool Temporary = false;
        bool QueryResult = false;
        bool QuerySource = false;
    };
    static TServerCursorInfo ReadCursorInfo(TRemoteClient& client);
    // The index the server's cursor is on, from the reply block (after a
    // statement's execution, which may have chosen another order).
    void ReadIndexNumber();
    void TakeServerCursor(const TServerCursorInfo& info);
    // The field descriptors of a live remote result from the reply block
    // (an open cursor): the count, then each descriptor, a calculated one
    // followed by its expression tree (from server 3.08); installed as
    // they are or, qualified, as QualifyFieldDescriptors does.
    void ReadFieldDescriptors(bool qualify);

private:
    // What new origins of the stored fields leave: the cursor as after new
    // descriptors.
    void AfterStoredFieldOrigins();
    friend class TCursorIndexScope;
    friend class TFilter;

    // cursortext.cpp
    bool HasTextIndex() const;
    void LoadTextIndexParams();
    // Stores changed parameters (on closing).
    void WriteTextIndexParams();
    std::vector<uint8_t> TextIndexKey(int field, std::string_view word, int32_t recordId) const;
    // Keys of the words of one field's text that are no stop words.
    void AddWordsToTextIndex(uint16_t field, std::string_view text, int32_t recordNumber, int32_t recordId);
    void RemoveWordsFromTextIndex(uint16_t field, std::string_view text, int32_t recordId);
    // Removes the old words and inserts the new ones; under one record id the
    // words both texts hold stay. Whether a key was removed or inserted.
    bool ReplaceWordsInTextIndex(uint16_t field, std::string_view newText, int32_t recordNumber,
                                 int32_t oldRecordId, int32_t newRecordId, std::string_view oldText);
    struct TFieldText {
        std::string Text;
        bool Present = false;      // not NULL
        bool OpenChanged = false;  // an open BLOB that was written
    };
    // A string field's value or a memo's content (stored: as the table
    // holds it, or an open BLOB's copy from its opening; otherwise an open
    // BLOB's new content).
    TFieldText TextOfField(int field, const uint8_t* record, bool stored);
    // The words of a record appended (its buffer), of a stored record (the
    // index rebuild of a restructure), of a changed record (new buffer,
    // current image: whether any key changed) and of a deleted record.
    void AddTextIndexEntries(const uint8_t* record, int32_t recordNumber);
    void AddStoredTextIndexEntries(const uint8_t* image, int32_t recordNumber);
    bool UpdateTextIndexEntries(const uint8_t* record, const uint8_t* image);
    void RemoveTextIndexEntries(const uint8_t* image);

    // cursorblobs.cpp
    uint8_t* BlobField(int field, uint8_t* record) const;
    TBlobBuffer* OpenBlobOf(int field, const uint8_t* record) const;
    int32_t HandleOf(const TBlobBuffer& blob) const;
    void PutBlobHandle(TBlobBuffer& blob, uint8_t* record) const;
    // Writes the changed open BLOBs and puts every open one's block
    // reference into the record; whether anything was written.
    bool StoreRecordBlobs(uint8_t* record);
    void FreeRecordBlobsOf(const uint8_t* record);

    [[noreturn]] void Raise(uint16_t code, std::string_view field = {}, std::string_view index = {}) const;
    void RequireClosed() const;
    void RequireOpen() const;
    void RequireExclusive() const;
    void RequireWritable() const;
    bool IsLockless() const { return noLock_ || !table_ || table_->IsNoLock(); }
    TLockProtocol Protocol() const;

    // cursortables.cpp
    // The checks of a new table's definition; names are trimmed, key sizes
    // and the text index's field count set.
    void CheckTableDefinition(TTableDefinition& definition, const TFormatOptions& format) const;
    // Names, types, sizes and value texts of field definitions; names are
    // trimmed and fields numbered by position. A calculated field (one with
    // an expression) is refused unless allowed.
    void CheckFieldDefinitions(std::vector<TFieldDesc>& fields, const std::vector<bool>& calculated,
                               bool calculatedAllowed) const;
    void RenameFiles(std::string_view newName, bool backup);
    // cursorrestructure.cpp
    struct TRestructureRun;
    void RestructureDefinitions(const TTableDefinition& definition, int32_t lastAutoInc);
    // restorable: the index file is backed up first and put back when the
    // rebuild stops or fails (a new table that goes then needs none).
    bool RebuildIndexes(const TTableDefinition& definition, const TTextIndexParams& params, int32_t lastAutoInc,
                        const TRestructureDefinition& request, TRestructureRun& run, bool restorable = true);
    bool CopyIntoNewTable(const TTableDefinition& definition, const std::vector<uint16_t>& origin,
                          const TTextIndexParams& params, int32_t lastAutoInc, const TRestructureDefinition& request,
                          TRestructureRun& run);
    // Deletes a stored record while indexes are rebuilt: its keys leave the
    // indexes that hold them (not those being rebuilt), its BLOBs and words
    // go, its slot is freed.
    void RemoveRecordFromIndexes(int32_t recordNumber, const std::vector<uint8_t>& rebuilt, bool textRebuilt);
    // cursoropen.cpp
    void CheckPassword();
    // Takes the table the directory opened for this cursor (its count
    // taken) and sets the cursor up on it. A table just made by this cursor
    // (madeNow) holds no record yet and its headers are its own; another has
    // its headers verified against the files.
    void AttachTable(TDataTable* table, bool madeNow);
    // cursortables.cpp: the new table, left open by one count for the
    // caller (none on a remote session).
    TDataTable* CreateOpenTable(TTableDefinition&& definition, bool overwrite, const TFormatOptions& format,
                                const TTextIndexOptions& textIndex, bool temporary);
    // Copies of the filters (flags, state, handles) for a clone.
    void CopyFiltersInto(TDataCursor& clone) const;
    // The password must be among the session's; the call-back may add it.
    void RequirePassword(const std::string& password);
    void LoadDescriptors();
    // A field of the table's own by its number (as the filters' columns
    // have it).
    const TFieldDesc& StoredField(uint16_t fieldNo) const {
        const size_t n = fieldNo - 1u;
        if (n >= storedFieldCount_) throw std::out_of_range("TDataCursor::StoredField");
        return fields_[n];
    }
    void RebuildInternalIndex();
    // The internal index's keys from the records (the tree is empty).
    void FillInternalIndex();
    // The internal index of a table whose slots 1..n hold live records with
    // the record ids 1..n (as a sort leaves them), made without reading them.
    void PutSortedInternalKeys();
    // direction: 1 forward, -1 backward (the read-ahead of a cache miss).
    void LoadCurrentRecord(int direction = 1);
    // The same for record n (the current one).
    // single: the one record only (a seek that lands on it), no read-ahead.
    void LoadRecord(int32_t n, int direction, bool single = false);
    // The record a positioning by key landed on, read alone.
    void LoadLandedRecord() { LoadRecord(GetRecordNumber(), 1, /*single=*/true); }
    // GetNextRecord (1) and GetPriorRecord (-1).
    int StepRecord(int direction, uint8_t* record);
    int StepRecordInBracket(int direction, uint8_t* record, bool reloadUnmoved = true);
    // MoveBy inside the caller's read bracket; without reloadUnmoved a step
    // that stays on the current record does not read it again.
    bool StepBy(int32_t n, bool reloadUnmoved = true);
    // cursorrecords.cpp: appends of a filled result straight into its data
    // file's fill (see TDataFile::CanFill).
    bool CanFillAppend();
    void FillAppend(uint8_t* record, bool reposition);
    // FillAppend for count records one behind the other (recordSize_ bytes
    // apart) at once; false, with nothing done, where the appends go one by
    // one (the cursor shows a record set, holds BLOBs, or the record ids
    // would reach their end).
    bool FillAppendRun(uint8_t* records, int32_t count);
    // The appended record in slot becomes the current one (current_ holds
    // it); with reposition the cursor takes its place in the order.
    void TakeAppended(int32_t slot, bool reposition);
    // cursorindexes.cpp
    void SetCurrentIndex(uint8_t n);
    void LoadIndexDefinition();
    // A field of the current index compares by the locale or descends.
    bool HasOrderedFields() const;
    TBTree Tree();
    // A key into the internal index whatever the current index is: its keys
    // are in the order of their bytes, so the current index need not switch
    // there and back for it.
    void InsertInternalKey(const uint8_t* key, int32_t recordNumber);
    void DiscardAfterFailure();
    // An exclusive table keeps appends and modifications in its caches until
    // it is flushed or closed. A change that can fail half way (whose failure drops the
    // caches) writes what they hold first, so that it takes back no more
    // than itself (cursorlocks.cpp).
    bool KeepsChangeCached() const;
    void WriteCachedChanges();
    // The index slots of a table in one piece (no heap): at most one per
    // slot number.
    struct TIndexSlots {
        std::array<uint8_t, 256> Slots;
        size_t Count = 0;
        void push_back(uint8_t slot) { Slots[Count++] = slot; }
        size_t size() const { return Count; }
        uint8_t operator[](size_t i) const { return Slots[i]; }
        const uint8_t* begin() const { return Slots.data(); }
        const uint8_t* end() const { return Slots.data() + Count; }
    };
    // The indexes every record is kept in (0 only with a primary key).
    TIndexSlots MaintainedIndexes() const;
    std::vector<uint8_t> InternalKey(uint8_t status, int32_t recordId) const;
    // The same key written into SysDeletedKeySize bytes at key.
    static void PutInternalKey(uint8_t status, int32_t recordId, uint8_t* key);
    // The internal key of a new record in slot, kept aside until the
    // internal index is needed.
    void KeepInternalKey(const uint8_t* key, int32_t slot);
    // KeepInternalKey for count records one behind the other, stride bytes
    // apart (status and id in place), in slots first, first + 1, ...
    void KeepInternalKeys(const uint8_t* records, size_t stride, int32_t count, int32_t first);
    int KeyLengthOfFields(int fieldCount) const;
    // cursornavigate.cpp
    void SetEmpty();
    bool GoFirst();
    bool GoLast();
    bool InRange(const uint8_t* key) const;
    void TakePosition(const TTreePosition& at);
    // The same, the leaf swapped in: at is left with the one the cursor had.
    void TakePositionOver(TTreePosition& at);
    // On the entry a search reached, or the range's first or last entry
    // when it lies outside the range; the record is loaded.
    // The leaf of at is taken (at is left with another).
    void PlaceNear(TTreePosition& at, bool there);
    void RefreshPosition() {
        if (!IsNaturalOrder() && position_.OnEntry() && positionCounter_ != table_->IndexChangeCounter())
            RefreshStalePosition();
    }
    void RefreshStalePosition();
    bool SeekInOrder(const uint8_t* key, int length, TTreePosition& at);
    void ComputeRangeBounds();
    // The range's ordinals are computed again; in record-set mode every set.
    void RefreshRecordSets();
    void Reposition();
    int32_t NaturalCount();
    bool NaturalStep(int direction);
    // Slot n's image from the cursor's block of slots (read again, from n
    // on in the direction, when it does not hold n or the table changed
    // since); HeldSlot only when the block holds it, else nullptr. A read
    // takes at most `most` slots (0: no limit of the caller's).
    const uint8_t* SlotImage(int32_t n, int direction, int32_t most = 0);
    // In index order: record n's image when its entry (the current one)
    // starts a run of entries that name consecutive slots and n is not in
    // the record cache; the run comes in as one block of slots. Else nullptr.
    const uint8_t* IndexRunImage(int32_t n, int direction);
    // In natural order over the visible records of a record set: record n's
    // image when at least a few visible ones lie close together from n on
    // and n is not in the record cache; they come in as a block of slots.
    // Else nullptr.
    const uint8_t* VisibleRunImage(int32_t n, int direction);
    // Slots between two visible records (4 KB) up to which they count as
    // lying close together.
    int32_t VisibleGap() const { return std::max<int32_t>(1, 4096 / std::max<int32_t>(1, storedSize_)); }
    // Before the first step of a walk over a table whose fill holds every
    // slot: the block takes the slots that step's read would take, from the
    // fill (see TDataFile::TakeFilledSlots).
    void HoldFilledSlots();
    const uint8_t* HeldSlot(int32_t n) const {
        return slots_.Holds(n) && slots_.LocalChanges() == table_->LocalChanges() ? slots_.Slot(n) : nullptr;
    }
    bool IsActiveSlot(int32_t n, int direction = 1);
    // In natural order: the image of the record the next forward step goes
    // to (the next visible one over a record set) when the cursor's block
    // of slots holds it, n set to its number; else nullptr (also before the
    // first and past the last record).
    const uint8_t* NextHeldRecord(int32_t& n);
    // The same for the first step from before the first record (then the
    // cursor stands there as after that step's start), else nullptr.
    const uint8_t* FirstHeldRecord(int32_t& n);
    // Record n is in the visible set (always outside record-set mode).
    bool IsVisible(int32_t n) const { return !recordSetMode_ || visible_.GetBit(n); }
    // In index order: from the current entry to the nearest visible one
    // within the range, first in the given direction, then (both) in the
    // other; false when there is none (the position is then unchanged).
    bool SettleOnVisible(int direction, bool both);
    // One entry on in index order within the range: Moved or End.
    bool StepEntry(int direction);
    // A forward walk in index order past the end of its leaf: the next leaf
    // from those read ahead, when nothing changed the index since.
    bool TakeLeafAhead();
    void ReadLeavesAhead();
    // walkbound.cpp: in record-set mode, the keys of the current index
    // outside which no record is visible (nullptr: the whole index), taken
    // from a filter condition on the index's first field; computed again
    // after the sets were built or the index changed.
    const TKeyRange* WalkBound();
    // The key lies beyond that stretch in the direction of a walk.
    bool PastWalkBound(const uint8_t* key, int direction);
    // How many entries of the leaf copy, from the current one on in the
    // direction (at most limit), lie within the range and the stretch.
    int32_t EntriesWithinWalk(int direction, int32_t limit);
    bool FindWalkBound(TKeyRange& bound);
    // The stretch of the first top-level AND part of the tree that bounds
    // the current index (see KeepWalkToCondition).
    bool FindConditionStretch(const TExpToken& tree, const std::function<bool(const TExpToken&)>& nullPasses,
                              TKeyRange& bound);
    void ForgetWalkBound() { walkBoundIndex_ = -1; }
    // From an entry before the stretch (behind it, going back) onto its
    // first (last) entry: Moved; NoneThere when the index holds no entry of
    // it in that direction; Stayed when the entry is not outside.
    enum class TWalkJump { Stayed, Moved, NoneThere };
    TWalkJump JumpIntoWalkBound(int direction);
    // After a re-synchronisation: sets and position again.
    void Resynchronise(const TBookmark& mark);
    // Close and CloseBeforeFree (freedNext: the state kept for a new opening
    // is left to the destructor).
    void Shut(bool discard, bool freedNext);
    // cursorremote.cpp
    TRemoteClient& Client() const;
    void EnsureServerCursor();
    void RemoteOpen();
    void RemoteClose();
    void RemoteDestroy();
    // The table's data header from the server (request 45).
    TDataHeader RemoteGetTableHeader();
    // The server cursor reads its table again (request 33).
    void RemoteRefresh();
    // A request that starts with the handle and, with position, the current
    // key and the flags.
    void BeginCursorRequest(uint16_t code, bool position);
    void SendCursorRequest();
    void RemoteNavigate(uint16_t code, const int32_t* ordinal);
    int RemoteGetCurrentRecord(uint8_t* record, bool lock);
    int RemoteStep(int direction, uint8_t* record);
    // One record of a record block: result, cursor state, record.
    int TakeBlockRecord(uint8_t* record);
    bool RemoteDefaultPrimaryIndex() const;
    int32_t RemoteRecordCount() const;
    bool RemoteFindKey(const std::vector<uint8_t>& key, int fieldCount, bool nearest, int partialLength);
    void RemoteSetIndexName(std::string_view name);
    // The definition of the current index from the table's index header.
    void LoadRemoteIndex(uint8_t n);
    // Append, modify (with its release flag) and delete; stored (when
    // given) takes the BLOB references of the record the server stored.
    void RemoteWriteRecord(uint16_t code, const uint8_t* record, std::optional<bool> release, bool reposition,
                           uint8_t* stored);
    // cursorremoteblobs.cpp
    bool RemoteHasBlobFields() const;
    // The record with the server's handles in place of the open BLOBs'.
    std::vector<uint8_t> ServerRecordImage(const uint8_t* record) const;
    // The server opens the BLOB too: its handle and the content.
    int RemoteOpenBlob(TBlobBuffer& blob, const uint8_t* record);
    // Servers before 3.11 keep the open BLOBs: each operation is a request
    // and the record buffer comes back with the server's handle
    // (cursorremoteblobops.cpp).
    bool ServerKeepsBlobs() const;
    int ServerOpenBlob(int field, uint8_t* record, uint8_t mode, bool releaseWithOperation);
    int ServerFreeBlob(int field, uint8_t* record);
    int ServerReadBlob(int field, const uint8_t* record, int32_t& count, int32_t length, uint8_t* dest,
                       int32_t offset);
    int ServerWriteBlob(int field, uint8_t* record, int32_t length, const uint8_t* source, int32_t offset);
    int ServerTruncateBlob(int field, uint8_t* record, int32_t length);
    int ServerBlobSize(int field, const uint8_t* record, int32_t& size);
    // A BLOB request's first items: handle, field number, record buffer.
    void BeginServerBlobRequest(uint16_t code, int field, const uint8_t* record);
    // The record buffer of a reply into the caller's.
    void TakeServerRecord(uint8_t* record);
    int RemoteFreeBlob(TBlobBuffer& blob, const uint8_t* record);
    void RemoteFreeAllBlobs(bool all);
    // The changed open BLOBs into the request of a record operation.
    void WriteRemoteBlobs();
    // The BLOB references of the record the server stored.
    void TakeRemoteBlobReferences(uint8_t* record);
    int RemoteReadRecordBlock(int32_t& count, uint8_t* buffers);
    void RemoteCancelRecord();
    void RemoteUnlockRecord(int32_t n);
    // The table's write lock and the record semaphore (40, 41, 43, 44).
    bool RemoteLockRequest(uint16_t code);
    void RemoteFlushChanges(bool index, bool data);
    void RemoteSuppressAutoInc(bool value);
    // cursorremotemoves.cpp
    // The current key of the last cursor state.
    std::vector<uint8_t> RemoteKey() const;
    // A position in the wire form: key length bytes.
    std::vector<uint8_t> WireKey(const std::vector<uint8_t>& key) const;
    void RemoteSetRange(const std::vector<uint8_t>& start, int startFields, const std::vector<uint8_t>& end,
                        int endFields);
    void RemoteResetRange();
    bool RemoteMoveBy(int32_t n);
    void RemoteSetToBookmark(const TBookmark& mark);
    void RemoteSetToCursor(TDataCursor& other);
    int RemoteCloneCurrentRecord(uint8_t* record);
    // The server clones its cursor; the clone here copies this one's state.
    std::unique_ptr<TDataCursor> RemoteCloneCursor();
    // cursorremotetables.cpp
    // The definition items that creating and restructuring share.
    void WriteTableDefinition(const TTableDefinition& def, const TTextIndexOptions& textIndex);
    void RemoteCreateTable(const TTableDefinition& def, bool overwrite, bool primaryOptional,
                           const TTextIndexOptions& textIndex);
    void RemoteRestructureTable(const TRestructureDefinition& request);
    // Delete (53) or rename (54) the table the cursor names.
    void RemoteDropTable(uint16_t code, std::string_view newName);
    // Requests 38 and 39: the answer byte.
    bool RemoteLockQuery(uint16_t code, int32_t n);
    void RemoteEmptyTable();
    void RemoteAddIndex(const TIndexDesc& definition);
    void RemoteDeleteIndex(std::string_view name);
    // The index header that follows a reply's cursor state, when there is one.
    void ReloadRemoteIndexes();
    void RemoteLoadTextIndexParams(TTextIndexParams& params);
    // cursorremotefilters.cpp
    // Registers a new filter with the server: its handle (and level).
    void RemoteAddFilter(TFilter& filter);
    // Drop, activate or deactivate one filter (nullptr: every filter).
    void RemoteFilterRequest(uint16_t code, TFilter* filter);
    // filter.cpp
    void RequireFilter(const TFilter* filter, bool activeOnly) const;
    void RebuildSets(TFilter* only);
    void RebuildSetsOnce(TFilter* only, bool& retry);
    void NormalizeComparisonSides(TExpToken& root);
    TRecordColumns& FilterColumns();
    static void LoadFilterColumnCallback(void* owner, const uint8_t* record, TExpToken& column);
    void LoadFilterColumn(const uint8_t* record, TExpToken& column);
    // filterindex.cpp
    // The index whose first field is the field (a string field's index with
    // the wanted case rule unless any case will do), or -1.
    int FindIndexForField(uint16_t field, bool caseInsensitive, bool anyCase) const;
    bool SelectIndexForField(uint16_t field, bool caseInsensitive, bool anyCase);
    // What an index can answer of a condition node; false when none can.
    bool AnalyseIndexCondition(const TExpToken& node, TIndexCondition& condition) const;
    void IndexConditionIntoBitmap(TFilter& filter, const TIndexCondition& condition, const TExpToken& node,
                                  bool& retry, TRecordsBitmap& set);
    // The field and the search words of a TEXTSEARCH condition that the
    // text index answers exactly as the evaluator does: TEXTSEARCH(...) =
    // TRUE on a field of the text index, with at least one search word and
    // no stop word and no star among them. False otherwise.
    bool AnalyseTextCondition(const TExpToken& node, uint16_t& field, std::vector<std::string>& words);
    // The records whose field holds every word, from the text index.
    void TextSearchIntoBitmap(uint16_t field, const std::vector<std::string>& words, bool& retry,
                              TRecordsBitmap& set);
    // The key ranges (in value order) of the records with a value that
    // satisfy the condition's positive form.
    std::vector<TKeyRange> ConditionRanges(const TIndexCondition& condition);
    TKeyBound FieldKeyBound(const TExpToken* value, int length, bool inclusive);
    // The same into a bound whose key room is kept.
    void FieldKeyBoundInto(const TExpToken* value, int length, bool inclusive, TKeyBound& bound);
    void CurrentRangeIntoBitmap(const TKeyRange& range, bool& retry, TRecordsBitmap& set, bool complement);
    int32_t CurrentCountKeysInRange(const TKeyRange& range, bool& retry);
    int32_t EstimateKeyCount(const TIndexCondition& condition);
    bool CurrentIndexDescending() const;
    void BuildRangeRecordSet(bool& retry);
    void BuildActiveRecordSet(bool& retry);
    // Reads the records of the set (mode 10) or every record (any other
    // mode) and clears the bits of those that fail the filter's call-back
    // (expression none) or the expression.
    void ScanIntoBitmap(TRecordsBitmap& set, const TExpToken* expression, bool& retry, TFilter& filter,
                        uint8_t mode);
    bool TestRecordForFilter(const uint8_t* record, int32_t n, TFilter& filter, const TExpToken* expression);
    // cursorcalc.cpp
    static void CalcColumnCallback(void* owner, const uint8_t* record, TExpToken& column);
    void StoreCalculatedValue(int n, const TExpToken& value, uint8_t* record) const;
    // cursorfields.cpp
    const uint8_t* FieldValuePtr(const TFieldDesc& f, const uint8_t* record) const;
    // Stores a string field's text, cut to the stored size, trailing blanks
    // trimmed; an empty text is NULL.
    static void PutStringValue(const TFieldDesc& f, uint8_t* record, std::string_view text);

    TDataDirectory* database_;
    TDataTable* table_ = nullptr;
    std::string tableName_;
    bool open_ = false;
    bool exclusive_ = false;
    bool readOnly_ = false;
    bool inMemory_ = false;
    bool temporary_ = false;
    bool openBeforeFirst_ = false;
    bool deferWake_ = false;
    bool noLock_ = false;
    std::array<int32_t, 3> counters_{};

    TCursorFieldList fields_;
    uint16_t recordSize_ = 0;
    // The table's own fields and record size (calculated fields follow).
    size_t storedFieldCount_ = 0;
    uint16_t storedSize_ = 0;
    // Parallel to fields_: the expression of each calculated field.
    std::vector<TExpTokenPtr> calcExpressions_;
    bool computing_ = false;
    bool loadingColumn_ = false;
    uint16_t languageId_ = 0;
    uint16_t sortId_ = 0;

    uint8_t indexNumber_ = NaturalOrderIndex;
    // The current index's definition: a kept entry's (loadedIndexes_) or
    // the one a server gave (remoteIndex_); switching indexes copies none.
    const TIndexDesc* index_ = &remoteIndex_;
    TIndexDesc remoteIndex_;
    std::vector<TFieldDesc> indexFields_;
    TIndexPath path_;

    // Position: index order keeps the leaf copy; natural order the record
    // number. Sequence: 1-based ordinal in the current order.
    TTreePosition position_;
    // The leaf room the seeks of GoFirst, GoLast and the key searches work
    // in (TSparePosition): after a seek it holds the leaf the cursor had.
    TTreePosition spareSeek_;
    // Leaves that follow the current one, read under the change check of
    // the read before them (a shared table's walk forward in index order:
    // one lock and one look at the headers for several leaves). Good while
    // the index's change counter stays as it was when they were read.
    std::vector<std::unique_ptr<TPage>> leavesAhead_;
    size_t leavesAheadCount_ = 0;
    size_t leafAheadNext_ = 0;
    int32_t leavesAheadCounter_ = 0;
    uint8_t leavesAheadIndex_ = 0;
    int leafSteps_ = 0;  // leaves stepped onto in a row by a forward walk
    int32_t recordNumber_ = 0;
    int32_t sequence_ = 0;
    bool bof_ = true;
    bool eof_ = true;

    bool rangeActive_ = false;
    // The range's bounds, as keys of the current index. Held in the cursor:
    // a cursor opened per statement allocates nothing for them. They are
    // read only while rangeActive_, which only a range set (SetBuiltRange,
    // writing both whole) or a clone of an active range (copying both)
    // turns on: neither a new cursor nor an opening clears them first.
    std::array<uint8_t, MaxIndexKeySize> rangeStart_;
    std::array<uint8_t, MaxIndexKeySize> rangeEnd_;
    int rangeStartLength_ = 0;
    int rangeEndLength_ = 0;
    // The index change counter when the position was taken: a walk that
    // finds it changed takes its place again by key.
    int32_t positionCounter_ = 0;
    // Set when a bookmark's entry was gone and the cursor went to the entry
    // after it (its key): the next forward step takes that entry instead of
    // passing it. Any other positioning clears it.
    std::vector<uint8_t> gapKey_;
    bool sequenceKnown_ = true;
    int32_t rangeFirst_ = 0;
    int32_t rangeLast_ = 0;

    std::vector<uint8_t> current_;
    // Consecutive slots read for the walk in natural order, past the record
    // cache; good while the table's local change count is the block's.
    TSlotBlock slots_;
    // The slots the walk's next block takes: it grows while the walk goes
    // on from one block into the next.
    int32_t walkSpan_ = 0;
    int32_t lockedRecord_ = 0;
    bool recordChanged_ = false;
    bool suppressAutoInc_ = false;
    // The record ids appended with suppressAutoInc_ are known to differ (a
    // restructure's copy of a table's records): they need no check.
    bool idsUnique_ = false;
    bool resyncing_ = false;
    bool deferFlush_ = false;
    bool deferKeys_ = false;
    // Index definitions read lately, with the header bytes they came from.
    struct TLoadedIndex {
        int Slot = -1;
        // Read only while Slot names an index (set together with it).
        std::array<uint8_t, IndexDescSize> Bytes;
        TIndexDesc Definition;
        std::vector<TFieldDesc> Fields;  // the fields of the definition
    };
    std::array<TLoadedIndex, 4> loadedIndexes_;
    size_t nextLoaded_ = 0;
    // The entry of loadedIndexes_ whose definition index_ points at and whose
    // fields indexFields_ holds (swapped with the entry's), -1: none.
    int mirroredLoaded_ = -1;
    // Gives the entry mirroredLoaded_ its fields back (or takes them).
    void SwapLoadedIndex();
    // Wherever the fields or the index are set otherwise: no entry stays.
    void ForgetLoadedIndexes();
    std::vector<uint8_t> deferredKeys_;  // internal keys, one after the other
    std::vector<int32_t> deferredSlots_;
    // The keys of records appended to the fill one after another, kept
    // behind deferredKeys_ as a run without being written: slots First,
    // First + 1, ... of active records with the ids FirstId, FirstId + 1, ...
    // (Count 0: none).
    struct TKeyRun {
        int32_t First = 0;
        int32_t FirstId = 0;
        int32_t Count = 0;
    };
    TKeyRun keyRun_;
    // The run's keys written behind deferredKeys_: before anything else
    // adds kept keys or reads them.
    void WriteOutKeyRun();
    std::pair<uint8_t*, int32_t*> GrowKeptKeys(size_t n);
    // Every kept key dropped, the run's too.
    void DropKeptKeys();
    // The kept internal keys into the index.
    void PutDeferredKeys();
    // A delete batch: per index slot the keys waiting to be removed (one
    // after the other), and the internal keys of the freed records with
    // their slots, waiting to be inserted.
    bool deleteBatch_ = false;
    bool applyingPending_ = false;
    struct TBatchIndex {
        uint8_t Slot;
        TIndexDesc Index;
        std::vector<TFieldDesc> Fields;
    };
    std::vector<TBatchIndex> batchIndexes_;
    std::vector<uint8_t> batchKey_;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> pendingRemovals_;
    std::vector<uint8_t> pendingFreeKeys_;
    std::vector<int32_t> pendingFreeSlots_;
    bool HasPendingKeys() const { return !pendingRemovals_.empty() || !pendingFreeSlots_.empty(); }
    void KeepRemovedKey(uint8_t slot, const uint8_t* key);
    // The current index's keys (key size bytes each) into its order, with
    // the slots beside them when given.
    void SortKeys(std::vector<uint8_t>& keys, std::vector<int32_t>* slots);

    struct TOpenBlob {
        int32_t Handle;
        std::unique_ptr<TBlobBuffer> Buffer;
    };
    std::vector<TOpenBlob> blobs_;
    int32_t blobHandles_ = 0;
    // The last BLOB buffer given up, emptied, with the room of its data
    // kept for the next one opened (an append with a memo per record opens
    // one for every record).
    std::unique_ptr<TBlobBuffer> spareBlob_;
    void KeepSpareBlob(std::unique_ptr<TBlobBuffer>& blob);
    std::unique_ptr<TBlobBuffer> NewBlobBuffer(TBlobFile* file);
    std::unique_ptr<TTextIndexParams> textParams_;
    bool textParamsLoaded_ = false;
    bool textParamsChanged_ = false;
    // textParams_ are the defaults, loaded from a table that stored none.
    bool textParamsDefaults_ = false;

    // Filters in evaluation order (the AfterOthers ones last) and the
    // record sets; all sets cover records 1 to the slot count.
    std::vector<std::unique_ptr<TFilter>> filters_;
    TRecordsBitmap visible_;
    TRecordsBitmap rangeSet_;
    TRecordsBitmap activeSet_;
    int32_t visibleCount_ = 0;
    TKeyRange walkBound_;
    int walkBoundIndex_ = -1;  // the index walkBound_ was computed for
    bool walkBoundSet_ = false;
    // The stretch KeepWalkToCondition gave, for index givenStretchIndex_
    // (-1: none).
    TKeyRange givenStretch_;
    // The record a key bound is built from (FieldKeyBoundInto).
    std::vector<uint8_t> boundRecord_;
    int givenStretchIndex_ = -1;
    bool recordSetMode_ = false;
    bool rebuildingSets_ = false;
    // Raised by every re-synchronisation: a rebuild that sees it move
    // read a table that changed under it.
    int32_t resyncCount_ = 0;
    std::unique_ptr<TRecordColumns> filterColumns_;
    // Remote sessions: the server's cursor and the copies of its state.
    std::unique_ptr<TRemoteCursor> remote_;
};

// Installs the cursor's text search into the evaluator's hooks (once; every
// cursor's creation calls it).
void InstallCursorEvalHooks();

// Makes an index current for the length of a scope (key upkeep across every
// index) and restores the one before on every path.
class TCursorIndexScope {
public:
    explicit TCursorIndexScope(TDataCursor& cursor) : cursor_(cursor), saved_(cursor.indexNumber_) {}
    ~TCursorIndexScope();
    TCursorIndexScope(const TCursorIndexScope&) = delete;
    TCursorIndexScope& operator=(const TCursorIndexScope&) = delete;
    void Use(uint8_t n) { cursor_.SetCurrentIndex(n); }

private:
    TDataCursor& cursor_;
    uint8_t saved_;
};

}  // namespace korund
