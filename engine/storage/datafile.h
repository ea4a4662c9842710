#pragma once
// The data file ".DAT" of a table: a 127-byte header, the field descriptors
// (768 bytes each) and the records in fixed-size slots.
//
//   offset 0                 table header (TDataHeader)
//   offset 127               field descriptors 1..F
//   offset 127 + 768 F       slots 1..N of S bytes (S = the record size)
//
// A slot is a status byte (0 active, 1 free), a 32-bit link (an active slot's
// own number, a free slot's next free slot), the 32-bit record id, then per
// stored field a null-flag byte and the field's physical size in bytes.
//
// TDataFile is the file handler of the data file. It keeps the header and
// descriptors in memory, caches records (a most-recently-used list beside a
// list sorted by record number), reads ahead in blocks of about 8 KB, writes
// dirty records in runs of consecutive slots, keeps the free-slot chain and
// the lock bytes of the data file, and scrambles encrypted tables. TRecord is
// the buffer of one slot; TRecordStack pools spare TRecord objects.
//
// The file belongs to one open table (ITableOwner): the table decides when
// records are read, written, locked and flushed. Reads on behalf of a cursor
// take the cursor's hook (ICursorHook, may be null) so that a cache miss can
// first re-synchronise the cursor.
//
// Every error is an EKorundEngineError carrying the table and database names:
// 8961 header corrupt, 8962 record buffers corrupt, 9477 record too big,
// 9479 table full, 9498 too many blob fields, 12035 wrong version, 15878
// locale not installed; file-layer errors (9217, 9218, 110xx) pass through.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/cachelists.h"
#include "engine/storage/descriptors.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/leio.h"
#include "engine/storage/scrambler.h"
#include "engine/storage/storagehooks.h"

namespace korund {

inline constexpr int32_t DataHeaderSize = 127;
inline constexpr uint8_t DataFileVersion = 5;
// 3.27 as a fixed-point number with four decimal places.
inline constexpr int64_t EngineVersionStamp = 32700;
// The last-update stamp is a date serial minus this.
inline constexpr double LastUpdateStampDelta = 693594.0;
inline constexpr int32_t MaxRecordNumber = 200000000;
inline constexpr int64_t MaxTableFileSize = 4000000000LL;
inline constexpr int MaxBlobFields = 128;
inline constexpr int32_t DefaultBlobBlockSize = 512;
inline constexpr int MaxTablePasswordLength = 15;
inline constexpr int MaxTableDescriptionLength = 50;
inline constexpr int RecordPoolCapacity = 64;
inline constexpr int32_t RecordCacheGrowth = 64;

// Encrypted tables scramble record slots and the descriptor block with
// TableDataSeed and the characters of description and password with
// TableTextSeed (scrambler.h).

// Lock bytes of the data file, far beyond any data: the data lock (write lock
// outside transactions, the transaction lock for a whole transaction) and one
// byte per record.
inline constexpr int64_t DataLockOffset = 4294967295LL;
inline constexpr int64_t RecordLockBase = 4294967294LL;  // record n at base - n
inline constexpr int SemaphoreLockAttempts = 32767;
inline constexpr uint32_t SemaphoreLockWait = 3;  // ms between attempts

// Byte offsets in the table header.
namespace dho {
inline constexpr size_t ChangeCounter = 0;
inline constexpr size_t BlobBlockSize = 4;
inline constexpr size_t Version = 8;
inline constexpr size_t FreeHead = 9;
inline constexpr size_t NextRecord = 13;
inline constexpr size_t LastAutoInc = 17;
inline constexpr size_t RecordSize = 21;
inline constexpr size_t FieldCount = 23;
inline constexpr size_t BlobFieldCount = 25;
inline constexpr size_t LastUpdate = 27;
inline constexpr size_t Description = 35;  // length byte + 50
inline constexpr size_t Encrypted = 86;
inline constexpr size_t Password = 87;     // length byte + 15
inline constexpr size_t LanguageId = 103;
inline constexpr size_t SortId = 105;
inline constexpr size_t UserMajor = 107;
inline constexpr size_t UserMinor = 109;
inline constexpr size_t PendingChanges = 111;
inline constexpr size_t BlobSequence = 112;
inline constexpr size_t EngineVersion = 116;
inline constexpr size_t Reserved = 124;  // 3 bytes
}  // namespace dho

// The table header as stored. Byte 111 (pending changes) is the in-memory
// dirty flag of the header.
struct TDataHeader {
    std::array<uint8_t, DataHeaderSize> Bytes{};

