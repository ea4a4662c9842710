#pragma once
// What the three table files (data, blob and index file) need from the layers
// above them, as two small interfaces, so that the files work and are tested
// without an open table or a cursor:
//
// - ITableOwner is the open table that owns the files (one per table and
//   database). It answers for the table's options and lock state, keeps the
//   table's written flag, names the table in error messages and hands out the
//   session's settings.
// - ICursorHook is the cursor on whose behalf a file reads: on a cache miss
//   the file asks it to check for changes by other processes (taking the
//   record semaphore and re-synchronising the cursor), and for read-ahead in
//   cursor order it asks how many records follow one another in the cursor's
//   current order.
//
// TStandaloneTableOwner is a plain implementation for tests and tools.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korund {

// The session settings the table files read.
struct TStorageSettings {
    // Record cache per data file: min(DataCacheSize div record size,
    // DataCacheCount) records.
    int32_t DataCacheSize = 16384;
    int32_t DataCacheCount = 8192;
    // Page cache per index: IndexCacheSize div 8192 pages.
    int32_t IndexCacheSize = 16384;
    // Block cache per blob file: min(BlobCacheSize div block size,
    // BlobCacheCount) blocks.
    int32_t BlobCacheSize = 32768;
    int32_t BlobCacheCount = 8192;
    // Flush files to disk after every write of buffers.
    bool ForceBufferFlush = false;
    // With strict change detection the cursor checks for changes before every
    // read, so a cache miss does not ask it again.
    bool StrictChangeDetection = false;
    // The session's private directory (with a trailing delimiter): the
    // temporary index file of a table goes there.
    std::string PrivateDirectory;
};

// Records and blocks written early (ITableOwner::WritesAppendsEarly) go out in pieces
// of at least this many bytes: the cache grows until that many are there.
inline constexpr int64_t EarlyWriteBytes = 256 * 1024;

class ITableOwner {
public:
    virtual ~ITableOwner() = default;

    virtual const TStorageSettings& StorageSettings() const = 0;
    // StorageSettings().StrictChangeDetection, asked alone.
    virtual bool StrictChangeDetection() const { return StorageSettings().StrictChangeDetection; }
    // Context of the engine errors the files raise.
    virtual std::string TableName() const = 0;
    virtual std::string DatabaseName() const = 0;

    // The data header's encrypted flag (the blob and index files scramble by
    // it; the data file knows it from its own header).
    virtual bool IsEncrypted() const = 0;
    // The table's files are open exclusively.
    virtual bool IsExclusive() const = 0;
    // A temporary table (its files are deleted when it is closed).
    virtual bool IsTemporary() const = 0;
    // The table holds the data lock of a transaction: dirty buffers then stay
    // cached (caches grow instead of writing).
    virtual bool HoldsTransactionLock() const = 0;
    // A stamp of the transaction lock held now, unique in the process (0:
    // none held, or not known). While it stays the same no other process
    // writes the table's files.
    virtual uint64_t TransactionLockStamp() const { return 0; }
    // In a transaction: records and blob blocks appended behind the ends of
    // the data and blob files may go to the files before the commit once
    // the caches are full, instead of the caches growing. No reader looks at
    // them (the headers in the files count them only from the commit on), a
    // journal holding only the files' old lengths is begun for them
    // (TTableJournal::BeginTails), and a rollback cuts them off again; after
    // a transaction that never ended the next writer does.
    virtual bool WritesAppendsEarly() const { return false; }
    // Set by every write of a header, record, page or block since the table
    // was opened.
    virtual bool IsWritten() const = 0;
    virtual void MarkWritten() = 0;
    // The primary index has no fields: records stay in insertion order and
    // freed slots are never reused (the index file's no-primary-key flag).
    virtual bool HasNoPrimaryKey() const { return false; }

    // Whether the locale (language id, sort id) of a table is installed.
    // Language id 0 (byte-wise collation) is always available.
    virtual bool IsLocaleInstalled(uint16_t languageId, uint16_t sortId) const;
    // Whether a default, minimum or maximum value text suits a field type.
    virtual bool IsValidFieldValueText(std::string_view text, uint8_t fieldType) const;
};

class ICursorHook {
public:
    virtual ~ICursorHook() = default;
    // Checks whether another process changed the table (taking the table's
    // record semaphore) and re-synchronises the cursor; true when it changed,
    // in which case the file delivers nothing and the caller starts again.
    virtual bool LockRecordSemaphore() = 0;
    // How many records follow one another in the cursor's current order from
    // its position in the direction (1 forward, -1 backward), the current one
    // included, at most limit.
    virtual int32_t CountConsecutiveRecords(int direction, int32_t limit) = 0;
    // The record numbers that come after the current one in the cursor's
    // order in the direction, as far as it knows them without reading
    // (at most limit, into out); their count. None by default.
    virtual int32_t FollowingRecords(int direction, int32_t limit, int32_t* out) {
        (void)direction;
        (void)limit;
        (void)out;
        return 0;
    }
};

