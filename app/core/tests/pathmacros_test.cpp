#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/core/tambelib.h"
#include "platform/os/tests/scratchdir.h"

using namespace app;
using testing_support::ScratchDir;

namespace {

// Folders of a made-up installation: the program below the Windows folder's
// sibling, the system folder below the Windows folder.
TSystemFolders Folders() {
    TSystemFolders f;
    f.programFile = "/opt/Tambe/Vendaro2/Vendaro2";
    f.win = "/home/u/.local/share/vendaro/windows";
    f.winsys = "/home/u/.local/share/vendaro/windows/system32";
    f.temp = "/tmp/vendaro2-1000";
    f.localset = "/home/u/.config";
    f.localapp = "/home/u/.local/share";
    return f;
}

class PathMacros : public ::testing::Test {
protected:
    void SetUp() override { previous = SetSystemFolders(Folders()); }
    void TearDown() override { SetSystemFolders(previous); }
    TSystemFolders previous;
};

}  // namespace

TEST_F(PathMacros, ExpandPath) {
    struct Case {
        const char* path;
        const char* file;
        const char* expected;
    } cases[] = {
        {"%APPL%\\DATA", "", "/opt/Tambe/Vendaro2\\DATA\\"},
        {"%APPL%\\", "VENDARO2.SET", "/opt/Tambe/Vendaro2\\VENDARO2.SET"},
        {"%LOCALSET%\\Vendaro2", "VENDARO2.INI", "/home/u/.config\\Vendaro2\\VENDARO2.INI"},
        {"%temp%", "", "/tmp/vendaro2-1000\\"},                          // macros are case-blind
        {"", "%APPLINI%", "Vendaro2.INI"},                              // an empty folder gets no delimiter
        {"%APPL%", "%applini%", "/opt/Tambe/Vendaro2\\Vendaro2.INI"},
        {"%WINSYS%\\x", "", "/home/u/.local/share/vendaro/windows/system32\\x\\"},  // tried before "%WIN%"
        {"%WIN%", "", "/home/u/.local/share/vendaro/windows\\"},
        {"%LOCALAPP%\\A", "", "/home/u/.local/share\\A\\"},
        {"%APPL%\\a\\%appl%\\b", "", "/opt/Tambe/Vendaro2\\a\\/opt/Tambe/Vendaro2\\b\\"},  // every occurrence
        {"%APPL%\\%TEMP%", "", "/opt/Tambe/Vendaro2\\%TEMP%\\"},        // only the first macro of the order
        {"/data/plain", "", "/data/plain\\"},
        {"/data/plain/", "f.txt", "/data/plain/f.txt"},                 // a delimiter at the end is kept
        {"D:\\x\\", "sub\\dir\\name.dat", "D:\\x\\name.dat"},          // only the file name's name part
        {"%UNKNOWN%", "", "%UNKNOWN%\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " + " + c.file);
        EXPECT_EQ(ExpandPath(c.path, c.file), c.expected);
    }
}

TEST_F(PathMacros, CompressPath) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/opt/Tambe/Vendaro2\\DATA\\", "%APPL%\\DATA\\"},
        {"/OPT/tambe/VENDARO2\\SYSDATA\\", "%APPL%\\SYSDATA\\"},      // case-blind
        {"/home/u/.local/share/vendaro/windows/system32\\x\\", "%WIN%/system32\\x\\"},  // "%WIN%" first
        {"/home/u/.local/share/vendaro/windows\\DATA\\", "%WIN%\\DATA\\"},
        {"/tmp/vendaro2-1000/a", "%TEMP%/a"},
        {"/home/u/.config\\Vendaro2\\", "%LOCALSET%\\Vendaro2\\"},
        {"/home/u/.local/share/other", "%LOCALAPP%/other"},
        {"/srv/daten\\", "/srv/daten\\"},                              // no known folder: unchanged
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CompressPath(c.path), c.expected);
    }
    // A program installed below the Windows folder is still written with "%WIN%".
    TSystemFolders f = Folders();
    f.programFile = f.win + "/Vendaro2/Vendaro2";
    SetSystemFolders(f);
    EXPECT_EQ(CompressPath(f.win + "/Vendaro2\\DATA\\"), "%WIN%/Vendaro2\\DATA\\");
    // A folder that is unknown (empty) or only "/" never matches.
    f = Folders();
    f.localapp = "/";
    f.temp = "";
    SetSystemFolders(f);
    EXPECT_EQ(CompressPath("/srv/x"), "/srv/x");
}

