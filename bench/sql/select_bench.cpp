// SQL statements through the engine beside SQLite running the same
// statements over the same rows in the same run, printed as ratios of rows
// per second (> 1: the engine is faster):
//
// - the data pool's load: SELECT * FROM A UNION ALL SELECT * FROM B ... over
//   k = 2, 5 and 10 family member tables of 20000 rows each, every column of
//   every result row read;
// - the subtree delete: DELETE FROM R WHERE R.PID IN (SELECT G.ID FROM G
//   WHERE G.OZ LIKE 'prefix%'), a quarter of R's 20000 rows (the rows are
//   put back between the runs, outside the time);
// - a two-table join of 2000 rows with 20000, once with an index on the
//   joined column and once without (SQLite keeps its automatic indexes).
//
// Neither side flushes to disk (SQLite: synchronous=OFF, journal in memory).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/sqlite_peer.h"
#include "bench/sql/sqlbench.h"
#include "engine/cursor/datacursor.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/engine.h"
#include "engine/storage/fieldtypes.h"

using namespace korund;

namespace {

constexpr int kMemberRows = 20000;
constexpr int kMembers = 10;
constexpr int kSubtreeRows = 20000;
constexpr int kJoinLeft = 2000;
constexpr int kJoinRight = 20000;

// The engine's database and SQLite's, both in one scratch folder, with
// every table of the benchmarks.
struct TBenchData : bench::TSqlBenchDatabases {
    TBenchData() : TSqlBenchDatabases("korund-sql-bench") {
        bench::Exec(lite, "BEGIN");
        for (int m = 1; m <= kMembers; ++m) MakeMember("M" + std::to_string(m), m);
        MakeSubtree();
        MakeJoin();
        bench::Exec(lite, "COMMIT");
    }

    // Appends rows to an engine table, each made by fill (which sets the
    // fields of the record), and the same rows to SQLite through insert.
    template <class Fill>
    void Append(const std::string& table, int rows, Fill fill) {
        TDataCursor cursor(database);
        cursor.SetTableName(table);
        cursor.SetExclusive(true);
        cursor.Open();
        std::vector<uint8_t> record = cursor.NewRecordBuffer();
        // One transaction: the rows reach the files at its commit, not one
        // by one (the set-up is outside the time but would take long).
        database->StartTransaction();
        for (int i = 0; i < rows; ++i) {
            cursor.InitRecord(record.data());
            fill(cursor, record.data(), i);
            cursor.AppendRecord(record.data());
        }
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
        cursor.Close();
    }

    static void PutInt(TDataCursor& c, int n, uint8_t* record, int32_t v) { c.PutFieldInt(n, record, v); }
    static void PutFloat(TDataCursor& c, int n, uint8_t* record, double v) { c.PutField(n, record, &v); }
    static void PutBool(TDataCursor& c, int n, uint8_t* record, bool v) {
        const uint16_t x = v ? 1 : 0;
        c.PutField(n, record, &x);
    }

    // A family member table as the data pool keeps them: ids, the parent's
    // id, a name, an outline code, an amount, a quantity and a flag.
    void MakeMember(const std::string& name, int member) {
        Both("create table " + name +
             " (ID char(12), PID char(12), NAME varchar(40), OZ varchar(20), AMOUNT float, QTY integer, "
             "ACTIVE boolean)");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(lite, ("insert into " + name + " values (?, ?, ?, ?, ?, ?, ?)").c_str(), -1, &insert,
                           nullptr);
        char id[16], pid[16], text[48], oz[24];
        auto values = [&](int i) {
            std::snprintf(id, sizeof id, "%02d%010d", member, i);
            std::snprintf(pid, sizeof pid, "%02d%010d", member, i / 8);
            std::snprintf(text, sizeof text, "Position %d of member %d", i, member);
            std::snprintf(oz, sizeof oz, "%02d.%03d.%04d", i % 7, i % 100, i);
        };
        Append(name, kMemberRows, [&](TDataCursor& c, uint8_t* r, int i) {
            values(i);
            c.PutFieldString(1, r, id);
            c.PutFieldString(2, r, pid);
            c.PutFieldString(3, r, text);
            c.PutFieldString(4, r, oz);
            PutFloat(c, 5, r, i * 0.25);
            PutInt(c, 6, r, i % 1000);
            PutBool(c, 7, r, i % 3 == 0);
        });
        for (int i = 0; i < kMemberRows; ++i) {
            values(i);
            sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, pid, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, text, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, oz, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 5, i * 0.25);
            sqlite3_bind_int(insert, 6, i % 1000);
            sqlite3_bind_int(insert, 7, i % 3 == 0);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }

