// Filters over the 10^6 records of a real table: set on a table cursor as
// filters (the record set built by a scan, the visible records counted),
// and read through the cursor (navigation in natural order and evaluation of
// every record by the tree evaluator and by the compiled form); a
// comparison, a LIKE prefix and an arithmetic filter, beside SQLite's
// SELECT count(*) ... WHERE on a table of the same rows in a database file,
// in the same run.
// A plain scan without a filter shows what navigation alone costs; the
// compiled form also runs over the record slots read by number from the
// table's record cache, as a filter's scan reads them. The ratios are
// printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/common/catalogue.h"
#include "bench/common/sqlite_peer.h"
#include "bench/common/stock.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/expcheck.h"
#include "engine/cursor/expcompiled.h"
#include "engine/cursor/expparser.h"
#include "engine/cursor/filterprep.h"
#include "engine/cursor/recordcolumns.h"
#include "engine/storage/engine.h"
#include "engine/storage/errors.h"
#include "engine/storage/usepin.h"

using namespace korund;

namespace {

constexpr int kRows = 1000000;

using Filter = bench::StockFilter;

std::string ScratchDir() {
    static const std::string dir = bench::NewScratchDir("korund-filter-bench");
    return dir;
}

// The same rows on both sides: a name of 3 to 12 letters of "abcd", a
// quantity up to 10^6 and a price of a third of it.
struct Tables {
    TDataSession* session = nullptr;
    TDataDirectory* db = nullptr;
    sqlite3* peer = nullptr;

    Tables() {
        InitializeEngine();
        session = GetEngineSession();
        session->SetPrivateDir(ScratchDir());
        db = OpenDirectory(*session, "BENCH", ScratchDir());
        {
            TDataCursor c(db);
            c.SetTableName("STOCK");
            c.SetExclusive(true);
            TTableDefinition def;
            def.Fields = {bench::Field("Name", ftString, 20), bench::Field("Qty", ftInteger), bench::Field("Price", ftFloat)};
            c.CreateTable(def);
        }
        const std::string path = ScratchDir() + "/stock.sqlite";
        sqlite3_open(path.c_str(), &peer);
        bench::Exec(peer, "PRAGMA synchronous=OFF");
        bench::Exec(peer, "PRAGMA cache_size=-400000");
        sqlite3_stmt* ins = bench::CreateStockTable(peer);
        TDataCursor c(db);
        c.SetTableName("STOCK");
        c.Open();
        std::vector<uint8_t> rec = c.NewRecordBuffer();
        db->StartTransaction();
        bench::Exec(peer, "BEGIN");
        bench::MakeStockRows(kRows, [&](int, const std::string& name, int q, double price) {
            c.InitRecord(rec.data());
            c.PutFieldString(1, rec.data(), name);
            c.PutFieldInt(2, rec.data(), q);
            c.PutField(3, rec.data(), &price);
            c.AppendRecord(rec.data(), /*reposition=*/false);
            bench::InsertStockRow(ins, name, q, price);
        });
        db->Commit(/*end=*/true, /*forceOSFlush=*/false);
        bench::Exec(peer, "COMMIT");
        sqlite3_finalize(ins);
    }
};

Tables& Shared() {
    static Tables* tables = new Tables();
    return *tables;
}

// A cursor on the table and the columns of its records.
struct Scan {
    TDataCursor Cursor;
    TRecordColumns Columns;
    std::vector<uint8_t> Record;

    explicit Scan(TDataDirectory* db) : Cursor(db) {
        Cursor.SetTableName("STOCK");
        Cursor.Open();
        Cursor.SelectIndex(NaturalOrderIndex);
        std::vector<TFieldDesc> fields;
        for (int n = 1; n <= Cursor.FieldCount(); ++n) fields.push_back(Cursor.FieldDescriptor(n));
        Columns = TRecordColumns(fields, "STOCK");
        Record = Cursor.NewRecordBuffer();
    }

    // Parsed, checked and prepared as a cursor filter is.
    TExpTokenPtr Prepared(const char* text) {
        TExpressionParser parser;
        parser.ErrorCode = KORUND_INVALIDFILTER;
        parser.Location = "filter expression";
        parser.SetText(text);
        parser.NextToken();
        TExpTokenPtr tree = parser.ParseExpression(FilterParseFlags);
        CheckExpressionTypes(KORUND_INVALIDFILTER, "", "STOCK", true, true, Columns.Resolver(), nullptr, nullptr,
                             *tree, "filter expression");
        return PrepareFilterExpression(*tree, &Columns, &TRecordColumns::ColumnCallback, false, false, 0, 0);
    }

    // Every record in natural order; the count of those test accepts.
    template <class Test>
    int64_t Count(Test&& test) {
        int64_t n = 0;
        Cursor.SetToBegin();
        while (Cursor.GetNextRecord(Record.data()) == 0) n += test(Record.data()) ? 1 : 0;
        return n;
    }