    int32_t ChangeCounter() const { return le::I32(&Bytes[dho::ChangeCounter]); }
    int32_t BlobBlockSize() const { return le::I32(&Bytes[dho::BlobBlockSize]); }
    uint8_t Version() const { return Bytes[dho::Version]; }
    int32_t FreeHead() const { return le::I32(&Bytes[dho::FreeHead]); }
    int32_t NextRecord() const { return le::I32(&Bytes[dho::NextRecord]); }
    int32_t LastAutoInc() const { return le::I32(&Bytes[dho::LastAutoInc]); }
    uint16_t RecordSize() const { return le::U16(&Bytes[dho::RecordSize]); }
    uint16_t FieldCount() const { return le::U16(&Bytes[dho::FieldCount]); }
    uint16_t BlobFieldCount() const { return le::U16(&Bytes[dho::BlobFieldCount]); }
    double LastUpdate() const { return le::F64(&Bytes[dho::LastUpdate]); }
    bool Encrypted() const { return Bytes[dho::Encrypted] == 1; }
    uint16_t LanguageId() const { return le::U16(&Bytes[dho::LanguageId]); }
    uint16_t SortId() const { return le::U16(&Bytes[dho::SortId]); }
    uint16_t UserMajor() const { return le::U16(&Bytes[dho::UserMajor]); }
    uint16_t UserMinor() const { return le::U16(&Bytes[dho::UserMinor]); }
    bool PendingChanges() const { return Bytes[dho::PendingChanges] != 0; }
    int32_t BlobSequence() const { return le::I32(&Bytes[dho::BlobSequence]); }
    int64_t EngineVersion() const { return le::I64(&Bytes[dho::EngineVersion]); }

    // A length-prefixed text of the header (description, password),
    // unscrambled when the table is encrypted.
    std::string StoredText(size_t offset, size_t maxLen) const;
    // The password in the clear; empty when the table is not encrypted.
    std::string Password() const;

    void SetI32(size_t offset, int32_t v) { le::PutI32(&Bytes[offset], v); }
    void SetU16(size_t offset, uint16_t v) { le::PutU16(&Bytes[offset], v); }
};

class TDataFile;

// Slot status byte.
inline constexpr uint8_t RecordActive = 0;
inline constexpr uint8_t RecordFree = 1;
// Offsets in a slot.
inline constexpr size_t SlotStatus = 0;
inline constexpr size_t SlotLink = 1;
inline constexpr size_t SlotRecordId = 5;
inline constexpr size_t SlotFirstField = 9;

class TRecordSlab;

// The buffer of one record (one slot image). Records live in the cells of
// their file's slab (TRecordSlab): the record, then the room for its buffer.
class TRecord {
public:
    ~TRecord() = default;
    // A record belongs to at most one cache: it is never copied.
    TRecord(const TRecord&) = delete;
    TRecord& operator=(const TRecord&) = delete;

    // Zeroes the buffer; with newId the record id becomes the file's next
    // auto-increment value; writes the record number into bytes 1-4. Not dirty.
    void Initialize(bool newId);
    // Takes a slot image (S bytes), unscrambling it in place first when the
    // table is encrypted; an active slot gets its record number into bytes
    // 1-4. Not dirty.
    void LoadFromBuffer(uint8_t* slot);
    // Takes a plain slot image (S bytes, never scrambled) into a buffer
    // whose content is of no more use: the rest of the buffer is zeroed, an
    // active slot gets its record number into bytes 1-4. Not dirty.
    void CopyPlainImage(const uint8_t* image);
    // Copies the image out (S bytes), scrambled when encrypted. Not dirty.
    void SaveToBuffer(uint8_t* target);

    bool IsDeleted() const { return buffer_[SlotStatus] != RecordActive; }
    void SetDeleted(bool deleted);
    // The next free slot of a free slot (0 for an active one).
    int32_t GetNextFreeRecord() const;
    void SetNextFreeRecord(int32_t n);
    int32_t GetRecordId() const { return le::I32(&buffer_[SlotRecordId]); }
    void SetRecordId(int32_t id);
    int32_t RecordNumber() const { return recordNumber_; }
    // Sets the number; an active record also gets it into bytes 1-4 (not
    // marked dirty).
    void SetRecordNumber(int32_t n);

    void SetRecordSize(uint16_t size);
    uint16_t RecordSize() const { return recordSize_; }
    // The bytes the buffer holds (the record size rounded up to 64).
    uint32_t BufferSize() const;
    void SetKeyBufferSize(int32_t size);
    int32_t KeyBufferSize() const;

    // Takes over the dirty flag, number and the common length of the data
    // of another record of the same file.
    void Assign(const TRecord& other);
    bool SameData(const uint8_t* image) const;
    // Copies bytes 9..S-1 of another image; marks dirty.
    void SetFieldData(const uint8_t* image);
    // Initialize(newId), SetFieldData(image) and SetRecordId(id) in one
    // step: the buffer is written once and the change noted once.
    void TakeNewRecord(const uint8_t* image, int32_t id, bool newId);

