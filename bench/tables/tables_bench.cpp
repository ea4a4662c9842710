// Open tables beside SQLite in the same run, printed as ratios (> 1: the
// engine is faster):
//
// - records written per second through a table of KEY integer, NAME
//   string[20], AMOUNT float: shared (every insert takes the write lock and
//   the record lock and writes its slot and headers, as the cursor layer
//   does), exclusive (changes cached, written when the table is closed),
//   each outside and inside a transaction (committed at the end). SQLite:
//   inserts into a table of the same columns, one transaction per insert
//   for the shared case, one for all of them otherwise, in exclusive
//   locking mode for the exclusive table;
// - records read per second in a full scan from a cold cache: a shared
//   table takes its record semaphore for every cache refill (and checks for
//   changes), an exclusive one takes no locks, a transaction holds its data
//   lock; SQLite: SELECT of all columns;
// - the external sort of 10^6 and of 10^7 records by KEY with the default
//   cache settings (runs of 8192 records in ".TMP" files), the sorted rows
//   read back one by one; SQLite: SELECT ... ORDER BY KEY over the same rows,
//   every row stepped through. The cost per record of 10^7 beside 10^6 is
//   printed too (1: it scales), by real time, by the process's CPU time
//   (the real time of a loaded machine also holds the waits for a
//   processor) and by the least CPU time of the sorts of each size (the
//   machine's other work only adds to it; run with repetitions and
//   --benchmark_enable_random_interleaving=true, so that the sorts of the
//   two sizes alternate). The sorted table is a temporary one, as the SQL
//   engine's result tables are.
//
// Neither side flushes to disk (SQLite: synchronous=OFF, journal in memory).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/common/sqlite_peer.h"
#include "engine/storage/datadirectory.h"

using namespace korund;

