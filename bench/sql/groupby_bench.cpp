// Grouping and aggregates through the engine beside SQLite over the same
// rows in the same run, printed as ratios of input rows per second
// (> 1: the engine is faster):
//
// - GROUP BY over 1000 groups with COUNT(*), SUM, AVG, MIN and MAX;
// - GROUP BY over 1000 groups with HAVING dropping half of them;
// - the single group of a select list made only of aggregates;
//
// each over 10^4, 10^5 and 10^6 rows (with KORUND_BENCH_LARGE=1 also 10^7),
// with the time per input row beside, so that costs growing faster than
// the rows show.
//
// Every value of every result row is read. Neither side flushes to disk
// (SQLite: synchronous=OFF, journal in memory).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/sql/sqlbench.h"
#include "engine/cursor/datacursor.h"
#include "engine/sql/querystatement.h"

using namespace korund;

namespace {

constexpr int kGroups = 1000;
constexpr int kChunk = 20000;

// In 64 bits: i * 7919 leaves int past 271,000 rows.
int32_t GroupOf(int i) { return static_cast<int32_t>(static_cast<int64_t>(i) * 7919 % kGroups); }
int32_t ValueOf(int i) { return i % 10007 - 5000; }
double AmountOf(int i) { return (i % 400) * 0.25; }

std::vector<int> Sizes() {
    std::vector<int> sizes = {10000, 100000, 1000000};
    if (const char* large = std::getenv("KORUND_BENCH_LARGE"); large && std::string(large) == "1")
        sizes.push_back(10000000);
    return sizes;
}

std::string TableOf(int rows) { return "T" + std::to_string(rows); }

// Both databases with a table T<rows> (K integer, V integer, A float) per
// size.
struct TGroupData : bench::TSqlBenchDatabases {
    TGroupData() : TSqlBenchDatabases("korund-groupby-bench") {
        for (int rows : Sizes()) Fill(rows);
    }
    void Fill(int rows) {
        const std::string table = TableOf(rows);
        Both("create table " + table + " (K integer, V integer, A float)");
        TDataCursor cursor(database);
        cursor.SetTableName(table);
        cursor.SetExclusive(true);
        cursor.Open();
        std::vector<uint8_t> record = cursor.NewRecordBuffer();
        // Transactions of kChunk rows: the appends stay in the caches until
        // each commit.
        for (int i = 0; i < rows; ++i) {
            if (i % kChunk == 0) {
                if (i > 0) database->Commit(/*end=*/true, /*forceOSFlush=*/false);
                database->StartTransaction();
            }
            cursor.InitRecord(record.data());
            cursor.PutFieldInt(1, record.data(), GroupOf(i));
            cursor.PutFieldInt(2, record.data(), ValueOf(i));
            const double amount = AmountOf(i);
            cursor.PutField(3, record.data(), &amount);
            cursor.AppendRecord(record.data());
        }
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
        cursor.Close();
        bench::Exec(lite, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(lite, ("insert into " + table + " values (?, ?, ?)").c_str(), -1, &insert, nullptr);
        for (int i = 0; i < rows; ++i) {
            sqlite3_bind_int(insert, 1, GroupOf(i));
            sqlite3_bind_int(insert, 2, ValueOf(i));
            sqlite3_bind_double(insert, 3, AmountOf(i));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        bench::Exec(lite, "COMMIT");
    }
};

TGroupData& Data() {
    static TGroupData data;
    return data;
}

const char* const kStatements[] = {
    "select K, count(*), sum(V), avg(A), min(V), max(V) from %s group by K",
    "select K, sum(V) from %s group by K having sum(V) > 0",
    "select count(V), sum(V), avg(A), min(A), max(A) from %s",
};
const char* const kLabels[] = {"GROUP BY 1000 groups, 5 aggregates", "GROUP BY 1000 groups, HAVING",
                               "one group, 5 aggregates"};

std::string StatementOf(int statement, int rows) {
    std::string sql = kStatements[statement];
    sql.replace(sql.find("%s"), 2, TableOf(rows));
    return sql;
}

// Input rows per second of statement range(0) over range(1) rows; the
// groups each side found are checked equal.
template <bool Engine>
void Aggregate(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(1));
    const std::string sql = StatementOf(static_cast<int>(state.range(0)), rows);
    TGroupData& data = Data();
    const int64_t expected = bench::ReadSqliteSelect(data.lite, sql);
    int64_t groups = 0;
    for (auto _ : state) {
        groups = Engine ? bench::ReadEngineSelect(data.database, sql) : bench::ReadSqliteSelect(data.lite, sql);
        if (groups != expected) state.SkipWithError("the engine found other groups than SQLite");
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["groups"] = static_cast<double>(groups);
}
void EngineAggregate(benchmark::State& state) { Aggregate<true>(state); }
void SqliteAggregate(benchmark::State& state) { Aggregate<false>(state); }

void SizeArguments(benchmark::internal::Benchmark* b) {
    for (int statement = 0; statement < 3; ++statement)
        for (int rows : Sizes()) b->Args({statement, rows});
}

}  // namespace

BENCHMARK(EngineAggregate)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(SizeArguments);
BENCHMARK(SqliteAggregate)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(SizeArguments);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nAggregates beside SQLite (ratio > 1: the engine is faster; ns per input row)\n");
    for (int i = 0; i < 3; ++i) {
        for (int rows : Sizes()) {
            const std::string arg = std::to_string(i) + "/" + std::to_string(rows);
            const double a = reporter.Rate("EngineAggregate/" + arg + "/real_time");
            const double b = reporter.Rate("SqliteAggregate/" + arg + "/real_time");
            if (a <= 0 || b <= 0) continue;
            std::printf("%-36s %9d rows: %7.1f ns/row vs SQLite %7.1f ns/row: ratio %.2f\n", kLabels[i], rows, 1e9 / a,
                        1e9 / b, a / b);
        }
    }
    benchmark::Shutdown();
    return 0;
}
