// Table files shared between processes: byte-range locks, read slots and
// exclusive opens, through the engine's file handlers.
#include <gtest/gtest.h>

#include <string>

#include "engine/storage/errors.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/filelist.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/os/locks.h"
#include "platform/os/oserror.h"
#include "platform/os/tests/forkchild.h"
#include "platform/os/tests/scratchdir.h"

using namespace korund;
using testing_support::Channel;
using testing_support::ForkedChild;
using testing_support::ScratchDir;

namespace {

// The lock bytes sit near 4 GB, far past the six bytes of each test file. WriteRegion runs from
// 4294901759 for 65536 bytes, so its last byte is 4294967294, just below DataLockByte: a writer's
// lock and the data lock never overlap.
constexpr int64_t DataLockByte = 4294967295;
constexpr int64_t WriteRegion = 4294901759;
constexpr int64_t WriteRegionLength = 65536;
// Record numbers count downwards from the byte below DataLockByte: RecordLock(7) is 4294967287.
int64_t RecordLock(int64_t n) { return 4294967294 - n; }
// Slots 1 to 65536 fill WriteRegion exactly, while slot 0 would be DataLockByte itself.
// ReadSlot(7) is 4294967288, the same byte as RecordLock(6), so the two schemes share addresses
// and only the kind of file tells them apart.
int64_t ReadSlot(int64_t r) { return 4294967295 - r; }

// A forked child starts with a file list of its own: the objects it inherited
// belong to the parent (and share its descriptors).
void OwnFileList() {
    // The inherited list is dropped, not freed, so no cleanup of the parent's objects runs in the
    // child.
    FileList = nullptr;
    CreateFileList();
}

using testutil::ErrorCodeOf;

class SharedTables : public ::testing::Test {
protected:
    void SetUp() override {
        CreateFileList();
        for (const char* ext : {".DAT", ".IDX"}) {
            TFileHandler h;
            h.SetFileName(dir / (std::string("CUSTOMER") + ext));
            h.CreateFile();
            h.Write("header", 6);
            // A created file is held exclusively while it is open, so it must be closed before the
            // tests open it from two processes.
            h.Close();
        }
    }
    void TearDown() override { FreeFileList(); }

    std::string Data() const { return dir / "CUSTOMER.DAT"; }
    // Lower case here against CUSTOMER.IDX in SetUp, so opening it also depends on names matching
    // without regard to case.
    std::string Index() const { return dir / "customer.idx"; }

