// Filter expressions evaluated over 10^6 in-memory records: a comparison, a
// LIKE prefix and an arithmetic filter, each parsed, checked and prepared as
// a cursor filter is, run by the tree evaluator and by the compiled form;
// beside SQLite running the same WHERE over an unindexed table of the same
// rows. Heap allocations per record after warm-up are counted and reported;
// the ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/common/stock.h"
#include "engine/cursor/expcheck.h"
#include "engine/cursor/expcompiled.h"
#include "engine/cursor/expparser.h"
#include "engine/cursor/filterprep.h"
#include "engine/cursor/recordcolumns.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"

namespace {

// Counts calls of operator new in the whole program. SQLite is a C library and does not allocate
// through it, so its memory is not included.
std::atomic<long long> Allocations{0};

}  // namespace

// Replaces the global operator new; the default array form calls it too, so vectors and strings as
// well as new[] are counted. malloc may return null for 0 bytes, which would look like a failure,
// so at least 1 byte is requested.
void* operator new(std::size_t n) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace korund;

constexpr int RecordCount = 1000000;

using Filter = bench::StockFilter;

// The same rows twice: as fixed-size records lying one after the other in Records, and as a table
// in an in-memory SQLite database.
struct Data {
    TRecordColumns Columns;
    std::vector<uint8_t> Records;
    size_t RecordSize = 0;
    sqlite3* Db = nullptr;

    Data() {
        std::vector<TFieldDesc> fields = {TRecordColumns::Field("Name", ftString, 20),
                                          TRecordColumns::Field("Qty", ftInteger),
                                          TRecordColumns::Field("Price", ftFloat)};
        // Works on the field list in place, so it has to run before Columns and the record size
        // are taken from that list.
        TRecordColumns::LayoutFields(fields);
        Columns = TRecordColumns(fields, "Stock");
        RecordSize = Columns.RecordSize();
        // Sized once for all records, so the row pointers below are not invalidated by growth. The
        // new bytes start as zero.
        Records.resize(RecordSize * RecordCount);
        sqlite3_open(":memory:", &Db);
        // One transaction around all inserts spares SQLite a commit for each of the 10^6 rows.
        sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = bench::CreateStockTable(Db);
        bench::MakeStockRows(RecordCount, [&](int i, const std::string& name, int q, double price) {
            // Record i starts at i * RecordSize; MeasureFilter uses the same arithmetic to find it
            // again. Fields are numbered from 1, and the value types must fit the field types
            // declared above.
            uint8_t* rec = &Records[static_cast<size_t>(i) * RecordSize];
            Columns.SetString(rec, 1, name);
            Columns.SetValue<int32_t>(rec, 2, q);
            Columns.SetValue<double>(rec, 3, price);
            bench::InsertStockRow(ins, name, q, price);
        });
        sqlite3_finalize(ins);
        sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
    }

    // Parses the text, checks the types against the columns, then prepares the tree. The parser is
    // moved to the first token before ParseExpression is called.
    TExpTokenPtr Prepared(const char* text) {
        TExpressionParser parser;
        parser.ErrorCode = KORUND_INVALIDFILTER;
        parser.Location = "filter expression";
        parser.SetText(text);
        parser.NextToken();
        TExpTokenPtr tree = parser.ParseExpression(FilterParseFlags);
        CheckExpressionTypes(KORUND_INVALIDFILTER, "", "Stock", true, true, Columns.Resolver(), nullptr, nullptr, *tree,
                             "filter expression");
        return PrepareFilterExpression(*tree, &Columns, &TRecordColumns::ColumnCallback, false, false, 0, 0);
    }
};

// The first call builds all rows, so the benchmarks call it before their timed loops. The object
// lives until the process ends.
Data& TheData() {
    static Data* d = new Data();
    return *d;
}

// Keyed by form and filter name, as in "engine " plus the name. main builds the same keys to look
// the values up, so both places must change together.
std::map<std::string, double> SecondsPerRecord;

