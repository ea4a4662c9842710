// The private temporary folder and temporary files.
#include "platform/os/tempdir.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/os/file.h"
#include "platform/os/lasterror.h"
#include "scratchdir.h"
#include "platform/os/sysinfo.h"

using namespace platform::os;
using testing_support::ScratchDir;

namespace {

// Each test works under a root of its own. The root set by SetTempRoot outlives the fixture, so
// TearDown sets it anew before the destructor of root removes the folder.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override { SetTempRoot(root.Path()); }
    void TearDown() override { SetTempRoot({}); }
    ScratchDir root;
};

// A path that lstat can't read gives 0, which is neither a directory nor has permission bits, so
// the checks on a missing folder or file fail instead of passing by chance.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode;
}

TEST_F(TempFolder, IsPrivateAndOwnedByTheUser) {
    const std::string folder = GetTempDirectoryName();
    EXPECT_EQ(folder, root / ("vendaro2-" + std::to_string(geteuid())) + "/");
    const mode_t mode = ModeOf(folder);
    EXPECT_TRUE(S_ISDIR(mode));
    EXPECT_EQ(mode & 0777, 0700u);
    // A second call finds the folder already there and must settle on the same one.
    EXPECT_EQ(GetTempDirectoryName(), folder);
}

TEST_F(TempFolder, AnOpenFolderOfTheUserIsNarrowed) {
    const std::string named = root / ("vendaro2-" + std::to_string(geteuid()));
    ASSERT_EQ(mkdir(named.c_str(), 0777), 0);
    // The umask cuts the mode given to mkdir, for example 0777 to 0755 under 022; chmod sets all
    // the bits.
    ASSERT_EQ(chmod(named.c_str(), 0777), 0);
    EXPECT_EQ(GetTempDirectoryName(), named + "/");
    EXPECT_EQ(ModeOf(named) & 0777, 0700u);
}

TEST_F(TempFolder, AFolderThatIsNotOursIsNotUsed) {
    const std::string named = root / ("vendaro2-" + std::to_string(geteuid()));
    // A symbolic link planted under the usual name.
    ASSERT_EQ(symlink(root.Path().c_str(), named.c_str()), 0);
    const std::string folder = GetTempDirectoryName();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder, named + "/");
    // rfind with position 0 looks only at the start, so this is a prefix test: the usual name, a
    // dash, then an ending left open here.
    EXPECT_EQ(folder.rfind(named + "-", 0), 0u);
    EXPECT_EQ(ModeOf(folder) & 0777, 0700u);
    EXPECT_TRUE(S_ISDIR(ModeOf(folder)));
    // Giving a folder to another user takes root's rights, so other users skip this part.
    if (geteuid() == 0) {
        // A real folder of another user.
        const std::string other = root / "other";
        // A second root is needed, as the link still holds the usual name under the first.
        SetTempRoot(other);
        ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
        const std::string otherNamed = other + "/vendaro2-" + std::to_string(geteuid());
        // The mode is already the private one, so only the owner can be the reason to turn this
        // folder down.
        ASSERT_EQ(mkdir(otherNamed.c_str(), 0700), 0);
        ASSERT_EQ(chown(otherNamed.c_str(), 65534, 65534), 0);
        const std::string f2 = GetTempDirectoryName();
        EXPECT_EQ(f2.rfind(otherNamed + "-", 0), 0u);
    }
}

TEST_F(TempFolder, ARemovedFolderIsMadeAgain) {
    const std::string folder = GetTempDirectoryName();
    // rmdir takes only an empty folder, so this also shows that the first call left nothing
    // inside.
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    EXPECT_EQ(GetTempDirectoryName(), folder);
    EXPECT_TRUE(S_ISDIR(ModeOf(folder)));
}

TEST_F(TempFolder, TemporaryFilesGetFreshPrivateNames) {
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string path;
        File f = CreateTempFile("srt", ".TMP", &path);
        ASSERT_TRUE(f);
        EXPECT_EQ(path.rfind(GetTempDirectoryName() + "srt", 0), 0u);
        EXPECT_EQ(path.substr(path.size() - 4), ".TMP");
        EXPECT_EQ(ModeOf(path) & 0777, 0600u);
        names.insert(path);
    }
    // The set drops repeats: 20 entries mean that no name came twice.
    EXPECT_EQ(names.size(), 20u);
    std::string path;
    {
        // The file lasts as long as f: it is there inside the block and gone once f is destroyed
        // at the closing brace.
        File f = CreateTempFile("del", "", &path, true);
        ASSERT_TRUE(f);
        EXPECT_TRUE(DiskFileExists(path));
    }
    EXPECT_FALSE(DiskFileExists(path));
}

TEST(SysInfo, HostProcessAndThread) {
    const std::string name = GetLocalComputerName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name.find('.'), std::string::npos);
    for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z');
    EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(GetCurrentThreadId(), static_cast<uint32_t>(getpid()));  // the main thread
    EXPECT_GT(GetOSVersion().major, 0);
}

// The thread's id is noted once per thread, and noted anew in a forked child
// (whose one thread has an id of its own).
TEST(SysInfo, TheThreadIdIsEachThreadsOwnAlsoAfterAFork) {
    const uint32_t main = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), main);
    uint32_t other = 0, otherSystem = 0;
    std::thread([&] {
        other = GetCurrentThreadId();
        otherSystem = static_cast<uint32_t>(syscall(SYS_gettid));
    }).join();
    // Both ids are plain variables; join has ended the thread, so reading them here is no race.
    EXPECT_EQ(other, otherSystem);
    EXPECT_NE(other, main);
    for (int round = 0; round < 2; ++round) {
        // The child starts with a copy of the parent's memory, including an id noted there, which
        // would be wrong for the child's thread.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool own = GetCurrentThreadId() == static_cast<uint32_t>(getpid()) &&
                             GetCurrentThreadId() == static_cast<uint32_t>(syscall(SYS_gettid));
            // The exit code carries the result, since a failed expectation in the child would not
            // reach the parent. _exit also skips the exit handlers and buffered output copied from
            // the parent.
            _exit(own ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    }
    EXPECT_EQ(GetCurrentThreadId(), main);
}

}  // namespace
