// Printing changes the view's page-setup values for itself and gives the
// user's values back at the next navigation, also after several prints.
#include <gtest/gtest.h>

#include "memorysettings.h"
#include "viewer/pagesetup.h"

namespace viewer {
namespace {

// Plays sequences of prints and navigations against page-setup values in memory. FuerDruckSetzen
// saves the user's values and writes the print values; Zurueck writes the saved ones back. The
// stored values and the changed flag are compared after every step, the number of writes at the
// end.
struct Step {
    char action;   // 'd' print, 'z' navigation (back)
    TPageSetupWerte stored;   // what the file holds afterwards
    bool changed;
};

struct Sequence {
    const char* name;
    TPageSetupWerte user;
    std::vector<Step> steps;
    // A print and a restore each write two values, footer and background: two prints and one
    // return make 6. A navigation with nothing to restore writes none.
    size_t writes;
};

const TPageSetupWerte kPrint{"", "yes"};

// With two prints in a row the second finds the print values in the file; saving those would lose
// "Fuss". After a return the next print has to save again.
const Sequence kSequences[] = {
    {"PrintThenNavigate", {"&w&bSeite &p", "no"}, {{'d', kPrint, true}, {'z', {"&w&bSeite &p", "no"}, false}}, 4},
    {"TwoPrintsKeepTheFirstSavedValues", {"Fuss", "no"},
     {{'d', kPrint, true}, {'d', kPrint, true}, {'z', {"Fuss", "no"}, false}}, 6},
    {"NavigateWithoutPrintWritesNothing", {"Fuss", "no"}, {{'z', {"Fuss", "no"}, false}}, 0},
    {"SecondNavigationWritesNothingMore", {"Fuss", "yes"},
     {{'d', kPrint, true}, {'z', {"Fuss", "yes"}, false}, {'z', {"Fuss", "yes"}, false}}, 4},
    {"PrintAfterRestoreSavesAnew", {"a", "no"},
     {{'d', kPrint, true}, {'z', {"a", "no"}, false}, {'d', kPrint, true}, {'z', {"a", "no"}, false}}, 8},
};

class PageSetupSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(PageSetupSequence, GivesTheUserValuesBack) {
    const Sequence& s = GetParam();
    testing::MemorySettings files;
    // Set is used for seeding because it does not add to the writes that are counted below.
    files.Set("pagesetup.ini", "PageSetup", "footer", s.user.Footer);
    files.Set("pagesetup.ini", "Main", "Print_Background", s.user.PrintBackground);
    TPageSetupDatei store(files);
    TPageSetupSicherung sicherung;
    for (size_t i = 0; i < s.steps.size(); ++i) {
        const Step& step = s.steps[i];
        if (step.action == 'd') sicherung.FuerDruckSetzen(store);
        else sicherung.Zurueck(store);
        EXPECT_EQ(store.Lesen(), step.stored) << "step " << i;
        EXPECT_EQ(sicherung.Geaendert(), step.changed) << "step " << i;
    }
    EXPECT_EQ(files.writes.size(), s.writes);
}

// The names become part of the test names, where googletest accepts no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Printing, PageSetupSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageSetup, MissingValuesAndLongOnes) {
    testing::MemorySettings files;
    TPageSetupDatei store(files);
    EXPECT_EQ(store.Lesen(), (TPageSetupWerte{"", "no"}));
    TPageSetupSicherung sicherung;
    sicherung.FuerDruckSetzen(store);
    sicherung.Zurueck(store);
    // Keys that were missing exist after the return, holding the default values.
    EXPECT_EQ(store.Lesen(), (TPageSetupWerte{"", "no"})) << "the defaults are written back";
    EXPECT_EQ(files.writes.front(), "pagesetup.ini|PageSetup|footer=");

    const std::string longFooter(400, 'f');
    files.Set("pagesetup.ini", "PageSetup", "footer", longFooter);
    sicherung.FuerDruckSetzen(store);
    // The footer is cut when it is read, so the return writes the shortened text and the rest of
    // the 400 characters is gone from the file.
    EXPECT_EQ(sicherung.Gesichert().Footer, longFooter.substr(0, kPageSetupWertMax));
    sicherung.Zurueck(store);
    EXPECT_EQ(store.Lesen().Footer.size(), kPageSetupWertMax);
}

}  // namespace
}  // namespace viewer
