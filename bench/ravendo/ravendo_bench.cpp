// ravendo showing a 60 KB text page of a reference CD, the whole way from
// the file to the painted window (read, entities and markers, command 781,
// the title, painting into a 1024 x 768 canvas), beside QTextDocument
// taking the same page with setHtml, laying it out and drawing the same
// area; and printing the page into a PDF file (the html window's page bands
// with the sheet headers) beside QTextDocument::print into a PDF file of
// the same page size. Prints the ratios (ravendo's time / the peer's) after
// the table.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "BROWSER/folders.h"
#include "bench_report.h"
#include "platform/gfx/qtcanvas.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "ravendo/hauptfenster.h"
#include "ravendo/tests/memini.h"
#include "platform/win/tests/pdfdialogs.h"
#include "ravendo/seite.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;

// Window, canvas and the peer's QImage all take their size from these two, so both sides paint the
// same area.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

using ravendo::testing::MemIni;

// About 60 KB: headings, paragraphs with entities, a table and a list.
std::string Seite60k() {
    std::string s = "<HTML><HEAD><TITLE>UVV 35: Aufz&uuml;ge, Bau und Ausr&uuml;stung</TITLE></HEAD><BODY>\r\n";
    int n = 0;
    // The size is tested before each section, so the page ends a little above 60000 bytes, by at
    // most one section plus the closing tags.
    while (s.size() < 60000) {
        ++n;
        s += "<H3>&sect; " + std::to_string(n) + " Bau und Ausr&uuml;stung</H3>\r\n";
        s += "<P>Der Unternehmer hat daf&uuml;r zu sorgen, dass Aufz&uuml;ge so beschaffen sind, dass sie "
             "sicher benutzt werden k&ouml;nnen. <B>Fahrkorbt&uuml;ren</B> m&uuml;ssen verriegelt sein.</P>\r\n";
        // Sections 5, 10, 15 and so on carry a table; its rows run from 0 kg to 1250 kg in steps
        // of 250. Section 35 is the first to have both table and list.
        if (n % 5 == 0) {
            s += "<TABLE BORDER=1><TR><TD>Last</TD><TD>Geschwindigkeit</TD></TR>";
            for (int r = 0; r < 6; ++r) s += "<TR><TD>" + std::to_string(r * 250) + " kg</TD><TD>1,6 m/s</TD></TR>";
            s += "</TABLE>\r\n";
        }
        if (n % 7 == 0) s += "<UL><LI>Schacht</LI><LI>Fahrkorb</LI><LI>Triebwerk</LI></UL>\r\n";
    }
    return s + "</BODY></HTML>\r\n";
}

using platform::win::testing::PdfDialogs;

// Holds the files, settings, canvas and window that the benchmarks share. Global state keeps a
// pointer to the ini member, so the object must stay at one address while it is in use.
struct Scratch {
    Scratch() {
        root = fs::temp_directory_path() / ("ravendo_bench_" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left; copy_file below fails if
        // its target already exists.
        fs::remove_all(root);
        const fs::path d = root / "prog" / "daten";
        Write(d / "RVD-3", "x");
        // The engine's button sheet of the sample reference CD.
        fs::create_directories(d);
        fs::copy_file(fs::path(SUITE_BINARY_DIR) / "demo" / "refcd" / "ARV_0304" / "daten" / "qdpic999.pcx",
                      d / "qdpic999.pcx");
        for (const char* m : {"m1", "uvv_gese"}) Write(d / "mask1024" / (std::string(m) + ".qd6"), "{m}|ENDE|\r\n");
        page = Seite60k();
        Write(d / "UVV" / "seite.htm", page);
        ravendo::R().ini = &ini;
        ravendo::ReadIni1((root / "prog").string(), 1024);
        // Turns a path such as /tmp/x/prog into \tmp\x\prog. It has to follow ReadIni1, which is
        // given the path with forward slashes.
        for (char& c : ravendo::R().szProgDir)
            if (c == '/') c = '\\';
        ravendo::KlassenRegistrieren();
        main = w::CreateWindow("uvv_main", "ravendo", w::WS_OVERLAPPED | w::WS_VISIBLE, 0, 0, kWidth, kHeight,
                               nullptr, nullptr, nullptr, nullptr);
        // Sends the size explicitly: width 1024 in the low word, height 768 in the high word.
        w::SendMessage(main, w::WM_SIZE, 0, w::MAKELPARAM(kWidth, kHeight));
        ravendo::Main_OnCommand(108);   // the page fills the window
        w::AttachCanvas(ravendo::R().hwndViewer, &canvas);
        // Opens the page once, after the canvas is attached. The timed loop calls datei_laden
        // without a path and so relies on this page being the current one.
        ravendo::Cmd_Hyperlink("UVV\\seite.htm");
    }
    ~Scratch() {
        // The window goes first, while the canvas and the settings still exist; members are
        // destroyed only after this body.
        w::DestroyWindow(main);
        // The global pointer would otherwise outlive the member it points to.
        ravendo::R().ini = nullptr;
        fs::remove_all(root);
    }
    static void Write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        // Binary mode keeps the line ends as given, and the temporary stream closes at the end of
        // the statement, so the file is complete on return.
        std::ofstream(p, std::ios::binary) << text;
    }
    fs::path root;
    MemIni ini;
    std::string page;
    platform::gfx::ImageCanvas canvas{kWidth, kHeight};
    w::HWND main = nullptr;
};

