// The page pipeline with the dispatcher: folders, update folder, container,
// chapter titles, window title, previous topics and paging.
#include <gtest/gtest.h>

#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/sonderbefehle.h"
#include "BROWSER/unpack.h"
#include "demo/datenwriter.h"
#include "recordinghost.h"
#include "scratch.h"

namespace browser {
namespace {

// The recording host with the real pipeline behind it.
class PipelineHost : public testing::RecordingHost {
public:
    // Recorded before it is forwarded, so the trace entry stands ahead of what the real pipeline
    // records. The browser:: qualifier is needed: an unqualified call would find this member again
    // and recurse without end.
    int datei_laden(LadeModus mode, std::string_view link) override {
        Record("datei_laden(" + std::string(link) + ")");
        return browser::datei_laden(mode, link);
    }
    void blaettern(int direction) override { browser::blaettern(direction); }
    std::string GetCurFilename() override { return browser::GetCurFilename(); }
    // The count is read and set on the same list the tests inspect through BisherigeThemen(), so a
    // history cut short through the host is cut for real.
    size_t BisherigeThemenAnzahl() override { return BisherigeThemen().Count(); }
    void SetBisherigeThemenAnzahl(size_t n) override { BisherigeThemen().SetCount(n); }
};

class Pipeline : public ::testing::Test {
protected:
    // Folders, dispatcher, page and history are reached through global accessors and outlive a
    // fixture, so they are reset before each test.
    void SetUp() override {
        testing::UseFolders(scratch_, "cd", "upd");
        ResetDispatchForTest();
        ResetSeiteForTest();
        BisherigeThemen() = {};
        Dispatch().HtmlMap = {{"", "uvv.qd6"}};
        scratch_.Write("cd/kap1/s1.htm", "<title>Seite\r\neins</title>S1");
        scratch_.Write("cd/kap1/10.htm", "<title>Zehn</title>zehn");
        // The lines ahead of the first number form the book title, joined by a line feed
        // ("Handbuch\nBau"). The heading expected for 10.htm is "Zweites".
        scratch_.Write("cd/kap1/kapitel.dat", "Handbuch\r\nBau\r\n-10\r\nErstes\r\n-20\r\nZweites\r\n");
        // The paging order of the chapter: s1.htm, then 10.htm. So 10.htm has a previous page and
        // no next one.
        scratch_.Write("cd/kap1/ord", "s1.htm\r\n10.htm\r\n)\r\n");
        // Same name as the page on the CD but a different title and text, so a test can tell which
        // copy was shown.
        scratch_.Write("upd/kap1/s1.htm", "<title>Neu</title>aus dem Update");
        scratch_.MakeFolder("cd/kap2");   // container folders exist on the CD, empty
        // ord.js names q.htm, which is not packed. That p.htm has a next page therefore comes from
        // the list alone, not from a file being found.
        demo::WriteContainer(demo::BuildContainer({{"kap2", {{"p.htm", "<title>Gepackt</title>P"}, {"ord.js",
                                                   "ord=new Array(\r\n\"p.htm\",\r\n\"q.htm\",\r\n)"}}}}),
                             scratch_.Sub("cd"));
        // Cleared once the new container is written, so nothing unpacked for an earlier test is
        // carried over.
        ResetUnpackState();
    }
    // Declared ahead of host_, so it is constructed first and destroyed last.
    testing::ScratchFolder scratch_;
    PipelineHost host_;
};

TEST_F(Pipeline, ShowsPagesFromUpdateFolderContainerAndPlainFiles) {
    Cmd_Hyperlink("kap1\\s1.htm#oben");
    // The trace reads text, "#" anchor, "?" query, "@" number; the parts the link lacks stay
    // empty.
    EXPECT_TRUE(host_.Has("ZeigeSeite(<title>Neu</title>aus dem Update#oben?@0)"));
    EXPECT_TRUE(host_.Has("SetzeTitel(Neu)"));
    EXPECT_EQ(Folders().ContentFolder, "kap1");
    EXPECT_EQ(Seite().DocumentName, "s1.htm");
    EXPECT_EQ(Dispatch().LastFileName, "kap1\\s1.htm");
    // Without a folder the name is looked up in kap1, which the link before made current.
    Cmd_Hyperlink("10.htm");
    EXPECT_TRUE(host_.Has("ZeigeSeite(<title>Zehn</title>zehn#?@0)"));
    EXPECT_EQ(Seite().Heading, "Zweites");
    EXPECT_EQ(Seite().BookTitle, "Handbuch\nBau");
    EXPECT_TRUE(Seite().HasPrevious);
    EXPECT_FALSE(Seite().HasNext);
    Cmd_Hyperlink("..\\kap2\\p.htm?a=1");
    EXPECT_TRUE(host_.Has("ZeigeSeite(<title>Gepackt</title>P#?a=1@0)"));
    EXPECT_EQ(Folders().ContentFolder, "kap2");
    EXPECT_TRUE(Seite().HasNext) << "paging list from the container";
    EXPECT_EQ(BisherigeThemen().Count(), 3u);
    // The topic is kept relative to the data folder and with its query, not in the "..\" form of
    // the link, so it does not depend on the folder current later.
    EXPECT_EQ(BisherigeThemen().Entries()[2].Reference, "kap2\\p.htm?a=1");
}

TEST_F(Pipeline, GeneratedPagesAreMarkedAndShownAgainFromTheHistory) {
    Cmd_Hyperlink("kap1\\s1.htm");
    EXPECT_FALSE(Seite().Erzeugt);
    // Both fields are needed: "$.htm" shows the buffer, which the next page overwrites, and the
    // second copy is what "goback" can bring back.
    Seite().Buffer = Seite().ErzeugteSeite = "<title>Ergebnis</title>Liste";
    Cmd_Hyperlink("$.htm");
    EXPECT_TRUE(Seite().Erzeugt);
    EXPECT_TRUE(host_.Has("ZeigeSeite(<title>Ergebnis</title>Liste#?@0)"));
    Cmd_Hyperlink("10.htm");
    EXPECT_FALSE(Seite().Erzeugt);
    // Back on the generated page: its text, not the one of the page left.
    host_.calls.clear();
    Cmd_Hyperlink("goback");
    EXPECT_TRUE(Seite().Erzeugt);
    EXPECT_EQ(Seite().Buffer, "<title>Ergebnis</title>Liste");
    EXPECT_TRUE(host_.Has("ZeigeSeite(<title>Ergebnis</title>Liste#?@0)"));
}

TEST_F(Pipeline, MissingFoldersAndPagesKeepThePreviousPage) {
    Cmd_Hyperlink("kap1\\s1.htm");
    // Taken after a page was opened, so it is the folder of kap1. Both failures below must report
    // it and leave it current.
    const std::string dir = Folders().CurrentDir;
    host_.calls.clear();
    Cmd_Hyperlink("fehlt\\a.htm");
    ASSERT_FALSE(host_.calls.empty());
    EXPECT_TRUE(host_.Has("Meldung(Das Dokument konnte nicht gefunden werden. (" + dir + ")|Fehler:)"));
    Cmd_Hyperlink("nichtda.htm");
    EXPECT_TRUE(host_.Has("Meldung(Das Dokument nichtda.htm konnte nicht gelesen werden (" + dir + ")|Fehler:)"));
    EXPECT_EQ(Folders().CurrentDir, dir);
    EXPECT_EQ(Seite().DocumentName, "s1.htm");
    EXPECT_EQ(BisherigeThemen().Count(), 1u);
    // A folder outside the CD's folders is not entered.
    scratch_.Write("aussen/x.htm", "x");
    host_.calls.clear();
    // From cd/kap1 two levels up is the scratch folder itself, where aussen/x.htm does exist. The
    // link is thus refused for its place and not because the file is missing.
    Cmd_Hyperlink("..\\..\\aussen\\x.htm");
    EXPECT_EQ(Folders().CurrentDir, dir);
    for (const auto& c : host_.calls) EXPECT_EQ(c.find("ZeigeSeite"), std::string::npos);
}

TEST_F(Pipeline, PagingThroughTheChapter) {
    Cmd_Hyperlink("kap1\\s1.htm");
    Cmd_Hyperlink("$vor");
    EXPECT_EQ(Seite().DocumentName, "10.htm");
    EXPECT_EQ(Dispatch().Count, 1);
    // On the last page of the list, paging forward stays where it is.
    Cmd_Hyperlink("$vor");
    EXPECT_EQ(Seite().DocumentName, "10.htm");
    Cmd_Hyperlink("$zur");
    EXPECT_EQ(Seite().DocumentName, "s1.htm");
    EXPECT_EQ(BisherigeThemen().Count(), 1u) << "paging keeps the previous topics";
}

TEST_F(Pipeline, TitleStateChangesWithTheChapterHeading) {
    host_.titelStatus = 1;
    Cmd_Hyperlink("kap1\\s1.htm");
    EXPECT_EQ(Seite().TitelStatus, 2);
    // Set back to 1 by hand before each further link, so a 2 afterwards can only come from that
    // load. Opening 10.htm a second time keeps the heading and with it the 1.
    Seite().TitelStatus = 1;
    Cmd_Hyperlink("10.htm");
    EXPECT_EQ(Seite().TitelStatus, 2) << "heading changed";
    Seite().TitelStatus = 1;
    Cmd_Hyperlink("10.htm");
    EXPECT_EQ(Seite().TitelStatus, 1);
}

}  // namespace
}  // namespace browser
