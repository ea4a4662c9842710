// The standard controls without Qt: messages, notifications, radio groups,
// key pass-through for subclassed controls.
#include <gtest/gtest.h>

#include "platform/win/window.h"
#include "testproc.h"

using namespace platform::win;
using namespace wintest;

// Gives each test a fresh top-level page that acts as parent of the controls and receives their
// notifications. Tests play the user through the User... methods of Control and then read what the
// page logged.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        RegisterTestClass();
        page = CreateWindow("testwnd", "", 0, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
        // Creating the page may log messages of its own; clearing them lets the tests count from
        // zero.
        Log().clear();
    }
    void TearDown() override { Reset(); }
    // The id also sets the top edge, so id 200 lies at y = 2000, below the 400 high page. That
    // does no harm here, since the controls are driven through Control and messages, not by mouse
    // position.
    HWND Make(const char* cls, uint32_t style, int id, const char* text = "") {
        return CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10 * id, 90, 20, page, ControlId(id),
                            nullptr, nullptr);
    }
    // (id, code) of the WM_COMMAND notifications the page received.
    std::vector<std::pair<int, unsigned>> Commands() {
        std::vector<std::pair<int, unsigned>> r;
        // WM_COMMAND packs both values into wParam: the id in the low word, the notification code
        // in the high word. The pairs keep the order of arrival, which several tests compare.
        for (const Logged& l : MessagesOf(page, WM_COMMAND)) r.emplace_back(LOWORD(l.wp), HIWORD(l.wp));
        return r;
    }
    HWND page = nullptr;
};

TEST_F(ControlsTest, EditKeepsItsTextAndReportsUserChanges) {
    HWND e = Make("edit", WS_BORDER | ES_AUTOHSCROLL, 200, "Anfang");
    Control* c = Control::From(e);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Kind(), ControlKind::Edit);
    EXPECT_EQ(GetWindowText(e), "Anfang");
    SetWindowText(e, "neu");
    EXPECT_EQ(c->Text(), "neu");
    EXPECT_TRUE(Commands().empty()) << "setting the text is no user change";
    // UserType replaces the whole text and does not append: "neu" is gone afterwards. Unlike
    // SetWindowText it counts as a user change and notifies the parent.
    c->UserType("M\xFCller");
    EXPECT_EQ(GetWindowText(e), "M\xFCller");
    const auto cmds = Commands();
    ASSERT_EQ(cmds.size(), 2u);
    // The order is part of the contract: EN_UPDATE comes before EN_CHANGE.
    EXPECT_EQ(cmds[0], (std::pair<int, unsigned>{200, EN_UPDATE}));
    EXPECT_EQ(cmds[1], (std::pair<int, unsigned>{200, EN_CHANGE}));
    EXPECT_EQ(MessagesOf(page, WM_COMMAND)[1].lp, reinterpret_cast<LPARAM>(e));
    // The size counts the closing NUL, so a buffer of 4 takes 3 characters, and 3 is the result.
    char buf[4];
    EXPECT_EQ(GetWindowText(e, buf, 4), 3);
    EXPECT_STREQ(buf, "M\xFCl");
    EXPECT_EQ(Control::From(page), nullptr);
}

