#pragma once
// The console report of the html benchmarks with the ratios of pairs of
// runs printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace html_bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    // Prints a / b under label when both ran.
    void Ratio(const char* label, const char* a, const char* b) const {
        const double ta = Time(a), tb = Time(b);
        if (ta > 0 && tb > 0) std::printf("%-60s %.3f\n", label, ta / tb);
    }

private:
    double Time(const char* name) const {
        const auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> times;
};

}  // namespace html_bench
