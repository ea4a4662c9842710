// From a link to the shown page, for a page of 450 KB: Cmd_Hyperlink (page
// pipeline, rewriting, temporary page, the view's own scheme) until the view
// has finished loading, beside QWebEngineView::setHtml of the same text until
// it has finished loading. Prints the ratio ours / setHtml.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "BROWSER/hyperlink.h"
#include "platform/os/tempdir.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/host.h"
#include "platform/win/prompt.h"
#include "viewer/myview.h"
#include "viewer/viewerapp.h"

namespace {

namespace fs = std::filesystem;

std::string g_page;
std::map<std::string, double> g_times;

bool WaitLoaded(QWebEnginePage* page) {
    QEventLoop loop;
    bool ok = false;
    auto c = QObject::connect(page, &QWebEnginePage::loadFinished, &loop, [&](bool r) {
        ok = r;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return ok;
}

void BM_LinkToPageShown(benchmark::State& state) {
    viewer::CMyView* view = viewer::TheView();
    int i = 0;
    for (auto _ : state) {
        browser::Cmd_Hyperlink(i++ % 2 ? "\\gross.htm" : "\\gross2.htm");
        if (!WaitLoaded(view->page())) state.SkipWithError("not loaded");
    }
}

void BM_SetHtml(benchmark::State& state) {
    QWebEngineView view;
    view.resize(800, 600);
    view.show();
    const QString html = QString::fromStdString(platform::rtl::Cp1252ToUtf8(g_page));
    for (auto _ : state) {
        view.setHtml(html);
        if (!WaitLoaded(view.page())) state.SkipWithError("not loaded");
    }
}

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) g_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_LinkToPageShown)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetHtml)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    viewer::RegisterViewerSchemes();
    QApplication app(argc, argv);
    platform::win::InstallQtMessagePump();
    platform::win::TScriptedPrompt prompt;
    platform::win::SetPrompt(&prompt);
    const fs::path root = fs::path(platform::os::GetTempDirectoryName()) / "viewer_bench";
    fs::create_directories(root / "daten" / "mask1024");
    for (const char* m : {"mask", "mask800", "mask1024", "mask1152", "mask1280"}) {
        fs::create_directories(root / "daten" / m);
        std::ofstream(root / "daten" / m / "uvv.qd6") << "HTML 0,0,800,600\r\n";
        std::ofstream(root / "daten" / m / "m1.qd6") << "HTML 0,0,800,600,\\gross.htm\r\n";
    }
    std::ofstream(root / "vexo8.ini") << "[Optionen]\r\npruef_datei=\r\nIniName=bench.ini\r\n";
    g_page = "<html><head><title>Gro\xDF</title></head><body>";
    int n = 0;
    while (g_page.size() < 450000) {
        g_page += "<p>Abschnitt " + std::to_string(n) + ": Absturzsicherung an <a href=\"s" + std::to_string(n % 50) +
                  ".htm\">Ger\xFCsten</a> <img src=\"b.gif\" width=8 height=8> und Leitern.</p>\r\n";
        ++n;
    }
    g_page += "</body></html>";
    std::ofstream(root / "daten" / "gross.htm", std::ios::binary) << g_page;
    std::ofstream(root / "daten" / "gross2.htm", std::ios::binary) << g_page;
    setenv("VEXO8_CONFIG_DIR", (root / "config").c_str(), 1);
    viewer::TheApp().InitInstance(platform::os::AsNativePath(root.string()), "");
    WaitLoaded(viewer::TheView()->page());
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double link = g_times["BM_LinkToPageShown/real_time"];
    const double peer = g_times["BM_SetHtml/real_time"];
    if (peer > 0) std::printf("ratio link / setHtml: %.2f\n", link / peer);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
