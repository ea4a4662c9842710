// Record sets of filters through indexes against the same filters read
// record by record: random filters over random tables with NULLs, deleted
// records and changed records, with the default locale and a German one; an
// index over a field answers every comparison, NOT, AND and OR as the scan
// of an unindexed copy of the table does. Also the record sets kept up to
// date on writes through the filtered cursor, and the edge cases of the
// index routes.
#include "engine/cursor/tests/filterfixture.h"

#include <random>
#include <sstream>

#include "engine/storage/keys.h"

using namespace filtertest;

namespace {

// Op() draws its index with Pick(6), so a change to the length of this list has to be made there
// too.
const char* const Comparisons[] = {"=", "<>", "<", ">", "<=", ">="};

// Source of random field values and filter texts. Records and conditions draw from one generator
// state, so an added or removed draw shifts everything that follows it, and with it the filters a
// given seed yields.
class Generator {
public:
    Generator(uint32_t seed, bool german) : rng_(seed), german_(german) {}

    // Gives 0 to n - 1. n must be positive, since it is the divisor; callers that pass a record
    // count make sure that it is not zero.
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }

    // Gives 0 to maxLength characters, so the empty text occurs as well. The small alphabets make
    // equal texts and shared prefixes likely. Neither holds a quote, '%' or '*', so the wildcards
    // that Atom() appends are the only ones of those two, while the '_' of the first alphabet can
    // also land inside a LIKE pattern.
    std::string Text(int maxLength) {
        static const char latin[] = "aAbBcC_z";
        static const char umlauts[] = "aAbB\xE4\xC4o\xF6\xDF";
        const std::string alphabet = german_ ? umlauts : latin;
        const int n = Pick(maxLength + 1);
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(alphabet[static_cast<size_t>(Pick(static_cast<int>(alphabet.size())))]);
        return s;
    }
    // Leaves each field NULL in about one record of five. The ranges are narrow so that conditions
    // hit: QTY runs from -3 to 17, SMALL from -5 to 5, and PRICE from -2.5 to 7.5 in quarters,
    // which a float holds exactly. ID is not set, as the table counts it up itself.
    StockValues Values() {
        StockValues v;
        if (!Chance(20)) v.Name = Text(8);
        if (!Chance(20)) v.Qty = Pick(21) - 3;
        if (!Chance(20)) v.Price = (Pick(41) - 10) / 4.0;
        if (!Chance(20)) v.Flag = Chance(50);
        if (!Chance(20)) v.Small = static_cast<int16_t>(Pick(11) - 5);
        if (!Chance(20)) v.Note = Text(3);
        if (!Chance(20)) v.Count = Pick(10);
        return v;
    }

    // Does no escaping, which holds only as long as the alphabets of Text() contain no quote.
    std::string Quoted(const std::string& s) { return "'" + s + "'"; }
    // Gives -4 to 20, one below the smallest and three above the largest QTY that Values() draws,
    // so comparisons also fall outside all stored keys.
    std::string Number() { return std::to_string(Pick(25) - 4); }
    std::string Op() { return Comparisons[Pick(6)]; }

