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
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/sqlite_peer.h"
#include "engine/cursor/datacursor.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/engine.h"

using namespace korund;

namespace {

constexpr int kRows = 1000000;
constexpr int kGroups = 1000;

int32_t GroupOf(int i) { return (i * 7919) % kGroups; }
int32_t ValueOf(int i) { return i % 10007 - 5000; }
double AmountOf(int i) { return (i % 400) * 0.25; }

// Both databases in one scratch folder, each with the table
// T (K integer, V integer, A float) of kRows rows.
struct TGroupData {
    std::string dir = bench::NewScratchDir("korund-groupby-bench");
    TDataDirectory* database = nullptr;
    sqlite3* lite = nullptr;

    TGroupData() {
        InitializeEngine();
        TDataSession* session = GetEngineSession();
        session->SetPrivateDir(dir);
        database = OpenDirectory(*session, "DB", dir);
        sqlite3_open((dir + "/peer.db").c_str(), &lite);
        bench::Exec(lite, "PRAGMA synchronous = OFF");
        bench::Exec(lite, "PRAGMA journal_mode = MEMORY");
        const char* create = "create table T (K integer, V integer, A float)";
        {
            TQueryStatement statement(database);
            statement.Prepare(create);
            TDataCursor* none = nullptr;
            statement.Execute(none, 0, {}, {}, false);
        }
        bench::Exec(lite, create);
        TDataCursor cursor(database);
        cursor.SetTableName("T");
        cursor.SetExclusive(true);
        cursor.Open();
        std::vector<uint8_t> record = cursor.NewRecordBuffer();
        // One transaction: the appends stay in the caches until the commit.
        database->StartTransaction();
        for (int i = 0; i < kRows; ++i) {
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
    ~TGroupData() {
        sqlite3_close(lite);
        CloseDirectory(*GetEngineSession(), database);
        ShutdownEngine();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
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

// The result's values, each read once; the number of result rows.
int64_t EngineGroups(const char* sql) {
    TQueryStatement statement(Data().database);
    statement.Prepare(sql);
    TDataCursor* result = nullptr;
    statement.Execute(result, 0, {}, {}, false);
    std::vector<uint8_t> record = result->NewRecordBuffer();
    uint8_t value[256];
    int64_t groups = 0;
    result->SetToBegin();
    for (; result->GetNextRecord(record.data()) == 0; ++groups)
        for (int n = 1; n <= result->FieldCount(); ++n) benchmark::DoNotOptimize(result->GetField(n, record.data(), value));
    return groups;
}

int64_t SqliteGroups(const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Data().lite, sql, -1, &st, nullptr);
    int64_t groups = 0;
    for (; sqlite3_step(st) == SQLITE_ROW; ++groups)
        for (int c = 0; c < sqlite3_column_count(st); ++c) benchmark::DoNotOptimize(sqlite3_column_double(st, c));
    sqlite3_finalize(st);
    return groups;
}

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
        const double a = reporter.Rate("EngineAggregate/" + arg + "/real_time");
        const double b = reporter.Rate("SqliteAggregate/" + arg + "/real_time");
        if (a <= 0 || b <= 0) continue;
        std::printf("%-40s %11.0f rows/s vs SQLite %11.0f rows/s: ratio %.2f\n", labels[i], a, b, a / b);
    }
    benchmark::Shutdown();
    return 0;
}
