// Classes, creation and destruction, SendMessage and PostMessage, geometry.
#include "platform/win/window.h"

#include <gtest/gtest.h>

#include <thread>

#include "testproc.h"

using namespace platform::win;
using namespace wintest;

// Every test runs against the same process-wide window state, so Reset stands at both ends: a test
// neither inherits windows, log entries or handlers nor leaves them behind. The class that SetUp
// registers is the "testwnd" which the tests create windows from, with LoggingProc as its
// procedure.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        RegisterTestClass();
    }
    void TearDown() override { Reset(); }
};

TEST_F(WindowTest, ClassesAreRegisteredOnceByNameWithoutRegardToCase) {
    // SetUp has taken the name "testwnd" already, and class names are compared in lower case, so
    // "TESTWND" collides with it and registration answers 0.
    WNDCLASS wc;
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = "TESTWND";
    EXPECT_EQ(RegisterClass(wc), 0) << "the name exists already";
    wc.lpszClassName = "html_v";
    EXPECT_NE(RegisterClass(wc), 0);
    EXPECT_TRUE(IsClassRegistered("HTML_V"));
    // A class without a procedure is refused even though its name is free.
    wc.lpfnWndProc = nullptr;
    wc.lpszClassName = "noproc";
    EXPECT_EQ(RegisterClass(wc), 0);
    // The test never registers these three. They are built-in classes, present from the first use
    // of the window state, and found in any spelling of upper and lower case.
    EXPECT_TRUE(IsClassRegistered("edit"));
    EXPECT_TRUE(IsClassRegistered("Button"));
    EXPECT_TRUE(IsClassRegistered("COMBOBOX"));
    EXPECT_EQ(CreateWindow("nosuchclass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, CreationSendsCreateSizeAndMoveWithTheCreateParameters) {
    // Only the address of param matters: it has to come back unchanged in lpCreateParams of the
    // CREATESTRUCT.
    int param = 42;
    Handler() = [&](HWND, UINT msg, WPARAM, LPARAM lp, LRESULT*) {
        if (msg == WM_CREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
            EXPECT_EQ(cs->lpCreateParams, &param);
            EXPECT_EQ(cs->cx, 300);
            EXPECT_EQ(cs->cy, 200);
            EXPECT_STREQ(cs->lpszName, "Titel");
        }
        // Returning false leaves the message unanswered by the handler, so creation goes on as
        // usual.
        return false;
    };
    HWND h = CreateWindow("testwnd", "Titel", WS_VISIBLE, 5, 6, 300, 200, nullptr, nullptr, nullptr, &param);
    ASSERT_NE(h, nullptr);
    // The exact order is the contract here: a window learns its size and position only after
    // WM_CREATE has been accepted.
    EXPECT_EQ(Sequence(h), (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_MOVE}));
    const Logged size = MessagesOf(h, WM_SIZE).at(0);
    // WM_SIZE carries the client size. It equals the full 300 by 200 only because the style asks
    // for no scroll bars; a vertical bar would leave 284.
    EXPECT_EQ(LOWORD(size.lp), 300);
    EXPECT_EQ(HIWORD(size.lp), 200);
    EXPECT_EQ(GetWindowText(h), "Titel");
    EXPECT_TRUE(IsWindowVisible(h));
}

TEST_F(WindowTest, CreateAnsweredWithMinusOneGivesNoWindow) {
    // Returning true makes the value in r the answer to the message, and -1 as the answer to
    // WM_CREATE cancels the creation.
    Handler() = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        if (msg != WM_CREATE) return false;
        *r = -1;
        return true;
    };
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(h, nullptr);
    ASSERT_FALSE(Log().empty());
    // CreateWindow returned no handle, so the handle of the discarded window is taken from the
    // first log entry to check that it is dead.
    EXPECT_FALSE(IsWindow(Log()[0].hwnd));
}

TEST_F(WindowTest, SendMessageCallsTheProcedureAtOnceWithPointerSizedValues) {
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The value needs more than 32 bits, so a cut to int anywhere between SendMessage and the
    // handler would change the sum.
    const LPARAM big = static_cast<LPARAM>(0x1234567890ABLL);
    Handler() = [&](HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
        if (msg != WM_USER) return false;
        *r = static_cast<LRESULT>(wp) + lp;
        return true;
    };
    EXPECT_EQ(SendMessage(h, WM_USER, 1, big), big + 1);
    // Had the handler run, the answer would be 1 + 2 = 3; the 0 shows that no procedure was called
    // for a null window.
    EXPECT_EQ(SendMessage(nullptr, WM_USER, 1, 2), 0);
    DestroyWindow(h);
    EXPECT_EQ(SendMessage(h, WM_USER, 1, 2), 0) << "a stale handle is refused";
}

