// Generated SELECT statements over random tables, through the engine and
// through SQLite with the rules in which the two differ written out (see
// querygen.h): both must answer the same rows.
//
// KORUND_SQL_DIFF_QUERIES=<n> runs n statements (default 2400),
// KORUND_SQL_DIFF_SEED=<s> starts from another seed, and
// KORUND_SQL_DIFF_FEATURES=all runs every construct through the engine, also
// those it is not known to execute yet, and KORUND_SQL_DIFF_REPORT=<n> shows
// up to n differences (default 12).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "querygen.h"
#include "sqlanswers.h"
#include "sqlfixture.h"

namespace korund::sqltest {
namespace {

// The constructs the engine executes so far; a statement that uses any other
// counts as skipped ("not executed yet"), never as passed.
constexpr uint32_t EngineExecutes = gfJoin | gfOuterJoin | gfWhere | gfAggregate | gfGroupBy | gfHaving | gfDistinct |
                                    gfOrderBy | gfTop | gfUnion | gfSubSelect | gfCalculated;

constexpr int QueriesPerTableSet = 240;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}
uint32_t FeaturesRun() {
    const char* v = std::getenv("KORUND_SQL_DIFF_FEATURES");
    return v && std::string(v) == "all" ? ~0u : EngineExecutes;
}

std::string FeatureNames(uint32_t features) {
    static const std::pair<uint32_t, const char*> names[] = {
        {gfJoin, "joins"},          {gfOuterJoin, "outer joins"}, {gfWhere, "WHERE"},
        {gfAggregate, "aggregates"}, {gfGroupBy, "GROUP BY"},    {gfHaving, "HAVING"},
        {gfDistinct, "DISTINCT"},   {gfOrderBy, "ORDER BY"},     {gfTop, "TOP/row limit"},
        {gfUnion, "UNION"},         {gfSubSelect, "sub-selects"}, {gfCalculated, "calculated columns"}};
    std::string out;
    for (const auto& [bit, name] : names)
        if (features & bit) out += (out.empty() ? "" : ", ") + std::string(name);
    return out.empty() ? "plain SELECT" : out;
}

class DifferentialTest : public SqlTest {
protected:
    struct TCounts {
        int Passed = 0;
        std::map<std::string, int> Skipped;
        std::vector<std::string> Differences;
    };

    // Runs one statement on both sides and counts the outcome.
    void RunOne(const TGenQuery& q, const std::string& label, TCounts& counts) {
        if (!q.Skip.empty()) {
            ++counts.Skipped["no SQLite form: " + q.Skip];
            return;
        }
        if (const uint32_t missing = q.Features & ~FeaturesRun()) {
            // Counted once as skipped, and once for each construct missing.
            ++counts.Skipped["not executed yet"];
            for (uint32_t bit = 1; bit; bit <<= 1)
                if (missing & bit) ++counts.Skipped["not executed yet, with " + FeatureNames(bit)];
            return;
        }
        if (const char* fault = KnownFault(q)) {
            ++counts.Skipped[fault];
            return;
        }
        const TAnswer theirs = lite.Answer(q.Sqlite);
        if (!theirs.Error.empty()) {
            counts.Differences.push_back(label + ": " + theirs.Error + "\n  sqlite: " + q.Sqlite);
            return;
        }
        const TAnswer mine = EngineAnswer(database, q.Engine, q.Columns, q.LiveWanted, q.MaxRowCount);
        if (mine.Error.find("statements is not available") != std::string::npos) {
            ++counts.Skipped["not executed yet: " + mine.Error];
            return;
        }
        if (const char* refusal = PlannerRefusal(mine.Error)) {
            ++counts.Skipped[refusal];
            return;
        }
        std::string why = mine.Error;
        if (why.empty()) why = CompareAnswers(mine.Rows, theirs.Rows, q.Compare, q.Limit);
        if (why.empty()) {
            ++counts.Passed;
            return;
        }
        counts.Differences.push_back(label + (q.LiveWanted ? " (live wanted)" : "") +
                                     (q.MaxRowCount >= 0 ? " (row limit " + std::to_string(q.MaxRowCount) + ")" : "") +
                                     ": " + why + "\n  ours:   " + q.Engine + "\n  sqlite: " + q.Sqlite);
    }

    static void Report(const TCounts& counts) {
        std::string text = "passed " + std::to_string(counts.Passed) + ", differences " +
                           std::to_string(counts.Differences.size()) + "\n";
        for (const auto& [reason, n] : counts.Skipped) text += "  skipped " + std::to_string(n) + ": " + reason + "\n";
        std::printf("%s", text.c_str());
        const size_t most = static_cast<size_t>(EnvInt("KORUND_SQL_DIFF_REPORT", 12));
        for (size_t i = 0; i < counts.Differences.size() && i < most; ++i)
            ADD_FAILURE() << counts.Differences[i];
    }

