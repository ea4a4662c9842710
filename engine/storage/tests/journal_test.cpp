// The rollback journal of a table: a commit cut short by the end of its
// process is taken back by the next opener (or the next writer of a process
// that had the table open), a flush that fails takes back what it wrote, a
// creation cut short leaves no table, a live writer's journal is left alone,
// and tables without a journal (in memory) leave nothing in the folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/os/clock.h"
#include "platform/os/faultpoints.h"
#include "table_fixture.h"

using namespace korund;
using namespace korund::tabletest;
using testutil::ErrorCodeOf;

namespace {

// Overwrites the name of record n in the caches.
void RenameCached(TDataTable& t, int32_t n, const std::string& name) {
    TRecord* r = nullptr;
    if (!t.ReadRecord(nullptr, n, r)) RaiseError(KORUND_FILECORRUPT);
    uint8_t* b = r->GetBuffer();
    const TFieldDesc* s = t.FieldDescriptor(2);
    std::memset(b + s->NullOffset + 1, 0, 21);
    std::strncpy(reinterpret_cast<char*>(b + s->NullOffset + 1), name.c_str(), 20);
    r->SetDirty(true);
    t.ReleaseRecord(r);
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        Database db(dir.Path());
        db.CreateClosed("T");
        TDataTable* t = db.Open("T");
        for (int i = 1; i <= 5; ++i) Append(*t, i, Label('a', i));
        db.Close(t);
    }
    std::vector<std::vector<uint8_t>> Files() const {
        return {testutil::ReadAll(dir.File("T.DAT")), testutil::ReadAll(dir.File("T.IDX"))};
    }
    bool JournalThere() const { return testutil::JournalLeft(dir.File("T.JNL")); }
    // The names of the files in the folder, sorted.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A writer in a fresh process that stops (as if killed) part way through
    // a commit: record renamed (0: none) gets the name renamedTo, a record
    // appendedName is appended, then the dirty records are written and, by
    // steps, the data file's header (2) and the index file's header (3).
    // The child's exit code.
    int WriterStoppedMidCommit(int32_t renamed, const std::string& renamedTo, const std::string& appendedName,
                               int steps = 2) {
        return Join(Spawn([&] {
            Database db(dir.Path());
            TDataTable* t = db.Open("T");
            t->LockWrite();
            if (renamed > 0) RenameCached(*t, renamed, renamedTo);
            AppendCached(*t, 6, appendedName);
            t->DataFile().WriteDirtyRecords();
            if (steps >= 2) t->DataFile().WriteHeader(false);
            if (steps >= 3) t->IndexFile().WriteHeader(false);
            _exit(0);  // as if killed: nothing more reaches the files
            return 0;
        }));
    }
    // Opens the table in a fresh process: its rows' names in slot order, or
    // the engine error as "#code".
    std::vector<std::string> RowsSeenByAnotherProcess() {
        Pipe rows;
        std::vector<std::string> seen;
        pid_t child = Spawn([&] {
            Database db(dir.Path());
            TDataTable* t = db.Open("T");
            t->VerifyHeaders();
            std::string all;
            for (int32_t n = 1; n <= t->SlotCount(); ++n) all += Read(*t, n).Name + ";";
            db.Close(t);
            for (char c : all) rows.Send(c);
            rows.Send('.');
            return 0;
        });
        std::string text;
        for (char c = rows.Receive(); c && c != '.'; c = rows.Receive()) text += c;
        const int code = Join(child);
        if (code != 0) return {"#" + std::to_string(code)};
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == ';') {
                seen.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        return seen;
    }
    testutil::ScratchDir dir;
};

const std::vector<std::string> kBefore = {"a1", "a2", "a3", "a4", "a5"};

// The journal file is kept empty between commits (made once, not for every
// change), and nothing else stays beside the table.
TEST_F(JournalTest, ACommitLeavesTheJournalEmptyForTheNext) {
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    ASSERT_NE(t->Journal(), nullptr);
    Append(*t, 6, "a6");
    EXPECT_FALSE(t->Journal()->Active());
    EXPECT_FALSE(JournalThere());
    Append(*t, 7, "a7");
    EXPECT_FALSE(JournalThere());
    db.Close(t);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"T.DAT", "T.IDX", "T.JNL"}));
    EXPECT_EQ(std::filesystem::file_size(dir.File("T.JNL")), 0u);
}

