// Appends with a memo per row in one transaction beside SQLite in the same
// run, at two sizes (the rows per second should not fall with the size):
// the engine's cursor appends into a table with a primary index and a memo,
// SQLite inserts the same rows between BEGIN and COMMIT. Both keep a
// rollback journal file without flushing it (SQLite: journal_mode=DELETE,
// synchronous=OFF). The table is made anew before every run, outside the
// time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/sqlite_peer.h"
#include "bench/sql/sqlbench.h"
#include "engine/cursor/datacursor.h"

using namespace korund;

namespace {

struct TMemoData : bench::TSqlBenchDatabases {
    TMemoData() : TSqlBenchDatabases("korund-memo-append-bench") { bench::Exec(lite, "PRAGMA journal_mode = DELETE"); }

    void Recreate() {
        Run("drop table if exists MEMOS");
        Run("create table MEMOS (ID char(12), BES varchar(60), TXT memo, primary key (ID))");
        bench::Exec(lite, "drop table if exists MEMOS");
        bench::Exec(lite, "create table MEMOS (ID char(12) primary key, BES varchar(60), TXT text)");
    }
};

TMemoData& Data() {
    static TMemoData data;
    return data;
}

void RowValues(int i, char (&id)[16], char (&bes)[64], char (&memo)[200]) {
    std::snprintf(id, sizeof id, "B%011d", i);
    std::snprintf(bes, sizeof bes, "Regel %d", i);
    std::snprintf(memo, sizeof memo, "Regel %d: Sicherung der Arbeitsplaetze nach Abschnitt %d.%d", i, i / 2000,
                  i % 2000);
}

int64_t EngineAppend(int rows) {
    TDataDirectory* database = Data().database;
    database->StartTransaction();
    TDataCursor c(database);
    c.SetTableName("MEMOS");
    c.Open();
    std::vector<uint8_t> r = c.NewRecordBuffer();
    char id[16], bes[64], memo[200];
    for (int i = 0; i < rows; ++i) {
        RowValues(i, id, bes, memo);
        c.InitRecord(r.data());
        c.PutFieldString(1, r.data(), id);
        c.PutFieldString(2, r.data(), bes);
        int32_t none = 0;
        c.OpenBlob(3, r.data(), none);
        c.WriteBlob(3, r.data(), static_cast<int32_t>(std::strlen(memo)), reinterpret_cast<const uint8_t*>(memo), 0);
        c.AppendRecord(r.data(), /*reposition=*/false);
    }
    database->Commit(/*end=*/true, /*forceOSFlush=*/false);
    const int64_t count = c.GetRecordCount();
    c.Close();
    return count;
}

int64_t SqliteAppend(int rows) {
    sqlite3* lite = Data().lite;
    bench::Exec(lite, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lite, "insert into MEMOS values (?, ?, ?)", -1, &st, nullptr);
    char id[16], bes[64], memo[200];
    int64_t count = 0;
    for (int i = 0; i < rows; ++i) {
        RowValues(i, id, bes, memo);
        sqlite3_bind_text(st, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, bes, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, memo, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_DONE) ++count;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    bench::Exec(lite, "COMMIT");
    return count;
}

template <int64_t (*Append)(int)>
void MemoAppend(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    int64_t done = 0;
    // What the kernel saw of the timed part, beside the time: user and
    // system time, page faults and context switches of the process.
    double user = 0, system = 0, faults = 0, waits = 0, preempted = 0;
    const auto microseconds = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
    for (auto _ : state) {
        state.PauseTiming();
        Data().Recreate();
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        state.ResumeTiming();
        const int64_t n = Append(rows);
        state.PauseTiming();
        getrusage(RUSAGE_SELF, &after);
        state.ResumeTiming();
        user += microseconds(after.ru_utime) - microseconds(before.ru_utime);
        system += microseconds(after.ru_stime) - microseconds(before.ru_stime);
        faults += static_cast<double>(after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt);
        waits += static_cast<double>(after.ru_nvcsw - before.ru_nvcsw);
        preempted += static_cast<double>(after.ru_nivcsw - before.ru_nivcsw);
        if (n != rows) {
            state.SkipWithError("wrong number of rows appended");
            break;
        }
        done += n;
    }
    state.SetItemsProcessed(done);
    const double runs = static_cast<double>(state.iterations());
    state.counters["user_us"] = user / runs;
    state.counters["sys_us"] = system / runs;
    state.counters["faults"] = faults / runs;
    state.counters["vcsw"] = waits / runs;
    state.counters["ivcsw"] = preempted / runs;
}

constexpr int kSizes[] = {9850, 98050};
constexpr int kPairs = 5;

}  // namespace

// The runs alternate between the two sides: a warm-up run of each first
// (outside the figures), then pairs of one run of ours and one of SQLite's
// at each size. The ratio is the median of the pairs' ratios, with their
// range.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto run = [](int rows) {
        return [rows](benchmark::internal::Benchmark* b) {
            b->Arg(rows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        };
    };
    const std::string ours = "EngineMemoAppend", peer = "SqliteMemoAppend";
    bench::RegisterPair(ours, MemoAppend<EngineAppend>, peer, MemoAppend<SqliteAppend>, 0, run(kSizes[0]));
    for (int pair = 1; pair <= kPairs; ++pair)
        for (int rows : kSizes)
            bench::RegisterPair(ours, MemoAppend<EngineAppend>, peer, MemoAppend<SqliteAppend>, pair, run(rows));
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nAppends with a memo in one transaction beside SQLite, %d alternating pairs (ratio > 1: the engine is "
                "faster)\n", kPairs);
    for (int rows : kSizes) {
        const bench::TPairedFigures f = bench::PairedFigures(reporter, ours, peer, kPairs, "/" + std::to_string(rows));
        if (f.pairs == 0) continue;
        std::printf("%-12s median %10.0f rows/s vs SQLite %10.0f rows/s: ratio %.2f (pairs %.2f-%.2f)\n",
                    (std::to_string(rows) + " rows").c_str(), f.ours, f.peer, f.ratio, f.low, f.high);
    }
    benchmark::Shutdown();
    return 0;
}
