// Pixels of the QImage canvas: fills, rectangles, lines, inversion, DIB
// stretching and text.
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "platform/gfx/fonts.h"
#include "platform/gfx/qtcanvas.h"
#include "platform/gfx/tests/qt_app.h"

using namespace platform::gfx;

namespace {

void EnsureApp() { platform::testing::EnsureQtApp(); }

// A COLORREF keeps red in its lowest byte and blue in its third, so kBlue is 0xFF0000; white reads
// the same in either order.
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// SetUp asks for the Qt application before each test, since drawing text with Qt needs one.
// EnsureQtApp creates it in a function-local static, so repeated calls reuse the same object.
class ImageCanvasTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApp(); }
};

// Counts pixels that are not white inside r.
int Inked(ImageCanvas& c, const RECT& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        // The comparison adds 0 or 1, and the loops leave out right and bottom, so r counts the
        // same pixels that FillRect would cover.
        for (int x = r.left; x < r.right; ++x) n += c.PixelAt(x, y) != kWhite;
    }
    return n;
}

}  // namespace

TEST_F(ImageCanvasTest, StartsWhiteAndFillRectExcludesRightAndBottomEdges) {
    ImageCanvas c(20, 10);
    EXPECT_EQ(Inked(c, RECT{0, 0, 20, 10}), 0);
    // Covers x 2 to 4 and y 3 to 5, which is 3 x 3 = 9 pixels.
    c.FillRect(RECT{2, 3, 5, 6}, kRed);
    EXPECT_EQ(c.PixelAt(2, 3), kRed);
    EXPECT_EQ(c.PixelAt(4, 5), kRed);
    EXPECT_EQ(c.PixelAt(5, 5), kWhite);
    EXPECT_EQ(c.PixelAt(4, 6), kWhite);
    EXPECT_EQ(c.PixelAt(1, 3), kWhite);
    EXPECT_EQ(Inked(c, RECT{0, 0, 20, 10}), 9);
}

TEST_F(ImageCanvasTest, RectangleWithoutPenFillsOnePixelLess) {
    ImageCanvas c(20, 20);
    c.FillRect(RECT{0, 0, 20, 20}, kBlue);
    c.SelectPen(Pen::Null());
    c.SelectBrush(Brush::Solid(kWhite));
    // Without a pen the fill stops one pixel short of where FillRect would: 0,0,11,11 covers 0 to
    // 9 in both directions, so row and column 10 stay blue.
    c.Rectangle(0, 0, 11, 11);  // the page fill: one more than the area
    EXPECT_EQ(c.PixelAt(9, 9), kWhite);
    EXPECT_EQ(c.PixelAt(10, 10), kBlue);
    EXPECT_EQ(c.PixelAt(10, 0), kBlue);

    c.SelectPen(Pen::Solid(kRed));
    c.SelectBrush(Brush::Solid(kWhite));
    // With a pen the outline lies on the outermost pixels inside the rectangle, here 12 and 15,
    // and the brush fills 13 and 14 between them.
    c.Rectangle(12, 12, 16, 16);
    EXPECT_EQ(c.PixelAt(12, 12), kRed);
    EXPECT_EQ(c.PixelAt(15, 15), kRed);
    EXPECT_EQ(c.PixelAt(13, 13), kWhite);
    EXPECT_EQ(c.PixelAt(16, 16), kBlue);
}

TEST_F(ImageCanvasTest, LinesLeaveOutTheirEndPoint) {
    ImageCanvas c(20, 20);
    c.SelectPen(Pen::Solid(kRed));
    c.MoveTo(2, 5);
    // Runs over x 2 to 7, which is 6 pixels.
    c.LineTo(8, 5);
    EXPECT_EQ(c.PixelAt(2, 5), kRed);
    EXPECT_EQ(c.PixelAt(7, 5), kRed);
    EXPECT_EQ(c.PixelAt(8, 5), kWhite);
    EXPECT_EQ(Inked(c, RECT{0, 0, 20, 20}), 6);
    c.MoveTo(10, 12);
    // The pixel left out is the one at the end of the movement, not the one with the larger
    // coordinate.
    c.LineTo(10, 9);  // upwards: 12, 11, 10
    EXPECT_EQ(c.PixelAt(10, 12), kRed);
    EXPECT_EQ(c.PixelAt(10, 10), kRed);
    EXPECT_EQ(c.PixelAt(10, 9), kWhite);
    // A pen of width 3 is centred on the line: rows 15 to 17 by x 0 to 3 make 12 pixels. The
    // counted band is larger than that, so caps reaching past the ends would raise the number.
    c.SelectPen(Pen::Solid(kBlue, 3));
    c.MoveTo(0, 16);
    c.LineTo(4, 16);
    EXPECT_EQ(Inked(c, RECT{0, 14, 20, 19}), 12);
}

