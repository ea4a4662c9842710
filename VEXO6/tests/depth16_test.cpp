// The reference browser's build at depth 16: the choice of depth at
// creation, the 15-bit pixel words, pictures converted from 24-bit and
// 8-bit sources, the picture-name alternatives, its strip and band effects,
// and a whole mask drawn at depth 16 beside the same mask at depth 32.
#include <gtest/gtest.h>

#include "VEXO6/buffers.h"
#include "harness.h"
#include "pcxfiles.h"

namespace vexo6::testing {
namespace {

uint32_t Pack(Rgb c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

uint32_t SlotWord(Engine& e, int slot, int x, int y) {
    const QImage* image = e.PictureSlot(slot);
    return image ? reinterpret_cast<const uint32_t*>(image->constScanLine(y))[x] : 0xDEADu;
}

Options Reference(std::map<std::string, std::string> files = {}, std::function<void(TestHost&)> more = nullptr) {
    Options o;
    o.setup = [more](TestHost& host) {
        host.reference = true;
        if (more) more(host);
    };
    o.files = std::move(files);
    return o;
}

TEST(Depth16, PixelWords) {
    const struct {
        uint32_t rgb, word, shown;
    } cases[] = {
        {0x000000, 0x0000, 0x000000}, {0xFFFFFF, 0x7FFF, 0xFFFFFF}, {0xFF0000, 0x7C00, 0xFF0000},
        {0x00FF00, 0x03E0, 0x00FF00}, {0x0000FF, 0x001F, 0x0000FF}, {0x070707, 0x0000, 0x000000},
        {0x080808, 0x0421, 0x080808}, {0x87430F, 0x4101, 0x844208}, {0xF8F8F8, 0x7FFF, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pack555(c.rgb), c.word) << std::hex << c.rgb;
        EXPECT_EQ(Pack555((c.rgb >> 16) & 0xFF, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF), c.word) << std::hex << c.rgb;
        EXPECT_EQ(Unpack555(c.word), c.shown) << std::hex << c.word;
        EXPECT_EQ(Pack555(Unpack555(c.word)), c.word);
        EXPECT_EQ(c.word & 0x8000u, 0u);
    }
}

TEST(Depth16, TheDisplayChoosesTheDepth) {
    const struct {
        bool reference;
        int bits;
        bool dib;
        int depth;
    } cases[] = {
        {true, 32, true, 16}, {true, 24, true, 16}, {true, 16, true, 16}, {true, 8, true, 8},
        {true, 4, true, 8},   {true, 32, false, 8}, {false, 32, true, 32}, {false, 16, true, 32},
        {false, 8, true, 8},
    };
    for (const auto& c : cases) {
        Harness h({640, 480, [&](TestHost& host) {
                       host.reference = c.reference;
                       host.displayBits = c.bits;
                       host.dibSections = c.dib;
                   },
                   {}});
        EXPECT_EQ(h.E().Depth(), c.depth) << c.reference << " " << c.bits << " " << c.dib;
    }
}

TEST(Depth16, TrueColourPicturesBecomeWordsPixelByPixel) {
    PcxSpec s;
    s.planes = 3;
    s.width = 640;
    s.height = 480;
    s.colour = [](int x, int y) { return Rgb{uint8_t(x * 7), uint8_t(y * 5), uint8_t(x ^ y)}; };
    Harness h(Reference({{"voll.pcx", MakePcx(s)}}));
    ASSERT_EQ(h.E().Depth(), 16);
    h.Run("|LOAD:voll.pcx,2|");
    ASSERT_TRUE(h.host.errors.empty()) << h.host.errors.front();
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) wrong += SlotWord(h.E(), 2, x, y) != Pack555(Pack(s.colour(x, y)));
    EXPECT_EQ(wrong, 0);   // the lowest rows too: only depth 32 clears them
}

TEST(Depth16, EightBitPicturesGoThroughTheirColourTable) {
    PcxSpec s;
    s.width = 640;
    s.height = 480;
    s.palette.resize(256);
    for (int i = 0; i < 256; ++i) s.palette[size_t(i)] = Rgb{uint8_t(255 - i), uint8_t(i * 3), uint8_t(i * 11)};
    s.index = [](int x, int y) { return static_cast<uint8_t>((x * 3 + y) & 0xFF); };
    PcxSpec small;
    small.width = 20;
    small.height = 10;
    small.palette = {Rgb{}, Rgb{0, 0, 255}};
    small.index = [](int, int) { return 1; };
    Harness h(Reference({{"voll.pcx", MakePcx(s)}, {"klein.pcx", MakePcx(small)}}));
    h.Run("|LOAD:voll.pcx,1|");
    ASSERT_TRUE(h.host.errors.empty()) << h.host.errors.front();
    // every pixel of the slot, its first and its last ones included
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) wrong += SlotWord(h.E(), 1, x, y) != Pack555(Pack(s.palette[s.index(x, y)]));
    EXPECT_EQ(wrong, 0);
    // a smaller picture over it changes only its own top-left part
    h.Run("|LOAD:klein.pcx,1|");
    EXPECT_EQ(SlotWord(h.E(), 1, 0, 0), 0x001Fu);
    EXPECT_EQ(SlotWord(h.E(), 1, 19, 9), 0x001Fu);
    EXPECT_EQ(SlotWord(h.E(), 1, 20, 9), Pack555(Pack(s.palette[s.index(20, 9)])));
    EXPECT_EQ(SlotWord(h.E(), 1, 19, 10), Pack555(Pack(s.palette[s.index(19, 10)])));
    EXPECT_EQ(SlotWord(h.E(), 1, 639, 479), Pack555(Pack(s.palette[s.index(639, 479)])));
}

TEST(Depth16, NameAlternativesOfTheReferenceBrowser) {
    PcxSpec red;
    red.palette = {Rgb{}, Rgb{255, 0, 0}};
    red.index = [](int, int) { return 1; };
    PcxSpec green = red;
    green.palette = {Rgb{}, Rgb{0, 255, 0}};
    const std::map<std::string, std::string> files = {{"a.pcx", MakePcx(green)}, {"b.pcx", MakePcx(red)}};
    // depth 16: the name is cut at its "/"
    Harness h(Reference(files));
    h.Run("|LOAD:a.pcx/b.pcx,1|");
    EXPECT_TRUE(h.host.errors.empty());
    EXPECT_EQ(SlotWord(h.E(), 1, 0, 0), 0x03E0u);
    // depth 8: the part behind it
    Harness e(Reference(files, [](TestHost& host) { host.dibSections = false; }));
    ASSERT_EQ(e.E().Depth(), 8);
    e.Run("|LOAD:a.pcx/b.pcx,1|\r\n|BILD:0|", 2);
    EXPECT_TRUE(e.host.errors.empty());
    EXPECT_EQ(e.Pixel(0, 0), 0xFF0000u);
    // a name without a dot: at depth 16 the built "qdpic" name is cut at the "/"
    Harness q(Reference({{"qdpica", MakePcx(green)}}));
    q.Run("|LOAD:a/b,1|");
    EXPECT_TRUE(q.host.errors.empty());
    EXPECT_EQ(SlotWord(q.E(), 1, 0, 0), 0x03E0u);
}

struct StripCase {
    bool reference;
    int effect, steps;
};

class StripEffects : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripEffects, CountTheirStripsAndBands) {
    const StripCase& c = GetParam();
    Harness h(c.reference ? Reference() : Options{});
    QImage* image = h.E().SlotAlloc(0);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) Row(*image, y)[x] = uint32_t((x * 31 + y * 17) & 0x7FFF) | 1u;
    h.Load("|VEFF:" + std::to_string(c.effect) + "|");
    h.Step();   // starts the effect
    int steps = 0;
    // the first part shown: effects 9 and 11 begin at the last strip or band
    bool firstChecked = false;
    while (h.E().Effekt().running && steps < 1000) {
        h.Step();
        ++steps;
        if (!firstChecked) {
            firstChecked = true;
            const int n = c.steps;
            const int x = c.effect == 9 ? (n - 1) * (640 / n) : 0;
            const int y = c.effect == 11 ? (n - 1) * (480 / n) : 0;
            EXPECT_EQ(h.E().ScreenPixel(x, y), Row(*image, y)[x]);
            if (c.effect == 9) {
                EXPECT_EQ(h.E().ScreenPixel(x - 1, y), 0u);
            }
            if (c.effect == 11) {
                EXPECT_EQ(h.E().ScreenPixel(x, y - 1), 0u);
            }
        }
    }
    EXPECT_EQ(steps, c.steps);
    int differ = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) differ += h.E().ScreenPixel(x, y) != Row(*image, y)[x];
    EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, StripEffects,
                         ::testing::Values(StripCase{true, 8, 40}, StripCase{true, 9, 40}, StripCase{true, 10, 30},
                                           StripCase{true, 11, 30}, StripCase{false, 9, 32}, StripCase{false, 11, 32}),
                         [](const auto& info) {
                             return std::string(info.param.reference ? "Reference" : "Viewer") + "Effect" +
                                    std::to_string(info.param.effect);
                         });

