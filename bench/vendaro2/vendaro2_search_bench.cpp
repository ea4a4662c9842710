// Vendaro2's full-text search on all pages over the catalogue about a
// hundred times larger than the demo (about 200,000 rows, release form), in
// process and offscreen: the search as the user runs it, from the text in
// the box to the filled result page. Beside it SQLite answers the same
// question over the same rows in ":memory:" tables: one SELECT per tree and
// table with instr(upper(column), ?) over the same columns, its rows read
// out. The number of hits is checked equal before timing (for texts that
// SQLite's ASCII upper() treats as we do).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStyleFactory>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/dmdb.h"
#include "app/core/einstellungen.h"
#include "app/core/tambelib.h"
#include "app/ui/haupt.h"
#include "app/ui/treerefresher.h"
#include "bench/common/sqlite_peer.h"
#include "bench/datapool/ratio.h"
#include "demo/datapoolwriter.h"
#include "engine/sql/components/sessioncomponents.h"
#include "platform/os/paths.h"
#include "platform/rtl/cp1252.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

#ifndef DEMO_DATA_DIR
#error "DEMO_DATA_DIR names the demo data folder"
#endif

namespace {

using platform::memtable::TMemTable;

// The program on the large catalogue, started once.
struct TProgram {
    std::string data, sys;
    std::unique_ptr<app::TfrmHaupt> window;
    std::unique_ptr<app::TdmDB> dm;
    platform::win::TScriptedPrompt prompt;
    std::unique_ptr<platform::win::TPromptScope> scope;

    TProgram() {
        scope = std::make_unique<platform::win::TPromptScope>(prompt);
        data = bench::NewScratchDir("vendaro2-search-data") + "/";
        sys = bench::NewScratchDir("vendaro2-search-sys");
        demo::WriteDataPool(demo::GrowCatalogue(demo::ReadDemoData(DEMO_DATA_DIR), /*databases=*/4, /*copies=*/100),
                            data, {/*Release=*/true});
        korund::DefaultSession().SetActive(false);
        korund::DefaultSession().RemoveAllPasswords();
        platform::os::InvalidateDirectoryCache();
        app::TSystemFolders folders;
        folders.localset = sys;
        app::SetSystemFolders(folders);
        app::IsReleaseVersion = true;
        app::IsTestVersion = false;
        app::KV_Einstellungen().DBDATAPATH = data;
        app::KV_Einstellungen().SYSDATAPATH = sys + "/";
        app::IsUpdating = true;
        window = std::make_unique<app::TfrmHaupt>();
        dm = std::make_unique<app::TdmDB>(window.get());
        app::dmDB = dm.get();
        dm->DataModuleCreate();
        window->AttachDataModule(*dm);
        window->SwitchProgressToStatusBar();
        window->show();
        QApplication::processEvents();
    }
    ~TProgram() {
        if (dm) dm->DataModuleDestroy();
        window.reset();
        dm.reset();
        app::dmDB = nullptr;
        app::TdxTreeListRefresher::FreeInstance();
        korund::DefaultSession().SetActive(false);
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
        std::filesystem::remove_all(sys, ec);
    }
    int Rows() const {
        return dm->kbmGK.TotalCount() + dm->kbmBE.TotalCount() + dm->kbmRG.TotalCount() + dm->kbmUN.TotalCount() +
               dm->kbmAT.TotalCount() + dm->kbmAD.TotalCount();
    }
    // Our search on all pages; the number of hits.
    int Search(const std::string& text) {
        window->dxPage->SetActivePageIndex(app::pgTeSu);
        window->bedSuche->setText(platform::widgets::ToQ(text));
        window->Search(0);
        QApplication::processEvents();
        return window->kbmSuchErg.RecordCount();
    }
};

std::unique_ptr<TProgram>& ProgramSlot() {
    static std::unique_ptr<TProgram> program;
    return program;
}
TProgram& Program() {
    if (!ProgramSlot()) ProgramSlot() = std::make_unique<TProgram>();
    return *ProgramSlot();
}

// The peer: the searched rows in SQLite tables, every column as text.
struct TPeer {
    sqlite3* db = nullptr;
    struct TQuery {
        sqlite3_stmt* statement = nullptr;
        int columns = 0;
    };
    std::vector<TQuery> queries;

