/*
 * Runs the client end of a remote database session as a strict exchange of one request frame and
 * one reply frame over a single connection. An operation is built item by item in one request
 * buffer, sent in pieces through the transport, and answered into one reply buffer whose items are
 * then read in order. Connection state lives in the session object, so the send and read steps,
 * the handshakes and the session's other users see the same Connected and Connecting flags. A lost
 * connection closes the transport and clears Connected before the error is raised, which lets the
 * next operation reconnect under the kept session id. Items may be read only after the reply code
 * has been checked, because an error reply carries texts in their place.
 */
#include "engine/storage/remoteclient.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>

#include "engine/storage/errors.h"
#include "engine/storage/leio.h"
#include "platform/os/clock.h"
#include "platform/os/socket.h"
#include "platform/os/sysinfo.h"
#include "platform/rtl/exception.h"

namespace korund {

namespace {

// The login handler's answers count until this many invalid logins.
constexpr int LoginTries = 3;
// Longest computer name sent with the handshakes.
constexpr size_t HandshakeComputerNameLength = 15;

// Adapts the platform socket to the transport interface, so that the client sees just counts and
// three wait results. A connection that breaks shows up as a zero count or as Lost.
class TTcpTransport : public IRemoteTransport {
public:
    bool Open(const TRemoteEndpoint& endpoint) override {
        socket_.Close();
        // The same host-before-address choice is made for the trace text in OpenSocket; the two
        // must agree or the trace names the wrong target.
        const std::string& host = endpoint.Host.empty() ? endpoint.Address : endpoint.Host;
        if (host.empty()) return false;
        socket_ = platform::os::Socket::Connect(host, endpoint.Service, endpoint.Port);
        return socket_.IsOpen();
    }
    void Close() override { socket_.Close(); }
    bool IsOpen() const override { return socket_.IsOpen(); }
    size_t Write(const uint8_t* data, size_t n) override { return socket_.Send(data, n); }
    TWait WaitReadable(int32_t timeoutSeconds) override {
        // The product is formed in 64 bits and then capped to int: 3,000,000 seconds gives
        // 3,000,000,000 ms, which is passed on as 2,147,483,647. A negative time-out becomes 0.
        const int64_t ms = static_cast<int64_t>(std::max<int32_t>(timeoutSeconds, 0)) * 1000;
        switch (socket_.WaitReadable(static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max())))) {
            case platform::os::Socket::Wait::Readable: return TWait::Readable;
            case platform::os::Socket::Wait::TimedOut: return TWait::TimedOut;
            case platform::os::Socket::Wait::Lost: break;
        }
        return TWait::Lost;
    }
    size_t Read(uint8_t* data, size_t n) override { return socket_.Receive(data, n); }

private:
    platform::os::Socket socket_;
};

// Restores the request being built when it leaves scope (a reconnect's
// handshake is built in the same buffer).
class TSavedRequest {
public:
    // Copies the whole frame, header and payload. The destructor moves it back also when the
    // handshake throws, so the caller's request survives a failed reconnect.
    explicit TSavedRequest(TFrameWriter& request) : request_(request), saved_(request) {}
    ~TSavedRequest() { request_ = std::move(saved_); }
    TSavedRequest(const TSavedRequest&) = delete;
    TSavedRequest& operator=(const TSavedRequest&) = delete;

private:
    TFrameWriter& request_;
    TFrameWriter saved_;
};

// The connecting flag for the lifetime of a handshake.
class TConnectingFlag {
public:
    // FinishRequest and UnpackReply both test this flag, so it must cover the building of the
    // handshake as well as the reading of its reply. The destructor clears it on an exception too;
    // otherwise later frames would go out uncompressed on an Internet connection.
    explicit TConnectingFlag(TDataSession& session) : session_(session) { session_.Connecting = true; }
    ~TConnectingFlag() { session_.Connecting = false; }
    TConnectingFlag(const TConnectingFlag&) = delete;
    TConnectingFlag& operator=(const TConnectingFlag&) = delete;

private:
    TDataSession& session_;
};

std::string Cut(std::string_view text, size_t n) { return std::string(text.substr(0, std::min(text.size(), n))); }

}  // namespace

