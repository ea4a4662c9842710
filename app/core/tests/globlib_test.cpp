/*
 * Programs find each other's windows through a handle stored in the registry, and these tests
 * check who may rely on it. WriteProgramHandle stores the program's own handle and folder,
 * ReadLumetraHandle reads the other program's handle, and ClearStaleProgramHandle removes one left
 * behind. A stored number counts as a handle only while a published window answers to it;
 * otherwise it is treated as 0. The registry is a file in a scratch folder, chosen by an
 * environment variable that SetUp sets.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/core/einstellungen.h"
#include "app/core/globlib.h"
#include "app/core/tambelib.h"
#include "platform/os/tests/forkchild.h"
#include "platform/os/tests/scratchdir.h"
#include "platform/rtl/registry.h"
#include "platform/win/publishedwindow.h"
#include "platform/win/window.h"

using namespace app;
using platform::rtl::TRegistryIniFile;
using testing_support::ScratchDir;

namespace {

class HandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the tests away from the user's real store. The variable is looked up at each
        // access, which lets a test redirect it midway and lets a forked child share the same
        // file.
        setenv("VENDARO_USER_REGISTRY", (dir / "HKCU.reg").c_str(), 1);
        platform::rtl::SetRegistryFile(platform::rtl::TRootKey::HKEY_CURRENT_USER, "");
    }
    void TearDown() override { unsetenv("VENDARO_USER_REGISTRY"); }

    static platform::win::HWND NewWindow() {
        // A window class can be registered once per process under one name, while the tests ask
        // for several windows.
        static bool registered = false;
        if (!registered) {
            platform::win::WNDCLASS wc;
            wc.lpfnWndProc = platform::win::DefWindowProc;
            wc.lpszClassName = "TfrmLumetraTest";
            platform::win::RegisterClass(wc);
            registered = true;
        }
        return platform::win::CreateWindow("TfrmLumetraTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                           nullptr);
    }

    TRegistryIniFile reg{MakerKey};
    ScratchDir dir;
};

TEST_F(HandleTest, WriteProgramHandleKeepsThePathAfterClose) {
    WriteProgramHandle(4711);
    const std::string exePath = ExpandPath("%APPL%\\", "");
    EXPECT_EQ(reg.ReadString("Vendaro 2.0", "EXEPath", "?"), exePath);
    EXPECT_FALSE(exePath.empty());
    EXPECT_EQ(exePath.find('%'), std::string::npos);
    // The folder ends in a separator, so a reader can append a file name directly.
    EXPECT_TRUE(exePath.back() == '\\' || exePath.back() == '/');
    EXPECT_EQ(reg.ReadInteger("Vendaro 2.0", "Handle", -1), 4711);
    // The value is an integer in the store, not a text.
    const auto raw = platform::rtl::TRegistryStore(platform::rtl::TRootKey::HKEY_CURRENT_USER)
                         .ReadValue("Software\\Tamberon\\Vendaro 2.0", "Handle");
    // Fatal, because the next line looks into the value.
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, platform::rtl::TRegDataType::rdInteger);

    // 0 means that the program is not running. The folder stays, so it can still be found while
    // closed.
    WriteProgramHandle(0);
    EXPECT_EQ(reg.ReadInteger("Vendaro 2.0", "Handle", -1), 0);
    EXPECT_EQ(reg.ReadString("Vendaro 2.0", "EXEPath", "?"), exePath);
}

TEST_F(HandleTest, WriteProgramHandleReportsNothingWhenTheStoreCannotBeWritten) {
    // A file where the store's folder should be: refused also for root.
    std::ofstream(dir / "plain") << "x";
    setenv("VENDARO_USER_REGISTRY", (dir / "plain/HKCU.reg").c_str(), 1);
    // A failed write is swallowed: the program has to start even if it cannot announce itself.
    EXPECT_NO_THROW(WriteProgramHandle(5));
    // -1 is the default passed in, so nothing was stored.
    EXPECT_EQ(reg.ReadInteger("Vendaro 2.0", "Handle", -1), -1);
}

TEST_F(HandleTest, ReadLumetraHandleGivesOnlyAServedHandle) {
    platform::win::HWND hwnd = NewWindow();
    const platform::win::TRemoteHandle live = platform::win::PublishWindow(hwnd);
    // 0 stands for "no handle", so the cases below would mean nothing with it.
    ASSERT_NE(live, 0u);

    // A number counts whether it is stored as an integer or as text. "abc", a missing value, 0 and
    // a number without a window behind it all give 0.
    const struct {
        const char* name;
        std::function<void()> write;
        int32_t expected;
    } cases[] = {
        {"missing", [] {}, 0},
        {"served", [&] { reg.WriteInteger("Lumetra 3.0", "Handle", static_cast<int32_t>(live)); },
         static_cast<int32_t>(live)},
        {"served, as text", [&] { reg.WriteString("Lumetra 3.0", "Handle", std::to_string(live)); },
         static_cast<int32_t>(live)},
        {"no number", [&] { reg.WriteString("Lumetra 3.0", "Handle", "abc"); }, 0},
        {"nobody serves it", [&] { reg.WriteInteger("Lumetra 3.0", "Handle", 987654); }, 0},
        {"zero", [&] { reg.WriteInteger("Lumetra 3.0", "Handle", 0); }, 0},
    };
    for (const auto& c : cases) {
        // Clears what the case before has stored, so "missing" and the change of type start from
        // nothing.
        reg.EraseSection("Lumetra 3.0");
        c.write();
        // A value that no case expects, so the check below shows that the global is written even
        // when the result is 0.
        LumetraHandle = -1;
        EXPECT_EQ(ReadLumetraHandle(), c.expected) << c.name;
        EXPECT_EQ(LumetraHandle, c.expected) << c.name;
    }

    // The program ends without writing 0: its handle reads as 0 at once.
    reg.WriteInteger("Lumetra 3.0", "Handle", static_cast<int32_t>(live));
    // The stored number stays in the registry; it is the missing window behind it that makes the
    // handle read as 0.
    platform::win::UnpublishWindow(hwnd);
    EXPECT_EQ(ReadLumetraHandle(), 0);
    platform::win::DestroyWindow(hwnd);
}

TEST_F(HandleTest, AHandleOfAProgramThatCrashedReadsAsZero) {
    // A second process is needed, since a window of a killed program cannot be shown within one.
    // The letters sent over the channel set the order: the child reports "R" once its handle is
    // stored, then waits until the parent has read it as live.
    testing_support::ForkedChild peer([](const testing_support::Channel& c) {
        const platform::win::TRemoteHandle h = platform::win::PublishWindow(NewWindow());
        TRegistryIniFile(MakerKey).WriteInteger("Lumetra 3.0", "Handle", static_cast<int32_t>(h));
        c.Send('R');
        c.Receive();
        ::kill(::getpid(), SIGKILL);  // no clean-up of any kind
        return 0;
    });
    // Waits until the child has published and stored its handle; reading earlier could find
    // nothing.
    ASSERT_EQ(peer.Receive(), 'R');
    const int32_t published = reg.ReadInteger("Lumetra 3.0", "Handle", 0);
    EXPECT_NE(published, 0);
    // While the child lives, its handle is accepted across the process border.
    EXPECT_EQ(ReadLumetraHandle(), published);
    peer.Send('x');
    // -1 tells that the child was ended by a signal and did not return. Waiting also makes sure it
    // is gone before the handle is read again.
    EXPECT_EQ(peer.Wait(), -1);
    EXPECT_EQ(ReadLumetraHandle(), 0);
}

TEST_F(HandleTest, ClearStaleProgramHandleClearsOnlyAHandleNobodyServes) {
    // A number no window answers to, as a crashed run would leave behind.
    WriteProgramHandle(987655);
    const std::string exePath = reg.ReadString("Vendaro 2.0", "EXEPath", "?");
    ClearStaleProgramHandle();
    EXPECT_EQ(reg.ReadInteger("Vendaro 2.0", "Handle", -1), 0);
    // Just the handle is cleared; the folder stays as it was.
    EXPECT_EQ(reg.ReadString("Vendaro 2.0", "EXEPath", "?"), exePath);

    platform::win::HWND hwnd = NewWindow();
    const auto live = static_cast<int32_t>(platform::win::PublishWindow(hwnd));
    WriteProgramHandle(live);
    ClearStaleProgramHandle();
    // A handle with a live window is left alone, so a second start cannot cut off an instance that
    // is still running.
    EXPECT_EQ(reg.ReadInteger("Vendaro 2.0", "Handle", -1), live);
    platform::win::UnpublishWindow(hwnd);
    platform::win::DestroyWindow(hwnd);
}

}  // namespace
