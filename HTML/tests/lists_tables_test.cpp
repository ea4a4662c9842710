// Lists, definition lists, horizontal rules and tables on the recording canvas.
#include <gtest/gtest.h>

#include <string>

#include "HTML/lists.h"
#include "HTML/tables.h"
#include "layout_fixture.h"

namespace {

using namespace html_test;
using platform::gfx::RECT;

int Ys() { return LineHeight(14); }

TEST(Lists, NumberedItemsHaveMarkersLeftOfTheIndent) {
    for (int set = 0; set < 3; ++set) {
        PageLayout l("<OL><LI>eins<LI>zwei<LI>drei</OL>nach", Geometry{400, 600, -1, 0, 5, 0, set});
        l.Run();
        const int indent = html::ul_offs_tab[static_cast<size_t>(set)];
        const int ys = LineHeight(html::height_tabs[static_cast<size_t>(set)][0]);
        const char* items[3] = {"eins", "zwei", "drei"};
        const char* markers[3] = {"1. ", "2. ", "3. "};
        for (int i = 0; i < 3; ++i) {
            const RecordedOp* m = l.Find(markers[i]);
            const RecordedOp* t = l.Find(items[i]);
            ASSERT_NE(m, nullptr) << markers[i];
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(m->rect.left, indent - 30);
            EXPECT_EQ(t->rect.left, indent);
            EXPECT_EQ(m->rect.top, t->rect.top);
        }
        // LI is a cr15: the first item from state 2 adds nothing, the next ones one and a half lines.
        EXPECT_EQ(l.Find("eins")->rect.top, 5);
        EXPECT_EQ(l.Find("zwei")->rect.top, 5 + 3 * ys / 2);
        // /OL takes the indent back; the next text stays on the line.
        EXPECT_EQ(l.Find("nach")->rect.top, l.Find("drei")->rect.top);
    }
}

TEST(Lists, OwnMarkersOfTheItemText) {
    struct Case {
        const char* page;
        const char* marker;  // null: no marker drawn
        const char* text;
    };
    for (const Case& c : {Case{"<OL><LI>3. drei", "3.", "drei"}, Case{"<OL><LI>12.) zwoelf", "12.)", "zwoelf"},
                          Case{"<UL><LI>- Strich", "\x96", "Strich"}, Case{"<UL><LI>\x96 Strich", "\x96", "Strich"},
                          Case{"<UL><LI>&#149; Punkt", " \x95", "Punkt"}, Case{"<UL><LI>\x95 Punkt", " \x95", "Punkt"},
                          Case{"<UL><LI>ohne", nullptr, "ohne"}, Case{"<UL><LI>3.5 Meter", nullptr, "3.5 Meter"}}) {
        PageLayout l(c.page);
        l.Run();
        const auto texts = l.Texts();
        if (c.marker == nullptr) {
            ASSERT_EQ(texts.size(), 1u) << c.page;
            EXPECT_EQ(texts[0].text, c.text);
            continue;
        }
        ASSERT_EQ(texts.size(), 2u) << c.page;
        EXPECT_EQ(texts[0].text, c.marker) << c.page;
        EXPECT_EQ(texts[0].rect.left, 38 - 30);
        EXPECT_EQ(texts[1].text, c.text) << c.page;
        EXPECT_EQ(texts[1].rect.left, 38);
    }
}

TEST(Lists, OwnNumberDoesNotAdvanceTheCount) {
    PageLayout l("<OL><LI>3. drei<LI>weiter</OL>");
    l.Run();
    EXPECT_NE(l.Find("3."), nullptr);
    EXPECT_NE(l.Find("1. "), nullptr);
    EXPECT_EQ(l.Find("2. "), nullptr);
}

TEST(Lists, NarrowLineStartIsNotIndentedFurther) {
    // min_x + 100 must stay left of the wrap position for an indent.
    PageLayout narrow("<UL><LI>x", Geometry{100, 600});
    narrow.Run();
    EXPECT_EQ(narrow.Find("x")->rect.left, 0);
    PageLayout wide("<UL><LI>x", Geometry{101, 600});
    wide.Run();
    EXPECT_EQ(wide.Find("x")->rect.left, 38);
    PageLayout nested("<UL><UL><LI>x</UL><LI>y</UL><LI>z");
    nested.Run();
    EXPECT_EQ(nested.Find("x")->rect.left, 76);
    EXPECT_EQ(nested.Find("y")->rect.left, 38);
    EXPECT_EQ(nested.Find("z")->rect.left, 0);
}

TEST(Lists, DefinitionList) {
    PageLayout l("<DL><DT>Begriff<DD>Erklaerung</DL>nach");
    l.Run();
    EXPECT_EQ(l.Find("Begriff")->rect.left, 0);
    EXPECT_EQ(l.Find("Erklaerung")->rect.left, 38);
    EXPECT_EQ(l.Find("Erklaerung")->rect.top, l.Find("Begriff")->rect.top + Ys());
    // /DL only takes the indent back; the text goes on at the line start.
    EXPECT_EQ(l.Find("nach")->rect.left, 0);
    EXPECT_EQ(l.Find("nach")->rect.top, l.Find("Erklaerung")->rect.top);
}

TEST(Rules, HorizontalRuleAcrossTheLine) {
    PageLayout l("oben<HR>unten", Geometry{300, 600, 250, 20});
    l.Run();
    const auto lines = l.Lines();
    ASSERT_EQ(lines.size(), 1u);
    const int y = 5 + Ys() + 4;
    EXPECT_EQ(lines[0].rect, (RECT{20, y, 250, y}));
    EXPECT_EQ(lines[0].pen.width, 1);
    // cr_flag stays 0: the next text goes on at the rule's offy + 4.
    EXPECT_EQ(l.Find("unten")->rect.top, y + 4);
    EXPECT_EQ(l.Find("unten")->rect.left, 20);
}

TEST(Rules, RuleOutsideTheWindowIsNotDrawn) {
    PageLayout l("oben<HR>unten", Geometry{300, 600, -1, 0, 5, 200});
    l.Run();
    EXPECT_TRUE(l.Lines().empty());
}

// ---------------------------------------------------------------- tables

// x of the first text of each cell in a one-row table.
TEST(Tables, CellWidthsPerSizeSet) {
    struct Case {
        int set;
        int width;  // of a WIDTH=100 cell
    };
    for (const Case& c : {Case{0, 89}, Case{1, 100}, Case{2, 121}}) {
        PageLayout l("<TABLE><TR><TD WIDTH=100>a<TD WIDTH=100>b<TD>c</TABLE>", Geometry{600, 600, -1, 0, 5, 0, c.set});
        l.Run();
        EXPECT_EQ(l.Find("a")->rect.left, 7);
        EXPECT_EQ(l.Find("b")->rect.left, c.width + 7) << c.set;
        EXPECT_EQ(l.Find("c")->rect.left, 2 * c.width + 7) << c.set;
        EXPECT_EQ(html::pre_xMax, 2 * c.width + (c.set == 0 ? 0 : 1));  // the last cell is 1 x factor / 56 wide
    }
}

TEST(Tables, PercentWidths) {
    // 50% of (cxHtml - min_x - 18), scaled by the set's factor.
    PageLayout l("<TABLE><TR><TD WIDTH=50%>a<TD>b</TABLE>", Geometry{418, 600, -1, 0, 5, 0, 1});
    l.Run();
    EXPECT_EQ(l.Find("b")->rect.left, 200 + 7);
    PageLayout s0("<TABLE><TR><TD WIDTH=\"50%\">a<TD>b</TABLE>", Geometry{418, 600});
    s0.Run();
    EXPECT_EQ(s0.Find("b")->rect.left, 200 * 50 / 56 + 7);
}

TEST(Tables, CellWithoutWidthWrapsAfterEveryWord) {
    for (int set = 0; set < 3; ++set) {
        PageLayout l("<TABLE><TR><TD>ab cd ef</TABLE>", Geometry{400, 600, -1, 0, 5, 0, set});
        l.Run();
        const auto texts = l.Texts();
        ASSERT_EQ(texts.size(), 3u) << set;
        const int ys = LineHeight(html::height_tabs[static_cast<size_t>(set)][0]);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(texts[i].rect.left, 7);
            EXPECT_EQ(texts[i].rect.top, 5 + 4 + static_cast<int>(i) * ys);
        }
    }
}