std::unique_ptr<IRemoteTransport> CreateTcpTransport() { return std::make_unique<TTcpTransport>(); }

// A null transport is replaced here, so the other methods can use transport_ without testing for
// null.
TRemoteClient::TRemoteClient(TDataSession& session, std::unique_ptr<IRemoteTransport> transport,
                             size_t maxFrameLength)
    : session_(session),
      transport_(transport ? std::move(transport) : CreateTcpTransport()),
      reply_(maxFrameLength) {}

TRemoteClient::~TRemoteClient() {
    if (transport_) transport_->Close();
}

// Tested before a trace text is put together, so that untraced sessions do not pay for building
// the strings.
bool TRemoteClient::Tracing() const { return session_.RemoteTrace && session_.TraceHandler().Assigned(); }

void TRemoteClient::DoTrace(std::string_view text) {
    const TTraceHandler& handler = session_.TraceHandler();
    if (!handler.Assigned()) return;
    try {
        handler.Method(handler.Owner, text);
    } catch (...) {
        // A trace handler's failure must not change the request's outcome.
    }
}

// The name is cut but the process id is not: "ACCOUNTING-SERVER" with process 4312 gives
// "ACCOUNTING-SERV4312". Both handshakes send this same text.
std::string TRemoteClient::HandshakeText() const {
    return Cut(platform::os::GetLocalComputerName(), HandshakeComputerNameLength) +
           std::to_string(platform::os::GetCurrentProcessId());
}

// ---- Building a request ----

void TRemoteClient::FinishRequest() { request_.Finish(!session_.IsLANConnection() && !session_.Connecting); }

// ---- Sending and reading ----

void TRemoteClient::CheckConnected() {
    // Goes through Reconnect, not Connect, so the server is shown the session id already held
    // instead of being asked for a new one.
    if (!session_.Connected) Reconnect();
}

// Disconnects first, so whoever catches the error finds Connected false and the next
// CheckConnected opens a new connection.
void TRemoteClient::RaiseLost() {
    Disconnect();
    RaiseError(KORUND_REMOTECOMMLOST, session_.RemoteServerName());
}

bool TRemoteClient::MaySendAgain(uint16_t code, bool delivered) const {
    // After a time-out the server may still be working on the request; a
    // request it received may have run, and only one that changes nothing
    // may run twice.
    return !timedOut_ && (!delivered || RequestChangesNothing(code));
}

void TRemoteClient::SendRequest() {
    // Taken before anything is sent, so the decision about a second try is made for this request
    // and not for a handshake built later in the same buffer.
    const uint16_t code = GetRequestCode();
    bool delivered = false;
    try {
        WriteRequest();
        // Reached only when every byte was handed to the transport. A failure in WriteRequest
        // leaves it false, and then any request may be repeated; a failure in ReadReply finds it
        // true, and then only a request that changes nothing may be.
        delivered = true;
        ReadReply();
        return;
    } catch (const EKorundEngineError& e) {
        if (e.ErrorCode != KORUND_REMOTECOMMLOST || !MaySendAgain(code, delivered)) throw;
    }
    // Stands outside the try block, so there is just one repeat: an error from the reconnect or
    // from the second exchange goes to the caller. Reconnect restores the finished frame, so the
    // same bytes are sent again without another FinishRequest.
    Reconnect();
    WriteRequest();
    ReadReply();
}

void TRemoteClient::WriteRequest() {
    timedOut_ = false;
    if (!session_.Connected || !transport_->IsOpen()) RaiseLost();
    const uint64_t start = platform::os::GetTickCount64();
    const uint8_t* data = request_.Data();
    const size_t total = request_.Size();
    size_t done = 0;
    while (done < total) {
        const size_t piece = std::min(FrameTransferPiece, total - done);
        const size_t written = transport_->IsOpen() ? transport_->Write(data + done, piece) : 0;
        // A count above the piece would push done past total and end the loop as if all had been
        // sent, so it is treated like a lost connection. A short but non-zero write is fine: the
        // loop goes on from the new offset.
        if (written == 0 || written > piece) RaiseLost();
        done += written;
    }
    if (Tracing())
        DoTrace("Send request - Code: " + std::string(GetRequestName(request_.Code())) +
                " Size: " + std::to_string(total) +
                " Total Time: " + std::to_string(platform::os::GetTickCount64() - start) + " msecs");
}