    // A table of the memory table's fields; the query tests the fields from
    // testFrom to before testTo (-1: the last).
    void Copy(TMemTable& table, const std::string& name, int testFrom, int testTo = -1) {
        std::vector<std::string> fields;
        for (int f = 0; f < table.FieldCount(); ++f) fields.push_back(table.Fields(f).FieldName());
        std::string create = "CREATE TABLE " + name + " (";
        for (size_t f = 0; f < fields.size(); ++f) create += (f ? ", " : "") + fields[f] + " TEXT";
        bench::Exec(db, (create + ")").c_str());
        std::string insert = "INSERT INTO " + name + " VALUES (";
        for (size_t f = 0; f < fields.size(); ++f) insert += f ? ", ?" : "?";
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &ins, nullptr);
        bench::Exec(db, "BEGIN");
        table.VisitRows([&](const platform::db::TRecordBuffer& row) {
            for (size_t f = 0; f < row.size(); ++f) {
                const std::string text = platform::db::VarToStr(row[f]);
                sqlite3_bind_text(ins, static_cast<int>(f + 1), text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT);
            }
            sqlite3_step(ins);
            sqlite3_reset(ins);
        });
        bench::Exec(db, "COMMIT");
        sqlite3_finalize(ins);
        const size_t to = testTo < 0 ? fields.size() : static_cast<size_t>(testTo);
        std::string select = "SELECT ID, PID";
        for (size_t f = static_cast<size_t>(testFrom); f < to; ++f) select += ", " + fields[f];
        select += " FROM " + name + " WHERE ";
        for (size_t f = static_cast<size_t>(testFrom); f < to; ++f)
            select += std::string(f > static_cast<size_t>(testFrom) ? " OR " : "") + "instr(upper(" + fields[f] + "), ?1) > 0";
        TQuery q;
        sqlite3_prepare_v2(db, select.c_str(), -1, &q.statement, nullptr);
        q.columns = sqlite3_column_count(q.statement);
        queries.push_back(q);
    }
    explicit TPeer(app::TdmDB& dm) {
        sqlite3_open(":memory:", &db);
        // The trees test their TEXTDAT only.
        Copy(dm.kbmGK, "gk", 5, 6);
        Copy(dm.kbmBE, "be", 0);
        Copy(dm.kbmRG, "rg", 3);
        Copy(dm.kbmUN, "un", 5, 6);
        Copy(dm.kbmAT, "at", 2, 3);
        Copy(dm.kbmAD, "ad", 0);
    }
    ~TPeer() {
        for (TQuery& q : queries) sqlite3_finalize(q.statement);
        sqlite3_close(db);
    }
    // The rows of every table whose tested columns hold the upper-cased text.
    int Search(const std::string& upper, std::vector<std::string>& texts) {
        int hits = 0;
        texts.clear();
        for (TQuery& q : queries) {
            sqlite3_bind_text(q.statement, 1, upper.data(), static_cast<int>(upper.size()), SQLITE_STATIC);
            while (sqlite3_step(q.statement) == SQLITE_ROW) {
                ++hits;
                const unsigned char* text = sqlite3_column_text(q.statement, 2);
                texts.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            sqlite3_reset(q.statement);
        }
        return hits;
    }
};

std::unique_ptr<TPeer>& PeerSlot() {
    static std::unique_ptr<TPeer> peer;
    return peer;
}
TPeer& Peer() {
    if (!PeerSlot()) PeerSlot() = std::make_unique<TPeer>(*Program().dm);
    return *PeerSlot();
}

const char* const Texts[] = {"absturz", "seitenschutz", "ger\xFCst"};
// SQLite's upper() changes ASCII letters only: the texts with other
// letters are timed for us alone.
bool Comparable(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

void BM_Search_Vendaro2(benchmark::State& state) {
    TProgram& p = Program();
    const std::string text = Texts[state.range(0)];
    if (app::DBError != 0) {
        state.SkipWithError("the data did not load");
        return;
    }
    const int ours = p.Search(text);
    if (Comparable(text)) {
        std::vector<std::string> texts;
        const int peer = Peer().Search(platform::rtl::UpperCaseCp1252(text), texts);
        if (peer != ours) {
            state.SkipWithError(("hits differ: " + std::to_string(ours) + " and " + std::to_string(peer)).c_str());
            return;
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(p.Search(text));
    state.counters["hits"] = ours;
    state.counters["rows"] = p.Rows();
}

void BM_Search_SQLite(benchmark::State& state) {
    const std::string text = Texts[state.range(0)];
    const std::string upper = platform::rtl::UpperCaseCp1252(text);
    std::vector<std::string> texts;
    int hits = 0;
    for (auto _ : state) hits = Peer().Search(upper, texts);
    state.counters["hits"] = hits;
}

BENCHMARK(BM_Search_Vendaro2)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Search_SQLite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"BM_Search_Vendaro2/0/min_time:1.000", "BM_Search_SQLite/0/min_time:1.000"},
        {"BM_Search_Vendaro2/1/min_time:1.000", "BM_Search_SQLite/1/min_time:1.000"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    PeerSlot().reset();
    ProgramSlot().reset();
    korund::DefaultSession().Close();
    benchmark::Shutdown();
    return 0;
}
