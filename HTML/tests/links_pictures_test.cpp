// Links and their hot areas, anchors and search-hit scrolling, image maps,
// pictures and the note marker.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "HTML/gif.h"
#include "HTML/links.h"
#include "HTML/mem.h"
#include "HTML/pictures.h"
#include "layout_fixture.h"

namespace {

using namespace html_test;
using platform::gfx::RECT;

// Height of one text line at size 14, the size also passed to TextWidth. Expected positions are
// built from measured metrics, so line n of plain text starts at 5 + n * Ys().
int Ys() { return LineHeight(14); }

// ---------------------------------------------------------------- a picture reader in memory

struct FakePictures {
    // Keyed by file name without directory, the value being width and height. A name missing here
    // plays an unreadable picture.
    std::map<std::string, std::pair<int, int>> sizes;
    // Counts successful calls that asked for the header alone. A failed open raises neither
    // counter.
    int sizeReads = 0;
    int bitReads = 0;
};
// The reader hook is a plain function pointer and can't carry state, so FakeReader reaches the
// running test's table through this. It is set only between SetUp and TearDown.
FakePictures* fake = nullptr;

// Stands in for the GIF loader. With a null ppBits it delivers just the header, which is how a
// picture is measured; otherwise it delivers pixels too. On failure *ppInfo stays null and *ppBits
// is untouched.
int FakeReader(const char* path, uint8_t** ppBits, uint8_t** ppInfo) {
    *ppInfo = nullptr;
    // Strips the directory, so a path such as "dir/bild.gif" is looked up as "bild.gif".
    std::string name = path;
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    auto it = fake->sizes.find(name);
    if (it == fake->sizes.end()) return html::kGifErrOpen;
    const int w = it->second.first, h = it->second.second;
    // Both blocks are handed over to the caller and outlive this call, so they come from the html
    // allocator rather than from new.
    auto* info = static_cast<uint8_t*>(html::malloc1(html::kBitmapInfoSize));
    std::memset(info, 0, html::kBitmapInfoSize);
    html::FillBitmapHeader(info, w, h, 8);
    if (ppBits != nullptr) {
        ++fake->bitReads;
        // Bitmap rows are padded to a multiple of four bytes: a width of 50 gives 53 / 4 * 4 = 52,
        // while 40 stays 40.
        const int stride = (w + 3) / 4 * 4;
        auto* bits = static_cast<uint8_t*>(html::malloc1(stride * h));
        std::memset(bits, 1, static_cast<size_t>(stride * h));
        // The palette follows the 40-byte header with four bytes per colour in the order blue,
        // green, red, reserved. Skipping colour 0 and two bytes of colour 1 gives offset 46.
        info[40 + 4 + 2] = 0xFF;  // colour 1 red
        *ppBits = bits;
    } else {
        ++fake->sizeReads;
    }
    *ppInfo = info;
    return 0;
}

// Routes picture loading to the in-memory reader for one test. Tests fill pictures.sizes before
// running a layout, since a name not yet entered fails to open.
class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &pictures;
        html::picture_reader = &FakeReader;
    }
    // The hook and the pointer are globals, so they must be put back: the fixture's table dies
    // with the test, and later tests expect the real loader.
    void TearDown() override {
        html::HTML_Init();  // frees the decoded pictures
        html::picture_reader = &html::LadeGif;
        fake = nullptr;
    }
    FakePictures pictures;
};

// ---------------------------------------------------------------- links