TEST_F(ImageCanvasTest, InvertRectTwiceRestoresAndInvertsColours) {
    ImageCanvas c(10, 10);
    c.FillRect(RECT{0, 0, 5, 10}, RGB(0x10, 0x80, 0xF0));
    // Each channel becomes 255 minus its value, for example 0x10 turns into 0xEF. The rectangle
    // spans the coloured and the white half but stops at row 4, so (7, 7) stays white.
    c.InvertRect(RECT{0, 0, 10, 5});
    EXPECT_EQ(c.PixelAt(1, 1), RGB(0xEF, 0x7F, 0x0F));
    EXPECT_EQ(c.PixelAt(7, 1), RGB(0, 0, 0));
    EXPECT_EQ(c.PixelAt(7, 7), kWhite);
    c.InvertRect(RECT{0, 0, 10, 5});
    EXPECT_EQ(c.PixelAt(1, 1), RGB(0x10, 0x80, 0xF0));
    EXPECT_EQ(c.PixelAt(7, 1), kWhite);
}

TEST_F(ImageCanvasTest, ClipRectLimitsDrawing) {
    ImageCanvas c(10, 10);
    // Covers x and y 2 to 3, so 4 pixels of the full-size fill survive.
    const RECT clip{2, 2, 4, 4};
    c.SetClipRect(&clip);
    c.FillRect(RECT{0, 0, 10, 10}, kRed);
    EXPECT_EQ(Inked(c, RECT{0, 0, 10, 10}), 4);
    c.SetClipRect(nullptr);
    // After the clip is removed, the origin moves logical (0, 0) to pixel (5, 5).
    c.SetViewportOrg(5, 5);
    c.FillRect(RECT{0, 0, 1, 1}, kBlue);
    EXPECT_EQ(c.PixelAt(5, 5), kBlue);
}

// An 8-bit bottom-up DIB of 2 x 2 with four table colours, rows padded to 4 bytes.
TEST_F(ImageCanvasTest, StretchesAnEightBitBottomUpDibWithItsColourTable) {
    Dib dib(2, 2, 8);
    dib.SetColor(1, kRed);
    dib.SetColor(2, RGB(0, 255, 0));
    dib.SetColor(3, kBlue);
    dib.SetColor(4, RGB(10, 20, 30));
    // Row counts from the top of the picture whatever the order of the stored rows.
    dib.Row(0)[0] = 1;  // top left
    dib.Row(0)[1] = 2;  // top right
    dib.Row(1)[0] = 3;  // bottom left
    dib.Row(1)[1] = 4;  // bottom right
    // Two bytes a row are padded to 4, and two rows make 8.
    ASSERT_EQ(dib.BitsSize(), 8u);
    EXPECT_EQ(dib.Bits()[0], 3);  // the first stored row is the bottom one

    ImageCanvas c(12, 12);
    // Each source pixel becomes a 4 x 4 block: the left column lands on x 2 to 5, the right one on
    // 6 to 9. The result counts source rows, not the 8 rows drawn.
    ASSERT_EQ(c.StretchDIBits(2, 2, 8, 8, 0, 0, 2, 2, dib.Bits(), &dib.Info()), 2);
    EXPECT_EQ(c.PixelAt(2, 2), kRed);
    EXPECT_EQ(c.PixelAt(5, 5), kRed);
    EXPECT_EQ(c.PixelAt(6, 2), RGB(0, 255, 0));
    EXPECT_EQ(c.PixelAt(9, 5), RGB(0, 255, 0));
    EXPECT_EQ(c.PixelAt(2, 6), kBlue);
    EXPECT_EQ(c.PixelAt(9, 9), RGB(10, 20, 30));
    EXPECT_EQ(c.PixelAt(10, 10), kWhite);
    EXPECT_EQ(c.PixelAt(1, 1), kWhite);

    // Source y counts from the bottom: (0, 0, 1, 1) is the bottom-left pixel.
    ImageCanvas d(4, 4);
    d.StretchDIBits(0, 0, 4, 4, 0, 0, 1, 1, dib.Bits(), &dib.Info());
    EXPECT_EQ(d.PixelAt(0, 0), kBlue);
    EXPECT_EQ(d.PixelAt(3, 3), kBlue);
    // With y counted from the bottom, source (1, 1) is the top-right pixel, index 2, which is
    // green.
    d.StretchDIBits(0, 0, 2, 2, 1, 1, 1, 1, dib.Bits(), &dib.Info());
    EXPECT_EQ(d.PixelAt(1, 1), RGB(0, 255, 0));
}

