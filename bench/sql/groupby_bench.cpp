// Grouping and aggregates through the engine beside SQLite over the same
// 10^6 rows in the same run, printed as ratios of input rows per second
// (> 1: the engine is faster):
//
// - GROUP BY over 1000 groups with COUNT(*), SUM, AVG, MIN and MAX;
// - GROUP BY over 1000 groups with HAVING dropping half of them;
// - the single group of a select list made only of aggregates.
//
// Every value of every result row is read. Neither side flushes to disk
// (SQLite: synchronous=OFF, journal in memory).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/sql/sqlbench.h"
#include "engine/cursor/datacursor.h"
#include "engine/sql/querystatement.h"

using namespace korund;

namespace {

constexpr int kRows = 1000000;
constexpr int kGroups = 1000;
constexpr int kChunk = 20000;

// In 64 bits: i * 7919 leaves int past 271,000 rows.
int32_t GroupOf(int i) { return static_cast<int32_t>(static_cast<int64_t>(i) * 7919 % kGroups); }
int32_t ValueOf(int i) { return i % 10007 - 5000; }
double AmountOf(int i) { return (i % 400) * 0.25; }

// Both databases with the table T (K integer, V integer, A float) of kRows
// rows.
struct TGroupData : bench::TSqlBenchDatabases {
    TGroupData() : TSqlBenchDatabases("korund-groupby-bench") {
        Both("create table T (K integer, V integer, A float)");
        TDataCursor cursor(database);
        cursor.SetTableName("T");
        cursor.SetExclusive(true);
        cursor.Open();
        std::vector<uint8_t> record = cursor.NewRecordBuffer();
        // Transactions of kChunk rows: the appends stay in the caches until
        // each commit.
        for (int i = 0; i < kRows; ++i) {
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
        sqlite3_prepare_v2(lite, "insert into T values (?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < kRows; ++i) {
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
    "select K, count(*), sum(V), avg(A), min(V), max(V) from T group by K",
    "select K, sum(V) from T group by K having sum(V) > 0",
    "select count(V), sum(V), avg(A), min(A), max(A) from T",
};

int64_t EngineGroups(const char* sql) { return bench::ReadEngineSelect(Data().database, sql); }
int64_t SqliteGroups(const char* sql) { return bench::ReadSqliteSelect(Data().lite, sql); }

// Input rows per second of statement number range(0).
template <int64_t (*Run)(const char*)>
void Aggregate(benchmark::State& state) {
    const char* sql = kStatements[state.range(0)];
    Data();
    int64_t groups = 0;
    for (auto _ : state) groups += Run(sql);
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["groups"] = static_cast<double>(groups) / static_cast<double>(state.iterations());
}
void EngineAggregate(benchmark::State& state) { Aggregate<EngineGroups>(state); }
void SqliteAggregate(benchmark::State& state) { Aggregate<SqliteGroups>(state); }

}  // namespace

BENCHMARK(EngineAggregate)->Unit(benchmark::kMillisecond)->UseRealTime()->DenseRange(0, 2)->Iterations(1);
BENCHMARK(SqliteAggregate)->Unit(benchmark::kMillisecond)->UseRealTime()->DenseRange(0, 2)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nAggregates over %d rows beside SQLite (ratio > 1: the engine is faster)\n", kRows);
    const char* labels[] = {"GROUP BY 1000 groups, 5 aggregates", "GROUP BY 1000 groups, HAVING",
                            "one group, 5 aggregates"};
    for (int i = 0; i < 3; ++i) {
        const std::string arg = std::to_string(i);
        const double a = reporter.Rate("EngineAggregate/" + arg);
        const double b = reporter.Rate("SqliteAggregate/" + arg);
        if (a <= 0 || b <= 0) continue;
        std::printf("%-40s %11.0f rows/s vs SQLite %11.0f rows/s: ratio %.2f\n", labels[i], a, b, a / b);
    }
    benchmark::Shutdown();
    return 0;
}
