// Timers with an injected clock, invalidation and painting into attached canvases.
#include <gtest/gtest.h>

#include "platform/gfx/recorder.h"
#include "platform/os/clock.h"
#include "platform/win/window.h"
#include "testproc.h"

using namespace platform::win;
using namespace wintest;
using platform::gfx::RecordingCanvas;

namespace {
// Kept outside the fixture so that the lambda passed to SetTickSource can read it without
// capturing anything.
uint64_t g_now = 0;
}

// Starts each test at tick 10000 with two window classes: testwnd, which redraws on size changes,
// and nobg, which has no background and so adds no erase to the recorded drawing.
class TimerPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        g_now = 10000;
        SetTickSource([] { return g_now; });
        RegisterTestClass("testwnd", CS_HREDRAW | CS_VREDRAW);
        RegisterTestClass("nobg", 0, false);
    }
    void TearDown() override { Reset(); }
    // Counts the WM_TIMER messages logged for the window since the last Reset, so the numbers in a
    // test add up.
    int Timers(HWND h) { return static_cast<int>(MessagesOf(h, WM_TIMER).size()); }
};

TEST_F(TimerPaintTest, TimersFireWhenTheirIntervalHasPassedOncePerPump) {
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Removes the update area left from creation, so the pump has no painting to do for this
    // window.
    ValidateRect(h, nullptr);
    EXPECT_EQ(SetTimer(h, 1, 100), 1u);
    EXPECT_EQ(NextTimerDue(), 100);
    g_now += 99;
    PumpMessages();
    EXPECT_EQ(Timers(h), 0);
    g_now += 1;
    PumpMessages();
    ASSERT_EQ(Timers(h), 1);
    EXPECT_EQ(MessagesOf(h, WM_TIMER)[0].wp, 1u);
    g_now += 350;  // a late pump delivers one message, not three
    PumpMessages();
    EXPECT_EQ(Timers(h), 2);
    // The next interval runs from the late pump, not from the old grid: the timer fired at 10100
    // and again at 10450, so it is next due at 10550 and not at 10500.
    EXPECT_EQ(NextTimerDue(), 100);
    PumpMessages();
    EXPECT_EQ(Timers(h), 2);
    EXPECT_TRUE(KillTimer(h, 1));
    EXPECT_FALSE(KillTimer(h, 1));
    g_now += 1000;
    PumpMessages();
    EXPECT_EQ(Timers(h), 2);
    // -1 says that no timer is left to wait for.
    EXPECT_EQ(NextTimerDue(), -1);
}

TEST_F(TimerPaintTest, TheSystemManualClockDrivesTimersWhenNoSourceIsSet) {
    // Takes away the source installed by SetUp, so that ticks come from the system clock, which
    // the ScopedClock replaces for this test.
    SetTickSource(nullptr);
    platform::os::ManualClock clock(5000);
    platform::os::ScopedClock use(clock);
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ValidateRect(h, nullptr);
    SetTimer(h, 1, 20);
    PumpMessages();
    EXPECT_EQ(Timers(h), 0);
    clock.Advance(20);
    PumpMessages();
    EXPECT_EQ(Timers(h), 1);
    KillTimer(h, 1);
}

TEST_F(TimerPaintTest, SetTimerAgainRestartsAndTimerProcsReplaceTheMessage) {
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ValidateRect(h, nullptr);
    SetTimer(h, 7, 100);
    g_now += 80;
    SetTimer(h, 7, 100);  // restart
    g_now += 80;
    PumpMessages();
    // 160 ms have passed since the first SetTimer but only 80 since the second, so nothing is due
    // yet.
    EXPECT_EQ(Timers(h), 0);
    // Static, so that the timer procedures can count without capturing. It is set to 0 again on
    // the next line because a static keeps its value if the test is repeated in one process.
    static int calls = 0;
    calls = 0;
    // The same id replaces the interval and adds a procedure, which is then called in place of
    // WM_TIMER reaching the window.
    SetTimer(h, 7, 50, [](HWND, UINT msg, uintptr_t id, uint32_t) {
        EXPECT_EQ(msg, WM_TIMER);
        EXPECT_EQ(id, 7u);
        ++calls;
    });
    g_now += 50;
    PumpMessages();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Timers(h), 0);
    // A timer without a window gets an id chosen for it. After 20 ms only this one is due, as the
    // 50 ms timer has just fired, so the count goes from 1 to 2.
    const uintptr_t free = SetTimer(nullptr, 0, 20, [](HWND, UINT, uintptr_t, uint32_t) { ++calls; });
    EXPECT_NE(free, 0u);
    g_now += 20;
    PumpMessages();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(0x999), 1, 10), 0u);
}

