// The layout pass on a recording canvas: line breaking, vertical spacing,
// alignment, headings and FONT sizes per size set, preformatted text, the
// style tags, the output buffer and the font cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HTML/fonts.h"
#include "HTML/layout.h"
#include "HTML/state.h"
#include "layout_fixture.h"

namespace {

using namespace html_test;

// Lays out short pages and compares the recorded drawing operations with positions worked out from
// the font metrics. Each test builds a PageLayout, calls Run, and then looks at the recorded runs
// or at the library's globals. The constructor resets those globals, so they must be read before
// the next page is built. Ys is the line step of the body font in size set 0, and with the default
// geometry the first line has its top at 5, which is why most expected heights are 5 plus a
// multiple of Ys.
int Ys() { return LineHeight(14); }

// Joins the runs in drawing order, so a comparison does not depend on where the layout split the
// text.
std::string Joined(const std::vector<RecordedOp>& texts) {
    std::string all;
    for (const auto& t : texts) all += t.text;
    return all;
}

// ---------------------------------------------------------------- line breaking

TEST(LineBreaking, BreaksAtBlanksAndNeverPassesTheWrap) {
    const std::string words = "Auf jeder Baustelle sind die Gefahren vor Beginn der Arbeiten zu ermitteln und "
                              "die Massnahmen festzulegen";
    // Each width is too small for the whole sentence, so every pass has to break it.
    for (int wrap : {120, 180, 260}) {
        PageLayout l(words, Geometry{wrap, 600});
        l.Run();
        const auto texts = l.Texts();
        ASSERT_GT(texts.size(), 1u) << wrap;
        std::string rebuilt;
        int y = 5;
        for (const auto& t : texts) {
            EXPECT_EQ(t.rect.left, 0);
            EXPECT_EQ(t.rect.top, y) << t.text;
            EXPECT_LE(TextWidth(t.text, 14), wrap) << t.text;
            // The blank at a break is drawn on neither line. That is why the rebuilt text puts one
            // blank back between two lines, and why it then has to equal the input exactly.
            EXPECT_NE(t.text.front(), ' ');
            EXPECT_NE(t.text.back(), ' ');
            rebuilt += (rebuilt.empty() ? "" : " ") + t.text;
            // Without style tags each line is a single run, so every recorded text must be one
            // line step lower than the one before.
            y += Ys();
        }
        EXPECT_EQ(rebuilt, words);
    }
}

TEST(LineBreaking, HyphenStaysOnTheFirstLine) {
    const std::string first = "Sicherheits-";
    // Leaves room for two more letters after the hyphen, so a break in the middle of the word
    // would show up as "Sicherheits-Ko".
    const int wrap = TextWidth(first, 14) + TextWidth("Ko", 14);
    PageLayout l(first + "Koordinator", Geometry{wrap, 600});
    l.Run();
    const auto texts = l.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, first);
    EXPECT_EQ(texts[1].text, "Koordinator");
    EXPECT_EQ(texts[1].rect.top, 5 + Ys());
}

TEST(LineBreaking, HyphenBeforeACommaIsNoBreakPoint) {
    // "Bau-, " may only break at the blank.
    const int wrap = TextWidth("Bau-, Ab", 14);
    // The line has room for "Bau-, Ab". A break taken at the hyphen would leave "Bau-" alone and
    // push the comma to the second line.
    PageLayout l("Bau-, Abbruch", Geometry{wrap, 600});
    l.Run();
    const auto texts = l.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Bau-,");
    EXPECT_EQ(texts[1].text, "Abbruch");
}

