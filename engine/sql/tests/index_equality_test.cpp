// The same statement over the same rows answers the same with and without
// indexes: conditions answered through an index route against the same
// conditions read record by record, and an ORDER BY that an index yields (a
// live result in index order) against the same ORDER BY sorted into a
// result table.
//
// KORUND_SQL_INDEX_QUERIES=<n> runs n generated statements (default 1200).
// A live result shows the table's fields in their order, so the ORDER BY
// cases select every field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "querygen.h"
#include "sqlanswers.h"
#include "sqlfixture.h"

namespace korund::sqltest {
namespace {

constexpr int QueriesPerTableSet = 200;

class IndexEqualityTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        plain = OpenDirectory(*session, "PLAIN", plainFolder.Path());
    }
    void TearDown() override {
        CloseDirectory(*session, plain);
        SqlTest::TearDown();
    }
    // The tables with their indexes in the database, without any in plain.
    void Load(uint32_t seed) {
        const std::vector<TGenTable> tables = MakeTables(seed);
        TSqliteDatabase unused;
        ASSERT_EQ(LoadTables(database, unused, tables, /*withIndexes=*/true), "");
        ASSERT_EQ(LoadTables(plain, unused, tables, /*withIndexes=*/false), "");
    }
    // "" when both answer alike (or the engine does not run the statement
    // yet: counted in skipped), else what differs.
    std::string Compare(const std::string& sql, int columns, bool live, TGenCompare how, int limit) {
        const TAnswer indexed = EngineAnswer(database, sql, columns, live);
        const TAnswer scanned = EngineAnswer(plain, sql, columns, live);
        if (indexed.Error.find("statements is not available") != std::string::npos) {
            ++skipped;
            return {};
        }
        if (indexed.Error != scanned.Error)
            return "errors differ: indexed '" + indexed.Error + "', scanned '" + scanned.Error + "'";
        // The same error both ways is the same answer.
        if (!indexed.Error.empty()) return {};
        ++compared;
        // Without an order the two may keep different rows under TOP.
        if (how == TGenCompare::Subset)
            return indexed.Rows.size() == scanned.Rows.size() ? std::string() : "row counts differ under the limit";
        return CompareAnswers(indexed.Rows, scanned.Rows, how, limit);
    }

    ScratchFolder plainFolder;
    TDataDirectory* plain = nullptr;
    int skipped = 0, compared = 0;
};

TEST_F(IndexEqualityTest, GeneratedSelectsAnswerAlikeWithAndWithoutIndexes) {
    const char* env = std::getenv("KORUND_SQL_INDEX_QUERIES");
    const int total = env && *env ? std::atoi(env) : 1200;
    std::vector<std::string> differences;
    for (int done = 0, set = 0; done < total; ++set) {
        const uint32_t seed = 101 + static_cast<uint32_t>(set);
        Load(seed);
        TQueryGenerator generator(seed);
        for (int i = 0; i < QueriesPerTableSet && done < total; ++i, ++done) {
            const TGenQuery q = generator.Next();
            if (KnownFault(q)) {
                ++skipped;
                continue;
            }
            const std::string why = Compare(q.Engine, q.Columns, q.LiveWanted, q.Compare, q.Limit);
            if (!why.empty())
                differences.push_back("seed " + std::to_string(seed) + " statement " + std::to_string(i) + ": " +
                                      why + "\n  " + q.Engine);
        }
    }
    std::printf("compared %d, skipped (not executed yet, refused, known faults) %d, differences %zu\n", compared,
                skipped, differences.size());
    for (size_t i = 0; i < differences.size() && i < 12; ++i) ADD_FAILURE() << differences[i];
}

// Joins kept for the faults they showed: a join condition that also tests
// one of its tables alone, together with a WHERE filter that an index serves
// (the filtered table becomes the smaller one, and the walk turns round), and
// a predicate of an ON condition that mixes both tables in its arguments.
// Each answers alike with indexes, without, and without the join reorder.
TEST_F(IndexEqualityTest, KeptJoinsAnswerAlikeWithAndWithoutIndexes) {
    const struct {
        uint32_t Seed;
        const char* Sql;
        int Columns;
    } cases[] = {
        {105, "select b.k, a.s, b.s from T1 a join T0 b on (a.k = b.k and b.s like 'a%') where a.s in ('B', 'c', 'b')",
         3},
        {105, "select a.b, b.g, b.s from T0 a join T0 b on (a.g >= b.k and b.s like 'a%') where b.s = ''", 3},
        {105, "select a.id, b.id from T1 a join T0 b on (a.k = b.k and b.n in (a.n, 3)) where b.s like 'a%'", 2},
        {105, "select a.id, b.id from T0 a join T1 b on (a.k = b.k and a.n in (b.n, 3)) where b.id < 4", 2},
        {105, "select a.id, b.id from T0 a left outer join T1 b on (a.k = b.k and b.n in (a.n, a.k)) where a.id < 6",
         2},
        {106, "select a.id, b.id, c.id from T0 a join T1 b on a.n = b.n join T2 c on (b.k = c.k and c.g in (a.g, b.g))",
         3},
    };
    std::vector<std::string> differences;
    for (const auto& c : cases) {
        Load(c.Seed);
        const std::string fixed = std::string(c.Sql) + " nojoinoptimize";
        const TAnswer indexed = EngineAnswer(database, c.Sql, c.Columns);
        const TAnswer scanned = EngineAnswer(plain, c.Sql, c.Columns);
        const TAnswer unordered = EngineAnswer(plain, fixed, c.Columns);
        const TAnswer indexedUnordered = EngineAnswer(database, fixed, c.Columns);
        std::string why = indexed.Error + scanned.Error + unordered.Error + indexedUnordered.Error;
        if (why.empty()) why = CompareAnswers(indexed.Rows, scanned.Rows, TGenCompare::Multiset, -1);
        if (why.empty()) why = CompareAnswers(indexed.Rows, unordered.Rows, TGenCompare::Multiset, -1);
        if (why.empty()) why = CompareAnswers(indexedUnordered.Rows, unordered.Rows, TGenCompare::Multiset, -1);
        if (!why.empty()) differences.push_back("seed " + std::to_string(c.Seed) + ": " + c.Sql + ": " + why);
    }
    for (const std::string& d : differences) ADD_FAILURE() << d;
}