    // Every record slot by number from the table's record cache, inside the
    // cursor's read bracket, as a filter's scan reads them.
    template <class Test>
    int64_t CountBySlot(Test&& test) {
        int64_t n = 0;
        TDataCursor::TReadBracket read(Cursor);
        TDataTable& table = *Cursor.Table();
        const int32_t slots = table.SlotCount();
        for (int32_t i = 1; i <= slots; ++i) {
            TRecord* raw = nullptr;
            if (!table.ReadRecord(&Cursor, i, raw)) break;
            TUsePtr<TRecord> record(raw);
            if (!record->IsDeleted()) n += test(record->GetBuffer()) ? 1 : 0;
        }
        return n;
    }
};

void Report(benchmark::State& state, int64_t matches) {
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["matches"] = static_cast<double>(matches);
}

void KorundScanOnly(benchmark::State& state) {
    Scan scan(Shared().db);
    int64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(n = scan.Count([](const uint8_t*) { return true; }));
    Report(state, n);
}

void KorundTree(benchmark::State& state, const Filter* f) {
    Scan scan(Shared().db);
    TExpTokenPtr tree = scan.Prepared(f->engine);
    int64_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(n = scan.Count([&](const uint8_t* record) {
            return EvaluateExpression(*tree, record, &scan.Columns, 0, 0, &TRecordColumns::ColumnCallback)
                       ->Get<uint16_t>() != 0;
        }));
    Report(state, n);
}

void KorundCompiled(benchmark::State& state, const Filter* f) {
    Scan scan(Shared().db);
    TExpTokenPtr tree = scan.Prepared(f->engine);
    TCompiledExpression program(*tree, CompiledColumnsOf(scan.Columns), 0, 0);
    int64_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(n = scan.Count([&](const uint8_t* record) { return program.Test(record); }));
    Report(state, n);
}

void KorundCompiledBySlot(benchmark::State& state, const Filter* f) {
    Scan scan(Shared().db);
    TExpTokenPtr tree = scan.Prepared(f->engine);
    TCompiledExpression program(*tree, CompiledColumnsOf(scan.Columns), 0, 0);
    int64_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(n = scan.CountBySlot([&](const uint8_t* record) { return program.Test(record); }));
    Report(state, n);
}

// The filter set on the cursor (parsed, checked, prepared, optimised) and
// activated, which builds its record set by a scan of the table (no index
// serves), and the count of the records it shows.
void KorundFilter(benchmark::State& state, const Filter* f) {
    Scan scan(Shared().db);
    int64_t n = 0;
    for (auto _ : state) {
        TFilter* filter = scan.Cursor.AddFilter(nullptr, f->engine, false, false, false, false, false);
        scan.Cursor.ActivateFilter(filter);
        benchmark::DoNotOptimize(n = scan.Cursor.GetRecordCount());
        scan.Cursor.DropFilter(filter);
    }
    Report(state, n);
}

void SqliteCount(benchmark::State& state, const Filter* f) {
    sqlite3* peer = Shared().peer;
    const std::string sql = std::string("SELECT count(*) FROM Stock WHERE ") + f->sqlite;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(peer, sql.c_str(), -1, &st, nullptr);
    int64_t n = 0;
    for (auto _ : state) {
        if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(st);
    Report(state, n);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("KorundScanOnly", KorundScanOnly)->Unit(benchmark::kMillisecond);
    for (const Filter& f : bench::StockFilters) {
        const std::string name = f.name;
        benchmark::RegisterBenchmark(("KorundTree/" + name).c_str(), KorundTree, &f)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("KorundCompiled/" + name).c_str(), KorundCompiled, &f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("KorundCompiledBySlot/" + name).c_str(), KorundCompiledBySlot, &f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("KorundFilter/" + name).c_str(), KorundFilter, &f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Sqlite/" + name).c_str(), SqliteCount, &f)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFilters through a table cursor beside SQLite's count(*) ... WHERE (ratio > 1: faster)\n");
    for (const Filter& f : bench::StockFilters) {
        const double peer = reporter.Rate(std::string("Sqlite/") + f.name);
        if (peer <= 0) continue;
        for (const char* form : {"KorundFilter/", "KorundTree/", "KorundCompiled/", "KorundCompiledBySlot/"}) {
            const double ours = reporter.Rate(form + std::string(f.name));
            if (ours > 0)
                std::printf("  %-11s %-22s %12.0f rows/s  sqlite %12.0f rows/s  ratio %.2f\n", f.name, form, ours,
                            peer, ours / peer);
        }
    }
    const double scan = reporter.Rate("KorundScanOnly");
    if (scan > 0) std::printf("  cursor navigation alone %12.0f rows/s\n", scan);
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
