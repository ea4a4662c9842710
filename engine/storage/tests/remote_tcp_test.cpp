// The remote client over real loopback sockets, without a server program: a
// port where nothing listens, and a listener that takes the connection but
// never answers (the reply time-out ends the wait).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "engine/storage/errors.h"
#include "engine/storage/remoteclient.h"
#include "platform/os/socket.h"
#include "storage_test_util.h"

using namespace korund;
using korund::testutil::ErrorCodeOf;

namespace {

TEST(RemoteTcp, NoListenerIs11280) {
    // A port that is bound but not listening: connections are refused, and
    // no other test can take the port meanwhile.
    const int bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(bound, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(bound, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);
    TDataSession session;
    session.SetRemote(true);
    session.RemotePort = port;
    TRemoteClient& client = InstallRemoteClient(session);
    EXPECT_EQ(ErrorCodeOf([&] { client.Connect(); }), KORUND_REMOTECONNECT);
    EXPECT_FALSE(session.Connected);
    EXPECT_EQ(GetLastErrorContext(ecSocketError), std::to_string(platform::os::WSAECONNREFUSED));
    close(bound);
}

TEST(RemoteTcp, AServerThatNeverAnswersEndsWithTheReplyTimeOut) {
    // The kernel completes the connection from the backlog; nobody reads it.
    platform::os::Socket listener = platform::os::Socket::ListenLoopback(0);
    ASSERT_TRUE(listener.IsOpen());
    TDataSession session;
    session.SetRemote(true);
    session.RemotePort = listener.LocalPort();
    session.ReplyTimeout = 1;
    TRemoteClient& client = InstallRemoteClient(session);
    try {
        client.Connect();
        FAIL() << "connected";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORUND_REMOTECOMMLOST);
        EXPECT_EQ(e.ErrorServerName, "127.0.0.1");
        EXPECT_EQ(e.SocketErrorCode, platform::os::WSAETIMEDOUT);
    }
    EXPECT_FALSE(session.Connected);
}

TEST(RemoteTcp, AServerThatClosesIsALostConnection) {
    platform::os::Socket listener = platform::os::Socket::ListenLoopback(0);
    ASSERT_TRUE(listener.IsOpen());
    TDataSession session;
    session.SetRemote(true);
    session.RemotePort = listener.LocalPort();
    TRemoteClient& client = InstallRemoteClient(session);
    // The first connection is taken and closed at once.
    std::thread closer([&] {
        platform::os::Socket s = listener.Accept(10000);
        s.Close();
    });
    EXPECT_EQ(ErrorCodeOf([&] { client.Connect(); }), KORUND_REMOTECOMMLOST);
    closer.join();
    EXPECT_FALSE(session.Connected);
}

}  // namespace
