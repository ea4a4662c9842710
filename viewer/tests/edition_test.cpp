// The start-up switches of the content editions and the contents-window
// geometry they take from the inner window.
#include <gtest/gtest.h>

#include "viewer/edition.h"

namespace viewer {
namespace {

// Maps settings file names to the switches EditionSchalter returns, then feeds those switches into
// InhaltGeometrie to check the contents window. The name alone selects the edition, so the first
// table covers near misses and changes of case. The second table relies on the G, T and B values
// that the first one pins down.
struct Case {
    const char* ini;
    bool inhalt;
    int g, t, b;
    size_t feld;
    bool ablauf, grid, mask1024, adressen;
};

// Some names must match whole and others need only begin alike: "gorv_cd2.ini" and
// "rk35_cd.ini.alt" get the defaults, while "Qev_check.ini" and "NY_CD_2.ini" still match. The
// empty name gets the defaults too.
const Case kCases[] = {
    {"v8_cd.ini", false, 0, 0, 0, 1000, false, false, false, false},
    {"gorv_cd.ini", true, 223, 0, 0, 1000, false, false, false, false},
    {"GORV_CD.INI", true, 223, 0, 0, 1000, false, false, false, false},
    {"gorv_cd2.ini", false, 0, 0, 0, 1000, false, false, false, false},   // equal name only
    {"qev.ini", true, 232, 99, 72, 1000, false, false, false, false},
    {"Qev_check.ini", true, 232, 99, 72, 1000, false, false, false, false},
    {"ny_cd.ini", false, 0, 0, 0, 100, true, true, true, false},
    {"NY_CD_2.ini", false, 0, 0, 0, 100, true, true, true, false},
    {"tasmork.ini", false, 0, 0, 0, 100, true, false, false, false},
    {"rk35_cd.ini", false, 0, 0, 0, 1000, false, false, false, true},
    {"rk35_cd.ini.alt", false, 0, 0, 0, 1000, false, false, false, false},
    {"xny_cd.ini", false, 0, 0, 0, 1000, false, false, false, false},     // a beginning, not anywhere
    {"", false, 0, 0, 0, 1000, false, false, false, false},
};

class Editions : public ::testing::TestWithParam<Case> {};

TEST_P(Editions, SwitchOnTheirOwnParts) {
    const Case& c = GetParam();
    const TEditionSchalter e = EditionSchalter(c.ini);
    EXPECT_EQ(e.InhaltVomFenster, c.inhalt);
    EXPECT_EQ(e.G, c.g);
    EXPECT_EQ(e.T, c.t);
    EXPECT_EQ(e.B, c.b);
    EXPECT_EQ(e.FeldBreite, c.feld);
    EXPECT_EQ(e.Ablauf, c.ablauf);
    EXPECT_EQ(e.GridLaden, c.grid);
    EXPECT_EQ(e.Mask1024, c.mask1024);
    EXPECT_EQ(e.AdressenLesen, c.adressen);
}

INSTANTIATE_TEST_SUITE_P(Names, Editions, ::testing::ValuesIn(kCases));

// The first four numbers are the inner window. The expected values are width, height, left and top
// of the contents window, with G, T and B scaled by s/1024. The cut from the height is truncated
// before it is subtracted: 800*171/1024 = 133.6 becomes 133, so 600 leaves 467, not 466.
struct Geometry {
    const char* ini;
    int left, top, width, height;
    TInhaltGeometrie expected;
};

// s is the stage width class of the client width: 640, 800, 1024, 1152, else 1280.
const Geometry kGeometries[] = {
    {"gorv_cd.ini", 10, 20, 640, 480, {139, 480, 10, 20}},      // 640*223/1024 = 139.4
    {"gorv_cd.ini", 0, 0, 641, 500, {174, 500, 0, 0}},          // s = 800
    {"qev.ini", 5, 30, 800, 600, {181, 467, 5, 107}},           // 600 - 800*171/1024 (133.6)
    {"qev.ini", 0, 0, 1024, 768, {232, 597, 0, 99}},
    {"qev.ini", 0, 0, 1100, 800, {261, 608, 0, 111}},           // s = 1152: 1152*99/1024 = 111.4
    {"qev.ini", 0, 0, 1600, 1000, {290, 787, 0, 123}},          // s = 1280: 1000 - 213.75 truncated
};

// A client width between two classes takes the next larger one: 641 counts as 800, so 800*223/1024
// = 174.
TEST(EditionGeometry, FromTheInnerWindow) {
    for (const Geometry& c : kGeometries) {
        const TInhaltGeometrie g = InhaltGeometrie(EditionSchalter(c.ini), c.left, c.top, c.width, c.height);
        SCOPED_TRACE(std::string(c.ini) + " " + std::to_string(c.width));
        // The four values are streamed by hand so that a failure shows them in readable form.
        EXPECT_EQ(g, c.expected) << g.xInhalt << " " << g.yInhalt << " " << g.xoInhalt << " " << g.yoInhalt;
    }
}

}  // namespace
}  // namespace viewer
