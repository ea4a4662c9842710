// Restructures stopped at every step: a child process runs one restructure
// (a full copy with and without backups, an index rebuild, definitions only,
// an index added or deleted through the cursor) and ends itself at the N-th
// rename, delete or flush of the file layer, for every N; or the N-th of
// them fails and the child goes on. Then the parent asks whether the table
// exists (as "create table if not exists" does), opens it and finds the old
// or the new definition with every row, every index walk giving every row.
// A swap that still runs is left to its process. Last, children killed at
// random moments during restructures.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "engine/cursor/tests/cursorfixture.h"
#include "engine/storage/filelist.h"
#include "engine/storage/leio.h"
#include "platform/os/faultpoints.h"

using namespace korund;
using namespace korund::cursortest;

namespace {

namespace os = platform::os;

// 1 ID auto-increment, 2 CODE string 20 (primary), 3 N integer, 4 MEMO
// memo; "ByN" on N.
TTableDefinition Lager() {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 20), Field("N", ftInteger),
                  Field("MEMO", ftBlob, 0, fstMemo)};
    def.Primary = Index("", {2}, true);
    def.Secondaries = {Index("ByN", {3})};
    return def;
}

struct Row {
    std::string Code;
    int32_t N = 0;
    std::string Memo;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.Code << "/" << r.N << "/" << r.Memo.size(); }

// What a table looks like: its fields (name and type), its indexes (name
// and fields), and whether a walk in each index order gave every row.
struct Shape {
    std::vector<std::string> Fields;
    std::vector<std::string> Indexes;
    bool operator==(const Shape&) const = default;
};

std::string Describe(const Shape& s) {
    std::string t;
    for (const std::string& f : s.Fields) t += f + " ";
    t += "|";
    for (const std::string& i : s.Indexes) t += " " + i;
    return t;
}

// One restructure as the child runs it.
using Operation = std::function<void(TDataDirectory*)>;

void RunRestructure(TDataDirectory* db, const TRestructureDefinition& r) {
    TDataCursor c(db);
    c.SetTableName("LAGER");
    c.SetExclusive(true);
    c.RestructureTable(r);
}

void RunOnOpenTable(TDataDirectory* db, const std::function<void(TDataCursor&)>& change) {
    TDataCursor c(db);
    c.SetTableName("LAGER");
    c.SetExclusive(true);
    c.Open();
    change(c);
    c.Close();
}

struct Kind {
    const char* Name;
    Operation Run;
};

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    auto restructure = [](std::function<void(TRestructureDefinition&)> edit) {
        return [edit](TDataDirectory* db) {
            TRestructureDefinition r = Same(Lager());
            edit(r);
            RunRestructure(db, r);
        };
    };
    kinds.push_back({"full copy, a column added", restructure([](TRestructureDefinition& r) {
                         r.Table.Fields.push_back(Field("NEU", ftInteger));
                     })});
    kinds.push_back({"full copy without backups, a column retyped", restructure([](TRestructureDefinition& r) {
                         r.Table.Fields[1].Size = 30;
                         r.NoBackup = true;
                     })});
    kinds.push_back({"full copy, the memo dropped", restructure([](TRestructureDefinition& r) {
                         r.Table.Fields.pop_back();
                         r.NoBackup = true;
                     })});
    kinds.push_back({"index rebuild, an index added", restructure([](TRestructureDefinition& r) {
                         r.Table.Secondaries.push_back(Index("ByCode", {2, 3}));
                     })});
    kinds.push_back({"index rebuild, the primary key dropped", restructure([](TRestructureDefinition& r) {
                         r.Table.Primary = TIndexDesc{};
                         r.NoBackup = true;
                     })});
    kinds.push_back({"index rebuild without backups, an index added and the primary key rebuilt",
                     restructure([](TRestructureDefinition& r) {
                         r.Table.Secondaries.push_back(Index("ByCode", {2, 3}));
                         r.Table.Primary.Descending = 1;
                         r.NoBackup = true;
                     })});
    kinds.push_back({"definitions only, a field renamed", restructure([](TRestructureDefinition& r) {
                         r.Table.Fields[2].Name = "MENGE";
                     })});
    kinds.push_back({"DROP INDEX", [](TDataDirectory* db) {
                         RunOnOpenTable(db, [](TDataCursor& c) { c.DeleteIndex("ByN"); });
                     }});
    kinds.push_back({"DROP PRIMARY KEY", [](TDataDirectory* db) {
                         RunOnOpenTable(db, [](TDataCursor& c) { c.DeleteIndex("PRIMARY"); });
                     }});
    kinds.push_back({"CREATE INDEX", [](TDataDirectory* db) {
                         RunOnOpenTable(db, [](TDataCursor& c) { c.AddIndex(Index("ByNCode", {3, 2})); });
                     }});
    return kinds;
}

