#pragma once
// The client side of a remote session: one TCP connection to a database
// server, the request and reply frames (remoteframes.h), connect and
// reconnect with their handshakes, login and logout, the session parameters,
// error replies and traces.
//
// Every remote operation is built and sent the same way:
//
//   client.CheckConnected();
//   client.SetRequestCode(REQUEST_...);
//   client.BeginRequest();
//   client.WriteRequestI32(handle);  // one call per item
//   client.FinishRequest();
//   client.SendRequest();            // one reconnect and a second try on a lost connection
//   client.CheckReplyError();        // raises the error of a non-zero reply
//   ... client.ReadReplyI32() ...    // the reply's items in order
//
// What the session keeps (connected and logged-in flags, session id, server
// version, host, address, port, service, user, password, the LAN, trace and
// connecting flags, the reply time-out, the login and trace handlers) stays
// in TDataSession; the client holds the connection and the two buffers.
//
// Faults of the protocol's first form that this client does not repeat:
// every length from the network is checked (15002 and the connection is
// closed); waiting for a reply ends after the session's reply time-out
// (11276, closed, and not sent again, since the server may still be working
// on it); a login takes at most three invalid answers however often the
// login handler supplies new ones; no trace carries a password or any other
// payload.
//
// Threads: a session and its client are used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/storage/remoteframes.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/session.h"

namespace korund {

// Where a session connects to: the host name when set (else the address),
// the service name when set (else the port).
struct TRemoteEndpoint {
    std::string Host;
    std::string Address;
    std::string Service;
    int32_t Port = DefaultRemotePort;
};

// The connection under a client: a TCP socket (CreateTcpTransport), or a
// stand-in in tests.
class IRemoteTransport {
public:
    enum class TWait { Readable, TimedOut, Lost };

    virtual ~IRemoteTransport() = default;
    // Opens a connection; false when it cannot be opened (the socket error
    // code is then recorded, platform/os/lasterror.h).
    virtual bool Open(const TRemoteEndpoint& endpoint) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Writes at most n bytes; the count written, 0 when the connection is
    // lost.
    virtual size_t Write(const uint8_t* data, size_t n) = 0;
    // Waits until data can be read, the time-out passes or the connection
    // is lost.
    virtual TWait WaitReadable(int32_t timeoutSeconds) = 0;
    // Reads at most n bytes; 0 when the connection is lost.
    virtual size_t Read(uint8_t* data, size_t n) = 0;
};

std::unique_ptr<IRemoteTransport> CreateTcpTransport();

class TRemoteClient : public TRemoteSessionLink {
public:
    // The transport is a TCP one when none is given; replies beyond
    // maxFrameLength are refused (15002).
    explicit TRemoteClient(TDataSession& session, std::unique_ptr<IRemoteTransport> transport = nullptr,
                           size_t maxFrameLength = MaxFrameLength);
    ~TRemoteClient() override;
    TRemoteClient(const TRemoteClient&) = delete;
    TRemoteClient& operator=(const TRemoteClient&) = delete;

    TDataSession& Session() const { return session_; }

    // ---- Building a request ----
    void BeginRequest() { request_.Begin(); }
    void SetRequestCode(uint16_t code) { request_.SetCode(code); }
    uint16_t GetRequestCode() const { return request_.Code(); }
    // Appends one item.
    void WriteRequestData(const void* data, size_t n) { request_.WriteItem(data, n); }
    void WriteRequestText(std::string_view text) { request_.WriteText(text); }
    void WriteRequestFlag(bool value) { request_.WriteFlag(value); }
    void WriteRequestU8(uint8_t value) { request_.WriteU8(value); }
    void WriteRequestI16(int16_t value) { request_.WriteI16(value); }
    void WriteRequestU16(uint16_t value) { request_.WriteU16(value); }
    void WriteRequestI32(int32_t value) { request_.WriteI32(value); }
    void WriteRequestI64(int64_t value) { request_.WriteI64(value); }
    // Fills the header, compressing the payload on an Internet connection
    // outside the handshakes.
    void FinishRequest();
    const TFrameWriter& Request() const { return request_; }
    // Puts a request built before back into the request buffer (a cursor
    // keeps its request while it answers the server's call-backs).
    void RestoreRequest(const TFrameWriter& request) { request_ = request; }

