// The remote client against a scripted server: the exact bytes of the
// session-level requests, compression on Internet connections only, reconnect
// with the saved request, login tries, malformed replies, error replies,
// time-outs and traces.
#include "engine/storage/remoteclient.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "platform/os/sysinfo.h"
#include "platform/rtl/exception.h"
#include "remote_fake.h"
#include "storage_test_util.h"

using namespace korund;
using namespace korund::remotetest;
using korund::testutil::ErrorCodeOf;

namespace {

// Each test gets its own scripted server, session and client, so settings left changed by one test
// cannot reach another.
class RemoteClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.SetRemote(true);
        // The raw pointer is taken before the unique_ptr is moved away, because afterwards the
        // test has no other way to see which endpoint and time-out the client passed down.
        auto t = std::make_unique<TFakeTransport>(server);
        transport = t.get();
        client = &InstallRemoteClient(session, std::move(t));
    }

    // Leaves an open session with an empty log, so tests count only the requests they cause
    // themselves. The ASSERTs here end this helper, not the calling test, which runs on after a
    // failure.
    void ConnectAndLogin(bool lan = true) {
        ASSERT_TRUE(session.SetLANConnection(lan));
        session.RemoteUser = "anna";
        session.RemotePassword = "good";
        client->Connect();
        client->Login();
        ASSERT_TRUE(session.LoggedIn);
        // Drops the handshake and the login from the log; without this every expected list of
        // codes would have to begin with them.
        server.Log.clear();
    }

    // The request that the server received last.
    const TReceived& Last() const { return server.Log.back(); }

    // The server answers requests of this code with answer, all others as usual.
    void Answer(uint16_t code, const TAnswer& answer) {
        // The answer is captured by value, so the temporary passed by a test may die. The script
        // stays in force until Handler is set again, so a request that is sent twice gets the same
        // answer twice.
        server.Handler = [this, code, answer](const TReceived& r) {
            return r.Code == code ? answer : server.Default(r);
        };
    }

    // Declared before the session and therefore destroyed after it: the transport handed to the
    // session's client was built on this server.
    TFakeServer server;
    TDataSession session;
    TFakeTransport* transport = nullptr;
    TRemoteClient* client = nullptr;
};

// The handshake's text: computer name and process id.
std::string HandshakeText() {
    // The name is cut to 15 characters and the process id follows without a separator:
    // "BUILDSERVER-NORTH" with process 1234 gives "BUILDSERVER-NOR1234".
    return platform::os::GetLocalComputerName().substr(0, 15) + std::to_string(platform::os::GetCurrentProcessId());
}

// The engine error that fn raises; none when it raises none.
std::optional<EKorundEngineError> RaisedBy(const std::function<void()>& fn) {
    // Only engine errors become a result. An exception of an unrelated type leaves this function
    // and fails the test.
    try {
        fn();
    } catch (const EKorundEngineError& e) {
        // Returned as a copy, since the caught object ends with the handler and the tests look at
        // several of its fields afterwards.
        return e;
    }
    return std::nullopt;
}

// ---- The bytes of the session-level requests ----

struct TFrameCase {
    const char* Name;
    // The directory is passed as a reference to the pointer, so that the open case can set it for
    // the cases after it and the close case can change it.
    std::function<void(TDataSession&, TRemoteClient&, TDataDirectory*&)> Run;
    // Hex digits, little-endian: total length in 4 bytes, request code in 2, payload length in 4,
    // then the items, each with a 4-byte length in front.
    const char* Frame;  // the request frame on a LAN connection
};

