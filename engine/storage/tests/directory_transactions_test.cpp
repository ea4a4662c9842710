// Transactions of a database: a rollback leaves the files as they were, a
// commit writes them, tables stay registered and locked until the end, a
// failed start rolls back, and a commit whose writing fails drops what it
// could not write and says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "platform/os/clock.h"
#include "table_fixture.h"

using namespace korund;
using namespace korund::tabletest;
using testutil::ErrorCodeOf;

namespace {

class TransactionTest : public ::testing::Test {
protected:
    std::vector<std::vector<uint8_t>> Files(const std::string& name) {
        return {testutil::ReadAll(dir.File(name + ".DAT")), testutil::ReadAll(dir.File(name + ".IDX"))};
    }
    testutil::ScratchDir dir;
};

TEST_F(TransactionTest, RollbackLeavesTheFilesAsBefore) {
    Database db(dir.Path());
    db.CreateClosed("A");
    db.CreateClosed("B");
    TDataTable* a = db.Open("A");
    TDataTable* b = db.Open("B");
    Append(*a, 1, "kept");
    Append(*b, 1, "kept");
    const auto filesA = Files("A");
    const auto filesB = Files("B");
    db.dir->StartTransaction();
    EXPECT_TRUE(db.dir->InTransaction());
    for (int i = 2; i < 200; ++i) {
        Append(*a, i, "dropped");
        Append(*b, i, "dropped");
    }
    EXPECT_EQ(a->SlotCount(), 199);
    EXPECT_EQ(Files("A"), filesA);
    db.dir->Rollback();
    EXPECT_FALSE(db.dir->InTransaction());
    EXPECT_FALSE(a->InTransactionMode());
    EXPECT_EQ(Files("A"), filesA);
    EXPECT_EQ(Files("B"), filesB);
    EXPECT_EQ(a->SlotCount(), 1);
    EXPECT_EQ(a->RecordCount(), 1);
    EXPECT_EQ(Read(*a, 1).Name, "kept");
    // The rolled-back slots are not written later either.
    a->FlushBuffers(true, false, false, false, false);
    EXPECT_EQ(Files("A"), filesA);
    db.Close(a);
    db.Close(b);
}

TEST_F(TransactionTest, CommitWritesEveryTable) {
    Database db(dir.Path());
    db.CreateClosed("A");
    db.CreateClosed("B");
    TDataTable* a = db.Open("A");
    db.dir->StartTransaction();
    // A table opened during the transaction joins it.
    TDataTable* b = db.Open("B");
    EXPECT_TRUE(b->InTransactionMode());
    EXPECT_TRUE(b->TransactionLockHeld());
    Append(*a, 1, "a");
    Append(*b, 2, "b");
    db.dir->Commit(true, true);
    EXPECT_FALSE(a->InTransactionMode());
    EXPECT_FALSE(b->TransactionLockHeld());
    db.Close(a);
    db.Close(b);
    Database other(dir.Path());
    TDataTable* check = other.Open("B");
    EXPECT_EQ(check->SlotCount(), 1);
    EXPECT_EQ(Read(*check, 1).Key, 2);
    other.Close(check);
}

TEST_F(TransactionTest, ClosedTablesStayRegisteredAndLockedUntilTheEnd) {
    Database db(dir.Path()), other(dir.Path());
    db.CreateClosed("T");
    TDataTable* t = db.Open("T");
    TDataTable* outside = other.Open("T");
    db.dir->StartTransaction();
    Append(*t, 1, "x");
    db.Close(t);
    EXPECT_EQ(db.dir->FindTable("T", false), t);
    EXPECT_TRUE(t->IsOpen());
    EXPECT_TRUE(t->TransactionLockHeld());
    {
        platform::os::ManualClock clock;
        platform::os::ScopedClock use(clock);
        EXPECT_EQ(ErrorCodeOf([&] { outside->LockWrite(); }), KORUND_LOCKTIMEOUT);
    }
    db.dir->Commit(true, false);
    EXPECT_EQ(db.dir->FindTable("T", false), nullptr);
    EXPECT_EQ(ErrorCodeOf([&] { outside->LockWrite(); }), 0);
    EXPECT_EQ(outside->SlotCount(), 1);
    outside->UnlockWrite();
    other.Close(outside);
}

TEST_F(TransactionTest, ExclusiveTableWritesItsCachesAtTheStart) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* t = db.Open("T", true);
    Append(*t, 1, "before");
    db.dir->StartTransaction();
    Append(*t, 2, "during");
    db.dir->Rollback();
    EXPECT_EQ(t->SlotCount(), 1);
    db.Close(t);
    t = db.Open("T");
    EXPECT_EQ(t->SlotCount(), 1);
    EXPECT_EQ(Read(*t, 1).Name, "before");
    db.Close(t);
}

