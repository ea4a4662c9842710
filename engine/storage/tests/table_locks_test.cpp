// Open tables inside one process: use counts, the re-created index file,
// the lock scheme between table objects of different sessions (which share
// the files' lock tables), retries behind the injectable clock, change
// detection and the record locks of a transaction.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <random>
#include <set>
#include <vector>

#include "engine/storage/filelist.h"
#include "platform/os/clock.h"
#include "table_fixture.h"

using namespace korund;
using namespace korund::tabletest;
using testutil::ErrorCodeOf;

namespace {

// Whether a range is free of locks (tried and given back).
bool Free(TFileHandler& f, int64_t offset, int64_t length) {
    if (!f.LockRegion(true, offset, length)) return false;
    f.LockRegion(false, offset, length);
    return true;
}
// No lock of the table's in the data file's lock area or the index file's
// semaphore region.
bool DataFree(TFileHandler& f) { return Free(f, 4294967294LL - 200000000LL, 200000002LL); }
bool RegionFree(TFileHandler& f) { return Free(f, 4294901759LL, 65536); }

class TableTest : public ::testing::Test {
protected:
    testutil::ScratchDir dir;
};

TEST_F(TableTest, CursorsCountAndTheLastCloseClosesTheFiles) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* a = db.Open("T");
    TDataTable* b = db.Open("T");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->CursorCount(), 2);
    EXPECT_EQ(a->SharedOpenCount(), 2);
    db.Close(a);
    EXPECT_TRUE(b->IsOpen());
    EXPECT_EQ(db.dir->FindTable("t", false), b);
    db.Close(b);
    EXPECT_EQ(db.dir->FindTable("T", false), nullptr);
    // The table rests with its files open for the next open, holding nothing
    // against other opens, until its database lets resting tables go.
    const TAbstractFile* resting = GetFileList().FindFile(dir.File("T.DAT"), false);
    ASSERT_NE(resting, nullptr);
    EXPECT_TRUE(resting->Resting());
    db.dir->CloseRestingTables();
    EXPECT_EQ(GetFileList().FindFile(dir.File("T.DAT"), false), nullptr);
}

TEST_F(TableTest, CreatedTableIsExclusiveAndWrittenWhenClosed) {
    Database db(dir.Path());
    TDataTable* t = db.Create("NEW");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->Exclusive());
    Append(*t, 1, "one");
    Append(*t, 2, "two");
    // Nothing but the empty file yet: the changes are cached.
    EXPECT_LT(testutil::ReadAll(dir.File("NEW.DAT")).size(), 127u + 2 * 768u + 1);
    db.Close(t);
    t = db.Open("NEW");
    EXPECT_EQ(t->SlotCount(), 2);
    EXPECT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(Read(*t, 2).Name, "two");
    db.Close(t);
}

TEST_F(TableTest, MissingIndexFileIsCreatedAgainAndFlagged) {
    {
        Database db(dir.Path());
        TDataTable* t = db.Create("T");
        Append(*t, 7, "seven");
        db.Close(t);
    }
    ASSERT_TRUE(std::filesystem::remove(dir.File("T.IDX")));
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    EXPECT_TRUE(t->IndexRebuilt());
    EXPECT_TRUE(std::filesystem::exists(dir.File("T.IDX")));
    EXPECT_EQ(std::filesystem::file_size(dir.File("T.IDX")), 4096u);
    EXPECT_EQ(Read(*t, 1).Key, 7);
    EXPECT_NO_THROW(t->VerifyHeaders());
    db.Close(t);
}

TEST_F(TableTest, MissingDataFileFailsAndLeavesNothingOpen) {
    Database db(dir.Path());
    TDataTable* t = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { db.Open("NONE"); }), KORUND_OSENOENT);
    EXPECT_EQ(db.dir->FindTable("NONE", false), nullptr);
    (void)t;
}

TEST_F(TableTest, ExclusiveTableTakesNoLocks) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* t = db.Open("T", true);
    EXPECT_FALSE(t->LockReadSemaphore());
    EXPECT_FALSE(t->LockWrite());
    EXPECT_FALSE(t->LockRecord(1));
    t->LockTransaction();
    EXPECT_TRUE(t->TransactionLockHeld());
    EXPECT_TRUE(DataFree(t->DataFile()));
    EXPECT_TRUE(RegionFree(t->IndexFile()));
    t->UnlockTransaction();
    db.Close(t);
}

