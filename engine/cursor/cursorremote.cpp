// The cursor of a remote session: every operation is a request to the
// server, which keeps the real cursor; the reply carries the server
// cursor's state back. While a reply is awaited the server may call back
// (a password, a filter's call-back, the progress or the data lost of a
// restructure); those are answered here before the reply is read.
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/expflat.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"
#include "engine/storage/remoteclient.h"
#include "engine/storage/requestcodes.h"

namespace korund {

namespace {

// Kinds of the server's call-backs.
enum TCallBackKind : uint8_t {
    cbPassword = 0,
    cbFilter = 1,
    cbRestructureProgress = 7,
    cbDataLost = 8,
};

// Kinds whose values are read and dropped.
bool IsDroppedCallBack(uint8_t kind) {
    // A kind listed here gets no answer: ReceiveReply goes straight back to reading. A kind that
    // is neither here nor handled in its switch ends the connection.
    return (kind >= 2 && kind <= 6) || kind == 9 || kind == 10 || kind == 15 || kind == 16;
}

// A fixed-size image from an item of exactly that size.
template <size_t N>
void AsImage(std::string_view item, std::array<uint8_t, N>& image) {
    // The exact match bounds the copy on both sides: a shorter item would be read past its end, a
    // longer one would lose its tail.
    if (item.size() != N) RaiseFrameError();
    std::memcpy(image.data(), item.data(), N);
}

// The server's field descriptors of a record of `recordSize` bytes: each
// stored value with its null flag lies inside the record; the physical
// sizes are this side's own, whatever the server claims.
void CheckRemoteFields(std::vector<TFieldDesc>& fields, size_t recordSize) {
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldDesc& f = fields[i];
        // Field numbers must run 1, 2, 3 and so on without gaps, because LoadRemoteIndex finds
        // field f at fields_[f - 1].
        if (f.FieldNo != i + 1 || f.FieldType == ftNone) RaiseFrameError();
        const bool sized = f.FieldType == ftString || f.FieldType == ftBytes || f.FieldType == ftVarBytes;
        // Only strings, bytes and variable bytes carry a declared size, and that is capped; for
        // another type a size other than 0 is a malformed frame.
        if (sized ? f.Size > MaxStringFieldSize : f.Size != 0) RaiseFrameError();
        SetFieldPhysicalSize(f);
        SetFieldPhysicalScale(f);
        // The physical size has to be set by now. One byte at NullOffset is the null flag and the
        // value follows it: an offset of 10 with a physical size of 4 needs 10 + 1 + 4 = 15 bytes,
        // so a 15-byte record passes and a 14-byte one fails.
        if (static_cast<size_t>(f.NullOffset) + 1 + f.PhysicalSize > recordSize) RaiseFrameError();
    }
}

// An index descriptor of the server: its key fits the key buffers and
// names fields of the record.
void CheckRemoteIndex(const TIndexDesc& index, size_t fieldCount) {
    // The field count is checked before the loop below, which uses it as its bound when reading
    // FieldNumbers.
    if (index.KeySize > MaxIndexKeySize || index.FieldCount > MaxIndexFields) RaiseFrameError();
    // A key that is not unique must at least have room for a record id.
    if (!index.Unique && index.KeySize < RecordIdKeySize) RaiseFrameError();
    for (int i = 0; i < index.FieldCount; ++i)
        if (index.FieldNumbers[i] < 1 || index.FieldNumbers[i] > fieldCount) RaiseFrameError();
}

}  // namespace

// Reads an item as a 32-bit number; an item that is not exactly 4 bytes long is a frame error,
// never padded or cut.
int32_t AsI32(std::string_view item) {
    if (item.size() != 4) RaiseFrameError();
    return le::I32(reinterpret_cast<const uint8_t*>(item.data()));
}

bool AsFlag(std::string_view item) {
    if (item.size() != 1) RaiseFrameError();
    return item[0] != 0;
}

// Tells TransmitRequest which request codes leave LastRequestHeader as it was; the header of any
// other code replaces it.
bool KeepsNoRequestHeader(uint16_t code) {
    return code == 17 || code == 31 || code == 32 || code == 38 || code == 39 || (code >= 41 && code <= 45) ||
           (code >= 61 && code <= 70) || code == 75 || (code >= 83 && code <= 85) || code == 120;
}

// ---- The request channel ----

