// The Qt host: Qt events become messages, painting goes through the backing
// image, scroll bars, timers and posted messages run on the Qt event loop,
// and controls are Qt widgets.
#include "platform/win/host.h"
#include "platform/gfx/qtcanvas.h"
#include "platform/gfx/tests/qt_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "testproc.h"

using namespace platform::win;
using namespace wintest;

namespace {

// Qt widgets cannot be built before a QApplication exists, so SetUp calls this ahead of everything
// else.
void EnsureApp() { platform::testing::EnsureQtApp<QApplication>(); }

// Runs the Qt event loop until pred holds or five seconds passed.
template <typename Pred>
bool SpinUntil(Pred pred) {
    // The time limit keeps a message or timer that never comes from hanging the run: the caller
    // then gets false and its EXPECT fails.
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // pred is asked once more after the loop, so a condition that came true in the last round
    // counts even if the time ran out with it.
    return pred();
}

// Delivers the event to w synchronously, so what the host does in response has happened by the
// time this returns. button is the one that changed and buttons are those held afterwards, as Qt
// defines them: a left press passes LeftButton twice, its release passes LeftButton and NoButton.
void Mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The global position is derived from the local one, so both name the same point. local may
    // lie outside the widget, as (-15, -4) does in the capture test.
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
}

// sendEvent bypasses the focus handling, so w need not have the focus. text is what the key types
// and stays empty for keys such as F5 that type nothing.
void Key(QWidget* w, QEvent::Type type, int key, const QString& text = QString(),
         Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(type, key, mods, text);
    QCoreApplication::sendEvent(w, &e);
}

