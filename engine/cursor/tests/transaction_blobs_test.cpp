// A transaction that appends more records and BLOB blocks than the caches
// hold writes the new ones behind the ends of the data and blob files before
// its commit, so that the caches stay small. Nothing of them counts before
// the commit: other processes read the table as it was, a rollback cuts them
// off, and a process killed in the middle of such a transaction leaves the
// table as it was (the next writer cuts them off).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "engine/cursor/tests/cursorfixture.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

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
    // Rows 0..count-1 with their memos, through a cursor of its own.
    void ExpectRows(int count) {
        TDataCursor c(database);
        c.SetTableName("T");
        c.Open();
        ExpectRowsThrough(c, count);
    }
    void ExpectRowsThrough(TDataCursor& c, int count) {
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
    int64_t DataFileSize() const { return static_cast<int64_t>(std::filesystem::file_size(path + "/T.DAT")); }
    int64_t IndexFileSize() const { return static_cast<int64_t>(std::filesystem::file_size(path + "/T.IDX")); }
    // The header in the data file and the slots it counts, as another
    // process reads them.
    int64_t CountedDataSize() const {
        std::FILE* f = std::fopen((path + "/T.DAT").c_str(), "rb");
        uint8_t head[DataHeaderSize] = {};
        const size_t got = f ? std::fread(head, 1, sizeof head, f) : 0;
        if (f) std::fclose(f);
        EXPECT_EQ(got, sizeof head);
        TDataHeader h;
        std::copy(head, head + DataHeaderSize, h.Bytes.begin());
        return DataHeaderSize + static_cast<int64_t>(FieldDescSize) * h.FieldCount() +
               static_cast<int64_t>(h.NextRecord() - 1) * h.RecordSize();
    }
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
    void AppendInTransaction(int from, int to) {
        TDataCursor& c = NewCursor("T");
        c.Open();
        database->StartTransaction();
        for (int i = from; i < to; ++i) Append(c, i);
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
        c.Close();
    }
    // A child appends rows from committed on in one transaction until
    // reached() holds; meanwhile (whileAlive) this process looks at the
    // table; then the child is killed after a random pause.
    // With idleAfterTelling the child stops appending once it told (a writer
    // whose transaction waits for its user).
    void KillLongTransaction(int committed, std::mt19937& rng, const std::function<bool()>& reached,
                             const std::function<void()>& whileAlive, bool idleAfterTelling = false) {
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
                for (int i = committed; i < committed + 400000; ++i) {
                    Append(c, i);
                    if (!told && i % 64 == 0 && reached()) {
                        const int one = 1;
                        if (write(pipeFds[1], &one, sizeof one) != static_cast<ssize_t>(sizeof one)) _exit(5);
                        told = true;
                        if (idleAfterTelling) pause();
                    }
                }
            } catch (...) {
                _exit(3);
            }
            _exit(4);
        }
        close(pipeFds[1]);
        int told = 0;
        const bool heard = read(pipeFds[0], &told, sizeof told) == static_cast<ssize_t>(sizeof told);
        if (heard) whileAlive();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(pipeFds[0]);
        ASSERT_TRUE(heard) << "the child did not get that far";
        EXPECT_FALSE(WIFEXITED(status)) << "the child stopped by itself (" << WEXITSTATUS(status) << ")";
    }
};

// Blocks, records and index pages beyond what the caches hold go to their
// files before the commit, behind what the headers there count; they are
// read back from there inside the transaction, and a rollback cuts them off.
TEST_F(TransactionBlobsTest, NewRowsGoOutBeforeTheCommitAndARollbackCutsThemOff) {
    Create("T", CodedMemoTable());
    AppendCommitted(0, 10);
    const int64_t before = DataFileSize();
    const int64_t blobsBefore = BlobFileSize();
    const int64_t indexBefore = IndexFileSize();
    ASSERT_EQ(CountedDataSize(), before);
    ASSERT_EQ(CountedBlobSize(), blobsBefore);
    {
        TDataCursor& c = NewCursor("T");
        c.Open();
        database->StartTransaction();
        for (int i = 10; i < 30000; ++i) Append(c, i);
        EXPECT_GT(BlobFileSize(), blobsBefore + 512 * 10000);
        EXPECT_GT(DataFileSize(), before + 256 * 1024);
        EXPECT_GT(IndexFileSize(), indexBefore + 256 * 1024);
        // Another opener reads the headers as they were.
        EXPECT_EQ(CountedBlobSize(), blobsBefore);
        EXPECT_EQ(CountedDataSize(), before);
        EXPECT_LT(c.Table()->BlobFile().CachedBlockCount(), 2000);
        EXPECT_LT(c.Table()->DataFile().CachedRecordCount(), 20000);
        ExpectRowsThrough(c, 30000);
        database->Rollback();
        EXPECT_EQ(DataFileSize(), before);
        EXPECT_EQ(BlobFileSize(), blobsBefore);
        EXPECT_EQ(IndexFileSize(), indexBefore);
        c.Close();
    }
    ExpectRows(10);
    // The next long transaction writes over where the rolled back rows
    // were, and its commit keeps every one.
    AppendInTransaction(10, 40000);
    ExpectRows(40000);
    EXPECT_EQ(DataFileSize(), CountedDataSize());
    EXPECT_EQ(BlobFileSize(), CountedBlobSize());
}