TEST_F(TransactionTest, AFailedStartRollsBackTheTablesThatStarted) {
    Database db(dir.Path()), other(dir.Path());
    db.CreateClosed("A");
    db.CreateClosed("B");
    TDataTable* a = db.Open("A");
    TDataTable* b = db.Open("B");
    TDataTable* blocker = other.Open("B");
    blocker->LockWrite();  // holds B's data byte
    {
        platform::os::ManualClock clock;
        platform::os::ScopedClock use(clock);
        EXPECT_EQ(ErrorCodeOf([&] { db.dir->StartTransaction(); }), KORUND_LOCKTIMEOUT);
    }
    EXPECT_FALSE(db.dir->InTransaction());
    EXPECT_FALSE(a->InTransactionMode());
    EXPECT_FALSE(a->TransactionLockHeld());
    EXPECT_FALSE(b->InTransactionMode());
    blocker->UnlockWrite();
    other.Close(blocker);
    // A's data byte is free again.
    Database third(dir.Path());
    TDataTable* check = third.Open("A");
    EXPECT_EQ(ErrorCodeOf([&] { check->LockWrite(); }), 0);
    check->UnlockWrite();
    third.Close(check);
    db.Close(a);
    db.Close(b);
}

// A table registered without cursors outside the transaction (here: closed
// directly after it was created inside it) is taken into the transaction when
// it is opened again; when that fails, the open gives back its cursor.
TEST_F(TransactionTest, AFailedStartOfAReopenedTableGivesBackItsCursor) {
    Database db(dir.Path()), other(dir.Path());
    db.dir->StartTransaction();
    TDataTable* t = db.Create("T");
    t->Close(false);
    ASSERT_EQ(db.dir->FindTable("T", false), t);
    ASSERT_EQ(t->CursorCount(), 0);
    ASSERT_FALSE(t->InTransactionMode());
    const int16_t sharedBefore = t->SharedOpenCount();
    TDataTable* blocker = other.Open("T");
    blocker->LockWrite();  // holds T's data byte
    {
        platform::os::ManualClock clock;
        platform::os::ScopedClock use(clock);
        TDataTable* opened = nullptr;
        EXPECT_EQ(ErrorCodeOf([&] { db.dir->OpenTable("T", opened, false, false, false, false, false, false); }),
                  KORUND_LOCKTIMEOUT);
        EXPECT_EQ(opened, nullptr);
    }
    EXPECT_EQ(t->CursorCount(), 0);
    EXPECT_EQ(t->SharedOpenCount(), sharedBefore);
    EXPECT_FALSE(t->InTransactionMode());
    EXPECT_FALSE(t->IsOpen());
    EXPECT_EQ(db.dir->FindTable("T", false), t);
    blocker->UnlockWrite();
    other.Close(blocker);
    // Once the byte is free the same table opens into the transaction.
    TDataTable* again = db.Open("T");
    EXPECT_EQ(again, t);
    EXPECT_EQ(t->CursorCount(), 1);
    EXPECT_TRUE(t->InTransactionMode());
    db.dir->Rollback();
    db.Close(again);
    EXPECT_EQ(db.dir->FindTable("T", false), nullptr);
}

// The data file may not grow (file size limit): the commit fails, reports
// the write error, ends the transaction, and nothing of it reaches the file
// later.
TEST_F(TransactionTest, AFailedCommitDropsItsCachesAndReportsTheError) {
    {
        Database db(dir.Path());
        db.CreateClosed("T");
    }
    pid_t child = Spawn([&] {
        signal(SIGXFSZ, SIG_IGN);
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        const auto before = Files("T");
        db.dir->StartTransaction();
        for (int i = 0; i < 10; ++i) Append(*t, i, "never");
        struct rlimit lim {};
        getrlimit(RLIMIT_FSIZE, &lim);
        const rlim_t saved = lim.rlim_cur;
        lim.rlim_cur = static_cast<rlim_t>(before[0].size());
        setrlimit(RLIMIT_FSIZE, &lim);
        const int code = ErrorCodeOf([&] { db.dir->Commit(true, false); });
        lim.rlim_cur = saved;
        setrlimit(RLIMIT_FSIZE, &lim);
        if (code != KORUND_WRITEERR) return 2;
        if (db.dir->InTransaction() || t->InTransactionMode() || t->TransactionLockHeld() || t->WriteLockHeld())
            return 3;
        if (t->HeldRecordLockCount() != 0) return 4;
        // A later flush writes nothing of the failed transaction.
        t->FlushBuffers(true, false, false, false, false);
        if (t->SlotCount() != 0 || t->RecordCount() != 0) return 5;
        db.Close(t);
        if (Files("T")[0].size() != before[0].size()) return 6;
        TDataTable* again = db.Open("T");
        if (again->SlotCount() != 0) return 7;
        again->VerifyHeaders();
        db.Close(again);
        return 0;
    });
    EXPECT_EQ(Join(child), 0);
}

}  // namespace
