// PCX reader on short and hostile files: the small corpus under
// data/pictures gives the reader's error codes, and every cut and many
// mutations of a valid picture are read without a read outside the file
// (checked by the sanitizer build) or a block the file cannot fill.
#include <gtest/gtest.h>

#include <random>

#include "HTML/mem.h"
#include "HTML/pcx.h"
#include "picture_tools.h"

namespace html {
namespace {

// Feeds damaged PCX files to LadePcxBild and accepts only known result codes. LoadFile reads one
// file, checks that the returned blocks fit the result, frees them and passes the code on to the
// tests. One test runs a fixed corpus with exact codes; the other starts from a picture made by
// ValidPcx, cuts it at every length and then overwrites random bytes. The checks inside LoadFile
// are EXPECTs because gtest's ASSERT macros need a function returning void.
int LoadFile(const std::string& path, bool withBits, int* width = nullptr) {
    uint8_t* bits = nullptr;
    uint8_t* info = nullptr;
    const int r = LadePcxBild(path.c_str(), withBits ? &bits : nullptr, &info);
    if (r > 0) {
        EXPECT_NE(info, nullptr) << path;
        if (withBits) {
            EXPECT_NE(bits, nullptr) << path;
        }
        if (width != nullptr && info != nullptr) *width = static_cast<int>(GetU32(info + 4));
    } else {
        EXPECT_EQ(bits, nullptr) << path;
    }
    free1(bits);
    free1(info);
    return r;
}

TEST(PcxMalformed, CorpusGivesErrorCodes) {
    struct Case {
        const char* file;
        int withBits;
        int sizeOnly;
    } cases[] = {
        {"pcx_empty.pcx", -kPcxErrOpen, -kPcxErrOpen},
        {"pcx_short_header.pcx", -kPcxErrOpen, -kPcxErrOpen},
        {"pcx_no_palette.pcx", -kPcxErrOpen, 8},  // the palette would lie before the file start
        {"pcx_xmax_below_xmin.pcx", -kPcxErrFormat, -kPcxErrFormat},
        {"pcx_zero_height.pcx", -kPcxErrFormat, -kPcxErrFormat},
        {"pcx_huge.pcx", -kPcxErrMemory, -kPcxErrMemory},  // 65536 x 65536 from 771 bytes
        {"pcx_4bit.pcx", -kPcxErrFormat, -kPcxErrFormat},
        {"pcx_negative_planes.pcx", 8, 8},
        {"pcx_runs_overflow.pcx", 8, 8},
        {"pcx_24bit_cut.pcx", 3, 3},
    };
    // Each file is read in both modes, since size-only mode can succeed where decoding fails, as
    // with the missing palette.
    for (const Case& c : cases) {
        const std::string path = std::string(SUITE_TEST_DATA_DIR) + "/pictures/" + c.file;
        EXPECT_EQ(LoadFile(path, true), c.withBits) << c.file;
        EXPECT_EQ(LoadFile(path, false), c.sizeOnly) << c.file << " (size only)";
    }
}

// A valid 8-bit or 24-bit picture, run-length encoded here.
std::vector<uint8_t> ValidPcx(int width, int height, bool trueColor) {
    std::vector<uint8_t> f(128, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    // Only the low bytes of xmax and ymax are set, so width and height must lie between 1 and 256.
    f[8] = static_cast<uint8_t>(width - 1);
    f[10] = static_cast<uint8_t>(height - 1);
    f[65] = trueColor ? 3 : 1;
    // Scan lines have an even length: width 13 gives 14 bytes, the last one a 0 as padding.
    const int line = (width + 1) & ~1;
    f[66] = static_cast<uint8_t>(line);
    for (int y = 0; y < height; ++y)
        for (int plane = 0; plane < (trueColor ? 3 : 1); ++plane)
            for (int x = 0; x < line;) {
                const uint8_t v = static_cast<uint8_t>(x < width ? (x / 3 + y * 7 + plane * 50) : 0);
                int run = 1;
                while (x + run < line && run < 63 && (x + run < width ? ((x + run) / 3 + y * 7 + plane * 50) : 0) == v)
                    ++run;
                // A single value from 0xC0 up needs a count of 1 in front, or it would be read as
                // a count itself: C5 is written as C1 C5.
                if (run > 1 || v >= 0xC0) f.push_back(static_cast<uint8_t>(0xC0 | run));
                f.push_back(v);
                x += run;
            }
    if (!trueColor) {
        f.push_back(12);
        for (int i = 0; i < 768; ++i) f.push_back(static_cast<uint8_t>(i * 7));
    }
    return f;
}

TEST(PcxMalformed, EveryCutAndManyMutationsAreSafe) {
    testing::ScratchDir dir;
    const std::string path = dir.file("m.pcx");
    // The fixed seed makes every run try the same mutations, so a failure can be repeated.
    std::mt19937 rng(20240601);
    for (const bool trueColor : {false, true}) {
        const std::vector<uint8_t> valid = ValidPcx(13, 9, trueColor);
        testing::WriteBytes(path, valid);
        // The uncut file must load first, otherwise the errors below would prove nothing about the
        // damage.
        ASSERT_EQ(LoadFile(path, true), trueColor ? 3 : 8);
        for (size_t cut = 0; cut < valid.size(); ++cut) {
            testing::WriteBytes(path, std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(cut)));
            const int r = LoadFile(path, true);
            // A cut may still decode, because data that ends early just stops the decoding; the
            // only error allowed is the open code.
            EXPECT_TRUE(r == 8 || r == 3 || r == -kPcxErrOpen) << "cut at " << cut << ": " << r;
        }
        for (int round = 0; round < 600; ++round) {
            std::vector<uint8_t> m = valid;
            const int changes = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < changes; ++i) {
                // About half of the changes hit the 128 header bytes, where sizes and formats are
                // decided; the rest fall anywhere in the file.
                const size_t at = (rng() % 2) ? rng() % 128 : rng() % m.size();
                m[at] = static_cast<uint8_t>(rng());
            }
            testing::WriteBytes(path, m);
            for (const bool withBits : {true, false}) {
                const int r = LoadFile(path, withBits);
                // Any of the four error codes will do, as the random bytes decide which check
                // fails first.
                EXPECT_TRUE(r == 8 || r == 3 || r == -1 || r == -2 || r == -3 || r == -4) << r;
            }
        }
    }
}

}  // namespace
}  // namespace html
