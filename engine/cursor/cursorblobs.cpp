// BLOB fields through a cursor: open-BLOB buffers that hold a value whole
// while a record is edited, their handles in the record buffer (a negative
// reference), and their storing into the blob file when the record is
// appended, changed or deleted.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/cursor/datacursor.h"
#include "engine/storage/errors.h"

namespace korund {

namespace {

// A BLOB field's bytes behind its null flag: reference, owner sequence.
int32_t BlobReference(const uint8_t* field) { return le::I32(field + 1); }
int32_t BlobOwner(const uint8_t* field) { return le::I32(field + 5); }

// An open BLOB's handle in its field's bytes (a negative reference).
void PutHandleAt(uint8_t* field, const TBlobBuffer& blob, int32_t handle) {
    // The flag follows the current size, so an open but empty BLOB reads as null. Handle 3 is
    // stored as -3, which tells it apart from a first block (positive) and from no BLOB at all
    // (zero).
    field[0] = blob.Size > 0 ? 1 : 0;
    le::PutI32(field + 1, -handle);
    le::PutI32(field + 5, blob.OwnerSequence);
}

}  // namespace

// Field numbers start at 1. The pointer returned stands on the null flag, with reference and owner
// sequence behind it; a wrong number or another field type raises.
uint8_t* TDataCursor::BlobField(int field, uint8_t* record) const {
    if (field < 1 || field > FieldCount()) Raise(KORUND_NOTABLOB);
    const TFieldDesc& f = fields_[static_cast<size_t>(field - 1)];
    if (f.FieldType != ftBlob) Raise(KORUND_NOTABLOB);
    return record + f.NullOffset;
}

// Raises both when the field holds no handle and when the handle is not among this cursor's open
// BLOBs, so callers need no null test. The const_cast only lets BlobField be shared; the record is
// not written.
TBlobBuffer* TDataCursor::OpenBlobOf(int field, const uint8_t* record) const {
    const int32_t ref = BlobReference(BlobField(field, const_cast<uint8_t*>(record)));
    if (ref >= 0) Raise(KORUND_INVALIDBLOBHANDLE);
    for (const auto& b : blobs_)
        if (b.Handle == -ref) return b.Buffer.get();
    Raise(KORUND_INVALIDBLOBHANDLE);
}

int32_t TDataCursor::HandleOf(const TBlobBuffer& blob) const {
    for (const auto& b : blobs_)
        if (b.Buffer.get() == &blob) return b.Handle;
    return 0;
}

// Has to run after a change of size, because the null flag in the record depends on it.
void TDataCursor::PutBlobHandle(TBlobBuffer& blob, uint8_t* record) const {
    PutHandleAt(BlobField(blob.FieldNumber, record), blob, HandleOf(blob));
}

// Opens a field's BLOB or joins one that is already open, and leaves a handle in the record. Each
// successful open of a locally held BLOB adds a use that FreeBlob must take back.
int TDataCursor::OpenBlob(int field, uint8_t* record, int32_t& size, bool releaseWithOperation, uint8_t mode) {
    // A remote cursor keeps the open BLOBs itself; its server opens them too
    // and sends the content.
    const bool remote = IsRemote();
    if (remote && !open_) Raise(KORUND_NOCURRREC);
    if (!remote) RequireOpen();
    if (remote && ServerKeepsBlobs()) {
        const int result = ServerOpenBlob(field, record, mode, releaseWithOperation);
        if (result == 0) ServerBlobSize(field, record, size);
        return result;
    }
    // The bracket lasts until the function returns, so the reference is taken from the record and
    // the content read within the same one.
    std::optional<TReadBracket> read;
    if (!remote) read.emplace(*this);
    uint8_t* f = BlobField(field, record);
    const int32_t ref = BlobReference(f);
    // A negative reference means the BLOB is open already: the caller shares that buffer, unsaved
    // changes included, and only the use count grows. The limit below does not apply to this case.
    if (ref < 0) {
        for (const auto& open : blobs_) {
            if (open.Handle != -ref) continue;
            TBlobBuffer& b = *open.Buffer;
            b.AddRef();
            if (mode == 2) b.ReleaseWithOperation = releaseWithOperation;
            size = b.Size;
            return 0;
        }
        return KORUND_INVALIDBLOBOFFSET;
    }
    if (blobs_.size() >= MaxOpenBlobs) return KORUND_OPENBLOBLIMIT;
    std::unique_ptr<TBlobBuffer> blob = NewBlobBuffer(remote ? nullptr : &table_->BlobFile());
    blob->FieldNumber = field;
    blob->FirstBlock = ref;
    blob->OpenMode = mode;
    blob->ReleaseWithOperation = releaseWithOperation;
    blob->OwnerSequence = BlobOwner(f);
    blob->RecordNumber = le::I32(record + SlotLink);
    if (remote) {
        // A failed remote open returns before the BLOB is listed or the record changed, so nothing
        // has to be undone.
        const int result = RemoteOpenBlob(*blob, record);
        if (result != 0) return result;
    } else if (ref != 0) {
        blob->Read();
    }
    blob->AddRef();
    size = blob->Size;
    // The move below empties the pointer but leaves the buffer where it is, so this reference
    // still serves for writing the handle.
    const TBlobBuffer& added = *blob;
    const int32_t handle = ++blobHandles_;
    blobs_.push_back({handle, std::move(blob)});
    // From here on the record no longer names the first block; the buffer's FirstBlock keeps it
    // until FreeBlob or StoreRecordBlobs puts it back.
    PutHandleAt(f, added, handle);
    return 0;
}

// Only the last of several uses closes the BLOB: after two opens, the first call just lowers the
// count and leaves the handle in the record.
int TDataCursor::FreeBlob(int field, uint8_t* record) {
    if (IsRemote() && ServerKeepsBlobs()) return ServerFreeBlob(field, record);
    TBlobBuffer* blob = OpenBlobOf(field, record);
    blob->Release();
    if (blob->UseCount > 0) return 0;
    const int result = IsRemote() ? RemoteFreeBlob(*blob, record) : 0;
    uint8_t* f = BlobField(field, record);
    // The flag now follows the first block and not the size, since the record again refers to what
    // is stored. Changes that StoreRecordBlobs has not written go with the buffer.
    f[0] = blob->FirstBlock > 0 ? 1 : 0;
    le::PutI32(f + 1, blob->FirstBlock);
    le::PutI32(f + 5, blob->OwnerSequence);
    auto open = std::find_if(blobs_.begin(), blobs_.end(), [&](const auto& b) { return b.Buffer.get() == blob; });
    // This may move the buffer out of its entry, so the lookup by address has to come before it
    // and the erase after it.
    KeepSpareBlob(open->Buffer);
    blobs_.erase(open);
    return result;
}

void TDataCursor::KeepSpareBlob(std::unique_ptr<TBlobBuffer>& blob) {
    // Only a small one: a large value's room would stay taken.
    constexpr size_t MostKept = 65536;
    // The test is on capacity because an emptied vector may still hold its memory. When the buffer
    // is not kept, the caller's pointer stays as it was and the erase that follows destroys it.
    if (spareBlob_ || !blob || blob->Data.capacity() > MostKept || blob->SavedData.capacity() > MostKept) return;
    blob->Empty();
    spareBlob_ = std::move(blob);
}

// Uses up the spare buffer if there is one; the move leaves spareBlob_ empty, ready for the next
// BLOB that is closed.
std::unique_ptr<TBlobBuffer> TDataCursor::NewBlobBuffer(TBlobFile* file) {
    if (!spareBlob_) return std::make_unique<TBlobBuffer>(file, this);
    std::unique_ptr<TBlobBuffer> blob = std::move(spareBlob_);
    blob->File = file;
    blob->Cursor = this;
    return blob;
}

int TDataCursor::ReadBlob(int field, const uint8_t* record, int32_t& count, int32_t length, uint8_t* dest,
                          int32_t offset) {
    if (IsRemote() && ServerKeepsBlobs()) return ServerReadBlob(field, record, count, length, dest, offset);
    TBlobBuffer* blob = OpenBlobOf(field, record);
    count = 0;
    if (offset < 0 || length < 0) return KORUND_INVALIDBLOBLEN;
    int result = 0;
    count = length;
    // The sum is formed in 64 bits so that it cannot overflow. With a size of 10, reading 5 bytes
    // at offset 8 delivers 2 and reports KORUND_ENDOFBLOB; at offset 12 it delivers none.
    if (static_cast<int64_t>(offset) + length > blob->Size) {
        result = KORUND_ENDOFBLOB;
        count = std::max(0, blob->Size - offset);
    }
    if (count > 0) std::memcpy(dest, blob->Data.data() + offset, static_cast<size_t>(count));
    return result;
}

int TDataCursor::WriteBlob(int field, uint8_t* record, int32_t length, const uint8_t* source, int32_t offset) {
    if (IsRemote() && ServerKeepsBlobs()) return ServerWriteBlob(field, record, length, source, offset);
    // The open BLOB (OpenBlobOf) with its handle, for the field's bytes.
    uint8_t* f = BlobField(field, record);
    const int32_t ref = BlobReference(f);
    if (ref >= 0) Raise(KORUND_INVALIDBLOBHANDLE);
    auto open = std::find_if(blobs_.begin(), blobs_.end(), [&](const TOpenBlob& b) { return b.Handle == -ref; });
    if (open == blobs_.end()) Raise(KORUND_INVALIDBLOBHANDLE);
    TBlobBuffer* blob = open->Buffer.get();
    // A BLOB's size is a 32-bit number: a write may not reach beyond it.
    if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > std::numeric_limits<int32_t>::max())
        return KORUND_INVALIDBLOBLEN;
    // A write grows the BLOB but does not shrink it: 5 bytes at offset 8 take a size of 10 to 13,
    // while 2 bytes at offset 0 leave it at 10. Growing comes first, so that the copy has room.
    if (static_cast<int64_t>(offset) + length > blob->Size) blob->SetSize(offset + length);
    if (length > 0) std::memcpy(blob->Data.data() + offset, source, static_cast<size_t>(length));
    // Every write changes the value, also one inside its size.
    blob->Modified = true;
    PutHandleAt(blob->FieldNumber == field ? f : BlobField(blob->FieldNumber, record), *blob, open->Handle);
    return 0;
}