namespace {

constexpr int kRecords = 50000;
constexpr int kSortSmall = 1000000;
constexpr int kSortLarge = 10000000;

std::string ScratchDir() {
    static const std::string dir = bench::NewScratchDir("korund-tables-bench");
    return dir;
}

TTableDefinition Definition() {
    TTableDefinition def;
    def.Fields.resize(3);
    def.Fields[0].Name = "KEY";
    def.Fields[0].FieldType = ftInteger;
    def.Fields[1].Name = "NAME";
    def.Fields[1].FieldType = ftString;
    def.Fields[1].Size = 20;
    def.Fields[2].Name = "AMOUNT";
    def.Fields[2].FieldType = ftFloat;
    return def;
}

int32_t KeyOf(int i) { return static_cast<int32_t>((static_cast<uint32_t>(i) * 2654435761u) % 1000003u); }
void NameOf(char* out, int i) { std::snprintf(out, 21, "Name %d", i); }

void RemoveTable(const std::string& name) {
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(ScratchDir() + "/" + name + ext);
}

// A database in the scratch folder with a session of its own.
struct Database {
    Database() {
        session.SetPrivateDir(ScratchDir());
        dir = OpenDirectory(session, "BENCH", ScratchDir());
    }
    ~Database() { CloseDirectory(session, dir); }
    TDataTable* Open(const std::string& name, bool exclusive) {
        TDataTable* t = nullptr;
        dir->OpenTable(name, t, false, false, false, false, false, exclusive);
        return t;
    }
    TDataSession session;
    TDataDirectory* dir = nullptr;
};

// An insert as the cursor layer makes it.
void Insert(TDataTable& t, int i) {
    t.LockWrite();
    const int32_t n = t.GetFreeRecordSlot();
    t.LockRecord(n);
    TRecord* r = nullptr;
    t.AllocRecord(nullptr, r);
    r->Initialize(true);
    uint8_t* b = r->GetBuffer();
    const TFieldDesc* k = t.FieldDescriptor(1);
    const TFieldDesc* s = t.FieldDescriptor(2);
    const TFieldDesc* a = t.FieldDescriptor(3);
    b[k->NullOffset] = 1;
    le::PutI32(b + k->NullOffset + 1, KeyOf(i));
    b[s->NullOffset] = 1;
    NameOf(reinterpret_cast<char*>(b + s->NullOffset + 1), i);
    b[a->NullOffset] = 1;
    le::PutF64(b + a->NullOffset + 1, i * 0.25);
    r->SetDirty(true);
    t.ReleaseRecord(r);
    t.IndexFile().IncRecordCount();
    if (t.Exclusive())
        t.TouchHeaders(/*data=*/true, /*index=*/true, /*blob=*/false);
    else
        t.FlushBuffers(/*trim=*/false, /*forceDataHeader=*/false, /*forceIndexHeader=*/false, /*forceBlobHeader=*/false,
                       /*forceOSFlush=*/false);
    t.UnlockRecord(n);
    t.UnlockRecordSemaphore();
    t.UnlockWrite();
}

void CreateEmpty(Database& db, const std::string& name) {
    RemoveTable(name);
    TDataTable* t = nullptr;
    db.dir->CreateTable(name, t, false, false, Definition());
    db.dir->CloseTable(t, false, false, false);
}

void EngineWrite(benchmark::State& state, bool exclusive, bool transaction) {
    for (auto _ : state) {
        state.PauseTiming();
        Database db;
        CreateEmpty(db, "W");
        state.ResumeTiming();
        TDataTable* t = db.Open("W", exclusive);
        if (transaction) db.dir->StartTransaction();
        for (int i = 0; i < kRecords; ++i) Insert(*t, i);
        if (transaction) db.dir->Commit(true, false);
        db.dir->CloseTable(t, false, false, false);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The cursor's side of a cache refill: take the record semaphore.
class ScanCursor : public ICursorHook {
public:
    explicit ScanCursor(TDataTable& t) : t_(t) {}
    bool LockRecordSemaphore() override { return t_.LockRecordSemaphore(); }
    int32_t CountConsecutiveRecords(int, int32_t limit) override { return limit; }

private:
    TDataTable& t_;
};

void BuildReadTable() {
    static bool built = false;
    if (built) return;
    Database db;
    CreateEmpty(db, "R");
    TDataTable* t = db.Open("R", true);
    for (int i = 0; i < kRecords; ++i) Insert(*t, i);
    db.dir->CloseTable(t, false, false, false);
    built = true;
}

void EngineRead(benchmark::State& state, bool exclusive, bool transaction) {
    BuildReadTable();
    Database db;
    TDataTable* t = db.Open("R", exclusive);
    ScanCursor cursor(*t);
    const uint16_t keyAt = t->FieldDescriptor(1)->NullOffset + 1;
    const uint16_t nameAt = t->FieldDescriptor(2)->NullOffset + 1;
    for (auto _ : state) {
        state.PauseTiming();
        t->DiscardBuffers(/*trim=*/true, /*rereadHeaders=*/false);
        state.ResumeTiming();
        if (transaction) db.dir->StartTransaction();
        int64_t sum = 0;
        const int32_t slots = t->SlotCount();
        for (int32_t n = 1; n <= slots; ++n) {
            TRecord* r = nullptr;
            while (!t->ReadRecord(&cursor, n, r, 1, true, true)) {
            }
            const uint8_t* b = r->GetBuffer();
            sum += le::I32(b + keyAt) + b[nameAt];
            t->ReleaseRecord(r);
            t->UnlockRecordSemaphore();
        }
        if (transaction) db.dir->Commit(true, false);
        benchmark::DoNotOptimize(sum);
    }
    db.dir->CloseTable(t, false, false, false);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// ---- SQLite ----

using bench::Exec;

sqlite3* OpenSqlite(const std::string& path, bool exclusive) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db, "PRAGMA synchronous=OFF");
    Exec(db, "PRAGMA journal_mode=MEMORY");
    if (exclusive) Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
    return db;
}

void SqliteInsertAll(sqlite3* db, int count, bool oneTransaction) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t (KEY, NAME, AMOUNT) VALUES (?, ?, ?)", -1, &st, nullptr);
    if (oneTransaction) Exec(db, "BEGIN");
    char name[32];
    for (int i = 0; i < count; ++i) {
        NameOf(name, i);
        sqlite3_bind_int(st, 1, KeyOf(i));
        sqlite3_bind_text(st, 2, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 3, i * 0.25);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    if (oneTransaction) Exec(db, "COMMIT");
    sqlite3_finalize(st);
}

void SqliteWrite(benchmark::State& state, bool exclusive, bool transaction) {
    const std::string path = ScratchDir() + "/write.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        sqlite3* db = OpenSqlite(path, exclusive);
        Exec(db, "CREATE TABLE t (KEY INTEGER, NAME VARCHAR(20), AMOUNT REAL)");
        state.ResumeTiming();
        // A shared table outside a transaction writes every insert.
        SqliteInsertAll(db, kRecords, exclusive || transaction);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void SqliteRead(benchmark::State& state, bool exclusive, bool transaction) {
    const std::string path = ScratchDir() + "/read.sqlite";
    static bool built = false;
    if (!built) {
        std::filesystem::remove(path);
        sqlite3* db = OpenSqlite(path, false);
        Exec(db, "CREATE TABLE t (KEY INTEGER, NAME VARCHAR(20), AMOUNT REAL)");
        SqliteInsertAll(db, kRecords, true);
        sqlite3_close(db);
        built = true;
    }
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = OpenSqlite(path, exclusive);  // a cold cache
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT KEY, NAME, AMOUNT FROM t", -1, &st, nullptr);
        state.ResumeTiming();
        if (transaction) Exec(db, "BEGIN");
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int(st, 0) + sqlite3_column_text(st, 1)[0];
        sqlite3_finalize(st);
        if (transaction) Exec(db, "COMMIT");
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// ---- Sorting 10^6 records ----

// The source table of `count` records ("S" + count).
std::string BuildSortSource(int count) {
    const std::string name = "S" + std::to_string(count);
    static std::map<int, bool> built;
    if (built[count]) return name;
    Database db;
    CreateEmpty(db, name);
    TDataTable* t = db.Open(name, true);
    for (int i = 0; i < count; ++i) Insert(*t, i);
    db.dir->CloseTable(t, false, false, false);
    built[count] = true;
    return name;
}

// The process's CPU time in seconds.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void EngineSort(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string source = BuildSortSource(count);
    TSortResult last;
    double cpu = 0;
    double leastCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RemoveTable("SW");
        std::filesystem::copy_file(ScratchDir() + "/" + source + ".DAT", ScratchDir() + "/SW.DAT");
        std::filesystem::copy_file(ScratchDir() + "/" + source + ".IDX", ScratchDir() + "/SW.IDX");
        // A temporary table, as the SQL engine's result tables that it sorts
        // are (no rollback journal); deleted with its close.
        Database db;
        TDataTable* t = nullptr;
        db.dir->OpenTable("SW", t, false, false, /*temporary=*/true, false, false, /*exclusive=*/true);
        // The copy's dirty pages go to disk before the clock runs, so that
        // their write-back does not fall into the sort.
        ::sync();
        TSortSpec spec;
        spec.Fields = {t->DataFile().GetFieldDescriptor(1)};
        const uint16_t keyAt = t->FieldDescriptor(1)->NullOffset + 1;
        state.ResumeTiming();
        const double cpuStart = ProcessCpuSeconds();
        last = t->SortRecords(spec);
        // The sorted rows read back in order.
        int64_t sum = 0;
        const int32_t slots = t->SlotCount();
        for (int32_t n = 1; n <= slots; ++n) {
            TRecord* r = nullptr;
            t->ReadRecord(nullptr, n, r);
            sum += le::I32(r->GetBuffer() + keyAt);
            t->ReleaseRecord(r);
        }
        benchmark::DoNotOptimize(sum);
        const double spent = ProcessCpuSeconds() - cpuStart;
        cpu += spent;
        if (leastCpu == 0 || spent < leastCpu) leastCpu = spent;
        state.PauseTiming();
        db.dir->CloseTable(t, false, false, false);
        state.ResumeTiming();
    }
    state.counters["runs"] = last.Runs;
    // On a machine shared with other work the real time also holds the time
    // the process waited for a processor: the CPU time per record shows the
    // sort's own cost.
    state.counters["cpu_ns_per_record"] = cpu * 1e9 / (static_cast<double>(state.iterations()) * count);
    // The least of the sorts: other work on the machine only ever adds to
    // the time a sort takes (caches and memory shared with it).
    state.counters["least_cpu_ns_per_record"] = leastCpu * 1e9 / count;
    state.SetItemsProcessed(state.iterations() * count);
}

void SqliteSort(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = ScratchDir() + "/sort" + std::to_string(count) + ".sqlite";
    static std::map<int, bool> built;
    if (!built[count]) {
        std::filesystem::remove(path);
        sqlite3* db = OpenSqlite(path, false);
        Exec(db, "CREATE TABLE t (KEY INTEGER, NAME VARCHAR(20), AMOUNT REAL)");
        SqliteInsertAll(db, count, true);
        sqlite3_close(db);
        built[count] = true;
    }
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = OpenSqlite(path, true);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT KEY, NAME, AMOUNT FROM t ORDER BY KEY", -1, &st, nullptr);
        state.ResumeTiming();
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}


}  // namespace

#define TABLE_PAIR(kind, exclusive, transaction)                                                          \
    BENCHMARK_CAPTURE(EngineWrite, kind, exclusive, transaction)->Unit(benchmark::kMillisecond)->Iterations(3); \
    BENCHMARK_CAPTURE(SqliteWrite, kind, exclusive, transaction)->Unit(benchmark::kMillisecond)->Iterations(3); \
    BENCHMARK_CAPTURE(EngineRead, kind, exclusive, transaction)->Unit(benchmark::kMillisecond)->Iterations(5);  \
    BENCHMARK_CAPTURE(SqliteRead, kind, exclusive, transaction)->Unit(benchmark::kMillisecond)->Iterations(5);

TABLE_PAIR(Shared, false, false)
TABLE_PAIR(SharedInTransaction, false, true)
TABLE_PAIR(Exclusive, true, false)
TABLE_PAIR(ExclusiveInTransaction, true, true)
BENCHMARK(EngineSort)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime()->Arg(kSortSmall)->Arg(kSortLarge);
BENCHMARK(SqliteSort)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime()->Arg(kSortSmall)->Arg(kSortLarge);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Keeps the sorts' CPU time per record beside the rates.
    struct Reporter : bench::RatioReporter {
        std::map<std::string, double> cpuPerRecord;
        // The least CPU time per record of all runs of a benchmark (its
        // repetitions; with aggregates only, their median).
        std::map<std::string, double> leastCpuPerRecord;
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& r : runs) {
                if (!Kept(r)) continue;
                auto it = r.counters.find("cpu_ns_per_record");
                if (it == r.counters.end()) continue;
                cpuPerRecord[NameOf(r)] = it->second;
                auto least = r.counters.find("least_cpu_ns_per_record");
                if (least == r.counters.end()) continue;
                auto [at, fresh] = leastCpuPerRecord.emplace(NameOf(r), least->second);
                if (r.run_type == Run::RT_Aggregate) at->second = least->second;
                else if (!fresh) at->second = std::min(at->second, static_cast<double>(least->second));
            }
            bench::RatioReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& label, const std::string& ours, const std::string& peer,
                     const char* peerName = "SQLite") {
        auto a = reporter.rates.find(ours), b = reporter.rates.find(peer);
        if (a == reporter.rates.end() || b == reporter.rates.end() || b->second <= 0) return;
        std::printf("%-36s %11.0f records/s vs %s %11.0f records/s: ratio %.2f\n", label.c_str(), a->second,
                    peerName, b->second, a->second / b->second);
    };
    std::printf("\nOpen tables beside SQLite (ratio > 1: the engine is faster)\n");
    for (const char* kind : {"Shared", "SharedInTransaction", "Exclusive", "ExclusiveInTransaction"}) {
        ratio(std::string("write, ") + kind, std::string("EngineWrite/") + kind, std::string("SqliteWrite/") + kind);
        ratio(std::string("full scan, ") + kind, std::string("EngineRead/") + kind, std::string("SqliteRead/") + kind);
    }
    ratio("sort of 10^6 records, read back", "EngineSort/1000000", "SqliteSort/1000000");
    ratio("sort of 10^7 records, read back", "EngineSort/10000000", "SqliteSort/10000000");
    ratio("sort 10^7 beside 10^6 per record", "EngineSort/10000000", "EngineSort/1000000", "10^6");
    auto cpuRatio = [](const char* label, const std::map<std::string, double>& perRecord) {
        auto a = perRecord.find("EngineSort/10000000"), b = perRecord.find("EngineSort/1000000");
        if (a != perRecord.end() && b != perRecord.end() && a->second > 0)
            std::printf("%-36s %8.0f ns CPU/record vs 10^6 %8.0f ns CPU/record: ratio %.2f\n", label, a->second,
                        b->second, b->second / a->second);
    };
    cpuRatio("sort 10^7 beside 10^6, CPU time", reporter.cpuPerRecord);
    cpuRatio("sort 10^7 beside 10^6, least CPU", reporter.leastCpuPerRecord);
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
