// Filters of a table cursor: filter texts and their errors, call-back
// filters, the optimiser's marks and order, the visible record set kept up
// to date on this cursor's writes and on other users' writes, navigation
// and record counts of a filtered cursor, and the bounded rebuild.
#include "engine/cursor/tests/filterfixture.h"

#include <map>
#include <random>
#include <set>

#include "engine/cursor/evaluate.h"

using namespace filtertest;

namespace {

class FilterTest : public FilterTableTest {
protected:
    // Records 1..n: NAME "N<i>", QTY i, every third QTY NULL.
    TDataCursor& Numbered(int n, bool withIndexes = true) {
        TDataCursor& c = CreateAndOpen("STOCK", StockTable(withIndexes));
        for (int i = 1; i <= n; ++i) {
            StockValues v;
            v.Name = "N" + std::to_string(i);
            if (i % 3 != 0) v.Qty = i;
            v.Count = i % 7;
            Append(c, v);
        }
        return c;
    }
    static std::vector<int32_t> Expected(int n, bool (*pass)(int)) {
        std::vector<int32_t> ids;
        for (int i = 1; i <= n; ++i)
            if (pass(i)) ids.push_back(i);
        return ids;
    }
};

TEST_F(FilterTest, AFilterTextShowsOnlyItsRecordsInEveryOrder) {
    TDataCursor& c = Numbered(40);
    TFilter* f = Filter(c, "QTY > 10 AND TALLY <> 2");
    EXPECT_FALSE(f->Active);
    EXPECT_EQ(Ids(c).size(), 40u);  // inactive: nothing filtered
    c.ActivateFilter(f);
    const auto expected = Expected(40, [](int i) { return i % 3 != 0 && i > 10 && i % 7 != 2; });
    EXPECT_EQ(Ids(c), expected);
    EXPECT_EQ(IdsBackwards(c), expected);
    EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(expected.size()));
    // Index order: the same records by quantity.
    c.SetIndexName("ByQty");
    EXPECT_EQ(Ids(c), expected);
    EXPECT_EQ(IdsBackwards(c), expected);
    EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(expected.size()));
    c.SetIndexName("");
    c.DeactivateFilter(f);
    EXPECT_EQ(c.GetRecordCount(), 40);
    EXPECT_EQ(Ids(c).size(), 40u);
    c.DropFilter(f);
    EXPECT_TRUE(c.Filters().empty());
}

TEST_F(FilterTest, BadFilterTextsAreRefusedWithTheirMessages) {
    TDataCursor& c = Numbered(3);
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "filter expression is empty"},
        {"   ", "filter expression is empty"},
        {"QTY + 1", "filter expression must be a boolean expression"},
        // Text after a complete condition is not ignored.
        {"QTY = 1 TALLY = 2", "Unknown or unexpected symbol 'TALLY' found in filter expression"},
        {"QTY = 1)", "Unknown or unexpected symbol ')' found in filter expression"},
        {"NOSUCH = 1", "NOSUCH"},
    };
    for (const Case& k : cases) {
        std::string extra;
        EXPECT_EQ(ErrorCodeOf([&] { Filter(c, k.text); }, &extra), KORUND_INVALIDFILTER) << k.text;
        EXPECT_NE(extra.find(k.message), std::string::npos) << k.text << ": " << extra;
    }
    std::string extra;
    EXPECT_EQ(ErrorCodeOf([&] { c.AddFilter(nullptr, std::nullopt, false, false, false, false, false); }, &extra),
              KORUND_INVALIDFILTER);
    EXPECT_EQ(extra, "filter expression is invalid");
    EXPECT_TRUE(c.Filters().empty());
}

TEST_F(FilterTest, SixtyFourFiltersAtMostAndForeignFiltersAreRefused) {
    TDataCursor& c = Numbered(5);
    for (int i = 0; i < 64; ++i) Filter(c, "QTY > " + std::to_string(i));
    EXPECT_EQ(ErrorCodeOf([&] { Filter(c, "QTY > 0"); }), KORUND_INTERNALLIMIT);
    EXPECT_EQ(c.Filters().size(), 64u);
    TDataCursor& other = NewCursor("STOCK");
    other.Open();
    TFilter* foreign = Filter(other, "QTY > 1");
    EXPECT_EQ(ErrorCodeOf([&] { c.DropFilter(foreign); }), KORUND_NOSUCHFILTER);
    EXPECT_EQ(ErrorCodeOf([&] { c.ActivateFilter(foreign); }), KORUND_NOSUCHFILTER);
    // A new expression only for an active filter.
    TFilter* mine = c.Filters().front().get();
    TExpTokenPtr tree = CopyExpressionTree(mine->Expression);
    EXPECT_EQ(ErrorCodeOf([&] { c.SetFilterExpression(tree.get(), mine); }), KORUND_NOSUCHFILTER);
    c.DropFilter(nullptr);
    EXPECT_TRUE(c.Filters().empty());
}

