// Form fields of the html window: kinds, positions and sizes of the
// controls, the value tables across pages, submit buttons by caption, radio
// groups, keys and Tab in fields, date fields, FORMINIT, and notifications
// from controls that are not fields of the page.
#include <cstring>

#include "HTML/tags.h"
#include "platform/rtl/cp1252.h"
#include "platform/gfx/canvas.h"
#include "window_fixture.h"

namespace html {
namespace {

using testing::FrameLog;
using testing::HostLog;
using testing::HtmlWindowTest;
namespace win = platform::win;
namespace gfx = platform::gfx;

class Forms : public HtmlWindowTest {
protected:
    // The index is the place of the field on the page, counted from 0, not its nr attribute.
    win::Control* Field(int i) { return win::Control::From(input[static_cast<size_t>(i)].hwnd); }
    // Gives the rectangle in client coordinates of the html window. The x and y kept in the input
    // table are document coordinates, so the two agree only while the page is not scrolled.
    win::RECT ControlRect(int i) {
        win::RECT r;
        win::GetWindowRect(input[static_cast<size_t>(i)].hwnd, &r);
        win::POINT origin{0, 0};
        win::ClientToScreen(html, &origin);
        r.left -= origin.x;
        r.right -= origin.x;
        r.top -= origin.y;
        r.bottom -= origin.y;
        return r;
    }
    // Adds up the character widths of the font the tests expect for plain text. The loop variable
    // is unsigned because bytes such as \xFC index the width table and would be negative as a
    // signed char.
    static int TextWidth(std::string_view text) {
        const gfx::Font font = gfx::Font::Create(gfx::MakeLogFont(14, gfx::FW_NORMAL, "Arial"));
        int w = 0;
        for (unsigned char c : text) w += font.Metrics().widths[c];
        return w;
    }
    // The distance from one text line to the next, one pixel less than the height of the font.
    static int LineHeight() {
        return gfx::Font::Create(gfx::MakeLogFont(14, gfx::FW_NORMAL, "Arial")).Metrics().tm.tmHeight - 1;
    }
};

TEST_F(Forms, DateFieldStaysRightOfWhatStandsBeforeIt) {
    // With a margin of 10 a field at the line start can be told from one placed at the window
    // edge.
    Send(kCmdLeftMargin, 10);
    Show("<input type=time nr=1><br>Beginn: <input type=time nr=2>"
         "<table border=1><tr><td width=200><input type=time nr=3></table>");
    ASSERT_EQ(anz_input, 3);
    EXPECT_EQ(ControlRect(0).left, 10) << "at the line start";
    EXPECT_EQ(ControlRect(1).left, 10 + TextWidth("Beginn: ")) << "after text it covers none of it";
    EXPECT_EQ(ControlRect(2).left, 10 + 7) << "in a cell it stays inside the padding, off the cell's rule";
    // Closed, the field is the line's text cell and 4 pixels above and below.
    for (int i = 0; i < 3; ++i) {
        // Index -1 asks for the height of the closed part of the combo box, without its frame.
        // LineHeight() + 1 is the full font height, and the 8 are the 4 pixels above and below.
        EXPECT_EQ(win::SendMessage(input[static_cast<size_t>(i)].hwnd, win::CB_GETITEMHEIGHT,
                                   static_cast<WPARAM>(-1), 0) + win::kComboFieldFrame,
                  LineHeight() + 1 + 8)
            << i;
        EXPECT_EQ(DateFieldHeight(), LineHeight() + 9);
    }
}

// Fields are taller than a line: a line that holds fields is followed by the
// next line below its lowest field, so stacked fields and the text around
// them do not cover one another.
TEST_F(Forms, LinesWithFieldsLeaveRoomForThem) {
    Send(kCmdLeftMargin, 10);
    Show("Name: <input nr=1 size=30><br>Ort: <input type=text nr=2 size=20><br>"
         "<input type=checkbox nr=3> Ger\xFCst<br><input type=radio name=a nr=5> Neubau<br>"
         "Beginn: <input type=time nr=7><br><input type=submit name=Senden><br>Danach");
    ASSERT_EQ(anz_input, 6);
    struct Box {
        int top, bottom;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < anz_input; ++i) {
        const win::RECT r = ControlRect(i);
        // The window of a date field includes room for its drop-down list, so its rectangle would
        // seem to cover the lines below. The closed height is what counts here.
        const int height = input[static_cast<size_t>(i)].typ == kInputDate ? DateFieldHeight() : r.Height();
        boxes.push_back({r.top, r.top + height});
    }
    // There is one field per line, so the order of the table is also the order from top to bottom.
    for (size_t i = 1; i < boxes.size(); ++i)
        EXPECT_GE(boxes[i].top, boxes[i - 1].bottom) << "field " << i << " overlaps the one above";
    // The text of each line stands below the fields of the line before.
    const char* texts[] = {"Ort: ", " Ger\xFCst", " Neubau", "Beginn: ", "Danach"};
    // For texts[k], the index of the field on the line before. " Neubau" stands beside field 3, so
    // it must clear field 2; "Danach" follows the submit button, field 5. Field 4 is missing
    // because no text stands on the line after it.
    const int fieldAbove[] = {0, 1, 2, 3, 5};
    const std::vector<gfx::RecordedOp> drawn = canvas.Ops(gfx::OpKind::Text);
    for (size_t k = 0; k < std::size(texts); ++k) {
        const gfx::RecordedOp* op = nullptr;
        // The search does not stop at the first hit, so the last drawing of a text counts if it
        // was painted more than once.
        for (const gfx::RecordedOp& o : drawn)
            if (o.text == texts[k]) op = &o;
        ASSERT_NE(op, nullptr) << texts[k];
        EXPECT_GE(op->rect.top, boxes[static_cast<size_t>(fieldAbove[k])].bottom) << texts[k];
    }
    // Lines without fields keep their usual spacing.
    Show("Eins<br>Zwei<br>Drei");
    const auto ops = canvas.Ops(gfx::OpKind::Text);
    ASSERT_GE(ops.size(), 3u);
    // Counted from the end, where "Zwei" and "Drei" stand, so texts recorded earlier do not
    // matter.
    EXPECT_EQ(ops[ops.size() - 1].rect.top - ops[ops.size() - 2].rect.top, LineHeight());
}

// A field moves with the text of an aligned line, also on a line below the
// window (it must stand beside its text when scrolled into view).
TEST_F(Forms, FieldsTakeTheAlignmentOfTheirLine) {
    std::string page = "<p align=center>Name: <input nr=1 size=10>";
    // The 40 lines push the second field below the window, so its position must be right although
    // its line is not in view.
    for (int i = 0; i < 40; ++i) page += "<br>Zeile";
    page += "<p align=right>Ort: <input nr=2 size=10>";
    Show(page);
    ASSERT_EQ(anz_input, 2);
    const std::vector<gfx::RecordedOp> drawn = canvas.Ops(gfx::OpKind::Text);
    const gfx::RecordedOp* name = nullptr;
    for (const gfx::RecordedOp& o : drawn)
        if (o.text == "Name: ") name = &o;
    ASSERT_NE(name, nullptr);
    // A field of size 10 is 90 pixels wide. Label and field are centred together as one line, not
    // the label alone.
    const int lineWidth = TextWidth("Name: ") + 90;
    EXPECT_EQ(name->rect.left, (kWrap - lineWidth) / 2);
    EXPECT_EQ(input[0].x, name->rect.right) << "the field follows its label";
    EXPECT_EQ(ControlRect(0).left, name->rect.right);
    // The right edge of the field, x plus its 90 pixels, has to touch the wrap width.
    EXPECT_EQ(input[1].x + 90, kWrap) << "right-aligned below the window";
    EXPECT_GT(input[1].y, kHeight);
}

TEST_F(Forms, KindsPositionsAndSizes) {
    Show("ab <input nr=1 size=10><input type=checkbox nr=2><input type=radio nr=3>"
         "<input type=submit name=Senden><input type=time nr=4><input type=time2 nr=5>"
         "<input type=text nr=6><input type=unbekannt nr=7 size=3>");
    ASSERT_EQ(anz_input, 8);
    const int x0 = TextWidth("ab ");
    const int top = 5;  // the first line's document y (RandOben)
    // Edit fields, boxes and buttons are four pixels higher than the line distance.
    const int h = LineHeight() + 4;
    // The fields stand side by side, so each x is the sum of the widths before it: 90 + 20 + 20 +
    // 90 = 220 for the first date field. Text fields take 9 pixels per character, so size 3 gives
    // 27, and without SIZE the width is 225. A field without TYPE starts one pixel higher than one
    // with TYPE, date fields four pixels. Their height of 90 includes the list.
    struct Expect {
        int32_t typ;
        const char* className;
        int x, y, width, height;
        const char* name;
    } expected[] = {
        {kInputText, "edit", x0, top - 1, 90, h, "1"},
        {kInputCheckBox, "button", x0 + 90, top, 20, h, "2"},
        {kInputRadio, "button", x0 + 110, top, 20, h, "3"},
        {kInputSubmit, "button", x0 + 130, top, 90, h, ""},
        // after other content on the line a date field stays at its x
        {kInputDate, "combobox", x0 + 220, top - 4, 122, 90, "4"},
        {kInputDate, "combobox", x0 + 342, top - 4, 96, 90, "5"},
        {kInputText, "edit", x0 + 438, top, 225, h, "6"},
        {kInputText, "edit", x0 + 663, top, 27, h, "7"},
    };
    for (int i = 0; i < 8; ++i) {
        const Expect& e = expected[i];
        const s_input& in = input[static_cast<size_t>(i)];
        EXPECT_EQ(in.typ, e.typ) << i;
        // Only the lower-case form is compared, so the spelling under which the class was
        // registered does not matter.
        EXPECT_EQ(platform::rtl::LowerCaseCp1252(win::GetClassName(in.hwnd)), e.className) << i;
        EXPECT_EQ(in.x, e.x) << i;
        EXPECT_EQ(in.y, e.y) << i;
        EXPECT_STREQ(in.name.data(), e.name) << i;
        const win::RECT r = ControlRect(i);
        EXPECT_EQ(r.left, e.x) << i;
        EXPECT_EQ(r.top, e.y) << i;
        EXPECT_EQ(r.Width(), e.width) << i;
        EXPECT_EQ(r.Height(), e.height) << i;
        // The control id is the base plus the table index; a WM_COMMAND message carries this id,
        // so the order of ids and entries has to stay the same.
        EXPECT_EQ(win::GetDlgCtrlID(in.hwnd), kInputIdBase + i) << i;
    }
    EXPECT_EQ(win::GetWindowText(input[3].hwnd), "Senden");
    EXPECT_EQ(Field(0)->Kind(), win::ControlKind::Edit);
    EXPECT_EQ(Field(1)->Kind(), win::ControlKind::CheckBox);
    EXPECT_EQ(Field(2)->Kind(), win::ControlKind::RadioButton);
    EXPECT_EQ(Field(3)->Kind(), win::ControlKind::PushButton);
    EXPECT_EQ(Field(4)->Kind(), win::ControlKind::ComboBox);
    EXPECT_EQ(win::GetFocus(), input[0].hwnd) << "the first field gets the focus";
    EXPECT_NE(win::GetWindowLongPtr(input[0].hwnd, win::GWL_STYLE) & win::ES_AUTOHSCROLL, 0)
        << "a field without TYPE scrolls horizontally";
}

TEST_F(Forms, FieldsOnALaterLineAndAfterScrolling) {
    Show(Lines(3) + "<input nr=1>");
    ASSERT_EQ(anz_input, 1);
    // The first line starts at 5, three lines follow, and the 1 is the pixel by which a field
    // without TYPE stands higher.
    EXPECT_EQ(input[0].y, 5 + 3 * LineHeight() - 1);
    EXPECT_EQ(input[0].x, 0);
    // A page shown scrolled places the controls at window coordinates.
    Show(Lines(40) + "<input nr=1>" + Lines(40), 100);
    ASSERT_EQ(anz_input, 1);
    // The table keeps the document position whatever the scroll; only the control itself is moved
    // up by 100.
    EXPECT_EQ(ControlRect(0).top, input[0].y - 100);
}

TEST_F(Forms, FieldsMoveWithTheScrollToAnAnchor) {
    Show(Lines(60) + "<input nr=1><a name=\"unten\">Anker</a>" + Lines(60), 0, "unten");
    ASSERT_EQ(anz_input, 1);
    // Without a real scroll the next check would hold even if the field had not been moved.
    ASSERT_GT(Fenster.yPos, 500);
    EXPECT_EQ(ControlRect(0).top, input[0].y - Fenster.yPos) << "the pass moved the field after its scroll";
}

// After every scroll the fields in view stand at their place in the window,
// and no field stands in view that does not belong there.
TEST_F(Forms, ScrollingKeepsTheFieldsInViewInPlace) {
    // With four lines after each field the page is many windows long, so during the scrolling
    // fields enter and leave the view.
    std::string page;
    for (int i = 0; i < 30; ++i) page += "Feld <input nr=" + std::to_string(i + 1) + "><br>" + Lines(4);
    Show(page);
    ASSERT_EQ(anz_input, 30);
    // Touching the edge counts as in view, in the same way as in belongsInView below. The two
    // conditions have to stay alike, or a field just at the border would fail.
    auto inView = [&](int i) {
        const win::RECT r = ControlRect(i);
        return r.bottom >= 0 && r.top <= kHeight;
    };
    auto check = [&](const char* when) {
        for (int i = 0; i < anz_input; ++i) {
            // The place a field should have after the scroll. For a field outside the view the
            // exact place is left open: it only must not show up in the window.
            const int32_t want = input[static_cast<size_t>(i)].y - Fenster.yPos;
            const bool belongsInView = want + ControlRect(i).Height() >= 0 && want <= kHeight;
            if (belongsInView) {
                EXPECT_EQ(ControlRect(i).top, want) << when << ": field " << i;
            } else {
                EXPECT_FALSE(inView(i)) << when << ": field " << i << " out of view";
            }
        }
    };
    // The check runs after every single step, so a field left behind by one scroll is noticed even
    // if a later one would put it right.
    for (int k = 0; k < 12; ++k) {
        win::SendMessage(html, win::WM_VSCROLL, win::SB_PAGEDOWN, 0);
        check("page down");
    }
    win::SendMessage(html, win::WM_VSCROLL, win::SB_TOP, 0);
    check("back at the top");
    EXPECT_EQ(ControlRect(0).top, input[0].y);
    win::SendMessage(html, win::WM_VSCROLL, win::SB_BOTTOM, 0);
    check("at the bottom");
}

TEST_F(Forms, PrintPositionsFromTxAndTy) {
    // The order of the attributes is the point here: TY stands without TYPE, after it and before
    // it.
    Show("<input nr=1 tx=100 ty=200><input type=text ty=30 nr=2><input ty=7 type=text nr=3>");
    ASSERT_EQ(anz_input, 3);
    EXPECT_EQ(input[0].tx, 100);
    EXPECT_EQ(input[0].ty, 200);
    EXPECT_EQ(input[1].ty, 30) << "TY matches TYPE first; TY= finds the value";
    EXPECT_EQ(input[2].ty, 7);
}

TEST_F(Forms, ValuesSurvivePageChanges) {
    Show("Seite A <input nr=5> <input type=checkbox nr=7> <input type=radio name=r nr=8>");
    Field(0)->UserType("getippt");
    Field(1)->UserClick();
    EXPECT_TRUE(Field(1)->Checked());
    Field(2)->UserClick();
    // The second page has the same numbers in a different order and with another size, so the
    // values can only come back by nr, not by position.
    Show("Seite B <input type=radio name=r nr=8> <input nr=5 size=5> <input type=checkbox nr=7>");
    // The rows were filled when page A was replaced; no command was sent to read the fields. A
    // checked box or radio button is stored as "x".
    EXPECT_STREQ(input_merk[5].data(), "getippt");
    EXPECT_STREQ(input_merk[7].data(), "x");
    EXPECT_STREQ(input_merk[8].data(), "x");
    EXPECT_TRUE(Field(0)->Checked());
    EXPECT_EQ(Field(1)->Text(), "getippt");
    EXPECT_TRUE(Field(2)->Checked());
    Field(2)->UserClick();
    Show("leer");
    EXPECT_STREQ(input_merk[7].data(), "") << "an unchecked box stores an empty text";
}

TEST_F(Forms, HostCommandsReadAndWriteTextFields) {
    Show("<input nr=1><input type=checkbox nr=2><input nr=799><input nr=800>");
    // 799 is the last number with a row in the table, 800 the first without one.
    Field(0)->UserType("eins");
    Field(2)->UserType("letzte");
    Field(3)->UserType("ausserhalb");
    // The result counts the fields on the page, including the one whose number has no row.
    EXPECT_EQ(Send(kCmdReadFields), 4);
    EXPECT_STREQ(input_merk[1].data(), "eins");
    EXPECT_STREQ(input_merk[799].data(), "letzte");
    // Stands for a host that changes the table directly. The field shows the new text only after
    // the write command.
    std::strcpy(input_merk[1].data(), "vom Host");
    EXPECT_EQ(Send(kCmdWriteFields), 0);
    EXPECT_EQ(Field(0)->Text(), "vom Host");
    EXPECT_EQ(Field(3)->Text(), "ausserhalb") << "a number outside the table is not used";
}

TEST_F(Forms, LongTextsAreCutToTheTableRows) {
    Show("<input nr=3>");
    Field(0)->UserType(std::string(200, 'z'));
    Send(kCmdReadFields);
    // 79 characters and the terminating zero fill a row; the rest of the 200 is dropped and must
    // not run into the next row.
    EXPECT_EQ(std::strlen(input_merk[3].data()), 79u);
    Show("<input type=time nr=4>");
    Field(0)->UserType(std::string(40, '1'));
    // Date fields have a table of their own with shorter rows, 15 characters and the zero. It is
    // filled while typing, without a read command.
    EXPECT_EQ(std::strlen(datebuff[4].data()), 15u);
}

TEST_F(Forms, SubmitButtonsByCaption) {
    Show("<input type=submit name=Senden><input type=submit name=Loeschen><input type=submit name=los>"
         "<input type=submit>");
    ASSERT_EQ(anz_input, 4);
    // "Loeschen" is the one caption here that asks for a reset. Other captions, and a button
    // without any, submit and pass the address of the field table, while a reset passes 0.
    const struct {
        int field;
        WPARAM code;
        LPARAM lParam;
    } cases[] = {
        {0, kNotifySubmit, reinterpret_cast<LPARAM>(input.data())},
        {1, kNotifyReset, 0},
        {2, kNotifySubmit, reinterpret_cast<LPARAM>(input.data())},
        {3, kNotifySubmit, reinterpret_cast<LPARAM>(input.data())},
    };
    for (const auto& c : cases) {
        // Cleared for each button, so that the count of one below proves a click sends exactly one
        // message.
        HostLog().clear();
        Field(c.field)->UserClick();
        ASSERT_EQ(HostLog().size(), 1u) << c.field;
        EXPECT_EQ(HostLog()[0].msg, win::WM_USER);
        EXPECT_EQ(HostLog()[0].wParam, c.code) << c.field;
        EXPECT_EQ(HostLog()[0].lParam, c.lParam) << c.field;
    }
    EXPECT_TRUE(FrameLog().empty()) << "notifications go to the direct parent";
}

TEST_F(Forms, RadioGroupsByName) {
    Show("<input type=radio name=g nr=10><input type=radio name=g nr=11><input type=radio name=h nr=12>"
         "<input type=radio name=h nr=13>");
    ASSERT_EQ(anz_input, 4);
    Field(0)->UserClick();
    EXPECT_TRUE(Field(0)->Checked());
    Field(1)->UserClick();
    EXPECT_FALSE(Field(0)->Checked()) << "one name, one group";
    EXPECT_TRUE(Field(1)->Checked());
    Field(2)->UserClick();
    EXPECT_TRUE(Field(1)->Checked()) << "a new name starts a new group";
    EXPECT_TRUE(Field(2)->Checked());
    // The group style marks the first button of a group. Field 2 has it because the name changes
    // from g to h; field 3 continues h and must not have it, or it would form a group of its own.
    EXPECT_NE(win::GetWindowLongPtr(input[2].hwnd, win::GWL_STYLE) & win::WS_GROUP, 0);
    EXPECT_EQ(win::GetWindowLongPtr(input[3].hwnd, win::GWL_STYLE) & win::WS_GROUP, 0);
}

TEST_F(Forms, CheckBoxTogglesAndMarksAChange) {
    Show("<input type=checkbox nr=4>");
    EXPECT_EQ(Send(kCmdChanges, 1), 0);
    Field(0)->UserClick();
    EXPECT_TRUE(Field(0)->Checked());
    // The entry in buttons follows the click at once and is found by nr, so nr 4 changes
    // buttons[4].
    EXPECT_EQ(buttons[4], 1);
    EXPECT_EQ(Send(kCmdChanges, 1), 1);
    Field(0)->UserClick();
    EXPECT_FALSE(Field(0)->Checked());
    EXPECT_EQ(buttons[4], 0);
}

TEST_F(Forms, KeysGoToTheMainWindow) {
    Show("<input nr=1><input type=checkbox nr=2>");
    // Left and right move the caret in a text field and so stay there; a check box has no use for
    // them and passes them on. F4, F10 and letters also stay with the control, and so does F12 in
    // the last case.
    const struct {
        int field;
        unsigned vk;
        bool toHost;
    } cases[] = {
        {0, win::VK_RETURN, true}, {0, win::VK_ESCAPE, true}, {0, win::VK_PRIOR, true}, {0, win::VK_NEXT, true},
        {0, win::VK_F1, true},     {0, win::VK_F3, true},     {0, win::VK_F4, false},   {0, win::VK_F5, true},
        {0, win::VK_F9, true},     {0, win::VK_F10, false},   {0, win::VK_F11, true},   {0, win::VK_UP, true},
        {0, win::VK_DOWN, true},   {0, win::VK_LEFT, false},  {0, 'A', false},          {1, win::VK_LEFT, true},
        {1, win::VK_RIGHT, true},  {1, win::VK_RETURN, true}, {1, win::VK_F12, false},
    };
    for (const auto& c : cases) {
        FrameLog().clear();
        const bool seen = Field(c.field)->UserKey(c.vk, c.vk == 'A' ? 'a' : 0);
        // The log is tested for being empty first, because keys that stay with the control leave
        // no entry to look at.
        const bool forwarded = !FrameLog().empty() && FrameLog()[0].msg == win::WM_KEYDOWN &&
                               FrameLog()[0].wParam == c.vk;
        EXPECT_EQ(forwarded, c.toHost) << c.field << " key " << c.vk;
        EXPECT_EQ(seen, !c.toHost) << c.field << " key " << c.vk << ": handled by the control";
    }
}

TEST_F(Forms, TabMovesBetweenFieldsAndWraps) {
    Show("<input nr=1><input nr=2><input type=checkbox nr=3>");
    Field(1)->UserType("zwei");
    win::SetFocus(input[0].hwnd);
    Field(0)->UserKey(win::VK_TAB, '\t');
    EXPECT_EQ(win::GetFocus(), input[1].hwnd);
    Field(1)->UserKey(win::VK_TAB, '\t');
    EXPECT_EQ(win::GetFocus(), input[2].hwnd);
    Field(2)->UserKey(win::VK_TAB, '\t');
    EXPECT_EQ(win::GetFocus(), input[0].hwnd) << "Tab in the last field moves to the first";
    EXPECT_EQ(Field(0)->Text(), "") << "the Tab character itself is swallowed";
    // Shift held: backwards.
    win::SendMessage(input[0].hwnd, win::WM_KEYDOWN, win::VK_SHIFT, 0);
    EXPECT_EQ(tab_dir, 1);
    Field(0)->UserKey(win::VK_TAB, '\t');
    EXPECT_EQ(win::GetFocus(), input[2].hwnd);
    // The release arrives at field 2, which has the focus by now, while the press went to field 0.
    // The state is therefore shared by all fields and not kept per control.
    win::SendMessage(input[2].hwnd, win::WM_KEYUP, win::VK_SHIFT, 0);
    EXPECT_EQ(tab_dir, 0);
    Field(2)->UserKey(win::VK_TAB, '\t');
    EXPECT_EQ(win::GetFocus(), input[0].hwnd);
}

TEST_F(Forms, WheelInAFieldScrollsThePage) {
    Show("<input nr=1>" + Lines(100));
    // The high word holds the wheel distance; -120 is one notch towards the user and moves the
    // page down by 70 pixels. The 100 lines make sure there is room to scroll.
    win::SendMessage(input[0].hwnd, win::WM_MOUSEWHEEL, win::MAKEWPARAM(0, static_cast<unsigned>(-120)), 0);
    EXPECT_EQ(Fenster.yPos, 70);
}

TEST_F(Forms, DateFieldsOfferTheDatesAndStoreTheirText) {
    Show("<input type=time nr=3>");
    win::Control* date = Field(0);
    ASSERT_EQ(date->ItemCount(), 3);
    date->UserType("24.12.2030");
    EXPECT_STREQ(datebuff[3].data(), "24.12.2030");
    EXPECT_EQ(Send(kCmdChanges, 1), 1);
    // The list index counts from 0, so 1 picks the second of the three dates and replaces the
    // typed text in the table.
    date->UserChoose(1);
    EXPECT_STREQ(datebuff[3].data(), dates[1].data()) << "a choice from the list is stored too";
    // The new page has no value of its own for the field; it can only come from the row for nr 3.
    Show("Neu <input type=time nr=3>");
    EXPECT_EQ(Field(0)->Text(), dates[1].data());
    Show("<input type=time nr=600>");
    Field(0)->UserType("01.01.2031");  // outside the table: not stored, no crash
    EXPECT_EQ(Field(0)->Text(), "01.01.2031");
}

TEST_F(Forms, FormInitClearsValuesOnlyForANewNumber) {
    Show("<forminit nr=1><input nr=5 tx=10 ty=20>");
    Field(0)->UserType("bleibt");
    // Repeating number 1 must not clear anything, otherwise each reload of a form would lose what
    // was typed.
    Show("<forminit nr=1><input nr=5>");
    EXPECT_EQ(Field(0)->Text(), "bleibt") << "the active form number keeps the values";
    EXPECT_EQ(input_form_nr, 1);
    // Row 150 lies behind the cleared range and shows that clearing stops at row 99.
    std::strcpy(input_merk[150].data(), "hinten");
    Show("<forminit nr=2><input nr=5>");
    EXPECT_EQ(Field(0)->Text(), "") << "a different number clears rows 0 to 99";
    EXPECT_STREQ(input_merk[150].data(), "hinten");
    EXPECT_EQ(input_form_nr, 2);
}

TEST_F(Forms, CommandsFromControlsThatAreNoFieldsAreIgnored) {
    // The first page leaves a submit button in entry 1 of the table.
    Show("<input nr=1><input type=submit name=Senden>");
    // Only entry 0 is in use now. A handler that looked at the table without comparing with
    // anz_input would still find the old button in entry 1 and submit.
    Show("<input nr=1>");
    ASSERT_EQ(anz_input, 1);
    HostLog().clear();
    // Starts at the first id without a field and runs on to ids far from the only valid one.
    for (int id = kInputIdBase + 1; id < 500; ++id)
        win::SendMessage(html, win::WM_COMMAND, win::MAKEWPARAM(static_cast<unsigned>(id), win::BN_CLICKED), 0);
    EXPECT_TRUE(HostUser(kNotifySubmit).empty()) << "only fields that exist on the page are served";
    EXPECT_EQ(Send(kCmdChanges, 1), 0);
    // The field that exists is served.
    win::SendMessage(html, win::WM_COMMAND, win::MAKEWPARAM(kInputIdBase, win::EN_CHANGE),
                     reinterpret_cast<LPARAM>(input[0].hwnd));
    // The counterpart to the loop: the same kind of message with a valid id does set the change
    // mark, so the zero above is not just a message that went nowhere.
    EXPECT_EQ(Send(kCmdChanges, 1), 1);
}

TEST_F(Forms, AtMost150FieldsPerPage) {
    std::string page;
    // Ten fields more than the table holds. The surplus ones get neither an entry nor a window,
    // hence the second check on the children.
    for (int i = 0; i < 160; ++i) page += "<input nr=" + std::to_string(i) + " size=1>";
    Show(page);
    EXPECT_EQ(anz_input, kInputEntries);
    EXPECT_EQ(win::GetChildren(html).size(), static_cast<size_t>(kInputEntries));
}

TEST_F(Forms, RepaintingKeepsTheControls) {
    Show("<input nr=1> Text");
    // Comparing handles shows more than the count: controls destroyed and created again while
    // painting would also number one, but would lose their text and the focus.
    const HWND field = input[0].hwnd;
    win::InvalidateRect(html, nullptr, 1);
    // Forces the painting now, so the checks below run after it.
    win::UpdateWindow(html);
    EXPECT_EQ(anz_input, 1);
    EXPECT_EQ(input[0].hwnd, field);
    EXPECT_EQ(win::GetChildren(html).size(), 1u);
}

}  // namespace
}  // namespace html

