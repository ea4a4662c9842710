// Hostile pages through the real html window in a Qt host (form hooks
// installed, fields as Qt controls): for each page the time of showing it
// (command 781 and the first paint) and of copying it (command 778, text
// and RTF onto the clipboard), and the memory either takes.
//
// Memory is counted by this program's own malloc: "peak_MB" is the highest
// amount of heap in use during one run above what was in use before it
// (pictures, fonts, layout, the copy's outputs and Qt's own blocks all go
// through malloc); "rss_up_MB" is how far the process's resident high-water
// mark rose during that run (0 when it stayed below an earlier case's), and
// "maxrss_MB" is that mark after the case.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HTML/state.h"
#include "HTML/window.h"
#include "bench_window.h"
#include "platform/win/prompt.h"
#include "platform/win/window.h"

// ---------------------------------------------------------------- counting malloc

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<int64_t> in_use{0};
std::atomic<int64_t> peak{0};

void Count(void* p) {
    if (p == nullptr) return;
    const int64_t now = in_use.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                        static_cast<int64_t>(malloc_usable_size(p));
    int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}
void Uncount(void* p) {
    if (p != nullptr) in_use.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    Count(p);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    Count(p);
    return p;
}
void* realloc(void* old, size_t n) {
    Uncount(old);
    void* p = __libc_realloc(old, n);
    if (p != nullptr) Count(p);
    else if (old != nullptr && n != 0) Count(old);  // refused: the old block stays
    return p;
}
void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    Count(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
    void* p = memalign(alignment, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    Uncount(p);
    __libc_free(p);
}
}