// An exclusive table's journal is overwritten from one flush to the next:
// between them it keeps its length with its head cleared (no journal to
// play back), a process that ends there leaves every flushed change, and the
// table's close takes the file away.
TEST_F(JournalTest, AnExclusiveTablesJournalIsClearedInPlaceBetweenFlushes) {
    for (bool osFlush : {false, true}) {
        SCOPED_TRACE(osFlush ? "OS flush" : "no OS flush");
        const int code = Join(Spawn([&] {
            Database db(dir.Path());
            db.session.SetForceBufferFlush(osFlush);
            TDataTable* t = db.Open("T", true);
            for (int i = 0; i < 3; ++i) {
                t->LockWrite();
                RenameCached(*t, 1, Label(osFlush ? 'f' : 'n', i));
                t->FlushBuffers(false, false, false, false, false);
                t->UnlockWrite();
                if (t->Journal()->Active()) return 1;
                if (std::filesystem::file_size(dir.File("T.JNL")) == 0 || JournalThere()) return 2;
            }
            _exit(0);  // as if killed after the last flush returned
            return 0;
        }));
        ASSERT_EQ(code, 0);
        std::vector<std::string> expected = kBefore;
        expected[0] = Label(osFlush ? 'f' : 'n', 2);
        EXPECT_EQ(RowsSeenByAnotherProcess(), expected);
        EXPECT_FALSE(JournalThere());
        Database db(dir.Path());
        TDataTable* t = db.Open("T", true);
        t->LockWrite();
        RenameCached(*t, 1, "a1");
        t->FlushBuffers(false, false, false, false, false);
        t->UnlockWrite();
        db.Close(t);
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"T.DAT", "T.IDX"}));
    }
}

// A durable change of an exclusive table in a process that ends (as if the
// machine stopped) at fault point `stopAt` of the change (0: after it
// returned, before anything else): records 1, 3 and 5 get the names x1, x3,
// x5 (three writes of the data file apart from each other). A change before
// it has made the journal file. The child's exit code: 0 stopped, 1 the
// change returned. points gets the kinds of points the change passed.
int ExclusiveChangeStoppedAt(const std::string& path, int stopAt, std::string* points = nullptr) {
    Pipe seen;
    const pid_t child = Spawn([&] {
        Database db(path);
        db.session.SetForceBufferFlush(true);
        TDataTable* t = db.Open("T", true);
        t->LockWrite();
        RenameCached(*t, 2, "b2");
        t->FlushBuffers(false, false, false, false, false);
        for (int32_t n : {1, 3, 5}) RenameCached(*t, n, Label('x', n));
        static int step = 0, stop = 0;
        static Pipe* out = nullptr;
        step = 0;
        stop = stopAt;
        out = &seen;
        platform::os::SetFaultHook([](platform::os::FaultPoint point, std::string_view) {
            out->Send(point == platform::os::FaultPoint::Write ? 'w' : point == platform::os::FaultPoint::Flush ? 'f' : 'o');
            if (++step == stop) {
                out->Send('.');
                _exit(0);
            }
            return true;
        });
        t->FlushBuffers(false, false, false, false, false);
        platform::os::SetFaultHook(nullptr);
        out->Send('.');
        if (stopAt == 0) _exit(0);
        return 1;
    });
    std::string text;
    for (char c = seen.Receive(); c && c != '.'; c = seen.Receive()) text += c;
    if (points) *points = text;
    return Join(child);
}

// Gives records 1, 2, 3 and 5 their first names again.
void RenameBack(const std::string& path) {
    Database db(path);
    TDataTable* t = db.Open("T", true);
    t->LockWrite();
    for (int32_t n : {1, 2, 3, 5}) RenameCached(*t, n, Label('a', n));
    t->FlushBuffers(false, false, false, false, false);
    t->UnlockWrite();
    db.Close(t);
}

