// The LBM loader: chunky IFF pictures made by a builder of ours, raw and
// ByteRun1, decoded here and by netpbm's ilbmtoppm and compared pixel by
// pixel; the rules of the chunk walk, the error codes and cut and mutated
// files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HTML/mem.h"
#include "HTML/tests/picture_tools.h"
#include "platform/win/prompt.h"
#include "ravendo/lbm.h"

namespace ravendo {
namespace {

using html::testing::Picture;
using html::testing::Rgb;
using html::testing::ScratchDir;

// The loader's message boxes, "caption: text" each; every one is an OK box
// without an owner window.
platform::win::TScriptedPrompt& Prompt() {
    // One prompt for the whole process, so that Messages() can reach it without a fixture. Its
    // requests outlive a test, which is why SetUp clears them.
    static platform::win::TScriptedPrompt prompt;
    return prompt;
}
std::vector<std::string> Messages() {
    std::vector<std::string> shown;
    for (const platform::win::TPromptRequest& r : Prompt().Requests()) {
        EXPECT_EQ(r.owner, nullptr) << r.text;
        EXPECT_EQ(r.buttons.size(), 1u) << r.text;
        // The size check above does not end the function, so an empty button list must be kept
        // away from the index access.
        if (!r.buttons.empty()) {
            EXPECT_EQ(r.buttons[0].caption, "OK") << r.text;
        }
        shown.push_back(r.caption + ": " + r.text);
    }
    return shown;
}

void PutU32BE(std::vector<uint8_t>& out, uint32_t v) {
    // Highest byte first, as IFF wants it: 0x01020304 gives 01 02 03 04. The shift count must be
    // signed, because the loop ends when it reaches -8.
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void PutU16BE(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// The size field counts the data without the pad byte, yet the next chunk starts at an even
// offset. Three data bytes give a size of 3 and 12 bytes in all: 4 for the id, 4 for the size, 3
// of data and 1 pad. The id must have at least four characters.
void Chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
    out.insert(out.end(), id, id + 4);
    PutU32BE(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
}

// ByteRun1 of one row, runs of equal bytes and literal stretches.
std::vector<uint8_t> ByteRun1(const uint8_t* row, size_t n) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        // A pair of equal bytes is left to the literal stretch; only three or more become a run.
        // The row 5 5 5 1 2 packs to FE 05 01 01 02: a run of three, then two literal bytes.
        if (run >= 3) {
            // The control byte of a run is 1 - run: -2 for three bytes, -127 for the longest run
            // of 128. The value -128 is never produced.
            out.push_back(static_cast<uint8_t>(static_cast<int8_t>(1 - static_cast<int>(run))));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t lit = 0;
        // The stretch ends at 128 bytes or just before three equal bytes, which the next round
        // packs as a run. The first byte always passes, because three equal bytes at i would have
        // been taken as a run above. So lit is at least 1, the count byte lit - 1 cannot wrap, and
        // the outer loop always moves on.
        while (i + lit < n && lit < 128 &&
               !(i + lit + 2 < n && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]))
            ++lit;
        out.push_back(static_cast<uint8_t>(lit - 1));
        out.insert(out.end(), row + i, row + i + lit);
        i += lit;
    }
    return out;
}

// The rows in index are exactly width long, even for an odd width; BuildLbm adds the pad byte when
// it writes the body.
struct LbmPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> index;  // top-down, width x height
    std::vector<Rgb> colors;     // 256
};

LbmPicture Pattern(int width, int height, uint32_t seed) {
    const Picture pic = html::testing::PatternPicture(width, height, 200, seed);
    LbmPicture lbm;
    lbm.width = width;
    lbm.height = height;
    // Red equals the index, so two entries never share a colour and a wrong index shows up in a
    // comparison of colours. Only blue depends on the seed, which tells the palettes of two
    // pictures apart: entry 2 is (2, 253, 75) for seed 1.
    for (int i = 0; i < 256; ++i)
        lbm.colors.push_back(Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                 static_cast<uint8_t>((i * 37 + seed) & 0xFF)});
    uint32_t s = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            s = s * 1103515245u + 12345u;
            // Every third row has steps of five equal pixels, which ByteRun1 packs as runs; the
            // other rows are pseudo-random and come out mostly as literals. The values depend on
            // the seed alone, so a failing picture can be built again.
            lbm.index.push_back(y % 3 == 0 ? static_cast<uint8_t>(x / 5) : static_cast<uint8_t>(s >> 16));
        }
    return lbm;
}

