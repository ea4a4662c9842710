// LOAD of a small picture (a 64 x 48 PCX with 256 colours) into a picture
// slot of a 640 x 480 engine, beside QImage reading the same picture from a
// BMP file (Qt's own reader of an equally plain format). Prints the ratio
// ours / QImage.
#include <benchmark/benchmark.h>

#include <QImage>

#include "harness.h"
#include "pcxfiles.h"
#include "bench/datapool/ratio.h"

namespace {

using namespace vexo6::testing;

constexpr int kW = 64, kH = 48;

PcxSpec Small() {
    PcxSpec s;
    s.width = kW;
    s.height = kH;
    s.palette = RampPalette();
    s.index = [](int x, int y) { return static_cast<uint8_t>((x * 3 + y * 5) & 0xFF); };
    return s;
}

void BM_EngineLoadSmallPcx(benchmark::State& state) {
    Harness h(Options{640, 480, nullptr, {{"klein.pcx", MakePcx(Small())}}});
    for (auto _ : state) {
        h.E().Befehl_Back(1, "klein.pcx");
        benchmark::DoNotOptimize(h.E().PictureSlot(1));
    }
    if (!h.host.errors.empty()) state.SkipWithError(h.host.errors.front().c_str());
}
BENCHMARK(BM_EngineLoadSmallPcx)->Unit(benchmark::kMicrosecond);

void BM_QImageLoadSameBmp(benchmark::State& state) {
    ScratchFolder folder;
    const PcxSpec s = Small();
    const std::string path = folder.Folder() + "klein.bmp";
    std::vector<Rgb> colours = s.palette;
    WriteBmp(path, kW, kH, 8, colours, [&](int x, int y) { return uint32_t(s.index(x, y)); });
    const QString file = QString::fromStdString(path);
    for (auto _ : state) {
        QImage image(file);
        if (image.width() != kW) state.SkipWithError("not read");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QImageLoadSameBmp)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{{"BM_EngineLoadSmallPcx", "BM_QImageLoadSameBmp"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