// delta is Qt's angle delta in eighths of a degree, where 120 is one notch of 15 degrees. The
// pixel delta stays null, so the angle alone carries the movement.
void Wheel(QWidget* w, int delta) {
    const QPoint local(5, 5);
    QWheelEvent e(QPointF(local), QPointF(w->mapToGlobal(local)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

// Gives the tests a shown host of 400 x 300 with its window in hwnd. The fixture owns host, and
// the window is destroyed along with it, so a test needs no cleanup for the top-level window.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        Reset();
        RegisterTestClass("testwnd", CS_HREDRAW | CS_VREDRAW);
        surfaceAtCreate = false;
        // Must be in place before Create, because WM_CREATE arrives while Create is still running.
        // The parent check limits the probe to top-level windows; a child that a test creates from
        // the same class would otherwise overwrite the result.
        Handler() = [this](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
            if (msg == WM_CREATE && GetParent(hwnd) == nullptr) surfaceAtCreate = GetWindowSurface(hwnd) != nullptr;
            return false;
        };
        host = HostWidget::Create("testwnd", "Seite", WS_OVERLAPPEDWINDOW, 400, 300);
        // A fatal failure in SetUp keeps the test body from running, so the tests use host and
        // hwnd without checking them again.
        ASSERT_NE(host, nullptr);
        hwnd = host->Handle();
        host->show();
        // Drops the messages of creating and showing the window, so that the tests count what they
        // cause themselves.
        Log().clear();
    }
    // The host goes first, because its window is destroyed with it and still sends messages.
    // Events left over from that are processed next, and Reset comes last so that the following
    // test does not inherit them. A null host, after a failed Create, is harmless to delete.
    void TearDown() override {
        delete host;
        host = nullptr;
        QCoreApplication::processEvents();
        Reset();
    }
    HostWidget* host = nullptr;
    // Copied once in SetUp. It keeps its old value when a test destroys the window, while
    // host->Handle() then returns null.
    HWND hwnd = nullptr;
    // Whether the top-level window already had a surface while it handled WM_CREATE, which code
    // that measures or draws during creation depends on.
    bool surfaceAtCreate = false;
};

// Sizes travel both ways: resizing the widget reaches the window as WM_SIZE, and MoveWindow on the
// window resizes the widget.
TEST_F(HostTest, TheWindowIsHostedFromItsCreationAndResizingSendsWmSize) {
    EXPECT_TRUE(surfaceAtCreate);
    EXPECT_EQ(host->size(), QSize(400, 300));
    host->resize(500, 320);
    // A resize may send more than one WM_SIZE, so the last one is compared, which has to carry the
    // final size.
    const auto sizes = MessagesOf(hwnd, WM_SIZE);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(LOWORD(sizes.back().lp), 500);
    EXPECT_EQ(HIWORD(sizes.back().lp), 320);
    RECT r;
    GetClientRect(hwnd, &r);
    // The client area is the full 500 x 320 of the widget; nothing is taken off for the caption
    // and border of WS_OVERLAPPEDWINDOW.
    EXPECT_EQ(r, (RECT{0, 0, 500, 320}));
    MoveWindow(hwnd, 0, 0, 200, 100, 1);
    EXPECT_EQ(host->size(), QSize(200, 100));
}

TEST_F(HostTest, MouseButtonsAndMovesArriveInClientCoordinates) {
    Mouse(host, QEvent::MouseMove, QPoint(30, 40), Qt::NoButton, Qt::NoButton);
    Mouse(host, QEvent::MouseButtonPress, QPoint(10, 20), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    Mouse(host, QEvent::MouseButtonRelease, QPoint(11, 21), Qt::LeftButton, Qt::NoButton);
    Mouse(host, QEvent::MouseButtonPress, QPoint(7, 8), Qt::RightButton, Qt::RightButton);
    std::vector<UINT> seq;
    // Collects moves and button messages in one sequence, so that their order is checked too. The
    // range ends before WM_MOUSEWHEEL and leaves out WM_SETCURSOR, which is counted separately
    // below.
    for (const Logged& l : Log()) {
        if (l.msg >= WM_MOUSEMOVE && l.msg <= WM_MBUTTONDBLCLK) seq.push_back(l.msg);
    }
    EXPECT_EQ(seq, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN}));
    const Logged down = MessagesOf(hwnd, WM_LBUTTONDOWN).at(0);
    EXPECT_EQ(GET_X_LPARAM(down.lp), 10);
    EXPECT_EQ(GET_Y_LPARAM(down.lp), 20);
    // wParam holds the state of buttons and modifiers together: MK_LBUTTON (1) and MK_SHIFT (4)
    // give 5.
    EXPECT_EQ(down.wp, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(MessagesOf(hwnd, WM_RBUTTONDOWN).at(0).wp, MK_RBUTTON);
    // One move was sent and three button events, so a count of 1 also shows that the buttons ask
    // for no cursor.
    EXPECT_EQ(MessagesOf(hwnd, WM_SETCURSOR).size(), 1u) << "before the move";
    POINT p;
    // The cursor position follows the last event, the right press at (7, 8). It is kept in screen
    // coordinates, and ScreenToClient undoes the mapToGlobal of Mouse.
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    EXPECT_EQ(p, (POINT{7, 8}));
}

TEST_F(HostTest, LeavingTheWidgetSendsMouseLeaveUnlessTheMouseIsCaptured) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(host, &leave);
    EXPECT_EQ(MessagesOf(hwnd, WM_MOUSELEAVE).size(), 1u);
    // The same leave event is sent again under capture. The total has to stay at 1; a second
    // message would make it 2.
    SetCapture(hwnd);
    QCoreApplication::sendEvent(host, &leave);
    EXPECT_EQ(MessagesOf(hwnd, WM_MOUSELEAVE).size(), 1u) << "a captured mouse has not left";
    // The capture is state of the window system and not of this test, so it is given back before
    // the fixture tears the window down.
    ReleaseCapture();
}