// The time-out applies to each wait, not to the whole read. With a time-out of 60 seconds, a reply
// that arrives in three parts 50 seconds apart is still accepted. On false, part of the data may
// already have been consumed, so the caller has to give up the connection.
bool TRemoteClient::ReadExactly(uint8_t* data, size_t n, bool& timedOut) {
    size_t done = 0;
    while (done < n) {
        if (!transport_->IsOpen()) return false;
        switch (transport_->WaitReadable(session_.ReplyTimeout)) {
            case IRemoteTransport::TWait::Readable: break;
            case IRemoteTransport::TWait::TimedOut: timedOut = true; return false;
            case IRemoteTransport::TWait::Lost: return false;
        }
        const size_t piece = std::min(FrameTransferPiece, n - done);
        const size_t got = transport_->Read(data + done, piece);
        if (got == 0 || got > piece) return false;
        done += got;
    }
    return true;
}

void TRemoteClient::ReadReply() {
    timedOut_ = false;
    if (!session_.Connected || !transport_->IsOpen()) RaiseLost();
    const uint64_t start = platform::os::GetTickCount64();
    uint8_t head[4];
    bool timedOut = false;
    if (!ReadExactly(head, sizeof head, timedOut)) {
        // Set before RaiseLost, because SendRequest catches the same error code for both cases and
        // tells a time-out from a lost connection by this member alone.
        timedOut_ = timedOut;
        RaiseLost();
    }
    // The length counts its own four bytes: a total of 20 means 16 more bytes are read, placed
    // from offset 4 of the frame. Prepare runs inside ReplyRead, so a length it refuses with an
    // engine error also closes the connection.
    const int32_t total = le::I32(head);
    uint8_t* frame = ReplyRead([&] { return reply_.Prepare(total); });
    if (!ReadExactly(frame + 4, static_cast<size_t>(total) - 4, timedOut)) {
        timedOut_ = timedOut;
        RaiseLost();
    }
    UnpackReply();
    if (Tracing())
        DoTrace("Receive reply - Code: " + GetErrorName(reply_.Code()) + " Size: " + std::to_string(total) +
                " Total Time: " + std::to_string(platform::os::GetTickCount64() - start) + " msecs");
}

void TRemoteClient::UnpackReply() {
    // Must stay the same condition as in FinishRequest, since the two directions follow one rule:
    // plain frames on a LAN and during handshakes, compression otherwise.
    const bool compressed = !session_.IsLANConnection() && !session_.Connecting;
    ReplyRead([&] { reply_.Unpack(compressed); });
}

// Every item reader goes through here, which is what ties a malformed reply to a disconnect. Only
// engine errors are handled; the original exception is passed on unchanged after the disconnect.
template <typename Read>
auto TRemoteClient::ReplyRead(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const EKorundEngineError&) {
        // A reply that does not hold what it claims leaves the stream in an
        // unknown state: nothing more is read from it.
        Disconnect();
        throw;
    }
}

// An error reply that is well formed leaves the connection open, so the session can go on with its
// next request. The texts are read through ReplyRead, so if one is malformed that error is raised
// instead of the reply's own code.
void TRemoteClient::CheckReplyError() {
    const uint16_t code = reply_.Code();
    if (code == 0) return;
    std::array<std::string, 6> texts;
    for (std::string& t : texts) t = ReadReplyText(MaxErrorContextLength);
    RaiseError(code, session_.RemoteServerName(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]);
}

void TRemoteClient::RaiseReplyCode(std::string_view user) {
    const uint16_t code = reply_.Code();
    std::array<std::string, 6> texts;
    try {
        // Reads reply_ directly and not through ReplyRead: the connection is closed below in any
        // case, and the server's code matters more than a missing text. If the third text fails,
        // the first two are kept and the rest stay empty.
        for (std::string& t : texts) t = reply_.ReadText(MaxErrorContextLength);
    } catch (const EKorundEngineError&) {
        // A reply without its texts still reports its code.
    }
    Disconnect();
    RaiseError(code, session_.RemoteServerName(), user.empty() ? std::string_view(texts[0]) : user, texts[1],
               texts[2], texts[3], texts[4], texts[5]);
}