TEST(LineBreaking, WordWiderThanTheLineGetsALineOfItsOwn) {
    const std::string word = "Baustellenverordnungsbestimmungen";
    // At half the width of the word no line can hold it. The word is expected whole, running past
    // the wrap, instead of being cut.
    const int wrap = TextWidth(word, 14) / 2;
    struct Case {
        std::string page;
        // The index counts line steps from the top: in the second case "ab" is at 5, the long word
        // at 5 + Ys and "ende" at 5 + 2 * Ys. The blank before the long word must not produce an
        // empty line.
        std::vector<std::pair<std::string, int>> lines;  // text, line index
    };
    const std::vector<Case> cases = {
        {word + " ende", {{word, 0}, {"ende", 1}}},
        {"ab " + word + " ende", {{"ab", 0}, {word, 1}, {"ende", 2}}},
        {"ab " + word + " " + word, {{"ab", 0}, {word, 1}, {word, 2}}},
    };
    for (const Case& c : cases) {
        PageLayout l(c.page, Geometry{wrap, 600});
        l.Run();
        const auto texts = l.Texts();
        ASSERT_EQ(texts.size(), c.lines.size()) << c.page;
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].text, c.lines[i].first) << c.page;
            EXPECT_EQ(texts[i].rect.left, 0);
            EXPECT_EQ(texts[i].rect.top, 5 + c.lines[i].second * Ys()) << c.page << " " << texts[i].text;
        }
    }
}

TEST(LineBreaking, LineFeedsCountAsOneBlank) {
    struct Case {
        const char* page;
        std::string before;  // text whose width precedes "b"
        int weight;
    };
    // A blank next to the line feed merges with it, even when a B tag stands between them. The
    // expected x uses the regular widths of "a " in the bold cases as well.
    for (const Case& c : {Case{"a\nb", "a ", 400}, Case{"a \nb", "a ", 400}, Case{"a\r\nb", "a ", 400},
                          Case{"a<B>\nb", "a ", 700}, Case{"a <B>\nb", "a ", 700}}) {
        PageLayout l(c.page);
        l.Run();
        const RecordedOp* b = l.Find("b");
        ASSERT_NE(b, nullptr) << c.page;
        EXPECT_EQ(b->rect.left, TextWidth(c.before, 14)) << c.page;
        EXPECT_EQ(b->rect.top, 5);
        EXPECT_EQ(b->font.lfWeight, c.weight);
    }
}

TEST(LineBreaking, TabMovesByFourBlanks) {
    PageLayout l("a\tb");
    l.Run();
    // A tab is a fixed advance of four blanks from the current x, not a jump to the next tab stop.
    EXPECT_EQ(l.Find("b")->rect.left, TextWidth("a", 14) + 4 * TextWidth(" ", 14));
}

// ---------------------------------------------------------------- vertical spacing

TEST(Spacing, LineBreakRulesFromEachState) {
    // States: 0 after text, 1 after BR, 2 after BR and a cr15, 3 after a paragraph.
    struct State {
        const char* prefix;
        int offset;  // offy reached, relative to the first line
    };
    const int ys = Ys();
    // Each prefix brings the pass into one state, and the offset is the height it has used by
    // then. "x<BR></H1>" moves one line for the BR and half a line for the end tag, rounded down
    // by the integer division.
    const State states[4] = {{"x", 0}, {"x<BR>", ys}, {"x<BR></H1>", ys + ys / 2}, {"x<P>", 2 * ys}};
    struct Op {
        const char* tag;
        int add[4];  // distance added from state 0..3
    };
    // Spacing tags fill up to a distance instead of adding their full amount: P reaches two lines
    // after text, so it adds two from state 0, one from state 1, half from state 2 and nothing
    // from state 3. BR is the exception and adds a full line from every state.
    const Op ops[] = {
        {"</P>", {ys, 0, 0, 0}},                            // cr1
        {"<BR>", {ys, ys, ys, ys}},                         // cr1_br
        {"</H1>", {3 * ys / 2, ys / 2, 0, 0}},              // cr15
        {"<P>", {2 * ys, ys, ys / 2, 0}},                   // cr2
    };
    for (const Op& op : ops) {
        for (int s = 0; s < 4; ++s) {
            // The end tags come without their start tags, since only their spacing matters here.
            // For "x<BR><P>y" the sum is 5 + ys + ys, so y stands two lines below x.
            const std::string page = std::string(states[s].prefix) + op.tag + "y";
            PageLayout l(page);
            l.Run();
            const RecordedOp* y = l.Find("y");
            ASSERT_NE(y, nullptr) << page;
            EXPECT_EQ(y->rect.top, 5 + states[s].offset + op.add[s]) << page;
            EXPECT_EQ(y->rect.left, 0) << page;
        }
    }
}

