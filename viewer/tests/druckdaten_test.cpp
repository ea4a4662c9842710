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

TEST_F(Chapter, CountsAndJoins) {
    bool listed = true;
    EXPECT_EQ(LeseOrdJs("a.htm", &listed), 1) << "no list";
    EXPECT_FALSE(listed);
    scratch_.Write("cd/kap/ord", "a.htm\r\nb.htm\r\nc.htm\r\n)\r\n");
    scratch_.Write("cd/kap/a.htm", "A<!--page-break-after-->A2<!--page-break-after-->");
    scratch_.Write("cd/kap/b.htm", "B");
    scratch_.Write("cd/kap/c.htm", "C<!--page-break-after-->");
    EXPECT_EQ(LeseOrdJs("B.HTM", &listed), 3);
    EXPECT_TRUE(listed);
    std::string joined;
    ASSERT_TRUE(KapitelDrucken(1, 3, joined));
    EXPECT_EQ(joined, "A<p style=\"page-break-after:always\">&nbsp;</p>A2<!--page-break-after-->BC<!--page-break-after-->");
}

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
    auto felder = FormWerte("name=M%FCller&cb_3=1&cb_4=0&spaced=abc&fern=x+y&leer=");
    ASSERT_EQ(felder.size(), 6u);
    EXPECT_EQ(felder[0].Value, "M\xFCller");
    EXPECT_EQ(felder[4].Value, "x y");
    FeldPositionLesen("<input TX=100 TY=200><input tx=978 ty=1430><input TX=10 TY=20><input TX=20150 TY=0>"
                      "<input TX=1 TY=1>",
                      felder);
    EXPECT_EQ(felder[0].x, 100);
    EXPECT_EQ(felder[0].y, 200);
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
    EXPECT_EQ(FeldSchrifthoehe(2480, 3508), 3508 * 102 / 6752);
}

TEST(Formular, ManyFieldsAreBounded) {
    std::string data;
    for (int i = 0; i < 700; ++i) data += "f" + std::to_string(i) + "=v&";
    EXPECT_EQ(FormWerte(data).size(), kMaxFormFelder);
}

TEST(Bilder, NamesAndConversion) {
    EXPECT_EQ(Druck300Bild("unf_i.htm"), "unf.pcx");
    EXPECT_EQ(Druck300Bild("BERKR_I.htm"), "berkr.pcx");
    EXPECT_EQ(Druck300Bild("asv.htm"), "asv.pcx");
    EXPECT_EQ(VorschauBild("unf.htm"), "unf_vors.pcx");
    EXPECT_EQ(VorschauBild("berkr.htm"), "berkr_vo.pcx");

    // 24-bit: rows of 3 x width bytes, padded to 4; bottom-up.
    uint8_t info[1064] = {};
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
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(px[2], 0xFF1E140Au);
    EXPECT_EQ(px[3], 0xFFFF0000u);
    EXPECT_EQ(px[5], 0xFF0000FFu);
    // Too few bits for the stated size: nothing.
    EXPECT_TRUE(DibAusBild(3, bits24, sizeof bits24 - 1, info, w, h).empty());
    // 8-bit: colour indices into the table.
    info[40 + 4 * 7 + 2] = 200;   // colour 7 = red 200
    const uint8_t bits8[] = {7, 0, 0, 0, 0, 7, 0, 0};
    px = DibAusBild(8, bits8, sizeof bits8, info, w, h);
    ASSERT_EQ(px.size(), 6u);
    EXPECT_EQ(px[1], 0xFFC80000u);
    EXPECT_EQ(px[3], 0xFFC80000u);
}

}  // namespace
}  // namespace viewer
