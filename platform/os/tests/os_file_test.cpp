// Files: transfers, positions, cutting, creation modes, read-only access,
// delete-on-close, rename without replacing, attributes.
#include "platform/os/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "forkchild.h"
#include "platform/os/lasterror.h"
#include "platform/os/nativefile.h"
#include "platform/os/oserror.h"
#include "scratchdir.h"

using namespace platform::os;
using testing_support::Channel;
using testing_support::ForkedChild;
using testing_support::ScratchDir;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces earlier content. The stream closes on return, so the bytes are in the file before the
// test's next step.
void Spit(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

TEST(Files, TransfersMoveTheOnePositionAndCutsWorkAtIt) {
    ScratchDir dir;
    File f = File::Create(dir / "A.DAT");
    ASSERT_TRUE(f);
    EXPECT_EQ(f.Write("hello world", 11), 11);
    EXPECT_EQ(f.Position(), 11);
    EXPECT_EQ(f.Seek(6, SeekOrigin::Begin), 6);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 16), 5);  // short at the end
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(f.Read(buf, 4), 0);
    // The end is at 11, so -5 leads to 6, and one back from there to 5.
    EXPECT_EQ(f.Seek(-5, SeekOrigin::End), 6);
    EXPECT_EQ(f.Seek(-1, SeekOrigin::Current), 5);
    // 5 - 6 would be before the start: the call fails and the position stays at 5, where the cut
    // below then falls.
    EXPECT_EQ(f.Seek(-6, SeekOrigin::Current), -1);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(f.Position(), 5);
    EXPECT_TRUE(f.Truncate());
    EXPECT_EQ(f.Size(), 5);
    EXPECT_EQ(f.Seek(100, SeekOrigin::Begin), 100);
    EXPECT_TRUE(f.Truncate());  // extends with zeros
    EXPECT_EQ(f.Size(), 100);
    // Offsets 5 to 7 held " wo" before the cut; zeros here show that growing the file does not
    // bring old bytes back.
    EXPECT_EQ(f.ReadAt(5, buf, 3), 3);
    EXPECT_EQ(std::memcmp(buf, "\0\0\0", 3), 0);
    EXPECT_EQ(f.WriteAt(1, "EL", 2), 2);
    // Still 100 from the last Seek: ReadAt and WriteAt use their own offset and leave the position
    // alone.
    EXPECT_EQ(f.Position(), 100);
    EXPECT_TRUE(f.Flush());
    f.Close();
    EXPECT_EQ(Slurp(dir / "A.DAT").substr(0, 5), "hELlo");
}

