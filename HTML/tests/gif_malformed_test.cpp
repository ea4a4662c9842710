// GIF reader on short and hostile files: the small corpus under
// data/pictures gives the reader's error codes, and every cut and many
// mutations of a valid picture are read without a read outside the data
// (checked by the sanitizer build) or a block the data cannot fill.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <random>

#include "HTML/gif.h"
#include "HTML/mem.h"
#include "picture_tools.h"

namespace html {
namespace {

// Runs the GIF reader over files and byte vectors and checks that its result code agrees with the
// pointers it hands back. LoadFile and LoadData wrap the two entry points and free the buffers, so
// the tests compare codes alone; a null bits argument asks for the size without pixels. ValidGif
// encodes a small picture through libgif, which is then cut and mutated, while ClaimedSize and the
// cycle test put their bytes together by hand.
int LoadFile(const std::string& path, bool withBits) {
    uint8_t* bits = nullptr;
    uint8_t* info = reinterpret_cast<uint8_t*>(&bits);  // must be reset by the reader
    const int r = LadeGif(path.c_str(), withBits ? &bits : nullptr, &info);
    if (r == kGifOk) {
        EXPECT_NE(info, nullptr) << path;
        if (withBits) {
            EXPECT_NE(bits, nullptr) << path;
        }
    } else {
        EXPECT_EQ(info, nullptr) << path;
        EXPECT_EQ(bits, nullptr) << path;
    }
    free1(bits);
    free1(info);
    return r;
}

// Starts info at null, unlike LoadFile, and does not check the pointers after success. An empty
// vector is allowed and reaches the reader with size 0.
int LoadData(const std::vector<uint8_t>& data, bool withBits) {
    uint8_t* bits = nullptr;
    uint8_t* info = nullptr;
    const int r = LadeGifData(data.data(), data.size(), withBits ? &bits : nullptr, &info);
    if (r != kGifOk) {
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(bits, nullptr);
    }
    free1(bits);
    free1(info);
    return r;
}

TEST(GifMalformed, CorpusGivesErrorCodes) {
    struct Case {
        const char* file;
        // The two expected codes differ for the bad code sizes and the cut local table: the
        // size-only read stops short of noticing them and succeeds.
        int withBits;
        int sizeOnly;
    } cases[] = {
        {"gif_empty.gif", kGifErrImage, kGifErrImage},
        {"gif_header_only.gif", kGifErrImage, kGifErrImage},
        {"gif_global_table_cut.gif", kGifErrImage, kGifErrImage},
        {"gif_extension_unterminated.gif", kGifErrImage, kGifErrImage},
        {"gif_descriptor_cut.gif", kGifErrImage, kGifErrImage},
        {"gif_zero_width.gif", kGifErrImage, kGifErrImage},
        {"gif_negative_height.gif", kGifErrImage, kGifErrImage},
        {"gif_codesize_1.gif", kGifErrImage, kGifOk},
        {"gif_codesize_10.gif", kGifErrImage, kGifOk},
        {"gif_huge.gif", kGifErrImage, kGifErrImage},  // 32767 x 32767 from a few bytes
        {"gif_local_table_cut.gif", kGifErrImage, kGifOk},
        {"gif_bad_codes.gif", kGifOk, kGifOk},  // bad codes are no error
        {"gif_no_end_code.gif", kGifOk, kGifOk},
        {"gif_subblock_past_end.gif", kGifOk, kGifOk},
    };
    for (const Case& c : cases) {
        const std::string path = std::string(SUITE_TEST_DATA_DIR) + "/pictures/" + c.file;
        EXPECT_EQ(LoadFile(path, true), c.withBits) << c.file;
        EXPECT_EQ(LoadFile(path, false), c.sizeOnly) << c.file << " (size only)";
    }
    EXPECT_EQ(LoadFile(std::string(SUITE_TEST_DATA_DIR) + "/pictures/missing.gif", true), kGifErrOpen);
}

// A valid GIF made in memory by libgif: a comment, a graphic control block
// and one picture of 16 colours.
std::vector<uint8_t> ValidGif(int width, int height, int colorBits) {
    // libgif hands the pointer given to EGifOpen back as UserData, so the callback finds its
    // vector without a global.
    struct Sink {
        std::vector<uint8_t> bytes;
    } sink;
    // The lambda must not capture, since libgif takes a plain function pointer. Returning len
    // reports that all bytes were written.
    auto write = [](GifFileType* gif, const GifByteType* data, int len) -> int {
        auto* s = static_cast<Sink*>(gif->UserData);
        s->bytes.insert(s->bytes.end(), data, data + len);
        return len;
    };
    int err = 0;
    GifFileType* gif = EGifOpen(&sink, write, &err);
    EXPECT_NE(gif, nullptr);
    // GifMakeMapObject accepts only powers of two; the bits 2, 4 and 8 used below give 4, 16 and
    // 256 colours.
    const int colors = 1 << colorBits;
    std::vector<GifColorType> table(static_cast<size_t>(colors));
    // The casts wrap above 255, so entry 29 gets red 261 - 256 = 5.
    for (int i = 0; i < colors; ++i)
        table[static_cast<size_t>(i)] = GifColorType{static_cast<GifByteType>(i * 9), static_cast<GifByteType>(255 - i),
                                                     static_cast<GifByteType>(i * 3)};
    ColorMapObject* map = GifMakeMapObject(colors, table.data());
    // Extension blocks belong to GIF89a, and the version goes out with the screen descriptor, so
    // it must be set before that call.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, colorBits, 0, map);
    EGifPutComment(gif, "fuzz seed");
    const GifByteType gce[4] = {1, 0, 0, 2};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    // The modulo keeps each pixel within the colour table, and the pattern changes from row to
    // row. With 4 colours, x = 6 and y = 1 give (3 * 2 + 1) % 4 = 3.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            line[static_cast<size_t>(x)] = static_cast<GifPixelType>(((x / 2) * (y + 1) + y) % colors);
        EGifPutLine(gif, line.data(), width);
    }
    // Closing writes the trailer, so the bytes are complete only after this call.
    EGifCloseFile(gif, &err);
    // libgif keeps its own copy of the map for the screen, so this one is freed separately.
    GifFreeMapObject(map);
    return sink.bytes;
}

TEST(GifMalformed, EveryCutAndManyMutationsAreSafe) {
    // The fixed seed makes a failing mutation come back on the next run.
    std::mt19937 rng(777);
    for (const int colorBits : {2, 4, 8}) {
        const std::vector<uint8_t> valid = ValidGif(23, 17, colorBits);
        ASSERT_EQ(LoadData(valid, true), kGifOk);
        // Cuts run from the empty input to one byte short of the whole picture.
        for (size_t cut = 0; cut < valid.size(); ++cut) {
            const std::vector<uint8_t> part(valid.begin(), valid.begin() + static_cast<long>(cut));
            const int r = LoadData(part, true);
            EXPECT_TRUE(r == kGifOk || r == kGifErrImage) << "cut at " << cut;
            // Reads as an implication: where the pixels could be read, the size-only read must
            // succeed too; where they could not, either result is accepted.
            EXPECT_TRUE(LoadData(part, false) == kGifOk || r == kGifErrImage);
        }
        for (int round = 0; round < 1500; ++round) {
            std::vector<uint8_t> m = valid;
            // One to six writes; two may hit the same byte or store the value already there.
            const int changes = 1 + static_cast<int>(rng() % 6);
            for (int i = 0; i < changes; ++i) m[rng() % m.size()] = static_cast<uint8_t>(rng());
            for (const bool withBits : {true, false}) {
                const int r = LoadData(m, withBits);
                EXPECT_TRUE(r == kGifOk || r == kGifErrImage) << r;
            }
        }
    }
}

TEST(GifMalformed, CodeCyclesAndOverlongStringsEndTheDecoding) {
    // Codes above the next free slot, repeated, build prefix chains that
    // point at themselves; the decoding must end instead of looping.
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    // An 8 x 8 picture at 0,0 without a local table; the last byte is the minimum code size 2.
    const uint8_t desc[] = {',', 0, 0, 0, 0, 8, 0, 8, 0, 0, 2};
    f.insert(f.end(), desc, desc + sizeof desc);
    // Four full sub-blocks of 255 bytes, far more codes than 64 pixels need. The zero after the
    // loop ends the chain.
    for (int block = 0; block < 4; ++block) {
        f.push_back(255);
        for (int i = 0; i < 255; ++i) f.push_back(static_cast<uint8_t>(0xFF - (i % 3)));
    }
    f.push_back(0);
    f.push_back(';');
    EXPECT_EQ(LoadData(f, true), kGifOk);
}

}  // namespace
}  // namespace html

