// GIF decoding per megapixel: the html library's reader (LadeGifData, the
// whole picture with bits) beside giflib's DGifSlurp on the same bytes in
// memory. Pictures of three kinds are made with giflib at start: noise of
// 256 colours (short codes, table cleared often), a smooth pattern and flat
// areas (long strings). At the end the ratio html / giflib of the time per
// megapixel is printed for each kind.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "HTML/gif.h"
#include "HTML/mem.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

std::vector<uint8_t> MakeGif(int kind) {
    struct Sink {
        std::vector<uint8_t> bytes;
    } sink;
    // Without captures the lambda converts to the plain function pointer giflib expects, so it
    // reaches the sink through UserData. It must return len, since giflib takes another count for
    // a failed write.
    auto write = [](GifFileType* gif, const GifByteType* data, int len) -> int {
        auto* s = static_cast<Sink*>(gif->UserData);
        s->bytes.insert(s->bytes.end(), data, data + len);
        return len;
    };
    int err = 0;
    GifFileType* gif = EGifOpen(&sink, write, &err);
    // A palette of 256 distinct colours. The third component wraps at a byte: i = 37 gives 259,
    // stored as 3.
    std::vector<GifColorType> table(256);
    for (int i = 0; i < 256; ++i)
        table[static_cast<size_t>(i)] =
            GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i * 7)};
    // giflib accepts only a power of two as the colour count. EGifPutScreenDesc makes its own
    // copy, so this map is freed separately below.
    ColorMapObject* map = GifMakeMapObject(256, table.data());
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
    std::vector<GifPixelType> line(kWidth);
    // State of a xorshift generator. It must not be zero, because zero would stay zero.
    uint32_t r = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            r ^= r << 13;
            r ^= r >> 17;
            r ^= r << 5;
            int v = 0;
            if (kind == 0) v = static_cast<int>(r & 0xFF);
            // Diagonal bands: x = 100, y = 30 gives 25 + 10 = 35.
            if (kind == 1) v = ((x / 4) + (y / 3)) & 0xFF;
            // Blocks of 128 by 96 pixels with one colour each: x = 300, y = 200 gives 2 * 3 + 2 *
            // 17 = 40.
            if (kind == 2) v = ((x / 128) * 3 + (y / 96) * 17) & 0xFF;
            line[static_cast<size_t>(x)] = static_cast<GifPixelType>(v);
        }
        EGifPutLine(gif, line.data(), kWidth);
    }
    // Closing writes the end of the GIF through the callback, so the bytes are complete only after
    // this call.
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return sink.bytes;
}

// Makes each picture once. References into a std::map stay valid when other kinds are added later.
const std::vector<uint8_t>& Picture(int kind) {
    static std::map<int, std::vector<uint8_t>> cache;
    auto it = cache.find(kind);
    if (it == cache.end()) it = cache.emplace(kind, MakeGif(kind)).first;
    return it->second;
}

const char* KindName(int kind) { return kind == 0 ? "noise" : kind == 1 ? "smooth" : "flat"; }

void SetCounters(benchmark::State& state) {
    // 1024 * 768 pixels are about 0.786 megapixels per iteration.
    const double mpix = static_cast<double>(kWidth) * kHeight / 1e6;
    state.counters["Mpix"] = benchmark::Counter(mpix * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

void BM_Html(benchmark::State& state) {
    const std::vector<uint8_t>& gif = Picture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uint8_t* bits = nullptr;
        uint8_t* info = nullptr;
        const int r = html::LadeGifData(gif.data(), gif.size(), &bits, &info);
        if (r != html::kGifOk) state.SkipWithError("html reader failed");
        benchmark::DoNotOptimize(bits);
        // Both blocks are handed over by LadeGifData and released in each iteration; otherwise
        // memory would grow with the iteration count.
        html::free1(bits);
        html::free1(info);
    }
    SetCounters(state);
}

struct Source {
    const std::vector<uint8_t>* data;
    size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int len) {
    auto* s = static_cast<Source*>(gif->UserData);
    // Never reads past the end: with 10 bytes left and 255 wanted it delivers 10, and giflib sees
    // the short count.
    const size_t n = std::min(static_cast<size_t>(len), s->data->size() - s->pos);
    std::memcpy(out, s->data->data() + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
}

void BM_Giflib(benchmark::State& state) {
    const std::vector<uint8_t>& gif = Picture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh source for each iteration, so reading starts at the first byte again.
        Source src{&gif, 0};
        int err = 0;
        GifFileType* g = DGifOpen(&src, ReadFromMemory, &err);
        // The null test comes first, so DGifSlurp is not called when opening failed.
        if (g == nullptr || DGifSlurp(g) != GIF_OK) state.SkipWithError("giflib failed");
        if (g != nullptr) {
            benchmark::DoNotOptimize(g->SavedImages);
            // Also frees the decoded images, so they are used before this call.
            DGifCloseFile(g, &err);
        }
    }
    SetCounters(state);
}

BENCHMARK(BM_Html)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Giflib)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Averages over repetitions and failed runs are left out; of repeated runs the last one
        // stays.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nTime per megapixel, html reader / giflib DGifSlurp (below 1: the html reader is faster)\n");
        for (int kind = 0; kind < 3; ++kind) {
            // The library appends the argument to the name, so kind 0 is found under BM_Html/0.
            const std::string arg = "/" + std::to_string(kind);
            auto h = times_.find("BM_Html" + arg);
            auto g = times_.find("BM_Giflib" + arg);
            if (h == times_.end() || g == times_.end() || g->second <= 0) continue;
            // Both readers decode the same picture, so the pixel count cancels out: 8 ms against
            // 10 ms prints 0.80.
            std::printf("  %-7s %.2f\n", KindName(kind), h->second / g->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
