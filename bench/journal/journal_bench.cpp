// What the rollback journal costs: appends to a shared table in one
// transaction (1000 rows, then the commit) and single appends, each its own
// commit, with the operating-system flush off and on (the session's
// ForceBufferFlush and the commit's flush flag), with the journal and without
// it (detached after the open), beside SQLite with its rollback journal
// (journal_mode=DELETE) doing the same inserts (INTEGER PRIMARY KEY, a text
// and a real column) with synchronous=FULL, with synchronous=OFF for the runs
// without the flush and with EXTRA (which also flushes the folder after the
// journal is deleted; ours writes its folder through once, when the journal
// file is made); single inserts and single updates of one
// row's amount, each its own commit, on a shared and on an exclusive table
// (SQLite with locking_mode=EXCLUSIVE for the latter), with the flush off
// (synchronous=OFF; the exclusive table keeps its appends cached as the
// cursor does and is written once per round) and on (synchronous=FULL, every
// change written); and a reader's read semaphore
// with and without the journal. Printed as ratios of the rows per second of
// processor time, for the single inserts and updates with the OS flush of
// the rows per second of elapsed time (most of a flushed change is waiting
// for the disk; the time a user waits), with processor time's beside it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/common/sqlite_peer.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/session.h"

using namespace korund;
using bench::Exec;

namespace {

constexpr int kTransactionRows = 1000;
constexpr int kSingleRows = 50;

std::string ScratchDir() {
    static const std::string dir = bench::NewScratchDir("korund-journal-bench");
    return dir;
}

TTableDefinition Definition() {
    TTableDefinition def;
    def.Fields.resize(3);
    def.Fields[0].Name = "ID";
    def.Fields[0].FieldType = ftInteger;
    def.Fields[1].Name = "NAME";
    def.Fields[1].FieldType = ftString;
    def.Fields[1].Size = 20;
    def.Fields[2].Name = "AMOUNT";
    def.Fields[2].FieldType = ftFloat;
    return def;
}

// A table of its own session and database, shared or exclusive.
struct Table {
    Table(const std::string& name, bool flush, bool journal, bool exclusive = false) {
        const std::string dir = ScratchDir();
        session.SetPrivateDir(dir);
        session.SetForceBufferFlush(flush);
        db = OpenDirectory(session, "BENCH", dir);
        for (const char* ext : {".DAT", ".IDX", ".JNL"}) std::filesystem::remove(dir + "/" + name + ext);
        TDataTable* created = nullptr;
        db->CreateTable(name, created, false, false, Definition());
        db->CloseTable(created, false, false, false);
        db->OpenTable(name, t, false, false, false, false, false, exclusive);
        if (!journal) t->Journal()->Detach();
    }
    ~Table() {
        db->CloseTable(t, false, false, false);
        CloseDirectory(session, db);
    }
    // An insert as the cursor layer makes it: write lock, record lock of the
    // slot, the record filled and counted, everything written (inside a
    // transaction only the counters go up; cached: an append to an exclusive
    // table outside one, kept in the caches until the table is written), the
    // locks given back.
    void Append(int32_t id, bool cached = false) {
        t->LockWrite();
        const int32_t n = t->GetFreeRecordSlot();
        t->LockRecord(n);
        TRecord* r = nullptr;
        t->AllocRecord(nullptr, r);
        r->Initialize(true);
        uint8_t* b = r->GetBuffer();
        const TFieldDesc* f1 = t->FieldDescriptor(1);
        const TFieldDesc* f2 = t->FieldDescriptor(2);
        const TFieldDesc* f3 = t->FieldDescriptor(3);
        b[f1->NullOffset] = 1;
        le::PutI32(b + f1->NullOffset + 1, id);
        b[f2->NullOffset] = 1;
        std::snprintf(reinterpret_cast<char*>(b + f2->NullOffset + 1), 21, "Name %d", id);
        b[f3->NullOffset] = 1;
        le::PutF64(b + f3->NullOffset + 1, id * 0.25);
        r->SetDirty(true);
        t->ReleaseRecord(r);
        t->IndexFile().IncRecordCount();
        if (cached)
            t->KeepChangeCached(/*data=*/true, /*index=*/true, /*blob=*/false);
        else
            t->FlushBuffers(false, false, false, false, false);
        t->UnlockRecord(n);
        t->UnlockRecordSemaphore();
        t->UnlockWrite();
    }
    // An update of record n's amount as the cursor layer makes it: write
    // lock, record lock, the record changed in the cache, everything written
    // (cached: on an exclusive table outside a transaction only the counter
    // goes up), the locks given back.
    void Update(int32_t n, double amount, bool cached = false) {
        t->LockWrite();
        t->LockRecord(n);
        TRecord* r = nullptr;
        t->ReadRecord(nullptr, n, r);
        const TFieldDesc* f3 = t->FieldDescriptor(3);
        le::PutF64(r->GetBuffer() + f3->NullOffset + 1, amount);
        r->SetDirty(true);
        t->ReleaseRecord(r);
        if (cached)
            t->KeepChangeCached(/*data=*/true, /*index=*/false, /*blob=*/false);
        else
            t->FlushBuffers(false, false, false, false, false);
        t->UnlockRecord(n);
        t->UnlockRecordSemaphore();
        t->UnlockWrite();
    }
    // Writes what the caches hold, as a flush or the close would.
    void Flush() {
        t->LockWrite();
        t->FlushBuffers(false, false, false, false, false);
        t->UnlockWrite();
    }
    TDataSession session;
    TDataDirectory* db = nullptr;
    TDataTable* t = nullptr;
};

void KorundTransaction(benchmark::State& state, bool flush, bool journal) {
    Table table("TX", flush, journal);
    int32_t id = 0;
    for (auto _ : state) {
        table.db->StartTransaction();
        for (int i = 0; i < kTransactionRows; ++i) table.Append(++id);
        table.db->Commit(true, flush);
    }
    state.SetItemsProcessed(state.iterations() * kTransactionRows);
}

void KorundSingle(benchmark::State& state, bool flush, bool journal) {
    Table table("SINGLE", flush, journal);
    int32_t id = 0;
    for (auto _ : state)
        for (int i = 0; i < kSingleRows; ++i) table.Append(++id);
    state.SetItemsProcessed(state.iterations() * kSingleRows);
}

constexpr int kUpdateRows = 1000;

void KorundSingleInsert(benchmark::State& state, bool exclusive, bool flush) {
    Table table(exclusive ? "SINX" : "SINS", flush, true, exclusive);
    // Without the OS flush an exclusive table keeps its appends cached as the
    // cursor does and writes them once per round, as its close would; with
    // the flush every append is written, to compare what SQLite makes durable.
    const bool cached = exclusive && !flush;
    int32_t id = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSingleRows; ++i) table.Append(++id, cached);
        if (cached) table.Flush();
    }
    state.SetItemsProcessed(state.iterations() * kSingleRows);
}

