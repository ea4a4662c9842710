// Whole pages rendered through the html window in a Qt host (offscreen)
// and compared with the golden pictures under data/golden, which are there
// to be looked at. With HTML_GOLDEN_UPDATE=1 the pictures are written anew.
//
// The program doubles as the render tool:
//   HTML_window_golden_test --render PAGE WIDTH OUT.png [SIZESET]
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/render_page.h"

// Fontconfig, loaded by Qt's widget fonts, keeps its caches until the
// process ends; the leak checker of sanitizer builds is told to expect that.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace html {
namespace {

// Binary mode hands the CP1252 bytes and line ends on unchanged. A file that cannot be opened
// gives an empty string, which is why LookAsBefore checks for an empty page before rendering.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Share of pixels that differ by more than a little in any channel.
double DifferentShare(const QImage& a, const QImage& b) {
    // Pictures of unequal size count as wholly different; the loops below rely on this, since they
    // index b with a's coordinates.
    if (a.size() != b.size()) return 1.0;
    long different = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reading a scan line as QRgb needs 32 bits per pixel: RenderPage returns Format_RGB32,
        // and the test converts the golden picture to it.
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                    std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            // The largest channel difference decides: 200 against 160 gives 40 and still passes as
            // equal, 200 against 159 counts.
            if (d > 40) ++different;
        }
    }
    return static_cast<double>(different) / (static_cast<double>(a.width()) * a.height());
}

struct GoldenPage {
    const char* name;
    int width;
    int sizeSet;
};

class GoldenPages : public ::testing::TestWithParam<GoldenPage> {};

TEST_P(GoldenPages, LookAsBefore) {
    const GoldenPage& g = GetParam();
    const std::string folder = std::string(SUITE_TEST_DATA_DIR) + "/golden";
    const std::string page = ReadFile(folder + "/" + g.name + ".htm");
    ASSERT_FALSE(page.empty()) << g.name;
    tools::RenderOptions options;
    options.width = g.width;
    options.sizeSet = g.sizeSet;
    options.baseFolder = folder;
    const QImage image = tools::RenderPage(page, options);
    ASSERT_FALSE(image.isNull()) << g.name;
    EXPECT_EQ(image.width(), g.width);
    // RenderPage clamps the height to at least 100, so this holds only when the content itself,
    // offy + 20, is taller than that minimum.
    EXPECT_GT(image.height(), 100);

    const std::string goldenPath = folder + "/" + g.name + "_" + std::to_string(g.width) + "_" +
                                   std::to_string(g.sizeSet) + ".png";
    const char* update = std::getenv("HTML_GOLDEN_UPDATE");
    // Only the exact value 1 writes pictures. The case then ends as skipped, so an update run is
    // not mistaken for a passed comparison.
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(image.save(QString::fromStdString(goldenPath), "PNG"));
        GTEST_SKIP() << "golden picture written: " << goldenPath;
    }
    QImage golden(QString::fromStdString(goldenPath));
    ASSERT_FALSE(golden.isNull()) << "no golden picture " << goldenPath << " (HTML_GOLDEN_UPDATE=1 writes it)";
    // The PNG loader picks its own pixel format, while DifferentShare walks both pictures as
    // 32-bit pixels.
    golden = golden.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), golden.size()) << g.name;
    const double share = DifferentShare(image, golden);
    // The limit is 0.2 percent: of the 320000 pixels of a 640 x 500 picture, 640 may differ.
    if (share > 0.002) {
        const std::string actual = ::testing::TempDir() + g.name + "_actual.png";
        image.save(QString::fromStdString(actual), "PNG");
        ADD_FAILURE() << g.name << ": " << share * 100 << "% of the pixels differ; rendered picture in " << actual;
    }
}

TEST(GoldenRender, PageIsWhiteWithBlackText) {
    const QImage image = tools::RenderPage("Hallo <b>Welt</b>", {});
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(image.width() - 5, image.height() - 5), qRgb(255, 255, 255));
    int dark = 0;
    // The dark pixels are counted in the top left 120 x 30 corner, 3600 pixels in all, so text
    // drawn elsewhere does not satisfy the check.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            if (qGray(image.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 30) << "the text is drawn near the top left";
}

INSTANTIATE_TEST_SUITE_P(Pages, GoldenPages,
                         ::testing::Values(GoldenPage{"text", 640, 0}, GoldenPage{"text", 420, 2},
                                           GoldenPage{"lists", 640, 0}, GoldenPage{"form", 640, 1},
                                           GoldenPage{"pre", 500, 0},
                                           GoldenPage{"pictures", 640, 0}, GoldenPage{"pictures", 1024, 0}),
                         [](const ::testing::TestParamInfo<GoldenPage>& info) {
                             // Test names must be unique within the suite, so width and size set
                             // are part of them: text_640_0 and text_420_2.
                             return std::string(info.param.name) + "_" + std::to_string(info.param.width) + "_" +
                                    std::to_string(info.param.sizeSet);
                         });

}  // namespace
}  // namespace html

int main(int argc, char** argv) {
    // The tool mode is taken before GoogleTest sees the arguments. Five entries are the program
    // name, --render, page, width and output; the size set is an optional sixth.
    if (argc >= 5 && std::string(argv[1]) == "--render") {
        const std::string path = argv[2];
        const std::string page = html::ReadFile(path);
        html::tools::RenderOptions options;
        options.width = std::atoi(argv[3]);
        if (argc > 5) options.sizeSet = std::atoi(argv[5]);
        // The page's own folder becomes the picture base: pages/a.htm gives "pages". A bare a.htm
        // gives ".", because an empty baseFolder would leave the current folder setting untouched.
        const size_t slash = path.find_last_of('/');
        options.baseFolder = slash == std::string::npos ? "." : path.substr(0, slash);
        const QImage image = html::tools::RenderPage(page, options);
        if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[4]), "PNG")) {
            std::fprintf(stderr, "cannot render %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
