// Setting a filter on a table cursor beside SQLite's count(*) ... WHERE on
// the same rows: 10^6 records of a table with two integer fields holding the
// same values 0..99 in random order, one with an index and one without. A
// filter "field < n" for n = 1, 50 and 95 selects 1 %, 50 % and 95 % of the
// records; each run adds the filter, activates it (the visible record set is
// computed, through the index or by reading every record) and asks the
// record count, then drops it. SQLite runs the same condition with and
// without an index on the field. Neither flushes to disk. Beside them a
// TEXTSEARCH filter for one word (in about 3 % of 10^5 records) and one for
// a word's beginning (11 of 100 words) on a string field of the text index
// and on an equal field outside it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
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

constexpr int kRows = 1000000;
constexpr int kShares[] = {1, 50, 95};

std::string ScratchDir() {
    static const std::string dir = bench::NewScratchDir("korund-filter-bench");
    return dir;
}

const std::vector<int32_t>& Values() {
    static std::vector<int32_t> values = [] {
        std::vector<int32_t> v(kRows);
        std::mt19937 rng(11);
        for (int32_t& x : v) x = static_cast<int32_t>(rng() % 100);
        return v;
    }();
    return values;
}

// ID auto-increment, INDEXED (with an index) and PLAIN (without), equal.
struct Engine : bench::TBenchEngine {
    Engine() : TBenchEngine(ScratchDir()) {
        TTableDefinition def;
        TFieldDesc id = bench::Field("ID", ftInteger);
        id.SubType = fstAutoInc;
        def.Fields = {id, bench::Field("INDEXED", ftInteger), bench::Field("PLAIN", ftInteger)};
        def.Secondaries = {bench::Index("ByIndexed", 2)};
        CreateTable("FSET", def);
        TDataCursor c(db);
        c.SetTableName("FSET");
        c.Open();
        db->StartTransaction();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        for (int32_t v : Values()) {
            c.InitRecord(rec.data());
            c.PutFieldInt(2, rec.data(), v);
            c.PutFieldInt(3, rec.data(), v);
            c.AppendRecord(rec.data(), /*reposition=*/false);
        }
        db->Commit(/*end=*/true, /*forceOSFlush=*/false);
    }
};

constexpr int kTextRows = 100000;

// Three of 100 words per record.
const std::vector<std::string>& Texts() {
    static std::vector<std::string> texts = [] {
        std::vector<std::string> t(kTextRows);
        std::mt19937 rng(13);
        for (std::string& s : t)
            for (int w = 0; w < 3; ++w) s += std::string(w ? " " : "") + "wort" + std::to_string(rng() % 100);
        return t;
    }();
    return texts;
}

// ID auto-increment, TITEL (in the text index) and PLAIN (not), equal.
void CreateTextTable(TDataDirectory* db) {
    TTableDefinition def;
    TFieldDesc id = bench::Field("ID", ftInteger);
    id.SubType = fstAutoInc;
    def.Fields = {id, bench::Field("TITEL", ftString, 40), bench::Field("PLAIN", ftString, 40)};
    def.TextIndex.FieldNumbers[0] = 2;
    {
        TDataCursor c(db);
        c.SetTableName("TSET");
        c.SetExclusive(true);
        c.CreateTable(def);
    }
    TDataCursor c(db);
    c.SetTableName("TSET");
    c.Open();
    db->StartTransaction();
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    for (const std::string& text : Texts()) {
        c.InitRecord(rec.data());
        c.PutFieldString(2, rec.data(), text);
        c.PutFieldString(3, rec.data(), text);
        c.AppendRecord(rec.data(), /*reposition=*/false);
    }
    db->Commit(/*end=*/true, /*forceOSFlush=*/false);
}

Engine& Shared() {
    static Engine engine;
    return engine;
}