TEST_F(HostTest, CapturedMouseOutsideTheWindowHasNegativeCoordinates) {
    SetCapture(hwnd);
    // No button changed during this move, but the left one is held, as in a drag that has left the
    // window.
    Mouse(host, QEvent::MouseMove, QPoint(-15, -4), Qt::NoButton, Qt::LeftButton);
    const Logged mv = MessagesOf(hwnd, WM_MOUSEMOVE).at(0);
    // GET_X_LPARAM reads the low 16 bits as signed. -15 is packed as 0xFFF1, which LOWORD would
    // return as 65521.
    EXPECT_EQ(GET_X_LPARAM(mv.lp), -15);
    EXPECT_EQ(GET_Y_LPARAM(mv.lp), -4);
    // While the mouse is captured a move asks for no cursor, unlike the plain move in the test
    // above.
    EXPECT_TRUE(MessagesOf(hwnd, WM_SETCURSOR).empty());
    ReleaseCapture();
}

// Angles smaller than a notch are added up until they make a whole one. Here -120 is sent at once,
// the first 60 sends nothing, the second completes 120, and 240 goes out as a single message of
// two notches.
TEST_F(HostTest, WheelComesInWholeNotchesOf120) {
    Wheel(host, -120);
    Wheel(host, 60);
    Wheel(host, 60);
    Wheel(host, 240);
    std::vector<int> deltas;
    for (const Logged& l : MessagesOf(hwnd, WM_MOUSEWHEEL)) deltas.push_back(GET_WHEEL_DELTA_WPARAM(l.wp));
    EXPECT_EQ(deltas, (std::vector<int>{-120, 120, 240}));
}

TEST_F(HostTest, KeysBecomeVirtualKeyCodesAndCp1252Characters) {
    // One key stroke: qtKey and text go into the press and the release, vk is the wParam expected
    // of WM_KEYDOWN, and ch is the one expected of WM_CHAR.
    struct Case {
        int qtKey;
        QString text;
        unsigned vk;
        int ch;  // -1: no WM_CHAR
    };
    // The umlaut shows both conversions: its UTF-8 bytes C3 A4 are U+00E4, which is 0xE4 in code
    // page 1252, while the key itself is reported as 0xDE, the virtual key VK_OEM_7. Return, Tab
    // and Escape type control characters and so expect a WM_CHAR as well.
    const Case cases[] = {
        {Qt::Key_A, "a", 'A', 'a'},          {Qt::Key_PageDown, "", VK_NEXT, -1},
        {Qt::Key_F5, "", VK_F5, -1},         {Qt::Key_Return, "\r", VK_RETURN, '\r'},
        {Qt::Key_Tab, "\t", VK_TAB, '\t'},   {Qt::Key_Down, "", VK_DOWN, -1},
        {Qt::Key_Escape, "\x1b", VK_ESCAPE, 0x1B}, {Qt::Key_Adiaeresis, QString::fromUtf8("\xC3\xA4"), 0xDE, 0xE4},
        {Qt::Key_5, "5", '5', '5'},
    };
    for (const Case& c : cases) {
        Log().clear();
        Key(host, QEvent::KeyPress, c.qtKey, c.text);
        // The release carries the same text as the press, so the count of exactly one WM_CHAR
        // below also proves that a release types nothing.
        Key(host, QEvent::KeyRelease, c.qtKey, c.text);
        const auto downs = MessagesOf(hwnd, WM_KEYDOWN);
        const auto chars = MessagesOf(hwnd, WM_CHAR);
        if (c.vk) {
            ASSERT_EQ(downs.size(), 1u) << c.qtKey;
            EXPECT_EQ(downs[0].wp, c.vk);
            ASSERT_EQ(MessagesOf(hwnd, WM_KEYUP).size(), 1u);
        } else {
            EXPECT_TRUE(downs.empty());
        }
        if (c.ch >= 0) {
            ASSERT_EQ(chars.size(), 1u) << c.qtKey;
            EXPECT_EQ(chars[0].wp, static_cast<WPARAM>(c.ch));
        } else {
            EXPECT_TRUE(chars.empty()) << c.qtKey;
        }
    }
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Shift), VK_SHIFT);
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_F11), VK_F11);
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_PageUp), VK_PRIOR);
    // The keypad modifier selects another code for the same Qt key: Key_5 gives '5' (0x35) in the
    // table above and VK_NUMPAD0 + 5 (0x65) here. Plus likewise gives VK_ADD on the keypad and
    // 0xBB, VK_OEM_PLUS, on the main block.
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_5, Qt::KeypadModifier), VK_NUMPAD0 + 5);
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Plus, Qt::KeypadModifier), VK_ADD);
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Plus), 0xBBu);
}