// A "FORM" file of type "PBM " (chunky pixels, rows of even length).
std::vector<uint8_t> BuildLbm(const LbmPicture& p, bool byteRun, bool withCmap = true,
                              std::vector<uint8_t> extraChunk = {}) {
    // The header data has 20 bytes and its chunk must stay the first one. Its data then starts at
    // byte 20 of the file, after 12 bytes of form header and 8 of chunk header, and tests below
    // patch width and height at that place.
    std::vector<uint8_t> bmhd;
    PutU16BE(bmhd, static_cast<uint16_t>(p.width));
    PutU16BE(bmhd, static_cast<uint16_t>(p.height));
    PutU16BE(bmhd, 0);
    PutU16BE(bmhd, 0);
    bmhd.push_back(8);                      // planes
    bmhd.push_back(0);                      // masking
    bmhd.push_back(byteRun ? 1 : 0);        // compression
    bmhd.push_back(0);
    PutU16BE(bmhd, 0);                      // transparent colour
    bmhd.push_back(1);
    bmhd.push_back(1);
    PutU16BE(bmhd, static_cast<uint16_t>(p.width));
    PutU16BE(bmhd, static_cast<uint16_t>(p.height));
    std::vector<uint8_t> cmap;
    for (const Rgb& c : p.colors) cmap.insert(cmap.end(), {c.r, c.g, c.b});
    // Rounds up to the next even number: 5 becomes 6, and 6 stays 6.
    const size_t row = static_cast<size_t>((p.width + 1) & ~1);
    std::vector<uint8_t> body;
    for (int y = 0; y < p.height; ++y) {
        std::vector<uint8_t> r(row, 0);
        std::copy_n(p.index.begin() + static_cast<long>(y) * p.width, p.width, r.begin());
        if (byteRun) {
            // Each row is packed by itself, pad byte included, so no run made here crosses a row
            // end.
            const std::vector<uint8_t> packed = ByteRun1(r.data(), r.size());
            body.insert(body.end(), packed.begin(), packed.end());
        } else {
            body.insert(body.end(), r.begin(), r.end());
        }
    }
    std::vector<uint8_t> form;
    Chunk(form, "BMHD", bmhd);
    // The extra bytes go in unchanged between BMHD and CMAP, so the caller must already have
    // framed them with Chunk.
    if (!extraChunk.empty()) form.insert(form.end(), extraChunk.begin(), extraChunk.end());
    if (withCmap) Chunk(form, "CMAP", cmap);
    Chunk(form, "BODY", body);
    std::vector<uint8_t> file = {'F', 'O', 'R', 'M'};
    // The FORM size counts the type "PBM " and the chunks, but not the 8 bytes of "FORM" and the
    // size field itself.
    PutU32BE(file, static_cast<uint32_t>(form.size() + 4));
    file.insert(file.end(), {'P', 'B', 'M', ' '});
    file.insert(file.end(), form.begin(), form.end());
    return file;
}

struct Loaded : html::testing::LoadedBlocks {
    int result = 0;
    uint8_t index(int x, int y) const {  // y from the top of the picture
        // The loaded rows lie bottom-up and width() bytes apart, where width() is the even width.
        // In a picture of 6 x 4, index(2, 1) reads byte (4 - 1 - 1) * 6 + 2 = 14.
        return bits[static_cast<size_t>(height() - 1 - y) * static_cast<size_t>(width()) + static_cast<size_t>(x)];
    }
};

class LbmLoader : public ::testing::Test {
protected:
    void SetUp() override { Prompt().Clear(); }
    // Each call writes a new numbered file, so several pictures of one test stay apart. The
    // loader's return value is both stored and returned: 8 on success, the negated error code
    // otherwise.
    int Load(const std::vector<uint8_t>& file, Loaded& out) {
        const std::string path = dir.file("p" + std::to_string(n_++) + ".lbm");
        html::testing::WriteBytes(path, file);
        out.result = LadeLbmBild(path.c_str(), &out.bits, &out.info);
        return out.result;
    }
    platform::win::TPromptScope prompt_{Prompt()};
    ScratchDir dir;
    int n_ = 0;
};