// Rows in the order of the ORDER BY columns (their positions in the rows);
// rows with equal keys may come in any order, so the keys are compared in
// order and the rows as a multiset.
std::string SameOrder(const TAnswer& a, const TAnswer& b, const std::vector<int>& keys) {
    auto project = [&keys](const std::vector<TAnswerRow>& rows) {
        std::vector<TAnswerRow> out;
        for (const TAnswerRow& r : rows) {
            TAnswerRow key;
            for (int k : keys) key.push_back(r[static_cast<size_t>(k)]);
            out.push_back(std::move(key));
        }
        return out;
    };
    std::string why = CompareAnswers(project(a.Rows), project(b.Rows), TGenCompare::Ordered, -1);
    if (why.empty()) why = CompareAnswers(a.Rows, b.Rows, TGenCompare::Multiset, -1);
    return why;
}

// The positions of the ORDER BY items' columns in a row of every column.
std::vector<int> OrderColumns(const std::string& order) {
    std::vector<int> keys;
    size_t at = 0;
    while (at < order.size()) {
        size_t end = order.find(',', at);
        if (end == std::string::npos) end = order.size();
        std::string item = order.substr(at, end - at);
        item.erase(0, item.find_first_not_of(' '));
        item = item.substr(0, item.find(' '));
        for (int c = 0; c < GenColumnCount; ++c)
            if (item == GenColumns[c].Name) keys.push_back(c);
        at = end + 1;
    }
    return keys;
}

// An ORDER BY over the first fields of an index, live (the index yields the
// order; a live result shows the table's fields) and materialised (sorted
// into a result table), with and without a WHERE that the index can
// answer.
TEST_F(IndexEqualityTest, AnOrderYieldedByAnIndexIsTheSortedOrder) {
    const struct {
        const char* Index;  // the index made on T0: the words before INDEX, "|", its fields
        const char* Order;
        const char* Where;
    } cases[] = {
        {"k", "k", ""},
        {"k", "k", "k >= 2"},
        {"s", "s", "s > 'a'"},
        {"s", "s", "s LIKE 'b%'"},
        {"n", "n", "n IN (1, 5, 7) OR n IS NULL"},
        {"g, k", "g, k", ""},
        {"g, k", "g, k", "g BETWEEN 1 AND 2"},
        {"g, k", "g", "NOT (k = 1)"},
        {"desc|k", "k DESC", ""},
        {"desc|s, id", "s DESC, id DESC", "b"},
    };
    std::vector<std::string> differences;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        Load(seed);
        for (const auto& c : cases) {
            const std::string words = c.Index;
            const size_t bar = words.find('|');
            const std::string head = bar == std::string::npos ? "" : words.substr(0, bar) + " ";
            TQueryStatement index(database);
            index.Prepare("create " + head + "index OrderedBy on T0 (" + words.substr(bar + 1) + ")");
            TDataCursor* none = nullptr;
            index.Execute(none, 0, {}, {}, false);
            const std::string sql = std::string("select * from T0") + (*c.Where ? std::string(" where ") + c.Where : "") +
                                    " order by " + c.Order;
            const TAnswer live = EngineAnswer(database, sql, GenColumnCount, /*liveWanted=*/true);
            const TAnswer sorted = EngineAnswer(database, sql, GenColumnCount, /*liveWanted=*/false);
            const TAnswer scanned = EngineAnswer(plain, sql, GenColumnCount, /*liveWanted=*/true);
            TQueryStatement drop(database);
            drop.Prepare("drop index T0.OrderedBy");
            drop.Execute(none, 0, {}, {}, false);
            if (live.Error.find("statements is not available") != std::string::npos) {
                ++skipped;
                continue;
            }
            const std::vector<int> keys = OrderColumns(c.Order);
            std::string why = live.Error.empty() ? SameOrder(live, sorted, keys) : live.Error;
            if (why.empty()) why = SameOrder(live, scanned, keys);
            if (why.empty() && (!live.Live || sorted.Live || scanned.Live))
                why = "expected only the indexed query with a live result wanted to be live";
            if (!why.empty()) differences.push_back("seed " + std::to_string(seed) + ": " + sql + ": " + why);
        }
    }
    for (size_t i = 0; i < differences.size() && i < 12; ++i) ADD_FAILURE() << differences[i];
}

}  // namespace
}  // namespace korund::sqltest