    uint8_t* GetBuffer() { return buffer_; }
    const uint8_t* GetBuffer() const { return buffer_; }
    uint8_t* GetKeyBuffer();

    bool IsDirty() const { return dirty_; }
    void SetDirty(bool dirty) { SetDirtyFlag(dirty); }
    int16_t UseCount() const { return useCount_; }
    void AddRef() { ++useCount_; }
    void Release() {
        if (useCount_ > 0) --useCount_;
    }
    void ClearRefs() { useCount_ = 0; }

    TDataFile* File() const { return file_; }

    // Used by the sort of data files: the key length and the merge run the
    // record came from.
    int32_t KeyLength() const;
    void SetKeyLength(int32_t length);
    int32_t RunIndex() const;
    void SetRunIndex(int32_t run);

private:
    friend class TDataFile;
    friend class TRecordSlab;
    friend class TSparePool<TRecord, TDataFile, RecordPoolCapacity, TRecordSlab>;
    // A record in the slab cell `cell` 64-byte units from the start of its
    // block: the room for its buffer follows it.
    TRecord(TDataFile* file, uint16_t cell);
    // The spare pool's hooks: sized to the file's record size, initialised
    // (no new id), no uses; out of every cache list.
    void ReadyForReuse();
    void LeaveCacheLists();
    // Every change of the dirty flag goes through here, so that the cache
    // holding the record keeps its list of clean records up to date.
    void SetDirtyFlag(bool dirty);

    // Everything a scan touches for a record is here, in one cache line;
    // what only a grown buffer or the sort needs is kept beside the cells
    // (TRecordSlab::Side), so that a cache's records and their buffers are
    // as few lines as possible.
    TDataFile* file_;
    TRecord* older_ = nullptr;  // towards the least recently used
    TRecord* newer_ = nullptr;  // towards the most recently used
    // Place among the clean cached records, in the same recency order.
    TRecord* cleanOlder_ = nullptr;
    TRecord* cleanNewer_ = nullptr;
    uint8_t* buffer_ = nullptr;  // the slot image, BufferSize() bytes
    int32_t recordNumber_ = 0;
    // Recency stamp: higher is more recently used (set when moved to front;
    // it wraps, only the order of records placed together matters).
    uint32_t recency_ = 0;
    int16_t useCount_ = 0;
    uint16_t recordSize_ = 0;
    // Where the record lies in its slab block, in 64-byte units.
    uint16_t cell_ = 0;
    bool dirty_ : 1 = false;
    bool inClean_ : 1 = false;
    // In the lists of its file's cache.
    bool inCache_ : 1 = false;
    // The side piece of its cell holds something of it.
    bool sideUsed_ : 1 = false;
};

// The memory of one data file's records: blocks of cells, each cell a
// TRecord (one cache line) followed by room for its slot image, so that a
// record and its buffer are one piece and a cache's records lie side by side
// in the order they were made (a scan that reuses the least recently used
// record walks through memory in order). What a record needs only now and
// then (a buffer of its own, the sort's key buffer) lies in a side piece per
// cell, apart from the cells. A block is freed when its last record is;
// empty blocks are kept for the records the cache may hold. Not thread-safe.
class TRecordSlab {
public:
    TRecordSlab() = default;
    ~TRecordSlab();
    TRecordSlab(const TRecordSlab&) = delete;
    TRecordSlab& operator=(const TRecordSlab&) = delete;

    // A new record sized to the file's record size.
    TRecord* New(TDataFile* file);
    void Delete(TRecord* record);
    // Empty blocks are kept while the blocks hold no more cells than this
    // (the records the cache may hold); beyond it they are freed.
    void Keep(int32_t records);
    int32_t LiveRecords() const { return live_; }
    // Where the room starts in a cell.
    static constexpr size_t CellHeaderBytes = 64;

private:
    friend class TRecord;
    struct Block;
    // What a record of a cell needs only now and then.
    struct Side {
        std::unique_ptr<uint8_t[]> own;  // a buffer of its own, ownSize bytes
        uint32_t ownSize = 0;
        std::vector<uint8_t> keyBuffer;
        int32_t keyLength = 0;
        int32_t runIndex = 0;
    };
    static Block* BlockOf(const TRecord& record);
    // The side piece of the record's cell, marked as used by the record; and
    // the side piece if the record has used it (its cell's memory is not
    // touched otherwise).
    static Side& SideOf(TRecord& record);
    static const Side* UsedSide(const TRecord& record);
    // The room in the record's cell and its size.
    static uint8_t* Room(const TRecord& record, uint32_t& size);
    Block* NewBlock(uint32_t room);
    void FreeBlock(Block* block);
    void Link(Block*& list, Block* block);
    void Unlink(Block*& list, Block* block);
    bool KeepsEmpty(const Block* block) const;

