// Tag table, tag reader, attribute look-up, date texts and the handlers that
// skip or collect text.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "HTML/layout.h"
#include "HTML/lists.h"
#include "HTML/tables.h"
#include "HTML/tags.h"
#include "layout_fixture.h"

namespace {

using namespace html_test;

// One entry for each text operation in drawing order. A tag inside a line splits its text into
// several operations, so most callers join them before comparing.
std::vector<std::string> DrawnTexts(PageLayout& l) {
    std::vector<std::string> out;
    for (const auto& op : l.Texts()) out.push_back(op.text);
    return out;
}

TEST(TagTable, EveryCommandIsFoundAtOrAboveItsSlotWithoutWrapping) {
    html::InitBeftab();
    std::set<std::string> names;
    for (const html::Befehl& b : html::befehle) {
        // An empty name marks the end of the command list.
        if (b.name[0] == '\0') break;
        names.insert(b.name);
        EXPECT_EQ(html::FindTag(b.name), b.handler) << b.name;
        const int home = html::TagSlot(b.name);
        // Stays -1 if the name is in no slot, which the check below also reports, since a home
        // slot is at least 0.
        int slot = -1;
        for (int i = 0; i < 256; ++i)
            if (html::beftab[static_cast<size_t>(i)].name == b.name) slot = i;
        // A name whose home slot is taken moves to a higher one. Found below its home, it would
        // have run past slot 255 and started again at 0.
        ASSERT_GE(slot, home) << b.name << " wrapped";
    }
    // The set drops duplicates, so equal numbers mean that every name is unique and the list does
    // not end early.
    EXPECT_EQ(names.size(), static_cast<size_t>(html::kBefehle));
    // Twice 'S' (83) plus 'Y' (89) is 255, the last slot. There is no slot above it to move to, so
    // SYM has to sit exactly here.
    EXPECT_EQ(html::TagSlot("SYM"), 255);
    EXPECT_EQ(html::beftab[255].name, std::string("SYM"));
    EXPECT_EQ(html::FindTag("TH"), html::FindTag("TD"));
    EXPECT_EQ(html::FindTag("UL?"), html::FindTag("UL"));
    EXPECT_EQ(html::FindTag("BOLD"), nullptr);
}

TEST(TagTable, BytesAbove127HashToValidSlots) {
    html::InitBeftab();
    // Slots of names with high bytes are computed from unsigned values.
    EXPECT_EQ(html::TagSlot("\xE4X"), (2 * 0xE4 + 'X') % 256);
    // A leading slash is not hashed itself but adds 100, and the two bytes after it count: 2 * 252
    // + 255 + 100 = 859, and 859 % 256 = 91.
    EXPECT_EQ(html::TagSlot("/\xFC\xFF"), (2 * 0xFC + 0xFF + 100) % 256);
    // Read as signed characters these bytes would be negative and could give a slot below 0.
    for (const char* name : {"\xFF", "\x80\x80", "/\xE4", "\xC4\xD6\xDC\xDF"}) {
        const int slot = html::TagSlot(name);
        EXPECT_GE(slot, 0);
        EXPECT_LT(slot, 256);
        EXPECT_EQ(html::FindTag(name), nullptr);
    }
    // Such tags are skipped like any unknown tag.
    PageLayout l("a<\xE4\xFC\xFF x=1>b</\xF6\xF6>c");
    l.Run();
    std::string all;
    for (auto& t : DrawnTexts(l)) all += t;
    EXPECT_EQ(all, "abc");
}

struct ReadCase {
    const char* text;
    const char* name;     // tag buffer after reading
    int32_t val;          // -1: not checked
    const char* attrs;    // m points here (prefix of the rest)
    const char* rest;     // p points here after the tag
};

class TagReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TagReading, NameValueAttributesAndPosition) {
    const ReadCase& c = GetParam();
    html::InitFont(0);
    // The reader's global pointers p, m and szHtmlBuff lead into this string, so it must outlive
    // all the checks.
    std::string text = c.text;
    html::szHtmlBuff = text.c_str();
    html::p = text.c_str();
    html::offx = html::min_x = 0;
    html::val = -1;
    html::html_command();
    EXPECT_STREQ(html::tag_buffer.data(), c.name);
    if (c.val >= 0) {
        EXPECT_EQ(html::val, c.val);
    }
    // m points into the page text itself, which runs on behind the tag, so only the expected
    // beginning is compared.
    EXPECT_EQ(std::string(html::m).substr(0, std::strlen(c.attrs)), c.attrs);
    EXPECT_STREQ(html::p, c.rest);
}