TEST(Links, LinkMakesAHotAreaAndIsDrawnInTheLinkColour) {
    PageLayout l("vor <A HREF=\"ziel.htm\">Link</A> nach");
    l.Run();
    ASSERT_EQ(html::hot_z, 1);
    const html::t_hot& h = html::hot[0];
    // The area starts right behind the four characters "vor " and covers the link text alone, not
    // the words around it.
    const int x1 = TextWidth("vor ", 14);
    EXPECT_EQ(h.x1, x1);
    EXPECT_EQ(h.y1, 5);
    EXPECT_EQ(h.x2, x1 + TextWidth("Link", 14));
    EXPECT_EQ(h.y2, 5 + Ys());
    EXPECT_STREQ(h.ref.data(), "ziel.htm");
    const RecordedOp* t = l.Find("Link");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->color, html::kDefaultLinkColor);
    EXPECT_EQ(t->font.lfUnderline, 1);
    EXPECT_EQ(l.Find(" nach")->color, 0u);
    EXPECT_EQ(l.Find(" nach")->font.lfUnderline, 0);

    struct Probe {
        int x, y, hit;
    };
    // The first two probes are the area's own corners and must hit, so all four edges belong to
    // it. The others lie one pixel outside on each side and must give -1.
    for (const Probe& p : {Probe{x1, 5, 0}, Probe{h.x2, h.y2, 0}, Probe{x1 - 1, 10, -1}, Probe{h.x2 + 1, 10, -1},
                           Probe{x1 + 3, 4, -1}, Probe{x1 + 3, h.y2 + 1, -1}})
        EXPECT_EQ(html::CheckHot(p.x, p.y), p.hit) << p.x << "," << p.y;
}

TEST(Links, LinkColourWithoutUnderline) {
    PageLayout l("<A HREF=x>Link</A>");
    // This special colour value does two things: the link is drawn in it, and the underline is
    // dropped. It is set in a global, so the default is restored at the end.
    html::link_color = html::kLinkColorNoUnderline;
    l.Run();
    EXPECT_EQ(l.Find("Link")->color, html::kLinkColorNoUnderline);
    EXPECT_EQ(l.Find("Link")->font.lfUnderline, 0);
    html::link_color = html::kDefaultLinkColor;
}

TEST(Links, LinkOverTwoLinesGivesTwoAreasWithTheSameRef) {
    // Just wide enough for "Ein langer" and two spare pixels, which forces "Verweis" onto the
    // second line.
    const int wrap = TextWidth("Ein langer", 14) + 2;
    PageLayout l("<A HREF=\"kap2.htm\">Ein langer Verweis</A>", Geometry{wrap, 600});
    l.Run();
    ASSERT_EQ(html::hot_z, 2);
    EXPECT_STREQ(html::hot[0].ref.data(), "kap2.htm");
    EXPECT_STREQ(html::hot[1].ref.data(), "kap2.htm");
    EXPECT_EQ(html::hot[0].y1, 5);
    EXPECT_EQ(html::hot[1].y1, 5 + Ys());
    EXPECT_EQ(html::hot[1].x1, 0);
    EXPECT_EQ(html::hot[1].x2, TextWidth("Verweis", 14));
    // The point lies two pixels inside the second line's area, so the result is that area's index,
    // 1, and not the index of the link.
    EXPECT_EQ(html::CheckHot(2, 5 + Ys() + 2), 1);
}

TEST(Links, CentredLinkAreaMovesWithItsLine) {
    const int width = 300;
    PageLayout l("<CENTER><A HREF=x>Mitte</A></CENTER>", Geometry{width, 600});
    l.Run();
    const int w = TextWidth("Mitte", 14);
    ASSERT_EQ(html::hot_z, 1);
    // The area must get the same shift as the text. A shift applied to the text alone would leave
    // the area at x = 0.
    EXPECT_EQ(html::hot[0].x1, (width - w) / 2);
    EXPECT_EQ(html::hot[0].x2, (width - w) / 2 + w);
    EXPECT_EQ(l.Find("Mitte")->rect.left, (width - w) / 2);
}

TEST(Links, LinksFarOutsideTheWindowMakeNoArea) {
    std::string page;
    for (int i = 0; i < 40; ++i) page += "Zeile<BR>";
    // Forty lines push the link below the window, which is 100 pixels high.
    PageLayout below(page + "<A HREF=x>unten</A>", Geometry{400, 100});
    below.Run();
    EXPECT_EQ(html::hot_z, 0);
    // The last value is the scroll position. At 300 the link in the first line lies above the
    // window.
    PageLayout above("<A HREF=x>oben</A>" + page, Geometry{400, 100, -1, 0, 5, 300});
    above.Run();
    EXPECT_EQ(html::hot_z, 0);
}

