// The metafile canvas: the file's frame (header, sizes, end record) and the
// records of each drawing call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/wmfcanvas.h"

namespace platform::gfx {
namespace {

// Reads two bytes, low byte first: 00 03 gives 0x0300. The casts to uint8_t matter because char
// may be signed, and a byte such as 0xE4 would otherwise fill the upper bits with ones.
uint16_t Word(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}
uint32_t Dword(const std::string& s, size_t at) { return Word(s, at) | (static_cast<uint32_t>(Word(s, at + 2)) << 16); }

// One record without its 6-byte head, which holds the size as a double word and the function as a
// word. Offsets into params therefore start at the first parameter.
struct Rec {
    uint16_t function;
    std::string params;
};

// Walks the records behind the header; fails the test on a bad frame.
std::vector<Rec> Records(const std::string& wmf) {
    std::vector<Rec> out;
    EXPECT_EQ(Word(wmf, 0), 1);
    EXPECT_EQ(Word(wmf, 2), 9);
    EXPECT_EQ(Word(wmf, 4), 0x0300);
    // The header gives the file size in 16-bit words, hence the factor of 2.
    EXPECT_EQ(Dword(wmf, 6) * 2, wmf.size());
    uint32_t maxWords = 0;
    size_t at = kWmfHeaderSize;
    while (at + 6 <= wmf.size()) {
        const uint32_t words = Dword(wmf, at);
        EXPECT_GE(words, 3u);
        // A record is at least its 3-word head. A size of 0 would never advance the loop, and one
        // beyond the end would read outside the string, so the walk stops at either.
        if (words < 3 || at + words * 2 > wmf.size()) break;
        maxWords = std::max(maxWords, words);
        out.push_back(Rec{Word(wmf, at + 4), wmf.substr(at + 6, words * 2 - 6)});
        at += words * 2;
        // Stopping at the end record leaves at short of the file size if anything follows it,
        // which the check after the loop reports.
        if (out.back().function == META_EOF) break;
    }
    EXPECT_EQ(at, wmf.size()) << "the end record closes the file";
    // The header also names the size of the largest record in words, counted here with the end
    // record included.
    EXPECT_EQ(Dword(wmf, 12), maxWords);
    return out;
}

std::vector<uint16_t> Functions(const std::vector<Rec>& recs) {
    std::vector<uint16_t> f;
    for (const Rec& r : recs) f.push_back(r.function);
    return f;
}

TEST(WmfCanvas, AnEmptyPictureHasItsFrameAndExtent) {
    WmfCanvas canvas(120, 45);
    const std::vector<Rec> recs = Records(canvas.Metafile());
    ASSERT_EQ(Functions(recs), (std::vector<uint16_t>{META_SETMAPMODE, META_SETWINDOWORG, META_SETWINDOWEXT, META_EOF}));
    EXPECT_EQ(Word(recs[0].params, 0), MM_ANISOTROPIC);
    EXPECT_EQ(Word(recs[2].params, 0), 45);  // y first
    EXPECT_EQ(Word(recs[2].params, 2), 120);
}

TEST(WmfCanvas, EachCallCreatesSelectsAndDeletesItsObject) {
    WmfCanvas canvas(100, 100);
    canvas.FillRect(RECT{1, 2, 11, 22}, RGB(1, 2, 3));
    canvas.SelectPen(Pen::Solid(RGB(9, 8, 7), 2));
    canvas.MoveTo(0, 0);
    canvas.LineTo(50, 60);
    canvas.InvertRect(RECT{0, 0, 5, 5});
    canvas.SetBkMode(TRANSPARENT);
    canvas.TextOut(3, 4, "ab");
    const std::vector<Rec> recs = Records(canvas.Metafile());
    // Each created object is deleted right after the drawing that uses it. Inverting needs no
    // brush, so its META_PATBLT stands alone. The background mode is written along with the text,
    // and a text colour appears although none was set.
    const std::vector<uint16_t> want = {
        META_SETMAPMODE, META_SETWINDOWORG, META_SETWINDOWEXT,
        META_CREATEBRUSHINDIRECT, META_SELECTOBJECT, META_PATBLT, META_DELETEOBJECT,
        META_CREATEPENINDIRECT, META_SELECTOBJECT, META_MOVETO, META_LINETO, META_DELETEOBJECT,
        META_PATBLT,
        META_CREATEFONTINDIRECT, META_SELECTOBJECT, META_SETTEXTALIGN, META_SETTEXTCOLOR, META_SETBKMODE,
        META_EXTTEXTOUT, META_DELETEOBJECT,
        META_EOF};
    ASSERT_EQ(Functions(recs), want);
    // Index 5 follows the three frame records and the creation and selection of the brush. The
    // rectangle 1,2,11,22 is stored as height 20 and width 10.
    const Rec& patblt = recs[5];
    EXPECT_EQ(Dword(patblt.params, 0), 0x00F00021u);
    EXPECT_EQ(Word(patblt.params, 4), 20);  // height, width, y, x
    EXPECT_EQ(Word(patblt.params, 6), 10);
    EXPECT_EQ(Word(patblt.params, 8), 2);
    EXPECT_EQ(Word(patblt.params, 10), 1);
    const Rec& text = recs[18];
    EXPECT_EQ(Word(text.params, 0), 4);
    EXPECT_EQ(Word(text.params, 2), 3);
    EXPECT_EQ(Word(text.params, 4), 2);
    // Four words precede the string: y, x, the length and the options.
    EXPECT_EQ(text.params.substr(8, 2), "ab");
    EXPECT_EQ(text.params.size(), 8u + 2 + 2 * 2);  // string and one advance per byte
}

TEST(WmfCanvas, ADibGoesInBottomUpWithItsColours) {
    Dib dib(3, 2, 8);
    dib.SetColor(0, RGB(255, 0, 0));
    dib.SetColor(1, RGB(0, 0, 255));
    dib.Row(0)[0] = 1;  // top left
    WmfCanvas canvas(3, 2);
    ASSERT_EQ(canvas.DrawDib(0, 0, dib), 2);
    const std::vector<Rec> recs = Records(canvas.Metafile());
    // Three frame records, the picture and the end record.
    ASSERT_EQ(recs.size(), 5u);
    const Rec& r = recs[3];
    ASSERT_EQ(r.function, META_STRETCHDIB);
    EXPECT_EQ(Dword(r.params, 0), SRCCOPY);
    EXPECT_EQ(Word(r.params, 6), 2);   // source height, width, y, x
    EXPECT_EQ(Word(r.params, 8), 3);
    EXPECT_EQ(Word(r.params, 10), 0);
    EXPECT_EQ(Word(r.params, 14), 2);  // destination height, width
    EXPECT_EQ(Word(r.params, 16), 3);
    // The bitmap header follows 22 bytes of parameters: 4 for the raster operation, 2 for the
    // colour usage and 8 each for source and destination.
    const size_t dibAt = 22;
    EXPECT_EQ(Dword(r.params, dibAt + 4), 3u);
    // The height is positive, which marks the rows as stored bottom-up.
    EXPECT_EQ(Dword(r.params, dibAt + 8), 2u);
    EXPECT_EQ(Dword(r.params, dibAt + 32), 256u);  // colours used
    // The pixels follow the 40-byte header and 256 colours of 4 bytes, so 1064 bytes after the
    // start of the bitmap. Two rows of 3 bytes, each padded to 4, end the record.
    const size_t bitsAt = dibAt + 40 + 256 * 4;
    ASSERT_EQ(r.params.size(), bitsAt + 2 * 4);
    EXPECT_EQ(r.params[bitsAt + 4], 1) << "the top row comes last";
}

}  // namespace
}  // namespace platform::gfx
