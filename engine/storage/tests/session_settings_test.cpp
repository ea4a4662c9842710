/*
 * Tests a session's settings, passwords, owned databases and hooks without a real server. Where a
 * server is needed, RecordingLink takes the place of the connection and notes what the session
 * sends; CountingDatabase notes when it is destroyed. Both write through pointers into variables
 * of the test, which must outlive the session, so that results can be checked after it has ended.
 * What is sent depends on state the tests set by hand: Connected, LoggedIn and ServerVersion.
 */
#include "engine/storage/session.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/errors.h"
#include "platform/os/sysinfo.h"

using namespace korund;

namespace {

// Records what a session sends to its server.
struct RecordingLink : TRemoteSessionLink {
    struct Sent {
        uint16_t code;
        std::string text;
    };
    // Owned by the test, since the link itself goes to the session and cannot be asked once that
    // has ended.
    std::vector<Sent>* log;
    int* disconnects;
    RecordingLink(std::vector<Sent>* l, int* d) : log(l), disconnects(d) {}
    // The values are not recorded, only that a message went out, so the tests count these entries.
    void SendSessionParams(TDataSession&) override { log->push_back({REQUEST_SESSIONPARAMS, {}}); }
    void SendPasswordRequest(TDataSession&, uint16_t code, std::string_view password) override {
        log->push_back({code, std::string(password)});
    }
    void Disconnect(TDataSession& s) override {
        ++*disconnects;
        // The session's own flag has to be cleared here, as it is the link that ends the
        // connection.
        s.Connected = false;
    }
};

// Each destructor adds its id, so the vector shows the order in which the databases were freed.
struct CountingDatabase : TSessionDatabase {
    std::vector<int>* freed;
    int id;
    CountingDatabase(std::vector<int>* f, int i) : freed(f), id(i) {}
    ~CountingDatabase() override { freed->push_back(id); }
};

}  // namespace

TEST(Session, Defaults) {
    TDataSession s;
    EXPECT_FALSE(s.IsServerSide());
    EXPECT_EQ(s.ProgressSteps(), 20);
    EXPECT_FALSE(s.ForceBufferFlush());
    EXPECT_FALSE(s.StrictChangeDetection());
    EXPECT_EQ(s.LockRetryCount(), 15);
    EXPECT_EQ(s.LockWaitTime(), 100);
    EXPECT_EQ(s.LockProtocol(), lpPessimistic);
    EXPECT_FALSE(s.IsRemote());
    EXPECT_TRUE(s.IsLANConnection());
    EXPECT_EQ(s.RemotePort, 12005);
    EXPECT_EQ(s.ReplyTimeout, 300);
    EXPECT_EQ(s.RemoteAddress, "127.0.0.1");
    EXPECT_EQ(s.DataCacheSize, 16384);
    EXPECT_EQ(s.DataCacheCount, 8192);
    EXPECT_EQ(s.IndexCacheSize, 16384);
    EXPECT_EQ(s.BlobCacheSize, 32768);
    EXPECT_EQ(s.BlobCacheCount, 8192);
    EXPECT_TRUE(TDataSession(true).IsServerSide());

    // The default directory is the current one with a trailing delimiter; the
    // private directory defaults to the private temporary folder.
    std::string cwd = platform::os::GetCurrentDirectoryName();
    ASSERT_FALSE(s.GetDefaultDir().empty());
    // The last character of the current directory is left out on both sides, so the check holds
    // whether or not the system's name already ends in a delimiter.
    EXPECT_EQ(s.GetDefaultDir().substr(0, cwd.size() - 1), cwd.substr(0, cwd.size() - 1));
    char last = s.GetDefaultDir().back();
    EXPECT_TRUE(last == '\\' || last == '/');
    EXPECT_FALSE(s.GetPrivateDir().empty());
    EXPECT_NE(s.GetPrivateDir(), s.GetDefaultDir());

    TStorageSettings st = s.StorageSettings();
    EXPECT_EQ(st.BlobCacheSize, 32768);
    // The storage settings carry the directory as the getter gives it, not the raw setting.
    EXPECT_EQ(st.PrivateDirectory, s.GetPrivateDir());
}

