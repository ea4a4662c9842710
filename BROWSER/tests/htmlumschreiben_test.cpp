// Rewriting of page texts for their temporary copies.
#include <gtest/gtest.h>

#include <set>

#include "BROWSER/htmlumschreiben.h"

namespace browser {
namespace {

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HtmlUmschreiben(c.page, Kap1()), c.expected);
    }
}

TEST(HtmlUmschreiben, PicturesFromTheUpdateFolderWhenThere) {
    TRewriteFolders f = Kap1();
    f.UpdateFolder = "\\upd\\";
    std::set<std::string> present = {"\\upd\\kap1\\neu.gif"};
    f.FileExists = [&](const std::string& p) { return present.count(p) > 0; };
    EXPECT_EQ(HtmlUmschreiben("<img src=\"neu.gif\"><img src=\"alt.gif\">", f),
              "<img src=\"/upd/kap1/neu.gif\"><img src=\"/cd/daten/kap1/alt.gif\">");
    // Links are never taken from the update folder by the rewriting.
    EXPECT_EQ(HtmlUmschreiben("<a href=\"neu.gif\">", f), "<a href=\"x-v8:///cd/daten/kap1/neu.gif\">");
}

TEST(HtmlUmschreiben, RootFolderAndGrowth) {
    TRewriteFolders f = Kap1();
    f.ContentFolder.clear();
    EXPECT_EQ(HtmlUmschreiben("<img src=\"a.gif\">", f), "<img src=\"/cd/daten/a.gif\">");
    // A page made only of references grows far beyond its own length.
    std::string page;
    for (int i = 0; i < 20000; ++i) page += " src=a";
    const std::string out = HtmlUmschreiben(page, Kap1());
    EXPECT_EQ(out.size(), page.size() + 20000 * std::string("/cd/daten/kap1/").size());
}

TEST(HtmlUmschreiben, ValueAtTheEndOfThePage) {
    EXPECT_EQ(HtmlUmschreiben(" src=", Kap1()), " src=");
    EXPECT_EQ(HtmlUmschreiben(" href=\"..", Kap1()), " href=\"/cd/daten/kap1/..");
    EXPECT_EQ(HtmlUmschreiben("<a href=../", Kap1()), "<a href=x-v8:///cd/daten/");
}

}  // namespace
}  // namespace browser
