// Filling a temporary result beside SQLite filling a table of the same rows:
// 40000 rows of the data pool's member layout (char(12), char(12),
// varchar(40), varchar(20), float, integer, boolean) appended to a new table
// that only its cursor writes (exclusive, changes written at the close,
// internal keys kept aside), then closed; once record by record through
// AppendRecord and once in blocks of 64 through AppendRecords. SQLite
// inserts the same values through a prepared statement in one transaction.
// Making and deleting the tables is outside the time. Neither flushes to
// disk (SQLite: synchronous=OFF, journal in memory).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/catalogue.h"
#include "bench/common/engine_scratch.h"
#include "bench/common/sqlite_peer.h"
#include "engine/cursor/datacursor.h"
#include "engine/storage/engine.h"

using namespace korund;

namespace {

// A multiple of kBlock: 40000 / 64 gives exactly 625 blocks, so the block run ends without a short
// one.
constexpr int kRows = 40000;
constexpr int kBlock = 64;

// The directory is made on the first call and its name kept for the process, so the engine, the
// SQLite file and the removal at the end of main all use the same path.
std::string ScratchDir() {
    static const std::string dir = bench::NewScratchDir("korund-fill-bench");
    return dir;
}

struct TRow {
    std::string Id, Parent, Name, Kind;
    double Amount = 0;
    int32_t Number = 0;
    bool Flag = false;
};

// Built once and then shared by both sides, so they store equal values. Every column is computed
// from i: row 10 gets Id "ID100010", Parent "P1" (10 / 7), Name ending in 10, Kind "Art 10",
// Amount 2.5 and Flag false (10 % 3 is 1). The longest Name has 35 characters, which fits the 40
// of the NAME field; a longer text here needs a wider field in Definition.
const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = [] {
        std::vector<TRow> out;
        out.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            TRow r;
            r.Id = "ID" + std::to_string(100000 + i);
            r.Parent = "P" + std::to_string(i / 7);
            r.Name = "Baustelleneinrichtung Abschnitt " + std::to_string(i % 977);
            r.Kind = "Art " + std::to_string(i % 13);
            r.Amount = i * 0.25;
            r.Number = i;
            r.Flag = i % 3 == 0;
            out.push_back(r);
        }
        return out;
    }();
    return rows;
}

// The order of the fields matters: Images addresses them by number, counted from 1, and the SQLite
// table lists its columns in the same order. No primary or secondary index is set.
TTableDefinition Definition() {
    TTableDefinition def;
    def.Fields = {bench::Field("ID", ftString, 12),   bench::Field("PID", ftString, 12),
                  bench::Field("NAME", ftString, 40), bench::Field("ART", ftString, 20),
                  bench::Field("MENGE", ftFloat),     bench::Field("NR", ftInteger),
                  bench::Field("AKTIV", ftBoolean)};
    return def;
}

struct Engine : bench::TBenchEngine {
    Engine() : TBenchEngine(ScratchDir()) {}
    void Create(const std::string& table) { CreateTable(table, Definition()); }
    void Delete(const std::string& table) { DeleteTable(table); }
    // The records of the rows, one behind the other (the layout of every
    // table of the definition).
    const std::vector<uint8_t>& Images() {
        if (!images.empty()) return images;
        Create("IMAGES");
        TDataCursor c(db);
        c.SetTableName("IMAGES");
        c.SetExclusive(true);
        c.Open();
        size = c.RecordSize();
        images.resize(size * kRows);
        for (int i = 0; i < kRows; ++i) {
            const TRow& r = Rows()[static_cast<size_t>(i)];
            uint8_t* rec = images.data() + size * static_cast<size_t>(i);
            c.InitRecord(rec);
            c.PutFieldString(1, rec, r.Id);
            c.PutFieldString(2, rec, r.Parent);
            c.PutFieldString(3, rec, r.Name);
            c.PutFieldString(4, rec, r.Kind);
            // PutField takes the address of the value, so the variable's type has to match the
            // field: a double here, and a 16-bit integer for the boolean below.
            c.PutField(5, rec, &r.Amount);
            c.PutFieldInt(6, rec, r.Number);
            const uint16_t flag = r.Flag ? 1 : 0;
            c.PutField(7, rec, &flag);
        }
        c.Close();
        Delete("IMAGES");
        return images;
    }
    std::vector<uint8_t> images;
    // Bytes per record; 0 until Images has run. Record i starts at byte size * i of images.
    size_t size = 0;
};