TEST_F(LbmLoader, PicturesEqualIlbmtoppmsDecode) {
    if (!html::testing::ToolAvailable("ilbmtoppm")) GTEST_SKIP() << "netpbm (ilbmtoppm) is not installed";
    struct Case {
        int w, h;
        bool byteRun;
    };
    // Odd and even widths are mixed because only odd ones need the pad byte. The widths 300 and
    // 1022 exceed the 128 bytes one control byte can cover, so long literal stretches have to be
    // split.
    const Case cases[] = {{1, 1, false}, {5, 3, false}, {5, 3, true}, {64, 40, false}, {63, 41, true},
                          {300, 7, true}, {1022, 3, true}, {17, 200, false}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.byteRun ? " ByteRun1" : " raw");
        const LbmPicture pic = Pattern(c.w, c.h, static_cast<uint32_t>(c.w * 31 + c.h));
        const std::vector<uint8_t> file = BuildLbm(pic, c.byteRun);
        // The loader's picture has the rows' even length. netpbm reads rows
        // of the header's width, so its reference is the same file with the
        // even width in the header.
        const int even = (c.w + 1) & ~1;
        std::vector<uint8_t> evenFile = file;
        // Bytes 20 and 21 are the high and low byte of the width in BMHD. The body needs no
        // change, as its rows already have the even length.
        evenFile[20] = static_cast<uint8_t>(even >> 8);
        evenFile[21] = static_cast<uint8_t>(even);
        const std::string path = dir.file("ref.lbm");
        html::testing::WriteBytes(path, evenFile);
        ASSERT_TRUE(html::testing::Run("ilbmtoppm '" + path + "' > '" + dir.file("ref.ppm") + "'")) << what;
        Picture ref;
        ASSERT_TRUE(html::testing::ReadPnm(dir.file("ref.ppm"), ref)) << what;
        ASSERT_EQ(ref.width, even);
        ASSERT_EQ(ref.height, c.h);

        Loaded got;
        ASSERT_EQ(Load(file, got), 8) << what;
        EXPECT_EQ(got.width(), even) << what << ": rows of even length";
        EXPECT_EQ(got.height(), c.h) << what;
        // Byte 14 of a Windows bitmap info header holds the bits per pixel, the same 8 that the
        // loader returns.
        EXPECT_EQ(html::GetU16(got.info + 14), 8) << what;
        int wrong = 0;
        // The loop runs to the even width, so the pad column is compared too. Colours are compared
        // instead of indexes because the reference holds only RGB values.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < even; ++x)
                if (got.color(got.index(x, y)) != ref.at(x, y)) ++wrong;
        EXPECT_EQ(wrong, 0) << what;
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(LbmLoader, AFileWithoutColoursKeepsThoseOfThePreviousPicture) {
    const LbmPicture first = Pattern(6, 2, 1);
    Loaded a;
    ASSERT_EQ(Load(BuildLbm(first, false), a), 8);
    // The other seed gives this picture different blue values, but they are not written to the
    // file. The loader has to keep the palette from one call to the next for the check below to
    // hold.
    LbmPicture second = Pattern(4, 2, 2);
    Loaded b;
    ASSERT_EQ(Load(BuildLbm(second, true, /*withCmap=*/false), b), 8);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(b.color(i), first.colors[static_cast<size_t>(i)]);
}

TEST_F(LbmLoader, AShortColourChunkSetsOnlyTheColoursItHolds) {
    const LbmPicture first = Pattern(6, 2, 1);
    Loaded a;
    ASSERT_EQ(Load(BuildLbm(first, false), a), 8);
    // A second CMAP of two colours, behind the full one.
    std::vector<uint8_t> file = BuildLbm(Pattern(4, 2, 2), false, /*withCmap=*/false);
    std::vector<uint8_t> two;
    Chunk(two, "CMAP", {1, 2, 3, 4, 5, 6});
    // Byte 12 is the place right after the form type, so the small CMAP comes first, ahead of
    // BMHD, and is the only one in this file. The remaining colours can therefore only come from
    // the picture loaded before. The FORM size is not raised by the 14 added bytes, and the load
    // still has to succeed.
    file.insert(file.begin() + 12, two.begin(), two.end());
    Loaded b;
    ASSERT_EQ(Load(file, b), 8);
    EXPECT_EQ(b.color(0), (Rgb{1, 2, 3}));
    EXPECT_EQ(b.color(1), (Rgb{4, 5, 6}));
    EXPECT_EQ(b.color(2), first.colors[2]);
}

TEST_F(LbmLoader, OtherChunksArePassedOverAndPadded) {
    const LbmPicture pic = Pattern(7, 3, 9);
    std::vector<uint8_t> extra;
    // Three data bytes take four in the file. A walk that forgot the pad would look for the next
    // id one byte too early and miss CMAP and BODY.
    Chunk(extra, "ANNO", {'x', 'y', 'z'});  // odd length: one pad byte
    Chunk(extra, "DPPS", std::vector<uint8_t>(10, 0xEE));
    Loaded got;
    ASSERT_EQ(Load(BuildLbm(pic, true, true, extra), got), 8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(got.index(x, y), pic.index[static_cast<size_t>(y * 7 + x)]);
}

TEST_F(LbmLoader, ErrorCodesAndTheirMessage) {
    const LbmPicture pic = Pattern(8, 4, 3);
    const std::vector<uint8_t> good = BuildLbm(pic, true);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int code;
    };
    std::vector<uint8_t> notForm = good;
    notForm[0] = 'X';
    std::vector<uint8_t> noBody = good;
    // The bytes go into a std::string because its search is not stopped by zero bytes.
    const size_t body = std::string(good.begin(), good.end()).find("BODY");
    noBody[body] = 'b';
    std::vector<uint8_t> manyChunks = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'P', 'B', 'M', ' '};
    // BODY becomes the 24th chunk and must count as not found, although it is there and complete:
    // the chunk walk ends before it.
    for (int i = 0; i < 23; ++i) Chunk(manyChunks, "ANNO", {1, 2});
    Chunk(manyChunks, "BODY", std::vector<uint8_t>(32, 1));
    // Gives a copy of the good file with another size in BMHD and the body unchanged. The values
    // are signed 16-bit numbers, stored high byte first: -8 becomes FF F8.
    auto withSize = [&](int16_t w, int16_t h) {
        std::vector<uint8_t> f = good;
        const size_t bmhd = 12 + 8;
        f[bmhd] = static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8);
        f[bmhd + 1] = static_cast<uint8_t>(w);
        f[bmhd + 2] = static_cast<uint8_t>(static_cast<uint16_t>(h) >> 8);
        f[bmhd + 3] = static_cast<uint8_t>(h);
        return f;
    };
    std::vector<uint8_t> rawShort = BuildLbm(pic, false);
    // The raw body is 8 x 4 = 32 bytes at the end of the file, without a pad byte, so this removes
    // the last pixel while the chunk size still says 32.
    rawShort.resize(rawShort.size() - 1);
    const Case cases[] = {
        {"empty file", {}, kLbmErrOpen},
        {"not FORM", notForm, kLbmErrOpen},
        {"no BODY chunk", noBody, kLbmErrBody},
        {"BODY behind 23 chunks", manyChunks, kLbmErrBody},
        {"width 0", withSize(0, 4), kLbmErrBits},
        {"negative width", withSize(-8, 4), kLbmErrBits},
        {"height 0", withSize(8, 0), kLbmErrBits},
        {"negative height", withSize(8, -32768), kLbmErrBits},
        {"more pixels than the body can fill", withSize(1000, 32767), kLbmErrBits},
        {"a raw body one byte short", rawShort, kLbmErrBits},
    };
    for (const Case& c : cases) {
        // The requests are cleared for each case, so that the comparison below proves exactly one
        // message box per failed load.
        Prompt().Clear();
        Loaded got;
        EXPECT_EQ(Load(c.file, got), -c.code) << c.name;
        // Both pointers must stay null after an error, so a caller can tell from them that there
        // is no picture.
        EXPECT_EQ(got.bits, nullptr) << c.name;
        EXPECT_EQ(got.info, nullptr) << c.name;
        EXPECT_EQ(Messages(), std::vector<std::string>{"Fehler: LadeLBM-Fehler " + std::to_string(c.code)}) << c.name;
    }
    Prompt().Clear();
    uint8_t* bits = nullptr;
    uint8_t* info = nullptr;
    // A missing file gives the same code as an empty one or one that is not a FORM.
    EXPECT_EQ(LadeLbmBild(dir.file("gibtsnicht.lbm").c_str(), &bits, &info), -kLbmErrOpen);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Fehler: LadeLBM-Fehler 1"});
}

