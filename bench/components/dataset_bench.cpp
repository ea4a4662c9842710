// The table component beside SQLite in the same run, printed as ratios
// (> 1: the engine is faster). One table of 10^5 rows: KEY integer (the
// primary index), NAME string[30], AMOUNT float; SQLite: the same columns,
// KEY the integer primary key.
//
// - a walk over every row in key order through the dataset (First, Next,
//   FieldByName of all three fields, values read as the application reads
//   them) against sqlite3_step over SELECT KEY, NAME, AMOUNT ORDER BY KEY;
// - Locate by key on the current index against SELECT ... WHERE KEY = ?;
// - Locate on NAME, a field without index (the dataset scans, as the
//   filter route of a table without a fitting index does) against SELECT
//   ... WHERE NAME = ? without index; and the key route beside the scan.
//
// - one small SELECT by key through a query component (prepared once, the
//   parameter set and the query opened and closed per key) against the
//   prepared SQLite statement; and the same with the key in the text,
//   prepared anew per key (the fixed cost of a small statement).
//
// Neither side flushes to disk (SQLite: synchronous=OFF, journal in memory).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/common/sqlite_peer.h"
#include "engine/sql/components/querycomponent.h"
#include "engine/sql/components/tablecomponent.h"

using namespace korund;
using platform::db::TVariant;

