// The statement of a remote session: it lives on the server, and every
// operation is a request. While a request runs the server may call back:
// the general call-back (a password), the progress of the statement (whose
// abort flag goes back to the server), a further statement of a script
// prepared (its kind and result) and a notification.
#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/leio.h"
#include "engine/storage/remoteclient.h"
#include "engine/storage/requestcodes.h"

namespace korund {

namespace {

// Kinds of the server's call-backs while a statement runs (16-bit).
enum TStatementCallBack : uint16_t {
    // These numbers arrive on the wire as the first 16-bit value of a call-back reply, so they
    // must match the server's. The general and progress kinds get an answer; the other two are
    // one-way.
    scbGeneral = 11,
    scbProgress = 12,
    scbPrepared = 13,
    scbNotify = 14,
};

// The database of a live result's cursor when the result is no FROM table.
constexpr std::string_view RemoteQueryDatabaseName = "Remote_Query";

// Server versions from which an item is sent.
constexpr int64_t SelectStarServerVersion = 30600;
// From this version (3.09) the parameters travel inside the execute request and a prepared
// SELECT's reply already describes its cursor. Older servers take the parameters in a separate
// request and describe the cursor in the execute reply.
constexpr int64_t InlineParamsServerVersion = 30900;

// Looks the client up anew on each call and raises KORUND_REMOTECONNECT when there is no session
// or the session has no client, so callers need no null check.
TRemoteClient& ClientOf(const TQueryStatement& statement) {
    TDataSession* session = statement.GetSession();
    TRemoteClient* client = session ? GetRemoteClient(*session) : nullptr;
    if (!client) RaiseError(KORUND_REMOTECONNECT, session ? session->RemoteServerName() : std::string());
    return *client;
}

}  // namespace

// ---- The request channel ----

void TQueryStatement::CheckConnected() { ClientOf(*this).CheckConnected(); }
// A request is built in a fixed order: code, BeginRequest, the data items, FinishRequest, then
// SendRequest.
void TQueryStatement::SetRequestCode(uint16_t code) { ClientOf(*this).SetRequestCode(code); }
void TQueryStatement::BeginRequest() { ClientOf(*this).BeginRequest(); }
void TQueryStatement::WriteRequestData(const void* data, size_t n) { ClientOf(*this).WriteRequestData(data, n); }
void TQueryStatement::FinishRequest() { ClientOf(*this).FinishRequest(); }
// Sends the finished frame without waiting for a reply; ReceiveReply uses it this way to answer
// call-backs.
void TQueryStatement::TransmitRequest() { ClientOf(*this).WriteRequest(); }
int32_t TQueryStatement::ReadReplyData(void* target, size_t capacity) {
    return ClientOf(*this).ReadReplyData(target, capacity);
}
uint16_t TQueryStatement::GetReplyCode() const { return ClientOf(*this).GetReplyCode(); }
void TQueryStatement::CheckReplyError() { ClientOf(*this).CheckReplyError(); }

// Returns once the final reply is in and has passed the error check, so callers may read the
// reply's items straight away.
void TQueryStatement::SendRequest() {
    TRemoteClient& client = ClientOf(*this);
    // A call-back's answer takes the request buffer: the request is kept
    // for a second try.
    const TFrameWriter saved = client.Request();
    // Answering a call-back also changes the request code to REQUEST_CALLBACKRESPONSE;
    // MaySendAgain has to judge the original one.
    const uint16_t code = client.GetRequestCode();
    bool delivered = false;
    try {
        TransmitRequest();
        // From here on a lost connection means the server may already have acted on the request,
        // which MaySendAgain takes into account.
        delivered = true;
        ReceiveReply();
    } catch (const EKorundEngineError& e) {
        if (e.ErrorCode != KORUND_REMOTECOMMLOST || !client.MaySendAgain(code, delivered)) throw;
        client.RestoreRequest(saved);
        client.Reconnect();
        TransmitRequest();
        ReceiveReply();
    }
    // Stands outside the try block, so an error reported by the server is raised to the caller and
    // never causes a second send.
    CheckReplyError();
}

// In the loop a call-back that needs an answer leaves the switch by break and has its answer sent
// below; one that needs none uses continue and goes straight to the next reply.
uint16_t TQueryStatement::ReceiveReply() {
    TRemoteClient& client = ClientOf(*this);
    for (;;) {
        client.ReadReply();
        if (client.GetReplyCode() != KORUND_REMOTECALLBACK) return client.GetReplyCode();
        const uint16_t kind = client.ReadReplyU16();
        switch (kind) {
            case scbGeneral: {
                // Without a call-back the answer is 0. Only the low byte is sent, so a call-back's
                // result has to fit in 0 to 255.
                const int result = DoCallback();
                client.SetRequestCode(REQUEST_CALLBACKRESPONSE);
                client.BeginRequest();
                client.WriteRequestU8(static_cast<uint8_t>(result));
                break;
            }
            case scbProgress: {
                const int32_t percent = client.ReadReplyI32();
                // The flag starts with the server's value and goes back unchanged when no progress
                // call-back is set.
                bool abort = client.ReadReplyFlag();
                DoProgress(percent, abort);
                client.SetRequestCode(REQUEST_CALLBACKRESPONSE);
                client.BeginRequest();
                client.WriteRequestFlag(abort);
                break;
            }
            case scbPrepared:
                // The statement before it has run.
                MirrorTransaction(kind_);
                // Overwrites kind_, so it must follow the mirroring. In a script "START
                // TRANSACTION; DELETE ..." kind_ still says skStartTransaction when the DELETE is
                // announced.
                ReadPreparedReply(/*duringRequest=*/true);
                continue;
            case scbNotify:
                DoNotify(client.ReadReplyI32());
                continue;
            default:
                // A call-back this client does not know cannot be answered.
                client.Disconnect();
                RaiseFrameError();
        }
        client.FinishRequest();
        TransmitRequest();
    }
}

// ---- The statement on the server ----

void TQueryStatement::EnsureServerStatement() {
    // The server's statement is created on the first prepare or execute and then kept for later
    // ones.
    if (hasServerStatement_) return;
    CheckConnected();
    TRemoteClient& client = ClientOf(*this);
    client.SetRequestCode(REQUEST_CREATESTMT);
    client.BeginRequest();
    client.WriteRequestI32(database_->RemoteHandle);
    client.FinishRequest();
    SendRequest();
    remoteHandle_ = client.ReadReplyI32();
    // Set only after the handle has been read, so a failed creation is tried again by the next
    // call.
    hasServerStatement_ = true;
}

// Runs from the destructor, where an escaping exception would end the process; engine errors are
// therefore swallowed.
void TQueryStatement::FreeServerStatement() {
    try {
        if (hasServerStatement_ && GetSession() && GetSession()->Connected) {
            TRemoteClient& client = ClientOf(*this);
            client.SetRequestCode(REQUEST_FREESTMT);
            client.BeginRequest();
            client.WriteRequestI32(remoteHandle_);
            client.FinishRequest();
            SendRequest();
        }
    } catch (const EKorundEngineError&) {
        // A statement that goes away cannot report.
    }
    hasServerStatement_ = false;
    // A try block of its own, so the local result is closed even when the request to the server
    // failed.
    try {
        CloseRemoteResult();
    } catch (const EKorundEngineError&) {
    }
}

// Reads the items in the order the server wrote them; the version tests decide which are present.
void TQueryStatement::ReadPreparedReply(bool duringRequest) {
    TRemoteClient& client = ClientOf(*this);
    const int64_t version = GetSession()->ServerVersion;
    kind_ = client.ReadReplyU8();
    resultLive_ = client.ReadReplyFlag();
    resultIsSource_ = client.ReadReplyFlag();
    // The version test comes first so that nothing is read from an older server's reply, where
    // this flag is absent; selectStar_ is then false.
    selectStar_ = version >= SelectStarServerVersion && client.ReadReplyFlag();
    if (version >= InlineParamsServerVersion && kind_ == skSelect) {
        // During a request the description waits in pendingResult_ for RemoteExecute. If a script
        // prepares several further SELECTs, each replaces the one before, and only the last is
        // opened.
        ReadRemoteResultInfo();
        // While the server runs a request no other can be sent: the result
        // is opened when the reply has come.
        if (!duringRequest) OpenPendingResult();
    }
    DoPrepared();
}

void TQueryStatement::MirrorTransaction(uint8_t kind) {
    // The InTransaction tests turn the call into a no-op when the local side already stands where
    // the statement would take it, and other kinds match no branch, so it can follow any
    // statement.
    if (!database_) return;
    if (kind == skStartTransaction && !database_->InTransaction())
        database_->StartTransaction(/*noRequest=*/true);
    else if (kind == skRollback && database_->InTransaction())
        database_->Rollback(/*noRequest=*/true);
    else if (kind == skCommit && database_->InTransaction())
        database_->Commit(/*end=*/true, /*forceOSFlush=*/false, /*noRequest=*/true);
}

void TQueryStatement::RemotePrepare(std::string_view text) {
    EnsureServerStatement();
    TRemoteClient& client = ClientOf(*this);
    client.SetRequestCode(REQUEST_PREPARESTMT);
    client.BeginRequest();
    client.WriteRequestI32(remoteHandle_);
    client.WriteRequestI32(static_cast<int32_t>(text.size()));
    client.WriteRequestData(text.data(), text.size());
    // The live wish and the row limit are sent with the text and not with the execute request, so
    // a later change counts from the next Prepare.
    client.WriteRequestFlag(LiveResultWanted);
    client.WriteRequestI32(maxRowCount_);
    client.FinishRequest();
    SendRequest();
    ReadPreparedReply(/*duringRequest=*/false);
}

void TQueryStatement::WriteParams(int count, std::span<const uint8_t> descriptors, std::span<const uint8_t> values) {
    TRemoteClient& client = ClientOf(*this);
    // Limits the count to whole descriptors present: a count of 3 with 1536 bytes gives 2. A count
    // of zero or less still writes a 0, as the server expects the block.
    const size_t n = count > 0 ? std::min<size_t>(static_cast<size_t>(count), descriptors.size() / ParamDescriptorSize)
                               : 0;
    client.WriteRequestI16(static_cast<int16_t>(n));
    for (size_t i = 0; i < n; ++i) client.WriteRequestData(descriptors.data() + i * ParamDescriptorSize,
                                                           ParamDescriptorSize);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* descriptor = descriptors.data() + i * ParamDescriptorSize;
        // Raises when the area lies outside the value buffer, which happens before SendRequest is
        // reached.
        const std::span<const uint8_t> area = ParamValueArea(i, descriptor, values);
        if (descriptor[ParamTypeOffset] != ftBlob) {
            client.WriteRequestData(area.data(), area.size());
            continue;
        }
        // The flag and the length; the bytes follow as an item of their own.
        client.WriteRequestData(area.data(), 5);
        // A BLOB's area holds the flag in byte 0, the length in bytes 1 to 4 and a pointer from
        // byte 5. The pointer means nothing to the server, so a 10-byte BLOB goes out as 5 bytes
        // and then its 10 bytes.
        const uint32_t length = le::U32(area.data() + 1);
        const uint8_t* bytes = nullptr;
        std::memcpy(&bytes, area.data() + 5, sizeof(bytes));
        // A null pointer is accepted for an empty BLOB only.
        if (length > 0 && bytes == nullptr) RaiseError(KORUND_INVALIDBLOBLEN);
        if (length > static_cast<uint32_t>(MaxFrameLength)) RaiseError(KORUND_INVALIDBLOBLEN);
        client.WriteRequestData(bytes, length);
    }
}