// A missing file in an existing folder and a missing folder on the way give different numbers,
// although errno is ENOENT for both. Opening a directory as a file counts as denied access.
TEST(Files, OpenFailuresCarryWindowsNumbers) {
    ScratchDir dir;
    EXPECT_FALSE(File::Open(dir / "MISSING.DAT", Access::Read, Share::Shared).IsValid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(File::Open(dir / "NO/SUCH/A.DAT", Access::Read, Share::Shared).IsValid());
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(File::Open(dir.Path(), Access::Read, Share::Shared).IsValid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(File::Create(dir / "NO/A.DAT").IsValid());
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Files, DescriptorsAreClosedOnExec) {
    ScratchDir dir;
    File f = File::Create(dir / "A.DAT");
    ASSERT_TRUE(f);
    EXPECT_NE(fcntl(f.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(Files, CreateNewNeverTouchesAnExistingFile) {
    ScratchDir dir;
    Spit(dir / "A.TMP", "keep");
    // The name differs from the existing file in case alone and must still count as taken.
    EXPECT_FALSE(File::CreateNew(dir / "a.tmp").IsValid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Slurp(dir / "A.TMP"), "keep");
    File f = File::CreateNew(dir / "B.TMP", Share::Exclusive, true);
    ASSERT_TRUE(f);
    struct stat st;
    ASSERT_EQ(stat((dir / "B.TMP").c_str(), &st), 0);
    // The true passed as third argument asks for a file with rights for its owner alone;
    // CreateTempFile passes the same.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Files, CreateCutsAnExistingFile) {
    ScratchDir dir;
    Spit(dir / "A.DAT", "old content");
    File f = File::Create(dir / "a.dat");  // same file, other case
    ASSERT_TRUE(f);
    EXPECT_EQ(f.Size(), 0);
    // The path tells the spelling found on disk, not the one asked for.
    EXPECT_EQ(f.Path().Bytes(), dir / "A.DAT");
}

TEST(Files, ReadOnlyAccessRefusesChanges) {
    ScratchDir dir;
    Spit(dir / "A.DAT", "abc");
    File f = File::Open(dir / "A.DAT", Access::Read, Share::Shared);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f.CanWrite());
    // A refused write returns -1, which differs from a write of zero bytes.
    EXPECT_EQ(f.Write("x", 1), -1);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(f.Truncate());
    EXPECT_EQ(Slurp(dir / "A.DAT"), "abc");
}

TEST(Files, ReadOnlyAttributeFollowsTheWriteBits) {
    ScratchDir dir;
    Spit(dir / "A.DAT", "abc");
    EXPECT_EQ(GetFileAttributeFlags(dir / "A.DAT") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(SetFileReadOnly(dir / "A.DAT", true));
    EXPECT_NE(GetFileAttributeFlags(dir / "A.DAT") & FILE_ATTRIBUTE_READONLY, 0u);
    // The attribute refuses writing and re-creating, whoever the user is.
    EXPECT_FALSE(File::Open(dir / "A.DAT", Access::ReadWrite, Share::Shared).IsValid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(File::Create(dir / "A.DAT").IsValid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Slurp(dir / "A.DAT"), "abc");
    EXPECT_TRUE(File::Open(dir / "A.DAT", Access::Read, Share::Exclusive).IsValid());
    EXPECT_NE(GetFileAttributeFlags(dir.Path()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // This value has all bits set, so testing a single flag on it would seem to succeed. Compare
    // with it before looking at flags.
    EXPECT_EQ(GetFileAttributeFlags(dir / "NONE"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(SetFileReadOnly(dir / "A.DAT", false));
    EXPECT_EQ(GetFileAttributeFlags(dir / "A.DAT") & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(Files, AFileTheUserMayNotWriteOpensForReadingOnly) {
    ScratchDir dir;
    // Lets the ordinary user of the child process below pass through the folder; the file's 0644
    // then allows that user to read but not write.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    Spit(dir / "A.DAT", "abc");
    ASSERT_EQ(chmod((dir / "A.DAT").c_str(), 0644), 0);
    const std::string path = dir / "A.DAT";
    // Returns 0 on success or the number of the failed step, because a failed expectation inside a
    // forked child would not reach the parent's test result. An exit code does.
    auto attempt = [path]() {
        File rw = File::Open(path, Access::ReadWrite, Share::Shared);
        if (rw || GetLastError() != ERROR_ACCESS_DENIED) return 1;
        File ro = File::Open(path, Access::Read, Share::Shared);
        if (!ro) return 2;
        char c = 0;
        return ro.Read(&c, 1) == 1 && c == 'a' ? 0 : 3;
    };
    if (geteuid() == 0) {
        // Root may write anything: try it as an ordinary user.
        ForkedChild child([&](const Channel&) {
            // The group goes first: after setuid the process no longer has the right to change it.
            if (setgid(65534) != 0 || setuid(65534) != 0) return 9;
            return attempt();
        });
        EXPECT_EQ(child.Wait(), 0);
    } else {
        // The user owns the file here, so the owner's write bit must go for the write to be
        // refused.
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        EXPECT_EQ(attempt(), 0);
    }
}

TEST(Files, DeleteOnCloseRemovesTheFile) {
    ScratchDir dir;
    Spit(dir / "T.TMP", "x");
    File f = File::Open(dir / "T.TMP", Access::ReadWrite, Share::Exclusive, true);
    ASSERT_TRUE(f);
    EXPECT_TRUE(DiskFileExists(dir / "T.TMP"));
    {
        // The duty to delete moves with the descriptor: f is left invalid, and the file goes when
        // moved is destroyed at the end of the block.
        File moved = std::move(f);
        EXPECT_FALSE(f.IsValid());
    }
    EXPECT_FALSE(DiskFileExists(dir / "T.TMP"));
}

TEST(Files, RenameNeverReplaces) {
    ScratchDir dir;
    Spit(dir / "A.DAT", "a");
    Spit(dir / "B.DAT", "b");
    // The target matches B.DAT in another case, so it counts as existing and both files stay.
    EXPECT_FALSE(RenameDiskFile(dir / "A.DAT", dir / "b.dat"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Slurp(dir / "B.DAT"), "b");
    EXPECT_TRUE(RenameDiskFile(dir / "a.dat", dir / "C.DAT"));
    EXPECT_FALSE(DiskFileExists(dir / "A.DAT"));
    EXPECT_EQ(Slurp(dir / "C.DAT"), "a");
    // Changing only the case renames the file itself.
    EXPECT_TRUE(RenameDiskFile(dir / "C.DAT", dir / "c.dat"));
    EXPECT_EQ(Slurp(dir / "c.dat"), "a");
    EXPECT_FALSE(RenameDiskFile(dir / "NONE.DAT", dir / "D.DAT"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, DeleteAndDirectories) {
    ScratchDir dir;
    Spit(dir / "A.DAT", "a");
    EXPECT_TRUE(DeleteDiskFile(dir / "a.DAT"));
    EXPECT_FALSE(DeleteDiskFile(dir / "A.DAT"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Backslashes separate folders too, and all three levels are made in one call. The next line
    // finds them in lower case.
    EXPECT_TRUE(ForceDirectories(dir / "X\\Y\\Z"));
    EXPECT_TRUE(DirectoryExists(dir / "x/y/z"));
    EXPECT_FALSE(DeleteDiskFile(dir / "X"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The name exists, but as a directory, which does not count as a file.
    EXPECT_FALSE(DiskFileExists(dir / "X"));
    EXPECT_FALSE(CreateDirectory(dir / "X"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(RemoveDirectory(dir / "X"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    Spit(dir / "X/Y/Z/F.TXT", "f");
    EXPECT_TRUE(CopyDiskFile(dir / "X/Y/Z/F.TXT", dir / "G.TXT"));
    EXPECT_EQ(Slurp(dir / "G.TXT"), "f");
    // G.TXT exists from the first copy, and copying does not replace it.
    EXPECT_FALSE(CopyDiskFile(dir / "X/Y/Z/F.TXT", dir / "G.TXT"));
}

TEST(Files, FileAgeIsTheDosStampOfTheLastWrite) {
    ScratchDir dir;
    Spit(dir / "A.DAT", "a");
    struct tm tm = {};
    tm.tm_year = 2003 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 17;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 31;
    // Lets mktime find out whether summer time applied on that day, so the local hour stays 13.
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "A.DAT").c_str(), times, 0), 0);
    const int32_t age = GetFileAge(dir / "A.DAT");
    // The high half is the date: years since 1980 from bit 9, month from bit 5, then the day.
    // 2003-05-17 gives 23, 5 and 17, or 0x2EB1; tm_mon 4 is May, as it counts from 0.
    EXPECT_EQ(static_cast<uint32_t>(age) >> 16, ((2003u - 1980u) << 9) | (5u << 5) | 17u);
    // The low half is the time, with seconds in steps of two: 13:45:31 stores 15 and gives 0x6DAF,
    // so the odd second is lost.
    EXPECT_EQ(static_cast<uint32_t>(age) & 0xFFFF, (13u << 11) | (45u << 5) | 15u);
    EXPECT_EQ(GetFileAge(dir.Path()), -1);
    EXPECT_EQ(GetFileAge(dir / "NONE"), -1);
}

// A held folder looks at the files of the folder it was asked for: renamed,
// it is still that folder; a new folder of the old name is another one.
TEST(Files, AHeldFolderStaysTheFolderItWasAskedFor) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "A").c_str(), 0700), 0);
    Spit(dir / "A/T.JNL", "12345");
    NativeFolder held = NativeFolder::Of(dir / "A/T.JNL");
    ASSERT_TRUE(held.IsValid());
    EXPECT_EQ(held.FileSize("T.JNL"), 5);
    // -1 means no such file; an empty file gives 0, as the check after the next write shows.
    EXPECT_EQ(held.FileSize("U.JNL"), -1);
    Spit(dir / "A/U.JNL", "");
    EXPECT_EQ(held.FileSize("U.JNL"), 0);

    // Asked for again while it is the same folder: the same handle.
    EXPECT_EQ(NativeFolder::Of(dir / "A/X").FileSize("T.JNL"), 5);

    // Renamed by plain system calls, so the library is not told and must notice by itself that the
    // path "A" now leads to another folder. The sizes tell them apart: 5 bytes in the old one, 1
    // in the new.
    ASSERT_EQ(::rename((dir / "A").c_str(), (dir / "B").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "A").c_str(), 0700), 0);
    Spit(dir / "A/T.JNL", "1");
    EXPECT_EQ(held.FileSize("T.JNL"), 5);
    NativeFolder fresh = NativeFolder::Of(dir / "A/T.JNL");
    ASSERT_TRUE(fresh.IsValid());
    EXPECT_EQ(fresh.FileSize("T.JNL"), 1);
    // Asking by the new name reaches the old folder, which the held handle also still shows.
    EXPECT_EQ(NativeFolder::Of(dir / "B/T.JNL").FileSize("T.JNL"), 5);

    EXPECT_FALSE(NativeFolder::Of(dir / "missing/T.JNL").IsValid());
    // T.JNL is a file, so it cannot serve as the folder of "inner".
    EXPECT_FALSE(NativeFolder::Of(dir / "A/T.JNL/inner").IsValid());
}

}  // namespace