// Names are read in capitals, and a number at the end becomes '?' with its value in val: <@FARB12>
// gives "@FARB?" and 12. A name is cut after nine characters and the rest is left among the
// attributes. In a tag without '>', p stops at the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagReading,
    ::testing::Values(ReadCase{"<h2 ALIGN=center>Titel", "H?", 2, "ALIGN=center>", "Titel"},
                      ReadCase{"<@FARB12>x", "@FARB?", 12, ">", "x"},
                      ReadCase{"</@farb1>x", "/@FARB?", 1, ">", "x"},
                      ReadCase{"<COL11>x", "COL?", 11, ">", "x"},
                      ReadCase{"<br>x", "BR", -1, ">", "x"},
                      ReadCase{"<ABCDEFGHIJKLM x>y", "ABCDEFGHI", -1, "JKLM x>", "y"},
                      ReadCase{"<IMG SRC=\"a b.gif\" VBG>z", "IMG", -1, "SRC=\"a b.gif\" VBG>", "z"},
                      ReadCase{"<B", "B", -1, "", ""},
                      ReadCase{"<TABLE BORDER=2", "TABLE", -1, "BORDER=2", ""}));

struct SucheCase {
    const char* attrs;
    const char* name;
    const char* value;  // null: not found
};

class AttributeLookup : public ::testing::TestWithParam<SucheCase> {};

TEST_P(AttributeLookup, FindsValue) {
    const SucheCase& c = GetParam();
    const char* v = html::suche(c.name, c.attrs);
    if (c.value == nullptr) {
        EXPECT_EQ(v, nullptr);
    } else {
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v, c.value);
        // The value is returned in the shared buffer nbuff, so the next look-up overwrites it. A
        // caller that needs two values must copy the first.
        EXPECT_EQ(v, html::nbuff.data());
    }
}

// Names match in any case and also as a mere beginning: "TY" hits TYPE and returns "PE=text",
// while "TY=" passes over it and finds 12. The search ends at the first '>', even inside quotes,
// so "a>b" yields "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeLookup,
    ::testing::Values(SucheCase{"HREF=\"a b.htm\" X=1>", "HREF", "a b.htm"},
                      SucheCase{"HREF=a.htm X=1>", "HREF", "a.htm"},
                      SucheCase{"X=1 href=a.htm>rest", "HREF", "a.htm"},
                      SucheCase{"SRC = \"x.gif\">", "SRC", "x.gif"},
                      SucheCase{"TYPE=text NAME=n>", "TY", "PE=text"},
                      SucheCase{"TYPE=text TY=12>", "TY=", "12"},
                      SucheCase{"BORDER>", "BORDER", ""},
                      SucheCase{"ALT=x>SRC=y", "SRC", nullptr},
                      SucheCase{"HREF=\"a>b\"", "HREF", "a"},
                      SucheCase{"NAME=x", "HREF", nullptr},
                      SucheCase{"", "HREF", nullptr}));

TEST(AttributeLookup, LongValueIsCutAt259Characters) {
    const std::string attrs = "HREF=" + std::string(400, 'q') + ">";
    const char* v = html::suche("HREF", attrs.c_str());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::strlen(v), 259u);
}

struct DateCase {
    int y, m, d;
    const char* today;
    const char* nextMonth;
    const char* nextQuarter;
};

class DateTexts : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTexts, ThreeTexts) {
    const DateCase& c = GetParam();
    html::InitDates(c.y, c.m, c.d);
    EXPECT_STREQ(html::dates[0].data(), c.today);
    EXPECT_STREQ(html::dates[1].data(), c.nextMonth);
    EXPECT_STREQ(html::dates[2].data(), c.nextQuarter);
}

// The third date is the first start of a quarter after the second date, not after today. For 5
// December 2023 the next month is 01.01.2024, itself a quarter's start, so the third date is
// 01.04.2024.
INSTANTIATE_TEST_SUITE_P(Cases, DateTexts,
                         ::testing::Values(DateCase{2024, 3, 15, "15.03.2024", "01.04.2024", "01.07.2024"},
                                           DateCase{2023, 12, 5, "05.12.2023", "01.01.2024", "01.04.2024"},
                                           DateCase{2024, 11, 30, "30.11.2024", "01.12.2024", "01.01.2025"},
                                           DateCase{2024, 9, 1, "01.09.2024", "01.10.2024", "01.01.2025"},
                                           DateCase{2025, 1, 31, "31.01.2025", "01.02.2025", "01.04.2025"}));

struct SkipCase {
    const char* page;
    int print;
    const char* shown;  // all drawn text joined
};

