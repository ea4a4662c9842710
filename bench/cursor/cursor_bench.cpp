// The table cursor beside SQLite on the same rows: a catalogue-like table
// of 12-character ids (the primary key), an order number, a short and a
// long text, with secondary indexes on the order number and the short
// text. Measured: a bulk append inside a transaction, a full scan in natural
// order and in the order of the primary index, and random lookups by id.
// SQLite gets the same schema (a rowid table with the id as its primary key
// and the two indexes) and does the same work. Neither flushes to disk.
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

#include "bench/common/sqlite_peer.h"
#include "engine/cursor/datacursor.h"
#include "engine/storage/engine.h"

using namespace korund;

namespace {

constexpr int kRows = 20000;
constexpr int kLookups = 20000;

std::string ScratchDir() {
    static const std::string dir = bench::NewScratchDir("korund-cursor-bench");
    return dir;
}

struct Row {
    std::string id, shortText, longText;
    int32_t ordnr;
};

const std::vector<Row>& Rows() {
    static std::vector<Row> rows = [] {
        std::vector<Row> r;
        std::mt19937 rng(42);
        for (int i = 0; i < kRows; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "9%05u%06d", static_cast<unsigned>(rng() % 100000), i);
            Row row;
            row.id = id;
            row.ordnr = static_cast<int32_t>(rng() % 100000);
            row.shortText = "Massnahme " + std::to_string(rng() % 5000);
            row.longText = "Schutzmassnahme gegen Absturz an Kanten, Oeffnungen und Vertiefungen Nr. " +
                           std::to_string(i);
            r.push_back(row);
        }
        return r;
    }();
    return rows;
}

TFieldDesc Field(const std::string& name, uint8_t type, uint8_t size = 0) {
    TFieldDesc f;
    f.Name = name;
    f.FieldType = type;
    f.Size = size;
    return f;
}

TTableDefinition Definition() {
    TTableDefinition def;
    def.Fields = {Field("ID", ftString, 12), Field("OZ", ftInteger), Field("KURZ", ftString, 40),
                  Field("LANG", ftString, 200)};
    def.Primary.FieldNumbers[0] = 1;
    TIndexDesc byOrder;
    byOrder.Name = "ByOrder";
    byOrder.FieldNumbers[0] = 2;
    TIndexDesc byShort;
    byShort.Name = "ByShort";
    byShort.FieldNumbers[0] = 3;
    byShort.Compression = icFull;
    def.Secondaries = {byOrder, byShort};
    return def;
}

// One engine, one database and one filled table for the reading benchmarks.
struct Engine {
    Engine() {
        InitializeEngine();
        session = GetEngineSession();
        session->SetPrivateDir(ScratchDir());
        db = OpenDirectory(*session, "BENCH", ScratchDir());
    }
    ~Engine() {
        CloseDirectory(*session, db);
        ShutdownEngine();
    }
    void Fill(const std::string& table) {
        {
            TDataCursor c(db);
            c.SetTableName(table);
            c.SetExclusive(true);
            if (db->TableExists(table, false)) c.DeleteTable();
            c.CreateTable(Definition());
        }
        TDataCursor c(db);
        c.SetTableName(table);
        c.Open();
        db->StartTransaction();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (const Row& row : Rows()) {
            c.InitRecord(rec.data());
            c.PutFieldString(1, rec.data(), row.id);
            c.PutFieldInt(2, rec.data(), row.ordnr);
            c.PutFieldString(3, rec.data(), row.shortText);
            c.PutFieldString(4, rec.data(), row.longText);
            c.AppendRecord(rec.data(), /*reposition=*/false);
        }
        db->Commit(/*end=*/true, /*forceOSFlush=*/false);
    }
    TDataSession* session = nullptr;
    TDataDirectory* db = nullptr;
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
    for (auto _ : state) engine.Fill("APPEND");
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
    }
    ~Sqlite() { sqlite3_close(db); }
    void Fill() {
        sqlite3_exec(db,
                     "DROP TABLE IF EXISTS t; CREATE TABLE t(id TEXT PRIMARY KEY, oz INTEGER, kurz TEXT, lang TEXT);"
                     "CREATE INDEX byorder ON t(oz); CREATE INDEX byshort ON t(kurz);",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &st, nullptr);
        for (const Row& row : Rows()) {
            sqlite3_bind_text(st, 1, row.id.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 2, row.ordnr);
            sqlite3_bind_text(st, 3, row.shortText.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 4, row.longText.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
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
    for (auto _ : state) s.Fill();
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

BENCHMARK(KorundAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteAppend)->Unit(benchmark::kMillisecond);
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
    auto ratio = [&](const char* label, const std::string& ours, const std::string& peer) {
        auto a = reporter.rates.find(ours), b = reporter.rates.find(peer);
        if (a == reporter.rates.end() || b == reporter.rates.end() || b->second <= 0) return;
        std::printf("%-30s %10.0f rows/s vs SQLite %10.0f rows/s: ratio %.2f\n", label, a->second, b->second,
                    a->second / b->second);
    };
    std::printf("\nTable cursor beside SQLite (ratio > 1: the cursor is faster)\n");
    ratio("bulk append in a transaction", "KorundAppend", "SqliteAppend");
    ratio("full scan, natural order", "KorundScan/Natural", "SqliteScan/Natural");
    ratio("full scan, index order", "KorundScan/Index", "SqliteScan/Index");
    ratio("random lookups by id", "KorundLookup", "SqliteLookup");
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
