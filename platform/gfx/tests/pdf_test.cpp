/*
 * Draws into PDF files through PdfCanvas and then judges the finished bytes. The Qt application
 * has to exist before a canvas is made, and each canvas lives in an inner block so that it is
 * destroyed before its file is read. The files go into a temporary directory that disappears with
 * its QTemporaryDir object.
 */
#include <QGuiApplication>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "platform/gfx/fonts.h"
#include "platform/gfx/qtcanvas.h"
#include "platform/gfx/tests/qt_app.h"

using namespace platform::gfx;

namespace {
void EnsureApp() { platform::testing::EnsureQtApp(); }

// Binary mode keeps bytes and size unchanged. A file that cannot be opened yields an empty string,
// which the size check of the caller then catches.
std::string ReadAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The search resumes one byte after each hit, so overlapping matches count too: "aa" occurs twice
// in "aaa".
int Count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}
}  // namespace

TEST(PdfCanvas, WritesPagesWithTextLinesAndPictures) {
    EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("out.pdf");
    {
        PdfCanvas c(path, 300);
        EXPECT_TRUE(c.IsPrinter());
        EXPECT_EQ(c.GetDeviceCaps(LOGPIXELSX), 300);
        // A4 at 300 dpi.
        EXPECT_NEAR(c.Width(), 2480, 2);
        // A4 measures 210 x 297 mm: 210 / 25.4 * 300 is about 2480 and 297 / 25.4 * 300 about
        // 3508.
        EXPECT_NEAR(c.Height(), 3508, 2);
        c.SelectFont(MakeLogFont(50, FW_NORMAL, "Arial"));
        c.TextOut(100, 100, "Seite 1 \xFC");
        c.MoveTo(100, 200);
        c.LineTo(1000, 200);
        Dib dib(2, 2, 8);
        dib.SetColor(1, RGB(255, 0, 0));
        dib.Row(0)[0] = 1;
        c.StretchDIBits(100, 300, 200, 200, 0, 0, 2, 2, dib.Bits(), &dib.Info());
        c.InvertRect(RECT{0, 0, 10, 10});  // no meaning on paper: left out
        ASSERT_TRUE(c.NewPage());
        c.TextOut(100, 100, "Seite 2");
        EXPECT_EQ(c.Pages(), 2);
    }
    const std::string pdf = ReadAll(path);
    ASSERT_GT(pdf.size(), 500u);
    EXPECT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
    // The character after "/Type /Page" is part of each search text, so the page tree's "/Type
    // /Pages" is not counted.
    EXPECT_EQ(Count(pdf, "/Type /Page\n") + Count(pdf, "/Type /Page\r") + Count(pdf, "/Type /Page ") +
                  Count(pdf, "/Type /Page>") + Count(pdf, "/Type /Page/"),
              2)
        << "two page objects";
    // The glyphs are in the page (as outlines): a page with text is larger
    // than the same page without.
    const QString empty = dir.filePath("empty.pdf");
    const QString text = dir.filePath("text.pdf");
    {
        PdfCanvas a(empty);
        PdfCanvas b(text);
        b.SelectFont(MakeLogFont(50, FW_NORMAL, "Arial"));
        b.TextOut(100, 100, "Hamburg Bremen Kiel");
    }
    EXPECT_GT(ReadAll(text).size(), ReadAll(empty).size() + 300);
}