namespace html {
namespace {

// A picture header of any size, with a little image data behind it.
std::vector<uint8_t> ClaimedSize(int width, int height) {
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    // Sizes are stored low byte first: 16385 is 0x4001 and becomes 0x01, 0x40.
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                       static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0});
    g.insert(g.end(), {2, 2, 0x4C, 0x01, 0, 0x3B});  // clear, 0, end
    return g;
}

TEST(GifMalformed, PicturesBeyondTheBoundAreRefusedInBothModes) {
    struct Case {
        int w, h;
        int result;
    };
    // The cases sit on both sides of two limits: 16384 for a side and 8192 * 8192 = 67108864 for
    // the pixel count, which one more row exceeds.
    const Case cases[] = {
        {16384, 1, kGifOk},       {1, 16384, kGifOk},       {16385, 1, kGifErrImage}, {1, 16385, kGifErrImage},
        {8192, 8192, kGifOk},     {8192, 8193, kGifErrImage}, {32767, 32767, kGifErrImage},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> gif = ClaimedSize(c.w, c.h);
        EXPECT_EQ(LoadData(gif, false), c.result) << c.w << "x" << c.h << " (size only)";
        // Skips decoding the accepted 8192 x 8192 picture, whose pixels would need a large buffer;
        // refused sizes are tried in both modes.
        if (int64_t{c.w} * c.h <= 16384 || c.result != kGifOk) {
            EXPECT_EQ(LoadData(gif, true), c.result) << c.w << "x" << c.h;
        }
    }
}

}  // namespace
}  // namespace html
