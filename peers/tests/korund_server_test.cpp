// The remote client against korund-server over loopback TCP: connect, login,
// session parameters, passwords, databases, transactions and table existence
// run on the server's engine, on LAN and Internet connections alike; what the
// server does not serve comes back as an engine error reply.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/datadirectory.h"
#include "engine/storage/errors.h"
#include "engine/storage/leio.h"
#include "engine/storage/remoteclient.h"
#include "platform/os/socket.h"
#include "engine/storage/tests/storage_test_util.h"
#include "server_process.h"

using namespace korund;
using korund::testutil::ErrorCodeOf;
using korund::servertest::TScratch;
using korund::servertest::TServerProcess;

namespace {

// Runs each test twice, with true for a LAN connection and false for an Internet one. Each run has
// its own server process, scratch folder and session.
class KorundServerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.Path().empty());
        data = scratch.Path() + "/data";
        std::filesystem::create_directories(data + "/DB1");
        // One byte is enough, as the tests ask whether the table exists and do not open it.
        std::ofstream(data + "/DB1/CUSTOMER.DAT").put('x');
        std::ofstream(scratch.Path() + "/users") << "anna:secret\n";
        ASSERT_TRUE(server.Start(data, scratch.Path() + "/users"));
        session.SetRemote(true);
        session.RemotePort = server.Port();
        ASSERT_TRUE(session.SetLANConnection(GetParam()));
        client = &InstallRemoteClient(session);
    }

    // The client lets go before the server is stopped, and the server must end with exit code 0,
    // so a crash during a test shows up here.
    void TearDown() override {
        client->Disconnect();
        EXPECT_EQ(server.Stop(), 0);
    }

    void Login() {
        client->Connect();
        session.RemoteUser = "anna";
        session.RemotePassword = "secret";
        client->Login();
    }

    // Members are destroyed in reverse order: the session goes before the server, and the scratch
    // folder with the server's files goes last.
    TScratch scratch;
    std::string data;
    TServerProcess server;
    TDataSession session;
    TRemoteClient* client = nullptr;
};

// Plays a user who types the listed passwords in turn. Next counts the answers given, which tells
// a test how often the client asked; with the list used up, false ends the asking.
struct TLoginAnswers {
    std::vector<std::string> Passwords;
    size_t Next = 0;
    static bool Handler(void* owner, std::string& user, std::string& password) {
        auto* self = static_cast<TLoginAnswers*>(owner);
        if (self->Next >= self->Passwords.size()) return false;
        user = "anna";
        password = self->Passwords[self->Next++];
        return true;
    }
};

TEST_P(KorundServerTest, SessionLevelRequestsRunOnTheServersEngine) {
    client->Connect();
    EXPECT_TRUE(session.Connected);
    EXPECT_GT(session.RemoteSessionId, 0);
    EXPECT_EQ(session.ServerVersion, 32700);

    TLoginAnswers answers{{"wrong", "also wrong", "secret"}};
    session.SetLoginHandler(&answers, &TLoginAnswers::Handler);
    client->Login();
    EXPECT_TRUE(session.LoggedIn);
    // Two wrong passwords and the right one make three calls, so the third try is still accepted.
    EXPECT_EQ(answers.Next, 3u);

    // These calls have no expectations of their own; an exception from one of them would fail the
    // test.
    client->SendSessionParams();
    session.SetLockWaitTime(250);
    session.SetLockProtocol(lpOptimistic);
    session.AddPassword("pw");
    session.RemovePassword("pw");
    session.RemoveAllPasswords();

    TDataDirectory* d = OpenDirectory(session, "DB1", "");
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->RemoteHandle, 0);
    EXPECT_TRUE(d->TableExists("CUSTOMER", false));
    // The file is CUSTOMER.DAT, so this finds it regardless of case.
    EXPECT_TRUE(d->TableExists("customer", false));
    EXPECT_FALSE(d->TableExists("ORDERS", false));
    EXPECT_FALSE(d->TableExists("CUSTOMER", true));
    d->StartTransaction();
    EXPECT_TRUE(d->InTransaction());
    d->Commit(true, false);
    d->StartTransaction();
    d->Rollback();
    EXPECT_FALSE(d->InTransaction());

    TDataDirectory* memory = OpenDirectory(session, "Memory", "");
    EXPECT_NE(memory->RemoteHandle, d->RemoteHandle);
    EXPECT_FALSE(memory->TableExists("CUSTOMER", true));

    // A lost connection resumes the same server session.
    const int32_t id = session.RemoteSessionId;
    // This disconnects without logging out. The next TableExists has to reconnect by itself, and
    // it uses d's old handle, which works because the server session and its open databases are
    // still there.
    client->Disconnect();
    EXPECT_TRUE(d->TableExists("CUSTOMER", false));
    EXPECT_TRUE(session.Connected);
    EXPECT_EQ(session.RemoteSessionId, id);

    CloseDirectory(session, memory);
    CloseDirectory(session, d);
    client->Logout();
    EXPECT_FALSE(session.Connected);
    EXPECT_FALSE(session.LoggedIn);
}