TEST_F(TableTest, LockOffsetsOnTheFiles) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* t = db.Open("T");
    // Data lock byte and write region.
    t->LockWrite();
    EXPECT_FALSE(t->DataFile().LockRegion(true, 4294967295LL, 1));
    EXPECT_FALSE(t->IndexFile().LockRegion(true, 4294901759LL, 1));
    EXPECT_FALSE(t->IndexFile().LockRegion(true, 4294967294LL, 1));
    EXPECT_TRUE(t->IndexFile().LockRegion(true, 4294901758LL, 1));
    EXPECT_TRUE(t->IndexFile().LockRegion(false, 4294901758LL, 1));
    t->UnlockWrite();
    EXPECT_TRUE(DataFree(t->DataFile()));
    EXPECT_TRUE(RegionFree(t->IndexFile()));
    // Record n at 4294967294 - n.
    t->LockRecord(5);
    t->UnlockRecordSemaphore();
    EXPECT_FALSE(t->DataFile().LockRegion(true, 4294967289LL, 1));
    EXPECT_FALSE(DataFree(t->DataFile()));
    t->UnlockRecord(5);
    EXPECT_TRUE(DataFree(t->DataFile()));
    // A read slot: one byte of the index file's region.
    t->LockReadSemaphore();
    EXPECT_FALSE(RegionFree(t->IndexFile()));
    t->UnlockReadSemaphore();
    EXPECT_TRUE(RegionFree(t->IndexFile()));
    db.Close(t);
}

// With the default settings a record held elsewhere fails after 16 attempts
// and 15 waits of 100 ms.
TEST_F(TableTest, RecordHeldElsewhereFailsAfterTheRetries) {
    Database a(dir.Path()), b(dir.Path());
    a.CreateClosed("T");
    TDataTable* ta = a.Open("T");
    TDataTable* tb = b.Open("T");
    Append(*ta, 1, "x");
    tb->LockRecord(1);
    tb->UnlockRecordSemaphore();
    platform::os::ManualClock clock;
    platform::os::ScopedClock use(clock);
    EXPECT_EQ(ErrorCodeOf([&] { ta->LockRecord(1); }), KORUND_RECLOCKFAILED);
    EXPECT_EQ(clock.SleepCount(), 15u);
    EXPECT_EQ(clock.SleptMilliseconds(), 1500u);
    EXPECT_FALSE(ta->RecordSemaphoreHeld());
    // Settings of the session count.
    a.session.SetLockRetryCount(2);
    a.session.SetLockWaitTime(7);
    EXPECT_EQ(ErrorCodeOf([&] { ta->LockRecord(1); }), KORUND_RECLOCKFAILED);
    EXPECT_EQ(clock.SleptMilliseconds(), 1500u + 2 * 7u);
    tb->UnlockRecord(1);
    EXPECT_EQ(ErrorCodeOf([&] { ta->LockRecord(1); }), 0);
    ta->UnlockRecordSemaphore();
    ta->UnlockRecord(1);
    a.Close(ta);
    b.Close(tb);
}

TEST_F(TableTest, RecordLockErrors) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* t = db.Open("T");
    EXPECT_EQ(ErrorCodeOf([&] { t->LockRecord(0); }), KORUND_RECLOCKFAILED);
    EXPECT_EQ(ErrorCodeOf([&] { t->UnlockRecord(0); }), KORUND_UNLOCKFAILED);
    EXPECT_EQ(ErrorCodeOf([&] { t->UnlockRecord(3); }), KORUND_UNLOCKFAILED);
    db.Close(t);
}

// Closing the last cursor gives up the read slot as well; a slot left
// behind would block every writer for as long as the file stays open.
TEST_F(TableTest, CloseReleasesTheReadSlot) {
    Database a(dir.Path()), b(dir.Path());
    a.CreateClosed("T");
    TDataTable* writer = b.Open("T");
    TDataTable* reader = a.Open("T");
    reader->LockReadSemaphore();
    a.Close(reader);
    platform::os::ManualClock clock;
    platform::os::ScopedClock use(clock);
    EXPECT_EQ(ErrorCodeOf([&] { writer->LockWrite(); }), 0);
    writer->UnlockWrite();
    EXPECT_TRUE(RegionFree(writer->IndexFile()));
    b.Close(writer);
}