void TQueryStatement::SetRemoteParams(int count, std::span<const uint8_t> descriptors,
                                      std::span<const uint8_t> values) {
    TRemoteClient& client = ClientOf(*this);
    client.SetRequestCode(REQUEST_SETSTMTPARAMS);
    client.BeginRequest();
    client.WriteRequestI32(remoteHandle_);
    WriteParams(count, descriptors, values);
    client.FinishRequest();
    SendRequest();
}

// The reply holds the 8-byte execution time, the row count and, for a SELECT, the state of its
// result, and is read in that order.
void TQueryStatement::RemoteExecute(TDataCursor*& result, int parameterCount, std::span<const uint8_t> descriptors,
                                    std::span<const uint8_t> values, bool progressWanted) {
    EnsureServerStatement();
    TRemoteClient& client = ClientOf(*this);
    const int64_t version = GetSession()->ServerVersion;
    progressWanted_ = progressWanted;
    // A script whose last statement was no SELECT can leave a description behind; dropping it
    // makes sure that one found after SendRequest belongs to this run.
    pendingResult_.reset();
    if (version < InlineParamsServerVersion && parameterCount != 0)
        SetRemoteParams(parameterCount, descriptors, values);
    // Begun only after SetRemoteParams, which fills and sends the same request buffer.
    client.SetRequestCode(REQUEST_EXECUTESTMT);
    client.BeginRequest();
    client.WriteRequestI32(remoteHandle_);
    if (version >= InlineParamsServerVersion) WriteParams(parameterCount, descriptors, values);
    client.WriteRequestFlag(progressWanted);
    client.FinishRequest();
    SendRequest();
    uint8_t time[8] = {};
    if (client.ReadReplyData(time, sizeof time) != sizeof time) RaiseFrameError();
    executionTime_ = le::F64(time);
    rowsAffected_ = client.ReadReplyI32();
    // The prepared call-backs served inside SendRequest have moved kind_ on to the script's last
    // statement.
    if (kind_ == skSelect) {
        if (pendingResult_) {
            // A later SELECT of the script: its open reply brings its state.
            OpenPendingResult();
        } else if (version >= InlineParamsServerVersion && remoteResult_) {
            // The cursor opened at prepare time is kept and takes its new state from this reply.
            remoteResult_->CacheReplyBlock();
            remoteResult_->ReadCursorState();
            // The execution chose the result's order.
            if (remoteResult_->BlockBytesLeft() > 0) remoteResult_->ReadIndexNumber();
        } else {
            OpenRemoteResult();
        }
        // The statement keeps ownership; the pointer is good until the result is closed or
        // replaced.
        result = remoteResult_.get();
    } else {
        // The last statement of a script gave no cursor.
        CloseRemoteResult();
    }
    // Covers the last statement; those before it were mirrored as their successors were announced.
    // In "START TRANSACTION; UPDATE ...; COMMIT" only the COMMIT is mirrored here.
    MirrorTransaction(kind_);
}