// The order matters. The first case opens the directory that later ones use, and the logout stands
// last because it ends the connection. Worked example, the open request: 0x11 = 17 bytes in all,
// code 5, payload 7, which is a 4-byte item length of 3 plus the three letters of "DB1". The
// handle 7 in the following frames is the one the server gave in reply to it.
const TFrameCase FrameCases[] = {
    {"open database", [](TDataSession& s, TRemoteClient&, TDataDirectory*& d) { d = OpenDirectory(s, "DB1", ""); },
     "11000000 0500 07000000 03000000 444231"},
    {"table exists",
     [](TDataSession&, TRemoteClient&, TDataDirectory*& d) { EXPECT_TRUE(d->TableExists("CUSTOMER", false)); },
     "23000000 2e00 19000000 04000000 07000000 08000000 435553544f4d4552 01000000 00"},
    {"table exists in memory",
     [](TDataSession&, TRemoteClient&, TDataDirectory*& d) { EXPECT_TRUE(d->TableExists("T", true)); },
     "1c000000 2e00 12000000 04000000 07000000 01000000 54 01000000 01"},
    {"start transaction", [](TDataSession&, TRemoteClient&, TDataDirectory*& d) { d->StartTransaction(); },
     "12000000 0b00 08000000 04000000 07000000"},
    {"commit", [](TDataSession&, TRemoteClient&, TDataDirectory*& d) { d->Commit(true, false); },
     "1c000000 0c00 12000000 04000000 07000000 01000000 01 01000000 00"},
    {"intermediate commit with flush", [](TDataSession&, TRemoteClient&, TDataDirectory*& d) { d->Commit(false, true); },
     "1c000000 0c00 12000000 04000000 07000000 01000000 00 01000000 01"},
    {"rollback", [](TDataSession&, TRemoteClient&, TDataDirectory*& d) { d->Rollback(); },
     "12000000 0d00 08000000 04000000 07000000"},
    {"add password", [](TDataSession& s, TRemoteClient&, TDataDirectory*&) { s.AddPassword("pw"); },
     "10000000 0700 06000000 02000000 7077"},
    {"remove password", [](TDataSession& s, TRemoteClient&, TDataDirectory*&) { s.RemovePassword("pw"); },
     "10000000 0800 06000000 02000000 7077"},
    {"remove all passwords", [](TDataSession& s, TRemoteClient&, TDataDirectory*&) { s.RemoveAllPasswords(); },
     "0a000000 0900 00000000"},
    {"session parameters to a 3.03 server",
     [](TDataSession& s, TRemoteClient& c, TDataDirectory*&) {
         // Set by hand because the handshake reported 30400. The client picks the layout from this
         // field at the moment of sending.
         s.ServerVersion = 30300;
         c.SendSessionParams();
     },
     "25000000 0300 1b000000 01000000 00 01000000 00 01000000 0f 02000000 6400 02000000 1400"},
    {"session parameters to a 3.04 server",
     [](TDataSession& s, TRemoteClient& c, TDataDirectory*&) {
         // From 3.04 on there is one more one-byte item before the last one. It takes 4 + 1 bytes,
         // so the frame grows from 0x25 = 37 to 0x2a = 42 bytes and the payload from 27 to 32.
         s.ServerVersion = 30400;
         c.SendSessionParams();
     },
     "2a000000 0300 20000000 01000000 00 01000000 00 01000000 0f 02000000 6400 01000000 00 02000000 1400"},
    {"a changed setting sends the parameters",
     [](TDataSession& s, TRemoteClient&, TDataDirectory*&) {
         s.ServerVersion = 30400;
         // The setter sends the whole parameter set by itself, not just the changed value. Against
         // the case before, only the fourth item differs: 100 (6400) becomes 250 (fa00).
         s.SetLockWaitTime(250);
     },
     "2a000000 0300 20000000 01000000 00 01000000 00 01000000 0f 02000000 fa00 01000000 00 02000000 1400"},
    {"close database", [](TDataSession& s, TRemoteClient&, TDataDirectory*& d) { CloseDirectory(s, d); },
     "12000000 0600 08000000 04000000 07000000"},
    {"logout", [](TDataSession&, TRemoteClient& c, TDataDirectory*&) { c.Logout(); }, "0a000000 0200 00000000"},
};

// The payload of a frame.
Bytes PayloadOf(const Bytes& frame) { return Bytes(frame.begin() + 10, frame.end()); }

// Runs one table of requests over both kinds of connection, so the LAN frames also serve as the
// expected content of the compressed ones.
class RemoteFrameTest : public RemoteClientTest {
protected:
    // Runs the cases in turn, each of which must send exactly one request;
    // check gets the case and the frame the server received.
    void SendEachCase(const std::function<void(const TFrameCase&, const Bytes&)>& check) {
        // Shared by the whole run: null until the first case opens the database, then used by all
        // cases that need a directory.
        TDataDirectory* d = nullptr;
        for (const TFrameCase& c : FrameCases) {
            SCOPED_TRACE(c.Name);
            const size_t before = server.Log.size();
            c.Run(session, *client, d);
            // Exactly one more entry proves that no case sends a hidden extra request or
            // reconnects. It also guarantees that Last() has an entry to return.
            ASSERT_EQ(server.Log.size(), before + 1);
            check(c, Last().Frame);
        }
    }
};

TEST_F(RemoteFrameTest, SessionLevelRequestsAreTheseBytesOnALanConnection) {
    ConnectAndLogin(/*lan=*/true);
    // The expected text goes through Hex and back, which removes the spaces used for grouping, so
    // that both sides are plain hex and a mismatch is readable.
    SendEachCase([](const TFrameCase& c, const Bytes& sent) { EXPECT_EQ(ToHex(sent), ToHex(Hex(c.Frame))); });
    // A failed ASSERT in SendEachCase only leaves that helper. Without this line the checks below
    // would run after an incomplete series and report misleading failures.
    if (HasFatalFailure()) return;
    // The whole series ran over the first connection, so no case passed by way of a silent
    // reconnect.
    EXPECT_EQ(server.Connections, 1);
    EXPECT_FALSE(session.Connected);  // after the logout
}

// The lengths in the table do not apply here, so each frame is checked against its own size and
// its content is compared after inflating.
TEST_F(RemoteFrameTest, InternetConnectionsCompressEveryPayloadButTheHandshakes) {
    ConnectAndLogin(/*lan=*/false);
    SendEachCase([](const TFrameCase& c, const Bytes& sent) {
        const Bytes lan = Hex(c.Frame);
        // Same code; the lengths are those of the zlib stream (level 9).
        EXPECT_EQ(GetLE(sent.data() + 4, 2), GetLE(lan.data() + 4, 2));
        // The total counts the 10 header bytes, the payload length does not, so the two fields
        // must differ by exactly 10.
        EXPECT_EQ(GetLE(sent.data(), 4), sent.size());
        EXPECT_EQ(GetLE(sent.data() + 6, 4), sent.size() - 10);
        // Also holds for requests without items, such as the logout: an empty payload is still
        // sent as a zlib stream and not left out.
        ASSERT_GE(sent.size(), 12u);
        // 78 da are the two bytes with which zlib starts a stream made at its highest compression
        // level.
        EXPECT_EQ(sent[10], 0x78);
        EXPECT_EQ(sent[11], 0xda);
        EXPECT_EQ(ToHex(Inflate(PayloadOf(sent))), ToHex(PayloadOf(lan)));
    });
}

