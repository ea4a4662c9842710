// The table cursor: a table created from definitions, records appended,
// changed and deleted with their indexes kept, walks in index and natural
// order, keys and ranges against a model, indexes added and deleted, a lost
// index file made again, encrypted tables and two users of one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/cursor/recordbuffers.h"
#include "engine/cursor/tests/tabledefs.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/engine.h"
#include "engine/storage/errors.h"
#include "engine/storage/literals.h"
#include "engine/storage/locales.h"
#include "engine/storage/tests/storage_test_util.h"

using namespace korund;

namespace {

using korund::tabletest::Field;
using korund::tabletest::Index;
using korund::testutil::ErrorCodeOf;
using korund::testutil::ScratchDir;

// Fields: 1 ID (auto-increment), 2 CODE string 12, 3 ORDNR integer, 4 NAME
// string 40. Primary on CODE; "ByOrd" on ORDNR; "ByName" on NAME.
TTableDefinition Catalogue(uint8_t compression = icNone) {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 12), Field("ORDNR", ftInteger),
                  Field("NAME", ftString, 40)};
    def.Primary = Index("", {2}, true, compression);
    def.Secondaries = {Index("ByOrd", {3}, false, compression), Index("ByName", {4}, false, compression)};
    return def;
}

// The engine on the folder (its private folder there too) for the work,
// shut down after it.
void WithEngineOn(const std::string& path, const std::function<void(TDataDirectory*)>& work) {
    InitializeEngine();
    TDataSession& session = *GetEngineSession();
    session.SetPrivateDir(path);
    TDataDirectory* db = OpenDirectory(session, "DB", path);
    work(db);
    CloseDirectory(session, db);
    ShutdownEngine();
}

// A child process that runs the work once told to: it ends with 0 when the
// work returned true, 98 when it returned false or never started, 90 when
// it threw.
class TChildRun {
public:
    explicit TChildRun(const std::function<bool()>& work) {
        if (pipe(go_) != 0 || pipe(done_) != 0) std::abort();
        pid_ = fork();
        if (pid_ != 0) return;
        int result = 98;
        char byte = 0;
        try {
            if (read(go_[0], &byte, 1) == 1 && work()) result = 0;
        } catch (const std::exception& e) {
            result = 90;
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        [[maybe_unused]] const ssize_t written = write(done_[1], &byte, 1);
        _exit(result);
    }
    ~TChildRun() {
        // A child never told to run sees the end of its pipe and stops.
        for (int fd : {go_[0], go_[1], done_[0], done_[1]}) close(fd);
        if (!waited_) waitpid(pid_, nullptr, 0);
    }
    TChildRun(const TChildRun&) = delete;
    TChildRun& operator=(const TChildRun&) = delete;
    // Lets the child run and waits for it: its exit code, -1 when it did
    // not exit.
    int RunAndWait() {
        char byte = 'g';
        if (write(go_[1], &byte, 1) != 1 || read(done_[0], &byte, 1) != 1) return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int go_[2] = {-1, -1}, done_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool waited_ = false;
};

class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeEngine();
        session = GetEngineSession();
        session->SetPrivateDir(dir.Path());
        database = OpenDirectory(*session, "DB", dir.Path());
    }
    void TearDown() override {
        cursors.clear();
        CloseDirectory(*session, database);
        ShutdownEngine();
    }
    TDataCursor& NewCursor(bool exclusive = false) {
        cursors.push_back(std::make_unique<TDataCursor>(database));
        TDataCursor& c = *cursors.back();
        c.SetTableName("ARTIKEL");
        c.SetExclusive(exclusive);
        return c;
    }
    void Create(const TTableDefinition& def) {
        TDataCursor& c = NewCursor(true);
        c.CreateTable(def);
        cursors.pop_back();
    }
    static std::string Code(int n) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "A%05d", n);
        return buf;
    }
    void Append(TDataCursor& c, const std::string& code, int32_t ordnr, const std::string& name) {
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), code);
        c.PutFieldInt(3, rec.data(), ordnr);
        c.PutFieldString(4, rec.data(), name);
        c.AppendRecord(rec.data());
    }
    // The codes in the cursor's order.
    static std::vector<std::string> Walk(TDataCursor& c) {
        std::vector<std::string> codes;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) codes.push_back(c.GetFieldString(2, rec.data()));
        return codes;
    }
    static std::vector<std::string> WalkBack(TDataCursor& c) {
        std::vector<std::string> codes;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToEnd();
        while (c.GetPriorRecord(rec.data()) == 0) codes.push_back(c.GetFieldString(2, rec.data()));
        return codes;
    }

    ScratchDir dir;
    TDataSession* session = nullptr;
    TDataDirectory* database = nullptr;
    std::vector<std::unique_ptr<TDataCursor>> cursors;
};

TEST_F(CursorTest, RecordsKeepEveryIndexInOrderAgainstAModel) {
    Create(Catalogue());
    TDataCursor& c = NewCursor();
    c.Open();
    std::mt19937 rng(7);
    std::map<std::string, std::pair<int32_t, std::string>> model;  // code -> ordnr, name
    for (int i = 0; i < 3000; ++i) {
        const std::string code = Code(static_cast<int>(rng() % 5000));
        const int32_t ordnr = static_cast<int32_t>(rng() % 300);
        const std::string name = "Name " + std::to_string(rng() % 1000);
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), code);
        const bool found = c.FindKey(rec.data(), 0, false);
        ASSERT_EQ(found, model.count(code) != 0) << code;
        const unsigned what = rng() % 10;
        if (!found) {
            c.PutFieldInt(3, rec.data(), ordnr);
            c.PutFieldString(4, rec.data(), name);
            c.AppendRecord(rec.data());
            model[code] = {ordnr, name};
        } else if (what < 5) {
            ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
            ASSERT_EQ(c.GetCurrentRecord(rec.data(), true), 0);
            c.PutFieldInt(3, rec.data(), ordnr);
            c.PutFieldString(4, rec.data(), name);
            c.ModifyRecord(rec.data());
            model[code] = {ordnr, name};
        } else {
            ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
            c.DeleteRecord(rec.data());
            model.erase(code);
        }
    }
    std::vector<std::string> expected;
    for (const auto& [code, v] : model) expected.push_back(code);
    EXPECT_EQ(Walk(c), expected);
    std::vector<std::string> back = WalkBack(c);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, expected);
    EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(model.size()));
    // Ordinals: record n of the order is the n-th code.
    for (int k = 0; k < 50; ++k) {
        const int32_t n = 1 + static_cast<int32_t>(rng() % model.size());
        ASSERT_TRUE(c.SetToRecNo(n));
        EXPECT_EQ(c.GetRecNo(), n);
        EXPECT_EQ(c.GetFieldString(2, c.CurrentRecordBuffer().data()), expected[n - 1]);
    }
    // The secondary index: by order number, then record id.
    c.SetIndexName("BYORD");
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    int32_t last = -1;
    int count = 0;
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == 0) {
        const int32_t ordnr = c.GetFieldInt(3, rec.data());
        EXPECT_GE(ordnr, last);
        last = ordnr;
        EXPECT_EQ(model.at(c.GetFieldString(2, rec.data())).first, ordnr);
        ++count;
    }
    EXPECT_EQ(count, static_cast<int>(model.size()));
    // A range of order numbers 100..199 holds exactly the model's.
    std::vector<uint8_t> lo = c.NewRecordBuffer(), hi = c.NewRecordBuffer();
    c.PutFieldInt(3, lo.data(), 100);
    c.PutFieldInt(3, hi.data(), 199);
    c.SetRange(lo.data(), 1, hi.data(), 1);
    int inRange = 0;
    for (const auto& [code, v] : model) inRange += v.first >= 100 && v.first <= 199;
    EXPECT_EQ(c.GetRecordCount(), inRange);
    EXPECT_EQ(static_cast<int>(Walk(c).size()), inRange);
    c.ResetRange();
    // Natural order sees every record once.
    c.SelectIndex(NaturalOrderIndex);
    std::vector<std::string> natural = Walk(c);
    std::sort(natural.begin(), natural.end());
    EXPECT_EQ(natural, expected);
    // Everything is on the files: a new cursor after closing sees the same.
    c.Close();
    TDataCursor& again = NewCursor();
    again.Open();
    EXPECT_EQ(Walk(again), expected);
}

// A cursor's record buffer is kept for the thread's next cursor: the next
// one opened takes it and starts from the record a new buffer gives, not
// the last one's.
TEST_F(CursorTest, ACursorOpenedOnAKeptRecordBufferStartsFromAClearedRecord) {
    Create(Catalogue());
    const uint8_t* room = nullptr;
    size_t size = 0;
    {
        TDataCursor& c = NewCursor(true);
        c.Open();
        Append(c, Code(1), 7, "Absturzsicherung");
        ASSERT_TRUE(c.SetToRecNo(1));
        const std::vector<uint8_t>& current = c.CurrentRecordBuffer();
        ASSERT_TRUE(std::any_of(current.begin(), current.end(), [](uint8_t b) { return b != 0; }));
        room = current.data();
        size = current.size();
        cursors.pop_back();
    }
    TDataCursor& d = NewCursor();
    d.Open();
    EXPECT_EQ(d.CurrentRecordBuffer().data(), room);
    // Against a cursor opened on a buffer of its own.
    while (KeptRecordBuffers() > 0) {
        std::vector<uint8_t> drop;
        TakeRecordBuffer(drop, 0);
    }
    TDataCursor& e = NewCursor();
    e.Open();
    ASSERT_NE(e.CurrentRecordBuffer().data(), room);
    ASSERT_EQ(d.CurrentRecordBuffer().size(), size);
    EXPECT_EQ(d.CurrentRecordBuffer(), e.CurrentRecordBuffer());
    EXPECT_EQ(Walk(d), std::vector<std::string>{Code(1)});
}

