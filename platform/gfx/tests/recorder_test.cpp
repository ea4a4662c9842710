/*
 * Checks that drawing on a RecordingCanvas leaves a list of operations instead of pixels. Setters
 * change the current state and record nothing; a drawing call stores the state it needs together
 * with device coordinates. Lines gives each operation as text, which most of the exact comparisons
 * use, while Ops gives the same entries as fields. The tests also cover calls that must leave no
 * entry, refused bitmap headers and the reset to defaults.
 */
#include "platform/gfx/recorder.h"

#include <gtest/gtest.h>

#include "platform/gfx/fonts.h"

using namespace platform::gfx;

TEST(RecordingCanvas, TextOutRecordsCellOriginFontColourAndBackground) {
    RecordingCanvas c(200, 100);
    c.SelectFont(MakeLogFont(14, FW_BOLD, "Arial"));
    c.SetTextColor(RGB(0x11, 0x22, 0x33));
    c.SetBkMode(TRANSPARENT);
    c.TextOut(10, 5, "Hallo");
    c.SetBkMode(OPAQUE);
    c.SetBkColor(0x717000);
    c.SelectFont(MakeLogFont(16, FW_NORMAL, "Courier New", true, true));
    c.TextOut(-3, 40, "\"\xE4\\");
    ASSERT_EQ(c.Ops().size(), 2u);
    // The colour prints as a COLORREF in hex, blue first, so RGB(0x11, 0x22, 0x33) reads 332211.
    // Transparent mode leaves out the bk part.
    EXPECT_EQ(c.Lines()[0], "TextOut 10,5 \"Hallo\" font=Arial/14/700 color=332211");
    // Quotes, backslashes and bytes beyond ASCII are written as \x and two hex digits, which keeps
    // the quoted text unambiguous. The suffix iu stands for italic and underlined.
    EXPECT_EQ(c.Lines()[1], "TextOut -3,40 \"\\x22\\xE4\\x5C\" font=Courier New/16/400/iu color=332211 bk=717000");
    const RecordedOp& op = c.Ops()[0];
    EXPECT_EQ(op.kind, OpKind::Text);
    // GetTextExtent measures with the current font, which is Courier New by now, so the font of
    // the first text has to be selected again for the comparison.
    c.SelectFont(MakeLogFont(14, FW_BOLD, "Arial"));
    EXPECT_EQ(op.rect.right - op.rect.left, c.GetTextExtent("Hallo").cx)
        << "the extent is that of the font selected at the time";
}

TEST(RecordingCanvas, ExtentOfATextRunIsTheSumOfItsWidths) {
    RecordingCanvas c;
    const LOGFONT lf = MakeLogFont(14);
    c.SelectFont(lf);
    c.TextOut(0, 0, "Wort");
    const FontMetrics& m = GetFontMetrics(lf);
    const int w = m.widths['W'] + m.widths['o'] + m.widths['r'] + m.widths['t'];
    EXPECT_EQ(c.Ops()[0].rect, (RECT{0, 0, w, 14}));
}

TEST(RecordingCanvas, ViewportOriginShiftsEveryOperation) {
    RecordingCanvas c;
    // The origin is added when an operation is recorded: (1, 2) becomes 101,52, and rectangles
    // move both corners. The expected lines also show the defaults, such as Arial at 16 and a
    // black pen of width 1.
    c.SetViewportOrg(100, 50);
    c.TextOut(1, 2, "x");
    c.MoveTo(0, 0);
    c.LineTo(10, 0);
    c.FillRect(RECT{0, 0, 5, 5}, 0xFFFFFF);
    c.InvertRect(RECT{1, 1, 2, 2});
    c.SelectPen(Pen::Null());
    c.SelectBrush(Brush::Solid(0x00FF00));
    c.Rectangle(0, 0, 10, 10);
    const std::vector<std::string> expected = {
        "TextOut 101,52 \"x\" font=Arial/16/400 color=000000 bk=FFFFFF",
        "Line 100,50 -> 110,50 pen=1/000000",
        "FillRect 100,50,105,55 color=FFFFFF",
        "InvertRect 101,51,102,52",
        "Rectangle 100,50,110,60 pen=null brush=00FF00",
    };
    EXPECT_EQ(c.Lines(), expected);
}

TEST(RecordingCanvas, NothingIsRecordedForEmptyOrNullOperations) {
    RecordingCanvas c;
    c.TextOut(0, 0, "");
    // This rectangle has no width, and the one inverted below has its edges swapped; both count as
    // empty.
    c.FillRect(RECT{5, 5, 5, 10}, 0);
    c.FillRect(RECT{0, 0, 10, 10}, Brush::Null());
    c.InvertRect(RECT{3, 3, 1, 1});
    c.SelectPen(Pen::Null());
    c.MoveTo(0, 0);
    // The null pen draws nothing, yet the current position still moves to the end point, where a
    // following LineTo would start.
    c.LineTo(5, 5);
    EXPECT_TRUE(c.Ops().empty()) << c.Text();
    EXPECT_EQ(c.CurrentPosition(), (POINT{5, 5}));
}

