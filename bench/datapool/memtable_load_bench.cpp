// Loading 200,000 catalogue-like rows (ID, PID, TT, OZ, TEXTDAT) into an
// in-memory table with the three indexes of the catalogue ("ID" primary,
// "OZ" case-insensitive, "PID"), copied from another dataset; beside SQLite
// inserting the same rows into a ":memory:" table in one transaction and
// creating the same three indexes.
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/datapool/ratio.h"
#include "platform/memtable/memtable.h"

namespace {

using namespace platform::db;
using platform::memtable::TMemTable;

// Times two ways of filling an indexed in-memory table from the same generated rows. Rows() builds
// the data once, Source() turns them into the dataset the table load copies from, and the SQLite
// run binds them directly. Both runs create and release their table inside each iteration, so
// set-up and teardown count towards the time. main hands the pair of names to the reporter, which
// can print a ratio only after the runs have filled it.
constexpr int kRows = 200000;

struct Row {
    std::string id, pid, tt, oz, text;
};

std::vector<Row> MakeRows() {
    std::vector<Row> rows;
    rows.reserve(kRows);
    char buf[64];
    uint32_t r = 2004;
    for (int i = 0; i < kRows; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so overflow is well defined here and the fixed
        // start value gives the same rows in every run.
        r = r * 1103515245u + 12345u;
        Row row;
        std::snprintf(buf, sizeof buf, "9000%02d%06d", i % 4, i + 1);
        row.id = buf;
        // About two rows share a PID, while the ID stays unique because it contains i + 1. For i =
        // 9 the ID is 900001000010 and the PID 900001000002 (9 % 4 = 1, 9 / 7 + 1 = 2). Both fill
        // the field's 12 characters exactly.
        std::snprintf(buf, sizeof buf, "9000%02d%06d", i % 4, i / 7 + 1);
        row.pid = buf;
        row.tt = std::string(1, "DGTEL"[i % 5]);
        // Two digits, four groups of three and a letter make 15 characters, the width of OZ; the
        // remainders by 997 keep each group within three digits.
        std::snprintf(buf, sizeof buf, "%02u%03u%03u%03u%03u%c", 1 + r % 9, r % 997, (r >> 8) % 997, (r >> 16) % 997,
                      i % 997, 'a' + static_cast<char>(r % 26));
        row.oz = buf;
        row.text = "Absturzsicherung an Dachkanten, Arbeitsplatz " + std::to_string(r % 100000);
        rows.push_back(std::move(row));
    }
    return rows;
}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = MakeRows();
    return rows;
}

TMemTable& Source() {
    static TMemTable* source = [] {
        auto* t = new TMemTable;
        t->FieldDefs().Add("ID", TFieldType::ftString, 12);
        t->FieldDefs().Add("PID", TFieldType::ftString, 12);
        t->FieldDefs().Add("TT", TFieldType::ftString, 1);
        t->FieldDefs().Add("OZ", TFieldType::ftString, 15);
        t->FieldDefs().Add("TEXTDAT", TFieldType::ftString, 215);
        t->Open();
        t->DisableControls();
        for (const Row& r : Rows()) {
            t->Append();
            t->Fields(0).SetAsString(r.id);
            t->Fields(1).SetAsString(r.pid);
            t->Fields(2).SetAsString(r.tt);
            t->Fields(3).SetAsString(r.oz);
            t->Fields(4).SetAsString(r.text);
            t->Post();
        }
        t->EnableControls();
        return t;
    }();
    return *source;
}

void BM_MemTableLoad(benchmark::State& state) {
    TMemTable& source = Source();
    for (auto _ : state) {
        TMemTable table;
        table.AddIndex("ID", "ID", ixPrimary);
        table.AddIndex("OZ", "OZ", ixCaseInsensitive);
        table.AddIndex("PID", "PID", 0);
        // The table has no field definitions of its own; the structure flag brings them from the
        // source along with the rows.
        table.LoadFromDataSet(source, platform::memtable::mtcpoStructure | platform::memtable::mtcpoData);
        table.SetIndexName("OZ");
        benchmark::DoNotOptimize(table.RecordCount());
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_SqliteMemoryLoad(benchmark::State& state) {
    const std::vector<Row>& rows = Rows();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db,
                     "create table GK (ID char(12), PID char(12), TT char(1), OZ char(15), TEXTDAT char(215));"
                     "begin;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "insert into GK values (?, ?, ?, ?, ?)", -1, &insert, nullptr);
        for (const Row& r : rows) {
            // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. That holds
            // because the strings belong to the static vector behind Rows(), which outlives the
            // statement and is not changed.
            sqlite3_bind_text(insert, 1, r.id.c_str(), static_cast<int>(r.id.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, r.pid.c_str(), static_cast<int>(r.pid.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, r.tt.c_str(), static_cast<int>(r.tt.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, r.oz.c_str(), static_cast<int>(r.oz.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, r.text.c_str(), static_cast<int>(r.text.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        // The statement must be finalized before sqlite3_close, which otherwise refuses with
        // SQLITE_BUSY and leaves the database open.
        sqlite3_finalize(insert);
        // The indexes are built over the filled table, so the inserts do not have to maintain them
        // row by row.
        sqlite3_exec(db,
                     "commit;"
                     "create unique index GK_ID on GK (ID);"
                     "create index GK_OZ on GK (OZ collate nocase);"
                     "create index GK_PID on GK (PID);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// Both runs need the same unit: the reporter stores times already scaled to it and divides them
// without converting.
BENCHMARK(BM_MemTableLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteMemoryLoad)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names must match the registered ones exactly, since PrintRatios skips a pair when either
    // name has no recorded time.
    RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{{"BM_MemTableLoad", "BM_SqliteMemoryLoad"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