TEST_F(HostTest, PaintingGoesThroughWmPaintIntoTheBackingImage) {
    int paints = 0;
    Handler() = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg != WM_PAINT) return false;
        ++paints;
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint take away the invalid area. That is why the second grab below
        // finds nothing to paint and the count stays at 1.
        HDC dc = BeginPaint(h, &ps);
        dc->FillRect(RECT{0, 0, 10, 10}, RGB(255, 0, 0));
        EndPaint(h, &ps);
        return true;
    };
    // A null rectangle invalidates the whole client area, and the 1 asks for the background to be
    // erased. The pixel at (50, 50), outside the red square, depends on that erasing.
    InvalidateRect(hwnd, nullptr, 1);
    // grab renders the widget at once, so the paint message has been handled when it returns and
    // no event loop is needed.
    const QImage shot = host->grab().toImage();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(50, 50)), QColor(255, 255, 255)) << "erased with the class background";
    host->grab();
    EXPECT_EQ(paints, 1) << "nothing invalid: the backing image is shown again";
    // Drawing through GetDC, outside WM_PAINT, goes into the same image. BackingImage is read
    // directly, so the blue pixel is proved without another paint of the widget.
    HDC dc = GetDC(hwnd);
    dc->FillRect(RECT{20, 20, 30, 30}, RGB(0, 0, 255));
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(QColor(host->BackingImage().pixel(25, 25)), QColor(0, 0, 255));
}

