// Records written and read per second through the data file, beside SQLite
// doing the same work (an insert into and a full scan of a table of the same
// columns, the id an INTEGER PRIMARY KEY as ours is the header's counter).
// The write keeps the changes cached and writes them at the end, as an
// exclusive table does (SQLite: one transaction in exclusive locking mode).
// A shared table with its locks is measured through the open table beside
// SQLite's autocommit (bench/tables). Neither flushes to disk.
//
// The scan of 10^6 records is also run at the cache sizes 16 KB, 160 KB,
// 1.6 MB and 16 MB (the record count limit raised so that the size rules),
// from an empty cache (cold) and after a first scan has filled it (warm):
// the cost per record must not depend on the cache size. The ratios are of
// CPU time per record, beside the 16 KB cache in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/common/sqlite_peer.h"
#include "engine/storage/datafile.h"

using namespace korund;

namespace {

constexpr int kRecords = 100000;

std::string ScratchDir() {
    static const std::string dir = bench::NewScratchDir("korund-bench");
    return dir;
}

std::vector<TFieldDesc> Fields() {
    std::vector<TFieldDesc> f(3);
    f[0].Name = "ID";
    f[0].FieldType = ftInteger;
    f[0].SubType = fstAutoInc;
    f[1].Name = "NAME";
    f[1].FieldType = ftString;
    f[1].Size = 20;
    f[2].Name = "AMOUNT";
    f[2].FieldType = ftFloat;
    return f;
}

void Name(char* out, int i) { std::snprintf(out, 21, "Name %d", i); }

void KorundWrite(benchmark::State& state) {
    const std::string path = ScratchDir() + "/BENCH.DAT";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        TStandaloneTableOwner owner;
        owner.Exclusive = true;
        TDataFile file(&owner);
        file.SetFileName(path);
        file.CreateHeader(0, 0, 0, 0, false, "", "", 0, Fields());
        file.WriteFieldDescriptors();
        file.WriteHeader(false);
        const uint16_t nameAt = file.FieldDescriptor(2)->NullOffset;
        const uint16_t amountAt = file.FieldDescriptor(3)->NullOffset;
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i) {
            TRecord* r = nullptr;
            file.AllocRecord(nullptr, r);
            r->Initialize(true);
            uint8_t* b = r->GetBuffer();
            b[nameAt] = 1;
            Name(reinterpret_cast<char*>(b + nameAt + 1), i);
            b[amountAt] = 1;
            double amount = i * 0.25;
            std::memcpy(b + amountAt + 1, &amount, 8);
            r->SetDirty(true);
            file.ReleaseRecord(r);
        }
        file.WriteDirtyRecords();
        file.WriteHeader(false);
        file.Close();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// A data file of `count` records (built once per name).
void BuildReadFile(const std::string& path, int count) {
    static std::map<std::string, int> built;
    if (built[path] == count) return;
    {
        std::filesystem::remove(path);
        TStandaloneTableOwner owner;
        TDataFile file(&owner);
        file.SetFileName(path);
        file.CreateHeader(0, 0, 0, 0, false, "", "", 0, Fields());
        for (int i = 0; i < count; ++i) {
            TRecord* r = nullptr;
            file.AllocRecord(nullptr, r);
            r->Initialize(true);
            uint8_t* b = r->GetBuffer();
            b[9] = 1;
            Name(reinterpret_cast<char*>(b + 10), i);
            r->SetDirty(true);
            file.ReleaseRecord(r);
        }
        file.WriteDirtyRecords();
        file.WriteFieldDescriptors();
        file.WriteHeader(false);
        file.Close();
    }
    built[path] = count;
}

void KorundRead(benchmark::State& state) {
    const std::string path = ScratchDir() + "/READ.DAT";
    BuildReadFile(path, kRecords);
    TStandaloneTableOwner owner;
    owner.Exclusive = false;
    TDataFile file(&owner);
    file.SetFileName(path);
    file.Open();
    for (auto _ : state) {
        file.DiscardRecords();
        int64_t sum = 0;
        for (int32_t n = 1; n <= file.SlotCount(); ++n) {
            TRecord* r = nullptr;
            file.ReadRecord(nullptr, n, r);
            sum += r->GetRecordId() + r->GetBuffer()[10];
            file.ReleaseRecord(r);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// A full scan of 10^6 records with a record cache of state.range(0) bytes.
void KorundScanByCacheSize(benchmark::State& state) {
    constexpr int kScanRecords = 1000000;
    const std::string path = ScratchDir() + "/SCAN.DAT";
    BuildReadFile(path, kScanRecords);
    TStandaloneTableOwner owner;
    owner.Exclusive = false;
    owner.Settings.DataCacheSize = static_cast<int32_t>(state.range(0));
    owner.Settings.DataCacheCount = 1 << 24;
    TDataFile file(&owner);
    file.SetFileName(path);
    file.Open();
    auto scan = [&] {
        int64_t sum = 0;
        const int32_t slots = file.SlotCount();
        for (int32_t n = 1; n <= slots; ++n) {
            TRecord* r = nullptr;
            file.ReadRecord(nullptr, n, r);
            sum += r->GetRecordId() + r->GetBuffer()[10];
            file.ReleaseRecord(r);
        }
        benchmark::DoNotOptimize(sum);
    };
    // One scan before the clock runs fills the cache, so that its memory has
    // been used once (a fresh process pays the page faults of a large cache
    // once, with its first fill). Cold: every timed scan starts with an empty
    // cache; emptying it is not timed. Warm: every timed scan meets the
    // records the last one left (the highest numbers; its first records
    // evict the oldest of them).
    const bool warm = state.range(1) != 0;
    scan();
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            file.DiscardRecords();
            file.TrimRecordCache();
            state.ResumeTiming();
        }
        scan();
    }
    state.counters["cached"] = file.CachedRecordCount();
    state.SetItemsProcessed(state.iterations() * kScanRecords);
}

using bench::Exec;

sqlite3* OpenSqlite(const std::string& path, bool exclusive = false) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db, "PRAGMA synchronous=OFF");
    Exec(db, "PRAGMA journal_mode=MEMORY");
    if (exclusive) Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
    return db;
}