TEST_P(KorundServerTest, DatabasesOutsideTheDataDirectoryDoNotExist) {
    Login();
    // Besides an unknown name, the list tries to climb out with both kinds of slash, to come back
    // into the data folder from outside, and to climb by way of the existing DB1. All must give
    // the same error as a missing database.
    for (const char* name : {"NoSuch", "..", "../data", "..\\data", "DB1/../..", ""}) {
        SCOPED_TRACE(name);
        try {
            OpenDirectory(session, name, "");
            // FAIL returns from the test, so the names after one that opens are not tried.
            FAIL() << "opened";
        } catch (const EKorundEngineError& e) {
            EXPECT_EQ(e.ErrorCode, KORUND_REMOTENODB);
            EXPECT_EQ(e.ErrorServerName, "127.0.0.1");
        }
        EXPECT_TRUE(session.Connected);
    }
}

TEST_P(KorundServerTest, RequestsItDoesNotServeGetAnErrorReply) {
    Login();
    for (uint16_t code : {REQUEST_ADDEXPRFILTER, REQUEST_GETTABLENAMES, REQUEST_EXECUTESTMT, uint16_t{117},
                          uint16_t{500}}) {
        SCOPED_TRACE(code);
        client->CheckConnected();
        client->SetRequestCode(code);
        client->BeginRequest();
        // The single item is 1. For the execute request it stands where ExecuteStatement reads the
        // statement handle; no statement was created in this session, so the lookup raises the
        // same error as an unknown request.
        client->WriteRequestI32(1);
        client->FinishRequest();
        client->SendRequest();
        try {
            client->CheckReplyError();
            FAIL() << "served";
        } catch (const EKorundEngineError& e) {
            EXPECT_EQ(e.ErrorCode, KORUND_REMOTEINVREQUEST);
            EXPECT_STREQ(e.what(),
                         "Korund Engine Error # 11299 An invalid or unknown request was made to the database "
                         "server at '127.0.0.1'");
        }
        EXPECT_TRUE(session.Connected);
    }
    // A request whose items do not hold what it needs is refused the same way.
    client->SetRequestCode(REQUEST_STARTTXN);
    // The frame is well formed but has no items, so the error is KORUND_UNCOMPRESS and not the one
    // for an invalid request.
    client->BeginRequest();
    client->FinishRequest();
    client->SendRequest();
    EXPECT_EQ(ErrorCodeOf([&] { client->CheckReplyError(); }), KORUND_UNCOMPRESS);
    // The connection still serves.
    EXPECT_NE(OpenDirectory(session, "DB1", ""), nullptr);
}

