// Page rewriting of a 450 KB page before the view shows it: an ordinary page
// (text, links, pictures, anchors) and hostile pages (one tag holding 55,000
// anchored references; references without any tag; "&" without ";" in the
// title), each beside the plain copy of the same bytes. Prints the ratio
// rewriting / copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "BROWSER/htmlumschreiben.h"
#include "BROWSER/seitentext.h"
#include "bench/datapool/ratio.h"

namespace {

constexpr size_t kPage = 450000;

std::string Repeat(const std::string& piece, const std::string& head = {}, const std::string& tail = {}) {
    std::string page = head;
    while (page.size() + piece.size() + tail.size() <= kPage) page += piece;
    return page + tail;
}

std::string Ordinary() {
    return Repeat("<p>Absturzsicherung am Ger\xFCst: siehe <a href=\"../kap2/s12.htm#oben\">Kapitel 2</a> und "
                  "<img src=\"bilder\\geruest.gif\" width=120> sowie <a href=\"http://www.example.de/a.htm#x\">"
                  "au\xDF" "en</a>.</p>\r\n",
                  "<html><head><title>Ger\xFCste &amp; Leitern</title></head><body>\r\n", "</body></html>\r\n");
}

std::string OneTag() { return Repeat(" HREF=s.htm#a", "<a ", ">"); }
std::string NoTag() { return Repeat(" HREF=a"); }
std::string Ampersands() { return Repeat("&", "<title>"); }

browser::TRewriteFolders Folders() {
    browser::TRewriteFolders f;
    f.DataFolder = "\\cd\\daten\\";
    f.ContentFolder = "kap1";
    return f;
}

void Rewrite(benchmark::State& state, const std::string& page) {
    const browser::TRewriteFolders folders = Folders();
    for (auto _ : state) {
        std::string out = browser::HtmlUmschreiben(page, folders);
        std::string title = browser::SeitenTitel(page, "Vexo8");
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(title.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}

void Copy(benchmark::State& state, const std::string& page) {
    for (auto _ : state) {
        std::string out(page.size(), '\0');
        std::memcpy(out.data(), page.data(), page.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}

const std::string& Page(int which) {
    static const std::string pages[] = {Ordinary(), OneTag(), NoTag(), Ampersands()};
    return pages[which];
}

void BM_Rewrite_Ordinary(benchmark::State& s) { Rewrite(s, Page(0)); }
void BM_Copy_Ordinary(benchmark::State& s) { Copy(s, Page(0)); }
void BM_Rewrite_OneTagOfAnchors(benchmark::State& s) { Rewrite(s, Page(1)); }
void BM_Copy_OneTagOfAnchors(benchmark::State& s) { Copy(s, Page(1)); }
void BM_Rewrite_ReferencesWithoutTag(benchmark::State& s) { Rewrite(s, Page(2)); }
void BM_Copy_ReferencesWithoutTag(benchmark::State& s) { Copy(s, Page(2)); }
void BM_Rewrite_AmpersandTitle(benchmark::State& s) { Rewrite(s, Page(3)); }
void BM_Copy_AmpersandTitle(benchmark::State& s) { Copy(s, Page(3)); }

}  // namespace

BENCHMARK(BM_Rewrite_Ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_Ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rewrite_OneTagOfAnchors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_OneTagOfAnchors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rewrite_ReferencesWithoutTag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_ReferencesWithoutTag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rewrite_AmpersandTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_AmpersandTitle)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_Rewrite_Ordinary", "BM_Copy_Ordinary"},
                            {"BM_Rewrite_OneTagOfAnchors", "BM_Copy_OneTagOfAnchors"},
                            {"BM_Rewrite_ReferencesWithoutTag", "BM_Copy_ReferencesWithoutTag"},
                            {"BM_Rewrite_AmpersandTitle", "BM_Copy_AmpersandTitle"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