enum class Stop { Exit, Fail };

class RestructureCrashTest : public TableTest {
protected:
    // The table of every round: 120 rows, every seventh deleted again, a
    // memo in every other row (some longer than a blob block).
    void MakeTemplate() {
        templateDir = path + "/template";
        std::filesystem::create_directory(templateDir);
        TDataDirectory* db = OpenDirectory(*session, "TEMPLATE", templateDir);
        {
            TDataCursor def(db);
            def.SetTableName("LAGER");
            def.SetExclusive(true);
            def.CreateTable(Lager());
            TDataCursor c(db);
            c.SetTableName("LAGER");
            c.Open();
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            for (int i = 0; i < 120; ++i) {
                Row r{std::string("K").append(std::to_string(500 + i)), (i * 37) % 50, i % 2 ? std::string(40 + i * 9, 'a' + i % 26) : ""};
                c.InitRecord(rec.data());
                c.PutFieldString(2, rec.data(), r.Code);
                c.PutFieldInt(3, rec.data(), r.N);
                if (!r.Memo.empty()) PutMemo(c, 4, rec.data(), r.Memo);
                c.AppendRecord(rec.data());
                rows[le::I32(rec.data() + SlotRecordId)] = r;
            }
            c.SelectIndex(NaturalOrderIndex);
            c.SetToBegin();
            int i = 0;
            while (c.GetNextRecord(rec.data()) == 0)
                if (i++ % 7 == 3) {
                    rows.erase(le::I32(rec.data() + SlotRecordId));
                    c.DeleteRecord(rec.data(), false);
                }
            c.Close();
        }
        CloseDirectory(*session, db);
    }

    // A fresh copy of the template for a round.
    std::string NewRound() {
        const std::string dir = path + "/round" + std::to_string(++round);
        std::filesystem::copy(templateDir, dir);
        std::filesystem::create_directory(dir + "/private");
        return dir;
    }