namespace {

constexpr int kRows = 100000;

std::string ScratchDir() {
    static const std::string dir = bench::NewScratchDir("korund-dataset-bench") + "/";
    return dir;
}

std::string NameOf(int key) { return "Eintrag " + std::to_string(key * 7919 % 1000003); }
double AmountOf(int key) { return key * 0.25; }

// The database component and the filled table, made once.
struct TEngineSide {
    std::unique_ptr<TKorundDatabase> db;
    std::unique_ptr<TKorundTable> table;
    TEngineSide() {
        DefaultSession().SetPrivateDir(ScratchDir());
        db = std::make_unique<TKorundDatabase>();
        db->SetDatabaseName("BenchDB");
        db->SetDirectory(ScratchDir());
        db->Open();
        table = std::make_unique<TKorundTable>();
        table->SetDatabaseName("BenchDB");
        table->SetTableName("ROWS");
        table->FieldDefs().Add("KEY", platform::db::TFieldType::ftInteger);
        table->FieldDefs().Add("NAME", platform::db::TFieldType::ftString, 30);
        table->FieldDefs().Add("AMOUNT", platform::db::TFieldType::ftFloat);
        table->IndexDefs().Add("KEY", "KEY", platform::db::ixPrimary);
        table->CreateTable();
        table->SetExclusive(true);
        table->Open();
        db->StartTransaction();
        for (int key = 1; key <= kRows; ++key) {
            table->Append();
            table->FieldByName("KEY").SetAsInteger(key);
            table->FieldByName("NAME").SetAsString(NameOf(key));
            table->FieldByName("AMOUNT").SetAsFloat(AmountOf(key));
            table->Post();
        }
        db->Commit(false);
        table->Close();
        table->SetExclusive(false);
        table->Open();
    }
};

TEngineSide& Engine() {
    static TEngineSide side;
    return side;
}

sqlite3* Sqlite() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open((ScratchDir() + "peer.db").c_str(), &d);
        bench::Exec(d, "PRAGMA synchronous=OFF");
        bench::Exec(d, "PRAGMA journal_mode=MEMORY");
        bench::Exec(d, "CREATE TABLE rows (key INTEGER PRIMARY KEY, name TEXT, amount REAL)");
        bench::Exec(d, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(d, "INSERT INTO rows VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (int key = 1; key <= kRows; ++key) bench::InsertRow(insert, key, NameOf(key).c_str(), AmountOf(key));
        sqlite3_finalize(insert);
        bench::Exec(d, "COMMIT");
        return d;
    }();
    return db;
}

void EngineWalk(benchmark::State& state) {
    TKorundTable& t = *Engine().table;
    double sum = 0;
    size_t chars = 0;
    for (auto _ : state) {
        for (t.First(); !t.Eof(); t.Next()) {
            sum += t.FieldByName("KEY").AsInteger();
            chars += t.FieldByName("NAME").AsString().size();
            sum += t.FieldByName("AMOUNT").AsFloat();
        }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteWalk(benchmark::State& state) {
    sqlite3* db = Sqlite();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, name, amount FROM rows ORDER BY key", -1, &select, nullptr);
    double sum = 0;
    size_t chars = 0;
    for (auto _ : state) {
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int(select, 0);
            chars += std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, 1))).size();
            sum += sqlite3_column_double(select, 2);
        }
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void EngineLocateKey(benchmark::State& state) {
    TKorundTable& t = *Engine().table;
    std::mt19937 random(7);
    int found = 0;
    for (auto _ : state) {
        const int key = static_cast<int>(random() % kRows) + 1;
        found += t.Locate("KEY", {TVariant(int64_t{key})});
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}

void SqliteLocateKey(benchmark::State& state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(Sqlite(), "SELECT key, name, amount FROM rows WHERE key = ?", -1, &select, nullptr);
    std::mt19937 random(7);
    int found = 0;
    for (auto _ : state) {
        sqlite3_bind_int(select, 1, static_cast<int>(random() % kRows) + 1);
        found += sqlite3_step(select) == SQLITE_ROW;
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}

void EngineLocateScan(benchmark::State& state) {
    TKorundTable& t = *Engine().table;
    std::mt19937 random(11);
    int found = 0;
    for (auto _ : state) {
        const int key = static_cast<int>(random() % kRows) + 1;
        found += t.Locate("NAME", {TVariant(NameOf(key))});
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}

void SqliteLocateScan(benchmark::State& state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(Sqlite(), "SELECT key, name, amount FROM rows WHERE name = ?", -1, &select, nullptr);
    std::mt19937 random(11);
    int found = 0;
    for (auto _ : state) {
        const std::string name = NameOf(static_cast<int>(random() % kRows) + 1);
        sqlite3_bind_text(select, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        found += sqlite3_step(select) == SQLITE_ROW;
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}

void EngineQueryByKey(benchmark::State& state) {
    Engine();
    TKorundQuery q;
    q.SetDatabaseName("BenchDB");
    q.SetSQLText("select KEY, NAME, AMOUNT from ROWS where KEY = :K");
    q.Prepare();
    std::mt19937 random(13);
    int found = 0;
    for (auto _ : state) {
        q.Params().ParamByName("K").SetAsInteger(static_cast<int>(random() % kRows) + 1);
        q.Open();
        found += !q.Eof() && q.FieldByName("KEY").AsInteger() > 0;
        q.Close();
    }
    if (found != static_cast<int>(state.iterations())) state.SkipWithError("rows missing");
    state.SetItemsProcessed(state.iterations());
}

void SqliteQueryByKey(benchmark::State& state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(Sqlite(), "SELECT key, name, amount FROM rows WHERE key = ?", -1, &select, nullptr);
    std::mt19937 random(13);
    int found = 0;
    for (auto _ : state) {
        sqlite3_bind_int(select, 1, static_cast<int>(random() % kRows) + 1);
        found += sqlite3_step(select) == SQLITE_ROW && sqlite3_column_int(select, 0) > 0;
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    if (found != static_cast<int>(state.iterations())) state.SkipWithError("rows missing");
    state.SetItemsProcessed(state.iterations());
}

// The same statement with the key written into its text, prepared anew for
// every key (a new query component each time: its result table is created
// and dropped per statement) against sqlite3_prepare_v2, step, finalize.
void EngineFreshQueryByKey(benchmark::State& state) {
    Engine();
    std::mt19937 random(17);
    int found = 0;
    for (auto _ : state) {
        TKorundQuery q;
        q.SetDatabaseName("BenchDB");
        q.SetSQLText("select KEY, NAME, AMOUNT from ROWS where KEY = " + std::to_string(random() % kRows + 1));
        q.Open();
        found += !q.Eof() && q.FieldByName("KEY").AsInteger() > 0;
        q.Close();
    }
    if (found != static_cast<int>(state.iterations())) state.SkipWithError("rows missing");
    state.SetItemsProcessed(state.iterations());
}

void SqliteFreshQueryByKey(benchmark::State& state) {
    sqlite3* db = Sqlite();
    std::mt19937 random(17);
    int found = 0;
    for (auto _ : state) {
        const std::string sql =
            "SELECT key, name, amount FROM rows WHERE key = " + std::to_string(random() % kRows + 1);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr);
        found += sqlite3_step(select) == SQLITE_ROW && sqlite3_column_int(select, 0) > 0;
        sqlite3_finalize(select);
    }
    if (found != static_cast<int>(state.iterations())) state.SkipWithError("rows missing");
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(EngineWalk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SqliteWalk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(EngineLocateKey)->Iterations(20000);
BENCHMARK(SqliteLocateKey)->Iterations(20000);
BENCHMARK(EngineLocateScan)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(SqliteLocateScan)->Unit(benchmark::kMillisecond)->Iterations(20);

// The statements by key run in alternating pairs of ours and SQLite's, so
// that both sides meet the machine in the same state; pair 0 is a warm-up.
constexpr int kPairs = 5;

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Engine();
    Sqlite();
    const auto statements = [](benchmark::internal::Benchmark* b) { b->Iterations(2000); };
    for (int pair = 0; pair <= kPairs; ++pair) {
        bench::RegisterPair("EngineQueryByKey", EngineQueryByKey, "SqliteQueryByKey", SqliteQueryByKey, pair,
                            statements);
        bench::RegisterPair("EngineFreshQueryByKey", EngineFreshQueryByKey, "SqliteFreshQueryByKey",
                            SqliteFreshQueryByKey, pair, statements);
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* label, const char* ours, const char* peer, const char* unit, const char* peerName) {
        const double a = reporter.Rate(ours), b = reporter.Rate(peer);
        if (a <= 0 || b <= 0) return;
        std::printf("%-40s %11.0f %s vs %s %11.0f: ratio %.3f\n", label, a, unit, peerName, b, a / b);
    };
    std::printf("\nDataset components beside SQLite (ratio > 1: the engine is faster)\n");
    ratio("walk of 10^5 rows, three fields each", "EngineWalk", "SqliteWalk", "rows/s", "SQLite");
    ratio("Locate by key (current index)", "EngineLocateKey", "SqliteLocateKey", "locates/s", "SQLite");
    ratio("Locate on a field without index (scan)", "EngineLocateScan", "SqliteLocateScan", "locates/s", "SQLite");
    const auto paired = [&](const char* label, const char* ours, const char* peer) {
        const bench::TPairedFigures f = bench::PairedFigures(reporter, ours, peer, kPairs);
        if (f.pairs == 0) return;
        std::printf("%-40s %11.0f queries/s vs SQLite %11.0f: ratio %.3f (%d pairs %.3f-%.3f)\n", label, f.ours,
                    f.peer, f.ratio, f.pairs, f.low, f.high);
    };
    paired("one SELECT by key through a query", "EngineQueryByKey", "SqliteQueryByKey");
    paired("the same, prepared anew per key", "EngineFreshQueryByKey", "SqliteFreshQueryByKey");
    ratio("Locate by key beside the scan", "EngineLocateKey", "EngineLocateScan", "locates/s", "scan");
    Engine().table.reset();
    Engine().db.reset();
    DefaultSession().Close();
    sqlite3_close(Sqlite());
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