TEST_F(HostTest, ScrollBarsAreQtBarsThatSendScrollMessages) {
    int pos = 0;
    // Plays the scrolling window: the bar sends requests, and the window decides on the new
    // position and reports it with SetScrollPos.
    Handler() = [&](HWND h, UINT msg, WPARAM wp, LPARAM, LRESULT*) {
        if (msg != WM_VSCROLL) return false;
        if (LOWORD(wp) == SB_LINEDOWN) pos += 14;
        if (LOWORD(wp) == SB_THUMBTRACK) {
            // The position inside WM_VSCROLL has 16 bits, in which 70000 would arrive as 4464.
            // SIF_TRACKPOS asks for the full value instead.
            SCROLLINFO si;
            si.fMask = SIF_TRACKPOS;
            GetScrollInfo(h, SB_VERT, &si);
            pos = si.nTrackPos;
        }
        SetScrollPos(h, SB_VERT, pos, 1);
        return true;
    };
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = 100000;
    si.nPage = 300;
    SetScrollInfo(hwnd, SB_VERT, &si, 1);
    QScrollBar* bar = nullptr;
    // The host may have a bar for each direction, so the vertical one is picked by its
    // orientation.
    for (QScrollBar* b : host->findChildren<QScrollBar*>()) {
        if (b->orientation() == Qt::Vertical) bar = b;
    }
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // The largest position is the one at which the last page just fits: nMax - (nPage - 1), here
    // 100000 - 299 = 99701.
    EXPECT_EQ(bar->maximum(), 100000 - 299);
    // The bar takes 16 pixels at the right edge, from x = 384 over the full height, and the client
    // area shrinks to the same 384.
    EXPECT_EQ(bar->geometry(), QRect(400 - 16, 0, 16, 300));
    RECT r;
    GetClientRect(hwnd, &r);
    EXPECT_EQ(r.right, 400 - 16);
    // A single step arrives as SB_LINEDOWN. The handler adds 14, and that value comes back to the
    // Qt bar through SetScrollPos, so it counts and not the bar's own step.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 14);
    EXPECT_EQ(bar->value(), 14) << "the bar shows the position the window set";
    // Holding the slider down while its position changes is what a drag with the mouse does, so
    // this reaches the window as SB_THUMBTRACK. Letting it go adds SB_THUMBPOSITION and
    // SB_ENDSCROLL.
    bar->setSliderDown(true);
    bar->setSliderPosition(70000);
    EXPECT_EQ(pos, 70000) << "the full track position, beyond 16 bits";
    bar->setSliderDown(false);
    std::vector<unsigned> codes;
    for (const Logged& l : MessagesOf(hwnd, WM_VSCROLL)) codes.push_back(LOWORD(l.wp));
    EXPECT_EQ(codes, (std::vector<unsigned>{SB_LINEDOWN, SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
    // A range up to 10 with the page still at 300 leaves nothing to scroll. SIF_DISABLENOSCROLL
    // then keeps the bar in place, disabled, instead of hiding it.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
    si.nMax = 10;
    SetScrollInfo(hwnd, SB_VERT, &si, 1);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->isEnabled());
}

TEST_F(HostTest, TimersAndPostedMessagesRunOnTheQtEventLoop) {
    SetTimer(hwnd, 1, 20);
    PostMessage(hwnd, WM_USER, 888, 5);
    EXPECT_TRUE(SpinUntil([&] { return !MessagesOf(hwnd, WM_USER).empty(); }));
    // Two messages are awaited to show that the timer repeats until KillTimer and does not fire
    // just once.
    EXPECT_TRUE(SpinUntil([&] { return MessagesOf(hwnd, WM_TIMER).size() >= 2; }));
    KillTimer(hwnd, 1);
    EXPECT_EQ(MessagesOf(hwnd, WM_USER).at(0).wp, 888u);
}

TEST_F(HostTest, ChildWindowsAndControlsGetWidgets) {
    HWND child = CreateWindow("testwnd", "", WS_CHILD | WS_VISIBLE, 10, 20, 100, 50, hwnd, ControlId(5), nullptr, nullptr);
    HostWidget* cw = nullptr;
    // The child's widget is recognised by its handle, as findChildren returns all HostWidgets
    // below the host.
    for (HostWidget* w : host->findChildren<HostWidget*>()) {
        if (w->Handle() == child) cw = w;
    }
    ASSERT_NE(cw, nullptr);
    EXPECT_EQ(cw->geometry(), QRect(10, 20, 100, 50));

    HWND edit = CreateWindow("edit", "vorher", WS_CHILD | WS_VISIBLE | WS_BORDER, 30, 40, 120, 22, hwnd,
                             ControlId(200), nullptr, nullptr);
    auto* le = host->findChild<QLineEdit*>();
    ASSERT_NE(le, nullptr);
    EXPECT_EQ(le->geometry(), QRect(30, 40, 120, 22));
    EXPECT_EQ(le->text(), "vorher");
    // Window texts are single bytes in code page 1252 and Qt texts are Unicode: byte FC becomes
    // U+00FC, in UTF-8 C3 BC, and the way back is checked after the key press below.
    SetWindowText(edit, "M\xFCller");
    EXPECT_EQ(le->text(), QString::fromUtf8("M\xC3\xBCller"));
    Log().clear();
    Key(le, QEvent::KeyPress, Qt::Key_X, "x");
    EXPECT_EQ(GetWindowText(edit), "M\xFCllerx");
    const auto cmds = MessagesOf(hwnd, WM_COMMAND);
    // The last command is examined, so earlier notifications of the same key stroke do not matter.
    // The high word of wParam is the notification and the low word the control id.
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(HIWORD(cmds.back().wp), EN_CHANGE);
    EXPECT_EQ(LOWORD(cmds.back().wp), 200);
    MoveWindow(edit, 60, 70, 100, 22, 0);
    EXPECT_EQ(le->geometry(), QRect(60, 70, 100, 22));
    DestroyWindow(child);
    DestroyWindow(edit);
    // Widgets of destroyed windows are deleted later, not inside DestroyWindow. Sending the
    // DeferredDelete events here removes them at once, so that the search below must come up
    // empty.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host->findChild<QLineEdit*>(), nullptr);
}

// A hosted line edit shows the font of WM_SETFONT and, on every paint, the
// colours its parent answers to WM_CTLCOLOREDIT (field filled with the
// brush, text in the text colour); without an answer its own look again.
TEST_F(HostTest, ALineEditShowsTheFontAndTheColoursOfItsParent) {
    // The handler returns the address of this brush, so it has to live as long as the field may
    // still paint with it.
    const platform::gfx::Brush green = platform::gfx::Brush::Solid(RGB(0, 128, 0));
    bool answer = true;
    Handler() = [&](HWND h, UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
        if (h != hwnd || msg != WM_CTLCOLOREDIT || !answer) return false;
        // wParam is the canvas the field will paint with. The text colour is answered by setting
        // it there, the background by returning the brush through r.
        reinterpret_cast<platform::gfx::Canvas*>(wp)->SetTextColor(RGB(255, 255, 0));
        *r = reinterpret_cast<LRESULT>(&green);
        return true;
    };
    HWND edit = CreateWindow("edit", "WWWW", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 40, hwnd, ControlId(200),
                             nullptr, nullptr);
    auto* le = host->findChild<QLineEdit*>();
    ASSERT_NE(le, nullptr);
    // Kept for the end of the test, where WM_SETFONT with 0 has to bring back exactly this font.
    const QFont own = le->font();
    const platform::gfx::Font font = platform::gfx::Font::Create(platform::gfx::MakeLogFont(24, 700, "Courier New"));
    SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(&font), 1);
    EXPECT_EQ(le->font(), platform::gfx::QtFont(font));
    EXPECT_TRUE(le->font().bold());
    EXPECT_NE(le->font().family(), own.family());
    const auto& tm = font.Metrics().tm;
    // The font was asked for by cell height, while Qt's pixel size is the em height: tmHeight
    // without the internal leading. One pixel is allowed for rounding.
    EXPECT_NEAR(le->font().pixelSize(), tm.tmHeight - tm.tmInternalLeading, 1) << "the em size of the cell height";

    auto count = [](const QImage& img, auto pred) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += pred(QColor(img.pixel(x, y))) ? 1 : 0;
        return n;
    };
    // The limits accept nearly pure yellow and leave out the blended edge pixels of the letters.
    // White fails on its blue part, so an ordinary field background is not counted.
    auto isYellow = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 90; };
    Log().clear();
    QImage shown = le->grab().toImage();
    EXPECT_FALSE(MessagesOf(hwnd, WM_CTLCOLOREDIT).empty()) << "the field asks as it paints";
    // Six pixels from the right edge at half height is inside the border and beyond the four
    // letters, so it shows the bare background.
    EXPECT_EQ(QColor(shown.pixel(shown.width() - 6, shown.height() / 2)), QColor(0, 128, 0));
    EXPECT_GT(count(shown, isYellow), 20) << "the text is drawn in the parent's text colour";
    EXPECT_EQ(le->palette().color(QPalette::Text), QColor(255, 255, 0));

    // The answer is withdrawn without touching the field. The next paint must ask again and drop
    // the earlier colours.
    answer = false;
    shown = le->grab().toImage();
    EXPECT_NE(QColor(shown.pixel(shown.width() - 6, shown.height() / 2)), QColor(0, 128, 0));
    EXPECT_EQ(count(shown, isYellow), 0);
    SendMessage(edit, WM_SETFONT, 0, 1);
    EXPECT_EQ(le->font(), own);
}