TEST(Tables, RowsStackAndTheTallestCellCounts) {
    PageLayout l("<TABLE><TR><TD WIDTH=200>a<BR>b<BR>c<TD WIDTH=200>d<TR><TD WIDTH=200>e</TABLE>f");
    l.Run();
    const int ys = Ys();
    // Row 1: top 5, cells start 4 lower; three lines in cell 1.
    EXPECT_EQ(l.Find("a")->rect.top, 9);
    EXPECT_EQ(l.Find("d")->rect.top, 9);
    // Row height = 4 + 3 lines + 4 (bottom padding); row 2 starts there.
    const int row2 = 5 + 4 + 3 * ys + 4;
    EXPECT_EQ(l.Find("e")->rect.top, row2 + 4);
    // After the table: cr15 from state 1.
    const int end = row2 + 4 + ys + 4;
    EXPECT_EQ(l.Find("f")->rect.top, end + ys / 2);
    EXPECT_EQ(l.Find("f")->rect.left, 0);
}

TEST(Tables, BorderRules) {
    PageLayout l("<TABLE BORDER><TR><TD WIDTH=100>a<TD WIDTH=100>b<TR><TD WIDTH=100>c<TD WIDTH=100>d</TABLE>");
    l.Run();
    int horizontal = 0, vertical = 0;
    for (const auto& op : l.Lines()) {
        if (op.rect.top == op.rect.bottom)
            ++horizontal;
        else if (op.rect.left == op.rect.right)
            ++vertical;
        EXPECT_EQ(op.pen.width, 1);
    }
    EXPECT_EQ(horizontal, 3);  // top of each row and the bottom rule
    EXPECT_EQ(vertical, 6);    // three cell edges per row
    const int ys = Ys();
    const int rowH = 4 + ys + 4;
    const auto lines = l.Lines();
    EXPECT_EQ(lines.front().rect, (RECT{0, 5, 178, 5}));
    EXPECT_EQ(lines.back().rect, (RECT{0, 5 + 2 * rowH, 178, 5 + 2 * rowH}));

    PageLayout w("<TABLE BORDER=3 CELLSPACING=2><TR><TD WIDTH=56>a</TABLE>", Geometry{400, 600, -1, 0, 5, 0, 1});
    w.Run();
    ASSERT_FALSE(w.Lines().empty());
    EXPECT_EQ(w.Lines()[0].pen.width, 3);
    EXPECT_EQ(w.Find("a")->rect.left, 2);      // RAND_X = cellspacing
    EXPECT_EQ(w.Find("a")->rect.top, 5 + 4);   // top padding = cellspacing + 2
    PageLayout none("<TABLE><TR><TD WIDTH=100>a</TABLE>");
    none.Run();
    EXPECT_TRUE(none.Lines().empty());
}

