// Byte-range locks and share modes, within one process and between processes.
#include "platform/os/locks.h"

#include <gtest/gtest.h>

#include "forkchild.h"
#include "platform/os/file.h"
#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"
#include "scratchdir.h"

using namespace platform::os;
using testing_support::Channel;
using testing_support::ForkedChild;
using testing_support::ScratchDir;

namespace {

std::string MakeFile(const ScratchDir& dir, const std::string& name) {
    const std::string path = dir / name;
    File f = File::Create(path);
    EXPECT_TRUE(f.IsValid());
    EXPECT_EQ(f.Write("0123456789", 10), 10);
    return path;
}

TEST(LocksInProcess, OverlapRefusedEvenOnTheSameFileAndUnlockNeedsTheExactRange) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.DAT");
    File a = File::Open(path, Access::ReadWrite, Share::Shared);
    File b = File::Open(path, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(a && b);

    EXPECT_TRUE(a.LockRange(10, 10));                      // bytes 10..19
    EXPECT_FALSE(a.LockRange(15, 10));                     // overlaps, same File
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(b.LockRange(19, 1));                      // last byte, other File
    EXPECT_FALSE(b.LockRange(5, 6));                       // first byte
    EXPECT_TRUE(b.LockRange(20, 1));                       // adjacent is free
    EXPECT_TRUE(b.LockRange(9, 1));

    EXPECT_FALSE(a.UnlockRange(10, 5));                    // not the exact range
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_FALSE(b.UnlockRange(10, 10));                   // another File's lock
    EXPECT_TRUE(a.UnlockRange(10, 10));
    EXPECT_FALSE(a.UnlockRange(10, 10));
    EXPECT_TRUE(a.LockRange(15, 5));
}

TEST(LocksInProcess, SharedLocksAreRefusedInsideTheProcessToo) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.IDX");
    File a = File::Open(path, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a.LockRange(ReadSlotLast, 1, LockKind::Shared));
    EXPECT_FALSE(a.LockRange(ReadSlotLast, 1, LockKind::Shared));
    EXPECT_FALSE(a.LockRange(WriteRegionOffset, WriteRegionLength));
}