TEST_F(FilterTest, AConstantOnTheLeftIsTurnedAroundAndServedByTheIndex) {
    TDataCursor& c = Numbered(20);
    TFilter* f = Filter(c, "5 < QTY");
    const TExpToken& root = *f->Expression;
    EXPECT_EQ(root.Code, ecGreater);
    EXPECT_EQ(root.FirstOperand->Kind, ekColumn);
    EXPECT_EQ(f->OptimizeLevel, olIndexed);
    c.ActivateFilter(f);
    EXPECT_EQ(Ids(c), Expected(20, [](int i) { return i % 3 != 0 && i > 5; }));
    // A column without an index is read.
    EXPECT_EQ(Filter(c, "TALLY = 1")->OptimizeLevel, olScan);
    // An AND of both is partly served, the served side first.
    TFilter* both = Filter(c, "TALLY = 1 AND QTY > 2");
    EXPECT_EQ(both->OptimizeLevel, olPartly);
    EXPECT_EQ(both->Expression->FirstOperand->OptimizeLevel, olIndexed);
}

TEST_F(FilterTest, TheCheapestConditionOfAnAndChainComesFirst) {
    TDataCursor& c = Numbered(10);
    TFilter* f = Filter(c, "TALLY = 1 AND (TALLY = 2 AND QTY = 3)");
    // The indexed QTY = 3 is the first condition evaluated.
    const TExpToken* first = f->Expression;
    while (IsAndNode(first)) first = first->FirstOperand.get();
    EXPECT_EQ(first->FirstOperand->ColumnName, "QTY");
}

TEST_F(FilterTest, ACallbackAfterAFilterTextSeesOnlyWhatTheTextLetsThrough) {
    TDataCursor& c = Numbered(30);
    std::set<int32_t> seen;
    TFilter* text = Filter(c, "QTY <= 12");
    TFilter* cb = c.AddFilter(
        &seen, std::nullopt, false, false, false, false, /*afterOthers=*/true,
        [](void* data, TDataCursor& cursor, const uint8_t* record, int32_t) {
            const int32_t id = cursor.GetFieldInt(fID, record);
            static_cast<std::set<int32_t>*>(data)->insert(id);
            return id % 2 == 0;
        });
    EXPECT_TRUE(cb->IsCallback);
    c.ActivateFilter(nullptr);
    EXPECT_EQ(Ids(c), Expected(30, [](int i) { return i % 3 != 0 && i <= 12 && i % 2 == 0; }));
    const auto passing = Expected(30, [](int i) { return i % 3 != 0 && i <= 12; });
    EXPECT_EQ(std::vector<int32_t>(seen.begin(), seen.end()), passing);
    // An AfterOthers filter stays behind the others added later.
    TFilter* later = Filter(c, "QTY > 1");
    EXPECT_EQ(c.Filters().back().get(), cb);
    EXPECT_EQ(c.Filters()[1].get(), later);
    (void)text;
}