// Both passes expect the plain frame. Only the one-byte LAN item differs, and it is in this very
// request that the server learns which kind of connection it has.
TEST_F(RemoteClientTest, ConnectSendsTheHandshakeUncompressedAndTakesSessionIdAndVersion) {
    for (bool lan : {true, false}) {
        SCOPED_TRACE(lan ? "LAN" : "Internet");
        server.Log.clear();
        ASSERT_TRUE(session.SetLANConnection(lan));
        client->Connect();
        ASSERT_EQ(server.Log.size(), 1u);
        const Bytes expected = Frame(
            REQUEST_CONNECTPARAMS,
            Concat({IntItem(32700, 8), IntItem(lan ? 1 : 0, 1), TextItem(HandshakeText()),
                    IntItem(platform::os::GetCurrentThreadId(), 4)}));
        // Comparing whole frames shows that the payload is not compressed on the Internet pass
        // either.
        EXPECT_EQ(ToHex(Last().Frame), ToHex(expected));
        EXPECT_TRUE(session.Connected);
        EXPECT_EQ(session.RemoteSessionId, 4711);
        EXPECT_EQ(session.ServerVersion, 30400);
        EXPECT_FALSE(session.Connecting);
        client->Connect();  // connected: nothing
        EXPECT_EQ(server.Log.size(), 1u);
        // Needed for the second pass: Connect does nothing while connected, so the log would stay
        // empty there.
        client->Disconnect();
    }
}

TEST_F(RemoteClientTest, ConnectReplyWithoutVersionCountsAsVersion303) {
    // The reply holds the session id and ends. The client must accept the missing second item and
    // not treat it as a malformed reply.
    server.Handler = [&](const TReceived& r) { return server.Ok(r, IntItem(99, 4)); };
    client->Connect();
    EXPECT_EQ(session.RemoteSessionId, 99);
    EXPECT_EQ(session.ServerVersion, 30300);
}

// Covers two stages of failure: first no connection comes about at all, then one does but the
// handshake is answered with an error. Both must leave the session disconnected.
TEST_F(RemoteClientTest, ConnectFailuresDisconnect) {
    session.RemoteHost = "dbhost";
    server.RefuseConnections = true;
    EXPECT_EQ(ErrorCodeOf([&] { client->Connect(); }), KORUND_REMOTECONNECT);
    EXPECT_FALSE(session.Connected);

    server.RefuseConnections = false;
    // The error code of the reply must reach the caller as it is, not replaced by the general
    // connect error of the first part.
    server.Handler = [](const TReceived&) { return TAnswer{TAction::Reply, ErrorFrame(KORUND_REMOTEMAXCONNECT, {})}; };
    const auto e = RaisedBy([&] { client->Connect(); });
    ASSERT_TRUE(e.has_value()) << "no error";
    EXPECT_EQ(e->ErrorCode, KORUND_REMOTEMAXCONNECT);
    EXPECT_EQ(e->ErrorServerName, "dbhost");
    EXPECT_FALSE(session.Connected);
    // The flag is set back on the failing path too; a session stuck in the connecting state could
    // mislead a later attempt.
    EXPECT_FALSE(session.Connecting);
}

// All four settings reach the transport unchanged, even when host and address, or service and
// port, are given together. The client does not choose between them.
TEST_F(RemoteClientTest, EndpointIsTheSessionsHostAddressServiceAndPort) {
    session.RemoteHost = "dbhost";
    session.RemoteAddress = "10.0.0.1";
    session.RemoteService = "korund";
    session.RemotePort = 4000;
    client->Connect();
    EXPECT_EQ(transport->LastEndpoint.Host, "dbhost");
    EXPECT_EQ(transport->LastEndpoint.Address, "10.0.0.1");
    EXPECT_EQ(transport->LastEndpoint.Service, "korund");
    EXPECT_EQ(transport->LastEndpoint.Port, 4000);
}

// ---- Reconnect ----

struct TDropCase {
    const char* Name;
    bool Lan;
    // The difference decides what the server's log shows: a request whose write failed never
    // appears there.
    bool FailTheWrite;  // else the server drops the connection after reading
};

class RemoteReconnectTest : public RemoteClientTest, public ::testing::WithParamInterface<TDropCase> {};

// A query such as table-exists changes nothing, so it may be repeated even when the server has
// already read it. The caller sees only the result. The same steps run for LAN and Internet, since
// the saved bytes may be compressed.
TEST_P(RemoteReconnectTest, ADroppedReadIsSentAgainUnchangedAfterOneReconnect) {
    const TDropCase& c = GetParam();
    ConnectAndLogin(c.Lan);
    TDataDirectory* d = OpenDirectory(session, "DB1", "");
    server.Log.clear();
    bool dropped = false;
    server.Handler = [&](const TReceived& r) {
        // Only the first table-exists request is dropped; the repeated one falls through to the
        // usual answer.
        if (r.Code == REQUEST_TABLEEXISTS && !dropped) {
            dropped = true;
            return TAnswer{TAction::Drop, {}};
        }
        return server.Default(r);
    };
    if (c.FailTheWrite) {
        // Turns the handler's drop off, so that the failing write is the only fault in this
        // variant.
        dropped = true;
        server.FailWrites = 1;
    }
    EXPECT_TRUE(d->TableExists("PARTS", false));
    // The first connection and one reconnect.
    EXPECT_EQ(server.Connections, 2);
    const std::vector<uint16_t> expected =
        c.FailTheWrite ? std::vector<uint16_t>{REQUEST_RECONNECT, REQUEST_TABLEEXISTS}
                       : std::vector<uint16_t>{REQUEST_TABLEEXISTS, REQUEST_RECONNECT, REQUEST_TABLEEXISTS};
    // The missing login request matters: the reconnect handshake alone restores the logged-in
    // session.
    EXPECT_EQ(server.Codes(), expected);
    // The reconnect carries the first connection's session id, uncompressed.
    const TReceived& reconnect = server.Log[server.Log.size() - 2];
    // Differs from the connect handshake by its code and by the session id 4711 as second item,
    // with which the server can find the old session.
    const Bytes handshake =
        Frame(REQUEST_RECONNECT, Concat({IntItem(32700, 8), IntItem(4711, 4), IntItem(c.Lan ? 1 : 0, 1),
                                         TextItem(HandshakeText()), IntItem(platform::os::GetCurrentThreadId(), 4)}));
    EXPECT_EQ(ToHex(reconnect.Frame), ToHex(handshake));
    EXPECT_EQ(reconnect.Connection, 2);
    // The request again, byte for byte.
    const Bytes again = Last().Frame;
    EXPECT_EQ(Last().Connection, 2);
    // With a failed write the first copy never reached the log, so there is nothing to compare the
    // repeated frame with.
    if (!c.FailTheWrite) {
        EXPECT_EQ(ToHex(again), ToHex(server.Log.front().Frame));
    }
    EXPECT_TRUE(session.Connected);
    EXPECT_TRUE(session.LoggedIn);
}

