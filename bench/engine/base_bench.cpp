// Collation compares per second without a locale and in a German locale, and
// record-bitmap counting and skipping over 10^7 records. Prints its figures
// (and the ratio of the two collations) after the benchmark table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/bitmaps.h"
#include "engine/storage/locales.h"

using namespace korund;

namespace {

constexpr uint16_t German = 0x0407;
constexpr int32_t BitmapSize = 10'000'000;

// Keeps the rate counters of every run for the summary at the end.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    // Benchmark name to counter name and value. There is room for one counter per benchmark, which
    // is what the benchmarks here set.
    std::map<std::string, std::pair<std::string, double>> figures;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            for (const auto& [name, counter] : run.counters)
                if (name != "items_per_second") figures[run.benchmark_name()] = {name, counter.value};
        ConsoleReporter::ReportRuns(runs);
    }
};

// Words of 4..16 characters with German letters, mixed case; pairs often
// share a prefix so that comparisons look past the first character.
std::vector<std::string> Words(size_t count) {
    // The escapes are single-byte German letters. sizeof also counts the closing zero, hence the -
    // 1 where a letter is drawn.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\xE4\xF6\xFC\xC4\xD6\xDC\xDF";
    std::mt19937 rng(42);
    std::vector<std::string> words;
    words.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Two words in three start with 0 to 5 characters of the word before. The first word has i
        // % 3 == 0, so back() is not called on an empty vector.
        std::string w = i % 3 && !words.empty() ? words.back().substr(0, rng() % 6) : std::string();
        // Gives 4 to 16. A prefix of 5 with a length of 4 stays at 5 characters, since the loop
        // only adds letters.
        size_t len = 4 + rng() % 13;
        while (w.size() < len) w += letters[rng() % (sizeof letters - 1)];
        words.push_back(w);
    }
    return words;
}

void Compare(benchmark::State& state, uint16_t languageId, bool caseInsensitive) {
    // Built on the first call and shared, so the four collation benchmarks compare the same pairs.
    static const std::vector<std::string> words = Words(4096);
    size_t i = 0;
    int sink = 0;
    for (auto _ : state) {
        // Masking with 4095 wraps the index because 4096 is a power of two; a different word count
        // needs a different mask. At i = 4095 the last word is compared with the first.
        const std::string& a = words[i & 4095];
        const std::string& b = words[(i + 1) & 4095];
        sink += CompareStrLocale(languageId, 0, a, b, 0, caseInsensitive);
        ++i;
    }
    // The sum depends on each result, so the compiler cannot drop the compares.
    benchmark::DoNotOptimize(sink);
    state.counters["compares/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CompareAnsi(benchmark::State& s) { Compare(s, 0, false); }
void BM_CompareAnsiNoCase(benchmark::State& s) { Compare(s, 0, true); }
void BM_CompareGerman(benchmark::State& s) { Compare(s, German, false); }
void BM_CompareGermanNoCase(benchmark::State& s) { Compare(s, German, true); }

// Bitmaps of 10^7 records: 0 sparse (1 in 1000), 1 half (random), 2 dense.
TRecordsBitmap MakeBitmap(int kind) {
    TRecordsBitmap b;
    b.SetSize(BitmapSize);
    std::mt19937 rng(7);
    if (kind == 2) {
        b.SetAll();
        // Records are numbered from 1, so the draw covers 1 to 10^7. It may hit a record twice, so
        // at most 1000 bits are cleared.
        for (int i = 0; i < 1000; ++i) b.ClearBit(1 + static_cast<int32_t>(rng() % BitmapSize));
        return b;
    }
    for (int32_t r = 1; r <= BitmapSize; ++r)
        if (kind == 0 ? rng() % 1000 == 0 : (rng() & 1)) b.SetBit(r);
    return b;
}

void BM_BitmapCount(benchmark::State& state) {
    int kind = static_cast<int>(state.range(0));
    TRecordsBitmap b = MakeBitmap(kind);
    int64_t total = 0;
    for (auto _ : state) total += b.Count();
    benchmark::DoNotOptimize(total);
    // One Count covers the whole bitmap, so each iteration stands for 10^7 records.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * BitmapSize,
                                                     benchmark::Counter::kIsRate);
}

void BM_BitmapSkip(benchmark::State& state) {
    int kind = static_cast<int>(state.range(0));
    TRecordsBitmap b = MakeBitmap(kind);
    // Counted before the timed loop, as only the moves are to be measured.
    int32_t members = b.Count();
    int64_t walked = 0;
    for (auto _ : state) {
        // From the start to the end in moves of 1000 set records.
        int32_t p = 0, counter = 0;
        // The body is empty because the call itself advances p and updates counter; its false
        // result ends the walk.
        while (b.SkipSetBits(p, 1000, counter)) {
        }
        walked += counter;
        // One past the last record, the mirror image of the forward start at 0.
        int32_t back = BitmapSize + 1;
        counter = 0;
        b.SkipSetBitsBack(back, members / 2, counter);
        walked -= counter;
    }
    benchmark::DoNotOptimize(walked);
    // The way forward crosses all records. The way back passes half of the set bits, which lie
    // evenly spread, so about half the records: 1.5 * 10^7 per iteration.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * BitmapSize * 1.5,
                                                     benchmark::Counter::kIsRate);
}

void BM_BitmapCountBefore(benchmark::State& state) {
    TRecordsBitmap b = MakeBitmap(1);
    std::mt19937 rng(3);
    int64_t total = 0;
    // A new random record for each call keeps the position from being predictable; drawing it is
    // part of the measured time.
    for (auto _ : state) total += b.CountBefore(1 + static_cast<int32_t>(rng() % BitmapSize));
    benchmark::DoNotOptimize(total);
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_CompareAnsi);
BENCHMARK(BM_CompareAnsiNoCase);
BENCHMARK(BM_CompareGerman);
BENCHMARK(BM_CompareGermanNoCase);
// The arguments are the kinds of MakeBitmap, and they become part of the benchmark's name, as in
// BM_BitmapCount/0.
BENCHMARK(BM_BitmapCount)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapSkip)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapCountBefore);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nFigures\n");
    for (const auto& [bench, figure] : reporter.figures)
        std::printf("  %-28s %16.0f %s\n", bench.c_str(), figure.second, figure.first.c_str());
    // Returns 0 for a benchmark that did not run, which the test below uses to avoid dividing by
    // zero.
    auto rate = [&](const char* name) {
        auto it = reporter.figures.find(name);
        return it == reporter.figures.end() ? 0.0 : it->second.second;
    };
    if (rate("BM_CompareGerman") > 0)
        std::printf("  compares without a locale per German compare: %.1f\n", rate("BM_CompareAnsi") / rate("BM_CompareGerman"));
    return 0;
}
