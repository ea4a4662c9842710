// Positions of a remote cursor beyond the plain navigation: key ranges,
// bookmarks, moving by a number of records, taking another cursor's record
// and the current record as a new one.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"
#include "engine/storage/remoteclient.h"
#include "engine/storage/requestcodes.h"

namespace korund {

std::vector<uint8_t> TDataCursor::RemoteKey() const { return remote_ ? remote_->Key : std::vector<uint8_t>(); }

std::vector<uint8_t> TDataCursor::WireKey(const std::vector<uint8_t>& key) const {
    std::vector<uint8_t> wire(static_cast<size_t>(GetKeyLength()), 0);
    std::copy_n(key.begin(), std::min(key.size(), wire.size()), wire.begin());
    return wire;
}

void TDataCursor::RemoteSetRange(const std::vector<uint8_t>& start, int startFields, const std::vector<uint8_t>& end,
                                 int endFields) {
    if (!open_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(REQUEST_SETRANGE, true);
    TRemoteClient& client = Client();
    // An absent bound goes as a key of zeros.
    const std::vector<uint8_t> low = WireKey(start);
    const std::vector<uint8_t> high = WireKey(end);
    client.WriteRequestData(low.data(), low.size());
    client.WriteRequestI32(startFields);
    client.WriteRequestData(high.data(), high.size());
    client.WriteRequestI32(endFields);
    SendCursorRequest();
    ReadCursorState();
    rangeActive_ = true;
}

void TDataCursor::RemoteResetRange() {
    if (!open_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(REQUEST_RESETRANGE, true);
    SendCursorRequest();
    ReadCursorState();
    rangeActive_ = false;
}

bool TDataCursor::RemoteMoveBy(int32_t n) {
    // No request of its own: the record steps, served from the read-ahead
    // block.
    if (!open_) Raise(KORUND_NOCURRREC);
    if (bof_ && eof_) return n == 0;
    const int direction = n < 0 ? -1 : 1;
    // From before the first (after the last) record the count starts at the
    // first (last) one, as it does on a local cursor.
    if ((direction > 0 && bof_) || (direction < 0 && eof_)) {
        if (RemoteStep(direction, nullptr) != 0) return false;
    }
    for (int64_t left = std::llabs(static_cast<int64_t>(n)); left > 0; --left)
        if (RemoteStep(direction, nullptr) != 0) return false;
    return true;
}

void TDataCursor::RemoteSetToBookmark(const TBookmark& mark) {
    if (!open_) Raise(KORUND_NOCURRREC);
    if (mark.BeforeFirst && mark.AfterLast) return RemoteNavigate(REQUEST_SETTOBEGIN, nullptr);
    std::vector<uint8_t> key = mark.Key;
    if (IsNaturalOrder()) {
        key.assign(4, 0);
        le::PutI32(key.data(), mark.RecordNumber);
    }
    BeginCursorRequest(REQUEST_SETTOBOOKMARK, false);
    TRemoteClient& client = Client();
    const std::vector<uint8_t> wire = WireKey(key);
    client.WriteRequestData(wire.data(), wire.size());
    client.WriteRequestFlag(true);   // nearest: the record that took its place
    client.WriteRequestFlag(false);  // not synchronised
    SendCursorRequest();
    AsFlag(ReadBlockItem());
    ReadCursorState();
}

void TDataCursor::RemoteSetToCursor(TDataCursor& other) {
    if (!open_ || !other.open_ || !other.remote_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(REQUEST_SETTOCURSOR, true);
    TRemoteClient& client = Client();
    const std::vector<uint8_t> key = other.WireKey(other.remote_->Key);
    client.WriteRequestI32(other.remote_->ServerHandle);
    client.WriteRequestData(key.data(), key.size());
    client.WriteRequestFlag(other.bof_);
    client.WriteRequestFlag(other.eof_);
    SendCursorRequest();
    const int32_t result = AsI32(ReadBlockItem());
    ReadCursorState();
    if (result != 0) Raise(static_cast<uint16_t>(result));
}

std::unique_ptr<TDataCursor> TDataCursor::RemoteCloneCursor() {
    if (!open_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(REQUEST_CLONECURSOR, true);
    SendCursorRequest();
    const int32_t handle = AsI32(ReadBlockItem());
    auto clone = std::make_unique<TDataCursor>(database_);
    clone->remote_ = std::make_unique<TRemoteCursor>();
    TRemoteCursor& r = *clone->remote_;
    r.ServerHandle = handle;
    r.HasServerCursor = true;
    r.ReadOnlyAttribute = remote_->ReadOnlyAttribute;
    r.DataHeader = remote_->DataHeader;
    r.IndexHeader = remote_->IndexHeader;
    r.BlobHeader = remote_->BlobHeader;
    r.Key = remote_->Key;
    r.RecordCount = remote_->RecordCount;
    r.Counters = remote_->Counters;
    clone->tableName_ = tableName_;
    clone->exclusive_ = exclusive_;
    clone->readOnly_ = readOnly_;
    clone->inMemory_ = inMemory_;
    clone->PasswordCallback = PasswordCallback;
    clone->ReadAheadCount = ReadAheadCount;
    clone->fields_ = fields_;
    clone->storedFieldCount_ = storedFieldCount_;
    clone->recordSize_ = recordSize_;
    clone->storedSize_ = storedSize_;
    clone->languageId_ = languageId_;
    clone->sortId_ = sortId_;
    clone->LoadRemoteIndex(indexNumber_);
    clone->sequence_ = sequence_;
    clone->recordNumber_ = recordNumber_;
    clone->bof_ = bof_;
    clone->eof_ = eof_;
    clone->rangeActive_ = rangeActive_;
    clone->current_ = current_;
    clone->open_ = true;
    // The server's clone has copies of the filters under the same handles.
    CopyFiltersInto(*clone);
    return clone;
}

int TDataCursor::RemoteCloneCurrentRecord(uint8_t* record) {
    if (!open_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(REQUEST_CLONECURRECORD, true);
    SendCursorRequest();
    const int32_t result = AsI32(ReadBlockItem());
    ReadCursorState();
    const std::string_view image = ReadBlockItem();
    if (result != 0) {
        std::memset(record, 0, recordSize_);
        return result;
    }
    if (image.size() != recordSize_) RaiseFrameError();
    std::memcpy(record, image.data(), recordSize_);
    if (Session()->ServerVersion < ClientBlobsServerVersion) return 0;
    // Every BLOB of the copy is a new value the server opened: its content
    // follows, and the cursor keeps it as an open BLOB of its own.
    for (int n = 1; n <= FieldCount(); ++n) {
        const TFieldDesc& f = FieldDescriptor(n);
        if (f.FieldType != ftBlob) continue;
        const int32_t served = le::I32(record + f.NullOffset + 1);
        if (served >= 0) continue;
        if (blobs_.size() >= MaxOpenBlobs) RaiseFrameError();
        const std::string_view content = ReadBlockItem();
        auto blob = std::make_unique<TBlobBuffer>(nullptr, this);
        blob->FieldNumber = n;
        blob->OpenMode = 2;
        blob->RemoteHandle = -served;
        blob->Data.assign(content.begin(), content.end());
        blob->Size = static_cast<int32_t>(content.size());
        blob->Modified = true;
        blob->AddRef();
        TBlobBuffer& added = *blob;
        blobs_.push_back({++blobHandles_, std::move(blob)});
        PutBlobHandle(added, record);
    }
    return 0;
}

}  // namespace korund
