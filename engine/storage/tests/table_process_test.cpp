// Two processes share a table: change detection through the header
// counters, writers waiting for readers, exclusive opens, record locks and
// the data lock of a transaction. Each process opens the files itself after
// the fork, so that the two hold their own descriptors and locks.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/os/clock.h"
#include "table_fixture.h"

using namespace korund;
using namespace korund::tabletest;
using testutil::ErrorCodeOf;

namespace {

class TableProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        Database db(dir.Path());
        db.CreateClosed("T");
    }
    testutil::ScratchDir dir;
    Pipe toChild, toParent;
};

TEST_F(TableProcessTest, ReaderSeesAWritersChangeThroughTheCounters) {
    pid_t child = Spawn([&] {
        if (toChild.Receive() != 'g') return 1;
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        Append(*t, 42, "from child");
        db.Close(t);
        toParent.Send('d');
        return 0;
    });
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    EXPECT_FALSE(t->LockReadSemaphore());
    t->UnlockReadSemaphore();
    EXPECT_EQ(t->SlotCount(), 0);
    toChild.Send('g');
    ASSERT_EQ(toParent.Receive(), 'd');
    EXPECT_EQ(Join(child), 0);
    EXPECT_TRUE(t->LockReadSemaphore());
    EXPECT_EQ(t->SlotCount(), 1);
    EXPECT_EQ(t->RecordCount(), 1);
    Row row = Read(*t, 1);
    EXPECT_EQ(row.Key, 42);
    EXPECT_EQ(row.Name, "from child");
    t->UnlockReadSemaphore();
    db.Close(t);
}

// The reader announces its release just before it gives up the slot: a
// writer that got the region too early would find no announcement yet.
TEST_F(TableProcessTest, WriterWaitsForAReaderAndThenGetsTheWriteRegion) {
    pid_t child = Spawn([&] {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        t->LockReadSemaphore();
        toParent.Send('r');
        // Long enough for the writer to be retrying meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        toParent.Send('u');
        t->UnlockReadSemaphore();
        db.Close(t);
        return 0;
    });
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    ASSERT_EQ(toParent.Receive(), 'r');
    EXPECT_EQ(ErrorCodeOf([&] { t->LockWrite(); }), 0);
    EXPECT_EQ(toParent.Receive(0), 'u');
    EXPECT_TRUE(t->WriteLockHeld());
    t->UnlockWrite();
    EXPECT_EQ(Join(child), 0);
    db.Close(t);
}

TEST_F(TableProcessTest, TwoReadersDoNotBlockEachOther) {
    pid_t child = Spawn([&] {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        t->LockReadSemaphore();
        toParent.Send('r');
        if (toChild.Receive() != 'x') return 1;
        t->UnlockReadSemaphore();
        db.Close(t);
        return 0;
    });
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    ASSERT_EQ(toParent.Receive(), 'r');
    {
        platform::os::ManualClock clock;
        platform::os::ScopedClock use(clock);
        EXPECT_EQ(ErrorCodeOf([&] { t->LockReadSemaphore(); }), 0);
        t->UnlockReadSemaphore();
        // A writer is refused meanwhile.
        EXPECT_EQ(ErrorCodeOf([&] { t->LockWrite(); }), KORUND_LOCKTIMEOUT);
    }
    toChild.Send('x');
    EXPECT_EQ(Join(child), 0);
    db.Close(t);
}

TEST_F(TableProcessTest, AnExclusiveOpenExcludesTheOtherProcess) {
    pid_t child = Spawn([&] {
        if (toChild.Receive() != 'g') return 1;
        Database db(dir.Path());
        int shared = ErrorCodeOf([&] { db.Open("T"); });
        int exclusive = ErrorCodeOf([&] { db.Open("T", true); });
        return shared == KORUND_OSEACCES && exclusive == KORUND_OSEACCES ? 0 : 2;
    });
    Database db(dir.Path());
    TDataTable* t = db.Open("T", true);
    toChild.Send('g');
    EXPECT_EQ(Join(child), 0);
    db.Close(t);
}