    // One condition without AND, OR or NOT around it. Most forms test an indexed column; TALLY,
    // NOTE, ID and the two-column forms have no index to use and bring scans into the mix. The
    // bounds of a BETWEEN are drawn independently, so the lower one may be the greater.
    std::string Atom() {
        switch (Pick(26)) {
            // Up to nine characters against a field of eight: the constant can be longer than any
            // stored name.
            case 0: return "NAME " + Op() + " " + Quoted(Text(9));
            case 1: return "NAME " + Op() + " " + Quoted(Text(2));
            case 2: return "UPPER(NAME) " + Op() + " UPPER(" + Quoted(Text(3)) + ")";
            case 3: return std::string("NAME ") + (Chance(50) ? "=" : "<>") + " " + Quoted(Text(2) + "*");
            case 4: return std::string("NAME ") + (Chance(50) ? "LIKE" : "NOT LIKE") + " " + Quoted(Text(2) + "%");
            case 5: return std::string("NAME ") + (Chance(50) ? "IN" : "NOT IN") + " (" + Quoted(Text(2)) + ", " +
                           Quoted(Text(3)) + ")";
            case 6: return std::string("NAME ") + (Chance(50) ? "BETWEEN " : "NOT BETWEEN ") + Quoted(Text(2)) +
                           " AND " + Quoted(Text(3));
            case 7: return std::string("NAME ") + (Chance(50) ? "IS NULL" : "IS NOT NULL");
            case 8: return std::string("NAME ") + (Chance(50) ? "= NULL" : "<> NULL");
            case 9:
            case 10: return "QTY " + Op() + " " + Number();
            case 11: return Number() + " " + Op() + " QTY";
            case 12: return std::string("QTY ") + (Chance(50) ? "BETWEEN " : "NOT BETWEEN ") + Number() + " AND " +
                            Number();
            case 13: return std::string("QTY ") + (Chance(50) ? "IN" : "NOT IN") + " (" + Number() + ", " +
                            Number() + (Chance(30) ? ", NULL" : "") + ")";
            case 14: return std::string("QTY ") + (Chance(50) ? "IS NULL" : "IS NOT NULL");
            // 2.5 lies between two integer keys, so an index on QTY has no key equal to it and
            // each operator must still choose the right side.
            case 15: return "QTY " + Op() + (Chance(50) ? " NULL" : " 2.5");
            case 16: return std::string("QTY BETWEEN ") + (Chance(50) ? "NULL AND " + Number() : Number() + " AND NULL");
            // From -3.5 to 5.5. As prices are multiples of 0.25, equality can hit, for example at
            // 2.5, while -3.5 lies below every drawn price.
            case 17: return "PRICE " + Op() + " " + std::to_string(Pick(9) - 3) + ".5";
            case 18: return "PRICE BETWEEN " + std::to_string(Pick(5) - 3) + " AND " + std::to_string(Pick(5));
            case 19: return "SMALL " + Op() + " " + std::to_string(Pick(9) - 4);
            case 20: {
                const char* forms[] = {"FLAG", "NOT FLAG", "FLAG = FALSE", "FLAG <> TRUE", "FLAG = TRUE"};
                return forms[Pick(5)];
            }
            case 21: return "TALLY " + Op() + " " + std::to_string(Pick(10));
            case 22: return "NOTE " + Op() + " " + Quoted(Text(2));
            case 23: return "ID " + Op() + " " + std::to_string(Pick(300));
            case 24: return "QTY + TALLY " + Op() + " " + Number();
            default: return "QTY = TALLY";
        }
    }
    // Each level stops at an atom with a chance of 35 percent, and depth bounds the recursion:
    // depth 3 gives at most eight atoms. The parentheses keep the drawn tree; without them
    // operator precedence would regroup it.
    std::string Condition(int depth) {
        if (depth == 0 || Chance(35)) return Atom();
        switch (Pick(5)) {
            case 0: return "NOT (" + Condition(depth - 1) + ")";
            case 1:
            case 2: return "(" + Condition(depth - 1) + ") AND (" + Condition(depth - 1) + ")";
            default: return "(" + Condition(depth - 1) + ") OR (" + Condition(depth - 1) + ")";
        }
    }

private:
    std::mt19937 rng_;
    bool german_;
};

struct LocaleCase {
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* Name;
    uint16_t LanguageId;
    uint16_t SortId;
};

class FilterRoutes : public FilterTableTest, public ::testing::WithParamInterface<LocaleCase> {
protected:
    // The same records (same record numbers and ids) in both cursors'
    // tables: appends, then changes and deletes.
    void Fill(Generator& g, std::vector<TDataCursor*> tables, int count) {
        // The values are drawn once per record and appended to every table, so equal
        // auto-increment ids stand for equal records, which lets the tests compare ids alone.
        for (int i = 0; i < count; ++i) {
            const StockValues v = g.Values();
            for (TDataCursor* c : tables) Append(*c, v);
        }
        // One change or delete for every five appended records. Even if all were deletes, four
        // fifths would remain, so the count passed to Pick() does not reach zero.
        for (int k = 0; k < count / 5; ++k) {
            // An ordinal among the remaining records, not a slot. It means the same record in each
            // table because all earlier deletes were applied to all of them.
            const int32_t recNo = 1 + g.Pick(tables[0]->GetRecordCount());
            const bool remove = g.Chance(50);
            // Drawn even for a delete and outside the table loop, so that each table gets the same
            // values.
            const StockValues v = g.Values();
            for (TDataCursor* c : tables) {
                ASSERT_TRUE(c->SetToRecNo(recNo));
                std::vector<uint8_t> rec = c->NewRecordBuffer();
                ASSERT_EQ(c->GetCurrentRecord(rec.data()), 0);
                if (remove) {
                    c->DeleteRecord(rec.data());
                } else {
                    // The new values get their own buffer, since the second read of the current
                    // record fills rec again just before ModifyRecord.
                    std::vector<uint8_t> changed = c->NewRecordBuffer();
                    PutValues(*c, changed.data(), v);
                    ASSERT_EQ(c->GetCurrentRecord(rec.data(), true), 0);
                    c->ModifyRecord(changed.data());
                }
            }
        }
    }
};

