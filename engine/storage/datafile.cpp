#include "engine/storage/datafile.h"
#include "engine/storage/datafilebatch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/storage/baseroutines.h"
#include "engine/storage/blockshelf.h"
#include "engine/storage/errors.h"
#include "engine/storage/journal.h"
#include "engine/storage/usepin.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/dates.h"

namespace korund {

namespace {

using fileio::THandlerSection;

// Record and key buffers grow in steps of 64 bytes (file buffers use
// fileio::GrowFileBuffer).
void GrowRecordBuffer(std::vector<uint8_t>& buffer, size_t size) {
    const size_t rounded = (size + 63) / 64 * 64;
    if (buffer.size() < rounded) buffer.resize(rounded, 0);
}

double NowStamp() {
    platform::os::LocalTime t = platform::os::GetLocalTime();
    double date = 0, time = 0;
    platform::rtl::TDateTime d, tm;
    if (platform::rtl::TryEncodeDate(t.year, t.month, t.day, d)) date = d;
    if (platform::rtl::TryEncodeTime(t.hour, t.minute, t.second, t.millisecond, tm)) time = tm;
    return date + time - LastUpdateStampDelta;
}

}  // namespace

// ---- TRecord ----

namespace {
// Bytes of a slot buffer for a record size: at least the slot prefix, in
// steps of 64.
uint32_t BufferBytesFor(uint16_t size) {
    if (size == 0) return 0;
    return (std::max<uint32_t>(size, SlotFirstField) + 63) / 64 * 64;
}
}  // namespace

TRecord::TRecord(TDataFile* file, uint16_t cell) : file_(file), cell_(cell) {
    uint32_t room = 0;
    buffer_ = TRecordSlab::Room(*this, room);
    if (room > 0) std::memset(buffer_, 0, room);
    if (file_) SetRecordSize(file_->RecordSize());
}

uint32_t TRecord::BufferSize() const {
    const TRecordSlab::Side* side = TRecordSlab::UsedSide(*this);
    if (side && side->own) return side->ownSize;
    uint32_t room = 0;
    TRecordSlab::Room(*this, room);
    return room;
}

void TRecord::SetRecordSize(uint16_t size) {
    recordSize_ = size;
    if (size == 0) {
        if (sideUsed_) {
            TRecordSlab::Side& side = TRecordSlab::SideOf(*this);
            side.own.reset();
            side.ownSize = 0;
        }
        uint32_t room = 0;
        buffer_ = TRecordSlab::Room(*this, room);
        return;
    }
    const uint32_t wanted = BufferBytesFor(size);
    const uint32_t have = BufferSize();
    if (wanted <= have) return;
    // The buffer grows (into one of its own); what it held stays.
    auto grown = std::make_unique<uint8_t[]>(wanted);
    if (have > 0) std::memcpy(grown.get(), buffer_, have);
    TRecordSlab::Side& side = TRecordSlab::SideOf(*this);
    side.own = std::move(grown);
    side.ownSize = wanted;
    buffer_ = side.own.get();
}

void TRecord::SetKeyBufferSize(int32_t size) {
    if (size <= 0) {
        if (!sideUsed_) return;
        std::vector<uint8_t>& key = TRecordSlab::SideOf(*this).keyBuffer;
        key.clear();
        key.shrink_to_fit();
        return;
    }
    GrowRecordBuffer(TRecordSlab::SideOf(*this).keyBuffer, static_cast<size_t>(size));
}

int32_t TRecord::KeyBufferSize() const {
    const TRecordSlab::Side* side = TRecordSlab::UsedSide(*this);
    return side ? static_cast<int32_t>(side->keyBuffer.size()) : 0;
}
uint8_t* TRecord::GetKeyBuffer() { return sideUsed_ ? TRecordSlab::SideOf(*this).keyBuffer.data() : nullptr; }
int32_t TRecord::KeyLength() const {
    const TRecordSlab::Side* side = TRecordSlab::UsedSide(*this);
    return side ? side->keyLength : 0;
}
void TRecord::SetKeyLength(int32_t length) { TRecordSlab::SideOf(*this).keyLength = length; }
int32_t TRecord::RunIndex() const {
    const TRecordSlab::Side* side = TRecordSlab::UsedSide(*this);
    return side ? side->runIndex : 0;
}
void TRecord::SetRunIndex(int32_t run) { TRecordSlab::SideOf(*this).runIndex = run; }

void TRecord::Initialize(bool newId) {
    if (recordSize_ > 0) std::memset(buffer_, 0, BufferBytesFor(recordSize_));
    if (newId && file_) le::PutI32(&buffer_[SlotRecordId], file_->NextAutoIncValue());
    le::PutI32(&buffer_[SlotLink], recordNumber_);
    SetDirtyFlag(false);
}

void TRecord::LoadFromBuffer(uint8_t* slot) {
    if (file_ && file_->IsEncrypted()) ScrambleBuffer(slot, recordSize_, TableDataSeed);
    std::memcpy(buffer_, slot, recordSize_);
    if (!IsDeleted()) le::PutI32(&buffer_[SlotLink], recordNumber_);
    SetDirtyFlag(false);
}

void TRecord::CopyPlainImage(const uint8_t* image) {
    std::memcpy(buffer_, image, recordSize_);
    const uint32_t room = BufferBytesFor(recordSize_);
    if (room > recordSize_) std::memset(buffer_ + recordSize_, 0, room - recordSize_);
    if (!IsDeleted()) le::PutI32(&buffer_[SlotLink], recordNumber_);
    SetDirtyFlag(false);
}

void TRecord::SaveToBuffer(uint8_t* target) {
    std::memcpy(target, buffer_, recordSize_);
    if (file_ && file_->IsEncrypted()) ScrambleBuffer(target, recordSize_, TableDataSeed);
    SetDirtyFlag(false);
}

void TRecord::SetDirtyFlag(bool dirty) {
    // A record is marked dirty with every change of its content.
    if (dirty && file_) file_->NoteRecordChange(recordNumber_);
    if (dirty_ == dirty) return;
    dirty_ = dirty;
    if (inCache_) file_->DirtyFlagChanged(this);
}

void TRecord::SetDeleted(bool deleted) {
    buffer_[SlotStatus] = deleted ? RecordFree : RecordActive;
    SetDirtyFlag(true);
}

int32_t TRecord::GetNextFreeRecord() const { return IsDeleted() ? le::I32(&buffer_[SlotLink]) : 0; }

void TRecord::SetNextFreeRecord(int32_t n) {
    le::PutI32(&buffer_[SlotLink], n);
    SetDirtyFlag(true);
}

void TRecord::SetRecordId(int32_t id) {
    le::PutI32(&buffer_[SlotRecordId], id);
    SetDirtyFlag(true);
}

void TRecord::SetRecordNumber(int32_t n) {
    if (file_) file_->NoteLocalChange();
    recordNumber_ = n;
    if (!IsDeleted()) le::PutI32(&buffer_[SlotLink], n);
}

void TRecord::Assign(const TRecord& other) {
    if (file_) file_->NoteLocalChange();
    SetDirtyFlag(other.dirty_);
    recordNumber_ = other.recordNumber_;
    size_t n = std::min<size_t>(recordSize_, other.recordSize_);
    if (n > 0) std::memcpy(buffer_, other.buffer_, n);
}

bool TRecord::SameData(const uint8_t* image) const { return std::memcmp(buffer_, image, recordSize_) == 0; }

void TRecord::SetFieldData(const uint8_t* image) {
    if (recordSize_ > SlotFirstField)
        std::memcpy(buffer_ + SlotFirstField, image + SlotFirstField, recordSize_ - SlotFirstField);
    SetDirtyFlag(true);
}

void TRecord::TakeNewRecord(const uint8_t* image, int32_t id, bool newId) {
    if (recordSize_ <= SlotFirstField) {
        Initialize(newId);
        SetFieldData(image);
        SetRecordId(id);
        return;
    }
    // The value given out is the one id names (or the caller's own).
    if (newId && file_) file_->NextAutoIncValue();
    std::memset(buffer_, 0, SlotFirstField);
    le::PutI32(&buffer_[SlotLink], recordNumber_);
    le::PutI32(&buffer_[SlotRecordId], id);
    std::memcpy(buffer_ + SlotFirstField, image + SlotFirstField, recordSize_ - SlotFirstField);
    const uint32_t room = BufferBytesFor(recordSize_);
    if (room > recordSize_) std::memset(buffer_ + recordSize_, 0, room - recordSize_);
    SetDirtyFlag(true);
}

void TRecord::ReadyForReuse() {
    if (file_ && recordSize_ != file_->RecordSize()) SetRecordSize(file_->RecordSize());
    Initialize(false);
    ClearRefs();
}

void TRecord::LeaveCacheLists() {
    older_ = newer_ = nullptr;
    cleanOlder_ = cleanNewer_ = nullptr;
    inClean_ = false;
    inCache_ = false;
}

// ---- TRecordSlab ----

struct TRecordSlab::Block {
    Block* allOlder = nullptr;  // the list of every block
    Block* allNewer = nullptr;
    Block* prev = nullptr;  // the free or the spare list
    Block* next = nullptr;
    Block** list = nullptr;  // the list it is in, if any
    void* freed = nullptr;   // freed cells, linked through their first bytes
    Side* sides = nullptr;   // one per cell
    size_t bytes = 0;        // of the whole block
    uint32_t room = 0;       // buffer bytes of a cell
    uint32_t cellSize = 0;
    uint32_t cells = 0;
    uint32_t used = 0;  // cells handed out from the start since it was empty
    uint32_t live = 0;