TEST_F(TableTest, WriterIsRefusedWhileAReaderHoldsASlot) {
    Database a(dir.Path()), b(dir.Path());
    a.CreateClosed("T");
    TDataTable* reader = a.Open("T");
    TDataTable* writer = b.Open("T");
    reader->LockReadSemaphore();
    platform::os::ManualClock clock;
    platform::os::ScopedClock use(clock);
    EXPECT_EQ(ErrorCodeOf([&] { writer->LockWrite(); }), KORUND_LOCKTIMEOUT);
    // 32767 attempts, 3 ms apart.
    EXPECT_EQ(clock.SleptMilliseconds(), 32766u * 3u);
    EXPECT_FALSE(writer->WriteLockHeld());
    EXPECT_TRUE(DataFree(writer->DataFile()));  // the data byte was given back
    reader->UnlockReadSemaphore();
    EXPECT_EQ(ErrorCodeOf([&] { writer->LockWrite(); }), 0);
    writer->UnlockWrite();
    a.Close(reader);
    b.Close(writer);
}

TEST_F(TableTest, OwnSemaphoreRestsOnTheWriteLock) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* t = db.Open("T");
    t->LockReadSemaphore();
    EXPECT_EQ(ErrorCodeOf([&] { t->LockWrite(); }), 0);
    EXPECT_TRUE(t->ReadSemaphoreHeld());
    t->UnlockWrite();
    EXPECT_TRUE(t->ReadSemaphoreHeld());
    EXPECT_FALSE(RegionFree(t->IndexFile()));
    t->UnlockReadSemaphore();
    EXPECT_TRUE(RegionFree(t->IndexFile()));
    db.Close(t);
}

TEST_F(TableTest, ChangeCountersShowAnotherWriter) {
    Database a(dir.Path()), b(dir.Path());
    a.CreateClosed("T");
    TDataTable* reader = a.Open("T");
    TDataTable* writer = b.Open("T");
    EXPECT_FALSE(reader->LockReadSemaphore());
    reader->UnlockReadSemaphore();
    const int32_t before = reader->DataChangeCounter();
    Append(*writer, 42, "answer");
    EXPECT_TRUE(reader->LockReadSemaphore());
    EXPECT_GT(reader->DataChangeCounter(), before);
    EXPECT_EQ(reader->SlotCount(), 1);
    EXPECT_EQ(reader->RecordCount(), 1);
    EXPECT_EQ(Read(*reader, 1).Name, "answer");
    reader->UnlockReadSemaphore();
    EXPECT_FALSE(reader->CheckForChanges());
    a.Close(reader);
    b.Close(writer);
}

TEST_F(TableTest, RecordLocksInsideATransaction) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* t = db.Open("T");
    Append(*t, 1, "a");
    db.dir->StartTransaction();
    t->LockRecord(1);
    t->UnlockRecordSemaphore();
    // A second lock returns at once, an unlock is deferred.
    EXPECT_FALSE(t->LockRecord(1));
    t->UnlockRecord(1);
    EXPECT_TRUE(t->IsRecordLocked(1));
    EXPECT_TRUE(t->IsUnlockDeferred(1));
    db.dir->Commit(true, false);
    EXPECT_FALSE(t->IsRecordLocked(1));
    EXPECT_TRUE(DataFree(t->DataFile()));
    db.Close(t);
}

