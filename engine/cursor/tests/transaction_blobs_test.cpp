// A transaction that appends more BLOB blocks than the cache holds writes
// the new blocks behind the end of the blob file before its commit, so that
// the cache stays small. Nothing of them counts before the commit: other
// processes read the table as it was, a rollback cuts them off, and a process
// killed in the middle of such a transaction leaves the table as it was.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "engine/cursor/tests/cursorfixture.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

// 1 ID auto-increment, 2 CODE string 12 (primary), 3 TXT memo.
TTableDefinition Def() {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 12), Field("TXT", ftBlob, 0, fstMemo)};
    def.Primary = Index("", {2}, true);
    return def;
}

std::string Code(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "B%08d", i);
    return text;
}

// Two blocks for every tenth row, one for the others.
std::string Memo(int i) {
    std::string text = "Regel " + std::to_string(i) + ": Sicherung der Arbeitsplaetze";
    if (i % 10 == 3) text.append(600, static_cast<char>('a' + i % 26));
    return text;
}

class TransactionBlobsTest : public TableTest {
protected:
    void Append(TDataCursor& c, int i) {
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), Code(i));
        PutMemo(c, 3, rec.data(), Memo(i));
        c.AppendRecord(rec.data());
    }
    // Rows first..first+count-1 with their memos, through a cursor of its own.
    void ExpectRows(int count) {
        TDataCursor c(database);
        c.SetTableName("T");
        c.Open();
        EXPECT_EQ(c.GetRecordCount(), count);
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        int i = 0;
        for (; c.GetNextRecord(rec.data()) == 0; ++i) {
            ASSERT_EQ(c.GetFieldString(2, rec.data()), Code(i));
            ASSERT_EQ(GetMemo(c, 3, rec.data()), Memo(i)) << "row " << i;
        }
        EXPECT_EQ(i, count);
    }
    int64_t BlobFileSize() const { return static_cast<int64_t>(std::filesystem::file_size(path + "/T.BLB")); }
    // 512 bytes of header and the blocks the blob header counts.
    int64_t CountedBlobSize() const {
        std::FILE* f = std::fopen((path + "/T.BLB").c_str(), "rb");
        uint8_t head[17] = {};
        const size_t got = f ? std::fread(head, 1, sizeof head, f) : 0;
        if (f) std::fclose(f);
        EXPECT_EQ(got, sizeof head);
        const int32_t next = static_cast<int32_t>(head[13] | head[14] << 8 | head[15] << 16 | head[16] << 24);
        return 512 + static_cast<int64_t>(next - 1) * 512;
    }
    void AppendCommitted(int from, int to) {
        TDataCursor& c = NewCursor("T");
        c.Open();
        for (int i = from; i < to; ++i) Append(c, i);
        c.Close();
    }
};

TEST_F(TransactionBlobsTest, NewBlocksGoOutBeforeTheCommitAndARollbackCutsThemOff) {
    Create("T", Def());
    AppendCommitted(0, 10);
    const int64_t before = BlobFileSize();
    {
        TDataCursor& c = NewCursor("T");
        c.Open();
        database->StartTransaction();
        for (int i = 10; i < 3000; ++i) Append(c, i);
        // The blocks went to the file while the cache stayed small; the
        // header there does not count them yet.
        EXPECT_GT(BlobFileSize(), before + 512 * 1000);
        EXPECT_EQ(CountedBlobSize(), before);
        EXPECT_LT(c.Table()->BlobFile().CachedBlockCount(), 2000);
        // Read back from the file inside the transaction.
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        int i = 0;
        for (; c.GetNextRecord(rec.data()) == 0; ++i) ASSERT_EQ(GetMemo(c, 3, rec.data()), Memo(i)) << "row " << i;
        EXPECT_EQ(i, 3000);
        database->Rollback();
        EXPECT_EQ(BlobFileSize(), before);
        c.Close();
    }
    ExpectRows(10);
    // The next long transaction writes over where the rolled back blocks
    // were, and its commit keeps every memo.
    {
        TDataCursor& c = NewCursor("T");
        c.Open();
        database->StartTransaction();
        for (int i = 10; i < 4000; ++i) Append(c, i);
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
        c.Close();
    }
    ExpectRows(4000);
    EXPECT_EQ(BlobFileSize(), CountedBlobSize());
}

// A child appends in one transaction until its new blocks reach the file;
// meanwhile this process reads the table as it was; then the child is
// killed at a random moment. The table keeps exactly its committed rows, and
// a later transaction appends and commits as usual.
TEST_F(TransactionBlobsTest, AProcessKilledInALongTransactionLeavesTheTableAsItWas) {
    Create("T", Def());
    AppendCommitted(0, 10);
    const int64_t before = BlobFileSize();
    std::mt19937 rng(20261225);
    int committed = 10;
    for (int round = 0; round < 3; ++round) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(pipeFds[0]);
            try {
                TDataCursor c(database);
                c.SetTableName("T");
                c.Open();
                database->StartTransaction();
                bool told = false;
                for (int i = committed; i < committed + 200000; ++i) {
                    Append(c, i);
                    if (!told && BlobFileSize() > before + 512 * 1000) {
                        const int one = 1;
                        if (write(pipeFds[1], &one, sizeof one) != static_cast<ssize_t>(sizeof one)) _exit(5);
                        told = true;
                    }
                }
            } catch (...) {
                _exit(3);
            }
            _exit(4);
        }
        close(pipeFds[1]);
        int told = 0;
        ASSERT_EQ(read(pipeFds[0], &told, sizeof told), static_cast<ssize_t>(sizeof told));
        // Another process reads the table as it was, not held up by the
        // transaction.
        ExpectRows(committed);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(pipeFds[0]);
        EXPECT_FALSE(WIFEXITED(status)) << "the child stopped by itself";
        ExpectRows(committed);
        // Appends after it write over what the killed transaction left.
        {
            TDataCursor& c = NewCursor("T");
            c.Open();
            database->StartTransaction();
            for (int i = committed; i < committed + 700; ++i) Append(c, i);
            database->Commit(/*end=*/true, /*forceOSFlush=*/false);
            c.Close();
        }
        committed += 700;
        ExpectRows(committed);
    }
}

}  // namespace
