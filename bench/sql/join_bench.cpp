// Joins, limits and unions beside SQLite in the same run, each at two sizes
// (the second ten times the first) so that the costs show how they grow:
// - the catalogue join: regulations BE (ID primary, PID indexed, a memo)
//   with the catalogue GK (ID primary, OZ indexed, a memo) on G.ID = B.PID;
// - "the regulations of one trade": the same with G.OZ LIKE '01049000%';
// - a join through an index on the joined key (JA x JB, JB indexed on K);
// - UNION ALL of two tables of the catalogue's size cut by TOP 5 (SQLite:
//   LIMIT 5), and UNION without ALL over both;
// - planning a join of 64 tables (and, for the growth, 640 and 4000).
// KORUND_BENCH_CACHE_KB gives both sides caches of that size. SQLite has
// the same indexes; the rows of every statement are checked equal.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/sqlite_peer.h"
#include "bench/sql/sqlbench.h"
#include "engine/cursor/datacursor.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/fieldtypes.h"

using namespace korund;

namespace {

constexpr int kCatalogueRows = 1764;  // GK at size 1; BE has 5.6 times as many
constexpr int kRegulationRows = 9850;
constexpr int kJoinLeft = 2000;
constexpr int kJoinRight = 20000;
constexpr int kUnionRows = 4000;  // each member at size 1

// The engine's tables and SQLite's for one size.
struct TJoinData : bench::TSqlBenchDatabases {
    explicit TJoinData(int size) : TSqlBenchDatabases("korund-join-bench") {
        // Both sides with caches of the same size when asked for.
        if (const char* kb = std::getenv("KORUND_BENCH_CACHE_KB")) {
            korund::TDataSession& session = *korund::GetEngineSession();
            session.DataCacheSize = session.IndexCacheSize = session.BlobCacheSize = std::atoi(kb) * 1024;
            bench::Exec(lite, ("PRAGMA cache_size = -" + std::string(kb)).c_str());
        }
        bench::Exec(lite, "BEGIN");
        MakeCatalogue(kCatalogueRows * size, kRegulationRows * size);
        MakeKeyed(kJoinLeft * size, kJoinRight * size);
        MakeUnionMembers(kUnionRows * size);
        bench::Exec(lite, "COMMIT");
    }