    ScratchDir dir;
};

// The child opens the file shared and answers each command with 'y' or 'n'.
int LockServer(const Channel& ch, const std::string& path) {
    OwnFileList();
    TFileHandler h;
    h.SetFileName(path);
    try {
        h.Open();
    } catch (const EKorundEngineError&) {
        return 10;
    }
    // Sent only once the file is open, so the parent's first command finds a handler ready to
    // lock.
    ch.Send('r');
    for (;;) {
        const char c = ch.Receive();
        bool ok = false;
        // A capital letter locks a range and its small letter unlocks the same one. Locks last
        // from one command to the next because h stays open across the loop. Any other letter,
        // such as the 'q' the tests send, ends the child with exit code 0.
        switch (c) {
            case 'D': ok = h.LockRegion(true, DataLockByte, 1); break;
            case 'd': ok = h.LockRegion(false, DataLockByte, 1); break;
            case 'R': ok = h.LockRegion(true, RecordLock(7), 1); break;
            case 'r': ok = h.LockRegion(false, RecordLock(7), 1); break;
            case 'S': ok = h.LockRegion(true, ReadSlot(7), 1); break;
            case 's': ok = h.LockRegion(false, ReadSlot(7), 1); break;
            case 'W': ok = h.LockRegion(true, WriteRegion, WriteRegionLength); break;
            case 'w': ok = h.LockRegion(false, WriteRegion, WriteRegionLength); break;
            default: return 0;
        }
        ch.Send(ok ? 'y' : 'n');
    }
}

TEST_F(SharedTables, TwoProcessesExcludeEachOtherByRecordAndDataLocks) {
    // The child is forked before the parent opens its own handler, so it inherits no descriptor of
    // that file.
    ForkedChild child([&](const Channel& ch) { return LockServer(ch, Data()); });
    ASSERT_EQ(child.Receive(), 'r');
    TFileHandler mine;
    mine.SetFileName(Data());
    mine.Open();

    child.Send('R');
    ASSERT_EQ(child.Receive(), 'y');
    EXPECT_FALSE(mine.LockRegion(true, RecordLock(7), 1));
    EXPECT_TRUE(mine.LockRegion(true, RecordLock(8), 1));
    // A second lock of this process on a range it holds is refused too.
    EXPECT_FALSE(mine.LockRegion(true, RecordLock(8), 1));
    // Record 9 with length 2 covers 4294967285 and 4294967286, and the second byte is record 8's,
    // already held. The unlock of the same pair fails as well, since it does not match a range
    // that was locked, and record 8 stays locked until its exact range is released.
    EXPECT_FALSE(mine.LockRegion(true, RecordLock(9), 2));
    EXPECT_FALSE(mine.LockRegion(false, RecordLock(9), 2));
    EXPECT_TRUE(mine.LockRegion(false, RecordLock(8), 1));

    EXPECT_TRUE(mine.LockRegion(true, DataLockByte, 1));
    child.Send('D');
    EXPECT_EQ(child.Receive(), 'n');
    EXPECT_TRUE(mine.LockRegion(false, DataLockByte, 1));
    child.Send('D');
    EXPECT_EQ(child.Receive(), 'y');
    EXPECT_FALSE(mine.LockRegion(true, DataLockByte, 1));

    child.Send('r');
    ASSERT_EQ(child.Receive(), 'y');
    EXPECT_TRUE(mine.LockRegion(true, RecordLock(7), 1));
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
    // The child ended without sending back the data lock it took with 'D'; the lock has to go with
    // the process.
    EXPECT_TRUE(mine.LockRegion(true, DataLockByte, 1));
}

TEST_F(SharedTables, ReadersShareSlotsAndKeepWritersOut) {
    ForkedChild child([&](const Channel& ch) { return LockServer(ch, Index()); });
    ASSERT_EQ(child.Receive(), 'r');
    TFileHandler mine;
    mine.SetFileName(Index());
    mine.Open();

    child.Send('S');
    ASSERT_EQ(child.Receive(), 'y');
    EXPECT_TRUE(mine.LockRegion(true, ReadSlot(7), 1));     // the same slot, both readers
    EXPECT_TRUE(mine.LockRegion(true, ReadSlot(8), 1));
    EXPECT_TRUE(mine.LockRegion(false, ReadSlot(7), 1));
    EXPECT_TRUE(mine.LockRegion(false, ReadSlot(8), 1));
    // The parent gave up its own two slots first, so only the child's slot 7, which lies inside
    // the region, can cause this refusal.
    EXPECT_FALSE(mine.LockRegion(true, WriteRegion, WriteRegionLength));  // a reader is in
    child.Send('s');
    ASSERT_EQ(child.Receive(), 'y');
    EXPECT_TRUE(mine.LockRegion(true, WriteRegion, WriteRegionLength));
    child.Send('S');
    EXPECT_EQ(child.Receive(), 'n');  // a writer is in
    child.Send('W');
    EXPECT_EQ(child.Receive(), 'n');
    EXPECT_TRUE(mine.LockRegion(false, WriteRegion, WriteRegionLength));
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(SharedTables, RecordLocksOfADataFileStayExclusiveInTheSlotRange) {
    // Record 7's lock byte lies where an index file has its read slots; in a
    // data file it must still exclude the other process.
    const int64_t recordInSlotArea = ReadSlot(7);
    ASSERT_TRUE(platform::os::IsReadSlotRange(static_cast<uint64_t>(recordInSlotArea), 1));
    ForkedChild child([&](const Channel& ch) { return LockServer(ch, Data()); });
    ASSERT_EQ(child.Receive(), 'r');
    TFileHandler mine;
    mine.SetFileName(Data());
    mine.Open();
    EXPECT_FALSE(mine.SharedReadSlots());
    child.Send('S');
    ASSERT_EQ(child.Receive(), 'y');
    // The same two requests succeed together on the index file in the test above; here the .DAT
    // name makes the slot bytes ordinary exclusive ones.
    EXPECT_FALSE(mine.LockRegion(true, recordInSlotArea, 1));
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
}

// The child opens the file with the given exclusivity, reports, and holds it
// until told to end.
int HoldOpen(const Channel& ch, const std::string& path, bool exclusive) {
    OwnFileList();
    TFileHandler h;
    h.SetFileName(path);
    h.SetExclusive(exclusive);
    // A refused open is a result to report, not a failure of the child, so it is sent as 'n' and
    // the exit code is 0 either way.
    const uint16_t code = ErrorCodeOf([&] { h.Open(); });
    ch.Send(code == 0 ? 'y' : 'n');
    // Blocks until the parent sends a byte, which keeps h open while the parent tries its own
    // open.
    ch.Receive();
    return 0;
}

TEST_F(SharedTables, AnExclusiveOpenInOneProcessMakesASharedOpenInAnotherFail) {
    struct Case {
        bool childExclusive;
        bool exclusive;
        uint16_t expected;
    };
    // Only shared with shared gets through; one exclusive side, whichever opened first, is enough
    // for a refusal.
    const Case cases[] = {
        {true, false, KORUND_OSEACCES},
        {true, true, KORUND_OSEACCES},
        {false, true, KORUND_OSEACCES},
        {false, false, 0},
    };
    for (const Case& c : cases) {
        ForkedChild child([&](const Channel& ch) { return HoldOpen(ch, Data(), c.childExclusive); });
        ASSERT_EQ(child.Receive(), 'y');
        TFileHandler h;
        h.SetFileName(Data());
        h.SetExclusive(c.exclusive);
        try {
            h.Open();
            // Reached only when the open succeeded, so a case that expected a refusal fails here,
            // just as an unexpected refusal fails on the code in the handler below.
            EXPECT_EQ(c.expected, 0);
        } catch (const EKorundEngineError& e) {
            EXPECT_EQ(e.ErrorCode, c.expected);
            EXPECT_EQ(e.OSErrorCode, platform::os::ERROR_SHARING_VIOLATION);
            EXPECT_EQ(e.ErrorTableName, Data());
        }
        h.Close();
        // Zero is required after a refused open too: the failed attempt must not leave a file
        // object in the list.
        EXPECT_EQ(FileList->Count(), 0);
        child.Send('q');
        EXPECT_EQ(child.Wait(), 0);
    }
    // A created file is held exclusively while it is open.
    TFileHandler created;
    created.SetFileName(dir / "NEW.DAT");
    created.CreateFile();
    // The order is reversed here: the parent already has the file open when it forks, and the
    // child's shared open through its own list must be refused.
    ForkedChild child([&](const Channel& ch) { return HoldOpen(ch, dir / "NEW.DAT", false); });
    EXPECT_EQ(child.Receive(), 'n');
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