TEST(Spacing, LeadingParagraphAddsHalfALineAndTwoParagraphsAddTwoLines) {
    PageLayout a("<P>x");
    a.Run();
    // The page start behaves like state 2, where a P adds only half a line.
    EXPECT_EQ(a.Find("x")->rect.top, 5 + Ys() / 2);
    PageLayout b("x<P><P>y");
    b.Run();
    // The second P finds the pass in state 3 and adds nothing, so the distance is the same as
    // after one P.
    EXPECT_EQ(b.Find("y")->rect.top, 5 + 2 * Ys());
}

// ---------------------------------------------------------------- alignment

TEST(Alignment, CentreAndRightShiftTheLine) {
    const int width = 300;
    const int w = TextWidth("Mitte", 14);
    struct Case {
        const char* page;
        int x;
    };
    // The unknown value "links" leaves the line at the left margin, attribute values are taken in
    // either case, and the last case shows that the centring ends with its end tag.
    for (const Case& c : {Case{"<CENTER>Mitte</CENTER>", (width - w) / 2}, Case{"<P ALIGN=center>Mitte</P>", (width - w) / 2},
                          Case{"<P ALIGN=RIGHT>Mitte</P>", width - w}, Case{"<P ALIGN=links>Mitte", 0},
                          Case{"<CENTER>x</CENTER><P>Mitte", 0}}) {
        PageLayout l(c.page, Geometry{width, 600});
        l.Run();
        ASSERT_NE(l.Find("Mitte"), nullptr) << c.page;
        EXPECT_EQ(l.Find("Mitte")->rect.left, c.x) << c.page;
    }
}

TEST(Alignment, HeadingAlignmentEndsWithTheHeading) {
    const int width = 300;
    PageLayout l("<H3 ALIGN=center>Kopf</H3>Text", Geometry{width, 600});
    l.Run();
    // H3 in size set 0 is 16 high and bold, so the shift must be computed with those widths and
    // not with the body font's.
    const int w = TextWidth("Kopf", 16, 700);
    EXPECT_EQ(l.Find("Kopf")->rect.left, (width - w) / 2);
    EXPECT_EQ(l.Find("Text")->rect.left, 0);
}

// ---------------------------------------------------------------- headings and FONT per size set

TEST(Fonts, SizeSetsHoldTheirHeightsIndentsAndTableFactors) {
    // Body text, headings 1 to 6 (and the FONT SIZE steps) per size set.
    const int heights[3][7] = {
        {14, 28, 20, 16, 14, 12, 10},
        {16, 38, 24, 19, 16, 14, 12},
        {18, 46, 30, 24, 18, 16, 14},
    };
    const int indents[3] = {38, 45, 54};
    const int factors[3] = {50, 56, 68};
    for (int set = 0; set < 3; ++set) {
        html::InitFont(set);
        for (int i = 0; i < 7; ++i) EXPECT_EQ((*html::height_tab)[static_cast<size_t>(i)], heights[set][i]) << set << " " << i;
        EXPECT_EQ(html::ul_offset_merk, indents[set]) << set;
        EXPECT_EQ(html::tabellen_faktor, factors[set]) << set;
        // The last value of the geometry picks the size set, and the wrap of -1 falls back to the
        // width. FONT SIZE=1 is the smallest step and takes entry 6, the same height as H6.
        PageLayout l("<H1>a</H1><FONT SIZE=1>b</FONT>", Geometry{400, 600, -1, 0, 5, 0, set});
        l.Run();
        EXPECT_EQ(l.Find("a")->font.lfHeight, heights[set][1]) << set;
        EXPECT_EQ(l.Find("b")->font.lfHeight, heights[set][6]) << set;
    }
    // The size set is process-wide, so it is put back for code that runs later.
    html::InitFont(0);
}