void SqliteWrite(benchmark::State& state) {
    const std::string path = ScratchDir() + "/bench.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        sqlite3* db = OpenSqlite(path, /*exclusive=*/true);
        Exec(db, "CREATE TABLE t (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), AMOUNT REAL)");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t (NAME, AMOUNT) VALUES (?, ?)", -1, &st, nullptr);
        state.ResumeTiming();
        Exec(db, "BEGIN");
        char name[32];
        for (int i = 0; i < kRecords; ++i) {
            Name(name, i);
            sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 2, i * 0.25);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        Exec(db, "COMMIT");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void SqliteRead(benchmark::State& state) {
    const std::string path = ScratchDir() + "/read.sqlite";
    std::filesystem::remove(path);
    sqlite3* db = OpenSqlite(path);
    Exec(db, "CREATE TABLE t (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), AMOUNT REAL)");
    Exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t (NAME, AMOUNT) VALUES (?, NULL)", -1, &ins, nullptr);
    char name[32];
    for (int i = 0; i < kRecords; ++i) {
        Name(name, i);
        sqlite3_bind_text(ins, 1, name, -1, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec(db, "COMMIT");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT ID, NAME, AMOUNT FROM t", -1, &st, nullptr);
    for (auto _ : state) {
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int(st, 0) + sqlite3_column_text(st, 1)[0];
        sqlite3_reset(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRecords);
}


}  // namespace

BENCHMARK(KorundWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(KorundRead)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(KorundScanByCacheSize)
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{16384, 163840, 1638400, 16777216}, {0, 1}})
    ->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nData file beside SQLite (ratio > 1: the data file is faster)\n");
    reporter.PrintRatio("write", "KorundWrite", "SqliteWrite", "records/s", 28);
    reporter.PrintRatio("full scan", "KorundRead", "SqliteRead", "records/s", 28);
    std::printf("\nScan of 10^6 records by cache size, beside the 16 KB cache (1: the same speed)\n");
    for (const char* kind : {"0", "1"}) {
        for (const char* size : {"163840", "1638400", "16777216"}) {
            auto a = reporter.rates.find(std::string("KorundScanByCacheSize/") + size + "/" + kind);
            auto b = reporter.rates.find(std::string("KorundScanByCacheSize/16384/") + kind);
            if (a == reporter.rates.end() || b == reporter.rates.end() || b->second <= 0) continue;
            std::printf("%s cache %9s bytes %10.0f records/s vs %10.0f records/s: ratio %.2f\n",
                        kind[0] == '0' ? "cold" : "warm", size, a->second, b->second, a->second / b->second);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