TEST_P(KorundServerTest, ThreeInvalidLoginsAreRefused) {
    client->Connect();
    // The fourth password is the right one, but the login is refused after the third. Next staying
    // at 3 proves it was not asked for.
    TLoginAnswers answers{{"a", "b", "c", "secret"}};
    session.SetLoginHandler(&answers, &TLoginAnswers::Handler);
    EXPECT_EQ(ErrorCodeOf([&] { client->Login(); }), KORUND_REMOTEINVLOGIN);
    EXPECT_EQ(answers.Next, 3u);
    EXPECT_FALSE(session.Connected);
}

TEST_P(KorundServerTest, NothingButTheHandshakeAndLoginBeforeLoggingIn) {
    client->Connect();
    // The connection is made but nobody is logged in: opening a database is refused, and the
    // connection stays up.
    EXPECT_EQ(ErrorCodeOf([&] { OpenDirectory(session, "DB1", ""); }), KORUND_REMOTENOTAUTH);
    EXPECT_TRUE(session.Connected);
}

TEST_P(KorundServerTest, OnlyTheClientThatMadeASessionTakesItOverAgain) {
    Login();
    const int32_t id = session.RemoteSessionId;
    // Another client of the machine that knows the session's number.
    TDataSession other;
    other.SetRemote(true);
    other.RemotePort = server.Port();
    ASSERT_TRUE(other.SetLANConnection(GetParam()));
    TRemoteClient& intruder = InstallRemoteClient(other);
    intruder.Connect();
    EXPECT_NE(other.RemoteSessionId, id);
    // Puts the first client's number in place of the intruder's own, so its next requests claim
    // that session.
    other.RemoteSessionId = id;
    EXPECT_EQ(ErrorCodeOf([&] { intruder.Reconnect(); }), KORUND_REMOTEINVREQUEST);
    // The claim is refused on an ordinary request as well as on the explicit Reconnect above.
    EXPECT_EQ(ErrorCodeOf([&] { OpenDirectory(other, "DB1", ""); }), KORUND_REMOTEINVREQUEST);
    intruder.Disconnect();
    // The session's own client comes back to it, still logged in.
    client->Reconnect();
    TDataDirectory* d = OpenDirectory(session, "DB1", "");
    EXPECT_NE(d, nullptr);
    CloseDirectory(session, d);
}

// The suffix names the connection kind in the test's name, Lan for true and Internet for false.
INSTANTIATE_TEST_SUITE_P(Connections, KorundServerTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Lan" : "Internet"); });

// Uses a bare socket, because the remote client would not send such a frame.
TEST(KorundServerFrames, AMalformedFrameGetsAnErrorReplyBeforeTheConnectionCloses) {
    TScratch scratch;
    std::filesystem::create_directories(scratch.Path() + "/data");
    TServerProcess server;
    ASSERT_TRUE(server.Start(scratch.Path() + "/data", ""));
    platform::os::Socket s = platform::os::Socket::Connect("127.0.0.1", "", server.Port());
    ASSERT_TRUE(s.IsOpen());
    // Read as a little-endian length, these four bytes say 5.
    const uint8_t bad[] = {5, 0, 0, 0};  // shorter than a header
    ASSERT_EQ(s.Send(bad, sizeof bad), sizeof bad);
    std::vector<uint8_t> reply;
    uint8_t buf[256];
    // The reply may come in pieces, so it is gathered until the server closes, which Receive shows
    // as 0 bytes. Ten seconds without data also end the loop, and the size check then decides.
    while (s.WaitReadable(10000) == platform::os::Socket::Wait::Readable) {
        const size_t n = s.Receive(buf, sizeof buf);
        if (n == 0) break;
        reply.insert(reply.end(), buf, buf + n);
    }
    ASSERT_EQ(reply.size(), 34u);  // the header and six empty texts
    // The length in the first four bytes counts the whole frame, itself included; the 16-bit error
    // code follows at offset 4.
    EXPECT_EQ(le::I32(reply.data()), 34);
    EXPECT_EQ(le::U16(reply.data() + 4), KORUND_UNCOMPRESS);
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