    TSqliteDatabase lite;
};

// The harness itself: the rows read back from the engine's tables answer
// every translated statement as the generated rows do, so the tables reached
// the engine as meant and every translation is valid SQLite.
TEST_F(DifferentialTest, TheTablesReachTheEngineAndEveryTranslationRuns) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const std::vector<TGenTable> tables = MakeTables(seed);
        ASSERT_EQ(LoadTables(database, lite, tables), "");
        TSqliteDatabase mirror;
        for (const TGenTable& table : tables) {
            ASSERT_EQ(mirror.Exec("CREATE TABLE " + table.Name + " (id, k, n, g, f, s, b)"), "");
            TDataCursor cursor(database);
            cursor.SetTableName(table.Name);
            cursor.Open();
            std::vector<uint8_t> record = cursor.NewRecordBuffer();
            cursor.SetToBegin();
            int rows = 0;
            while (cursor.GetNextRecord(record.data()) == 0) {
                std::string values;
                for (int n = 1; n <= GenColumnCount; ++n) {
                    const TCell c = EngineCell(cursor, n, record.data());
                    values += (n > 1 ? ", " : "") + (c.Kind == TCell::Null ? std::string("NULL") : c.Describe());
                }
                ASSERT_EQ(mirror.Exec("INSERT INTO " + table.Name + " VALUES (" + values + ")"), "");
                ++rows;
            }
            cursor.Close();
            EXPECT_EQ(rows, static_cast<int>(table.Rows.size())) << table.Name;
        }
        TQueryGenerator generator(seed);
        for (int i = 0; i < 300; ++i) {
            const TGenQuery q = generator.Next();
            if (!q.Skip.empty()) continue;
            const TAnswer a = lite.Answer(q.Sqlite), b = mirror.Answer(q.Sqlite);
            ASSERT_EQ(a.Error, "") << q.Sqlite;
            // Both are whole answers: a limit without an order is compared as a multiset.
            const TGenCompare how = q.Compare == TGenCompare::Subset ? TGenCompare::Multiset : q.Compare;
            const std::string why = CompareAnswers(b.Rows, a.Rows, how, q.Limit);
            EXPECT_EQ(why, "") << q.Sqlite;
            if (!a.Rows.empty()) {
                EXPECT_EQ(a.Rows[0].size(), static_cast<size_t>(q.Columns)) << q.Sqlite;
            }
        }
    }
}

TEST_F(DifferentialTest, GeneratedSelectsAnswerAsSqliteDoes) {
    const int total = EnvInt("KORUND_SQL_DIFF_QUERIES", 2400);
    const uint32_t first = static_cast<uint32_t>(EnvInt("KORUND_SQL_DIFF_SEED", 1));
    TCounts counts;
    for (int done = 0, set = 0; done < total; ++set) {
        const uint32_t seed = first + static_cast<uint32_t>(set);
        ASSERT_EQ(LoadTables(database, lite, MakeTables(seed)), "");
        TQueryGenerator generator(seed * 7919u);
        for (int i = 0; i < QueriesPerTableSet && done < total; ++i, ++done)
            RunOne(generator.Next(), "seed " + std::to_string(seed) + " statement " + std::to_string(i), counts);
    }
    Report(counts);
}