// A cursor's field list is kept with its descriptors for the thread's next
// cursor: one opened on a table with fewer fields and shorter texts takes it
// and shows exactly its own table's descriptors, as one on a list of its own.
TEST_F(CursorTest, CursorsReadTheirTablesDescriptorsUntilOneSetsItsOwn) {
    Create(Catalogue());
    TTableDefinition wide = Catalogue();
    wide.Fields.push_back(Field("BEMERKUNG", ftString, 60));
    wide.Fields.push_back(Field("MENGE", ftInteger));
    for (TFieldDesc& f : wide.Fields) {
        f.Description = "Beschreibung des Feldes " + f.Name + " mit langem Text";
        if (f.FieldType == ftInteger && f.SubType != fstAutoInc) {
            f.MinValue = "1";
            f.MaxValue = "999999";
            f.DefaultValue = "42";
        }
    }
    {
        TDataCursor& c = NewCursor(true);
        c.SetTableName("BREIT");
        c.CreateTable(wide);
        cursors.pop_back();
    }
    {
        // A cursor with origins of its own keeps its list (with the wide
        // table's texts) for the next cursor that needs one.
        TDataCursor& c = NewCursor();
        c.SetTableName("BREIT");
        c.Open();
        ASSERT_EQ(c.FieldCount(), 6);
        EXPECT_EQ(c.FieldDescriptor(2).Description, wide.Fields[1].Description);
        ASSERT_TRUE(c.SetStoredFieldOrigins("BREIT", "WEIT"));
        while (KeptFieldLists() > 0) {
            std::vector<TFieldDesc> drop;
            TakeFieldList(drop);
        }
        cursors.pop_back();
    }
    ASSERT_EQ(KeptFieldLists(), 1);
    TDataCursor& d = NewCursor();
    d.Open();
    TDataCursor& e = NewCursor();
    e.Open();
    // Both read the table's list: the opening took no list.
    EXPECT_EQ(KeptFieldLists(), 1);
    ASSERT_EQ(d.FieldCount(), 4);
    EXPECT_EQ(&d.FieldDescriptor(1), &e.FieldDescriptor(1));
    std::vector<TFieldDesc> before;
    for (int n = 1; n <= 4; ++n) before.push_back(e.FieldDescriptor(n));
    // One cursor's origins are its own: it takes the kept list, and the
    // other cursor (and the table) keep theirs.
    ASSERT_TRUE(d.SetStoredFieldOrigins("KATALOG", "DB"));
    EXPECT_EQ(KeptFieldLists(), 0);
    ASSERT_EQ(d.FieldCount(), 4);
    ASSERT_EQ(e.FieldCount(), 4);
    for (int n = 1; n <= 4; ++n) {
        const TFieldDesc& mine = d.FieldDescriptor(n);
        const TFieldDesc& table = e.FieldDescriptor(n);
        EXPECT_EQ(table, before[static_cast<size_t>(n - 1)]) << n;
        EXPECT_NE(&mine, &table) << n;
        EXPECT_EQ(mine.Name, table.Name) << n;
        EXPECT_EQ(mine.FieldType, table.FieldType) << n;
        EXPECT_EQ(mine.Origin, "KATALOG." + table.Name) << n;
        EXPECT_EQ(mine.OriginDatabase, "DB") << n;
        EXPECT_TRUE(mine.Description.empty()) << n;
        EXPECT_TRUE(mine.DefaultValue.empty()) << n;
        EXPECT_TRUE(mine.MinValue.empty()) << n;
    }
    Append(d, Code(3), 5, "Fangnetz");
    EXPECT_EQ(Walk(e), std::vector<std::string>{Code(3)});
    // A closed cursor shows no descriptors, its table's no longer.
    e.Close();
    EXPECT_EQ(e.FieldCount(), 0);
}

// A range holds for its cursor until the cursor leaves it (a new index, a
// reset or a close), and for a clone made under it; what comes after reads
// the whole table, and a range set again holds as the first did.
TEST_F(CursorTest, ARangeHoldsUntilItsCursorLeavesIt) {
    Create(Catalogue());
    std::vector<std::string> all, inRange;
    {
        TDataCursor& w = NewCursor();
        w.Open();
        for (int i = 0; i < 300; ++i) {
            Append(w, Code(i), i % 7, "n");
            all.push_back(Code(i));
            if (i >= 100 && i <= 199) inRange.push_back(Code(i));
        }
        w.Close();
    }
    struct Leaving {
        const char* Name;
        std::function<void(TDataCursor&)> Leave;
        bool RangeStays;
    };
    const Leaving leavings[] = {
        {"reopened", [](TDataCursor& c) { c.Close(); c.Open(); }, false},
        {"index switched and back",
         [](TDataCursor& c) {
             c.SetIndexName("ByOrd");
             c.SelectIndex(0);
         },
         false},
        {"range reset", [](TDataCursor& c) { c.ResetRange(); }, false},
        {"cloned", [](TDataCursor&) {}, true},
    };
    for (const Leaving& leaving : leavings) {
        SCOPED_TRACE(leaving.Name);
        TDataCursor& c = NewCursor();
        c.Open();
        std::vector<uint8_t> lo = c.NewRecordBuffer(), hi = c.NewRecordBuffer();
        c.PutFieldString(2, lo.data(), Code(100));
        c.PutFieldString(2, hi.data(), Code(199));
        for (int round = 0; round < 2; ++round) {
            c.SetRange(lo.data(), 0, hi.data(), 0);
            EXPECT_EQ(Walk(c), inRange);
            std::unique_ptr<TDataCursor> clone = c.CloneCursor();
            EXPECT_EQ(Walk(*clone), inRange);
            EXPECT_EQ(clone->GetRecordCount(), static_cast<int32_t>(inRange.size()));
            clone.reset();
            leaving.Leave(c);
            EXPECT_EQ(Walk(c), leaving.RangeStays ? inRange : all);
            EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(leaving.RangeStays ? inRange.size() : all.size()));
        }
        c.Close();
    }
}

TEST_F(CursorTest, RangesOrdinalsAndMovesAgreeWithTheModel) {
    Create(Catalogue(icFull));
    TDataCursor& c = NewCursor();
    c.Open();
    std::mt19937 rng(11);
    std::vector<std::string> codes;  // sorted model of the primary order
    std::multimap<int32_t, std::string> byOrd;
    for (int i = 0; i < 2000; ++i) {
        const std::string code = Code(i * 3);
        const int32_t ordnr = static_cast<int32_t>(rng() % 200);
        Append(c, code, ordnr, "x");
        codes.push_back(code);
        byOrd.emplace(ordnr, code);
    }
    std::vector<uint8_t> lo = c.NewRecordBuffer(), hi = c.NewRecordBuffer(), rec = c.NewRecordBuffer();
    for (int round = 0; round < 40; ++round) {
        // A range of codes, its bounds often not keys of the table.
        int a = static_cast<int>(rng() % 6100), b = static_cast<int>(rng() % 6100);
        if (a > b) std::swap(a, b);
        c.PutFieldString(2, lo.data(), Code(a));
        c.PutFieldString(2, hi.data(), Code(b));
        c.SetRange(lo.data(), 0, hi.data(), 0);
        const auto first = std::lower_bound(codes.begin(), codes.end(), Code(a));
        const auto last = std::upper_bound(codes.begin(), codes.end(), Code(b));
        const std::vector<std::string> inRange(first, last);
        ASSERT_EQ(c.GetRecordCount(), static_cast<int32_t>(inRange.size())) << a << ".." << b;
        ASSERT_EQ(Walk(c), inRange);
        if (inRange.empty()) continue;
        // Ordinals count inside the range.
        const int32_t k = 1 + static_cast<int32_t>(rng() % inRange.size());
        ASSERT_TRUE(c.SetToRecNo(k));
        EXPECT_EQ(c.GetRecNo(), k);
        EXPECT_EQ(c.GetFieldString(2, c.CurrentRecordBuffer().data()), inRange[k - 1]);
        // Moving past the range's end stays on its last record, after-last.
        EXPECT_FALSE(c.MoveBy(static_cast<int32_t>(inRange.size()) + 1));
        EXPECT_TRUE(c.AfterLast());
        EXPECT_EQ(c.GetFieldString(2, c.CurrentRecordBuffer().data()), inRange.back());
        // A key below the range goes to its first record, not found.
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), "A");
        EXPECT_FALSE(c.FindKey(rec.data(), 0, true));
        EXPECT_EQ(c.GetFieldString(2, c.CurrentRecordBuffer().data()), inRange.front());
        // One above it to its last.
        c.PutFieldString(2, rec.data(), "Z");
        EXPECT_FALSE(c.FindKey(rec.data(), 0, true));
        EXPECT_EQ(c.GetFieldString(2, c.CurrentRecordBuffer().data()), inRange.back());
        c.ResetRange();
        EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(codes.size()));
    }
    // A partial range over the first field of a non-unique index.
    c.SetIndexName("ByOrd");
    for (int round = 0; round < 20; ++round) {
        const int32_t x = static_cast<int32_t>(rng() % 200), y = x + static_cast<int32_t>(rng() % 20);
        c.PutFieldInt(3, lo.data(), x);
        c.PutFieldInt(3, hi.data(), y);
        c.SetRange(lo.data(), 1, hi.data(), 1);
        size_t expected = 0;
        for (auto it = byOrd.lower_bound(x); it != byOrd.end() && it->first <= y; ++it) ++expected;
        EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(expected)) << x << ".." << y;
        EXPECT_EQ(Walk(c).size(), expected);
    }
    c.ResetRange();
    // A partial search finds the first record of an order number.
    for (int round = 0; round < 20; ++round) {
        const int32_t x = static_cast<int32_t>(rng() % 200);
        c.InitRecord(rec.data());
        c.PutFieldInt(3, rec.data(), x);
        const bool found = c.FindKey(rec.data(), 1, false);
        EXPECT_EQ(found, byOrd.count(x) != 0);
        if (found) {
            EXPECT_EQ(c.GetFieldInt(3, c.CurrentRecordBuffer().data()), x);
            ASSERT_TRUE(c.MoveBy(-1) || c.BeforeFirst());
            if (!c.BeforeFirst()) {
                EXPECT_LT(c.GetFieldInt(3, c.CurrentRecordBuffer().data()), x);
            }
        }
    }
}