int32_t TRemoteClient::ReadReplyData(void* target, size_t capacity) {
    return ReplyRead([&] { return reply_.ReadData(target, capacity); });
}

std::string TRemoteClient::ReadReplyText(size_t maxLength) {
    return ReplyRead([&] { return reply_.ReadText(maxLength); });
}

bool TRemoteClient::ReadReplyFlag() {
    return ReplyRead([&] { return reply_.ReadFlag(); });
}

uint8_t TRemoteClient::ReadReplyU8() {
    return ReplyRead([&] { return reply_.ReadU8(); });
}

int16_t TRemoteClient::ReadReplyI16() {
    return ReplyRead([&] { return reply_.ReadI16(); });
}

uint16_t TRemoteClient::ReadReplyU16() {
    return ReplyRead([&] { return reply_.ReadU16(); });
}

int32_t TRemoteClient::ReadReplyI32() {
    return ReplyRead([&] { return reply_.ReadI32(); });
}

int64_t TRemoteClient::ReadReplyI64() {
    return ReplyRead([&] { return reply_.ReadI64(); });
}

// ---- Connection ----

void TRemoteClient::OpenSocket(bool reconnect) {
    TRemoteEndpoint endpoint;
    endpoint.Host = session_.RemoteHost;
    endpoint.Address = session_.RemoteAddress;
    endpoint.Service = session_.RemoteService;
    endpoint.Port = session_.RemotePort;
    const uint64_t start = platform::os::GetTickCount64();
    bool opened = false;
    try {
        opened = transport_->Open(endpoint);
    } catch (...) {
        // An exception from the transport is reported like a plain refusal, so callers have one
        // error code to handle. It differs from the lost-connection code, so SendRequest does not
        // try again because of it.
        opened = false;
    }
    if (!opened) {
        Disconnect();
        RaiseError(KORUND_REMOTECONNECT, session_.RemoteServerName());
    }
    // Set before the handshake, since WriteRequest and ReadReply refuse to work while Connected is
    // false.
    session_.Connected = true;
    if (Tracing()) {
        const std::string host = endpoint.Host.empty() ? endpoint.Address : endpoint.Host;
        std::string text = reconnect ? "Re-connection to " : "Connection to ";
        text += endpoint.Service.empty() ? "port " + std::to_string(endpoint.Port) : "service " + endpoint.Service;
        text += " at host " + host + " completed in " +
                std::to_string(platform::os::GetTickCount64() - start) + " msecs";
        DoTrace(text);
    }
}

// Overwrites the request buffer with the handshake and, unlike Reconnect, does not restore it;
// connect before building a request. Zeroing the session id first means a failed connect leaves no
// id of an earlier session behind.
void TRemoteClient::Connect() {
    if (session_.Connected) return;
    session_.RemoteSessionId = 0;
    OpenSocket(/*reconnect=*/false);
    TConnectingFlag connecting(session_);
    SendConnectParams();
}

void TRemoteClient::Reconnect() {
    // Declared first and so destroyed last: the flag is cleared and then the caller's request
    // comes back, after the handshake has finished with the buffer.
    TSavedRequest saved(request_);
    Disconnect();
    OpenSocket(/*reconnect=*/true);
    TConnectingFlag connecting(session_);
    SendReconnect();
}

void TRemoteClient::Disconnect(TDataSession& /*session*/) { Disconnect(); }

void TRemoteClient::Disconnect() {
    transport_->Close();
    session_.Connected = false;
}

void TRemoteClient::SendConnectParams() {
    SetRequestCode(REQUEST_CONNECTPARAMS);
    BeginRequest();
    WriteRequestI64(ClientEngineVersion);
    WriteRequestFlag(session_.IsLANConnection());
    WriteRequestText(HandshakeText());
    WriteRequestI32(static_cast<int32_t>(platform::os::GetCurrentThreadId()));
    FinishRequest();
    WriteRequest();
    ReadReply();
    if (GetReplyCode() != 0) RaiseReplyCode();
    session_.RemoteSessionId = ReadReplyI32();
    // The version and the key are optional trailing items. A reply that holds only the session id
    // gives the default version and an empty key, which also drops a key from an earlier connect.
    session_.ServerVersion = ReplyAtEnd() ? DefaultServerVersion : ReadReplyI64();
    sessionKey_ = ReplyAtEnd() ? std::string() : ReadReplyText(MaxSessionKeyLength);
}