// Adds, activates and drops the filter on the table, asking the record
// count each time.
void RunSetFilter(benchmark::State& state, const char* table, const std::string& text, int rows) {
    TDataCursor c(Shared().db);
    c.SetTableName(table);
    c.Open();
    int32_t count = 0;
    for (auto _ : state) {
        TFilter* f = c.AddFilter(nullptr, text, false, false, false, false, false);
        c.ActivateFilter(f);
        count = c.GetRecordCount();
        c.DropFilter(f);
    }
    state.counters["selected"] = count;
    state.SetItemsProcessed(state.iterations() * rows);
}

void KorundSetFilter(benchmark::State& state, const char* field) {
    RunSetFilter(state, "FSET", std::string(field) + " < " + std::to_string(state.range(0)), kRows);
}

void KorundTextFilter(benchmark::State& state, const char* field, const char* search) {
    static const bool created = (CreateTextTable(Shared().db), true);
    (void)created;
    RunSetFilter(state, "TSET", std::string("TEXTSEARCH('") + search + "' IN " + field + ")", kTextRows);
}

struct Sqlite {
    Sqlite() {
        const std::string path = ScratchDir() + "/filter.sqlite";
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &db);
        bench::Exec(db, "PRAGMA synchronous=OFF");
        bench::Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, indexed INTEGER, plain INTEGER);"
                        "CREATE INDEX byindexed ON t(indexed);");
        bench::Exec(db, "BEGIN");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(indexed, plain) VALUES(?, ?)", -1, &st, nullptr);
        for (int32_t v : Values()) {
            sqlite3_bind_int(st, 1, v);
            sqlite3_bind_int(st, 2, v);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        bench::Exec(db, "COMMIT");
    }
    ~Sqlite() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

Sqlite& SharedSqlite() {
    static Sqlite s;
    return s;
}

void SqliteCount(benchmark::State& state, const char* field) {
    Sqlite& s = SharedSqlite();
    const std::string sql = std::string("SELECT count(*) FROM t WHERE ") + field + " < " + std::to_string(state.range(0));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s.db, sql.c_str(), -1, &st, nullptr);
    int64_t count = 0;
    for (auto _ : state) {
        if (sqlite3_step(st) == SQLITE_ROW) count = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.counters["selected"] = static_cast<double>(count);
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK_CAPTURE(KorundSetFilter, Index, "INDEXED")->Arg(1)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteCount, Index, "indexed")->Arg(1)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundSetFilter, Scan, "PLAIN")->Arg(1)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteCount, Scan, "plain")->Arg(1)->Arg(50)->Arg(95)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundTextFilter, TextIndex, "TITEL", "wort7")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundTextFilter, TextScan, "PLAIN", "wort7")->Unit(benchmark::kMillisecond);
// The words beginning with "wort7" (11 of the 100).
BENCHMARK_CAPTURE(KorundTextFilter, PrefixIndex, "TITEL", "wort7*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundTextFilter, PrefixScan, "PLAIN", "wort7*")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSetting a filter on 10^6 records beside SQLite count(*) ... WHERE (ratio > 1: the cursor is faster)\n");
    for (const char* route : {"Index", "Scan"}) {
        for (int share : kShares) {
            const std::string suffix = std::string("/") + route + "/" + std::to_string(share);
            const double ours = reporter.Rate("KorundSetFilter" + suffix), peer = reporter.Rate("SqliteCount" + suffix);
            if (ours <= 0 || peer <= 0) continue;
            std::printf("%-6s %3d %%  %12.0f records/s vs SQLite %12.0f records/s: ratio %.3f\n", route, share, ours,
                        peer, ours / peer);
        }
    }
    for (const char* search : {"Text", "Prefix"}) {
        const double textIndex = reporter.Rate(std::string("KorundTextFilter/") + search + "Index"),
                     textScan = reporter.Rate(std::string("KorundTextFilter/") + search + "Scan");
        if (textIndex > 0 && textScan > 0)
            std::printf("TEXTSEARCH %s on 10^5 records: text index %12.0f records/s vs scan %12.0f records/s: "
                        "ratio %.3f\n",
                        search[0] == 'T' ? "of a word  " : "of a prefix", textIndex, textScan, textIndex / textScan);
    }
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