TEST(Tables, NestedTableInACell) {
    PageLayout l("<TABLE><TR><TD WIDTH=300>aussen<TABLE><TR><TD WIDTH=100>i1<TD WIDTH=100>i2</TABLE>"
                 "weiter<TD WIDTH=100>rechts</TABLE>danach",
                 Geometry{600, 600, -1, 0, 5, 0, 1});
    l.Run();
    EXPECT_EQ(l.Find("aussen")->rect.left, 7);
    EXPECT_EQ(l.Find("i1")->rect.left, 7 + 7);
    EXPECT_EQ(l.Find("i2")->rect.left, 7 + 100 + 7);
    EXPECT_EQ(l.Find("weiter")->rect.left, 7);  // back to the outer cell's line start
    EXPECT_GT(l.Find("weiter")->rect.top, l.Find("i1")->rect.top);
    EXPECT_EQ(l.Find("rechts")->rect.left, 300 + 7);
    EXPECT_EQ(l.Find("rechts")->rect.top, l.Find("aussen")->rect.top);
    EXPECT_EQ(l.Find("danach")->rect.left, 0);
}

TEST(Tables, DeepNestingSharesTheLastLevelAndEndsCleanly) {
    std::string page;
    for (int i = 0; i < 8; ++i) page += "<TABLE><TR><TD WIDTH=400>t" + std::to_string(i);
    for (int i = 0; i < 8; ++i) page += "</TABLE>";
    page += "ende";
    PageLayout l(page, Geometry{800, 2000, -1, 0, 5, 0, 1});
    l.Run();
    EXPECT_EQ(html::tab_level, 0);
    EXPECT_EQ(html::tab_depth, 0);
    ASSERT_NE(l.Find("ende"), nullptr);
    EXPECT_EQ(l.Find("ende")->rect.left, 0);
    // Each level of the first four indents by the padding.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(l.Find("t" + std::to_string(i))->rect.left, 7 * (i + 1)) << i;
}

