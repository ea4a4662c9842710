// The text box: scrolling limits, transparent boxes, areas inside the box
// and the scroll sprite.
#include <gtest/gtest.h>

#include "harness.h"
#include "pcxfiles.h"

namespace vexo6::testing {
namespace {

// The picture is 64 by 16 pixels, with palette index 3 in columns 0 to 9 and index 0 in the rest.
// The 640 by 480 stage matters to the tests below: the huge boxes are expected to be cut to 640
// columns.
Options Sheet() {
    PcxSpec sheet;
    sheet.width = 64;
    sheet.height = 16;
    sheet.palette = RampPalette();
    sheet.index = [](int x, int) -> uint8_t { return x < 10 ? 3 : 0; };
    return Options{640, 480, nullptr, {{"qdpic999.pcx", MakePcx(sheet)}}};
}

std::string Lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "Zeile " + std::to_string(i) + "\r\n";
    return text;
}

// The window is 200 high and the text much shorter, so length minus height is negative. BoxDown
// raises such a limit to 0, and the 100 asked for by BOXMOVEN has no effect.
TEST(TextBox, ShortContentDoesNotScrollDown) {
    Harness h(Sheet());
    h.Run("|FONT:0,16|\r\n|BOX:5,0,10,10,300,200|\r\nkurz\r\n|/BOX|\r\n|BOXMOVEN:100|");
    EXPECT_EQ(h.E().Box().scroll, 0);
    // The sum is the first text row 3, one line height and the 15 rows that /BOX adds below the
    // text.
    EXPECT_EQ(h.E().Box().length, 3 + h.E().FontState().ys + 15);
}

TEST(TextBox, ScrollsInStepsOfThirtyWithinItsContent) {
    Harness h(Sheet());
    h.Run("|FONT:0,16|\r\n|BOX:5,0,10,10,300,100|\r\n" + Lines(20) + "|/BOX|");
    const int length = h.E().Box().length;
    // At the top BoxUp computes max(0, 30) - 30 and so stays at 0.
    h.E().BoxUp();
    EXPECT_EQ(h.E().Box().scroll, 0);
    h.E().BoxDown();
    EXPECT_EQ(h.E().Box().scroll, 30);
    h.Load("|IF:1=1 Then $box_down|", false);
    EXPECT_EQ(h.E().Box().buffer.isNull(), true);   // a new mask frees the box
    (void)length;
}

TEST(TextBox, LinksInsideTheBoxFollowTheTextAndAreHitOnlyWhereShown) {
    Harness h(Sheet());
    h.Run("|FONT:0,16|\r\n|BOX:5,0,10,10,300,100|\r\n" + Lines(10) + "|AHREF:tief.htm|unten|/A|\r\n" + Lines(3) +
          "|/BOX|\r\n|MAP:1,0,0,5,5,$box_down|");
    const t_taste& link = h.E().Taste(99);
    // Copied, because link is a reference and its y changes with each scroll.
    const int y = link.y;
    EXPECT_GT(y, 110);   // below the box window: not hit
    h.Click(link.x + 2, y + 2);
    EXPECT_TRUE(h.links.empty());
    // The map area lies outside the box and keeps its place, so the same point can be clicked
    // three times for 3 * 30 = 90 rows.
    h.Click(2, 2);   // scrolls down by 30 through the area's link
    h.Click(2, 2);
    h.Click(2, 2);
    EXPECT_EQ(h.E().Box().scroll, 90);
    EXPECT_EQ(h.E().Taste(99).y, y - 90);
    h.Click(h.E().Taste(99).x + 2, h.E().Taste(99).y + 2);
    EXPECT_EQ(h.links, (std::vector<std::string>{"tief.htm"}));
}

TEST(TextBox, TransparentBoxRestoresTheBackgroundOnEveryScroll) {
    Harness h(Sheet());
    // Slot 0 is where BoxShow fetches the background of a box with colour 0.
    QImage* background = h.E().SlotAlloc(0);
    for (int y = 0; y < background->height(); ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(background->scanLine(y)), background->width(), 0x00ABCDEFu);
    h.Run("|BILD:0|\r\n|VEFF:0|\r\n|FONT:0,16|\r\n|TEXT:9|\r\n|BOX:0,0,10,10,300,100|\r\n" + Lines(20) + "|/BOX|", 3);
    h.E().BoxDown();
    // where no text is, the background picture shows
    EXPECT_EQ(h.Pixel(300, 100), 0xABCDEFu);
    // Column 2 of the box lies left of the text, which starts at column 15.
    EXPECT_EQ(h.Pixel(12, 12), 0xABCDEFu);
}

TEST(TextBox, TheScrollSpriteMovesTheBox) {
    Harness h(Sheet());
    h.Run("|CLEAR:8|\r\n|FONT:0,16|\r\n|SPRITE:1,3,0,0,400,10,10,10,400,10,400,100|\r\n|BOXMOVE:1|\r\n"
          "|BOX:5,0,10,10,300,100|\r\n" + Lines(30) + "|/BOX|",
          2);
    const int end = h.E().Box().length - h.E().Box().height;
    EXPECT_GT(end, 0);
    pw::SendMessage(h.engine, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, pw::MAKELPARAM(402, 12));
    // The drag goes far past row 100, where the sprite is expected to stop, so the box must land
    // on its greatest scroll.
    pw::SendMessage(h.engine, pw::WM_MOUSEMOVE, pw::MK_LBUTTON, pw::MAKELPARAM(402, 400));
    pw::SendMessage(h.engine, pw::WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(h.E().Box().scroll, end);
    EXPECT_EQ(h.E().Sprite(1).y, 100);
}

TEST(TextBox, BoxBlitIsClippedToTheBoxBuffer) {
    Harness h(Sheet());
    h.E().SlotAlloc(1);
    // The first blit moves to column 290 + 50 = 340 of a buffer 300 wide, so nothing is left to
    // copy. The second is cut to what slot 1 holds right of column 600 and below row 470.
    h.Run("|BOX:5,0,10,10,300,100|\r\n|BOXBLIT:1,-50,-50,290,1390,900,900|\r\n|BOXBLIT:1,600,470,0,0,900,900|\r\n|/BOX|");
    EXPECT_TRUE(h.host.errors.empty());
}

// A box buffer is held to the stage's width and to kBoxBufferPixels;
// text and scrolling go on within it.
TEST(TextBox, HugeBoxesAreHeldToTheStageAndABoundedBuffer) {
    // The rows are the smallest of BOXLEN, 16384 and kBoxBufferPixels / width. The last case gives
    // no BOXLEN and so pins the default of 1400.
    const struct { const char* script; int width, rows; } cases[] = {
        {"|BOXLEN:16384|\r\n|BOX:5,0,0,0,16384,400|", 640, kBoxBufferPixels / 640},
        {"|BOXLEN:16384|\r\n|BOX:5,0,0,0,300,400|", 300, 16384},
        {"|BOXLEN:2000000000|\r\n|BOX:5,0,0,0,640,400|", 640, kBoxBufferPixels / 640},
        {"|BOX:5,0,20,10,300,100|", 300, 1400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Harness h(Sheet());
        // Sixty lines make the content long enough to scroll by 200 even behind a window 400 high.
        h.Run(std::string("|FONT:0,16|\r\n") + c.script + "\r\n" + Lines(60) + "|/BOX|\r\n|BOXMOVEN:200|");
        const QImage& buffer = h.E().Box().buffer;
        ASSERT_FALSE(buffer.isNull());
        EXPECT_EQ(buffer.width(), c.width);
        EXPECT_EQ(buffer.height(), c.rows);
        EXPECT_LE(int64_t(buffer.width()) * buffer.height(), kBoxBufferPixels);
        EXPECT_EQ(h.E().Box().scroll, 200);
        // Pixel (5, 5) stands for the background: it is left of the text column in the boxes at
        // 0,0 and outside the box at 20,10.
        int lit = 0;
        for (int y = 10; y < 110; ++y)
            for (int x = 20; x < 200; ++x) lit += h.E().ScreenPixel(x, y) != h.E().ScreenPixel(5, 5);
        EXPECT_GT(lit, 50) << "the scrolled box shows text";
    }
}

}  // namespace
}  // namespace vexo6::testing