TEST_F(ControlsTest, PlainCheckBoxLeavesItsStateToTheParentAutoCheckBoxToggles) {
    HWND plain = Make("button", BS_CHECKBOX, 201);
    HWND autoBox = Make("button", BS_AUTOCHECKBOX, 202);
    // A click on the plain box only notifies; its state changes when someone sends BM_SETCHECK, as
    // the page would do in its handler.
    Control::From(plain)->UserClick();
    EXPECT_EQ(SendMessage(plain, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    SendMessage(plain, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_TRUE(Control::From(plain)->Checked());
    Control::From(autoBox)->UserClick();
    EXPECT_TRUE(Control::From(autoBox)->Checked());
    Control::From(autoBox)->UserClick();
    EXPECT_FALSE(Control::From(autoBox)->Checked());
    const auto cmds = Commands();
    // One click on the plain box and two on the automatic one make three; BM_SETCHECK in between
    // adds no notification.
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0], (std::pair<int, unsigned>{201, BN_CLICKED}));
    EXPECT_EQ(cmds[2], (std::pair<int, unsigned>{202, BN_CLICKED}));
    EXPECT_EQ(Control::From(plain)->Kind(), ControlKind::CheckBox);
}

// Groups follow the order of creation: a1 opens the first, which a2 and a3 join, and b1 with
// WS_GROUP opens the second. Moving a creation line would change which buttons exclude each other.
TEST_F(ControlsTest, RadioButtonsOfOneGroupExcludeEachOtherAndWsGroupStartsANewGroup) {
    HWND a1 = Make("button", BS_AUTORADIOBUTTON | WS_GROUP, 1);
    HWND a2 = Make("button", BS_AUTORADIOBUTTON, 2);
    HWND a3 = Make("button", BS_AUTORADIOBUTTON, 3);
    HWND b1 = Make("button", BS_AUTORADIOBUTTON | WS_GROUP, 4);
    HWND b2 = Make("button", BS_AUTORADIOBUTTON, 5);
    auto checked = [](HWND h) { return Control::From(h)->Checked(); };
    Control::From(a1)->UserClick();
    Control::From(b2)->UserClick();
    EXPECT_TRUE(checked(a1));
    EXPECT_TRUE(checked(b2));
    Control::From(a3)->UserClick();
    EXPECT_FALSE(checked(a1));
    EXPECT_FALSE(checked(a2));
    EXPECT_TRUE(checked(a3));
    EXPECT_TRUE(checked(b2)) << "the other group keeps its choice";
    Control::From(b1)->UserClick();
    EXPECT_TRUE(checked(b1));
    EXPECT_FALSE(checked(b2));
    EXPECT_TRUE(checked(a3));
    EXPECT_EQ(Control::From(a1)->Kind(), ControlKind::RadioButton);
}

TEST_F(ControlsTest, PushButtonCaptionAndClick) {
    HWND b = Make("button", BS_PUSHBUTTON, 203, "Los");
    EXPECT_EQ(GetWindowText(b), "Los");
    EXPECT_EQ(Control::From(b)->Kind(), ControlKind::PushButton);
    // BM_CLICK acts like a user's click: it sends BN_CLICKED and also moves the focus to the
    // button.
    SendMessage(b, BM_CLICK, 0, 0);
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, unsigned>>{{203, BN_CLICKED}}));
    EXPECT_EQ(GetFocus(), b);
    EnableWindow(b, 0);
    Control::From(b)->UserClick();
    EXPECT_EQ(Commands().size(), 1u) << "a disabled button does not click";
}

