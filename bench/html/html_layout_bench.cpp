// One layout pass of a 250 KB page (prose, preformatted text, a 500-row
// table, lists and 150 form fields) by the html library, on the recording
// canvas and into a 1024 x 768 QImage, beside QTextDocument laying out (and
// drawing) the same page at the same width. Prints the ratios after the table.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <cstdlib>
#include <map>
#include <string>

#include "HTML/fonts.h"
#include "HTML/layout.h"
#include "HTML/state.h"
#include "platform/gfx/qtcanvas.h"
#include "platform/gfx/recorder.h"
#include "platform/rtl/cp1252.h"
#include "bench_page.h"
#include "bench_report.h"

namespace {

using html_bench::Page;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

int TableRows() {
    int rows = 0;
    for (size_t pos = 0; (pos = Page().find("<TR>", pos)) != std::string::npos; ++pos) ++rows;
    return rows;
}

html::HtmlFensterKoords Record() {
    html::HtmlFensterKoords r;
    r.RandOben = 5;
    r.cxHtml = kWidth;
    r.cyHtml = kHeight;
    r.xUmbruch = kWidth;
    return r;
}

void PreparePage() {
    html::iFontGroesse = 0;
    html::print_mode = 0;
    html::InitFont(0);
    html::HTML_Init();
    html::szHtmlBuff = Page().c_str();
}

void BM_HtmlLayoutRecording(benchmark::State& state) {
    PreparePage();
    platform::gfx::RecordingCanvas canvas(kWidth, kHeight);
    for (auto _ : state) {
        canvas.Clear();
        html::HtmlFensterKoords r = Record();
        html::HTML_Display(canvas, r);
        benchmark::DoNotOptimize(html::offy);
    }
    state.counters["page_bytes"] = static_cast<double>(Page().size());
    state.counters["doc_height"] = html::offy;
}

void BM_HtmlLayoutQImage(benchmark::State& state) {
    PreparePage();
    platform::gfx::ImageCanvas canvas(kWidth, kHeight);
    for (auto _ : state) {
        html::HtmlFensterKoords r = Record();
        html::HTML_Display(canvas, r);
        benchmark::DoNotOptimize(html::offy);
    }
}

// The same page as Unicode HTML for Qt (the library's own tags are ignored by Qt).
QString QtPage() {
    return QString::fromStdString(platform::rtl::Cp1252ToUtf8(Page()));
}

void BM_QTextDocumentLayout(benchmark::State& state) {
    const QString html = QtPage();
    for (auto _ : state) {
        QTextDocument doc;
        doc.setHtml(html);
        doc.setTextWidth(kWidth);
        benchmark::DoNotOptimize(doc.size().height());
    }
}

void BM_QTextDocumentLayoutQImage(benchmark::State& state) {
    const QString html = QtPage();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QTextDocument doc;
        doc.setHtml(html);
        doc.setTextWidth(kWidth);
        benchmark::DoNotOptimize(doc.size().height());  // the whole page, as the html pass walks it
        image.fill(Qt::white);
        QPainter painter(&image);
        doc.drawContents(&painter, QRectF(0, 0, kWidth, kHeight));
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
}

BENCHMARK(BM_HtmlLayoutRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlLayoutQImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextDocumentLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextDocumentLayoutQImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("page: %zu bytes, %d table rows\n", Page().size(), TableRows());
    html_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Ratio("html layout (recording) / QTextDocument layout", "BM_HtmlLayoutRecording", "BM_QTextDocumentLayout");
    reporter.Ratio("html layout into QImage / QTextDocument layout and draw", "BM_HtmlLayoutQImage",
          "BM_QTextDocumentLayoutQImage");
    reporter.Ratio("html layout into QImage / html layout (recording)", "BM_HtmlLayoutQImage", "BM_HtmlLayoutRecording");
    benchmark::Shutdown();
    return 0;
}
