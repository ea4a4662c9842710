// The data pool's subtree delete beside SQLite in the same run, printed as
// ratios of rows deleted per second (> 1: the engine is faster).
//
// A catalogue of 100,000 rows in 50 trades of 2,000 (GKCUSTOM: ID primary,
// OZ case-insensitive), with one regulation (BECUSTOM, with a memo) and one
// rule set (RGCUSTOM) below every catalogue row (ID primary, PID
// case-insensitive). One trade goes:
//
// - "transaction": the data module's three statements (rule sets, then
//   regulations, then catalogue rows) in one transaction of the database,
//   beside SQLite's three DELETEs between BEGIN and COMMIT;
// - "plain": the rule sets' statement alone, outside a transaction (the
//   engine's statement makes its own with its commit interval, SQLite
//   commits the statement).
//
// Both sides keep a rollback journal file without flushing it to disk
// (SQLite: journal_mode=DELETE, synchronous=OFF). The deleted rows are put
// back between the runs, outside the time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/sqlite_peer.h"
#include "bench/sql/sqlbench.h"
#include "engine/cursor/datacursor.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"

using namespace korund;

namespace {

constexpr int kTrades = 50;
constexpr int kPerTrade = 2000;
constexpr int kTrade = 2;  // the trade deleted, "01002"

struct TRowValues {
    char id[16], pid[16], gid[16], oz[24], kurz[64], lang[160], memo[200];
};

// Row i of the catalogue (trade i / kPerTrade, parent pid) and of the rows
// below it (their PID gid, the catalogue row's ID).
void CatalogueValues(int i, TRowValues& v) {
    const int trade = i / kPerTrade, n = i % kPerTrade;
    std::snprintf(v.id, sizeof v.id, "G%011d", i);
    std::memcpy(v.gid, v.id, sizeof v.gid);
    std::snprintf(v.pid, sizeof v.pid, "G%011d", n == 0 ? 0 : trade * kPerTrade + (n - 1) / 8);
    std::snprintf(v.oz, sizeof v.oz, "01%03d%05d", trade, n);
    std::snprintf(v.kurz, sizeof v.kurz, "Position %d des Gewerks %d", n, trade);
    std::snprintf(v.lang, sizeof v.lang, "Schutzmassnahme gegen Absturz an Kanten und Oeffnungen, Nr. %d", i);
    std::snprintf(v.memo, sizeof v.memo, "Regel %d: Sicherung der Arbeitsplaetze nach Abschnitt %d.%d", i, trade, n);
}

const char* const kCreate[] = {
    "create table GKCUSTOM (ID char(12), PID char(12), OZ char(20), KURZ varchar(60), LANG varchar(120), "
    "primary key (ID))",
    "create table BECUSTOM (ID char(12), PID char(12), BES varchar(60), TXT memo, primary key (ID))",
    "create table RGCUSTOM (ID char(12), PID char(12), REGEL varchar(60), primary key (ID))",
    "create nocase index GKOZ on GKCUSTOM (OZ)",
    "create nocase index BEPID on BECUSTOM (PID)",
    "create nocase index RGPID on RGCUSTOM (PID)",
};
const char* const kSqliteCreate[] = {
    "create table GKCUSTOM (ID char(12) primary key, PID char(12), OZ char(20), KURZ varchar(60), LANG varchar(120))",
    "create table BECUSTOM (ID char(12) primary key, PID char(12), BES varchar(60), TXT text)",
    "create table RGCUSTOM (ID char(12) primary key, PID char(12), REGEL varchar(60))",
    "create index GKOZ on GKCUSTOM (OZ collate nocase)",
    "create index BEPID on BECUSTOM (PID collate nocase)",
    "create index RGPID on RGCUSTOM (PID collate nocase)",
};

// The data module's statements, in its order.
const char* const kDeletes[] = {
    "delete from \"RGCUSTOM\" RGW where RGW.PID in (select GK.ID from \"GKCUSTOM\" GK where GK.OZ like \"01002%\")",
    "delete from \"BECUSTOM\" BES where BES.PID in (select GK.ID from \"GKCUSTOM\" GK where GK.OZ like \"01002%\")",
    "delete from \"GKCUSTOM\" GK where GK.OZ like \"01002%\"",
};
// SQLite takes no correlation name in DELETE; its LIKE ignores case as the
// engine's case-insensitive index does here.
const char* const kSqliteDeletes[] = {
    "delete from RGCUSTOM where PID in (select GK.ID from GKCUSTOM GK where GK.OZ like '01002%')",
    "delete from BECUSTOM where PID in (select GK.ID from GKCUSTOM GK where GK.OZ like '01002%')",
    "delete from GKCUSTOM where OZ like '01002%'",
};

struct TSubtreeData : bench::TSqlBenchDatabases {
    TSubtreeData() : TSqlBenchDatabases("korund-subtree-bench") {
        bench::Exec(lite, "PRAGMA journal_mode = DELETE");
        if (const char* kb = std::getenv("KORUND_BENCH_CACHE_KB")) {
            korund::TDataSession& session = *korund::GetEngineSession();
            session.DataCacheSize = session.IndexCacheSize = session.BlobCacheSize = std::atoi(kb) * 1024;
            bench::Exec(lite, ("PRAGMA cache_size = -" + std::string(kb)).c_str());
        }
        for (size_t i = 0; i < std::size(kCreate); ++i) {
            Run(kCreate[i]);
            bench::Exec(lite, kSqliteCreate[i]);
        }
        FillEngine(0, kTrades * kPerTrade);
        FillSqlite(0, kTrades * kPerTrade);
    }