void KorundSingleUpdate(benchmark::State& state, bool exclusive, bool flush) {
    Table table(exclusive ? "UPDX" : "UPDS", false, true, exclusive);
    for (int i = 1; i <= kUpdateRows; ++i) table.Append(i);
    table.session.SetForceBufferFlush(flush);
    // As the inserts: without the OS flush an exclusive table keeps its
    // updates cached and writes them once per round.
    const bool cached = exclusive && !flush;
    int32_t k = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSingleRows; ++i, ++k) table.Update(1 + (k * 7919) % kUpdateRows, k * 0.5, cached);
        if (cached) table.Flush();
    }
    state.SetItemsProcessed(state.iterations() * kSingleRows);
}

// A reader's read semaphore taken and given back: the journal adds the look
// for a journal left beside the table.
void KorundReadSemaphore(benchmark::State& state, bool journal) {
    Table table("READ", false, journal);
    for (int i = 1; i <= 100; ++i) table.Append(i);
    for (auto _ : state) {
        table.t->LockReadSemaphore();
        table.t->UnlockReadSemaphore();
    }
    state.SetItemsProcessed(state.iterations());
}

enum class Sync { Off, Full, Extra };

struct Sqlite {
    Sqlite(const std::string& name, Sync sync, bool exclusive = false) {
        const std::string path = ScratchDir() + "/" + name + ".sqlite";
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-journal");
        sqlite3_open(path.c_str(), &db);
        if (exclusive) Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
        Exec(db, "PRAGMA journal_mode=DELETE");
        Exec(db, sync == Sync::Off    ? "PRAGMA synchronous=OFF"
                 : sync == Sync::Full ? "PRAGMA synchronous=FULL"
                                      : "PRAGMA synchronous=EXTRA");
        Exec(db, "CREATE TABLE t (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), AMOUNT REAL)");
        sqlite3_prepare_v2(db, "INSERT INTO t (ID, NAME, AMOUNT) VALUES (?, ?, ?)", -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "UPDATE t SET AMOUNT = ? WHERE ID = ?", -1, &update, nullptr);
    }
    ~Sqlite() {
        sqlite3_finalize(update);
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    void Append(int32_t id) {
        char name[32];
        std::snprintf(name, sizeof name, "Name %d", id);
        bench::InsertRow(insert, id, name, id * 0.25);
    }
    void Update(int32_t id, double amount) {
        sqlite3_bind_double(update, 1, amount);
        sqlite3_bind_int(update, 2, id);
        if (sqlite3_step(update) != SQLITE_DONE || sqlite3_changes(db) != 1) std::abort();
        sqlite3_reset(update);
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
};

void SqliteSingleInsert(benchmark::State& state, bool exclusive, Sync sync) {
    Sqlite s(exclusive ? "sinx" : "sins", sync, exclusive);
    int32_t id = 0;
    for (auto _ : state)
        for (int i = 0; i < kSingleRows; ++i) s.Append(++id);
    state.SetItemsProcessed(state.iterations() * kSingleRows);
}

void SqliteSingleUpdate(benchmark::State& state, bool exclusive, Sync sync) {
    Sqlite s(exclusive ? "updx" : "upds", sync, exclusive);
    Exec(s.db, "BEGIN");
    for (int i = 1; i <= kUpdateRows; ++i) s.Append(i);
    Exec(s.db, "COMMIT");
    int32_t k = 0;
    for (auto _ : state)
        for (int i = 0; i < kSingleRows; ++i, ++k) s.Update(1 + (k * 7919) % kUpdateRows, k * 0.5);
    state.SetItemsProcessed(state.iterations() * kSingleRows);
}

void SqliteTransaction(benchmark::State& state, Sync sync) {
    Sqlite s("tx", sync);
    int32_t id = 0;
    for (auto _ : state) {
        Exec(s.db, "BEGIN");
        for (int i = 0; i < kTransactionRows; ++i) s.Append(++id);
        Exec(s.db, "COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * kTransactionRows);
}

void SqliteSingle(benchmark::State& state, Sync sync) {
    Sqlite s("single", sync);
    int32_t id = 0;
    for (auto _ : state)
        for (int i = 0; i < kSingleRows; ++i) s.Append(++id);
    state.SetItemsProcessed(state.iterations() * kSingleRows);
}

}  // namespace

BENCHMARK_CAPTURE(KorundTransaction, NoFlush_Journal, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundTransaction, NoFlush_NoJournal, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundTransaction, Flush_Journal, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundTransaction, Flush_NoJournal, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteTransaction, Off, Sync::Off)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteTransaction, Full, Sync::Full)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundSingle, NoFlush_Journal, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundSingle, NoFlush_NoJournal, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundSingle, Flush_Journal, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundSingle, Flush_NoJournal, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteSingle, Off, Sync::Off)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteSingle, Full, Sync::Full)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteSingle, Extra, Sync::Extra)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundSingleInsert, Shared_NoFlush, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundSingleInsert, Exclusive_NoFlush, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundSingleInsert, Shared_Flush, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(KorundSingleInsert, Exclusive_Flush, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SqliteSingleInsert, Shared_Off, false, Sync::Off)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteSingleInsert, Exclusive_Off, true, Sync::Off)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteSingleInsert, Shared_Full, false, Sync::Full)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SqliteSingleInsert, Exclusive_Full, true, Sync::Full)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(KorundSingleUpdate, Shared_NoFlush, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundSingleUpdate, Exclusive_NoFlush, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorundSingleUpdate, Shared_Flush, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(KorundSingleUpdate, Exclusive_Flush, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SqliteSingleUpdate, Shared_Off, false, Sync::Off)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteSingleUpdate, Exclusive_Off, true, Sync::Off)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SqliteSingleUpdate, Shared_Full, false, Sync::Full)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SqliteSingleUpdate, Exclusive_Full, true, Sync::Full)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(KorundReadSemaphore, Journal, true);
BENCHMARK_CAPTURE(KorundReadSemaphore, NoJournal, false);