// The unindexed table is the reference: each filter is read there by a scan and must show the same
// ids and count as in the indexed one. Both German cases use the same seed, so they run the same
// records and texts under two sort orders.
TEST_P(FilterRoutes, RandomFiltersGiveTheSameRecordsThroughIndexesAndByScans) {
    const LocaleCase locale = GetParam();
    const bool german = locale.LanguageId != 0;
    Generator g(german ? 1207 : 907, german);
    TDataCursor& indexed = CreateAndOpen("INDEXED", StockTable(true, locale.LanguageId, locale.SortId));
    TDataCursor& plain = CreateAndOpen("PLAIN", StockTable(false, locale.LanguageId, locale.SortId));
    Fill(g, {&indexed, &plain}, 400);
    ASSERT_EQ(Ids(indexed), Ids(plain));
    // Counts the filters served at least partly by an index. Without the lower limit at the end,
    // the test would also pass if every filter fell back to a scan.
    int served = 0;
    for (int round = 0; round < 600; ++round) {
        const std::string text = g.Condition(3);
        const bool ci = g.Chance(20), noPartial = g.Chance(20);
        // Passed to the indexed cursor only. They may influence how the set is built, but must not
        // change which records it holds.
        const bool largeSet = g.Chance(50), estimate = g.Chance(30);
        TFilter* a = nullptr;
        TFilter* b = nullptr;
        const int codeA = ErrorCodeOf([&] { a = indexed.AddFilter(nullptr, text, noPartial, ci, largeSet, estimate, false); });
        const int codeB = ErrorCodeOf([&] { b = Filter(plain, text, noPartial, ci); });
        // A text may be refused, but then by both cursors with the same code; such rounds are
        // skipped.
        ASSERT_EQ(codeA, codeB) << text;
        if (codeA != 0) continue;
        EXPECT_EQ(b->OptimizeLevel, olScan) << text;
        if (a->OptimizeLevel != olScan) ++served;
        indexed.ActivateFilter(a);
        plain.ActivateFilter(b);
        const std::vector<int32_t> expected = Ids(plain);
        ASSERT_EQ(Ids(indexed), expected) << text << (ci ? " [ci]" : "") << (noPartial ? " [np]" : "");
        ASSERT_EQ(indexed.GetRecordCount(), static_cast<int32_t>(expected.size())) << text;
        // Both filters go before the next round, as a filter left active would narrow the later
        // results and a cursor takes 64 filters at most.
        indexed.DropFilter(a);
        plain.DropFilter(b);
    }
    // Most filters take an index route somewhere.
    EXPECT_GT(served, 200);
}

