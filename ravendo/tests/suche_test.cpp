// ravendo's hosting of the browser core's search and contents, headless on
// the real html library: hits open through ravendo's dispatcher marked with
// the html window's hit tags, the steps through the hits and their
// messages, the contents pane opening a page (or the contents mask without
// a contents file), the pane's place and the tool-tip texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

#include "fensterfixture.h"

#include "BROWSER/folders.h"
#include "BROWSER/fundstellen.h"
#include "BROWSER/suchdialog.h"
#include "BROWSER/suche.h"
#include "demo/suchindex.h"
#include "ravendo/inhaltsfenster.h"

namespace ravendo {
namespace {

namespace fs = std::filesystem;
using testing::Write;

// This helper hides the page state function of the same name in the enclosing namespace, so the
// tests below have to write ravendo::Seite() to reach that one.
std::string Seite(const std::string& title, const std::string& body) {
    return "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD><BODY>\r\n" + body + "\r\n</BODY></HTML>\r\n";
}

// QApplication keeps references to argc and argv, so both are static and outlive it. The object is
// made on the first call and is not deleted.
QApplication& App() {
    static int argc = 1;
    static char name[] = "suche_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class Suche : public testing::FensterFixture {
protected:
    static void SetUpTestSuite() { App(); }
    // Builds the whole sample for one test: pages and their contents file below the data and
    // program folders, and a search index made from the same html, so that the hits agree with the
    // pages on disk.
    void Dateien(const fs::path& d, const fs::path& prog) override {
        const struct {
            const char* path;
            const char* title;
            std::string body;
        } pages[] = {
            {"UVV\\35\\1.htm", "UVV 35, Abschnitt 1", "<P>Schachtt\xFCren sind zu verriegeln.</P>"},
            {"UVV\\35\\2.htm", "UVV 35, Abschnitt 2", "<P>Fahrkorb und Schachtt\xFCren werden gepr\xFC" "ft.</P>"},
            {"UVV\\21\\a.htm", "UVV 21, Anhang", "<P>Druckbeh\xE4lter</P>"},
        };
        std::vector<demo::TIndexSeite> index;
        for (const auto& p : pages) {
            // The path is needed in two forms: with slashes for writing to disk, and with
            // backslashes in the index, as the links and the contents file spell it.
            std::string rel = p.path;
            for (char& c : rel)
                if (c == '\\') c = '/';
            const std::string html = Seite(p.title, p.body);
            Write(d / rel, html);
            index.push_back({p.path, p.title, demo::WorteAusHtml(html)});
        }
        ASSERT_TRUE(demo::SchreibeSuchIndex(demo::BaueSuchIndex(index), prog.string(), d.string()));
        Write(d / "inhalt.htm", Seite("Inhalt", "<P>Inhalt</P>"));
        // The test of the pane shows how these lines are read: "+" starts a book, the lines with a
        // leading blank are its pages, and "UVV 21" is a page at the root. The text stands before
        // "=", the page's path behind it.
        if (mitInhalt_)
            Write(prog / "inhalt", "+UVV 35=UVV\\35\\1.htm\r\n Abschnitt 1=UVV\\35\\1.htm\r\n Abschnitt 2=UVV\\35\\2.htm\r\n"
                                   "UVV 21=UVV\\21\\a.htm\r\n");
    }
    // Search and folder state are global and would carry over from the test before, so they are
    // reset before the base fixture sets up the files.
    void SetUp() override {
        browser::ResetSucheForTest();
        browser::ResetFoldersForTest();
        FensterFixture::SetUp();
    }
    void TearDown() override {
        InhaltsFensterSchliessen();
        FensterFixture::TearDown();
    }
    // Looks through all messages recorded so far, not just the last one, so a text reported
    // earlier in the same test still counts.
    bool Gemeldet(const std::string& text) const {
        for (const auto& r : answers_.Requests())
            if (r.text.find(text) != std::string::npos) return true;
        return false;
    }
    bool mitInhalt_ = true;
};

// Walks through two hits: the first is opened by index, F9 goes to the second, another F9 reports
// the end and stays there, and "#suchvor" returns to the first.
TEST_F(Suche, HitsOpenMarkedWithTheHtmlWindowsHitTags) {
    ASSERT_EQ(browser::SucheStarten("Schachtt\xFCren"), 0);
    ASSERT_EQ(browser::Suche().Ergebnis.size(), 2u);
    browser::springe_zu(0);
    // The order of the two hits is left open, so either page may come first; the later checks
    // compare with the name noted here.
    const std::string first = ravendo::Seite().filename;
    EXPECT_TRUE(first == "1.htm" || first == "2.htm") << first;
    EXPECT_NE(R().seite.find("<@>Schachtt\xFCren</@>"), std::string::npos) << R().seite;
    EXPECT_EQ(R().seite.find("_hit1'"), std::string::npos) << "no anchor: the window scrolls to the hit";
    EXPECT_EQ(R().seite.find("<b id=s>"), std::string::npos);
    EXPECT_FALSE(Verteiler().bFundstelleAnzeigen) << "the hit display is for this one page";
    EXPECT_EQ(R().vexo6_flag, 0);

    // F9: the other page; F9 again: no further hit, the page stays.
    Main_OnKey(w::VK_F9);
    const std::string second = ravendo::Seite().filename;
    EXPECT_NE(second, first);
    EXPECT_NE(R().seite.find("<@>Schachtt\xFCren</@>"), std::string::npos);
    Main_OnKey(w::VK_F9);
    EXPECT_TRUE(Gemeldet("Keine weiteren Fundstellen"));
    EXPECT_EQ(ravendo::Seite().filename, second);
    // The hit index counts from 0, so 1 is the second of two hits: the F9 that found nothing
    // further has not moved it.
    EXPECT_EQ(browser::Suche().AktuellerTreffer, 1);
    // "#suchvor" (command 207): back to the first hit.
    Cmd_Hyperlink("#suchvor");
    EXPECT_EQ(ravendo::Seite().filename, first);
    // A page opened by a link afterwards carries no marks.
    browser::DataFolderCurrent();
    Cmd_Hyperlink("UVV\\21\\a.htm");
    EXPECT_EQ(R().seite.find("<@>"), std::string::npos);
}

// The start of a search returns 0 with hits, 1 without any, and an error code when the index
// cannot be read; the two failures are also told to the user.
TEST_F(Suche, ASearchWithoutHitsOrWithoutIndexIsReported) {
    EXPECT_EQ(browser::SucheStarten("Wolkenkratzer"), 1);
    EXPECT_TRUE(Gemeldet("Der Suchausdruck 'Wolkenkratzer' wurde nicht gefunden"));
    Cmd_Hyperlink("#suchzur");
    EXPECT_TRUE(Gemeldet("Keine weiteren Fundstellen"));
    fs::remove(root_ / "prog" / "index" / "dateien.idx");
    // The search state is dropped after the index file is removed, so that the next search has to
    // go to the disk again.
    browser::ResetSucheForTest();
    EXPECT_EQ(browser::SucheStarten("Schachtt\xFCren"), browser::kFehlerDateienIdx);
    EXPECT_TRUE(Gemeldet("Fehler 11 aufgetreten"));
}

TEST_F(Suche, HitTagsAreSetOnlyInTheFirst148000Characters) {
    // The filler alone is as long as the limit, which puts the second "Baustelle" beyond it.
    std::string page = "<P>Baustelle</P>" + std::string(kMaxTrefferKopie, 'x') + " Baustelle";
    const size_t marks = browser::suchbegriffe_hervorheben(page, {"STELLE"}, false, {"<@>", "</@>", false, kMaxTrefferKopie});
    EXPECT_EQ(marks, 1u);
    // The search from the end finds its match at 3, right behind "<P>", so no later word is
    // marked. "STELLE" matches regardless of case, and the tags enclose the whole word around it.
    EXPECT_EQ(page.rfind("<@>Baustelle</@>"), 3u);
}

TEST_F(Suche, TheContentsPaneOpensAPage) {
    R().xTreeViewOrg = 900;   // clamped to 30
    Main_OnCommand(200);
    QWidget* pane = InhaltsFenster();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->objectName(), "uvv_inhalt");
    EXPECT_EQ(pane->windowTitle(), "Inhalt");
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->geometry().x(), 30);
    TInhaltsBaum* tree = InhaltsBaum();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 2);   // the book, then the root's page
    QTreeWidgetItem* book = tree->topLevelItem(0);
    EXPECT_EQ(book->text(0), "UVV 35");
    book->setExpanded(true);
    ASSERT_EQ(book->childCount(), 2);
    // Making a row current is enough to open its page; no click or key is needed.
    tree->setCurrentItem(book->child(1));
    EXPECT_EQ(ravendo::Seite().filename, "2.htm");
    EXPECT_EQ(GetCurFilename(), "UVV\\35\\2.htm");
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(ravendo::Seite().filename, "a.htm");
    // Opening again brings back the same pane.
    Main_OnCommand(101);
    EXPECT_EQ(InhaltsFenster(), pane);
}