TEST_F(FilterTest, TheVisibleSetFollowsThisCursorsWrites) {
    TDataCursor& c = Numbered(12);
    c.ActivateFilter(Filter(c, "QTY >= 5"));
    const size_t before = Ids(c).size();
    // A record that fails the filter is written but not shown.
    StockValues low;
    low.Qty = 1;
    Append(c, low);
    EXPECT_EQ(Ids(c).size(), before);
    StockValues high;
    high.Qty = 50;
    high.Name = "NEU";
    Append(c, high);
    std::vector<int32_t> ids = Ids(c);
    EXPECT_EQ(ids.size(), before + 1);
    EXPECT_EQ(ids.back(), 14);
    EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(before + 1));
    // A change that makes a record fail takes it out; the cursor moves on.
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
    const int32_t changed = c.GetFieldInt(fID, rec.data());
    ASSERT_EQ(c.GetCurrentRecord(rec.data(), true), 0);
    const int32_t two = 2;
    c.PutField(fQTY, rec.data(), &two);
    c.ModifyRecord(rec.data());
    ids = Ids(c);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), changed), 0);
    EXPECT_EQ(ids.size(), before);
    // A delete lowers the count.
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
    c.DeleteRecord(rec.data());
    EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(before - 1));
    EXPECT_EQ(Ids(c).size(), before - 1);
    // A fresh cursor with the same filter agrees.
    TDataCursor& fresh = NewCursor("STOCK");
    fresh.Open();
    fresh.ActivateFilter(Filter(fresh, "QTY >= 5"));
    EXPECT_EQ(Ids(fresh), Ids(c));
}

TEST_F(FilterTest, AnotherUsersChangesRebuildTheSets) {
    session->SetStrictChangeDetection(true);
    TDataCursor& c = Numbered(10);
    c.ActivateFilter(Filter(c, "QTY > 3"));
    TDataSession other;
    other.SetPrivateDir(dir.Path());
    TDataDirectory* otherDb = OpenDirectory(other, "DB2", dir.Path());
    {
        TDataCursor b(otherDb);
        b.SetTableName("STOCK");
        b.Open();
        StockValues v;
        v.Qty = 100;
        Append(b, v);
        v.Qty = 0;
        Append(b, v);
        b.Close();
    }
    CloseDirectory(other, otherDb);
    std::vector<int32_t> ids = Ids(c);
    EXPECT_EQ(ids.back(), 11);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 12), 0);
    EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(ids.size()));
}

TEST_F(FilterTest, NavigationCountsAndOrdinalsWalkTheVisibleSet) {
    TDataCursor& c = Numbered(200);
    // Delete a few so that slots and records differ.
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    for (int id : {4, 50, 51, 199}) {
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0 && c.GetFieldInt(fID, rec.data()) != id) {
        }
        c.DeleteRecord(rec.data());
    }
    c.ActivateFilter(Filter(c, "TALLY IN (1, 3) OR QTY < 20"));
    std::vector<int32_t> expected;
    for (int i = 1; i <= 200; ++i) {
        if (i == 4 || i == 50 || i == 51 || i == 199) continue;
        if (i % 7 == 1 || i % 7 == 3 || (i % 3 != 0 && i < 20)) expected.push_back(i);
    }
    ASSERT_EQ(Ids(c), expected);
    const int32_t n = static_cast<int32_t>(expected.size());
    EXPECT_EQ(c.GetRecordCount(), n);
    // Ordinals in natural order count the visible records.
    for (int32_t k : {1, 2, n / 2, n - 1, n}) {
        ASSERT_TRUE(c.SetToRecNo(k)) << k;
        EXPECT_EQ(c.GetRecNo(), k);
        EXPECT_EQ(c.GetFieldInt(fID, c.CurrentRecordBuffer().data()), expected[k - 1]);
    }
    EXPECT_FALSE(c.SetToRecNo(n + 1));
    EXPECT_TRUE(c.AfterLast());
    // Moves by many records.
    ASSERT_TRUE(c.SetToRecNo(1));
    EXPECT_TRUE(c.MoveBy(10));
    EXPECT_EQ(c.GetRecNo(), 11);
    EXPECT_EQ(c.GetFieldInt(fID, c.CurrentRecordBuffer().data()), expected[10]);
    EXPECT_FALSE(c.MoveBy(n));
    EXPECT_TRUE(c.AfterLast());
    EXPECT_EQ(c.GetFieldInt(fID, c.CurrentRecordBuffer().data()), expected.back());
    EXPECT_TRUE(c.MoveBy(-(n - 1)));
    EXPECT_EQ(c.GetFieldInt(fID, c.CurrentRecordBuffer().data()), expected.front());
    // A key search in index order finds visible records only.
    c.SetIndexName("ByQty");
    PutValues(c, rec.data(), {});
    int32_t hidden = 5;  // QTY 5: TALLY 5, 5 < 20: visible; QTY 25: TALLY 4, hidden
    c.PutField(fQTY, rec.data(), &hidden);
    EXPECT_TRUE(c.FindKey(rec.data(), 1, false));
    hidden = 25;
    c.PutField(fQTY, rec.data(), &hidden);
    EXPECT_FALSE(c.FindKey(rec.data(), 1, false));
    EXPECT_FALSE(c.FindKey(rec.data(), 1, true));
    // Nearest lands on the next visible record in key order: QTY 29 (TALLY 1).
    EXPECT_EQ(c.GetFieldInt(fQTY, c.CurrentRecordBuffer().data()), 29);
}