TEST_F(LbmLoader, TheCallersBlockGetsOnlyWhatFits) {
    const LbmPicture pic = Pattern(6, 4, 5);
    const std::vector<uint8_t> file = BuildLbm(pic, true);
    std::vector<uint8_t> block(6 * 2 + 8, 0xAB);  // two rows, then a guard
    uint8_t* bits = block.data();
    // A pointer that is not null, together with a size, makes the decoder write into the caller's
    // block instead of supplying one. Here success is 0, not the 8 of LadeLbmBild.
    ASSERT_EQ(DecodeIFF(file.data(), file.size(), &bits, 6 * 2), 0);
    EXPECT_EQ(bits, block.data());
    // The block's two rows are the picture's last two rows.
    for (int x = 0; x < 6; ++x) {
        // The picture is stored bottom-up, so the block starts with row 3, followed by row 2. Rows
        // 0 and 1 come first in the body but have no room in the block and must be dropped.
        EXPECT_EQ(block[static_cast<size_t>(x)], pic.index[static_cast<size_t>(3 * 6 + x)]);
        EXPECT_EQ(block[static_cast<size_t>(6 + x)], pic.index[static_cast<size_t>(2 * 6 + x)]);
    }
    for (size_t i = 12; i < block.size(); ++i) EXPECT_EQ(block[i], 0xAB) << "nothing written past the block";
}

