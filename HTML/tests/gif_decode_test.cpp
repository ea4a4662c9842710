// GIF reader: pictures made by giflib's gifbuild, netpbm's pamtogif and
// ImageMagick, decoded here and by libgif (DGifSlurp), compared pixel by
// pixel: every code size from 2 to 8, global and local colour tables,
// interlacing, transparency and comment extensions, several images.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstring>
#include <sstream>

#include "HTML/gif.h"
#include "HTML/mem.h"
#include "picture_tools.h"

namespace html {
namespace {

using testing::Picture;
using testing::Rgb;
using testing::ScratchDir;

// Reads the same GIF with LadeGif and with libgif and requires the first image to agree in size,
// colour indices and colour table. For most tests a BuildImage list is turned into gifbuild text,
// the fixture's Build runs the tool and returns the path of the GIF, and ExpectSameAsLibgif does
// both decodings. Other tests take their files from pamtogif, convert or Pillow and join at the
// same comparison. Size-only loading, asked for by a null bits pointer, is tested at the end
// without a pixel comparison.
struct Loaded : testing::LoadedBlocks {
    int result = -1;
    // Colour index of the picture's row `row` (0 = top row).
    uint8_t index(int x, int row) const {
        // Rows are padded to a multiple of 4 bytes and stored bottom row first. In a picture 5
        // wide and 7 high a row takes 8 bytes, and display row 0 starts at byte 6 * 8 = 48.
        const int breite = (width() + 3) & ~3;
        return bits[static_cast<size_t>(height() - 1 - row) * breite + x];
    }
};

// The first image of a GIF file as libgif decodes it.
struct Reference {
    int width = 0, height = 0;
    bool interlaced = false;
    std::vector<uint8_t> raster;  // display order, width x height
    std::vector<Rgb> colors;      // the image's colour table (local, else global)
    // Counts the images of the whole file, although the other fields describe only the first.
    int images = 0;
};

// Colours are appended, so `ref` must be fresh. Both exits after a successful open close the file,
// and everything needed is copied out before that because libgif then frees its images and maps.
bool DecodeWithLibgif(const std::string& path, Reference& ref) {
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    if (gif == nullptr) return false;
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        DGifCloseFile(gif, &err);
        return false;
    }
    const SavedImage& im = gif->SavedImages[0];
    ref.width = im.ImageDesc.Width;
    ref.height = im.ImageDesc.Height;
    ref.interlaced = im.ImageDesc.Interlace;
    ref.images = gif->ImageCount;
    ref.raster.assign(im.RasterBits, im.RasterBits + static_cast<size_t>(ref.width) * ref.height);
    // A local table takes precedence over the global one. When neither exists, `colors` stays
    // empty and no colours are compared.
    const ColorMapObject* map = im.ImageDesc.ColorMap != nullptr ? im.ImageDesc.ColorMap : gif->SColorMap;
    if (map != nullptr)
        for (int i = 0; i < map->ColorCount; ++i)
            ref.colors.push_back(Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    DGifCloseFile(gif, &err);
    return true;
}

// The fatal assertions leave only this function, so a calling loop goes on with its next picture.
// They also guard the pixel loop, which may index both rasters only once the sizes are known to
// agree.
void ExpectSameAsLibgif(const std::string& path, const std::string& what) {
    Reference ref;
    ASSERT_TRUE(DecodeWithLibgif(path, ref)) << what << ": libgif cannot read it";
    Loaded got;
    got.result = LadeGif(path.c_str(), &got.bits, &got.info);
    ASSERT_EQ(got.result, kGifOk) << what;
    ASSERT_NE(got.bits, nullptr) << what;
    ASSERT_EQ(got.width(), ref.width) << what;
    ASSERT_EQ(got.height(), ref.height) << what;
    EXPECT_EQ(GetU16(got.info + 14), 8) << what;
    // Rows in display order, interlaced pictures included.
    int bad = 0;
    // Both loops stop after five wrong pixels, so a decoder that loses its place does not flood
    // the log.
    for (int row = 0; row < ref.height && bad < 5; ++row)
        for (int x = 0; x < ref.width && bad < 5; ++x) {
            const uint8_t want = ref.raster[static_cast<size_t>(row) * ref.width + x];
            const uint8_t have = got.index(x, row);
            if (want != have) {
                ++bad;
                ADD_FAILURE() << what << ": row " << row << " x " << x << ": " << int(have) << " want "
                              << int(want);
            }
        }
    for (size_t i = 0; i < ref.colors.size(); ++i)
        EXPECT_EQ(got.color(static_cast<int>(i)), ref.colors[i]) << what << " colour " << i;
}

// The minimum code size byte of the first image.
int CodeSizeOf(const std::string& path) {
    // Walks the blocks by their own lengths, without a decoder, so the expected code size is
    // checked in the file itself. The file must be a complete GIF with an image.
    const std::vector<uint8_t> f = testing::ReadBytes(path);
    // The signature takes 6 bytes and the screen descriptor 7. The flags at byte 10 tell whether a
    // global table follows; low bits of 1 mean 3 << 2 = 12 bytes, which is 4 colours.
    size_t pos = 13;
    if (f[10] & 0x80) pos += 3u << ((f[10] & 7) + 1);
    while (f[pos] == 0x21) {
        // Skips the introducer and the label; then each sub-block is jumped over by its length
        // byte up to the zero that ends the extension.
        pos += 2;
        while (f[pos] != 0) pos += 1 + f[pos];
        ++pos;
    }
    // `pos` is now at the image separator. Its descriptor is 10 bytes long with the flags last,
    // and a local table, if present, lies before the code size byte.
    const uint8_t flags = f[pos + 9];
    pos += 10;
    if (flags & 0x80) pos += 3u << ((flags & 7) + 1);
    return f[pos];
}

// A gifbuild description of pictures with `colors` colours.
struct BuildImage {
    int width = 0, height = 0;
    int colors = 0;         // colours of the table used
    bool localMap = false;  // its own colour table instead of the global one
    bool interlaced = false;
    uint32_t seed = 1;
    std::string extensions;  // gifbuild extension text written behind the raster
};

// The seed shifts the red and blue values, so a local table differs from the global one, written
// with seed 5, and using the wrong table shows up as wrong colours.
std::string ColorTable(int colors, uint32_t seed) {
    std::ostringstream s;
    for (int i = 0; i < colors; ++i)
        s << "\trgb " << (i * 7 + seed) % 256 << " " << (255 - i * 3) % 256 << " " << (i * 29 + seed * 3) % 256
          << "\n";
    s << "end\n";
    return s.str();
}

std::string GifbuildText(int screenColors, const std::vector<BuildImage>& images) {
    std::ostringstream s;
    // The screen grows to the widest and the highest image, so that each image, placed at 0,0,
    // fits on it.
    int sw = 1, sh = 1;
    for (const BuildImage& im : images) {
        sw = std::max(sw, im.width);
        sh = std::max(sh, im.height);
    }
    s << "screen width " << sw << "\nscreen height " << sh << "\nscreen colors " << screenColors
      << "\nscreen background 0\npixel aspect byte 0\n\nscreen map\n"
      << ColorTable(screenColors, 5) << "\n";
    for (const BuildImage& im : images) {
        s << "image\nimage left 0\nimage top 0\n";
        if (im.interlaced) s << "image interlaced\n";
        if (im.localMap) s << "image map\n" << ColorTable(im.colors, im.seed);
        s << "image bits " << im.width << " by " << im.height << " hex\n";
        // The xorshift steps below would stay at 0 for ever if they started there; the added 3
        // gives even seed 0 a usable start. A given seed yields the same picture on every run.
        uint32_t r = im.seed * 2654435761u + 3;
        for (int y = 0; y < im.height; ++y) {
            for (int x = 0; x < im.width; ++x) {
                r ^= r << 13;
                r ^= r >> 17;
                r ^= r << 5;
                int v;
                // Rows repeat in fours: one with runs of nine equal pixels, one with a regular
                // step and two of noise, so the encoder meets both long and short strings. With 4
                // colours, x = 20 in a run row gives 20 / 9 = 2.
                if (y % 4 == 0)
                    v = (x / 9) % im.colors;  // runs
                else if (y % 4 == 1)
                    v = (x * 3 + y) % im.colors;
                else
                    v = static_cast<int>(r % static_cast<uint32_t>(im.colors));
                static const char* hex = "0123456789abcdef";
                // Two hex digits per pixel, which limits `colors` to 256; index 26 is written as
                // 1a.
                s << hex[v >> 4] << hex[v & 15];
            }
            s << "\n";
        }
        s << im.extensions;
    }
    return s.str();
}

class GifAgainstLibgif : public ::testing::Test {
protected:
    // The skip covers every test of the fixture, including those that take their pictures from
    // other encoders.
    void SetUp() override {
        if (!testing::ToolAvailable("gifbuild")) GTEST_SKIP() << "giflib-tools (gifbuild) is not installed";
    }
    // Writes the description to the scratch folder and redirects gifbuild's output into the GIF.
    // The path is returned even when the tool fails, with the failure recorded. Names must differ
    // within a test, or a later picture overwrites an earlier one.
    std::string Build(const std::string& name, int screenColors, const std::vector<BuildImage>& images) {
        const std::string text = dir.file(name + ".txt");
        const std::string gif = dir.file(name + ".gif");
        const std::string body = GifbuildText(screenColors, images);
        testing::WriteBytes(text, std::vector<uint8_t>(body.begin(), body.end()));
        EXPECT_TRUE(testing::Run("gifbuild '" + text + "' > '" + gif + "'")) << name;
        return gif;
    }
    ScratchDir dir;
};

TEST_F(GifAgainstLibgif, EveryCodeSizeWithGlobalTable) {
    for (int bits = 1; bits <= 8; ++bits) {
        const int colors = 1 << bits;
        BuildImage im;
        // The widths run from 48 to 125 in steps of 11, so all four remainders modulo 4, and with
        // them every amount of row padding, occur.
        im.width = 37 + bits * 11;
        im.height = 23 + bits;
        im.colors = colors;
        im.seed = static_cast<uint32_t>(bits);
        const std::string gif = Build("g" + std::to_string(bits), colors, {im});
        // GIF allows no code size below 2, so the two-colour picture is expected to have 2 and not
        // 1.
        EXPECT_EQ(CodeSizeOf(gif), std::max(2, bits)) << colors << " colours";
        ExpectSameAsLibgif(gif, std::to_string(colors) + " colours, global table");
    }
}

TEST_F(GifAgainstLibgif, LocalTablesInterlacingAndSeveralImages) {
    for (int bits = 2; bits <= 8; ++bits) {
        BuildImage first;
        first.width = 5 + bits * 13;
        first.height = 3 + bits * 4;
        first.colors = 1 << bits;
        first.localMap = true;
        // Even code sizes are interlaced and odd ones are not, so both row orders are met with
        // local tables of several sizes.
        first.interlaced = (bits % 2) == 0;
        first.seed = 40u + static_cast<uint32_t>(bits);
        first.extensions = "comment\nbetween the images\nend\n";
        // The second image keeps the size but has other pixels and uses the global table of 4
        // colours. A reader that took the wrong image or the wrong table would therefore fail on
        // content, not on size.
        BuildImage second = first;
        second.localMap = false;
        second.colors = 4;
        second.seed = 99;
        const std::string gif = Build("l" + std::to_string(bits), 4, {first, second});
        EXPECT_EQ(CodeSizeOf(gif), bits);
        Reference ref;
        ASSERT_TRUE(DecodeWithLibgif(gif, ref));
        EXPECT_EQ(ref.images, 2);
        ExpectSameAsLibgif(gif, std::to_string(1 << bits) + " colours, local table" +
                                    (first.interlaced ? ", interlaced" : ""));
    }
}

// Half of the rows are noise, about 60000 pixels, while a table of 12-bit codes ends at 4096
// entries.
TEST_F(GifAgainstLibgif, LargeNoisyPictureFillsTheCodeTable) {
    // Enough noise for the code table to reach 12 bits and be cleared again.
    BuildImage im;
    im.width = 400;
    im.height = 300;
    im.colors = 256;
    im.seed = 1234;
    ExpectSameAsLibgif(Build("big", 256, {im}), "400 x 300, 256 colours");
}

TEST_F(GifAgainstLibgif, OtherEncodersWithTransparencyAndComments) {
    const bool haveNetpbm = testing::ToolAvailable("pamtogif");
    const bool haveMagick = testing::ToolAvailable("convert");
    if (!haveNetpbm && !haveMagick) GTEST_SKIP() << "neither pamtogif nor convert is installed";
    int n = 0;
    for (int colors : {2, 3, 8, 16, 50, 128, 256}) {
        const Picture pic = testing::PatternPicture(31 + colors % 17, 19 + colors % 5, colors, 3u + colors);
        const std::string ppm = dir.file("e" + std::to_string(n) + ".ppm");
        testing::WritePpm(ppm, pic);
        // The top left pixel's colour is made transparent because it is sure to occur in the
        // picture. The comparison still expects plain colour indices, so transparency must not
        // change the pixels.
        const Rgb t = pic.at(0, 0);
        char rgb[16];
        std::snprintf(rgb, sizeof rgb, "#%02x%02x%02x", t.r, t.g, t.b);
        if (haveNetpbm) {
            const std::string gif = dir.file("n" + std::to_string(n) + ".gif");
            // Of the colour counts only 3 is odd, so that is the one picture pamtogif is asked to
            // interlace.
            ASSERT_TRUE(testing::Run("pamtogif -transparent='" + std::string(rgb) + "' -comment='made for a test' " +
                                     (colors % 2 ? "-interlace " : "") + "'" + ppm + "' > '" + gif + "'"));
            ExpectSameAsLibgif(gif, "pamtogif " + std::to_string(colors) + " colours");
        }
        if (haveMagick) {
            const std::string gif = dir.file("m" + std::to_string(n) + ".gif");
            ASSERT_TRUE(testing::Run("convert '" + ppm + "' -transparent '" + std::string(rgb) +
                                     "' -set comment 'a comment' '" + gif + "'"));
            ExpectSameAsLibgif(gif, "convert " + std::to_string(colors) + " colours");
        }
        ++n;
    }
}

// Pillow writes every picture of 16 rows or more interlaced, ImageMagick
// when asked to: the rows come out in display order for heights around the
// pass boundaries.
TEST_F(GifAgainstLibgif, InterlacedPicturesOfPillowAndImageMagick) {
    const bool havePillow = testing::Run("/usr/bin/python3 -c 'import PIL'");
    const bool haveMagick = testing::ToolAvailable("convert");
    if (!havePillow && !haveMagick) GTEST_SKIP() << "neither Pillow nor ImageMagick is installed";
    int n = 0;
    // Interlacing stores rows 0, 8, 16 first, then 4, 12, then 2, 6, then the odd ones. Height 1
    // has only the first pass, height 2 adds the last, height 3 the third and height 5 the second,
    // so passes without rows are covered.
    for (int height : {1, 2, 3, 4, 5, 8, 9, 16, 17, 23, 64, 101}) {
        const std::string ppm = dir.file("i" + std::to_string(n) + ".ppm");
        testing::WritePpm(ppm, testing::PatternPicture(29, height, 64, 11u + static_cast<uint32_t>(height)));
        if (havePillow) {
            const std::string gif = dir.file("p" + std::to_string(n) + ".gif");
            ASSERT_TRUE(testing::Run("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                                     "Image.open(sys.argv[1]).save(sys.argv[2], interlace=True)' '" +
                                     ppm + "' '" + gif + "'"));
            Reference ref;
            ASSERT_TRUE(DecodeWithLibgif(gif, ref));
            // Lower pictures are compared too, but without a demand on how they were stored.
            if (height >= 16) {
                EXPECT_TRUE(ref.interlaced) << "Pillow, height " << height;
            }
            ExpectSameAsLibgif(gif, "Pillow, height " + std::to_string(height));
        }
        if (haveMagick) {
            const std::string gif = dir.file("m" + std::to_string(n) + ".gif");
            ASSERT_TRUE(testing::Run("convert '" + ppm + "' -interlace GIF '" + gif + "'"));
            Reference ref;
            ASSERT_TRUE(DecodeWithLibgif(gif, ref));
            // Unlike Pillow's, these files must be marked interlaced at every height, even at one
            // row; otherwise the comparison would not test the reordering.
            EXPECT_TRUE(ref.interlaced) << "ImageMagick, height " << height;
            ExpectSameAsLibgif(gif, "ImageMagick, height " + std::to_string(height));
        }
        ++n;
    }
}

TEST_F(GifAgainstLibgif, AnimationReadsOnlyTheFirstFrame) {
    if (!testing::ToolAvailable("convert")) GTEST_SKIP() << "ImageMagick (convert) is not installed";
    const std::string a = dir.file("a.ppm"), b = dir.file("b.ppm"), gif = dir.file("anim.gif");
    // Both frames have the same size but different colours and seeds, so reading the wrong one
    // shows in the content.
    testing::WritePpm(a, testing::PatternPicture(40, 30, 200, 1));
    testing::WritePpm(b, testing::PatternPicture(40, 30, 60, 2));
    ASSERT_TRUE(testing::Run("convert -delay 10 '" + a + "' '" + b + "' -loop 0 '" + gif + "'"));
    Reference ref;
    ASSERT_TRUE(DecodeWithLibgif(gif, ref));
    // Makes sure that the encoder really kept two frames, without which the test would prove
    // nothing.
    EXPECT_EQ(ref.images, 2);
    ExpectSameAsLibgif(gif, "first frame of an animation");
}

TEST_F(GifAgainstLibgif, SizeOnlyModeReadsTheSize) {
    BuildImage im;
    im.width = 5;
    im.height = 7;
    im.colors = 4;
    const std::string gif = Build("w5", 4, {im});
    Loaded size;
    // The null bits pointer asks for the size only; the description is still allocated and
    // returned.
    size.result = LadeGif(gif.c_str(), nullptr, &size.info);
    ASSERT_EQ(size.result, kGifOk);
    EXPECT_EQ(size.width(), 5);
    EXPECT_EQ(size.height(), 7);
    // The colour area holds 256 entries of 4 bytes and must stay zero in this mode.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(size.info[kBitmapHeaderSize + i], 0) << "colours are not filled";

    Loaded full;
    full.result = LadeGif(gif.c_str(), &full.bits, &full.info);
    ASSERT_EQ(full.result, kGifOk);
    EXPECT_EQ(full.width(), 5) << "the description keeps the real width";
    // Rows are 8 bytes: the picture's 5 pixels and 3 bytes of padding.
    Reference ref;
    ASSERT_TRUE(DecodeWithLibgif(gif, ref));
    // The top row is stored last, behind six rows of 8 bytes.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(full.bits[8 * 6 + x], ref.raster[static_cast<size_t>(x)]);
    for (int x = 5; x < 8; ++x) EXPECT_EQ(full.bits[8 * 6 + x], 0);
}

TEST_F(GifAgainstLibgif, SizeOnlyModeNeedsTheDescriptorInTheFirst2000Bytes) {
    BuildImage im;
    im.width = 10;
    im.height = 10;
    im.colors = 4;
    // A first image behind a long comment: gifbuild attaches extensions to
    // the image after them, so the comment stands before image 2.
    im.extensions = "comment\n" + std::string(250, 'a') + "\n" + std::string(250, 'b') + "\n" +
                    std::string(250, 'c') + "\n" + std::string(250, 'd') + "\n" + std::string(250, 'e') + "\n" +
                    std::string(250, 'f') + "\n" + std::string(250, 'g') + "\n" + std::string(250, 'h') + "\n" +
                    "end\n";
    // Copied from the first image and then stripped of its comment, so the only long extension
    // lies between the two images.
    BuildImage second = im;
    second.extensions.clear();
    const std::string gif = Build("late", 4, {im, second});
    std::vector<uint8_t> bytes = testing::ReadBytes(gif);
    // Drop the first image: the comment then comes first, and the image
    // descriptor lies beyond byte 2000.
    const size_t first = 13 + 12;
    ASSERT_EQ(bytes[first], 0x2C);
    // Passes the 10-byte descriptor and the code size byte; there is no local table. The loop then
    // follows the data sub-blocks, and the increment after it takes in the closing zero, so the
    // cut removes the whole image.
    size_t end = first + 10 + 1;
    while (bytes[end] != 0) end += 1 + bytes[end];
    ++end;
    bytes.erase(bytes.begin() + static_cast<long>(first), bytes.begin() + static_cast<long>(end));
    // An extension now stands where the image was. Its eight lines of 250 characters make 2000
    // bytes of text alone, which pushes the remaining descriptor past the limit.
    ASSERT_EQ(bytes[first], 0x21);
    const std::string moved = dir.file("moved.gif");
    testing::WriteBytes(moved, bytes);

    Loaded size;
    // Only the size query fails, and it must leave `info` null; the full load of the same file
    // below has to succeed.
    EXPECT_EQ(LadeGif(moved.c_str(), nullptr, &size.info), kGifErrImage);
    EXPECT_EQ(size.info, nullptr);
    ExpectSameAsLibgif(moved, "image behind a 2000-byte comment");
}

}  // namespace
}  // namespace html