TEST_F(ControlsTest, DropDownComboChoicesEditsAndCancel) {
    HWND cb = Make("combobox", CBS_DROPDOWN, 204);
    Control* c = Control::From(cb);
    // The result of CB_ADDSTRING is the index of the new entry, counted from 0; nothing is
    // selected until a choice is made, hence the -1 below.
    EXPECT_EQ(SendMessage(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("heute")), 0);
    EXPECT_EQ(SendMessage(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("morgen")), 1);
    EXPECT_EQ(SendMessage(cb, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), -1);
    c->UserChoose(1);
    EXPECT_EQ(GetWindowText(cb), "morgen");
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 1);
    c->UserType("01.02.2003");
    EXPECT_EQ(GetWindowText(cb), "01.02.2003");
    c->UserCancelChoice();
    // Three steps in a row: choosing gives the first three codes, typing the next two, cancelling
    // the last two. Typing into a combo box uses its own CBN_ codes, not the EN_ codes of an edit.
    const std::vector<std::pair<int, unsigned>> expected = {
        {204, CBN_SELCHANGE}, {204, CBN_SELENDOK}, {204, CBN_CLOSEUP}, {204, CBN_EDITUPDATE},
        {204, CBN_EDITCHANGE}, {204, CBN_SELENDCANCEL}, {204, CBN_CLOSEUP}};
    EXPECT_EQ(Commands(), expected);
    // With two entries the valid indexes are 0 and 1; any other choice must leave the page without
    // a notification.
    c->UserChoose(5);  // no such entry
    EXPECT_EQ(Commands().size(), expected.size());
    SendMessage(cb, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(GetWindowText(cb), "heute");
    SendMessage(cb, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(c->ItemCount(), 0);
}

namespace {
// FieldProc is a free function and gets its state through these globals. A test has to set
// g_target and g_original before it sends keys, and to clear g_forwarded of earlier entries.
WNDPROC g_original = nullptr;
std::vector<std::pair<HWND, unsigned>> g_forwarded;
HWND g_target = nullptr;

// Like a field procedure of a page: Enter and the arrow keys go to another
// window, everything else to the control.
LRESULT FieldProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN && (wp == VK_RETURN || wp == VK_UP || wp == VK_DOWN)) {
        g_forwarded.emplace_back(hwnd, static_cast<unsigned>(wp));
        SendMessage(g_target, WM_KEYDOWN, wp, lp);
        // Returning without CallWindowProc is what keeps the key from the control.
        return 0;
    }
    // Enter and Tab also arrive as characters, separately from the key message, so they have to be
    // stopped here too.
    if (msg == WM_CHAR && (wp == '\r' || wp == '\t')) return 0;
    return CallWindowProc(g_original, hwnd, msg, wp, lp);
}
}  // namespace

TEST_F(ControlsTest, SubclassedFieldsSwallowKeysTheyForward) {
    HWND e = Make("edit", WS_BORDER, 200);
    g_target = page;
    g_forwarded.clear();
    g_original = SubclassWindow(e, FieldProc);
    Control* c = Control::From(e);
    // UserKey returns true when the key got through to the control and false when the field
    // procedure kept it.
    EXPECT_TRUE(c->UserKey('A', 'a'));
    EXPECT_TRUE(c->UserKey('B', 'b'));
    EXPECT_FALSE(c->UserKey(VK_RETURN, '\r'));
    EXPECT_TRUE(c->UserKey(VK_BACK, '\b'));
    EXPECT_TRUE(c->UserKey('C', 'c'));
    // Typing a and b, deleting b and typing c leaves "ac"; the swallowed Enter adds nothing.
    EXPECT_EQ(c->Text(), "ac");
    EXPECT_FALSE(c->UserKey(VK_DOWN));
    EXPECT_EQ(g_forwarded, (std::vector<std::pair<HWND, unsigned>>{{e, VK_RETURN}, {e, VK_DOWN}}));
    EXPECT_EQ(MessagesOf(page, WM_KEYDOWN).size(), 2u);
}