    Block* all_ = nullptr;    // every block
    Block* free_ = nullptr;   // blocks of the current room with free cells
    Block* spare_ = nullptr;  // empty blocks kept
    uint32_t room_ = 0;       // the buffer room of new cells
    int64_t cells_ = 0;       // cells of all blocks
    int64_t keep_ = 0;
    int32_t live_ = 0;
};

// Spare TRecord objects of one data file (at most 64).
using TRecordStack = TSparePool<TRecord, TDataFile, RecordPoolCapacity, TRecordSlab>;

// Consecutive slots read for a scan that visits every slot once (a filter
// building its record set): one read into a buffer of the scan's own,
// without taking the slots into the record cache, so that such a scan
// neither pays the cache's bookkeeping per record nor pushes out what the
// cache holds. Each image is what a cached record of the slot would hold.
class TSlotBlock {
public:
    TSlotBlock() = default;
    TSlotBlock(TSlotBlock&& other) noexcept { TakeFrom(other); }
    TSlotBlock& operator=(TSlotBlock&& other) noexcept {
        if (this != &other) {
            if (buffer_) GiveBackRoom();
            TakeFrom(other);
        }
        return *this;
    }
    friend void swap(TSlotBlock& a, TSlotBlock& b) noexcept {
        a.buffer_.swap(b.buffer_);
        std::swap(a.capacity_, b.capacity_);
        std::swap(a.first_, b.first_);
        std::swap(a.count_, b.count_);
        std::swap(a.recordSize_, b.recordSize_);
        std::swap(a.changes_, b.changes_);
    }
    // The room goes to the thread for the next block (see ProvideRoom).
    ~TSlotBlock() {
        if (buffer_) GiveBackRoom();
    }
    int32_t First() const { return first_; }
    // Slots in the block (0: none from First() on).
    int32_t Count() const { return count_; }
    bool Holds(int32_t n) const { return n >= first_ && n < first_ + count_; }
    // The file's local change count when the slots were read: the images are
    // what the file's records read as while the count stays the same.
    uint64_t LocalChanges() const { return changes_; }
    // Nothing held any more (the buffer stays for the next read).
    void Drop() { count_ = 0; }
    // The image of slot n (Holds(n)).
    const uint8_t* Slot(int32_t n) const {
        return buffer_.get() + static_cast<size_t>(n - first_) * recordSize_;
    }

private:
    friend class TDataFile;
    void TakeFrom(TSlotBlock& other) noexcept {
        buffer_ = std::move(other.buffer_);
        capacity_ = std::exchange(other.capacity_, 0);
        first_ = std::exchange(other.first_, 0);
        count_ = std::exchange(other.count_, 0);
        recordSize_ = std::exchange(other.recordSize_, 0);
        changes_ = std::exchange(other.changes_, 0);
    }
    // Room for at least bytes: the block's own, or the room a block of the
    // thread left when it went (one room of at most 64 KB is kept per
    // thread, empty of meaning: a read writes every byte it gives), or new.
    void ProvideRoom(size_t bytes);
    // (The block has room.)
    void GiveBackRoom() noexcept;
    // Every byte of a read's slots is written by the read: the buffer is
    // not cleared first.
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
    int32_t first_ = 0;
    int32_t count_ = 0;
    uint16_t recordSize_ = 0;
    uint64_t changes_ = 0;
};

// The record cache's number tables of 64 KB and more take their room from
// rooms the thread kept when such a table went (up to 1 MB): a table opened
// after another grows into memory already paged in.
struct TRecordNumberRooms {
    template <class Slot>
    static std::vector<Slot> Take(size_t n);
    template <class Slot>
    static void Give(std::vector<Slot>& slots) noexcept;
};

class TDataFile : public TFileHandler {
public:
    explicit TDataFile(ITableOwner* owner);
    ~TDataFile() override;

    ITableOwner* Owner() const { return owner_; }

    // Opens the file, reads and checks the header (version 5 else 12035;
    // field count 1..1024, record size of at least 9, next record number and
    // free head in range, else 8961: checked before anything is sized by
    // them), reads the descriptors and sizes the cache. A failure closes the
    // file again.
    void Open() override;
    // Frees descriptors and cached records (dirty ones are lost: flush first)
    // and closes the file.
    void Close() override;