TEST(Fonts, HeadingsPerSizeSet) {
    for (int set = 0; set < 3; ++set) {
        for (int level = 1; level <= 7; ++level) {
            const std::string page = "<H" + std::to_string(level) + ">Kopf</H" + std::to_string(level) + ">Text";
            PageLayout l(page, Geometry{400, 600, -1, 0, 5, 0, set});
            l.Run();
            const RecordedOp* k = l.Find("Kopf");
            ASSERT_NE(k, nullptr) << page;
            // A level above 6 is drawn like H6, which the loop reaches with H7.
            const int n = level > 6 ? 6 : level;
            EXPECT_EQ(k->font.lfHeight, html::height_tabs[static_cast<size_t>(set)][static_cast<size_t>(n)]) << page;
            EXPECT_EQ(k->font.lfWeight, 700);
            // Of the headings, levels 2 and 4 are coloured and the others black. The text after
            // the end tag must be black again.
            const uint32_t color = n == 2 ? 0x691C08u : n == 4 ? 0x30008Au : 0u;
            EXPECT_EQ(k->color, color) << page;
            const RecordedOp* t = l.Find("Text");
            EXPECT_EQ(t->font.lfHeight, html::height_tabs[static_cast<size_t>(set)][0]);
            EXPECT_EQ(t->font.lfWeight, 400);
            EXPECT_EQ(t->color, 0u);
        }
    }
}

TEST(Fonts, FontSizeFaceAndColourAndRestore) {
    for (int set = 0; set < 3; ++set) {
        for (int size = 0; size <= 8; ++size) {
            const std::string page = "<FONT SIZE=" + std::to_string(size) + ">Gross</FONT>Normal";
            PageLayout l(page, Geometry{400, 600, -1, 0, 5, 0, set});
            l.Run();
            // FONT SIZE counts upwards while the table runs from large to small, hence 7 - size,
            // held within 1 to 6. Size 0 gives 7 and becomes 6, size 8 gives -1 and becomes 1, and
            // size 3 gives 4.
            int n = 7 - size;
            n = n < 1 ? 1 : n > 6 ? 6 : n;
            EXPECT_EQ(l.Find("Gross")->font.lfHeight, html::height_tabs[static_cast<size_t>(set)][static_cast<size_t>(n)]);
            EXPECT_EQ(l.Find("Normal")->font.lfHeight, html::height_tabs[static_cast<size_t>(set)][0]);
        }
    }
    PageLayout c("<FONT FACE=\"Times New Roman\" COLOR=\"#FF8000\">rot</FONT>schwarz<FONT COLOR=#a0B0c>x</FONT>");
    c.Run();
    EXPECT_EQ(platform::gfx::FaceName(c.Find("rot")->font), "Times New Roman");
    // Colours are kept with red in the low byte, so the page's #FF8000 turns into 0x0080FF.
    EXPECT_EQ(c.Find("rot")->color, 0x0080FFu);
    EXPECT_EQ(platform::gfx::FaceName(c.Find("schwarz")->font), "Arial");
    EXPECT_EQ(c.Find("schwarz")->color, 0u);
    EXPECT_EQ(c.Find("x")->color, 0xC0B0A0u);  // a missing sixth digit counts as 0
}