TEST(Links, AtMost240Areas) {
    std::string page;
    for (int i = 0; i < 300; ++i) page += "<A HREF=r" + std::to_string(i) + ">x</A> ";
    // The huge width keeps all 300 links on one visible line, so it is the table limit that stops
    // the count and not the window check.
    PageLayout l(page, Geometry{100000, 600});
    l.Run();
    EXPECT_EQ(html::hot_z, html::kHotMax);
}

TEST(Links, LongRefIsCutAt39Characters) {
    PageLayout l("<A HREF=" + std::string(60, 'r') + ">x</A>");
    l.Run();
    EXPECT_EQ(std::string(html::hot[0].ref.data()), std::string(39, 'r'));
}

// ---------------------------------------------------------------- anchors and hits

TEST(Anchors, AnchorInOtherCaseScrollsTheView) {
    std::string page;
    for (int i = 0; i < 50; ++i) page += "Zeile<BR>";
    page += "<A NAME=\"Kapitel2\">Ziel";
    PageLayout l(page, Geometry{400, 200});
    html::sprungziel = "kapitel2";
    l.Run();
    const int y = 5 + 50 * Ys();
    // The value 3 is left behind once the view has been scrolled to its target; the search-hit
    // test sees the same.
    EXPECT_EQ(html::bFundstelleAnzeigen1, 3);
    EXPECT_EQ(l.Record().yPos, y - 10);
    const RecordedOp* t = l.Find("Ziel");
    ASSERT_NE(t, nullptr);
    // Recorded rectangles are in window coordinates: y - yPos = y - (y - 10) = 10. The same run
    // therefore already draws at the new position.
    EXPECT_EQ(t->rect.top, 10);
    html::sprungziel = "";
}

TEST(Anchors, UnknownAnchorLeavesTheView) {
    // The view starts at 3 rather than 0, so an unwanted reset to the top would show as well.
    PageLayout l("<A NAME=a>x<BR>y", Geometry{400, 200, -1, 0, 5, 3});
    html::sprungziel = "b";
    l.Run();
    EXPECT_EQ(l.Record().yPos, 3);
    EXPECT_EQ(html::bFundstelleAnzeigen1, 0);
    // Mode 2 without any hit or anchor does not move the view either.
    PageLayout m("x<BR>y", Geometry{400, 200, -1, 0, 5, 3});
    html::bFundstelleAnzeigen1 = 2;
    m.Run();
    EXPECT_EQ(m.Record().yPos, 3);
    html::sprungziel = "";
    html::bFundstelleAnzeigen1 = 0;
}

// With 2 lines before it the hit is already inside the 200-pixel window, so the view stays and the
// mode remains 1. With 30 lines it lies below, so the view moves to 10 pixels above the hit and
// the mode becomes 3.
TEST(Anchors, SearchHitModeOneScrollsOnlyBelowTheWindow) {
    struct Case {
        int lines;  // lines before the hit
        bool scrolls;
    };
    const int height = 200;
    for (const Case& c : {Case{2, false}, Case{30, true}}) {
        std::string page;
        for (int i = 0; i < c.lines; ++i) page += "Zeile<BR>";
        page += "<@>Treffer</@>";
        PageLayout l(page, Geometry{400, height});
        // Set again in each round because a run that scrolls changes it.
        html::bFundstelleAnzeigen1 = 1;
        l.Run();
        const int y = 5 + c.lines * Ys();
        EXPECT_EQ(l.Record().yPos, c.scrolls ? y - 10 : 0) << c.lines;
        EXPECT_EQ(html::bFundstelleAnzeigen1, c.scrolls ? 3 : 1);
    }
    html::bFundstelleAnzeigen1 = 0;
}

// ---------------------------------------------------------------- pictures