    static constexpr size_t HeaderBytes = 128;
    uint8_t* Cell(uint32_t i) { return reinterpret_cast<uint8_t*>(this) + HeaderBytes + size_t{i} * cellSize; }
    uint32_t CellIndex(const void* cell) const {
        const size_t offset = static_cast<size_t>(static_cast<const uint8_t*>(cell) -
                                                  reinterpret_cast<const uint8_t*>(this));
        return static_cast<uint32_t>((offset - HeaderBytes) / cellSize);
    }
    bool HasFreeCell() const { return freed || used < cells; }
};

namespace {
constexpr size_t CellAlign = 64;
constexpr size_t RecordCellBytes = TRecordSlab::CellHeaderBytes;
constexpr size_t SlabBlockBytes = 65536;
constexpr uint32_t MinCellsPerBlock = 16;
static_assert(sizeof(TRecord) <= TRecordSlab::CellHeaderBytes, "a record fits in the first line of its cell");
// Blocks of the common size, kept by each thread for the caches of the next
// tables (up to 1 MB); larger blocks go back to the heap.
using TSlabBlockShelf = TBlockShelf<SlabBlockBytes, 16, CellAlign>;
// A cell's place in its block, in 64-byte units, fits the record's 16 bits
// for the largest cell (a 65535-byte record) in a block of the fewest cells.
static_assert((128 + (MinCellsPerBlock - 1) * (RecordCellBytes + 65536)) / CellAlign <= 0xFFFF);
}  // namespace

TRecordSlab::~TRecordSlab() {
    // Records still handed out (none once the file has closed) go with it.
    while (all_) FreeBlock(all_);
}

TRecordSlab::Block* TRecordSlab::BlockOf(const TRecord& record) {
    return reinterpret_cast<Block*>(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(&record)) -
                                    size_t{record.cell_} * CellAlign);
}

TRecordSlab::Side& TRecordSlab::SideOf(TRecord& record) {
    record.sideUsed_ = true;
    Block* b = BlockOf(record);
    return b->sides[b->CellIndex(&record)];
}

const TRecordSlab::Side* TRecordSlab::UsedSide(const TRecord& record) {
    if (!record.sideUsed_) return nullptr;
    const Block* b = BlockOf(record);
    return &b->sides[b->CellIndex(&record)];
}

uint8_t* TRecordSlab::Room(const TRecord& record, uint32_t& size) {
    const Block* b = BlockOf(record);
    size = b->room;
    return b->room ? const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(&record)) + RecordCellBytes : nullptr;
}

void TRecordSlab::Link(Block*& list, Block* b) {
    b->prev = nullptr;
    b->next = list;
    if (list) list->prev = b;
    list = b;
    b->list = &list;
}

void TRecordSlab::Unlink(Block*& list, Block* b) {
    if (b->prev) b->prev->next = b->next;
    else list = b->next;
    if (b->next) b->next->prev = b->prev;
    b->prev = b->next = nullptr;
    b->list = nullptr;
}

TRecordSlab::Block* TRecordSlab::NewBlock(uint32_t room) {
    const size_t cellSize = RecordCellBytes + room;
    const size_t bytes = std::max(SlabBlockBytes, Block::HeaderBytes + MinCellsPerBlock * cellSize);
    static_assert(sizeof(Block) <= Block::HeaderBytes, "a block's values fit before its cells");
    void* memory = TSlabBlockShelf::Take(bytes);
    Block* b = new (memory) Block;
    b->bytes = bytes;
    b->room = room;
    b->cellSize = static_cast<uint32_t>(cellSize);
    b->cells = static_cast<uint32_t>((bytes - Block::HeaderBytes) / cellSize);
    try {
        b->sides = new Side[b->cells];
    } catch (...) {
        b->~Block();
        TSlabBlockShelf::Give(memory, bytes);
        throw;
    }
    b->allOlder = nullptr;
    b->allNewer = all_;
    if (all_) all_->allOlder = b;
    all_ = b;
    cells_ += b->cells;
    return b;
}

void TRecordSlab::FreeBlock(Block* b) {
    if (b->list) Unlink(*b->list, b);
    if (b->allOlder) b->allOlder->allNewer = b->allNewer;
    else all_ = b->allNewer;
    if (b->allNewer) b->allNewer->allOlder = b->allOlder;
    cells_ -= b->cells;
    delete[] b->sides;
    const size_t bytes = b->bytes;
    b->~Block();
    TSlabBlockShelf::Give(static_cast<void*>(b), bytes);
}