// ---- The remote result ----

void TQueryStatement::OpenRemoteResult() {
    ReadRemoteResultInfo();
    OpenPendingResult();
}

// Only reads the current reply and sends nothing, so it can also run inside a call-back.
// resultLive_ must be set already, because it decides whether a database name precedes the cursor
// description.
void TQueryStatement::ReadRemoteResultInfo() {
    TRemoteClient& client = ClientOf(*this);
    TPendingResult pending;
    pending.Name = std::string(RemoteQueryDatabaseName);
    if (GetSession()->ServerVersion >= SelectStarServerVersion && resultLive_) pending.Name = client.ReadReplyText();
    pending.Info = TDataCursor::ReadCursorInfo(client);
    pendingResult_ = std::move(pending);
}

void TQueryStatement::OpenPendingResult() {
    // The old result goes first, even when nothing is pending; the statement then has no remote
    // result.
    CloseRemoteResult();
    if (!pendingResult_) return;
    const TPendingResult pending = std::move(*pendingResult_);
    // Cleared before the opening steps, so a failure in one of them does not leave the same
    // description to be opened again.
    pendingResult_.reset();
    TDataSession& session = *GetSession();
    remoteResultDatabase_ = OpenDirectory(session, pending.Name, "");
    remoteResultName_ = pending.Name;
    remoteResult_ = std::make_unique<TDataCursor>(remoteResultDatabase_);
    remoteResult_->TakeServerCursor(pending.Info);
    remoteResult_->Open();
    if (resultLive_)
        remoteResult_->ReadFieldDescriptors(
            /*qualify=*/selectStar_ && session.ServerVersion >= SelectStarServerVersion);
}

void TQueryStatement::CloseRemoteResult() {
    if (remoteResult_) {
        // The cursor was built on the directory closed below, so it has to go first.
        remoteResult_->Close();
        remoteResult_.reset();
    }
    if (remoteResultDatabase_) CloseDirectory(*GetSession(), remoteResultDatabase_);
    remoteResultName_.clear();
}

}  // namespace korund