// The positions a range and the searches give at their edges.
TEST_F(CursorTest, RangesAndSearchesAtTheirEdges) {
    TTableDefinition def = Catalogue();
    def.Secondaries.push_back(Index("ByOrdName", {3, 4}));
    def.Secondaries.back().Descending = 1;
    Create(def);
    TDataCursor& c = NewCursor();
    c.Open();
    for (int k : {10, 20, 30, 40, 50}) Append(c, std::to_string(k), k / 10, "Name" + std::to_string(k));
    Append(c, "55", 1, "Kran");
    std::vector<uint8_t> lo = c.NewRecordBuffer(), hi = c.NewRecordBuffer(), rec = c.NewRecordBuffer();
    auto current = [&] {
        EXPECT_EQ(c.GetCurrentRecord(rec.data()), 0);
        return c.GetFieldString(2, rec.data());
    };
    auto key = [&](const std::string& code) {
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.PutFieldString(2, r.data(), code);
        return c.BuildKey(r.data());
    };
    c.PutFieldString(2, lo.data(), "20");
    c.PutFieldString(2, hi.data(), "40");
    c.SetRange(lo.data(), 0, hi.data(), 0);
    EXPECT_EQ(c.GetRecordCount(), 3);
    ASSERT_TRUE(c.SetToRecNo(1));
    EXPECT_EQ(current(), "20");
    // Keys outside the range go to its first or last record, not found,
    // with or without nearest.
    for (bool nearest : {false, true}) {
        EXPECT_FALSE(c.GotoKey(key("15").data(), nearest));
        EXPECT_EQ(current(), "20");
        EXPECT_FALSE(c.GotoKey(key("45").data(), nearest));
        EXPECT_EQ(current(), "40");
        EXPECT_FALSE(c.AfterLast());
    }
    // A missing key inside it: nearest goes to the next, else nothing moves.
    EXPECT_FALSE(c.GotoKey(key("25").data(), false));
    EXPECT_EQ(current(), "40");
    EXPECT_FALSE(c.GotoKey(key("25").data(), true));
    EXPECT_EQ(current(), "30");
    EXPECT_TRUE(c.GotoKey(key("20").data(), false));
    EXPECT_EQ(current(), "20");
    // Moving on from the last record keeps it, after-last.
    c.SetToEnd();
    EXPECT_EQ(c.GetPriorRecord(rec.data()), 0);
    EXPECT_FALSE(c.MoveBy(1));
    EXPECT_TRUE(c.AfterLast());
    EXPECT_EQ(c.GetFieldString(2, c.CurrentRecordBuffer().data()), "40");
    // Ordinals outside the range.
    EXPECT_FALSE(c.SetToRecNo(0));
    EXPECT_TRUE(c.BeforeFirst());
    EXPECT_EQ(c.GetFieldString(2, c.CurrentRecordBuffer().data()), "20");
    EXPECT_FALSE(c.SetToRecNo(4));
    EXPECT_TRUE(c.AfterLast());
    EXPECT_EQ(c.GetFieldString(2, c.CurrentRecordBuffer().data()), "40");
    // A start above the end: nothing.
    c.SetRange(hi.data(), 0, lo.data(), 0);
    EXPECT_EQ(c.GetRecordCount(), 0);
    EXPECT_EQ(Walk(c).size(), 0u);
    c.ResetRange();
    // A partial search on the first field of a descending two-field index
    // finds the first record of that field in the index's order.
    c.SetIndexName("ByOrdName");
    c.InitRecord(rec.data());
    c.PutFieldInt(3, rec.data(), 1);
    ASSERT_TRUE(c.FindKey(rec.data(), 1, false));
    EXPECT_EQ(current(), "10");  // "Name10" comes before "Kran" descending
    c.PutFieldInt(3, rec.data(), 6);
    EXPECT_FALSE(c.FindKey(rec.data(), 1, false));
    // With a partial length: the next string field's first characters.
    c.SetIndexName("ByName");
    c.InitRecord(rec.data());
    c.PutFieldString(4, rec.data(), "Name3");
    EXPECT_FALSE(c.FindKey(rec.data(), 0, false));
    ASSERT_TRUE(c.FindKey(rec.data(), 0, false, 4));
    EXPECT_EQ(current(), "10");  // the first "Name..." in the order
    c.PutFieldString(4, rec.data(), "Nbme");
    EXPECT_FALSE(c.FindKey(rec.data(), 0, false, 2));
    // Natural order has no keys and no ranges.
    c.SelectIndex(NaturalOrderIndex);
    c.SetToBegin();
    c.SetRange(lo.data(), 0, hi.data(), 0);
    EXPECT_FALSE(c.RangeActive());
    EXPECT_FALSE(c.FindKey(rec.data(), 0, true));
    EXPECT_EQ(c.GetRecordCount(), 6);
}

// A field's number by its name: blanks around the name set aside, case
// folded (also beyond ASCII), nothing for a part, a longer name or no name.
TEST_F(CursorTest, FieldsAreNumberedByTheirNameTrimmedInAnyCase) {
    TTableDefinition def = Catalogue();
    def.Fields.push_back(Field("\xC4NDERUNG", ftString, 10));
    Create(def);
    TDataCursor& c = NewCursor();
    c.Open();
    const struct {
        const char* name;
        int number;
    } cases[] = {{"ID", 1},       {"code", 2},        {" OrdNr ", 3}, {"\tNAME", 4},   {"\xE4nderung", 5},
                 {"\xC4NDERUNG", 5}, {"NAM", 0},     {"NAMES", 0},   {"", 0},        {"  ", 0},
                 {"CO DE", 0}};
    for (const auto& k : cases) EXPECT_EQ(c.FieldNumber(k.name), k.number) << "'" << k.name << "'";
}

// One cursor seeks (its leaf is kept beside the cache), another of the same
// session deletes and adds keys in that leaf, inside a transaction that is
// rolled back and outside one: every seek of the first finds the keys as
// they are at that moment.
TEST_F(CursorTest, SeeksSeeTheChangesOfAnotherCursorToTheLeafTheyLastRead) {
    Create(Catalogue());
    TDataCursor& writer = NewCursor();
    writer.Open();
    writer.SetIndexName("ByOrd");
    for (int n = 0; n < 3000; ++n) Append(writer, Code(n), n * 2, "N");
    TDataCursor& seeker = NewCursor();
    seeker.Open();
    seeker.SetIndexName("ByOrd");
    auto there = [&](int ordnr) {
        std::vector<uint8_t> rec = seeker.NewRecordBuffer();
        seeker.InitRecord(rec.data());
        seeker.PutFieldInt(3, rec.data(), ordnr);
        return seeker.FindKey(rec.data(), 1, false) && seeker.GetCurrentRecord(rec.data()) == 0 &&
               seeker.GetFieldInt(3, rec.data()) == ordnr;
    };
    auto remove = [&](int ordnr) {
        std::vector<uint8_t> rec = writer.NewRecordBuffer();
        writer.InitRecord(rec.data());
        writer.PutFieldInt(3, rec.data(), ordnr);
        ASSERT_TRUE(writer.FindKey(rec.data(), 1, false));
        ASSERT_EQ(writer.GetCurrentRecord(rec.data()), 0);
        ASSERT_EQ(writer.GetCurrentRecord(rec.data(), true), 0);
        writer.DeleteRecord(rec.data());
    };
    for (bool rolledBack : {true, false}) {
        SCOPED_TRACE(rolledBack ? "rolled back" : "outside a transaction");
        const int base = rolledBack ? 2000 : 4000;
        ASSERT_TRUE(there(base));
        ASSERT_FALSE(there(base + 1));
        if (rolledBack) database->StartTransaction();
        remove(base);
        Append(writer, "X" + std::to_string(base), base + 1, "N");
        EXPECT_FALSE(there(base));
        EXPECT_TRUE(there(base + 1));
        EXPECT_TRUE(there(base + 2));
        if (rolledBack) {
            database->Rollback();
            EXPECT_TRUE(there(base));
            EXPECT_FALSE(there(base + 1));
        }
    }
    EXPECT_FALSE(there(4000));
    EXPECT_TRUE(there(4001));
    EXPECT_EQ(seeker.GetRecordCount(), 3000);
}