// Whether a request may be repeated depends on how far it got. Failing to write is harmless for
// any request, but once a changing request has been read, its outcome is unknown and a second copy
// could run it twice.
TEST_F(RemoteClientTest, AChangeTheServerReceivedIsNotSentAgain) {
    ConnectAndLogin();
    TDataDirectory* d = OpenDirectory(session, "DB1", "");
    // A write that fails never reached the server: it is sent again.
    server.Log.clear();
    // One write fails; the handshake and the repeated request after it go through.
    server.FailWrites = 1;
    d->StartTransaction();
    EXPECT_TRUE(d->InTransaction());
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_RECONNECT, REQUEST_STARTTXN}));
    // A commit the server read and perhaps ran: the caller learns that the
    // connection was lost, and the commit ran at most once.
    server.Log.clear();
    // Only the commit is dropped, so the table-exists request further down is answered as usual by
    // the same handler.
    Answer(REQUEST_COMMITTXN, TAnswer{TAction::Drop, {}});
    EXPECT_EQ(ErrorCodeOf([&] { d->Commit(true, false); }), KORUND_REMOTECOMMLOST);
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_COMMITTXN}));
    EXPECT_FALSE(session.Connected);
    // The next request connects again.
    EXPECT_TRUE(d->TableExists("PARTS", false));
    // The log was not cleared, so the single commit in this list also shows that the reconnect did
    // not bring the lost commit back.
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_COMMITTXN, REQUEST_RECONNECT, REQUEST_TABLEEXISTS}));
}

// The names become part of the test names, for which GoogleTest allows no spaces or dashes; a new
// case must keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(Drops, RemoteReconnectTest,
                         ::testing::Values(TDropCase{"LanDropAfterRead", true, false},
                                           TDropCase{"LanWriteFails", true, true},
                                           TDropCase{"InternetDropAfterRead", false, false},
                                           TDropCase{"InternetWriteFails", false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The handler drops every table-exists request, so the copy sent after the reconnect is lost too.
// The client stops there: one reconnect per request, no endless loop against a server that always
// drops.
TEST_F(RemoteClientTest, ASecondFailureReachesTheCaller) {
    ConnectAndLogin();
    // Set only after the login, yet it appears in the error, so the server name is taken from the
    // session when the error is raised.
    session.RemoteHost = "dbhost";
    TDataDirectory* d = OpenDirectory(session, "DB1", "");
    server.Log.clear();
    Answer(REQUEST_TABLEEXISTS, TAnswer{TAction::Drop, {}});
    const auto e = RaisedBy([&] { d->TableExists("PARTS", false); });
    ASSERT_TRUE(e.has_value()) << "no error";
    EXPECT_EQ(e->ErrorCode, KORUND_REMOTECOMMLOST);
    EXPECT_EQ(e->ErrorServerName, "dbhost");
    EXPECT_FALSE(session.Connected);
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_TABLEEXISTS, REQUEST_RECONNECT, REQUEST_TABLEEXISTS}));
    EXPECT_EQ(server.Connections, 2);
}

// The failed write starts the reconnect and the refusal ends it. The caller gets the connect
// error, not the lost-connection error that set it off.
TEST_F(RemoteClientTest, AReconnectThatCannotConnectRaises11280) {
    ConnectAndLogin();
    server.FailWrites = 1;
    server.RefuseConnections = true;
    EXPECT_EQ(ErrorCodeOf([&] { session.AddPassword("pw"); }), KORUND_REMOTECONNECT);
    EXPECT_FALSE(session.Connected);
}

// Disconnect closes the connection without a logout, so the session on the server can be taken up
// again. The request was built before the reconnect, and the handshake must not overwrite it.
TEST_F(RemoteClientTest, ARequestAfterALostConnectionReconnectsFirst) {
    ConnectAndLogin();
    client->Disconnect();
    session.AddPassword("pw");
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_RECONNECT, REQUEST_ADDPASSWORD}));
    // The same bytes as on a live connection.
    EXPECT_EQ(ToHex(Last().Frame), ToHex(Hex("10000000 0700 06000000 02000000 7077")));
}

// ---- Reply time-out ----

