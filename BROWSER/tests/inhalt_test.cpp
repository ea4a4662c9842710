// The contents model: book skeleton, pages read when a book is opened,
// levels, sub-books, targets, the limits, and finding the shown page.
#include <gtest/gtest.h>

#include "BROWSER/hyperlink.h"
#include "BROWSER/inhalt.h"
#include "recordinghost.h"
#include "scratch.h"

namespace browser {
namespace {

// A builder of contents files: book and page lines at a level.
class InhaltDatei {
public:
    // Level n is written as n-1 blanks, and a plus sign marks a book: level 2 with title P and
    // target x gives " +P=x". Levels start at 1; with 0 the blank count would wrap round to a huge
    // size. An empty target leaves out the equals sign, which makes the faulty line that one test
    // needs.
    InhaltDatei& Buch(int level, const std::string& title, const std::string& target) {
        text_ += std::string(static_cast<size_t>(level - 1), ' ') + "+" + title + (target.empty() ? "" : "=" + target) +
                 "\r\n";
        return *this;
    }
    InhaltDatei& Seite(int level, const std::string& title, const std::string& target) {
        text_ += std::string(static_cast<size_t>(level - 1), ' ') + title + "=" + target + "\r\n";
        return *this;
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// As in the dispatcher tests, the folders and the dispatch state are global and are set anew for
// each test. The contents file lies in the program folder, one level above the data folder that
// its targets refer to.
class InhaltTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::UseFolders(scratch, "prog/daten");
        Folders().ProgramFolder = CanonicalFolder(scratch.Sub("prog"));
        ResetDispatchForTest();
        Dispatch().HtmlMap = {{"", "uvv.qd6"}};
    }
    void Write(const InhaltDatei& f) { scratch.Write("prog/inhalt", f.Text()); }

