// Scrolling of the html window: line, page, thumb, top and bottom steps
// with their limits, thumb positions beyond 32767 pixels, the wheel, the
// horizontal bar, fields following the scroll, the scroll bars' settings,
// drag scrolling by the timer, and resizing.
#include <cstring>

#include "window_fixture.h"

namespace html {
namespace {

using testing::HtmlWindowTest;
namespace win = platform::win;

// The helpers send scroll messages straight to the html window, although the bars belong to the
// host, as the fixture sets them up.
class Scrolling : public HtmlWindowTest {
protected:
    // The position travels in the high word of wParam and so has 16 bits; larger thumb positions
    // need TrackScrollThumb on the window that carries the bars.
    void VScroll(unsigned code, int pos = 0) {
        win::SendMessage(html, win::WM_VSCROLL, win::MAKEWPARAM(code, static_cast<unsigned>(pos)), 0);
    }
    void HScroll(unsigned code, int pos = 0) {
        win::SendMessage(html, win::WM_HSCROLL, win::MAKEWPARAM(code, static_cast<unsigned>(pos)), 0);
    }
    // Top of a control relative to the html window's client area.
    int ControlTop(HWND control) {
        // GetWindowRect gives screen coordinates, so the screen position of the client origin is
        // subtracted: a control at 134 with the origin at 20 has its top at 114.
        win::RECT r;
        win::GetWindowRect(control, &r);
        win::POINT origin{0, 0};
        win::ClientToScreen(html, &origin);
        return r.top - origin.y;
    }
};

// Each row starts from the position the row before it left, so the order of the table matters:
// page down from 14 lands on 400, page up returns to 14.
TEST_F(Scrolling, VerticalStepsAndLimits) {
    Show(Lines(100));
    ASSERT_GT(scrollmax, 1000);
    EXPECT_EQ(scrollmax, offy);
    const int h = 14;                 // base line height of size set 0
    // A page step leaves one line in view: 400 - 14 = 386. The last position uses the same step,
    // so a document 1400 high ends at 1014.
    const int d = kHeight - h;        // a page step
    const int last = scrollmax - d;   // the last reachable position
    const struct {
        const char* what;
        unsigned code;
        int pos;
        int expected;
    } steps[] = {
        {"line down", win::SB_LINEDOWN, 0, h},
        {"line down again", win::SB_LINEDOWN, 0, 2 * h},
        {"line up", win::SB_LINEUP, 0, h},
        {"page down", win::SB_PAGEDOWN, 0, h + d},
        {"page up", win::SB_PAGEUP, 0, h},
        {"line up to the top", win::SB_LINEUP, 0, 0},
        {"line up at the top", win::SB_LINEUP, 0, 0},
        {"thumb", win::SB_THUMBTRACK, 300, 300},
        {"thumb position (ignored)", win::SB_THUMBPOSITION, 500, 300},
        {"end scroll (ignored)", win::SB_ENDSCROLL, 0, 300},
        {"bottom", win::SB_BOTTOM, 0, last},
        {"line down at the bottom", win::SB_LINEDOWN, 0, last},
        {"page down at the bottom", win::SB_PAGEDOWN, 0, last},
        {"thumb beyond the end", win::SB_THUMBTRACK, 30000, last},
        {"top", win::SB_TOP, 0, 0},
    };
    for (const auto& s : steps) {
        VScroll(s.code, s.pos);
        EXPECT_EQ(Fenster.yPos, s.expected) << s.what;
        EXPECT_EQ(Send(kCmdGetYPos), s.expected) << s.what;
        // The bar keeps its thumb within range - page + 1.
        EXPECT_EQ(win::GetScrollPos(host_, win::SB_VERT), std::min(s.expected, scrollmax - kHeight + 1)) << s.what;
    }
}

// For a page shorter than the page step, the last position scrollmax - 386 would be negative; the
// view must stay at 0 whichever step is asked for.
TEST_F(Scrolling, ShortPageDoesNotScroll) {
    Show("kurz");
    VScroll(win::SB_LINEDOWN);
    VScroll(win::SB_BOTTOM);
    VScroll(win::SB_THUMBTRACK, 50);
    EXPECT_EQ(Fenster.yPos, 0);
}

TEST_F(Scrolling, ThumbBeyond32767PixelsUsesTheFullTrackPosition) {
    Show(Lines(3200));
    // At 14 pixels a line, 3200 lines come to about 44800, so that 40000 is still a reachable
    // position and is not cut by the end limit.
    ASSERT_GT(scrollmax, 40000);
    // The host carries the bars: the drag reaches the html window through it.
    win::TrackScrollThumb(host_, win::SB_VERT, 35000, false);
    // 35000 does not fit a signed 16-bit value, so the position in the message alone cannot be
    // relied on.
    EXPECT_EQ(Fenster.yPos, 35000);
    win::TrackScrollThumb(host_, win::SB_VERT, 40000, true);
    EXPECT_EQ(Fenster.yPos, 40000);
    // A thumb message whose position does not match the bar's track
    // position is taken as it comes.
    VScroll(win::SB_THUMBTRACK, 1234);
    EXPECT_EQ(Fenster.yPos, 1234);
}

// A notch is 120 and moves 5 * 14 = 70 pixels. The rows add up: 70, 140, 280, back to 210, then
// three notches up to 0. Half a notch gives 35, so parts of a notch count in proportion.
TEST_F(Scrolling, WheelScrollsFiveBaseLinesPerNotch) {
    Show(Lines(100));
    const struct {
        int delta;
        int expected;
    } cases[] = {{-120, 70}, {-120, 140}, {-240, 280}, {120, 210}, {360, 0}, {-60, 35}};
    for (const auto& c : cases) {
        // The high word keeps the low 16 bits of the cast value, so -120 is sent as 0xFF88 and has
        // to be read back as signed.
        win::SendMessage(html, win::WM_MOUSEWHEEL, win::MAKEWPARAM(0, static_cast<unsigned>(c.delta)), 0);
        EXPECT_EQ(Fenster.yPos, c.expected) << c.delta;
    }
    // A hundred notches ask for 7000 pixels, far more than the hundred lines hold.
    for (int i = 0; i < 100; ++i)
        win::SendMessage(html, win::WM_MOUSEWHEEL, win::MAKEWPARAM(0, static_cast<unsigned>(-120)), 0);
    EXPECT_EQ(Fenster.yPos, scrollmax - (kHeight - 14)) << "limited at the document end";
}

TEST_F(Scrolling, WheelWithSizeSetTwo) {
    // The size is set before the page is shown, so that the page is laid out with it. The base
    // line height is then 18, and 5 * 18 = 90.
    Send(kCmdFontSize, 2);
    Show(Lines(100));
    win::SendMessage(html, win::WM_MOUSEWHEEL, win::MAKEWPARAM(0, static_cast<unsigned>(-120)), 0);
    EXPECT_EQ(Fenster.yPos, 90);
}

TEST_F(Scrolling, HorizontalStepsAndLimits) {
    // Text in PRE is not wrapped, so 200 letters in one line make the page wider than the window.
    std::string wide = "<pre>";
    wide += std::string(200, 'x');
    wide += "\n</pre>";
    Show(wide);
    ASSERT_GT(pre_xMax, kWidth);
    win::SCROLLINFO si;
    si.fMask = win::SIF_ALL;
    ASSERT_TRUE(win::GetScrollInfo(host_, win::SB_HORZ, &si));
    EXPECT_EQ(si.nMax, pre_xMax);
    EXPECT_EQ(si.nPage, static_cast<unsigned>(kWidth - win::GetSystemMetrics(win::SM_CXVSCROLL)));
    const int bar = win::GetSystemMetrics(win::SM_CXVSCROLL);
    // This equals range - page + 1, with the bar's width taken off the page: for pre_xMax 1400 and
    // a bar of 16, the page is 624 and the last position 777.
    const int last = pre_xMax + bar - kWidth + 1;
    // The rows build on each other. The large thumb value is 100000 & 0x7FFF = 1696, cut down to
    // the last position if that is smaller, and SB_LEFT then leaves the view where it is.
    const struct {
        unsigned code;
        int pos;
        int expected;
    } steps[] = {
        {win::SB_LINERIGHT, 0, 20}, {win::SB_LINELEFT, 0, 0},       {win::SB_LINELEFT, 0, 0},
        {win::SB_PAGERIGHT, 0, std::min(kWidth, last)},             {win::SB_THUMBTRACK, 100, 100},
        {win::SB_THUMBTRACK, 100000 & 0x7FFF, std::min(100000 & 0x7FFF, last)},
        {win::SB_LEFT, 0, std::min(100000 & 0x7FFF, last)},  // other codes do nothing
    };
    for (const auto& s : steps) {
        HScroll(s.code, s.pos);
        EXPECT_EQ(Fenster.xPos, s.expected) << s.code;
    }
}

TEST_F(Scrolling, ScrollBarsCarryRangePageAndPosition) {
    Show(Lines(100), 50);
    win::SCROLLINFO v;
    v.fMask = win::SIF_ALL;
    ASSERT_TRUE(win::GetScrollInfo(host_, win::SB_VERT, &v));
    EXPECT_EQ(v.nMin, 0);
    EXPECT_EQ(v.nMax, scrollmax);
    EXPECT_EQ(v.nPage, static_cast<unsigned>(kHeight));
    EXPECT_EQ(v.nPos, 50);
    win::SCROLLINFO hbar;
    hbar.fMask = win::SIF_ALL;
    ASSERT_TRUE(win::GetScrollInfo(host_, win::SB_HORZ, &hbar));
    EXPECT_EQ(hbar.nMax, pre_xMax);
    EXPECT_EQ(hbar.nPos, 0);

    // Unneeded bars are shown disabled on the html window's own bars.
    Send(kCmdScrollbarWindow, 0);
    // Lparam 0 has made the html window carry its own bars. A page that fits keeps the vertical
    // bar visible but disabled.
    Show("kurz");
    EXPECT_TRUE(win::ScrollBarVisible(html, win::SB_VERT));
    EXPECT_FALSE(win::ScrollBarEnabled(html, win::SB_VERT));
}

TEST_F(Scrolling, FieldsFollowTheScroll) {
    Show(Lines(10) + "<input nr=1>" + Lines(100));
    ASSERT_EQ(anz_input, 1);
    const HWND field = input[0].hwnd;
    // The table holds the field's place in the document, which scrolling leaves alone; the control
    // stands at y - yPos. With y at 145, a position of 700 puts it at -555, above the window.
    EXPECT_EQ(ControlTop(field), input[0].y);
    VScroll(win::SB_LINEDOWN);
    EXPECT_EQ(ControlTop(field), input[0].y - 14);
    VScroll(win::SB_THUMBTRACK, 700);
    EXPECT_EQ(ControlTop(field), input[0].y - 700);
    EXPECT_EQ(input[0].hwnd, field) << "scrolling keeps the controls";
}

TEST_F(Scrolling, DragScrollingByTheTimer) {
    uint64_t now = 1000;
    win::SetTickSource([&now] { return now; });
    win::SetTimer(html, 1, 100);  // restarted on the test clock
    Show(Lines(100));
    // The press must hit the text recorded in markier_tab, here two pixels below the top of its
    // second entry, so that a selection starts.
    const int y = markier_tab[1].y + 2;
    Mouse(win::WM_LBUTTONDOWN, 50, y, win::MK_LBUTTON);
    ASSERT_EQ(markier_flag, 1);
    win::POINT origin{0, 0};
    win::ClientToScreen(html, &origin);
    // SetCursorPos takes screen coordinates, hence the client origin is added. The test sends no
    // mouse move: the timer tick has to look up the cursor itself.
    win::SetCursorPos(origin.x + 50, origin.y + kHeight + 30);
    // Moving the clock on by the timer's period of 100 makes one tick due, which PumpMessages then
    // delivers: 2 * 14 = 28 pixels.
    now += 100;
    win::PumpMessages();
    EXPECT_EQ(Fenster.yPos, 28) << "two lines down per tick below the window";
    win::SetCursorPos(origin.x + 50, origin.y - 5);
    now += 100;
    win::PumpMessages();
    EXPECT_EQ(Fenster.yPos, 0) << "two lines up per tick above it";
    Mouse(win::WM_LBUTTONUP, 50, y);
    win::SetCursorPos(origin.x + 50, origin.y + kHeight + 30);
    now += 100;
    win::PumpMessages();
    EXPECT_EQ(Fenster.yPos, 0) << "no drag, no scroll";
    // The tick source refers to the local variable now and must be taken back before that goes out
    // of scope.
    win::SetTickSource(nullptr);
}

TEST_F(Scrolling, HeightChangeKeepsFieldsWidthChangeResetsThem) {
    Show("Feld <input nr=2> Ende");
    ASSERT_EQ(anz_input, 1);
    const HWND field = input[0].hwnd;
    win::Control::From(field)->UserType("Wert");
    // The width stays the same here, so the line breaks still hold and the controls can be kept.
    win::MoveWindow(html, kHtmlX, kHtmlY, kWidth, 300, 1);
    EXPECT_EQ(Fenster.cyHtml, 300);
    EXPECT_EQ(input[0].hwnd, field);
    EXPECT_TRUE(win::IsWindow(field));

    win::MoveWindow(html, kHtmlX, kHtmlY, 500, 300, 1);
    EXPECT_EQ(Fenster.cxHtml, 500);
    EXPECT_FALSE(win::IsWindow(field)) << "a width change resets the page state";
    EXPECT_STREQ(input_merk[2].data(), "Wert");
    // The reset leaves the page without controls until it is painted. The new control has a new
    // handle, so it is read from input again, and its text comes back from the saved value.
    win::UpdateWindow(html);
    ASSERT_EQ(anz_input, 1) << "the next painting creates the fields again";
    EXPECT_EQ(win::Control::From(input[0].hwnd)->Text(), "Wert");
}

TEST_F(Scrolling, AnchorAndHitScrolling) {
    Show(Lines(60));
    // The height of the 60 lines alone is where the anchor will stand in the page below. It is
    // copied because the next Show overwrites offy.
    const int anchorY = offy;
    Show(Lines(50));
    const int hitY = offy;
    const std::string page = Lines(60) + "<a name=\"Ziel\">Ziel</a>" + Lines(60);
    Show(page, 0, "ziel");
    EXPECT_EQ(Fenster.yPos, anchorY - 10) << "an anchor in other letter case still scrolls the view";
    EXPECT_GT(Fenster.yPos, 500);
    Show(page, 123, "fehlt");
    EXPECT_EQ(Fenster.yPos, 123) << "an unknown anchor leaves the record's position";
    // Five lines put the hit at about 70, well above the limit 400 - 25 = 375, so the view stays.
    // After 50 lines it stands near 700 and the view moves to 10 pixels above it.
    Show(Lines(5) + "<@>Treffer</@>" + Lines(100), 0, "", 1);
    EXPECT_EQ(Fenster.yPos, 0) << "mode 1 scrolls only to hits below cyHtml - 25";
    Show(Lines(50) + "<@>Treffer</@>" + Lines(100), 0, "", 1);
    EXPECT_EQ(Fenster.yPos, hitY - 10);
}

}  // namespace
}  // namespace html