namespace {
// The procedure that FieldProc replaces. A window procedure is a plain function without captures,
// so this and the counter have to be globals.
WNDPROC g_original = nullptr;
int g_enterSeen = 0;
// Swallows Return by answering it without calling the replaced procedure; all other messages are
// passed on.
LRESULT FieldProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN && wp == VK_RETURN) {
        ++g_enterSeen;
        return 0;
    }
    return CallWindowProc(g_original, hwnd, msg, wp, lp);
}
}  // namespace

TEST_F(HostTest, KeysSwallowedByAFieldProcedureNeverReachTheQtControl) {
    HWND edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, hwnd, ControlId(200), nullptr, nullptr);
    // The counter outlives a test, so it is cleared before the field can receive keys.
    g_enterSeen = 0;
    g_original = SubclassWindow(edit, FieldProc);
    auto* le = host->findChild<QLineEdit*>();
    ASSERT_NE(le, nullptr);
    int returns = 0;
    // QLineEdit emits returnPressed when it handles Return itself, so a count of 0 shows that the
    // key stopped at FieldProc. The b sent afterwards proves that other keys still get through.
    QObject::connect(le, &QLineEdit::returnPressed, [&] { ++returns; });
    Key(le, QEvent::KeyPress, Qt::Key_Return, "\r");
    Key(le, QEvent::KeyPress, Qt::Key_B, "b");
    EXPECT_EQ(g_enterSeen, 1);
    EXPECT_EQ(returns, 0);
    EXPECT_EQ(le->text(), "b");
}