namespace {

namespace win = platform::win;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// ---------------------------------------------------------------- the pages

// A GIF whose screen and picture claim side x side pixels, with about
// 400 KB of picture data behind the claim.
std::string HugeGif(int side) {
    std::string g = "GIF89a";
    auto u16 = [&g](int v) {
        g.push_back(static_cast<char>(v & 0xFF));
        g.push_back(static_cast<char>(v >> 8));
    };
    u16(side);
    u16(side);
    g += std::string("\x80\x00\x00", 3);       // two colours
    g += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    g.push_back(',');
    u16(0);
    u16(0);
    u16(side);
    u16(side);
    g.push_back('\0');
    g.push_back('\x02');  // code size
    for (int b = 0; b < 1600; ++b) {
        g.push_back('\xFF');
        g += std::string(255, '\x55');
    }
    g.push_back('\0');
    g.push_back(';');
    return g;
}

// The pictures in a folder of their own: "riesig.gif" of 32767 x 32767 and
// "gross.gif" of 8000 x 8000.
const std::string& PictureFolder() {
    static const std::string folder = [] {
        char dir[] = "/tmp/html_hostile_XXXXXX";
        const char* made = mkdtemp(dir);
        const std::string f = made ? made : "/tmp";
        std::ofstream(f + "/riesig.gif", std::ios::binary) << HugeGif(32767);
        std::ofstream(f + "/gross.gif", std::ios::binary) << HugeGif(8000);
        return f;
    }();
    return folder;
}

std::string PictureFile(const char* name = "riesig.gif") { return PictureFolder() + "/" + name; }

std::string Repeat(const std::string& s, size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

std::string ManyFaces() {
    std::string page;
    page.reserve(360000 * 38);
    char buf[64];
    for (int i = 0; i < 360000; ++i) {
        std::snprintf(buf, sizeof buf, "<font face=\"Schrift %06d\">x</font><br>", i);
        page += buf;
    }
    return page;
}

struct HostileCase {
    const char* name;
    std::function<std::string()> page;
};

const std::vector<HostileCase>& Cases() {
    static const std::vector<HostileCase> cases = {
        {"CarriageReturns100K", [] { return std::string(100000, '\r'); }},
        {"Paragraphs100K", [] { return Repeat("<p>", 100000 / 3); }},
        {"F2Page100K", [] { return std::string(100000, '\xF2'); }},
        {"F2InPre100K", [] { return "<pre>" + std::string(100000, '\xF2') + "</pre>"; }},
        {"HugeCellWidthFirst",
         [] { return "<table><td width=2147483647%>a</td>" +
                     Repeat("<tr><td width=2147483647%>x</td><td width=2147483647%>y</td></tr>", 5000) +
                     "</table>"; }},
        {"PrintedOnlyTagAtTheEnd", [] { return Repeat("Text des Absatzes ", 5000) + "<vb"; }},
        {"Gif32767Squared", [] { return "Bild <img src=\"" + PictureFile() + "\"> danach"; }},
        {"FourTimesGif8000Squared",
         [] { return "<p>Vier Bilder:" + Repeat("<img src=\"" + PictureFile("gross.gif") + "\">", 4) + "Ende"; }},
        {"FontFaces360000", ManyFaces},
        {"ExtremeInputAndFontSizes",
         [] {
             return "<form>" +
                    Repeat("<input size=2147483647><input size=-2147483648><input type=text size=2147483647 "
                           "maxlength=2147483647><font size=-2147483648>a</font><font size=2147483647>b</font>"
                           "<font size=+2147483647>c</font><br>",
                           100) +
                    "</form>";
         }},
    };
    return cases;
}

// ---------------------------------------------------------------- the window

// Boxes the copy shows ("Zuwenig Speicher frei" for a page beyond the
// bound) are counted and answered at once.
struct CountingPrompt : win::IPrompt {
    int shown = 0;
    int Show(const win::TPromptRequest& request) override {
        ++shown;
        return request.buttons.empty() ? win::IDOK : request.buttons[static_cast<size_t>(request.defaultButton)].result;
    }
};

struct Window : html_bench::HostedWindow {
    Window() : HostedWindow(kWidth, kHeight) {}
    void Copy() { win::SendMessage(hwnd, win::WM_USER, html::kCmdCopy, 0); }
};

Window& TheWindow() {
    static Window* w = new Window;
    return *w;
}

double MaxRssMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct Peak {
    double heapMB = 0;       // heap in use at the highest above what was in use before
    double rssGrowthMB = 0;  // how far the resident high-water mark rose
};

// What one call of run takes.
Peak PeakOf(const std::function<void()>& run) {
    const int64_t before = in_use.load();
    const double rssBefore = MaxRssMB();
    peak = before;
    run();
    return {static_cast<double>(peak.load() - before) / (1024.0 * 1024.0), MaxRssMB() - rssBefore};
}

void Report(benchmark::State& state, const std::string& page, const Peak& p) {
    state.counters["page_KB"] = static_cast<double>(page.size()) / 1024.0;
    state.counters["peak_MB"] = p.heapMB;
    state.counters["rss_up_MB"] = p.rssGrowthMB;
    state.counters["maxrss_MB"] = MaxRssMB();
}

void BM_Show(benchmark::State& state, const HostileCase* c) {
    Window& w = TheWindow();
    const std::string page = c->page();
    // Measured from an empty window: what the page before held is given back first.
    static const std::string empty;
    w.Show(empty);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const Peak p = PeakOf([&] { w.Show(page); });
    const int64_t before = in_use.load();
    for (auto _ : state) {
        w.Show(page);
        benchmark::DoNotOptimize(html::scrollmax);
    }
    Report(state, page, p);
    state.counters["kept_KB"] = static_cast<double>(in_use.load() - before) / 1024.0;
    state.counters["doc_height"] = html::scrollmax;
}

void BM_Copy(benchmark::State& state, const HostileCase* c) {
    Window& w = TheWindow();
    const std::string page = c->page();
    w.Show(page);
    CountingPrompt prompt;
    win::TPromptScope scope(prompt);
    const Peak p = PeakOf([&] { w.Copy(); });
    const int64_t before = in_use.load();
    prompt.shown = 0;
    for (auto _ : state) w.Copy();
    Report(state, page, p);
    state.counters["boxes"] = benchmark::Counter(prompt.shown, benchmark::Counter::kAvgIterations);
    state.counters["kept_KB"] = static_cast<double>(in_use.load() - before) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    for (const HostileCase& c : Cases()) {
        benchmark::RegisterBenchmark((std::string("BM_Show/") + c.name).c_str(), BM_Show, &c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Copy/") + c.name).c_str(), BM_Copy, &c)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(PictureFile("riesig.gif").c_str());
    std::remove(PictureFile("gross.gif").c_str());
    rmdir(PictureFolder().c_str());
    return 0;
}