TRemoteClient& TDataCursor::Client() const {
    // Both a missing session and a session without a remote client end in KORUND_REMOTECONNECT;
    // the server's name goes into the error only when there is a session to ask.
    TDataSession* session = Session();
    TRemoteClient* client = session ? GetRemoteClient(*session) : nullptr;
    if (!client) RaiseError(KORUND_REMOTECONNECT, session ? session->RemoteServerName() : std::string());
    return *client;
}

int32_t TDataCursor::ServerHandle() const { return remote_ ? remote_->ServerHandle : 0; }

std::array<uint8_t, 10> TDataCursor::LastRequestHeader() const {
    return remote_ ? remote_->LastRequestHeader : std::array<uint8_t, 10>{};
}

void TDataCursor::CheckConnected() { Client().CheckConnected(); }
void TDataCursor::SetRequestCode(uint16_t code) { Client().SetRequestCode(code); }
void TDataCursor::BeginRequest() { Client().BeginRequest(); }
void TDataCursor::WriteRequestData(const void* data, size_t n) { Client().WriteRequestData(data, n); }
void TDataCursor::FinishRequest() { Client().FinishRequest(); }
int32_t TDataCursor::ReadReplyData(void* target, size_t capacity) { return Client().ReadReplyData(target, capacity); }
void TDataCursor::CheckReplyError() { Client().CheckReplyError(); }
uint16_t TDataCursor::GetReplyCode() const { return Client().GetReplyCode(); }

// Sends the prepared request and reads up to its real reply, with at most one second try. That try
// is made only for KORUND_REMOTECOMMLOST and only if MaySendAgain agrees; it runs outside the try
// block, so its own failure goes to the caller.
void TDataCursor::SendRequest() {
    TRemoteClient& client = Client();
    if (!remote_) remote_ = std::make_unique<TRemoteCursor>();
    remote_->SavedRequest.reset();
    // The code is taken now because answering a call-back overwrites the client's request code
    // with REQUEST_CALLBACKRESPONSE, and MaySendAgain has to judge the original request.
    const uint16_t code = client.GetRequestCode();
    bool delivered = false;
    try {
        TransmitRequest();
        // Separates a failure while writing from one while waiting for the reply: in the second
        // case the server may already have carried out the request, which matters when deciding on
        // a repeat.
        delivered = true;
        ReceiveReply();
        remote_->SavedRequest.reset();
        return;
    } catch (const EKorundEngineError& e) {
        if (e.ErrorCode != KORUND_REMOTECOMMLOST || !client.MaySendAgain(code, delivered)) {
            remote_->SavedRequest.reset();
            throw;
        }
    }
    // SavedRequest is filled only if a call-back was answered, and then the request buffer holds
    // that answer. Without the restore the second try would send the answer instead of the
    // request.
    if (remote_->SavedRequest) client.RestoreRequest(*remote_->SavedRequest);
    remote_->SavedRequest.reset();
    client.Reconnect();
    TransmitRequest();
    ReceiveReply();
}

// Writes whatever the request buffer holds, so ReceiveReply uses it for call-back answers too.
void TDataCursor::TransmitRequest() {
    TRemoteClient& client = Client();
    client.WriteRequest();
    const uint16_t code = client.GetRequestCode();
    if (remote_ && !KeepsNoRequestHeader(code))
        std::memcpy(remote_->LastRequestHeader.data(), client.Request().Data(), FrameHeaderSize);
}

