// Scroll bars: range, page, position, visibility and the full track position.
#include <gtest/gtest.h>

#include "platform/win/window.h"
#include "testproc.h"

using namespace platform::win;
using namespace wintest;

// Gives each test its own 400 by 300 window of the logging test class, with an empty message log.
class ScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        RegisterTestClass();
        h = CreateWindow("testwnd", "", 0, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        // Drops the messages sent during creation, so that the WM_SIZE counts below cover only
        // what the scroll calls cause.
        Log().clear();
    }
    void TearDown() override { Reset(); }
    // Sets range, page and position in one call, with extra adding flags such as
    // SIF_DISABLENOSCROLL. The return value is the position after limiting, which can differ from
    // pos.
    int Set(int max, UINT page, int pos, UINT extra = 0) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | extra;
        si.nMin = 0;
        si.nMax = max;
        si.nPage = page;
        si.nPos = pos;
        return SetScrollInfo(h, SB_VERT, &si, 1);
    }
    HWND h = nullptr;
};

// The last reachable position is max - page + 1: with 1000 and 300 that is 701, so 702 falls back
// to 701. A page of 0 leaves the whole range, so 2000 gives 1000, and a page larger than the range
// leaves only 0.
TEST_F(ScrollTest, PositionIsKeptInsideRangeMinusPage) {
    struct Case {
        int max;
        UINT page;
        int pos;
        int expected;
    };
    const Case cases[] = {
        {1000, 300, 0, 0}, {1000, 300, 500, 500}, {1000, 300, 701, 701}, {1000, 300, 702, 701},
        {1000, 300, -5, 0}, {1000, 0, 2000, 1000}, {100, 300, 50, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Set(c.max, c.page, c.pos), c.expected) << c.max << "/" << c.page << "/" << c.pos;
        EXPECT_EQ(GetScrollPos(h, SB_VERT), c.expected);
    }
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    Set(1000, 300, 10);
    GetScrollInfo(h, SB_VERT, &si);
    EXPECT_EQ(si.nMax, 1000);
    EXPECT_EQ(si.nPage, 300u);
    EXPECT_EQ(si.nPos, 10);
    // With no drag going on, the track position equals the normal one.
    EXPECT_EQ(si.nTrackPos, 10);
}

TEST_F(ScrollTest, BarsShowWhenNeededOrDisabledOnRequestAndTakeClientSpace) {
    RECT r;
    Set(1000, 300, 0);
    EXPECT_TRUE(ScrollBarVisible(h, SB_VERT));
    EXPECT_TRUE(ScrollBarEnabled(h, SB_VERT));
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 400 - 16);
    // The bar takes 16 pixels of width, and the window must hear of the smaller client area
    // exactly once.
    const auto sizes = MessagesOf(h, WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u) << "the client area changed";
    EXPECT_EQ(LOWORD(sizes[0].lp), 384);

    Log().clear();
    // A page of 300 covers the whole range of 0 to 200, so the bar goes away and the client area
    // grows back, again with one WM_SIZE.
    Set(200, 300, 0);
    EXPECT_FALSE(ScrollBarVisible(h, SB_VERT));
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(MessagesOf(h, WM_SIZE).size(), 1u);

    Set(200, 300, 0, SIF_DISABLENOSCROLL);
    EXPECT_TRUE(ScrollBarVisible(h, SB_VERT));
    EXPECT_FALSE(ScrollBarEnabled(h, SB_VERT));
    // The call before brought the bar back and changed the size, so the log is emptied before
    // checking that a second such call sends nothing.
    Log().clear();
    Set(0, 300, 0, SIF_DISABLENOSCROLL);
    EXPECT_TRUE(MessagesOf(h, WM_SIZE).empty()) << "still shown, no size change";
}

TEST_F(ScrollTest, ThumbTrackingGivesTheFullPositionBeyondSixteenBits) {
    Set(100000, 300, 0);
    std::vector<std::pair<unsigned, int>> seen;  // code, full track position
    // Returning false passes other messages on to the default procedure. The lambda refers to the
    // local seen, so it must not outlive the test; Reset in TearDown removes it.
    Handler() = [&](HWND hwnd, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
        if (msg != WM_VSCROLL) return false;
        SCROLLINFO si;
        si.fMask = SIF_TRACKPOS;
        GetScrollInfo(hwnd, SB_VERT, &si);
        seen.emplace_back(LOWORD(wp), si.nTrackPos);
        if (LOWORD(wp) == SB_THUMBTRACK) {
            // The message carries only the low 16 bits.
            EXPECT_EQ(HIWORD(wp), static_cast<unsigned>(si.nTrackPos) & 0xFFFF);
        }
        return true;
    };
    TrackScrollThumb(h, SB_VERT, 70000);
    const std::vector<std::pair<unsigned, int>> expected = {
        {SB_THUMBTRACK, 70000}, {SB_THUMBPOSITION, 70000}, {SB_ENDSCROLL, 0}};
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], expected[0]);
    EXPECT_EQ(seen[1], expected[1]);
    // Only the code of the closing message is compared, not its track position.
    EXPECT_EQ(seen[2].first, SB_ENDSCROLL);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 0) << "the window sets the position, not the bar";
    seen.clear();
    TrackScrollThumb(h, SB_VERT, 500000, false);
    EXPECT_EQ(seen.at(0).second, 100000 - 299) << "limited to the last position";
}

TEST_F(ScrollTest, HorizontalBarAndShowScrollBar) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMax = 2000;
    si.nPage = 400;
    SetScrollInfo(h, SB_HORZ, &si, 1);
    EXPECT_TRUE(ScrollBarVisible(h, SB_HORZ));
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.bottom, 300 - 16);
    // SetScrollPos returns the previous position, here 0, unlike SetScrollInfo, which returns the
    // new one.
    EXPECT_EQ(SetScrollPos(h, SB_HORZ, 50, 1), 0);
    EXPECT_EQ(GetScrollPos(h, SB_HORZ), 50);
    ShowScrollBar(h, SB_BOTH, 0);
    EXPECT_FALSE(ScrollBarVisible(h, SB_HORZ));
    GetClientRect(h, &r);
    EXPECT_EQ(r, (RECT{0, 0, 400, 300}));
}
