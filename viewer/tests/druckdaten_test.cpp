// Printing data: page counts, joined chapters, form fields and positions,
// the field drawing, picture names and the conversion of loaded pictures.
#include <gtest/gtest.h>

#include "../../BROWSER/tests/recordinghost.h"
#include "../../BROWSER/tests/scratch.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "viewer/druckdaten.h"

namespace viewer {
namespace {

// Runs the print helpers on small made-up inputs and compares exact results. The chapter tests
// write an "ord" list and its pages into a scratch folder, then count and join them through the
// global page and folder state, which SetUp prepares anew for each test. The form tests pass data
// from FormWerte through FeldPositionLesen to FormularAusfuellen, whose callback records what
// would be drawn. The recipient tests index a flat store of strings, and the picture test builds a
// bitmap by hand.
class Chapter : public ::testing::Test {
protected:
    void SetUp() override {
        browser::testing::UseFolders(scratch_, "cd");
        browser::ResetSeiteForTest();
        browser::SetCurrentDir(browser::Folders().DataFolder + "kap");
        scratch_.MakeFolder("cd/kap");
        browser::SetCurrentDir(browser::Folders().DataFolder + "kap");
        browser::Folders().ContentFolder = "kap";
    }
    browser::testing::ScratchFolder scratch_;
    browser::testing::RecordingHost host_;
};

// The first call runs before "ord" exists: it counts the page alone and sets listed to false. The
// files have to be written after it.
TEST_F(Chapter, CountsAndJoins) {
    bool listed = true;
    EXPECT_EQ(LeseOrdJs("a.htm", &listed), 1) << "no list";
    EXPECT_FALSE(listed);
    // The line ")" ends the list and is not counted, so three pages remain.
    scratch_.Write("cd/kap/ord", "a.htm\r\nb.htm\r\nc.htm\r\n)\r\n");
    scratch_.Write("cd/kap/a.htm", "A<!--page-break-after-->A2<!--page-break-after-->");
    scratch_.Write("cd/kap/b.htm", "B");
    scratch_.Write("cd/kap/c.htm", "C<!--page-break-after-->");
    // The page is found without regard to case. The result is the length of the whole list, 3, not
    // the position of b.htm, which is 2.
    EXPECT_EQ(LeseOrdJs("B.HTM", &listed), 3);
    EXPECT_TRUE(listed);
    // A generated page shown in the chapter's folder is printed alone.
    browser::Seite().DocumentName = "b.htm";
    EXPECT_EQ(DruckSeitenZahl(), 3);
    browser::Seite().DocumentName = "$.htm";
    browser::Seite().Erzeugt = true;
    EXPECT_EQ(DruckSeitenZahl(), 1);
    browser::Seite().Erzeugt = false;
    std::string joined;
    ASSERT_TRUE(KapitelDrucken(1, 3, joined));
    // Of the three markers in the input, the one inside a.htm becomes a visible paragraph with a
    // page break; those at the end of a.htm and c.htm stay as they are.
    EXPECT_EQ(joined, "A<p style=\"page-break-after:always\">&nbsp;</p>A2<!--page-break-after-->BC<!--page-break-after-->");
}

// Thirty pages of 40000 bytes make 1200000. 24 pages (960000) are joined and a 25th would reach
// 1000000, so the bound lies between. Whole pages are dropped, none is cut, and the call still
// returns true.
TEST_F(Chapter, PagesThatDoNotFitAreLeftOut) {
    std::string list;
    for (int i = 0; i < 30; ++i) {
        list += "p" + std::to_string(i) + ".htm\r\n";
        scratch_.Write("cd/kap/p" + std::to_string(i) + ".htm", std::string(40000, static_cast<char>('a' + i % 26)));
    }
    scratch_.Write("cd/kap/ord", list);
    std::string joined;
    ASSERT_TRUE(KapitelDrucken(1, 30, joined));
    EXPECT_EQ(joined.size(), 24u * 40000u);
}

TEST(Formular, FieldsPositionsAndDrawing) {
    // "leer=" counts as the sixth field although its value is empty. %FC becomes the single CP1252
    // byte and "+" a space.
    auto felder = FormWerte("name=M%FCller&cb_3=1&cb_4=0&spaced=abc&fern=x+y&leer=");
    ASSERT_EQ(felder.size(), 6u);
    EXPECT_EQ(felder[0].Value, "M\xFCller");
    EXPECT_EQ(felder[4].Value, "x y");
    // Positions go to the fields in tag order, with tx and ty in either case. Five tags meet six
    // fields, so "leer" gets none.
    FeldPositionLesen("<input TX=100 TY=200><input tx=978 ty=1430><input TX=10 TY=20><input TX=20150 TY=0>"
                      "<input TX=1 TY=1>",
                      felder);
    EXPECT_EQ(felder[0].x, 100);
    EXPECT_EQ(felder[0].y, 200);
    // The raw 20150 is kept here. Drawing takes it as x 150 with the letters set one by one: 10 +
    // 4725*150/1956 = 372 for the "a".
    EXPECT_EQ(felder[3].x, 20150);
    std::vector<std::string> drawn;
    FormularAusfuellen(felder, 4725, 2860, 10, 20, [&](int x, int y, std::string_view t) {
        drawn.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + std::string(t));
    });
    const std::vector<std::string> expected = {
        "251,220:M\xFCller",   // 10 + 4725*100/1956, 20 + 2860*200/2860
        "2372,1450:x",         // check box with "1"
        // cb_4 with "0" draws nothing
        // grid x 150 with a spacing of 149 pixels on a picture 4725 wide
        "372,20:a", "521,20:b", "670,20:c",
        "12,21:x y",
    };
    EXPECT_EQ(drawn, expected);
    // 357816 / 6752 is just under 53 and truncates to 52; the width 2480 has no part in the
    // expected value.
    EXPECT_EQ(FeldSchrifthoehe(2480, 3508), 3508 * 102 / 6752);
}

// 700 pairs go in and the list stops at kMaxFormFelder; the surplus is dropped without an error.
TEST(Formular, ManyFieldsAreBounded) {
    std::string data;
    for (int i = 0; i < 700; ++i) {
        data += 'f';
        data += std::to_string(i);
        data += "=v&";
    }
    EXPECT_EQ(FormWerte(data).size(), kMaxFormFelder);
}

// The recipient pages of the edition with address lists: which pages a copy
// has, and each page's address block.
TEST(Formular, RecipientPagesOfTheAddressEdition) {
    // Recipient n has its mark in entry 150 + 5n and its four address lines in the entries after
    // it, so 160 marks recipient 2. Entry 149 asks for a second copy for recipient 0 and has no
    // effect when 150 is empty. The expected pages hold recipient numbers in print order; -1 is a
    // single page without a recipient.
    struct Case {
        const char* name;
        const char* ini;
        const char* page;
        std::vector<size_t> filled;   // entries that are not empty
        std::vector<int> pages;
    };
    const Case cases[] = {
        {"recipients 0 and 2, extra first copy", "rk35_cd.ini", "unf.htm", {150, 160, 149}, {0, 0, 2}},
        {"recipients 1 and 4", "RK35_CD.INI", "kap3\\BERKR.HTM", {155, 170}, {1, 4}},
        {"extra copy without recipient 0", "rk35_cd.ini", "berkr.htm", {149, 165}, {3}},
        {"no recipient chosen: no page", "rk35_cd.ini", "unf.htm", {151, 152}, {}},
        {"another page of the edition", "rk35_cd.ini", "unf_i.htm", {150}, {-1}},
        {"another edition", "v8_cd.ini", "unf.htm", {150, 160}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> store(1000);
        for (size_t i : c.filled) store[i] = "x";
        // The ini name and page decide whether recipients matter at all; case and a leading folder
        // are ignored in both examples that differ in them.
        EXPECT_EQ(Druck300Seiten(EmpfaengerSeiten(c.ini, c.page), store), c.pages);
    }
    // The mark entries start at 150, so the size has to be checked before the store is indexed.
    EXPECT_EQ(Druck300Seiten(true, {}), std::vector<int>{}) << "an empty store has no recipients";

    std::vector<std::string> store(1000);
    store[150] = "x";
    // Entries 151 to 154 are the address lines of recipient 0, whose mark is entry 150.
    for (int line = 0; line < 4; ++line) store[static_cast<size_t>(151 + line)] = "Zeile " + std::to_string(line);
    store[160] = "x";
    store[161] = "Berufsgenossenschaft";
    store[164] = "Postfach 1";
    std::vector<std::string> drawn;
    const TTextOut out = [&](int x, int y, std::string_view text) {
        drawn.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::string(text));
    };
    // W 1956, H 2860: grid units are pixels; at (10, 20).
    AdressblockAusfuellen(store, 0, 1956, 2860, 10, 20, out);
    // Lines start at 234,520 on the 1956 x 2860 grid and step by 50. With the offset 10,20 the
    // first lands on 244,540; the fourth moves from 670 to 720, which gives 740.
    EXPECT_EQ(drawn, (std::vector<std::string>{"244,540 Zeile 0", "244,590 Zeile 1", "244,640 Zeile 2",
                                               "244,740 Zeile 3"}))
        << "recipient 1 is not chosen: the fourth line goes 50 lower";
    drawn.clear();
    store[155] = "x";
    AdressblockAusfuellen(store, 0, 978, 1430, 0, 0, out);
    // 234/2 = 117 and 670/2 = 335: the fourth line is back at its normal step because entry 155 is
    // now filled.
    EXPECT_EQ(drawn.back(), "117,335 Zeile 3") << "scaled to half size; the next recipient is chosen";
    drawn.clear();
    AdressblockAusfuellen(store, 2, 1956, 2860, 0, 0, out);
    // Empty lines keep their place: the fourth line stays at 720 instead of moving up.
    EXPECT_EQ(drawn, (std::vector<std::string>{"234,520 Berufsgenossenschaft", "234,720 Postfach 1"}))
        << "empty lines are not drawn";
    drawn.clear();
    // Entry 175 is empty, and a store of 10 ends before the first recipient; neither call may draw
    // or read past the end.
    AdressblockAusfuellen(store, 5, 1956, 2860, 0, 0, out);
    AdressblockAusfuellen(std::vector<std::string>(10), 4, 1956, 2860, 0, 0, out);
    EXPECT_TRUE(drawn.empty());
}

TEST(Bilder, NamesAndConversion) {
    EXPECT_EQ(Druck300Bild("unf_i.htm"), "unf.pcx");
    EXPECT_EQ(Druck300Bild("BERKR_I.htm"), "berkr.pcx");
    EXPECT_EQ(Druck300Bild("asv.htm"), "asv.pcx");
    EXPECT_EQ(VorschauBild("unf.htm"), "unf_vors.pcx");
    // The stem with its suffix is cut to eight characters: "unf_vors" just fits, "berkr_vors"
    // becomes "berkr_vo".
    EXPECT_EQ(VorschauBild("berkr.htm"), "berkr_vo.pcx");

    // 24-bit: rows of 3 x width bytes, padded to 4; bottom-up.
    uint8_t info[1064] = {};
    // The buffer is a 40-byte bitmap header and 256 colours of 4 bytes, 1064 in all. The fields
    // are little-endian, so setting the low byte is enough for small sizes.
    info[4] = 3;   // width
    info[8] = 2;   // height
    const uint8_t bits24[] = {
        0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,         // bottom row: red, green, blue + 3 pad
        255, 255, 255, 0, 0, 0, 10, 20, 30, 0, 0, 0,      // top row: white, black, (30,20,10)
    };
    int w = 0, h = 0;
    auto px = DibAusBild(3, bits24, sizeof bits24, info, w, h);
    ASSERT_EQ(px.size(), 6u);
    EXPECT_EQ(w, 3);
    // The result runs from the top row down, so px[0] comes from the second row of the bits. Bytes
    // 10, 20, 30 are blue, green, red and give 1E140A with full alpha.
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(px[2], 0xFF1E140Au);
    EXPECT_EQ(px[3], 0xFFFF0000u);
    EXPECT_EQ(px[5], 0xFF0000FFu);
    // Too few bits for the stated size: nothing.
    EXPECT_TRUE(DibAusBild(3, bits24, sizeof bits24 - 1, info, w, h).empty());
    // 8-bit: colour indices into the table.
    info[40 + 4 * 7 + 2] = 200;   // colour 7 = red 200
    // Rows of three indices are padded to four bytes. The bottom row has colour 7 first and the
    // top row has it second, hence px[3] and px[1].
    const uint8_t bits8[] = {7, 0, 0, 0, 0, 7, 0, 0};
    px = DibAusBild(8, bits8, sizeof bits8, info, w, h);
    ASSERT_EQ(px.size(), 6u);
    EXPECT_EQ(px[1], 0xFFC80000u);
    EXPECT_EQ(px[3], 0xFFC80000u);
}

}  // namespace
}  // namespace viewer