bool TRecordSlab::KeepsEmpty(const Block* b) const { return b->room == room_ && cells_ - b->cells < keep_; }

void TRecordSlab::Keep(int32_t records) {
    keep_ = std::max<int32_t>(0, records);
    while (spare_ && !KeepsEmpty(spare_)) FreeBlock(spare_);
}

TRecord* TRecordSlab::New(TDataFile* file) {
    const uint32_t room = BufferBytesFor(file ? file->RecordSize() : 0);
    if (room != room_) {
        // Another record size: new cells get the new room; blocks of the old
        // one serve no new records and go with their last record.
        room_ = room;
        while (spare_) FreeBlock(spare_);
        while (free_) Unlink(free_, free_);
    }
    Block* b = free_;
    if (!b) {
        b = spare_;
        if (b) Unlink(spare_, b);
        else b = NewBlock(room);
        Link(free_, b);
    }
    uint8_t* cell;
    if (b->freed) {
        cell = static_cast<uint8_t*>(b->freed);
        b->freed = *reinterpret_cast<void**>(cell);
    } else {
        cell = b->Cell(b->used++);
    }
    ++b->live;
    ++live_;
    if (!b->HasFreeCell()) Unlink(free_, b);
    const auto place = static_cast<uint16_t>((cell - reinterpret_cast<uint8_t*>(b)) / CellAlign);
    return new (cell) TRecord(file, place);
}

void TRecordSlab::Delete(TRecord* record) {
    if (!record) return;
    Block* b = BlockOf(*record);
    // The side piece starts afresh for the cell's next record.
    if (record->sideUsed_) b->sides[b->CellIndex(record)] = Side{};
    record->~TRecord();
    void* cell = record;
    *reinterpret_cast<void**>(cell) = b->freed;
    b->freed = cell;
    --b->live;
    --live_;
    if (b->live == 0) {
        if (b->list) Unlink(*b->list, b);
        if (KeepsEmpty(b)) {
            // Handed out again from its start, in the order of its cells.
            b->freed = nullptr;
            b->used = 0;
            Link(spare_, b);
        } else {
            FreeBlock(b);
        }
    } else if (!b->list && b->room == room_) {
        Link(free_, b);
    }
}

// ---- TDataFile: set-up ----

namespace {

// The fill buffer's first size (it grows up to a block); a buffer of this
// size a file object keeps over its close (KeepSmallFillBuffer).
constexpr size_t FillFirstBytes = 8 * 1024;

// Each data file object counts its local changes in a range of its own.
uint64_t NextLocalChangeRange() {
    static std::atomic<uint64_t> files{0};
    return files.fetch_add(1, std::memory_order_relaxed) << 40;
}

}  // namespace

TDataFile::TDataFile(ITableOwner* owner) : owner_(owner), pool_(this), localChanges_(NextLocalChangeRange()) {}

TDataFile::~TDataFile() {
    try {
        Close();
    } catch (...) {
    }
    fileio::KeepFileBuffer(readBuffer_);
    fileio::KeepFileBuffer(writeBuffer_);
}

void TDataFile::Raise(uint16_t code) const { fileio::RaiseFileError(owner_, FileName(), code); }

bool TDataFile::ForceFlush() const { return fileio::ForceBufferFlush(owner_); }

int64_t TDataFile::DataOffset() const {
    return DataHeaderSize + static_cast<int64_t>(FieldDescSize) * header_.FieldCount();
}

int64_t TDataFile::SlotOffset(int32_t n) const {
    return DataOffset() + static_cast<int64_t>(n - 1) * header_.RecordSize();
}

int32_t TDataFile::BlobBlockSize() const {
    int32_t b = header_.BlobBlockSize();
    return b == 0 ? DefaultBlobBlockSize : b;
}

int32_t TDataFile::CacheLimit() const {
    int32_t s = header_.RecordSize();
    if (s <= 0 || !owner_) return 0;
    const TStorageSettings& set = owner_->StorageSettings();
    return std::max<int32_t>(0, std::min<int32_t>(set.DataCacheSize / s, set.DataCacheCount));
}

void TDataFile::SizeCache() {
    capacity_ = CacheLimit();
    pool_.Items().Keep(capacity_);
}

void TDataFile::CheckOpenHeader() {
    CheckVersion();
    int F = header_.FieldCount();
    int32_t next = header_.NextRecord();
    int32_t head = header_.FreeHead();
    if (F < 1 || F > MaxTableFields || header_.RecordSize() < SlotFirstField || next < 1 ||
        next > MaxRecordNumber + 1 || head < 0 || head >= next || header_.BlobFieldCount() > MaxBlobFields ||
        DataOffset() + static_cast<int64_t>(next - 1) * header_.RecordSize() > MaxTableFileSize)
        Raise(KORUND_HEADERCORRUPT);
    if (header_.BlobFieldCount() > 0) {
        int32_t b = BlobBlockSize();
        if (b < 64 || b > 65535 + 18) Raise(KORUND_HEADERCORRUPT);
    }
}

void TDataFile::Open() {
    if (IsOpen()) return;
    NoteLocalChange();
    TFileHandler::Open();
    try {
        ReadHeader();
        CheckOpenHeader();
        readAheadCount_ = std::max<int32_t>(1, 8192 / header_.RecordSize());
        ReadFieldDescriptors();
        SizeCache();
        CheckSlotsInFile();
    } catch (...) {
        Close();
        throw;
    }
}

void TDataFile::Close() {
    NoteLocalChange();
    DiscardRecords();
    pool_.Items().Keep(0);
    pool_.Clear();
    keptSlots_ = TSlotBlock();
    // The list's room serves the thread's next table made (a result's).
    KeepDescriptorList(fields_);
    // Qualified lists made so far stay as they are (a cursor still bound to
    // the file, as one of a table whose wake failed, may read one).
    ++fieldsStamp_;
    descriptorsChanged_ = false;
    readBuffer_.clear();
    writeBuffer_.clear();
    // Only images written by a fill are ever read from the buffer: one kept
    // shows nothing of the table before.
    if (!keepSmallFill_ || fillBytes_ > FillFirstBytes) {
        fill_.reset();
        fillBytes_ = 0;
    }
    shortFills_ = 0;
    readWindowBytes_ = 0;
    aheadLast_ = aheadBudget_ = 0;
    capacity_ = 0;
    diskSlots_ = 0;
    appendedTop_ = 0;
    TFileHandler::Close();
}