TEST_F(TableProcessTest, AnExclusiveOpenIsRefusedWhileTheOtherProcessHasTheTable) {
    pid_t child = Spawn([&] {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        toParent.Send('o');
        if (toChild.Receive() != 'x') return 1;
        db.Close(t);
        return 0;
    });
    ASSERT_EQ(toParent.Receive(), 'o');
    Database db(dir.Path());
    EXPECT_EQ(ErrorCodeOf([&] { db.Open("T", true); }), KORUND_OSEACCES);
    EXPECT_EQ(db.dir->FindTable("T", false), nullptr);
    toChild.Send('x');
    EXPECT_EQ(Join(child), 0);
}

TEST_F(TableProcessTest, RecordHeldByTheOtherProcess) {
    {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        Append(*t, 1, "one");
        db.Close(t);
    }
    pid_t child = Spawn([&] {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        t->LockRecord(1);
        t->UnlockRecordSemaphore();
        toParent.Send('l');
        if (toChild.Receive() != 'x') return 1;
        t->UnlockRecord(1);
        toParent.Send('u');
        if (toChild.Receive() != 'q') return 1;
        db.Close(t);
        return 0;
    });
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    ASSERT_EQ(toParent.Receive(), 'l');
    {
        platform::os::ManualClock clock;
        platform::os::ScopedClock use(clock);
        EXPECT_EQ(ErrorCodeOf([&] { t->LockRecord(1); }), KORUND_RECLOCKFAILED);
        EXPECT_EQ(clock.SleepCount(), 15u);
        // Other records stay free.
        EXPECT_EQ(ErrorCodeOf([&] { t->LockRecord(2); }), 0);
        t->UnlockRecordSemaphore();
        t->UnlockRecord(2);
    }
    toChild.Send('x');
    ASSERT_EQ(toParent.Receive(), 'u');
    EXPECT_EQ(ErrorCodeOf([&] { t->LockRecord(1); }), 0);
    t->UnlockRecordSemaphore();
    t->UnlockRecord(1);
    toChild.Send('q');
    EXPECT_EQ(Join(child), 0);
    db.Close(t);
}

// The other process keeps the file open through a second session after
// closing the table that held a read slot: the slot must not stay behind.
TEST_F(TableProcessTest, ClosingGivesUpTheReadSlotForOtherProcesses) {
    pid_t child = Spawn([&] {
        Database a(dir.Path()), b(dir.Path());
        TDataTable* keep = b.Open("T");
        TDataTable* t = a.Open("T");
        t->LockReadSemaphore();
        a.Close(t);
        toParent.Send('c');
        if (toChild.Receive() != 'x') return 1;
        b.Close(keep);
        return 0;
    });
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    ASSERT_EQ(toParent.Receive(), 'c');
    {
        platform::os::ManualClock clock;
        platform::os::ScopedClock use(clock);
        EXPECT_EQ(ErrorCodeOf([&] { t->LockWrite(); }), 0);
        t->UnlockWrite();
    }
    toChild.Send('x');
    EXPECT_EQ(Join(child), 0);
    db.Close(t);
}

TEST_F(TableProcessTest, ATransactionKeepsOtherWritersOutButNotReaders) {
    pid_t child = Spawn([&] {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        db.dir->StartTransaction();
        Append(*t, 5, "in transaction");
        toParent.Send('t');
        if (toChild.Receive() != 'c') return 1;
        db.dir->Commit(true, false);
        toParent.Send('d');
        if (toChild.Receive() != 'x') return 1;
        db.Close(t);
        return 0;
    });
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    ASSERT_EQ(toParent.Receive(), 't');
    {
        platform::os::ManualClock clock;
        platform::os::ScopedClock use(clock);
        EXPECT_EQ(ErrorCodeOf([&] { t->LockWrite(); }), KORUND_LOCKTIMEOUT);
        // Readers go on and see nothing of the running transaction.
        EXPECT_FALSE(t->LockReadSemaphore());
        EXPECT_EQ(t->SlotCount(), 0);
        t->UnlockReadSemaphore();
    }
    toChild.Send('c');
    ASSERT_EQ(toParent.Receive(), 'd');
    EXPECT_TRUE(t->LockReadSemaphore());
    EXPECT_EQ(t->SlotCount(), 1);
    EXPECT_EQ(Read(*t, 1).Name, "in transaction");
    t->UnlockReadSemaphore();
    EXPECT_EQ(ErrorCodeOf([&] { t->LockWrite(); }), 0);
    t->UnlockWrite();
    toChild.Send('x');
    EXPECT_EQ(Join(child), 0);
    db.Close(t);
}