int TDataCursor::TruncateBlob(int field, uint8_t* record, int32_t length) {
    if (IsRemote() && ServerKeepsBlobs()) return ServerTruncateBlob(field, record, length);
    TBlobBuffer* blob = OpenBlobOf(field, record);
    if (length < 0) return KORUND_INVALIDBLOBLEN;
    blob->SetSize(length);
    // Cut to length 0, the field must show as null while it stays open.
    PutBlobHandle(*blob, record);
    return 0;
}

int TDataCursor::GetBlobSize(int field, const uint8_t* record, int32_t& size) {
    if (IsRemote() && ServerKeepsBlobs()) return ServerBlobSize(field, record, size);
    size = OpenBlobOf(field, record)->Size;
    return 0;
}

// Replaces the handles in the record with real block references, which has to happen before the
// record is stored. All open BLOBs are entered into this one record, so they must belong to it.
// The result tells whether the blob file was changed.
bool TDataCursor::StoreRecordBlobs(uint8_t* record) {
    bool wrote = false;
    for (const auto& open : blobs_) {
        TBlobBuffer* b = open.Buffer.get();
        if (b->Modified) {
            // A changed value gets a new owner sequence before it is written, and the same number
            // goes into the record below; an unchanged one keeps its old number.
            b->OwnerSequence = table_->NextHeaderSequence();
            if (b->Size == 0) b->Free();
            else b->Write();
            b->Modified = false;
            wrote = true;
        }
        // Unmodified BLOBs pass here too, since their fields also hold a handle that means nothing
        // outside this cursor.
        uint8_t* f = BlobField(b->FieldNumber, record);
        f[0] = b->FirstBlock > 0 ? 1 : 0;
        le::PutI32(f + 1, b->FirstBlock);
        le::PutI32(f + 5, b->OwnerSequence);
    }
    return wrote;
}