TEST(Session, PrivateDirectory) {
    TDataSession s;
    // Blanks at both ends go and a delimiter is added; a path that already ends in one, as the
    // next, stays as it is.
    s.SetPrivateDir("  C:\\Temp\\Work  ");
    EXPECT_EQ(s.GetPrivateDir(), "C:\\Temp\\Work\\");
    s.SetPrivateDir("/tmp/work/");
    EXPECT_EQ(s.GetPrivateDir(), "/tmp/work/");
    s.SetPrivateDir("");
    // The setting itself stays empty; the fallback to the default directory happens in the getter.
    EXPECT_EQ(s.PrivateDirSetting(), "");
    EXPECT_EQ(s.GetPrivateDir(), s.GetDefaultDir());
    s.SetPrivateDir(std::string(300, 'x'));
    // The limit of 255 includes the added delimiter, so 254 of the 300 characters remain.
    EXPECT_EQ(s.GetPrivateDir().size(), 255u);
    EXPECT_EQ(s.GetPrivateDir().back(), '\\');
    s.SetDefaultDir(" D:\\Data ");
    EXPECT_EQ(s.GetDefaultDir(), "D:\\Data\\");
}

TEST(Session, ProgressPercentStep) {
    TDataSession s;
    // The step is 100 / steps without its fraction: 30 gives 3, and 200 gives 0. Zero steps cannot
    // be divided by and give 100.
    const std::pair<uint16_t, int> cases[] = {{0, 100}, {20, 5}, {30, 3}, {1, 100}, {200, 0}};
    for (auto [steps, step] : cases) {
        s.SetProgressSteps(steps);
        EXPECT_EQ(s.GetProgressPercentStep(), step) << steps;
    }
}

TEST(Session, LocalPasswords) {
    TDataSession s;
    s.AddPassword("Secret");
    // Adding the same password again changes nothing, and neither does the empty one further down.
    s.AddPassword("Secret");
    EXPECT_EQ(s.PasswordCount(), 1);
    s.AddPassword("secret");
    EXPECT_EQ(s.PasswordCount(), 2);  // case-sensitive
    s.AddPassword("");
    EXPECT_EQ(s.PasswordCount(), 2);
    EXPECT_TRUE(s.PasswordExists("Secret"));
    EXPECT_FALSE(s.PasswordExists("SECRET"));
    // Removal minds case as well: no entry matches, so both stay.
    s.RemovePassword("SECRET");
    EXPECT_EQ(s.PasswordCount(), 2);
    s.RemovePassword("Secret");
    EXPECT_FALSE(s.PasswordExists("Secret"));
    EXPECT_TRUE(s.PasswordExists("secret"));
    s.AddPassword(std::string(300, 'p'));
    // Of the 300 characters 255 are kept, so the password is found under its shortened form.
    EXPECT_TRUE(s.PasswordExists(std::string(255, 'p')));
    s.RemoveAllPasswords();
    EXPECT_EQ(s.PasswordCount(), 0);
}