TEST_F(Pictures, PictureTakesItsSizeAndTextGoesOnBelow) {
    pictures.sizes["bild.gif"] = {40, 30};
    PageLayout l("a<IMG SRC=\"bild.gif\">b<BR>c");
    l.Run();
    ASSERT_EQ(html::gif_nr, 1);
    const html::s_gifs& g = html::gifs[0];
    EXPECT_EQ(g.x, TextWidth("a", 14));
    EXPECT_EQ(g.y, 5);
    EXPECT_EQ(g.xs, 40);
    EXPECT_EQ(g.ys, 30);
    EXPECT_STREQ(g.filename.data(), "bild.gif");
    // "b" follows the picture on the line that ends at its bottom.
    EXPECT_EQ(l.Find("b")->rect.left, TextWidth("a", 14) + 40);
    // Text and picture share their bottom edge: the line ends at 5 + 30, so the text starts one
    // text height above that.
    EXPECT_EQ(l.Find("b")->rect.top, 5 + 30 - Ys());
    EXPECT_EQ(l.Find("c")->rect.top, 5 + 30);
    // This is the right edge of the picture; the "b" behind it is not counted.
    EXPECT_EQ(html::pre_xMax, TextWidth("a", 14) + 40);
    const auto blits = l.Canvas().Ops(OpKind::StretchDib);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].rect, (RECT{TextWidth("a", 14), 5, TextWidth("a", 14) + 40, 35}));
    // Measuring and decoding are separate reads, and one run needs one of each.
    EXPECT_EQ(pictures.sizeReads, 1);
    EXPECT_EQ(pictures.bitReads, 1);
}

// With VBG the picture doesn't raise the line: "b" stays at the top and "c" follows after one text
// height, although the picture reaches down to 35.
TEST_F(Pictures, VbgKeepsTheTextAtThePictureTop) {
    pictures.sizes["bild.gif"] = {40, 30};
    PageLayout l("<IMG SRC=bild.gif VBG>b<BR>c");
    l.Run();
    EXPECT_EQ(l.Find("b")->rect.top, 5);
    EXPECT_EQ(l.Find("c")->rect.top, 5 + Ys());
}

TEST_F(Pictures, CentredAndRightAlignedPictures) {
    pictures.sizes["bild.gif"] = {40, 30};
    PageLayout c("<CENTER><IMG SRC=bild.gif></CENTER>", Geometry{300, 600});
    c.Run();
    EXPECT_EQ(html::gifs[0].x, (300 - 40) / 2);
    // A new page starts the picture table afresh, so its picture is entry 0 again. Its left edge
    // is 300 - 40 = 260.
    PageLayout r("<P ALIGN=right><IMG SRC=bild.gif>", Geometry{300, 600});
    r.Run();
    EXPECT_EQ(html::gifs[0].x, 260);
}

// A picture that can't be opened still takes an entry, with height 0, so entry numbers keep
// matching the order of the pictures in the page. The text behind it starts at x = 0.
TEST_F(Pictures, UnreadablePictureTakesNoSpaceAndKeepsTheOrder) {
    pictures.sizes["b.gif"] = {10, 10};
    PageLayout l("<IMG SRC=fehlt.gif>x<IMG SRC=b.gif>");
    l.Run();
    EXPECT_EQ(html::gif_nr, 2);
    EXPECT_EQ(html::gifs[0].ys, 0);
    EXPECT_EQ(html::gifs[1].xs, 10);
    EXPECT_EQ(l.Find("x")->rect.left, 0);
    EXPECT_EQ(l.Canvas().Ops(OpKind::StretchDib).size(), 1u);
}

// The second run must find the existing entry and its pixels, so both read counters stay at 1.
TEST_F(Pictures, RepaintKeepsEntriesAndDecodedData) {
    pictures.sizes["bild.gif"] = {40, 30};
    PageLayout l("<IMG SRC=bild.gif>");
    l.Run();
    l.Run();
    EXPECT_EQ(pictures.sizeReads, 1);
    EXPECT_EQ(pictures.bitReads, 1);
    // A page with one picture keeps it decoded while out of view.
    l.Record().yPos = 500;
    l.Run();
    EXPECT_NE(html::gifs[0].lpBits, nullptr);
}