// In a table with a locale, indexes on an integer field ascending, wholly
// descending, descending by the field, and followed by a text field: each
// walks in its order, every key is found by a search, and a search for a
// missing key lands on the next one in the index's order.
TEST_F(CursorTest, SeeksOnIntegerIndexesOfEveryOrderFindEachKey) {
    TTableDefinition def = Catalogue();
    def.LanguageId = LANG_GERMAN;
    def.SortId = SORT_DEFAULT;
    TIndexDesc down = Index("OrdDown", {3}, true);
    down.Descending = 1;
    TIndexDesc fieldDown = Index("OrdFieldDown", {3}, true);
    fieldDown.FieldDescending[0] = 1;
    def.Secondaries = {Index("OrdUp", {3}, true), down, fieldDown, Index("OrdName", {3, 4}, true)};
    Create(def);
    TDataCursor& c = NewCursor();
    c.Open();
    std::vector<int32_t> values;
    std::mt19937 random(3);
    std::set<int32_t> taken;
    while (taken.size() < 3000) taken.insert(static_cast<int32_t>(random() % 200001) - 100000);
    values.assign(taken.begin(), taken.end());
    std::vector<int32_t> shuffled = values;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (size_t i = 0; i < shuffled.size(); ++i) Append(c, Code(static_cast<int>(i)), shuffled[i], "N");
    for (const char* name : {"OrdUp", "OrdDown", "OrdFieldDown", "OrdName"}) {
        SCOPED_TRACE(name);
        c.SetIndexName(name);
        const bool descending = std::string(name).find("Down") != std::string::npos;
        std::vector<int32_t> order = values;
        if (descending) std::reverse(order.begin(), order.end());
        std::vector<int32_t> walked;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) walked.push_back(c.GetFieldInt(3, rec.data()));
        ASSERT_EQ(walked, order);
        int wrong = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            c.InitRecord(rec.data());
            c.PutFieldInt(3, rec.data(), order[i]);
            if (!c.FindKey(rec.data(), 1, false) || c.GetCurrentRecord(rec.data()) != 0 ||
                c.GetFieldInt(3, rec.data()) != order[i])
                ++wrong;
            // Between this key and the next one in the order.
            const int32_t gap = descending ? order[i] - 1 : order[i] + 1;
            if (i + 1 == order.size() || gap == order[i + 1]) continue;
            c.InitRecord(rec.data());
            c.PutFieldInt(3, rec.data(), gap);
            if (c.FindKey(rec.data(), 1, false)) ++wrong;
            c.FindKey(rec.data(), 1, true);
            if (c.GetCurrentRecord(rec.data()) != 0 || c.GetFieldInt(3, rec.data()) != order[i + 1]) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// In a table with a locale, a range or a search over the first field of a
// two-field index takes every record with that first field, also those whose
// second string field is empty (NULL).
TEST_F(CursorTest, PartialRangesInALocaleKeepRecordsWithAnEmptyLaterField) {
    TTableDefinition def = Catalogue();
    def.LanguageId = LANG_GERMAN;
    def.SortId = SORT_DEFAULT;
    def.Fields.push_back(Field("ZUSATZ", ftString, 10));
    def.Secondaries.push_back(Index("ByNameZusatz", {4, 5}));
    Create(def);
    TDataCursor& c = NewCursor();
    c.Open();
    const std::pair<const char*, const char*> rows[] = {
        {"Kran", ""}, {"Kran", "a"}, {"Kran", "\xC4rger"}, {"Kr\xE4ne", ""}, {"Bagger", ""}, {"Kranz", "b"}};
    int n = 0;
    for (const auto& [name, extra] : rows) {
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), Code(n++));
        c.PutFieldString(4, rec.data(), name);
        c.PutFieldString(5, rec.data(), extra);
        c.AppendRecord(rec.data());
    }
    c.SetIndexName("ByNameZusatz");
    std::vector<uint8_t> bound = c.NewRecordBuffer();
    c.PutFieldString(4, bound.data(), "Kran");
    c.SetRange(bound.data(), 1, bound.data(), 1);
    EXPECT_EQ(c.GetRecordCount(), 3);
    EXPECT_EQ(Walk(c), (std::vector<std::string>{Code(0), Code(1), Code(2)}));
    c.ResetRange();
    ASSERT_TRUE(c.FindKey(bound.data(), 1, false));
    EXPECT_EQ(c.GetFieldString(2, c.CurrentRecordBuffer().data()), Code(0));
}

TEST_F(CursorTest, OptimisticEditsAreRefusedUntilCancelledAndClonesStartOnTheRecord) {
    Create(Catalogue());
    session->SetLockProtocol(lpOptimistic);
    TDataCursor& a = NewCursor();
    a.Open();
    for (int i = 0; i < 10; ++i) Append(a, Code(i), i, "x");
    TDataCursor& b = NewCursor();
    b.Open();
    std::vector<uint8_t> ra = a.NewRecordBuffer(), rb = b.NewRecordBuffer();
    ASSERT_TRUE(a.SetToRecNo(4));
    ASSERT_EQ(a.GetCurrentRecord(ra.data()), 0);
    ASSERT_TRUE(b.SetToRecNo(4));
    ASSERT_EQ(b.GetCurrentRecord(rb.data()), 0);
    b.PutFieldInt(3, rb.data(), 100);
    b.ModifyRecord(rb.data());
    a.PutFieldInt(3, ra.data(), 200);
    EXPECT_EQ(ErrorCodeOf([&] { a.ModifyRecord(ra.data()); }), KORUND_KEYORRECDELETED);
    // The mark stays until the edit is cancelled.
    ASSERT_EQ(a.GetCurrentRecord(ra.data()), 0);
    a.PutFieldInt(3, ra.data(), 200);
    EXPECT_EQ(ErrorCodeOf([&] { a.ModifyRecord(ra.data()); }), KORUND_KEYORRECDELETED);
    a.CancelRecord();
    ASSERT_EQ(a.GetCurrentRecord(ra.data()), 0);
    EXPECT_EQ(a.GetFieldInt(3, ra.data()), 100);
    a.PutFieldInt(3, ra.data(), 200);
    a.ModifyRecord(ra.data());
    // A clone stands on the same record, in the same order.
    a.SetIndexName("ByOrd");
    auto clone = a.CloneCursor();
    EXPECT_EQ(clone->IndexNumber(), a.IndexNumber());
    EXPECT_EQ(clone->GetRecordNumber(), a.GetRecordNumber());
    EXPECT_EQ(clone->GetFieldString(2, clone->CurrentRecordBuffer().data()), Code(3));
    EXPECT_EQ(Walk(*clone).back(), Code(3));  // 200 is the highest order number
}

TEST_F(CursorTest, BlocksOfRecordsCopiesOfRecordsAndRecordIdsKept) {
    Create(Catalogue());
    TDataCursor& c = NewCursor();
    c.Open();
    for (int i = 0; i < 5; ++i) Append(c, Code(i), i, "x");
    // Ten asked, five there: 8706 and a count of 5.
    std::vector<uint8_t> block(static_cast<size_t>(c.RecordSize()) * 10);
    int32_t count = 10;
    c.SetToBegin();
    EXPECT_EQ(c.ReadRecordBlock(count, block.data()), KORUND_EOF);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(c.GetFieldString(2, block.data() + 4 * c.RecordSize()), Code(4));
    // A copy of the current record for a new one.
    ASSERT_TRUE(c.SetToRecNo(2));
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    ASSERT_EQ(c.CloneCurrentRecord(rec.data()), 0);
    EXPECT_EQ(c.GetFieldInt(3, rec.data()), 1);
    c.PutFieldString(2, rec.data(), "B1");
    c.AppendRecord(rec.data());
    EXPECT_EQ(c.GetFieldInt(1, c.CurrentRecordBuffer().data()), 6);
    // Record ids given by the caller stay, and the counter follows them.
    c.SetSuppressAutoInc(true);
    c.InitRecord(rec.data());
    c.PutFieldString(2, rec.data(), "C1");
    c.PutFieldInt(1, rec.data(), 100);
    c.AppendRecord(rec.data());
    EXPECT_EQ(c.GetFieldInt(1, c.CurrentRecordBuffer().data()), 100);
    c.PutFieldString(2, rec.data(), "C2");
    EXPECT_EQ(ErrorCodeOf([&] { c.AppendRecord(rec.data()); }), KORUND_KEYVIOL);  // id 100 taken
    c.SetSuppressAutoInc(false);
    c.InitRecord(rec.data());
    c.PutFieldString(2, rec.data(), "C3");
    c.AppendRecord(rec.data());
    EXPECT_EQ(c.GetFieldInt(1, c.CurrentRecordBuffer().data()), 101);
    EXPECT_EQ(c.GetRecordCount(), 8);
}

TEST_F(CursorTest, TextSearchFindsWordsByThemselvesAndByTheirBeginning) {
    Create(Catalogue());
    TDataCursor& c = NewCursor();
    c.Open();
    const std::string text = "Absturz an der Kante, Absturz vom Geruest; absturzsicher arbeiten";
    EXPECT_TRUE(c.TextSearch(4, "kante absturz", text));
    EXPECT_FALSE(c.TextSearch(4, "kante leiter", text));
    EXPECT_TRUE(c.TextSearch(4, "ger\xFC* absturz*", "Ger\xFCst Absturz"));
    EXPECT_TRUE(c.TextSearch(4, "the", text));  // stop words alone never fail
    EXPECT_EQ(c.TextOccurs(4, "absturz", text), 2);
    EXPECT_EQ(c.TextOccurs(4, "absturz*", text), 3);
    EXPECT_EQ(c.TextOccurs(4, "kante leiter", text), 1);
    // The evaluator reaches it through its hooks.
    ASSERT_NE(GetExpressionEvalHooks().TextSearch, nullptr);
    EXPECT_TRUE(GetExpressionEvalHooks().TextSearch(&c, 4, "arbeiten", text));
}

TEST_F(CursorTest, EveryCompressionKeepsTheOrder) {
    for (uint8_t compression : {icNone, icDuplicate, icTrailing, icFull}) {
        SCOPED_TRACE(static_cast<int>(compression));
        {
            TDataCursor& c = NewCursor(true);
            if (compression != icNone) c.DeleteTable();
            c.CreateTable(Catalogue(compression));
            cursors.pop_back();
        }
        TDataCursor& c = NewCursor();
        c.Open();
        std::set<std::string> codes;
        for (int i = 0; i < 1500; ++i) {
            const std::string code = Code((i * 7919) % 10000);
            Append(c, code, i % 37, "N" + std::to_string(i % 91));
            codes.insert(code);
        }
        EXPECT_EQ(Walk(c), std::vector<std::string>(codes.begin(), codes.end()));
        cursors.pop_back();
    }
}