TEST_F(TimerPaintTest, InvalidWindowsArePaintedOnceByThePumpIntoTheirCanvas) {
    RecordingCanvas canvas(200, 100);
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    AttachCanvas(h, &canvas);
    int paints = 0;
    // Only WM_PAINT is handled here. WM_ERASEBKGND goes on to the default procedure, whose white
    // fill is the first line expected below.
    Handler() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg != WM_PAINT) return false;
        ++paints;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        EXPECT_EQ(dc, &canvas);
        dc->SetTextColor(0x0000FF);
        dc->TextOut(3, 4, "Hallo");
        EndPaint(hwnd, &ps);
        return true;
    };
    PumpMessages();
    EXPECT_EQ(paints, 1);
    PumpMessages();
    EXPECT_EQ(paints, 1) << "validated by BeginPaint";
    const std::vector<std::string> expected = {
        "FillRect 0,0,200,100 color=FFFFFF",  // WM_ERASEBKGND by the default procedure
        "TextOut 3,4 \"Hallo\" font=Arial/16/400 color=0000FF bk=FFFFFF",
    };
    EXPECT_EQ(canvas.Lines(), expected);
    canvas.Clear();
    const RECT part{10, 10, 20, 20};
    // The last argument 0 asks for no erase, so the second paint adds only the text line.
    InvalidateRect(h, &part, 0);
    RECT u;
    EXPECT_TRUE(GetUpdateRect(h, &u, 0));
    EXPECT_EQ(u, part);
    UpdateWindow(h);
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(canvas.Lines().size(), 1u) << "no erase asked for";
    EXPECT_FALSE(GetUpdateRect(h, &u, 0));
    EXPECT_FALSE(canvas.GetClipRect(&u)) << "the canvas state is restored after painting";
}

TEST_F(TimerPaintTest, ChildWindowsPaintIntoTheirParentsCanvasAtTheirOffset) {
    RecordingCanvas canvas(300, 300);
    HWND top = CreateWindow("nobg", "", 0, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindow("nobg", "", WS_CHILD | WS_VISIBLE, 40, 50, 100, 100, top, ControlId(1), nullptr, nullptr);
    AttachCanvas(top, &canvas);
    Handler() = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (hwnd == child) {
            dc->FillRect(RECT{0, 0, 500, 500}, 0x00FF00);
            RECT clip;
            EXPECT_TRUE(dc->GetClipRect(&clip));
            EXPECT_EQ(clip, (RECT{0, 0, 100, 100}));
        }
        EndPaint(hwnd, &ps);
        return true;
    };
    // Leaves only the child to be painted, so the single recorded line must come from it.
    ValidateRect(top, nullptr);
    PumpMessages();
    ASSERT_EQ(canvas.Lines().size(), 1u);
    // The child sits at 40,50, so its fill of 0,0,500,500 is recorded as 40,50,540,550, while the
    // clip seen inside the child stays in its own coordinates.
    EXPECT_EQ(canvas.Lines()[0], "FillRect 40,50,540,550 color=00FF00") << "recorded as asked, clipped on devices";
    canvas.Clear();
    HDC dc = GetDC(child);
    dc->TextOut(0, 0, "x");
    ReleaseDC(child, dc);
    EXPECT_EQ(canvas.Ops().at(0).rect.left, 40);
    // GetDC moves the origin of the shared canvas to the child, and ReleaseDC must put it back, or
    // later drawing by the parent would be shifted.
    EXPECT_EQ(canvas.GetViewportOrg(), (POINT{0, 0}));
}

TEST_F(TimerPaintTest, WindowsWithoutCanvasPaintIntoNothing) {
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    HDC dc = GetDC(h);
    // A window with no canvas still gets a usable drawing target, so painting code needs no null
    // check.
    ASSERT_NE(dc, nullptr);
    dc->TextOut(0, 0, "nothing");
    ReleaseDC(h, dc);
    PumpMessages();
    EXPECT_EQ(MessagesOf(h, WM_PAINT).size(), 1u);
}

TEST_F(TimerPaintTest, ResizingARedrawClassInvalidatesIt) {
    HWND h = CreateWindow("testwnd", "", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ValidateRect(h, nullptr);
    // The last argument asks for no repaint, yet the changed width alone makes the whole new area
    // of 60 by 50 invalid, because SetUp gave the class CS_HREDRAW.
    MoveWindow(h, 0, 0, 60, 50, 0);
    RECT u;
    EXPECT_TRUE(GetUpdateRect(h, &u, 0));
    EXPECT_EQ(u, (RECT{0, 0, 60, 50}));
}