TEST_F(ControlsTest, DestroyingAControlInsideItsNotificationIsSafe) {
    HWND e = Make("edit", 0, 200);
    Handler() = [&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT*) {
        // lParam holds the control that notifies, so the page destroys the sender while UserType
        // is still running.
        if (hwnd == page && msg == WM_COMMAND && HIWORD(wp) == EN_UPDATE) DestroyWindow(reinterpret_cast<HWND>(lp));
        return false;
    };
    Control::From(e)->UserType("x");
    EXPECT_FALSE(IsWindow(e));
    // Normally UserType causes two notifications. Here EN_UPDATE destroys the window, and
    // EN_CHANGE must not follow for a control that is gone.
    EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(ControlsTest, MoveAndFocusGoThroughTheWindow) {
    HWND e = Make("edit", 0, 200);
    Control::From(e)->Move(50, 60, 120, 24);
    RECT r;
    GetWindowRect(e, &r);
    // Right and bottom are position plus size: 50 + 120 = 170 and 60 + 24 = 84. The page sits at
    // 0, 0, so positions in the page and on the screen agree.
    EXPECT_EQ(r, (RECT{50, 60, 170, 84}));
    Control::From(e)->Focus();
    EXPECT_EQ(GetFocus(), e);
    Control::From(e)->Destroy();
    EXPECT_FALSE(IsWindow(e));
    // Destroying the focused control must clear the focus, or GetFocus would return a dead handle.
    EXPECT_EQ(GetFocus(), nullptr);
}

// WM_SETFONT keeps a copy of the font; an edit asks its parent for its
// colours with WM_CTLCOLOREDIT and takes the brush colour and the text
// colour the parent set; without an answer it keeps its own look.
TEST_F(ControlsTest, FieldsTakeTheirFontAndTheColoursTheParentGives) {
    HWND e = Make("edit", WS_BORDER, 200);
    HWND b = Make("button", BS_PUSHBUTTON, 201);
    Control* c = Control::From(e);
    EXPECT_FALSE(c->TextFont());
    EXPECT_EQ(SendMessage(e, WM_GETFONT, 0, 0), 0);
    {
        const platform::gfx::Font font = platform::gfx::Font::Create(platform::gfx::MakeLogFont(22, 700, "Courier New"));
        // The message carries the address of a local font that dies at the closing brace. The
        // checks after it therefore pass only if the control made its own copy.
        SendMessage(e, WM_SETFONT, reinterpret_cast<WPARAM>(&font), 1);
    }
    ASSERT_TRUE(c->TextFont());
    EXPECT_EQ(c->TextFont().Key().lfHeight, 22);
    const auto* got = reinterpret_cast<const platform::gfx::Font*>(SendMessage(e, WM_GETFONT, 0, 0));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(platform::gfx::FaceName(got->Key()), "Courier New");
    // A zero wParam takes the font away again and brings back the initial state.
    SendMessage(e, WM_SETFONT, 0, 1);
    EXPECT_FALSE(c->TextFont());

    struct Case {
        const char* name;
        bool answer;
        // The parent's answer is the address of this brush, so it has to live until AskColours has
        // read it; the array outlasts the loop.
        platform::gfx::Brush brush;
        COLORREF text;
        EditColours expected;
    };
    const Case cases[] = {
        {"no answer: own look", false, {}, 0, {false, 0, 0xFFFFFF}},
        {"solid brush and text colour", true, platform::gfx::Brush::Solid(RGB(10, 20, 30)), RGB(200, 0, 0),
         {true, RGB(200, 0, 0), RGB(10, 20, 30)}},
        {"hollow brush keeps the background", true, platform::gfx::Brush::Null(), RGB(0, 0, 255),
         {true, RGB(0, 0, 255), 0xFFFFFF}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Without this the count of WM_CTLCOLOREDIT messages would grow from case to case.
        Log().clear();
        platform::gfx::Canvas* asked = nullptr;
        // The handler captures k and asked of this round by reference and so must be set anew in
        // each round. Returning false means the parent gives no answer.
        Handler() = [&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
            if (hwnd != page || msg != WM_CTLCOLOREDIT || !k.answer) return false;
            EXPECT_EQ(reinterpret_cast<HWND>(lp), e);
            asked = reinterpret_cast<platform::gfx::Canvas*>(wp);
            // The canvas must arrive with text colour 0 each time; a colour left by the previous
            // case would show up here.
            EXPECT_EQ(asked->GetTextColor(), 0u);
            asked->SetTextColor(k.text);
            *r = reinterpret_cast<LRESULT>(&k.brush);
            return true;
        };
        const EditColours got = c->AskColours();
        EXPECT_EQ(got.fromParent, k.expected.fromParent);
        EXPECT_EQ(got.text, k.expected.text);
        EXPECT_EQ(got.background, k.expected.background);
        EXPECT_EQ(MessagesOf(page, WM_CTLCOLOREDIT).size(), 1u);
        // The button reports no parent colours, and the unchanged count shows that it did not even
        // send the question.
        EXPECT_FALSE(Control::From(b)->AskColours().fromParent);
        EXPECT_EQ(MessagesOf(page, WM_CTLCOLOREDIT).size(), 1u) << "only edit controls ask";
    }
}