    // Runs the operation in a child on the round's folder; the hook sees
    // every fault point from the start of the operation on. Returns the
    // child's exit code.
    int InChild(const std::string& dir, const Operation& op, const os::FaultHook& hook) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            int code = 0;
            try {
                session->SetPrivateDir(dir + "/private");
                TDataDirectory* db = OpenDirectory(*session, dir, dir);
                // The steps of a file swap: renames, deletes and flushes.
                if (hook)
                    os::SetFaultHook([&hook](os::FaultPoint point, std::string_view file) {
                        const bool swapStep = point == os::FaultPoint::Rename || point == os::FaultPoint::Delete ||
                                              point == os::FaultPoint::Flush;
                        return !swapStep || hook(point, file);
                    });
                op(db);
                os::SetFaultHook(nullptr);
            } catch (...) {
                code = 3;
            }
            _exit(code);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // How many fault points the operation passes: the child writes a byte
    // to a pipe at each.
    int CountPoints(const Operation& op) {
        int pipeFds[2];
        EXPECT_EQ(pipe(pipeFds), 0);
        const int fd = pipeFds[1];
        const int code = InChild(NewRound(), op, [fd](os::FaultPoint, std::string_view) {
            const char c = 'x';
            return write(fd, &c, 1) == 1;
        });
        EXPECT_EQ(code, 0);
        close(pipeFds[1]);
        int count = 0;
        char buf[256];
        ssize_t n;
        while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) count += static_cast<int>(n);
        close(pipeFds[0]);
        return count;
    }

    // The table's shape and rows as a user finds them after the stop.
    Shape Inspect(const std::string& dir, std::map<int32_t, Row>& got) {
        // As a session that starts on the folder.
        session->SetPrivateDir(dir + "/private");
        session->RemoveLeftWorkFiles();
        TDataDirectory* db = OpenDirectory(*session, dir, dir);
        Shape shape;
        // The data pool's start asks first, and would create the table anew.
        EXPECT_TRUE(db->TableExists("LAGER", false));
        {
            TDataCursor c(db);
            c.SetTableName("LAGER");
            c.Open();
            for (int f = 1; f <= c.FieldCount(); ++f)
                shape.Fields.push_back(c.FieldDescriptor(f).Name + ":" +
                                       std::to_string(c.FieldDescriptor(f).FieldType) + "/" +
                                       std::to_string(c.FieldDescriptor(f).Size));
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            const int code = c.FieldNumber("CODE");
            const int n = c.FieldNumber("N") ? c.FieldNumber("N") : c.FieldNumber("MENGE");
            const int memo = c.FieldNumber("MEMO");
            for (int slot = 0; slot <= c.GetIndexCount(); ++slot) {
                if (slot == 0 && c.HasDefaultPrimaryIndex()) {
                    shape.Indexes.push_back("(record order)");
                } else {
                    const TIndexDesc d = c.GetIndexDefinition(static_cast<uint8_t>(slot));
                    std::string text = d.Name + "(";
                    for (int k = 0; k < d.FieldCount; ++k) text += std::to_string(d.FieldNumbers[k]) + ",";
                    shape.Indexes.push_back(text + ")");
                }
                c.SelectIndex(static_cast<uint8_t>(slot));
                c.SetToBegin();
                std::map<int32_t, Row> walk;
                while (c.GetNextRecord(rec.data()) == 0) {
                    Row r;
                    if (code) r.Code = c.GetFieldString(code, rec.data());
                    if (n) r.N = c.GetFieldInt(n, rec.data());
                    if (memo) r.Memo = GetMemo(c, memo, rec.data());
                    walk[le::I32(rec.data() + SlotRecordId)] = r;
                }
                EXPECT_EQ(walk.size(), rows.size()) << "walk in index " << slot;
                if (slot == 0) got = walk;
            }
            c.SelectIndex(0);
            EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(rows.size()));
            c.Close();
        }
        CloseDirectory(*session, db);
        // A table without a primary key keeps slot 0 of its index file zero.
        std::ifstream idx(dir + "/LAGER.IDX", std::ios::binary);
        std::vector<char> header(4096);
        idx.read(header.data(), 4096);
        if (header[3978] == 1) {
            for (int i = 14; i < 14 + 120; ++i) EXPECT_EQ(header[i], 0) << "slot 0 byte " << i - 14;
        }
        EXPECT_FALSE(std::filesystem::exists(dir + "/LAGER.RST"));
        // The session's start removed what the stopped child left in the
        // private directory.
        for (const auto& e : std::filesystem::directory_iterator(dir + "/private"))
            ADD_FAILURE() << "left: " << e.path().filename();
        return shape;
    }

    // Rows as the operation leaves them: the memo dropped or not.
    std::map<int32_t, Row> RowsWithoutMemo() const {
        std::map<int32_t, Row> r = rows;
        for (auto& [id, row] : r) row.Memo.clear();
        return r;
    }

    // Every round of one kind: stopped (or failing) at each fault point.
    void EveryStep(const Kind& kind, Stop stop, bool durable) {
        session->SetForceBufferFlush(durable);
        const Operation& op = kind.Run;
        const std::string before = NewRound();
        std::map<int32_t, Row> unused;
        const Shape oldShape = Inspect(before, unused);
        const std::string after = NewRound();
        ASSERT_EQ(InChild(after, op, {}), 0);
        std::map<int32_t, Row> afterRows;
        const Shape newShape = Inspect(after, afterRows);
        ASSERT_NE(oldShape, newShape) << kind.Name;
        const int points = CountPoints(op);
        ASSERT_GT(points, 0) << kind.Name;
        for (int n = 1; n <= points; ++n) {
            SCOPED_TRACE(std::string(kind.Name) + (stop == Stop::Exit ? ", stopped" : ", failing") + " at point " +
                         std::to_string(n) + " of " + std::to_string(points) + (durable ? ", durable" : ""));
            const std::string dir = NewRound();
            int seen = 0;
            const int code = InChild(dir, op, [&](os::FaultPoint, std::string_view) {
                if (++seen != n) return true;
                if (stop == Stop::Exit) _exit(9);
                return false;
            });
            EXPECT_TRUE(code == 9 || code == 3 || code == 0) << code;
            std::map<int32_t, Row> got;
            const Shape shape = Inspect(dir, got);
            EXPECT_TRUE(shape == oldShape || shape == newShape) << Describe(shape);
            if (shape == oldShape)
                EXPECT_EQ(got, rows);
            else
                EXPECT_EQ(got, afterRows);
            std::filesystem::remove_all(dir);
        }
        session->SetForceBufferFlush(false);
    }

    std::string templateDir;
    std::map<int32_t, Row> rows;
    int round = 0;
};