void TDataFile::CreateHeader(uint16_t languageId, uint16_t sortId, uint16_t userMajor, uint16_t userMinor,
                             bool encrypted, std::string_view password, std::string_view description,
                             int32_t blobBlockSize, std::vector<TFieldDesc> fields) {
    header_.Bytes.fill(0);
    header_.SetU16(dho::LanguageId, languageId);
    header_.SetU16(dho::SortId, sortId);
    header_.SetU16(dho::UserMajor, userMajor);
    header_.SetU16(dho::UserMinor, userMinor);
    header_.Bytes[dho::Encrypted] = encrypted ? 1 : 0;
    if (encrypted) PutText(dho::Password, MaxTablePasswordLength, password);
    // The header is all zero: so is an empty text in it.
    if (!description.empty()) PutText(dho::Description, MaxTableDescriptionLength, description);

    if (fields.empty() || fields.size() > static_cast<size_t>(MaxTableFields)) Raise(KORUND_HEADERCORRUPT);
    if (blobBlockSize != 0 && (blobBlockSize < 64 || blobBlockSize > 65535)) Raise(KORUND_BLOBLIMIT);
    header_.SetI32(dho::BlobBlockSize, blobBlockSize);
    int blobs = 0;
    for (const auto& f : fields) blobs += f.FieldType == ftBlob ? 1 : 0;
    if (blobs > MaxBlobFields) Raise(KORUND_BLOBLIMIT);

    // The layout: stored fields in order from offset 9, auto-increment
    // fields at 5 (the record id), computed fields keep theirs.
    fields_ = std::move(fields);
    ++fieldsStamp_;
    uint32_t offset = SlotFirstField;
    for (size_t i = 0; i < fields_.size(); ++i) {
        TFieldDesc& f = fields_[i];
        f.FieldNo = static_cast<uint16_t>(i + 1);
        SetFieldPhysicalSize(f);
        SetFieldPhysicalScale(f);
        if (f.Computed) continue;
        if (f.IsAutoInc()) {
            f.NullOffset = AutoIncFieldNullOffset;
            continue;
        }
        if (offset > 0xFFFF) Raise(KORUND_RECTOOBIG);
        f.NullOffset = static_cast<uint16_t>(offset);
        offset += f.PhysicalSize + 1u;
    }
    if (offset > 0xFFFF) Raise(KORUND_RECTOOBIG);

    header_.SetU16(dho::FieldCount, static_cast<uint16_t>(fields_.size()));
    header_.SetU16(dho::BlobFieldCount, static_cast<uint16_t>(blobs));
    descriptorsChanged_ = true;
    header_.Bytes[dho::Version] = DataFileVersion;
    header_.SetI32(dho::FreeHead, 0);
    header_.SetI32(dho::NextRecord, 1);
    header_.SetI32(dho::LastAutoInc, 0);
    header_.SetU16(dho::RecordSize, static_cast<uint16_t>(offset));
    header_.SetI32(dho::ChangeCounter, 0);
    SetHeaderDirty();
    appendFloor_ = 1;
    NoteLocalChange();

    TFileHandler::CreateFile();
    readAheadCount_ = std::max<int32_t>(1, 8192 / header_.RecordSize());
    SizeCache();
    diskSlots_ = 0;
}

// ---- Header ----

void TDataFile::ReadHeader() {
    TDataHeader h;
    {
        THandlerSection s(*this);
        Seek(soFromBeginning, 0);
        Read(h.Bytes.data(), DataHeaderSize);
    }
    header_ = h;
    header_.Bytes[dho::PendingChanges] = 0;
    appendFloor_ = header_.NextRecord();
    NoteLocalChange();
}

int64_t TDataFile::SlotsInFile() {
    const int64_t size = GetFileSize();
    return size > DataOffset() ? (size - DataOffset()) / header_.RecordSize() : 0;
}

void TDataFile::CheckSlotsInFile() {
    // Slots are written before the header that counts them: a header counting
    // more slots than the file holds was not written by a writer of the table.
    const int64_t slots = SlotsInFile();
    if (SlotCount() > slots) Raise(KORUND_HEADERCORRUPT);
    diskSlots_ = SlotCount();
    appendFloor_ = header_.NextRecord();
}

bool TDataFile::RefreshHeader() {
    TDataHeader h;
    ReadAt(0, h.Bytes.data(), DataHeaderSize);
    if (h.ChangeCounter() == header_.ChangeCounter()) return false;
    // Another process wrote: take its header (the field layout cannot change
    // while the table is open, the counters can).
    TDataHeader old = header_;
    header_ = h;
    if (header_.RecordSize() != old.RecordSize() || header_.FieldCount() != old.FieldCount() ||
        header_.NextRecord() < 1 || header_.NextRecord() > MaxRecordNumber + 1 || header_.FreeHead() < 0 ||
        header_.FreeHead() >= header_.NextRecord() || SlotCount() > SlotsInFile()) {
        header_ = old;
        Raise(KORUND_HEADERCORRUPT);
    }
    diskSlots_ = SlotCount();
    appendFloor_ = header_.NextRecord();
    NoteLocalChange();
    return true;
}

void TDataFile::CheckVersion() {
    if (header_.Version() != DataFileVersion) Raise(KORUND_OLDVERSION);
}

bool TDataFile::WriteHeader(bool force) {
    if (!header_.PendingChanges() && !force) return false;
    EnsureSlotsOnDisk();
    header_.SetI32(dho::ChangeCounter, fileio::NextHeaderCounter(header_.ChangeCounter()));
    le::PutI64(&header_.Bytes[dho::EngineVersion], EngineVersionStamp);
    le::PutF64(&header_.Bytes[dho::LastUpdate], NowStamp());
    {
        THandlerSection s(*this);
        Seek(soFromBeginning, 0);
        Write(header_.Bytes.data(), DataHeaderSize);
    }
    if (owner_) owner_->MarkWritten();
    header_.Bytes[dho::PendingChanges] = 0;
    return true;
}

void TDataFile::TouchHeader() {
    header_.SetI32(dho::ChangeCounter, fileio::NextHeaderCounter(header_.ChangeCounter()));
    SetHeaderDirty();
    if (owner_) owner_->MarkWritten();
}

void TDataFile::ReadFieldDescriptors() {
    const int F = header_.FieldCount();
    std::vector<uint8_t> block(static_cast<size_t>(F) * FieldDescSize);
    {
        THandlerSection s(*this);
        Seek(soFromBeginning, DataHeaderSize);
        Read(block.data(), static_cast<int64_t>(block.size()));
    }
    if (IsEncrypted()) ScrambleBuffer(block.data(), block.size(), TableDataSeed);
    ++fieldsStamp_;
    fields_.clear();
    fields_.reserve(F);
    for (int i = 0; i < F; ++i) fields_.push_back(TFieldDesc::FromBytes(block.data() + static_cast<size_t>(i) * FieldDescSize));
    descriptorsChanged_ = false;
}

bool TDataFile::WriteFieldDescriptors() {
    if (!descriptorsChanged_) return false;
    std::vector<uint8_t> block(fields_.size() * FieldDescSize);
    for (size_t i = 0; i < fields_.size(); ++i) fields_[i].ToBytes(block.data() + i * FieldDescSize);
    if (IsEncrypted()) ScrambleBuffer(block.data(), block.size(), TableDataSeed);
    {
        THandlerSection s(*this);
        Seek(soFromBeginning, DataHeaderSize);
        Write(block.data(), static_cast<int64_t>(block.size()));
    }
    if (ForceFlush()) Flush();
    if (owner_) owner_->MarkWritten();
    descriptorsChanged_ = false;
    return true;
}

