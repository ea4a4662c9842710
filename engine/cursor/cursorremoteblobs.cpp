// BLOBs, the further record requests and the locks of a remote cursor. The cursor
// keeps its open BLOBs itself, as a local one does; the server opens each of
// them too (its handle is the buffer's remote handle) and sends the content
// with the reply. A record operation carries the changed BLOBs to the
// server, which stores them with the record.
#include <algorithm>
#include <cstring>

#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"
#include "engine/storage/remoteclient.h"
#include "engine/storage/requestcodes.h"

namespace korund {

namespace {

// A BLOB field's bytes: null flag (1), reference (4), owner sequence (4).
constexpr size_t BlobFieldBytes = 9;

}  // namespace

bool TDataCursor::RemoteHasBlobFields() const {
    return std::any_of(fields_.begin(), fields_.end(), [](const TFieldDesc& f) { return f.FieldType == ftBlob; });
}

std::vector<uint8_t> TDataCursor::ServerRecordImage(const uint8_t* record) const {
    std::vector<uint8_t> image(record, record + recordSize_);
    for (const auto& open : blobs_) {
        uint8_t* f = BlobField(open.Buffer->FieldNumber, image.data());
        if (le::I32(f + 1) == -open.Handle) le::PutI32(f + 1, -open.Buffer->RemoteHandle);
    }
    return image;
}

int TDataCursor::RemoteOpenBlob(TBlobBuffer& blob, const uint8_t* record) {
    BeginCursorRequest(REQUEST_OPENBLOB, true);
    TRemoteClient& client = Client();
    client.WriteRequestU16(static_cast<uint16_t>(blob.FieldNumber));
    const std::vector<uint8_t> image = ServerRecordImage(record);
    client.WriteRequestData(image.data(), image.size());
    client.WriteRequestU8(blob.OpenMode);
    client.WriteRequestFlag(false);  // the cursor's own descriptors
    client.WriteRequestFlag(blob.ReleaseWithOperation);
    SendCursorRequest();
    const int32_t result = AsI32(ReadBlockItem());
    const std::string_view served = ReadBlockItem();
    ReadCursorState();
    if (result != 0) return result;
    if (served.size() != recordSize_) RaiseFrameError();
    const auto* field = reinterpret_cast<const uint8_t*>(served.data()) + FieldDescriptor(blob.FieldNumber).NullOffset;
    const int32_t handle = -le::I32(field + 1);
    if (handle <= 0) RaiseFrameError();
    blob.RemoteHandle = handle;
    const std::string_view content = ReadBlockItem();
    blob.Data.assign(content.begin(), content.end());
    blob.Size = static_cast<int32_t>(content.size());
    blob.Modified = false;
    return 0;
}

int TDataCursor::RemoteFreeBlob(TBlobBuffer& blob, const uint8_t* record) {
    BeginCursorRequest(REQUEST_FREEBLOB, false);
    TRemoteClient& client = Client();
    client.WriteRequestU16(static_cast<uint16_t>(blob.FieldNumber));
    const std::vector<uint8_t> image = ServerRecordImage(record);
    client.WriteRequestData(image.data(), image.size());
    client.WriteRequestFlag(false);  // the cursor's own descriptors
    client.WriteRequestFlag(true);   // the server frees its buffer
    SendCursorRequest();
    const int32_t result = AsI32(ReadBlockItem());
    SkipBlockItem();  // the server's record buffer
    return result;
}

void TDataCursor::RemoteFreeAllBlobs(bool all) {
    if (!open_) return;
    BeginCursorRequest(REQUEST_FREEALLBLOBS, false);
    Client().WriteRequestFlag(all);
    SendCursorRequest();
}

void TDataCursor::WriteRemoteBlobs() {
    TRemoteClient& client = Client();
    const auto changed = std::count_if(blobs_.begin(), blobs_.end(), [](const auto& b) { return b.Buffer->Modified; });
    client.WriteRequestI32(static_cast<int32_t>(changed));
    for (const auto& open : blobs_) {
        const TBlobBuffer& b = *open.Buffer;
        if (!b.Modified) continue;
        client.WriteRequestI32(b.RemoteHandle);
        client.WriteRequestFlag(b.ReleaseWithOperation);
        client.WriteRequestI32(b.Size);
        if (b.Size > 0) client.WriteRequestData(b.Data.data(), static_cast<size_t>(b.Size));
    }
}

void TDataCursor::TakeRemoteBlobReferences(uint8_t* record) {
    // The record as the server stored it: its BLOB fields name the blocks
    // written (the open BLOBs are gone on both sides).
    if (BlockBytesLeft() == 0) return;
    const std::string_view stored = ReadBlockItem();
    if (stored.size() != recordSize_) RaiseFrameError();
    if (!record) return;
    for (const TFieldDesc& f : fields_) {
        if (f.FieldType != ftBlob) continue;
        std::memcpy(record + f.NullOffset, stored.data() + f.NullOffset, BlobFieldBytes);
    }
}

// ---- Further record requests ----

int TDataCursor::RemoteReadRecordBlock(int32_t& count, uint8_t* buffers) {
    if (!open_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(REQUEST_READRECORDBLOCK, true);
    Client().WriteRequestI32(count);
    SendCursorRequest();
    const int32_t result = AsI32(ReadBlockItem());
    ReadCursorState();
    const int32_t got = AsI32(ReadBlockItem());
    if (got < 0 || got > std::max(count, 0)) RaiseFrameError();
    for (int32_t i = 0; i < got; ++i) {
        const std::string_view image = ReadBlockItem();
        if (image.size() != recordSize_) RaiseFrameError();
        std::memcpy(buffers + static_cast<size_t>(i) * recordSize_, image.data(), recordSize_);
        std::memcpy(current_.data(), image.data(), recordSize_);
    }
    count = got;
    return result;
}

void TDataCursor::RemoteCancelRecord() {
    if (!open_) return;
    if (Session()->ServerVersion >= CancelRecordServerVersion) {
        BeginCursorRequest(REQUEST_CANCELRECORD, false);
        SendCursorRequest();
    } else {
        RemoteUnlockRecord(recordNumber_);
    }
    lockedRecord_ = 0;
    recordChanged_ = false;
}

void TDataCursor::RemoteUnlockRecord(int32_t n) {
    BeginCursorRequest(REQUEST_WRITEUNLOCKRECORD, true);
    Client().WriteRequestI32(n);
    SendCursorRequest();
    ReadCursorState();
}

bool TDataCursor::RemoteLockRequest(uint16_t code) {
    if (!open_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(code, false);
    SendCursorRequest();
    // Whether the table changed since the cursor last looked.
    return code == REQUEST_LOCKSEMAPHORE && AsFlag(ReadBlockItem());
}

bool TDataCursor::RemoteLockQuery(uint16_t code, int32_t n) {
    if (!open_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(code, false);
    if (code == REQUEST_RECORDISLOCKED) Client().WriteRequestI32(n);
    SendCursorRequest();
    return AsFlag(ReadBlockItem());
}

void TDataCursor::RemoteFlushChanges(bool index, bool data) {
    if (!open_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(REQUEST_FLUSHBUFFERS, false);
    TRemoteClient& client = Client();
    client.WriteRequestFlag(false);  // force
    client.WriteRequestFlag(false);  // trim
    client.WriteRequestFlag(data);
    client.WriteRequestFlag(index);
    client.WriteRequestFlag(false);  // BLOBs
    SendCursorRequest();
}

void TDataCursor::RemoteSuppressAutoInc(bool value) {
    BeginCursorRequest(REQUEST_SUPPRESSAUTOINC, false);
    Client().WriteRequestFlag(value);
    SendCursorRequest();
}

}  // namespace korund
