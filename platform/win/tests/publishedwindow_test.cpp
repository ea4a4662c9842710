#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstring>

#include "platform/os/tests/forkchild.h"
#include "platform/os/tests/scratchdir.h"
#include "platform/rtl/registry.h"
#include "platform/win/host.h"
#include "platform/win/publishedwindow.h"

using namespace platform::win;
using testing_support::Channel;
using testing_support::ForkedChild;
using testing_support::ScratchDir;

namespace {

constexpr UINT MsgTeSu = 1324;      // posted: a record is on the clipboard
constexpr UINT MsgAnswerOk = 1327;  // sent back while the question waits
constexpr UINT MsgAdd = 2000;       // sent: returns 2 * wParam + lParam
constexpr UINT MsgDie = 3000;       // sent: the peer dies while the sender waits
constexpr UINT MsgQuit = 3001;      // posted: the peer ends

const Channel* g_channel = nullptr;
bool g_quit = false;

// The planning program's window in the child process.
LRESULT PeerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case MsgTeSu:
            g_channel->Send(wp == 7 && lp == -9 ? 'P' : 'p');
            return 0;
        case MsgAdd:
            return static_cast<LRESULT>(2 * wp) + lp;
        case MsgDie:
            ::raise(SIGKILL);
            return 0;
        case MsgQuit:
            g_quit = true;
            return 0;
        case WM_COPYDATA: {
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
            const char* text = static_cast<const char*>(cds->lpData);
            if (!text || text[cds->cbData] != '\0') return -1;  // the copy always ends with a zero
            if (cds->cbData == 0) return 100;
            if (std::strcmp(text, "Frage?") == 0) {
                // Ask back while the question's sender waits.
                bool ok = false;
                const LRESULT r = SendRemoteMessage(static_cast<TRemoteHandle>(wp), MsgAnswerOk, 0, 0, &ok);
                return ok ? 1000 + r : -2;
            }
            return static_cast<LRESULT>(std::strlen(text)) * 10 + static_cast<LRESULT>(cds->dwData);
        }
        default:
            return DefWindowProc(hwnd, msg, wp, lp);
    }
}

int Peer(const Channel& c) {
    g_channel = &c;
    WNDCLASS wc;
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = "TfrmLumetra";
    RegisterClass(wc);
    HWND hwnd = CreateWindow("TfrmLumetra", "Lumetra", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    const TRemoteHandle h = PublishWindow(hwnd);
    if (!h) return 3;
    platform::rtl::TRegistryIniFile("Software\\Tamberon").WriteInteger("Lumetra 3.0", "Handle", static_cast<int>(h));
    c.Send('R');
    while (!g_quit) {
        ServeRemoteMessages(20);
        PumpMessages();
    }
    return 0;
}

int g_answers = 0;
LRESULT OwnProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == MsgAnswerOk) {
        ++g_answers;
        return 55;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

class PublishedWindows : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
        setenv("VENDARO_USER_REGISTRY", (dir / "HKCU.reg").c_str(), 1);
    }
    ScratchDir dir;
};

TRemoteHandle PeerHandle() {
    return static_cast<TRemoteHandle>(
        platform::rtl::TRegistryIniFile("Software\\Tamberon").ReadInteger("Lumetra 3.0", "Handle", 0));
}

}  // namespace