TEST(Fonts, StyleTagsSetTheRunFont) {
    struct Case {
        const char* page;
        int weight;
        bool italic, underline;
        const char* face;
    };
    for (const Case& c : {Case{"<B>x</B>y", 700, false, false, "Arial"}, Case{"<I>x</I>y", 400, true, false, "Arial"},
                          Case{"<U>x</U>y", 400, false, true, "Arial"}, Case{"<SYM>x</SYM>y", 400, false, false, "Symbol"},
                          Case{"<COUR>x</COUR>y", 400, false, false, "Courier New"},
                          Case{"<B><I><U>x</U></I></B>y", 700, true, true, "Arial"}}) {
        PageLayout l(c.page);
        l.Run();
        const RecordedOp* x = l.Find("x");
        ASSERT_NE(x, nullptr) << c.page;
        EXPECT_EQ(x->font.lfWeight, c.weight) << c.page;
        EXPECT_EQ(x->font.lfItalic != 0, c.italic) << c.page;
        EXPECT_EQ(x->font.lfUnderline != 0, c.underline) << c.page;
        EXPECT_EQ(platform::gfx::FaceName(x->font), c.face) << c.page;
        // The y behind the end tags proves that each style is undone completely, also after the
        // three nested ones.
        const RecordedOp* y = l.Find("y");
        EXPECT_EQ(y->font.lfWeight, 400);
        EXPECT_EQ(y->font.lfItalic, 0);
        EXPECT_EQ(y->font.lfUnderline, 0);
        EXPECT_EQ(platform::gfx::FaceName(y->font), "Arial");
    }
}

TEST(Fonts, CacheEntriesIgnoreUnderline) {
    PageLayout l("<B>a</B> <U><B>b</B></U> c");
    l.Run();
    // An entry with ys 0 is a free slot, so the count covers the fonts made for this page.
    int used = 0;
    for (const auto& e : html::fonts)
        if (e.ys != 0) ++used;
    EXPECT_EQ(used, 2);  // regular and bold; the underlined bold run reused the bold entry
    EXPECT_EQ(l.Find("b")->font.lfUnderline, 1);
    // Courier italic shares the plain Courier entry.
    PageLayout m("<COUR>a<I>b</I></COUR>");
    // The first page left a regular and a bold Arial entry. The expected two can hold only if a
    // new page starts with an empty cache.
    m.Run();
    used = 0;
    for (const auto& e : html::fonts)
        if (e.ys != 0) ++used;
    EXPECT_EQ(used, 2);
}

// ---------------------------------------------------------------- preformatted text