// Loops until a reply arrives that is not a call-back and leaves that one unread for the caller.
// Password, filter and data-lost call-backs are answered before the next read; progress and the
// dropped kinds are not answered at all.
void TDataCursor::ReceiveReply() {
    TRemoteClient& client = Client();
    for (;;) {
        client.ReadReply();
        if (client.GetReplyCode() != KORUND_REMOTECALLBACK) return;
        const uint8_t kind = client.ReadReplyU8();
        if (IsDroppedCallBack(kind)) continue;
        // The answer is built in the request buffer: the request is kept
        // for a second try.
        if (remote_ && !remote_->SavedRequest) remote_->SavedRequest = client.Request();
        switch (kind) {
            case cbPassword: {
                // With no PasswordCallback set the answer is false, so the server is told not to
                // retry.
                const bool retry = PasswordCallback && PasswordCallback(*this);
                client.SetRequestCode(REQUEST_CALLBACKRESPONSE);
                client.BeginRequest();
                client.WriteRequestI32(ServerHandle());
                client.WriteRequestFlag(retry);
                break;
            }
            case cbFilter: {
                std::vector<uint8_t> record(recordSize_);
                // The record must have exactly the size this cursor holds, since the filter's
                // call-back gets a bare pointer without a length.
                if (client.ReadReplyData(record.data(), record.size()) != recordSize_) RaiseFrameError();
                const int32_t value = client.ReadReplyI32();
                bool accepted = false;
                // The first filter that has a Callback decides alone and later ones are not asked.
                // If none has one, the record is rejected.
                for (const auto& f : filters_) {
                    if (!f->Callback) continue;
                    accepted = f->Callback(f->CallbackData, *this, record.data(), value);
                    break;
                }
                client.SetRequestCode(REQUEST_CALLBACKRESPONSE);
                client.BeginRequest();
                client.WriteRequestI32(ServerHandle());
                client.WriteRequestFlag(accepted);
                break;
            }
            case cbRestructureProgress: {
                const uint16_t percent = client.ReadReplyU16();
                if (RestructureProgressCallback) RestructureProgressCallback(*this, percent);
                continue;
            }
            case cbDataLost: {
                const uint8_t cause = client.ReadReplyU8();
                const std::string context = client.ReadReplyText();
                // Both flags start with the values the server sent, so without a DataLostCallback
                // those same values go back as the answer.
                bool go = client.ReadReplyFlag();
                bool stopAsking = client.ReadReplyFlag();
                if (DataLostCallback)
                    DataLostCallback(*this, static_cast<TDataLossCause>(cause), context, go, stopAsking);
                client.SetRequestCode(REQUEST_CALLBACKRESPONSE);
                client.BeginRequest();
                client.WriteRequestI32(ServerHandle());
                client.WriteRequestFlag(go);
                client.WriteRequestFlag(stopAsking);
                break;
            }
            default:
                // A call-back this client does not know cannot be answered.
                client.Disconnect();
                RaiseFrameError();
        }
        // After the answer is sent the loop reads again: the reply to the original request, or
        // another call-back, is still to come.
        client.FinishRequest();
        TransmitRequest();
    }
}

// ---- The reply block ----

void TDataCursor::CacheReplyBlock() {
    // Copies the unread rest of the reply into the cursor's own block, so its items can still be
    // read after the client's reply buffer is used again. The items of the earlier block are lost.
    if (!remote_) remote_ = std::make_unique<TRemoteCursor>();
    const std::string_view rest = Client().Reply().Rest();
    if (remote_->Block.size() < rest.size()) {
        // Rounds up to whole steps: with a step of 1000, 2500 bytes give (2500 + 999) / 1000 = 3
        // steps, so 3000 bytes. The block does not shrink here, hence BlockLength and not its size
        // marks the valid part.
        const size_t steps = (rest.size() + FrameBufferStep - 1) / FrameBufferStep;
        remote_->Block.resize(steps * FrameBufferStep);
    }
    if (!rest.empty()) std::memcpy(remote_->Block.data(), rest.data(), rest.size());
    remote_->BlockLength = rest.size();
    remote_->BlockPosition = 0;
}

size_t TDataCursor::BlockBytesLeft() const {
    return remote_ ? remote_->BlockLength - remote_->BlockPosition : 0;
}

// Takes the next item, a 4-byte length followed by that many bytes, and moves past it. With 10
// bytes left a length of 6 is accepted and 7 is a frame error. The view points into the block, so
// it must be used or copied before the next CacheReplyBlock.
std::string_view TDataCursor::ReadBlockItem() {
    const size_t left = BlockBytesLeft();
    // Also covers a cursor without remote_: BlockBytesLeft gives 0 then, and the error comes
    // before the pointer is used.
    if (left < 4) RaiseFrameError();
    const uint8_t* at = remote_->Block.data() + remote_->BlockPosition;
    const int32_t n = le::I32(at);
    if (n < 0 || static_cast<size_t>(n) > left - 4) RaiseFrameError();
    remote_->BlockPosition += 4 + static_cast<size_t>(n);
    return std::string_view(reinterpret_cast<const char*>(at + 4), static_cast<size_t>(n));
}

void TDataCursor::SkipBlockItem() { ReadBlockItem(); }

