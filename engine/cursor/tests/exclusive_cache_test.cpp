// Appends and modifications to a table opened exclusively stay in its caches
// until it is flushed or closed. A refused change (a key violation found half way, on a
// second unique index) takes back nothing but itself, and a process killed
// while it appends or modifies leaves the table as its last flush wrote it: every row of
// that flush, in every index.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "engine/cursor/tests/cursorfixture.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

// 1 ID auto-increment, 2 CODE string 20 (primary), 3 N integer (unique
// "ByN"), 4 NAME string 60 ("ByName", not unique).
TTableDefinition Def() {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 20), Field("N", ftInteger),
                  Field("NAME", ftString, 60)};
    def.Primary = Index("", {2}, true);
    def.Secondaries = {Index("ByN", {3}, true), Index("ByName", {4})};
    return def;
}

std::string Code(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%07d", (i * 7919) % 100000);
    return text;
}

class ExclusiveCacheTest : public TableTest {
protected:
    void Append(TDataCursor& c, int i, int n) {
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), Code(i));
        c.PutFieldInt(3, rec.data(), n);
        c.PutFieldString(4, rec.data(), "Name " + std::to_string(i % 50));
        c.AppendRecord(rec.data());
    }
    // The N of every row in each index order (natural order, then each
    // index); all must give the same set.
    std::vector<std::multiset<int32_t>> Walks(TDataCursor& c) {
        std::vector<std::multiset<int32_t>> walks;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (const char* index : {"", "ByN", "ByName"}) {
            c.SetIndexName(index);
            std::multiset<int32_t> got;
            c.SetToBegin();
            while (c.GetNextRecord(rec.data()) == 0) got.insert(c.GetFieldInt(3, rec.data()));
            walks.push_back(got);
        }
        c.SetIndexName("");
        return walks;
    }
    // Opens the table shared again and checks that every order holds
    // exactly the rows 0..count-1.
    void ExpectRows(int count) {
        TDataCursor c(database);
        c.SetTableName("T");
        c.Open();
        std::multiset<int32_t> want;
        for (int i = 0; i < count; ++i) want.insert(i);
        for (const auto& walk : Walks(c)) EXPECT_EQ(walk, want);
        EXPECT_EQ(c.GetRecordCount(), count);
    }
    int64_t DataFileSize() const { return static_cast<int64_t>(std::filesystem::file_size(path + "/T.DAT")); }
    void OpenExclusive(TDataCursor& c) {
        c.SetTableName("T");
        c.SetExclusive(true);
        c.Open();
    }
    // Runs work in a child with small caches (so that evicted records and
    // pages reach the files between the flushes); work reports each flush
    // through the descriptor it gets. After the first report the child is
    // killed at a random moment; gives the last number it reported.
    int KillAfterAFlush(std::mt19937& rng, const std::function<void(int)>& work) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            ADD_FAILURE() << "no pipe";
            return -1;
        }
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(pipeFds[0]);
            try {
                session->DataCacheSize = 4096;
                session->IndexCacheSize = 8192;
                work(pipeFds[1]);
            } catch (...) {
                _exit(3);
            }
            _exit(4);
        }
        close(pipeFds[1]);
        int flushed = -1;
        EXPECT_EQ(read(pipeFds[0], &flushed, sizeof flushed), static_cast<ssize_t>(sizeof flushed));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        for (int got = 0; read(pipeFds[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got);) flushed = got;
        close(pipeFds[0]);
        EXPECT_FALSE(WIFEXITED(status)) << "the child stopped by itself";
        return flushed;
    }
};

TEST_F(ExclusiveCacheTest, RefusedChangesTakeBackNoEarlierAppend) {
    Create("T", Def());
    {
        TDataCursor& c = NewCursor("T", true);
        c.Open();
        const int64_t empty = DataFileSize();
        for (int i = 0; i < 40; ++i) Append(c, i, i);
        // The appends wait in the caches.
        EXPECT_EQ(DataFileSize(), empty);
        // Refused by the second unique index: an append and a change of a
        // record whose primary key would move too (both found before they
        // change anything).
        EXPECT_EQ(ErrorCodeOf([&] { Append(c, 1000, 7); }), KORUND_KEYVIOL);
        for (int i = 40; i < 50; ++i) Append(c, i, i);
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), Code(3));
        ASSERT_TRUE(c.FindKey(rec.data(), 0, false));
        ASSERT_EQ(c.GetCurrentRecord(rec.data(), true), 0);
        c.PutFieldString(2, rec.data(), "NEW CODE");
        c.PutFieldInt(3, rec.data(), 9);
        EXPECT_EQ(ErrorCodeOf([&] { c.ModifyRecord(rec.data()); }), KORUND_KEYVIOL);
        for (int i = 50; i < 60; ++i) Append(c, i, i);
        std::multiset<int32_t> want;
        for (int i = 0; i < 60; ++i) want.insert(i);
        for (const auto& walk : Walks(c)) EXPECT_EQ(walk, want);
        // A change that is not an append writes what was kept first; the
        // appends after it wait again until the close.
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), Code(59));
        ASSERT_TRUE(c.FindKey(rec.data(), 0, false));
        c.DeleteRecord(nullptr);
        Append(c, 59, 59);
        c.Close();
    }
    ExpectRows(60);
}

