// Command line, engine area presets, the html window's rectangle and place,
// the data-folder search and the window titles.
#include <gtest/gtest.h>

#include <set>

#include "ravendo/start.h"

namespace ravendo {
namespace {

// An empty argument becomes "m1". Folders are kept when the name ends in ".htm", ".HTM" or ".Htm";
// otherwise what follows the last backslash is left, so "mask\sub\m5" gives "m5". The last row is
// cut to 40 characters.
TEST(StartDokument, Table) {
    const struct {
        const char* arg;
        const char* doc;
    } cases[] = {
        {"", "m1"},
        {"m5", "m5"},
        {"mask\\sub\\m5", "m5"},
        {"UVV\\35\\titel.htm", "UVV\\35\\titel.htm"},
        {"ZH\\Z228\\TITEL.HTM", "ZH\\Z228\\TITEL.HTM"},
        {"a\\b\\Seite.Htm", "a\\b\\Seite.Htm"},
        {"a\\b\\Seite.hTm", "Seite.hTm"},   // only the three spellings count
        {"0123456789012345678901234567890123456789XYZ", "0123456789012345678901234567890123456789"},
    };
    for (const auto& c : cases) EXPECT_EQ(StartDokument(c.arg), c.doc) << c.arg;
}

// A preset wider than the screen drops straight to 640 by 480: "1024" on a screen of 800 does not
// become 800 by 600. "auto", in small or capital letters, takes the largest area that fits, and an
// unknown word gives the smallest.
TEST(EngineFlaeche, Presets) {
    const struct {
        const char* preset;
        int screen;
        TFlaeche area;
    } cases[] = {
        {"auto", 640, {640, 480}},   {"auto", 800, {800, 600}},   {"AUTO", 1280, {1024, 768}},
        {"640", 1280, {640, 480}},   {"800", 1280, {800, 600}},   {"800", 799, {640, 480}},
        {"1024", 800, {640, 480}},   {"1024", 1024, {1024, 768}}, {"unsinn", 1280, {640, 480}},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineFlaeche(c.preset, c.screen), c.area) << c.preset << " " << c.screen;
}

// The last two numbers are width and height, not a right and lower edge: 132 + 508 = 640, 165 +
// 635 = 800 and 211 + 813 = 1024, so the window reaches the right border of the area.
TEST(HtmlRechteck, ByEngineWidth) {
    EXPECT_EQ(HtmlRechteck({640, 480}), (TRechteck{132, 0, 508, 438}));
    EXPECT_EQ(HtmlRechteck({800, 600}), (TRechteck{165, 0, 635, 528}));
    EXPECT_EQ(HtmlRechteck({1024, 768}), (TRechteck{211, 0, 813, 703}));
}

// The wrap width is the window's width less 40, so 508 gives 468 and 700 gives 660.
TEST(HtmlPlatz, GraphicOrWholeClientArea) {
    const TRechteck r{132, 0, 508, 438};
    THtmlPlatz p = HtmlPlatz(true, r, 700, 500);
    EXPECT_EQ(p.Platz, r);
    EXPECT_EQ(p.Umbruch, 468);
    EXPECT_EQ(p.RandLinks, 10);
    p = HtmlPlatz(false, r, 700, 500);
    EXPECT_EQ(p.Platz, (TRechteck{0, 0, 700, 500}));
    EXPECT_EQ(p.Umbruch, 660);
    EXPECT_EQ(HtmlPlatz(false, r, 150, 100).Umbruch, 130);   // narrow: width - 20
}

// The marker file is looked for in the given folder, then in its "daten" subfolder, and the result
// ends in a backslash. The program folder counts when no folder is given: "\leer" finds nothing
// although "\prog\daten" holds the file.
TEST(DatenordnerSuchen, FolderOrItsDatenSubfolder) {
    const std::set<std::string> files = {"\\cd\\RVD-3", "\\cd2\\daten\\RVD-3", "\\prog\\daten\\RVD-3"};
    auto da = [&](const std::string& p) { return files.count(p) > 0; };
    EXPECT_EQ(DatenordnerSuchen("\\cd", "\\prog\\", da), "\\cd\\");
    EXPECT_EQ(DatenordnerSuchen("\\cd2\\", "\\prog\\", da), "\\cd2\\daten\\");
    EXPECT_EQ(DatenordnerSuchen("", "\\prog\\", da), "\\prog\\daten\\");
    EXPECT_EQ(DatenordnerSuchen("\\leer", "\\prog\\", da), "");
}

// The cut runs from the colon to the next comma, or to the end without one. A window title of 100
// characters keeps 77 and gets three dots, while one of exactly 77 stays whole.
TEST(Titel, CutAtColonAndLength) {
    EXPECT_EQ(vbg_name_abschneiden("VBG 37: Bauarbeiten, Teil 2"), "VBG 37, Teil 2");
    EXPECT_EQ(vbg_name_abschneiden("VBG 37: Bauarbeiten"), "VBG 37");
    EXPECT_EQ(vbg_name_abschneiden("Ohne Doppelpunkt"), "Ohne Doppelpunkt");
    EXPECT_EQ(FensterTitel(""), "Arvelo 2001/2002");
    const std::string t(100, 'x');
    EXPECT_EQ(FensterTitel(t), std::string(77, 'x') + "...");
    EXPECT_EQ(FensterTitel(std::string(77, 'y')), std::string(77, 'y'));
}

}  // namespace
}  // namespace ravendo