    // Rows through the engine's cursor in one transaction, and the same
    // through SQLite's insert; values(i) binds row i's values into both.
    template <class Values>
    void Append(const std::string& table, int rows, int columns, Values values) {
        TDataCursor cursor(database);
        cursor.SetTableName(table);
        cursor.Open();
        std::vector<uint8_t> record = cursor.NewRecordBuffer();
        std::string marks;
        for (int c = 0; c < columns; ++c) marks += c ? ", ?" : "?";
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(lite, ("insert into " + table + " values (" + marks + ")").c_str(), -1, &insert, nullptr);
        database->StartTransaction();
        std::vector<std::string> texts;
        for (int i = 0; i < rows; ++i) {
            texts.clear();
            values(i, texts);
            cursor.InitRecord(record.data());
            for (int c = 0; c < columns; ++c) {
                const TFieldDesc& f = cursor.FieldDescriptor(c + 1);
                const std::string& v = texts[static_cast<size_t>(c)];
                if (f.FieldType == ftBlob) {
                    int32_t none = 0;
                    cursor.OpenBlob(c + 1, record.data(), none);
                    cursor.WriteBlob(c + 1, record.data(), static_cast<int32_t>(v.size()),
                                     reinterpret_cast<const uint8_t*>(v.data()), 0);
                } else if (f.FieldType == ftInteger) {
                    cursor.PutFieldInt(c + 1, record.data(), std::stoi(v));
                } else {
                    cursor.PutFieldString(c + 1, record.data(), v);
                }
                if (f.FieldType == ftInteger)
                    sqlite3_bind_int(insert, c + 1, std::stoi(v));
                else
                    sqlite3_bind_text(insert, c + 1, v.c_str(), -1, SQLITE_TRANSIENT);
            }
            cursor.AppendRecord(record.data(), /*reposition=*/false);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
        cursor.Close();
        sqlite3_finalize(insert);
    }

    static std::string Id(char kind, int i) {
        char id[16];
        std::snprintf(id, sizeof id, "%c%011d", kind, i);
        return id;
    }

    void MakeCatalogue(int catalogue, int regulations) {
        Run("create table GK (ID char(12), PID char(12), OZ varchar(20), KURZ varchar(40), TXT memo, "
            "primary key (ID))");
        Run("create index GKByOZ on GK (OZ)");
        Run("create table BE (ID char(12), PID char(12), BES varchar(60), TXT memo, primary key (ID))");
        Run("create index BEByPID on BE (PID)");
        bench::Exec(lite, "create table GK (ID char(12) primary key, PID char(12), OZ varchar(20), "
                          "KURZ varchar(40), TXT text)");
        bench::Exec(lite, "create index GKByOZ on GK (OZ)");
        bench::Exec(lite, "create table BE (ID char(12) primary key, PID char(12), BES varchar(60), TXT text)");
        bench::Exec(lite, "create index BEByPID on BE (PID)");
        // One catalogue row in 275 lies in the trade 0104 9000.
        Append("GK", catalogue, 5, [&](int i, std::vector<std::string>& v) {
            char oz[24];
            std::snprintf(oz, sizeof oz, "0104%04d%04d", 8863 + i % 275, i / 275);
            v = {Id('G', i), Id('G', i / 8), oz, "Gefaehrdung " + std::to_string(i),
                 "Gefaehrdung durch Absturz an Kanten und Oeffnungen, Eintrag " + std::to_string(i)};
        });
        Append("BE", regulations, 4, [&](int i, std::vector<std::string>& v) {
            v = {Id('B', i), Id('G', static_cast<int>((static_cast<int64_t>(i) * 7919) % catalogue)),
                 "Bestimmung " + std::to_string(i), "Regel " + std::to_string(i) + ": Sicherung der Arbeitsplaetze"};
        });
    }

    void MakeKeyed(int left, int right) {
        Both("create table JA (K integer, NAME varchar(20))");
        Both("create table JB (K integer, V integer)");
        Both("create index JBByK on JB (K)");
        Append("JA", left, 2, [&](int i, std::vector<std::string>& v) {
            v = {std::to_string(i), "Left " + std::to_string(i)};
        });
        Append("JB", right, 2, [&](int i, std::vector<std::string>& v) {
            v = {std::to_string(static_cast<int>((static_cast<int64_t>(i) * 7919) % (left * 2))), std::to_string(i)};
        });
    }

    void MakeUnionMembers(int rows) {
        for (const char* name : {"U1", "U2"}) {
            Both(std::string("create table ") + name + " (ID char(12), NAME varchar(40), N integer)");
            const char kind = name[1] == '1' ? 'U' : 'V';
            Append(name, rows, 3, [&](int i, std::vector<std::string>& v) {
                // Half of U2's rows are U1's.
                const int k = kind == 'V' && i % 2 == 0 ? i : (kind == 'V' ? rows + i : i);
                v = {Id('U', k), "Name " + std::to_string(k), std::to_string(k % 1000)};
            });
        }
    }
};

TJoinData& Data(int size) {
    static std::unique_ptr<TJoinData> data;
    static int made = 0;
    if (made != size) {
        data.reset();
        data = std::make_unique<TJoinData>(size);
        made = size;
    }
    return *data;
}

const char* const kCatalogueJoin = "select B.BES, G.OZ from BE B, GK G where G.ID = B.PID";
const char* const kOneTrade = "select B.BES, G.OZ from BE B, GK G where G.OZ like '01049000%' and B.PID = G.ID";
const char* const kKeyed = "select JA.NAME, JB.V from JA, JB where JA.K = JB.K";
const char* const kUnionTop = "select * from U1 union all select * from U2 top 5";
const char* const kUnionTopLite = "select * from U1 union all select * from U2 limit 5";
const char* const kUnion = "select * from U1 union select * from U2";

// The rows of the statement per second; the first run of each side checks
// that both give as many rows.
void Rows(benchmark::State& state, bool engine, const char* sql, const char* liteSql) {
    TJoinData& data = Data(static_cast<int>(state.range(0)));
    const int64_t expected = bench::ReadSqliteSelect(data.lite, liteSql);
    int64_t rows = 0;
    for (auto _ : state) {
        const int64_t n = engine ? bench::ReadEngineSelect(data.database, sql) : bench::ReadSqliteSelect(data.lite, liteSql);
        if (n != expected) state.SkipWithError(("rows differ: " + std::to_string(n) + " against " +
                                                std::to_string(expected)).c_str());
        rows += n;
    }
    state.SetItemsProcessed(rows);
}

void EngineCatalogueJoin(benchmark::State& s) { Rows(s, true, kCatalogueJoin, kCatalogueJoin); }
void SqliteCatalogueJoin(benchmark::State& s) { Rows(s, false, kCatalogueJoin, kCatalogueJoin); }
void EngineOneTrade(benchmark::State& s) { Rows(s, true, kOneTrade, kOneTrade); }
void SqliteOneTrade(benchmark::State& s) { Rows(s, false, kOneTrade, kOneTrade); }
void EngineKeyedJoin(benchmark::State& s) { Rows(s, true, kKeyed, kKeyed); }
void SqliteKeyedJoin(benchmark::State& s) { Rows(s, false, kKeyed, kKeyed); }
void EngineUnionTop(benchmark::State& s) { Rows(s, true, kUnionTop, kUnionTopLite); }
void SqliteUnionTop(benchmark::State& s) { Rows(s, false, kUnionTop, kUnionTopLite); }
void EngineUnion(benchmark::State& s) { Rows(s, true, kUnion, kUnion); }
void SqliteUnion(benchmark::State& s) { Rows(s, false, kUnion, kUnion); }

// A join of n correlation names of one small table, each joined to the one
// before it (SQLite takes at most 64 tables in a join).
std::string ChainOf(int64_t n) {
    std::string from, where;
    char part[64];
    for (int64_t i = 1; i <= n; ++i) {
        std::snprintf(part, sizeof part, "%sJA T%lld", i > 1 ? ", " : "", static_cast<long long>(i));
        from += part;
        if (i == 1) continue;
        std::snprintf(part, sizeof part, "%sT%lld.K = T%lld.K", i > 2 ? " and " : "", static_cast<long long>(i),
                      static_cast<long long>(i - 1));
        where += part;
    }
    return "select T1.NAME from " + from + " where " + where;
}

// Statements prepared (the join planned) per second.
void EnginePlan(benchmark::State& state) {
    TJoinData& data = Data(1);
    const std::string sql = ChainOf(state.range(0));
    for (auto _ : state) {
        TQueryStatement statement(data.database);
        statement.Prepare(sql);
    }
    state.SetItemsProcessed(state.iterations());
}
void SqlitePlan(benchmark::State& state) {
    TJoinData& data = Data(1);
    const std::string sql = ChainOf(state.range(0));
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(data.lite, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) state.SkipWithError("prepare");
        sqlite3_finalize(st);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(EnginePlan)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(64)->Arg(640)->Arg(4000);
BENCHMARK(SqlitePlan)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(64);

#define JOIN_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(10)
JOIN_BENCH(EngineCatalogueJoin);
JOIN_BENCH(SqliteCatalogueJoin);
JOIN_BENCH(EngineOneTrade);
JOIN_BENCH(SqliteOneTrade);
JOIN_BENCH(EngineKeyedJoin);
JOIN_BENCH(SqliteKeyedJoin);
JOIN_BENCH(EngineUnion);
JOIN_BENCH(SqliteUnion);

// TOP over the UNION runs in alternating pairs of ours and SQLite's at each
// size, so that both sides meet the machine in the same state; pair 0 is a
// warm-up.
constexpr int kUnionTopPairs = 5;

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int size : {1, 10})
        for (int pair = 0; pair <= kUnionTopPairs; ++pair)
            bench::RegisterPair("EngineUnionTop", EngineUnionTop, "SqliteUnionTop", SqliteUnionTop, pair,
                                [size](benchmark::internal::Benchmark* b) {
                                    b->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(size);
                                });
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nJoins, limits and unions beside SQLite (ratio > 1: the engine is faster)\n");
    for (const char* size : {"1", "10"}) {
        const bench::TPairedFigures f = bench::PairedFigures(reporter, "EngineUnionTop", "SqliteUnionTop",
                                                             kUnionTopPairs, std::string("/") + size + "/real_time");
        if (f.pairs == 0) continue;
        std::printf("%-16s size %-3s %12.0f rows/s vs SQLite %12.0f rows/s: ratio %.3f (%d pairs %.3f-%.3f)\n",
                    "UnionTop", size, f.ours, f.peer, f.ratio, f.pairs, f.low, f.high);
    }
    for (const char* name : {"CatalogueJoin", "OneTrade", "KeyedJoin", "Union"})
        for (const char* size : {"1", "10"}) {
            const std::string ours = std::string("Engine") + name + "/" + size + "/real_time";
            const std::string peer = std::string("Sqlite") + name + "/" + size + "/real_time";
            const double a = reporter.Rate(ours), b = reporter.Rate(peer);
            if (a <= 0 || b <= 0) continue;
            std::printf("%-16s size %-3s %12.0f rows/s vs SQLite %12.0f rows/s: ratio %.3f\n", name, size, a, b,
                        a / b);
        }
    const double a = reporter.Rate("EnginePlan/64/real_time"), b = reporter.Rate("SqlitePlan/64/real_time");
    if (a > 0 && b > 0)
        std::printf("%-25s %12.1f /s vs SQLite %12.1f /s: ratio %.3f\n", "planning a 64-table join", a, b, a / b);
    for (const char* n : {"640", "4000"}) {
        const double r = reporter.Rate(std::string("EnginePlan/") + n + "/real_time");
        if (r > 0) std::printf("planning a %s-table join: %.2f ms (SQLite takes at most 64)\n", n, 1000.0 / r);
    }
    benchmark::Shutdown();
    return 0;
}