TEST_F(RemoteClientTest, AServerThatStopsAnsweringEndsTheWaitWith11276AndIsNotAskedAgain) {
    ConnectAndLogin();
    session.ReplyTimeout = 42;
    // Silent keeps the connection but sends nothing, unlike Drop. The client must not treat the
    // time-out as a reason to reconnect: a second try would make the caller wait twice.
    Answer(REQUEST_ADDPASSWORD, TAnswer{TAction::Silent, {}});
    EXPECT_EQ(ErrorCodeOf([&] { session.AddPassword("pw"); }), KORUND_REMOTECOMMLOST);
    // The session's setting reaches the transport as it is.
    EXPECT_EQ(transport->LastTimeout, 42);
    EXPECT_FALSE(session.Connected);
    EXPECT_EQ(server.Connections, 1);
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_ADDPASSWORD}));
}

// ---- Login ----

struct TLoginScript {
    // User and password pairs, handed out one per call in this order.
    std::vector<std::pair<std::string, std::string>> Answers;
    bool KeepAnswering = false;  // answer "bad" for ever after the script
    int Calls = 0;
    // Static with an owner pointer, in the form that SetLoginHandler takes. Returning false means
    // that the user declined, and then both strings are left as they were.
    static bool Handler(void* owner, std::string& user, std::string& password) {
        auto* self = static_cast<TLoginScript*>(owner);
        // Counted before the decision, so Calls includes declined calls as well, and the old value
        // serves as index into the script.
        const size_t i = static_cast<size_t>(self->Calls++);
        if (i < self->Answers.size()) {
            user = self->Answers[i].first;
            password = self->Answers[i].second;
            return true;
        }
        if (!self->KeepAnswering) return false;
        user = "anna";
        password = "bad";
        return true;
    }
};

// The session has no credentials, so the handler is asked before each of the three tries. The
// third is still allowed; only a third refusal ends the login.
TEST_F(RemoteClientTest, TwoInvalidLoginsThenGoodCredentialsFromTheHandlerSucceed) {
    TLoginScript script{{{"anna", "bad1"}, {"anna", "bad2"}, {"anna", "good"}}};
    session.SetLoginHandler(&script, &TLoginScript::Handler);
    client->Connect();
    server.Log.clear();
    client->Login();
    EXPECT_TRUE(session.LoggedIn);
    EXPECT_EQ(script.Calls, 3);
    ASSERT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_LOGIN, REQUEST_LOGIN, REQUEST_LOGIN}));
    // 26 bytes in all: 10 of header and two text items of 4 + 4 bytes, first the user, then the
    // password.
    EXPECT_EQ(ToHex(Last().Frame), ToHex(Hex("1a000000 0100 10000000 04000000 616e6e61 04000000 676f6f64")));
    EXPECT_EQ(session.RemoteUser, "anna");
}

// The stale password is sent first, without asking. The refusal clears user and password, and only
// this makes the client turn to the handler for the second try.
TEST_F(RemoteClientTest, CredentialsOfTheSessionNeedNoHandlerUntilTheyAreRefused) {
    TLoginScript script{{{"anna", "good"}}};
    session.SetLoginHandler(&script, &TLoginScript::Handler);
    session.RemoteUser = "anna";
    session.RemotePassword = "stale";
    client->Connect();
    client->Login();
    EXPECT_TRUE(session.LoggedIn);
    EXPECT_EQ(script.Calls, 1);  // asked only after the refusal cleared them
}

// The limit counts refusals, not the handler's patience. The handler would answer for ever, so a
// missing limit would show up here as an endless loop.
TEST_F(RemoteClientTest, ThreeInvalidLoginsRaise11287EvenWhenTheHandlerKeepsAnswering) {
    TLoginScript script;
    script.KeepAnswering = true;
    session.SetLoginHandler(&script, &TLoginScript::Handler);
    session.RemoteHost = "dbhost";
    client->Connect();
    server.Log.clear();
    const auto e = RaisedBy([&] { client->Login(); });
    ASSERT_TRUE(e.has_value()) << "no error";
    EXPECT_EQ(e->ErrorCode, KORUND_REMOTEINVLOGIN);
    EXPECT_EQ(e->ErrorServerName, "dbhost");
    // Empty because the refusal has already cleared the credentials when the error is raised.
    EXPECT_EQ(e->ErrorUserName, "");
    EXPECT_EQ(script.Calls, 3);
    EXPECT_EQ(server.Log.size(), 3u);
    EXPECT_FALSE(session.Connected);
    EXPECT_FALSE(session.LoggedIn);
    EXPECT_TRUE(session.RemoteUser.empty());
    EXPECT_TRUE(session.RemotePassword.empty());
}

// A user name without a password counts as no credentials, so the handler is asked. Without a
// usable answer the client raises EAbort, the exception for a quiet end, instead of an engine
// error.
TEST_F(RemoteClientTest, ADeclinedLoginDisconnectsSilently) {
    for (bool withHandler : {true, false}) {
        SCOPED_TRACE(withHandler ? "handler declines" : "no handler");
        TLoginScript script;  // declines at once
        if (withHandler) session.SetLoginHandler(&script, &TLoginScript::Handler);
        else session.SetLoginHandler(nullptr, nullptr);
        session.RemoteUser = "anna";  // no password
        session.RemotePassword.clear();
        client->Connect();
        server.Log.clear();
        EXPECT_THROW(client->Login(), platform::rtl::EAbort);
        // Nothing is sent after the handshake: no login with an empty password, and no logout
        // either.
        EXPECT_TRUE(server.Log.empty());
        EXPECT_FALSE(session.Connected);
        EXPECT_EQ(script.Calls, withHandler ? 1 : 0);
    }
}