// The protocol shape the html window uses: unknown WM_USER codes go to the
// parent unchanged and the child answers 0.
TEST_F(WindowTest, UnknownCodesForwardedToTheParentArriveUnchanged) {
    HWND parent = CreateWindow("testwnd", "", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindow("testwnd", "", WS_CHILD, 0, 0, 50, 50, parent, ControlId(7), nullptr, nullptr);
    // Installed after both windows exist because it compares against child. What reaches the
    // parent is not answered here and simply ends up in the log, where the loop below counts it.
    Handler() = [&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
        if (hwnd != child || msg != WM_USER) return false;
        if (wp >= 776 && wp <= 795) {
            *r = 1;
        } else {
            SendMessage(GetParent(hwnd), WM_USER, wp, lp);
            *r = 0;
        }
        return true;
    };
    struct Case {
        WPARAM code;
        LPARAM lp;
        LRESULT result;
        bool forwarded;
    };
    // 776 and 795 are both ends of the range the child answers itself. 775 lies just below it and
    // is forwarded, and its -5 shows that the sign of lParam survives.
    const Case cases[] = {{776, 0, 1, false}, {795, 0x736E00, 1, false}, {900, 77, 0, true}, {775, -5, 0, true}};
    for (const Case& c : cases) {
        // Cleared per case, so that the count of parent messages belongs to this code alone.
        Log().clear();
        EXPECT_EQ(SendMessage(child, WM_USER, c.code, c.lp), c.result) << c.code;
        const auto got = MessagesOf(parent, WM_USER);
        ASSERT_EQ(got.size(), c.forwarded ? 1u : 0u) << c.code;
        if (c.forwarded) {
            EXPECT_EQ(got[0].wp, c.code);
            EXPECT_EQ(got[0].lp, c.lp);
        }
    }
    // For a WS_CHILD window the menu argument holds the control id, which is how ControlId(7)
    // becomes findable through the parent.
    EXPECT_EQ(GetDlgItem(parent, 7), child);
    EXPECT_EQ(GetDlgCtrlID(child), 7);
}

TEST_F(WindowTest, PostedMessagesWaitForThePumpAndKeepTheirOrder) {
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Log().clear();
    EXPECT_TRUE(PostMessage(h, WM_USER, 1, 0));
    EXPECT_TRUE(PostMessage(h, WM_USER, 2, 0));
    EXPECT_TRUE(PostMessage(h, WM_USER + 1, 3, 0));
    // Nothing may reach the procedure before the pump runs.
    EXPECT_TRUE(MessagesOf(h, WM_USER).empty());
    MSG m;
    // The filter skips the two WM_USER entries at the front and finds the third message.
    // PM_NOREMOVE leaves it queued, so it must still turn up as 3 in the order checked below.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 1, WM_USER + 1, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 3u);
    PumpMessages();
    std::vector<WPARAM> order;
    for (const Logged& l : Log()) {
        // The pump also paints the new window, which starts out invalid, so messages below WM_USER
        // are left out of the comparison.
        if (l.msg >= WM_USER) order.push_back(l.wp);
    }
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
    // A handle that no window ever had is refused at posting time and not queued.
    EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(0x999), WM_USER, 0, 0));
}

TEST_F(WindowTest, MessagesPostedToAWindowThatIsDestroyedAreDropped) {
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    PostMessage(h, WM_USER, 1, 0);
    DestroyWindow(h);
    Log().clear();
    // Destroying the window takes its queued messages with it, and its pending paint too, so the
    // pump has nothing to count.
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_TRUE(Log().empty());
}

TEST_F(WindowTest, PostingFromAnotherThreadIsServedByThePump) {
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Log().clear();
    std::thread t([h] {
        // PostMessage touches only the locked queue, which is why a second thread may call it
        // while the window itself belongs to the test thread.
        for (int i = 0; i < 100; ++i) PostMessage(h, WM_USER, static_cast<WPARAM>(i), 0);
    });
    // The join has to precede the pump, otherwise the pump could run out of messages before the
    // thread has posted all 100.
    t.join();
    PumpMessages();
    EXPECT_EQ(MessagesOf(h, WM_USER).size(), 100u);
}