void TDataFile::PutText(size_t offset, size_t maxLen, std::string_view text) {
    if (text.size() > maxLen) text = text.substr(0, maxLen);
    uint8_t* p = &header_.Bytes[offset];
    std::memset(p, 0, maxLen + 1);
    p[0] = static_cast<uint8_t>(text.size());
    if (!text.empty()) std::memcpy(p + 1, text.data(), text.size());
    if (IsEncrypted()) ScrambleBuffer(p + 1, text.size(), TableTextSeed);
}

std::string TDataHeader::StoredText(size_t offset, size_t maxLen) const {
    const uint8_t* p = &Bytes[offset];
    size_t n = std::min<size_t>(p[0], maxLen);
    std::string s(reinterpret_cast<const char*>(p + 1), n);
    if (Encrypted()) ScrambleBuffer(reinterpret_cast<uint8_t*>(s.data()), n, TableTextSeed);
    return s;
}

std::string TDataHeader::Password() const {
    if (!Encrypted()) return {};
    return StoredText(dho::Password, MaxTablePasswordLength);
}

std::string TDataFile::GetDescription() const {
    return header_.StoredText(dho::Description, MaxTableDescriptionLength);
}

std::string TDataFile::GetPassword() const { return header_.Password(); }

// ---- Verification ----

void TDataFile::VerifyHeader() {
    EndFill();
    CheckVersion();
    if (header_.LanguageId() != 0 && owner_ && !owner_->IsLocaleInstalled(header_.LanguageId(), header_.SortId()))
        Raise(KORUND_CANNOTLOADLDDRV);
    const int F = header_.FieldCount();
    if (F < 1 || F > MaxTableFields || static_cast<int>(fields_.size()) != F) Raise(KORUND_HEADERCORRUPT);
    std::vector<std::string> names;
    names.reserve(F);
    uint32_t offset = SlotFirstField;
    int blobs = 0;
    ++fieldsStamp_;
    for (int i = 0; i < F; ++i) {
        TFieldDesc& f = fields_[i];
        SetFieldPhysicalSize(f);
        SetFieldPhysicalScale(f);
        std::string name = TrimText(platform::rtl::UpperCaseCp1252(f.Name));
        if (name.empty() || !IsIdentStartChar(static_cast<unsigned char>(name[0])) ||
            name.size() > MaxFieldNameLength)
            Raise(KORUND_HEADERCORRUPT);
        for (const auto& other : names)
            if (other == name) Raise(KORUND_HEADERCORRUPT);
        names.push_back(name);
        for (int j = 0; j < i; ++j)
            if (fields_[j].FieldNo == f.FieldNo) Raise(KORUND_HEADERCORRUPT);
        if (f.FieldType == ftNone) Raise(KORUND_HEADERCORRUPT);
        bool sized = f.FieldType == ftString || f.FieldType == ftBytes || f.FieldType == ftVarBytes;
        if (sized ? f.Size > MaxStringFieldSize : f.Size != 0) Raise(KORUND_HEADERCORRUPT);
        if (owner_ && (!owner_->IsValidFieldValueText(f.DefaultValue, f.FieldType) ||
                       !owner_->IsValidFieldValueText(f.MinValue, f.FieldType) ||
                       !owner_->IsValidFieldValueText(f.MaxValue, f.FieldType)))
            Raise(KORUND_HEADERCORRUPT);
        if (f.FieldType != ftBCD && f.Scale != 0) Raise(KORUND_HEADERCORRUPT);
        if (f.FieldType == ftBlob) ++blobs;
        if (f.Computed) {
            // not stored: no bytes of its own
        } else if (f.IsAutoInc()) {
            if (f.NullOffset != AutoIncFieldNullOffset) Raise(KORUND_HEADERCORRUPT);
        } else {
            if (f.NullOffset != offset) Raise(KORUND_HEADERCORRUPT);
            offset += f.PhysicalSize + 1u;
        }
        if (f.FieldNo != i + 1) Raise(KORUND_HEADERCORRUPT);
    }
    if (header_.RecordSize() != offset) Raise(KORUND_HEADERCORRUPT);
    // The blob file is opened by the header's count: it must match the fields.
    if (header_.BlobFieldCount() != blobs) Raise(KORUND_HEADERCORRUPT);
    if (header_.NextRecord() < 1) Raise(KORUND_HEADERCORRUPT);
    const int64_t length = GetFileSize();
    const int64_t counted = SlotOffset(header_.NextRecord());
    // Slots behind the counted ones are there only while the journal of a
    // transaction that wrote them before its commit names the counted
    // length as the file's old one (that transaction's writer is at work or
    // was stopped; the next writer cuts them off).
    if (length != counted && (length < counted || !UncountedSlotsJournaled(counted))) Raise(KORUND_HEADERCORRUPT);
    if (header_.FreeHead() < 0 || header_.FreeHead() > SlotCount()) Raise(KORUND_HEADERCORRUPT);
    diskSlots_ = SlotCount();
}

bool TDataFile::UncountedSlotsJournaled(int64_t counted) const {
    const std::optional<platform::os::NativePath> native = platform::os::ResolvePath(FileName());
    return native && TailsJournalDataLength(native->Bytes()) == counted;
}

void TDataFile::EmptyFile() {
    NoteLocalChange();
    DropFill();
    shortFills_ = 0;
    // A temporary table emptied again without a write since keeps its file.
    if (CutAt(DataOffset(), owner_ && owner_->IsTemporary() && owner_->IsExclusive()) && ForceFlush()) Flush();
    header_.SetI32(dho::ChangeCounter, 0);
    header_.SetI32(dho::FreeHead, 0);
    header_.SetI32(dho::NextRecord, 1);
    header_.SetI32(dho::LastAutoInc, 0);
    SetHeaderDirty();
    diskSlots_ = 0;
    appendedTop_ = 0;
    appendFloor_ = 1;
}

// ---- Counters and properties ----

int32_t TDataFile::NextAutoIncValue() {
    int32_t last = header_.LastAutoInc();
    // Record ids must stay unique (the indexes' record-id tails rely on it):
    // once the last one is given out the table is full.
    if (last >= std::numeric_limits<int32_t>::max()) Raise(KORUND_TABLEFULL);
    int32_t v = last < 0 ? 1 : last + 1;
    header_.SetI32(dho::LastAutoInc, v);
    SetHeaderDirty();
    return v;
}

int32_t TDataFile::NextHeaderSequence() {
    int32_t v = fileio::NextHeaderCounter(header_.BlobSequence());
    if (v < 1) v = 1;
    header_.SetI32(dho::BlobSequence, v);
    SetHeaderDirty();
    return v;
}

void TDataFile::SetLastAutoIncValue(int32_t value) {
    if (header_.LastAutoInc() == value) return;
    header_.SetI32(dho::LastAutoInc, value);
    SetHeaderDirty();
}

