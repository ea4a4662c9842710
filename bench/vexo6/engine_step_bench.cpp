// One engine step of a busy mask at 1024 x 768 x 32: four sprites (one of
// them dragged every step), twenty buttons (blinking), a transition effect
// that runs all the time, a text box that scrolls and typed text; beside it
// QPainter composing the same rectangles into a QImage. Prints the median
// and the 99th percentile of the step against the 20 ms budget.
#include <benchmark/benchmark.h>

#include <QPainter>
#include <algorithm>
#include <chrono>
#include <vector>

#include "harness.h"
#include "pcxfiles.h"

namespace {

using namespace vexo6::testing;
namespace pw = platform::win;

constexpr int kW = 1024, kH = 768;

std::string BusyMask() {
    std::string m = "{bench}|BACK:hinter.pcx|\r\n|LOAD:hinter.pcx,1|\r\n|VEFF:0|\r\n|FONT:0,16|\r\n|TEXT:5|\r\n";
    for (int i = 0; i < 20; ++i)
        m += "|TAST:" + std::to_string(i) + "," + std::to_string(20 + i * 48) + ",700,t" + std::to_string(i) + ".htm,Taste " +
             std::to_string(i) + "|\r\n|TBLI:" + std::to_string(i) + ",0|\r\n";
    for (int i = 0; i < 4; ++i)
        m += "|SPRITE:" + std::to_string(i) + ",3,40,0," + std::to_string(600 + i * 80) + ",100,10,10,0,0,1000,600|\r\n";
    m += "|BOX:9,8,100,100,400,300|\r\n";
    for (int i = 0; i < 60; ++i) m += "Zeile " + std::to_string(i) + " des Textes im Kasten|AHREF:z.htm|Verweis|/A|\r\n";
    m += "|/BOX|\r\n|THREAD:tippen|\r\n|THREAD:kasten|\r\n";
    m += "|:effekt|\r\n|WIND:1,0,0,0,400,1024,300,1,2|\r\n|GOTO:effekt|\r\n";
    m += "|:tippen|\r\n|TIME:20|\r\n|XABS:600|\r\n|YABS:300|\r\nDieser Text wird getippt|WAIT:10|\r\n|GOTO:tippen|\r\n";
    m += "|:kasten|\r\n|BOXMOVEN:30|\r\n|WAIT:4|\r\n|IF:1=1 Then $box_up|\r\n|WAIT:4|\r\n|GOTO:kasten|\r\n";
    return m;
}

Options Fixture() {
    PcxSpec sheet;
    sheet.width = 64;
    sheet.height = 16;
    sheet.palette = RampPalette();
    sheet.index = [](int x, int y) -> uint8_t { return y < 10 ? (x < 10 ? 1 : x < 30 ? 2 : 3) : 0; };
    PcxSpec background;
    background.planes = 3;
    background.width = kW;
    background.height = kH;
    background.colour = [](int x, int y) { return Rgb{uint8_t(x), uint8_t(y), uint8_t(x ^ y)}; };
    return Options{kW, kH, nullptr, {{"qdpic999.pcx", MakePcx(sheet)}, {"hinter.pcx", MakePcx(background)}}};
}

void Report(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    const double median = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["p99_of_budget"] = p99 / 20.0;
}

void BM_EngineStep(benchmark::State& state) {
    Harness h(Fixture());
    h.Run(BusyMask(), 40);
    pw::SendMessage(h.engine, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, pw::MAKELPARAM(602, 102));
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        ++step;
        const int x = 600 + (step * 13) % 300, y = 100 + (step * 7) % 400;
        const auto t0 = std::chrono::steady_clock::now();
        pw::SendMessage(h.engine, pw::WM_MOUSEMOVE, pw::MK_LBUTTON, pw::MAKELPARAM(unsigned(x), unsigned(y)));
        h.Step();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    Report(state, ms);
}
BENCHMARK(BM_EngineStep)->Unit(benchmark::kMillisecond)->Iterations(600);

// The same rectangles composed with QPainter: two effect rows per blind (ten
// blinds), the dragged sprite's old and new places, four sprites, a button,
// the box window and a typed character, then the dirty area to the window.
void BM_QPainterSameRectangles(benchmark::State& state) {
    QImage background(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) background.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
    QImage sprite(10, 10, QImage::Format_ARGB32);
    sprite.fill(qRgba(10, 200, 30, 255));
    QImage box(400, 2000, QImage::Format_RGB32);
    box.fill(qRgb(9, 246, 27));
    QImage screen(kW, kH, QImage::Format_RGB32), window(kW, kH, QImage::Format_RGB32), layer(kW, kH, QImage::Format_RGB32);
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        ++step;
        const auto t0 = std::chrono::steady_clock::now();
        QPainter p(&screen);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (int k = 0; k < 10; ++k) {
            const int row = 400 + 2 * (k * 15 + step % 15);
            p.drawImage(QPoint(0, row), background, QRect(0, row, kW, 2));
        }
        p.drawImage(QPoint(100, 100), box, QRect(0, (step * 30) % 1700, 400, 300));
        p.drawImage(QPoint(20 + (step % 20) * 48, 700), background, QRect(0, 0, 10, 10));
        p.end();
        QPainter l(&layer);
        l.setCompositionMode(QPainter::CompositionMode_Source);
        l.drawImage(QPoint(0, 400), screen, QRect(0, 400, kW, 300));
        l.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (int i = 0; i < 4; ++i) l.drawImage(QPoint(600 + i * 80 + step % 50, 100 + step % 40), sprite);
        l.end();
        QPainter w(&window);
        w.drawImage(QPoint(0, 100), layer, QRect(0, 100, kW, 600));
        w.end();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    Report(state, ms);
}
BENCHMARK(BM_QPainterSameRectangles)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