// A durable change of an exclusive table writes its journal through (with
// the CRCs of what it writes), then the data file, flushes it, and is done:
// its journal's head is cleared without a flush of its own. A process that
// ends after the files' flush, before that clearing reached the file, and
// one that ends after the change returned keep the change; the journal is
// found complete and emptied.
TEST_F(JournalTest, AnExclusiveChangeFlushedBeforeItsJournalWasClearedStays) {
    std::string points;
    ASSERT_EQ(ExclusiveChangeStoppedAt(dir.Path(), -1, &points), 1);
    RenameBack(dir.Path());
    // Journal written and flushed, the data file's writes, its flush, the
    // head cleared: three flushes per change, none after the files'.
    const size_t lastFlush = points.rfind('f');
    ASSERT_NE(lastFlush, std::string::npos) << points;
    EXPECT_EQ(std::count(points.begin(), points.end(), 'f'), 2) << points;
    EXPECT_EQ(points.substr(lastFlush), "fw") << points;
    const std::vector<std::string> after = {"x1", "b2", "x3", "a4", "x5"};
    for (int stop : {static_cast<int>(lastFlush) + 2, 0}) {
        SCOPED_TRACE("stopped at point " + std::to_string(stop));
        ASSERT_EQ(ExclusiveChangeStoppedAt(dir.Path(), stop), 0);
        if (stop > 0) {
            EXPECT_TRUE(JournalThere());
        }
        EXPECT_EQ(RowsSeenByAnotherProcess(), after);
        EXPECT_FALSE(JournalThere());
        RenameBack(dir.Path());
    }
}

// Ended at every point of such a change, the table is as before it or as
// after it; with only some of its data file writes made (a torn write of
// the change) the journal does not check as complete and is played back.
TEST_F(JournalTest, AnExclusiveChangeStoppedAtAnyPointLeavesBeforeOrAfter) {
    std::string points;
    ASSERT_EQ(ExclusiveChangeStoppedAt(dir.Path(), -1, &points), 1);
    RenameBack(dir.Path());
    const std::vector<std::string> before = {"a1", "b2", "a3", "a4", "a5"};
    const std::vector<std::string> after = {"x1", "b2", "x3", "a4", "x5"};
    // The second write after the journal's flush: record 1 is written, 3
    // and 5 are not.
    const int torn = static_cast<int>(points.find('f')) + 3;
    ASSERT_EQ(points.substr(torn - 3, 3), "fww") << points;
    for (int stop = 1; stop <= static_cast<int>(points.size()); ++stop) {
        SCOPED_TRACE("stopped at point " + std::to_string(stop) + " of " + points);
        ASSERT_EQ(ExclusiveChangeStoppedAt(dir.Path(), stop), 0);
        if (stop == torn) {
            EXPECT_TRUE(JournalThere());
        }
        const std::vector<std::string> rows = RowsSeenByAnotherProcess();
        if (stop <= torn) {
            EXPECT_EQ(rows, before);
        } else if (stop > static_cast<int>(points.rfind('f'))) {
            EXPECT_EQ(rows, after);
        } else {
            EXPECT_TRUE(rows == before || rows == after) << testing::PrintToString(rows);
        }
        EXPECT_FALSE(JournalThere());
        RenameBack(dir.Path());
    }
}

// The process ends after some of the writes of a commit (an edit of record 2
// and an append): the journal stays, and the next opener finds the table as
// before the commit, byte for byte.
class JournalCutShort : public JournalTest, public ::testing::WithParamInterface<int> {};

TEST_P(JournalCutShort, TheNextOpenerRollsBack) {
    const auto before = Files();
    ASSERT_EQ(WriterStoppedMidCommit(2, "changed", "a6", GetParam()), 0);
    EXPECT_TRUE(JournalThere());
    EXPECT_NE(Files(), before);
    EXPECT_EQ(RowsSeenByAnotherProcess(), kBefore);
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(JournalThere());
}

INSTANTIATE_TEST_SUITE_P(Steps, JournalCutShort, ::testing::Values(1, 2, 3));