void TDataFile::SetTableProperties(std::string_view password, std::string_view description, int32_t lastAutoInc,
                                   uint16_t userMajor, uint16_t userMinor) {
    PutText(dho::Password, MaxTablePasswordLength, IsEncrypted() ? password : std::string_view());
    PutText(dho::Description, MaxTableDescriptionLength, description);
    header_.SetI32(dho::LastAutoInc, lastAutoInc);
    header_.SetU16(dho::UserMajor, userMajor);
    header_.SetU16(dho::UserMinor, userMinor);
    SetHeaderDirty();
}

void TDataFile::SetFieldDefinition(int n, const TFieldDesc& desc) {
    if (n < 1 || n > static_cast<int>(fields_.size())) Raise(KORUND_HEADERCORRUPT);
    TFieldDesc& f = fields_[n - 1];
    ++fieldsStamp_;
    f.FieldNo = desc.FieldNo;
    f.Name = desc.Name.substr(0, MaxFieldNameLength);
    f.SubType = desc.SubType;
    f.Description = desc.Description.substr(0, MaxFieldDescriptionLength);
    f.Required = desc.Required;
    f.DefaultValue = desc.DefaultValue.substr(0, MaxFieldValueTextLength);
    f.MinValue = desc.MinValue.substr(0, MaxFieldValueTextLength);
    f.MaxValue = desc.MaxValue.substr(0, MaxFieldValueTextLength);
    descriptorsChanged_ = true;
}

const std::vector<TFieldDesc>* TDataFile::QualifiedFields(std::string_view table, std::string_view database) {
    for (const auto& q : qualified_)
        if (q->Stamp == fieldsStamp_ && q->Table == table && q->Database == database) return &q->Fields;
    if (qualified_.size() >= MaxQualifiedLists) return nullptr;
    auto made = std::make_unique<TQualifiedFields>();
    made->Table.assign(table);
    made->Database.assign(database);
    made->Stamp = fieldsStamp_;
    made->Fields = fields_;
    for (TFieldDesc& f : made->Fields) {
        SetFieldOrigin(f.Origin, table, f.Name);
        f.OriginFieldNo = static_cast<int16_t>(f.FieldNo);
        f.OriginDatabase.assign(database);
    }
    qualified_.push_back(std::move(made));
    return &qualified_.back()->Fields;
}

const TFieldDesc* TDataFile::FieldDescriptor(int n) const {
    if (n < 1 || n > static_cast<int>(fields_.size())) return nullptr;
    return &fields_[n - 1];
}

TFieldDesc TDataFile::GetFieldDescriptor(int n) const {
    const TFieldDesc* f = FieldDescriptor(n);
    return f ? *f : TFieldDesc{};
}

const TFieldDesc* TDataFile::FindFieldByNumber(int fieldNo) const {
    for (const auto& f : fields_)
        if (f.FieldNo == fieldNo) return &f;
    return nullptr;
}

const TFieldDesc* TDataFile::FindFieldByName(std::string_view name, int* position) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (SameName(fields_[i].Name, name)) {
            if (position) *position = static_cast<int>(i + 1);
            return &fields_[i];
        }
    }
    if (position) *position = 0;
    return nullptr;
}

int TDataFile::FieldPosition(std::string_view name) const {
    int pos = 0;
    FindFieldByName(name, &pos);
    return pos;
}

// ---- Writing records ----

namespace {
struct SlotWrite {
    int32_t number;
    TRecord* record;  // nullptr: a free slot image
    bool asFree;      // write a free image (the record, if any, stays as it is)
};

// The slots of one write, in a list the thread keeps for its next write
// (up to 1 MB of room): early writes of appends come one after another.
struct TSlotWriteTag;
using TSlotWriteShelf = TVectorShelf<SlotWrite, TSlotWriteTag, 4, size_t{1} << 20>;
struct TSlotWrites {
    std::vector<SlotWrite> items = TSlotWriteShelf::Take(0);
    TSlotWrites() = default;
    TSlotWrites(const TSlotWrites&) = delete;
    TSlotWrites& operator=(const TSlotWrites&) = delete;
    ~TSlotWrites() { TSlotWriteShelf::Give(items); }
};
}  // namespace

// Writes the slot images of items (sorted by number) in runs, one seek and
// one write each. A run holds consecutive numbers; with bridge, a short gap
// of slots already on disk joins two runs: its bytes are read from the file
// and written back as they are (the caller holds the write lock, so nothing
// changes them in between), which costs less than a write of its own.
static void WriteItems(TDataFile& file, std::vector<uint8_t>& buffer, const std::vector<SlotWrite>& items,
                       int32_t& diskSlots, bool bridge = false) {
    const int64_t S = file.RecordSize();
    // The whole slots on disk before anything is written: a failed write
    // cuts the file back to them.
    const int32_t slotsBefore = diskSlots;
    constexpr int64_t BridgeBytes = 4096;
    const int32_t gapMost = bridge ? static_cast<int32_t>(BridgeBytes / S) : 0;
    size_t i = 0;
    while (i < items.size()) {
        // At most about 1 MB per write.
        const int32_t most = static_cast<int32_t>(std::max<int64_t>(1, (1 << 20) / S));
        const int32_t first = items[i].number;
        bool gaps = false;
        auto runEnd = [&](int32_t gapLimit) {
            size_t e = i + 1;
            gaps = false;
            while (e < items.size() && items[e].number - first < most) {
                const int32_t gap = items[e].number - items[e - 1].number - 1;
                if (gap != 0 && (gap > gapLimit || items[e].number - 1 > slotsBefore)) break;
                gaps = gaps || gap != 0;
                ++e;
            }
            return e;
        };
        size_t j = runEnd(gapMost);
        if (gaps) {
            // Up to the last gap: the slots after it may not be on disk yet.
            // A file shorter than counted (cut back by a rollback) gets the
            // run without its gaps.
            const int32_t onDisk = std::min(items[j - 1].number, slotsBefore);
            const int64_t want = S * static_cast<int64_t>(onDisk - first + 1);
            fileio::GrowFileBuffer(buffer, static_cast<size_t>(want));
            THandlerSection section(file);
            file.Seek(soFromBeginning, file.SlotOffset(first));
            if (file.Read(buffer.data(), want, /*partialAllowed=*/true) != want) j = runEnd(0);
        }
        const int64_t bytes = S * static_cast<int64_t>(items[j - 1].number - first + 1);
        fileio::GrowFileBuffer(buffer, static_cast<size_t>(bytes));
        for (size_t k = i; k < j; ++k) {
            uint8_t* img = buffer.data() + static_cast<int64_t>(items[k].number - first) * S;
            if (items[k].asFree) {
                std::memset(img, 0, static_cast<size_t>(S));
                img[SlotStatus] = RecordFree;  // link 0: not in the chain
                if (file.IsEncrypted()) ScrambleBuffer(img, static_cast<size_t>(S), TableDataSeed);
            } else {
                items[k].record->SaveToBuffer(img);
            }
        }
        {
            THandlerSection section(file);
            try {
                file.Seek(soFromBeginning, file.SlotOffset(first));
                file.Write(buffer.data(), bytes);
            } catch (...) {
                // The run did not reach the file: its records stay dirty.
                for (size_t k = i; k < j; ++k)
                    if (!items[k].asFree) items[k].record->SetDirty(true);
                if (items[j - 1].number > slotsBefore) {
                    // A write that extends the file may have left part of it
                    // (disk full): the file goes back to the slots it had, so
                    // that its length still matches the header. Slots appended
                    // by earlier runs go too, and their records are dirty again.
                    for (size_t k = 0; k < i; ++k)
                        if (!items[k].asFree && items[k].number > slotsBefore) items[k].record->SetDirty(true);
                    diskSlots = slotsBefore;
                    try {
                        const int64_t size = file.GetFileSize();
                        const int64_t base = file.DataOffset();
                        int64_t keep = file.SlotOffset(slotsBefore + 1);
                        if (size < keep) keep = size > base ? base + (size - base) / S * S : size;
                        if (size > keep) {
                            file.Seek(soFromBeginning, keep);
                            file.Write(nullptr, 0);
                        }
                    } catch (...) {
                        // The write's own error is the one reported.
                    }
                }
                throw;
            }
        }
        diskSlots = std::max(diskSlots, items[j - 1].number);
        i = j;
    }
}