    testing::ScratchFolder scratch;
    testing::RecordingHost host;
};

TEST_F(InhaltTest, BooksComeFirstAndTheirPagesAreReadWhenOpened) {
    // The titles are split behind \xFC because a hex escape takes in every hex digit that follows;
    // the f of "fung" would otherwise become part of the character.
    Write(InhaltDatei()
              .Buch(1, "Ger\xFC" "ste", "kap1/s1.htm")
              .Seite(2, "Aufbau", "kap1/s1.htm")
              .Buch(2, "Pr\xFC" "fung", "kap1/p1.htm")
              .Seite(3, "Sichtpr\xFC" "fung", "kap1/p1.htm")
              .Seite(2, "Abbau", "kap1/s2.htm")
              .Seite(1, "Startseite", "inhalt.htm")
              .Buch(1, "Leitern", "kap2\\l1.htm")
              .Seite(2, "Anlegeleitern", "kap2\\l1.htm"));
    TInhalt c;
    ASSERT_TRUE(c.LeseInhaltDatei());
    // A reference, so the pages that FuegeZweigHinzu() reads later show up in b without fetching
    // the list again.
    const auto& b = c.Buecher();
    ASSERT_EQ(b.size(), 4u);
    // Book 0 is the root and holds the top level; the books of the file are numbered from 1 in
    // file order. Here Leitern is 3, since the sub-book in between took 2.
    EXPECT_EQ(b[0].Unterbuecher, (std::vector<int>{1, 3}));
    EXPECT_EQ(b[1].Titel, "Ger\xFC" "ste");
    // Forward slashes in the file are turned into backslashes.
    EXPECT_EQ(b[1].Ziel, "kap1\\s1.htm");
    EXPECT_EQ(b[1].Unterbuecher, (std::vector<int>{2}));
    EXPECT_EQ(b[2].Eltern, 1);
    ASSERT_EQ(b[0].Seiten.size(), 1u);
    EXPECT_EQ(b[0].Seiten[0].Titel, "Startseite");
    EXPECT_FALSE(b[1].Geladen);
    EXPECT_EQ(c.Lesevorgaenge(), 2);   // skeleton and the root's pages
    ASSERT_TRUE(c.FuegeZweigHinzu(1));
    ASSERT_EQ(b[1].Seiten.size(), 2u);   // the sub-book's page is not the book's own
    EXPECT_EQ(b[1].Seiten[0].Titel, "Aufbau");
    // Abbau stands behind the sub-book in the file, but its level 2 puts it back under book 1.
    EXPECT_EQ(b[1].Seiten[1].Ziel, "kap1\\s2.htm");
    // Opening a book a second time does not read the file again.
    const int reads = c.Lesevorgaenge();
    c.FuegeZweigHinzu(1);
    EXPECT_EQ(c.Lesevorgaenge(), reads);
    c.FuegeZweigHinzu(2);
    ASSERT_EQ(b[2].Seiten.size(), 1u);
    EXPECT_EQ(b[2].Seiten[0].Titel, "Sichtpr\xFC" "fung");
    // A number without a book is refused with false.
    EXPECT_FALSE(c.FuegeZweigHinzu(17));
}

TEST_F(InhaltTest, LinesParseToLevelsTitlesAndTargets) {
    const struct {
        const char* line;
        int level;
        bool book, target;
        const char *title, *ziel;
    } cases[] = {
        {"+Buch=kap1/a.htm\r\n", 1, true, true, "Buch", "kap1\\a.htm"},
        {"   Seite=b.htm", 4, false, true, "Seite", "b.htm"},
        {"           +Tief=x\\y.htm", 8, true, true, "Tief", "x\\y.htm"},
        {"+Ohne Ziel", 1, true, false, "Ohne Ziel", ""},
        {"Nur Titel", 1, false, false, "Nur Titel", ""},
        {"", 1, false, false, "", ""},
    };
    for (const auto& c : cases) {
        const TInhaltZeile z = LeseInhaltZeile(c.line);
        EXPECT_EQ(z.Ebene, c.level) << c.line;
        EXPECT_EQ(z.Buch, c.book) << c.line;
        EXPECT_EQ(z.HatZiel, c.target) << c.line;
        EXPECT_EQ(z.Titel, c.title) << c.line;
        EXPECT_EQ(z.Ziel, c.ziel) << c.line;
    }
}

TEST_F(InhaltTest, ABookWithoutTargetIsReportedAndReadingGoesOn) {
    Write(InhaltDatei().Buch(1, "Kaputt", "").Seite(2, "A", "a.htm").Buch(1, "Gut", "g\\g.htm"));
    TInhalt c;
    ASSERT_TRUE(c.LeseInhaltDatei());
    EXPECT_TRUE(host.Has("Meldung(Fehler in Inhalt-Datei|Kaputt)"));
    // The faulty book still takes its number: root, Kaputt and Gut make three. Leaving it out
    // would hand its pages to another book and shift the numbers behind it.
    ASSERT_EQ(c.Buecher().size(), 3u);
    EXPECT_EQ(c.Buecher()[1].Ziel, "");
    c.FuegeZweigHinzu(1);
    EXPECT_EQ(c.Buecher()[1].Seiten.size(), 1u);
}

TEST_F(InhaltTest, NoFileAndTheUpdateFolderFirst) {
    TInhalt c;
    EXPECT_FALSE(c.LeseInhaltDatei());
    // Without a file not even the root exists, so Buecher()[0] may be used only after a successful
    // read.
    EXPECT_TRUE(c.Buecher().empty());
    Write(InhaltDatei().Seite(1, "Alt", "alt.htm"));
    scratch.Write("upd/inhalt", InhaltDatei().Seite(1, "Neu", "neu.htm").Text());
    Folders().UpdateFolder = CanonicalFolder(scratch.Sub("upd"));
    // The same object reads again, and just the page from the update folder is there: the two
    // files are not merged.
    ASSERT_TRUE(c.LeseInhaltDatei());
    ASSERT_EQ(c.Buecher()[0].Seiten.size(), 1u);
    EXPECT_EQ(c.Buecher()[0].Seiten[0].Titel, "Neu");
}

TEST_F(InhaltTest, OverTheLimitsTheContentsStopCleanly) {
    InhaltDatei f;
    // The levels run 1 to 9 over and over, so the depth limit is passed along with the book limit.
    for (int i = 0; i < 1200; ++i) f.Buch(1 + i % 9, "B" + std::to_string(i), "k\\b.htm");
    for (int i = 0; i < 16000; ++i) f.Seite(1, "S" + std::to_string(i), "s.htm");
    // A line far longer than the limit is cut, both times it is read.
    std::string text = f.Text() + "+" + std::string(5000, 'x') + "=y.htm\r\n" + std::string(300, ' ') + "Tief=t.htm\r\n";
    scratch.Write("prog/inhalt", text);
    TInhalt c;
    ASSERT_TRUE(c.LeseInhaltDatei());
    // The root comes on top of the book limit, hence the one extra.
    EXPECT_EQ(c.Buecher().size(), kMaxBuecher + 1);
    EXPECT_EQ(c.SeitenEintraege(), kMaxSeitenEintraege);
    // The root's pages have already used up the limit for page entries, so opening every book must
    // not add one more.
    for (size_t n = 1; n < c.Buecher().size(); ++n) c.FuegeZweigHinzu(static_cast<int>(n));
    EXPECT_EQ(c.SeitenEintraege(), kMaxSeitenEintraege);
    // A book title cut at the line limit, the same both times.
    InhaltDatei g;
    g.Buch(1, std::string(400, 'T'), "k\\t.htm").Seite(2, std::string(400, 'P'), "p.htm");
    Write(g);
    TInhalt d;
    ASSERT_TRUE(d.LeseInhaltDatei());
    // The plus sign takes one place of the cut line, so the title gets the rest. The equals sign
    // and the target lay behind the cut.
    EXPECT_EQ(d.Buecher()[1].Titel.size(), kMaxInhaltZeile - 1);
    d.FuegeZweigHinzu(1);
    ASSERT_EQ(d.Buecher()[1].Seiten.size(), 1u);
    EXPECT_EQ(d.Buecher()[1].Seiten[0].Titel.size(), kMaxInhaltZeile - 1);   // behind its blank
    // The target was cut off together with its equals sign; the page keeps its title but leads
    // nowhere.
    EXPECT_EQ(d.Buecher()[1].Seiten[0].Ziel, "");
}

TEST_F(InhaltTest, TheShownPageIsFoundInTheBooksOfItsFolder) {
    Write(InhaltDatei()
              .Buch(1, "Ger\xFC" "ste", "kap1\\s1.htm")
              .Seite(2, "Aufbau", "kap1\\s1.htm")
              .Seite(2, "Abbau", "KAP1\\S2.HTM")
              .Buch(1, "Leitern", "kap2\\l1.htm")
              .Seite(2, "Anlegeleitern", "kap2\\l1.htm")
              .Buch(1, "Ohne Ordner", "start.htm")
              .Buch(1, "Dahinter", "kap3\\x.htm")
              .Seite(2, "X", "kap3\\x.htm"));
    TInhalt c;
    ASSERT_TRUE(c.LeseInhaltDatei());
    // The entry is written in capitals, so upper and lower case do not matter. Seite counts from 0
    // within the book: Abbau is 1.
    TInhalt::TFund f = c.FindeSeite("kap1\\s2.htm");
    EXPECT_EQ(f.Buch, 1);
    EXPECT_EQ(f.Seite, 1);
    EXPECT_FALSE(c.Buecher()[2].Geladen);   // only books of the page's folder are read
    // The search reads book 2, whose target is in kap2, and finds nothing. Both numbers of a hit
    // start at 0, so -1 stands for no hit.
    f = c.FindeSeite("kap2\\fehlt.htm");
    EXPECT_EQ(f.Buch, -1);
    EXPECT_TRUE(c.Buecher()[2].Geladen);
    // A book target without a backslash ends the walk.
    f = c.FindeSeite("kap3\\x.htm");
    // Book 4 does hold this page, but the walk goes in book order and stops at book 3, whose
    // target start.htm names no folder.
    EXPECT_EQ(f.Buch, -1);
}

TEST_F(InhaltTest, OpeningAnEntryDispatchesFromTheDataFolder) {
    scratch.MakeFolder("prog/daten/kap1");
    SetCurrentDir(scratch.Sub("prog/daten/kap1"));
    Folders().ContentFolder = "kap1";
    // Targets count from the data folder. Resolved from the current folder, this one would point
    // to kap1\kap1.
    InhaltZielOeffnen("kap1\\s1.htm");
    EXPECT_TRUE(host.Has("datei_laden(3,kap1\\s1.htm)"));
    // A target that opens outside the viewer leaves the current directory.
    SetCurrentDir(scratch.Sub("prog/daten/kap1"));
    Folders().ContentFolder = "kap1";
    const std::string before = Folders().CurrentDir;
    InhaltZielOeffnen("kap1\\plan.pdf");
    // The folder and ContentFolder must both still fit the page on view, or its relative links
    // would be resolved from the wrong place.
    EXPECT_EQ(Folders().CurrentDir, before);
    EXPECT_EQ(Folders().ContentFolder, "kap1");
    // There is no Run() helper in this fixture and calls pile up, so the record is emptied before
    // checking that nothing is added.
    host.calls.clear();
    InhaltZielOeffnen("");
    EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace browser
