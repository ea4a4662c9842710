// Byte-range locks and share modes, within one process and between processes.
#include "platform/os/locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <string>
#include <vector>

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

// Checks that a byte range locked through one File is refused to other Files and to other
// processes, and that the share mode of an open decides which further opens succeed. Tests within
// one process use several Files on one scratch file and compare the process's own count of
// recorded ranges with the expected one. Tests between processes fork a child that opens the path
// for itself, obeys one-character commands and answers over a Channel. Parent and child run in
// lockstep: the parent reads the child's reply before it relies on the child's lock or open, and
// waits for the child's end before it expects those to be gone.
std::string MakeFile(const ScratchDir& dir, const std::string& name) {
    const std::string path = dir / name;
    File f = File::Create(path);
    EXPECT_TRUE(f.IsValid());
    // Ten bytes give a size to check later. The locks may lie far past them, since a range lock
    // needs no data under it.
    EXPECT_EQ(f.Write("0123456789", 10), 10);
    return path;
}

// Looks the count up by device and inode, so all Files on one file are counted together, whichever
// of them holds the range. A failed stat gives -1, which no expected count equals, so a vanished
// file cannot pass for one without ranges.
int RecordedRanges(const std::string& path) {
    struct stat st = {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return detail::RecordedRangeCount(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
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
    // 5 plus 6 covers 5..10, so the single byte 10 is enough for a refusal.
    EXPECT_FALSE(b.LockRange(5, 6));                       // first byte
    EXPECT_TRUE(b.LockRange(20, 1));                       // adjacent is free
    EXPECT_TRUE(b.LockRange(9, 1));

    // Ranges are not split: 10 plus 5 lies wholly inside 10..19, yet the call fails and a keeps
    // all ten bytes, which is why the full unlock further down still succeeds.
    EXPECT_FALSE(a.UnlockRange(10, 5));                    // not the exact range
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_FALSE(b.UnlockRange(10, 10));                   // another File's lock
    EXPECT_TRUE(a.UnlockRange(10, 10));
    EXPECT_FALSE(a.UnlockRange(10, 10));
    // 15..19 came free with the whole range, and b's bytes 9 and 20 do not touch it.
    EXPECT_TRUE(a.LockRange(15, 5));
}

// The files' recorded ranges stay right whatever order their last ranges go
// and come back in (the entry of the file that lost its last range last is
// kept for its next lock): each file counts its own ranges, refuses an
// overlap only where it holds one, and a close gives back its File's ranges.
TEST(LocksInProcess, RangesComeAndGoOnSeveralFilesInAnyOrder) {
    ScratchDir dir;
    const std::string paths[] = {MakeFile(dir, "A.DAT"), MakeFile(dir, "B.DAT"), MakeFile(dir, "C.DAT")};
    // Two Files per path, pushed one after the other: paths[i] is served by files[2 * i] and
    // files[2 * i + 1], so index 3 is the second File on B.DAT.
    std::vector<File> files;
    for (const std::string& path : paths)
        for (int n = 0; n < 2; ++n) files.push_back(File::Open(path, Access::ReadWrite, Share::Shared));
    for (const File& f : files) ASSERT_TRUE(f);
    enum Op { Lock, Unlock, Close };
    struct Step {
        Op What;
        int File;  // the file (0..2) times two, plus its second File
        uint64_t Offset;
        uint64_t Length;
        // The result expected of the call. A refused step carries the same Counts as the step
        // before it, since a refusal must record nothing.
        bool Done;
        int Counts[3];  // the recorded ranges of each file after the step
    };
    // Step 6 asks for byte 15 through the second File of A.DAT and is refused by the first one's
    // 10..19; step 7 gets the same byte on B.DAT, where nothing is held. Step 17 closes File 1
    // while it holds 12..14 and 30..31, so the count of A.DAT drops from 2 to 0 and step 18 can
    // lock byte 12 through File 0. Files 1 and 5 are not used again once closed.
    const Step steps[] = {
        {Lock, 0, 10, 10, true, {1, 0, 0}},    {Unlock, 0, 10, 10, true, {0, 0, 0}},
        {Lock, 2, 10, 10, true, {0, 1, 0}},    {Unlock, 2, 10, 10, true, {0, 0, 0}},
        {Lock, 0, 10, 10, true, {1, 0, 0}},    {Lock, 1, 15, 1, false, {1, 0, 0}},
        {Lock, 3, 15, 1, true, {1, 1, 0}},     {Lock, 4, 0, 1, true, {1, 1, 1}},
        {Unlock, 4, 0, 1, true, {1, 1, 0}},    {Unlock, 4, 0, 1, false, {1, 1, 0}},
        {Unlock, 0, 10, 10, true, {0, 1, 0}},  {Unlock, 3, 15, 1, true, {0, 0, 0}},
        {Lock, 1, 12, 3, true, {1, 0, 0}},     {Lock, 0, 12, 1, false, {1, 0, 0}},
        {Lock, 5, 12, 3, true, {1, 0, 1}},     {Lock, 1, 30, 2, true, {2, 0, 1}},
        {Close, 1, 0, 0, true, {0, 0, 1}},     {Lock, 0, 12, 1, true, {1, 0, 1}},
        {Lock, 2, 12, 1, true, {1, 1, 1}},     {Close, 5, 0, 0, true, {1, 1, 0}},
        {Unlock, 2, 12, 1, true, {1, 0, 0}},   {Lock, 4, 12, 1, true, {1, 0, 1}},
        {Unlock, 0, 12, 1, true, {0, 0, 1}},   {Unlock, 4, 12, 1, true, {0, 0, 0}},
        {Lock, 3, 12, 1, true, {0, 1, 0}},     {Lock, 0, 12, 1, true, {1, 1, 0}},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        File& f = files[static_cast<size_t>(step.File)];
        const bool done = step.What == Lock     ? f.LockRange(step.Offset, step.Length)
                          : step.What == Unlock ? f.UnlockRange(step.Offset, step.Length)
                                                : f.Close();
        EXPECT_EQ(done, step.Done);
        // All three files are counted after each step, so a range booked to the wrong file shows
        // at the step that caused it.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(RecordedRanges(paths[i]), step.Counts[i]) << "file " << i;
    }
}

// Inside one process the kind of lock makes no difference: a second Shared lock on the same slot
// is refused like an exclusive one. Sharing a slot works between processes, as the test of the
// read slots further down shows.
TEST(LocksInProcess, SharedLocksAreRefusedInsideTheProcessToo) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.IDX");
    File a = File::Open(path, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a.LockRange(ReadSlotLast, 1, LockKind::Shared));
    EXPECT_FALSE(a.LockRange(ReadSlotLast, 1, LockKind::Shared));
    // The write region takes in the read slots, so the one slot still held refuses it.
    EXPECT_FALSE(a.LockRange(WriteRegionOffset, WriteRegionLength));
}

TEST(LocksInProcess, InvalidRangesAndClosingReleases) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.DAT");
    File a = File::Open(path, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(a);
    // To fcntl a length of 0 means everything up to the end of the file and beyond; here an empty
    // range is an invalid parameter instead.
    EXPECT_FALSE(a.LockRange(0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(a.LockRange(ShareMarkerOffset - 1, 2));   // would reach the markers
    // 2^32 - 1, the highest offset that fits in 32 bits, is an ordinary byte below the markers.
    EXPECT_TRUE(a.LockRange(4294967295ull, 1));
    a.Close();
    File b = File::Open(path, Access::ReadWrite, Share::Shared);
    EXPECT_TRUE(b.LockRange(4294967295ull, 1));
    // A File that was not opened fails on its handle, although 0 plus 1 would be a valid range.
    File closed;
    EXPECT_FALSE(closed.LockRange(0, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Ranges next to, inside and around recorded ones, in a table of cases.
TEST(LocksInProcess, NeighbouringAndEnclosingRanges) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.DAT");
    File a = File::Open(path, Access::ReadWrite, Share::Shared);
    File b = File::Open(path, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(a && b);
    // Held: 100..109 and 120..129 by a, 130 by b, 0 and the last byte below
    // the markers by b.
    ASSERT_TRUE(a.LockRange(100, 10));
    ASSERT_TRUE(a.LockRange(120, 10));
    ASSERT_TRUE(b.LockRange(130, 1));
    ASSERT_TRUE(b.LockRange(0, 1));
    ASSERT_TRUE(b.LockRange(ShareMarkerOffset - 1, 1));
    struct Case {
        uint64_t offset, length;
        bool free;
    };
    // The last byte of a case is offset + length - 1. {1, 99} is 1..99 and just fits between byte
    // 0 and byte 100; {110, 10} fills the gap 110..119, while {110, 11} reaches 120. {90, 30} is
    // 90..119 and encloses 100..109 without touching either end of it; {119, 12} is 119..130 and
    // runs over ranges of both Files.
    const Case cases[] = {
        {99, 1, true},     {110, 10, true},  {131, 1, true},   {1, 99, true},
        {99, 2, false},    {109, 2, false},  {105, 1, false},  {90, 30, false},
        {110, 11, false},  {119, 12, false}, {129, 2, false},  {95, 100, false},
        {0, 1, false},     {1, 1000, false}, {ShareMarkerOffset - 2, 1, true},
        {ShareMarkerOffset - 2, 2, false},   {4294967294ull, 1, true},
    };
    for (const Case& c : cases) {
        // The answer must not depend on who asks: a is refused by its own ranges just as b is.
        for (File* f : {&a, &b}) {
            const bool got = f->LockRange(c.offset, c.length);
            EXPECT_EQ(got, c.free) << c.offset << "+" << c.length;
            // Given back at once, so that the next attempt meets the same five held ranges.
            if (got) {
                EXPECT_TRUE(f->UnlockRange(c.offset, c.length));
            }
        }
    }
    // Just the five ranges of the setup: neither refused attempts nor those granted and given back
    // may leave a record.
    EXPECT_EQ(RecordedRanges(path), 5);
}

// Many one-byte record locks of two Files, given back in a shuffled order:
// at every step exactly the bytes still held are refused, and only their
// holder can give them back.
TEST(LocksInProcess, ManyRecordLocksReleasedInAnyOrder) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.DAT");
    File a = File::Open(path, Access::ReadWrite, Share::Shared);
    File b = File::Open(path, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(a && b);
    constexpr uint64_t base = 4294967294ull;
    constexpr int n = 2000;
    // Counts downwards from base: i = 1 is byte 4294967293 and i = 2000 is byte 4294965294, so
    // each new lock lies directly below the one before.
    auto byteOf = [&](int i) { return base - static_cast<uint64_t>(i); };
    // Every third byte belongs to b and the rest to a, so the adjacent bytes change owner again
    // and again. It returns a reference because the loop below tells the Files apart by address.
    auto holder = [&](int i) -> File& { return i % 3 == 0 ? b : a; };
    for (int i = 1; i <= n; ++i) ASSERT_TRUE(holder(i).LockRange(byteOf(i), 1)) << i;
    // Starts at the lowest byte and covers all n of them, so any one held byte refuses it.
    EXPECT_FALSE(a.LockRange(byteOf(n), n));
    EXPECT_FALSE(b.LockRange(byteOf(n / 2), 1));

    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i + 1;
    // A fixed seed gives the same order on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int i = n - 1; i > 0; --i) {
        // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. Its low bits
        // repeat after short periods, so they are shifted out before the remainder is taken.
        seed = seed * 1103515245u + 12345u;
        // Swaps place i with one of 0..i, so order stays a permutation of 1..n and each byte is
        // given back exactly once.
        std::swap(order[i], order[(seed >> 8) % static_cast<uint32_t>(i + 1)]);
    }
    // One element more than n, because the bytes are numbered from 1; element 0 is not used.
    std::vector<bool> held(n + 1, true);
    for (int k = 0; k < n; ++k) {
        const int i = order[k];
        File& other = &holder(i) == &a ? b : a;
        // Both wrong attempts come while the byte is still held: first the right range through the
        // wrong File, then the right File with a length of 2. If either gave the byte back, the
        // proper unlock after them would fail.
        EXPECT_FALSE(other.UnlockRange(byteOf(i), 1));
        EXPECT_FALSE(holder(i).UnlockRange(byteOf(i), 2));
        ASSERT_TRUE(holder(i).UnlockRange(byteOf(i), 1)) << i;
        held[i] = false;
        // A full sweep tries 2000 locks. Running it at k = 0, 97, ... 1940 makes 21 sweeps instead
        // of 2000.
        if (k % 97 == 0) {
            for (int j = 1; j <= n; ++j) {
                const bool got = other.LockRange(byteOf(j), 1);
                ASSERT_EQ(got, !held[j]) << j;
                if (got) {
                    ASSERT_TRUE(other.UnlockRange(byteOf(j), 1));
                }
            }
        }
    }
    EXPECT_EQ(RecordedRanges(path), 0);
    // One range over all the freed bytes is granted only if not a single one is still recorded.
    EXPECT_TRUE(a.LockRange(byteOf(n), n));
}

TEST(LocksInProcess, ClosingAFileGivesBackOnlyItsOwnLocks) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.DAT");
    File a = File::Open(path, Access::ReadWrite, Share::Shared);
    File b = File::Open(path, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(a && b);
    // Odd offsets go to a and even ones to b, so each range of the File to be closed has
    // neighbours that must survive.
    for (uint64_t i = 0; i < 50; ++i) ASSERT_TRUE((i % 2 ? a : b).LockRange(1000 + i, 1));
    a.Close();
    for (uint64_t i = 0; i < 50; ++i) {
        const bool got = b.LockRange(1000 + i, 1);
        // b gets the odd bytes that a held. The even ones are refused because b itself still holds
        // them, which shows that closing a left them recorded.
        EXPECT_EQ(got, i % 2 == 1) << i;
    }
}

// A range given back and the entry of its file are used again for the next
// lock: what was recorded for one file leaves no trace on the next.
TEST(LocksInProcess, RangesGivenBackLeaveNoTraceOnTheFileLockedNext) {
    ScratchDir dir;
    const std::string first = MakeFile(dir, "A.DAT");
    const std::string second = MakeFile(dir, "B.DAT");
    File a = File::Open(first, Access::ReadWrite, Share::Shared);
    File b = File::Open(second, Access::ReadWrite, Share::Shared);
    File other = File::Open(first, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(a && b && other);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(a.LockRange(100, 10));
        ASSERT_TRUE(a.UnlockRange(100, 10));
        EXPECT_EQ(RecordedRanges(first), 0);
        ASSERT_TRUE(b.LockRange(200, 5));
        EXPECT_EQ(RecordedRanges(second), 1);
        EXPECT_EQ(RecordedRanges(first), 0);
        // A's byte range is free to another File; B's is held.
        EXPECT_TRUE(other.LockRange(100, 10));
        EXPECT_TRUE(other.UnlockRange(100, 10));
        // 200 plus 5 is locked at this moment, but on the other file; an unlock must not find a
        // range by its numbers alone.
        EXPECT_FALSE(a.UnlockRange(200, 5));
        EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
        EXPECT_TRUE(b.UnlockRange(200, 5));
        EXPECT_FALSE(b.UnlockRange(200, 5));
        EXPECT_EQ(RecordedRanges(second), 0);
    }
    // Two files holding ranges at once, given back in either order.
    ASSERT_TRUE(a.LockRange(1, 1));
    ASSERT_TRUE(b.LockRange(2, 1));
    ASSERT_TRUE(a.LockRange(3, 1));
    EXPECT_EQ(RecordedRanges(first), 2);
    EXPECT_EQ(RecordedRanges(second), 1);
    EXPECT_TRUE(a.UnlockRange(1, 1));
    EXPECT_TRUE(b.UnlockRange(2, 1));
    // Byte 3 is held on the first file by a, so b, which stands on the second, has nothing to give
    // back.
    EXPECT_FALSE(b.UnlockRange(3, 1));
    EXPECT_TRUE(a.UnlockRange(3, 1));
    EXPECT_EQ(RecordedRanges(first), 0);
    EXPECT_EQ(RecordedRanges(second), 0);
}

// The child opens its own File on the path, follows commands and reports 'y'
// or 'n' for each attempt.
int LockServer(const Channel& ch, const std::string& path) {
    // Opened after the fork, not inherited: a descriptor inherited from the parent shares its open
    // file description, and locks owned by that description would not exclude each other.
    File f = File::Open(path, Access::ReadWrite, Share::Shared);
    if (!f) return 10;
    // Tells the parent that the file is open and commands may follow.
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
            // Any other character ends the child, 'q' in the tests, and gets no reply. Ranges
            // still held are not unlocked here, so the parent can check that they go with the
            // child.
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
    // Byte 110 is the first one past the child's 100..109. It stays locked from here on and does
    // not stand in the way of the child's later attempts.
    EXPECT_TRUE(mine.LockRange(110, 1));

    child.Send('U');
    ASSERT_EQ(child.Receive(), 'y');
    EXPECT_TRUE(mine.LockRange(100, 5));
    // 100..104 is only half of what the child asks for, yet its whole request must be refused.
    child.Send('L');
    EXPECT_EQ(child.Receive(), 'n');
    EXPECT_TRUE(mine.UnlockRange(100, 5));
    child.Send('L');
    EXPECT_EQ(child.Receive(), 'y');
    child.Send('q');
    // The wait has to come before the last lock, since the child's range lasts until the child has
    // ended.
    EXPECT_EQ(child.Wait(), 0);
    // The child's locks went with it.
    EXPECT_TRUE(mine.LockRange(100, 10));
}

// Child: on 'P' tries every one of `count` bytes below `base` and reports
// 'y' or 'n' for each.
int ProbeServer(const Channel& ch, const std::string& path, uint64_t base, int count) {
    File f = File::Open(path, Access::ReadWrite, Share::Shared);
    if (!f) return 10;
    ch.Send('r');
    // Each 'P' is answered by exactly count characters in the order i = 1..count. The parent must
    // read them all before it sends the next command, or replies and bytes no longer match.
    while (ch.Receive() == 'P') {
        for (int i = 1; i <= count; ++i) {
            const bool got = f.LockRange(base - static_cast<uint64_t>(i), 1);
            // A byte that was granted is given back before the reply, so a probe leaves the locks
            // as it found them. If that fails the child ends with 11, apart from the 10 of a
            // failed open.
            if (got && !f.UnlockRange(base - static_cast<uint64_t>(i), 1)) return 11;
            ch.Send(got ? 'y' : 'n');
        }
    }
    return 0;
}

// Adjacent record locks of one File, given back in a shuffled order, keep
// another process out of exactly the bytes still held.
TEST(LocksBetweenProcesses, AdjacentRecordLocksReleasedInAnyOrder) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "T.DAT");
    File mine = File::Open(path, Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(mine);
    constexpr uint64_t base = 4294967294ull;
    constexpr int n = 64;
    ForkedChild child([&](const Channel& ch) { return ProbeServer(ch, path, base, n); });
    ASSERT_EQ(child.Receive(), 'r');
    // Adjacent fcntl locks of one owner and kind are joined by the kernel, so giving back a byte
    // in the middle must split what remains without freeing its neighbours.
    for (int i = 1; i <= n; ++i) ASSERT_TRUE(mine.LockRange(base - static_cast<uint64_t>(i), 1));
    std::vector<bool> held(n + 1, true);
    // Reads the replies in the order in which ProbeServer sends them; 'y' means the child got the
    // byte, so it must not be held here.
    auto probe = [&] {
        child.Send('P');
        for (int i = 1; i <= n; ++i) EXPECT_EQ(child.Receive() == 'y', !held[i]) << i;
    };
    probe();
    for (int k = 0; k < n; ++k) {
        // 37 and 64 have no common factor, so k = 0..63 yields each of 1..64 once: 1, 38, 11, 48
        // and so on.
        const int i = 1 + (k * 37) % n;  // every byte once, scattered
        ASSERT_TRUE(mine.UnlockRange(base - static_cast<uint64_t>(i), 1));
        held[i] = false;
        // Probes at k = 3, 11, ... 59, that is after 4, 12, ... 60 bytes have been given back.
        if (k % 8 == 3) probe();
    }
    probe();
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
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
    // The child locked slot ReadSlotFirst + 7 before; the last slot is refused as well, so the
    // region it now holds reaches that far.
    EXPECT_FALSE(mine.LockRange(ReadSlotLast, 1, LockKind::Shared));
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
}

// Child: opens the file with the given share mode and access, reports, then
// waits for the end.
int HoldOpen(const Channel& ch, const std::string& path, Access access, Share share) {
    File f = File::Open(path, access, share);
    // A failed open is reported as '0' plus the error code, so code 5 arrives as '5' and the
    // parent's failure message shows the cause.
    ch.Send(f ? 'y' : static_cast<char>('0' + GetLastError()));
    // Blocks with the file open until any character comes; returning then ends the hold.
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
    // The child opens first, then the parent. The open is allowed only where both sides say
    // Shared; the access asked for changes nothing, so an Exclusive open for reading shuts out
    // other readers too.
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
        // The child must have ended before the next case, or its share mode could refuse the next
        // child's open.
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

// A file that gives up its share mode lets other opens in and keeps every
// range locked through it or through another file of the process, whatever
// ranges it took and gave back before.
TEST(ShareModes, GivingUpTheShareModeKeepsTheRangesLocked) {
    // Who holds 2..5 when the share modes are given up, and what went before. The variants aim at
    // the bookkeeping of a's ranges: one of two given back, an unlock that fails, a lock that is
    // refused, and ranges that arrive by a move.
    enum class THolder { None, Same, Other, SameOneOfTwoGivenBack, SameGivenBack, SameRefusedOnce, MovedFile };
    for (THolder holder : {THolder::None, THolder::Same, THolder::Other, THolder::SameOneOfTwoGivenBack,
                           THolder::SameGivenBack, THolder::SameRefusedOnce, THolder::MovedFile}) {
        SCOPED_TRACE(static_cast<int>(holder));
        ScratchDir dir;
        const std::string path = MakeFile(dir, "T.DAT");
        File a = File::Open(path, Access::ReadWrite, Share::Shared);
        File b = File::Open(path, Access::ReadWrite, Share::Shared);
        ASSERT_TRUE(a && b);
        // Whether a holds 2..5 when it gives up its share mode.
        bool aHolds = false;
        switch (holder) {
            case THolder::None:
                break;
            case THolder::Same:
                ASSERT_TRUE(a.LockRange(2, 4));
                aHolds = true;
                break;
            case THolder::Other:
                ASSERT_TRUE(b.LockRange(2, 4));
                break;
            case THolder::SameOneOfTwoGivenBack:
                ASSERT_TRUE(a.LockRange(2, 4));
                ASSERT_TRUE(a.LockRange(8, 1));
                ASSERT_TRUE(a.UnlockRange(8, 1));
                aHolds = true;
                break;
            case THolder::SameGivenBack:
                ASSERT_TRUE(a.LockRange(2, 4));
                ASSERT_TRUE(a.UnlockRange(2, 4));
                // A second unlock of the same range fails and must not disturb what a is known to
                // hold.
                ASSERT_FALSE(a.UnlockRange(2, 4));
                break;
            case THolder::SameRefusedOnce:
                ASSERT_TRUE(b.LockRange(8, 1));
                // Refused by b's byte 8, so a must not count it as held; the failing unlock of
                // byte 8 below checks just that.
                ASSERT_FALSE(a.LockRange(8, 1));
                ASSERT_TRUE(a.LockRange(2, 4));
                ASSERT_FALSE(a.UnlockRange(8, 1));
                ASSERT_TRUE(b.UnlockRange(8, 1));
                aHolds = true;
                break;
            case THolder::MovedFile: {
                File c = File::Open(path, Access::ReadWrite, Share::Shared);
                ASSERT_TRUE(c.LockRange(2, 4));
                // The range passes to a along with the open file. c goes out of scope right after
                // this, and its end must not release the range.
                a = std::move(c);
                aHolds = true;
                break;
            }
        }
        // Both Files must give up their mode: a Shared marker left by either one would refuse the
        // Exclusive open below.
        ASSERT_TRUE(b.ReleaseShareMode());
        ASSERT_TRUE(a.ReleaseShareMode());
        // What another descriptor finds on the file.
        const int probe = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(probe, 0);
        // F_OFD_GETLK places no lock; it sets l_type to F_UNLCK when the range could be locked and
        // otherwise describes a lock in the way. The probe has an open file description of its
        // own, so it also sees locks held by this process, whatever the process's own records say.
        // The structure is zeroed because l_pid must be 0 for this command.
        auto held = [&](uint64_t offset, uint64_t length) {
            struct flock fl = {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = static_cast<off_t>(offset);
            fl.l_len = static_cast<off_t>(length);
            EXPECT_EQ(fcntl(probe, F_OFD_GETLK, &fl), 0);
            return fl.l_type != F_UNLCK;
        };
        EXPECT_FALSE(held(ShareMarkerOffset, 2));
        EXPECT_EQ(held(2, 4), holder == THolder::Other || aHolds);
        EXPECT_FALSE(held(0, 2));
        EXPECT_FALSE(held(8, 1));
        ::close(probe);
        // Succeeds even while 2..5 is locked: range locks and share modes do not hinder each
        // other.
        EXPECT_TRUE(File::Open(path, Access::ReadWrite, Share::Exclusive).IsValid());
        // The range goes as it came, and the markers come back.
        if (aHolds) {
            EXPECT_TRUE(a.UnlockRange(2, 4));
        }
        if (holder == THolder::Other) {
            EXPECT_TRUE(b.UnlockRange(2, 4));
        }
        ASSERT_TRUE(a.RetakeShareMode(Share::Shared));
        // Only a has taken its mode back, so this refusal comes from a alone.
        EXPECT_FALSE(File::Open(path, Access::ReadWrite, Share::Exclusive).IsValid());
        // Given up again with nothing held: nothing of a is left on the file.
        ASSERT_TRUE(a.ReleaseShareMode());
        EXPECT_EQ(RecordedRanges(path), 0);
        EXPECT_TRUE(File::Open(path, Access::ReadWrite, Share::Exclusive).IsValid());
    }
}

TEST(ShareModes, CreateDeleteAndRenameRespectAnOpenElsewhere) {
    ScratchDir dir;
    const std::string path = MakeFile(dir, "HELD.DAT");
    ForkedChild child([&](const Channel& ch) { return HoldOpen(ch, path, Access::ReadWrite, Share::Shared); });
    ASSERT_EQ(child.Receive(), 'y');
    // A Create that went ahead would empty the file; the size of 10 checked below shows that the
    // refusal came before any truncation.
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
    // Neither this File nor the child's may be open when the rename is tried again.
    f.Close();
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(RenameDiskFile(path, dir / "OTHER.DAT"));
    // Deleting under the new name shows that the rename really moved the file.
    EXPECT_TRUE(DeleteDiskFile(dir / "OTHER.DAT"));
}

}  // namespace