// After each write, the set the cursor has kept up to date is compared with the one a newly opened
// cursor builds from nothing. The writes of earlier rounds stay in the table.
TEST_P(FilterRoutes, TheSetsFollowWritesThroughTheFilteredCursor) {
    const LocaleCase locale = GetParam();
    Generator g(locale.LanguageId + 77u, locale.LanguageId != 0);
    TDataCursor& c = CreateAndOpen("INDEXED", StockTable(true, locale.LanguageId, locale.SortId));
    Fill(g, {&c}, 150);
    for (int round = 0; round < 12; ++round) {
        const std::string text = g.Condition(2);
        TFilter* f = nullptr;
        if (ErrorCodeOf([&] { f = Filter(c, text); }) != 0) continue;
        c.ActivateFilter(f);
        // Odd rounds walk an index, so the comparison covers the order of the records there as
        // well as their choice.
        if (round % 2) c.SetIndexName(g.Chance(50) ? "ByQty" : "ByName");
        for (int op = 0; op < 25; ++op) {
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            const int32_t visible = c.GetRecordCount();
            // With nothing visible there is no record to change or delete, so an append is the
            // only choice. The new record need not pass the filter.
            if (visible == 0 || g.Chance(40)) {
                PutValues(c, rec.data(), g.Values());
                c.AppendRecord(rec.data());
            } else {
                // In natural order every ordinal up to the visible count must be reachable. In
                // index order a failure is tolerated, and the next line skips the operation if
                // there is no current record.
                ASSERT_TRUE(c.SetToRecNo(1 + g.Pick(visible)) || c.IndexNumber() != NaturalOrderIndex);
                if (c.GetCurrentRecord(rec.data()) != 0) continue;
                if (g.Chance(50)) {
                    c.DeleteRecord(rec.data());
                } else {
                    std::vector<uint8_t> changed = c.NewRecordBuffer();
                    PutValues(c, changed.data(), g.Values());
                    ASSERT_EQ(c.GetCurrentRecord(rec.data(), true), 0);
                    c.ModifyRecord(changed.data());
                }
            }
            TDataCursor fresh(database);
            fresh.SetTableName("INDEXED");
            fresh.Open();
            fresh.SelectIndex(c.IndexNumber());
            fresh.ActivateFilter(Filter(fresh, text));
            std::vector<int32_t> mine = Ids(c), theirs = Ids(fresh);
            ASSERT_EQ(mine, theirs) << text << " after operation " << op;
            ASSERT_EQ(c.GetRecordCount(), static_cast<int32_t>(theirs.size())) << text;
        }
        c.SetIndexName("");
        c.DropFilter(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterRoutes,
                         ::testing::Values(LocaleCase{"Default", 0, 0},
                                           LocaleCase{"German", GermanLanguageId, SORT_DEFAULT},
                                           LocaleCase{"GermanPhoneBook", GermanLanguageId, SORT_GERMAN_PHONE_BOOK}),
                         [](const auto& info) { return std::string(info.param.Name); });

class FilterIndexEdges : public FilterTableTest {};

TEST_F(FilterIndexEdges, NullRulesAreTheEvaluatorsOnTheIndexRoute) {
    TDataCursor& c = CreateAndOpen("INDEXED", StockTable(true));
    StockValues v;
    v.Name = "b";
    v.Qty = 2;
    Append(c, v);  // 1
    Append(c, StockValues{});  // 2: every field NULL
    v.Name = "d";
    v.Qty = 4;
    Append(c, v);  // 3
    struct Case {
        const char* text;
        std::vector<int32_t> ids;
    };
    // Conditions are true or false, with no third value for NULL. For record 2, QTY > 2 is false,
    // so NOT makes it true and the record shows; NOT BETWEEN with a NULL bound holds for all three
    // records for the same reason.
    const Case cases[] = {
        // A NULL string is the empty text in ordered comparisons.
        {"NAME < 'c'", {1, 2}},
        {"NAME <= 'b'", {1, 2}},
        {"NAME > 'a'", {1, 3}},
        {"NAME >= ''", {1, 2, 3}},
        // Another type's NULL is below nothing.
        {"QTY < 3", {1}},
        {"QTY >= -5", {1, 3}},
        // "<>" holds for exactly one NULL side.
        {"QTY <> 2", {2, 3}},
        {"NAME <> 'b'", {2, 3}},
        // Equality with NULL is the test for NULL.
        {"QTY = NULL", {2}},
        {"QTY <> NULL", {1, 3}},
        {"QTY IN (4, NULL)", {2, 3}},
        {"QTY NOT IN (4, NULL)", {1}},
        // BETWEEN with a NULL bound holds for nothing.
        {"QTY BETWEEN NULL AND 5", {}},
        {"QTY NOT BETWEEN NULL AND 5", {1, 2, 3}},
        {"NAME BETWEEN 'a' AND 'c'", {1}},
        {"NAME NOT BETWEEN 'a' AND 'c'", {2, 3}},
        {"NOT (QTY > 2)", {1, 2}},
    };
    for (const Case& k : cases) {
        TFilter* f = Filter(c, k.text);
        c.ActivateFilter(f);
        EXPECT_EQ(Ids(c), k.ids) << k.text;
        c.DropFilter(f);
    }
}

TEST_F(FilterIndexEdges, AGermanIndexStartsAtTheFirstKeyInTheLocaleOrder) {
    TDataCursor& c = CreateAndOpen("INDEXED", StockTable(true, GermanLanguageId, SORT_DEFAULT));
    // The literal is split after \xFC because 'b' and 'e' are hex digits and would be read as part
    // of the escape.
    for (const char* name : {"Zahn", "\xC4pfel", "Apfel", "bar", "\xFC" "ber", "Ober"}) {
        StockValues v;
        v.Name = name;
        Append(c, v);
    }
    // Compared by bytes, \xC4pfel would pass too, as 0xC4 is greater than 'B'. A range started at
    // the wrong key would therefore show up as an extra or a missing name.
    TFilter* f = Filter(c, "NAME >= 'B'");
    EXPECT_EQ(f->OptimizeLevel, olIndexed);
    c.ActivateFilter(f);
    // In byte order the umlauts sort after 'Z'; in German they sort as their
    // vowels: Äpfel and Apfel are below B, über above.
    c.SetIndexName("ByName");
    std::vector<std::string> names;
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == 0) names.push_back(c.GetFieldString(fNAME, rec.data()));
    EXPECT_EQ(names, (std::vector<std::string>{"bar", "Ober", "\xFC" "ber", "Zahn"}));
}

TEST_F(FilterIndexEdges, AnIndexServedConditionOnAnEmptyTableGivesAnEmptySet) {
    TDataCursor& c = CreateAndOpen("INDEXED", StockTable(true));
    // A negation is the telling case: the complement of an empty set must not bring in record
    // numbers the table does not have.
    TFilter* f = Filter(c, "NOT (QTY = 3)");
    EXPECT_EQ(f->OptimizeLevel, olIndexed);
    c.ActivateFilter(f);
    EXPECT_EQ(c.GetRecordCount(), 0);
    EXPECT_EQ(f->RecordSet->Size(), 0);
    EXPECT_TRUE(Ids(c).empty());
}

TEST_F(FilterIndexEdges, RangesOfAnIndexCountAndCollectTheirKeys) {
    TDataCursor& c = CreateAndOpen("INDEXED", StockTable(true));
    for (int i = 1; i <= 1000; ++i) {
        StockValues v;
        // Each quantity from 0 to 99 occurs in exactly ten records, which gives all the counts
        // below.
        v.Qty = i % 100;
        Append(c, v);
    }
    c.SetIndexName("ByQty");
    // The index is selected only to learn its number; the range calls take that number while the
    // cursor is back in natural order.
    const uint8_t index = c.IndexNumber();
    c.SetIndexName("");
    // QTY from 10 to below 20, as the SQL layer would give it.
    auto bound = [&](int32_t qty, bool inclusive) {
        TKeyBound b;
        b.Key.assign(5, 0);
        b.Key[0] = 1;
        IntegerToKey(qty, &b.Key[1]);
        b.Length = 5;
        b.Inclusive = inclusive;
        return b;
    };
    bool retry = false;
    TRecordsBitmap set;
    c.RangeIntoBitmap(index, {bound(10, true), bound(20, false)}, retry, set);
    EXPECT_FALSE(retry);
    EXPECT_EQ(set.Count(), 100);
    EXPECT_EQ(c.CountKeysInRange(index, {bound(10, true), bound(20, false)}, retry), 100);
    // Above 10 with an open upper end leaves 11 to 99: 89 quantities of ten records, 890 keys. The
    // next range has its bounds reversed and counts nothing.
    EXPECT_EQ(c.CountKeysInRange(index, {bound(10, false), TKeyBound{}}, retry), 890);
    EXPECT_EQ(c.CountKeysInRange(index, {bound(50, true), bound(40, true)}, retry), 0);
    // Nothing was deleted, so record r holds quantity r % 100 and every bit can be checked, not
    // just their number.
    for (int32_t r = 1; r <= 1000; ++r) EXPECT_EQ(set.GetBit(r), r % 100 >= 10 && r % 100 < 20) << r;
    // The complement method gives the same set for a range over most keys.
    TFilter* f = c.AddFilter(nullptr, "QTY >= 3", false, false, /*largeSetRules=*/true, false, false);
    c.ActivateFilter(f);
    // Quantities 3 to 99 are 97 values of ten records each; only the 30 records with 0, 1 or 2 are
    // left out.
    EXPECT_EQ(c.GetRecordCount(), 970);
}

}  // namespace