// Rows measured by elapsed time (UseRealTime) are kept under their name
// without the "/real_time" suffix; for every row the rows per second of
// processor time are kept beside those of elapsed time.
class WallRatioReporter : public bench::RatioReporter {
public:
    std::map<std::string, double> cpuRates, wallRates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (!Kept(r) || it == r.counters.end() || r.GetAdjustedRealTime() <= 0 || r.GetAdjustedCPUTime() <= 0)
                continue;
            std::string name = NameOf(r);
            const size_t cut = name.find("/real_time");
            if (cut != std::string::npos) name.resize(cut);
            // The counter is per second of the time the row is measured by.
            const double perSecond = it->second;
            const double elapsedOverCpu = r.GetAdjustedRealTime() / r.GetAdjustedCPUTime();
            const bool byElapsed = cut != std::string::npos;
            cpuRates[name] = byElapsed ? perSecond * elapsedOverCpu : perSecond;
            wallRates[name] = byElapsed ? perSecond : perSecond / elapsedOverCpu;
            rates[name] = perSecond;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    static double Of(const std::map<std::string, double>& m, const std::string& name) {
        auto it = m.find(name);
        return it == m.end() ? 0.0 : it->second;
    }
};

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    WallRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* label, const std::string& ours, const std::string& peer, const char* peerLabel) {
        const double a = reporter.Rate(ours), b = reporter.Rate(peer);
        if (a <= 0 || b <= 0) return;
        std::printf("%-44s %10.0f rows/s vs %-22s %10.0f rows/s: ratio %.2f\n", label, a, peerLabel, b, a / b);
    };
    std::printf("\nAppends with the journal beside SQLite's rollback journal (ratio > 1: ours is faster)\n");
    ratio("transaction of 1000, no OS flush", "KorundTransaction/NoFlush_Journal", "SqliteTransaction/Full",
          "SQLite synchronous=FULL");
    ratio("transaction of 1000, no OS flush", "KorundTransaction/NoFlush_Journal", "SqliteTransaction/Off",
          "SQLite synchronous=OFF");
    ratio("transaction of 1000, OS flush", "KorundTransaction/Flush_Journal", "SqliteTransaction/Full",
          "SQLite synchronous=FULL");
    ratio("single appends, no OS flush", "KorundSingle/NoFlush_Journal", "SqliteSingle/Full",
          "SQLite synchronous=FULL");
    ratio("single appends, no OS flush", "KorundSingle/NoFlush_Journal", "SqliteSingle/Off", "SQLite synchronous=OFF");
    ratio("single appends, OS flush", "KorundSingle/Flush_Journal", "SqliteSingle/Full", "SQLite synchronous=FULL");
    // EXTRA also flushes the folder after the journal is deleted.
    ratio("single appends, OS flush", "KorundSingle/Flush_Journal", "SqliteSingle/Extra", "SQLite synchronous=EXTRA");
    std::printf("\nSingle changes outside a transaction beside SQLite (journal_mode=DELETE, same flush setting)\n");
    for (const char* kind : {"Insert", "Update"})
        for (const char* table : {"Shared", "Exclusive"})
            for (bool flush : {false, true}) {
                const std::string label = std::string("single ") + (kind[0] == 'I' ? "inserts" : "updates") + ", " +
                                          (table[0] == 'S' ? "shared" : "exclusive") + (flush ? ", OS flush" : ", no OS flush");
                const std::string ours = std::string("KorundSingle") + kind + "/" + table + (flush ? "_Flush" : "_NoFlush");
                const std::string peer = std::string("SqliteSingle") + kind + "/" + table + (flush ? "_Full" : "_Off");
                if (!flush) {
                    ratio(label.c_str(), ours, peer, "SQLite synchronous=OFF");
                    continue;
                }
                // Flushed, a change is mostly waiting for the disk: the
                // ratio is of elapsed time, processor time's beside it.
                const double a = WallRatioReporter::Of(reporter.wallRates, ours),
                             b = WallRatioReporter::Of(reporter.wallRates, peer);
                const double ca = WallRatioReporter::Of(reporter.cpuRates, ours),
                             cb = WallRatioReporter::Of(reporter.cpuRates, peer);
                if (a > 0 && b > 0 && ca > 0 && cb > 0)
                    std::printf("%-44s %10.0f rows/s vs %-22s %10.0f rows/s: ratio %.2f (elapsed time; processor time %.2f)\n",
                                label.c_str(), a, "SQLite synchronous=FULL", b, a / b, ca / cb);
            }
    std::printf("\nThe journal's own cost (ratio: with the journal / without it)\n");
    ratio("transaction of 1000, no OS flush", "KorundTransaction/NoFlush_Journal",
          "KorundTransaction/NoFlush_NoJournal", "no journal");
    ratio("transaction of 1000, OS flush", "KorundTransaction/Flush_Journal", "KorundTransaction/Flush_NoJournal",
          "no journal");
    ratio("single appends, no OS flush", "KorundSingle/NoFlush_Journal", "KorundSingle/NoFlush_NoJournal",
          "no journal");
    ratio("single appends, OS flush", "KorundSingle/Flush_Journal", "KorundSingle/Flush_NoJournal", "no journal");
    ratio("read semaphore taken and given back", "KorundReadSemaphore/Journal", "KorundReadSemaphore/NoJournal",
          "no journal");
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
    benchmark::Shutdown();
    return 0;
}
