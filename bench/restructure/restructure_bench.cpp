// Restructuring a table of 100,000 catalogue-like rows (a 12-character id as
// the primary key, an order number with a secondary index, a short and a
// long text) beside SQLite on the same rows in the same run:
//   - a full copy: the order number changes between a 32-bit and a 64-bit
//     integer (every value converted, every index built anew), against
//     SQLite's CREATE TABLE of the new form, INSERT INTO ... SELECT with a
//     CAST, DROP TABLE, ALTER TABLE ... RENAME and the indexes made again,
//     in one transaction;
//   - an index rebuild: a secondary index on the short text added and
//     dropped again, against CREATE INDEX and DROP INDEX;
//   - the data pool's first start: a table without any index gets the id
//     as its primary key and a case-insensitive index on the short text
//     (and loses them again), against CREATE UNIQUE INDEX and CREATE INDEX
//     ... COLLATE NOCASE (and DROP INDEX);
//   - an index on the short text added to the open table and deleted
//     again (AddIndex, DeleteIndex), against CREATE INDEX and DROP INDEX.
// Neither keeps backups or flushes to disk. KORUND_BENCH_ROWS sets another
// number of rows, KORUND_INDEX_CACHE_KB the engine's index cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// 100,000 rows; KORUND_BENCH_ROWS sets another count (the scaling rows).
const int kRows = [] {
    const char* rows = std::getenv("KORUND_BENCH_ROWS");
    return rows && std::atoi(rows) > 0 ? std::atoi(rows) : 100000;
}();

std::string ScratchDir() {
    static const std::string dir = bench::NewScratchDir("korund-restructure-bench");
    return dir;
}

const std::vector<bench::CatalogueRow>& Rows() {
    static const std::vector<bench::CatalogueRow> rows = bench::MakeCatalogueRows(kRows);
    return rows;
}

// The table with the order number as a 32-bit or 64-bit integer, with or
// without the index on the short text.
TTableDefinition Definition(bool wideOrder, bool shortIndex) {
    TTableDefinition def;
    def.Fields = {bench::Field("ID", ftString, 12, 1), bench::Field("OZ", wideOrder ? ftLargeInt : ftInteger, 0, 2),
                  bench::Field("KURZ", ftString, 40, 3), bench::Field("LANG", ftString, 200, 4)};
    def.Primary.FieldNumbers[0] = 1;
    def.Secondaries = {bench::Index("ByOrder", 2)};
    if (shortIndex) def.Secondaries.push_back(bench::Index("ByShort", 3));
    return def;
}

struct Engine : bench::TBenchEngine {
    Engine()
        : TBenchEngine(ScratchDir(), [](TDataSession& session) {
              if (const char* kb = std::getenv("KORUND_INDEX_CACHE_KB")) session.IndexCacheSize = std::atoi(kb) * 1024;
          }) {
        CreateTable("T", Definition(false, false));
        TDataCursor c(db);
        c.SetTableName("T");
        c.SetExclusive(true);
        c.Open();
        bench::AppendCatalogueRows(db, c, Rows());
    }
    // The same rows in table P without any index.
    void MakeBare() {
        if (bare) return;
        bare = true;
        CreateTable("P", Bare(false));
        TDataCursor c(db);
        c.SetTableName("P");
        c.SetExclusive(true);
        c.Open();
        bench::AppendCatalogueRows(db, c, Rows());
    }
    static TTableDefinition Bare(bool indexed) {
        TTableDefinition def = Definition(false, false);
        def.Secondaries.clear();
        def.Primary = TIndexDesc{};
        if (indexed) {
            def.Primary.FieldNumbers[0] = 1;
            TIndexDesc text = bench::Index("ByShortNoCase", 3);
            text.CaseInsensitive = 1;
            def.Secondaries = {text};
        }
        return def;
    }
    bool bare = false;
    void Restructure(const TTableDefinition& def, const char* table = "T") {
        TDataCursor c(db);
        c.SetTableName(table);
        c.SetExclusive(true);
        TRestructureDefinition r;
        r.Table = def;
        r.NoBackup = true;
        c.RestructureTable(r);
    }
};

Engine& SharedEngine() {
    static Engine engine;
    return engine;
}

struct Sqlite {
    Sqlite() {
        const std::string path = ScratchDir() + "/restructure.sqlite";
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &db);
        bench::Exec(db, "PRAGMA synchronous=OFF");
        bench::Exec(db, "CREATE TABLE t(id TEXT PRIMARY KEY, oz INTEGER, kurz TEXT, lang TEXT);"
                        "CREATE INDEX byorder ON t(oz);");
        bench::InsertCatalogueRows(db, Rows());
    }
    ~Sqlite() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