// Five pictures of 100 pixels are stacked in a window of 150. At first picture 4 starts near 405
// and isn't decoded. After scrolling to 400, picture 0 is out of view and loses its pixels and
// header, with both pointers null, while picture 4 is loaded.
TEST_F(Pictures, PagesWithMoreThanFourPicturesFreeThoseOutOfView) {
    std::string page;
    for (int i = 0; i < 5; ++i) {
        pictures.sizes["p" + std::to_string(i) + ".gif"] = {50, 100};
        page += "<IMG SRC=p" + std::to_string(i) + ".gif><BR>";
    }
    PageLayout l(page, Geometry{400, 150});
    l.Run();
    EXPECT_NE(html::gifs[0].lpBits, nullptr);
    EXPECT_EQ(html::gifs[4].lpBits, nullptr);
    l.Record().yPos = 400;
    l.Run();
    EXPECT_EQ(html::gifs[0].lpBits, nullptr);
    EXPECT_EQ(html::gifs[0].bmi, nullptr);
    EXPECT_NE(html::gifs[4].lpBits, nullptr);
}

TEST_F(Pictures, AtMostFiftyPictures) {
    pictures.sizes["b.gif"] = {2, 2};
    std::string page;
    for (int i = 0; i < 60; ++i) page += "<IMG SRC=b.gif VBG>";
    PageLayout l(page, Geometry{1000, 600});
    l.Run();
    EXPECT_EQ(html::gif_nr, 50);
    // The ten pictures beyond the limit are not even measured.
    EXPECT_EQ(pictures.sizeReads, 50);
}

// Print mode 2 doubles the size, 40 x 30 becoming 80 x 60. The first picture ends at 65, so the
// second starts no higher than that and would pass the band's end at 100.
TEST_F(Pictures, PrintModeScalesAndDrawsOnlyWholePictures) {
    pictures.sizes["bild.gif"] = {40, 30};
    PageLayout l("<IMG SRC=bild.gif><BR><BR><IMG SRC=bild.gif>", Geometry{400, 100});
    html::print_mode = 2;
    html::HTML_Init();
    l.Run();
    html::print_mode = 0;
    EXPECT_EQ(html::gifs[0].xs, 80);
    EXPECT_EQ(html::gifs[0].ys, 60);
    // The second picture crosses the bottom of the band: not drawn, and last_offy is the first one's.
    EXPECT_EQ(l.Canvas().Ops(OpKind::StretchDib).size(), 1u);
    EXPECT_GE(html::last_offy, 5 + 60);
}

// COORDS count from the picture's top left corner, so 1,2 becomes x0 + 1 and 5 + 2 in the window.
TEST_F(Pictures, ImageMapAreasAreOffsetByThePicture) {
    pictures.sizes["karte.gif"] = {100, 50};
    PageLayout l("xy<IMG SRC=karte.gif USEMAP=#m><AREA COORDS=\"1,2,30,40\" HREF=\"a.htm\"><AREA HREF=b.htm>"
                 "<AREA COORDS=5,5,6,6>");
    l.Run();
    ASSERT_EQ(html::hot_z, 3);
    const int x0 = TextWidth("xy", 14);
    EXPECT_EQ(html::hot[0].x1, x0 + 1);
    EXPECT_EQ(html::hot[0].y1, 5 + 2);
    EXPECT_EQ(html::hot[0].x2, x0 + 30);
    EXPECT_EQ(html::hot[0].y2, 5 + 40);
    EXPECT_STREQ(html::hot[0].ref.data(), "a.htm");
    // Without COORDS the area takes a slot but contains no point; without HREF its ref is empty.
    EXPECT_STREQ(html::hot[1].ref.data(), "b.htm");
    // An area filled with zeros would contain this point, since the edges count as inside.
    EXPECT_EQ(html::CheckHot(0, 0), -1);
    EXPECT_STREQ(html::hot[2].ref.data(), "");
    EXPECT_EQ(html::CheckHot(x0 + 10, 5 + 10), 0);
}

