// The data pool's start-up load: the data module's LoadDatabases on the demo
// data and on a catalogue about a hundred times larger (about 208,000 rows
// over the families, release form: enciphered fields, encrypted tables),
// until every memory table and index is ready; beside SQLite copying the
// same rows (as stored) from its database file into ":memory:" tables with
// the same indexes. The rows copied are checked equal. A third run per data
// set prints the times of the load's phases (opening the tables, copying
// the rows, deciphering, index builds, the wait for the workers) as
// counters. With DATAPOOL_BENCH_PLAIN set the data are in the test builds'
// plain form.
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/dmdb.h"
#include "app/core/einstellungen.h"
#include "app/core/secrets.h"
#include "bench/common/sqlite_peer.h"
#include "bench/datapool/ratio.h"
#include "demo/datapoolwriter.h"
#include "platform/win/prompt.h"

#ifndef DEMO_DATA_DIR
#error "DEMO_DATA_DIR names the demo data folder"
#endif

namespace {

using platform::db::TVariant;

// The scratch folders made in this run, removed at its end.
std::vector<std::string>& ScratchDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

std::string Scratch(const std::string& stem) {
    ScratchDirs().push_back(bench::NewScratchDir(stem));
    return ScratchDirs().back() + "/";
}

// The memory-table indexes of the data module, for the peer.
struct TPeerIndex {
    const char* Table;
    const char* Sql;
};
constexpr TPeerIndex PeerIndexes[] = {
    {"GK", "create unique index GK_ID on GK (ID); create index GK_OZ on GK (OZ collate nocase); create index GK_PID on GK (PID)"},
    {"BE", "create unique index BE_ID on BE (ID); create index BE_PIDBES on BE (PID collate nocase, BES collate nocase)"},
    {"RG", "create unique index RG_ID on RG (ID); create index RG_P on RG (PID collate nocase, RGW collate nocase, ORD collate nocase)"},
    {"UN", "create unique index UN_ID on UN (ID); create index UN_OZ on UN (OZ collate nocase); create index UN_PID on UN (PID)"},
    {"AT", "create index AT_PID on AT (PID)"},
    {"AD", "create unique index AD_ID on AD (ID); create index AD_P on AD (PID, COMPANY_NAME collate nocase, CITY collate nocase); "
           "create index AD_DSNR on AD (DSNR); create index AD_ATYP on AD (ATYP collate nocase)"},
    {"AL", "create unique index AL_ID on AL (ID); create index AL_B on AL (BLNR, ORT collate nocase)"},
    {"ZI", "create unique index ZI_R on ZI (RGW collate nocase, ORD collate nocase)"}};

struct TDataSet {
    std::string dir;         // our data directory
    std::string sqliteFile;  // the peer's database file
    std::vector<demo::TDemoTable> tables;
    std::unique_ptr<app::TdmDB> dm;
    long long rows = 0;  // rows the load copies
};

// The peer's file: every table as stored (cipher text in the enciphered fields).
void MakeSqliteFile(TDataSet& d) {
    app::TTwofish cipher;
    cipher.SetKey(app::FieldCipherKey());
    sqlite3* db = nullptr;
    sqlite3_open(d.sqliteFile.c_str(), &db);
    sqlite3_exec(db, "pragma journal_mode=off; pragma synchronous=off; begin", nullptr, nullptr, nullptr);
    for (const demo::TDemoTable& t : d.tables) {
        if (t.Prefix == "SY") continue;
        const app::TTableSchema* schema = app::SchemaOf(t.Prefix);
        std::string create = "create table \"" + t.Name + "\" (";
        std::string insert = "insert into \"" + t.Name + "\" values (";
        for (size_t i = 0; i < schema->Columns.size(); ++i) {
            create += std::string(i ? ", " : "") + std::string(schema->Columns[i].Name);
            insert += i ? ", ?" : "?";
        }
        sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr);
        for (const auto& row : t.Rows) {
            for (size_t i = 0; i < row.size(); ++i) {
                const TVariant& v = row[i];
                const int at = static_cast<int>(i) + 1;
                bool enc = false;
                for (std::string_view e : schema->Enciphered) enc = enc || e == schema->Columns[i].Name;
                if (std::holds_alternative<std::string>(v)) {
                    std::string s = std::get<std::string>(v);
                    if (enc && !s.empty()) s = cipher.EncryptString(s);
                    sqlite3_bind_text(st, at, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
                } else if (std::holds_alternative<int64_t>(v)) {
                    sqlite3_bind_int64(st, at, std::get<int64_t>(v));
                } else if (std::holds_alternative<bool>(v)) {
                    sqlite3_bind_int(st, at, std::get<bool>(v) ? 1 : 0);
                } else if (std::holds_alternative<double>(v)) {
                    sqlite3_bind_double(st, at, std::get<double>(v));
                } else {
                    sqlite3_bind_null(st, at);
                }
            }
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

platform::win::TScriptedPrompt& QuietPrompt() {
    static platform::win::TScriptedPrompt prompt;
    static platform::win::TPromptScope scope(prompt);
    return prompt;
}

TDataSet& Data(bool large) {
    static std::map<bool, std::unique_ptr<TDataSet>> sets;
    auto& slot = sets[large];
    if (!slot) {
        QuietPrompt();
        slot = std::make_unique<TDataSet>();
        TDataSet& d = *slot;
        d.dir = Scratch(large ? "datapool-large" : "datapool-demo");
        d.sqliteFile = d.dir + "peer.sqlite";
        d.tables = demo::ReadDemoData(DEMO_DATA_DIR);
        if (large) d.tables = demo::GrowCatalogue(d.tables, 4, 100);
        app::InitVersionFlags();
        if (std::getenv("DATAPOOL_BENCH_PLAIN")) {
            app::IsReleaseVersion = false;
            app::IsTestVersion = true;
        }
        demo::WriteDataPool(d.tables, d.dir, {app::IsReleaseVersion});
        MakeSqliteFile(d);
        for (const demo::TDemoTable& t : d.tables)
            if (t.Prefix != "SY") d.rows += static_cast<long long>(t.Rows.size());
    }
    return *slot;
}

std::unique_ptr<app::TdmDB>& ModuleSlot() {
    static std::unique_ptr<app::TdmDB> dm;
    return dm;
}

// Our data module on the data set, started once (discovery, reorganisation, first load).
app::TdmDB& Module(bool large) {
    std::unique_ptr<app::TdmDB>& dm = ModuleSlot();
    static int which = -1;
    if (which != static_cast<int>(large)) {
        dm.reset();
        korund::DefaultSession().SetActive(false);
        TDataSet& d = Data(large);
        app::KV_Einstellungen().DBDATAPATH = d.dir;
        dm = std::make_unique<app::TdmDB>();
        dm->DataModuleCreate();
        which = static_cast<int>(large);
        if (app::DBError != 0) std::fprintf(stderr, "Datenbankfehler %d\n", app::DBError);
    }
    return *dm;
}

long long LoadedRows(app::TdmDB& dm) {
    long long n = 0;
    for (auto* m : {&dm.kbmGK, &dm.kbmBE, &dm.kbmRG, &dm.kbmUN, &dm.kbmAT, &dm.kbmAD, &dm.kbmAL, &dm.kbmZI})
        n += m->TotalCount();
    return n;
}

void BM_DataModuleLoad(benchmark::State& state) {
    const bool large = state.range(0) != 0;
    app::TdmDB& dm = Module(large);
    for (auto _ : state) {
        app::LoadProgressBase = 0;
        dm.LoadDatabases("");
    }
    if (app::DBError != 0 || LoadedRows(dm) != Data(large).rows)
        state.SkipWithError("the load did not copy every row");
    state.counters["rows"] = static_cast<double>(LoadedRows(dm));
}

void BM_SqliteLoad(benchmark::State& state) {
    const bool large = state.range(0) != 0;
    TDataSet& d = Data(large);
    long long copied = 0;
    for (auto _ : state) {
        copied = 0;
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, ("attach database '" + d.sqliteFile + "' as f").c_str(), nullptr, nullptr, nullptr);
        for (const TPeerIndex& ix : PeerIndexes) {
            std::string select;
            std::string firstTable;
            for (const demo::TDemoTable& t : d.tables)
                if (t.Prefix == ix.Table) {
                    select += std::string(firstTable.empty() ? "" : " union all ") + "select * from f.\"" + t.Name + "\"";
                    if (firstTable.empty()) firstTable = t.Name;
                }
            sqlite3_exec(db, (std::string("create table ") + ix.Table + " as select * from f.\"" + firstTable + "\" where 0")
                                 .c_str(), nullptr, nullptr, nullptr);
            sqlite3_exec(db, (std::string("insert into ") + ix.Table + " " + select).c_str(), nullptr, nullptr, nullptr);
            copied += sqlite3_changes(db);
            sqlite3_exec(db, ix.Sql, nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
    }
    if (copied != d.rows) state.SkipWithError("the peer did not copy every row");
    state.counters["rows"] = static_cast<double>(copied);
}

// The load's phases as the load times them: opening the tables, copying
// their rows (the calling thread), deciphering and sorting the indexes
// (workers, each table's while the next is copied; summed), and the wait for
// the last workers.
void BM_DataModuleLoadPhases(benchmark::State& state) {
    const bool large = state.range(0) != 0;
    app::TdmDB& dm = Module(large);
    app::TdmDB::TLoadTimes sum;
    for (auto _ : state) {
        app::LoadProgressBase = 0;
        dm.LoadDatabases("");
        const app::TdmDB::TLoadTimes& t = dm.LoadTimes;
        sum.Open += t.Open;
        sum.Copy += t.Copy;
        sum.Decipher += t.Decipher;
        sum.Sort += t.Sort;
        sum.Wait += t.Wait;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["open_ms"] = sum.Open / n;
    state.counters["copy_ms"] = sum.Copy / n;
    state.counters["decipher_ms"] = sum.Decipher / n;
    state.counters["index_ms"] = sum.Sort / n;
    state.counters["wait_ms"] = sum.Wait / n;
}

BENCHMARK(BM_DataModuleLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataModuleLoadPhases)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"BM_DataModuleLoad/0", "BM_SqliteLoad/0"}, {"BM_DataModuleLoad/1", "BM_SqliteLoad/1"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    // The tables are closed before their folders go.
    ModuleSlot().reset();
    korund::DefaultSession().SetActive(false);
    for (const std::string& dir : ScratchDirs()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    return 0;
}