// Only the invalid-login error clears the credentials. Any other error must still name the user,
// in contrast to the empty name after three refusals.
TEST_F(RemoteClientTest, AnotherLoginErrorCarriesTheUserName) {
    Answer(REQUEST_LOGIN, TAnswer{TAction::Reply, ErrorFrame(KORUND_REMOTENOLOGIN, {})});
    session.RemoteHost = "dbhost";
    session.RemoteUser = "anna";
    session.RemotePassword = "good";
    client->Connect();
    const auto e = RaisedBy([&] { client->Login(); });
    ASSERT_TRUE(e.has_value()) << "no error";
    EXPECT_EQ(e->ErrorCode, KORUND_REMOTENOLOGIN);
    EXPECT_EQ(e->ErrorServerName, "dbhost");
    EXPECT_EQ(e->ErrorUserName, "anna");
    EXPECT_FALSE(session.Connected);
}

TEST_F(RemoteClientTest, TheLoginIsNotKeptInTheRequestBuffer) {
    ConnectAndLogin();
    // Reads up to the capacity, not just the length in use, because remains of an earlier, longer
    // request could lie behind the current one.
    const Bytes left(client->Request().Data(), client->Request().Data() + client->Request().Capacity());
    // Built from a range, so zero bytes, which are frequent in the length fields, do not end the
    // text before the search.
    const std::string text(left.begin(), left.end());
    EXPECT_EQ(text.find("good"), std::string::npos);
}

// ---- Logout ----

TEST_F(RemoteClientTest, LogoutEndsDisconnectedAlsoWhenItFails) {
    client->Logout();  // not connected: nothing
    EXPECT_TRUE(server.Log.empty());

    ConnectAndLogin();
    // The logout is read and then dropped. It must not be sent again, since a reconnect would only
    // open anew the session that is being ended.
    Answer(REQUEST_LOGOUT, TAnswer{TAction::Drop, {}});
    EXPECT_EQ(ErrorCodeOf([&] { client->Logout(); }), KORUND_REMOTECOMMLOST);
    EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_LOGOUT}));
    EXPECT_FALSE(session.Connected);
    EXPECT_FALSE(session.LoggedIn);
}

// ---- Replies ----

TEST_F(RemoteClientTest, AnErrorReplyRaisesItsCodeWithTheSixTexts) {
    ConnectAndLogin();
    session.RemoteHost = "dbhost";
    TDataDirectory* d = OpenDirectory(session, "DB1", "");
    Answer(REQUEST_STARTTXN,
           TAnswer{TAction::Reply, ErrorFrame(KORUND_KEYVIOL, {"anna", "DB1", "CUSTOMER", "NAME", "ByName", "more"})});
    const auto e = RaisedBy([&] { d->StartTransaction(); });
    ASSERT_TRUE(e.has_value()) << "no error";
    EXPECT_EQ(e->ErrorCode, KORUND_KEYVIOL);
    EXPECT_EQ(e->ErrorServerName, "dbhost");
    EXPECT_EQ(e->ErrorUserName, "anna");
    EXPECT_EQ(e->ErrorDatabaseName, "DB1");
    EXPECT_EQ(e->ErrorTableName, "CUSTOMER");
    EXPECT_EQ(e->ErrorFieldName, "NAME");
    EXPECT_EQ(e->ErrorIndexName, "ByName");
    EXPECT_EQ(e->ErrorExtraText, "more");
    EXPECT_STREQ(e->what(),
                 "Korund Engine Error # 9729 Duplicate key found in the index 'ByName' of the table 'CUSTOMER'");
    EXPECT_TRUE(session.Connected);  // an error reply is an answer
    // The directory enters the transaction only after a good reply, so the refused start leaves it
    // outside.
    EXPECT_FALSE(d->InTransaction());
}

// Closing cannot fail for the caller: even when the server reports an error, the local directory
// is released, the pointer cleared and the list of databases emptied.
TEST_F(RemoteClientTest, ErrorsOfTheCloseRequestAreIgnored) {
    ConnectAndLogin();
    TDataDirectory* d = OpenDirectory(session, "DB1", "");
    Answer(REQUEST_CLOSEDATADIR, TAnswer{TAction::Reply, ErrorFrame(KORUND_REMOTENODB, {})});
    CloseDirectory(session, d);
    EXPECT_EQ(d, nullptr);
    EXPECT_TRUE(session.Databases.empty());
}

// The frame itself is well formed, 10 bytes with an empty payload. The fault shows only when the
// client reads the result that a table-exists reply must carry, and it still closes the
// connection.
TEST_F(RemoteClientTest, AnEmptyReplyReadIs15002) {
    ConnectAndLogin();
    TDataDirectory* d = OpenDirectory(session, "DB1", "");
    Answer(REQUEST_TABLEEXISTS, TAnswer{TAction::Reply, Frame(0, {})});
    EXPECT_EQ(ErrorCodeOf([&] { d->TableExists("CUSTOMER", false); }), KORUND_UNCOMPRESS);
    EXPECT_FALSE(session.Connected);
}

struct TBadReply {
    // Shown by SCOPED_TRACE, so that a failure in the loop names its case.
    const char* Name;
    bool Lan;
    // A function, so the frame is built when the test runs and not while the table is initialized.
    std::function<Bytes()> Reply;  // to request 5, which reads a 4-byte handle
};

