// A filtered cursor in the order of an index whose first field the filter
// tests walks only the keys the condition allows: the records, their order
// both ways, the count and the record a filter settles on when it is
// switched on are the same as through a filter that names no key range (the
// same condition joined by OR with one that never holds).
#include "engine/cursor/tests/filterfixture.h"

using namespace filtertest;

namespace {

struct WalkCase {
    const char* Index;
    const char* Condition;
};

// Equal key runs, NULL keys, a key not present, both ends of ranges
// inclusive and exclusive, descending indexes, the case-insensitive index
// and conditions joined by AND.
const WalkCase Cases[] = {
    {"ByQty", "QTY = 4"},
    {"ByQty", "QTY = 99"},
    {"ByQty", "QTY = -1"},
    {"ByQty", "QTY = NULL"},
    {"ByQty", "QTY IS NULL"},
    {"ByQty", "QTY IS NOT NULL"},
    {"ByQty", "QTY > 7"},
    {"ByQty", "QTY >= 7"},
    {"ByQty", "QTY < 2"},
    {"ByQty", "QTY <= 2"},
    {"ByQty", "QTY > 9"},
    {"ByQty", "QTY < 0"},
    {"ByQty", "QTY >= 0"},
    {"ByQty", "QTY BETWEEN 3 AND 5"},
    {"ByQty", "QTY BETWEEN 5 AND 3"},
    {"ByQty", "QTY IN (2)"},
    {"ByQty", "QTY IN (2, 8)"},
    {"ByQty", "QTY = 4 AND TALLY > 3"},
    {"ByQty", "TALLY > 3 AND QTY < 5"},
    {"ByQty", "QTY > 2 AND QTY < 6"},
    {"ByName", "NAME = 'abc'"},
    {"ByName", "NAME = 'ABC'"},
    {"ByName", "NAME = 'zz'"},
    {"ByName", "NAME > 'b'"},
    {"ByName", "NAME < 'B'"},
    {"ByName", "NAME <= 'Abc'"},
    {"ByName", "NAME BETWEEN 'B' AND 'abc'"},
    {"ByName", "NAME LIKE 'ab%'"},
    {"ByName", "UPPER(NAME) = 'ABC'"},
    {"ByNameCI", "NAME = 'abc'"},
    {"ByNameCI", "NAME = 'ABC'"},
    {"ByNameCI", "UPPER(NAME) = 'ABC'"},
    {"ByNameCI", "UPPER(NAME) > 'AB'"},
    {"ByNameCI", "UPPER(NAME) < 'B'"},
    {"ByPrice", "PRICE > 1.5"},
    {"ByPrice", "PRICE <= 0.5"},
    {"ByPrice", "PRICE BETWEEN -1 AND 2"},
    {"ByPrice", "PRICE = 2"},
    {"ByPrice", "PRICE = 7"},
    {"BySmall", "SMALL = 3"},
    {"BySmall", "SMALL < 0"},
    {"BySmall", "SMALL >= 2"},
    {"BySmall", "SMALL > 4"},
};

class FilterWalk : public FilterTableTest {
protected:
    void SetUp() override {
        FilterTableTest::SetUp();
        TDataCursor& c = CreateAndOpen("STOCK", StockTable(true));
        const char* const names[] = {"abc", "ABC", "Abc", "ab", "b", "B", "abd"};
        for (int i = 0; i < 400; ++i) {
            StockValues v;
            if (i % 9 != 0) v.Qty = (i * 7) % 10;
            if (i % 11 != 0) v.Name = names[(i * 5) % 7];
            if (i % 13 != 0) v.Price = ((i * 3) % 17 - 6) / 2.0;
            if (i % 7 != 0) v.Small = static_cast<int16_t>((i * 11) % 9 - 4);
            v.Count = i % 10;
            Append(c, v);
        }
        // Some records deleted, so that equal key runs have gaps.
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (int32_t recNo : {300, 250, 120, 40, 3}) {
            ASSERT_TRUE(c.SetToRecNo(recNo));
            ASSERT_EQ(c.GetCurrentRecord(rec.data()), 0);
            c.DeleteRecord(rec.data());
        }
    }
    // The id of the record the cursor stands on, 0 when none.
    static int32_t CurrentId(TDataCursor& c) {
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        return c.GetCurrentRecord(rec.data()) == 0 ? c.GetFieldInt(fID, rec.data()) : 0;
    }
};

TEST_F(FilterWalk, AKeyRangeWalkShowsWhatAWalkOfTheWholeIndexShows) {
    TDataCursor& bounded = NewCursor("STOCK");
    TDataCursor& whole = NewCursor("STOCK");
    bounded.Open();
    whole.Open();
    int nonEmpty = 0;
    for (const WalkCase& k : Cases) {
        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE(std::string(k.Index) + ": " + k.Condition + " from " + std::to_string(start));
            bounded.SetIndexName(k.Index);
            whole.SetIndexName(k.Index);
            // Where the cursors stand when the filter comes on: the first
            // entry, the last, one in the middle.
            std::vector<uint8_t> rec = bounded.NewRecordBuffer();
            for (TDataCursor* c : {&bounded, &whole}) {
                if (start == 0) {
                    c->SetToBegin();
                    ASSERT_EQ(c->GetNextRecord(rec.data()), 0);
                } else if (start == 1) {
                    c->SetToEnd();
                    ASSERT_EQ(c->GetPriorRecord(rec.data()), 0);
                } else {
                    c->SetToBegin();
                    ASSERT_TRUE(c->MoveBy(190));
                }
            }
            ASSERT_EQ(CurrentId(bounded), CurrentId(whole));
            TFilter* a = Filter(bounded, k.Condition);
            TFilter* b = Filter(whole, std::string("(") + k.Condition + ") OR (TALLY = -999)");
            bounded.ActivateFilter(a);
            whole.ActivateFilter(b);
            EXPECT_EQ(CurrentId(bounded), CurrentId(whole));
            const std::vector<int32_t> expected = Ids(whole);
            if (!expected.empty()) ++nonEmpty;
            EXPECT_EQ(Ids(bounded), expected);
            EXPECT_EQ(IdsBackwards(bounded), IdsBackwards(whole));
            EXPECT_EQ(bounded.GetRecordCount(), whole.GetRecordCount());
            // Moves by more than one record at a time, both ways.
            bounded.SetToBegin();
            whole.SetToBegin();
            for (int step : {2, 3, -1, 5, -4}) {
                const bool movedA = bounded.MoveBy(step), movedB = whole.MoveBy(step);
                EXPECT_EQ(movedA, movedB) << step;
                EXPECT_EQ(CurrentId(bounded), CurrentId(whole)) << step;
            }
            bounded.DropFilter(a);
            whole.DropFilter(b);
        }
    }
    // The cases are not all empty sets.
    EXPECT_GT(nonEmpty, 80);
}

}  // namespace
