/*
 * Stores blobs as chains of fixed-size blocks behind a file header, and keeps the blocks in a
 * write-back cache ordered both by number and by recent use. TBlobBuffer walks a chain through
 * ReadBlock and AllocBlock, which take a use of a block that its holder must give back. Changed
 * blocks stay dirty in memory until WriteDirtyBlocks, WriteAppendedEarly or a cache eviction hands
 * them to WriteRuns. Freed blocks form a second chain, linked by the same next field and headed in
 * the file header. WriteHeader comes after the blocks, so that the header in the file does not
 * count appended blocks the file lacks. Close drops what is still dirty, so writing must be done
 * before it.
 */
#include "engine/storage/blobfile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

#include "engine/storage/datafile.h"
#include "engine/storage/errors.h"
#include "engine/storage/usepin.h"

namespace korund {

namespace {

using fileio::THandlerSection;

// Blocks needed for n bytes at d data bytes per block (at least 1).
int32_t BlocksFor(int64_t n, int32_t d) {
    // An empty blob still counts as one block, and 250 bytes at 100 per block need 3. The result
    // is capped rather than wrapped when converted to 32 bits.
    if (n <= 0 || d <= 0) return 1;
    int64_t k = (n + d - 1) / d;
    return static_cast<int32_t>(std::min<int64_t>(k, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- TBlock ----

TBlock::TBlock(TBlobFile* file) : file_(file) { SizeData(static_cast<uint32_t>(file_ ? file_->DataBytesPerBlock() : 0)); }

// The room is memory owned by whoever made the block and must live as long as it does.
// TBlockStore::New places it directly behind the object.
TBlock::TBlock(TBlobFile* file, uint8_t* room, uint32_t roomSize) : file_(file), room_(room), roomSize_(roomSize) {
    SizeData(static_cast<uint32_t>(file_ ? file_->DataBytesPerBlock() : 0));
}

// Uses the room when the data fits and a heap array of its own otherwise. It leaves the data all
// zero with dataDirtyTo_ at 0, which starts the rule Clear and SaveToBuffer rely on: bytes at or
// behind dataDirtyTo_ are zero.
void TBlock::SizeData(uint32_t n) {
    if (n <= roomSize_) {
        own_.reset();
        data_ = room_;
    } else {
        own_ = std::make_unique<uint8_t[]>(n);
        data_ = own_.get();
    }
    dataSize_ = n;
    if (n > 0) std::memset(data_, 0, n);
    dataDirtyTo_ = 0;
}

// Object and data share a single allocation, with the object at its start. A block made here must
// therefore go through Delete, which runs the destructor and frees the memory as one piece.
TBlock* TBlockStore::New(TBlobFile* file) {
    const uint32_t room = static_cast<uint32_t>(file ? std::max<int32_t>(0, file->DataBytesPerBlock()) : 0);
    void* memory = ::operator new(sizeof(TBlock) + room);
    return new (memory) TBlock(file, static_cast<uint8_t*>(memory) + sizeof(TBlock), room);
}

void TBlockStore::Delete(TBlock* block) {
    if (!block) return;
    block->~TBlock();
    ::operator delete(static_cast<void*>(block));
}

void TBlock::Clear() {
    std::memset(header_, 0, sizeof header_);
    // Zeroes just the part that may hold something, which is cheap for a block that was barely
    // filled. Block number and use count are left for the caller to set.
    if (dataDirtyTo_ > 0) std::memset(data_, 0, dataDirtyTo_);
    dataDirtyTo_ = 0;
    bytesUsed_ = 0;
    ownerId_ = 0;
    blobSize_ = 0;
    prevBlock_ = 0;
    nextBlock_ = 0;
    dirty_ = false;
}

// Unscrambles in place, so the caller's buffer is changed by the call. The block ends up clean,
// with its fields decoded from the header bytes.
void TBlock::LoadFromBuffer(uint8_t* buffer) {
    const size_t dataSize = dataSize_;
    if (file_ && file_->IsEncrypted()) {
        // Header and data are scrambled as two separate pieces, each starting from the seed.
        // SaveToBuffer must split them the same way or neither could be read back.
        ScrambleBuffer(buffer, BlockHeaderSize, TableDataSeed);
        ScrambleBuffer(buffer + BlockHeaderSize, dataSize, TableDataSeed);
    }
    std::memcpy(header_, buffer, BlockHeaderSize);
    prevBlock_ = le::I32(buffer + bbo::PrevBlock);
    nextBlock_ = le::I32(buffer + bbo::NextBlock);
    bytesUsed_ = le::U16(buffer + bbo::BytesUsed);
    ownerId_ = le::I32(buffer + bbo::OwnerId);
    blobSize_ = le::I32(buffer + bbo::BlobSize);
    std::memcpy(data_, buffer + BlockHeaderSize, dataSize);
    // Anything may have come from the file, so the whole data area now counts as possibly
    // non-zero.
    dataDirtyTo_ = static_cast<uint32_t>(dataSize);
    dirty_ = false;
    NoteIfReusable();
    // The count is set to 0 before raising, because the block may already be in the cache and must
    // not keep a count larger than its data. The second raise covers a block without a file.
    if (bytesUsed_ > dataSize) {
        bytesUsed_ = 0;
        if (file_) file_->Raise(KORUND_MEMOCORRUPT);
        RaiseError(KORUND_MEMOCORRUPT);
    }
}

// Writes the block's image into target, of which the first setBefore bytes may hold something
// other than zero, and returns that figure for the new contents. WriteRuns keeps it per buffer
// slot and passes it in next time, which spares clearing whole images.
uint32_t TBlock::SaveToBuffer(uint8_t* target, uint32_t setBefore) {
    le::PutI32(header_ + bbo::PrevBlock, prevBlock_);
    le::PutI32(header_ + bbo::NextBlock, nextBlock_);
    le::PutU16(header_ + bbo::BytesUsed, bytesUsed_);
    le::PutI32(header_ + bbo::OwnerId, ownerId_);
    le::PutI32(header_ + bbo::BlobSize, blobSize_);
    std::memcpy(target, header_, BlockHeaderSize);
    // The bytes behind the ones ever set are zero: written as such without
    // reading the (often cold) block.
    const uint32_t set = std::min(dataDirtyTo_, dataSize_);
    if (set > 0) std::memcpy(target + BlockHeaderSize, data_, set);
    // Of the tail, only what target may hold other than zeros.
    const uint32_t end = BlockHeaderSize + dataSize_;
    // Say 100 data bytes are set and the target had 300 behind its header: the 200 bytes between
    // are cleared and the rest is known to be zero already. With 50 there before, nothing needs
    // clearing.
    const uint32_t zeroTo = std::min(setBefore, end);
    if (BlockHeaderSize + set < zeroTo) std::memset(target + BlockHeaderSize + set, 0, zeroTo - (BlockHeaderSize + set));
    uint32_t written = BlockHeaderSize + set;
    if (file_ && file_->IsEncrypted()) {
        ScrambleBuffer(target, BlockHeaderSize, TableDataSeed);
        ScrambleBuffer(target + BlockHeaderSize, dataSize_, TableDataSeed);
        // Scrambling can turn zeros into anything, so the full image counts as set.
        written = end;
    }
    dirty_ = false;
    NoteIfReusable();
    return written;
}

// This setter and the three after it mark the block dirty on a real change alone, so rewriting a
// chain with the same links causes no needless writes.
void TBlock::SetPrevBlock(int32_t n) {
    if (prevBlock_ != n) {
        prevBlock_ = n;
        dirty_ = true;
    }
}

void TBlock::SetNextBlock(int32_t n) {
    if (nextBlock_ != n) {
        nextBlock_ = n;
        dirty_ = true;
    }
}

void TBlock::SetOwnerRecordId(int32_t id) {
    if (ownerId_ != id) {
        ownerId_ = id;
        dirty_ = true;
    }
}

void TBlock::SetBlobSize(int32_t size) {
    if (blobSize_ != size) {
        blobSize_ = size;
        dirty_ = true;
    }
}

int32_t TBlock::ReadData(int32_t offset, int32_t n, uint8_t* target) const {
    const int32_t size = static_cast<int32_t>(dataSize_);
    if (n < 0 || n > size || offset < 0 || offset > size) {
        if (file_) file_->Raise(KORUND_INVALIDBLOBLEN);
        RaiseError(KORUND_INVALIDBLOBLEN);
    }
    // Delivers less than asked when the block holds less: with 50 bytes used, offset 40 and n = 30
    // give 10. Callers compare the result with what they wanted to notice a chain that ends early.
    int32_t count = std::min<int32_t>(n, std::max<int32_t>(0, bytesUsed_ - offset));
    count = std::min(count, size - offset);
    if (count > 0) std::memcpy(target, data_ + offset, static_cast<size_t>(count));
    return count;
}

void TBlock::WriteData(int32_t offset, int32_t n, const uint8_t* source) {
    const int32_t size = static_cast<int32_t>(dataSize_);
    if (n < 0 || n > size || offset < 0 || offset + n > size) {
        if (file_) file_->Raise(KORUND_INVALIDBLOBLEN);
        RaiseError(KORUND_INVALIDBLOBLEN);
    }
    if (n > 0) {
        std::memcpy(data_ + offset, source, static_cast<size_t>(n));
        dataDirtyTo_ = std::max(dataDirtyTo_, static_cast<uint32_t>(offset + n));
    }
    // The used length becomes the end of this write, even when the block held more before.
    // dataDirtyTo_ does not fall, since older bytes are still behind the new end.
    bytesUsed_ = static_cast<uint16_t>(offset + n);
    dirty_ = true;
}

// ---- TBlockStack ----

void TBlock::ReadyForReuse() {
    // A pooled block may stem from a time when the file had another block size; its data area is
    // then replaced by one that fits.
    if (file_ && static_cast<int32_t>(dataSize_) != file_->DataBytesPerBlock())
        SizeData(static_cast<uint32_t>(std::max<int32_t>(0, file_->DataBytesPerBlock())));
    Clear();
    useCount_ = 0;
}

// ---- TBlobFile ----

TBlobFile::TBlobFile(ITableOwner* owner) : owner_(owner), pool_(this) {}

TBlobFile::~TBlobFile() {
    // An exception leaving a destructor would end the program, so a failing close is swallowed
    // here.
    try {
        Close();
    } catch (...) {
    }
    fileio::KeepFileBuffer(readBuffer_);
    fileio::KeepFileBuffer(writeBuffer_);
}

void TBlobFile::Raise(uint16_t code) const { fileio::RaiseFileError(owner_, FileName(), code); }

bool TBlobFile::ForceFlush() const { return fileio::ForceBufferFlush(owner_); }

void TBlobFile::SetBlockSize(int32_t size) {
    if (size == 0) size = DefaultBlobBlockSize;
    if (size < MinBlobBlockSize || size > MaxBlobBlockSize) Raise(KORUND_HEADERCORRUPT);
    if (size != blockSize_) {
        // Cached blocks are laid out for the old size, so they are dropped, unwritten changes
        // included, before the new size takes effect.
        DiscardBlocks();
        pool_.Clear();
        blockSize_ = size;
    }
}

int32_t TBlobFile::CacheLimit() const {
    if (!owner_) return 0;
    const TStorageSettings& s = owner_->StorageSettings();
    if (blockSize_ <= 0) return s.BlobCacheCount;
    // The tighter of the two limits applies: 1,000,000 bytes at 512 per block allow 1953 blocks,
    // but a count limit of 1000 makes it 1000.
    return std::max<int32_t>(0, std::min<int32_t>(s.BlobCacheSize / blockSize_, s.BlobCacheCount));
}

int32_t TBlobFile::FileBlocks() {
    int64_t size = GetFileSize();
    // A partial block at the end is not counted, and neither are blocks behind the ones the header
    // counts.
    int64_t n = size > BlobHeaderSize ? (size - BlobHeaderSize) / blockSize_ : 0;
    return static_cast<int32_t>(std::min<int64_t>(n, BlockCount()));
}

void TBlobFile::Open() {
    if (IsOpen()) return;
    TFileHandler::Open();
    try {
        ReadHeader();
        if (header_.Version() != BlobFileVersion) Raise(KORUND_OLDVERSION);
        // The next number is the first one not yet handed out, so it is at least 1 and the free
        // head must lie below it. The size test keeps the last counted block within the largest
        // file allowed.
        const int32_t next = header_.NextBlock();
        if (next < 1 || next > MaxBlockNumber + 1 || header_.FreeHead() < 0 || header_.FreeHead() >= next ||
            BlobHeaderSize + static_cast<int64_t>(next - 1) * blockSize_ > MaxTableFileSize)
            Raise(KORUND_HEADERCORRUPT);
        capacity_ = CacheLimit();
        // Reads ahead about 16 KB: 32 blocks of 512 bytes, and one block when a block is larger
        // than that.
        readAheadCount_ = std::max<int32_t>(1, 16384 / blockSize_);
        diskBlocks_ = FileBlocks();
    } catch (...) {
        // A file that fails the checks is closed again, so that a failed open does not leave a
        // half-initialised open file behind.
        Close();
        throw;
    }
}

// Dirty blocks are discarded, not saved: a caller that wants them kept writes blocks and header
// first.
void TBlobFile::Close() {
    DiscardBlocks();
    pool_.Clear();
    readBuffer_.clear();
    writeBuffer_.clear();
    readWindowBytes_ = 0;
    capacity_ = 0;
    diskBlocks_ = 0;
    appendedTop_ = 0;
    TFileHandler::Close();
}

void TBlobFile::CreateFile() {
    TFileHandler::CreateFile();
    header_.Bytes.fill(0);
    header_.Bytes[bho::Version] = BlobFileVersion;
    SetI32(bho::FreeHead, 0);
    // Block numbers start at 1, since 0 stands for the end of a chain and for an empty free chain.
    SetI32(bho::NextBlock, 1);
    SetHeaderDirty();
    capacity_ = CacheLimit();
    readAheadCount_ = std::max<int32_t>(1, 16384 / blockSize_);
    diskBlocks_ = 0;
}

void TBlobFile::ReadHeader() {
    // Read into a local copy first, so a failing read leaves the header in memory as it was.
    TBlobHeader h;
    {
        THandlerSection s(*this);
        Seek(soFromBeginning, 0);
        Read(h.Bytes.data(), BlobHeaderSize);
    }
    if (IsEncrypted()) ScrambleBuffer(h.Bytes.data(), BlobHeaderSize, TableDataSeed);
    header_ = h;
    header_.Bytes[bho::PendingChanges] = 0;
}

bool TBlobFile::RefreshHeader() {
    TBlobHeader h;
    ReadAt(0, h.Bytes.data(), BlobHeaderSize);
    if (IsEncrypted()) ScrambleBuffer(h.Bytes.data(), BlobHeaderSize, TableDataSeed);
    // An equal change counter means nothing was written since, and the header in memory stays.
    // Otherwise the new one is checked before it replaces the old, and true is returned.
    if (h.ChangeCounter() == header_.ChangeCounter()) return false;
    const int32_t next = h.NextBlock();
    if (h.Version() != BlobFileVersion || next < 1 || next > MaxBlockNumber + 1 || h.FreeHead() < 0 ||
        h.FreeHead() >= next)
        Raise(KORUND_HEADERCORRUPT);
    header_ = h;
    // The new header may count fewer blocks, and blocks no longer counted must not pass as
    // present.
    diskBlocks_ = std::min(diskBlocks_, BlockCount());
    return true;
}

bool TBlobFile::WriteHeader(bool force) {
    if (!header_.PendingChanges() && !force) return false;
    // Every block this object appended must be in the file before the
    // header counts it.
    const int32_t top = std::min(appendedTop_, BlockCount());
    // The file is measured again first, as the known count may be too low. Then dirty blocks are
    // written, and what is still missing, such as blocks in use that WriteDirtyBlocks passes over,
    // is filled with empty images.
    if (top > diskBlocks_) {
        diskBlocks_ = FileBlocks();
        if (top > diskBlocks_) {
            WriteDirtyBlocks();
            if (top > diskBlocks_) WriteRuns({}, diskBlocks_ + 1, top);
        }
    }
    SetI32(bho::ChangeCounter, fileio::NextHeaderCounter(header_.ChangeCounter()));
    // A copy is scrambled, so the header in memory stays readable. Its pending flag is cleared
    // after the write succeeded; a failed write leaves it set for another try.
    TBlobHeader out = header_;
    if (IsEncrypted()) ScrambleBuffer(out.Bytes.data(), BlobHeaderSize, TableDataSeed);
    {
        THandlerSection s(*this);
        Seek(soFromBeginning, 0);
        Write(out.Bytes.data(), BlobHeaderSize);
    }
    if (owner_) owner_->MarkWritten();
    header_.Bytes[bho::PendingChanges] = 0;
    return true;
}

// Moves the change counter without writing, so that the next header written differs from the one
// other users hold and their RefreshHeader takes it up.
void TBlobFile::TouchHeader() {
    SetI32(bho::ChangeCounter, fileio::NextHeaderCounter(header_.ChangeCounter()));
    SetHeaderDirty();
    if (owner_) owner_->MarkWritten();
}

// A write of no bytes cuts the file at the current position, here right behind the header. Cached
// blocks are not dropped by this method; any left over would make the next append in ReadBlock
// raise KORUND_MEMOCORRUPT.
void TBlobFile::EmptyFile() {
    {
        THandlerSection s(*this);
        Seek(soFromBeginning, BlobHeaderSize);
        Write(nullptr, 0);
    }
    if (ForceFlush()) Flush();
    header_.Bytes[bho::Version] = BlobFileVersion;
    SetI32(bho::NextBlock, 1);
    SetI32(bho::FreeHead, 0);
    SetHeaderDirty();
    diskBlocks_ = 0;
    appendedTop_ = 0;
}

void TBlobFile::VerifyHeader() {
    if (header_.Version() != BlobFileVersion) Raise(KORUND_OLDVERSION);
    if (!IsValidBlockNumber(header_.FreeHead())) Raise(KORUND_HEADERCORRUPT);
    // Every block the header counts lies in the file.
    const int64_t size = GetFileSize();
    if (size < BlobHeaderSize || (size - BlobHeaderSize) / blockSize_ < BlockCount()) Raise(KORUND_HEADERCORRUPT);
}

// Checks a blob size found in the file against what its blocks could carry, before memory is
// allocated for it. Blocks appended but not yet written count through the highest cached number.
bool TBlobFile::CanHold(int64_t bytes) {
    auto known = [&] {
        int32_t n = diskBlocks_;
        if (!cached_.empty()) n = std::max(n, cached_.back()->blockNumber_);
        return static_cast<int64_t>(std::min(n, BlockCount())) * DataBytesPerBlock();
    };
    // The answer from what is already known comes first; the file is measured just when that does
    // not suffice.
    if (bytes <= known()) return true;
    // Another process may have appended blocks since the file was measured.
    diskBlocks_ = std::max(diskBlocks_, FileBlocks());
    return bytes <= known();
}

// Being counted by the header is not enough: the block must also be in the file or in the cache.
// The file's size is asked for last because it is the costly step.
bool TBlobFile::BlockExists(int32_t n) {
    if (n < 1 || n > BlockCount()) return false;
    if (n <= diskBlocks_ || FindCached(n) >= 0) return true;
    diskBlocks_ = std::max(diskBlocks_, FileBlocks());
    return n <= diskBlocks_;
}

bool TBlobFile::IsValidBlockNumber(int32_t n) const {
    // 0 is valid as a link, meaning that no block follows.
    if (n == 0) return true;
    return BlockCount() > 0 && n >= 1 && n <= BlockCount();
}

int32_t TBlobFile::GetFreeOrNewBlock() const {
    // Returning the next number asks for an append: ReadBlock makes a new block when given exactly
    // that number.
    return header_.FreeHead() == 0 ? header_.NextBlock() : header_.FreeHead();
}

void TBlobFile::SetFreeBlockHead(int32_t n) {
    if (header_.FreeHead() == n) return;
    SetI32(bho::FreeHead, n);
    SetHeaderDirty();
}

// ---- Cache ----

namespace {
int32_t BlockNumberOf(const TBlock* b) { return b->BlockNumber(); }
}  // namespace

// Index of the first cached block whose number is not below n, which is also where a block
// numbered n has to be inserted.
int TBlobFile::LowerBound(int32_t n) const { return static_cast<int>(cached_.LowerBound(n, BlockNumberOf, finger_)); }

int TBlobFile::FindCached(int32_t n) const {
    int i = LowerBound(n);
    if (i < static_cast<int>(cached_.size()) && cached_[i]->blockNumber_ == n) return i;
    return -1;
}

void TBlobFile::Unlink(TBlock* b) { recent_.Unlink(b); }

// A new cache entry goes to its caller, who takes a use of it or loads it
// (which tells of a block left clean and unused).
void TBlobFile::LinkFront(TBlock* b) { recent_.LinkFront(b); }

void TBlock::NoteReusable() {
    if (file_) file_->NoteReusable();
}

void TBlobFile::MoveToFront(TBlock* b) {
    if (recent_.IsHead(b)) return;
    Unlink(b);
    LinkFront(b);
}

// Looks at the 4 most recent entries before the search by number is tried, as chain walks tend to
// ask for the same few blocks.
TBlock* TBlobFile::LookupRecent(int32_t n) { return recent_.FindRecent(n, 4, BlockNumberOf); }

void TBlobFile::RemoveFromSorted(TBlock* b) {
    // Found through its number, so a block must leave the sorted list before blockNumber_ is
    // changed for reuse.
    const size_t at = cached_.Find(b, b->blockNumber_, BlockNumberOf, finger_);
    if (at >= cached_.size()) Raise(KORUND_MEMOCORRUPT);
    cached_.erase(at);
}

TBlock* TBlobFile::FindReusable() {
    // A scan that found nothing is remembered with the event count of that moment. While no block
    // has become reusable since, another scan would fail too and is skipped.
    if (noneReusableAt_ == reusableEvents_) return nullptr;
    // Goes from the least recently used block towards newer ones. Blocks in use or dirty are
    // passed over, since dropping them would lose a change or pull data from under a holder.
    for (TBlock* b = recent_.Tail(); b; b = b->newer_) {
        if (b->dirty_ || b->useCount_ != 0) continue;
        // The next one is likely the next to go: in a cache larger than the
        // processor's, its memory (the block's values and the start of its
        // data in the room behind them) is fetched while this one is used.
        if (const TBlock* next = b->newer_) {
            const char* at = reinterpret_cast<const char*>(next);
            __builtin_prefetch(at, 1);
            __builtin_prefetch(at + 64, 1);
            __builtin_prefetch(at + sizeof(TBlock), 1);
        }
        return b;
    }
    noneReusableAt_ = reusableEvents_;
    return nullptr;
}

// Supplies a blank block for number n and links it into the recency list, but not into cached_:
// the caller inserts it there at once. It may write and evict other blocks, so positions in
// cached_ found before the call are no longer good.
TBlock* TBlobFile::NewCacheEntry(int32_t n) {
    TBlock* b = nullptr;
    if (static_cast<int32_t>(cached_.size()) < capacity_) {
        b = pool_.Pop();
    } else {
        b = FindReusable();
        // Dirty blocks may be written to make room unless the transaction lock is held. Under the
        // lock the second branch applies, where owner_ is known to be set, and just blocks
        // appended behind the file's end may go out.
        if (!b && !(owner_ && owner_->HoldsTransactionLock())) {
            WriteDirtyBlocks();
            b = FindReusable();
        } else if (!b && owner_->WritesAppendsEarly() && WriteAppendedEarly()) {
            b = FindReusable();
        }
        if (!b) {
            // With every block in use or dirty the cache grows beyond its limit instead of
            // failing; TrimBlockCache brings it down later.
            capacity_ += BlockCacheGrowth;
            b = pool_.Pop();
        } else {
            RemoveFromSorted(b);
            Unlink(b);
            b->Clear();
            b->ClearRefs();
        }
    }
    b->blockNumber_ = n;
    LinkFront(b);
    return b;
}

bool TBlobFile::PartialReadAllowed() const {
    if (!owner_) return true;
    return (Exclusive() || owner_->IsExclusive() || owner_->HoldsTransactionLock()) && owner_->IsWritten();
}

void TBlobFile::ReadBlockRun(int32_t first, int32_t count, int32_t wanted) {
    const int64_t B = blockSize_;
    const int64_t bytes = B * count;
    fileio::GrowFileBuffer(readBuffer_, static_cast<size_t>(bytes));
    // The window tells WriteDirtyBlocks and WriteAppendedEarly that a read is in progress. Loading
    // a block can evict another and trigger writes, and writing a block inside the window would
    // make its image in the read buffer outdated.
    readWindowOffset_ = BlockOffset(first);
    readWindowBytes_ = bytes;
    try {
        const bool partial = PartialReadAllowed();
        int64_t got;
        {
            THandlerSection s(*this);
            Seek(soFromBeginning, readWindowOffset_);
            got = Read(readBuffer_.data(), bytes, /*partialAllowed=*/true);
        }
        // Only whole blocks count; the bytes of a partial one at the file's end are treated as
        // missing.
        int32_t available = static_cast<int32_t>(std::max<int64_t>(got, 0) / B);
        if (available < count) {
            // Counted but not yet in the file: empty blocks. Where a short
            // read is not allowed (nothing written yet), only blocks appended
            // since and held in the cache may be missing: the read ahead went
            // over them, they are not loaded. Any other is the read error.
            if (!partial)
                for (int32_t i = available; i < count; ++i)
                    if (FindCached(first + i) < 0) Raise(KORUND_READERR);
            for (int32_t i = available; i < count; ++i) {
                uint8_t* img = readBuffer_.data() + i * B;
                std::memset(img, 0, static_cast<size_t>(B));
                // The images are scrambled because LoadFromBuffer will unscramble them; plain
                // zeros would come out as garbage.
                if (IsEncrypted()) {
                    ScrambleBuffer(img, BlockHeaderSize, TableDataSeed);
                    ScrambleBuffer(img + BlockHeaderSize, static_cast<size_t>(B - BlockHeaderSize), TableDataSeed);
                }
            }
            // The short read shows where the file ends: starting at block 10 with 3 blocks read,
            // the last one present is 12.
            diskBlocks_ = std::min(diskBlocks_, first - 1 + available);
            available = count;
        }
        auto load = [&](int32_t i) {
            const int32_t num = first + i;
            uint8_t* img = readBuffer_.data() + i * B;
            int at = FindCached(num);
            if (at >= 0) {
                TBlock* b = cached_[at];
                // A cached block is refreshed from the file unless it is dirty or in use, in which
                // case memory holds the state that counts.
                if (!b->dirty_ && b->useCount_ == 0) b->LoadFromBuffer(img);
                return;
            }
            TBlock* b = NewCacheEntry(num);
            // The position is searched after NewCacheEntry, which may have removed an entry and
            // shifted the rest.
            cached_.insert(static_cast<size_t>(LowerBound(num)), b);
            b->LoadFromBuffer(img);
        };
        const int wantedIndex = wanted - first;
        // Loads from the far end back and the wanted block last. It thus becomes the most recent
        // entry, and the blocks read ahead cannot push it out.
        for (int32_t i = available - 1; i > wantedIndex; --i) load(i);
        if (wantedIndex < available) load(wantedIndex);
    } catch (...) {
        readWindowBytes_ = 0;
        throw;
    }
    readWindowBytes_ = 0;
}

// On true the caller owns a use of the block and must release it. False means the cursor's record
// has become stale: no block is handed out, and the caller gives up or starts over. A number equal
// to the next one appends, a cached block is returned at once, and anything else is read from the
// file.
bool TBlobFile::ReadBlock(ICursorHook* cursor, int32_t n, TBlock*& block, int32_t count, bool readAhead) {
    block = nullptr;
    if (n <= 0) Raise(KORUND_MEMOCORRUPT);
    const int32_t next = header_.NextBlock();
    if (n == next) {
        const int64_t end = BlobHeaderSize + static_cast<int64_t>(n) * blockSize_;
        if (n > MaxBlockNumber || end > MaxTableFileSize) Raise(KORUND_TABLEFULL);
        // push_back keeps cached_ sorted only if no cached number reaches n.
        if (!cached_.empty() && cached_.back()->blockNumber_ >= n) Raise(KORUND_MEMOCORRUPT);
        TBlock* b = NewCacheEntry(n);
        cached_.push_back(b);
        SetI32(bho::NextBlock, n + 1);
        SetHeaderDirty();
        // Remembered so that WriteHeader puts the block into the file before a header that counts
        // it, even when nobody marks it dirty.
        appendedTop_ = std::max(appendedTop_, n);
        b->AddRef();
        block = b;
        return true;
    }
    if (n > next) Raise(KORUND_MEMOCORRUPT);
    TBlock* b = LookupRecent(n);
    if (!b) {
        int at = FindCached(n);
        if (at >= 0) b = cached_[at];
    }
    if (b) {
        MoveToFront(b);
        b->AddRef();
        block = b;
        return true;
    }
    // The cursor is asked on a cache miss alone, just before the file is read.
    if (cursor && owner_ && !owner_->StrictChangeDetection()) {
        if (cursor->LockRecordSemaphore()) return false;
    }
    const int32_t blocks = header_.NextBlock() - 1;
    if (n > blocks) Raise(KORUND_MEMOCORRUPT);
    // With 32 blocks of read ahead, 10 asked for and block 95 of 100 wanted, the run is min(32,
    // 10, 6) = 6 blocks.
    int32_t k = 1;
    if (readAhead || sequentialReads_)
        k = std::max<int32_t>(1, std::min({readAheadCount_, readAhead ? count : readAheadCount_, blocks + 1 - n}));
    // A run longer than the cache would evict its own blocks while loading.
    k = std::min(k, std::max<int32_t>(1, capacity_));
    ReadBlockRun(n, k, n);
    int at = FindCached(n);
    if (at < 0) Raise(KORUND_MEMOCORRUPT);
    b = cached_[at];
    MoveToFront(b);
    b->AddRef();
    block = b;
    return true;
}

void TBlobFile::ReleaseBlock(TBlock* block) {
    if (block) block->Release();
}

// Takes the head of the free chain, or appends a block when that chain is empty, and hands it over
// blank with a use for the caller. When false is returned the free chain is unchanged.
bool TBlobFile::AllocBlock(ICursorHook* cursor, TBlock*& block) {
    block = nullptr;
    const int32_t n = GetFreeOrNewBlock();
    const bool fromChain = n != header_.NextBlock();
    // A block of the free chain that somebody holds is part of a live chain:
    // the free chain is corrupt.
    if (fromChain) {
        int at = FindCached(n);
        if ((at >= 0 && cached_[at]->useCount_ > 0) || !BlockExists(n)) Raise(KORUND_MEMOCORRUPT);
    }
    TBlock* read = nullptr;
    if (!ReadBlock(cursor, n, read, 1, false)) return false;
    TUsePtr<TBlock> b(read);
    // The next link of a free block names the following free one and becomes the new head. It has
    // to be read before Clear wipes it, and a link to the block itself would hand the same block
    // out again and again.
    int32_t link = fromChain ? b->NextBlock() : 0;
    if (!IsValidBlockNumber(link) || link == n) Raise(KORUND_MEMOCORRUPT);
    SetFreeBlockHead(link);
    const bool wasDirty = b->dirty_;
    b->Clear();
    // The cleared block differs from the file (unless it is new).
    b->dirty_ = fromChain || wasDirty;
    b->NoteIfReusable();
    // Ownership of the use passes to the caller; on the raising paths above TUsePtr gives it back.
    block = b.release();
    return true;
}

// Pushes the block onto the front of the free chain, overwriting its next link. A caller walking a
// chain must have read that link before. Owner and size stay in the block until AllocBlock clears
// it.
void TBlobFile::FreeBlock(TBlock* block) {
    if (!block) return;
    const int32_t head = GetFreeOrNewBlock() == header_.NextBlock() ? 0 : header_.FreeHead();
    block->SetNextBlock(head);
    block->dirty_ = true;
    SetFreeBlockHead(block->blockNumber_);
}

bool TBlobFile::FreeBlob(ICursorHook* cursor, int32_t& firstBlock, bool tolerant, int32_t ownerId) {
    if (firstBlock == 0) return true;
    if (!BlockExists(firstBlock)) Raise(KORUND_MEMOCORRUPT);
    TBlock* read = nullptr;
    // A blob that starts right behind the last block freed suggests blobs being deleted in file
    // order, so reading ahead pays off.
    const bool following = firstBlock == lastFreedBlock_ + 1;
    if (!ReadBlock(cursor, firstBlock, read, following ? readAheadCount_ : 1, following)) return false;
    TUsePtr<TBlock> b(read);
    if (b->OwnerRecordId() != ownerId) {
        // Without tolerance a chain owned by another record counts as damage; with it the block is
        // stamped with the given owner and freed all the same.
        if (!tolerant) Raise(KORUND_MEMOCORRUPT);
        b->SetOwnerRecordId(ownerId);
    }
    // The count derived from the blob's size serves as a read-ahead hint; the links decide where
    // the chain ends.
    const int32_t count = BlocksFor(b->BlobSize(), DataBytesPerBlock());
    // FreeBlobBlocks takes over the use.
    if (!FreeBlobBlocks(cursor, b.release(), tolerant, ownerId, count)) return false;
    firstBlock = 0;
    return true;
}

bool TBlobFile::FreeBlobBlocks(ICursorHook* cursor, TBlock* block, bool tolerant, int32_t ownerId,
                               int32_t count) {
    // Takes over the use passed in, so it is given back on each way out, exceptions included.
    TUsePtr<TBlock> cur(block);
    int32_t steps = 0;
    const int32_t limit = BlockCount();
    std::unordered_set<int32_t> seen;
    while (cur->NextBlock() != 0) {
        const int32_t next = cur->NextBlock();
        // The set is filled once there is a second block, which spares single-block blobs the
        // cost.
        if (seen.empty()) seen.insert(cur->BlockNumber());
        // Links stay inside the file and never come back to a block of the
        // chain (a loop would never end, or loop the free chain).
        if (!BlockExists(next) || ++steps > limit || !seen.insert(next).second) Raise(KORUND_MEMOCORRUPT);
        TBlock* read = nullptr;
        // With 5 blocks expected, the first step after the head asks for the 4 that remain.
        if (!ReadBlock(cursor, next, read, std::max<int32_t>(1, count - steps), true)) return false;
        TUsePtr<TBlock> nb(read);
        // One use is the one just taken; more means somebody still holds a block that is about to
        // be freed.
        if (nb->UseCount() > 1) Raise(KORUND_MEMOCORRUPT);
        if (nb->OwnerRecordId() != ownerId) {
            if (!tolerant) Raise(KORUND_MEMOCORRUPT);
            nb->SetOwnerRecordId(ownerId);
        }
        // The following block is already held at this point, so losing the current one's next link
        // does no harm.
        FreeBlock(cur.get());
        cur = std::move(nb);
    }
    // Lets FreeBlob recognise a next blob that begins right behind this one.
    lastFreedBlock_ = cur->BlockNumber();
    FreeBlock(cur.get());
    return true;
}

// ---- Writing, dropping, trimming ----

void TBlobFile::NoteWriteBufferGrowth(size_t bytes) {
    // writeSet_ notes, for each image slot in the write buffer, how many leading bytes may be
    // non-zero. SaveToBuffer uses that to clear no more than needed.
    const int64_t B = blockSize_;
    const size_t held = writeBuffer_.size();
    // What the buffer held stays as it was (a close empties it; another
    // block size places the images elsewhere): the bytes known start anew.
    if (writeSetBlock_ != B || static_cast<int64_t>(writeSet_.size()) * B > static_cast<int64_t>(held)) {
        writeSet_.clear();
        writeSetBlock_ = B;
    }
    fileio::GrowFileBuffer(writeBuffer_, bytes);
    // The room the buffer grew by is zero; a block behind the ones known
    // that starts in what it held may hold anything.
    const size_t blocks = writeBuffer_.size() / static_cast<size_t>(B);
    // With nothing known yet, 512-byte blocks and a buffer grown from 1024 to 2048 bytes, slots 0
    // and 1 count as full and slots 2 and 3 as zero.
    for (size_t n = writeSet_.size(); n < blocks; ++n)
        writeSet_.push_back(static_cast<int64_t>(n) * B < static_cast<int64_t>(held) ? static_cast<uint32_t>(B) : 0u);
}

// Writes the blocks, which must be sorted by number, together with empty ones for the gaps in
// zeroFrom..zeroTo; zeroFrom above zeroTo means no filling. A positive numberedFrom promises that
// the blocks are consecutive from that number.
void TBlobFile::WriteRuns(const std::vector<TBlock*>& blocks, int32_t zeroFrom, int32_t zeroTo, int32_t numberedFrom) {
    // Items in block order: the blocks given and, for numbers zeroFrom..zeroTo
    // not among them, empty blocks (so that the file has no holes).
    struct Item {
        int32_t number;
        TBlock* block;
    };
    std::vector<Item> items;
    // The numbers follow from the position here, so the blocks themselves, probably out of the
    // processor's cache, need not be touched yet.
    if (numberedFrom > 0 && zeroFrom > zeroTo) {
        items.reserve(blocks.size());
        for (size_t k = 0; k < blocks.size(); ++k) items.push_back({numberedFrom + static_cast<int32_t>(k), blocks[k]});
    }
    size_t bi = items.size();
    // Blocks 7 and 9 with the range 8..10 become 7, an empty 8, 9 and an empty 10.
    for (int32_t k = zeroFrom; k <= zeroTo; ++k) {
        while (bi < blocks.size() && blocks[bi]->blockNumber_ < k) items.push_back({blocks[bi]->blockNumber_, blocks[bi]}), ++bi;
        if (bi < blocks.size() && blocks[bi]->blockNumber_ == k) {
            items.push_back({k, blocks[bi++]});
        } else {
            items.push_back({k, nullptr});
        }
    }
    while (bi < blocks.size()) items.push_back({blocks[bi]->blockNumber_, blocks[bi]}), ++bi;

    const int64_t B = blockSize_;
    // Zero in header and data; it goes through SaveToBuffer like the others, so that its image is
    // scrambled in an encrypted file.
    TBlock empty(this);
    size_t i = 0;
    while (i < items.size()) {
        // Runs of consecutive blocks, at most about 1 MB per write.
        const size_t most = static_cast<size_t>(std::max<int64_t>(1, (1 << 20) / B));
        size_t j = i + 1;
        while (j < items.size() && j - i < most && items[j].number == items[j - 1].number + 1) ++j;
        const int64_t bytes = B * static_cast<int64_t>(j - i);
        NoteWriteBufferGrowth(static_cast<size_t>(bytes));
        for (size_t k = i; k < j; ++k) {
            if (k + 4 < j && items[k + 4].block) __builtin_prefetch(items[k + 4].block);
            uint8_t* img = writeBuffer_.data() + (k - i) * B;
            // Belongs to the slot in the buffer, not to the block, and is updated with what the
            // slot holds now.
            uint32_t& set = writeSet_[k - i];
            set = items[k].block ? items[k].block->SaveToBuffer(img, set) : empty.SaveToBuffer(img, set);
        }
        {
            THandlerSection s(*this);
            try {
                // SaveToBuffer has already marked these blocks clean, which is why a failure must
                // make them dirty again. Runs written before this one stay clean.
                Seek(soFromBeginning, BlockOffset(items[i].number));
                Write(writeBuffer_.data(), bytes);
            } catch (...) {
                // The run did not reach the file: its blocks stay dirty.
                for (size_t k = i; k < j; ++k)
                    if (items[k].block) items[k].block->dirty_ = true;
                // A write that extends the file may have left part of a block
                // at its end (disk full): the file is cut back to whole blocks.
                if (items[j - 1].number > diskBlocks_) CutToWholeBlocks();
                throw;
            }
        }
        // Raised after each run, so that a later failure still knows how far the file reaches.
        diskBlocks_ = std::max(diskBlocks_, items[j - 1].number);
        i = j;
    }
    if (owner_ && !items.empty()) owner_->MarkWritten();
}

void TBlobFile::CutToWholeBlocks() {
    try {
        const int64_t size = GetFileSize();
        // Keeps the blocks known to be in the file. If the file is shorter than that, its size is
        // rounded down: 1300 bytes behind the header at 512 per block leave 1024.
        int64_t keep = BlockOffset(diskBlocks_ + 1);
        if (size < keep)
            keep = size > BlobHeaderSize ? BlobHeaderSize + (size - BlobHeaderSize) / blockSize_ * blockSize_ : size;
        if (size > keep) {
            Seek(soFromBeginning, keep);
            Write(nullptr, 0);
        }
    } catch (...) {
        // The write's own error is the one reported.
    }
}

bool TBlobFile::WriteDirtyBlocks() {
    std::vector<TBlock*> selected;
    const int64_t B = blockSize_;
    // cached_ is in number order, which gives WriteRuns the sorted list it needs. Blocks in use
    // are left out because their holder may still be changing them.
    for (TBlock* b : cached_) {
        if (!b->dirty_ || b->useCount_ != 0) continue;
        if (readWindowBytes_ > 0) {
            int64_t off = BlockOffset(b->blockNumber_);
            // Skips a block that overlaps the range being read just now; it stays dirty and is
            // written another time.
            if (off + B > readWindowOffset_ && off < readWindowOffset_ + readWindowBytes_) continue;
        }
        selected.push_back(b);
    }
    if (selected.empty()) return false;
    // Another process may have made the file longer, and filling from an outdated end would put
    // empty blocks over its data.
    if (selected.back()->blockNumber_ > diskBlocks_) diskBlocks_ = FileBlocks();
    // Blocks between the file's end and the last block written become empty
    // blocks rather than holes; those selected are written as they are.
    const int32_t top = selected.back()->blockNumber_;
    // With 5 blocks in the file and block 8 selected, blocks 6 and 7 are written as empty ones.
    // The range 1..0 in the other call means no filling.
    if (top > diskBlocks_ + 1) WriteRuns(selected, diskBlocks_ + 1, top);
    else WriteRuns(selected, 1, 0);
    return true;
}

// Makes room in the cache while the transaction lock is held by writing new blocks that lie wholly
// behind the file's end. Changed blocks inside the file are not touched. Returns false when there
// is too little to write or the write fails.
bool TBlobFile::WriteAppendedEarly() {
    // A cheap estimate from the known count rules out most calls before the file is measured.
    if (readWindowBytes_ > 0 || static_cast<int64_t>(BlockCount() - diskBlocks_) * blockSize_ < EarlyWriteBytes)
        return false;
    // Under the transaction lock: the size follows this file's own writes.
    const int64_t size = GetFileSizeUnderLock(owner_->TransactionLockStamp());
    const int32_t inFile = size > BlobHeaderSize ? static_cast<int32_t>((size - BlobHeaderSize) / blockSize_) : 0;
    std::vector<TBlock*> blocks;
    for (size_t i = static_cast<size_t>(LowerBound(inFile + 1)); i < cached_.size(); ++i) {
        TBlock* b = cached_[i];
        // The blocks were appended long ago and are cold: the next ones are
        // asked for while this one is looked at.
        if (i + 8 < cached_.size()) __builtin_prefetch(cached_[i + 8]);
        // The run must follow the file's end without a gap, since WriteRuns is told to number it
        // by position. The first missing, clean or used block ends it.
        if (b->blockNumber_ != inFile + 1 + static_cast<int32_t>(blocks.size()) || b->blockNumber_ > BlockCount() ||
            !b->dirty_ || b->useCount_ != 0)
            break;
        blocks.push_back(b);
    }
    // A short run is not worth a write: at least 8 blocks, a quarter of the cache and
    // EarlyWriteBytes are required. A cache of 400 blocks needs 100 of them.
    if (blocks.size() < std::max<size_t>(8, static_cast<size_t>(capacity_) / 4) ||
        static_cast<int64_t>(blocks.size()) * blockSize_ < EarlyWriteBytes)
        return false;
    try {
        // Behind the old end: the journal keeps the lengths alone.
        if (Journal()) Journal()->BeginTails();
        WriteRuns(blocks, 1, 0, inFile + 1);
    } catch (const EKorundEngineError&) {
        // The blocks stay dirty (WriteRuns marks them so again): the cache
        // grows as if nothing had been tried.
        try {
            CutBehindCounted();
        } catch (const EKorundEngineError&) {
        }
        return false;
    }
    return true;
}

// Cuts off whatever lies behind the last block the header counts, and lowers the two counts first
// so that they do not claim blocks that are gone.
void TBlobFile::CutBehindCounted() {
    THandlerSection s(*this);
    diskBlocks_ = std::min(diskBlocks_, BlockCount());
    appendedTop_ = std::min(appendedTop_, BlockCount());
    const int64_t end = BlockOffset(BlockCount() + 1);
    if (GetFileSize() <= end) return;
    TUnjournaled direct(*this);
    Seek(soFromBeginning, end);
    Write(nullptr, 0);
}

void TBlobFile::DiscardBlocks() {
    for (TBlock* b : cached_) {
        // Uses are dropped by force, so nobody may hold a block across this call. Dirty contents
        // are lost.
        b->ClearRefs();
        b->dirty_ = false;
        // Push gets a copy of the pointer, and the list is emptied after the loop rather than
        // during it.
        TBlock* p = b;
        pool_.Push(p);
    }
    cached_.clear();
    recent_.Clear();
}

bool TBlobFile::EvictBlock() {
    TBlock* b = FindReusable();
    // The same rule as in NewCacheEntry: no dirty blocks are written for room under the
    // transaction lock. If none can go then, false tells the caller to stop.
    if (!b && !(owner_ && owner_->HoldsTransactionLock())) {
        WriteDirtyBlocks();
        b = FindReusable();
    }
    if (!b) return false;
    RemoveFromSorted(b);
    Unlink(b);
    pool_.Push(b);
    return true;
}

void TBlobFile::TrimBlockCache() {
    const int32_t limit = CacheLimit();
    while (static_cast<int32_t>(cached_.size()) > limit && EvictBlock()) {
    }
    // If blocks could not be evicted, the capacity stays at what is held: 120 blocks left at a
    // limit of 100 give 120.
    capacity_ = std::max<int32_t>(static_cast<int32_t>(cached_.size()), limit);
}

// ---- TBlobBuffer ----

TBlobBuffer::TBlobBuffer(TBlobFile* file, ICursorHook* cursor) : File(file), Cursor(cursor) {}

void TBlobBuffer::SetSize(int32_t size) {
    if (size < 0) size = 0;
    // Setting the size it already has does not mark the blob as changed. Growing fills the new
    // bytes with zeros.
    if (size != Size) Modified = true;
    Size = size;
    Data.resize(static_cast<size_t>(size));
}

// Resets the buffer in memory alone; blocks in the file are not freed.
void TBlobBuffer::Empty() {
    File = nullptr;
    Cursor = nullptr;
    Modified = false;
    OwnerSequence = 0;
    RecordNumber = 0;
    FieldNumber = 0;
    FirstBlock = 0;
    Data.clear();
    SavedData.clear();
    Size = 0;
    SavedSize = 0;
    OpenMode = 1;
    UseCount = 0;
    ReleaseWithOperation = false;
    RemoteHandle = 0;
}

void TBlobBuffer::SaveCopy() {
    SavedData = Data;
    SavedSize = Size;
}

namespace {
// A block of the chain that another BLOB owns: "changed by another user"
// when another process changed the table since the cursor last looked (its
// record is stale), otherwise the file is damaged. Without a cursor to ask
// the change is assumed.
[[noreturn]] void RaiseForeignBlock(TBlobFile& file, ICursorHook* cursor) {
    if (!cursor || cursor->LockRecordSemaphore()) file.Raise(KORUND_KEYORRECDELETED);
    file.Raise(KORUND_MEMOCORRUPT);
}
}  // namespace

// Loads the whole blob by following the chain from FirstBlock. Whenever ReadBlock returns false,
// the read starts over from the first block, so the data never mixes two states of the chain.
void TBlobBuffer::Read() {
    if (FirstBlock == 0) {
        Size = 0;
        Data.clear();
        Modified = false;
        return;
    }
    const int32_t d = File->DataBytesPerBlock();
    for (;;) {
        if (!File->BlockExists(FirstBlock)) File->Raise(KORUND_MEMOCORRUPT);
        TBlock* read = nullptr;
        if (!File->ReadBlock(Cursor, FirstBlock, read, 1, false)) continue;
        TUsePtr<TBlock> b(read);
        if (b->OwnerRecordId() != OwnerSequence) RaiseForeignBlock(*File, Cursor);
        // A blob can hold no more than the file's blocks carry.
        const int64_t size = b->BlobSize();
        // The stored size is tested before Data is allocated, or a damaged value could ask for a
        // huge amount of memory.
        if (size < 0 || !File->CanHold(size)) File->Raise(KORUND_MEMOCORRUPT);
        Size = static_cast<int32_t>(size);
        Data.assign(static_cast<size_t>(size), 0);
        int64_t copied = 0;
        int32_t steps = 0;
        bool restart = false;
        for (;;) {
            // A use besides the one just taken means that somebody is working on this block at the
            // same time.
            if (b->UseCount() > 1) File->Raise(KORUND_MEMOCORRUPT);
            if (b->OwnerRecordId() != OwnerSequence) RaiseForeignBlock(*File, Cursor);
            const int32_t want = static_cast<int32_t>(std::min<int64_t>(d, size - copied));
            const int32_t got = want > 0 ? b->ReadData(0, want, Data.data() + copied) : 0;
            copied += got;
            const int32_t next = b->NextBlock();
            // The link is copied first and the block let go before the next is read, so a long
            // blob holds one block at a time.
            b.reset();
            // Ends on a block with less data than expected, on completion or at the end of the
            // chain. The check behind the loop tells a complete blob from a broken one.
            if (got < want || copied >= size || next == 0) break;
            // More steps than the file has blocks can only come from a loop in the links.
            if (!File->BlockExists(next) || ++steps > File->BlockCount()) File->Raise(KORUND_MEMOCORRUPT);
            if (!File->ReadBlock(Cursor, next, read, BlocksFor(size - copied, d), true)) {
                restart = true;
                break;
            }
            b.reset(read);
        }
        if (restart) continue;
        if (copied != size) File->Raise(KORUND_ENDOFBLOB);
        Modified = false;
        return;
    }
}

// Overwrites the existing chain in place, appends blocks from AllocBlock when it is too short and
// frees the rest when it is too long. A size of 0 returns at once and leaves an existing chain
// alone; giving that back is the task of Free.
void TBlobBuffer::Write() {
    if (Size <= 0) return;
    const int32_t d = File->DataBytesPerBlock();
    TBlock* taken = nullptr;
    int64_t oldSize = 0;
    if (FirstBlock != 0) {
        if (!File->BlockExists(FirstBlock)) File->Raise(KORUND_MEMOCORRUPT);
        if (!File->ReadBlock(Cursor, FirstBlock, taken, 1, false)) File->Raise(KORUND_KEYORRECDELETED);
    } else {
        if (!File->AllocBlock(Cursor, taken)) File->Raise(KORUND_KEYORRECDELETED);
    }
    TUsePtr<TBlock> cur(taken);
    if (FirstBlock != 0)
        oldSize = std::max<int64_t>(0, cur->BlobSize());
    else
        FirstBlock = cur->BlockNumber();
    cur->SetOwnerRecordId(OwnerSequence);
    cur->SetPrevBlock(0);
    // The first block alone carries the blob's size; the following ones get 0.
    cur->SetBlobSize(Size);
    int64_t written = 0;
    int32_t steps = 0;
    // The chain's blocks, filled once it goes beyond the first.
    const int32_t first = cur->BlockNumber();
    std::unordered_set<int32_t> seen;
    for (;;) {
        // With 100 data bytes per block, a blob of 250 is written as 100, 100 and 50.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(d, Size - written));
        cur->WriteData(0, n, Data.data() + written);
        written += n;
        if (written >= Size) break;
        if (seen.empty()) seen.insert(first);
        const int32_t next = cur->NextBlock();
        TBlock* read = nullptr;
        if (next != 0) {
            if (!File->BlockExists(next) || ++steps > File->BlockCount() || !seen.insert(next).second)
                File->Raise(KORUND_MEMOCORRUPT);
            // The old size tells how much of the old chain is left to read ahead; a new blob
            // beyond the old end asks for one block.
            if (!File->ReadBlock(Cursor, next, read, BlocksFor(oldSize - written, d), true))
                File->Raise(KORUND_KEYORRECDELETED);
        } else if (!File->AllocBlock(Cursor, read)) {
            File->Raise(KORUND_KEYORRECDELETED);
        }
        TUsePtr<TBlock> nb(read);
        // A block of the old chain must not be in use elsewhere. A newly allocated one must not
        // already belong to this chain, which would mean that the free chain leads into live data.
        if (next != 0 ? nb->UseCount() > 1 : !seen.insert(nb->BlockNumber()).second) File->Raise(KORUND_MEMOCORRUPT);
        // Both directions are linked before moving on; the move then gives back the use of the
        // previous block.
        cur->SetNextBlock(nb->BlockNumber());
        nb->SetPrevBlock(cur->BlockNumber());
        nb->SetOwnerRecordId(OwnerSequence);
        nb->SetBlobSize(0);
        cur = std::move(nb);
    }
    if (written != Size) File->Raise(KORUND_ENDOFBLOB);
    if (cur->NextBlock() != 0) {
        const int32_t rest = cur->NextBlock();
        if (!File->BlockExists(rest)) File->Raise(KORUND_MEMOCORRUPT);
        TBlock* read = nullptr;
        if (!File->ReadBlock(Cursor, rest, read, BlocksFor(oldSize - written, d), true))
            File->Raise(KORUND_KEYORRECDELETED);
        TUsePtr<TBlock> tail(read);
        // The chain is cut before its tail is freed, so the live blob does not lead into the free
        // chain.
        cur->SetNextBlock(0);
        if (tail->UseCount() > 1) File->Raise(KORUND_MEMOCORRUPT);
        // FreeBlobBlocks takes over the use of the tail.
        if (!File->FreeBlobBlocks(Cursor, tail.release(), true, OwnerSequence, BlocksFor(oldSize - written, d)))
            File->Raise(KORUND_KEYORRECDELETED);
    }
    cur.reset();
    Modified = false;
}

void TBlobBuffer::Free() {
    // The tolerant mode frees blocks that bear another owner's number too, instead of raising an
    // error.
    File->FreeBlob(Cursor, FirstBlock, true, OwnerSequence);
    FirstBlock = 0;
}

}  // namespace korund