// Statements kept for the faults they showed or that the engine mends; each
// with its SQLite form, run over the tables of its seed.
TEST_F(DifferentialTest, KeptStatementsAnswerAsSqliteDoes) {
    const struct {
        const char* Engine;
        const char* Sqlite;
        TGenCompare Compare;
        int32_t MaxRowCount;
        uint32_t Features;
        uint32_t Seed = 1;  // the tables of MakeTables(Seed)
    } cases[] = {
        // Aggregates over no rows: NULL, except COUNT, which is 0.
        {"select count(*), count(a.n), sum(a.n), min(a.f), max(a.n), avg(a.n) from T0 a where a.id < 0",
         "select count(*), count(a.n), sum(a.n), min(a.f), max(a.n), avg(a.n) from T0 a where a.id < 0",
         TGenCompare::Ordered, -1, gfAggregate | gfWhere},
        // The row limit applies to the final rows, after DISTINCT, GROUP BY
        // and ORDER BY.
        {"select distinct a.k from T0 a order by 1 desc", "select distinct a.k from T0 a order by 1 desc limit 2",
         TGenCompare::Ordered, 2, gfDistinct | gfOrderBy | gfTop},
        {"select a.g, count(*), sum(a.n) from T0 a group by 1 order by 1",
         "select a.g, count(*), sum(a.n) from T0 a group by 1 order by 1 limit 2", TGenCompare::Ordered, 2,
         gfAggregate | gfGroupBy | gfOrderBy | gfTop},
        // A bare boolean condition, and NOT over one two-table comparison.
        {"select a.id from T0 a where a.b", "select a.id from T0 a where coalesce(a.b, 0)", TGenCompare::Multiset, -1,
         gfWhere},
        {"select a.id from T0 a where not a.b", "select a.id from T0 a where not coalesce(a.b, 0)",
         TGenCompare::Multiset, -1, gfWhere},
        {"select a.id, b.id from T0 a, T1 b where not (a.k = b.k)",
         "select a.id, b.id from T0 a, T1 b where not (a.k is b.k)", TGenCompare::Multiset, -1, gfJoin | gfWhere},
        // A predicate of an ON condition over the driving table alone.
        {"select a.id, b.id from T0 a join T0 b on (a.n < b.n and a.g in (0))",
         "select a.id, b.id from T0 a join T0 b on (coalesce(a.n < b.n, 0) and a.g is 0)", TGenCompare::Multiset, -1,
         gfJoin},
        {"select a.id, b.id from T0 a join T0 b on (a.n < b.n and a.s like 'a%')",
         "select a.id, b.id from T0 a join T0 b on (coalesce(a.n < b.n, 0) and coalesce(a.s like 'a%', 0))",
         TGenCompare::Multiset, -1, gfJoin},
        // A predicate of an ON condition that mixes both tables in its
        // arguments, and one over the joined table alone beside a WHERE
        // filter of that table.
        {"select a.id, b.id from T0 a join T1 b on (a.k = b.k and b.n in (a.n, 3))",
         "select a.id, b.id from T0 a join T1 b on (a.k is b.k and ((b.n is a.n) or (b.n is 3)))",
         TGenCompare::Multiset, -1, gfJoin},
        {"select a.id, b.id from T0 a left outer join T1 b on (a.k = b.k and b.n in (a.n, a.k))",
         "select a.id, b.id from T0 a left outer join T1 b on (a.k is b.k and ((b.n is a.n) or (b.n is a.k)))",
         TGenCompare::Multiset, -1, gfJoin | gfOuterJoin},
        {"select a.b, b.g, b.s from T0 a join T0 b on (a.g >= b.k and b.s like 'a%') where b.s = ''",
         "select a.b, b.g, b.s from T0 a join T0 b on (coalesce(a.g >= b.k, a.g is null and b.k is null) and "
         "coalesce(b.s like 'a%', 0)) where b.s is null",
         TGenCompare::Multiset, -1, gfJoin | gfWhere},
        {"select b.k, a.s, b.s from T1 a join T0 b on (a.k = b.k and b.s like 'a%') where a.s in ('B', 'c', 'b')",
         "select b.k, a.s, b.s from T1 a join T0 b on (a.k is b.k and coalesce(b.s like 'a%', 0)) "
         "where ((a.s is 'B') or (a.s is 'c') or (a.s is 'b'))",
         TGenCompare::Multiset, -1, gfJoin | gfWhere},
        // A comparison of an ON condition with a side that reads both tables
        // (over the tables of the seed that showed it).
        {"select a.id, b.id from T1 a join T1 b on (a.s <> b.s and (a.id - (b.n - 10)) = 11)",
         "select a.id, b.id from T1 a join T1 b on ((a.s is not b.s) and ((a.id - (b.n - 10)) is 11))",
         TGenCompare::Multiset, -1, gfJoin, 551},
        {"select a.id, b.id from T1 a left outer join T1 b on (a.k = b.k and ((-b.k) - b.g) >= (a.id + (b.k - b.k)))",
         "select a.id, b.id from T1 a left outer join T1 b on ((a.k is b.k) and coalesce(((-b.k) - b.g) >= "
         "(a.id + (b.k - b.k)), ((-b.k) - b.g) is null and (a.id + (b.k - b.k)) is null))",
         TGenCompare::Multiset, -1, gfJoin | gfOuterJoin, 533},
        {"select a.k, b.k, a.f from T1 a join T2 b on (a.n >= b.id and ((b.k + a.n) + (-1)) > a.id) where a.k <> b.n",
         "select a.k, b.k, a.f from T1 a join T2 b on (coalesce(a.n >= b.id, a.n is null and b.id is null) and "
         "coalesce(((b.k + a.n) + (-1)) > a.id, 0)) where (a.k is not b.n)",
         TGenCompare::Multiset, -1, gfJoin | gfWhere, 560},
        // NULL keys meet NULL keys, on the join walk as in a scan.
        {"select a.id, b.id from T0 a left outer join T1 b on a.k = b.k",
         "select a.id, b.id from T0 a left outer join T1 b on a.k is b.k", TGenCompare::Multiset, -1,
         gfJoin | gfOuterJoin},
    };
    TCounts counts;
    uint32_t loaded = 0;
    for (const auto& c : cases) {
        if (c.Seed != loaded) {
            loaded = c.Seed;
            ASSERT_EQ(LoadTables(database, lite, MakeTables(loaded)), "");
        }
        TGenQuery q;
        q.Engine = c.Engine;
        q.Sqlite = c.Sqlite;
        q.Compare = c.Compare;
        q.MaxRowCount = c.MaxRowCount;
        q.Features = c.Features;
        const TAnswer probe = lite.Answer(c.Sqlite);
        ASSERT_EQ(probe.Error, "") << c.Sqlite;
        q.Columns = probe.Columns;
        RunOne(q, c.Engine, counts);
    }
    Report(counts);
}

}  // namespace
}  // namespace korund::sqltest