TEST(Preformatted, FixedPitchAndLineEnds) {
    PageLayout l("<PRE>ii<B>x</B>\r\nWW<B>y</B>\r\n</PRE>nach");
    l.Run();
    const RecordedOp* x = l.Find("x");
    const RecordedOp* y = l.Find("y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->rect.left, y->rect.left);  // "ii" and "WW" are equally wide
    EXPECT_EQ(platform::gfx::FaceName(l.Find("ii")->font), "Courier New");
    // Inside PRE the line step comes from Courier New, so Ys does not apply here.
    const int ys = LineHeight(14, 400, "Courier New");
    EXPECT_EQ(y->rect.top, x->rect.top + ys);  // one line per CR LF pair
    EXPECT_EQ(l.Find("ii")->rect.top, 5);      // a PRE at the page start adds nothing (state 2)
}

TEST(Preformatted, BareLineFeedIsFollowedByAnEmptyLine) {
    const int ys = LineHeight(14, 400, "Courier New");
    PageLayout a("<PRE>a\nb\r\nc</PRE>");
    a.Run();
    // The bare line feed moves two steps while the CR LF pair behind b moves one, so c is three
    // steps below a.
    EXPECT_EQ(a.Find("b")->rect.top, a.Find("a")->rect.top + 2 * ys);
    EXPECT_EQ(a.Find("c")->rect.top, a.Find("b")->rect.top + ys);
}

TEST(Preformatted, SizeSetOneIsOnePixelSmaller) {
    // Set 1 has a body height of 16; PRE takes one pixel off, and the end tag must bring the 16
    // back. Set 0 keeps its 14, as the second page shows.
    PageLayout l("a<PRE>b\r\n</PRE>c", Geometry{400, 600, -1, 0, 5, 0, 1});
    l.Run();
    EXPECT_EQ(l.Find("a")->font.lfHeight, 16);
    EXPECT_EQ(l.Find("b")->font.lfHeight, 15);
    EXPECT_EQ(l.Find("c")->font.lfHeight, 16);
    PageLayout s0("<PRE>b</PRE>");
    s0.Run();
    EXPECT_EQ(s0.Find("b")->font.lfHeight, 14);
}

TEST(Preformatted, WidestLineSetsTheScrollRange) {
    // A hundred characters are far wider than the 200 pixel window, and a PRE line is still kept
    // in one piece.
    PageLayout l("<PRE>kurz\r\n" + std::string(100, 'x') + "\r\nk</PRE>", Geometry{200, 600});
    l.Run();
    // In a fixed pitch font all widths are equal, so entry 0 stands for any character.
    const int cw = platform::gfx::GetFontMetrics(Key(14, 400, "Courier New")).widths[0];
    // The line end counts as one more blank, as after any word.
    EXPECT_EQ(html::pre_xMax, 101 * cw);
    EXPECT_NE(l.Find(std::string(100, 'x')), nullptr);  // not wrapped
}

TEST(Preformatted, DosCharactersAreConverted) {
    // The two comparison signs each become two characters, so the drawn text is longer than the
    // source.
    PageLayout l("<PRE>\x84\x94\x81\xE1 \xF2\xF3 \xB3\xC4\xDA \xF8\xF9</PRE>");
    l.Run();
    EXPECT_EQ(Joined(l.Texts()), "\xE4\xF6\xFC\xDF >=<= |-+ \xB0\x95");
}

TEST(ConvertOem, TableOfCharacters) {
    struct Case {
        std::string in, out;
    };
    // The literal "a\xF2" "b\xF3" is written in two parts because b is a hex digit and would
    // otherwise be read as part of the escape.
    for (const Case& c : {Case{"\x81\x84\x8E\x94\x99\x9A\xE1", "\xFC\xE4\xC4\xF6\xD6\xDC\xDF"},
                          Case{"\x96\x97", "\x96\x96"}, Case{"\xB3\xC4", "|-"},
                          Case{"\xB4\xBF\xC0\xC1\xC2\xC3\xC5\xD9\xDA", "+++++++++"},
                          Case{"a\xF2" "b\xF3", "a>=b<="}, Case{"\xF8\xF9", "\xB0\x95"},
                          Case{"plain text 123", "plain text 123"}}) {
        EXPECT_EQ(html::convert_oem(c.in.data(), c.in.size()), c.out);
    }
}

TEST(ConvertOem, OutputIsBoundedByTheBuffer) {
    // 99000 characters that each become two would need 198000 bytes.
    const std::string in(120000, '\xF2');
    // The result is a view that does not own its characters, so it is checked before convert_oem
    // runs again.
    const std::string_view out = html::convert_oem(in.data(), in.size());
    EXPECT_LT(out.size(), html::kOemBuffSize);
    // An odd length would mean that the limit had cut a two-character replacement in half.
    EXPECT_EQ(out.size() % 2, 0u);
    EXPECT_EQ(out.substr(0, 4), ">=>=");
    const std::string plain(120000, 'a');
    // Text that does not grow is limited by the number of characters read, so 120000 come back as
    // exactly kOemReadMax.
    EXPECT_EQ(html::convert_oem(plain.data(), plain.size()).size(), html::kOemReadMax);
}

// ---------------------------------------------------------------- other style tags

TEST(StyleTags, SearchHitIsWhiteOnOpaqueBackground) {
    PageLayout l("vor <@>Treffer</@> nach");
    l.Run();
    const RecordedOp* t = l.Find("Treffer");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->opaque);
    EXPECT_EQ(t->bkColor, 0x717000u);
    EXPECT_EQ(t->color, 0xFFFFFFu);
    // The end tag closes the run, so the blank belongs to the next run and must be drawn without
    // the background.
    EXPECT_FALSE(l.Find(" nach")->opaque);
    EXPECT_EQ(l.Find(" nach")->color, 0u);
    // The pass also leaves the top of the hit's line in a global, here the first line at 5.
    EXPECT_EQ(html::yFundstelle, 5);
}