TEST_F(ImageCanvasTest, IndicesBeyondTheColourTableAreBlack) {
    Dib dib(3, 1, 8);
    // The header now declares two colours. Entry 5 is filled in all the same, to show that the
    // declared count decides and not what the table holds.
    dib.Info().bmiHeader.biClrUsed = 2;
    dib.SetColor(0, kWhite);
    dib.SetColor(1, kRed);
    dib.SetColor(5, kBlue);
    dib.Row(0)[0] = 1;
    dib.Row(0)[1] = 5;
    dib.Row(0)[2] = 0;
    ImageCanvas c(3, 1);
    c.StretchDIBits(0, 0, 3, 1, 0, 0, 3, 1, dib.Bits(), &dib.Info());
    EXPECT_EQ(c.PixelAt(0, 0), kRed);
    EXPECT_EQ(c.PixelAt(1, 0), 0u);
    EXPECT_EQ(c.PixelAt(2, 0), kWhite);
}

TEST_F(ImageCanvasTest, StretchesATwentyFourBitBottomUpDibWithPaddedRows) {
    Dib dib(3, 2, 24);  // 9 bytes a row, padded to 12
    ASSERT_EQ(dib.BitsSize(), 24u);
    // Writes one pixel in the stored order blue, green, red; x advances by 3 bytes and Row takes
    // care of the padding.
    auto put = [&](int x, int y, COLORREF c) {
        uint8_t* p = dib.Row(y) + 3 * x;
        p[0] = static_cast<uint8_t>(GetBValue(c));
        p[1] = static_cast<uint8_t>(GetGValue(c));
        p[2] = static_cast<uint8_t>(GetRValue(c));
    };
    put(0, 0, kRed);
    put(2, 0, RGB(1, 2, 3));
    put(1, 1, kBlue);
    ImageCanvas c(6, 4);
    // Doubles the picture, so source pixel (1, 1) covers x and y 2 to 3 on the canvas.
    ASSERT_EQ(c.StretchDIBits(0, 0, 6, 4, 0, 0, 3, 2, dib.Bits(), &dib.Info()), 2);
    EXPECT_EQ(c.PixelAt(0, 0), kRed);
    EXPECT_EQ(c.PixelAt(1, 1), kRed);
    EXPECT_EQ(c.PixelAt(5, 0), RGB(1, 2, 3));
    EXPECT_EQ(c.PixelAt(2, 2), kBlue);
    EXPECT_EQ(c.PixelAt(3, 3), kBlue);
    EXPECT_EQ(c.PixelAt(0, 3), 0u);  // zeroed pixel: black
    // The same bits as a top-down picture swap the rows.
    BITMAPINFO td = dib.Info();
    // A negative height marks the first stored row as the top one. The bits begin with the bottom
    // row, so its blue pixel now appears in row 0 and the red one in row 1.
    td.bmiHeader.biHeight = -2;
    ImageCanvas t(3, 2);
    t.StretchDIBits(0, 0, 3, 2, 0, 0, 3, 2, dib.Bits(), &td);
    EXPECT_EQ(t.PixelAt(1, 0), kBlue);
    EXPECT_EQ(t.PixelAt(0, 1), kRed);
    // QImage returns colours as 0xAARRGGBB, so RGB(1, 2, 3) reads 0xFF010203, with red ahead of
    // blue, unlike a COLORREF.
    EXPECT_EQ(DibToImage(dib.View()).pixel(2, 0), 0xFF010203u);
}

