// Commits that do not finish: a writer killed at random moments of its
// changes (in transactions and outside them), and writes that fail at every
// step of a commit on the data, the blob and the index file in turn. Each
// time a fresh process must find the table exactly as it was before the
// change under way or as it is after it, its headers verified and its files
// fitting together.
#include <gtest/gtest.h>

#include <random>

#include "crash_driver.h"
#include "engine/storage/physicalfile.h"
#include "storage_test_util.h"

using namespace korund;
using namespace korund::crashtest;

namespace {

// Thirty writers killed at seeded moments (any moment must give a valid
// table, so the moments are not tuned and nothing depends on where they
// fall); every tenth runs to its end, so that the table surely moves on.
void KillRounds(uint32_t seed, bool exclusive) {
    testutil::ScratchDir dir;
    CrashRounds rounds(dir.Path());
    rounds.Create();
    std::mt19937 rng(seed);
    for (int r = 0; r < 30; ++r) {
        const int64_t killAfter = r % 10 == 9 ? -1 : static_cast<int64_t>(rng() % 40000);
        const bool flush = exclusive ? r % 2 == 1 : r % 3 == 2;
        const std::string fault = rounds.Round(rng(), killAfter, flush, exclusive);
        ASSERT_EQ(fault, "") << "round " << r << ", killed after " << killAfter << " us";
    }
    EXPECT_GE(rounds.Progressed(), 3);
}

TEST(JournalCrash, KilledWritersLeaveTheTableBeforeOrAfterTheirChange) { KillRounds(20261219, false); }

// On a table opened exclusively every change is flushed through its journal,
// which stays beside the table with its head cleared between the changes: a
// writer killed after a change returned keeps it.
TEST(JournalCrash, KilledExclusiveWritersLeaveTheTableBeforeOrAfterTheirChange) { KillRounds(20261225, true); }

// A writer that opens the table exclusively writes nothing before its first
// transaction commits, yet that transaction appends blocks (held in the
// cache, not in the file) and reads memos the cache no longer holds: a read
// ahead from the file's last block then goes over the appended ones, which
// is no read error (the kill rounds met it as exit code 117). The memo read
// is a chain 2 -> 3 -> 1 with block 3 the last in the file; the transaction
// has appended block 4 before.
TEST(JournalCrash, AnExclusiveWritersFirstTransactionReadsAheadOverBlocksItAppended) {
    testutil::ScratchDir dir;
    CrashRounds setup(dir.Path());
    setup.Create();
    const std::string longMemo(1200, 'm');  // three blocks of 494 bytes
    {
        auto op = [](Op::Kind kind, int32_t key, std::string memo) {
            Unit u;
            u.ops.push_back({kind, key, {"row" + std::to_string(key), std::move(memo)}});
            return u;
        };
        CrashTable opened(dir.Path());
        ASSERT_NE(opened.table, nullptr);
        Driver driver(opened.directory, opened.table);
        driver.ReadState();
        // Blocks 1, 2, 3; freed in the order 1, 3, 2, so that the chain
        // gives out 2, 3, 1.
        for (const Unit& u : {op(Op::Add, 1, std::string(100, 'a')), op(Op::Add, 2, std::string(100, 'b')),
                              op(Op::Add, 3, std::string(100, 'c')), op(Op::Delete, 1, ""), op(Op::Delete, 3, ""),
                              op(Op::Delete, 2, ""), op(Op::Add, 4, longMemo)})
            driver.Run(u);
        opened.Close();
    }
    ASSERT_EQ(CheckFiles(dir.Path(), "CRASH"), "");
    const Bytes blb = ReadFileBytes(dir.File("CRASH.BLB"));
    ASSERT_EQ(blb.size(), 512u + 3 * 512);
    ASSERT_EQ(I32At(blb, 512 + 512 + 4), 3) << "block 2 leads to block 3";
    ASSERT_EQ(I32At(blb, 512 + 2 * 512 + 4), 1) << "block 3 leads to block 1";

    CrashTable opened(dir.Path(), /*forceFlush=*/false, /*exclusive=*/true);
    ASSERT_NE(opened.table, nullptr);
    TDataTable* t = opened.table;
    const int memoAt = t->FieldDescriptor(4)->NullOffset;
    int32_t first = 0, owner = 0;
    for (int32_t n = 1; n <= t->SlotCount(); ++n) {
        TRecord* r = nullptr;
        ASSERT_TRUE(t->ReadRecord(nullptr, n, r));
        if (!r->IsDeleted()) {
            first = le::I32(r->GetBuffer() + memoAt + 1);
            owner = le::I32(r->GetBuffer() + memoAt + 5);
        }
        t->ReleaseRecord(r);
    }
    ASSERT_EQ(first, 2);
    opened.directory->StartTransaction();
    t->LockWrite();
    TBlobBuffer added(&t->BlobFile(), nullptr);
    added.OwnerSequence = t->NextHeaderSequence();
    added.SetSize(100);
    added.Data.assign(100, 'z');
    added.Write();
    EXPECT_EQ(added.FirstBlock, 4);
    TBlobBuffer memo(&t->BlobFile(), nullptr);
    memo.OwnerSequence = owner;
    memo.FirstBlock = first;
    ASSERT_EQ(testutil::ErrorCodeOf([&] { memo.Read(); }), 0);
    EXPECT_EQ(std::string(memo.Data.begin(), memo.Data.end()), longMemo);
    t->UnlockWrite();
    opened.directory->Rollback();
    opened.Close();
    EXPECT_EQ(CheckFiles(dir.Path(), "CRASH"), "");
    EXPECT_EQ(ReadFileBytes(dir.File("CRASH.BLB")), blb);
}

// The same for records: with a cache of four records, the first transaction
// of an exclusive writer appends slot 11 and then reads slot 9 from the file,
// its read ahead going over slots 10 and 11.
TEST(JournalCrash, AnExclusiveWritersFirstTransactionReadsAheadOverSlotsItAppended) {
    testutil::ScratchDir dir;
    CrashRounds setup(dir.Path());
    setup.Create();
    {
        Unit fill;
        fill.transaction = true;
        for (int32_t key = 1; key <= 10; ++key) fill.ops.push_back({Op::Add, key, {"row" + std::to_string(key), ""}});
        CrashTable opened(dir.Path());
        ASSERT_NE(opened.table, nullptr);
        Driver driver(opened.directory, opened.table);
        driver.ReadState();
        driver.Run(fill);
        opened.Close();
    }
    const Bytes dat = ReadFileBytes(dir.File("CRASH.DAT"));
    TDataSession session;
    session.SetPrivateDir(dir.Path());
    session.DataCacheCount = 4;
    TDataDirectory* directory = OpenDirectory(session, "DB", dir.Path());
    TDataTable* t = nullptr;
    ASSERT_EQ(directory->OpenTable("CRASH", t, false, false, false, false, false, /*exclusive=*/true), 0);
    ASSERT_EQ(t->SlotCount(), 10);
    directory->StartTransaction();
    t->LockWrite();
    TRecord* added = nullptr;
    ASSERT_TRUE(t->AllocRecord(nullptr, added));
    EXPECT_EQ(added->RecordNumber(), 11);
    added->Initialize(true);
    t->ReleaseRecord(added);
    TRecord* r = nullptr;
    ASSERT_EQ(testutil::ErrorCodeOf([&] { t->ReadRecord(nullptr, 9, r); }), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(le::I32(r->GetBuffer() + t->FieldDescriptor(1)->NullOffset + 1), 9);
    t->ReleaseRecord(r);
    t->UnlockWrite();
    directory->Rollback();
    directory->CloseTable(t, false, false, false);
    CloseDirectory(session, directory);
    EXPECT_EQ(CheckFiles(dir.Path(), "CRASH"), "");
    EXPECT_EQ(ReadFileBytes(dir.File("CRASH.DAT")), dat);
}

// Fails the n-th write of one file after the journal kept its bytes, with
// half of the write's range overwritten first (a write torn by the failing
// device).
class FailingWrites : public IFileJournal {
public:
    FailingWrites(IFileJournal* journal, TFileHandler* target, int failAt)
        : journal_(journal), target_(target), failAt_(failAt) {}
    void BeforeWrite(TFileHandler& file, int64_t offset, int64_t n) override {
        journal_->BeforeWrite(file, offset, n);
        if (&file != target_ || ++count_ != failAt_) return;
        failed_ = true;
        if (n > 1) {
            auto* physical = dynamic_cast<TPhysicalFile*>(file.SharedFile());
            const std::vector<uint8_t> junk(static_cast<size_t>(n / 2), 0xEE);
            physical->OSFile().WriteAt(offset, junk.data(), junk.size());
        }
        RaiseTableError(KORUND_WRITEERR, file.FileName());
    }
    void AfterFlush(TFileHandler& file) override { journal_->AfterFlush(file); }
    bool Failed() const { return failed_; }

private:
    IFileJournal* journal_;
    TFileHandler* target_;
    int failAt_;
    int count_ = 0;
    bool failed_ = false;
};

// All the changes of a plan as one transaction.
Unit OneTransaction(const std::vector<Unit>& plan) {
    Unit all;
    all.transaction = true;
    for (const Unit& u : plan)
        for (const Op& op : u.ops) all.ops.push_back(op);
    return all;
}

struct FailCase {
    const char* name;
    int file;  // 0 data, 1 blob, 2 index
    bool transaction;
};

class JournalFailingWrites : public ::testing::TestWithParam<FailCase> {};

// The change: in a table of 30 rows with memos, a transaction of appends,
// edits and deletes (or one edit outside a transaction).
TEST_P(JournalFailingWrites, EveryStepOfACommitGivesBeforeOrAfter) {
    const FailCase c = GetParam();
    testutil::ScratchDir dir;
    CrashRounds setup(dir.Path());
    setup.Create();
    State start;
    {
        CrashTable opened(dir.Path());
        ASSERT_NE(opened.table, nullptr);
        Driver driver(opened.directory, opened.table);
        driver.ReadState();
        const Unit fill = OneTransaction(Plan({}, 7, 30));
        driver.Run(fill);
        Apply(start, fill);
        opened.Close();
    }
    Unit change;
    change.transaction = c.transaction;
    for (const Unit& u : Plan(start, 11, 12)) {
        for (const Op& op : u.ops) {
            if (!c.transaction && op.kind != Op::Edit) continue;
            change.ops.push_back(op);
            if (!c.transaction) break;
        }
        if (!c.transaction && !change.ops.empty()) break;
    }
    ASSERT_FALSE(change.ops.empty());
    State after = start;
    Apply(after, change);
    const char* exts[] = {".DAT", ".BLB", ".IDX"};
    std::vector<Bytes> saved;
    for (const char* e : exts) saved.push_back(ReadFileBytes(dir.File(std::string("CRASH") + e)));

    bool failedOnce = false;
    for (int k = 1; k < 200; ++k) {
        for (size_t i = 0; i < 3; ++i) testutil::WriteAll(dir.File(std::string("CRASH") + exts[i]), saved[i]);
        // 0: the step failed and the table is as before, then a second try
        // commits; 1: the commit has fewer writes on that file (done).
        const int result = testutil::InChildProcess([&] {
            CrashTable opened(dir.Path());
            TDataTable* t = opened.table;
            if (!t) return 2;
            TFileHandler* files[] = {&t->DataFile(), &t->BlobFile(), &t->IndexFile()};
            FailingWrites failing(t->Journal(), files[c.file], k);
            files[c.file]->SetJournal(&failing);
            Driver driver(opened.directory, t);
            driver.ReadState();
            const int code = testutil::ErrorCodeOf([&] { driver.Run(change); });
            files[c.file]->SetJournal(t->Journal());
            if (!failing.Failed()) return code == 0 ? 1 : 3;
            if (code != KORUND_WRITEERR) return 4;
            if (t->Journal()->Active() || !CheckFiles(dir.Path(), "CRASH").empty()) return 5;
            Driver again(opened.directory, t);
            if (again.ReadState() != start) return 6;
            again.Run(change);
            opened.Close();
            return 0;
        });
        ASSERT_TRUE(result == 0 || result == 1) << c.name << ": write " << k << " gave " << result;
        EXPECT_EQ(CheckFiles(dir.Path(), "CRASH"), "") << c.name << ": write " << k;
        const int seen = testutil::InChildProcess([&] {
            CrashTable opened(dir.Path());
            if (!opened.table) return 2;
            opened.table->VerifyHeaders();
            Driver driver(opened.directory, opened.table);
            const bool same = driver.ReadState() == after;
            opened.Close();
            return same ? 0 : 3;
        });
        EXPECT_EQ(seen, 0) << c.name << ": write " << k;
        if (result == 1) break;
        failedOnce = true;
    }
    EXPECT_TRUE(failedOnce) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Files, JournalFailingWrites,
                         ::testing::Values(FailCase{"data file, transaction", 0, true},
                                           FailCase{"blob file, transaction", 1, true},
                                           FailCase{"index file, transaction", 2, true},
                                           FailCase{"data file, single edit", 0, false},
                                           FailCase{"blob file, single edit", 1, false},
                                           FailCase{"index file, single edit", 2, false}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// A file-size limit at the data file's length: appends of a transaction
// cannot extend it; the journal takes back what the index and blob files got.
TEST(JournalFileSizeLimit, ACommitThatCannotGrowTheDataFileLeavesTheTableAsBefore) {
    testutil::ScratchDir dir;
    CrashRounds setup(dir.Path());
    setup.Create();
    const int result = testutil::InChildProcess([&] {
        CrashTable opened(dir.Path());
        if (!opened.table) return 2;
        Driver driver(opened.directory, opened.table);
        driver.ReadState();
        const Unit u = OneTransaction(Plan({}, 3, 20));
        const int64_t datSize = static_cast<int64_t>(ReadFileBytes(dir.File("CRASH.DAT")).size());
        int code = 0;
        {
            testutil::FileSizeLimit limit(std::max<int64_t>(datSize, 8192) + 100);
            code = testutil::ErrorCodeOf([&] { driver.Run(u); });
        }
        if (code != KORUND_WRITEERR) return 3;
        opened.Close();
        return 0;
    });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(CheckFiles(dir.Path(), "CRASH"), "");
    EXPECT_EQ(ReadFileBytes(dir.File("CRASH.DAT")).size(), 127u + 768u * 4);
}

}  // namespace