TEST(LocksInProcess, InvalidRangesAndClosingReleases) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.DAT");
    File a = File::Open(path, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a.LockRange(0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(a.LockRange(ShareMarkerOffset - 1, 2));   // would reach the markers
    EXPECT_TRUE(a.LockRange(4294967295ull, 1));
    a.Close();
    File b = File::Open(path, Access::ReadWrite, Share::Shared);
    EXPECT_TRUE(b.LockRange(4294967295ull, 1));
    File closed;
    EXPECT_FALSE(closed.LockRange(0, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The child opens its own File on the path, follows commands and reports 'y'
// or 'n' for each attempt.
int LockServer(const Channel& ch, const std::string& path) {
    File f = File::Open(path, Access::ReadWrite, Share::Shared);
    if (!f) return 10;
    ch.Send('r');
    for (;;) {
        const char c = ch.Receive();
        bool ok = false;
        switch (c) {
            case 'L': ok = f.LockRange(100, 10); break;                              // exclusive 100..109
            case 'U': ok = f.UnlockRange(100, 10); break;
            case 'S': ok = f.LockRange(ReadSlotFirst + 7, 1, LockKind::Shared); break;  // a read slot
            case 's': ok = f.UnlockRange(ReadSlotFirst + 7, 1); break;
            case 'W': ok = f.LockRange(WriteRegionOffset, WriteRegionLength); break;
            case 'w': ok = f.UnlockRange(WriteRegionOffset, WriteRegionLength); break;
            default: return 0;
        }
        ch.Send(ok ? 'y' : 'n');
    }
}

TEST(LocksBetweenProcesses, ExclusiveRangesExcludeEachOther) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.DAT");
    File mine = File::Open(path, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(mine);
    ForkedChild child([&](const Channel& ch) { return LockServer(ch, path); });
    ASSERT_EQ(child.Receive(), 'r');

    child.Send('L');
    ASSERT_EQ(child.Receive(), 'y');
    EXPECT_FALSE(mine.LockRange(105, 1));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(mine.LockRange(105, 1, LockKind::Shared));
    EXPECT_TRUE(mine.LockRange(110, 1));

    child.Send('U');
    ASSERT_EQ(child.Receive(), 'y');
    EXPECT_TRUE(mine.LockRange(100, 5));
    child.Send('L');
    EXPECT_EQ(child.Receive(), 'n');
    EXPECT_TRUE(mine.UnlockRange(100, 5));
    child.Send('L');
    EXPECT_EQ(child.Receive(), 'y');
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
    // The child's locks went with it.
    EXPECT_TRUE(mine.LockRange(100, 10));
}

TEST(LocksBetweenProcesses, ReadSlotsAreSharedAndTheWriteRegionExcludesThem) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.IDX");
    File mine = File::Open(path, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(mine);
    ForkedChild child([&](const Channel& ch) { return LockServer(ch, path); });
    ASSERT_EQ(child.Receive(), 'r');

    // Both processes hold the same read slot.
    child.Send('S');
    ASSERT_EQ(child.Receive(), 'y');
    EXPECT_TRUE(mine.LockRange(ReadSlotFirst + 7, 1, LockKind::Shared));
    // A writer is kept out while any reader holds a slot ...
    EXPECT_TRUE(mine.UnlockRange(ReadSlotFirst + 7, 1));
    EXPECT_FALSE(mine.LockRange(WriteRegionOffset, WriteRegionLength));
    child.Send('s');
    ASSERT_EQ(child.Receive(), 'y');
    EXPECT_TRUE(mine.LockRange(WriteRegionOffset, WriteRegionLength));
    // ... and readers while a writer holds the region.
    child.Send('S');
    EXPECT_EQ(child.Receive(), 'n');
    child.Send('W');
    EXPECT_EQ(child.Receive(), 'n');
    EXPECT_TRUE(mine.UnlockRange(WriteRegionOffset, WriteRegionLength));
    child.Send('W');
    EXPECT_EQ(child.Receive(), 'y');
    EXPECT_FALSE(mine.LockRange(ReadSlotLast, 1, LockKind::Shared));
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
}

// Child: opens the file with the given share mode and access, reports, then
// waits for the end.
int HoldOpen(const Channel& ch, const std::string& path, Access access, Share share) {
    File f = File::Open(path, access, share);
    ch.Send(f ? 'y' : static_cast<char>('0' + GetLastError()));
    ch.Receive();
    return 0;
}

TEST(ShareModes, AnExclusiveOpenInOneProcessRefusesOpensInAnother) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.DAT");
    struct Case {
        Access childAccess;
        Share childShare;
        Access access;
        Share share;
        bool allowed;
    };
    const Case cases[] = {
        {Access::ReadWrite, Share::Exclusive, Access::ReadWrite, Share::Shared, false},
        {Access::ReadWrite, Share::Exclusive, Access::Read, Share::Shared, false},
        {Access::ReadWrite, Share::Exclusive, Access::ReadWrite, Share::Exclusive, false},
        {Access::ReadWrite, Share::Shared, Access::ReadWrite, Share::Exclusive, false},
        {Access::ReadWrite, Share::Shared, Access::Read, Share::Exclusive, false},
        {Access::ReadWrite, Share::Shared, Access::ReadWrite, Share::Shared, true},
        {Access::Read, Share::Shared, Access::Read, Share::Shared, true},
        // Exclusive opens without write access.
        {Access::Read, Share::Exclusive, Access::ReadWrite, Share::Shared, false},
        {Access::Read, Share::Exclusive, Access::Read, Share::Shared, false},
        {Access::Read, Share::Exclusive, Access::Read, Share::Exclusive, false},
        {Access::Read, Share::Shared, Access::Read, Share::Exclusive, false},
    };
    for (const Case& c : cases) {
        ForkedChild child([&](const Channel& ch) { return HoldOpen(ch, path, c.childAccess, c.childShare); });
        ASSERT_EQ(child.Receive(), 'y');
        File f = File::Open(path, c.access, c.share);
        EXPECT_EQ(f.IsValid(), c.allowed) << static_cast<int>(c.childShare) << static_cast<int>(c.share);
        if (!c.allowed) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
            EXPECT_EQ(OSErrorToEngineError(GetLastError()), 11013);
        }
        f.Close();
        child.Send('q');
        EXPECT_EQ(child.Wait(), 0);
    }
    // Nobody holds it now.
    EXPECT_TRUE(File::Open(path, Access::ReadWrite, Share::Exclusive).IsValid());
}

TEST(ShareModes, TheMarkersAlsoBindTwoFilesOfOneProcess) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.DAT");
    File a = File::Open(path, Access::ReadWrite, Share::Exclusive);
    ASSERT_TRUE(a);
    EXPECT_FALSE(File::Open(path, Access::Read, Share::Shared).IsValid());
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    a.Close();
    File b = File::Open(path, Access::ReadWrite, Share::Shared);
    EXPECT_TRUE(b);
    EXPECT_TRUE(File::Open(path, Access::Read, Share::Shared).IsValid());
}

TEST(ShareModes, CreateDeleteAndRenameRespectAnOpenElsewhere) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "HELD.DAT");
    ForkedChild child([&](const Channel& ch) { return HoldOpen(ch, path, Access::ReadWrite, Share::Shared); });
    ASSERT_EQ(child.Receive(), 'y');
    EXPECT_FALSE(File::Create(path).IsValid());
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteDiskFile(path));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(RenameDiskFile(path, dir / "OTHER.DAT"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The content was left alone.
    File f = File::Open(path, Access::Read, Share::Shared);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.Size(), 10);
    f.Close();
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(RenameDiskFile(path, dir / "OTHER.DAT"));
    EXPECT_TRUE(DeleteDiskFile(dir / "OTHER.DAT"));
}

}  // namespace