namespace html {
namespace {

// Numbers at the ends of their range are clamped before any arithmetic (the
// sanitizer build aborts on a signed overflow).
TEST_F(Forms, NumbersAtTheExtremesAreClamped) {
    Show("<input nr=1 size=2147483647><br><input nr=2 size=-2147483648><br>"
         "<input nr=3 tx=2147483647 ty=-2147483648><br>"
         "<font size=-2147483648>gross</font><font size=2147483647>klein</font>");
    ASSERT_EQ(anz_input, 3);
    // SIZE is limited to 1000 characters at the top and to 0 at the bottom; only then is it
    // multiplied by the character width.
    EXPECT_EQ(ControlRect(0).Width(), 1000 * input_charwidth);
    EXPECT_EQ(ControlRect(1).Width(), 0);
    // Print positions are cut to one million in either direction and keep their sign.
    EXPECT_EQ(input[2].tx, 1000000);
    EXPECT_EQ(input[2].ty, -1000000);
    const platform::gfx::RecordedOp* big = nullptr;
    const platform::gfx::RecordedOp* small = nullptr;
    const std::vector<platform::gfx::RecordedOp> texts = canvas.Ops(platform::gfx::OpKind::Text);
    // The pointers refer to entries of texts, which therefore has to live until the last check.
    for (const auto& op : texts) {
        if (op.text == "gross") big = &op;
        if (op.text == "klein") small = &op;
    }
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    // The lowest size number ends at entry 6 of the height table and the highest at entry 1, so
    // neither index leaves the table.
    EXPECT_EQ(big->font.lfHeight, (*height_tab)[6]);
    EXPECT_EQ(small->font.lfHeight, (*height_tab)[1]);
}

}  // namespace
}  // namespace html