TEST(Tables, EndTagOutsideATableIsIgnored) {
    PageLayout l("a</TABLE>b<TR><TD WIDTH=50>c");
    l.Run();
    ASSERT_NE(l.Find("a"), nullptr);
    // The stray end tag changes nothing: "b" goes on on the same line.
    const RecordedOp* b = l.Find("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->rect.top, 5);
    EXPECT_EQ(b->rect.left, TextWidth("a", 14));
    EXPECT_EQ(html::tab_level, 0);
}

TEST(Tables, ManyCellsInARowKeepSixteenRulePositions) {
    std::string page = "<TABLE BORDER><TR>";
    for (int i = 0; i < 20; ++i) page += "<TD WIDTH=20>x";
    page += "</TABLE>";
    PageLayout l(page, Geometry{1000, 600, -1, 0, 5, 0, 1});
    l.Run();
    int vertical = 0;
    for (const auto& op : l.Lines())
        if (op.rect.left == op.rect.right) ++vertical;
    EXPECT_EQ(vertical, 16);
    EXPECT_EQ(l.Texts().size(), 20u);
    EXPECT_EQ(l.Texts().back().rect.left, 19 * 20 + 7);
}

}  // namespace

namespace {

TEST(Robustness, HugeAttributeNumbersStayBounded) {
    // Numbers far beyond any page: positions must stay inside the int32 range
    // (the sanitizer build fails on any signed overflow).
    std::string page = "<ANFX 99999999999>a<ANFX -99999999999>b<TABLE CELLSPACING=2147483647 BORDER=99999999>";
    for (int i = 0; i < 3000; ++i) page += "<TD WIDTH=2147483647>x";
    page += "<TR><TD WIDTH=2147483647%>y</TABLE><A HREF=h>z</A><AREA COORDS=\"2147483647,-2147483648,9,9\" HREF=q>";
    PageLayout l(page, Geometry{400, 600});
    l.Run();
    EXPECT_LE(html::pre_xMax, 1000000000);
    EXPECT_GE(html::offy, 0);
    EXPECT_EQ(html::tab_depth, 0);
    for (const auto& op : l.Canvas().Ops()) {
        EXPECT_LE(op.rect.left, 1000000000);
        EXPECT_GE(op.rect.left, -1000000000);
    }
}

}  // namespace