TEST_F(PublishedWindows, TwoProgramsExchangeMessages) {
    ForkedChild peer(Peer);
    ASSERT_EQ(peer.Receive(), 'R');
    const TRemoteHandle h = PeerHandle();
    ASSERT_NE(h, 0u);
    // The socket folder is private.
    struct stat st;
    ASSERT_EQ(stat(RemoteSocketFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A post reaches the window's queue.
    EXPECT_TRUE(PostRemoteMessage(h, MsgTeSu, 7, -9));
    EXPECT_EQ(peer.Receive(), 'P');
    // A send waits for the window procedure's result.
    bool ok = false;
    EXPECT_EQ(SendRemoteMessage(h, MsgAdd, 20, 2, &ok), 42);
    EXPECT_TRUE(ok);

    // A question by WM_COPYDATA, answered by a send back while the question waits.
    WNDCLASS wc;
    wc.lpfnWndProc = OwnProc;
    wc.lpszClassName = "TfrmHaupt";
    RegisterClass(wc);
    HWND own = CreateWindow("TfrmHaupt", "Vendaro", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    const TRemoteHandle mine = PublishWindow(own);
    ASSERT_NE(mine, 0u);
    EXPECT_EQ(PublishWindow(own), mine);
    EXPECT_EQ(PublishedWindow(mine), own);
    EXPECT_EQ(SendRemoteCopyData(h, mine, 0, "Frage?", 7, &ok), 1055);
    EXPECT_TRUE(ok);
    EXPECT_EQ(g_answers, 1);

    // Blocks of every size arrive whole, with a zero after them.
    EXPECT_EQ(SendRemoteCopyData(h, mine, 3, "abc", 3, &ok), 33);
    EXPECT_EQ(SendRemoteCopyData(h, mine, 0, nullptr, 0, &ok), 100);
    const std::string big(1 << 20, 'x');  // 1 MB without a terminating zero
    EXPECT_EQ(SendRemoteCopyData(h, mine, 0, big.data(), static_cast<uint32_t>(big.size()), &ok), 10 << 20);
    EXPECT_TRUE(ok);
    EXPECT_EQ(SendRemoteCopyData(h, mine, 0, big.data(), MaxCopyDataSize + 1, &ok), 0);  // refused before sending
    EXPECT_FALSE(ok);

    // Garbage and silence on the socket are dropped; the window is still served.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = RemoteSocketFolder() + "/w" + std::to_string(h) + ".sock";
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // No frame, an unknown kind, a block longer than allowed for another number.
    std::string unknownKind = "VWM1\x09" + std::string(35, 'z');
    std::string tooLong = "VWM1\x03" + std::string(31, '\0') + "\xFF\xFF\xFF\xFF";
    for (const std::string& j : {std::string(40, '#'), unknownKind, tooLong}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_GT(write(fd, j.data(), j.size()), 0);
        close(fd);
    }
    const int silent = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(SendRemoteMessage(h, MsgAdd, 1, 1, &ok), 3);
    EXPECT_TRUE(ok);
    close(silent);

    EXPECT_TRUE(PostRemoteMessage(h, MsgQuit, 0, 0));
    EXPECT_EQ(peer.Wait(), 0);
    // Its socket is gone with it: nobody serves the number any more.
    EXPECT_FALSE(PostRemoteMessage(h, MsgTeSu, 7, -9));
    EXPECT_EQ(SendRemoteMessage(h, MsgAdd, 1, 1, &ok), 0);
    EXPECT_FALSE(ok);
    UnpublishWindow(own);
    EXPECT_EQ(PublishedWindow(mine), nullptr);
}

TEST_F(PublishedWindows, DeadPeersDoNotHang) {
    bool ok = true;
    // A number nobody ever published, and a socket file left by a killed program.
    EXPECT_FALSE(PostRemoteMessage(0x7FFFFF01u, MsgTeSu, 0, 0));
    {
        ForkedChild peer(Peer);
        ASSERT_EQ(peer.Receive(), 'R');
        const TRemoteHandle h = PeerHandle();
        // Killed while the sender waits for its answer.
        EXPECT_EQ(SendRemoteMessage(h, MsgDie, 0, 0, &ok), 0);
        EXPECT_FALSE(ok);
        EXPECT_EQ(peer.Wait(), -1);
        const std::string path = RemoteSocketFolder() + "/w" + std::to_string(h) + ".sock";
        EXPECT_EQ(access(path.c_str(), F_OK), 0);  // left behind
        EXPECT_FALSE(PostRemoteMessage(h, MsgTeSu, 0, 0));
        EXPECT_NE(access(path.c_str(), F_OK), 0);  // removed by the refused connection
    }
    {
        // A peer that does not answer within the time given.
        ForkedChild stuck([](const Channel& c) {
            g_channel = &c;
            WNDCLASS wc;
            wc.lpfnWndProc = PeerProc;
            wc.lpszClassName = "TfrmStuck";
            RegisterClass(wc);
            HWND hwnd = CreateWindow("TfrmStuck", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            platform::rtl::TRegistryIniFile("Software\\Tamberon")
                .WriteInteger("Lumetra 3.0", "Handle", static_cast<int>(PublishWindow(hwnd)));
            c.Send('R');
            c.Receive();  // never serves; ends when the test closes the pipe
            return 0;
        });
        ASSERT_EQ(stuck.Receive(), 'R');
        EXPECT_EQ(SendRemoteMessage(PeerHandle(), MsgAdd, 1, 1, &ok, 200), 0);
        EXPECT_FALSE(ok);
    }
}

TEST_F(PublishedWindows, TheQtEventLoopServesPublishedWindows) {
    // The planning program sends and posts; this program only runs its Qt loop.
    ForkedChild peer([](const Channel& c) {
        c.Receive();  // the number is published
        const TRemoteHandle target = PeerHandle();
        bool ok = false;
        const LRESULT r = SendRemoteMessage(target, MsgAnswerOk, 0, 0, &ok);
        const bool posted = PostRemoteMessage(target, MsgQuit, 0, 0);
        return ok && r == 55 && posted ? 0 : 1;
    });
    int argc = 1;
    char name[] = "publishedwindow_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    InstallQtMessagePump();
    InstallQtRemotePump();
    static bool quit = false;
    WNDCLASS wc;
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == MsgAnswerOk) return 55;
        if (msg == MsgQuit) {
            quit = true;
            QCoreApplication::quit();
            return 0;
        }
        return DefWindowProc(hwnd, msg, wp, lp);
    };
    wc.lpszClassName = "TfrmQtServed";
    RegisterClass(wc);
    HWND hwnd = CreateWindow("TfrmQtServed", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    const TRemoteHandle h = PublishWindow(hwnd);
    ASSERT_NE(h, 0u);
    platform::rtl::TRegistryIniFile("Software\\Tamberon").WriteInteger("Lumetra 3.0", "Handle", static_cast<int>(h));
    peer.Send('g');
    QTimer::singleShot(20000, [] { QCoreApplication::quit(); });  // a safety net only
    QCoreApplication::exec();
    EXPECT_TRUE(quit);
    EXPECT_EQ(peer.Wait(), 0);
    UnpublishWindow(hwnd);
    DestroyWindow(hwnd);
}
