// Pictures: PCX slots against netpbm's decoder, the reader's error codes,
// broken files, picture names, the button sheet's colours and the palette
// of 256-colour engines.
#include <gtest/gtest.h>

#include "harness.h"
#include "pcxfiles.h"
#include "VEXO6/scripttext.h"

namespace vexo6::testing {
namespace {

// Gives 0xRRGGBB, the form SlotPixel returns: Rgb{200, 0, 0} becomes 0xC80000.
uint32_t Pack(Rgb c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

// Reads a slot's pixel as a 32-bit word and drops the top byte, so the result compares with Pack.
// A slot without an image gives 0xDEAD, a colour none of these tests expects.
uint32_t SlotPixel(Engine& e, int slot, int x, int y) {
    const QImage* image = e.PictureSlot(slot);
    return image ? reinterpret_cast<const uint32_t*>(image->constScanLine(y))[x] & 0xFFFFFFu : 0xDEADu;
}

// The parameter chooses the encoder's mode: true asks ppmtopcx for 24 bits.
class NetpbmPictures : public ::testing::TestWithParam<bool> {};

TEST_P(NetpbmPictures, SlotPixelsEqualPcxtoppm) {
    // Without the tools there is nothing to compare with, so the test is skipped and does not
    // fail.
    if (!HaveTool("ppmtopcx") || !HaveTool("pcxtoppm")) GTEST_SKIP() << "netpbm is missing";
    const bool trueColour = GetParam();
    Harness h;
    const std::string ppm = h.cd.Folder() + "in.ppm";
    // 8-bit: 200 colours; 24-bit: a gradient; odd width to have padded lines
    WritePpm(ppm, 101, 60, [&](int x, int y) {
        if (trueColour) return Rgb{uint8_t(x * 2), uint8_t(y * 4), uint8_t((x * y) & 0xFF)};
        return Rgb{uint8_t((x % 10) * 25), uint8_t((y % 20) * 12), uint8_t(((x / 10) * 20) & 0xFF)};
    });
    const std::string pcx = h.cd.Folder() + "bild.pcx";
    ASSERT_TRUE(RunTool("ppmtopcx " + std::string(trueColour ? "-24bit " : "") + ppm + " > " + pcx));
    // The expected colours come from the PCX file itself and not from in.ppm, so both decoders are
    // judged on the same bytes.
    ASSERT_TRUE(RunTool("pcxtoppm " + pcx + " > " + h.cd.Folder() + "out.ppm"));
    Ppm expected;
    ASSERT_TRUE(ReadPpm(h.cd.Folder() + "out.ppm", &expected));
    // CLEAR goes first to give the slot a known white ground, which the checks outside the picture
    // rely on.
    h.Run("|CLEAR:1|\r\n|LOAD:bild.pcx,1|");
    // The streamed front() is evaluated just when the check fails, so it is not called on an empty
    // list.
    ASSERT_TRUE(h.host.errors.empty()) << h.host.errors.front();
    int compared = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x, ++compared)
            ASSERT_EQ(SlotPixel(h.E(), 1, x, y), Pack(expected.At(x, y))) << x << "," << y;
    // Guards against an empty decoded picture, with which the loops would compare nothing and
    // pass. The next check looks at x = 101, the column right after the picture, where a pad byte
    // of the line would show.
    EXPECT_EQ(compared, 101 * 60);
    // the rest of the slot keeps what it had (white from CLEAR)
    EXPECT_EQ(SlotPixel(h.E(), 1, 101, 0), 0xFFFFFFu);
    EXPECT_EQ(SlotPixel(h.E(), 1, 0, 60), 0xFFFFFFu);
}

// The returned text becomes part of the test's name, so it has to be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Kinds, NetpbmPictures, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TrueColour" : "Palette"; });

// A slot is a bitmap: its memory with its description (the colours of its
// 8-bit indices on a 256-colour engine, before and after the palette merge,
// or 32-bit pixels) written as a bitmap file and decoded by netpbm's
// bmptopnm shows the picture pcxtoppm decodes.
TEST(NetpbmBitmaps, SlotsAsBitmapsEqualPcxtoppm) {
    if (!HaveTool("ppmtopcx") || !HaveTool("pcxtoppm") || !HaveTool("bmptopnm")) GTEST_SKIP() << "netpbm is missing";
    struct Case {
        const char* name;
        int displayBits;
        const char* mask;
    };
    // The first two cases differ in the WIND command alone, which uses the slot and so brings in
    // the palette merge.
    const Case cases[] = {
        {"256 colours, as loaded", 8, "|LOAD:bild.pcx,1|"},
        {"256 colours, merged palette", 8, "|LOAD:bild.pcx,1|\r\n|WIND:1,0,0,0,0,10,10,0,0|"},
        {"true colour", 32, "|LOAD:bild.pcx,1|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int bits = c.displayBits;
        Harness h({320, 200, [bits](TestHost& host) { host.displayBits = bits; }, {}});
        const std::string dir = h.cd.Folder();
        // 128 colours: an 8-bit PCX
        WritePpm(dir + "in.ppm", 83, 41, [](int x, int y) {
            // Eight reds, four greens and four blues make the 128 colours, few enough for a
            // palette of 256.
            return Rgb{uint8_t((x % 8) * 32), uint8_t((y % 4) * 64), uint8_t(((x / 8) % 4) * 60 + 10)};
        });
        ASSERT_TRUE(RunTool("ppmtopcx " + dir + "in.ppm > " + dir + "bild.pcx"));
        ASSERT_TRUE(RunTool("pcxtoppm " + dir + "bild.pcx > " + dir + "pcx.ppm"));
        h.Run(c.mask, 3);
        ASSERT_TRUE(h.host.errors.empty()) << h.host.errors.front();
        const QImage* slot = h.E().PictureSlot(1);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(h.E().Depth(), bits);
        std::vector<Rgb> colours;
        // WriteBmp uses these colours at 8 bits and ignores them at 32.
        for (const auto& q : h.E().SlotColours(1)) colours.push_back(Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue});
        // The slot is read as one 32-bit word per pixel at both depths; at 8 bits WriteBmp keeps
        // the low byte, which is the palette index.
        WriteBmp(dir + "slot.bmp", slot->width(), slot->height(), bits == 8 ? 8 : 32, colours,
                 [slot](int x, int y) { return reinterpret_cast<const uint32_t*>(slot->constScanLine(y))[x]; });
        ASSERT_TRUE(RunTool("bmptopnm " + dir + "slot.bmp > " + dir + "bmp.ppm"));
        Ppm fromPcx, fromBmp;
        ASSERT_TRUE(ReadPpm(dir + "pcx.ppm", &fromPcx));
        ASSERT_TRUE(ReadPpm(dir + "bmp.ppm", &fromBmp));
        // The bitmap holds the whole slot while the picture covers 83 x 41 of it, so the loops
        // below run over the picture's size.
        ASSERT_EQ(fromBmp.width, 320);
        for (int y = 0; y < fromPcx.height; ++y)
            for (int x = 0; x < fromPcx.width; ++x)
                ASSERT_EQ(Pack(fromBmp.At(x, y)), Pack(fromPcx.At(x, y))) << x << "," << y;
    }
}

TEST(Pictures, TrueColourPicturesClearTheLowestRowsOfTheSlot) {
    PcxSpec s;
    s.planes = 3;
    s.width = 640;
    s.height = 480;
    // Not black, so that a cleared pixel can be told from a loaded one; packed it is 0x0A141E.
    s.colour = [](int, int) { return Rgb{10, 20, 30}; };
    Harness h({640, 480, nullptr, {{"voll.pcx", MakePcx(s)}}});
    h.Run("|LOAD:voll.pcx,2|");
    // 2048 pixels from the bottom-left: three rows and 128 of the fourth
    EXPECT_EQ(SlotPixel(h.E(), 2, 639, 475), 0x0A141Eu);
    // 2048 - 3 * 640 = 128, so x = 0 to 127 are cleared in row 476 and x = 128 is the first to
    // keep its colour. The checks sit on both sides of that edge.
    EXPECT_EQ(SlotPixel(h.E(), 2, 0, 476), 0u);
    EXPECT_EQ(SlotPixel(h.E(), 2, 127, 476), 0u);
    EXPECT_EQ(SlotPixel(h.E(), 2, 128, 476), 0x0A141Eu);
    EXPECT_EQ(SlotPixel(h.E(), 2, 639, 479), 0u);
}

// One way to break a picture: change is applied to a default PcxSpec, so each case differs from a
// good file just in what it sets. errors is the full list expected, in order.
struct BadPcx {
    const char* name;
    std::function<void(PcxSpec&)> change;
    std::vector<std::string> errors;
};

class BrokenPictures : public ::testing::TestWithParam<BadPcx> {};

TEST_P(BrokenPictures, ReportTheReaderCodeAndKeepTheSlot) {
    PcxSpec s;
    GetParam().change(s);
    Harness h({640, 480, nullptr, {{"bad.pcx", MakePcx(s)}}});
    // The LOAD stands in the second line of the mask, which is the line number the expected
    // messages name.
    h.Run("|CLEAR:1|\r\n|LOAD:bad.pcx,1|");
    EXPECT_EQ(h.host.errors, GetParam().errors);
    // The default spec has an empty palette and would load as black, so white shows that the slot
    // was not touched.
    EXPECT_EQ(SlotPixel(h.E(), 1, 0, 0), 0xFFFFFFu);
}

// Each entry spoils one header field and expects two messages: the reader's code first, then the
// command's own text with the file name.
const BadPcx kBroken[] = {
    {"Manufacturer", [](PcxSpec& s) { s.manufacturer = 11; },
     {"LadePcxBild-Fehler 1", "bad.pcx kann nicht geladen werden (BACK/LOAD-Befehl) [Zeile: 2]"}},
    {"Version3", [](PcxSpec& s) { s.version = 3; },
     {"LadePcxBild-Fehler 2", "bad.pcx kann nicht geladen werden (BACK/LOAD-Befehl) [Zeile: 2]"}},
    {"NotRunLength", [](PcxSpec& s) { s.encoding = 0; },
     {"LadePcxBild-Fehler 3", "bad.pcx kann nicht geladen werden (BACK/LOAD-Befehl) [Zeile: 2]"}},
    {"FourBits", [](PcxSpec& s) { s.bits = 4; },
     {"LadePcxBild-Fehler 4", "bad.pcx kann nicht geladen werden (BACK/LOAD-Befehl) [Zeile: 2]"}},
};

// The name is used as the test's suffix, so a new entry needs a unique one without spaces.
INSTANTIATE_TEST_SUITE_P(Codes, BrokenPictures, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pictures, HostileSizesAreClippedToTheSlot) {
    // wider and taller than the window, a header that claims more rows than the
    // file holds, and a file cut inside its first lines
    PcxSpec wide;
    wide.width = 900;
    wide.height = 700;
    wide.palette = RampPalette();
    PcxSpec claims;
    claims.width = 50;
    claims.height = 10;
    // The file holds 10 rows of 50 pixels, so a reader that trusted the header would run past the
    // data.
    claims.headerHeight = 30000;
    claims.headerWidth = 60000;
    claims.palette = RampPalette();
    // After the 128 header bytes 172 are left. The first values are 0, 1, 2 and so on, one byte
    // each, so the data ends at x = 171 of a line of 900, and the palette is gone too.
    std::string cut = MakePcx(wide).substr(0, 300);
    Harness h({640, 480, nullptr, {{"wide.pcx", MakePcx(wide)}, {"claims.pcx", MakePcx(claims)}, {"cut.pcx", cut}}});
    h.Run("|LOAD:wide.pcx,1|\r\n|LOAD:claims.pcx,2|\r\n|LOAD:cut.pcx,4|\r\n|BLIT:1,8,0,0,0,0,640,480|", 4);
    EXPECT_TRUE(h.host.errors.empty()) << h.host.errors.front();
    const auto ramp = RampPalette();
    // (639 + 479) & 0xFF = 1118 - 1024 = 94, and entry 94 of the ramp is (94, 161, 26). The last
    // pixel of the slot is checked because it would be the first to go wrong if rows or columns
    // were clipped badly.
    EXPECT_EQ(SlotPixel(h.E(), 1, 639, 479), Pack(ramp[(639 + 479) & 0xFF]));
    EXPECT_EQ(h.Pixel(639, 479), Pack(ramp[(639 + 479) & 0xFF]));
}

// A picture file is read by its size: a small file costs its own bytes
// (not the 64 MiB a picture may have), a larger one is cut at the limit.
TEST(Pictures, PictureFilesAreReadByTheirSize) {
    ScratchFolder folder;
    const std::string small = MakePcx(PcxSpec{});
    // Well above the 64 KiB that the capacity check grants any file, so the bound of twice the
    // size is what counts here.
    const std::string big(300000, 'x');
    folder.Write("klein.pcx", small);
    folder.Write("leer.pcx", "");
    folder.Write("gross.pcx", big);
    // A limit below the file's size gives the first bytes and still succeeds; an empty file
    // succeeds with an empty result.
    const struct { const char* name; size_t max; std::string expected; } cases[] = {
        {"klein.pcx", 64u << 20, small},
        {"leer.pcx", 64u << 20, ""},
        {"gross.pcx", 64u << 20, big},
        {"gross.pcx", 1000, big.substr(0, 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new string for each case, so that its capacity comes from this read and not from a
        // larger one before.
        std::string got;
        ASSERT_TRUE(ReadFileIn(folder.Folder(), c.name, c.max, &got));
        EXPECT_EQ(got, c.expected);
        EXPECT_LE(got.capacity(), std::max<size_t>(2 * c.expected.size(), 64 * 1024));
    }
    std::string none;
    // A missing file returns false, which tells it apart from an empty one.
    EXPECT_FALSE(ReadFileIn(folder.Folder(), "fehlt.pcx", 100, &none));
}

TEST(Pictures, PictureNamesAndAlternatives) {
    PcxSpec red;
    red.palette = {Rgb{}, Rgb{255, 0, 0}};
    red.index = [](int, int) { return 1; };
    // Copies the index function too, so the two pictures differ in the colour of entry 1 alone.
    PcxSpec green = red;
    green.palette = {Rgb{}, Rgb{0, 255, 0}};
    Harness h({640, 480, nullptr, {{"qdpictitel.lbm", MakePcx(red)}, {"a.pcx", MakePcx(green)}, {"b.pcx", MakePcx(red)}}});
    // "titel" is found as qdpictitel.lbm, so a short name gets a prefix and an ending. Of the two
    // names around the slash this true-colour engine takes the first, the green a.pcx.
    h.Run("|BACK:titel|\r\n|LOAD:a.pcx/b.pcx,1|", 2);
    EXPECT_TRUE(h.host.errors.empty());
    EXPECT_EQ(SlotPixel(h.E(), 0, 0, 0), 0xFF0000u);
    EXPECT_EQ(SlotPixel(h.E(), 1, 0, 0), 0x00FF00u);
}

TEST(Pictures, AlternativeAfterTheBarOnA256ColourEngine) {
    PcxSpec red;
    red.palette = {Rgb{}, Rgb{255, 0, 0}};
    red.index = [](int, int) { return 1; };
    PcxSpec green = red;
    green.palette = {Rgb{}, Rgb{0, 255, 0}};
    // Switching off DIB sections is what brings the engine to 8 bits here; the check below makes
    // sure of it before the choice of file is tested.
    Harness h({640, 480, [](TestHost& host) { host.dibSections = false; },
               {{"a.pcx", MakePcx(green)}, {"b.pcx", MakePcx(red)}}});
    ASSERT_EQ(h.E().Depth(), 8);
    h.Run("|LOAD:a.pcx/b.pcx,1|\r\n|BILD:0|", 2);
    // The same command as on a true-colour engine now takes the name after the slash. The colour
    // is read from the screen, since a slot at this depth holds indices.
    EXPECT_EQ(h.Pixel(0, 0), 0xFF0000u);
}

TEST(Pictures, MissingFileAndBadSlot) {
    Harness h;
    h.Run("|BACK:fehlt.pcx|\r\n|LOAD:x.pcx,9|\r\n|WIND:9,0,0,0,0,10,10,0|", 3);
    // The missing file gives two messages, the bad slot numbers one each. x.pcx is missing too,
    // yet it adds no load error, so the slot number is refused first. \xFC is the single byte for
    // the u umlaut, and the letter after it ends the escape because it is no hex digit.
    EXPECT_EQ(h.host.errors, (std::vector<std::string>{
                                 "LadePcxBild-Fehler 1",
                                 "fehlt.pcx kann nicht geladen werden (BACK/LOAD-Befehl) [Zeile: 2]",
                                 "Ung\xFCltige Backmem-Nummer f\xFCr BACK-Befehl [Zeile: 3]",
                                 "Ung\xFCltige Backmem-Nummer f\xFCr WIND-Befehl [Zeile: 3]"}));
}

// A picture of one colour (index 1 everywhere).
PcxSpec OneColour(Rgb colour) {
    PcxSpec spec;
    spec.palette = {Rgb{}, colour};
    // Index 1 and not 0, so that a slot filled with zeros shows black and cannot pass for the
    // picture.
    spec.index = [](int, int) { return 1; };
    return spec;
}

TEST(Pictures, PicturesFolderAndUpdateAndEditionFolders) {
    ScratchFolder update;
    const PcxSpec one = OneColour(Rgb{1, 2, 3});
    const PcxSpec two = OneColour(Rgb{4, 5, 6});
    update.Write("bilder/u.pcx", MakePcx(two));
    update.Write("pics1024/n.pcx", MakePcx(two));
    Harness h({640, 480,
               [&](TestHost& host) {
                   // A relative folder, looked for under the update folder as well as on the CD.
                   host.settings["Optionen/PicPfad"] = "bilder";
                   host.update = update.Folder();
                   host.iniName = "NY_CD.INI";
               },
               {{"bilder/u.pcx", MakePcx(one)}, {"bilder/c.pcx", MakePcx(one)}}});
    h.Run("|LOAD:u.pcx,1|\r\n|LOAD:c.pcx,2|\r\n|LOAD:n.pcx,4|", 3);
    EXPECT_TRUE(h.host.errors.empty()) << h.host.errors.front();
    // u.pcx exists in both places and the update's colour wins; c.pcx exists on the CD alone and
    // is still found. n.pcx lies just in the update's pics1024 folder, so slot 4 shows that this
    // folder is searched too.
    EXPECT_EQ(SlotPixel(h.E(), 1, 0, 0), 0x040506u);
    EXPECT_EQ(SlotPixel(h.E(), 2, 0, 0), 0x010203u);
    EXPECT_EQ(SlotPixel(h.E(), 4, 0, 0), 0x040506u);
}

TEST(Pictures, AnotherUpdateFolderCountsOnceTheSettingsAreReadAgain) {
    ScratchFolder first, second;
    first.Write("bilder/u.pcx", MakePcx(OneColour(Rgb{1, 2, 3})));
    second.Write("bilder/u.pcx", MakePcx(OneColour(Rgb{4, 5, 6})));
    Harness h({640, 480,
               [&](TestHost& host) {
                   host.settings["Optionen/PicPfad"] = "bilder";
                   host.update = first.Folder();
               },
               {}});
    h.Run("|LOAD:u.pcx,1|");
    EXPECT_EQ(SlotPixel(h.E(), 1, 0, 0), 0x010203u);
    h.host.update = second.Folder();
    // Has to come after the folder is changed and before the next LOAD, because this call makes
    // the engine take up the new folder.
    h.E().EinstellungenLesen();
    // Loads the same name into another slot, so the first picture cannot be mistaken for the
    // second.
    h.Run("|LOAD:u.pcx,2|");
    EXPECT_TRUE(h.host.errors.empty()) << h.host.errors.front();
    EXPECT_EQ(SlotPixel(h.E(), 2, 0, 0), 0x040506u);
}

TEST(Pictures, ButtonSheetColoursAreTheTextColours) {
    PcxSpec sheet;
    sheet.palette = RampPalette();
    Harness h({640, 480, nullptr, {{"qdpic999.pcx", MakePcx(sheet)}}});
    // No mask has run yet: the sheet is loaded while the engine starts, so its errors would be
    // found here.
    EXPECT_TRUE(h.startupErrors.empty());
    // Entry 7 of the ramp is (7, 255 - 7, 21), so red and green show that the sheet's own palette
    // was taken over.
    EXPECT_EQ(h.E().TextColourTable()[7].rgbRed, 7);
    EXPECT_EQ(h.E().TextColourTable()[7].rgbGreen, 248);
}

TEST(Pictures, ClearFillsWhite) {
    Harness h;
    h.Run("|CLEAR:5|\r\n|CLEAR:9|");
    EXPECT_EQ(SlotPixel(h.E(), 5, 3, 3), 0xFFFFFFu);
    EXPECT_EQ(h.host.errors, (std::vector<std::string>{"Ung\xFCltige Nummer 9 f\xFCr CLEAR [Zeile: 2]"}));
}

// ---------------------------------------------------------------- the 256-colour paths

Options PaletteDisplay(std::map<std::string, std::string> files, bool noSheetColours = false) {
    // An engine on an 8-bit display. The flag is captured by value because the setup function runs
    // after this one has returned.
    return Options{320, 200,
                   [noSheetColours](TestHost& host) {
                       host.displayBits = 8;
                       if (noSheetColours) host.settings["Optionen/NO_QDPIC999"] = "1";
                   },
                   std::move(files)};
}

// Palette messages: the engine window realises its palette when it comes to
// the front and after another window changed the system palette.
TEST(Palette, PaletteMessagesRealiseAndRepaintWhenEntriesChange) {
    // One message and what it must bring about. A result of 1 also means that the window is left
    // with an area to repaint, and 0 that it is not.
    struct Send {
        pw::UINT msg;
        int cause;   // WM_PALETTECHANGED: 0 = the engine window, 1 = its parent, 2 = another window
        pw::LRESULT result;
    };
    struct Case {
        const char* name;
        int displayBits;
        std::vector<Send> sends;
    };
    // On the palette display the first query realises the palette and the second finds nothing
    // changed. A change caused by the engine window or its parent is ignored, while one from
    // another window repaints each time, even twice in a row. At the other depths nothing is
    // realised.
    const std::vector<Case> cases = {
        {"palette display", 8,
         {{pw::WM_QUERYNEWPALETTE, 0, 1}, {pw::WM_QUERYNEWPALETTE, 0, 0}, {pw::WM_PALETTECHANGED, 0, 0},
          {pw::WM_PALETTECHANGED, 1, 0}, {pw::WM_PALETTECHANGED, 2, 1}, {pw::WM_PALETTECHANGED, 2, 1},
          {pw::WM_QUERYNEWPALETTE, 0, 0}}},
        {"true colour display", 32, {{pw::WM_QUERYNEWPALETTE, 0, 0}, {pw::WM_PALETTECHANGED, 2, 0}}},
        {"8 bits without palette", 4, {{pw::WM_QUERYNEWPALETTE, 0, 0}, {pw::WM_PALETTECHANGED, 2, 0}}},
    };
    PcxSpec sheet;
    sheet.palette = {Rgb{}, Rgb{10, 10, 10}};
    PcxSpec pic;
    pic.palette = {Rgb{}, Rgb{200, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options = PaletteDisplay({{"qdpic999.pcx", MakePcx(sheet)}, {"p.pcx", MakePcx(pic)}});
        const int bits = c.displayBits;
        // Replaces the setup from PaletteDisplay, whose fixed 8 bits would hide the other two
        // depths.
        options.setup = [bits](TestHost& host) { host.displayBits = bits; };
        Harness h(options);
        h.Run("|BACK:p.pcx|\r\n|VEFF:0|", 2);
        const pw::HWND other = pw::CreateWindowEx(0, "v6testparent", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // The order matches the values of Send::cause, which is the index into this array.
        const pw::HWND causes[] = {h.engine, h.parent, other};
        for (const Send& s : c.sends) {
            // Empties the area still waiting to be painted, so that GetUpdateRect reports what
            // this one message added.
            pw::ValidateRect(h.engine, nullptr);
            // WM_PALETTECHANGED names the window that caused it in wParam; the query carries
            // nothing there.
            const pw::WPARAM wp = s.msg == pw::WM_PALETTECHANGED ? reinterpret_cast<pw::WPARAM>(causes[s.cause]) : 0;
            EXPECT_EQ(pw::SendMessage(h.engine, s.msg, wp, 0), s.result) << s.msg << " from " << s.cause;
            pw::RECT r;
            EXPECT_EQ(pw::GetUpdateRect(h.engine, &r, 0) != 0, s.result == 1) << s.msg << " from " << s.cause;
        }
    }
}

TEST(Palette, ANewPaletteIsRealisedAgain) {
    PcxSpec sheet;
    sheet.palette = {Rgb{}, Rgb{10, 10, 10}};
    PcxSpec pic;
    pic.palette = {Rgb{}, Rgb{200, 0, 0}};
    PcxSpec other;
    other.palette = {Rgb{}, Rgb{0, 0, 200}};
    Harness h(PaletteDisplay({{"qdpic999.pcx", MakePcx(sheet)}, {"p.pcx", MakePcx(pic)}, {"q.pcx", MakePcx(other)}}));
    h.Run("|BACK:p.pcx|\r\n|VEFF:0|", 2);
    EXPECT_EQ(pw::SendMessage(h.engine, pw::WM_QUERYNEWPALETTE, 0, 0), 1);
    // The 0 shows that the first palette is used up, so the 1 after the second mask can come just
    // from q.pcx and its new colours.
    EXPECT_EQ(pw::SendMessage(h.engine, pw::WM_QUERYNEWPALETTE, 0, 0), 0);
    h.Run("|BACK:q.pcx|\r\n|VEFF:0|", 2);
    EXPECT_EQ(pw::SendMessage(h.engine, pw::WM_QUERYNEWPALETTE, 0, 0), 1);
}

TEST(Palette, MergedColoursShowThePictures) {
    PcxSpec sheet;
    sheet.palette = {Rgb{}, Rgb{10, 10, 10}, Rgb{20, 20, 20}};
    PcxSpec pic;
    pic.palette = {Rgb{}, Rgb{200, 0, 0}, Rgb{0, 200, 0}};
    // Even columns use index 1 (red) and odd ones index 2 (green), so two neighbouring pixels
    // cover both entries.
    pic.index = [](int x, int) { return static_cast<uint8_t>(x % 2 + 1); };
    Harness h(PaletteDisplay({{"qdpic999.pcx", MakePcx(sheet)}, {"p.pcx", MakePcx(pic)}}));
    ASSERT_EQ(h.E().Depth(), 8);
    h.Run("|BACK:p.pcx|\r\n|VEFF:0|", 2);
    EXPECT_EQ(h.Pixel(0, 0), 0xC80000u);
    EXPECT_EQ(h.Pixel(1, 0), 0x00C800u);
    // entry 0 black, then the sheet's colours, then the picture's
    EXPECT_EQ(h.E().SystemColourTable()[1].rgbRed, 10);
    // The sheet's two colours take entries 1 and 2, so the picture's index 1 moves to entry 3. Its
    // pixels have to be renumbered with it, or column 0 would show the sheet's grey.
    EXPECT_EQ(h.E().SystemColourTable()[3].rgbRed, 200);
    EXPECT_EQ(h.WindowPixel(1, 0), 0x00C800u);
}

TEST(Palette, SameColoursKeepTheScreenNewColoursClearItOnce) {
    PcxSpec a;
    a.palette = {Rgb{}, Rgb{200, 0, 0}};
    a.index = [](int, int) { return 1; };
    PcxSpec b = a;
    b.palette = {Rgb{}, Rgb{0, 0, 200}};
    Harness h(PaletteDisplay({{"a.pcx", MakePcx(a)}, {"b.pcx", MakePcx(b)}}));
    h.Run("|BACK:a.pcx|\r\n|VEFF:0|", 2);
    EXPECT_EQ(h.Pixel(0, 0), 0xC80000u);
    // the same colours: the old picture stays under the new mask until it draws
    h.Load("|LOAD:a.pcx,1|\r\n|BLIT:1,8,0,0,20,0,5,5|", false);
    // One step for each of the two commands. The BLIT paints 5 x 5 pixels from x = 20, so the
    // pixel at (0, 0) shows what the change of mask did and not the new drawing.
    h.Step(2);
    EXPECT_EQ(h.Pixel(0, 0), 0xC80000u);
    // new colours: the screen goes black before the new picture shows
    h.Load("|LOAD:b.pcx,1|\r\n|BLIT:1,8,0,0,20,0,5,5|", false);
    h.Step(2);
    EXPECT_EQ(h.Pixel(0, 0), 0u);
    // The blue block is there although the screen around it is black, so the clearing happens
    // before the BLIT and not after it.
    EXPECT_EQ(h.Pixel(20, 0), 0x0000C8u);
}

TEST(Palette, NoQdpic999LeavesTheSheetOut) {
    PcxSpec sheet;
    sheet.palette = {Rgb{}, Rgb{10, 10, 10}};
    PcxSpec pic;
    pic.palette = {Rgb{}, Rgb{200, 0, 0}};
    // The sheet is on the CD all the same, so it is the setting that leaves it out and not a
    // missing file.
    Harness h(PaletteDisplay({{"qdpic999.pcx", MakePcx(sheet)}, {"p.pcx", MakePcx(pic)}}, true));
    h.Run("|BACK:p.pcx|\r\n|VEFF:0|", 2);
    // Entry 1 is the picture's own 200; with the sheet merged in, its 10 would stand here.
    EXPECT_EQ(h.E().SystemColourTable()[1].rgbRed, 200);
}

TEST(Palette, WithoutDibSectionsEightBitsWithoutPalette) {
    Harness h({64, 48, [](TestHost& host) { host.dibSections = false; }, {}});
    EXPECT_EQ(h.E().Depth(), 8);
    // A 16-bit display gives a 32-bit engine, so the engine's depth is not simply that of the
    // display.
    Harness t({64, 48, [](TestHost& host) { host.displayBits = 16; }, {}});
    EXPECT_EQ(t.E().Depth(), 32);
}

}  // namespace
}  // namespace vexo6::testing