// Goes by the references in the record's bytes, so it needs a record as stored: a field that holds
// an open handle is negative and is passed over, like an empty one.
void TDataCursor::FreeRecordBlobsOf(const uint8_t* record) {
    for (int n = 1; n <= FieldCount(); ++n) {
        const TFieldDesc& f = FieldDescriptor(n);
        if (f.FieldType != ftBlob) continue;
        int32_t first = BlobReference(record + f.NullOffset);
        if (first > 0) table_->FreeBlob(nullptr, first, true, BlobOwner(record + f.NullOffset));
    }
}

void TDataCursor::FreeAllBlobs(bool all, bool noRequest) {
    // The request goes out before the local list is emptied. If the server keeps the BLOBs, it is
    // sent even with an empty list, which then says nothing about what is open there.
    if (!noRequest && IsRemote() && (!blobs_.empty() || ServerKeepsBlobs())) RemoteFreeAllBlobs(all);
    // Running backwards keeps the indexes still to come valid after an erase. Use counts are
    // ignored and no record is touched, so a handle left in a record buffer no longer finds its
    // BLOB.
    for (size_t i = blobs_.size(); i-- > 0;)
        if (all || blobs_[i].Buffer->ReleaseWithOperation) {
            KeepSpareBlob(blobs_[i].Buffer);
            blobs_.erase(blobs_.begin() + static_cast<std::ptrdiff_t>(i));
        }
}

}  // namespace korund