// A rollback in one process leaves the files as they were: the other process
// sees no change, reads the old state and may write at once afterwards.
TEST_F(TableProcessTest, ARollbackLeavesNothingForTheOtherProcess) {
    {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        Append(*t, 1, "before");
        db.Close(t);
    }
    const std::vector<uint8_t> dat = testutil::ReadAll(dir.File("T.DAT"));
    const std::vector<uint8_t> idx = testutil::ReadAll(dir.File("T.IDX"));
    pid_t child = Spawn([&] {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        db.dir->StartTransaction();
        for (int i = 2; i < 50; ++i) Append(*t, i, "dropped");
        toParent.Send('t');
        if (toChild.Receive() != 'r') return 1;
        db.dir->Rollback();
        toParent.Send('d');
        if (toChild.Receive() != 'x') return 1;
        db.Close(t);
        return 0;
    });
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    ASSERT_EQ(toParent.Receive(), 't');
    toChild.Send('r');
    ASSERT_EQ(toParent.Receive(), 'd');
    EXPECT_EQ(testutil::ReadAll(dir.File("T.DAT")), dat);
    EXPECT_EQ(testutil::ReadAll(dir.File("T.IDX")), idx);
    EXPECT_FALSE(t->LockReadSemaphore());
    EXPECT_EQ(t->SlotCount(), 1);
    EXPECT_EQ(Read(*t, 1).Name, "before");
    t->UnlockReadSemaphore();
    // The transaction's data lock is gone with the rollback.
    EXPECT_EQ(ErrorCodeOf([&] { t->LockWrite(); }), 0);
    t->UnlockWrite();
    toChild.Send('x');
    EXPECT_EQ(Join(child), 0);
    db.Close(t);
}

// A commit without end keeps the transaction lock: the other process still
// cannot write. The child starts only once the parent has the table open, so
// that the parent's view predates the intermediate commit and its next read
// semaphore has a change to report.
TEST_F(TableProcessTest, IntermediateCommitKeepsTheTransactionLock) {
    pid_t child = Spawn([&] {
        if (toChild.Receive() != 'g') return 1;
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        db.dir->StartTransaction();
        Append(*t, 1, "first");
        db.dir->Commit(false, false);
        if (!t->InTransactionMode() || !t->TransactionLockHeld() || t->WriteLockHeld()) return 2;
        toParent.Send('i');
        if (toChild.Receive() != 'e') return 1;
        Append(*t, 2, "second");
        db.dir->Commit(true, false);
        toParent.Send('d');
        if (toChild.Receive() != 'x') return 1;
        db.Close(t);
        return 0;
    });
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    EXPECT_EQ(t->SlotCount(), 0);
    toChild.Send('g');
    ASSERT_EQ(toParent.Receive(), 'i');
    {
        platform::os::ManualClock clock;
        platform::os::ScopedClock use(clock);
        EXPECT_EQ(ErrorCodeOf([&] { t->LockWrite(); }), KORUND_LOCKTIMEOUT);
    }
    // The part written by the intermediate commit is visible.
    EXPECT_TRUE(t->LockReadSemaphore());
    EXPECT_EQ(t->SlotCount(), 1);
    t->UnlockReadSemaphore();
    toChild.Send('e');
    ASSERT_EQ(toParent.Receive(), 'd');
    EXPECT_TRUE(t->LockReadSemaphore());
    EXPECT_EQ(t->SlotCount(), 2);
    t->UnlockReadSemaphore();
    EXPECT_EQ(ErrorCodeOf([&] { t->LockWrite(); }), 0);
    t->UnlockWrite();
    toChild.Send('x');
    EXPECT_EQ(Join(child), 0);
    db.Close(t);
}

}  // namespace
