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

extern char** environ;

using namespace korund;
using korund::testutil::ErrorCodeOf;

namespace {

// A scratch folder for the server's data and users file.
class TScratch {
public:
    TScratch() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korund-server-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TScratch() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// korund-server as a child process on a free loopback port; stopped (and
// waited for, bounded in time) when the object ends.
class TServerProcess {
public:
    bool Start(const std::string& dataDir, const std::string& usersFile) {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {KORUND_SERVER_PROGRAM, "--data", dataDir, "--users", usersFile,
                                         "--lifetime", "120"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, KORUND_SERVER_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            pid_ = -1;
            return false;
        }
        // "port N\n" within 30 seconds.
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[64];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        if (line.rfind("port ", 0) != 0) return false;
        port_ = std::atoi(line.c_str() + 5);
        return port_ > 0;
    }

    // SIGTERM, then the exit status (-1 when it had to be killed).
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

    ~TServerProcess() { Stop(); }
    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

class KorundServerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.Path().empty());
        data = scratch.Path() + "/data";
        std::filesystem::create_directories(data + "/DB1");
        std::ofstream(data + "/DB1/CUSTOMER.DAT").put('x');
        std::ofstream(scratch.Path() + "/users") << "anna:secret\n";
        ASSERT_TRUE(server.Start(data, scratch.Path() + "/users"));
        session.SetRemote(true);
        session.RemotePort = server.Port();
        ASSERT_TRUE(session.SetLANConnection(GetParam()));
        client = &InstallRemoteClient(session);
    }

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

    TScratch scratch;
    std::string data;
    TServerProcess server;
    TDataSession session;
    TRemoteClient* client = nullptr;
};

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
    EXPECT_EQ(answers.Next, 3u);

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
    for (const char* name : {"NoSuch", "..", "../data", "..\\data", "DB1/../..", ""}) {
        SCOPED_TRACE(name);
        try {
            OpenDirectory(session, name, "");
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
    for (uint16_t code : {REQUEST_CREATECURSOR, REQUEST_GETTABLENAMES, REQUEST_EXECUTESTMT, uint16_t{117},
                          uint16_t{500}}) {
        SCOPED_TRACE(code);
        client->CheckConnected();
        client->SetRequestCode(code);
        client->BeginRequest();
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
    client->BeginRequest();
    client->FinishRequest();
    client->SendRequest();
    EXPECT_EQ(ErrorCodeOf([&] { client->CheckReplyError(); }), KORUND_UNCOMPRESS);
    // The connection still serves.
    EXPECT_NE(OpenDirectory(session, "DB1", ""), nullptr);
}

TEST_P(KorundServerTest, ThreeInvalidLoginsAreRefused) {
    client->Connect();
    TLoginAnswers answers{{"a", "b", "c", "secret"}};
    session.SetLoginHandler(&answers, &TLoginAnswers::Handler);
    EXPECT_EQ(ErrorCodeOf([&] { client->Login(); }), KORUND_REMOTEINVLOGIN);
    EXPECT_EQ(answers.Next, 3u);
    EXPECT_FALSE(session.Connected);
}

TEST_P(KorundServerTest, NothingButTheHandshakeAndLoginBeforeLoggingIn) {
    client->Connect();
    EXPECT_EQ(ErrorCodeOf([&] { OpenDirectory(session, "DB1", ""); }), KORUND_REMOTENOTAUTH);
    EXPECT_TRUE(session.Connected);
}

INSTANTIATE_TEST_SUITE_P(Connections, KorundServerTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Lan" : "Internet"); });

TEST(KorundServerFrames, AMalformedFrameGetsAnErrorReplyBeforeTheConnectionCloses) {
    TScratch scratch;
    std::filesystem::create_directories(scratch.Path() + "/data");
    TServerProcess server;
    ASSERT_TRUE(server.Start(scratch.Path() + "/data", ""));
    platform::os::Socket s = platform::os::Socket::Connect("127.0.0.1", "", server.Port());
    ASSERT_TRUE(s.IsOpen());
    const uint8_t bad[] = {5, 0, 0, 0};  // shorter than a header
    ASSERT_EQ(s.Send(bad, sizeof bad), sizeof bad);
    std::vector<uint8_t> reply;
    uint8_t buf[256];
    while (s.WaitReadable(10000) == platform::os::Socket::Wait::Readable) {
        const size_t n = s.Receive(buf, sizeof buf);
        if (n == 0) break;
        reply.insert(reply.end(), buf, buf + n);
    }
    ASSERT_EQ(reply.size(), 34u);  // the header and six empty texts
    EXPECT_EQ(le::I32(reply.data()), 34);
    EXPECT_EQ(le::U16(reply.data() + 4), KORUND_UNCOMPRESS);
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
