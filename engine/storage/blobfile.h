#pragma once
// The blob file ".BLB" of a table with blob fields: a 512-byte header and
// blocks of B bytes (B = the data header's blob block size, 0 meaning 512).
//
//   offset 0                    blob header (TBlobHeader)
//   offset 512 + (n - 1) B      block n
//
// A block is an 18-byte header - previous block, next block, bytes used,
// owner id, the blob's total size (first block only) - and B - 18 data bytes.
// Every blob value is a doubly linked chain of blocks; unused blocks form a
// free chain through their next links. Each block of a chain carries the
// blob's owner sequence as its owner id, so that a reader holding an older
// reference notices a rewritten blob.
//
// TBlobFile is the file handler with a block cache (most-recently-used list
// beside a list sorted by block number), read-ahead up to 16 KB, runs of
// dirty blocks written together and the blob file's semaphore region.
// TBlock is one cached block; TBlockStack pools spare blocks. TBlobBuffer is
// one blob value opened by a cursor, loaded and stored whole.
//
// Errors carry the table and database names: 8708 a block of another owner
// while loading, 8711 the chain ends before the blob's size, 8961 header
// corrupt, 8963 block buffers corrupt (bad links, cycles, blocks in use by
// another holder, impossible sizes), 9479 file full, 10029 a block transfer
// beyond the block's data, 12035 wrong version.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/cachelists.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/leio.h"
#include "engine/storage/scrambler.h"
#include "engine/storage/storagehooks.h"

namespace korund {

inline constexpr int32_t BlobHeaderSize = 512;
inline constexpr int32_t BlockHeaderSize = 18;
inline constexpr uint8_t BlobFileVersion = 5;
inline constexpr int32_t MaxBlockNumber = 2000000000;
inline constexpr int BlockPoolCapacity = 32;
inline constexpr int32_t BlockCacheGrowth = 32;
// Block sizes a blob file can have (a u16 counts the data bytes of a block).
inline constexpr int32_t MinBlobBlockSize = 64;
inline constexpr int32_t MaxBlobBlockSize = 65535 + BlockHeaderSize;

// Byte offsets in the blob header.
namespace bho {
inline constexpr size_t ChangeCounter = 0;
inline constexpr size_t Version = 8;
inline constexpr size_t FreeHead = 9;
inline constexpr size_t NextBlock = 13;
inline constexpr size_t PendingChanges = 17;
}  // namespace bho

// Byte offsets in a block.
namespace bbo {
inline constexpr size_t PrevBlock = 0;
inline constexpr size_t NextBlock = 4;
inline constexpr size_t BytesUsed = 8;
inline constexpr size_t OwnerId = 10;
inline constexpr size_t BlobSize = 14;
inline constexpr size_t Data = 18;
}  // namespace bbo

struct TBlobHeader {
    std::array<uint8_t, BlobHeaderSize> Bytes{};
    int32_t ChangeCounter() const { return le::I32(&Bytes[bho::ChangeCounter]); }
    uint8_t Version() const { return Bytes[bho::Version]; }
    int32_t FreeHead() const { return le::I32(&Bytes[bho::FreeHead]); }
    int32_t NextBlock() const { return le::I32(&Bytes[bho::NextBlock]); }
    bool PendingChanges() const { return Bytes[bho::PendingChanges] != 0; }
};

class TBlobFile;

struct TBlockStore;

class TBlock {
public:
    // A block with a data buffer of its own.
    explicit TBlock(TBlobFile* file);
    ~TBlock() = default;
    // A block belongs to at most one cache: it is never copied.
    TBlock(const TBlock&) = delete;
    TBlock& operator=(const TBlock&) = delete;

    // Header values and data zeroed; not dirty.
    void Clear();
    // Takes a stored block (B bytes; unscrambled in place first when
    // encrypted). A bytes-used count beyond the block's data raises 8963.
    void LoadFromBuffer(uint8_t* buffer);
    // Writes the stored block (B bytes), scrambled when encrypted. Not dirty.
    // setBefore: the bytes of target that may be other than zero (those
    // behind it are zero already and not written again). Returns the bytes of
    // the image that may be other than zero.
    uint32_t SaveToBuffer(uint8_t* target, uint32_t setBefore = UINT32_MAX);

