// Aligned lines: a line is drawn in one piece with one shift, whatever links
// or search hits it holds, and a paragraph's alignment starts with its own
// first line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HTML/links.h"
#include "HTML/tests/layout_fixture.h"

namespace {

using html_test::Geometry;
using html_test::PageLayout;
using platform::gfx::RecordedOp;

constexpr Geometry kPage{640, 600, 620, 10};

// The text runs drawn on one line (same top), in drawing order.
std::vector<RecordedOp> RunsAt(const std::vector<RecordedOp>& texts, int32_t top) {
    std::vector<RecordedOp> out;
    for (const RecordedOp& op : texts)
        if (op.rect.top == top) out.push_back(op);
    return out;
}

// Each run starts where the one before it ended: nothing drawn over anything.
void ExpectContiguous(const std::vector<RecordedOp>& runs) {
    ASSERT_GE(runs.size(), 2u);
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].rect.left, runs[i - 1].rect.right)
            << "\"" << runs[i].text << "\" after \"" << runs[i - 1].text << "\"";
}

struct AlignCase {
    const char* name;
    const char* attribute;  // ALIGN of the paragraph
    int mode;               // 0 left, 1 centred, 2 right
};

class AlignedLinkLine : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignedLinkLine, LinkAndHitRunsStayInLineAndTheAreaMovesWithTheLink) {
    const AlignCase& c = GetParam();
    PageLayout page(std::string("<p") + c.attribute +
                        ">Ein <a href=\"ziel.htm\">Verweis auf eine andere Seite</a> und ein <@>Suchtreffer</@> im "
                        "Text.<p align=center>Weiter.",
                    kPage);
    page.Run();
    const RecordedOp* link = page.Find("Verweis auf eine andere Seite");
    ASSERT_NE(link, nullptr);
    const std::vector<RecordedOp> runs = RunsAt(page.Texts(), link->rect.top);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs.front().text, "Ein ");
    EXPECT_EQ(runs.back().text, " im Text.");
    ExpectContiguous(runs);
    const int32_t width = runs.back().rect.right - runs.front().rect.left;
    if (c.mode == 0) {
        EXPECT_EQ(runs.front().rect.left, 10);
    } else if (c.mode == 1) {
        EXPECT_EQ(runs.front().rect.left, 10 + (620 - 10 - width) / 2);
    } else {
        EXPECT_EQ(runs.back().rect.right, 620);
    }
    // The link's hot area covers the link text where it is drawn.
    ASSERT_GE(html::hot_z, 1);
    EXPECT_EQ(html::hot[0].x1, link->rect.left);
    EXPECT_EQ(html::hot[0].x2, link->rect.right);
    EXPECT_EQ(html::CheckHot(link->rect.left + 2, link->rect.top + 3), 0);
    EXPECT_EQ(html::CheckHot(runs.back().rect.left + 2, link->rect.top + 3), -1);
}

INSTANTIATE_TEST_SUITE_P(Alignments, AlignedLinkLine,
                         ::testing::Values(AlignCase{"Left", "", 0}, AlignCase{"Centred", " align=center", 1},
                                           AlignCase{"Right", " align=right", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlignedLinkLine, LeftAlignedLineStartsAtTheMarginWithTwoLinks) {
    PageLayout page("<p>Ein <a href=\"a.htm\">erster</a> und <a href=\"b.htm\">zweiter</a> Verweis.", kPage);
    page.Run();
    const RecordedOp* first = page.Find("erster");
    const RecordedOp* second = page.Find("zweiter");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::vector<RecordedOp> runs = RunsAt(page.Texts(), first->rect.top);
    EXPECT_EQ(runs.front().rect.left, 10);
    ExpectContiguous(runs);
    EXPECT_EQ(html::CheckHot(first->rect.left + 1, first->rect.top + 2), 0);
    EXPECT_EQ(html::CheckHot(second->rect.left + 1, second->rect.top + 2), 1);
}

TEST(AlignedLinkLine, TwoLinksOnACentredLineKeepTheirAreasOverTheirText) {
    PageLayout page("<p align=center>Ein <a href=\"a.htm\">erster</a> und <a href=\"b.htm\">zweiter</a> Verweis.",
                    kPage);
    page.Run();
    const RecordedOp* first = page.Find("erster");
    const RecordedOp* second = page.Find("zweiter");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ExpectContiguous(RunsAt(page.Texts(), first->rect.top));
    ASSERT_EQ(html::hot_z, 2);
    EXPECT_EQ(std::string(html::hot[0].ref.data()), "a.htm");
    EXPECT_EQ(html::hot[0].x1, first->rect.left);
    EXPECT_EQ(html::hot[0].x2, first->rect.right);
    EXPECT_EQ(std::string(html::hot[1].ref.data()), "b.htm");
    EXPECT_EQ(html::hot[1].x1, second->rect.left);
    EXPECT_EQ(html::hot[1].x2, second->rect.right);
}

// The last line of a paragraph is still pending when the next paragraph or
// heading tag arrives; it keeps the alignment of its own paragraph.
struct NextBlockCase {
    const char* name;
    const char* first;   // the paragraph before
    const char* next;    // the tag that follows it
    int firstLeft;       // expected x of the paragraph before (-1: right-aligned)
};

class PendingLineAlignment : public ::testing::TestWithParam<NextBlockCase> {};

TEST_P(PendingLineAlignment, LastLineKeepsItsParagraphsAlignment) {
    const NextBlockCase& c = GetParam();
    PageLayout page(std::string(c.first) + "Vorher." + c.next + "Nachher.", kPage);
    page.Run();
    const RecordedOp* before = page.Find("Vorher.");
    ASSERT_NE(before, nullptr);
    if (c.firstLeft >= 0)
        EXPECT_EQ(before->rect.left, c.firstLeft);
    else
        EXPECT_EQ(before->rect.right, 620);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, PendingLineAlignment,
    ::testing::Values(NextBlockCase{"LeftBeforeCentredParagraph", "<p>", "<p align=center>", 10},
                      NextBlockCase{"LeftBeforeRightParagraph", "<p>", "<p align=right>", 10},
                      NextBlockCase{"RightBeforeLeftParagraph", "<p align=right>", "<p align=left>", -1},
                      NextBlockCase{"LeftBeforeCentredHeading", "<p>", "<h2 align=center>", 10},
                      NextBlockCase{"RightBeforeHeading", "<p align=right>", "<h3 align=center>", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PendingLineAlignment, ParagraphWithoutAlignKeepsTheAlignmentBefore) {
    // A P without ALIGN does not change the alignment (so P inside CENTER
    // stays centred); only /P or an ALIGN value ends it.
    PageLayout page("<p align=right>Rechts.<p>Auch rechts.</p><p>Links.", kPage);
    page.Run();
    ASSERT_NE(page.Find("Rechts."), nullptr);
    ASSERT_NE(page.Find("Auch rechts."), nullptr);
    ASSERT_NE(page.Find("Links."), nullptr);
    EXPECT_EQ(page.Find("Rechts.")->rect.right, 620);
    EXPECT_EQ(page.Find("Auch rechts.")->rect.right, 620);
    EXPECT_EQ(page.Find("Links.")->rect.left, 10);
}

TEST(PendingLineAlignment, ParagraphInsideCenterStaysCentred) {
    PageLayout page("<center><p>Mitte.</center>", kPage);
    page.Run();
    const RecordedOp* mid = page.Find("Mitte.");
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->rect.left, 10 + (620 - 10 - (mid->rect.right - mid->rect.left)) / 2);
}

}  // namespace