TEST(RecordingCanvas, StretchDIBitsRecordsSourceFromTheTopAndRefusesBadHeaders) {
    Dib dib(8, 4, 8);
    RecordingCanvas c;
    // Source y 1 of a bottom-up picture counts from the bottom row: rows
    // 1..2 from the bottom are rows 1..2 from the top of a 4-row picture.
    EXPECT_EQ(c.StretchDIBits(10, 20, 16, 4, 2, 1, 4, 2, dib.Bits(), &dib.Info()), 2);
    EXPECT_EQ(c.Lines().back(), "StretchDIBits 10,20,16,4 <- 2,1,4,2 of 8x4/8");
    EXPECT_EQ(c.StretchDIBits(0, 0, 8, 4, 0, 0, 8, 1, dib.Bits(), &dib.Info()), 1);
    // The bottom row of four is row 3 from the top: 4 - 0 - 1 = 3. The recorded source rectangle
    // therefore spans rows 3 to 4, with the end excluded.
    EXPECT_EQ(c.Ops().back().src, (RECT{0, 3, 8, 4}));

    // Each refusal starts from a fresh copy of the good header with one field changed, so nothing
    // else can be the cause.
    BITMAPINFO bad = dib.Info();
    bad.bmiHeader.biBitCount = 16;
    EXPECT_EQ(c.StretchDIBits(0, 0, 8, 4, 0, 0, 8, 4, dib.Bits(), &bad), 0);
    bad = dib.Info();
    bad.bmiHeader.biWidth = 0;
    EXPECT_EQ(c.StretchDIBits(0, 0, 8, 4, 0, 0, 8, 4, dib.Bits(), &bad), 0);
    bad = dib.Info();
    bad.bmiHeader.biCompression = 1;
    EXPECT_EQ(c.StretchDIBits(0, 0, 8, 4, 0, 0, 8, 4, dib.Bits(), &bad), 0);
    EXPECT_EQ(c.StretchDIBits(0, 0, 8, 4, 0, 0, 8, 4, nullptr, &dib.Info()), 0);
    EXPECT_EQ(c.StretchDIBits(0, 0, 8, 4, 0, 0, 8, 4, dib.Bits(), nullptr), 0);
    EXPECT_EQ(c.StretchDIBits(0, 0, 0, 4, 0, 0, 8, 4, dib.Bits(), &dib.Info()), 0);
    // Refused calls return 0 and leave no entry, so the two successful ones remain.
    EXPECT_EQ(c.Ops().size(), 2u);
}

TEST(RecordingCanvas, StateSettersReturnThePreviousValueAndResetRestoresDefaults) {
    RecordingCanvas c;
    EXPECT_EQ(c.SetTextColor(0x123456), 0u);
    EXPECT_EQ(c.SetTextColor(0), 0x123456u);
    EXPECT_EQ(c.SetBkMode(TRANSPARENT), OPAQUE);
    EXPECT_EQ(c.SetBkMode(99), TRANSPARENT);  // unknown modes are ignored
    EXPECT_EQ(c.GetBkMode(), TRANSPARENT);
    // As with the other setters, the previous value comes back, so a caller can restore it later;
    // here it is the default font.
    const Font old = c.SelectFont(MakeLogFont(30));
    EXPECT_TRUE(old == DefaultFont());
    EXPECT_EQ(c.SetViewportOrg(3, 4), (POINT{0, 0}));
    const RECT clip{0, 0, 10, 10};
    c.SetClipRect(&clip);
    RECT got;
    ASSERT_TRUE(c.GetClipRect(&got));
    EXPECT_EQ(got, clip);
    c.ResetState();
    EXPECT_EQ(c.GetBkMode(), OPAQUE);
    EXPECT_EQ(c.GetViewportOrg(), (POINT{0, 0}));
    // After the reset there is no clip, which GetClipRect reports by returning false.
    EXPECT_FALSE(c.GetClipRect(&got));
    EXPECT_TRUE(c.CurrentFont() == DefaultFont());
}

TEST(RecordingCanvas, DeviceCapsAndPages) {
    RecordingCanvas c(800, 600, true);
    EXPECT_TRUE(c.IsPrinter());
    EXPECT_EQ(c.GetDeviceCaps(HORZRES), 800);
    EXPECT_EQ(c.GetDeviceCaps(VERTRES), 600);
    EXPECT_EQ(c.GetDeviceCaps(LOGPIXELSY), 96);
    // The resolution was 96 until here; SetPrinter replaces it on the existing canvas.
    c.SetPrinter(true, 300);
    EXPECT_EQ(c.GetDeviceCaps(LOGPIXELSX), 300);
    EXPECT_TRUE(c.NewPage());
    EXPECT_EQ(c.Pages(), 2);
    c.SetRecording(false);
    c.TextOut(0, 0, "x");
    // The page change above left no operation either; it shows in Pages alone.
    EXPECT_TRUE(c.Ops().empty());
}