// A source starting with * draws a 32 x 32 marker and takes no picture entry. Unlike text behind a
// picture, "b" starts at the marker's bottom, 5 + 32. When printing, the marker neither draws nor
// lowers the text.
TEST(NoteMarker, DarkBoxWithoutBitmapAndNothingWhenPrinting) {
    PageLayout l("a<IMG SRC=\"*notiz\">b");
    l.Run();
    const auto fills = l.Canvas().Ops(OpKind::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    const int x = TextWidth("a", 14);
    EXPECT_EQ(fills[0].rect, (RECT{x, 5, x + 32, 37}));
    EXPECT_EQ(fills[0].color, 0x404040u);
    EXPECT_EQ(l.Find("b")->rect.left, x + 32);
    EXPECT_EQ(l.Find("b")->rect.top, 5 + 32);
    EXPECT_EQ(html::gif_nr, 0);

    PageLayout p("a<IMG SRC=*>b");
    html::print_mode = 1;
    p.Run();
    html::print_mode = 0;
    EXPECT_TRUE(p.Canvas().Ops(OpKind::FillRect).empty());
    EXPECT_EQ(p.Find("b")->rect.top, 5);
}

TEST(NoteMarker, HostBitmapIsDrawn) {
    platform::gfx::Dib dib(32, 32, 8);
    html::anmerk_bitmap = &dib;
    // The bitmap is local to this test, so the global pointer to it is cleared right after the
    // run.
    PageLayout l("<IMG SRC=*>");
    l.Run();
    html::anmerk_bitmap = nullptr;
    const auto blits = l.Canvas().Ops(OpKind::StretchDib);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].rect, (RECT{0, 5, 32, 37}));
}

TEST(PicturesOnDisk, GifFileIsMeasuredAndDrawn) {
    // A 3 x 2 GIF with a two-colour global table (all pixels colour 1).
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0x80, 0, 0,  // screen, global table of 2
                                 0, 0, 0, 255, 0, 0,                                  // black, red
                                 ',', 0, 0, 0, 0, 3, 0, 2, 0, 0,                      // image 3 x 2
                                 2, 2, 0x8C, 0x5F, 0, ';'};  // codes clear, 1, 6, 7, end
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("htmlcore_pic_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "rot.gif";
    {
        // The inner block closes the stream, so the bytes are on disk before the layout opens the
        // file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(gif), sizeof gif);
    }
    PageLayout l("<IMG SRC=\"" + file.string() + "\">");
    // The name must fit the 39 characters the entry keeps.
    if (file.string().size() > 39) GTEST_SKIP() << "temporary path too long";
    l.Run();
    EXPECT_EQ(html::gifs[0].xs, 3);
    EXPECT_EQ(html::gifs[0].ys, 2);
    const auto blits = l.Canvas().Ops(OpKind::StretchDib);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].dibWidth, 3);
    html::HTML_Init();
    std::filesystem::remove_all(dir);
}

}  // namespace

// ---------------------------------------------------------------- pictures in their slot of the line

namespace {

// No text of the picture's lines is drawn over the picture.
void ExpectNoTextOver(const PageLayout& l, const html::s_gifs& g, const char* what) {
    // Two ranges overlap when each starts before the other ends. The comparisons are strict, so
    // text that ends exactly at the picture's left edge is allowed.
    for (const RecordedOp& op : l.Texts()) {
        const bool acrossY = op.rect.top < g.y + g.ys && g.y < op.rect.bottom;
        const bool acrossX = op.rect.left < g.x + g.xs && g.x < op.rect.right;
        EXPECT_FALSE(acrossY && acrossX) << what << ": \"" << op.text << "\" at " << op.rect.left << ".."
                                         << op.rect.right << " over the picture at " << g.x << ".." << g.x + g.xs;
    }
}

}  // namespace