// Writes the lengths as given, without checking them against the payload, which makes
// contradictory headers possible.
Bytes RawFrame(uint32_t total, uint16_t code, uint32_t payloadLength, const Bytes& payload) {
    Bytes out;
    PutLE(out, total, 4);
    PutLE(out, code, 2);
    PutLE(out, payloadLength, 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Each case breaks one rule. A correct reply has 18 bytes: 10 of header, 4 of item length and 4 of
// handle. So 100 or 4 as payload length contradicts the total, and 0xfffffff8 is -8 when read as
// signed. In the case beyond the bound the lengths agree, 0x7fffffff - 10 = 0x7ffffff5, so only
// the limit on the frame size can reject it.
const TBadReply BadReplies[] = {
    {"item longer than the rest", true, [] { return Frame(0, Hex("64000000 07000000")); }},
    {"negative item length", true, [] { return Frame(0, Hex("ffffffff 07000000")); }},
    {"item of the wrong width", true, [] { return Frame(0, Hex("02000000 0700")); }},
    {"item length cut short", true, [] { return Frame(0, Hex("0400")); }},
    {"payload length beyond the frame", true, [] { return RawFrame(18, 0, 100, Hex("04000000 07000000")); }},
    {"payload length below the frame", true, [] { return RawFrame(18, 0, 4, Hex("04000000 07000000")); }},
    {"negative payload length", true, [] { return RawFrame(18, 0, 0xfffffff8u, Hex("04000000 07000000")); }},
    {"frame shorter than its header", true, [] { return RawFrame(9, 0, 0, {}); }},
    {"negative frame length", true, [] { return RawFrame(0x80000000u, 0, 0, {}); }},
    {"frame beyond the bound", true, [] { return RawFrame(0x7fffffffu, 0, 0x7ffffff5u, {}); }},
    {"compressed payload that is no zlib stream", false, [] { return Frame(0, Hex("04000000 07000000")); }},
    {"compressed payload cut short", false,
     [] {
         // A zlib stream ends with a 4-byte checksum. Cutting 3 bytes leaves the data complete but
         // the checksum not, so the client may not stop as soon as it has enough output.
         Bytes z = Deflate(IntItem(7, 4));
         z.resize(z.size() - 3);
         return Frame(0, z);
     }},
    {"compressed payload with trailing bytes", false,
     [] {
         Bytes z = Deflate(IntItem(7, 4));
         // The stream is complete and one byte follows it. The payload must be used up exactly.
         z.push_back(0);
         return Frame(0, z);
     }},
    {"compressed item longer than the rest", false, [] { return Frame(0, Hex("64000000 07000000"), true); }},
};

// All cases run on one session, so this also shows that a client can connect and log in again
// after each kind of bad reply.
TEST_F(RemoteClientTest, AMalformedReplyIs15002AndCloses) {
    for (const TBadReply& c : BadReplies) {
        SCOPED_TRACE(c.Name);
        client->Disconnect();
        ConnectAndLogin(c.Lan);
        Answer(REQUEST_OPENDATADIR, TAnswer{TAction::Reply, c.Reply()});
        EXPECT_EQ(ErrorCodeOf([&] { OpenDirectory(session, "DB1", ""); }), KORUND_UNCOMPRESS);
        EXPECT_FALSE(session.Connected);
        EXPECT_TRUE(session.Databases.empty());
        // Nothing was allocated from the claimed lengths.
        EXPECT_LE(client->Reply().Capacity(), FrameBufferStep);
        // Not sent again: the server answered, only badly.
        EXPECT_EQ(server.Codes(), (std::vector<uint16_t>{REQUEST_OPENDATADIR}));
        server.Handler = [&](const TReceived& r) { return server.Default(r); };
    }
}

TEST_F(RemoteClientTest, AReplyCutShortByTheServerIsALostConnection) {
    ConnectAndLogin();
    Bytes cut = Frame(0, Hex("04000000 07000000"));
    // The header announces 18 bytes and only 12 arrive. An incomplete frame counts as a lost
    // connection, unlike a complete one with wrong content, which is an uncompress error.
    cut.resize(12);
    Answer(REQUEST_ADDPASSWORD, TAnswer{TAction::Reply, cut});
    // Nothing more arrives: after the time-out the wait ends.
    EXPECT_EQ(ErrorCodeOf([&] { session.AddPassword("pw"); }), KORUND_REMOTECOMMLOST);
    EXPECT_FALSE(session.Connected);
}

// 100000 equal letters shrink to very little when compressed, so the buffer has to grow for the
// inflated size, which the size received does not reveal.
TEST_F(RemoteClientTest, RepliesLargerThanOneBufferStepGrowTheBuffer) {
    ConnectAndLogin(/*lan=*/false);
    const std::string big(100000, 'x');
    server.Handler = [&](const TReceived& r) {
        if (r.Code == REQUEST_OPENDATADIR) return server.Ok(r, Concat({IntItem(7, 4), TextItem(big)}));
        return server.Default(r);
    };
    OpenDirectory(session, "DB1", "");
    // Opening the database reads only the handle and leaves the reply in place, so reading goes on
    // with the text item behind it.
    EXPECT_EQ(client->ReadReplyText(big.size()), big);
    EXPECT_TRUE(client->ReplyAtEnd());
    // The length after inflating: 8 bytes for the handle item, 4 for the text's length and 100000
    // for the text, 100012 in all.
    EXPECT_EQ(client->Reply().PayloadLength(), 8u + 4u + big.size());
}

// ---- Traces ----

struct TTraceLog {
    std::vector<std::string> Lines;
    bool Throw = false;
    static void Handler(void* owner, std::string_view text) {
        auto* self = static_cast<TTraceLog*>(owner);
        // Stored before the throw, so the line is kept even when the handler fails.
        self->Lines.emplace_back(text);
        if (self->Throw) throw std::runtime_error("trace handler");
    }
};

TEST_F(RemoteClientTest, TracesNameTheRequestsRepliesAndConnectionsButNoSecret) {
    TTraceLog log;
    // Every trace call throws in this test, yet the connect, the login and the requests must
    // finish as usual.
    log.Throw = true;  // a failing handler changes nothing
    session.SetTraceHandler(&log, &TTraceLog::Handler);
    session.RemoteTrace = true;
    session.RemoteUser = "anna";
    session.RemotePassword = "good";
    client->Connect();
    client->Login();
    session.AddPassword("TablePassword");
    client->Disconnect();
    // With a service and a host name set, the reconnect line names these instead of the port and
    // address of the first line.
    session.RemoteService = "korund";
    session.RemoteHost = "dbhost";
    session.RemoveAllPasswords();  // reconnects first
    // The sizes are whole frames: 26 for the login as above, 27 for the password request, which is
    // 10 + 4 + 13 letters. The handshakes are left open because computer name and process id vary.
    // The Disconnect in between adds no line.
    const std::vector<std::string> patterns = {
        R"(Connection to port 12005 at host 127\.0\.0\.1 completed in \d+ msecs)",
        R"(Send request - Code: REQUEST_CONNECTPARAMS Size: \d+ Total Time: \d+ msecs)",
        R"(Receive reply - Code: KORUND_NONE Size: 30 Total Time: \d+ msecs)",
        R"(Send request - Code: REQUEST_LOGIN Size: 26 Total Time: \d+ msecs)",
        R"(Receive reply - Code: KORUND_NONE Size: 10 Total Time: \d+ msecs)",
        R"(Send request - Code: REQUEST_ADDPASSWORD Size: 27 Total Time: \d+ msecs)",
        R"(Receive reply - Code: KORUND_NONE Size: 10 Total Time: \d+ msecs)",
        R"(Re-connection to service korund at host dbhost completed in \d+ msecs)",
        R"(Send request - Code: REQUEST_RECONNECT Size: \d+ Total Time: \d+ msecs)",
        R"(Receive reply - Code: KORUND_NONE Size: 10 Total Time: \d+ msecs)",
        R"(Send request - Code: REQUEST_DELALLPASSWORDS Size: 10 Total Time: \d+ msecs)",
        R"(Receive reply - Code: KORUND_NONE Size: 10 Total Time: \d+ msecs)",
    };
    // Must be an ASSERT: the loop below uses one index for both lists.
    ASSERT_EQ(log.Lines.size(), patterns.size());
    for (size_t i = 0; i < patterns.size(); ++i)
        EXPECT_TRUE(std::regex_match(log.Lines[i], std::regex(patterns[i]))) << log.Lines[i];
    for (const std::string& line : log.Lines) {
        EXPECT_EQ(line.find("good"), std::string::npos) << line;
        EXPECT_EQ(line.find("TablePassword"), std::string::npos) << line;
    }
}

// The name of the error code stands where a good reply shows KORUND_NONE. Size 34 is the 10-byte
// header plus six empty texts of 4 length bytes each.
TEST_F(RemoteClientTest, ErrorRepliesAreTracedByTheirErrorName) {
    TTraceLog log;
    session.SetTraceHandler(&log, &TTraceLog::Handler);
    session.RemoteTrace = true;
    session.RemoteUser = "anna";
    session.RemotePassword = "bad";
    client->Connect();
    log.Lines.clear();
    // No handler is set, so after the refusal there are no credentials for another try. That is
    // why only two lines follow, one request and one reply.
    EXPECT_ANY_THROW(client->Login());
    ASSERT_EQ(log.Lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(log.Lines[1],
                                 std::regex(R"(Receive reply - Code: KORUND_REMOTEINVLOGIN Size: 34 Total Time: \d+ msecs)")))
        << log.Lines[1];
}

// An installed handler is not enough; RemoteTrace must be on as well.
TEST_F(RemoteClientTest, WithoutTheTraceFlagNothingIsTraced) {
    TTraceLog log;
    session.SetTraceHandler(&log, &TTraceLog::Handler);
    ConnectAndLogin();
    session.AddPassword("pw");
    EXPECT_TRUE(log.Lines.empty());
}

// ---- Settings ----

TEST_F(RemoteClientTest, ALockProtocolChangeGoesOnlyToServersFrom304) {
    // Set before connecting, because the client learns the version from the handshake reply.
    server.Version = 30300;
    ConnectAndLogin();
    // The parameter layout for 3.03 has no place for this setting, so a request would tell the
    // server nothing new.
    session.SetLockProtocol(lpOptimistic);
    EXPECT_TRUE(server.Log.empty());
    // Other settings still go out, in the shorter layout of 37 bytes, with 10 (0a00) as the last
    // item.
    session.SetProgressSteps(10);
    ASSERT_EQ(server.Log.size(), 1u);
    EXPECT_EQ(ToHex(Last().Frame),
              ToHex(Hex("25000000 0300 1b000000 01000000 00 01000000 00 01000000 0f 02000000 6400 02000000 0a00")));
}

// A call without a transport returns the client already in place, so the pointers held by the
// tests stay valid. A session has no client until one is installed.
TEST_F(RemoteClientTest, InstallingKeepsTheClientUnlessATransportIsGiven) {
    EXPECT_EQ(&InstallRemoteClient(session), client);
    EXPECT_EQ(GetRemoteClient(session), client);
    TDataSession local;
    EXPECT_EQ(GetRemoteClient(local), nullptr);
}

}  // namespace