    // Fills the header of a new table and creates the file: locale, user
    // versions, encryption (password cut to 15 and description to 50
    // characters, scrambled when encrypted), blob block size, the fields
    // (their physical sizes and offsets are computed here). More than 128
    // blob fields: 9498; a block size that cannot hold data: 9498; record
    // size above 65535: 9477. Header and descriptors reach the disk with the
    // next WriteHeader / WriteFieldDescriptors.
    void CreateHeader(uint16_t languageId, uint16_t sortId, uint16_t userMajor, uint16_t userMinor, bool encrypted,
                      std::string_view password, std::string_view description, int32_t blobBlockSize,
                      std::vector<TFieldDesc> fields);

    void ReadHeader();
    // True when the stored change counter differs: the stored block then
    // replaces the cached one.
    bool RefreshHeader();
    // Writes the header when it is dirty or force is set: change counter +1,
    // engine version, last-update stamp (now). Before that every slot the
    // header counts is made sure to be in the file (see WriteDirtyRecords),
    // so that the header never gets ahead of the file. Returns whether it
    // wrote.
    bool WriteHeader(bool force);
    // Change counter +1, header dirty, table marked written.
    void TouchHeader();
    TDataHeader GetHeader() const { return header_; }
    const TDataHeader& Header() const { return header_; }
    void ReadFieldDescriptors();
    bool WriteFieldDescriptors();
    bool DescriptorsChanged() const { return descriptorsChanged_; }

    // Header, descriptors and file length; see the checks in datafile.cpp.
    void VerifyHeader();
    void CheckVersion();
    // Cuts the file behind the descriptors; counters reset, header dirty.
    // The caller drops the cached records.
    void EmptyFile();

    // The cached record of slot n with one more use. n equal to the next
    // record number appends a new slot (in the cache only until written).
    // False (and no record) when the cursor re-synchronised after a cache
    // miss because another process changed the table. direction 1 forward,
    // -1 backward; inCursorOrder: read ahead as far as the cursor's order
    // runs in consecutive slots, then the records the cursor names next
    // wherever they lie (an index order; at most half the cache).
    bool ReadRecord(ICursorHook* cursor, int32_t n, TRecord*& record, int direction = 1,
                    bool inCursorOrder = false, bool readAhead = true);
    // ReadRecord of a record whose image the caller holds as the file reads
    // now (a block of slots at the present local change count, Slot(n)):
    // not cached, it is made from that image without a read of the file.
    bool ReadRecordFromImage(int32_t n, const uint8_t* image, TRecord*& record);
    void ReleaseRecord(TRecord* record);
    // Slots first.. (up to count of them, as far as the table goes) into
    // block, read from the file with one read. Before it reads, the cursor
    // gets the change check a cache miss gives it: false (nothing read) when
    // the cursor re-synchronised because another process changed the table.
    // A slot the cache holds with changes not yet in the file is taken from
    // the cache.
    // A walk's first block that an earlier cursor of this table read comes
    // back from KeepSlotBlock instead, once the same check found nothing
    // changed since (as a cursor's own block is used again between steps).
    bool ReadSlotBlock(ICursorHook* cursor, int32_t first, int32_t count, TSlotBlock& block);
    // While the fill holds every slot of the file: slots 1.. (up to count)
    // into block from it, as ReadSlotBlock takes them there (a read of a
    // table only its filling cursor uses needs no check first); false, the
    // block as it was, otherwise.
    bool TakeFilledSlots(int32_t count, TSlotBlock& block);
    // Keeps the block a closing cursor leaves (only one of a walk's first
    // size, still up to date) for the next cursor's first read; block is
    // left empty.
    void KeepSlotBlock(TSlotBlock& block);
    // The slot for an insert (the free chain's head or a new slot) with one
    // use; the chain head moves on. A chain head that is not a free slot, or
    // whose link is out of range, raises 8962. False as for ReadRecord.
    bool AllocRecord(ICursorHook* cursor, TRecord*& record);
    // Marks the slot free and puts it at the head of the chain.
    void FreeRecord(TRecord* record);
    int32_t GetFreeRecordSlot() const;
    void SetFreeRecordHead(int32_t n);

    bool WriteDirtyRecords();
    // WriteDirtyRecords with the records DirtyRecords gave, nothing having
    // changed the cache since.
    bool WriteDirtyRecords(std::vector<TRecord*> dirty);
    void DiscardRecords();
    // After the header was read again over dropped changes: slots this
    // object appended and wrote behind those the header counts (records of
    // the dropped changes) leave the file, so that its length matches the
    // header again.
    void CutUncountedSlots();
    // In a transaction whose table allows it (ITableOwner::WritesAppendsEarly)
    // and once the cache is full: the records appended behind the slots in
    // the file, from the first missing slot on as far as they follow one
    // another dirty and unused, go to the file under the journal's lengths
    // (TTableJournal::BeginTails), so that they can leave the cache. The
    // header in the file does not count them before the commit. False when
    // too few are there to be worth a write (EarlyWriteBytes), or the write
    // failed (the records then stay dirty in the cache).
    bool WriteAppendedEarly();
    // Cuts slots behind those the header counts off the file (records
    // written early by a transaction that did not commit). The caller holds
    // the table's data lock.
    void CutBehindCounted();

