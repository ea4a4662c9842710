// The full-text search over 30,000 pages: each query's terms stand on about
// a third of the pages, so every term reaches the cap of 3998 codes and the
// joined list the cap of 999 scored codes. Beside it SQLite FTS5 answers the
// same boolean query over the same pages (a file database, page cache warm,
// as a reader of an installed CD would keep it). Before timing, the pages of
// each of our results are checked against the same caps applied to the
// pages FTS5 gives for each term.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BROWSER/folders.h"
#include "BROWSER/suche.h"
#include "BROWSER/tests/recordinghost.h"
#include "bench/common/sqlite_peer.h"
#include "bench/datapool/ratio.h"
#include "demo/suchindex.h"

namespace {

constexpr int kPages = 30000;

// The engine gets ours and FTS5 gets fts, while Expected rebuilds the pages from op, a and b. A
// query changed in one of these must be changed in the others, or BM_Suche stops with an error.
struct TQuery {
    const char* name;
    std::string ours, fts;
    int op;   // 0 UND, 1 ODER, 2 NICHT
    std::string a, b;
};

std::vector<TQuery> Queries() {
    return {{"Und", "gerust UND leiter", "gerust AND leiter", 0, "gerust", "leiter"},
            {"Oder", "gerust ODER leiter", "gerust OR leiter", 1, "gerust", "leiter"},
            {"Nicht", "gerust NICHT leiter", "gerust NOT leiter", 2, "gerust", "leiter"}};
}

// Plain pointers without a destructor, so the copy out of Corpus's initializer is harmless; main
// closes db and deletes host once the benchmarks have run.
struct TCorpus {
    std::string folder;
    sqlite3* db = nullptr;
    browser::testing::RecordingHost* host = nullptr;
};

// Built on the first call and shared by all benchmarks, which call it ahead of their timed loops
// so that the build isn't measured.
TCorpus& Corpus() {
    static TCorpus c = [] {
        TCorpus t;
        t.folder = bench::NewScratchDir("suche-bench");
        // The fixed seed gives the same pages in each run.
        std::mt19937 rng(31);
        const std::vector<std::string> frequent = {"gerust", "leiter", "absturz", "helm"};
        std::vector<demo::TIndexSeite> pages;
        std::vector<std::string> texts;
        pages.reserve(kPages);
        for (int p = 0; p < kPages; ++p) {
            demo::TIndexSeite page;
            page.Pfad = "kap" + std::to_string(p / 100) + "\\s" + std::to_string(p) + ".htm";
            page.Titel = "Seite " + std::to_string(p) + ", Kapitel " + std::to_string(p / 100);
            std::string text;
            // Each word is drawn on its own with a chance of 1 in 3: about 10,000 of the 30,000
            // pages hold a given word and about 3,333 hold a given pair.
            for (const auto& w : frequent)
                if (rng() % 3 == 0) page.Worte.push_back({w, 0});
            for (int i = 0; i < 25; ++i) page.Worte.push_back({"wort" + std::to_string(rng() % 5000), 0});
            // FTS5's text is made from the very words given to our index, so both sides search the
            // same content.
            for (const auto& w : page.Worte) text += w.Wort + " ";
            texts.push_back(text);
            pages.push_back(std::move(page));
        }
        std::filesystem::create_directories(t.folder + "/daten");
        demo::SchreibeSuchIndex(demo::BaueSuchIndex(pages), t.folder, t.folder + "/daten");
        t.host = new browser::testing::RecordingHost();
        browser::ResetFoldersForTest();
        browser::Folders().ProgramFolder = browser::CanonicalFolder(t.folder);
        browser::Folders().DataFolder = browser::CanonicalFolder(t.folder + "/daten");
        browser::DataFolderCurrent();
        browser::Suche().GanzeWorte = 1;

        sqlite3_open((t.folder + "/fts.db").c_str(), &t.db);
        bench::Exec(t.db, "CREATE VIRTUAL TABLE seiten USING fts5(text)");
        // One transaction around all inserts; otherwise SQLite would commit each row by itself.
        bench::Exec(t.db, "BEGIN");
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(t.db, "INSERT INTO seiten(rowid, text) VALUES(?, ?)", -1, &ins, nullptr);
        for (int p = 0; p < kPages; ++p) {
            // Rowids start at 1 because they are compared with the Seite numbers of our results.
            sqlite3_bind_int(ins, 1, p + 1);
            sqlite3_bind_text(ins, 2, texts[static_cast<size_t>(p)].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        bench::Exec(t.db, "COMMIT");
        return t;
    }();
    return c;
}

// Ascending order matters: Expected cuts the lists from the end and joins them with set algorithms
// that need sorted input.
std::vector<int> FtsPages(const std::string& match) {
    std::vector<int> out;
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(Corpus().db, "SELECT rowid FROM seiten WHERE seiten MATCH ? ORDER BY rowid", -1, &sel, nullptr);
    sqlite3_bind_text(sel, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(sel) == SQLITE_ROW) out.push_back(sqlite3_column_int(sel, 0));
    sqlite3_finalize(sel);
    return out;
}

// Our caps applied to FTS5's pages of each term: 3998 codes per term, the
// join, then 999 codes (one code per page and term, whole words only).
std::set<int> Expected(const TQuery& q) {
    std::vector<int> a = FtsPages(q.a), b = FtsPages(q.b);
    // The cut comes before the join, as it decides the outcome: of about 10,000 pages per term
    // only the lowest 3998 take part.
    if (a.size() > browser::kMaxBegriffCodes) a.resize(browser::kMaxBegriffCodes);
    if (b.size() > browser::kMaxBegriffCodes) b.resize(browser::kMaxBegriffCodes);
    std::vector<int> codes;   // one entry per code, by page
    if (q.op == 0) {
        std::vector<int> both;
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
        // A page holding both terms brings two codes, so 999 codes cover 499 pages fully and a
        // 500th with one code: 500 pages in the result.
        for (int p : both) codes.insert(codes.end(), {p, p});
    } else if (q.op == 1) {
        // A page found in both lists enters once here, so 999 codes are 999 pages.
        std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(codes));
    } else {
        // Pages are taken out only if they stand in the cut list of b; one past its end would stay
        // although it holds both terms.
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(codes));
    }
    if (codes.size() > browser::kMaxTrefferListe) codes.resize(browser::kMaxTrefferListe);
    if (codes.size() > browser::kMaxGewertet) codes.resize(browser::kMaxGewertet);
    return std::set<int>(codes.begin(), codes.end());
}

// The check runs ahead of the loop, and on a mismatch the function returns without timing
// anything.
void BM_Suche(benchmark::State& state, const TQuery& q) {
    Corpus();
    browser::suche_starten(q.ours);
    std::set<int> mine;
    for (const auto& r : browser::Suche().Ergebnis) mine.insert(r.Seite);
    if (mine != Expected(q)) {
        state.SkipWithError("pages differ from FTS5's under the same caps");
        return;
    }
    for (auto _ : state) {
        const int r = browser::suche_starten(q.ours);
        benchmark::DoNotOptimize(r);
    }
    state.counters["pages"] = static_cast<double>(mine.size());
}

// All matches are fetched and ranked without a cap, so "pages" is higher here than in BM_Suche:
// about 3,333 against 500 for UND.
void BM_Fts5(benchmark::State& state, const TQuery& q) {
    Corpus();
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(Corpus().db, "SELECT rowid FROM seiten WHERE seiten MATCH ? ORDER BY rank", -1, &sel, nullptr);
    size_t rows = 0;
    for (auto _ : state) {
        sqlite3_bind_text(sel, 1, q.fts.c_str(), -1, SQLITE_TRANSIENT);
        rows = 0;
        while (sqlite3_step(sel) == SQLITE_ROW) ++rows;
        sqlite3_reset(sel);
    }
    sqlite3_finalize(sel);
    state.counters["pages"] = static_cast<double>(rows);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const TQuery& q : Queries()) {
        const std::string ours = std::string("BM_Suche_") + q.name, peer = std::string("BM_Fts5_") + q.name;
        // RegisterBenchmark keeps its own copy of q, which is needed because the list from Queries
        // is gone after this loop.
        benchmark::RegisterBenchmark(ours.c_str(), BM_Suche, q)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(peer.c_str(), BM_Fts5, q)->Unit(benchmark::kMicrosecond);
        pairs.emplace_back(ours, peer);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    // The database is closed first, since its file lies in the folder removed next.
    sqlite3_close(Corpus().db);
    std::error_code ec;
    std::filesystem::remove_all(Corpus().folder, ec);
    delete Corpus().host;
    return 0;
}