// The checks of a journal left behind are zlib's CRC-32: of the head's first
// 40 bytes, and of each entry's salt, head and bytes.
TEST_F(JournalTest, TheChecksOfALeftJournalAreZlibsCrc32) {
    ASSERT_EQ(WriterStoppedMidCommit(2, "changed", "a6", 3), 0);
    const std::vector<uint8_t> j = testutil::ReadAll(dir.File("T.JNL"));
    ASSERT_GE(j.size(), 64u);
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(j[at] | j[at + 1] << 8 | j[at + 2] << 16 | static_cast<uint32_t>(j[at + 3]) << 24);
    };
    EXPECT_EQ(u32(40), static_cast<uint32_t>(crc32(0, j.data(), 40)));
    const uint8_t* salt = j.data() + 12;
    int entries = 0;
    for (size_t at = 64; at + 16 + 4 <= j.size(); ++entries) {
        const size_t n = u32(at + 4);
        ASSERT_LE(at + 16 + n + 4, j.size()) << entries;
        uLong crc = crc32(0, salt, 4);
        crc = crc32(crc, j.data() + at, 16);
        crc = crc32(crc, j.data() + at + 16, static_cast<uInt>(n));
        EXPECT_EQ(u32(at + 16 + n), static_cast<uint32_t>(crc)) << entries;
        at += 16 + n + 4;
    }
    EXPECT_GT(entries, 0);
}

// An exclusive table keeps its changes cached until it is flushed, but a
// full cache writes records early: a process that stops then leaves slots
// beyond what the header counts (a table refused with 8961 for good without
// the journal). The next opener finds the table as at its last flush.
TEST_F(JournalTest, AnExclusiveTableStoppedBeforeItsFlush) {
    const auto before = Files();
    pid_t child = Spawn([&] {
        Database db(dir.Path());
        TDataTable* t = db.Open("T", true);
        for (int i = 6; i < 3000; ++i) Append(*t, i, Label('x', i));
        if (testutil::ReadAll(dir.File("T.DAT")).size() == before[0].size()) return 1;  // nothing written early
        _exit(0);
        return 0;
    });
    ASSERT_EQ(Join(child), 0);
    EXPECT_TRUE(JournalThere());
    EXPECT_EQ(RowsSeenByAnotherProcess(), kBefore);
    EXPECT_EQ(Files(), before);
}

