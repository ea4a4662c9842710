// Text work of the page pipeline: links, chapter titles, page-order lists,
// titles, previous topics and page references.
#include <gtest/gtest.h>

#include "BROWSER/seitentext.h"

namespace browser {
namespace {

// Checks the text functions the page pipeline builds on, from taking links apart to breaking text
// into lines. They work on strings passed in, so no host, folder or file is set up and the tests
// do not depend on each other. SplitLink comes first; most of the other tests likewise feed in
// literals and compare the exact result, with edge cases beside the plain ones.
TEST(SplitLink, FolderNameQueryAnchor) {
    struct Case { const char* link; const char* folder; const char* name; const char* query; const char* anchor; };
    // Everything after "?" is the query, so in "a=1#x" the "#" does not start an anchor. A leading
    // backslash is dropped from the folder. For the .ez name the query is returned and also stays
    // in the name.
    const Case cases[] = {
        {"kap1\\s1.htm#oben", "kap1", "s1.htm", "", "oben"},
        {"\\kap1\\s1.htm?a=1#x", "kap1", "s1.htm", "a=1#x", ""},
        {"s1.htm", "", "s1.htm", "", ""},
        {"a/b\\c.htm", "a/b", "c.htm", "", ""},
        {"0001.ez?titel", "", "0001.ez?titel", "titel", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const TLinkParts p = SplitLink(c.link);
        EXPECT_EQ(p.Folder, c.folder);
        EXPECT_EQ(p.DocumentName, c.name);
        EXPECT_EQ(p.Query, c.query);
        EXPECT_EQ(p.Anchor, c.anchor);
    }
}

TEST(Kapitel, HeadingsByBound) {
    const TKapitel k = LeseKapitelDat("Handbuch\r\nBaustelle\r\n-10\r\nKapitel eins\r\n-20\r\nKapitel zwei\r\nTeil b\r\n-5b\r\nfünf\r\n");
    EXPECT_EQ(k.BookTitle, "Handbuch\nBaustelle");
    ASSERT_EQ(k.Groups.size(), 3u);
    struct Case { const char* name; const char* heading; };
    // A group's bound lies just above its pages: 5 is below 10 and gets the first heading, while
    // 10 itself falls to the group bounded by 20. The first fitting group wins, so 5 does not
    // reach "-5b". Past the bounds, or without a number, there is no heading.
    const Case cases[] = {
        {"5.htm", "Kapitel eins"}, {"10.htm", "Kapitel zwei\nTeil b"}, {"15.htm", "Kapitel zwei\nTeil b"},
        {"25.htm", ""}, {"inhalt.htm", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KapitelUeberschrift(k, c.name), c.heading);
    }
    EXPECT_LT(kap_cmp("5a", "5b"), 0);
    EXPECT_EQ(kap_cmp("5B", "5b"), 0);
    EXPECT_LT(kap_cmp("5", "5a"), 0);
    // The numbers are compared before the letters; as plain text "12" would sort before "9z".
    EXPECT_GT(kap_cmp("12", "9z"), 0);
}

TEST(OrdListe, EntriesAndNeighbours) {
    // Quotes and commas are stripped, a bare name counts too, and the closing bracket ends the
    // list, so nach.htm is no entry.
    const auto list = LeseOrdListe("ord=new Array(\r\n\"s1.htm\",\r\n\"S2.htm\",\r\ns3.htm\r\n)\r\nnach.htm\r\n");
    ASSERT_EQ(list, (std::vector<std::string>{"s1.htm", "S2.htm", "s3.htm"}));
    auto z = OrdNachbarn(list, "s2.HTM");
    EXPECT_TRUE(z.HasNext && z.HasPrevious);
    EXPECT_EQ(z.Next, "s3.htm");
    EXPECT_EQ(z.Previous, "s1.htm");
    z = OrdNachbarn(list, "s3.htm");
    EXPECT_FALSE(z.HasNext);
    z = OrdNachbarn(list, "s1.htm");
    EXPECT_FALSE(z.HasPrevious);
    EXPECT_FALSE(OrdNachbarn(list, "nach.htm").Found);
    // Both an encoded "%26" and a plain "&" end the name, but a query before them stays.
    EXPECT_EQ(BlaetterName("s1.htm%26x"), "s1.htm");
    EXPECT_EQ(BlaetterName("0001.ez?a&b"), "0001.ez?a");
}

TEST(SeitenTitel, TitleElement) {
    // The line break becomes one blank, which with the blank already there makes two.
    EXPECT_EQ(SeitenTitel("<html><title>Ger\xFCst &amp;\r\n Leiter</title>", "Vexo8"), "Ger\xFCst &  Leiter");
    EXPECT_EQ(SeitenTitel("<p>ohne</p>", "Vexo8"), "Vexo8");
    EXPECT_EQ(SeitenTitel("<TITLE>" + std::string(200, 'x') + "</TITLE>", "").size(), 120u);
    EXPECT_EQ(SeitenTitel("<title>&#228;&uuml;</title>", ""), "\xE4\xFC");
    // an entity's ";" is looked for within its eight characters only: a
    // title of 450 KB of "&" without one is converted in one pass
    EXPECT_EQ(SeitenTitel("<title>&amp ;&amp;&" + std::string(450000, '&'), ""),
              "&amp ;&&" + std::string(112, '&'));
    EXPECT_EQ(EntitiesUmwandeln("&12345678;&auml;"), "&12345678;\xE4");
    // The heading after the colon is dropped up to the next comma, or to the end if there is none.
    // A TRBS number keeps its heading.
    EXPECT_EQ(vbg_bgv_ersetzen("BGV A1: Grundsätze, Teil 1"), "BGV A1, Teil 1");
    EXPECT_EQ(vbg_bgv_ersetzen("VBG 37: Bauarbeiten"), "VBG 37");
    EXPECT_EQ(vbg_bgv_ersetzen("TRBS 2121: Gerüste"), "TRBS 2121: Gerüste");
}

TEST(BisherigeThemen, FortyEntriesOldestDropped) {
    TBisherigeThemen t;
    for (int i = 0; i < 41; ++i) t.Add("Thema " + std::to_string(i), "\\s" + std::to_string(i) + ".htm");
    ASSERT_EQ(t.Count(), 40u);
    // The 41st topic pushes out "Thema 0".
    EXPECT_EQ(t.Entries().front().Title, "Thema 1");
    EXPECT_EQ(t.Entries().back().Reference, "\\s40.htm");
    t.Add(std::string(100, 't'), std::string(200, 'r'));
    EXPECT_EQ(t.Entries().back().Title.size(), 79u);
    EXPECT_EQ(t.Entries().back().Reference.size(), 139u);
}

TEST(PageReference, RelativeToTheDataOrUpdateFolder) {
    EXPECT_EQ(PageReference("\\cd\\kap1\\", "\\cd\\", "", "s1.htm", ""), "kap1\\s1.htm");
    // A page directly in the data folder gets a leading backslash.
    EXPECT_EQ(PageReference("\\cd\\", "\\cd\\", "", "s1.htm", "a=1"), "\\s1.htm?a=1");
    EXPECT_EQ(PageReference("\\upd\\kap2\\", "\\cd\\", "\\upd\\", "x.htm", ""), "kap2\\x.htm");
    // The name already carries its query, which must not be appended a second time.
    EXPECT_EQ(PageReference("\\cd\\", "\\cd\\", "", "1.ez?t", "t"), "\\1.ez?t");
}

TEST(PageText, ScriptsTagsAndLines) {
    std::string page = "a<script language='javascript' src='ord.js'></script>b"
                       "<script language='javascript' src='ord.js'></script>";
    ScriptEinbindungenAus(page);
    // The comment marks overwrite characters in place: "<scr" becomes "<!--" and the final "pt>"
    // becomes "-->", so the length stays. One inclusion is changed per call and the second
    // remains.
    EXPECT_EQ(page, "a<!--ipt language='javascript' src='ord.js'></scri-->b"
                    "<script language='javascript' src='ord.js'></script>");
    EXPECT_EQ(html_tags_raus("<p>Text <b>fett</b></p>"), "Text fett");
    // Lines longer than four characters are broken, and both CR LF and a lone LF end a line.
    EXPECT_EQ(TextZeilen("abcdef\r\ngh\ni", 4), (std::vector<std::string>{"abcd", "ef", "gh", "i"}));
}

}  // namespace
}  // namespace browser