TEST_F(FilterTest, AChangingTableEndsTheRebuildWithTheLockError) {
    // More records than the record cache holds: the scan reads the file
    // and sees every change.
    TDataCursor& c = Numbered(3000, /*withIndexes=*/false);
    TDataSession other;
    other.SetPrivateDir(dir.Path());
    TDataDirectory* otherDb = OpenDirectory(other, "DB2", dir.Path());
    auto writer = std::make_unique<TDataCursor>(otherDb);
    writer->SetTableName("STOCK");
    writer->Open();
    struct State {
        TDataCursor* Writer;
        int WritesLeft;
    } state{writer.get(), 1000000};
    // Every record the call-back sees, another user appends one (the
    // call-back gives up the read slot to let the writer in): the rebuild
    // never reads one state of the table.
    TFilter* f = c.AddFilter(&state, std::nullopt, false, false, false, false, false,
                             [](void* data, TDataCursor& cursor, const uint8_t*, int32_t) {
                                 auto* s = static_cast<State*>(data);
                                 if (s->WritesLeft-- > 0) {
                                     cursor.UnlockRecordSemaphore();
                                     StockValues v;
                                     v.Qty = 7;
                                     Append(*s->Writer, v);
                                 }
                                 return true;
                             });
    EXPECT_EQ(ErrorCodeOf([&] { c.ActivateFilter(f); }), KORUND_LOCKTIMEOUT);
    // A table that settles: the rebuild starts again and shows one state.
    c.DeactivateFilter(f);
    state.WritesLeft = 3;
    c.ActivateFilter(f);
    const std::vector<int32_t> ids = Ids(c);
    EXPECT_EQ(static_cast<int32_t>(ids.size()), c.GetRecordCount());
    writer->Close();
    TDataCursor counter(database);
    counter.SetTableName("STOCK");
    counter.Open();
    EXPECT_EQ(static_cast<int32_t>(ids.size()), counter.GetRecordCount());
    writer.reset();
    CloseDirectory(other, otherDb);
}

TEST_F(FilterTest, AFilterWhoseSetFailsDoesNotStayActive) {
    TDataCursor& c = Numbered(10);
    TFilter* f = Filter(c, "QTY * 100000 * 100000 > 1");
    EXPECT_EQ(ErrorCodeOf([&] { c.ActivateFilter(f); }), KORUND_SQLPARSE);
    EXPECT_FALSE(f->Active);
    EXPECT_FALSE(c.RecordSetMode());
    EXPECT_EQ(Ids(c).size(), 10u);
}

TEST_F(FilterTest, AnEmptiedTableLeavesTheFilterNothingToShow) {
    {
        TDataCursor& c = Numbered(10);
        c.Close();
    }
    TDataCursor& c = NewCursor("STOCK");
    c.SetExclusive(true);
    c.Open();
    c.ActivateFilter(Filter(c, "QTY > 2"));
    c.EmptyTable();
    EXPECT_EQ(c.GetRecordCount(), 0);
    EXPECT_TRUE(Ids(c).empty());
    StockValues v;
    v.Qty = 5;
    Append(c, v);
    v.Qty = 1;
    Append(c, v);
    EXPECT_EQ(Ids(c).size(), 1u);
}

TEST_F(FilterTest, ACloneKeepsTheFiltersAndTheirState) {
    TDataCursor& c = Numbered(15);
    c.ActivateFilter(Filter(c, "QTY BETWEEN 4 AND 9"));
    Filter(c, "QTY = 1");
    std::unique_ptr<TDataCursor> clone = c.CloneCursor();
    ASSERT_EQ(clone->Filters().size(), 2u);
    EXPECT_TRUE(clone->Filters()[0]->Active);
    EXPECT_FALSE(clone->Filters()[1]->Active);
    EXPECT_EQ(Ids(*clone), Ids(c));
    clone.reset();
    EXPECT_EQ(Ids(c), Expected(15, [](int i) { return i % 3 != 0 && i >= 4 && i <= 9; }));
}