bool TDataFile::WriteDirtyRecords() {
    const bool filled = fillCount_ > 0;
    EndFill();
    // In record order, so that consecutive slots go out in one write.
    return WriteDirtyRecords(DirtyRecords()) || filled;
}

bool TDataFile::WriteDirtyRecords(std::vector<TRecord*> selected) {
    // A fill opened since: its end turns it into records of their own.
    if (fillCount_ > 0) return WriteDirtyRecords();
    CleanBatch batch(*this);
    const int64_t S = header_.RecordSize();
    std::erase_if(selected, [&](const TRecord* r) {
        if (r->useCount_ != 0) return true;
        if (readWindowBytes_ <= 0) return false;
        const int64_t off = SlotOffset(r->recordNumber_);
        return off + S > readWindowOffset_ && off < readWindowOffset_ + readWindowBytes_;
    });
    if (selected.empty()) return false;
    if (selected.back()->recordNumber_ > diskSlots_) {
        int64_t size = GetFileSize();
        int64_t slots = size > DataOffset() ? (size - DataOffset()) / S : 0;
        diskSlots_ = static_cast<int32_t>(std::min<int64_t>(slots, SlotCount()));
    }
    // Slots between the end of the file and a slot being written must not
    // become holes (a hole reads as a live, empty record): they are written
    // as free slots.
    TSlotWrites writes;
    std::vector<SlotWrite>& items = writes.items;
    items.reserve(selected.size());
    int32_t prev = 0;
    auto fillGap = [&](int32_t upTo) {
        // Only slots appended since the header was read can be missing.
        if (std::max(prev, diskSlots_) + 1 < appendFloor_) Raise(KORUND_HEADERCORRUPT);
        for (int32_t k = std::max(prev, diskSlots_) + 1; k < upTo; ++k) {
            TRecord* r = FindCached(k);
            if (r && !r->dirty_ && r->useCount_ == 0) {
                // Appended but never filled (a failed insert): it becomes a
                // free slot at the head of the chain.
                r->SetDeleted(true);
                r->SetNextFreeRecord(header_.FreeHead());
                SetFreeRecordHead(k);
                items.push_back({k, r, false});
            } else if (!r) {
                items.push_back({k, nullptr, true});
            } else {
                items.push_back({k, r, true});
            }
        }
    };
    for (TRecord* r : selected) {
        if (r->recordNumber_ > diskSlots_ + 1) fillGap(r->recordNumber_);
        items.push_back({r->recordNumber_, r, false});
        prev = r->recordNumber_;
    }
    // Gaps are bridged neither under a read in progress (readWindowBytes_),
    // whose slots stay untouched, nor while the journal holds writes back
    // (the read of a gap would make them).
    const bool bridge = readWindowBytes_ <= 0 && !(Journal() && Journal()->HoldsWrites());
    WriteItems(*this, writeBuffer_, items, diskSlots_, bridge);
    if (owner_) owner_->MarkWritten();
    return true;
}

bool TDataFile::WriteAppendedEarly() {
    const int64_t S = header_.RecordSize();
    const int32_t slots = SlotCount();
    if (readWindowBytes_ > 0 || fillCount_ > 0 || static_cast<int64_t>(slots - diskSlots_) * S < EarlyWriteBytes)
        return false;
    // Under the transaction lock: the size follows this file's own writes.
    const int64_t size = GetFileSizeUnderLock(owner_->TransactionLockStamp());
    const int64_t base = DataOffset();
    const int32_t inFile = size > base ? static_cast<int32_t>(std::min<int64_t>((size - base) / S, slots)) : 0;
    // Never a slot the header in the file counts.
    if (inFile + 1 < appendFloor_) return false;
    TSlotWrites writes;
    std::vector<SlotWrite>& items = writes.items;
    for (int32_t k = inFile + 1; k <= slots; ++k) {
        TRecord* r = FindCached(k);
        if (!r || !r->dirty_ || r->useCount_ != 0) break;
        items.push_back({k, r, false});
    }
    if (items.size() < std::max<size_t>(RecordCacheGrowth, static_cast<size_t>(capacity_) / 4) ||
        static_cast<int64_t>(items.size()) * S < EarlyWriteBytes)
        return false;
    diskSlots_ = inFile;
    try {
        // Only with the journal that cuts them off again when the
        // transaction does not commit.
        if (!Journal() || !Journal()->BeginTails()) return false;
        CleanBatch batch(*this);
        WriteItems(*this, writeBuffer_, items, diskSlots_);
    } catch (const EKorundEngineError&) {
        // The records stay dirty (WriteItems marks them so again and cuts
        // the file back): the cache grows as if nothing had been tried.
        return false;
    }
    if (owner_) owner_->MarkWritten();
    return true;
}

void TDataFile::EnsureSlotsOnDisk() {
    EndFill();
    const int32_t slots = std::min(SlotCount(), appendedTop_);
    if (slots <= diskSlots_) return;
    const int64_t S = header_.RecordSize();
    int64_t size = GetFileSize();
    int64_t onDisk = size > DataOffset() ? (size - DataOffset()) / S : 0;
    diskSlots_ = static_cast<int32_t>(std::min<int64_t>(onDisk, slots));
    if (slots <= diskSlots_) return;
    WriteDirtyRecords();
    if (slots <= diskSlots_) return;
    if (diskSlots_ + 1 < appendFloor_) Raise(KORUND_HEADERCORRUPT);
    CleanBatch batch(*this);
    TSlotWrites writes;
    std::vector<SlotWrite>& items = writes.items;
    for (int32_t k = diskSlots_ + 1; k <= slots; ++k) {
        TRecord* r = FindCached(k);
        if (r && !r->dirty_ && r->useCount_ == 0) {
            r->SetDeleted(true);
            r->SetNextFreeRecord(header_.FreeHead());
            SetFreeRecordHead(k);
            items.push_back({k, r, false});
        } else {
            items.push_back({k, r, true});
        }
    }
    WriteItems(*this, writeBuffer_, items, diskSlots_);
    if (owner_) owner_->MarkWritten();
}