TEST(StyleTags, ColourMarkerBar) {
    struct Case {
        int n;
        bool drawn;
        uint32_t color;
    };
    // Number 3 has no colour and must leave no bar at all. The drawn numbers use the same low-red
    // order, so 0xFF0000 is blue.
    for (const Case& c : {Case{0, true, 0xFF0000}, Case{1, true, 0x00FFFF}, Case{2, true, 0x0000FF}, Case{3, false, 0}}) {
        const std::string page = "<@FARB" + std::to_string(c.n) + ">x<BR>y<BR></@FARB" + std::to_string(c.n) + ">z";
        PageLayout l(page);
        l.Run();
        const auto fills = l.Canvas().Ops(OpKind::FillRect);
        if (!c.drawn) {
            EXPECT_TRUE(fills.empty());
            continue;
        }
        ASSERT_EQ(fills.size(), 1u) << page;
        // The bar is 3 pixels wide and covers the two lines ended by BR; the line with z lies
        // below it.
        EXPECT_EQ(fills[0].rect, (platform::gfx::RECT{0, 5, 3, 5 + 2 * Ys()}));
        EXPECT_EQ(fills[0].color, c.color);
    }
}

TEST(StyleTags, SuperscriptAndSubscriptMoveTheBaseline) {
    PageLayout l("a<SUP>2</SUP>b<SUB>3</SUB>c</SUP></SUB>d");
    l.Run();
    // With integer division 14 / 6 is 2, so the superscript starts at 3, above the line's top, and
    // the subscript at 5 + 3 * 2 = 11. The small font is 42 / 4 + 1 = 11 high.
    EXPECT_EQ(l.Find("2")->rect.top, 5 - 14 / 6);
    EXPECT_EQ(l.Find("2")->font.lfHeight, 3 * 14 / 4 + 1);
    EXPECT_EQ(l.Find("b")->rect.top, 5);
    EXPECT_EQ(l.Find("b")->font.lfHeight, 14);
    EXPECT_EQ(l.Find("3")->rect.top, 5 + 3 * (14 / 6));
    EXPECT_EQ(l.Find("c")->rect.top, 5);
    EXPECT_EQ(l.Find("d")->rect.top, 5);  // end tags without a start change nothing
    // The superscript is measured with the widths of the surrounding font.
    EXPECT_EQ(l.Find("b")->rect.left, TextWidth("a2", 14));
}

TEST(StyleTags, Colour11AndStartX) {
    PageLayout l("<COL11>blau</COL11><COL5>x</COL5> <ANFX 100>y");
    l.Run();
    EXPECT_EQ(l.Find("blau")->color, 0xE10A0Au);
    // COL5 does not change the colour, so x stays black.
    EXPECT_EQ(l.Find("x")->color, 0u);
    EXPECT_EQ(l.Find("y")->rect.left, 100);
    PageLayout p("<ANFX 100>y");
    // Must come after the constructor, which sets print_mode to 0, and be cleared again because
    // the flag is process-wide. In print the ANFX position is ignored and y stays at 0.
    html::print_mode = 1;
    p.Run();
    html::print_mode = 0;
    EXPECT_EQ(p.Find("y")->rect.left, 0);
}

// ---------------------------------------------------------------- output buffer

TEST(OutputBuffer, MoreRunsThanTheBufferHoldsAreAllDrawn) {
    std::string page;
    // Alternating bold and italic keeps neighbouring runs from merging, which gives 45 separate
    // outputs; the width of 2000 keeps them all on one line.
    for (int i = 0; i < 45; ++i) page += (i % 2) ? "<B>a</B>" : "<I>b</I>";
    PageLayout l(page, Geometry{2000, 600});
    l.Run();
    const auto texts = l.Texts();
    ASSERT_EQ(texts.size(), 45u);
    int x = 0;
    for (const auto& t : texts) {
        // Each run must start where the last one ended, so a run lost or moved when the buffer is
        // emptied would show as a gap.
        EXPECT_EQ(t.rect.left, x);
        EXPECT_EQ(t.rect.top, 5);
        x = t.rect.right;
    }
}