// With the primary index the only unique one, its insert is the check: a
// taken CODE is refused before anything changes, in the caches of an
// exclusive table and inside a transaction.
TEST_F(ExclusiveCacheTest, ATakenPrimaryKeyIsRefusedWithoutTakingBackEarlierAppends) {
    TTableDefinition def = Def();
    def.Secondaries = {Index("ByN", {3}), Index("ByName", {4})};
    Create("T", def);
    {
        TDataCursor& c = NewCursor("T", true);
        c.Open();
        for (int i = 0; i < 40; ++i) Append(c, i, i);
        EXPECT_EQ(ErrorCodeOf([&] { Append(c, 7, 1007); }), KORUND_KEYVIOL);
        EXPECT_EQ(c.GetRecordCount(), 40);
        c.Close();
    }
    ExpectRows(40);
    {
        TDataCursor c(database);
        c.SetTableName("T");
        c.Open();
        database->StartTransaction();
        for (int i = 40; i < 45; ++i) Append(c, i, i);
        EXPECT_EQ(ErrorCodeOf([&] { Append(c, 41, 1041); }), KORUND_KEYVIOL);
        EXPECT_EQ(ErrorCodeOf([&] { Append(c, 0, 1000); }), KORUND_KEYVIOL);
        for (int i = 45; i < 50; ++i) Append(c, i, i);
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
    }
    ExpectRows(50);
}

// A child appends to the table in rounds of 100 rows with small caches (so
// that evicted records and pages reach the files between the flushes),
// flushes after each round and reports it through a pipe. Killed at a random
// moment, it leaves the rows of its last flush (or of the one it made but
// had not reported yet), each in every index.
TEST_F(ExclusiveCacheTest, AKilledAppenderLeavesTheRowsOfItsLastFlush) {
    Create("T", Def());
    std::mt19937 rng(2612);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const int flushed = KillAfterAFlush(rng, [&](int report) {
            TDataCursor c(database);
            OpenExclusive(c);
            for (int done = c.GetRecordCount();;) {
                for (int i = 0; i < 100; ++i, ++done) Append(c, done, done);
                c.FlushChanges(true, true);
                (void)!write(report, &done, sizeof done);
            }
        });
        // The journal takes back what the child wrote after its last flush
        // when the table opens again.
        TDataCursor c(database);
        c.SetTableName("T");
        c.Open();
        const int count = c.GetRecordCount();
        c.Close();
        EXPECT_TRUE(count == flushed || count == flushed + 100) << count << " rows, flushed " << flushed;
        ExpectRows(count);
    }
}

// As above for modifications: a child renames every one of 200 rows to its
// round (moving each row in the non-unique index), flushes after each round
// and reports it. Killed at a random moment, every row bears the name of the
// last reported round or of the next one, the same for all, in every index.
TEST_F(ExclusiveCacheTest, AKilledModifierLeavesTheRowsOfItsLastFlush) {
    Create("T", Def());
    {
        TDataCursor& c = NewCursor("T", false);
        c.Open();
        for (int i = 0; i < 200; ++i) Append(c, i, i);
        c.Close();
    }
    std::mt19937 rng(2513);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const int flushed = KillAfterAFlush(rng, [&](int report) {
            TDataCursor c(database);
            OpenExclusive(c);
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            for (int pass = 1000 * (round + 1);; ++pass) {
                for (int i = 0; i < 200; ++i) {
                    c.InitRecord(rec.data());
                    c.PutFieldString(2, rec.data(), Code(i));
                    if (!c.FindKey(rec.data(), 0, false) || c.GetCurrentRecord(rec.data(), true) != 0) _exit(5);
                    c.PutFieldString(4, rec.data(), "Pass " + std::to_string(pass));
                    c.ModifyRecord(rec.data());
                }
                c.FlushChanges(true, true);
                (void)!write(report, &pass, sizeof pass);
            }
        });
        ExpectRows(200);
        TDataCursor c(database);
        c.SetTableName("T");
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (const char* index : {"", "ByName"}) {
            c.SetIndexName(index);
            std::set<std::string> names;
            c.SetToBegin();
            while (c.GetNextRecord(rec.data()) == 0) names.insert(c.GetFieldString(4, rec.data()));
            ASSERT_EQ(names.size(), 1u) << index;
            const std::string name = *names.begin();
            EXPECT_TRUE(name == "Pass " + std::to_string(flushed) || name == "Pass " + std::to_string(flushed + 1))
                << name << ", flushed " << flushed;
        }
    }
}

}  // namespace