// Past a few record locks a transaction locks the other records in ranges
// around the bytes it holds; a record held elsewhere keeps the locks one by
// one. A lock still held at the end gets its own byte back.
TEST_F(TableTest, ManyRecordLocksOfATransactionRestOnRanges) {
    for (const bool heldElsewhere : {false, true}) {
        SCOPED_TRACE(heldElsewhere ? "held elsewhere" : "alone");
        testutil::ScratchDir here;
        Database a(here.Path()), b(here.Path());
        a.CreateClosed("T");
        TDataTable* t = a.Open("T");
        TDataTable* other = b.Open("T");
        for (int i = 1; i <= 100; ++i) Append(*t, i, Label('r', i));
        b.session.SetLockRetryCount(0);
        a.session.SetLockRetryCount(0);
        if (heldElsewhere) {
            other->LockRecord(90);
            other->UnlockRecordSemaphore();
        }
        a.dir->StartTransaction();
        for (int i = 1; i <= 60; ++i) {
            t->LockRecord(i);
            if (i != 50) t->UnlockRecord(i);
        }
        EXPECT_EQ(t->HoldsRecordRange(), !heldElsewhere);
        EXPECT_TRUE(t->IsRecordLocked(60));
        // Records the transaction never touched are free elsewhere only
        // without the ranges.
        const int code = ErrorCodeOf([&] { other->LockRecord(70); });
        EXPECT_EQ(code, heldElsewhere ? 0 : KORUND_RECLOCKFAILED);
        if (code == 0) {
            other->UnlockRecordSemaphore();
            other->UnlockRecord(70);
        }
        EXPECT_EQ(ErrorCodeOf([&] { other->LockRecord(20); }), KORUND_RECLOCKFAILED);
        EXPECT_EQ(ErrorCodeOf([&] { other->LockRecord(55); }), KORUND_RECLOCKFAILED);
        a.dir->Commit(/*end=*/true, /*forceOSFlush=*/false);
        EXPECT_FALSE(t->HoldsRecordRange());
        EXPECT_FALSE(t->IsRecordLocked(55));
        EXPECT_TRUE(t->IsRecordLocked(50));
        EXPECT_EQ(ErrorCodeOf([&] { other->LockRecord(50); }), KORUND_RECLOCKFAILED);
        for (int n : {20, 55, 70}) {
            EXPECT_EQ(ErrorCodeOf([&] { other->LockRecord(n); }), 0) << n;
            other->UnlockRecordSemaphore();
            other->UnlockRecord(n);
        }
        t->UnlockRecord(50);
        if (heldElsewhere) other->UnlockRecord(90);
        EXPECT_TRUE(DataFree(t->DataFile()));
        a.Close(t);
        b.Close(other);
    }
}

// Appends inside a transaction take what the transaction lock already
// covers only once: the write regions are taken by the commit, and the
// appended records' locks are marks until the records become visible.
TEST_F(TableTest, AppendsInATransactionTakeNoFurtherLocks) {
    Database a(dir.Path()), b(dir.Path());
    a.CreateClosed("T");
    TDataTable* t = a.Open("T");
    TDataTable* reader = b.Open("T");
    Append(*t, 1, "before");
    reader->LockReadSemaphore();
    reader->UnlockReadSemaphore();
    a.dir->StartTransaction();
    for (int i = 2; i <= 40; ++i) {
        Append(*t, i, Label('r', i));
        EXPECT_TRUE(t->IsRecordLocked(i));
        EXPECT_TRUE(t->IsRecordLockCovered(i));
        // Between the appends other processes read what was committed.
        EXPECT_TRUE(RegionFree(t->IndexFile()));
    }
    // The first write lock of the transaction took its regions (and looked
    // for a journal a writer left); the later ones rest on the transaction.
    t->LockWrite();
    EXPECT_FALSE(t->WriteRegionsHeld());
    t->UnlockWrite();
    EXPECT_FALSE(reader->LockReadSemaphore());
    EXPECT_EQ(reader->SlotCount(), 1);
    reader->UnlockReadSemaphore();
    // A record the transaction still holds at the commit (locked for an
    // edit, say) gets its lock byte before the others can see it.
    t->LockWrite();
    const int32_t held = t->GetFreeRecordSlot();
    t->LockRecord(held);
    TRecord* r = nullptr;
    ASSERT_TRUE(t->AllocRecord(nullptr, r));
    r->Initialize(true);
    r->SetDirty(true);
    t->ReleaseRecord(r);
    t->IndexFile().IncRecordCount();
    t->UnlockWrite();
    a.dir->Commit(/*end=*/false, /*forceOSFlush=*/false);
    EXPECT_FALSE(t->IsRecordLocked(40));
    EXPECT_TRUE(t->IsRecordLocked(held));
    EXPECT_FALSE(t->IsRecordLockCovered(held));
    EXPECT_TRUE(reader->LockReadSemaphore());
    EXPECT_EQ(reader->SlotCount(), held);
    EXPECT_EQ(Read(*reader, 40).Name, "r40");
    reader->UnlockReadSemaphore();
    b.session.SetLockRetryCount(0);
    EXPECT_EQ(ErrorCodeOf([&] { reader->LockRecord(held); }), KORUND_RECLOCKFAILED);
    t->UnlockRecord(held);
    a.dir->Commit(/*end=*/true, /*forceOSFlush=*/false);
    EXPECT_EQ(t->HeldRecordLockCount(), 0);
    EXPECT_TRUE(DataFree(t->DataFile()));
    EXPECT_EQ(ErrorCodeOf([&] { reader->LockRecord(held); }), 0);
    reader->UnlockRecordSemaphore();
    reader->UnlockRecord(held);
    a.Close(t);
    b.Close(reader);
}

