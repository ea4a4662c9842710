// A line is as tall as its tallest run: the next line starts below a run in
// a larger font even when a smaller font is current where the line ends.
#include <gtest/gtest.h>

#include <string>

#include "HTML/tests/layout_fixture.h"

namespace {

using html_test::Geometry;
using html_test::LineHeight;
using html_test::PageLayout;
using platform::gfx::RecordedOp;

constexpr Geometry kNarrow{300, 600, 300, 0};

struct BreakCase {
    const char* name;
    const char* page;    // "Gross" in size 6 (height 28), then text that ends the line
    const char* next;    // a run of the next line (null: the last run drawn)
    int padding;         // space between the lines besides the line height
};

class TallRun : public ::testing::TestWithParam<BreakCase> {};

TEST_P(TallRun, NextLineStartsBelowIt) {
    const BreakCase& c = GetParam();
    PageLayout page(c.page, kNarrow);
    page.Run();
    const RecordedOp* big = page.Find("Gross");
    const auto texts = page.Texts();
    const RecordedOp* next = c.next != nullptr ? page.Find(c.next) : &texts.back();
    ASSERT_NE(big, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->rect.top, big->rect.top + LineHeight(28, 400) + c.padding) << "one line of the large font";
    EXPECT_GE(next->rect.top, big->rect.bottom - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, TallRun,
    ::testing::Values(BreakCase{"Wrap",
                                "<font size=6>Gross</font> und danach ein Text, der sicher auf die n\xE4"
                                "chste Zeile umbricht",
                                nullptr, 0},
                      BreakCase{"Br", "<font size=6>Gross</font> klein<br>Danach", "Danach", 0},
                      BreakCase{"EndOfCell",
                                "<table><tr><td width=200><font size=6>Gross</font> klein<tr><td width=200>Danach"
                                "</table>",
                                "Danach", 8}),  // the cells' bottom and top padding
    [](const auto& info) { return std::string(info.param.name); });

TEST(TallRun, PlainLinesKeepTheirHeight) {
    PageLayout page("Eins <b>fett</b> <i>schr\xE4g</i><br>Zwei<br><font size=2>klein</font><br>Drei", kNarrow);
    page.Run();
    const int ys = LineHeight(14);
    ASSERT_NE(page.Find("Zwei"), nullptr);
    ASSERT_NE(page.Find("Drei"), nullptr);
    EXPECT_EQ(page.Find("Zwei")->rect.top - page.Find("Eins ")->rect.top, ys);
    EXPECT_EQ(page.Find("Drei")->rect.top - page.Find("Zwei")->rect.top, 2 * ys);
}

TEST(TallRun, SmallerRunOnALineAddsNothing) {
    PageLayout page("Text <font size=1>klein</font> und so weiter und so weiter und so fort bis zum Umbruch", kNarrow);
    page.Run();
    const auto texts = page.Texts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts.back().rect.top - texts.front().rect.top, LineHeight(14));
}

}  // namespace