TEST_F(Pictures, PicturesMoveWithTheAlignmentOfTheirLine) {
    pictures.sizes["a.gif"] = {40, 30};
    const int width = 640;
    struct Case {
        const char* name;
        std::string page;
        const char* before;  // text before the picture on its line, or ""
        const char* after;   // text behind it
        int align;           // 0 left, 1 centre, 2 right
    };
    const Case cases[] = {
        {"left", "Text vor dem Bild <IMG SRC=a.gif> und Text danach", "Text vor dem Bild ", " und Text danach", 0},
        {"centred paragraph", "<P ALIGN=center><IMG SRC=a.gif> Bildunterschrift</P>", "", " Bildunterschrift", 1},
        {"centre", "<CENTER>Text vor dem Bild <IMG SRC=a.gif> und Text danach</CENTER>", "Text vor dem Bild ",
         " und Text danach", 1},
        {"right", "<P ALIGN=right>Text vor dem Bild <IMG SRC=a.gif> und Text danach", "Text vor dem Bild ",
         " und Text danach", 2},
    };
    for (const Case& c : cases) {
        PageLayout l(c.page, Geometry{width, 600});
        l.Run();
        ASSERT_EQ(html::gif_nr, 1) << c.name;
        const html::s_gifs& g = html::gifs[0];
        const int before = TextWidth(c.before, 14);
        // Alignment works on the whole line, text before, picture and text behind together. For
        // the centred caption nothing stands before the picture, so its x is the shift itself,
        // (640 - line) / 2.
        const int line = before + 40 + TextWidth(c.after, 14);
        const int shift = c.align == 1 ? (width - line) / 2 : c.align == 2 ? width - line : 0;
        EXPECT_EQ(g.x, shift + before) << c.name;
        ExpectNoTextOver(l, g, c.name);
        // at(0) throws if no picture was drawn, where [0] would read past the end.
        EXPECT_EQ(l.Canvas().Ops(OpKind::StretchDib).at(0).rect.left, g.x) << c.name;
    }
}

TEST_F(Pictures, TheAreaOfALinkedPictureMovesWithIt) {
    pictures.sizes["a.gif"] = {40, 30};
    for (const char* page : {"<CENTER><A HREF=ziel.htm><IMG SRC=a.gif></A></CENTER>",
                             "<P ALIGN=right><A HREF=ziel.htm><IMG SRC=a.gif></A>",
                             "<CENTER>vor <A HREF=ziel.htm><IMG SRC=a.gif></A> nach</CENTER>"}) {
        PageLayout l(page, Geometry{400, 600});
        l.Run();
        const html::s_gifs& g = html::gifs[0];
        // Makes sure the alignment really moved the picture, here to 180 when centred alone and
        // 360 when right-aligned; otherwise the misses checked below would prove little.
        EXPECT_GT(g.x, 100) << page;
        EXPECT_EQ(html::CheckHot(g.x + 20, g.y + 15), 0) << page;
        // The last pixel column of the 40-pixel picture must still belong to the link.
        EXPECT_EQ(html::CheckHot(g.x + 39, g.y + 15), 0) << page;
        EXPECT_EQ(html::CheckHot(g.x - 30, g.y + 15), -1) << page << ": the area left where the picture was";
        // Before alignment a picture alone on its line would stand at x = 0, so an area that
        // failed to move would be hit here.
        EXPECT_EQ(html::CheckHot(5, g.y + 15), -1) << page;
    }
}

TEST_F(Pictures, APictureLowerThanTheLineLeavesItsHeight) {
    pictures.sizes["klein.gif"] = {8, 6};
    // The literal is split after \xE4 because a hex escape takes in all hex digits that follow,
    // and the "c" would become part of it.
    PageLayout l("Text <IMG SRC=klein.gif> weiter<BR>n\xE4" "chste Zeile<BR>dritte", Geometry{400, 600});
    l.Run();
    const RecordedOp* first = l.Find("Text ");
    ASSERT_NE(first, nullptr);
    const RecordedOp* behind = l.Find(" weiter");
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(behind->rect.top, first->rect.top) << "the rest of the line stays on it";
    // The next line starts one full text height down, not 6 pixels, the height of the picture.
    EXPECT_EQ(l.Find("n\xE4" "chste Zeile")->rect.top, first->rect.top + Ys());
    EXPECT_EQ(l.Find("dritte")->rect.top, first->rect.top + 2 * Ys());
}

// The text before the picture stays at the top of the line, while the text behind it ends at the
// picture's bottom. The next line starts 50 pixels down.
TEST_F(Pictures, APictureTallerThanTheLineMakesItTaller) {
    pictures.sizes["hoch.gif"] = {10, 50};
    PageLayout l("a<IMG SRC=hoch.gif>b<BR>c", Geometry{400, 600});
    l.Run();
    const int top = l.Find("a")->rect.top;
    EXPECT_EQ(l.Find("b")->rect.top, top + 50 - Ys());
    EXPECT_EQ(l.Find("c")->rect.top, top + 50);
}