TEST_F(WindowTest, ThreadMessagesAndQuit) {
    std::vector<UINT> seen;
    SetThreadMessageHook([&](const MSG& m) { seen.push_back(m.message); });
    PostMessage(nullptr, WM_APP + 1, 0, 0);
    // The quit is queued between two thread messages. The first pump stops at it, so WM_APP + 2
    // stays in the queue until the second pump.
    PostQuitMessage(3);
    PostMessage(nullptr, WM_APP + 2, 0, 0);
    PumpMessages();
    EXPECT_EQ(seen, (std::vector<UINT>{WM_APP + 1}));
    int code = 0;
    EXPECT_TRUE(QuitRequested(&code));
    EXPECT_EQ(code, 3);
    ClearQuit();
    PumpMessages();
    EXPECT_EQ(seen, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
}

TEST_F(WindowTest, DestroyGoesToTheWindowThenItsChildrenAndForgetsThem) {
    // A chain of three generations, top, a and b, so that the order across levels can be seen.
    HWND top = CreateWindow("testwnd", "", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND a = CreateWindow("testwnd", "", WS_CHILD, 0, 0, 10, 10, top, ControlId(1), nullptr, nullptr);
    HWND b = CreateWindow("testwnd", "", WS_CHILD, 0, 0, 10, 10, a, ControlId(2), nullptr, nullptr);
    // Timer, focus and capture are spread over the descendants to show that destroying top alone
    // releases what its children hold.
    SetTimer(a, 1, 100);
    SetFocus(b);
    SetCapture(a);
    Log().clear();
    DestroyWindow(top);
    std::vector<std::pair<HWND, UINT>> got;
    for (const Logged& l : Log()) {
        if (l.msg == WM_DESTROY || l.msg == WM_NCDESTROY) got.emplace_back(l.hwnd, l.msg);
    }
    // WM_DESTROY travels from the top down, WM_NCDESTROY from the bottom up.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {top, WM_DESTROY}, {a, WM_DESTROY}, {b, WM_DESTROY}, {b, WM_NCDESTROY}, {a, WM_NCDESTROY}, {top, WM_NCDESTROY}};
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(b));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    // -1 means that no timer is left, so the one set on a went away with its window.
    EXPECT_EQ(NextTimerDue(), -1);
}

TEST_F(WindowTest, DestroyingAChildInsideItsOwnHandlerIsSafe) {
    HWND top = CreateWindow("testwnd", "", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND c = CreateWindow("testwnd", "", WS_CHILD, 0, 0, 10, 10, top, ControlId(1), nullptr, nullptr);
    Handler() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
        // The window record disappears while the SendMessage that led here is still running; the
        // outer call must get by without it.
        if (hwnd == c && msg == WM_USER) DestroyWindow(hwnd);
        return false;
    };
    SendMessage(c, WM_USER, 0, 0);
    EXPECT_FALSE(IsWindow(c));
    EXPECT_TRUE(GetChildren(top).empty());
}

TEST_F(WindowTest, GeometryInClientAndScreenCoordinates) {
    HWND top = CreateWindow("testwnd", "", 0, 100, 50, 400, 300, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindow("testwnd", "", WS_CHILD, 10, 20, 200, 100, top, ControlId(1), nullptr, nullptr);
    RECT r;
    ASSERT_TRUE(GetWindowRect(child, &r));
    // The child lies at 10, 20 in a parent at 100, 50, which gives 110, 70 on the screen; adding
    // 200 by 100 gives the far corner 310, 170.
    EXPECT_EQ(r, (RECT{110, 70, 310, 170}));
    GetClientRect(child, &r);
    EXPECT_EQ(r, (RECT{0, 0, 200, 100}));
    POINT p{5, 5};
    ClientToScreen(child, &p);
    EXPECT_EQ(p, (POINT{115, 75}));
    ScreenToClient(top, &p);
    // 115 - 100 and 75 - 50: the point is now relative to the parent.
    EXPECT_EQ(p, (POINT{15, 25}));
    POINT q{3, 4};
    MapWindowPoints(child, top, &q, 1);
    // Child to parent adds just the child's own offset: 3 + 10 and 4 + 20.
    EXPECT_EQ(q, (POINT{13, 24}));
    Log().clear();
    MoveWindow(child, 0, 0, 250, 100, 1);
    const auto sizes = MessagesOf(child, WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(LOWORD(sizes[0].lp), 250);
    EXPECT_EQ(MessagesOf(child, WM_MOVE).size(), 1u);
    Log().clear();
    // The same rectangle again, now without repaint.
    MoveWindow(child, 0, 0, 250, 100, 0);
    EXPECT_TRUE(Log().empty()) << "nothing changed, nothing sent";
}

TEST_F(WindowTest, WindowLongsAndSubclassing) {
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtr(h, GWLP_USERDATA, 1234);
    EXPECT_EQ(GetWindowLongPtr(h, GWLP_USERDATA), 1234);
    // A lambda can serve as a WNDPROC only if it captures nothing, so the state it needs is
    // static. Statics outlive one run of the test, hence the counter is set to 0 again.
    static WNDPROC original = nullptr;
    static int swallowed = 0;
    swallowed = 0;
    original = SubclassWindow(h, [](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_USER + 5) {
            ++swallowed;
            return 99;
        }
        return CallWindowProc(original, hwnd, msg, wp, lp);
    });
    EXPECT_EQ(original, &LoggingProc);
    Log().clear();
    EXPECT_EQ(SendMessage(h, WM_USER + 5, 0, 0), 99);
    SendMessage(h, WM_USER + 6, 0, 0);
    EXPECT_EQ(swallowed, 1);
    // The code swallowed by the subclass never reaches LoggingProc; the one passed on through
    // CallWindowProc does.
    EXPECT_EQ(Sequence(h), (std::vector<UINT>{WM_USER + 6}));
}

TEST_F(WindowTest, FocusCaptureAndCursors) {
    HWND a = CreateWindow("testwnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND b = CreateWindow("testwnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Log().clear();
    SetFocus(a);
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    // With a null window the sequence spans both windows: a gains the focus, a loses it, b gains
    // it.
    EXPECT_EQ(Sequence(nullptr), (std::vector<UINT>{WM_SETFOCUS, WM_KILLFOCUS, WM_SETFOCUS}));
    EXPECT_EQ(MessagesOf(b, WM_SETFOCUS).at(0).wp, reinterpret_cast<WPARAM>(a));

    Log().clear();
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(GetCapture(), a);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    // Taking the capture while nobody holds it sends nothing, so the single message comes from the
    // release.
    EXPECT_EQ(MessagesOf(a, WM_CAPTURECHANGED).size(), 1u);

    const HINSTANCE module = GetModuleHandle();
    EXPECT_EQ(LoadCursor(module, "Hand"), nullptr);
    RegisterCursorResource(module, "Hand", CursorShape::Hand);
    HCURSOR hand = LoadCursor(module, "HAND");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(CursorShapeOf(hand), CursorShape::Hand);
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    EXPECT_EQ(CursorShapeOf(arrow), CursorShape::Arrow);
    SetCursor(arrow);
    EXPECT_EQ(SetCursor(hand), arrow);
    EXPECT_EQ(GetCursor(), hand);

    platform::gfx::Dib note(32, 32, 8);
    RegisterBitmapResource(module, "anmerk", std::move(note));
    ASSERT_NE(LoadBitmap(module, "ANMERK"), nullptr);
    EXPECT_EQ(LoadBitmap(module, "ANMERK")->Width(), 32);
    EXPECT_EQ(LoadBitmap(module, "none"), nullptr);

    SetCursorPos(300, 200);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p, (POINT{300, 200}));
    SetKeyStateForTest(VK_SHIFT, true);
    // The pressed state sits in the top bit of a 16-bit value, which makes it negative.
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    SetKeyStateForTest(VK_SHIFT, false);
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

TEST_F(WindowTest, WindowTextThroughMessagesIsCutToTheBuffer) {
    HWND h = CreateWindow("testwnd", "Fenster", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    char buf[4];
    // Four bytes hold three characters and the terminating zero.
    EXPECT_EQ(GetWindowText(h, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "Fen");
    SetWindowText(h, "\xC4nderung");
    EXPECT_EQ(GetWindowText(h), "\xC4nderung");
    // The length counts bytes: one for \xC4 and seven for the rest.
    EXPECT_EQ(GetWindowTextLength(h), 8);
}

TEST(WordHelpers, SignedCoordinatesAndWheelDelta) {
    // The coordinates are 16 bits each. -5 is stored as 0xFFFB and must be extended with its sign
    // when read back.
    const LPARAM lp = MAKELPARAM(static_cast<unsigned>(-5), 300);
    EXPECT_EQ(GET_X_LPARAM(lp), -5);
    EXPECT_EQ(GET_Y_LPARAM(lp), 300);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(MAKEWPARAM(MK_SHIFT, static_cast<unsigned>(-240))), -240);
    EXPECT_EQ(GET_KEYSTATE_WPARAM(MAKEWPARAM(MK_SHIFT, 120)), MK_SHIFT);
    // 70000 does not fit into 16 bits, so only 4464 remains of it in the high word.
    EXPECT_EQ(HIWORD(MAKEWPARAM(SB_THUMBTRACK, 70000)), 70000 & 0xFFFF);
    EXPECT_EQ(WM_USER, 0x400u);
    EXPECT_EQ(WM_MOUSEWHEEL, 0x20Au);
    EXPECT_EQ(VK_NEXT, 0x22u);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 16);
}