// Reads the seven state items in their fixed order; skipping or swapping one would shift
// everything after it. Key, bof_ and eof_ are what BeginCursorRequest later sends back as the
// position.
void TDataCursor::ReadCursorState() {
    sequence_ = AsI32(ReadBlockItem());
    recordNumber_ = AsI32(ReadBlockItem());
    remote_->RecordCount = AsI32(ReadBlockItem());
    const std::string_view counters = ReadBlockItem();
    if (counters.size() != RemoteCountersSize) RaiseFrameError();
    const auto* c = reinterpret_cast<const uint8_t*>(counters.data());
    remote_->Counters = {le::I32(c), le::I32(c + 4), le::F64(c + 8), le::I32(c + 16)};
    const std::string_view key = ReadBlockItem();
    if (key.size() > MaxIndexKeySize) RaiseFrameError();
    remote_->Key.assign(key.begin(), key.end());
    bof_ = AsFlag(ReadBlockItem());
    eof_ = AsFlag(ReadBlockItem());
}

// Reads straight from the client's reply, not from the block, so it must run before anything else
// consumes those values.
TDataCursor::TServerCursorInfo TDataCursor::ReadCursorInfo(TRemoteClient& client) {
    TServerCursorInfo info;
    info.Handle = client.ReadReplyI32();
    info.TableName = client.ReadReplyText();
    info.Exclusive = client.ReadReplyFlag();
    info.InMemory = client.ReadReplyFlag();
    info.Temporary = client.ReadReplyFlag();
    info.QueryResult = client.ReadReplyFlag();
    info.QuerySource = client.ReadReplyFlag();
    return info;
}

// Adopts a cursor that already exists on the server. Marking it as present keeps
// EnsureServerCursor from creating a second one.
void TDataCursor::TakeServerCursor(const TServerCursorInfo& info) {
    RequireClosed();
    if (!remote_) remote_ = std::make_unique<TRemoteCursor>();
    remote_->ServerHandle = info.Handle;
    remote_->HasServerCursor = true;
    tableName_ = info.TableName;
    exclusive_ = info.Exclusive;
    inMemory_ = info.InMemory;
    temporary_ = info.Temporary;
    IsQueryResult = info.QueryResult;
    IsQuerySource = info.QuerySource;
}

void TDataCursor::ReadIndexNumber() {
    const std::string_view index = ReadBlockItem();
    if (index.size() != 1) RaiseFrameError();
    LoadRemoteIndex(static_cast<uint8_t>(index[0]));
}

void TDataCursor::ReadFieldDescriptors(bool qualify) {
    const int32_t count = AsI32(ReadBlockItem());
    if (count < 0 || count > MaxTableFields) RaiseFrameError();
    // From this server version on, a computed field's descriptor is followed by two more items,
    // the length of its expression tree and the tree itself. Reading them for an older server
    // would misread the next descriptor.
    const bool withTrees = Session()->ServerVersion >= 30800;
    std::vector<TFieldDesc> fields;
    std::vector<TExpTokenPtr> trees;
    for (int32_t i = 0; i < count; ++i) {
        const std::string_view item = ReadBlockItem();
        if (item.size() != FieldDescSize) RaiseFrameError();
        fields.push_back(TFieldDesc::FromBytes(reinterpret_cast<const uint8_t*>(item.data())));
        TExpTokenPtr tree;
        if (withTrees && fields.back().Computed) {
            const int32_t length = AsI32(ReadBlockItem());
            const std::string_view bytes = ReadBlockItem();
            if (length < 0 || static_cast<size_t>(length) != bytes.size()) RaiseFrameError();
            LoadExpressionTree(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), tree);
            if (!tree) RaiseFrameError();
        }
        // A null tree is stored for fields without one, so that trees[i] stays the partner of
        // fields[i].
        trees.push_back(std::move(tree));
    }
    if (qualify)
        QualifyFieldDescriptors(std::move(fields), std::move(trees));
    else
        SetFieldDescriptors(std::move(fields), std::move(trees));
}

// ---- Cursor requests ----

void TDataCursor::EnsureServerCursor() {
    // Creates the server cursor on first need and does nothing once there is one. The handle is
    // stored only after the reply proved free of errors, so a failed attempt can be repeated.
    if (!remote_) remote_ = std::make_unique<TRemoteCursor>();
    if (remote_->HasServerCursor) return;
    TRemoteClient& client = Client();
    client.CheckConnected();
    client.SetRequestCode(REQUEST_CREATECURSOR);
    client.BeginRequest();
    client.WriteRequestI32(database_ ? database_->RemoteHandle : 0);
    client.FinishRequest();
    SendRequest();
    CheckReplyError();
    remote_->ServerHandle = client.ReadReplyI32();
    remote_->HasServerCursor = true;
}