TEST_F(ImageCanvasTest, TextIsDrawnInsideItsCellAndOpaqueModeFillsTheCell) {
    ImageCanvas c(200, 40);
    const LOGFONT lf = MakeLogFont(20, FW_NORMAL, "Arial");
    c.SelectFont(lf);
    // Leaves the background of the cell white, so that Inked counts glyph pixels and nothing else.
    c.SetBkMode(TRANSPARENT);
    c.SetTextColor(kRed);
    c.TextOut(10, 5, "Hamburg");
    const SIZE ext = c.GetTextExtent("Hamburg");
    const RECT cell{10, 5, 10 + ext.cx, 5 + ext.cy};
    EXPECT_GT(Inked(c, cell), 40);
    // The whole canvas and the cell must give the same count, so no glyph pixel may stick out on
    // any side.
    EXPECT_EQ(Inked(c, RECT{0, 0, 200, 40}), Inked(c, cell)) << "ink outside the cell";

    ImageCanvas o(100, 30);
    o.SelectFont(lf);
    o.SetBkMode(OPAQUE);
    o.SetBkColor(0x717000);
    o.SetTextColor(kWhite);
    o.TextOut(0, 0, "ii");
    const SIZE e2 = o.GetTextExtent("ii");
    EXPECT_EQ(o.PixelAt(0, 0), 0x717000u);
    // The last column and row of the cell are cx - 1 and cy - 1; the column at cx and the row at
    // cy must already be untouched.
    EXPECT_EQ(o.PixelAt(e2.cx - 1, e2.cy - 1), 0x717000u);
    EXPECT_EQ(o.PixelAt(e2.cx, 0), kWhite);
    EXPECT_EQ(o.PixelAt(0, e2.cy), kWhite);
}

TEST_F(ImageCanvasTest, UnderlineDrawsBelowTheBaseline) {
    ImageCanvas c(100, 30);
    c.SelectFont(MakeLogFont(20, FW_NORMAL, "Arial", false, true));
    c.SetBkMode(TRANSPARENT);
    c.TextOut(0, 0, "   ");  // blanks: only the underline is ink
    const TEXTMETRIC tm = c.GetTextMetrics();
    const SIZE ext = c.GetTextExtent("   ");
    const int inked = Inked(c, RECT{0, 0, 100, 30});
    // The line has to run the full advance of the three blanks and be at least one pixel thick.
    EXPECT_GE(inked, ext.cx);
    // The text starts at y 0, so the rows above tmAscent are those over the baseline.
    EXPECT_EQ(Inked(c, RECT{0, 0, 100, tm.tmAscent}), 0);
}

TEST_F(ImageCanvasTest, SameLayoutAsTheRecorder) {
    // Both canvases take widths from the font files.
    ImageCanvas img(10, 10);
    const LOGFONT lf = MakeLogFont(16, FW_BOLD, "Times New Roman", true);
    img.SelectFont(lf);
    int32_t w[256];
    img.GetCharWidth(0, 255, w);
    // The recorder itself is not needed here: the font tests hold it to the widths of
    // GetFontMetrics, so matching those is enough.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(w[i], GetFontMetrics(lf).widths[i]);
}

// A picture that lies mostly off the device or outside the clip: only the
// part that lands is converted, and it lands where the whole picture would.
TEST_F(ImageCanvasTest, APartlyVisiblePictureDrawsItsVisiblePartInPlace) {
    Dib dib(7, 5, 8);
    // The 35 colours all differ in red, which runs from 0 to 238 and so never gives white. A
    // misplaced pixel therefore cannot pass for the right one or for the background.
    for (int i = 0; i < 35; ++i) dib.SetColor(i + 1, RGB(i * 7, 255 - i * 5, (i * 37) & 0xFF));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) dib.Row(y)[x] = static_cast<uint8_t>(1 + y * 7 + x);
    struct Case {
        int x, y;
        bool clip;
    };
    // The picture is drawn at 21 x 15. At (-4, -3) x 0 to 16 and y 0 to 11 are visible, at (6, 9)
    // the right and bottom parts are cut off, and at (-17, 2) the clip leaves x 2 to 3 and y 2 to
    // 7.
    for (const Case& k : {Case{-4, -3, false}, Case{-4, -3, true}, Case{6, 9, false}, Case{-17, 2, true}}) {
        ImageCanvas c(20, 20);
        const RECT clip{2, 2, 10, 8};
        if (k.clip) c.SetClipRect(&clip);
        c.StretchDIBits(k.x, k.y, 21, 15, 0, 0, 7, 5, dib.Bits(), &dib.Info());
        int wrong = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool onPicture = x >= k.x && x < k.x + 21 && y >= k.y && y < k.y + 15;
                const bool inClip = !k.clip || (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom);
                // Each source pixel is 3 x 3 on the canvas. With k.x = -4, canvas x 0 gives (0 +
                // 4) / 3 = 1, so drawing starts inside the second source column, where a wrongly
                // rounded crop would show.
                const COLORREF want = onPicture && inClip ? dib.View().Pixel((x - k.x) / 3, (y - k.y) / 3) : kWhite;
                // Mismatches are summed, so a shifted picture reports one failure per case instead
                // of up to 400.
                wrong += c.PixelAt(x, y) != want;
            }
        EXPECT_EQ(wrong, 0) << k.x << "," << k.y << (k.clip ? " clipped" : "");
    }
}