    // The header values; setters mark the block dirty when the value changes.
    int32_t PrevBlock() const { return prevBlock_; }
    int32_t NextBlock() const { return nextBlock_; }
    uint16_t BytesUsed() const { return bytesUsed_; }
    int32_t OwnerRecordId() const { return ownerId_; }
    int32_t BlobSize() const { return blobSize_; }
    void SetPrevBlock(int32_t n);
    void SetNextBlock(int32_t n);
    void SetOwnerRecordId(int32_t id);
    void SetBlobSize(int32_t size);

    // Copies min(n, bytes used after offset) data bytes out; n beyond the
    // block's data size raises 10029. Returns the count.
    int32_t ReadData(int32_t offset, int32_t n, uint8_t* target) const;
    // Copies n bytes in at offset; bytes used := offset + n; dirty. Beyond
    // the block's data size: 10029.
    void WriteData(int32_t offset, int32_t n, const uint8_t* source);
    const uint8_t* Data() const { return data_; }

    int32_t BlockNumber() const { return blockNumber_; }
    bool IsDirty() const { return dirty_; }
    void SetDirty(bool dirty) {
        dirty_ = dirty;
        NoteIfReusable();
    }
    int16_t UseCount() const { return useCount_; }
    void AddRef() { ++useCount_; }
    void Release() {
        if (useCount_ > 0 && --useCount_ == 0) NoteIfReusable();
    }
    void ClearRefs() {
        useCount_ = 0;
        NoteIfReusable();
    }

private:
    friend class TBlobFile;
    friend struct TBlockStore;
    friend class TSparePool<TBlock, TBlobFile, BlockPoolCapacity, TBlockStore>;
    // A block whose data lies in the room bytes right behind it (one piece
    // of memory, TBlockStore).
    TBlock(TBlobFile* file, uint8_t* room, uint32_t roomSize);
    // Sizes the data buffer to n bytes, all zero: in the room behind the
    // block where it fits, else in a buffer of its own.
    void SizeData(uint32_t n);
    // The spare pool's hooks: sized to the file's data bytes, cleared, no
    // uses; out of the recency list.
    void ReadyForReuse();
    void LeaveCacheLists() { older_ = newer_ = nullptr; }
    // Tells the file when the block is clean and unused (it may just have
    // become so).
    void NoteIfReusable() {
        if (!dirty_ && useCount_ == 0) NoteReusable();
    }
    void NoteReusable();
    TBlobFile* file_;
    bool dirty_ = false;
    int16_t useCount_ = 0;
    int32_t blockNumber_ = 0;
    uint8_t header_[BlockHeaderSize] = {};
    uint8_t* data_ = nullptr;
    uint32_t dataSize_ = 0;
    // Data bytes from here on are zero (a write or a load may have set the
    // ones before): Clear and SaveToBuffer touch only what can be non-zero.
    uint32_t dataDirtyTo_ = 0;
    uint8_t* room_ = nullptr;
    uint32_t roomSize_ = 0;
    std::unique_ptr<uint8_t[]> own_;
    uint16_t bytesUsed_ = 0;
    int32_t ownerId_ = 0;
    int32_t blobSize_ = 0;
    int32_t prevBlock_ = 0;
    int32_t nextBlock_ = 0;
    TBlock* older_ = nullptr;
    TBlock* newer_ = nullptr;
};

// Makes and frees the blocks of a blob file's cache: each block and its
// data are one piece of memory (one allocation, the data next to the block's
// values).
struct TBlockStore {
    TBlock* New(TBlobFile* file);
    void Delete(TBlock* block);
};

// Spare blocks of one blob file (at most 32).
using TBlockStack = TSparePool<TBlock, TBlobFile, BlockPoolCapacity, TBlockStore>;

class TBlobFile : public TFileHandler {
public:
    explicit TBlobFile(ITableOwner* owner);
    ~TBlobFile() override;

    ITableOwner* Owner() const { return owner_; }

    // The block size from the data header (0 means 512). Sizes outside
    // 64 .. 65553 raise 8961 (a header that could not be a table's).
    void SetBlockSize(int32_t size);
    int32_t BlockSize() const { return blockSize_; }
    // B - 18.
    int32_t DataBytesPerBlock() const { return blockSize_ - BlockHeaderSize; }

    // Opens, reads the header (version 5, else 12035; next block number and
    // free head in range, else 8961) and sizes the cache.
    void Open() override;
    // Drops the cached blocks and closes.
    void Close() override;
    // Creates the file: header zeroed, version 5, free head 0, next block 1,
    // dirty.
    void CreateFile() override;

