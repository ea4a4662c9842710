// Commits that change two tables reach both or neither, and single changes
// outside a transaction reach their table or not, whatever the moment the
// writer stops: at every write, cut, flush, creation and deletion of the
// file layer in turn, and killed at random moments of a run of transfers
// between the tables (the sum over both tables never changes).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "engine/storage/commitrecord.h"
#include "platform/os/faultpoints.h"
#include "table_fixture.h"

using namespace korund;
using namespace korund::tabletest;

namespace {

constexpr int kRows = 6;
constexpr int kWorth = 100;
constexpr int kTotal = kRows * kWorth;

int32_t Value(TDataTable& t, int32_t n) { return std::stoi(Read(t, n).Name); }

// A change of record n's value as the cursor layer makes it.
void SetValue(TDataTable& t, int32_t n, int32_t value) {
    t.LockWrite();
    TRecord* r = nullptr;
    if (!t.ReadRecord(nullptr, n, r)) RaiseError(KORUND_FILECORRUPT);
    uint8_t* b = r->GetBuffer();
    const TFieldDesc* s = t.FieldDescriptor(2);
    std::memset(b + s->NullOffset + 1, 0, 21);
    std::snprintf(reinterpret_cast<char*>(b + s->NullOffset + 1), 21, "%d", value);
    r->SetDirty(true);
    t.ReleaseRecord(r);
    t.FlushBuffers(false, false, false, false, false);
    t.UnlockWrite();
}

// A, whose rows are worth 100 each, and B, whose rows are worth nothing.
void CreatePair(const std::string& path) {
    Database db(path);
    for (const char* name : {"A", "B"}) {
        TDataTable* t = db.Create(name);
        for (int i = 1; i <= kRows; ++i) AppendCached(*t, i, name[0] == 'A' ? std::to_string(kWorth) : "0");
        db.Close(t);
    }
}

// One transfer in one transaction: amount from A's row i to B's row j, and
// a row worth nothing appended to each table; before that, bulk rows worth
// nothing appended to A (enough of them go to A's file before the commit).
void Transfer(Database& db, TDataTable* a, TDataTable* b, int32_t i, int32_t j, int32_t amount, bool flush,
              int bulk = 0) {
    db.dir->StartTransaction();
    for (int k = 0; k < bulk; ++k) Append(*a, a->SlotCount() + 1, "0");
    SetValue(*a, i, Value(*a, i) - amount);
    SetValue(*b, j, Value(*b, j) + amount);
    Append(*a, a->SlotCount() + 1, "0");
    Append(*b, b->SlotCount() + 1, "0");
    db.dir->Commit(true, flush);
}

// What another process finds: both tables' row counts, the sum over both,
// and A's row 1 (opening the tables in the order asked).
struct Seen {
    int countA = -1, countB = -1, sum = -1, a1 = -1;
    std::string text;
};

Seen SeenByAnotherProcess(const std::string& path, bool bFirst) {
    Pipe out;
    const pid_t child = Spawn([&] {
        Database db(path);
        TDataTable* first = db.Open(bFirst ? "B" : "A");
        TDataTable* second = db.Open(bFirst ? "A" : "B");
        TDataTable* a = bFirst ? second : first;
        TDataTable* b = bFirst ? first : second;
        a->VerifyHeaders();
        b->VerifyHeaders();
        int sum = 0;
        for (TDataTable* t : {a, b})
            for (int32_t n = 1; n <= t->SlotCount(); ++n) sum += Value(*t, n);
        std::ostringstream text;
        text << a->SlotCount() << ' ' << b->SlotCount() << ' ' << sum << ' ' << Value(*a, 1) << '.';
        db.Close(second);
        db.Close(first);
        for (char c : text.str()) out.Send(c);
        return 0;
    });
    std::string text;
    for (char c = out.Receive(); c && c != '.'; c = out.Receive()) text += c;
    Seen s;
    s.text = text;
    if (Join(child) != 0) return s;
    std::istringstream in(text);
    in >> s.countA >> s.countB >> s.sum >> s.a1;
    return s;
}

// Commit records and journals holding something, left in the folder.
std::vector<std::string> LeftOver(const std::string& path) {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(path)) {
        const std::string name = e.path().filename();
        if (e.path().extension() == CommitRecordExt || (e.path().extension() == ".JNL" && e.file_size() > 0))
            left.push_back(name);
    }
    return left;
}

// The file step at which the writer of a case ends (as if killed there).
int stopAt = 0;
int stepsSeen = 0;
bool StopAtStep(platform::os::FaultPoint, std::string_view) {
    if (++stepsSeen == stopAt) _exit(0);
    return true;
}

struct StepCase {
    const char* name;
    bool transaction;  // a transfer over both tables, else one append to A
    bool flush;
    int bulk = 0;  // rows appended to A in the transfer's transaction first
};

class JournalTablesSteps : public ::testing::TestWithParam<StepCase> {};