// Outside a transaction the write lock covers the appended record's lock;
// a record still held when the write lock goes gets its byte then.
TEST_F(TableTest, AnAppendedRecordHeldPastTheWriteLockGetsItsLockByte) {
    Database a(dir.Path()), b(dir.Path());
    a.CreateClosed("T");
    TDataTable* t = a.Open("T");
    TDataTable* other = b.Open("T");
    Append(*t, 1, "one");
    EXPECT_TRUE(DataFree(t->DataFile()));
    t->LockWrite();
    const int32_t n = t->GetFreeRecordSlot();
    t->LockRecord(n);
    EXPECT_TRUE(t->IsRecordLockCovered(n));
    t->UnlockWrite();
    EXPECT_FALSE(t->IsRecordLockCovered(n));
    b.session.SetLockRetryCount(0);
    EXPECT_EQ(ErrorCodeOf([&] { other->LockRecord(n); }), KORUND_RECLOCKFAILED);
    t->UnlockRecord(n);
    EXPECT_TRUE(DataFree(t->DataFile()));
    // Record numbers far beyond the first capacity of the lock set.
    other->LockRecord(100000);
    other->UnlockRecordSemaphore();
    EXPECT_TRUE(other->IsRecordLocked(100000));
    other->UnlockRecord(100000);
    EXPECT_FALSE(other->IsRecordLocked(100000));
    a.Close(t);
    b.Close(other);
}

TEST_F(TableTest, FlushWritesNothingWhenReadOnlyAndTouchesInATransaction) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* t = db.Open("T");
    db.dir->StartTransaction();
    const int32_t counter = t->DataChangeCounter();
    const auto bytes = testutil::ReadAll(dir.File("T.DAT"));
    t->FlushBuffers(false, true, true, false, false);
    EXPECT_EQ(t->DataChangeCounter(), counter + 1);
    EXPECT_EQ(testutil::ReadAll(dir.File("T.DAT")), bytes);
    db.dir->Rollback();
    EXPECT_EQ(t->DataChangeCounter(), counter);
    db.Close(t);
}

TEST_F(TableTest, RenameAndBackupNames) {
    Database db(dir.Path());
    db.CreateClosed("OLD", true);
    EXPECT_EQ(db.dir->RenameTable("OLD", "NEW", false, false), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.File("NEW.DAT")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("NEW.IDX")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("NEW.BLB")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("OLD.DAT")));
    testutil::WriteAll(dir.File("NEW.DBK"), {1, 2, 3});
    EXPECT_EQ(db.dir->RenameTable("NEW", "NEW", true, false), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.File("NEW.IBK")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("NEW.BBK")));
    EXPECT_GT(std::filesystem::file_size(dir.File("NEW.DBK")), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("NEW.DAT")));
}

TEST_F(TableTest, IndexBackupAndRestore) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* t = db.Open("T", true);
    Append(*t, 1, "a");
    t->BackupIndexFile();
    EXPECT_TRUE(std::filesystem::exists(dir.File("T.IBK")));
    Append(*t, 2, "b");
    t->FlushBuffers(false, false, false, false, false);
    EXPECT_EQ(t->RecordCount(), 2);
    t->RestoreIndexFile(false, true);
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("T.IBK")));
    db.Close(t);
}