// Runs the filter over every record (after a warm-up that fills the node
// pool) and keeps the best run's seconds per record under key.
template <class TestRecord>
void MeasureFilter(benchmark::State& state, const std::string& key, TestRecord&& test) {
    Data& d = TheData();
    for (int i = 0; i < 1000; ++i) test(&d.Records[static_cast<size_t>(i) * d.RecordSize]);
    long long matches = 0;
    // Read after the warm-up, so allocations made there are not charged to the records.
    long long allocationsBefore = Allocations.load();
    double best = 1e9;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Reset in each iteration, so matches ends up as the count of one pass, not the sum of
        // all.
        matches = 0;
        for (int i = 0; i < RecordCount; ++i) matches += test(&d.Records[static_cast<size_t>(i) * d.RecordSize]);
        benchmark::DoNotOptimize(matches);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Taken before the counters are filled in, because adding them to their map allocates as well.
    long long allocations = Allocations.load() - allocationsBefore;
    state.SetItemsProcessed(state.iterations() * RecordCount);
    state.counters["matches"] = static_cast<double>(matches);
    // With 2 iterations, 2,000,000 allocations would give 1.0 per record.
    state.counters["allocs_per_record"] =
        static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * RecordCount);
    // The library may call a benchmark several times with growing iteration counts; the last
    // call's value stays. A best pass of 0.05 s gives 5e-8 s per record.
    SecondsPerRecord[key] = best / RecordCount;
}

void BM_Engine(benchmark::State& state, const Filter* f) {
    Data& d = TheData();
    TExpTokenPtr tree = d.Prepared(f->engine);
    MeasureFilter(state, std::string("engine ") + f->name, [&](const uint8_t* record) {
        // The logical result is read as a number and added to matches, so the count relies on true
        // being 1.
        return EvaluateExpression(*tree, record, &d.Columns, 0, 0, &TRecordColumns::ColumnCallback)->Get<uint16_t>();
    });
}

void BM_Compiled(benchmark::State& state, const Filter* f) {
    Data& d = TheData();
    TExpTokenPtr tree = d.Prepared(f->engine);
    // Compiled once before timing, so only running the program is measured. The tree is declared
    // first and therefore outlives it.
    TCompiledExpression program(*tree, CompiledColumnsOf(d.Columns), 0, 0);
    MeasureFilter(state, std::string("compiled ") + f->name,
                  [&](const uint8_t* record) { return program.Test(record) ? 1 : 0; });
}

void BM_Sqlite(benchmark::State& state, const Filter* f) {
    Data& d = TheData();
    std::string sql = std::string("SELECT count(*) FROM Stock WHERE ") + f->sqlite;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(d.Db, sql.c_str(), -1, &st, nullptr);
    long long matches = 0;
    double best = 1e9;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Rewinds the statement so that the next step runs the query again; it was prepared once,
        // outside the timing. count(*) yields a single row, so one step scans the whole table.
        sqlite3_reset(st);
        if (sqlite3_step(st) == SQLITE_ROW) matches = sqlite3_column_int64(st, 0);
        benchmark::DoNotOptimize(matches);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * RecordCount);
    state.counters["matches"] = static_cast<double>(matches);
    SecondsPerRecord[std::string("sqlite ") + f->name] = best / RecordCount;
}

}  // namespace

int main(int argc, char** argv) {
    // The benchmarks keep a pointer to f, so the loop variable must be a reference to the lasting
    // element, not a copy.
    for (const Filter& f : bench::StockFilters) {
        benchmark::RegisterBenchmark((std::string("Engine/") + f.name).c_str(), BM_Engine, &f)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark((std::string("Compiled/") + f.name).c_str(), BM_Compiled, &f)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark((std::string("Sqlite/") + f.name).c_str(), BM_Sqlite, &f)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nRecords per second (best run) and ratio to SQLite (> 1: faster than SQLite):\n");
    for (const Filter& f : bench::StockFilters) {
        auto s = SecondsPerRecord.find(std::string("sqlite ") + f.name);
        // A filter without a SQLite time, for instance after a command-line selection, has nothing
        // to be compared with.
        if (s == SecondsPerRecord.end()) continue;
        for (const char* form : {"engine", "compiled"}) {
            auto e = SecondsPerRecord.find(std::string(form) + " " + f.name);
            if (e == SecondsPerRecord.end()) continue;
            // The stored values are times, so SQLite's goes on top: 1e-7 s against 5e-8 s is
            // 10,000,000/s against 20,000,000/s and a ratio of 2.00.
            std::printf("  %-11s %-8s %12.0f/s  sqlite %12.0f/s  ratio %.2f\n", f.name, form, 1.0 / e->second,
                        1.0 / s->second, s->second / e->second);
        }
    }
    return 0;
}
