// The search dialogs' work apart from their windows: keyword list, start of
// a search with its messages, opening hits and stepping through them, the
// result list's texts and order.
#include <gtest/gtest.h>

#include "BROWSER/hyperlink.h"
#include "BROWSER/suchdialog.h"
#include "suchfixture.h"

namespace browser {
namespace {

using testing::WortSeite;

// The fixture writes a small index to a scratch folder, and the dialog functions then run on real
// files with a recording host. Tests provoke errors by removing single index files and reading the
// last message.
class SuchDialogTest : public ::testing::Test, public testing::SuchFixture {
protected:
    void SetUp() override {
        ResetDispatchForTest();
        Dispatch().HtmlMap = {{"", "uvv.qd6"}};
        // Pages 1 and 2 differ in their titles' numbers, 10 and 9, which the order tests need.
        // Page 3 is a mask script instead of an HTML page.
        std::vector<demo::TIndexSeite> pages = {
            WortSeite("kap1\\s1.htm", "Leiter 10, Aufstieg", {"Leiter", "Mauer", "Malerei"}),
            WortSeite("kap1\\s2.htm", "Leiter 9, Aufstieg", {"Leiter", "Nagel"}),
            WortSeite("start.qd6", "Maske", {"Maskenbild"}),
        };
        Index(pages);
        scratch.MakeFolder("prog/daten/kap1");
    }
};

TEST_F(SuchDialogTest, KeywordListStartsAtThePrefixAndHoldsAtMost102Lines) {
    // The prefix sets only the starting point and doesn't filter: "Leiter" sorts before it and is
    // missing, "Nagel" sorts after it and is listed.
    const std::vector<std::string> lines = suche_stichw("ma");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Malerei\t1");
    EXPECT_EQ(lines[1], "Maskenbild\t1");
    EXPECT_EQ(lines[2], "Mauer\t1");
    EXPECT_EQ(lines[3], "Nagel\t1");   // lines behind the prefix's own follow
    std::vector<demo::TIndexSeite> many;
    // 300 different words, clearly more than the list may hold.
    for (int i = 0; i < 300; ++i) many.push_back(WortSeite("p.htm", "P", {"Wort" + std::to_string(1000 + i)}));
    Index(many);
    EXPECT_EQ(suche_stichw("wo").size(), kMaxStichwortZeilen);
    // A prefix starting with a digit: slot digit 0.
    EXPECT_EQ(suche_stichw("1").size(), kMaxStichwortZeilen);
    std::filesystem::remove(scratch.Sub("prog/daten/index/words.dat"));
    EXPECT_TRUE(suche_stichw("wo").empty());
    EXPECT_EQ(host.Last(), "Meldung(Indexdatei INDEX\\WORDS.DAT nicht gefunden|Fehler:)");
    // Both files are missing now and the message names WORDS.IDX, so the slot file is tried first.
    std::filesystem::remove(scratch.Sub("prog/index/words.idx"));
    EXPECT_TRUE(suche_stichw("wo").empty());
    EXPECT_EQ(host.Last(), "Meldung(Indexdatei INDEX\\WORDS.IDX nicht gefunden|Fehler:)");
}

TEST(StichwortZaehler, FillsTheListOnTheSecondTickAfterTyping) {
    TStichwortZaehler z;
    EXPECT_FALSE(z.Tick());
    // The input is cut to the longest allowed prefix and arms the counter: the first tick waits,
    // the second reports once, and later ticks stay quiet until new input.
    z.Eingabe(std::string(50, 'x'));
    EXPECT_EQ(z.Prefix().size(), kMaxStichwortPrefix);
    EXPECT_FALSE(z.Tick());
    EXPECT_TRUE(z.Tick());
    EXPECT_FALSE(z.Tick());
    z.Eingabe(" ma");
    z.Tick();
    EXPECT_FALSE(z.Tick());   // a leading blank fills nothing
}

TEST_F(SuchDialogTest, StartingASearchReportsNothingFoundAndErrors) {
    // 1 means that nothing was found, which is not an error; the query is remembered all the same.
    EXPECT_EQ(SucheStarten("fehlt"), 1);
    EXPECT_EQ(host.Last(), "Meldung(Der Suchausdruck 'fehlt' wurde nicht gefunden|Hinweis)");
    EXPECT_EQ(Suche().LetzteAnfrage, "fehlt");
    EXPECT_EQ(SucheStarten("leiter"), 0);
    EXPECT_EQ(Suche().Ergebnis.size(), 2u);
    EXPECT_EQ(ErgebnisTitel(), "Suchergebnis (2 Fundstellen)");
    EXPECT_EQ(ErgebnisLabel(), "Suchbegriff: leiter");
    // Without the slot file the search fails and the two hits of "leiter" must remain in the
    // result.
    std::filesystem::remove(scratch.Sub("prog/index/phon0.idx"));
    EXPECT_EQ(SucheStarten("mauer"), kFehlerSlotDatei);
    EXPECT_EQ(host.Last(), "Meldung(Fehler 12 aufgetreten|Fehler:)");
    EXPECT_EQ(Suche().Ergebnis.size(), 2u);
    // A query of 60 characters is shortened to its first 56 and three dots.
    Suche().GesuchteAnfrage = std::string(60, 'q');
    EXPECT_EQ(ErgebnisLabel(), "Suchbegriff: " + std::string(56, 'q') + "...");
}

TEST_F(SuchDialogTest, OpeningAHitDispatchesItsPageWithTheHitAnchor) {
    ASSERT_EQ(SucheStarten("leiter"), 0);
    // Hit 0 is page 2, the better ranked one. The search flag must be off again once the page has
    // been dispatched.
    springe_zu(0);
    EXPECT_TRUE(host.Has("datei_laden(4,kap1\\s2.htm#_hit1)")) << host.Last();
    EXPECT_FALSE(Dispatch().FromSearch);
    // F9 on the last hit: the message, the hit stays.
    naechste_fundstelle(1);
    EXPECT_EQ(Suche().AktuellerTreffer, 1);
    host.calls.clear();
    // Already on the last of two hits: stepping doesn't wrap around to the first.
    naechste_fundstelle(1);
    EXPECT_EQ(Suche().AktuellerTreffer, 1);
    EXPECT_EQ(host.Last(), "Meldung(Keine weiteren Fundstellen|Hinweis)");
    naechste_fundstelle(-1);
    EXPECT_EQ(Suche().AktuellerTreffer, 0);
    // A mask script gets no anchor.
    ASSERT_EQ(SucheStarten("maskenbild"), 0);
    host.calls.clear();
    springe_zu(0);
    // Only the start of the recorded call is compared, as its further arguments don't matter here.
    EXPECT_TRUE(std::any_of(host.calls.begin(), host.calls.end(),
                            [](const std::string& c) { return c.find("MaskeLaden(start.qd6") == 0; }))
        << host.Last();
    for (const auto& c : host.calls) EXPECT_EQ(c.find("_hit1"), std::string::npos) << c;
    // The hit's page is looked up when it is opened, so a result that is still in memory can't be
    // followed without this file.
    std::filesystem::remove(scratch.Sub("prog/index/dateien.dat"));
    host.calls.clear();
    springe_zu(0);
    EXPECT_EQ(host.Last(), "Meldung(Indexdatei DATEIEN.DAT nicht gefunden|Fehler:)");
}

TEST_F(SuchDialogTest, ResultListTextsAndOrder) {
    ASSERT_EQ(SucheStarten("leiter"), 0);
    // Equal scores: page 2 ("Leiter 9") ranks first.
    EXPECT_EQ(ListViewText(0, 0), "Leiter 9");
    EXPECT_EQ(ListViewText(0, 1), " Aufstieg");
    EXPECT_EQ(ListViewText(1, 0), "Leiter 10");
    // The third column counts the rows from 1.
    EXPECT_EQ(ListViewText(1, 2), "2");
    // A row behind the last hit gives an empty text.
    EXPECT_EQ(ListViewText(5, 0), "");
    // The first column compares numbers by value; as plain text "10" would come before "9". The
    // second column is equal in both rows and gives 0.
    EXPECT_LT(ListViewCompareProc(0, 1, 0), 0);   // 9 before 10
    EXPECT_EQ(ListViewCompareProc(0, 1, 1), 0);
    EXPECT_GT(ListViewCompareProc(1, 0, 2), 0);
    // Only the sign is fixed. "1a" and "1b" count as equal although their letters differ, the byte
    // E4 sorts after "z", and a number of 23 digits, too long for a 64-bit integer, must still be
    // greater than 1.
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"Titel 9", "Titel 10", -1}, {"Titel 10", "Titel 9", 1}, {"abc", "abc", 0},   {"abc", "abd", -1},
        {"ab", "abc", -1},           {"\xE4", "z", 1},           {"1a", "1b", 0},     {"Titel", "Titel 2", -1},
        {"x99999999999999999999999", "x1", 1},
    };
    for (const auto& c : cases) {
        const int r = lv_strcmp(c.a, c.b);
        // Reduces the result to its sign: for -7 it is 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace browser