// Built on the first call, which comes from a benchmark and thus after main has created
// QApplication. The benchmarks call it before their loops, so the setup is not timed.
Scratch& S() {
    static Scratch s;
    return s;
}

QString QtPage() { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(S().page)); }

void BM_RavendoSeiteZeigen(benchmark::State& state) {
    Scratch& s = S();
    for (auto _ : state) {
        ravendo::datei_laden(ravendo::Modus::Neu);
        // Marks the whole viewer for repainting, so that UpdateWindow paints the full area in
        // every round.
        w::InvalidateRect(ravendo::R().hwndViewer, nullptr, 1);
        w::UpdateWindow(ravendo::R().hwndViewer);
        benchmark::DoNotOptimize(s.canvas.PixelAt(10, 10));
    }
    state.counters["page_bytes"] = static_cast<double>(s.page.size());
}

void BM_QTextDocumentSetHtml(benchmark::State& state) {
    // Converted once before the loop: the peer starts from a string in memory, while ravendo's
    // time includes loading the page.
    const QString html = QtPage();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QTextDocument doc;
        doc.setHtml(html);
        doc.setTextWidth(kWidth - 40);
        // QTextDocument lays out lazily; asking for the size forces the layout of the whole
        // document, not just the part drawn below.
        benchmark::DoNotOptimize(doc.size().height());
        image.fill(Qt::white);
        QPainter painter(&image);
        doc.drawContents(&painter, QRectF(0, 0, kWidth, kHeight));
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
}

std::string PdfPath() { return (fs::temp_directory_path() / ("ravendo_bench_" + std::to_string(::getpid()) + ".pdf")).string(); }

void BM_RavendoDrucken(benchmark::State& state) {
    // Called only for its effect: the window and the page must exist before the print command
    // runs.
    S();
    PdfDialogs dialogs(PdfPath());
    // The dialogs object is local, so the previous one is put back after the loop, before this one
    // is destroyed.
    w::ICommonDialogs* before = w::SetCommonDialogs(&dialogs);
    for (auto _ : state) ravendo::Main_OnCommand(1);
    w::SetCommonDialogs(before);
    state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(PdfPath()));
    // Both print benchmarks write to the same path; removing the file keeps one from reporting the
    // other's size.
    fs::remove(PdfPath());
}

void BM_QTextDocumentPrint(benchmark::State& state) {
    const QString html = QtPage();
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        // Replaces the resolution that HighResolution mode chose in the constructor.
        printer.setResolution(300);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(PdfPath()));
        QTextDocument doc;
        doc.setHtml(html);
        doc.print(&printer);
    }
    // Read after the loop, when the last round's printer has been destroyed and its file is
    // finished.
    state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(PdfPath()));
    fs::remove(PdfPath());
}

BENCHMARK(BM_RavendoSeiteZeigen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextDocumentSetHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RavendoDrucken)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextDocumentPrint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin in the constructor. A value
    // set by the caller is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // A message box would wait for a user: answered, and counted below.
    w::TScriptedPrompt prompt;
    w::TPromptScope promptScope(prompt);
    benchmark::Initialize(&argc, argv);
    html_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered function names exactly, as the reporter gets them only
    // as strings.
    reporter.Ratio("ravendo page shown / QTextDocument setHtml, layout and draw", "BM_RavendoSeiteZeigen",
                   "BM_QTextDocumentSetHtml");
    reporter.Ratio("ravendo page printed / QTextDocument::print", "BM_RavendoDrucken", "BM_QTextDocumentPrint");
    for (const auto& r : prompt.Requests()) std::printf("message: %s\n", r.text.c_str());
    benchmark::Shutdown();
    return 0;
}
