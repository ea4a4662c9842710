// The message protocol of the html window: command codes 776 to 795 as
// (code, lParam) -> result and state, forwarding of unknown codes, keys and
// right clicks to the parent, the link notification 888, print mode and
// the window's life cycle.
#include <cstring>
#include <functional>

#include "HTML/pictures.h"
#include "window_fixture.h"

namespace html {
namespace {

using testing::HostLog;
using testing::HostMessage;
using testing::HtmlWindowTest;
namespace win = platform::win;

// Adds nothing to the fixture; it groups the cases under their own name. Each case starts with a
// reset window system, empty message logs and a fresh html window wrapped at 600.
class Protocol : public HtmlWindowTest {};

TEST_F(Protocol, CommandsAsTable) {
    // The page feeds later rows: its two fields are the count of 2 that row 791 expects, and its
    // title is the text that row 782 looks for.
    Show("<title>Der Titel</title>Text <input nr=3> und <input nr=4>");
    // Parameter, expected result and state check are functions, so they are evaluated when their
    // row runs. Fixed values would be taken while the table is built, before the earlier rows have
    // changed the shared state.
    struct Case {
        const char* what;
        WPARAM code;
        std::function<LPARAM()> lParam;
        std::function<LRESULT()> expected;
        std::function<bool()> state;
    };
    // Command 782 stores a pointer through its lParam. The variable stands outside the table
    // because two lambdas of that row refer to it, one to pass its address and one to check that
    // it points into titel_buff itself.
    const char* title = nullptr;
    const Case cases[] = {
        {"783 wrap", kCmdWrap, [] { return LPARAM{555}; }, [] { return LRESULT{0}; },
         [] { return Fenster.xUmbruch == 555; }},
        {"786 left margin", kCmdLeftMargin, [] { return LPARAM{12}; }, [] { return LRESULT{0}; },
         [] { return Fenster.RandLinks == 12; }},
        {"784 y position", kCmdGetYPos, [] { return LPARAM{0}; }, [] { return LRESULT{Fenster.yPos}; },
         [] { return true; }},
        {"795 link colour", kCmdLinkColor, [] { return LPARAM{0x123456}; }, [] { return LRESULT{0}; },
         [] { return link_color == 0x123456u; }},
        {"787 palette", kCmdPalette, [] { return LPARAM{77}; }, [] { return LRESULT{0}; },
         [] { return hPal == 77; }},
        {"785 own bars", kCmdScrollbarWindow, [] { return LPARAM{0}; }, [] { return LRESULT{0}; },
         [this] { return hwndScrollbar == html && fDisableScrollBar == 1; }},
        {"785 host's bars", kCmdScrollbarWindow, [this] { return reinterpret_cast<LPARAM>(host_); },
         [] { return LRESULT{0}; }, [this] { return hwndScrollbar == host_ && fDisableScrollBar == 0; }},
        {"789 date table", kCmdGetDateBuff, [] { return LPARAM{0}; },
         [] { return reinterpret_cast<LRESULT>(datebuff.data()); }, [] { return true; }},
        {"790 text table", kCmdGetInputMerk, [] { return LPARAM{0}; },
         [] { return reinterpret_cast<LRESULT>(input_merk.data()); }, [] { return true; }},
        {"794 field table", kCmdGetInputTable, [] { return LPARAM{0}; },
         [] { return reinterpret_cast<LRESULT>(input.data()); }, [] { return true; }},
        {"791 read fields", kCmdReadFields, [] { return LPARAM{0}; }, [] { return LRESULT{2}; },
         [] { return true; }},
        {"792 write fields", kCmdWriteFields, [] { return LPARAM{0}; }, [] { return LRESULT{0}; },
         [] { return true; }},
        {"793 keep changes", kCmdChanges, [] { return LPARAM{1}; }, [] { return LRESULT{0}; },
         [] { return true; }},
        {"782 title", kCmdGetTitle, [&title] { return reinterpret_cast<LPARAM>(&title); },
         [] { return LRESULT{0}; },
         [&title] { return title == titel_buff.data() && std::strcmp(title, "Der Titel") == 0; }},
        {"780 size set 2", kCmdFontSize, [] { return LPARAM{2}; }, [] { return LRESULT{0}; },
         [] { return iFontGroesse == 2 && (*height_tab)[0] == 18 && print_mode == 0; }},
        {"780 size set 0", kCmdFontSize, [] { return LPARAM{0}; }, [] { return LRESULT{0}; },
         [] { return iFontGroesse == 0 && BaseLineHeight() == 14; }},
        {"776 without selection", kCmdUnmark, [] { return LPARAM{0}; }, [] { return LRESULT{0}; },
         [] { return markier_alty == -1; }},
    };
    // The rows run in order on one window and leave their changes behind: the bars are moved to
    // the window itself and then back to the host, and size set 2 is followed by 0. A new row must
    // fit the state left by those above it.
    for (const Case& c : cases) {
        HostLog().clear();
        EXPECT_EQ(Send(c.code, c.lParam()), c.expected()) << c.what;
        EXPECT_TRUE(c.state()) << c.what;
        EXPECT_TRUE(HostLog().empty()) << c.what << ": a protocol code must not reach the parent";
    }
}

// The codes 775 and 796 lie just outside the command range 776 to 795, and 889 just above the link
// notification 888, so a range check that is off by one shows up here. Extreme values check that
// neither parameter is cut on the way.
TEST_F(Protocol, UnknownCodesGoToTheParentUnchanged) {
    const struct {
        WPARAM code;
        LPARAM lParam;
    } cases[] = {{900, 12345}, {775, -1}, {796, 0}, {889, 7}, {0, 0}, {0xFFFFFFFFu, static_cast<LPARAM>(0x7FFFFFFF)}};
    for (const auto& c : cases) {
        HostLog().clear();
        // The 0 is what HostProc returns after logging a WM_USER message.
        EXPECT_EQ(Send(c.code, c.lParam), 0);
        // Exactly one entry is demanded before the log is indexed, which also catches a message
        // that is forwarded twice.
        ASSERT_EQ(HostLog().size(), 1u) << c.code;
        EXPECT_EQ(HostLog()[0].msg, win::WM_USER);
        EXPECT_EQ(HostLog()[0].wParam, c.code);
        EXPECT_EQ(HostLog()[0].lParam, c.lParam);
    }
    EXPECT_TRUE(testing::FrameLog().empty()) << "only the direct parent gets them";
}

// Both messages are sent to the html window and looked up in the host's log in the order of
// sending. The key must arrive with its parameters unchanged, whereas the click has its point
// converted.
TEST_F(Protocol, KeysAndRightClicksGoToTheParent) {
    Show("Text");
    win::SendMessage(html, win::WM_KEYDOWN, win::VK_F5, 0x3F0001);
    win::SendMessage(html, win::WM_RBUTTONDOWN, win::MK_RBUTTON,
                     win::MAKELPARAM(5, 7));
    ASSERT_EQ(HostLog().size(), 2u);
    EXPECT_EQ(HostLog()[0].msg, win::WM_KEYDOWN);
    EXPECT_EQ(HostLog()[0].wParam, win::VK_F5);
    EXPECT_EQ(HostLog()[0].lParam, 0x3F0001);
    EXPECT_EQ(HostLog()[1].msg, win::WM_RBUTTONDOWN);
    EXPECT_EQ(HostLog()[1].wParam, win::MK_RBUTTON);
    // The click point in the parent's client coordinates.
    EXPECT_EQ(win::GET_X_LPARAM(HostLog()[1].lParam), 5 + kHtmlX);
    // The html window sits at (10, 20) in the host, so the click at (5, 7) arrives as (15, 27).
    EXPECT_EQ(win::GET_Y_LPARAM(HostLog()[1].lParam), 7 + kHtmlY);
}

TEST_F(Protocol, ClickOnALinkSendsItsText) {
    Show("Vorher <a href=\"kapitel2.htm#oben\">zum Kapitel</a> nachher<br>"
         "<a href=ziel3.htm>drei</a>");
    // Both links must have been recorded before the loop indexes hot with 0 and 1.
    ASSERT_EQ(hot_z, 2);
    const struct {
        int area;
        const char* ref;
    } cases[] = {{0, "kapitel2.htm#oben"}, {1, "ziel3.htm"}};
    for (const auto& c : cases) {
        HostLog().clear();
        const t_hot& h = hot[static_cast<size_t>(c.area)];
        // Clicking the middle of the recorded rectangle keeps the test independent of font metrics
        // and of where the line puts the link.
        const int x = (h.x1 + h.x2) / 2;
        const int y = (h.y1 + h.y2) / 2;
        EXPECT_EQ(Mouse(win::WM_LBUTTONDOWN, x, y, win::MK_LBUTTON), 0);
        // The text compared below was copied by HostProc while it handled the message, so the
        // check does not rely on the lParam pointer staying valid afterwards.
        const auto got = HostUser(kNotifyLink);
        ASSERT_EQ(got.size(), 1u) << c.ref;
        EXPECT_EQ(got[0].text, c.ref);
        EXPECT_EQ(markier_flag, 0) << "a link click starts no selection";
        // The cursor shows the hand over the area and the arrow elsewhere.
        Mouse(win::WM_MOUSEMOVE, x, y);
        EXPECT_EQ(win::CursorShapeOf(win::GetCursor()), win::CursorShape::Hand);
        // The point (638, 398) is the bottom right corner, far from the two links on the first two
        // lines.
        Mouse(win::WM_MOUSEMOVE, kWidth - 2, kHeight - 2);
        EXPECT_EQ(win::CursorShapeOf(win::GetCursor()), win::CursorShape::Arrow);
    }
}

TEST_F(Protocol, PrintModeSuppressesPaintingUntilSizeSet) {
    Show("Hallo Welt");
    // The printer has a canvas of its own, so printed output and window painting are recorded
    // apart and can be checked separately.
    platform::gfx::RecordingCanvas printer(2000, 3000, true);
    t_druckseite page;
    page.RandLinks = 50;
    page.RandOben = 100;
    page.xUmbruch = 1800;
    page.yPos = -100;
    page.print_mode = 2;
    page.hdc = &printer;
    page.cxHtml = 2000;
    page.cyHtml = 2800;
    // The record works in both directions: margins, wrap and canvas go in, and title pointer and
    // heights are read from it after the call.
    EXPECT_EQ(Send(kCmdPrintPage, reinterpret_cast<LPARAM>(&page)), 0);
    EXPECT_EQ(print_mode, 2);
    EXPECT_EQ(page.titel_buff, titel_buff.data());
    EXPECT_GT(page.last_offy, 0);
    EXPECT_GE(page.offy, page.last_offy - 40);
    const auto texts = printer.Ops(platform::gfx::OpKind::Text);
    ASSERT_FALSE(texts.empty());
    // The first text starts at the record's RandLinks of 50, not at the margin of the window.
    EXPECT_EQ(texts[0].rect.left, 50);

    // Drops what was recorded so far, so that the emptiness check below sees just the paint
    // request that follows.
    canvas.Clear();
    win::InvalidateRect(html, nullptr, 0);
    win::UpdateWindow(html);
    EXPECT_TRUE(canvas.Ops().empty()) << "no painting in print mode";
    win::RECT pending;
    EXPECT_TRUE(win::GetUpdateRect(html, &pending, 0)) << "the update region stays pending";

    // Setting a size set ends print mode. The test requests no new painting of its own before
    // UpdateWindow, and the text must appear all the same.
    Send(kCmdFontSize, 0);
    EXPECT_EQ(print_mode, 0);
    win::UpdateWindow(html);
    EXPECT_FALSE(canvas.Ops(platform::gfx::OpKind::Text).empty());
}

// The flag is read with 1 and cleared with 0. The clearing call returns the state after clearing,
// so a caller who needs the old value must ask with 1 first.
TEST_F(Protocol, ChangesFlagReadAndCleared) {
    Show("<input nr=1>");
    ASSERT_EQ(anz_input, 1);
    win::Control* field = win::Control::From(input[0].hwnd);
    ASSERT_NE(field, nullptr);
    // Typing as a user would is what raises the change flag here.
    field->UserType("abc");
    EXPECT_EQ(Send(kCmdChanges, 1), 1) << "with 1 the flag is returned";
    EXPECT_EQ(Send(kCmdChanges, 1), 1) << "and kept";
    EXPECT_EQ(Send(kCmdChanges, 0), 0) << "with 0 it is cleared first";
    EXPECT_EQ(Send(kCmdChanges, 1), 0);
}

TEST_F(Protocol, CreationAndDestruction) {
    EXPECT_EQ(hwndHtml, html);
    // Two levels are in play: commands the window does not know go to the host, while hwndParent
    // holds the frame above it.
    EXPECT_EQ(hwndParent, frame) << "the parent's parent receives keys from fields";
    EXPECT_EQ(hwndScrollbar, host_);
    EXPECT_EQ(Fenster.RandOben, 5);
    EXPECT_EQ(Fenster.cxHtml, kWidth);
    EXPECT_EQ(Fenster.cyHtml, kHeight);
    EXPECT_STREQ(szHtmlBuff, "");

    Show("<input nr=9> <img src=\"nichtda.gif\">");
    ASSERT_EQ(anz_input, 1);
    // The handle is copied because destroying the html window sets anz_input to 0, and the control
    // must be checked after that.
    HWND field = input[0].hwnd;
    win::Control::From(field)->UserType("bleibt");
    win::DestroyWindow(html);
    EXPECT_FALSE(win::IsWindow(field));
    EXPECT_EQ(anz_input, 0);
    // The field's nr picks the slot, so nr=9 is found in input_merk[9].
    EXPECT_STREQ(input_merk[9].data(), "bleibt") << "values are saved when the window goes";
}

TEST_F(Protocol, RegisterEmptiesTextValuesCreationEmptiesChecksAndDates) {
    // The tables are filled directly, without a page, so that each of the two steps below can be
    // seen to empty its own ones.
    std::strcpy(input_merk[5].data(), "alt");
    buttons[7] = 1;
    std::strcpy(datebuff[3].data(), "01.01.2020");
    // SetUp has registered the class already, so this second call shows that the text values are
    // emptied on repeated registration too.
    HTML_Register(module);
    EXPECT_EQ(input_merk[5][0], '\0');
    EXPECT_EQ(buttons[7], 1) << "registration leaves the check table";
    HWND second = win::CreateWindow("html_v", "", win::WS_CHILD, 0, 0, 100, 100, host_, win::ControlId(3), module,
                                    nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(buttons[7], 0);
    EXPECT_EQ(datebuff[3][0], '\0');
}

}  // namespace
}  // namespace html