TEST_F(CursorTest, DuplicateKeysAreRefusedAndAUniqueIndexOverDuplicatesIsNotAdded) {
    Create(Catalogue());
    TDataCursor& c = NewCursor(true);
    c.Open();
    Append(c, "A1", 5, "Kran");
    Append(c, "A2", 5, "Kran");
    EXPECT_EQ(ErrorCodeOf([&] { Append(c, "A1", 6, "Bagger"); }), KORUND_KEYVIOL);
    EXPECT_EQ(c.GetRecordCount(), 2);
    // A unique index over ORDNR: two records share 5.
    EXPECT_EQ(ErrorCodeOf([&] { c.AddIndex(Index("UOrd", {3}, true)); }), KORUND_KEYVIOL);
    EXPECT_FALSE(c.IndexExists("UOrd"));
    EXPECT_EQ(c.GetIndexCount(), 2);
    EXPECT_EQ(Walk(c), (std::vector<std::string>{"A1", "A2"}));
    // Over CODE it goes in, and away again.
    c.AddIndex(Index("UCode", {2}, true, icFull));
    c.SetIndexName("UCode");
    EXPECT_EQ(Walk(c), (std::vector<std::string>{"A1", "A2"}));
    c.DeleteIndex("ByOrd");
    EXPECT_EQ(c.GetIndexCount(), 2);
    c.SetIndexName("UCode");
    EXPECT_EQ(Walk(c), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(ErrorCodeOf([&] { c.SetIndexName("ByOrd"); }), KORUND_INVALIDINDEXNAME);
}

// Every field type's default text goes into a new record in its stored
// form, and its minimum and maximum texts bound what may be posted.
TEST_F(CursorTest, DefaultsAndLimitsOfEveryFieldType) {
    struct Spec {
        TFieldDesc field;
        const char* def;
        const char* min;
        const char* max;
    };
    auto typed = [](const char* name, uint8_t type, uint8_t size = 0, uint8_t scale = 0) {
        TFieldDesc f = Field(name, type, size);
        f.Scale = scale;
        return f;
    };
    const Spec specs[] = {
        {typed("CODE", ftString, 12), "Kran", "B", "M"},
        {typed("TAG", ftDate), "CURRENT_DATE", "2000-01-01", "CURRENT_DATE"},
        {typed("STICHTAG", ftDate), "2003-05-06", "2000-01-01", "2010-12-31"},
        {typed("AKTIV", ftBoolean), "TRUE", "", ""},
        {typed("KLEIN", ftSmallInt), "-7", "-10", "10"},
        {typed("ZAHL", ftInteger), "42", "0", "100"},
        {typed("FAKTOR", ftFloat), "2.5", "1.5", "3.5"},
        {typed("BETRAG", ftBCD, 0, 2), "12.34", "10", "20"},
        {typed("BEGINN", ftTime), "CURRENT_TIME", "", ""},
        {typed("PAUSE", ftTime), "08:30", "06:00", "12:00"},
        {typed("ANGELEGT", ftTimeStamp), "CURRENT_TIMESTAMP", "", ""},
        {typed("TERMIN", ftTimeStamp), "2003-05-06 14:30", "2003-01-01 00:00", "2003-12-31 23:59"},
        {typed("WORT", ftWord), "65535", "1", "65535"},
        {typed("GROSS", ftLargeInt), "9000000000", "-5", "9000000001"},
        {typed("ROH", ftBytes, 3), "xyz", "", ""},
    };
    TTableDefinition def;
    for (const Spec& s : specs) {
        TFieldDesc f = s.field;
        f.DefaultValue = s.def;
        f.MinValue = s.min;
        f.MaxValue = s.max;
        def.Fields.push_back(f);
    }
    def.Primary = Index("", {1}, true);
    Create(def);
    TDataCursor& c = NewCursor();
    c.Open();
    constexpr int32_t Day = 733000;  // the clock's today
    constexpr int32_t Now = 9 * 3600000 + 15 * 60000;
    c.Clock = [](int32_t& day, int32_t& msecs) {
        day = Day;
        msecs = Now;
    };
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    c.InitRecord(rec.data());
    auto bytes = [&](int n) { return rec.data() + c.FieldDescriptor(n).NullOffset + 1; };
    auto present = [&](int n) { return rec[c.FieldDescriptor(n).NullOffset] != 0; };
    auto f64 = [&](int n) {
        double d = 0;
        std::memcpy(&d, bytes(n), sizeof d);
        return d;
    };
    auto i32 = [&](int n) {
        int32_t v = 0;
        std::memcpy(&v, bytes(n), sizeof v);
        return v;
    };
    auto i16 = [&](int n) {
        int16_t v = 0;
        std::memcpy(&v, bytes(n), sizeof v);
        return v;
    };
    for (int n = 1; n <= c.FieldCount(); ++n) EXPECT_TRUE(present(n)) << specs[n - 1].field.Name;
    EXPECT_EQ(c.GetFieldString(1, rec.data()), "Kran");
    EXPECT_EQ(i32(2), Day);
    int32_t stichtag = 0;
    ASSERT_TRUE(TryTextToDayNumber("2003-05-06", stichtag));
    EXPECT_EQ(i32(3), stichtag);
    EXPECT_EQ(i16(4), 1);
    EXPECT_EQ(i16(5), -7);
    EXPECT_EQ(i32(6), 42);
    EXPECT_EQ(f64(7), 2.5);
    EXPECT_EQ(BcdToCurrency(bytes(8)).Raw(), 123400);
    EXPECT_EQ(bytes(8)[1] & 0x3F, 2);  // the field's scale
    EXPECT_EQ(i32(9), Now);
    EXPECT_EQ(i32(10), 8 * 3600000 + 30 * 60000);
    EXPECT_EQ(f64(11), Day * 86400000.0 + Now);
    EXPECT_EQ(f64(12), stichtag * 86400000.0 + 14.5 * 3600000);
    EXPECT_EQ(static_cast<uint16_t>(i16(13)), 65535);
    int64_t gross = 0;
    std::memcpy(&gross, bytes(14), sizeof gross);
    EXPECT_EQ(gross, 9000000000LL);
    EXPECT_EQ(std::memcmp(bytes(15), "\0\0\0", 3), 0);  // no text form: zeros
    // The defaults keep within the limits (a limit equal to the value too).
    c.ValidateRecord(rec.data());

    // Below the minimum, above the maximum, and on either limit.
    struct Limit {
        int field;
        std::function<void(uint8_t*)> low, high, edge;
    };
    auto put = [&](int n, const void* v, size_t size) {
        return [&c, n, v, size](uint8_t* r) {
            std::vector<uint8_t> value(c.FieldDescriptor(n).PhysicalSize, 0);
            std::memcpy(value.data(), v, size);
            c.PutField(n, r, value.data());
        };
    };
    static const int32_t dayBefore2000 = stichtag - 2000, dayAfter = Day + 1, dayIn2011 = stichtag + 3000;
    static const int16_t k11 = -11, k10 = 10, k11p = 11;
    static const int32_t z101 = 101, zm1 = -1, z0 = 0;
    static const double f1 = 1.0, f4 = 4.0, f15 = 1.5;
    static const int32_t early = 5 * 3600000, late = 13 * 3600000, six = 6 * 3600000;
    static const double t2002 = (stichtag - 200) * 86400000.0, t2004 = (stichtag + 300) * 86400000.0,
                        tLast = (stichtag + 239) * 86400000.0 + (23 * 60 + 59) * 60000.0;
    static const uint16_t w0 = 0;
    static const int64_t gm6 = -6, g2 = 9000000002LL, gm5 = -5;
    uint8_t bcd9[34], bcd21[34], bcd20[34];
    CurrencyToBcd(2, Currency(9), bcd9);
    CurrencyToBcd(2, Currency(21), bcd21);
    CurrencyToBcd(2, Currency(20), bcd20);
    const Limit limits[] = {
        {1, [&](uint8_t* r) { c.PutFieldString(1, r, "Absturz"); }, [&](uint8_t* r) { c.PutFieldString(1, r, "Netz"); },
         [&](uint8_t* r) { c.PutFieldString(1, r, "M"); }},
        {2, put(2, &dayBefore2000, 4), put(2, &dayAfter, 4), put(2, &Day, 4)},
        {3, put(3, &dayBefore2000, 4), put(3, &dayIn2011, 4), put(3, &stichtag, 4)},
        {5, put(5, &k11, 2), put(5, &k11p, 2), put(5, &k10, 2)},
        {6, put(6, &zm1, 4), put(6, &z101, 4), put(6, &z0, 4)},
        {7, put(7, &f1, 8), put(7, &f4, 8), put(7, &f15, 8)},
        {8, put(8, bcd9, 34), put(8, bcd21, 34), put(8, bcd20, 34)},
        {10, put(10, &early, 4), put(10, &late, 4), put(10, &six, 4)},
        {12, put(12, &t2002, 8), put(12, &t2004, 8), put(12, &tLast, 8)},
        {13, put(13, &w0, 2), nullptr, nullptr},
        {14, put(14, &gm6, 8), put(14, &g2, 8), put(14, &gm5, 8)},
    };
    for (const Limit& l : limits) {
        const std::string name = specs[l.field - 1].field.Name;
        std::vector<uint8_t> r = rec;
        l.low(r.data());
        EXPECT_EQ(ErrorCodeOf([&] { c.ValidateRecord(r.data()); }), KORUND_MINVALERR) << name;
        if (l.high) {
            r = rec;
            l.high(r.data());
            EXPECT_EQ(ErrorCodeOf([&] { c.ValidateRecord(r.data()); }), KORUND_MAXVALERR) << name;
        }
        if (l.edge) {
            r = rec;
            l.edge(r.data());
            EXPECT_EQ(ErrorCodeOf([&] { c.ValidateRecord(r.data()); }), 0) << name;
        }
    }
    // A NULL value compares as zero: below the word's minimum 1.
    std::vector<uint8_t> r = rec;
    c.PutField(13, r.data(), nullptr);
    EXPECT_EQ(ErrorCodeOf([&] { c.ValidateRecord(r.data()); }), KORUND_MINVALERR);
    c.AppendRecord(rec.data());
    EXPECT_EQ(c.GetRecordCount(), 1);
}

// An append that fails after some of its keys went in leaves nothing: the
// files are as they were and the record is in no index. It fails once in
// an index tree (a page it cannot add) and once behind every index, when
// its BLOB is stored (a free-block chain that leads outside the file).
TEST_F(CursorTest, AFailedAppendLeavesNothingBehind) {
    TTableDefinition def = Catalogue();
    def.Fields[3].Size = 200;  // 19 keys of ByName fill its leaf
    def.Fields.push_back(Field("MEMO", ftBlob, 0, fstMemo));
    Create(def);
    TDataCursor& c = NewCursor(true);
    c.Open();
    auto append = [&](int i) {
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), Code(i));
        c.PutFieldInt(3, rec.data(), i);
        c.PutFieldString(4, rec.data(), "Name " + std::to_string(i));
        int32_t size = 0;
        ASSERT_EQ(c.OpenBlob(5, rec.data(), size), 0);
        const std::string memo(700, static_cast<char>('a' + i % 26));
        ASSERT_EQ(c.WriteBlob(5, rec.data(), 700, reinterpret_cast<const uint8_t*>(memo.data()), 0), 0);
        c.AppendRecord(rec.data());
    };
    for (int i = 0; i < 18; ++i) append(i);
    // The files without what each header write marks of itself: change
    // counter, update stamp and whether the write carried changes.
    const auto read = [&](const char* ext) {
        std::ifstream in(dir.Path() + "/ARTIKEL" + ext, std::ios::binary);
        std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
        std::fill_n(bytes.begin(), 4, 0);
        if (std::string(ext) == ".DAT") {
            std::fill_n(bytes.begin() + 27, 8, 0);
            bytes[111] = 0;
        } else if (std::string(ext) == ".IDX") {
            bytes[3979] = 0;
        }
        return bytes;
    };
    auto expectUnchanged = [&](int code, const std::function<void()>& spoil, int failing, int kept) {
        SCOPED_TRACE(code);
        c.FlushChanges(true, true);
        const auto idx = read(".IDX"), dat = read(".DAT"), blb = read(".BLB");
        spoil();
        EXPECT_EQ(ErrorCodeOf([&] { append(failing); }), code);
        c.FlushChanges(true, true);
        EXPECT_EQ(read(".IDX"), idx);
        EXPECT_EQ(read(".DAT"), dat);
        EXPECT_EQ(read(".BLB"), blb);
        c.SetIndexName("");
        EXPECT_EQ(c.GetRecordCount(), kept);
        std::vector<uint8_t> key = c.NewRecordBuffer();
        c.PutFieldString(2, key.data(), Code(failing));
        EXPECT_FALSE(c.FindKey(key.data(), 0, false));
        for (const char* index : {"ByOrd", "ByName"}) {
            c.SetIndexName(index);
            EXPECT_EQ(Walk(c).size(), static_cast<size_t>(kept)) << index;
        }
    };
    // Behind every index: the BLOB's first block cannot be had.
    expectUnchanged(
        KORUND_MEMOCORRUPT, [&] { c.Table()->BlobFile().SetFreeBlockHead(999999); }, 18, 18);
    append(18);
    // In the tree of ByName, after the primary and ByOrd keys went in.
    const int32_t pages = c.Table()->IndexFile().NextPageNumber(0);
    c.Table()->IndexFile().SetNextPageNumber(0, 976562);
    expectUnchanged(
        KORUND_TABLEFULL, [] {}, 19, 19);
    // The true page count again: a header counting pages beyond the file's
    // end is a damaged one when the table is next opened.
    c.Table()->IndexFile().SetNextPageNumber(0, pages);
    c.FlushChanges(true, true);
    c.Close();
    c.Open();
    EXPECT_EQ(Walk(c).size(), 19u);
}