    // Rows first .. last-1 of the three tables (of the rule sets alone
    // unless all), on the engine's side.
    void FillEngine(int first, int last, bool all = true) {
        database->StartTransaction();
        TDataCursor gk(database), be(database), rg(database);
        for (auto* c : {&gk, &be, &rg}) {
            c->SetTableName(c == &gk ? "GKCUSTOM" : c == &be ? "BECUSTOM" : "RGCUSTOM");
            c->Open();
        }
        std::vector<uint8_t> g = gk.NewRecordBuffer(), b = be.NewRecordBuffer(), r = rg.NewRecordBuffer();
        TRowValues v{};
        for (int i = first; i < last; ++i) {
            // Commit points keep the memo blocks of the transaction few (a
            // new block searches the blocks cached for a clean one).
            if (i > first && i % 1000 == 0) database->Commit(/*end=*/false, /*forceOSFlush=*/false);
            CatalogueValues(i, v);
            gk.InitRecord(g.data());
            gk.PutFieldString(1, g.data(), v.id);
            gk.PutFieldString(2, g.data(), v.pid);
            gk.PutFieldString(3, g.data(), v.oz);
            gk.PutFieldString(4, g.data(), v.kurz);
            gk.PutFieldString(5, g.data(), v.lang);
            if (all) gk.AppendRecord(g.data(), /*reposition=*/false);
            v.id[0] = 'B';
            if (all) {
                be.InitRecord(b.data());
                be.PutFieldString(1, b.data(), v.id);
                be.PutFieldString(2, b.data(), v.gid);
                be.PutFieldString(3, b.data(), v.kurz);
                int32_t none = 0;
                be.OpenBlob(4, b.data(), none);
                be.WriteBlob(4, b.data(), static_cast<int32_t>(std::strlen(v.memo)),
                             reinterpret_cast<const uint8_t*>(v.memo), 0);
                be.AppendRecord(b.data(), /*reposition=*/false);
            }
            rg.InitRecord(r.data());
            v.id[0] = 'R';
            rg.PutFieldString(1, r.data(), v.id);
            rg.PutFieldString(2, r.data(), v.gid);
            rg.PutFieldString(3, r.data(), v.kurz);
            rg.AppendRecord(r.data(), /*reposition=*/false);
        }
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
        for (auto* c : {&gk, &be, &rg}) c->Close();
    }
    // The same rows on SQLite's side.
    void FillSqlite(int first, int last, bool all = true) {
        TRowValues v{};
        bench::Exec(lite, "BEGIN");
        sqlite3_stmt *ig = nullptr, *ib = nullptr, *ir = nullptr;
        sqlite3_prepare_v2(lite, "insert into GKCUSTOM values (?, ?, ?, ?, ?)", -1, &ig, nullptr);
        sqlite3_prepare_v2(lite, "insert into BECUSTOM values (?, ?, ?, ?)", -1, &ib, nullptr);
        sqlite3_prepare_v2(lite, "insert into RGCUSTOM values (?, ?, ?)", -1, &ir, nullptr);
        for (int i = first; i < last; ++i) {
            CatalogueValues(i, v);
            const char* texts[] = {v.id, v.pid, v.oz, v.kurz, v.lang};
            for (int k = 0; k < 5; ++k) sqlite3_bind_text(ig, k + 1, texts[k], -1, SQLITE_TRANSIENT);
            if (all) sqlite3_step(ig);
            sqlite3_reset(ig);
            v.id[0] = 'B';
            const char* bes[] = {v.id, v.gid, v.kurz, v.memo};
            for (int k = 0; k < 4; ++k) sqlite3_bind_text(ib, k + 1, bes[k], -1, SQLITE_TRANSIENT);
            if (all) sqlite3_step(ib);
            sqlite3_reset(ib);
            v.id[0] = 'R';
            const char* rgs[] = {v.id, v.gid, v.kurz};
            for (int k = 0; k < 3; ++k) sqlite3_bind_text(ir, k + 1, rgs[k], -1, SQLITE_TRANSIENT);
            sqlite3_step(ir);
            sqlite3_reset(ir);
        }
        for (auto* st : {ig, ib, ir}) sqlite3_finalize(st);
        bench::Exec(lite, "COMMIT");
    }
    // The deleted trade back.
    void RestoreEngine(bool all) { FillEngine(kTrade * kPerTrade, (kTrade + 1) * kPerTrade, all); }
    void RestoreSqlite(bool all) { FillSqlite(kTrade * kPerTrade, (kTrade + 1) * kPerTrade, all); }
};

TSubtreeData& Data() {
    static TSubtreeData data;
    return data;
}

int64_t EngineStatement(const char* sql) {
    TQueryStatement statement(Data().database);
    statement.Prepare(sql);
    TDataCursor* none = nullptr;
    statement.Execute(none, 0, {}, {}, false);
    return statement.RowsAffected();
}
int64_t SqliteStatement(const char* sql) {
    if (sqlite3_exec(Data().lite, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return -1;
    return sqlite3_changes(Data().lite);
}

int64_t EngineTransaction() {
    Data().database->StartTransaction();
    int64_t rows = 0;
    for (const char* sql : kDeletes) rows += EngineStatement(sql);
    Data().database->Commit(/*end=*/true, /*forceOSFlush=*/false);
    return rows;
}
int64_t SqliteTransaction() {
    bench::Exec(Data().lite, "BEGIN");
    int64_t rows = 0;
    for (const char* sql : kSqliteDeletes) rows += SqliteStatement(sql);
    bench::Exec(Data().lite, "COMMIT");
    return rows;
}
int64_t EnginePlain() { return EngineStatement(kDeletes[0]); }
int64_t SqlitePlain() { return SqliteStatement(kSqliteDeletes[0]); }

// Rows deleted per second; the trade comes back before every run. Both
// sides must delete the same rows.
template <int64_t (*Delete)(), bool Engine, bool All, int64_t Expected>
void SubtreeDelete(benchmark::State& state) {
    Data();
    int64_t rows = 0;
    for (auto _ : state) {
        const int64_t n = Delete();
        state.PauseTiming();
        if (n != Expected) {
            std::fprintf(stderr, "%lld rows deleted, %lld expected\n", static_cast<long long>(n),
                         static_cast<long long>(Expected));
            state.SkipWithError("wrong number of rows deleted");
            break;
        }
        if (Engine) Data().RestoreEngine(All);
        else Data().RestoreSqlite(All);
        state.ResumeTiming();
        rows += n;
    }
    state.SetItemsProcessed(rows);
}

void EngineSubtreeTransaction(benchmark::State& s) { SubtreeDelete<EngineTransaction, true, true, 3 * kPerTrade>(s); }
void SqliteSubtreeTransaction(benchmark::State& s) { SubtreeDelete<SqliteTransaction, false, true, 3 * kPerTrade>(s); }
void EngineSubtreePlain(benchmark::State& s) { SubtreeDelete<EnginePlain, true, false, kPerTrade>(s); }
void SqliteSubtreePlain(benchmark::State& s) { SubtreeDelete<SqlitePlain, false, false, kPerTrade>(s); }

}  // namespace

BENCHMARK(EngineSubtreeTransaction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(SqliteSubtreeTransaction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(EngineSubtreePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(SqliteSubtreePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSubtree delete beside SQLite, medians (ratio > 1: the engine is faster)\n");
    reporter.PrintRatio("three statements, one transaction", "EngineSubtreeTransaction",
                        "SqliteSubtreeTransaction", "rows/s", 36);
    reporter.PrintRatio("rule sets alone, no transaction", "EngineSubtreePlain",
                        "SqliteSubtreePlain", "rows/s", 36);
    benchmark::Shutdown();
    return 0;
}