Engine& Shared() {
    static Engine engine;
    return engine;
}

void KorundFill(benchmark::State& state, bool blocks) {
    Engine& engine = Shared();
    // Images has to be called before size is read, since that call sets it. The vector is a copy,
    // so nothing done to these buffers reaches the shared images.
    std::vector<uint8_t> records = engine.Images();
    const size_t size = engine.size;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a new, empty table under the same name, hence the creation here and
        // the deletion after the loop body, both with the clock stopped.
        engine.Create("FILL");
        state.ResumeTiming();
        {
            // The inner scope destroys the cursor before the clock stops and the table is deleted.
            TDataCursor c(engine.db);
            c.SetTableName("FILL");
            c.SetExclusive(true);
            c.Open();
            c.SetDeferFlush(true);
            c.SetDeferInternalKeys(true);
            if (blocks) {
                // std::min cuts the last block to the rows that are left: with 100 rows the second
                // call would pass 36.
                for (int i = 0; i < kRows; i += kBlock)
                    c.AppendRecords(records.data() + size * static_cast<size_t>(i), std::min(kBlock, kRows - i));
            } else {
                for (int i = 0; i < kRows; ++i)
                    c.AppendRecord(records.data() + size * static_cast<size_t>(i), /*reposition=*/false);
            }
            // Deferral ends before the close and while the clock runs, so work caused by either
            // call counts towards the fill.
            c.SetDeferInternalKeys(false);
            c.Close();
        }
        state.PauseTiming();
        engine.Delete("FILL");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteFill(benchmark::State& state) {
    sqlite3* db = nullptr;
    const std::string path = ScratchDir() + "/fill.sqlite";
    // Google Benchmark may call this function several times while it settles the iteration count;
    // each call starts with a new database file.
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &db);
    bench::Exec(db, "PRAGMA synchronous=OFF");
    bench::Exec(db, "PRAGMA journal_mode=MEMORY");
    for (auto _ : state) {
        state.PauseTiming();
        bench::Exec(db, "DROP TABLE IF EXISTS fill");
        bench::Exec(db,
                    "CREATE TABLE fill(id CHAR(12), pid CHAR(12), name VARCHAR(40), art VARCHAR(20), menge FLOAT, "
                    "nr INTEGER, aktiv BOOLEAN)");
        state.ResumeTiming();
        sqlite3_stmt* insert = nullptr;
        // Prepared inside the loop because the table is dropped and created anew per iteration;
        // preparing and finalizing are part of the measured time.
        sqlite3_prepare_v2(db, "INSERT INTO fill VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
        bench::Exec(db, "BEGIN");
        for (const TRow& r : Rows()) {
            // SQLITE_STATIC spares SQLite a copy of the text. This holds because the strings
            // belong to the static rows, which are not changed and outlive the statement.
            sqlite3_bind_text(insert, 1, r.Id.c_str(), static_cast<int>(r.Id.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, r.Parent.c_str(), static_cast<int>(r.Parent.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, r.Name.c_str(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, r.Kind.c_str(), static_cast<int>(r.Kind.size()), SQLITE_STATIC);
            sqlite3_bind_double(insert, 5, r.Amount);
            sqlite3_bind_int(insert, 6, r.Number);
            sqlite3_bind_int(insert, 7, r.Flag ? 1 : 0);
            sqlite3_step(insert);
            // A stepped statement must be reset before new values can be bound. Old bindings
            // survive the reset, but all seven are set again for the next row.
            sqlite3_reset(insert);
        }
        bench::Exec(db, "COMMIT");
        sqlite3_finalize(insert);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

// UseRealTime bases the rates on wall-clock time and appends "/real_time" to the benchmark names;
// main looks the results up under these full names, so both places must change together.
BENCHMARK_CAPTURE(KorundFill, Records, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(KorundFill, Blocks, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SqliteFill)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFilling a temporary result beside SQLite (ratio > 1: the engine is faster)\n");
    reporter.PrintRatio("fill, record by record", "KorundFill/Records/real_time", "SqliteFill/real_time", "rows/s", 36);
    reporter.PrintRatio("fill, blocks of 64", "KorundFill/Blocks/real_time", "SqliteFill/real_time", "rows/s", 36);
    std::error_code ec;
    // With the error code passed in, a failed removal does not throw and the exit code stays 0.
    std::filesystem::remove_all(ScratchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