// A table whose index file was deleted opens again: the records in their
// slots, the record count and the internal index come back equal; the
// definitions of the other indexes lived in the lost file, so the table has
// no primary key afterwards, and indexes added again with the same
// definitions hold the same keys in the same order.
TEST_F(CursorTest, ALostIndexFileIsMadeAgain) {
    const TTableDefinition def = Catalogue(icFull);
    Create(def);
    {
        TDataCursor& c = NewCursor();
        c.Open();
        std::mt19937 rng(3);
        for (int i = 0; i < 400; ++i) Append(c, Code(static_cast<int>(rng() % 100000)) + "-" + std::to_string(i),
                                            static_cast<int32_t>(rng() % 50), "N" + std::to_string(rng() % 90));
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (int i = 0; i < 400; i += 3) {
            c.SetToRecNo(1 + i - i / 3);
            ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
            c.DeleteRecord(rec.data());
        }
        cursors.pop_back();
    }
    // Each order as record numbers, and the internal index's keys.
    auto order = [](TDataCursor& c) {
        std::vector<int32_t> numbers;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) numbers.push_back(c.GetRecordNumber());
        return numbers;
    };
    auto internalKeys = [](TDataCursor& c) {
        std::vector<std::pair<std::vector<uint8_t>, int32_t>> keys;
        c.SelectIndex(SysDeletedSlot);
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) keys.emplace_back(c.GetBookmark().Key, c.GetRecordNumber());
        return keys;
    };
    std::map<std::string, std::vector<int32_t>> before;
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> internalBefore;
    int32_t countBefore = 0;
    {
        TDataCursor& c = NewCursor();
        c.Open();
        countBefore = c.GetRecordCount();
        for (const char* index : {"", "ByOrd", "ByName"}) {
            c.SetIndexName(index);
            before[index] = order(c);
        }
        c.SelectIndex(NaturalOrderIndex);
        before["natural"] = order(c);
        internalBefore = internalKeys(c);
        cursors.pop_back();
    }
    ASSERT_EQ(countBefore, 400 - 134);
    ASSERT_EQ(internalBefore.size(), 400u);  // every slot, deleted ones too
    CloseDirectory(*session, database);
    std::filesystem::remove(dir.Path() + "/ARTIKEL.IDX");
    database = OpenDirectory(*session, "DB", dir.Path());
    TDataCursor& c = NewCursor(true);
    c.Open();
    EXPECT_TRUE(c.HasDefaultPrimaryIndex());
    EXPECT_EQ(c.GetIndexCount(), 0);
    EXPECT_EQ(c.GetRecordCount(), countBefore);
    EXPECT_EQ(order(c), before["natural"]);
    EXPECT_EQ(internalKeys(c), internalBefore);
    // The indexes added again agree with the lost ones.
    TIndexDesc primary = def.Primary;
    primary.Name = "ByCode";
    for (const TIndexDesc& d : {primary, def.Secondaries[0], def.Secondaries[1]}) c.AddIndex(d);
    for (const auto& [again, lost] : {std::pair{"ByCode", ""}, std::pair{"ByOrd", "ByOrd"}, std::pair{"ByName", "ByName"}}) {
        c.SetIndexName(again);
        EXPECT_EQ(order(c), before[lost]) << again;
    }
    // And they are kept from now on.
    Append(c, "A", 1, "Z");
    c.SetIndexName("ByCode");
    c.SetToBegin();
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
    EXPECT_EQ(c.GetFieldString(2, rec.data()), "A");
}

