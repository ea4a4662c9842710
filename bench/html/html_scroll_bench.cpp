// The 250 KB benchmark page through the real html window in a Qt host, with
// its 150 fields as Qt controls (the form hooks installed by the window
// class): the first show (command 781 and the first paint) and a page-down
// (scroll and paint of the new band), beside QTextDocument laying out the
// same page and drawing the same band. Prints the ratios after the table.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <cstdlib>
#include <map>
#include <string>

#include "HTML/forms.h"
#include "HTML/state.h"
#include "HTML/window.h"
#include "bench_page.h"
#include "bench_window.h"
#include "bench_report.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/host.h"
#include "platform/win/window.h"

namespace {

namespace win = platform::win;
using html_bench::Page;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// This Show() hides the base's Show(page), hence the qualified call. Page() lives to the end of
// the program, so the pointer the base stores in param stays valid.
struct Window : html_bench::HostedWindow {
    Window() : HostedWindow(kWidth, kHeight) {}
    void Show() { HostedWindow::Show(Page()); }
};

// Both window benchmarks share one window. It is made on first use, when main's QApplication
// exists, and is not deleted, so no widget is torn down at exit after the application object is
// gone.
Window& TheWindow() {
    static Window* w = new Window;
    return *w;
}

void BM_HtmlWindowFirstShow(benchmark::State& state) {
    Window& w = TheWindow();
    for (auto _ : state) {
        // Deleting the fields of the page before is part of the timed work.
        w.Show();
        benchmark::DoNotOptimize(html::scrollmax);
    }
    state.counters["fields"] = html::anz_input;
}

void BM_HtmlWindowPageDown(benchmark::State& state) {
    Window& w = TheWindow();
    w.Show();
    for (auto _ : state) {
        // A page-down is timed only with a full window height left below the visible one: with
        // scrollmax 10000, yPos 8464 still pages (8464 + 1536 = 10000), while 8465 first jumps to
        // the top with the clock stopped.
        if (html::Fenster.yPos + 2 * kHeight > html::scrollmax) {
            state.PauseTiming();
            win::SendMessage(w.hwnd, win::WM_VSCROLL, win::SB_TOP, 0);
            w.host->PaintNow();
            state.ResumeTiming();
        }
        win::SendMessage(w.hwnd, win::WM_VSCROLL, win::SB_PAGEDOWN, 0);
        w.host->PaintNow();
        benchmark::DoNotOptimize(html::Fenster.yPos);
    }
    state.counters["fields"] = html::anz_input;
}

QString QtPage() { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(Page())); }

void DrawBand(QTextDocument& doc, QImage& image, qreal top) {
    image.fill(Qt::white);
    QPainter painter(&image);
    // Document row top lands on image row 0; the rectangle passed to drawContents stays in
    // document coordinates.
    painter.translate(0, -top);
    doc.drawContents(&painter, QRectF(0, top, kWidth, kHeight));
}

void BM_QTextDocumentFirstShow(benchmark::State& state) {
    const QString html = QtPage();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QTextDocument doc;
        doc.setHtml(html);
        // 1004, the wrap width HostedWindow sets with kCmdWrap.
        doc.setTextWidth(kWidth - 20);
        benchmark::DoNotOptimize(doc.size().height());
        DrawBand(doc, image, 0);
        benchmark::DoNotOptimize(image.bits());
    }
}

void BM_QTextDocumentPageDown(benchmark::State& state) {
    QTextDocument doc;
    doc.setHtml(QtPage());
    doc.setTextWidth(kWidth - 20);
    const qreal height = doc.size().height();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    qreal top = 0;
    for (auto _ : state) {
        // Bands overlap by 16 pixels, a step of 752. At a height of 3000 the tops run 752, 1504,
        // then 0, because 2256 + 768 exceeds 3000.
        top += kHeight - 16;
        if (top + kHeight > height) top = 0;
        DrawBand(doc, image, top);
        benchmark::DoNotOptimize(image.bits());
    }
}

BENCHMARK(BM_HtmlWindowFirstShow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextDocumentFirstShow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlWindowPageDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextDocumentPageDown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, which chooses its platform plugin when constructed; a value
    // already set wins.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    html_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions; if a filter leaves one of a pair out, Ratio
    // prints nothing.
    reporter.Ratio("html window first show / QTextDocument layout and band", "BM_HtmlWindowFirstShow",
          "BM_QTextDocumentFirstShow");
    reporter.Ratio("html window page-down / QTextDocument band", "BM_HtmlWindowPageDown", "BM_QTextDocumentPageDown");
    benchmark::Shutdown();
    return 0;
}