// A table owner with plain fields: tests, tools and benchmarks.
class TStandaloneTableOwner : public ITableOwner {
public:
    TStorageSettings Settings;
    std::string Table = "TABLE";
    std::string Database = "DATABASE";
    bool Encrypted = false;
    bool Exclusive = true;
    bool Temporary = false;
    bool TransactionLock = false;
    bool Written = false;
    bool NoPrimaryKey = false;
    int WrittenCount = 0;  // calls of MarkWritten

    const TStorageSettings& StorageSettings() const override { return Settings; }
    std::string TableName() const override { return Table; }
    std::string DatabaseName() const override { return Database; }
    bool IsEncrypted() const override { return Encrypted; }
    bool IsExclusive() const override { return Exclusive; }
    bool IsTemporary() const override { return Temporary; }
    bool HoldsTransactionLock() const override { return TransactionLock; }
    bool IsWritten() const override { return Written; }
    void MarkWritten() override {
        Written = true;
        ++WrittenCount;
    }
    bool HasNoPrimaryKey() const override { return NoPrimaryKey; }
};

class TFileHandler;

// The semaphore region of the index and blob files: 65536 bytes beyond any
// data. A reader locks one byte at 4294967295 - s for a random slot s in
// 1..65535, a writer the whole region.
inline constexpr int64_t SemaphoreRegionOffset = 4294901759LL;
inline constexpr int64_t SemaphoreRegionLength = 65536;
inline constexpr int64_t ReadSlotBase = 4294967295LL;
inline constexpr int SemaphoreAttempts = 32767;
inline constexpr uint32_t SemaphoreWaitMs = 3;

// Up to 32767 attempts 3 ms apart (through the injectable clock); false when
// all fail.
bool LockSemaphoreWriteRegion(TFileHandler& file);
bool UnlockSemaphoreWriteRegion(TFileHandler& file);
// A new random slot for every attempt; the slot taken is returned.
bool LockSemaphoreReadSlot(TFileHandler& file, uint16_t& slot);
bool UnlockSemaphoreReadSlot(TFileHandler& file, uint16_t slot);
// A read slot 1..65535 (a random number below 65536, 0 taken as 1).
uint16_t RandomReadSlot();

// Small tools of the file handlers.
namespace fileio {

// Holds a shared file's critical section for its lifetime, so that a seek and
// the transfer after it are one step for all handlers of the file.
class THandlerSection {
public:
    explicit THandlerSection(TFileHandler& file);
    ~THandlerSection();
    THandlerSection(const THandlerSection&) = delete;
    THandlerSection& operator=(const THandlerSection&) = delete;

private:
    TFileHandler& file_;
};

// Grows a file buffer to at least size bytes in steps of 4096 (never shrinks;
// what it held stays). A buffer that must grow beyond its room to a large
// size takes a kept one (KeepFileBuffer) that holds the size instead, and is
// kept in its turn. The bytes it gains are zero, unless overwritten is set:
// then they are left as they are (what a kept buffer last held), for a
// buffer whose every byte is set before it is used.
void GrowFileBuffer(std::vector<uint8_t>& buffer, size_t size, bool overwritten = false);
// A buffer of a file object or journal that goes away is kept for the next
// one (a few, of some size, within a bound): a table opened and closed with
// each transaction then reuses the pages of the one before instead of
// faulting in fresh ones. The buffer is empty afterwards.
void KeepFileBuffer(std::vector<uint8_t>& buffer);
// Empties a buffer: room too small to be kept (KeepFileBuffer) stays with it
// for what it holds next, larger room goes to the kept buffers.
void EmptyFileBuffer(std::vector<uint8_t>& buffer);
// The smallest kept buffer with at least minimum bytes of room, or an empty
// one. It comes empty, its room kept; with keepSize it keeps the size (and the
// bytes) it was kept with.
std::vector<uint8_t> TakeFileBuffer(size_t minimum = 0, bool keepSize = false);

// A header counter one up: after 2147483647 it restarts at 1.
inline int32_t NextHeaderCounter(int32_t value) { return value >= INT32_MAX ? 1 : value + 1; }

// Raises the engine error of one of a table's files: with the owner's database
// and table names, or with the file's own name where the file has no owner.
[[noreturn]] void RaiseFileError(const ITableOwner* owner, std::string_view fileName, uint16_t code,
                                 std::string_view field = {}, std::string_view index = {});

// Whether the owner's settings ask for every write to be flushed at once.
bool ForceBufferFlush(const ITableOwner* owner);

}  // namespace fileio

}  // namespace korund