// An insert whose slot cannot be written (the file may not grow, or only by
// part of the slot) fails with the write error and leaves files that another
// session still verifies: the header never counts a slot the file lacks, and
// the file keeps whole slots.
TEST_F(TableTest, AnInsertThatCannotBeWrittenLeavesAConsistentFile) {
    for (int extra : {0, 5}) {
        testutil::ScratchDir scratch;
        {
            Database db(scratch.Path());
            db.CreateClosed("T");
            TDataTable* t = db.Open("T");
            Append(*t, 1, "first");
            db.Close(t);
        }
        pid_t child = Spawn([&] {
            signal(SIGXFSZ, SIG_IGN);
            Database db(scratch.Path());
            TDataTable* t = db.Open("T");
            const std::vector<uint8_t> dat = testutil::ReadAll(scratch.File("T.DAT"));
            struct rlimit lim {};
            getrlimit(RLIMIT_FSIZE, &lim);
            const rlim_t saved = lim.rlim_cur;
            lim.rlim_cur = static_cast<rlim_t>(dat.size() + extra);
            setrlimit(RLIMIT_FSIZE, &lim);
            const int code = ErrorCodeOf([&] { Append(*t, 2, "never"); });
            lim.rlim_cur = saved;
            setrlimit(RLIMIT_FSIZE, &lim);
            if (code != KORUND_WRITEERR) return 2;
            Database other(scratch.Path());
            TDataTable* check = other.Open("T");
            const int verify = ErrorCodeOf([&] { check->VerifyHeaders(); });
            if (verify != 0) return 10 + verify % 80;
            if (check->SlotCount() != 1) return 3;
            other.Close(check);
            return 0;
        });
        EXPECT_EQ(Join(child), 0) << "room for " << extra << " more bytes";
    }
}

TEST_F(TableTest, EmptyTableAndSort) {
    Database db(dir.Path());
    db.CreateClosed("T");
    TDataTable* t = db.Open("T", true);
    for (int k : {3, 1, 2}) Append(*t, k, Label('k', k));
    TSortSpec spec;
    TFieldDesc key = t->DataFile().GetFieldDescriptor(1);
    spec.Fields = {key};
    spec.Limit = 2;
    EXPECT_EQ(t->SortRecords(spec).Rows, 2);
    EXPECT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(Read(*t, 1).Key, 1);
    EXPECT_EQ(Read(*t, 2).Key, 2);
    t->EmptyTable();
    EXPECT_EQ(t->SlotCount(), 0);
    EXPECT_EQ(t->RecordCount(), 0);
    db.Close(t);
    EXPECT_EQ(std::filesystem::file_size(dir.File("T.DAT")), 127u + 2 * 768u);
}

}  // namespace

// The sets of locked records against a plain set: inserts twice, erases of
// records not in the set, records past the first storage, walks that erase
// what they pass, and a set emptied by erases and by Clear.
TEST(RecordSet, AgreesWithAPlainSet) {
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        TRecordSet set;
        std::set<int32_t> model;
        const int32_t span = round % 2 == 0 ? 300 : 3 * TRecordSet::InitialCapacity;
        for (int step = 0; step < 400; ++step) {
            const int32_t r = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(span));
            switch (rng() % 8) {
                case 0:
                case 1:
                case 2:
                    set.Insert(r);
                    model.insert(r);
                    break;
                case 3:
                case 4:
                    set.Erase(r);
                    model.erase(r);
                    break;
                case 5: {
                    // A walk that erases every other record it passes.
                    const std::vector<int32_t> expected(model.begin(), model.end());
                    std::vector<int32_t> seen;
                    bool erase = false;
                    set.ForEach([&](int32_t n) {
                        seen.push_back(n);
                        erase = !erase;
                        if (erase) {
                            set.Erase(n);
                            model.erase(n);
                        }
                    });
                    ASSERT_EQ(seen, expected);
                    break;
                }
                case 6:
                    if (rng() % 10 == 0) {
                        set.Clear();
                        model.clear();
                    }
                    break;
                default:
                    ASSERT_EQ(set.Contains(r), model.count(r) == 1);
            }
            ASSERT_EQ(set.Count(), static_cast<int32_t>(model.size()));
        }
        std::vector<int32_t> walked;
        set.ForEach([&](int32_t n) { walked.push_back(n); });
        ASSERT_EQ(walked, std::vector<int32_t>(model.begin(), model.end()));
        // Emptied by erases, it is found empty and takes records again.
        for (int32_t n : walked) set.Erase(n);
        EXPECT_EQ(set.Count(), 0);
        bool any = false;
        set.ForEach([&](int32_t) { any = true; });
        EXPECT_FALSE(any);
        set.Insert(5);
        EXPECT_TRUE(set.Contains(5));
        EXPECT_EQ(set.Count(), 1);
    }
}