    void ReadHeader();
    bool RefreshHeader();
    // Writes the header when dirty or forced (change counter +1); every
    // counted block is made sure to be in the file first.
    bool WriteHeader(bool force);
    void TouchHeader();
    // Cuts the file behind the header; version 5, next block 1, free head 0,
    // dirty (the change counter goes on).
    void EmptyFile();
    // Version 5 (12035); a valid free head (8961).
    void VerifyHeader();
    bool IsValidBlockNumber(int32_t n) const;
    const TBlobHeader& Header() const { return header_; }

    // The cached block n with one more use; n = next block number appends a
    // block. count: blocks the caller still needs (read-ahead). False when
    // the cursor re-synchronised after a cache miss.
    bool ReadBlock(ICursorHook* cursor, int32_t n, TBlock*& block, int32_t count = 1, bool readAhead = false);
    void ReleaseBlock(TBlock* block);
    // The free head or a new block, cleared, with one use; the free head
    // moves on.
    bool AllocBlock(ICursorHook* cursor, TBlock*& block);
    // The block's next link joins the free chain; it becomes the head.
    void FreeBlock(TBlock* block);
    int32_t GetFreeOrNewBlock() const;
    void SetFreeBlockHead(int32_t n);
    // Frees a whole chain; firstBlock becomes 0. A first block of another
    // owner is stamped over when tolerant, else 8963. False when the cursor
    // re-synchronised.
    bool FreeBlob(ICursorHook* cursor, int32_t& firstBlock, bool tolerant, int32_t ownerId);
    // Frees the chain from block on (the caller's use of block is given up).
    bool FreeBlobBlocks(ICursorHook* cursor, TBlock* block, bool tolerant, int32_t ownerId, int32_t count);

    bool WriteDirtyBlocks();
    // In a transaction whose table allows it (ITableOwner::WritesAppendsEarly):
    // the blocks appended behind the end of the file, from its first missing
    // block on as far as they follow one another unused, go to the file
    // (the journal keeps the files' old lengths only: no reader needs what
    // lies behind the counted blocks, and a rollback or the next writer
    // after a killed process cuts it off), so that they can leave the cache. False when too
    // few are there to be worth a write, or the write failed (the blocks then
    // stay dirty in the cache).
    bool WriteAppendedEarly();
    // Cuts blocks behind those the header counts off the file (blocks
    // written early by a transaction that did not commit). The caller holds
    // the table's data lock.
    void CutBehindCounted();
    void DiscardBlocks();
    bool EvictBlock();
    void TrimBlockCache();

    bool LockWriteRegion() { return LockSemaphoreWriteRegion(*this); }
    bool UnlockWriteRegion() { return UnlockSemaphoreWriteRegion(*this); }
    bool LockReadSlot(uint16_t& slot) { return LockSemaphoreReadSlot(*this, slot); }
    bool UnlockReadSlot(uint16_t slot) { return UnlockSemaphoreReadSlot(*this, slot); }

    int32_t ChangeCounter() const { return header_.ChangeCounter(); }
    int32_t BlockCount() const { return header_.NextBlock() - 1; }
    int32_t FreeBlockHead() const { return header_.FreeHead(); }
    bool IsHeaderDirty() const { return header_.PendingChanges(); }
    bool IsEncrypted() const { return owner_ && owner_->IsEncrypted(); }
    int32_t ReadAheadCount() const { return readAheadCount_; }
    // While set, a block read from the file brings the blocks behind it into
    // the cache too (a reader that goes through the blobs in file order).
    void SetSequentialReads(bool value) { sequentialReads_ = value; }
    int32_t CacheCapacity() const { return capacity_; }
    // A cached block may have become clean and unused.
    void NoteReusable() { ++reusableEvents_; }
    int CachedBlockCount() const { return static_cast<int>(cached_.size()); }
    // Whether the blocks that exist now - in the file, or cached beyond it -
    // can hold a blob of that many bytes (a damaged first block may claim
    // any size, a damaged header any block count).
    bool CanHold(int64_t bytes);
    // Whether block n exists now: in the file or cached (re-measuring the
    // file once when it seems not).
    bool BlockExists(int32_t n);
    int64_t BlockOffset(int32_t n) const { return BlobHeaderSize + static_cast<int64_t>(n - 1) * blockSize_; }

