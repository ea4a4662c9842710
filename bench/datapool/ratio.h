#pragma once
// Console output of the benchmarks with, at the end, the time of each of our
// runs divided by the time of its peer (below 1: ours is faster); with
// repetitions, of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Pairs of benchmark names: ours, the peer's.
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nTime ours / peer (below 1: ours is faster)\n");
        for (const auto& [ours, peer] : pairs_) {
            const auto a = times_.find(ours), b = times_.find(peer);
            if (a == times_.end() || b == times_.end()) continue;
            const double peerTime = Median(b->second);
            if (peerTime <= 0) continue;
            std::printf("  %-40s %.2f\n", ours.c_str(), Median(a->second) / peerTime);
        }
    }

private:
    static double Median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, std::vector<double>> times_;
};
