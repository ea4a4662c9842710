// The marking of search hits on golden pages: whole words bold, the anchor
// before the tag in front of the first mark, titles and scripts untouched.
#include <gtest/gtest.h>

#include "BROWSER/dateiladen.h"
#include "BROWSER/fundstellen.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/suche.h"
#include "recordinghost.h"
#include "scratch.h"

namespace browser {
namespace {

std::string Mark(std::string page, std::vector<std::string> terms, bool wholeWords = false) {
    suchbegriffe_hervorheben(page, terms, wholeWords);
    return page;
}

TEST(Fundstellen, GoldenPages) {
    const struct {
        std::string page;
        std::vector<std::string> terms;
        bool whole;
        std::string marked;
    } cases[] = {
        // A term inside a longer word marks the whole word; the title is not searched.
        {"<html><head><title>Baustelle</title></head><body><p>Die Baustelle ist gesichert.</p></body></html>",
         {"STELLE"},
         false,
         "<html><head><title>Baustelle</title></head><body><a name='_hit1'><p>Die <b id=s>Baustelle</b> ist "
         "gesichert.</p></body></html>"},
        // Whole words only: no longer word is marked.
        {"<p>Die Baustelle und die Stelle.</p>",
         {"STELLE"},
         true,
         "<a name='_hit1'><p>Die Baustelle und die <b id=s>Stelle.</b></p>"},
        {"<p>Die Baustelle.</p>", {"STELLE"}, true, "<p>Die Baustelle.</p>"},
        // Scripts are skipped; a match right before a line end keeps the line.
        {"<script>var Leiter=1;</script><p>Leiter\r\nweiter</p>",
         {"LEITER"},
         false,
         "<script>var Leiter=1;</script><a name='_hit1'><p><b id=s>Leiter</b> \r\nweiter</p>"},
        // The anchor goes one tag earlier when the tag before the mark opens a link.
        {"<p>Siehe <a href=\"x.htm\">Ger\xFCste</a></p>",
         {"GERUSTE"},
         false,
         "<a name='_hit1'><p>Siehe <a href=\"x.htm\"><b id=s>Ger\xFCste</b></a></p>"},
        // ph on the page, f in the query; an entity on the page is converted.
        {"<p>Photo und Stra&szlig;e</p>",
         {"FOTO", "STRASE"},
         false,
         "<a name='_hit1'><p><b id=s>Photo</b> und <b id=s>Stra\xDF" "e</b></p>"},
        // Several terms: every occurrence, in term order (period, hyphen, comma
        // and slash are word characters). The anchor stands before the tag in
        // front of the first term's first mark, here a later term's "</b>".
        {"<p>Leiter, Ger\xFCst, Leiter</p>",
         {"GERUST", "LEITER"},
         false,
         "<p><b id=s>Leiter,<a name='_hit1'></b> <b id=s>Ger\xFCst,</b> <b id=s>Leiter</b></p>"},
        // DOS umlauts on the page are matched like the Windows ones.
        {"<p>Gr\x81n</p>", {"GRUN"}, false, "<a name='_hit1'><p><b id=s>Gr\x81n</b></p>"},
        // No hit: the page stays as it is.
        {"<p>Nichts</p>", {"LEITER"}, false, "<p>Nichts</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Mark(c.page, c.terms, c.whole), c.marked) << c.page;
}

TEST(Fundstellen, AtMost101WordsAreMarked) {
    std::string page = "<p>";
    for (int i = 0; i < 150; ++i) page += "Leiter ";
    page += "</p>";
    EXPECT_EQ(suchbegriffe_hervorheben(page, {"LEITER"}, false), kMaxMarkierteWorte);
    size_t n = 0;
    for (size_t p = page.find("<b id=s>"); p != std::string::npos; p = page.find("<b id=s>", p + 1)) ++n;
    EXPECT_EQ(n, kMaxMarkierteWorte);
}

TEST(Fundstellen, LongWordsAndHugePagesStayBounded) {
    // A word longer than the 49 steps: the mark starts at the match and is
    // the term's length long.
    std::string page = "<p>" + std::string(80, 'x') + "LEITER" + std::string(80, 'y') + "</p>";
    suchbegriffe_hervorheben(page, {"LEITER"}, false);
    EXPECT_NE(page.find("x<b id=s>LEITER</b>y"), std::string::npos);
    // Only the first 450000 characters are matched.
    std::string big = "<p>" + std::string(kMaxMarkierSeite, 'a') + " Leiter</p>";
    EXPECT_EQ(suchbegriffe_hervorheben(big, {"LEITER"}, false), 0u);
    std::string empty;
    EXPECT_EQ(suchbegriffe_hervorheben(empty, {"LEITER"}, false), 0u);
    std::string tags = "<title><script<<<";
    EXPECT_EQ(suchbegriffe_hervorheben(tags, {"LEITER"}, false), 0u);
}

// The recording host with the real pipeline behind it, marking the hits
// when the pipeline asks for it as the viewer does.
class PipelineHost : public testing::RecordingHost {
public:
    int datei_laden(LadeModus mode, std::string_view link) override { return browser::datei_laden(mode, link); }
    void blaettern(int direction) override { browser::blaettern(direction); }
    std::string Funktion(std::string_view name, std::string_view arg) override {
        if (name == "Fundstellen_Markieren") suchbegriffe_hervorheben(Seite().Buffer);
        return RecordingHost::Funktion(name, arg);
    }
};

TEST(Fundstellen, ThePipelineMarksOnlyPagesOpenedFromTheSearch) {
    testing::ScratchFolder scratch;
    PipelineHost host;
    testing::UseFolders(scratch, "daten");
    ResetDispatchForTest();
    ResetSeiteForTest();
    ResetSucheForTest();
    Dispatch().HtmlMap = {{"", "uvv.qd6"}};
    scratch.Write("daten/kap1/s1.htm", "<html><body><p>Das Ger\xFCst</p></body></html>");
    Suche().Suchbegriffe = {"GERUST"};
    Cmd_Hyperlink("kap1\\s1.htm#_hit1");
    EXPECT_TRUE(host.Has("ZeigeSeite(<html><body><p>Das Ger\xFCst</p></body></html>#_hit1?@0)"));
    DataFolderCurrent();
    Dispatch().FromSearch = true;
    Cmd_Hyperlink("kap1\\s1.htm#_hit1");
    EXPECT_TRUE(host.Has("ZeigeSeite(<html><body><a name='_hit1'><p>Das <b id=s>Ger\xFCst</b></p></body></html>"
                         "#_hit1?@0)"));
    EXPECT_FALSE(Dispatch().FromSearch);
    ResetSucheForTest();
}

}  // namespace
}  // namespace browser