// ---- The fill ----

namespace {
// The fill is written in blocks of about this many bytes.
constexpr int64_t FillBlockBytes = 256 * 1024;
// A fill written out by another access while it holds fewer records than
// this was cut short; after MaxShortFills of them in a row the table goes
// the way of the cache (appends and reads there take turns).
constexpr int32_t ShortFillRecords = 64;
constexpr int MaxShortFills = 3;
}  // namespace

bool TDataFile::CanFill() {
    if (fillCount_ > 0) return true;
    if (!IsOpen() || IsEncrypted() || shortFills_ >= MaxShortFills || !owner_ || !owner_->IsExclusive() ||
        owner_->HoldsTransactionLock())
        return false;
    const int32_t next = header_.NextRecord();
    if (cachedTop_ >= next) CheckAllCachedBelow(next);
    if (appendedTop_ > diskSlots_) EnsureSlotsOnDisk();
    return diskSlots_ == next - 1;
}

void TDataFile::FillRecord(const uint8_t* image) {
    int32_t filled = 0;
    FillRecords(image, 0, 1, filled);
}

void TDataFile::FillRecords(const uint8_t* images, size_t stride, int32_t count, int32_t& filled) {
    filled = 0;
    const int64_t S = header_.RecordSize();
    const int32_t first = header_.NextRecord();
    // The header counts the records that went in, once for all of them (a
    // failure on the way leaves those before it counted). As an append
    // through AllocRecord leaves it, a table without primary key appends
    // behind a chain of freed slots and forgets it.
    const auto countFilled = [&] {
        if (filled == 0) return;
        localChanges_ += static_cast<uint64_t>(filled);
        header_.SetI32(dho::NextRecord, first + filled);
        SetHeaderDirty();
        appendedTop_ = first + filled - 1;
        SetFreeRecordHead(0);
    };
    // When the last slot fits every one before it does.
    const auto fits = [&](int32_t n) { return n <= MaxRecordNumber && SlotOffset(n) + S <= MaxTableFileSize; };
    const bool allFit = count <= 0 || fits(first + count - 1);
    // A block of the fill holds this many records (one at least).
    const int64_t blockRecords = std::max<int64_t>(1, FillBlockBytes / S);
    try {
        while (filled < count) {
            if (fillCount_ > 0 && (fillCount_ + 1) * S > FillBlockBytes) WriteFill();
            const int32_t n = first + filled;
            if (!allFit && !fits(n)) Raise(KORUND_TABLEFULL);
            // The records that go in before the block is full (one at a
            // time where the table may be full before the last).
            const int32_t take =
                allFit ? static_cast<int32_t>(std::min<int64_t>(count - filled, blockRecords - fillCount_)) : 1;
            // The buffer grows with the fill up to a block, to the size the
            // records one by one would grow it to: a small result fills a
            // small buffer (clearing a whole block cost more than its rows).
            size_t bytes = fillBytes_;
            for (int32_t i = 0; i < take; ++i) {
                const size_t end = static_cast<size_t>((fillCount_ + i + 1) * S);
                if (bytes < end)
                    bytes = std::max<size_t>(end, std::min<size_t>(std::max<size_t>(2 * bytes, FillFirstBytes),
                                                                   static_cast<size_t>(std::max(FillBlockBytes, S))));
            }
            const size_t at = static_cast<size_t>(fillCount_ * S);
            if (bytes != fillBytes_) {
                std::unique_ptr<uint8_t[]> grown(new uint8_t[bytes]);
                if (at > 0) std::memcpy(grown.get(), fill_.get(), at);
                fill_ = std::move(grown);
                fillBytes_ = bytes;
            }
            if (fillCount_ == 0) fillFirst_ = n;
            const uint8_t* from = images + static_cast<size_t>(filled) * stride;
            if (stride == static_cast<size_t>(S)) {
                std::memcpy(fill_.get() + at, from, static_cast<size_t>(take) * stride);
            } else {
                for (int32_t i = 0; i < take; ++i)
                    std::memcpy(fill_.get() + at + static_cast<size_t>(i * S), from + static_cast<size_t>(i) * stride,
                                static_cast<size_t>(S));
            }
            fillCount_ += take;
            filled += take;
        }
    } catch (...) {
        countFilled();
        throw;
    }
    countFilled();
}

void TDataFile::WriteFill() {
    if (fillCount_ == 0) return;
    const int64_t S = header_.RecordSize();
    // Nothing may lie between the slots in the file and the fill: a gap
    // would read as live records.
    if (fillFirst_ != diskSlots_ + 1) Raise(KORUND_FILECORRUPT);
    {
        THandlerSection section(*this);
        try {
            Seek(soFromBeginning, SlotOffset(fillFirst_));
            Write(fill_.get(), fillCount_ * S);
        } catch (...) {
            // A part of the block may have reached the file (disk full): the
            // file goes back to the slots it had, the fill stays.
            try {
                if (GetFileSize() > SlotOffset(fillFirst_)) {
                    Seek(soFromBeginning, SlotOffset(fillFirst_));
                    Write(nullptr, 0);
                }
            } catch (...) {
                // The write's own error is the one reported.
            }
            throw;
        }
    }
    diskSlots_ = fillFirst_ + fillCount_ - 1;
    fillCount_ = 0;
    if (owner_) owner_->MarkWritten();
}

void TDataFile::InterruptFill() {
    const bool cutShort = fillCount_ < ShortFillRecords;
    WriteFill();
    shortFills_ = cutShort ? shortFills_ + 1 : 0;
}

void TDataFile::DropFill() { fillCount_ = 0; }

const uint8_t* TDataFile::FillImage(int32_t i) const {
    return fill_.get() + static_cast<size_t>(i) * header_.RecordSize();
}

// ---- Locks ----

bool TDataFile::LockRecord(int32_t n) {
    if (n < 1 || n > MaxRecordNumber) return false;
    return LockRegion(true, RecordLockBase - n, 1);
}

bool TDataFile::UnlockRecord(int32_t n) {
    if (n < 1 || n > MaxRecordNumber) return false;
    return LockRegion(false, RecordLockBase - n, 1);
}

bool TDataFile::LockRecordRange(bool lock, int32_t first, int32_t last) {
    if (first < 1 || last > MaxRecordNumber || first > last) return false;
    return LockRegion(lock, RecordLockBase - last, static_cast<int64_t>(last) - first + 1);
}

bool TDataFile::LockDataFile() {
    for (int attempt = 1; attempt <= SemaphoreLockAttempts; ++attempt) {
        if (LockRegion(true, DataLockOffset, 1)) return true;
        if (attempt < SemaphoreLockAttempts) platform::os::Sleep(SemaphoreLockWait);
    }
    return false;
}

bool TDataFile::UnlockDataFile() { return LockRegion(false, DataLockOffset, 1); }

}  // namespace korund