TEST_F(PathMacros, ExpandedPathsCompressBack) {
    for (const char* path : {"%APPL%\\DATA\\", "%LOCALSET%\\Vendaro2\\", "%WIN%\\A\\", "%TEMP%\\"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CompressPath(ExpandPath(path, "")), path);
    }
}

TEST(SystemHelpers, DirUsableAndLocalSetDir) {
    ScratchDir dir;
    mkdir((dir / "Daten").c_str(), 0755);
    std::ofstream(dir / "file.txt") << "x";
    struct Case {
        std::string path;
        bool usable;
    } cases[] = {
        {dir.Path(), true},
        {dir.Path() + "\\DATEN\\", true},        // found without regard to case
        {dir / "missing", false},
        {dir / "file.txt", false},
        {"relative\\path", false},               // no drive part
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DirUsable(c.path), c.usable);
    }

    TSystemFolders f;
    f.programFile = dir / "Vendaro2";
    f.localset = dir / "config";
    f.temp = dir / "tmp";
    const TSystemFolders previous = SetSystemFolders(f);
    EXPECT_EQ(GetLocalSetDir(), dir.Path() + "/config\\Vendaro2\\");
    EXPECT_TRUE(DirUsable(dir / "config/Vendaro2"));
    if (geteuid() != 0) {
        // A settings folder that cannot be made: the temporary folder itself.
        f.localset = dir / "locked/config";
        mkdir((dir / "locked").c_str(), 0500);
        SetSystemFolders(f);
        EXPECT_EQ(GetLocalSetDir(), dir.Path() + "/tmp\\");
    }
    f.commonDesktop = dir / "Desktop";
    SetSystemFolders(f);
    mkdir((dir / "tmp").c_str(), 0700);
    EXPECT_EQ(GetCommonDesktopDir(), dir.Path() + "/tmp\\");  // no desktop folder: the temporary one
    mkdir((dir / "Desktop").c_str(), 0755);
    EXPECT_EQ(GetCommonDesktopDir(), dir.Path() + "/Desktop\\");
    SetSystemFolders(previous);
}

TEST(SystemHelpers, ComputerNameAndVersion) {
    const std::string name = GetComputerNameStr();
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name.find('.'), std::string::npos);
    EXPECT_EQ(GetVersionInfoValue(0), 2);
    for (int selector : {4, 5, 6, 7}) {
        const int v = GetVersionInfoValue(selector);
        EXPECT_TRUE(v == 0 || v == 1) << selector;
    }
    EXPECT_EQ(GetVersionInfoValue(8), -1);
    EXPECT_EQ(GetVersionInfoValue(-1), -1);
}

TEST(SystemHelpers, CountBitmapColors) {
    platform::gfx::Dib eight(4, 4, 8);
    EXPECT_EQ(CountBitmapColors(eight.View()), 0);
    platform::gfx::Dib rgb(5, 3, 24);  // rows padded to 16 bytes
    EXPECT_EQ(CountBitmapColors(rgb.View()), 1);  // all black
    const uint8_t colours[][3] = {{1, 2, 3}, {3, 2, 1}, {1, 2, 3}, {255, 255, 255}};
    for (int i = 0; i < 4; ++i) std::copy(colours[i], colours[i] + 3, rgb.Row(1) + 3 * i);
    EXPECT_EQ(CountBitmapColors(rgb.View()), 4);  // black, three others, one repeated
}
