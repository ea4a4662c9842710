// Memory per value of the sets behind string IN sub-selects and string join
// keys, beside SQLite running the same statements in the same run over the
// same 10^6 rows (a 12-character ID and a number; no indexes):
//
// - the value set alone: heap bytes per value beyond its 12 characters
//   for 10^6 distinct texts (the target: under 64);
// - `select count(*) from A where ID in (select ID from B)`,
//   `select count(*) from A, B where A.ID = B.ID` and the first with B's
//   10^6 IDs written out as a list of constants: time beside SQLite
//   (ratio > 1: the engine is faster; the counts checked equal) and the
//   growth of the heap in use during the engine's run (sampled every
//   millisecond; the statement's text is made before).
//
// Neither side flushes to disk (SQLite: synchronous=OFF, journal in memory).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "bench/sql/sqlbench.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/sql/sqlvalueset.h"
#include "engine/storage/fieldtypes.h"

using namespace korund;

namespace {

constexpr int kRows = 1000000;
constexpr int kChunk = 20000;

// 12 characters; B holds every second ID of A and as many of its own.
std::string IdOf(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "ID%010d", i);
    return text;
}

struct TSetData : bench::TSqlBenchDatabases {
    TSetData() : TSqlBenchDatabases("korund-valueset-bench") {
        Fill("A", [](int i) { return i; });
        Fill("B", [](int i) { return i % 2 == 0 ? i : kRows + i; });
    }
    template <class Id>
    void Fill(const std::string& table, Id id) {
        Both("create table " + table + " (ID char(12), N integer)");
        TDataCursor cursor(database);
        cursor.SetTableName(table);
        cursor.SetExclusive(true);
        cursor.Open();
        std::vector<uint8_t> record = cursor.NewRecordBuffer();
        for (int i = 0; i < kRows; ++i) {
            if (i % kChunk == 0) {
                if (i > 0) database->Commit(/*end=*/true, /*forceOSFlush=*/false);
                database->StartTransaction();
            }
            cursor.InitRecord(record.data());
            cursor.PutFieldString(1, record.data(), IdOf(id(i)));
            cursor.PutFieldInt(2, record.data(), i);
            cursor.AppendRecord(record.data());
        }
        database->Commit(/*end=*/true, /*forceOSFlush=*/false);
        cursor.Close();
        bench::Exec(lite, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(lite, ("insert into " + table + " values (?, ?)").c_str(), -1, &insert, nullptr);
        for (int i = 0; i < kRows; ++i) {
            const std::string text = IdOf(id(i));
            sqlite3_bind_text(insert, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 2, i);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        bench::Exec(lite, "COMMIT");
    }
};

TSetData& Data() {
    static TSetData data;
    return data;
}

constexpr int kStatementCount = 3;
const char* const kLabels[] = {"string IN sub-select", "string join key", "IN list of constants"};

// The third: B's 10^6 IDs written out as the list.
std::string StatementOf(int which) {
    if (which == 0) return "select count(*) from A where ID in (select ID from B)";
    if (which == 1) return "select count(*) from A, B where A.ID = B.ID";
    std::string sql = "select count(*) from A where ID in (";
    sql.reserve(sql.size() + size_t{kRows} * 16 + 2);
    for (int i = 0; i < kRows; ++i) {
        if (i > 0) sql += ',';
        sql += '\'';
        sql += IdOf(i % 2 == 0 ? i : kRows + i);
        sql += '\'';
    }
    sql += ')';
    return sql;
}

// Heap bytes in use (kB): freed memory the allocator keeps counts no more.
long ResidentKb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

// The most heap in use (kB) while it lives, sampled every millisecond.
class TResidentPeak {
public:
    TResidentPeak() : peak_(ResidentKb()), sampler_([this] {
        while (!stop_) {
            peak_ = std::max(peak_.load(), ResidentKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}
    ~TResidentPeak() { Stop(); }
    long Stop() {
        stop_ = true;
        if (sampler_.joinable()) sampler_.join();
        return std::max(peak_.load(), ResidentKb());
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_;
    std::thread sampler_;
};

double peakGrowthMb[kStatementCount] = {0, 0, 0};

int64_t EngineCount(const std::string& sql) {
    TQueryStatement statement(Data().database);
    statement.Prepare(sql);
    TDataCursor* result = nullptr;
    statement.Execute(result, 0, {}, {}, false);
    std::vector<uint8_t> record = result->NewRecordBuffer();
    result->SetToBegin();
    return result->GetNextRecord(record.data()) == 0 ? result->GetFieldInt(1, record.data()) : -1;
}

int64_t SqliteCount(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Data().lite, sql.c_str(), -1, &st, nullptr);
    const int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
}

template <bool Engine>
void Statement(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::string sql = StatementOf(which);
    Data();
    const int64_t expected = SqliteCount(sql);
    for (auto _ : state) {
        int64_t n = 0;
        if (Engine) {
            state.PauseTiming();
            const long before = ResidentKb();
            auto peak = std::make_unique<TResidentPeak>();
            state.ResumeTiming();
            n = EngineCount(sql);
            state.PauseTiming();
            peakGrowthMb[which] = static_cast<double>(peak->Stop() - before) / 1024.0;
            peak.reset();
            state.ResumeTiming();
        } else {
            n = SqliteCount(sql);
        }
        if (n != expected) state.SkipWithError("the engine counted other rows than SQLite");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
void EngineStatement(benchmark::State& state) { Statement<true>(state); }
void SqliteStatement(benchmark::State& state) { Statement<false>(state); }

// Heap bytes per value of the value set over kRows distinct texts, beyond
// the texts' characters.
double SetBytesPerValue() {
    auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t before = heap();
    double perValue = 0;
    {
        TOrderedValues set(0, 0);
        for (int i = 0; i < kRows; ++i) {
            TExpTokenPtr t = AllocExpToken();
            t->Kind = ekConstant;
            t->DataType = ftString;
            t->SetString(IdOf(static_cast<int>(int64_t{i} * 7919 % kRows)));
            set.Add(std::move(t), static_cast<uint32_t>(i));
        }
        set.Sort();
        const size_t after = heap();
        perValue = (static_cast<double>(after) - static_cast<double>(before)) / kRows - 12.0;
    }
    return perValue;
}

}  // namespace

BENCHMARK(EngineStatement)->Unit(benchmark::kMillisecond)->UseRealTime()->DenseRange(0, kStatementCount - 1)->Iterations(3);
BENCHMARK(SqliteStatement)->Unit(benchmark::kMillisecond)->UseRealTime()->DenseRange(0, kStatementCount - 1)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const double perValue = SetBytesPerValue();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nValue sets over %d rows of 12-character IDs\n", kRows);
    std::printf("%-24s %6.1f bytes per value beyond its characters\n", "value set alone", perValue);
    for (int i = 0; i < kStatementCount; ++i) {
        const std::string arg = std::to_string(i);
        const double a = reporter.Rate("EngineStatement/" + arg);
        const double b = reporter.Rate("SqliteStatement/" + arg);
        if (a <= 0 || b <= 0) continue;
        std::printf("%-24s %8.0f rows/s vs SQLite %8.0f rows/s: ratio %.2f; heap peak +%.0f MB (%.0f bytes per row)\n",
                    kLabels[i], a, b, a / b, peakGrowthMb[i], peakGrowthMb[i] * 1024.0 * 1024.0 / kRows);
    }
    benchmark::Shutdown();
    return 0;
}