// A child appends in one transaction until its new blocks reach the file;
// meanwhile this process reads the table as it was; then the child is
// killed at a random moment. The table keeps exactly its committed rows, and
// a later transaction appends and commits as usual.
TEST_F(TransactionBlobsTest, AProcessKilledInALongTransactionLeavesTheTableAsItWas) {
    Create("T", CodedMemoTable());
    AppendCommitted(0, 10);
    const int64_t before = BlobFileSize();
    std::mt19937 rng(20261225);
    int committed = 10;
    for (int round = 0; round < 3; ++round) {
        // Another process reads the table as it was, not held up by the
        // transaction.
        KillLongTransaction(
            committed, rng, [&] { return BlobFileSize() > before + 512 * 1000; }, [&] { ExpectRows(committed); });
        ExpectRows(committed);
        // Appends after it write over what the killed transaction left.
        AppendInTransaction(committed, committed + 700);
        committed += 700;
        ExpectRows(committed);
    }
}

// Killed once its records went to the data file too: the file is longer
// than its header counts, beside a journal that holds nothing but the old
// lengths (without that journal the same length is damage). While the child
// lived, openers took the table as it was without waiting for it; the next
// opener cuts the leftovers off.
TEST_F(TransactionBlobsTest, AProcessKilledAfterItsRecordsWentOutLeavesTheTableAsItWas) {
    Create("T", CodedMemoTable());
    AppendCommitted(0, 10);
    std::mt19937 rng(20261226);
    int committed = 10;
    for (int round = 0; round < 4; ++round) {
        const int64_t counted = DataFileSize();
        ASSERT_EQ(CountedDataSize(), counted);
        KillLongTransaction(
            committed, rng, [&] { return DataFileSize() > counted + 2 * 256 * 1024; },
            [&] {
                ExpectRows(committed);
                EXPECT_EQ(CountedDataSize(), counted);
                // The last round's writer waits idle: long enough for the
                // files to count as settled, so that a table kept open
                // between the reads would be taken back unchanged.
                if (round == 3) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    ExpectRows(committed);
                    std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    ExpectRows(committed);
                }
            },
            /*idleAfterTelling=*/round == 3);
        EXPECT_GT(DataFileSize(), counted);
        EXPECT_EQ(std::filesystem::file_size(path + "/T.JNL"), 64u);
        if (round == 0) {
            // The leftovers without the journal that names them, once the
            // files count as settled (a table whose headers failed must not
            // be kept open and taken back unchanged).
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            std::filesystem::rename(path + "/T.JNL", path + "/T.JNL.aside");
            try {
                ExpectRows(committed);
                ADD_FAILURE() << "a data file longer than counted was taken without its journal";
            } catch (const EKorundEngineError& e) {
                EXPECT_EQ(e.ErrorCode, KORUND_HEADERCORRUPT);
            }
            std::filesystem::rename(path + "/T.JNL.aside", path + "/T.JNL");
        }
        ExpectRows(committed);
        EXPECT_EQ(DataFileSize(), counted);
        EXPECT_EQ(std::filesystem::file_size(path + "/T.JNL"), 0u);
        AppendInTransaction(committed, committed + 900);
        committed += 900;
        ExpectRows(committed);
        EXPECT_EQ(DataFileSize(), CountedDataSize());
        EXPECT_EQ(BlobFileSize(), CountedBlobSize());
    }
}

}  // namespace
