// The table cursor beside SQLite on the same rows: a catalogue-like table
// of 12-character ids (the primary key), an order number, a short and a
// long text, with secondary indexes on the order number and the short
// text. Measured: a bulk append inside a transaction (10^4 and 10^5 rows),
// a full scan in natural order and in the order of the primary index,
// random lookups by id, and
// single appends (each outside a transaction) to a table opened exclusively
// (SQLite in locking_mode=EXCLUSIVE, each insert its own transaction), the
// close that writes the table included.
// SQLite gets the same schema (a rowid table with the id as its primary key
// and the two indexes) and does the same work. Neither flushes to disk.
// KORUND_BENCH_CACHE_KB gives both sides caches of that size (the engine's
// record, index and blob caches, SQLite's page cache); without it each runs
// with its defaults.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/catalogue.h"
#include "bench/common/engine_scratch.h"
#include "bench/common/sqlite_peer.h"
#include "engine/cursor/datacursor.h"
#include "engine/storage/engine.h"

using namespace korund;

namespace {

constexpr int kRows = 20000;
constexpr int kLookups = 20000;
// The sizes of the bulk appends (the rows per second should not fall).
constexpr int kSmallAppend = 10000;
constexpr int kLargeAppend = 100000;

std::string ScratchDir() {
    static const std::string dir = bench::NewScratchDir("korund-cursor-bench");
    return dir;
}

const std::vector<bench::CatalogueRow>& Rows() {
    static const std::vector<bench::CatalogueRow> rows = bench::MakeCatalogueRows(kRows);
    return rows;
}

// The first count rows for the bulk appends.
std::vector<bench::CatalogueRow> AppendRows(int count) {
    static const std::vector<bench::CatalogueRow> rows = bench::MakeCatalogueRows(kLargeAppend);
    return {rows.begin(), rows.begin() + count};
}

TTableDefinition Definition() {
    TTableDefinition def;
    def.Fields = {bench::Field("ID", ftString, 12), bench::Field("OZ", ftInteger), bench::Field("KURZ", ftString, 40),
                  bench::Field("LANG", ftString, 200)};
    def.Primary.FieldNumbers[0] = 1;
    TIndexDesc byShort = bench::Index("ByShort", 3);
    byShort.Compression = icFull;
    def.Secondaries = {bench::Index("ByOrder", 2), byShort};
    return def;
}

// The cache size both sides are given, in KB; 0: their defaults.
int CacheKb() {
    const char* kb = std::getenv("KORUND_BENCH_CACHE_KB");
    return kb ? std::atoi(kb) : 0;
}

// One engine, one database and one filled table for the reading benchmarks.
struct Engine : bench::TBenchEngine {
    Engine()
        : TBenchEngine(ScratchDir(), [](TDataSession& session) {
              if (CacheKb() > 0) session.DataCacheSize = session.IndexCacheSize = session.BlobCacheSize = CacheKb() * 1024;
          }) {}
    void Fill(const std::string& table, const std::vector<bench::CatalogueRow>& rows = Rows()) {
        CreateTable(table, Definition());
        TDataCursor c(db);
        c.SetTableName(table);
        c.Open();
        bench::AppendCatalogueRows(db, c, rows);
    }
};

Engine& Shared() {
    static Engine engine;
    static bool filled = [] {
        engine.Fill("READ");
        return true;
    }();
    (void)filled;
    return engine;
}

void KorundAppend(benchmark::State& state) {
    Engine& engine = Shared();
    const std::vector<bench::CatalogueRow> rows = AppendRows(static_cast<int>(state.range(0)));
    for (auto _ : state) engine.Fill("APPEND", rows);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}

void KorundExclusiveAppend(benchmark::State& state) {
    Engine& engine = Shared();
    for (auto _ : state) {
        engine.CreateTable("EXCL", Definition());
        TDataCursor c(engine.db);
        c.SetTableName("EXCL");
        c.SetExclusive(true);
        c.Open();
        bench::AppendCatalogueRows(engine.db, c, Rows(), /*inTransaction=*/false);
        c.Close();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void KorundScan(benchmark::State& state, bool natural) {
    Engine& engine = Shared();
    TDataCursor c(engine.db);
    c.SetTableName("READ");
    c.Open();
    if (natural) c.SelectIndex(NaturalOrderIndex);
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    for (auto _ : state) {
        int64_t sum = 0;
        c.SetToBegin();
        while (c.GetNextRecord(rec.data()) == 0) sum += c.GetFieldInt(2, rec.data());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void KorundLookup(benchmark::State& state) {
    Engine& engine = Shared();
    TDataCursor c(engine.db);
    c.SetTableName("READ");
    c.Open();
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    std::mt19937 rng(7);
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < kLookups; ++i) {
            c.InitRecord(rec.data());
            c.PutFieldString(1, rec.data(), Rows()[rng() % kRows].id);
            found += c.FindKey(rec.data(), 0, false);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

struct Sqlite {
    explicit Sqlite(const std::string& name) {
        const std::string path = ScratchDir() + "/" + name + ".sqlite";
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        if (CacheKb() > 0)
            sqlite3_exec(db, ("PRAGMA cache_size = -" + std::to_string(CacheKb())).c_str(), nullptr, nullptr, nullptr);
    }
    ~Sqlite() { sqlite3_close(db); }
    void Fill(bool inTransaction = true, const std::vector<bench::CatalogueRow>& rows = Rows()) {
        sqlite3_exec(db,
                     "DROP TABLE IF EXISTS t; CREATE TABLE t(id TEXT PRIMARY KEY, oz INTEGER, kurz TEXT, lang TEXT);"
                     "CREATE INDEX byorder ON t(oz); CREATE INDEX byshort ON t(kurz);",
                     nullptr, nullptr, nullptr);
        bench::InsertCatalogueRows(db, rows, inTransaction);
    }
    sqlite3* db = nullptr;
};

Sqlite& SharedSqlite() {
    static Sqlite s("read");
    static bool filled = [] {
        s.Fill();
        return true;
    }();
    (void)filled;
    return s;
}

void SqliteAppend(benchmark::State& state) {
    Sqlite s("append");
    const std::vector<bench::CatalogueRow> rows = AppendRows(static_cast<int>(state.range(0)));
    for (auto _ : state) s.Fill(/*inTransaction=*/true, rows);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}

void SqliteExclusiveAppend(benchmark::State& state) {
    for (auto _ : state) {
        Sqlite s("excl");
        sqlite3_exec(s.db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
        s.Fill(/*inTransaction=*/false);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteScan(benchmark::State& state, bool natural) {
    Sqlite& s = SharedSqlite();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s.db, natural ? "SELECT * FROM t" : "SELECT * FROM t ORDER BY id", -1, &st, nullptr);
    for (auto _ : state) {
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int(st, 1);
        sqlite3_reset(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteLookup(benchmark::State& state) {
    Sqlite& s = SharedSqlite();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s.db, "SELECT * FROM t WHERE id = ?", -1, &st, nullptr);
    std::mt19937 rng(7);
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < kLookups; ++i) {
            sqlite3_bind_text(st, 1, Rows()[rng() % kRows].id.c_str(), -1, SQLITE_STATIC);
            found += sqlite3_step(st) == SQLITE_ROW;
            sqlite3_reset(st);
        }
        benchmark::DoNotOptimize(found);
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * kLookups);
}


}  // namespace

BENCHMARK(KorundAppend)->Arg(kSmallAppend)->Arg(kLargeAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteAppend)->Arg(kSmallAppend)->Arg(kLargeAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(KorundExclusiveAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteExclusiveAppend)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundScan, Natural, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteScan, Natural, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundScan, Index, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteScan, Index, false)->Unit(benchmark::kMillisecond);
BENCHMARK(KorundLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteLookup)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTable cursor beside SQLite (ratio > 1: the cursor is faster)\n");
    reporter.PrintRatio("bulk append in a transaction, 10^4", "KorundAppend/10000", "SqliteAppend/10000", "rows/s", 36);
    reporter.PrintRatio("bulk append in a transaction, 10^5", "KorundAppend/100000", "SqliteAppend/100000", "rows/s", 36);
    reporter.PrintRatio("single appends, exclusive table", "KorundExclusiveAppend", "SqliteExclusiveAppend");
    reporter.PrintRatio("full scan, natural order", "KorundScan/Natural", "SqliteScan/Natural");
    reporter.PrintRatio("full scan, index order", "KorundScan/Index", "SqliteScan/Index");
    reporter.PrintRatio("random lookups by id", "KorundLookup", "SqliteLookup");
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