void TDataCursor::BeginCursorRequest(uint16_t code, bool position) {
    EnsureServerCursor();
    // Any new request gives up the records read ahead; otherwise RemoteStep could hand out records
    // from before that request.
    remote_->BlockDirection = 0;
    TRemoteClient& client = Client();
    client.CheckConnected();
    client.SetRequestCode(code);
    client.BeginRequest();
    client.WriteRequestI32(remote_->ServerHandle);
    if (!position) return;
    // The key is sent at the full length of the current index: for a length of 12 a stored key of
    // 8 bytes is followed by 4 zeros, and a longer one is cut to 12.
    std::vector<uint8_t> key(static_cast<size_t>(GetKeyLength()), 0);
    std::copy_n(remote_->Key.begin(), std::min(key.size(), remote_->Key.size()), key.begin());
    client.WriteRequestData(key.data(), key.size());
    client.WriteRequestFlag(bof_);
    client.WriteRequestFlag(eof_);
}

// The error check comes before caching, so an error reply is raised and is not taken for a block
// of items.
void TDataCursor::SendCursorRequest() {
    FinishRequest();
    SendRequest();
    CheckReplyError();
    CacheReplyBlock();
}

bool TDataCursor::RemoteDefaultPrimaryIndex() const {
    return remote_ && (remote_->IndexHeader.NoPrimaryKey() || remote_->IndexHeader.KeySize(0) == 0);
}

int32_t TDataCursor::RemoteRecordCount() const {
    if (!open_) Raise(KORUND_NOCURRREC);
    return remote_->RecordCount;
}