TEST_F(CursorTest, AnEncryptedTableNeedsThePasswordAndTheCallBackIsBounded) {
    TTableDefinition def = Catalogue();
    def.Encrypted = true;
    def.Password = "geheim";
    Create(def);
    TDataCursor& c = NewCursor();
    EXPECT_EQ(ErrorCodeOf([&] { c.Open(); }), KORUND_NOTSUFFTABLERIGHTS);
    int calls = 0;
    c.PasswordCallback = [&](TDataCursor&) {
        ++calls;
        return true;  // "try again", without adding it
    };
    EXPECT_EQ(ErrorCodeOf([&] { c.Open(); }), KORUND_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(calls, TDataCursor::PasswordAttempts);
    c.PasswordCallback = [&](TDataCursor&) {
        session->AddPassword("geheim");
        return true;
    };
    c.Open();
    Append(c, "A1", 1, "Kran");
    EXPECT_EQ(Walk(c), std::vector<std::string>{"A1"});
}

namespace {

// A second session on the same folder is a second user of the table; both
// sessions see changes strictly and wait for no lock.
struct SecondUser {
    TDataSession session;
    TDataDirectory* database = nullptr;
    SecondUser(TDataSession& first, const std::string& path) {
        session.SetPrivateDir(path);
        session.SetStrictChangeDetection(true);
        session.SetLockRetryCount(0);
        first.SetStrictChangeDetection(true);
        first.SetLockRetryCount(0);
        database = OpenDirectory(session, "DB2", path);
    }
    ~SecondUser() {
        cursor.reset();
        CloseDirectory(session, database);
    }
    // The second user's cursor on the table, open.
    TDataCursor& Open(const char* table) {
        cursor = std::make_unique<TDataCursor>(database);
        cursor->SetTableName(table);
        cursor->Open();
        return *cursor;
    }
    std::unique_ptr<TDataCursor> cursor;
};

// Both cursors read the first record; b then holds it for its edit.
void BothReadTheFirstRecordAndBHoldsIt(TDataCursor& a, std::vector<uint8_t>& ra, TDataCursor& b,
                                       std::vector<uint8_t>& rb) {
    a.SetToBegin();
    ASSERT_EQ(a.GetNextRecord(ra.data()), 0);
    b.SetToBegin();
    ASSERT_EQ(b.GetNextRecord(rb.data()), 0);
    ASSERT_EQ(b.GetCurrentRecord(rb.data(), true), 0);
}

}  // namespace

TEST_F(CursorTest, TwoUsersSeeEachOthersChangesAndLocksExclude) {
    Create(Catalogue());
    SecondUser other(*session, dir.Path());
    {
        TDataCursor& a = NewCursor();
        a.Open();
        TDataCursor& b = other.Open("ARTIKEL");
        Append(a, "A1", 1, "Kran");
        EXPECT_EQ(Walk(b), std::vector<std::string>{"A1"});
        // a reads the record, b changes it: a's change is refused.
        std::vector<uint8_t> ra = a.NewRecordBuffer(), rb = b.NewRecordBuffer();
        BothReadTheFirstRecordAndBHoldsIt(a, ra, b, rb);
        // b holds the record for its edit: a cannot take it.
        EXPECT_EQ(ErrorCodeOf([&] { a.GetCurrentRecord(ra.data(), true); }), KORUND_RECLOCKFAILED);
        b.PutFieldInt(3, rb.data(), 2);
        b.ModifyRecord(rb.data());
        a.PutFieldInt(3, ra.data(), 3);
        EXPECT_EQ(ErrorCodeOf([&] { a.ModifyRecord(ra.data()); }), KORUND_KEYORRECDELETED);
        ASSERT_EQ(a.GetCurrentRecord(ra.data()), 0);
        EXPECT_EQ(a.GetFieldInt(3, ra.data()), 2);
        b.Close();
    }
}

// A refused delete leaves nothing locked behind: neither the record nor
// the table's write lock (the other user then changes and deletes it).
TEST_F(CursorTest, ARefusedDeleteLeavesTheRecordAndTheTableUnlocked) {
    Create(Catalogue());
    SecondUser other(*session, dir.Path());
    {
        TDataCursor& a = NewCursor();
        a.Open();
        TDataCursor& b = other.Open("ARTIKEL");
        Append(a, "A1", 1, "Kran");
        std::vector<uint8_t> ra = a.NewRecordBuffer(), rb = b.NewRecordBuffer();
        // b holds the record: a's delete cannot lock it.
        BothReadTheFirstRecordAndBHoldsIt(a, ra, b, rb);
        EXPECT_EQ(ErrorCodeOf([&] { a.DeleteRecord(ra.data()); }), KORUND_RECLOCKFAILED);
        b.PutFieldInt(3, rb.data(), 2);
        b.ModifyRecord(rb.data());
        // a read the record before b's change: refused.
        EXPECT_EQ(ErrorCodeOf([&] { a.DeleteRecord(ra.data()); }), KORUND_KEYORRECDELETED);
        ASSERT_EQ(b.GetCurrentRecord(rb.data(), true), 0);
        b.PutFieldInt(3, rb.data(), 4);
        b.ModifyRecord(rb.data());
        Append(b, "B1", 5, "Bagger");
        ASSERT_EQ(b.GetCurrentRecord(rb.data()), 0);
        b.DeleteRecord(rb.data());
        EXPECT_EQ(Walk(a), std::vector<std::string>{"A1"});
        b.Close();
    }
}

TEST_F(CursorTest, ACursorClosedBeforeItsFreeHasGivenUpItsTableAndLocksAtOnce) {
    Create(Catalogue());
    TDataSession other;
    other.SetPrivateDir(dir.Path());
    other.SetLockRetryCount(0);
    session->SetLockRetryCount(0);
    TDataDirectory* otherDb = OpenDirectory(other, "DB2", dir.Path());
    {
        TDataCursor& a = NewCursor();
        a.Open();
        for (int n : {3, 1, 2}) Append(a, Code(n), n, "Kran");
        std::vector<uint8_t> ra = a.NewRecordBuffer();
        a.SetToBegin();
        ASSERT_EQ(a.GetNextRecord(ra.data()), 0);
        ASSERT_EQ(a.GetCurrentRecord(ra.data(), true), 0);
        TDataCursor b(otherDb);
        b.SetTableName("ARTIKEL");
        b.SetExclusive(true);
        // While a has the table open, nobody else has it alone.
        EXPECT_NE(ErrorCodeOf([&] { b.Open(); }), 0);
        a.CloseBeforeFree();
        EXPECT_FALSE(a.IsOpen());
        a.Close();
        // Before a is freed the table, its record lock and its keys are
        // given up: the other user has it alone, in key order.
        b.Open();
        EXPECT_EQ(Walk(b), (std::vector<std::string>{Code(1), Code(2), Code(3)}));
        std::vector<uint8_t> rb = b.NewRecordBuffer();
        b.SetToBegin();
        ASSERT_EQ(b.GetNextRecord(rb.data()), 0);
        EXPECT_EQ(b.GetCurrentRecord(rb.data(), true), 0);
        cursors.clear();
        b.Close();
    }
    CloseDirectory(other, otherDb);
}

TEST_F(CursorTest, BlobsAreStoredWithTheirRecordAndEveryWriteCounts) {
    TTableDefinition def = Catalogue();
    def.Fields.push_back(Field("MEMO", ftBlob, 0, fstMemo));
    Create(def);
    TDataCursor& c = NewCursor();
    c.Open();
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    c.InitRecord(rec.data());
    c.PutFieldString(2, rec.data(), "A1");
    std::string text(3000, 'x');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    int32_t size = -1;
    ASSERT_EQ(c.OpenBlob(5, rec.data(), size), 0);
    EXPECT_EQ(size, 0);
    ASSERT_EQ(c.WriteBlob(5, rec.data(), static_cast<int32_t>(text.size()),
                          reinterpret_cast<const uint8_t*>(text.data()), 0),
              0);
    c.AppendRecord(rec.data());
    auto readBack = [&] {
        std::vector<uint8_t> r = c.NewRecordBuffer();
        EXPECT_EQ(c.GetCurrentRecord(r.data()), 0);
        int32_t n = 0;
        EXPECT_EQ(c.OpenBlob(5, r.data(), n, false, 1), 0);
        std::string got(static_cast<size_t>(n), '\0');
        int32_t count = 0;
        EXPECT_EQ(c.ReadBlob(5, r.data(), count, n, reinterpret_cast<uint8_t*>(got.data()), 0), 0);
        // A read past the end gives what there is.
        uint8_t tail[10];
        if (n >= 5) {
            EXPECT_EQ(c.ReadBlob(5, r.data(), count, 10, tail, n - 5), KORUND_ENDOFBLOB);
            EXPECT_EQ(count, 5);
        }
        c.FreeBlob(5, r.data());
        return got;
    };
    ASSERT_TRUE(c.FindKey(rec.data(), 0, false));
    EXPECT_EQ(readBack(), text);
    // A write inside the value's size is stored too.
    ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
    ASSERT_EQ(c.GetCurrentRecord(rec.data(), true), 0);
    ASSERT_EQ(c.OpenBlob(5, rec.data(), size), 0);
    ASSERT_EQ(c.WriteBlob(5, rec.data(), 5, reinterpret_cast<const uint8_t*>("HALLO"), 100), 0);
    c.ModifyRecord(rec.data());
    text.replace(100, 5, "HALLO");
    EXPECT_EQ(readBack(), text);
    // Cut to nothing: the field is NULL and the blocks are free.
    ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
    ASSERT_EQ(c.GetCurrentRecord(rec.data(), true), 0);
    ASSERT_EQ(c.OpenBlob(5, rec.data(), size), 0);
    ASSERT_EQ(c.TruncateBlob(5, rec.data(), 0), 0);
    c.ModifyRecord(rec.data());
    ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
    EXPECT_EQ(rec[c.FieldDescriptor(5).NullOffset], 0);
    EXPECT_NE(c.Table()->BlobFile().FreeBlockHead(), 0);
    EXPECT_EQ(ErrorCodeOf([&] { c.OpenBlob(4, rec.data(), size); }), KORUND_NOTABLOB);
}

// Seeks keep the root and inner index pages the small cache gives up; the
// other process then adds and deletes keys (its pages split and merge): every
// seek afterwards finds the keys as they are now, none that went, all new ones.
TEST(CursorProcesses, SeeksAfterAnotherProcessChangedTheIndexFindTheKeysAsTheyAreNow) {
    ScratchDir dir;
    TTableDefinition def;
    def.Fields = {Field("CODE", ftString, 60), Field("VAL", ftInteger)};
    def.Primary = Index("", {1}, true);
    auto code = [](int n) {
        const std::string digits = std::to_string(n);
        std::string out = "K";
        out.append(5 - digits.size(), '0');
        return out.append(digits);
    };
    auto put = [&](TDataCursor& c, std::vector<uint8_t>& rec, int n) {
        c.InitRecord(rec.data());
        c.PutFieldString(1, rec.data(), code(n));
        c.PutFieldInt(2, rec.data(), n);
    };
    WithEngineOn(dir.Path(), [&](TDataDirectory* db) {
        TDataCursor c(db);
        c.SetTableName("KEYS");
        c.SetExclusive(true);
        c.CreateTable(def);
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (int n = 0; n < 12000; n += 2) {
            put(c, rec, n);
            c.AppendRecord(rec.data());
        }
    });
    TChildRun child([&] {
        bool ok = false;
        WithEngineOn(dir.Path(), [&](TDataDirectory* db) {
            TDataCursor c(db);
            c.SetTableName("KEYS");
            c.Open();
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            for (int n = 1; n < 6000; n += 2) {
                put(c, rec, n);
                c.AppendRecord(rec.data());
            }
            for (int n = 0; n < 4000; n += 4) {
                put(c, rec, n);
                if (!c.FindKey(rec.data(), 0, false) || c.GetCurrentRecord(rec.data()) != 0 ||
                    c.GetCurrentRecord(rec.data(), true) != 0)
                    return;
                c.DeleteRecord(rec.data());
            }
            ok = true;
        });
        return ok;
    });
    WithEngineOn(dir.Path(), [&](TDataDirectory* db) {
        TDataCursor c(db);
        c.SetTableName("KEYS");
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        std::mt19937 random(5);
        for (int i = 0; i < 300; ++i) {
            const int n = static_cast<int>(random() % 6000) * 2;
            put(c, rec, n);
            ASSERT_TRUE(c.FindKey(rec.data(), 0, false)) << n;
        }
        ASSERT_EQ(child.RunAndWait(), 0);
        int wrong = 0;
        for (int n = 0; n < 12000; ++n) {
            const bool there = n % 2 == 0 ? !(n % 4 == 0 && n < 4000) : n < 6000;
            put(c, rec, n);
            const bool found = c.FindKey(rec.data(), 0, false);
            if (found != there || (found && (c.GetCurrentRecord(rec.data()) != 0 || c.GetFieldInt(2, rec.data()) != n)))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(c.GetRecordCount(), 6000 - 1000 + 3000);
    });
}

// Searches for a record by its values (runs of records under one change
// check each) and seeks on an integer key, before and after another process
// changed values, deleted records and added keys: each finds the table as it
// is now, stands on what it found, and a search that finds nothing passes
// every record once.
TEST(CursorProcesses, RecordSearchesAndSeeksAfterAnotherProcessChangedTheTableFindItAsItIsNow) {
    ScratchDir dir;
    TTableDefinition def;
    def.Fields = {Field("KEY", ftInteger), Field("VAL", ftInteger), Field("NAME", ftString, 12)};
    def.Primary = Index("", {1}, true);
    constexpr int kKeys = 20000;
    auto put = [&](TDataCursor& c, std::vector<uint8_t>& rec, int key, int val) {
        c.InitRecord(rec.data());
        c.PutFieldInt(1, rec.data(), key);
        c.PutFieldInt(2, rec.data(), val);
        c.PutFieldString(3, rec.data(), "N" + std::to_string(key));
    };
    const auto changed = [](int n) { return n % 6 == 0 && n < 12000; };
    const auto deleted = [](int n) { return n % 10 == 2 && n < 8000; };
    WithEngineOn(dir.Path(), [&](TDataDirectory* db) {
        TDataCursor c(db);
        c.SetTableName("VALS");
        c.SetExclusive(true);
        c.CreateTable(def);
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (int n = 0; n < kKeys; n += 2) {
            put(c, rec, n, n);
            c.AppendRecord(rec.data());
        }
    });
    TChildRun child([&] {
        bool ok = false;
        WithEngineOn(dir.Path(), [&](TDataDirectory* db) {
            TDataCursor c(db);
            c.SetTableName("VALS");
            c.Open();
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            for (int n = 0; n < 12000; n += 2) {
                if (!changed(n) && !deleted(n)) continue;
                put(c, rec, n, n);
                if (!c.FindKey(rec.data(), 0, false) || c.GetCurrentRecord(rec.data()) != 0 ||
                    c.GetCurrentRecord(rec.data(), true) != 0)
                    return;
                if (deleted(n)) {
                    c.DeleteRecord(rec.data());
                } else {
                    c.PutFieldInt(2, rec.data(), -n);
                    c.ModifyRecord(rec.data());
                }
            }
            for (int n = 1; n < 6000; n += 2) {
                put(c, rec, n, n);
                c.AppendRecord(rec.data());
            }
            ok = true;
        });
        return ok;
    });
    WithEngineOn(dir.Path(), [&](TDataDirectory* db) {
        TDataCursor c(db);
        c.SetTableName("VALS");
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        // The key of the first record in key order whose value is val (-1:
        // none); the cursor stands on it and the next record follows.
        int passed = 0;
        auto search = [&](int val) {
            passed = 0;
            const auto test = [&](const uint8_t* record) {
                ++passed;
                return c.GetFieldInt(2, record) == val;
            };
            c.SetToBegin();
            for (;;) {
                switch (c.NextRecordWhere(test, 4096, rec.data())) {
                    case TDataCursor::rsFound: {
                        std::vector<uint8_t> now = c.NewRecordBuffer();
                        EXPECT_EQ(c.GetCurrentRecord(now.data()), 0);
                        EXPECT_EQ(now, rec);
                        return c.GetFieldInt(1, rec.data());
                    }
                    case TDataCursor::rsEnd: return -1;
                    case TDataCursor::rsSearched: break;
                }
            }
        };
        for (int val : {0, 2, 8190, 8192, 8194, 19998}) EXPECT_EQ(search(val), val);
        EXPECT_EQ(search(-6), -1);
        EXPECT_EQ(passed, kKeys / 2);
        std::mt19937 random(9);
        for (int i = 0; i < 300; ++i) {
            const int n = static_cast<int>(random() % (kKeys / 2)) * 2;
            put(c, rec, n, 0);
            ASSERT_TRUE(c.FindKey(rec.data(), 0, false)) << n;
        }
        ASSERT_EQ(child.RunAndWait(), 0);
        int wrong = 0;
        for (int n = 0; n < kKeys; ++n) {
            const bool there = n % 2 == 0 ? !deleted(n) : n < 6000;
            const int val = changed(n) ? -n : n;
            put(c, rec, n, 0);
            const bool found = c.FindKey(rec.data(), 0, false);
            if (found != there || (found && (c.GetCurrentRecord(rec.data()) != 0 || c.GetFieldInt(2, rec.data()) != val)))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        const int32_t records = c.GetRecordCount();
        EXPECT_EQ(records, kKeys / 2 - 800 + 3000);
        for (int n : {0, 6, 4206, 11994}) {
            SCOPED_TRACE(n);
            EXPECT_EQ(search(-n), n);
            if (n > 0) {
                EXPECT_EQ(search(n), -1);
            }
            // The record after the one found, in key order.
            std::vector<uint8_t> next = c.NewRecordBuffer();
            EXPECT_EQ(search(-n), n);
            ASSERT_EQ(c.GetNextRecord(next.data()), 0);
            int after = n + 1;
            while (!(after % 2 == 0 ? !deleted(after) : after < 6000)) ++after;
            EXPECT_EQ(c.GetFieldInt(1, next.data()), after);
        }
        for (int n : {2, 12, 7992}) EXPECT_EQ(search(n), -1) << n;
        for (int n : {1, 4099, 5999}) EXPECT_EQ(search(n), n);
        EXPECT_EQ(search(kKeys), -1);
        EXPECT_EQ(passed, records);
        // Within a range only its records are searched.
        std::vector<uint8_t> low = c.NewRecordBuffer(), high = c.NewRecordBuffer();
        put(c, low, 100, 0);
        put(c, high, 5000, 0);
        c.SetRange(low.data(), 1, high.data(), 1);
        EXPECT_EQ(search(151), 151);
        EXPECT_EQ(search(5001), -1);
        int inRange = 0;
        for (int n = 100; n <= 5000; ++n) inRange += n % 2 == 0 ? !deleted(n) : n < 6000;
        EXPECT_EQ(passed, inRange);
        c.ResetRange();
    });
}

// Two processes on one table, running freely: each appends, changes and
// deletes records of its own while the other does the same; each record
// change is found by key after the other's changes. At the end every record
// either process kept is there with its last value, and nothing else.
TEST(CursorProcesses, TwoProcessesChangeOneTableWithoutLosingARecord) {
    ScratchDir dir;
    {
        InitializeEngine();
        TDataSession& session = *GetEngineSession();
        TDataDirectory* db = OpenDirectory(session, "DB", dir.Path());
        {
            TDataCursor c(db);
            c.SetTableName("ARTIKEL");
            c.SetExclusive(true);
            c.CreateTable(Catalogue(icFull));
        }
        CloseDirectory(session, db);
        ShutdownEngine();
    }
    constexpr int Operations = 5000;  // per process
    auto run = [&](int who) -> int {
        InitializeEngine();
        TDataSession& session = *GetEngineSession();
        session.SetStrictChangeDetection(true);
        session.SetPrivateDir(dir.Path());
        TDataDirectory* db = OpenDirectory(session, "DB", dir.Path());
        std::map<std::string, int32_t> mine;
        {
            TDataCursor c(db);
            c.SetTableName("ARTIKEL");
            c.Open();
            std::mt19937 rng(static_cast<unsigned>(who * 977 + 1));
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            int next = 0;
            for (int op = 0; op < Operations; ++op) {
                const unsigned what = rng() % 10;
                if (mine.empty() || what < 5) {
                    const std::string code = "P" + std::to_string(who) + "-" + std::to_string(next++);
                    c.InitRecord(rec.data());
                    c.PutFieldString(2, rec.data(), code);
                    c.PutFieldInt(3, rec.data(), 0);
                    c.PutFieldString(4, rec.data(), "Prozess " + std::to_string(who));
                    c.AppendRecord(rec.data());
                    mine[code] = 0;
                    continue;
                }
                auto it = mine.begin();
                std::advance(it, static_cast<long>(rng() % mine.size()));
                c.InitRecord(rec.data());
                c.PutFieldString(2, rec.data(), it->first);
                if (!c.FindKey(rec.data(), 0, false)) return 10;
                if (c.GetCurrentRecord(rec.data()) != 0) return 11;
                if (c.GetFieldInt(3, rec.data()) != it->second) return 12;
                if (what < 8) {
                    if (c.GetCurrentRecord(rec.data(), true) != 0) return 13;
                    c.PutFieldInt(3, rec.data(), it->second + 1);
                    c.ModifyRecord(rec.data());
                    ++it->second;
                } else {
                    c.DeleteRecord(rec.data());
                    mine.erase(it);
                }
            }
        }
        CloseDirectory(session, db);
        ShutdownEngine();
        std::ofstream out(dir.Path() + "/kept" + std::to_string(who) + ".txt");
        for (const auto& [code, ordnr] : mine) out << code << ' ' << ordnr << '\n';
        return 0;
    };
    pid_t pids[2];
    for (int who = 0; who < 2; ++who) {
        pids[who] = fork();
        if (pids[who] == 0) {
            int code = 98;
            try {
                code = run(who);
            } catch (const EKorundEngineError& e) {
                code = 90;
                std::fprintf(stderr, "process %d: %s\n", who, e.what());
            } catch (...) {
            }
            _exit(code);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::map<std::string, int32_t> kept;
    for (int who = 0; who < 2; ++who) {
        std::ifstream in(dir.Path() + "/kept" + std::to_string(who) + ".txt");
        std::string code;
        int32_t ordnr;
        while (in >> code >> ordnr) kept[code] = ordnr;
    }
    InitializeEngine();
    TDataSession& session = *GetEngineSession();
    TDataDirectory* db = OpenDirectory(session, "DB", dir.Path());
    {
        TDataCursor c(db);
        c.SetTableName("ARTIKEL");
        c.Open();
        std::map<std::string, int32_t> found;
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) found[c.GetFieldString(2, rec.data())] = c.GetFieldInt(3, rec.data());
        EXPECT_EQ(found, kept);
        EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(kept.size()));
        c.SelectIndex(NaturalOrderIndex);
        EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(kept.size()));
    }
    CloseDirectory(session, db);
    ShutdownEngine();
}

}  // namespace
