// Script graphics: dirty rectangles, the copy commands against QImage
// copies, clipping of hostile rectangles, WIND and the transition effects,
// and text runs.
#include <gtest/gtest.h>

#include <QPainter>
#include <random>

#include "harness.h"
#include "pcxfiles.h"
#include "VEXO6/buffers.h"

namespace vexo6::testing {
namespace {

// Fills a slot with a pattern no two neighbours share (and no zero pixels).
void Pattern(Engine& e, int slot, uint32_t seed) {
    // The loops take their bounds from the image that SlotAlloc returns, so the pattern fills the
    // slot whatever its size.
    QImage* image = e.SlotAlloc(slot);
    // The seed fixes the picture for each run, and different seeds tell slots apart. The mask
    // clears the top byte and the final OR sets the lowest bit, so the smallest pixel is 1 and
    // TRAN has nothing to skip.
    std::mt19937 rng(seed);
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            reinterpret_cast<uint32_t*>(image->scanLine(y))[x] = (rng() & 0xFFFFFFu) | 1u;
}

// QImage::copy makes a deep copy, so the snapshot keeps its pixels when the engine later draws
// into the same buffer.
QImage Copy(const QImage* image) { return image->copy(); }

// ---------------------------------------------------------------- dirty rectangles

struct MergeCase {
    const char* name;
    std::vector<DirtyRect> in;
    std::vector<DirtyRect> out;   // the non-empty ones after merging
};

class DirtyMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(DirtyMerge, MergesOverlappingRectangles) {
    Harness h;
    // The list is set directly, without add_dirty_region, so the merge sees exactly the rectangles
    // and order of the case.
    h.E().DirtyForTest() = GetParam().in;
    h.E().combine_dirty_regions();
    std::vector<DirtyRect> kept;
    // A rectangle swallowed by another stays in the list with x2 at 0 and is left out here. A case
    // must therefore not expect a kept rectangle whose right edge is 0.
    for (const auto& r : h.E().Dirty())
        if (r.x2 != 0) kept.push_back(r);
    EXPECT_EQ(kept, GetParam().out);
}

// Edges are inclusive and must share a pixel to merge: 0 to 9 joins 9 to 19, but not 10 to 19. In
// the last case the first two become 0 to 30. The third starts at 25, inside that result but
// outside the original 0 to 9, so it stays apart.
const MergeCase kMerges[] = {
    {"Overlap", {{0, 0, 9, 9}, {5, 5, 20, 20}}, {{0, 0, 20, 20}}},
    {"BelowStaysApart", {{0, 0, 9, 9}, {0, 20, 9, 29}}, {{0, 0, 9, 9}, {0, 20, 9, 29}}},
    {"BesideStaysApart", {{0, 0, 9, 9}, {10, 0, 19, 9}}, {{0, 0, 9, 9}, {10, 0, 19, 9}}},
    {"TouchingEdgesMerge", {{0, 0, 9, 9}, {9, 0, 19, 9}}, {{0, 0, 19, 9}}},
    {"SortedByTop", {{0, 30, 9, 39}, {0, 0, 9, 31}}, {{0, 0, 9, 39}}},
    {"MergedOnceAgainstTheOriginal", {{0, 0, 9, 9}, {5, 0, 30, 9}, {25, 0, 40, 9}}, {{0, 0, 30, 9}, {25, 0, 40, 9}}},
};

INSTANTIATE_TEST_SUITE_P(Rects, DirtyMerge, ::testing::ValuesIn(kMerges),
                         [](const auto& info) { return std::string(info.param.name); });

// Rectangle i spans x from i*10 to i*10+5, so neighbours leave a gap and could not merge by
// themselves. The single rectangle at the end therefore comes from the full list, not from
// overlaps. Its edges are inclusive: 639 and 479 for a stage of 640 by 480.
TEST(Dirty, FiftyFirstIsDroppedAndAFullListIsTheWholeWindow) {
    Harness h;
    for (int i = 0; i < 51; ++i) h.E().add_dirty_region(i * 10, i, i * 10 + 5, i + 1);
    EXPECT_EQ(h.E().Dirty().size(), 50u);
    h.E().combine_dirty_regions();
    EXPECT_EQ(h.E().Dirty(), (std::vector<DirtyRect>{{0, 0, 639, 479}}));
}

// ---------------------------------------------------------------- copies

struct CopyCase {
    const char* name;
    const char* command;     // BLIT or TRAN
    // Number 8 stands for the screen, other numbers for picture slots. One width and height serve
    // both source and target, as these commands do not scale.
    int src, dst, sx, sy, dx, dy, w, h;
};

class InRangeCopies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(InRangeCopies, EqualAQImageCopy) {
    const CopyCase& c = GetParam();
    Harness h;
    Pattern(h.E(), 1, 1);
    Pattern(h.E(), 2, 2);
    h.Run("|CLEAR:8|");
    // Has to follow the CLEAR, which would wipe the pattern off the screen again.
    if (c.src == 8) Pattern(h.E(), 8, 3);
    // Source and expected picture are both taken before the command runs, since the command
    // changes the target.
    const QImage source = Copy(c.src == 8 ? &h.E().Screen() : h.E().PictureSlot(c.src));
    QImage expected = Copy(c.dst == 8 ? &h.E().Screen() : h.E().PictureSlot(c.dst));
    {
        QPainter p(&expected);
        // The pattern's top byte is zero, which the default blending would treat as transparent in
        // a format with alpha. Source mode writes the pixels as they are.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(c.dx, c.dy), source, QRect(c.sx, c.sy, c.w, c.h));
    }
    char line[128];
    std::snprintf(line, sizeof line, "|%s:%d,%d,%d,%d,%d,%d,%d,%d|", c.command, c.src, c.dst, c.sx, c.sy, c.dx, c.dy, c.w, c.h);
    // Loaded with the clear flag at 0, because the expected picture was copied from the screen as
    // it stands now.
    h.Load(line, false);
    h.Step();
    const QImage& got = c.dst == 8 ? h.E().Screen() : *h.E().PictureSlot(c.dst);
    // The whole target is compared, not just the copied rectangle, so a pixel written outside it
    // fails too. The top byte is masked off on both sides.
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            ASSERT_EQ(reinterpret_cast<const uint32_t*>(got.constScanLine(y))[x] & 0xFFFFFFu, expected.pixel(x, y) & 0xFFFFFFu)
                << x << "," << y;
}

// TranNoZeros relies on the pattern having no zero pixel: TRAN then has to give the same result as
// a plain copy.
const CopyCase kCopies[] = {
    {"BlitSlotToScreen", "BLIT", 1, 8, 10, 20, 100, 50, 200, 120},
    {"BlitSlotToSlot", "BLIT", 1, 2, 0, 0, 5, 5, 300, 300},
    {"TranNoZeros", "TRAN", 2, 8, 33, 44, 0, 0, 640, 100},
    {"BlitScreenToSlot", "BLIT", 8, 1, 100, 100, 0, 0, 50, 50},
};

INSTANTIATE_TEST_SUITE_P(Commands, InRangeCopies, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

// The 64 by 32 source doubles to 128 by 64, so each source pixel covers a block of two by two.
// FastTransformation is Qt's unfiltered scaling, which makes an exact comparison possible.
TEST(Copies, StretchEqualsNearestNeighbour) {
    Harness h;
    Pattern(h.E(), 1, 5);
    h.Run("|CLEAR:8|");
    const QImage source = Copy(h.E().PictureSlot(1));
    h.Load("|STRETCH:1,8,10,10,64,32,100,50,128,64|", false);
    h.Step();
    const QImage scaled = source.copy(10, 10, 64, 32).scaled(128, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            ASSERT_EQ(h.E().ScreenPixel(100 + x, 50 + y), scaled.pixel(x, y) & 0xFFFFFFu) << x << "," << y;
    // The column just left of the target is still as CLEAR left it. ScreenPixel returns all 32
    // bits: a cleared pixel has its top byte set, a pattern pixel does not.
    EXPECT_EQ(h.E().ScreenPixel(99, 50), 0xFFFFFFFFu);
}

// The target is moved to 0 without shortening the width or shifting the source. Screen column 0
// shows source column 0, not 5, and column 639 is still covered.
TEST(Copies, NegativeTargetCopiesToTheEdgeWithTheFullWidth) {
    Harness h;
    Pattern(h.E(), 1, 7);
    h.Run("|BLIT:1,8,0,0,-5,0,640,10|");
    for (int x : {0, 5, 639}) EXPECT_EQ(h.E().ScreenPixel(x, 3), h.E().PictureSlot(1)->pixel(x, 3) & 0xFFFFFFu) << x;
}

// From 600 only 40 of the 100 columns fit, so the last screen column, 639, shows source column 39.
// Ten rows are 0 to 9, which leaves row 10 white.
TEST(Copies, BeyondTheRightEdgeIsCut) {
    Harness h;
    Pattern(h.E(), 1, 8);
    h.Run("|CLEAR:8|\r\n|BLIT:1,8,0,0,600,0,100,10|");
    EXPECT_EQ(h.E().ScreenPixel(639, 0), h.E().PictureSlot(1)->pixel(39, 0) & 0xFFFFFFu);
    EXPECT_EQ(h.E().ScreenPixel(600, 10), 0xFFFFFFFFu);
}

TEST(Copies, HostileRectanglesStayInsideBothBuffers) {
    // every combination of negative and oversized places and sizes: under the
    // sanitizers a copy past a buffer would stop the test
    Harness h;
    Pattern(h.E(), 1, 9);
    std::string mask;
    const int values[] = {-100000, -700, -5, 0, 5, 639, 700, 100000};
    // Eight values in two loops give 64 pairs, each with four commands. The pair lands in
    // different arguments each time, so source and target are pushed out of range both separately
    // and together.
    for (int a : values)
        for (int b : values) {
            mask += "|BLIT:1,8," + std::to_string(a) + ",0," + std::to_string(b) + ",0,700,700|";
            mask += "|TRAN:1,2,0," + std::to_string(a) + ",0," + std::to_string(b) + ",640,100000|";
            mask += "|STRETCH:1,8," + std::to_string(a) + "," + std::to_string(b) + ",50,50," + std::to_string(b) + "," +
                    std::to_string(a) + ",700,700|";
            // Effect 0 shows at once, so no WIND in this long mask has to wait for a transition.
            mask += "|WIND:1," + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(b) + ",0,700,700,0|\r\n";
        }
    h.Run(mask, 200);
    // The message after the stream operator is evaluated only on failure, so front() is not called
    // on an empty list.
    EXPECT_TRUE(h.host.errors.empty()) << h.host.errors.front();
}

TEST(Copies, TranNeverCopiesZeroPixels) {
    Harness h;
    QImage* one = h.E().SlotAlloc(1);
    // Everything but one pixel is zero. The screen is made white before the TRAN because it starts
    // at zero, where a copied zero could not be told from a skipped one.
    FillBuffer(*one, 0u);
    reinterpret_cast<uint32_t*>(one->scanLine(2))[2] = 0x123456u;
    h.Run("|CLEAR:8|\r\n|TRAN:1,8,0,0,0,0,10,10|");
    EXPECT_EQ(h.E().ScreenPixel(2, 2), 0x123456u);
    EXPECT_EQ(h.E().ScreenPixel(1, 1), 0xFFFFFFFFu);
}

TEST(Copies, DirtyRectanglesReachTheWindow) {
    Harness h;
    Pattern(h.E(), 1, 4);
    h.Run("|BLIT:1,8,0,0,10,10,20,20|");
    // One step has to do both: draw into the screen buffer and pass the changed area on to the
    // window, leaving the list empty for the next step.
    EXPECT_TRUE(h.E().Dirty().empty());
    EXPECT_EQ(h.WindowPixel(15, 15), h.E().ScreenPixel(15, 15) & 0xFFFFFFu);
}

TEST(Copies, PaintCopiesTheScreenAgain) {
    Harness h;
    Pattern(h.E(), 1, 6);
    h.Run("|BLIT:1,8,0,0,0,0,640,480|");
    // Paints the window black behind the engine's back. No engine step follows, so the picture can
    // only return through the paint message.
    h.window->FillRect(platform::gfx::RECT{0, 0, 640, 480}, platform::gfx::RGB(0, 0, 0));
    pw::InvalidateRect(h.engine, nullptr, 0);
    pw::UpdateWindow(h.engine);
    EXPECT_EQ(h.WindowPixel(300, 200), h.E().ScreenPixel(300, 200) & 0xFFFFFFu);
}

TEST(Copies, ClearAtDepthEightTakesTheLastWhiteEntry) {
    // The setup runs before the engine window is made, so the engine finds a host without DIB
    // sections from the start. The low byte of the pixel is then compared as a palette entry.
    Harness h({64, 48, [](TestHost& host) { host.dibSections = false; }, {}});
    h.Run("|CLEAR:1|\r\n|BLIT:1,8,0,0,0,0,64,48|");
    EXPECT_EQ(h.E().PictureSlot(1)->pixel(0, 0) & 0xFFu, 255u);   // no white entry: 255
}

// ---------------------------------------------------------------- WIND and effects

TEST(Effects, WindShowsAtOnceForEffectsZeroSixSeven) {
    // Each effect gets a fresh harness, so a picture left by the one before cannot make the check
    // pass.
    for (int effect : {0, 6, 7}) {
        Harness h;
        Pattern(h.E(), 1, 11);
        h.Run("|WIND:1,0,0,5,5,30,30," + std::to_string(effect) + "|");
        EXPECT_EQ(h.E().ScreenPixel(5, 5), h.E().PictureSlot(1)->pixel(0, 0) & 0xFFFFFFu) << effect;
        EXPECT_FALSE(h.E().Effekt().running);
    }
}

TEST(Effects, UnknownEffectShowsNothing) {
    Harness h;
    Pattern(h.E(), 1, 12);
    // A hundred steps are two seconds, enough for a late drawing to show. The pattern has no zero
    // pixel, so a zero on the screen means that nothing was copied.
    h.Run("|WIND:1,0,0,0,0,30,30,12|", 100);
    EXPECT_EQ(h.E().ScreenPixel(0, 0), 0u);
}

struct EffectCase {
    // The step count excludes the step that starts the effect. Speed divides it: effect 1 takes 24
    // steps at speed 1 and 6 at speed 4.
    int effect, speed, steps;
};

class EffectSteps : public ::testing::TestWithParam<EffectCase> {};

TEST_P(EffectSteps, TakeTheirNumberOfStepsAndShowTheWholeRectangle) {
    const EffectCase& c = GetParam();
    Harness h;
    Pattern(h.E(), 0, 13);
    h.E().SetVar(1, 0);
    // The VARN behind the effect is a probe: variable 1 stays 0 for as long as the effect holds up
    // the rest of the mask.
    h.Load("|VEFF:" + std::to_string(c.effect) + "," + std::to_string(c.speed) + "|\r\n|VARN:1,1|");
    h.Step();   // starts the effect
    int steps = 0;
    // The limit ends the loop for an effect that never finishes; the count of 1000 then fails the
    // comparison below.
    while (h.E().Effekt().running && steps < 1000) {
        h.Step();
        ++steps;
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(h.E().Var(1), 0);   // no thread ran while the effect did
    h.Step();
    EXPECT_EQ(h.E().Var(1), 1);
    const QImage* slot = h.E().PictureSlot(0);
    int differ = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) differ += h.E().ScreenPixel(x, y) != (slot->pixel(x, y) & 0xFFFFFFu);
    EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(Numbers, EffectSteps,
                         ::testing::Values(EffectCase{1, 1, 24}, EffectCase{1, 4, 6}, EffectCase{2, 1, 30},
                                           EffectCase{3, 1, 32}, EffectCase{4, 1, 40}, EffectCase{5, 1, 48},
                                           EffectCase{8, 1, 32}, EffectCase{9, 2, 16}, EffectCase{10, 1, 32},
                                           EffectCase{11, 4, 8}),
                         [](const auto& info) {
                             // Test names must be unique within the suite and made of letters and
                             // digits. No two rows share both effect and speed, so the pair is
                             // enough.
                             return "Effect" + std::to_string(info.param.effect) + "Speed" + std::to_string(info.param.speed);
                         });

TEST(Effects, SpeedZeroEndsAfterOneAndAHalfSecondsWithOneCopy) {
    Harness h;
    Pattern(h.E(), 0, 14);
    h.Run("|VEFF:1,0|");
    EXPECT_TRUE(h.E().Effekt().running);
    h.Step(74);   // 1480 ms
    EXPECT_TRUE(h.E().Effekt().running);
    EXPECT_EQ(h.E().ScreenPixel(0, 0), 0u);
    // Two more steps bring the time to 1520 ms, just past the 1500 ms limit. Until then the screen
    // stays untouched, which shows that the picture arrives in one copy.
    h.Step(2);
    EXPECT_FALSE(h.E().Effekt().running);
    EXPECT_EQ(h.E().ScreenPixel(0, 0), h.E().PictureSlot(0)->pixel(0, 0) & 0xFFFFFFu);
}

TEST(Effects, ANewMaskCancelsTheEffect) {
    Harness h;
    Pattern(h.E(), 0, 15);
    h.Run("|VEFF:1|");
    EXPECT_TRUE(h.E().Effekt().running);
    // No step follows the load, so the effect has to end while the stop and load messages are
    // handled.
    h.Load("|SYNC|");
    EXPECT_FALSE(h.E().Effekt().running);
}

// ---------------------------------------------------------------- text

Options WithSheet(std::function<void(TestHost&)> setup = nullptr) {
    // Only the palette is set, because the text tests take nothing but their colour numbers from
    // this sheet.
    PcxSpec sheet;
    sheet.palette = RampPalette();
    return Options{640, 480, std::move(setup), {{"qdpic999.pcx", MakePcx(sheet)}}};
}

// Gives a palette entry as 0x00RRGGBB, the form that CountColour compares with.
uint32_t Ramp(int i) {
    const Rgb c = RampPalette()[static_cast<size_t>(i)];
    return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}

// The right and bottom edges are exclusive, and the top byte of each pixel is ignored.
int CountColour(Engine& e, int x1, int y1, int x2, int y2, uint32_t colour) {
    int n = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) n += (e.ScreenPixel(x, y) & 0xFFFFFFu) == colour;
    return n;
}

TEST(Text, RunsUseTheColourNumbersOfTheButtonSheet) {
    Harness h(WithSheet());
    h.Run("|CLEAR:8|\r\n|FONT:2,20|\r\n|TEXT:5|\r\n|XABS:10|\r\n|YABS:10|\r\nHallo|VARN:1,CURX|");
    const int width = h.E().Var(1) - 10;
    EXPECT_GT(width, 30);
    EXPECT_GT(CountColour(h.E(), 10, 10, 10 + width, 31, Ramp(5)), 20);
    // Equal counts for the whole screen and for the box of the run mean that no text pixel lies
    // outside the box.
    EXPECT_EQ(CountColour(h.E(), 0, 0, 640, 480, Ramp(5)), CountColour(h.E(), 10, 10, 10 + width, 31, Ramp(5)));
}

TEST(Text, MarkerFillsTheCellAndShadowIsOffsetByOne) {
    Harness h(WithSheet());
    h.Run("|CLEAR:8|\r\n|FONT:0,16|\r\n|TEXT:5|\r\n|MARK:9|\r\n|SCHA:7|\r\n|XABS:0|\r\n|YABS:0|\r\nI|VARN:1,CURX|");
    const int cx = h.E().Var(1);
    // The text cell is one pixel higher than the line height ys. The shadow is searched for in the
    // same cell moved right and down by one.
    const int cy = h.E().FontState().ys + 1;
    EXPECT_GT(CountColour(h.E(), 0, 0, cx + 1, cy + 1, Ramp(9)), 0);
    EXPECT_GT(CountColour(h.E(), 1, 1, cx + 2, cy + 2, Ramp(7)), 0);
    EXPECT_GT(CountColour(h.E(), 0, 0, cx, cy, Ramp(5)), 0);
}

TEST(Text, BarCommandWritesABar) {
    Harness h(WithSheet());
    // A bar normally opens or closes a command, so a literal one needs this command of its own.
    h.Run("|CLEAR:8|\r\n|FONT:0,16|\r\n|TEXT:5|\r\n|!|\r\n|VARN:1,CURX|");
    EXPECT_GT(h.E().Var(1), 0);
    EXPECT_GT(CountColour(h.E(), 0, 0, 20, 20, Ramp(5)), 3);
}

TEST(Text, OutWritesTheNumber) {
    Harness h(WithSheet());
    // VA3*2 is 24, and the mask then writes 24 as plain text from x 0. Equal cursor positions mean
    // that both runs had the same width.
    h.Run("|FONT:0,16|\r\n|VARN:3,12|\r\n|OUT:VA3*2|\r\n|VARN:1,CURX|\r\n|XABS:0|\r\n24|VARN:2,CURX|");
    EXPECT_EQ(h.E().Var(1), h.E().Var(2));
}

TEST(Text, TypingSpeedShowsOneCharacterEverySecondStep) {
    Harness h(WithSheet());
    h.E().SetVar(1, 0);
    h.Load("|FONT:0,16|\r\n|TIME:40|\r\nABCDEFGHIJ|VARN:1,1|");
    std::vector<int> cursor;
    for (int i = 0; i < 20; ++i) {
        h.Step();
        cursor.push_back(h.E().Maske().x);
    }
    EXPECT_EQ(h.E().Var(1), 1);
    // one character at once, then one every second step: 1 + 9 * 2 steps
    int changes = 0;
    // Ten letters move the cursor ten times, but the first move happens before cursor[0] is
    // recorded, which leaves nine changes.
    for (size_t i = 1; i < cursor.size(); ++i) changes += cursor[i] != cursor[i - 1];
    EXPECT_EQ(changes, 9);
    EXPECT_NE(cursor[0], 0);
    EXPECT_EQ(cursor[1], cursor[0]);
    EXPECT_NE(cursor[2], cursor[1]);
}

TEST(Text, AtTheBottomWithoutDibSectionsARunIsNotDrawnButTheCursorMoves) {
    Harness h(WithSheet([](TestHost& host) { host.dibSections = false; }));
    // A line of height 16 starting at 470 would pass the bottom at 480. Row 475 is compared with
    // its own pixel at x 100, taken as background, so the cleared value need not be known.
    h.Run("|CLEAR:8|\r\n|FONT:0,16|\r\n|TEXT:5|\r\n|YABS:470|\r\nWWW|VARN:1,CURX|");
    EXPECT_GT(h.E().Var(1), 0);
    int lit = 0;
    for (int x = 0; x < 60; ++x) lit += h.E().ScreenPixel(x, 475) != h.E().ScreenPixel(100, 475);
    EXPECT_EQ(lit, 0);
}

TEST(Text, TextZeileDrawsLikeALineOfTheScript) {
    const std::string setup = "|CLEAR:8|\r\n|FONT:2,20|\r\n|TEXT:5|\r\n|SETX:30|\r\n|YABS:40|";
    QImage scripted;
    t_maske after;
    {
        // The first harness lives in its own block: building a second one resets the window layer,
        // so the two must not overlap. Picture and cursor state are copied out before it goes.
        Harness h(WithSheet());
        h.Run(setup + "\r\nGer\xFCste\r\n");
        scripted = h.E().Screen().copy();
        after = h.E().Maske();
    }
    Harness h(WithSheet());
    h.Run(setup);
    const int lineHeight = h.E().FontState().ys;
    // The hex escape ends before the s, which is no hex digit. Text behind the line break must be
    // ignored, and x must go back to the 30 set by SETX.
    h.E().TextZeile("Ger\xFCste\r\nnicht diese Zeile");
    EXPECT_EQ(h.E().Maske().x, 30);
    EXPECT_EQ(h.E().Maske().y, 40 + lineHeight);
    EXPECT_EQ(h.E().Maske().y, after.y);
    EXPECT_GT(CountColour(h.E(), 30, 40, 200, 40 + lineHeight, Ramp(5)), 20);
    EXPECT_EQ(h.E().Screen(), scripted) << "only the run before the line end is drawn";
    // An empty run only moves down a line.
    h.E().TextZeile("");
    EXPECT_EQ(h.E().Maske().x, 30);
    EXPECT_EQ(h.E().Maske().y, 40 + 2 * lineHeight);
    EXPECT_EQ(h.E().Screen(), scripted);
}

TEST(Text, FontPresetsAndLineHeight) {
    Harness h(WithSheet());
    h.Run("|FONT:Courier New,20|\r\n|VARN:1,CURY|\r\nA\r\nB|VARN:2,CURY|");
    // Two line breaks lie between the readings, but the difference is one line: the break right
    // after a command does not move the cursor, the one after A does.
    EXPECT_EQ(h.E().Var(2) - h.E().Var(1), h.E().FontState().ys);
    EXPECT_EQ(h.E().FontState().ys, platform::gfx::Font::Create(platform::gfx::MakeLogFont(20, 400, "Courier New")).Metrics().tm.tmHeight - 1);
}

// A huge font is held to the stage: the run is drawn (no crash on a text
// cell that could not be made) and the text cell never outgrows the stage.
TEST(Text, HugeFontHeightsAreHeldToTheStage) {
    // A negative height in a LOGFONT asks for a character height rather than a cell height, so its
    // size has to be limited as well.
    for (const char* height : {"100000", "5000", "-100000"}) {
        SCOPED_TRACE(height);
        Harness h(WithSheet());
        h.Run(std::string("|CLEAR:8|\r\n|FONT:Arial,") + height + "|\r\n|TEXT:5|\r\n|XABS:0|\r\n|YABS:0|\r\nHallo|VARN:1,CURX|");
        EXPECT_LE(h.E().FontState().ys + 1, 2 * h.E().Height());
        EXPECT_GT(h.E().Var(1), 0);
        EXPECT_GT(CountColour(h.E(), 0, 0, 640, 480, Ramp(5)), 1000);
        // On the 640 by 480 stage the limit is 648 by 960 pixels.
        EXPECT_LE(TextCellPixels(), size_t(h.E().Width() + 8) * size_t(2 * h.E().Height()));
    }
}

// Only the part of a run that lands on the buffer is drawn, and it is the
// same as that part of the run drawn in full: left, top, right and bottom
// edges, with marker and shadow.
TEST(Text, ARunCutAtTheEdgesEqualsTheSamePartOfTheWholeRun) {
    const std::string setup = "|CLEAR:8|\r\n|FONT:2,40|\r\n|TEXT:5|\r\n|MARK:9|\r\n|SCHA:7|\r\n";
    QImage whole;
    int runWidth = 0, runHeight = 0;
    {
        Harness h(WithSheet());
        h.Run(setup + "|XABS:100|\r\n|YABS:100|\r\nWagen|VARN:1,CURX|");
        whole = h.E().Screen().copy();
        runWidth = h.E().Var(1) - 100;
        runHeight = h.E().FontState().ys + 1;
    }
    ASSERT_GT(runWidth, 40);
    // The first four places cut one edge each. The last leaves only a corner of three by three
    // pixels of the run's box on the screen.
    const struct { int x, y; } places[] = {{-17, 100}, {100, -9}, {640 - runWidth / 2, 100}, {100, 480 - runHeight / 2},
                                           {-runWidth + 3, -runHeight + 3}};
    for (const auto& at : places) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        Harness h(WithSheet());
        h.Run(setup + "|XABS:" + std::to_string(at.x) + "|\r\n|YABS:" + std::to_string(at.y) + "|\r\nWagen");
        const QImage& shown = h.E().Screen();
        int compared = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                // Maps a screen point to the matching point of the uncut run at 100,100. With the
                // run at x -17, screen column 0 corresponds to column 117.
                const int wx = x - at.x + 100, wy = y - at.y + 100;
                if (wx < 0 || wy < 0 || wx >= 640 || wy >= 480) continue;
                // Background points are compared too, so anything drawn beside the cut run also
                // fails.
                ASSERT_EQ(Row(shown, y)[x], Row(whole, wy)[wx]) << x << "," << y;
                ++compared;
            }
        // Guards against a mapping that skips nearly all points and so passes without a real
        // comparison.
        EXPECT_GT(compared, 1000);
    }
}

}  // namespace
}  // namespace vexo6::testing