void TDataCursor::RemoteOpen() {
    if (!database_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(REQUEST_OPENCURSOR, false);
    TRemoteClient& client = Client();
    client.WriteRequestText(tableName_);
    client.WriteRequestFlag(exclusive_);
    client.WriteRequestFlag(readOnly_);
    client.WriteRequestFlag(inMemory_);
    SendCursorRequest();

    // The table's headers (this cursor keeps the only copy of them).
    bool readOnly = false;
    if (Session()->ServerVersion >= 30800) {
        readOnly = AsFlag(ReadBlockItem());
        remote_->ReadOnlyAttribute = AsFlag(ReadBlockItem());
    }
    AsImage(ReadBlockItem(), remote_->DataHeader.Bytes);
    std::vector<TFieldDesc> fields;
    // The field count comes from the data header read just above, so the header has to be read
    // first.
    for (int n = 1; n <= remote_->DataHeader.FieldCount(); ++n) {
        const std::string_view item = ReadBlockItem();
        if (item.size() != FieldDescSize) RaiseFrameError();
        fields.push_back(TFieldDesc::FromBytes(reinterpret_cast<const uint8_t*>(item.data())));
    }
    AsImage(ReadBlockItem(), remote_->IndexHeader.Bytes);
    AsImage(ReadBlockItem(), remote_->BlobHeader);
    ReadCursorState();
    const std::string_view index = ReadBlockItem();
    if (index.size() != 1) RaiseFrameError();

    // The checks run before fields_ and the record sizes are replaced, so a bad descriptor raises
    // while those members still have their old values.
    const size_t recordSize = remote_->DataHeader.RecordSize();
    if (fields.empty() || recordSize == 0) RaiseFrameError();
    CheckRemoteFields(fields, recordSize);

    fields_ = std::move(fields);
    ForgetLoadedIndexes();
    storedFieldCount_ = fields_.size();
    recordSize_ = storedSize_ = static_cast<uint16_t>(recordSize);
    languageId_ = remote_->DataHeader.LanguageId();
    sortId_ = remote_->DataHeader.SortId();
    // The server can only add the read-only state here; a cursor already opened read-only by its
    // user stays so.
    if (readOnly || remote_->ReadOnlyAttribute) readOnly_ = true;
    // Needs fields_ and recordSize_ set above, as it checks the index against them. open_ is set
    // after it, so a bad index does not mark the cursor open.
    LoadRemoteIndex(static_cast<uint8_t>(index[0]));
    current_.assign(recordSize_, 0);
    rangeActive_ = false;
    open_ = true;
}

void TDataCursor::LoadRemoteIndex(uint8_t n) {
    ForgetLoadedIndexes();
    if (n != NaturalOrderIndex && n > SysTextSlot) RaiseFrameError();
    if (n == NaturalOrderIndex) {
        indexNumber_ = n;
        indexFields_.clear();
        return;
    }
    // The descriptor is copied into remoteIndex_ below, and index_ points at that member rather
    // than at this local.
    const TIndexDesc index = remote_->IndexHeader.Descriptor(n);
    if (index.KeySize > MaxIndexKeySize) RaiseFrameError();
    // Without a primary key slot 0 orders by record number, as the natural
    // order does; any other key holds the record's number behind its status
    // byte and names fields of the record.
    const bool byRecordNumber = n == 0 && RemoteDefaultPrimaryIndex();
    if (!byRecordNumber) {
        if (recordSize_ < SlotFirstField) RaiseFrameError();
        if (n != SysDeletedSlot && n != SysTextSlot) CheckRemoteIndex(index, fields_.size());
    }
    indexNumber_ = n;
    indexFields_.clear();
    remoteIndex_ = index;
    index_ = &remoteIndex_;
    // The two system slots skip CheckRemoteIndex, so field numbers outside the record are filtered
    // out here instead of indexing past fields_.
    for (int i = 0; i < index_->FieldCount && i < MaxIndexFields; ++i) {
        const uint16_t f = index_->FieldNumbers[i];
        if (f >= 1 && f <= fields_.size()) indexFields_.push_back(fields_[f - 1]);
    }
}

void TDataCursor::RemoteSetIndexName(std::string_view name) {
    BeginCursorRequest(REQUEST_SETINDEXNAME, true);
    Client().WriteRequestText(name);
    SendCursorRequest();
    const std::string_view index = ReadBlockItem();
    if (index.size() != 1) RaiseFrameError();
    LoadRemoteIndex(static_cast<uint8_t>(index[0]));
    ReadCursorState();
}

// Moves the position and reports whether the key was found; current_ keeps its old record because
// none is requested. partialLength travels as one byte, so 300 is sent as 255 and -5 as 0.
bool TDataCursor::RemoteFindKey(const std::vector<uint8_t>& key, int fieldCount, bool nearest, int partialLength) {
    BeginCursorRequest(REQUEST_FIND, true);
    TRemoteClient& client = Client();
    client.WriteRequestData(key.data(), key.size());
    client.WriteRequestI32(fieldCount);
    client.WriteRequestFlag(nearest);
    client.WriteRequestU8(static_cast<uint8_t>(std::clamp(partialLength, 0, 255)));
    client.WriteRequestFlag(false);  // no record wanted
    SendCursorRequest();
    const bool found = AsFlag(ReadBlockItem());
    ReadCursorState();
    return found;
}

void TDataCursor::RemoteClose() {
    // The server frees its BLOBs with its cursor.
    FreeAllBlobs(true, /*noRequest=*/true);
    try {
        // A statement's result stays with the server's statement.
        if (!IsQueryResult) {
            BeginCursorRequest(REQUEST_CLOSECURSOR, false);
            SendCursorRequest();
        }
    } catch (const EKorundEngineError&) {
        // The server drops the cursor's table with the session.
    }
    // Reached even when the close request failed, so the local state is always reset after an
    // engine error. HasServerCursor stays as it was: the server cursor can be opened again and is
    // given up by RemoteDestroy.
    filters_.clear();
    recordSetMode_ = false;
    bof_ = eof_ = true;
    sequence_ = recordNumber_ = 0;
    rangeActive_ = false;
    open_ = false;
    fields_.clear();
    indexFields_.clear();
    ForgetLoadedIndexes();
    indexNumber_ = NaturalOrderIndex;
    recordSize_ = storedSize_ = 0;
    storedFieldCount_ = 0;
    filterColumns_.reset();
    remote_->Key.clear();
    remote_->RecordCount = 0;
}

void TDataCursor::RemoteDestroy() {
    if (!remote_ || !remote_->HasServerCursor) return;
    try {
        if (IsRemote() && !IsQueryResult) {
            TRemoteClient& client = Client();
            if (Session()->Connected) {
                client.SetRequestCode(REQUEST_FREECURSOR);
                client.BeginRequest();
                client.WriteRequestI32(remote_->ServerHandle);
                client.FinishRequest();
                SendRequest();
                CheckReplyError();
            }
        }
    } catch (const EKorundEngineError&) {
        // A cursor that goes away cannot report.
    }
    // Cleared whether or not the request went out or succeeded, so a second call returns at once.
    remote_->HasServerCursor = false;
}

void TDataCursor::RemoteRefresh() {
    if (!open_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(REQUEST_REFRESH, true);
    SendCursorRequest();
    ReadCursorState();
}

TDataHeader TDataCursor::RemoteGetTableHeader() {
    BeginCursorRequest(REQUEST_GETDATAHEADER, false);
    Client().WriteRequestText(tableName_);
    Client().WriteRequestFlag(inMemory_);
    SendCursorRequest();
    TDataHeader header;
    AsImage(ReadBlockItem(), header.Bytes);
    return header;
}

void TDataCursor::RemoteNavigate(uint16_t code, const int32_t* ordinal) {
    if (!open_) Raise(KORUND_NOCURRREC);
    // Sends no key or end flags, unlike the requests that start from this cursor's position.
    BeginCursorRequest(code, false);
    if (ordinal) Client().WriteRequestI32(*ordinal);
    SendCursorRequest();
    ReadCursorState();
}

// Takes one record from the block: a result code, the cursor state and the image. All three are
// read before the result is tested, so the block stands at the next record in either case. On a
// nonzero result the caller's buffer is zeroed and current_ keeps its record.
int TDataCursor::TakeBlockRecord(uint8_t* record) {
    const int32_t result = AsI32(ReadBlockItem());
    ReadCursorState();
    const std::string_view image = ReadBlockItem();
    if (result != 0) {
        if (record) std::memset(record, 0, recordSize_);
        return result;
    }
    if (image.size() != recordSize_) RaiseFrameError();
    std::memcpy(current_.data(), image.data(), recordSize_);
    if (record) std::memcpy(record, current_.data(), recordSize_);
    return 0;
}

int TDataCursor::RemoteGetCurrentRecord(uint8_t* record, bool lock) {
    if (!open_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(REQUEST_GETCURRECORD, true);
    TRemoteClient& client = Client();
    // Without a caller's buffer the image of current_ is sent instead.
    const uint8_t* image = record ? record : current_.data();
    client.WriteRequestData(image, recordSize_);
    client.WriteRequestFlag(lock);
    SendCursorRequest();
    return TakeBlockRecord(record);
}

void TDataCursor::RemoteWriteRecord(uint16_t code, const uint8_t* record, std::optional<bool> release,
                                    bool reposition, uint8_t* stored) {
    BeginCursorRequest(code, true);
    TRemoteClient& client = Client();
    const std::vector<uint8_t> image = ServerRecordImage(record);
    client.WriteRequestData(image.data(), recordSize_);
    // An empty release leaves the flag out of the request altogether, which is not the same as
    // sending false.
    if (release) client.WriteRequestFlag(*release);
    client.WriteRequestFlag(reposition);
    const bool blobs = RemoteHasBlobFields() && Session()->ServerVersion >= ClientBlobsServerVersion;
    if (blobs && code != REQUEST_DELETERECORD) WriteRemoteBlobs();
    SendCursorRequest();
    ReadCursorState();
    if (!blobs) {
        // A server that keeps the open BLOBs stored and released them.
        if (stored && RemoteHasBlobFields() && ServerKeepsBlobs()) TakeRemoteBlobReferences(stored);
        return;
    }
    // The server released its open BLOBs with the operation.
    FreeAllBlobs(true, /*noRequest=*/true);
    if (stored) TakeRemoteBlobReferences(stored);
}

int TDataCursor::RemoteStep(int direction, uint8_t* record) {
    if (!open_) Raise(KORUND_NOCURRREC);
    // Serves the step from the block while it holds records of the same direction. With a
    // ReadAheadCount of 10 one request can cover ten steps. The state stored with a record makes
    // Key follow the record handed out, so a later request sends the right position.
    if (remote_->BlockDirection == direction && BlockBytesLeft() > 0) return TakeBlockRecord(record);
    BeginCursorRequest(direction > 0 ? REQUEST_GETNEXTRECORD : REQUEST_GETPRIORRECORD, true);
    // A count of 0 or less still asks for one record.
    Client().WriteRequestI32(std::max<int32_t>(1, ReadAheadCount));
    SendCursorRequest();
    // Must follow the request, since BeginCursorRequest resets the direction to 0; if the request
    // fails it stays 0 and no old block is used.
    remote_->BlockDirection = direction;
    return TakeBlockRecord(record);
}

}  // namespace korund