TEST_F(LbmLoader, ARunPastTheRowEndGoesOnInTheNextRow) {
    LbmPicture pic = Pattern(4, 2, 1);
    std::vector<uint8_t> file = BuildLbm(pic, true);
    // Replace the body by one run of 6 and one of 2.
    const size_t body = std::string(file.begin(), file.end()).find("BODY");
    file.resize(body);
    // Control byte -5 repeats the 7 six times, and -1 repeats the 9 twice; together they fill the
    // 4 x 2 pixels. The first run covers row 0 and half of row 1, so the decoder must not drop the
    // rest of a run at a row end.
    Chunk(file, "BODY", {static_cast<uint8_t>(-5), 7, static_cast<uint8_t>(-1), 9});
    Loaded got;
    ASSERT_EQ(Load(file, got), 8);
    const uint8_t want[2][4] = {{7, 7, 7, 7}, {7, 7, 9, 9}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(got.index(x, y), want[y][x]) << x << "," << y;
}

TEST_F(LbmLoader, CutAndMutatedFilesGiveTheLoadersCodes) {
    const std::vector<uint8_t> good = BuildLbm(Pattern(33, 21, 4), true);
    const std::vector<uint8_t> raw = BuildLbm(Pattern(33, 21, 4), false);
    for (const std::vector<uint8_t>* file : {&good, &raw}) {
        // Steps of 7 are odd, so the cuts fall on even and odd offsets, inside headers as well as
        // inside data. A cut of 0 gives the empty file.
        for (size_t cut = 0; cut < file->size(); cut += 7) {
            Loaded got;
            const std::vector<uint8_t> part(file->begin(), file->begin() + static_cast<long>(cut));
            const int r = Load(part, got);
            // Which code comes back depends on where the cut falls, so all are accepted; the line
            // below ties success to a delivered picture.
            EXPECT_TRUE(r == 8 || r == -1 || r == -2 || r == -3) << "cut at " << cut << ": " << r;
            EXPECT_EQ(r == 8, got.bits != nullptr);
        }
    }
    // The fixed start value makes all 400 rounds repeat exactly, so a reported round number can be
    // reproduced.
    uint32_t s = 77;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> m = good;
        for (int k = 0; k < 4; ++k) {
            s = s * 1103515245u + 12345u;
            // Place and value come from the upper bits, since the low bits of such a generator
            // repeat after short periods. Two of the four changes may hit the same byte.
            m[(s >> 8) % m.size()] = static_cast<uint8_t>(s >> 24);
        }
        Loaded got;
        const int r = Load(m, got);
        // Success is allowed here, because a changed byte may alter no more than a colour or a
        // pixel.
        EXPECT_TRUE(r == 8 || r == -1 || r == -2 || r == -3) << "round " << round << ": " << r;
    }
}

}  // namespace
}  // namespace ravendo
