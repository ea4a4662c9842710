// PCX reader: pictures made by netpbm's ppmtopcx, decoded here and by
// netpbm's pcxtoppm, compared pixel by pixel; header rules and the
// size-only mode on pictures built byte by byte.
#include <gtest/gtest.h>

#include <cstring>

#include "HTML/mem.h"
#include "HTML/pcx.h"
#include "picture_tools.h"

namespace html {
namespace {

using testing::Picture;
using testing::Rgb;
using testing::ScratchDir;

// Checks LadePcxBild on real and handmade PCX files. A test makes a file, either with ppmtopcx or
// byte by byte with MakePcx, passes it through Load into a Loaded, and then examines the result
// code and the two blocks the reader handed over. The base struct frees those blocks when the
// Loaded goes out of scope, so a test takes a fresh Loaded for each load. A positive result is 8
// for a palette picture or 3 for a 24-bit one, and a negative result is an error code. The reader
// keeps its colour table between calls, so the order of loads matters in the size-only test.
struct Loaded : testing::LoadedBlocks {
    int result = 0;
    int bitCount() const { return GetU16(info + 14); }
    // Colour of pixel (x, y) counted from the top row.
    Rgb pixel(int x, int y) const {
        // Rows lie bottom-up and are padded to a multiple of 4 bytes, so row y from the top is
        // stored row h - 1 - y. For width 5 an 8-bit row takes 8 bytes and a 24-bit row takes 16.
        const int w = width();
        const int h = height();
        if (bitCount() == 8) {
            const int breite = (w + 3) & ~3;
            return color(bits[static_cast<size_t>(h - 1 - y) * breite + x]);
        }
        const int stride = (w * 3 + 3) & ~3;
        const uint8_t* p = bits + static_cast<size_t>(h - 1 - y) * stride + 3 * x;
        // 24-bit pixels are stored blue, green, red, hence the reversed indices.
        return Rgb{p[2], p[1], p[0]};
    }
};

// A null bits pointer selects the size-only mode; out.bits then keeps its initial null.
void Load(const std::string& path, Loaded& out, bool withBits = true) {
    out.result = LadePcxBild(path.c_str(), withBits ? &out.bits : nullptr, &out.info);
}

// The two ASSERTs leave only this helper on a size mismatch, before pixel() could index outside
// the block. At most five differing pixels are reported, so a wholly wrong picture does not flood
// the log.
void ExpectSamePicture(const Loaded& got, const Picture& ref, const std::string& what) {
    ASSERT_EQ(got.width(), ref.width) << what;
    ASSERT_EQ(got.height(), ref.height) << what;
    int bad = 0;
    for (int y = 0; y < ref.height && bad < 5; ++y)
        for (int x = 0; x < ref.width && bad < 5; ++x) {
            const Rgb a = got.pixel(x, y);
            const Rgb b = ref.at(x, y);
            if (!(a == b)) {
                ++bad;
                ADD_FAILURE() << what << " pixel " << x << "," << y << ": got " << int(a.r) << "/" << int(a.g) << "/"
                              << int(a.b) << " want " << int(b.r) << "/" << int(b.g) << "/" << int(b.b);
            }
        }
}

class PcxAgainstNetpbm : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so a machine without netpbm reports a
    // skip and not a failure.
    void SetUp() override {
        if (!testing::ToolAvailable("ppmtopcx") || !testing::ToolAvailable("pcxtoppm"))
            GTEST_SKIP() << "netpbm (ppmtopcx, pcxtoppm) is not installed";
    }
    ScratchDir dir;
};

struct PcxCase {
    int width, height, colors;
    bool trueColor;
};

TEST_F(PcxAgainstNetpbm, DecodesLikePcxtoppm) {
    // Odd widths such as 1, 3, 5, 17, 257 and 333 make the row padding matter in both formats. The
    // colour count is 0 for 24-bit cases because TrueColorPicture takes none.
    const PcxCase cases[] = {
        {1, 1, 2, false},    {1, 5, 3, false},   {3, 2, 6, false},    {5, 3, 17, false},  {17, 9, 200, false},
        {64, 40, 256, false}, {333, 7, 99, false}, {1, 1, 0, true},     {3, 2, 0, true},    {5, 4, 0, true},
        {64, 33, 0, true},    {257, 6, 0, true},
    };
    int n = 0;
    for (const PcxCase& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 (c.trueColor ? " 24-bit" : " 8-bit");
        // The seed uses n before it is raised below, so each palette case gets its own noise.
        const Picture src = c.trueColor ? testing::TrueColorPicture(c.width, c.height)
                                        : testing::PatternPicture(c.width, c.height, c.colors, 7u + n);
        const std::string base = dir.file("p" + std::to_string(n++));
        testing::WritePpm(base + ".ppm", src);
        ASSERT_TRUE(testing::Run("ppmtopcx " + std::string(c.trueColor ? "-24bit" : "-8bit") + " '" + base +
                                 ".ppm' > '" + base + ".pcx'"))
            << what;
        ASSERT_TRUE(testing::Run("pcxtoppm '" + base + ".pcx' > '" + base + ".ref.ppm'")) << what;
        Picture ref;
        ASSERT_TRUE(testing::ReadPnm(base + ".ref.ppm", ref)) << what;

        Loaded got;
        Load(base + ".pcx", got);
        // The result is 3 for 24-bit pictures while the bit count in the info block is 24; only
        // for 8-bit pictures do the two agree.
        ASSERT_EQ(got.result, c.trueColor ? 3 : 8) << what;
        ASSERT_NE(got.bits, nullptr);
        EXPECT_EQ(got.bitCount(), c.trueColor ? 24 : 8) << what;
        // The info block begins like a Windows BITMAPINFOHEADER: its own size of 40 at offset 0,
        // and one plane at offset 12.
        EXPECT_EQ(GetU32(got.info), 40u);
        EXPECT_EQ(GetU16(got.info + 12), 1);
        ExpectSamePicture(got, ref, what);
        // Comparing with the source as well catches a mistake that this reader and pcxtoppm might
        // share.
        ExpectSamePicture(got, src, what + " (source)");
    }
}

TEST_F(PcxAgainstNetpbm, SizeOnlyModeGivesSizeAndLastColours) {
    const Picture a = testing::PatternPicture(20, 10, 40, 1);
    const Picture b = testing::PatternPicture(7, 3, 5, 2);
    testing::WritePpm(dir.file("a.ppm"), a);
    testing::WritePpm(dir.file("b.ppm"), b);
    testing::WritePpm(dir.file("t.ppm"), testing::TrueColorPicture(9, 4));
    ASSERT_TRUE(testing::Run("ppmtopcx -8bit " + dir.file("a.ppm") + " > " + dir.file("a.pcx")));
    ASSERT_TRUE(testing::Run("ppmtopcx -8bit " + dir.file("b.ppm") + " > " + dir.file("b.pcx")));
    ASSERT_TRUE(testing::Run("ppmtopcx -24bit " + dir.file("t.ppm") + " > " + dir.file("t.pcx")));

    // This load must come first: it fills the colour table that the later loads are compared
    // against.
    Loaded withBits;
    Load(dir.file("a.pcx"), withBits);
    ASSERT_EQ(withBits.result, 8);

    Loaded sizeOnly;
    Load(dir.file("b.pcx"), sizeOnly, false);
    ASSERT_EQ(sizeOnly.result, 8);
    EXPECT_EQ(sizeOnly.bits, nullptr);
    EXPECT_EQ(sizeOnly.width(), 7);
    // 1024 bytes are the 256 colour entries of 4 bytes each that follow the header.
    EXPECT_EQ(sizeOnly.height(), 3);
    // The colours are those of a.pcx, the last picture read with bits.
    EXPECT_EQ(0, std::memcmp(sizeOnly.info + kBitmapHeaderSize, withBits.info + kBitmapHeaderSize, 1024));

    Loaded trueSize;
    Load(dir.file("t.pcx"), trueSize, false);
    EXPECT_EQ(trueSize.result, 3);
    EXPECT_EQ(trueSize.bitCount(), 24);
    EXPECT_EQ(trueSize.width(), 9);
    EXPECT_EQ(trueSize.height(), 4);

    // A 24-bit picture read with bits leaves the colour table alone.
    Loaded trueBits;
    Load(dir.file("t.pcx"), trueBits);
    ASSERT_EQ(trueBits.result, 3);
    EXPECT_EQ(0, std::memcmp(trueBits.info + kBitmapHeaderSize, withBits.info + kBitmapHeaderSize, 1024));
}

// A PCX file built byte by byte: header, encoded lines, palette.
std::vector<uint8_t> MakePcx(int xmin, int ymin, int xmax, int ymax, int line, const std::vector<uint8_t>& data,
                             int pixel = 8, int planes = 1, bool palette = true) {
    // The PCX header is 128 bytes; fields not set below stay 0.
    std::vector<uint8_t> f(128, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = static_cast<uint8_t>(pixel);
    // Stores the low 16 bits, low byte first, so -50 becomes CE FF.
    auto put16 = [&](int off, int v) {
        f[off] = static_cast<uint8_t>(v);
        f[off + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(4, xmin);
    put16(6, ymin);
    put16(8, xmax);
    put16(10, ymax);
    f[65] = static_cast<uint8_t>(planes);
    put16(66, line);
    // The data goes in as already encoded: a byte from 0xC0 up is a run count in its low six bits,
    // and the next byte is the value.
    for (const uint8_t b : data) f.push_back(b);
    // The palette is the last 769 bytes of the file: the marker 12, then 256 red, green, blue
    // triples. The three formulas differ so that swapped channels show up.
    if (palette) {
        f.push_back(12);
        for (int i = 0; i < 256; ++i) {
            f.push_back(static_cast<uint8_t>(i));
            f.push_back(static_cast<uint8_t>(255 - i));
            f.push_back(static_cast<uint8_t>(i ^ 0x55));
        }
    }
    return f;
}

class PcxBuilt : public ::testing::Test {
protected:
    // Each call overwrites the same x.pcx. Earlier results stay usable because the decoded blocks
    // are in memory.
    int LoadBytes(const std::vector<uint8_t>& bytes, Loaded& out, bool withBits = true) {
        const std::string path = dir.file("x.pcx");
        testing::WriteBytes(path, bytes);
        Load(path, out, withBits);
        return out.result;
    }
    ScratchDir dir;
};

TEST_F(PcxBuilt, OnePixelWideRowsOfFourBytesFromScanLinesOfTwo) {
    // Width 1, three lines; the line length field is 0, so scan lines are the
    // width rounded up to 2 bytes: values 7, 8, 9 with a pad byte each.
    Loaded got;
    ASSERT_EQ(LoadBytes(MakePcx(0, 0, 0, 2, 0, {7, 0x2E, 8, 0x2E, 9, 0x2E}), got), 8);
    EXPECT_EQ(got.width(), 1);
    EXPECT_EQ(got.height(), 3);
    // Bottom-up rows of 4 bytes: the file's first line is the last row.
    EXPECT_EQ(got.bits[8], 7);
    EXPECT_EQ(got.bits[4], 8);
    EXPECT_EQ(got.bits[0], 9);
    // Entry 7 was written as red 7, green 255 - 7 = 248 and blue 7 ^ 0x55 = 82.
    EXPECT_EQ(got.color(7), (Rgb{7, 248, 7 ^ 0x55}));
}

TEST_F(PcxBuilt, OffsetsDoNotMoveThePicture) {
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    Loaded a, b;
    ASSERT_EQ(LoadBytes(MakePcx(0, 0, 3, 1, 4, data), a), 8);
    // The size comes from the differences: 103 - 100 + 1 = 4 wide and -49 + 50 + 1 = 2 high, the
    // same as in the first file.
    ASSERT_EQ(LoadBytes(MakePcx(100, -50, 103, -49, 4, data), b), 8);
    EXPECT_EQ(b.width(), 4);
    EXPECT_EQ(b.height(), 2);
    EXPECT_EQ(0, std::memcmp(a.bits, b.bits, 8));
}

TEST_F(PcxBuilt, RunPastLineEndShiftsTheNextLine) {
    // Width 4: a run of 6 bytes of 5 fills line 0; its surplus of 2 is
    // dropped and line 1 starts with the next code.
    Loaded got;
    // 0xC6 is a run of 6 and 5 its value; the bytes 1 to 4 are below 0xC0 and stand for
    // themselves.
    ASSERT_EQ(LoadBytes(MakePcx(0, 0, 3, 1, 4, {0xC6, 5, 1, 2, 3, 4}), got), 8);
    const uint8_t lastRow[4] = {5, 5, 5, 5};
    const uint8_t firstRow[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(got.bits + 4, lastRow, 4));
    EXPECT_EQ(0, std::memcmp(got.bits, firstRow, 4));
}

TEST_F(PcxBuilt, DataEndingEarlyStopsDecoding) {
    // A 24-bit picture 4 x 4 whose data ends after the red plane line of
    // the first scan line: that row has red 9, everything else stays 0.
    Loaded got;
    // 0xC4, 9 is a run of four 9s, exactly one plane line of width 4.
    ASSERT_EQ(LoadBytes(MakePcx(0, 0, 3, 3, 4, {0xC4, 9}, 8, 3, false), got), 3);
    const int stride = 12;
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < stride; ++i) {
            // Row 3 of the bottom-up block is the top scan line, and byte 2 of each pixel is red.
            const int want = (row == 3 && i % 3 == 2) ? 9 : 0;
            EXPECT_EQ(got.bits[row * stride + i], want) << row << "," << i;
        }
}

TEST_F(PcxBuilt, VersionThreeRefusedWithBitsButSizedWithout) {
    std::vector<uint8_t> f = MakePcx(0, 0, 9, 4, 10, std::vector<uint8_t>(50, 1));
    f[1] = 3;
    Loaded withBits;
    // With bits wanted, version 3 gives the memory code, as the unknown version 4 does below; the
    // size-only call still reads the size and returns 8.
    EXPECT_EQ(LoadBytes(f, withBits), -kPcxErrMemory);
    EXPECT_EQ(withBits.bits, nullptr);
    EXPECT_EQ(withBits.info, nullptr);
    Loaded sizeOnly;
    EXPECT_EQ(LoadBytes(f, sizeOnly, false), 8);
    EXPECT_EQ(sizeOnly.width(), 10);
    EXPECT_EQ(sizeOnly.height(), 5);
}

TEST_F(PcxBuilt, HeaderErrorsGiveTheirCodes) {
    struct Case {
        const char* what;
        int offset;
        int value;
        int expected;
    } cases[] = {
        {"identifier", 0, 11, -kPcxErrOpen},
        {"version", 1, 4, -kPcxErrMemory},
        {"encoding", 2, 0, -kPcxErrEncoding},
        {"4 bits per pixel", 3, 4, -kPcxErrFormat},
        {"2 planes", 65, 2, -kPcxErrFormat},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = MakePcx(0, 0, 3, 1, 4, {1, 2, 3, 4, 5, 6, 7, 8});
        // Each case spoils one header byte of an otherwise valid file, so the code can come only
        // from that field.
        f[static_cast<size_t>(c.offset)] = static_cast<uint8_t>(c.value);
        Loaded got;
        EXPECT_EQ(LoadBytes(f, got), c.expected) << c.what;
        EXPECT_EQ(got.info, nullptr) << c.what;
        EXPECT_EQ(got.bits, nullptr) << c.what;
    }
    Loaded missing;
    // A file that does not exist gives the same code as a wrong identifier.
    EXPECT_EQ(LadePcxBild(dir.file("none.pcx").c_str(), &missing.bits, &missing.info), -kPcxErrOpen);
    EXPECT_EQ(missing.info, nullptr);
}

TEST_F(PcxBuilt, HostileHeadersAreRefusedWithoutLargeBlocks) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int withBits;
        int sizeOnly;
    };
    std::vector<uint8_t> shortHead = MakePcx(0, 0, 3, 1, 4, {});
    shortHead.resize(60);
    std::vector<uint8_t> noPalette = MakePcx(0, 0, 3, 1, 4, {1, 2, 3, 4}, 8, 1, false);
    // Cases pair the result with bits and the size-only result. Size-only mode needs no palette
    // and no line buffer, so the missing palette and the huge line length still give 8. The limits
    // are met closely: ymax 16383 means 16384 rows and passes the size check, while ymax 16384
    // means 16385 rows and fails; 8192 x 8193 is 67117056 pixels, just above 64 * 1024 * 1024 =
    // 67108864.
    const Case cases[] = {
        {"header cut at 60 bytes", shortHead, -kPcxErrOpen, -kPcxErrOpen},
        {"8-bit picture without room for a palette", noPalette, -kPcxErrOpen, 8},
        {"xmax below xmin", MakePcx(10, 0, 5, 1, 4, {1, 2}), -kPcxErrFormat, -kPcxErrFormat},
        {"ymax below ymin", MakePcx(0, 10, 3, 5, 4, {1, 2}), -kPcxErrFormat, -kPcxErrFormat},
        {"32767 x 32767 from a few bytes", MakePcx(-32768, -32768, 32767, 32767, 0, {0xFF, 1}), -kPcxErrMemory,
         -kPcxErrMemory},
        {"huge line length", MakePcx(0, 0, 0, 16383, 65535, {0xFF, 1}), -kPcxErrMemory, 8},
        {"beyond 16384 rows", MakePcx(0, 0, 0, 16384, 1, {0xFF, 1}), -kPcxErrMemory, -kPcxErrMemory},
        {"beyond 64 megapixels", MakePcx(0, 0, 8191, 8192, 8192, {0xFF, 1}), -kPcxErrMemory, -kPcxErrMemory},
        {"24-bit giant", MakePcx(0, 0, 30000, 30000, 0, {0xFF, 1}, 8, 3, false), -kPcxErrMemory, -kPcxErrMemory},
    };
    for (const Case& c : cases) {
        Loaded a, b;
        EXPECT_EQ(LoadBytes(c.file, a), c.withBits) << c.what;
        EXPECT_EQ(LoadBytes(c.file, b, false), c.sizeOnly) << c.what;
        if (c.withBits < 0) {
            // A refused file must leave no info block with the caller.
            EXPECT_EQ(a.info, nullptr) << c.what;
        }
    }
}

}  // namespace
}  // namespace html