Sqlite& SharedSqlite() {
    static Sqlite s;
    return s;
}

void KorundFullCopy(benchmark::State& state) {
    Engine& engine = SharedEngine();
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        engine.Restructure(Definition(wide, false));
    }
    if (wide) engine.Restructure(Definition(false, false));
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteFullCopy(benchmark::State& state) {
    Sqlite& s = SharedSqlite();
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        bench::Exec(s.db, "BEGIN");
        bench::Exec(s.db, wide ? "CREATE TABLE t2(id TEXT PRIMARY KEY, oz BIGINT, kurz TEXT, lang TEXT)"
                               : "CREATE TABLE t2(id TEXT PRIMARY KEY, oz INTEGER, kurz TEXT, lang TEXT)");
        bench::Exec(s.db, "INSERT INTO t2 SELECT id, CAST(oz AS INTEGER), kurz, lang FROM t");
        bench::Exec(s.db, "DROP TABLE t");
        bench::Exec(s.db, "ALTER TABLE t2 RENAME TO t");
        bench::Exec(s.db, "CREATE INDEX byorder ON t(oz)");
        bench::Exec(s.db, "COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void KorundIndexRebuild(benchmark::State& state) {
    Engine& engine = SharedEngine();
    bool with = false;
    for (auto _ : state) {
        with = !with;
        engine.Restructure(Definition(false, with));
    }
    if (with) engine.Restructure(Definition(false, false));
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteIndexRebuild(benchmark::State& state) {
    Sqlite& s = SharedSqlite();
    bool with = false;
    for (auto _ : state) {
        with = !with;
        bench::Exec(s.db, with ? "CREATE INDEX byshort ON t(kurz)" : "DROP INDEX byshort");
    }
    if (with) bench::Exec(s.db, "DROP INDEX byshort");
    state.SetItemsProcessed(state.iterations() * kRows);
}

void KorundAddIndex(benchmark::State& state) {
    Engine& engine = SharedEngine();
    TDataCursor c(engine.db);
    c.SetTableName("T");
    c.SetExclusive(true);
    c.Open();
    bool with = false;
    for (auto _ : state) {
        with = !with;
        if (with) c.AddIndex(bench::Index("ByShort", 3));
        else c.DeleteIndex("ByShort");
    }
    if (with) c.DeleteIndex("ByShort");
    c.Close();
    state.SetItemsProcessed(state.iterations() * kRows);
}

void KorundFirstStart(benchmark::State& state) {
    Engine& engine = SharedEngine();
    engine.MakeBare();
    bool with = false;
    for (auto _ : state) {
        with = !with;
        engine.Restructure(Engine::Bare(with), "P");
    }
    if (with) engine.Restructure(Engine::Bare(false), "P");
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteFirstStart(benchmark::State& state) {
    Sqlite& s = SharedSqlite();
    static const bool made = [&] {
        bench::Exec(s.db, "CREATE TABLE p(id TEXT, oz INTEGER, kurz TEXT, lang TEXT); INSERT INTO p SELECT * FROM t");
        return true;
    }();
    (void)made;
    bool with = false;
    for (auto _ : state) {
        with = !with;
        bench::Exec(s.db, with ? "BEGIN; CREATE UNIQUE INDEX pid ON p(id); "
                                 "CREATE INDEX pkurz ON p(kurz COLLATE NOCASE); COMMIT"
                               : "BEGIN; DROP INDEX pid; DROP INDEX pkurz; COMMIT");
    }
    if (with) bench::Exec(s.db, "DROP INDEX pid; DROP INDEX pkurz");
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(KorundFullCopy)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(SqliteFullCopy)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(KorundIndexRebuild)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(SqliteIndexRebuild)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(KorundAddIndex)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(SqliteIndexRebuild)->Name("SqliteAddIndex")->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(KorundFirstStart)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(SqliteFirstStart)->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* label, const std::string& ours, const std::string& peer) {
        const double a = reporter.Rate(ours), b = reporter.Rate(peer);
        if (a <= 0 || b <= 0) return;
        std::printf("%-44s %10.0f rows/s vs SQLite %10.0f rows/s: ratio %.2f\n", label, a, b, a / b);
    };
    std::printf("\nRestructuring beside SQLite (ratio > 1: ours is faster)\n");
    ratio("full copy, a field retyped", "KorundFullCopy", "SqliteFullCopy");
    ratio("index added or dropped", "KorundIndexRebuild", "SqliteIndexRebuild");
    ratio("AddIndex / DeleteIndex on the open table", "KorundAddIndex", "SqliteAddIndex");
    ratio("primary and nocase index added or dropped", "KorundFirstStart", "SqliteFirstStart");
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