void TRemoteClient::SendReconnect() {
    SetRequestCode(REQUEST_RECONNECT);
    BeginRequest();
    WriteRequestI64(ClientEngineVersion);
    WriteRequestI32(session_.RemoteSessionId);
    WriteRequestFlag(session_.IsLANConnection());
    WriteRequestText(HandshakeText());
    WriteRequestI32(static_cast<int32_t>(platform::os::GetCurrentThreadId()));
    // Appended as the last item and only when a key was received, so the positions of the items
    // before it do not depend on it.
    if (!sessionKey_.empty()) WriteRequestText(sessionKey_);
    FinishRequest();
    WriteRequest();
    ReadReply();
    if (GetReplyCode() != 0) RaiseReplyCode();
}

// ---- Login ----

bool TRemoteClient::DoRemoteLogin() {
    if (!session_.RemoteUser.empty() && !session_.RemotePassword.empty()) return true;
    const TLoginHandler& handler = session_.LoginHandler();
    if (!handler.Assigned()) return false;
    std::string user = session_.RemoteUser;
    std::string password = session_.RemotePassword;
    const bool answer = handler.Method(handler.Owner, user, password);
    session_.RemoteUser = Cut(user, MaxSessionTextLength);
    session_.RemotePassword = Cut(password, MaxSessionTextLength);
    return answer;
}

// Calls WriteRequest and ReadReply itself instead of SendRequest, which would repeat the request
// after a reconnect. The session must already be connected, or WriteRequest raises the
// lost-connection error.
void TRemoteClient::Login() {
    for (int invalid = 0;;) {
        if (!DoRemoteLogin()) {
            Disconnect();
            throw platform::rtl::EAbort();
        }
        SetRequestCode(REQUEST_LOGIN);
        BeginRequest();
        WriteRequestText(session_.RemoteUser);
        WriteRequestText(session_.RemotePassword);
        FinishRequest();
        // The login goes out once, without a reconnect; the password does not
        // stay in the buffer.
        try {
            WriteRequest();
        } catch (...) {
            request_.Wipe();
            throw;
        }
        request_.Wipe();
        ReadReply();
        const uint16_t code = GetReplyCode();
        if (code == 0) {
            session_.LoggedIn = true;
            return;
        }
        // Any other error ends the login at once and does not count as a try; the user name sent
        // is reported in place of the reply's first text.
        if (code != KORUND_REMOTEINVLOGIN) RaiseReplyCode(session_.RemoteUser);
        // Both must be emptied, or DoRemoteLogin would return true with the rejected values and
        // never ask the handler. Without a handler, the next pass therefore ends in the abort.
        session_.RemoteUser.clear();
        session_.RemotePassword.clear();
        // The first and second rejections bring the count to 1 and 2 and loop; the third reaches 3
        // and stops.
        if (++invalid >= LoginTries) {
            Disconnect();
            RaiseError(KORUND_REMOTEINVLOGIN, session_.RemoteServerName());
        }
    }
}

void TRemoteClient::Logout() {
    if (!session_.Connected) return;
    // Holds any failure until the session has been marked logged out and closed, so that a server
    // error cannot leave it half open.
    std::exception_ptr failure;
    try {
        SetRequestCode(REQUEST_LOGOUT);
        BeginRequest();
        FinishRequest();
        SendRequest();
        CheckReplyError();
    } catch (...) {
        failure = std::current_exception();
    }
    session_.LoggedIn = false;
    Disconnect();
    if (failure) std::rethrow_exception(failure);
}

// ---- Session-level requests ----

void TRemoteClient::SendAndCheck() {
    FinishRequest();
    SendRequest();
    CheckReplyError();
}

void TRemoteClient::SendSessionParams(TDataSession& /*session*/) { SendSessionParams(); }