// A journal left beside a table this process holds (a rollback that could
// not be made): the next change first puts the files back and is refused;
// the one after it goes through.
TEST_F(JournalTest, AJournalLeftByAFailedRollbackIsTakenBackFirst) {
    const auto before = Files();
    ASSERT_EQ(WriterStoppedMidCommit(2, "torn", "torn"), 0);
    const auto torn = Files();
    const auto journal = testutil::ReadAll(dir.File("T.JNL"));
    Database db(dir.Path());
    TDataTable* t = db.Open("T", true);
    ASSERT_EQ(Files(), before);
    testutil::WriteAll(dir.File("T.DAT"), torn[0]);
    testutil::WriteAll(dir.File("T.IDX"), torn[1]);
    testutil::WriteAll(dir.File("T.JNL"), journal);
    EXPECT_EQ(ErrorCodeOf([&] {
                  Append(*t, 7, "refused");
                  t->FlushBuffers(false, false, false, false, false);
              }),
              KORUND_WRITEERR);
    EXPECT_FALSE(JournalThere());
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(t->SlotCount(), 5);
    Append(*t, 8, "a8");
    t->FlushBuffers(false, false, false, false, false);
    db.Close(t);
    EXPECT_EQ(RowsSeenByAnotherProcess(), (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a8"}));
}

// A process that had the table open before the writer stopped takes the
// journal back when it takes the write lock, before it writes on top.
TEST_F(JournalTest, TheNextWriterOfAnOpenTableRollsBack) {
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    ASSERT_EQ(WriterStoppedMidCommit(1, "changed", "lost"), 0);
    ASSERT_TRUE(JournalThere());
    Append(*t, 7, "a7");
    EXPECT_FALSE(JournalThere());
    EXPECT_EQ(t->SlotCount(), 6);
    db.Close(t);
    EXPECT_EQ(RowsSeenByAnotherProcess(), (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a7"}));
}

// Changed records with unchanged ones between them go out in one write that
// carries the ones between as they are on disk: a writer stopped after that
// write leaves the table as before, a flushed one leaves exactly the changed
// records changed (also when the last of them is appended).
TEST_F(JournalTest, ChangesWithRecordsBetweenThemLeaveTheOnesBetweenAsTheyWere) {
    for (bool flushed : {false, true}) {
        SCOPED_TRACE(flushed ? "flushed" : "stopped after the write");
        const int code = Join(Spawn([&] {
            Database db(dir.Path());
            TDataTable* t = db.Open("T");
            t->LockWrite();
            for (int32_t n : {1, 3, 5}) RenameCached(*t, n, Label(flushed ? 'f' : 's', n));
            AppendCached(*t, 6, flushed ? "f6" : "s6");
            if (!flushed) {
                t->DataFile().WriteDirtyRecords();
                _exit(0);  // as if killed: nothing more reaches the files
            }
            t->FlushBuffers(false, false, false, false, false);
            t->UnlockWrite();
            db.Close(t);
            return 0;
        }));
        ASSERT_EQ(code, 0);
        const std::vector<std::string> changed = {"f1", "a2", "f3", "a4", "f5", "f6"};
        EXPECT_EQ(RowsSeenByAnotherProcess(), flushed ? changed : kBefore);
        EXPECT_FALSE(JournalThere());
    }
}

// A reader that had the table open takes the journal back at its next read
// semaphore, and sees the table as before the change.
TEST_F(JournalTest, AReaderOfAnOpenTableRollsBack) {
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    ASSERT_EQ(WriterStoppedMidCommit(4, "changed", "lost"), 0);
    ASSERT_TRUE(JournalThere());
    t->LockReadSemaphore();
    EXPECT_FALSE(JournalThere());
    EXPECT_EQ(t->SlotCount(), 5);
    EXPECT_EQ(Read(*t, 4).Name, "a4");
    t->UnlockReadSemaphore();
    db.Close(t);
    EXPECT_EQ(RowsSeenByAnotherProcess(), kBefore);
}

// Renaming a table whose writer stopped takes its journal along, so the
// next opener under the new name still rolls back.
TEST_F(JournalTest, ARenamedTableKeepsItsJournal) {
    const auto before = Files();
    ASSERT_EQ(WriterStoppedMidCommit(0, "", "lost"), 0);
    Database db(dir.Path());
    ASSERT_EQ(db.dir->RenameTable("T", "U", false, false), 0);
    EXPECT_FALSE(JournalThere());
    EXPECT_TRUE(testutil::JournalLeft(dir.File("U.JNL")));
    TDataTable* u = db.Open("U");
    u->VerifyHeaders();
    EXPECT_EQ(u->SlotCount(), 5);
    db.Close(u);
    EXPECT_FALSE(testutil::JournalLeft(dir.File("U.JNL")));
    EXPECT_EQ(testutil::ReadAll(dir.File("U.DAT")), before[0]);
}

// While the writer lives its journal is its own: an opener waits for its
// write lock (here: gives up at once under a clock that does not wait) and
// afterwards sees the commit.
TEST_F(JournalTest, ALiveWritersJournalIsLeftAlone) {
    Pipe toChild, toParent;
    pid_t child = Spawn([&] {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        t->LockWrite();
        AppendCached(*t, 6, "a6");
        t->DataFile().WriteDirtyRecords();
        toParent.Send('w');
        if (toChild.Receive() != 'g') return 1;
        t->FlushBuffers(false, false, false, false, false);
        t->UnlockWrite();
        db.Close(t);
        return 0;
    });
    ASSERT_EQ(toParent.Receive(), 'w');
    EXPECT_TRUE(JournalThere());
    {
        platform::os::ManualClock clock;
        platform::os::ScopedClock use(clock);
        Database db(dir.Path());
        EXPECT_EQ(ErrorCodeOf([&] { db.Open("T"); }), KORUND_LOCKTIMEOUT);
    }
    EXPECT_TRUE(JournalThere());
    toChild.Send('g');
    ASSERT_EQ(Join(child), 0);
    EXPECT_FALSE(JournalThere());
    EXPECT_EQ(RowsSeenByAnotherProcess(), (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a6"}));
}

// A missing index file is created again at open; a process stopped before
// its header was written leaves no short index file, only the journal, and
// the next opener creates the index file again.
TEST_F(JournalTest, AnIndexFileRecreatedAtOpenAndCutShort) {
    std::filesystem::remove(dir.File("T.IDX"));
    pid_t child = Spawn([&] {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        (void)t;
        return 0;
    });
    ASSERT_EQ(Join(child), 0);
    EXPECT_EQ(std::filesystem::file_size(dir.File("T.IDX")), 4096u);
    EXPECT_FALSE(JournalThere());
    // Now the same, stopped between the creation and the header write: the
    // journal a stop leaves behind names the index file as new.
    std::filesystem::remove(dir.File("T.IDX"));
    pid_t stopped = Spawn([&] {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        t->Journal()->BeginNewFile(1);
        t->IndexFile().Seek(soFromBeginning, 0);
        t->IndexFile().Write(nullptr, 0);  // as the header write cut short
        _exit(0);
        return 0;
    });
    ASSERT_EQ(Join(stopped), 0);
    ASSERT_TRUE(JournalThere());
    Database db(dir.Path());
    TDataTable* t = db.Open("T");
    EXPECT_TRUE(t->IndexRebuilt());
    EXPECT_EQ(t->SlotCount(), 5);
    t->VerifyHeaders();
    db.Close(t);
    EXPECT_FALSE(JournalThere());
    EXPECT_EQ(std::filesystem::file_size(dir.File("T.IDX")), 4096u);
}

// A table whose creation was cut short does not exist for the next opener.
TEST_F(JournalTest, ACreationCutShortLeavesNoTable) {
    pid_t child = Spawn([&] {
        Database db(dir.Path());
        db.Create("NEW");
        _exit(0);
        return 0;
    });
    ASSERT_EQ(Join(child), 0);
    EXPECT_TRUE(testutil::JournalLeft(dir.File("NEW.JNL")));
    EXPECT_EQ(std::filesystem::file_size(dir.File("NEW.DAT")), 0u);
    Database db(dir.Path());
    EXPECT_EQ(ErrorCodeOf([&] { db.Open("NEW"); }), KORUND_OSENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir.File("NEW.DAT")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("NEW.IDX")));
    EXPECT_FALSE(testutil::JournalLeft(dir.File("NEW.JNL")));
    // The name can be taken again.
    db.CreateClosed("NEW");
    TDataTable* t = db.Open("NEW");
    t->VerifyHeaders();
    db.Close(t);
    EXPECT_FALSE(testutil::JournalLeft(dir.File("NEW.JNL")));
}

// A flush that cannot extend the data file takes back what it wrote of the
// index and data files: the files are as at the last commit, the caches are
// dropped, and the table goes on.
TEST_F(JournalTest, AFailedFlushTakesBackWhatItWrote) {
    const auto before = Files();
    pid_t child = Spawn([&] {
        Database db(dir.Path());
        TDataTable* t = db.Open("T");
        t->LockWrite();
        RenameCached(*t, 3, "changed");
        for (int i = 6; i < 200; ++i) AppendCached(*t, i, "lost");
        int code = 0;
        {
            testutil::FileSizeLimit limit(static_cast<int64_t>(before[0].size()) + 1000);
            code = ErrorCodeOf([&] { t->FlushBuffers(false, false, false, false, false); });
        }
        t->UnlockWrite();
        if (code != KORUND_WRITEERR) return 2;
        if (t->SlotCount() != 5 || t->RecordCount() != 5) return 3;
        if (Read(*t, 3).Name != "a3") return 4;
        Append(*t, 6, "a6");
        db.Close(t);
        return 0;
    });
    ASSERT_EQ(Join(child), 0);
    EXPECT_FALSE(JournalThere());
    EXPECT_EQ(RowsSeenByAnotherProcess(), (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a6"}));
}

TEST_F(JournalTest, InMemoryTablesKeepNoJournal) {
    Database db(dir.Path(), "Memory");
    TDataTable* t = db.Create("M", false, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Journal(), nullptr);
    Append(*t, 1, "m");
    db.Close(t);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"T.DAT", "T.IDX", "T.JNL"}));
}

TEST(JournalName, BesideTheDataFileInItsCase) {
    EXPECT_EQ(JournalPathOf("/db/KUNDEN.DAT"), "/db/KUNDEN.JNL");
    EXPECT_EQ(JournalPathOf("/db/kunden.dat"), "/db/kunden.jnl");
    EXPECT_EQ(JournalPathOf("/d.b/Kunden.Dat"), "/d.b/Kunden.JNL");
    EXPECT_EQ(JournalPathOf("/d.b/A.B.DAT"), "/d.b/A.B.JNL");
}

}  // namespace