TEST(OutputBuffer, OnlyTheBandIsDrawnButTheWholeTextIsLaidOut) {
    std::string page;
    for (int i = 0; i < 200; ++i) page += "Zeile " + std::to_string(i) + "<BR>";
    // The window is 100 high and scrolled down by 1000, so recorded tops are relative to the
    // window and the early lines lie above it.
    PageLayout l(page, Geometry{400, 100, -1, 0, 5, 1000});
    l.Run();
    const auto texts = l.Texts();
    ASSERT_FALSE(texts.empty());
    for (const auto& t : texts) {
        EXPECT_GT(t.rect.top + Ys(), -10);
        EXPECT_LT(t.rect.top, 100);
    }
    // The final height counts all 200 lines, including those outside the band that were not drawn.
    EXPECT_EQ(html::offy, 5 + 200 * Ys());
    EXPECT_LE(texts.size(), 10u);
}

TEST(SelectionLines, LineStartsAndClosingLine) {
    const std::string page = "eins<BR>zwei<BR>drei";
    PageLayout l(page);
    l.Run();
    // Three lines and the closing entry for the end of the text.
    ASSERT_EQ(html::markier_tab_z, 4);
    EXPECT_EQ(html::markier_tab[0].y, 5);
    // The entries point into the page's own text, so they are valid only as long as this
    // PageLayout exists.
    EXPECT_EQ(html::markier_tab[0].text, l.Page().c_str());
    EXPECT_EQ(html::markier_tab[1].y, 5 + Ys());
    EXPECT_EQ(std::string(html::markier_tab[1].text, 4), "zwei");
    // Without a BR at the end the closing entry shares the height of the last line and differs
    // from it only in its text position.
    EXPECT_EQ(html::markier_tab[3].y, 5 + 2 * Ys());
    EXPECT_EQ(html::markier_tab[3].text, l.Page().c_str() + l.Page().size());
    PageLayout m(page + "<BR>");
    m.Run();
    ASSERT_EQ(html::markier_tab_z, 4);
    // With the final BR the end of the text lies on a line of its own, so the count stays at 4 and
    // the closing entry moves one step down.
    EXPECT_EQ(html::markier_tab[3].y, 5 + 3 * Ys());
    // A text that ends below the window has no closing entry, and at most 60 lines are kept.
    std::string many;
    for (int i = 0; i < 100; ++i) many += "z<BR>";
    // The tall window has room for more than 60 lines, so the count is stopped by the table's
    // limit and not by the lower edge.
    PageLayout n(many, Geometry{400, 2000});
    n.Run();
    EXPECT_EQ(html::markier_tab_z, 60);
}

TEST(PrintMode, HeightsScaledAndLinesOnePixelApart) {
    PageLayout l("a<BR>b<H1>c</H1>");
    html::print_mode = 1;
    l.Run();
    html::print_mode = 0;
    const RecordedOp* a = l.Find("a");
    const RecordedOp* b = l.Find("b");
    // Heights are scaled by 10 / 12 and rounded down: 14 becomes 11 and 28 becomes 23.
    EXPECT_EQ(a->font.lfHeight, 14 * 10 / 12);
    EXPECT_EQ(l.Find("c")->font.lfHeight, 28 * 10 / 12);
    // LineHeight is one less than the font's full height, so the added pixel makes the printed
    // step the full height.
    EXPECT_EQ(b->rect.top - a->rect.top, LineHeight(14 * 10 / 12) + 1);
    EXPECT_TRUE(l.Canvas().Ops(OpKind::Rectangle).empty());  // no white background
}

}  // namespace
