#pragma once
// What the benchmarks that run SQLite beside our tables share: a scratch
// folder per program, statements run without results, one insert of a row
// (key, name, amount) through a prepared statement, and a reporter that
// keeps every run's items per second for the ratios printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

// A new folder below the temporary folder, named stem and a unique suffix
// ("/tmp" when none can be made).
inline std::string NewScratchDir(const std::string& stem) {
    const std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char* p = mkdtemp(buf.data());
    return std::string(p ? p : "/tmp");
}

// Runs sql, for statements whose result does not matter (pragmas, BEGIN).
inline void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Inserts one row through insert, a prepared statement of three parameters
// (integer, text, real), and makes it ready for the next.
inline void InsertRow(sqlite3_stmt* insert, int key, const char* name, double amount) {
    sqlite3_bind_int(insert, 1, key);
    sqlite3_bind_text(insert, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, amount);
    sqlite3_step(insert);
    sqlite3_reset(insert);
}

// Keeps the items per second of every run, by benchmark name (without a
// fixed iteration count's suffix). With repetitions the median of a
// benchmark's runs is kept (the other aggregates are no rates).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (!Kept(r)) continue;
            auto it = r.counters.find("items_per_second");
            if (it == r.counters.end()) continue;
            rates[NameOf(r)] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Whether a run's figures stand for its benchmark: a single run, or the
    // median of repeated ones.
    static bool Kept(const Run& r) { return r.run_type != Run::RT_Aggregate || r.aggregate_name == "median"; }
    // The benchmark's name without an aggregate's or a fixed iteration
    // count's suffix.
    static std::string NameOf(const Run& r) {
        std::string name = r.run_name.str();
        const size_t cut = name.find("/iterations:");
        if (cut != std::string::npos) name.resize(cut);
        return name;
    }
    // Prints the items per second of ours and of the peer and their ratio
    // (nothing when either did not run); what is counted by its unit.
    void PrintRatio(const char* label, const std::string& ours, const std::string& peer, const char* unit = "rows/s",
                    int width = 30) const {
        const double a = Rate(ours), b = Rate(peer);
        if (a <= 0 || b <= 0) return;
        std::printf("%-*s %10.0f %s vs SQLite %10.0f %s: ratio %.2f\n", width, label, a, unit, b, unit, a / b);
    }
    // The items per second of the run name, 0 when it did not run.
    double Rate(const std::string& name) const {
        auto it = rates.find(name);
        return it == rates.end() ? 0.0 : it->second;
    }
};

// Runs of ours and of the peer that alternate, so that both sides meet the
// machine in the same state (its load and speed move by up to 2x on a shared
// machine): pair n of a benchmark is registered as "<side>/pair:<n>", the
// arguments the caller adds following as usual; pair 0 is a warm-up.
inline std::string PairName(const std::string& side, int pair) { return side + "/pair:" + std::to_string(pair); }

// Registers one run of ours and then one of the peer's for pair n; `tune`
// sets what both runs share (arguments, iterations, unit).
inline void RegisterPair(const std::string& ours, const std::function<void(benchmark::State&)>& oursRun,
                         const std::string& peer, const std::function<void(benchmark::State&)>& peerRun, int pair,
                         const std::function<void(benchmark::internal::Benchmark*)>& tune) {
    tune(benchmark::RegisterBenchmark(PairName(ours, pair).c_str(), oursRun));
    tune(benchmark::RegisterBenchmark(PairName(peer, pair).c_str(), peerRun));
}

// What the pairs 1..pairs gave: the medians of both sides' rates and of the
// pairs' ratios, and the lowest and highest of those ratios.
struct TPairedFigures {
    double ours = 0, peer = 0, ratio = 0, low = 0, high = 0;
    int pairs = 0;
};

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    if (n == 0) return 0;
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The figures of the pairs, from a reporter's rates; `suffix` is what the
// arguments add to each run's name (as "/9850").
inline TPairedFigures PairedFigures(const RatioReporter& reporter, const std::string& ours, const std::string& peer, int pairs,
                             const std::string& suffix = "") {
    std::vector<double> a, b, ratios;
    for (int pair = 1; pair <= pairs; ++pair) {
        const double x = reporter.Rate(PairName(ours, pair) + suffix), y = reporter.Rate(PairName(peer, pair) + suffix);
        if (x <= 0 || y <= 0) continue;
        a.push_back(x);
        b.push_back(y);
        ratios.push_back(x / y);
    }
    TPairedFigures f;
    f.pairs = static_cast<int>(ratios.size());
    if (ratios.empty()) return f;
    f.ours = Median(a);
    f.peer = Median(b);
    f.ratio = Median(ratios);
    f.low = *std::min_element(ratios.begin(), ratios.end());
    f.high = *std::max_element(ratios.begin(), ratios.end());
    return f;
}

}  // namespace bench