void TRemoteClient::SendSessionParams() {
    CheckConnected();
    SetRequestCode(REQUEST_SESSIONPARAMS);
    BeginRequest();
    WriteRequestFlag(session_.ForceBufferFlush());
    WriteRequestFlag(session_.StrictChangeDetection());
    WriteRequestU8(session_.LockRetryCount());
    WriteRequestU16(session_.LockWaitTime());
    // This item sits between the wait time and the progress steps, so sending it to an older
    // server would shift what follows. ServerVersion comes from the connect handshake; a reconnect
    // does not change it.
    if (session_.ServerVersion >= LockProtocolServerVersion) WriteRequestU8(session_.LockProtocol());
    WriteRequestU16(session_.ProgressSteps());
    SendAndCheck();
}

void TRemoteClient::SendPasswordRequest(TDataSession& /*session*/, uint16_t requestCode, std::string_view password) {
    CheckConnected();
    SetRequestCode(requestCode);
    BeginRequest();
    // The delete-all request names no password, so its frame has no items.
    if (requestCode != REQUEST_DELALLPASSWORDS) WriteRequestText(password);
    SendAndCheck();
}

int32_t TRemoteClient::OpenDatabase(TDataSession& /*session*/, std::string_view databaseName) {
    CheckConnected();
    SetRequestCode(REQUEST_OPENDATADIR);
    BeginRequest();
    WriteRequestText(databaseName);
    SendAndCheck();
    // Read only after SendAndCheck, since an error reply would have its first text at this
    // position.
    return ReadReplyI32();
}

// The reconnect is inside the try block as well, so closing a database on a dead connection raises
// no engine error. Exceptions of other types still pass.
void TRemoteClient::CloseDatabase(TDataSession& /*session*/, int32_t handle) {
    try {
        CheckConnected();
        SetRequestCode(REQUEST_CLOSEDATADIR);
        BeginRequest();
        WriteRequestI32(handle);
        SendAndCheck();
    } catch (const EKorundEngineError&) {
        // The database is gone on this side whatever the server answers.
    }
}

void TRemoteClient::StartTransaction(TDataSession& /*session*/, int32_t handle) {
    CheckConnected();
    SetRequestCode(REQUEST_STARTTXN);
    BeginRequest();
    WriteRequestI32(handle);
    SendAndCheck();
}

void TRemoteClient::Commit(TDataSession& /*session*/, int32_t handle, bool end, bool forceOSFlush) {
    CheckConnected();
    SetRequestCode(REQUEST_COMMITTXN);
    BeginRequest();
    WriteRequestI32(handle);
    // The two flags have the same type and are told apart only by their order, so swapping them
    // would go unnoticed on this side.
    WriteRequestFlag(end);
    WriteRequestFlag(forceOSFlush);
    SendAndCheck();
}

void TRemoteClient::Rollback(TDataSession& /*session*/, int32_t handle) {
    CheckConnected();
    SetRequestCode(REQUEST_ROLLBACKTXN);
    BeginRequest();
    WriteRequestI32(handle);
    SendAndCheck();
}

bool TRemoteClient::TableExists(TDataSession& /*session*/, int32_t handle, std::string_view tableName,
                                bool inMemory) {
    CheckConnected();
    SetRequestCode(REQUEST_TABLEEXISTS);
    BeginRequest();
    WriteRequestI32(handle);
    WriteRequestText(tableName);
    WriteRequestFlag(inMemory);
    SendAndCheck();
    return ReadReplyFlag();
}

// ---- Installing ----

TRemoteClient& InstallRemoteClient(TDataSession& session, std::unique_ptr<IRemoteTransport> transport) {
    // Without a transport the installed client is reused with its connection and session key. A
    // given transport always leads to a new client, which takes the place of the current link.
    if (!transport) {
        if (TRemoteClient* installed = GetRemoteClient(session)) return *installed;
    }
    auto client = std::make_unique<TRemoteClient>(session, std::move(transport));
    // The reference is taken before the move, because the session owns the client afterwards; it
    // is valid only as long as the session keeps this link.
    TRemoteClient& result = *client;
    session.SetRemoteLink(std::move(client));
    return result;
}

TRemoteClient* GetRemoteClient(const TDataSession& session) {
    // Gives null both when no link is installed and when the link is of another kind, so
    // InstallRemoteClient treats the two cases alike.
    return dynamic_cast<TRemoteClient*>(session.RemoteLink());
}

}  // namespace korund