TEST_F(HostTest, ButtonsAndCombosAsQtWidgets) {
    HWND check = CreateWindow("button", "", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, 0, 0, 20, 20, hwnd, ControlId(201),
                              nullptr, nullptr);
    // WS_GROUP starts a group at this button. The next one lacks the flag and so joins it, which
    // is what makes the two exclude each other.
    HWND r1 = CreateWindow("button", "", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP, 0, 30, 20, 20, hwnd,
                           ControlId(202), nullptr, nullptr);
    HWND r2 = CreateWindow("button", "", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 60, 20, 20, hwnd,
                           ControlId(203), nullptr, nullptr);
    HWND push = CreateWindow("button", "Senden", WS_CHILD | WS_VISIBLE, 0, 90, 90, 20, hwnd, ControlId(204), nullptr,
                             nullptr);
    HWND combo = CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 120, 122, 90, hwnd,
                              ControlId(205), nullptr, nullptr);
    auto* box = host->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    // A click on a Qt check box would tick it. BS_CHECKBOX leaves the state to the parent, so the
    // tick must be gone again until BM_SETCHECK sets it.
    box->click();
    EXPECT_FALSE(box->isChecked()) << "a plain check box is checked by its parent";
    SendMessage(check, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_TRUE(box->isChecked());

    const auto radios = host->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    // The radios are taken in order of creation, r1 before r2. The second click has to clear the
    // first button in the control and in its widget alike.
    radios[0]->click();
    radios[1]->click();
    EXPECT_FALSE(Control::From(r1)->Checked());
    EXPECT_TRUE(Control::From(r2)->Checked());
    EXPECT_FALSE(radios[0]->isChecked());
    EXPECT_TRUE(radios[1]->isChecked());

    auto* pb = host->findChild<QPushButton*>();
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->text(), "Senden");
    Log().clear();
    pb->click();
    ASSERT_EQ(MessagesOf(hwnd, WM_COMMAND).size(), 1u);
    EXPECT_EQ(MessagesOf(hwnd, WM_COMMAND)[0].wp, MAKEWPARAM(204, BN_CLICKED));
    EXPECT_EQ(MessagesOf(hwnd, WM_COMMAND)[0].lp, reinterpret_cast<LPARAM>(push));

    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("heute"));
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("gestern"));
    auto* cb = host->findChild<QComboBox*>();
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->count(), 2);
    EXPECT_TRUE(cb->isEditable());
    Log().clear();
    // Qt emits activated when the user picks an entry; emitting it directly stands for such a
    // choice without opening the list. Index 1 is "gestern", the second string added.
    emit cb->activated(1);
    EXPECT_EQ(GetWindowText(combo), "gestern");
    std::vector<unsigned> codes;
    for (const Logged& l : MessagesOf(hwnd, WM_COMMAND)) codes.push_back(HIWORD(l.wp));
    EXPECT_EQ(codes, (std::vector<unsigned>{CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
    // This text is not in the list; the combo is editable, so it may show it all the same.
    SetWindowText(combo, "01.01.2000");
    EXPECT_EQ(cb->currentText(), "01.01.2000");
}

TEST_F(HostTest, WindowsAndWidgetsMayEndInEitherOrder) {
    // The window first: the widget stays, blank, until its owner deletes it.
    HWND child = CreateWindow("testwnd", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, hwnd, ControlId(1), nullptr, nullptr);
    // The edit sits inside the child, so destroying the top window has to work through three
    // levels.
    CreateWindow("edit", "", WS_CHILD | WS_VISIBLE, 0, 60, 50, 20, child, ControlId(200), nullptr, nullptr);
    DestroyWindow(hwnd);
    EXPECT_EQ(host->Handle(), nullptr);
    EXPECT_FALSE(IsWindow(child));
    host->grab();  // paints without a window
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(host->findChildren<HostWidget*>().isEmpty());

    // The widget first: deleting it destroys the window and its children.
    HostWidget* other = HostWidget::Create("testwnd", "", WS_OVERLAPPEDWINDOW, 200, 100);
    ASSERT_NE(other, nullptr);
    // The handles are copied, because other can no longer be asked for them once it is deleted.
    const HWND top = other->Handle();
    HWND sub = CreateWindow("testwnd", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, ControlId(1), nullptr, nullptr);
    HWND edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, sub, ControlId(200), nullptr, nullptr);
    Log().clear();
    // The log was cleared just before, so the single WM_DESTROY per window counted below comes
    // from this delete and shows that no window is destroyed twice.
    delete other;
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(sub));
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(MessagesOf(top, WM_DESTROY).size(), 1u);
    EXPECT_EQ(MessagesOf(sub, WM_DESTROY).size(), 1u);
    QCoreApplication::processEvents();
}