    // The fill: records appended by the one cursor that writes a table
    // opened exclusively (a temporary result being filled) go as slot
    // images straight behind the slots in the file, past the record cache,
    // and are written in large blocks. Whatever else touches the slots
    // (reads, slot blocks, allocation, dirty records, the header, the sort)
    // writes the fill out first; dropping the cached records drops it too.
    //
    // Whether the next append can go to the fill: it holds records already,
    // or every slot the header counts is in the file (records appended
    // through the cache are written out for it). A table where other
    // accesses keep cutting the fill short stops filling.
    bool CanFill();
    // Appends a slot image (S bytes: active, its slot number and record id
    // in place) as slot NextRecordNumber(); the header counts it. A full
    // fill is written out first (a failure there appends nothing). 9479
    // when the table cannot take one more slot.
    void FillRecord(const uint8_t* image);
    // FillRecord for count images one behind the other, stride bytes apart.
    // filled counts those that went in, also when one fails; the table then
    // stands as after that many FillRecord calls.
    void FillRecords(const uint8_t* images, size_t stride, int32_t count, int32_t& filled);
    // Writes the fill out; a failed write cuts the file back and keeps the
    // fill.
    void WriteFill();
    int32_t FillCount() const { return fillCount_; }
    // Whether a close keeps a fill buffer of the first size, for the next
    // table of an object that is used again (a temporary result's).
    void KeepSmallFillBuffer(bool keep) { keepSmallFill_ = keep; }
    // Image i of the fill (0 .. FillCount() - 1: slot first + i, where
    // first is the number of the first slot behind the cached ones).
    const uint8_t* FillImage(int32_t i) const;
    bool EvictRecord();
    void TrimRecordCache();

    // One attempt on record n's lock byte (n = 1..200,000,000).
    bool LockRecord(int32_t n);
    bool UnlockRecord(int32_t n);
    // The lock bytes of records first..last in one range.
    bool LockRecordRange(bool lock, int32_t first, int32_t last);
    // The data lock byte: up to 32767 attempts, 3 ms apart.
    bool LockDataFile();
    bool UnlockDataFile();

    // Last auto-increment value + 1, header dirty. At 2147483647 the table
    // can take no more record ids: 9479.
    int32_t NextAutoIncValue();
    // Blob owner-sequence counter + 1 (wrapping to 1), header dirty.
    int32_t NextHeaderSequence();
    void SetLastAutoIncValue(int32_t value);
    void SetTableProperties(std::string_view password, std::string_view description, int32_t lastAutoInc,
                            uint16_t userMajor, uint16_t userMinor);
    // Takes over the changeable attributes of field n (1-based): number,
    // name, subtype, description, required flag, default, minimum, maximum.
    void SetFieldDefinition(int n, const TFieldDesc& desc);

    // Getters.
    int FieldCount() const { return header_.FieldCount(); }
    int BlobFieldCount() const { return header_.BlobFieldCount(); }
    uint16_t RecordSize() const { return header_.RecordSize(); }
    int32_t BlobBlockSize() const;
    uint16_t LanguageId() const { return header_.LanguageId(); }
    uint16_t SortId() const { return header_.SortId(); }
    uint16_t UserMajorVersion() const { return header_.UserMajor(); }
    uint16_t UserMinorVersion() const { return header_.UserMinor(); }
    int32_t LastAutoIncValue() const { return header_.LastAutoInc(); }
    int32_t ChangeCounter() const { return header_.ChangeCounter(); }
    int32_t NextRecordNumber() const { return header_.NextRecord(); }
    int32_t SlotCount() const { return header_.NextRecord() - 1; }
    // Slot n can be appended: within the record numbers and the file size
    // a table may have (ReadRecord refuses it with 9479 otherwise).
    bool SlotFits(int32_t n) const {
        return n <= MaxRecordNumber && DataOffset() + static_cast<int64_t>(n) * header_.RecordSize() <= MaxTableFileSize;
    }
    bool IsEncrypted() const { return header_.Encrypted(); }
    bool IsHeaderDirty() const { return header_.PendingChanges(); }
    std::string GetDescription() const;
    std::string GetPassword() const;
    // Field n (1-based); nullptr outside 1..F.
    const TFieldDesc* FieldDescriptor(int n) const;
    TFieldDesc GetFieldDescriptor(int n) const;
    // By field number; by name (case-insensitive) with its 1-based position.
    const TFieldDesc* FindFieldByNumber(int fieldNo) const;
    const TFieldDesc* FindFieldByName(std::string_view name, int* position = nullptr) const;
    // Position of a field name, 0 when none.
    int FieldPosition(std::string_view name) const;
    const std::vector<TFieldDesc>& FieldDescriptors() const { return fields_; }
    // The field list as a cursor of a live result shows it: each field's
    // origin "<table>.<field>" (cut to its length), its own number as the
    // origin's, and the database (both texts cut already). Made once for a
    // table and database text while the list stays as it is, and kept
    // unchanged for as long as this object lives, as cursors share it;
    // nullptr when a few such lists were made already (the caller makes its
    // own copy).
    const std::vector<TFieldDesc>* QualifiedFields(std::string_view table, std::string_view database);