    // ---- Sending and reading ----
    // Reconnects when not connected.
    void CheckConnected();
    // WriteRequest, then ReadReply; after a lost connection one Reconnect and
    // a second try; a second failure, a reply time-out and a malformed reply
    // pass on.
    void SendRequest();
    // The socket transfers; a failure disconnects and raises 11276.
    void WriteRequest();
    void ReadReply();
    // Reads the reply header and expands the payload when required; the read
    // position is then at the first item. 15002 disconnects.
    void UnpackReply();
    uint16_t GetReplyCode() const { return reply_.Code(); }
    // Raises the engine error of a non-zero reply, with the server name and
    // the six texts the reply carries (user, database, table, field, index,
    // extra message).
    void CheckReplyError();
    // The reply's next item into target (at most capacity bytes); its length.
    // A reply too short for the item, or an item longer than the target,
    // raises 15002 and disconnects.
    int32_t ReadReplyData(void* target, size_t capacity);
    std::string ReadReplyText(size_t maxLength = MaxReplyTextLength);
    bool ReadReplyFlag();
    uint8_t ReadReplyU8();
    int16_t ReadReplyI16();
    uint16_t ReadReplyU16();
    int32_t ReadReplyI32();
    int64_t ReadReplyI64();
    bool ReplyAtEnd() const { return reply_.AtEnd(); }
    // The last reply wait ended with the time-out (not a lost connection).
    bool TimedOut() const { return timedOut_; }
    const TFrameReader& Reply() const { return reply_; }

    // ---- Connection ----
    // Nothing when connected; else opens the socket (11280 when it cannot)
    // and sends the connect parameters (request 82).
    void Connect();
    // Opens the socket again and sends request 0 with the session id of the
    // first connection; the request being built is kept for a second try.
    void Reconnect();
    // Whether a request whose connection was lost may be sent again: it
    // did not reach the server (`delivered` false) or it changes nothing.
    bool MaySendAgain(uint16_t code, bool delivered) const;
    void Disconnect(TDataSession& session) override;
    void Disconnect();

    // ---- Login ----
    // Request 1 with the user name and password, from the session or the
    // login handler; an invalid login asks the handler again, the third one
    // disconnects and raises 11287; a declined login disconnects and raises
    // the silent abort (platform::rtl::EAbort).
    void Login();
    // Request 2 (retried once after a reconnect); the session then ends
    // logged out and disconnected, also when the request failed (the failure
    // passes on).
    void Logout();
    // True when user name and password are both set; else the login
    // handler's answer (false without a handler).
    bool DoRemoteLogin();
    // Passes a trace text to the trace handler; its exceptions are dropped.
    void DoTrace(std::string_view text);

    // ---- Session-level requests ----
    void SendConnectParams();
    void SendReconnect();
    void SendSessionParams(TDataSession& session) override;
    void SendSessionParams();
    void SendPasswordRequest(TDataSession& session, uint16_t requestCode, std::string_view password) override;
    int32_t OpenDatabase(TDataSession& session, std::string_view databaseName) override;
    void CloseDatabase(TDataSession& session, int32_t handle) override;
    void StartTransaction(TDataSession& session, int32_t handle) override;
    void Commit(TDataSession& session, int32_t handle, bool end, bool forceOSFlush) override;
    void Rollback(TDataSession& session, int32_t handle) override;
    bool TableExists(TDataSession& session, int32_t handle, std::string_view tableName, bool inMemory) override;

private:
    // Opens the socket for Connect (reconnect false) or Reconnect.
    void OpenSocket(bool reconnect);
    // Sends the built request and checks its reply, for requests with no
    // items in their reply.
    void SendAndCheck();
    // Disconnects and raises the error of the reply code with the server
    // name (the handshakes and the login).
    [[noreturn]] void RaiseReplyCode(std::string_view user = {});
    // Disconnects and raises 11276.
    [[noreturn]] void RaiseLost();
    // Reads exactly n bytes (after a wait each); false on a lost connection,
    // and on a time-out with timedOut set.
    bool ReadExactly(uint8_t* data, size_t n, bool& timedOut);
    template <typename Read>
    auto ReplyRead(Read read) -> decltype(read());
    bool Tracing() const;
    std::string HandshakeText() const;

    TDataSession& session_;
    std::unique_ptr<IRemoteTransport> transport_;
    TFrameWriter request_;
    TFrameReader reply_;
    bool timedOut_ = false;
    // The key the server gave the session at connect: a reconnect shows it.
    std::string sessionKey_;
};

// The client of a remote session: the one installed, or a new one over TCP
// when none is (or another kind of link is) installed.
TRemoteClient& InstallRemoteClient(TDataSession& session, std::unique_ptr<IRemoteTransport> transport = nullptr);
// The installed client, or none.
TRemoteClient* GetRemoteClient(const TDataSession& session);

}  // namespace korund