TEST(Session, RemoteSettingsAndPasswordsGoToTheServer) {
    std::vector<RecordingLink::Sent> log;
    int disconnects = 0;
    {
        TDataSession s;
        ASSERT_TRUE(s.SetRemote(true));
        s.SetRemoteLink(std::make_unique<RecordingLink>(&log, &disconnects));
        // Not logged in: settings change quietly.
        s.SetLockWaitTime(200);
        EXPECT_TRUE(log.empty());
        // Set by hand, because the recording link makes no connection and performs no login.
        s.Connected = true;
        s.LoggedIn = true;
        EXPECT_FALSE(s.SetRemote(false));  // only while not connected
        EXPECT_FALSE(s.SetLANConnection(false));
        EXPECT_TRUE(s.IsRemote());
        s.SetLockWaitTime(200);  // the current value: nothing is sent
        // 15 and 20 are the defaults, so these calls change nothing either.
        s.SetLockRetryCount(15);
        s.SetProgressSteps(20);
        EXPECT_TRUE(log.empty());
        s.SetLockWaitTime(300);
        s.SetForceBufferFlush(true);
        s.SetStrictChangeDetection(true);
        s.SetLockRetryCount(3);
        s.SetProgressSteps(10);
        // Five changes make five messages: each setter sends at once, and nothing is gathered.
        EXPECT_EQ(log.size(), 5u);
        // The lock protocol goes only to servers of version 3.04 on.
        s.ServerVersion = 30300;
        s.SetLockProtocol(lpOptimistic);
        // For the older server the new protocol is kept in the session, but no message goes out.
        EXPECT_EQ(log.size(), 5u);
        EXPECT_EQ(s.LockProtocol(), lpOptimistic);
        s.ServerVersion = 30400;
        // This has to be a real change, back from optimistic. Setting the current value again
        // would send nothing, whatever the version.
        s.SetLockProtocol(lpPessimistic);
        EXPECT_EQ(log.size(), 6u);
        log.clear();
        s.AddPassword("pw");
        // The request goes out without a look at a local list, since the session holds none when
        // remote.
        s.RemovePassword("pw");
        s.RemoveAllPasswords();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0].code, REQUEST_ADDPASSWORD);
        EXPECT_EQ(log[0].text, "pw");
        EXPECT_EQ(log[1].code, REQUEST_DELPASSWORD);
        EXPECT_EQ(log[2].code, REQUEST_DELALLPASSWORDS);
        EXPECT_EQ(s.PasswordCount(), 0);  // a remote session keeps no list
    }
    EXPECT_EQ(disconnects, 1);  // the session disconnects when it ends
}

TEST(Session, RemoteWithoutClientCannotReachTheServer) {
    TDataSession s;
    // No link is installed, so the first call that needs the server has to fail with an engine
    // error.
    s.SetRemote(true);
    s.RemoteHost = "dbserver";
    try {
        s.AddPassword("pw");
        FAIL() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORUND_REMOTECONNECT);
        EXPECT_EQ(e.ErrorServerName, "dbserver");
    }
}

TEST(Session, FreesItsDatabasesLastFirst) {
    std::vector<int> freed;
    {
        TDataSession s;
        for (int i = 1; i <= 3; ++i) s.Databases.push_back(std::make_unique<CountingDatabase>(&freed, i));
    }
    // The standard does not fix the order in which a vector destroys its elements, so the session
    // has to free them from the back itself.
    EXPECT_EQ(freed, (std::vector<int>{3, 2, 1}));
}

TEST(Session, HooksLeaveOutputsAloneUntilInstalled) {
    TDataSession s;
    std::string dir = "keep";
    // Starts as true so that a call which reset it to false would be noticed.
    bool flag = true;
    s.DoGetDefaultDirectory(dir);
    s.DoResolveDatabase("DB", dir);
    s.DoGetDatabaseFlag("DB", flag);
    s.DoQueryNotify(nullptr);
    EXPECT_EQ(dir, "keep");
    EXPECT_TRUE(flag);
    // A lambda without captures serves as a plain function; what it needs to know comes in through
    // the owner pointer.
    s.ResolveDatabaseHook.Method = [](void* owner, std::string_view name, std::string& d) {
        d = std::string(name) + *static_cast<std::string*>(owner);
    };
    std::string suffix = "\\";
    // The hook holds only the address, so suffix must live as long as the hook can be called. The
    // lambda reads it unchecked, so it must be set before the call.
    s.ResolveDatabaseHook.Owner = &suffix;
    s.DoResolveDatabase("DB", dir);
    EXPECT_EQ(dir, "DB\\");

    int calls = 0;
    s.SetLoginHandler(&calls, [](void* owner, std::string& user, std::string& password) {
        ++*static_cast<int*>(owner);
        user = "u";
        password = "p";
        return true;
    });
    std::string u, p;
    ASSERT_TRUE(s.LoginHandler().Assigned());
    EXPECT_TRUE(s.LoginHandler().Method(s.LoginHandler().Owner, u, p));
    EXPECT_EQ(calls, 1);
    // Both texts were written through the references, which is how a handler passes its answers
    // back.
    EXPECT_EQ(u + p, "up");
}