// One mask with a true-colour background, an 8-bit picture copied plainly
// and transparently, a picture shown with an effect and text runs with
// shadow and marker: at depth 16 every pixel is the depth-32 pixel with
// each component cut to its top five bits, in the buffer and in the window
// (which shows the five bits widened again).
TEST(Depth16, AMaskAtDepth16IsTheMaskAtDepth32InFiveBits) {
    PcxSpec sheet;
    sheet.palette = RampPalette();
    PcxSpec back;
    back.planes = 3;
    back.width = 640;
    back.height = 470;   // the lowest rows stay black at both depths
    back.colour = [](int x, int y) { return Rgb{uint8_t(x), uint8_t(y), uint8_t((x * y) >> 4)}; };
    PcxSpec bild;
    bild.width = 120;
    bild.height = 90;
    bild.palette = RampPalette();
    bild.index = [](int x, int y) { return static_cast<uint8_t>(((x / 10 + y / 10) % 3 == 0) ? 0 : (x * 2 + y) & 0xFF); };
    const std::map<std::string, std::string> files = {
        {"qdpic999.pcx", MakePcx(sheet)}, {"hinten.pcx", MakePcx(back)}, {"bild.pcx", MakePcx(bild)}};
    const std::string mask =
        "|LOAD:hinten.pcx,0|\r\n|LOAD:bild.pcx,1|\r\n|VEFF:0|\r\n"
        "|TRAN:1,8,0,0,40,30,120,90|\r\n|BLIT:1,8,0,0,400,300,120,90|\r\n"
        "|LOAD:bild.pcx,2|\r\n|WIND:2,10,10,200,50,100,70,3,64|\r\n"
        "|FONT:2,24|\r\n|TEXT:77|\r\n|SCHA:200|\r\n|XABS:20|\r\n|YABS:200|\r\nHallo Welt\r\n"
        "|MARK:150|\r\n|SCHA:0|\r\n|TEXT:3|\r\nSchachtt\xFCren|VARN:1,1|";
    // the screen words and the window's colours after the mask (one engine window at a time)
    auto draw = [&](const Options& options, int depth, std::vector<uint32_t>* words, std::vector<uint32_t>* shown) {
        Harness h(options);
        ASSERT_EQ(h.E().Depth(), depth);
        h.Run(mask, 30);
        ASSERT_TRUE(h.host.errors.empty()) << h.host.errors.front();
        ASSERT_EQ(h.E().Var(1), 1);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                words->push_back(h.E().ScreenPixel(x, y) & 0xFFFFFFu);
                shown->push_back(h.WindowPixel(x, y));
            }
    };
    std::vector<uint32_t> deep, deepShown, ref, refShown;
    draw(Options{640, 480, nullptr, files}, 32, &deep, &deepShown);
    draw(Reference(files), 16, &ref, &refShown);
    ASSERT_EQ(deep.size(), ref.size());
    int wrong = 0, window = 0, lit = 0;
    for (size_t i = 0; i < deep.size(); ++i) {
        wrong += ref[i] != Pack555(deep[i]);
        window += refShown[i] != Unpack555(Pack555(deepShown[i]));
        lit += deep[i] == Pack(RampPalette()[77]);   // the first run's colour
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(window, 0);
    EXPECT_GT(lit, 50);
}

}  // namespace
}  // namespace vexo6::testing