// Every step of the commit in turn: the writer ends right before it, and
// another process finds the tables as before the change or as after it,
// never one table changed without the other. Once both tables have been
// opened again, no commit record and no journal holding anything is left.
TEST_P(JournalTablesSteps, AWriterEndingAtAnyStepLeavesBeforeOrAfter) {
    const StepCase c = GetParam();
    int completed = 0, sawBefore = 0, sawAfter = 0;
    for (int step = 1; step < 400 && !completed; ++step) {
        testutil::ScratchDir dir;
        CreatePair(dir.Path());
        const int code = Join(Spawn([&] {
            Database db(dir.Path());
            TDataTable* a = db.Open("A");
            TDataTable* b = db.Open("B");
            db.session.SetForceBufferFlush(c.flush);
            stopAt = step;
            stepsSeen = 0;
            platform::os::SetFaultHook(StopAtStep);
            if (c.transaction)
                Transfer(db, a, b, 1, 2, 30, c.flush, c.bulk);
            else
                Append(*a, kRows + 1, "0");
            platform::os::SetFaultHook(nullptr);
            db.Close(b);
            db.Close(a);
            return 1;
        }));
        ASSERT_TRUE(code == 0 || code == 1) << "step " << step << ": the writer failed with " << code;
        completed = code;
        const Seen s = SeenByAnotherProcess(dir.Path(), step % 2 == 0);
        ASSERT_EQ(s.sum, kTotal) << "step " << step << ": " << s.text;
        const bool before = s.countA == kRows && s.countB == kRows && s.a1 == kWorth;
        const bool after = c.transaction ? s.countA == kRows + 1 + c.bulk && s.countB == kRows + 1 &&
                                               s.a1 == kWorth - 30
                                         : s.countA == kRows + 1 && s.countB == kRows && s.a1 == kWorth;
        ASSERT_TRUE(before || after) << "step " << step << ": " << s.text;
        if (completed) {
            EXPECT_TRUE(after);
        }
        (before ? sawBefore : sawAfter)++;
        EXPECT_EQ(LeftOver(dir.Path()), std::vector<std::string>{}) << "step " << step;
    }
    EXPECT_EQ(completed, 1) << "the commit did not finish within 400 steps";
    EXPECT_GT(sawBefore, 3);
    EXPECT_GT(sawAfter, 0);
}

INSTANTIATE_TEST_SUITE_P(Commits, JournalTablesSteps,
                         ::testing::Values(StepCase{"TwoTables", true, false}, StepCase{"TwoTablesFlushed", true, true},
                                           StepCase{"TwoTablesAfterRecordsWentOut", true, false, 12000},
                                           StepCase{"TwoTablesAfterRecordsWentOutFlushed", true, true, 12000},
                                           StepCase{"SingleChange", false, false},
                                           StepCase{"SingleChangeFlushed", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Writers killed at random moments of a run of transfers: the sum over both
// tables stays, both tables always have the same number of rows, and that
// number is the one before or after the transfer under way.
TEST(JournalTables, KilledTransfersKeepTheSumOverBothTables) {
    testutil::ScratchDir dir;
    CreatePair(dir.Path());
    std::mt19937 rng(20261224);
    int count = kRows;
    int moved = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    for (int round = 0; round < 60 && std::chrono::steady_clock::now() < end; ++round) {
        const uint32_t seed = rng();
        const bool flush = round % 4 == 3;
        Pipe done;
        const pid_t child = Spawn([&] {
            Database db(dir.Path());
            TDataTable* a = db.Open(round % 2 ? "B" : "A");
            TDataTable* b = db.Open(round % 2 ? "A" : "B");
            if (round % 2) std::swap(a, b);
            db.session.SetForceBufferFlush(flush);
            std::mt19937 plan(seed);
            for (int k = 0; k < 200; ++k) {
                const int32_t i = 1 + static_cast<int32_t>(plan() % static_cast<uint32_t>(a->SlotCount()));
                const int32_t j = 1 + static_cast<int32_t>(plan() % static_cast<uint32_t>(b->SlotCount()));
                Transfer(db, a, b, i, j, static_cast<int32_t>(plan() % 50) - 10, flush);
                done.Send('t');
            }
            db.Close(b);
            db.Close(a);
            return 0;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
        kill(child, SIGKILL);
        const int code = Join(child);
        ASSERT_TRUE(code == -2 || code == 0) << "round " << round << ": the writer failed with " << code;
        int transfers = 0;
        while (done.Receive(0)) ++transfers;
        const Seen s = SeenByAnotherProcess(dir.Path(), round % 3 == 0);
        ASSERT_EQ(s.sum, kTotal) << "round " << round << ": " << s.text;
        ASSERT_EQ(s.countA, s.countB) << "round " << round << ": " << s.text;
        ASSERT_TRUE(s.countA == count + transfers || s.countA == count + transfers + 1)
            << "round " << round << ": " << transfers << " transfers reported, " << s.text;
        moved += s.countA - count;
        count = s.countA;
    }
    EXPECT_GT(moved, 10);
    for (const std::string& name : LeftOver(dir.Path())) EXPECT_EQ(name.find(".JNL"), std::string::npos) << name;
}

}  // namespace
