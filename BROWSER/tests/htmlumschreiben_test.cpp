// Rewriting of page texts for their temporary copies.
#include <gtest/gtest.h>

#include <set>

#include "BROWSER/htmlumschreiben.h"

namespace browser {
namespace {

// UpdateFolder and FileExists stay unset, so references lead to the data folder unless a test sets
// them. DataFolder ends with a backslash, ContentFolder has none.
TRewriteFolders Kap1() {
    TRewriteFolders f;
    f.DataFolder = "\\cd\\daten\\";
    f.ContentFolder = "kap1";
    f.PreviewPicture = "/tmp/v/zmt1.tmp.bmp";
    return f;
}

struct Case {
    const char* what;
    const char* page;
    const char* expected;
};

TEST(HtmlUmschreiben, ReferencesAndLinks) {
    const Case cases[] = {
        {"link up one folder with anchor", "<a href=\"../kap2/s.htm#x\">",
         "<a href=\"x-v8:///cd/daten/kap2/s.HTM$x\">"},
        {"picture in the page's folder", "<img src=\"bild.gif\">", "<img src=\"/cd/daten/kap1/bild.gif\">"},
        {"picture with backslashes", "<img src=bilder\\b.gif>", "<img src=/cd/daten/kap1/bilder/b.gif>"},
        {"scheme stays", "<img src=\"http://x/b.gif\">", "<img src=\"http://x/b.gif\">"},
        {"mail link stays", "<a href=\"mailto:a@b.de\">", "<a href=\"mailto:a@b.de\">"},
        {"anchor stays", "<a href=\"#oben\">", "<a href=\"#oben\">"},
        {"area is a link", "<area shape=rect href='s2.htm'>", "<area shape=rect href='x-v8:///cd/daten/kap1/s2.htm'>"},
        {"href outside a link tag is no link", "<link href=\"s.css\">", "<link href=\"/cd/daten/kap1/s.css\">"},
        {"form action is a link", "<form action=\"formdata://save/\">", "<form action=\"formdata://save/\">"},
        {"relative action", "<form action=\"s3.htm\">", "<form action=\"x-v8:///cd/daten/kap1/s3.htm\">"},
        {"background", "<body background=\"bg.gif\">", "<body background=\"/cd/daten/kap1/bg.gif\">"},
        {"PATH# marker", "<img src=#PATH#b.gif>", "<img src=/cd/daten/kap1/b.gif>"},
        {"value from the root", "<a href=\"\\kap3\\a.htm\">", "<a href=\"x-v8:///cd/daten/kap3/a.htm\">"},
        {"preview picture", "<img src=\"~tmpbmp~\">", "<img src=\"/tmp/v/zmt1.tmp.bmp\">"},
        {"two levels up stop at the data folder", "<a href=\"../../x.htm\">", "<a href=\"x-v8:///cd/daten/x.htm\">"},
        {"case of the attribute", "<A HREF=\"S.HTM\">", "<A HREF=\"x-v8:///cd/daten/kap1/S.HTM\">"},
        {"http link with anchor keeps #", "<a href=\"http://x.de/a.htm#b\">", "<a href=\"http://x.de/a.htm#b\">"},
        {"target keeps #", "<a target=_top href=\"s.htm#b\">", "<a target=_top href=\"x-v8:///cd/daten/kap1/s.htm#b\">"},
        {"text outside tags unchanged", "siehe a.htm#b und src=x", "siehe a.htm#b und src=/cd/daten/kap1/x"},
        {"target= in an earlier tag does not count", "<a target=_top href=s.htm#b><a href=t.htm#c>",
         "<a target=_top href=x-v8:///cd/daten/kap1/s.htm#b><a href=x-v8:///cd/daten/kap1/t.HTM$c>"},
        {"http:// before in the same tag", "<a href=http://x/ name=s.htm#b>", "<a href=http://x/ name=s.htm#b>"},
        {"a > inside the tag ends it", "<img alt=\"a>b s.htm#x\">", "<img alt=\"a>b s.htm#x\">"},
        {"two anchors in one value", "<a name=s.htm#a.htm#b>", "<a name=s.HTM$a.HTM$b>"},
        {"case of the anchor and of the words", "<a HREF=HTTP://x/ name=S.HTM#b><b name=S.HTM#c>",
         "<a HREF=HTTP://x/ name=S.HTM#b><b name=S.HTM$c>"},
    };
    for (const auto& c : cases) {
        // Names the case in the output when a comparison fails, as all cases share one EXPECT
        // line.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HtmlUmschreiben(c.page, Kap1()), c.expected);
    }
}

TEST(HtmlUmschreiben, PicturesFromTheUpdateFolderWhenThere) {
    TRewriteFolders f = Kap1();
    f.UpdateFolder = "\\upd\\";
    std::set<std::string> present = {"\\upd\\kap1\\neu.gif"};
    // The check is asked for the full path with backslashes, before it is turned into the form
    // used on the page. The lambda refers to present, which therefore has to live as long as f is
    // used.
    f.FileExists = [&](const std::string& p) { return present.count(p) > 0; };
    EXPECT_EQ(HtmlUmschreiben("<img src=\"neu.gif\"><img src=\"alt.gif\">", f),
              "<img src=\"/upd/kap1/neu.gif\"><img src=\"/cd/daten/kap1/alt.gif\">");
    // Links are never taken from the update folder by the rewriting.
    EXPECT_EQ(HtmlUmschreiben("<a href=\"neu.gif\">", f), "<a href=\"x-v8:///cd/daten/kap1/neu.gif\">");
}

TEST(HtmlUmschreiben, RootFolderAndGrowth) {
    TRewriteFolders f = Kap1();
    // With no content folder the path must not get a second slash between the data folder and the
    // name.
    f.ContentFolder.clear();
    EXPECT_EQ(HtmlUmschreiben("<img src=\"a.gif\">", f), "<img src=\"/cd/daten/a.gif\">");
    // A page made only of references grows far beyond its own length.
    std::string page;
    // Each reference has 6 characters and gains the 15 of "/cd/daten/kap1/", so 120,000 characters
    // become 420,000. A buffer sized by the input would not do.
    for (int i = 0; i < 20000; ++i) page += " src=a";
    const std::string out = HtmlUmschreiben(page, Kap1());
    EXPECT_EQ(out.size(), page.size() + 20000 * std::string("/cd/daten/kap1/").size());
}

TEST(HtmlUmschreiben, ValueAtTheEndOfThePage) {
    // The text ends inside the value each time. An empty value stays empty. ".." without a slash
    // is taken as a name, whereas "../" goes up from kap1 to the data folder.
    EXPECT_EQ(HtmlUmschreiben(" src=", Kap1()), " src=");
    EXPECT_EQ(HtmlUmschreiben(" href=\"..", Kap1()), " href=\"/cd/daten/kap1/..");
    EXPECT_EQ(HtmlUmschreiben("<a href=../", Kap1()), "<a href=x-v8:///cd/daten/");
}

// Hostile pages are rewritten in one pass: a single tag holding 55,000
// anchored references, and 450 KB of references without any tag.
TEST(HtmlUmschreiben, HostilePagesAreRewrittenWhole) {
    const int n = 55000;
    std::string page = "<a ", expected = "<a ";
    // The ">" follows only after the loop, so all 55,000 references, about 715,000 characters,
    // belong to one tag. Searching the tag from its start for every anchor would take quadratic
    // time.
    for (int i = 0; i < n; ++i) {
        page += " HREF=s.htm#a";
        expected += " HREF=x-v8:///cd/daten/kap1/s.HTM$a";
    }
    page += ">";
    expected += ">";
    EXPECT_EQ(HtmlUmschreiben(page, Kap1()), expected);

    std::string bare, bareExpected;
    // Without a link tag around it, HREF gives the plain path and no x-v8 scheme. Both strings
    // grow in step, and the loop ends at 450,002 characters, which is 64,286 references of 7.
    while (bare.size() < 450000) {
        bare += " HREF=a";
        bareExpected += " HREF=/cd/daten/kap1/a";
    }
    EXPECT_EQ(HtmlUmschreiben(bare, Kap1()), bareExpected);
}

}  // namespace
}  // namespace browser
