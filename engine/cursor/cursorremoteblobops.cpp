// BLOBs of a remote cursor towards a server before 3.11: the server keeps
// the open BLOBs, every operation is a request, and a record buffer that
// the operation changes comes back with the server's handle in its field.
// Record operations then carry no BLOB content: the server stores its own
// open BLOBs with the record.
#include <cstring>
#include <limits>

#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/storage/errors.h"
#include "engine/storage/remoteclient.h"
#include "engine/storage/requestcodes.h"

namespace korund {

// Each BLOB operation here is one request: the field number and the whole record image go first,
// then the operation's own arguments, and the reply is read item by item in a fixed order.
// ServerKeepsBlobs tells from the session's server version whether the server holds the open
// BLOBs. BeginServerBlobRequest starts every request, and SendCursorRequest must come before the
// first ReadBlockItem. Operations that may change the record copy the returned image over the
// caller's buffer; reading and asking for the size leave it as it was.
bool TDataCursor::ServerKeepsBlobs() const {
    const TDataSession* session = Session();
    return session && session->ServerVersion < ClientBlobsServerVersion;
}

void TDataCursor::BeginServerBlobRequest(uint16_t code, int field, const uint8_t* record) {
    if (!open_) Raise(KORUND_NOCURRREC);
    BlobField(field, const_cast<uint8_t*>(record));
    BeginCursorRequest(code, code == REQUEST_OPENBLOB);
    TRemoteClient& client = Client();
    client.WriteRequestU16(static_cast<uint16_t>(field));
    client.WriteRequestData(record, recordSize_);
}

// The size is checked before the copy, so a reply of another length raises and leaves the caller's
// record untouched.
void TDataCursor::TakeServerRecord(uint8_t* record) {
    const std::string_view served = ReadBlockItem();
    if (served.size() != recordSize_) RaiseFrameError();
    std::memcpy(record, served.data(), recordSize_);
}

int TDataCursor::ServerOpenBlob(int field, uint8_t* record, uint8_t mode, bool releaseWithOperation) {
    BeginServerBlobRequest(REQUEST_OPENBLOB, field, record);
    TRemoteClient& client = Client();
    client.WriteRequestU8(mode);
    client.WriteRequestFlag(false);  // the cursor's own descriptors
    client.WriteRequestFlag(releaseWithOperation);
    SendCursorRequest();
    // Both items and the cursor state are read before the result is tested, so a refused open
    // still brings the cursor state up to date. The record's size matters only on success, and on
    // failure the caller's buffer stays as it was.
    const int32_t result = AsI32(ReadBlockItem());
    const std::string_view served = ReadBlockItem();
    ReadCursorState();
    if (result != 0) return result;
    if (served.size() != recordSize_) RaiseFrameError();
    std::memcpy(record, served.data(), recordSize_);
    return 0;
}

int TDataCursor::ServerFreeBlob(int field, uint8_t* record) {
    BeginServerBlobRequest(REQUEST_FREEBLOB, field, record);
    TRemoteClient& client = Client();
    client.WriteRequestFlag(false);  // the cursor's own descriptors
    client.WriteRequestFlag(true);   // the server frees its buffer
    SendCursorRequest();
    const int32_t result = AsI32(ReadBlockItem());
    // Taken whatever the result is, unlike in ServerOpenBlob.
    TakeServerRecord(record);
    return result;
}

int TDataCursor::ServerReadBlob(int field, const uint8_t* record, int32_t& count, int32_t length, uint8_t* dest,
                                int32_t offset) {
    if (offset < 0 || length < 0) return KORUND_INVALIDBLOBLEN;
    BeginServerBlobRequest(REQUEST_GETBLOB, field, record);
    TRemoteClient& client = Client();
    client.WriteRequestI32(offset);
    client.WriteRequestI32(length);
    client.WriteRequestFlag(false);
    SendCursorRequest();
    const int32_t result = AsI32(ReadBlockItem());
    // For a length of 100, a count of 40 needs an item of exactly 40 bytes, and a count of 101
    // raises.
    const int32_t got = AsI32(ReadBlockItem());
    const std::string_view bytes = ReadBlockItem();
    // No more than asked for, and as many bytes as the count says.
    if (got < 0 || got > length || bytes.size() != static_cast<size_t>(got)) RaiseFrameError();
    if (got > 0) std::memcpy(dest, bytes.data(), bytes.size());
    // Set for a nonzero result too, so the caller gets both the count and the code.
    count = got;
    return result;
}

int TDataCursor::ServerWriteBlob(int field, uint8_t* record, int32_t length, const uint8_t* source, int32_t offset) {
    // The sum is made in 64 bits: offset 2147483000 with length 1000 gives 2147484000, above the
    // 32-bit maximum of 2147483647, and is refused before a request begins.
    if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > std::numeric_limits<int32_t>::max())
        return KORUND_INVALIDBLOBLEN;
    BeginServerBlobRequest(REQUEST_PUTBLOB, field, record);
    TRemoteClient& client = Client();
    client.WriteRequestI32(offset);
    client.WriteRequestI32(length);
    client.WriteRequestData(source, static_cast<size_t>(length));
    client.WriteRequestFlag(false);
    SendCursorRequest();
    const int32_t result = AsI32(ReadBlockItem());
    TakeServerRecord(record);
    return result;
}

int TDataCursor::ServerTruncateBlob(int field, uint8_t* record, int32_t length) {
    if (length < 0) return KORUND_INVALIDBLOBLEN;
    BeginServerBlobRequest(REQUEST_TRUNCATEBLOB, field, record);
    TRemoteClient& client = Client();
    client.WriteRequestI32(length);
    client.WriteRequestFlag(false);
    SendCursorRequest();
    const int32_t result = AsI32(ReadBlockItem());
    TakeServerRecord(record);
    return result;
}

int TDataCursor::ServerBlobSize(int field, const uint8_t* record, int32_t& size) {
    BeginServerBlobRequest(REQUEST_GETBLOBSIZE, field, record);
    Client().WriteRequestFlag(false);
    SendCursorRequest();
    const int32_t result = AsI32(ReadBlockItem());
    // Read whatever the result is; a negative size counts as a broken reply.
    size = AsI32(ReadBlockItem());
    if (size < 0) RaiseFrameError();
    return result;
}

}  // namespace korund