    // G: the outline (ID, OZ "a.bbb.cccc"); R: rows that hang below G's rows.
    static void SubtreeValues(int i, char* id, char* oz) {
        std::snprintf(id, 16, "G%011d", i);
        std::snprintf(oz, 24, "%02d.%03d.%05d", i % 4, i % 50, i);
    }
    void MakeSubtree() {
        Both("create table G (ID char(12), OZ varchar(20))");
        Both("create table R (PID char(12), V integer)");
        Both("create index GByOz on G (OZ)");
        char id[16], oz[24];
        Append("G", kSubtreeRows, [&](TDataCursor& c, uint8_t* r, int i) {
            SubtreeValues(i, id, oz);
            c.PutFieldString(1, r, id);
            c.PutFieldString(2, r, oz);
        });
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(lite, "insert into G values (?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < kSubtreeRows; ++i) {
            SubtreeValues(i, id, oz);
            sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, oz, -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        FillR();
    }
    // R's rows, the engine's and SQLite's, as they were before a delete.
    void FillR() {
        TDataCursor cursor(database);
        cursor.SetTableName("R");
        cursor.SetExclusive(true);
        cursor.Open();
        cursor.EmptyTable();
        cursor.Close();
        char id[16], oz[24];
        Append("R", kSubtreeRows, [&](TDataCursor& c, uint8_t* r, int i) {
            SubtreeValues(i, id, oz);
            c.PutFieldString(1, r, id);
            PutInt(c, 2, r, i);
        });
        bench::Exec(lite, "delete from R");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(lite, "insert into R values (?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < kSubtreeRows; ++i) {
            SubtreeValues(i, id, oz);
            sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 2, i);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }

    // JA (K, NAME) joined with JB (K, V, indexed on K) and JN (the same rows,
    // no index).
    void MakeJoin() {
        Both("create table JA (K integer, NAME varchar(20))");
        Both("create table JB (K integer, V integer)");
        Both("create table JN (K integer, V integer)");
        Both("create index JBByK on JB (K)");
        char name[24];
        Append("JA", kJoinLeft, [&](TDataCursor& c, uint8_t* r, int i) {
            std::snprintf(name, sizeof name, "Left %d", i);
            PutInt(c, 1, r, i);
            c.PutFieldString(2, r, name);
        });
        for (const char* table : {"JB", "JN"})
            Append(table, kJoinRight, [&](TDataCursor& c, uint8_t* r, int i) {
                PutInt(c, 1, r, (i * 7919) % (kJoinLeft * 2));
                PutInt(c, 2, r, i);
            });
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(lite, "insert into JA values (?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < kJoinLeft; ++i) {
            std::snprintf(name, sizeof name, "Left %d", i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_text(insert, 2, name, -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        for (const char* table : {"JB", "JN"}) {
            sqlite3_prepare_v2(lite, (std::string("insert into ") + table + " values (?, ?)").c_str(), -1, &insert,
                               nullptr);
            for (int i = 0; i < kJoinRight; ++i) {
                sqlite3_bind_int(insert, 1, (i * 7919) % (kJoinLeft * 2));
                sqlite3_bind_int(insert, 2, i);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
        }
    }
};

TBenchData& Data() {
    static TBenchData data;
    return data;
}

int64_t EngineSelect(const std::string& sql) { return bench::ReadEngineSelect(Data().database, sql); }
int64_t SqliteSelect(const std::string& sql) { return bench::ReadSqliteSelect(Data().lite, sql); }

std::string UnionOf(int64_t members) {
    std::string sql;
    for (int m = 1; m <= members; ++m) sql += (m > 1 ? " union all " : "") + ("select * from M" + std::to_string(m));
    return sql;
}
std::string JoinOf(int64_t indexed) {
    return std::string("select JA.NAME, X.V from JA, ") + (indexed ? "JB" : "JN") + " X where JA.K = X.K";
}

// The rows of the statement made from the benchmark's argument, per second.
template <int64_t (*Select)(const std::string&), std::string (*Statement)(int64_t)>
void SelectRows(benchmark::State& state) {
    const std::string sql = Statement(state.range(0));
    Data();
    int64_t rows = 0;
    for (auto _ : state) rows += Select(sql);
    state.SetItemsProcessed(rows);
}
void EngineUnion(benchmark::State& state) { SelectRows<EngineSelect, UnionOf>(state); }
void SqliteUnion(benchmark::State& state) { SelectRows<SqliteSelect, UnionOf>(state); }
void EngineJoin(benchmark::State& state) { SelectRows<EngineSelect, JoinOf>(state); }
void SqliteJoin(benchmark::State& state) { SelectRows<SqliteSelect, JoinOf>(state); }

// The data module's form; SQLite takes no correlation name in DELETE.
const char* const kSubtreeDelete =
    "delete from R RGW where RGW.PID in (select GK.ID from G GK where GK.OZ like '01.%')";
const char* const kSqliteSubtreeDelete =
    "delete from R where R.PID in (select GK.ID from G GK where GK.OZ like '01.%')";

int64_t EngineDelete(const char* sql) {
    TQueryStatement statement(Data().database);
    statement.Prepare(sql);
    TDataCursor* none = nullptr;
    statement.Execute(none, 0, {}, {}, false);
    return statement.RowsAffected();
}
int64_t SqliteDelete(const char*) {
    if (sqlite3_exec(Data().lite, kSqliteSubtreeDelete, nullptr, nullptr, nullptr) != SQLITE_OK) return 0;
    return sqlite3_changes(Data().lite);
}

// Rows deleted per second; R gets its rows back before every run.
template <int64_t (*Delete)(const char*)>
void SubtreeDelete(benchmark::State& state) {
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Data().FillR();
        state.ResumeTiming();
        rows += Delete(kSubtreeDelete);
    }
    state.SetItemsProcessed(rows);
}
void EngineSubtreeDelete(benchmark::State& state) { SubtreeDelete<EngineDelete>(state); }
void SqliteSubtreeDelete(benchmark::State& state) { SubtreeDelete<SqliteDelete>(state); }

}  // namespace

BENCHMARK(EngineUnion)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(2)->Arg(5)->Arg(10);
BENCHMARK(SqliteUnion)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(2)->Arg(5)->Arg(10);
BENCHMARK(EngineSubtreeDelete)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SqliteSubtreeDelete)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(EngineJoin)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(0);
BENCHMARK(SqliteJoin)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Arg(0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& label, const std::string& ours, const std::string& peer) {
        const double a = reporter.Rate(ours), b = reporter.Rate(peer);
        if (a <= 0 || b <= 0) return;
        std::printf("%-40s %11.0f rows/s vs SQLite %11.0f rows/s: ratio %.3f\n", label.c_str(), a, b, a / b);
    };
    std::printf("\nSQL statements beside SQLite (ratio > 1: the engine is faster)\n");
    for (const char* k : {"2", "5", "10"})
        ratio(std::string("load, UNION ALL of ") + k + " members", std::string("EngineUnion/") + k + "/real_time",
              std::string("SqliteUnion/") + k + "/real_time");
    ratio("subtree DELETE ... IN (SELECT ... LIKE)", "EngineSubtreeDelete", "SqliteSubtreeDelete");
    ratio("join 2000 x 20000, index on the key", "EngineJoin/1/real_time", "SqliteJoin/1/real_time");
    ratio("join 2000 x 20000, no index", "EngineJoin/0/real_time", "SqliteJoin/0/real_time");
    benchmark::Shutdown();
    return 0;
}