    [[noreturn]] void Raise(uint16_t code) const;

private:
    void SetHeaderDirty() { header_.Bytes[bho::PendingChanges] = 1; }
    void SetI32(size_t offset, int32_t v) { le::PutI32(&header_.Bytes[offset], v); }
    int32_t CacheLimit() const;
    int FindCached(int32_t n) const;
    int LowerBound(int32_t n) const;
    TBlock* LookupRecent(int32_t n);
    void MoveToFront(TBlock* b);
    void Unlink(TBlock* b);
    void LinkFront(TBlock* b);
    TBlock* NewCacheEntry(int32_t n);
    TBlock* FindReusable();
    void RemoveFromSorted(TBlock* b);
    void ReadBlockRun(int32_t first, int32_t count, int32_t wanted);
    bool PartialReadAllowed() const;
    // numberedFrom > 0: blocks[k] is known to be block numberedFrom + k (the
    // caller looked), so the cold blocks are not read for their numbers again.
    void WriteRuns(const std::vector<TBlock*>& blocks, int32_t zeroFrom, int32_t zeroTo, int32_t numberedFrom = 0);
    int32_t FileBlocks();
    // After a failed write: back to the whole blocks the file had (it holds
    // the file's section).
    void CutToWholeBlocks();
    bool ForceFlush() const;
    // Grows writeBuffer_ to at least bytes and writeSet_ with it.
    void NoteWriteBufferGrowth(size_t bytes);

    ITableOwner* owner_;
    std::vector<uint8_t> readBuffer_;
    std::vector<uint8_t> writeBuffer_;
    // Per block of writeBuffer_ (of writeSetBlock_ bytes), its bytes that may
    // be other than zero: a block image written there needs no zero tail
    // where the one before it had none.
    std::vector<uint32_t> writeSet_;
    int64_t writeSetBlock_ = 0;
    int64_t readWindowOffset_ = 0;
    int64_t readWindowBytes_ = 0;
    TBlobHeader header_;
    int32_t blockSize_ = 512;
    TSortedItems<TBlock> cached_;
    TRecencyList<TBlock, &TBlock::older_, &TBlock::newer_> recent_;
    // Where the last search of the cache ended (where the next one starts).
    mutable size_t finger_ = 0;
    int32_t capacity_ = 0;
    // Changes that may have made a cached block clean and unused, and their
    // count when a search last found none: with no change since, none is
    // found again without walking the cache (a long transaction's blocks
    // are all dirty).
    uint64_t reusableEvents_ = 1;
    uint64_t noneReusableAt_ = 0;
    TBlockStack pool_;
    int32_t readAheadCount_ = 1;
    bool sequentialReads_ = false;
    // The last block of the chain freed last: a chain that starts right
    // behind it (the BLOBs of records deleted in record order) is read with
    // the blocks after it.
    int32_t lastFreedBlock_ = -1;
    int32_t diskBlocks_ = 0;
    // Highest block appended by this object (only those are made sure to be
    // in the file before the header is written).
    int32_t appendedTop_ = 0;
};

// One blob value opened by a cursor: loaded and stored whole.
class TBlobBuffer {
public:
    TBlobBuffer(TBlobFile* file, ICursorHook* cursor);

    // Loads the whole value of the chain from FirstBlock (nothing for 0).
    void Read();
    // Stores the value as a chain (size 0 stores nothing: the caller frees
    // the blob instead); surplus blocks of a longer old chain are freed.
    void Write();
    // Frees the chain (tolerant of foreign owner ids); FirstBlock becomes 0.
    void Free();
    // Resizes the data exactly; modified when the size changes.
    void SetSize(int32_t size);
    void SaveCopy();
    // Back to a new buffer's state (no file, no value), the room of the
    // data and of the saved copy kept.
    void Empty();
    uint8_t* GetBuffer() { return Data.data(); }
    const uint8_t* GetSavedBuffer() const { return SavedData.data(); }
    void AddRef() { ++UseCount; }
    void Release() {
        if (UseCount > 0) --UseCount;
    }

    TBlobFile* File = nullptr;
    ICursorHook* Cursor = nullptr;
    bool Modified = false;
    int32_t OwnerSequence = 0;
    int32_t RecordNumber = 0;
    int32_t FieldNumber = 0;
    int32_t FirstBlock = 0;
    std::vector<uint8_t> Data;
    std::vector<uint8_t> SavedData;
    int32_t Size = 0;
    int32_t SavedSize = 0;
    uint8_t OpenMode = 1;  // 1 read, 2 write
    int16_t UseCount = 0;
    bool ReleaseWithOperation = false;
    int32_t RemoteHandle = 0;
};

}  // namespace korund