    // File offset of slot n and of the first slot.
    int64_t SlotOffset(int32_t n) const;
    int64_t DataOffset() const;
    // Whole slots in the file by its length.
    int64_t SlotsInFile();
    // Raises 8961 when the header counts more slots than the file holds.
    void CheckSlotsInFile();
    int32_t ReadAheadCount() const { return readAheadCount_; }
    int32_t CacheCapacity() const { return capacity_; }
    int CachedRecordCount() const { return static_cast<int>(cached_.size()); }
    bool IsRecordCached(int32_t n) const { return cached_.Find(n) != nullptr; }
    // The cached records, and the dirty ones among them, sorted by record
    // number.
    std::vector<TRecord*> CachedRecords() const;
    std::vector<TRecord*> DirtyRecords() const;
    TRecordStack& RecordPool() { return pool_; }

    // Moves with every change of what a slot of this file reads as in this
    // process: a record's content, an appended slot, a dropped cache, a
    // header read again, the file emptied, opened or closed. A copy of slots
    // (TSlotBlock) taken at one count is what ReadRecord would give for them
    // as long as the count has not moved. Counts of different file objects
    // never meet.
    uint64_t LocalChanges() const { return localChanges_; }
    void NoteLocalChange() { ++localChanges_; }
    // A change of record n's content alone (the slot image the cache holds
    // for it): the last few are remembered, so that a block of slots can
    // take them over instead of being read again.
    void NoteRecordChange(int32_t n) {
        ++localChanges_;
        recordChanges_[localChanges_ % recordChanges_.size()] = {localChanges_, n};
    }
    // Brings a block taken at an earlier count up to the present one when
    // every change since was one of a record's content and each changed
    // slot it holds is cached (its image comes from there); false, the block
    // unchanged, when it has to be read again.
    bool CatchUpSlotBlock(TSlotBlock& block) const;

private:
    friend class TRecord;
    [[noreturn]] void Raise(uint16_t code) const;
    void SetHeaderDirty() { header_.Bytes[dho::PendingChanges] = 1; }
    void CheckOpenHeader();
    void SizeCache();
    int32_t CacheLimit() const;
    TRecord* FindCached(int32_t n) const;  // or nullptr
    // Adds a record numbered above every cached one, or anywhere (a refill).
    void AddCached(TRecord* r);
    // Raises 8962 unless every cached record is numbered below n.
    void CheckAllCachedBelow(int32_t n);
    TRecord* LookupRecent(int32_t n);
    void MoveToFront(TRecord* r);
    void Unlink(TRecord* r);
    void LinkFront(TRecord* r);
    // The clean list: the cached records that are not dirty, in the order of
    // the most-recently-used list, so that the record to take over is found
    // without passing every dirty one (a transaction keeps all it changed).
    void CleanLinkFront(TRecord* r);
    void CleanUnlink(TRecord* r);
    // Puts a record that became clean at its place in the clean list.
    void CleanInsert(TRecord* r);
    // Links r into the clean list right after older (its nearest older
    // clean record; none: r becomes the least recently used).
    void CleanLinkAfter(TRecord* r, TRecord* older);
    void DirtyFlagChanged(TRecord* r);
    // While records are written many become clean at once: they are placed
    // afterwards, oldest first, each found its place in a short walk.
    class CleanBatch;
    void PlaceCleaned();
    // The file is longer than counted (its length) because a transaction
    // wrote behind it: a journal holding only that length lies beside it.
    bool UncountedSlotsJournaled(int64_t counted) const;
    // A record for a new cache entry numbered n (not yet in the sorted list):
    // zeroed, or holding the plain slot image given.
    TRecord* NewCacheEntry(int32_t n, const uint8_t* image = nullptr);
    // The least recently used clean record that is not in use, if any.
    TRecord* LeastRecentReusable() const;
    TRecord* FindReusable();
    // Whether one more cached record would take the place of one of the
    // records numbered lo to hi (the cache is full and its next record to
    // give up is one of them).
    bool NextReuseWithin(int32_t lo, int32_t hi) const;
    TRecord* ReuseRecord(int32_t n, const uint8_t* image = nullptr);
    void RemoveFromSorted(TRecord* r);
    void ReadRecordBlock(int32_t first, int32_t count, int32_t wanted);
    // Reads slots first..first+count-1 into the read buffer (slots counted
    // but not yet in the file read as free where that is allowed); the
    // slots there, from first on. Sets the read window.
    int32_t ReadSlotsToBuffer(int32_t first, int32_t count);
    // Reads slots first..first+count-1 with one read and caches those of
    // the wanted ones (ascending, within the span) that are not cached yet.
    void ReadRecordSpan(int32_t first, int32_t count, const int32_t* wanted, int32_t wantedCount);
    // After a miss in cursor order: the records the cursor names next.
    void ReadAheadInCursorOrder(ICursorHook& cursor, int direction, int32_t slots, TRecord& wanted);
    void EnsureSlotsOnDisk();
    bool PartialReadAllowed() const;
    void PutText(size_t offset, size_t maxLen, std::string_view text);
    bool ForceFlush() const;