class OhneInhalt : public Suche {
protected:
    // Set in the constructor because googletest runs SetUp after it, and the flag must be off by
    // the time the files are written.
    OhneInhalt() { mitInhalt_ = false; }
};

// With nothing to fill a pane, the same command falls back to a mask in the engine, which the flag
// of 1 tells apart from the 0 of a text page.
TEST_F(OhneInhalt, WithoutAContentsFileTheContentsMaskIsShown) {
    Main_OnCommand(200);
    EXPECT_EQ(InhaltsFenster(), nullptr);
    EXPECT_EQ(Verteiler().vexo6_filename, "inhalt.qd6");
    EXPECT_EQ(R().vexo6_flag, 1);
}

// Positions and sizes are corrected differently. A negative position becomes 0 and one beyond 640
// or 480 becomes 30, while a negative size becomes 300 and one too large is held at 640 or 1280.
// The last row shows that the limits themselves are allowed.
TEST(InhaltsPlatz, IsClampedToTheScreenOfTheEdition) {
    const struct {
        int x, y, w, h;
        QRect want;
    } cases[] = {
        {20, 100, 300, 300, QRect(20, 100, 300, 300)},
        {-5, -1, -1, -7, QRect(0, 0, 300, 300)},
        {641, 481, 641, 1281, QRect(30, 30, 640, 1280)},
        {640, 480, 640, 1280, QRect(640, 480, 640, 1280)},
    };
    for (const auto& c : cases) EXPECT_EQ(InhaltsPlatz(c.x, c.y, c.w, c.h), c.want) << c.x << "," << c.y;
}

// The letter c is written as \x63 after an umlaut because a hex escape takes in every hex digit
// that follows it. The numbers just outside the range, 199 and 212, give an empty text.
TEST(ToolTips, NameTheButtons200To211) {
    EXPECT_EQ(ToolTipText(200), "Inhalt");
    EXPECT_EQ(ToolTipText(202), "Zur\xFC\x63k");
    EXPECT_EQ(ToolTipText(207), "Vorherige Fundstelle (F8)");
    EXPECT_EQ(ToolTipText(208), "N\xE4\x63hste Fundstelle (F9)");
    EXPECT_EQ(ToolTipText(210), "Durchf\xFChrungsanweisungen einbeziehen");
    EXPECT_EQ(ToolTipText(211), "Hilfe");
    EXPECT_EQ(ToolTipText(212), "");
    EXPECT_EQ(ToolTipText(199), "");
}

}  // namespace
}  // namespace ravendo