TEST_F(HostTest, ADropDownComboShowsOnlyItsSelectionField) {
    HWND combo = CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 5, 120, 122, 90, hwnd,
                              ControlId(205), nullptr, nullptr);
    HWND simple = CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | CBS_SIMPLE, 5, 300, 100, 90, hwnd,
                               ControlId(206), nullptr, nullptr);
    QComboBox* drop = nullptr;
    QComboBox* list = nullptr;
    // The two boxes are told apart by their y position, 120 against 300.
    for (QComboBox* cb : host->findChildren<QComboBox*>()) (cb->y() == 120 ? drop : list) = cb;
    ASSERT_NE(drop, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(drop->x(), 5);
    EXPECT_EQ(drop->width(), 122);
    EXPECT_GT(drop->height(), 10);
    EXPECT_LT(drop->height(), 40) << "the 90 pixels are the open list's extent";
    EXPECT_EQ(list->height(), 90) << "a simple combo box shows its list all the time";

    // The index -1 addresses the selection field instead of a list entry.
    EXPECT_EQ(SendMessage(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 15), 0);
    EXPECT_EQ(SendMessage(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 15);
    EXPECT_EQ(drop->geometry(), QRect(5, 120, 122, 15 + kComboFieldFrame));
    // The height of 90 passed here is again the open list's extent. The widget keeps its field
    // height, while GetWindowRect goes on reporting the full 90.
    MoveWindow(combo, 8, 140, 122, 90, 1);
    EXPECT_EQ(drop->geometry(), QRect(8, 140, 122, 15 + kComboFieldFrame));
    RECT r;
    GetWindowRect(combo, &r);
    EXPECT_EQ(r.Height(), 90);
    EXPECT_EQ(SendMessage(simple, CB_SETITEMHEIGHT, 0, 15), CB_ERR) << "only the selection field (-1) is modelled";
    DestroyWindow(combo);
    DestroyWindow(simple);
}