class EveryKind : public RestructureCrashTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryKind, StoppedAtEveryStepLeavesTheOldOrTheNewTable) {
    MakeTemplate();
    const Kind kind = Kinds()[static_cast<size_t>(GetParam())];
    EveryStep(kind, Stop::Exit, /*durable=*/false);
    EveryStep(kind, Stop::Exit, /*durable=*/true);
}

TEST_P(EveryKind, AFailureAtEveryStepLeavesTheOldOrTheNewTable) {
    MakeTemplate();
    const Kind kind = Kinds()[static_cast<size_t>(GetParam())];
    EveryStep(kind, Stop::Fail, /*durable=*/true);
}

INSTANTIATE_TEST_SUITE_P(Restructures, EveryKind, ::testing::Range(0, static_cast<int>(Kinds().size())));

TEST_F(RestructureCrashTest, ASwapThatStillRunsIsLeftAlone) {
    MakeTemplate();
    const std::string dir = NewRound();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int fd = pipeFds[1];
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // it waits no longer than the test
        session->SetPrivateDir(dir + "/private");
        TDataDirectory* db = OpenDirectory(*session, dir, dir);
        // The child stops in its swap, as the new data file leaves the
        // private directory, and waits there.
        os::SetFaultHook([fd](os::FaultPoint point, std::string_view path) {
            if (point == os::FaultPoint::Rename && path.find("private") != std::string_view::npos) {
                const char c = 'w';
                (void)!write(fd, &c, 1);
                for (;;) pause();
            }
            return true;
        });
        try {
            Kinds()[0].Run(db);
        } catch (...) {
        }
        _exit(0);
    }
    // A child that ends before it reaches the swap closes the pipe.
    close(pipeFds[1]);
    char c = 0;
    const ssize_t signalled = read(pipeFds[0], &c, 1);
    close(pipeFds[0]);
    if (signalled != 1) {
        waitpid(pid, nullptr, 0);
        FAIL() << "the child did not reach the swap";
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/LAGER.RST"));
    {
        session->SetPrivateDir(dir + "/private");
        TDataDirectory* db = OpenDirectory(*session, dir, dir);
        EXPECT_TRUE(db->TableExists("LAGER", false));
        {
            TDataCursor other(db);
            other.SetTableName("LAGER");
            EXPECT_EQ(ErrorCodeOf([&] { other.Open(); }), KORUND_OSEACCES);
        }
        CloseDirectory(*session, db);
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/LAGER.RST"));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::map<int32_t, Row> got;
    Inspect(dir, got);
    EXPECT_EQ(got, rows);
}

TEST_F(RestructureCrashTest, KilledAtRandomMomentsTheTableStaysWhole) {
    MakeTemplate();
    const std::vector<Kind> kinds = Kinds();
    std::mt19937 rng(2512);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end || rounds < 10) {
        const Kind& kind = kinds[rng() % kinds.size()];
        SCOPED_TRACE(std::string(kind.Name) + ", round " + std::to_string(rounds));
        const std::string dir = NewRound();
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                session->SetPrivateDir(dir + "/private");
                TDataDirectory* db = OpenDirectory(*session, dir, dir);
                kind.Run(db);
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
        std::map<int32_t, Row> got;
        Inspect(dir, got);
        const std::map<int32_t, Row> noMemo = RowsWithoutMemo();
        EXPECT_TRUE(got == rows || got == noMemo);
        std::filesystem::remove_all(dir);
        ++rounds;
    }
}

}  // namespace