// A filter's scan reads the slots in blocks from the file: what the cache
// holds and the file does not yet (changes and appends of a running
// transaction) must still count, in a plain and in an encrypted table.
TEST_F(FilterTest, AScanSeesTheChangesNotYetWritten) {
    struct Case {
        const char* Table;
        bool Encrypted;
        bool InTransaction;
    };
    const Case cases[] = {{"PLAIN", false, false}, {"PLAINTX", false, true}, {"SECRET", true, false},
                          {"SECRETTX", true, true}};
    session->AddPassword("geheim");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Table);
        TTableDefinition def = StockTable(/*withIndexes=*/false);
        def.Encrypted = k.Encrypted;
        def.Password = k.Encrypted ? "geheim" : "";
        TDataCursor& c = CreateAndOpen(k.Table, def);
        // More records than the record cache holds.
        for (int i = 1; i <= 3000; ++i) {
            StockValues v;
            v.Qty = i;
            Append(c, v);
        }
        if (k.InTransaction) database->StartTransaction();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        auto change = [&](int32_t id, bool remove) {
            c.SetToBegin();
            while (c.GetNextRecord(rec.data()) == 0 && c.GetFieldInt(fID, rec.data()) != id) {
            }
            ASSERT_EQ(c.GetFieldInt(fID, rec.data()), id);
            if (remove) {
                c.DeleteRecord(rec.data());
                return;
            }
            ASSERT_EQ(c.GetCurrentRecord(rec.data(), true), 0);
            const int32_t qty = 4242;
            c.PutField(fQTY, rec.data(), &qty);
            c.ModifyRecord(rec.data());
        };
        change(7, false);
        change(2000, false);
        change(2999, false);
        change(2000, true);
        change(4242 - 3000, true);
        StockValues v;
        v.Qty = 4242;
        Append(c, v);
        Append(c, v);
        TFilter* f = Filter(c, "QTY = 4242 OR QTY < 3");
        c.ActivateFilter(f);
        EXPECT_EQ(Ids(c), (std::vector<int32_t>{1, 2, 7, 2999, 3001, 3002}));
        c.DropFilter(f);
        if (k.InTransaction) {
            database->Rollback();
            f = Filter(c, "QTY = 4242 OR QTY = 2000 OR QTY = 1242");
            c.ActivateFilter(f);
            EXPECT_EQ(Ids(c), (std::vector<int32_t>{1242, 2000}));
            c.DropFilter(f);
        }
    }
}

// Another user's change is seen by the next scan, also where this process
// still holds the old record in its cache.
TEST_F(FilterTest, AScanSeesAnotherUsersChangeOverCachedRecords) {
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "not strict");
        session->SetStrictChangeDetection(strict);
        const std::string table = strict ? "STRICT" : "LOOSE";
        TDataCursor& c = CreateAndOpen(table, StockTable(/*withIndexes=*/false));
        for (int i = 1; i <= 3000; ++i) {
            StockValues v;
            v.Qty = i;
            Append(c, v);
        }
        // The first records are in this process's cache.
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        c.SetToBegin();
        for (int i = 0; i < 20; ++i) ASSERT_EQ(c.GetNextRecord(rec.data()), 0);
        TDataSession other;
        other.SetPrivateDir(dir.Path());
        TDataDirectory* otherDb = OpenDirectory(other, "DB2", dir.Path());
        {
            TDataCursor b(otherDb);
            b.SetTableName(table);
            b.Open();
            std::vector<uint8_t> r = b.NewRecordBuffer();
            b.SetToBegin();
            while (b.GetNextRecord(r.data()) == 0 && b.GetFieldInt(fID, r.data()) != 10) {
            }
            ASSERT_EQ(b.GetCurrentRecord(r.data(), true), 0);
            const int32_t qty = 4242;
            b.PutField(fQTY, r.data(), &qty);
            b.ModifyRecord(r.data());
            StockValues v;
            v.Qty = 4242;
            Append(b, v);
            b.Close();
        }
        CloseDirectory(other, otherDb);
        c.ActivateFilter(Filter(c, "QTY = 4242"));
        EXPECT_EQ(Ids(c), (std::vector<int32_t>{10, 3001}));
        EXPECT_EQ(c.GetRecordCount(), 2);
    }
}

}  // namespace
