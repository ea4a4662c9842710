#pragma once
// What the SQL benchmarks share: the engine's database and SQLite's in one
// scratch folder, neither flushing to disk (SQLite: synchronous=OFF, journal
// in memory), statements run on both without reading a result, and SELECTs
// run on either with every value of every result row read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/sqlite_peer.h"
#include "engine/cursor/datacursor.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/datadirectory.h"
#include "engine/storage/engine.h"

namespace bench {

struct TSqlBenchDatabases {
    std::string dir;
    korund::TDataDirectory* database = nullptr;
    sqlite3* lite = nullptr;

    explicit TSqlBenchDatabases(const std::string& stem) : dir(NewScratchDir(stem)) {
        korund::InitializeEngine();
        korund::TDataSession* session = korund::GetEngineSession();
        session->SetPrivateDir(dir);
        database = korund::OpenDirectory(*session, "DB", dir);
        sqlite3_open((dir + "/peer.db").c_str(), &lite);
        Exec(lite, "PRAGMA synchronous = OFF");
        Exec(lite, "PRAGMA journal_mode = MEMORY");
    }
    ~TSqlBenchDatabases() {
        sqlite3_close(lite);
        korund::CloseDirectory(*korund::GetEngineSession(), database);
        korund::ShutdownEngine();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TSqlBenchDatabases(const TSqlBenchDatabases&) = delete;
    TSqlBenchDatabases& operator=(const TSqlBenchDatabases&) = delete;

    // The statement through the engine.
    void Run(const std::string& sql) {
        korund::TQueryStatement statement(database);
        statement.Prepare(sql);
        korund::TDataCursor* none = nullptr;
        statement.Execute(none, 0, {}, {}, false);
    }
    // The statement through the engine and through SQLite.
    void Both(const std::string& sql) {
        Run(sql);
        Exec(lite, sql.c_str());
    }
};

// Runs the SELECT through the engine and reads every field of every result
// row; the number of rows.
inline int64_t ReadEngineSelect(korund::TDataDirectory* database, const std::string& sql) {
    korund::TQueryStatement statement(database);
    statement.Prepare(sql);
    korund::TDataCursor* result = nullptr;
    statement.Execute(result, 0, {}, {}, false);
    std::vector<uint8_t> record = result->NewRecordBuffer();
    uint8_t value[256];
    int64_t rows = 0;
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
        for (int n = 1; n <= result->FieldCount(); ++n) benchmark::DoNotOptimize(result->GetField(n, record.data(), value));
        ++rows;
    }
    return rows;
}

// The same through SQLite, every column of every row read.
inline int64_t ReadSqliteSelect(sqlite3* lite, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lite, sql.c_str(), -1, &st, nullptr);
    int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_TEXT) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            else benchmark::DoNotOptimize(sqlite3_column_double(st, c));
        }
        ++rows;
    }
    sqlite3_finalize(st);
    return rows;
}

}  // namespace bench