class SkipHandlers : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipHandlers, ShowOrSkip) {
    const SkipCase& c = GetParam();
    PageLayout l(c.page, Geometry{2000, 600});
    // Set after the page object is built and before Run, as the handlers decide during the layout
    // pass. It is global and is put back to 0 at the end for the next case.
    html::print_mode = c.print;
    l.Run();
    std::string all;
    for (auto& t : DrawnTexts(l)) all += t;
    EXPECT_EQ(all, c.shown);
    html::print_mode = 0;
}

// VB shows only in print, VD only on the screen and V in neither. -DA is skipped in print up to
// </A> or </z>, but its text shows on the screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkipHandlers,
    ::testing::Values(SkipCase{"a<VB>druck</VB>b", 0, "ab"}, SkipCase{"a<VB>druck</VB>b", 1, "adruckb"},
                      SkipCase{"a<vd>schirm</vd>b", 0, "aschirmb"}, SkipCase{"a<VD>schirm</VD>b", 1, "ab"},
                      SkipCase{"a<V>nie</V>b", 0, "ab"}, SkipCase{"a<V>nie</V>b", 1, "ab"},
                      SkipCase{"a<-DA>s</A>b", 1, "ab"}, SkipCase{"a<-DA>s</z>b", 1, "ab"},
                      SkipCase{"a<-DA>s</A>b", 0, "asb"},
                      // Without an end tag the rest of the page is skipped.
                      SkipCase{"a<VB>rest der Seite", 0, "a"},
                      // Texts cut inside the end tag end there.
                      SkipCase{"a<VB>x</v", 0, "a"}, SkipCase{"a<VB>x</VB", 0, "a"}, SkipCase{"a<V>x</", 0, "a"},
                      SkipCase{"a<VD>x</v", 1, "a"}, SkipCase{"a<-DA>x</a", 1, "a"}));

TEST(SkipHandlers, SkipStopsAtTheEndOfACutText) {
    // The page ends right inside the end tag: the skip must stop at the NUL
    // and not step the five characters beyond it.
    for (const char* cut : {"</v", "</vb", "</V", "</"}) {
        std::string text = std::string("x") + cut;
        html::p = text.c_str();
        html::SkipTo({"</v"}, 5);
        // p must stand on the terminating NUL, however much of the end tag was there.
        EXPECT_EQ(html::p, text.c_str() + text.size()) << cut;
    }
}

TEST(Title, FirstTitleIsCapturedAndTakesNoSpace) {
    PageLayout l("<TITLE>Mein Titel</TITLE>Text<TITLE>Zweiter</TITLE>");
    l.Run();
    EXPECT_STREQ(html::titel_buff.data(), "Mein Titel");
    ASSERT_EQ(DrawnTexts(l), std::vector<std::string>{"Text"});
    // The text starts at the left edge on the first line, as if no title stood before it, and the
    // second title is neither drawn nor stored.
    EXPECT_EQ(l.Find("Text")->rect.left, 0);
    EXPECT_EQ(l.Find("Text")->rect.top, 5);
}

TEST(Title, CutAt99CharactersAndEmptiedEachPass) {
    const std::string longTitle(150, 'T');
    PageLayout l("<TITLE>" + longTitle + " mehr Worte</TITLE>x");
    l.Run();
    EXPECT_EQ(std::string(html::titel_buff.data()), std::string(99, 'T'));
    // A second pass over the same page must give the same 99 characters, neither appended to nor
    // shortened. The page without a title then shows that nothing is left over from the one
    // before.
    l.Run();
    EXPECT_EQ(std::string(html::titel_buff.data()), std::string(99, 'T'));
    PageLayout none("kein Titel");
    none.Run();
    EXPECT_STREQ(html::titel_buff.data(), "");
}

TEST(TagReading, LowerCaseAndUnknownTagsAndLiteralLessThan) {
    PageLayout a("<b>x</b>");
    a.Run();
    ASSERT_NE(a.Find("x"), nullptr);
    EXPECT_EQ(a.Find("x")->font.lfWeight, 700);

    // The name has to match as a whole: BOLD begins like B but is unknown, so it is skipped and
    // the weight stays 400.
    PageLayout b("<BOLD weight=9>Text");
    b.Run();
    ASSERT_NE(b.Find("Text"), nullptr);
    EXPECT_EQ(b.Find("Text")->font.lfWeight, 400);
    EXPECT_EQ(b.Find("Text")->rect.left, 0);

    // A '<' followed by another one opens no tag. One of the two is dropped and the rest is drawn
    // as the text "<b>", without switching to bold.
    PageLayout c("<<b>");
    c.Run();
    ASSERT_NE(c.Find("<b>"), nullptr);
    EXPECT_EQ(c.Find("<b>")->font.lfWeight, 400);
}

}  // namespace