    // Writes the fill out before another access to the slots.
    void EndFill() {
        if (fillCount_ > 0) InterruptFill();
    }
    void InterruptFill();
    void DropFill();

    ITableOwner* owner_;
    std::vector<uint8_t> readBuffer_;
    std::vector<int32_t> aheadSlots_;
    // The last record the last read-ahead in cursor order listed, and how
    // many it asked for.
    int32_t aheadLast_ = 0;
    std::vector<uint64_t> aheadBits_;
    int32_t aheadBudget_ = 0;
    int64_t readWindowOffset_ = 0;
    int64_t readWindowBytes_ = 0;
    std::vector<uint8_t> writeBuffer_;
    int32_t readAheadCount_ = 1;
    TDataHeader header_;
    bool descriptorsChanged_ = false;
    std::vector<TFieldDesc> fields_;
    // Counts the changes of fields_ (every member that writes it steps it):
    // a qualified list made before shows the fields as they were.
    uint32_t fieldsStamp_ = 0;
    struct TQualifiedFields {
        std::string Table;
        std::string Database;
        uint32_t Stamp = 0;
        std::vector<TFieldDesc> Fields;
    };
    // The qualified lists made in this object (QualifiedFields), at most
    // MaxQualifiedLists; none is changed or freed while the object lives.
    static constexpr size_t MaxQualifiedLists = 4;
    std::vector<std::unique_ptr<TQualifiedFields>> qualified_;
    TRecencyList<TRecord, &TRecord::older_, &TRecord::newer_> recent_;
    TRecord* cleanHead_ = nullptr;
    TRecord* cleanTail_ = nullptr;
    // Records in the clean list: every cached record is in it when this
    // equals the cached count.
    size_t cleanCount_ = 0;
    uint32_t recency_ = 0;
    int cleanBatch_ = 0;
    std::vector<TRecord*> cleaned_;
    TNumberedItems<TRecord, TRecordNumberRooms> cached_;
    // No cached record is numbered above it (it may be above all of them
    // once the highest has left the cache).
    int32_t cachedTop_ = 0;
    int32_t capacity_ = 0;
    // The cell of the record taken over last (FindReusable).
    uintptr_t lastReused_ = 0;
    TRecordStack pool_;
    // Slots known to be in the file (from its length and our own writes).
    int32_t diskSlots_ = 0;
    // Highest slot appended by this object: only slots it appended are made
    // sure to be in the file before the header counts them.
    int32_t appendedTop_ = 0;
    // The next record number of the header as last read from the file:
    // slots below it were counted by the file's header, so they are never
    // filled in as gap slots (a header counting slots the file does not hold
    // is corrupt).
    int32_t appendFloor_ = 1;
    uint64_t localChanges_;
    struct TRecordChange {
        uint64_t Count = 0;  // the local change count it made
        int32_t Record = 0;
    };
    std::array<TRecordChange, 16> recordChanges_{};
    // The block KeepSlotBlock kept (count 0: none).
    TSlotBlock keptSlots_;
    // The fill: fillCount_ slot images from slot fillFirst_ on, the first
    // right behind the slots in the file.
    // Its buffer holds fillBytes_ bytes, of which only the images are ever
    // read: it is not cleared when it grows.
    std::unique_ptr<uint8_t[]> fill_;
    size_t fillBytes_ = 0;
    int32_t fillFirst_ = 0;
    int32_t fillCount_ = 0;
    // Fills cut short by other accesses, one after the other.
    int shortFills_ = 0;
    bool keepSmallFill_ = false;
};

}  // namespace korund
