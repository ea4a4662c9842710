/*
 * Runs the page viewer window: messages from the host and the system enter through one window
 * procedure, which hands them to command, scroll, selection and paint helpers working on
 * process-wide state. Showing a page sets that state, lays out and draws the text, and only then
 * takes the scroll range from the result. Selection is line based: a press fixes the start line,
 * moves shift the end line, and the band is an inversion that a second inversion takes away. Band
 * edges are kept in document coordinates, and the old band has to be inverted away before they
 * change.
 */
#include "HTML/window.h"

#include <algorithm>
#include <cstring>

#include "HTML/copy.h"
#include "HTML/fonts.h"
#include "HTML/forms.h"
#include "HTML/layout.h"
#include "HTML/mem.h"
#include "HTML/pictures.h"
#include "HTML/state.h"

namespace html {

namespace win = platform::win;

HINSTANCE hInst1 = nullptr;
HWND hwndHtml = nullptr;
HWND hwndParent = nullptr;
HWND hwndScrollbar = nullptr;
int32_t fDisableScrollBar = 1;
int32_t fWin32s = 0;
int32_t scrollmax = 0;

int32_t markier_flag = 0;
int32_t markier_starty = 0;
int32_t markier_my = 0;
int32_t markier_alty = -1;
// Both selection pointers refer into the host's page text and own nothing. They mean something
// only while markier_alty is not negative; Entmarkieren leaves them as they are.
const char* mark_text_anf = nullptr;
const char* mark_text_ende = nullptr;

CopyHandler copy_handler = nullptr;

namespace {

constexpr const char* kClassName = "html_v";
constexpr uintptr_t kTimerId = 1;
constexpr UINT kTimerMs = 100;
// The null stock brush handed back for WM_CTLCOLORSTATIC: check boxes and
// radio buttons are drawn transparent on the page.
constexpr LRESULT kNullBrush = 5;

HCURSOR hCursorArrow = nullptr;
HCURSOR hCursorHand = nullptr;
// Document y of the press (the press point of a drag selection).
int32_t markier_press_doc = 0;

// Turns the band on or off, depending on whether it is already showing. The start may lie below
// the end after an upward drag, hence the min and max. Start and end can also be the same line,
// which gives a rectangle of no height and nothing to invert.
void InvertBand(platform::gfx::Canvas& dc) {
    const int32_t a = markier_starty - Fenster.yPos;
    const int32_t b = markier_alty - Fenster.yPos;
    platform::gfx::RECT r{0, std::min(a, b), Fenster.cxHtml, std::max(a, b)};
    if (!r.IsEmpty()) dc.InvertRect(r);
}

void InvertBandOnScreen(HWND hwnd) {
    win::HDC dc = win::GetDC(hwnd);
    if (dc != nullptr) {
        InvertBand(*dc);
        win::ReleaseDC(hwnd, dc);
    }
}

int32_t VerticalBarWidth() { return win::GetSystemMetrics(win::SM_CXVSCROLL); }

// Position of a thumb-track scroll: the bar's full track position when its
// low 16 bits agree with the message's position, else the message's
// position as a signed 16-bit number.
int32_t TrackPosition(int bar, WPARAM wParam) {
    // A thumb message has room for 16 bits only. At track position 70000 it carries 4464, the low
    // 16 bits, and the bar's own 70000 is returned because those bits match. Without a match,
    // 0xFFF6 is read as -10.
    const int32_t shortPos = static_cast<int16_t>(win::HIWORD(wParam));
    win::SCROLLINFO si;
    si.fMask = win::SIF_TRACKPOS;
    if (hwndScrollbar != nullptr && win::GetScrollInfo(hwndScrollbar, bar, &si) &&
        static_cast<uint16_t>(si.nTrackPos) == win::HIWORD(wParam))
        return si.nTrackPos;
    return shortPos;
}

// Moves the fields after a scroll and invalidates those near the window.
void FieldsFollowScroll() { MoveFields(); }

// Turns each scroll code into a relative step, limits it, and then moves pixels, bar and fields
// together. A page step keeps one base line of the old view visible, and is at least 1 even in a
// very low window. Unknown codes give step 0 and, with the position within its limits, change
// nothing.
void ScrollVertically(HWND hwnd, unsigned code, int32_t position) {
    const int32_t h = BaseLineHeight();
    const int32_t d = Fenster.cyHtml - h;
    int32_t step = 0;
    switch (code) {
    case win::SB_LINEUP: step = -h; break;
    case win::SB_LINEDOWN: step = h; break;
    case win::SB_PAGEUP: step = -std::max(d, 1); break;
    case win::SB_PAGEDOWN: step = std::max(d, 1); break;
    case win::SB_THUMBTRACK: step = position - Fenster.yPos; break;
    case win::SB_TOP: step = -Fenster.yPos; break;
    case win::SB_BOTTOM: step = scrollmax - Fenster.yPos; break;
    default: step = 0; break;
    }
    step = std::min(step, scrollmax - Fenster.yPos - d);
    step = std::max(step, -Fenster.yPos);
    if (step == 0) return;
    // The new position has to be stored before UpdateWindow, because the paint it triggers draws
    // the uncovered strip from Fenster.
    Fenster.yPos += step;
    win::ScrollWindow(hwnd, 0, -step, nullptr, nullptr);
    win::SetScrollPos(hwndScrollbar, win::SB_VERT, Fenster.yPos, 1);
    FieldsFollowScroll();
    win::UpdateWindow(hwnd);
}

void ScrollHorizontally(HWND hwnd, unsigned code, int32_t position) {
    int32_t step = 0;
    switch (code) {
    case win::SB_LINELEFT: step = -20; break;
    case win::SB_LINERIGHT: step = 20; break;
    case win::SB_PAGELEFT: step = -std::max(Fenster.cxHtml, 1); break;
    case win::SB_PAGERIGHT: step = std::max(Fenster.cxHtml, 1); break;
    case win::SB_THUMBTRACK: step = position - Fenster.xPos; break;
    default: step = 0; break;
    }
    // This limit equals the last position the bar can reach with the range and page set in
    // SetScrollBars. With pre_xMax 800, bar width 16 and window width 500 it is 317, the same as
    // 800 - 484 + 1. The left limit comes second and wins for narrow pages.
    step = std::min(step, pre_xMax + VerticalBarWidth() - Fenster.cxHtml + 1 - Fenster.xPos);
    step = std::max(step, -Fenster.xPos);
    if (step == 0) return;
    Fenster.xPos += step;
    win::ScrollWindow(hwnd, -step, 0, nullptr, nullptr);
    win::SetScrollPos(hwndScrollbar, win::SB_HORZ, Fenster.xPos, 1);
    FieldsFollowScroll();
    win::UpdateWindow(hwnd);
}

// Keeps the text and anchor by address, so the host's buffers must outlive the page; null counts
// as empty text. The page is drawn at once instead of waiting for WM_PAINT.
void ShowPage(HWND hwnd, const t_htmlparam& param) {
    szHtmlBuff = param.html_buff != nullptr ? param.html_buff : "";
    sprungziel = param.sprungziel != nullptr ? param.sprungziel : "";
    Fenster.yPos = param.yPos;
    bFundstelleAnzeigen1 = param.bFundstelleAnzeigen;
    hot_z = 0;
    Fenster.xPos = 0;
    // The old band is dropped without inverting it back, since the whole page is drawn anew below.
    // The text pointers are cleared too, as they refer into the previous page's text.
    markier_alty = -1;
    markier_flag = 0;
    mark_text_anf = mark_text_ende = nullptr;
    HTML_Init();
    win::SetCursor(hCursorArrow);
    win::HDC dc = win::GetDC(hwnd);
    if (dc != nullptr) {
        HTML_Display(*dc, Fenster);
        win::ReleaseDC(hwnd, dc);
    }
    // The height is taken from offy after the drawing pass, and SetScrollBars needs it, so these
    // steps must stay in this order.
    scrollmax = std::max(offy, 0);
    SetScrollBars();
}

// Draws one page with a record of its own, leaving the window's scroll position and size in
// Fenster untouched. print_mode stays set on return, so window painting remains off until command
// 780 clears it. The title handed back is the address of the shared buffer, not a copy.
void PrintPage(t_druckseite& page) {
    print_mode = page.print_mode;
    HtmlFensterKoords record;
    record.RandLinks = page.RandLinks;
    record.RandOben = page.RandOben;
    record.cxHtml = page.cxHtml;
    record.cyHtml = page.cyHtml;
    record.xPos = 0;
    record.yPos = page.yPos;
    record.xUmbruch = page.xUmbruch;
    HTML_Init();
    last_offy = 0;
    if (page.hdc != nullptr) HTML_Display(*page.hdc, record);
    page.titel_buff = titel_buff.data();
    page.last_offy = last_offy;
    page.offy = offy;
}

void StartSelection(HWND hwnd, int32_t x, int32_t y) {
    (void)x;
    win::SetCapture(hwnd);
    // The old band must go before markier_starty changes; inverted with the new start, it would
    // leave wrong pixels behind.
    Entmarkieren();
    markier_flag = 1;
    markier_starty = y + Fenster.yPos;
    markier_my = y;
    markier_press_doc = y + Fenster.yPos;
    // Start used when the press is not below the top of a recorded line: the beginning of the page
    // text. Otherwise the search from the bottom finds the last line whose top is above the press.
    mark_text_anf = szHtmlBuff;
    for (int i = markier_tab_z - 1; i >= 0; --i) {
        if (y > markier_tab[static_cast<size_t>(i)].y) {
            const int32_t lineY = markier_tab[static_cast<size_t>(i)].y;
            markier_starty = lineY + Fenster.yPos;
            mark_text_anf = markier_tab[static_cast<size_t>(i)].text;
            // Several runs on one line: the earliest gives the start.
            for (int j = i - 1; j >= 0 && markier_tab[static_cast<size_t>(j)].y == lineY; --j)
                mark_text_anf = markier_tab[static_cast<size_t>(j)].text;
            break;
        }
    }
}

// Takes the previous band away, works out the new end line and inverts the new band.
// markier_starty stays as the press set it, so the drag can turn from downwards to upwards and
// back.
void DragSelection(HWND hwnd, int32_t y) {
    if (markier_alty >= 0) InvertBandOnScreen(hwnd);
    const int32_t pointerDoc = y + Fenster.yPos;
    // The comparison uses document coordinates, so it still holds when the page has scrolled since
    // the press. With a start line at 80 and a press at 88, pointer positions 80 to 88 select
    // nothing, while 89 selects the line.
    if (markier_tab_z <= 0 || (pointerDoc <= markier_press_doc && pointerDoc >= markier_starty)) {
        // Within the start line above the press point: nothing selected.
        markier_alty = -1;
        return;
    }
    // Below the last recorded line the loop finds nothing, and the end stays at the last entry.
    const t_markier& last = markier_tab[static_cast<size_t>(markier_tab_z - 1)];
    markier_alty = last.y + Fenster.yPos;
    mark_text_ende = last.text;
    // Walks upwards while lines are at or below the pointer, so the last one visited is the
    // nearest. This relies on the table running from top to bottom. With tops 0, 20, 40 and 60 and
    // the pointer at 30, the end becomes 40. Table positions are window coordinates, hence the
    // added yPos.
    for (int i = markier_tab_z - 1; i >= 0 && markier_tab[static_cast<size_t>(i)].y >= y; --i) {
        markier_alty = markier_tab[static_cast<size_t>(i)].y + Fenster.yPos;
        mark_text_ende = markier_tab[static_cast<size_t>(i)].text;
    }
    InvertBandOnScreen(hwnd);
}

// Called on each timer tick, every 100 ms, and scrolls two base lines per tick while a drag holds
// the pointer above or below the window. The scrolling goes through WM_VSCROLL, so the usual
// limits apply.
void DragScroll(HWND hwnd) {
    if (!markier_flag) return;
    win::POINT pt;
    win::GetCursorPos(&pt);
    win::POINT origin{0, 0};
    win::ClientToScreen(hwnd, &origin);
    if (pt.y > origin.y + Fenster.cyHtml) {
        win::SendMessage(hwnd, win::WM_VSCROLL, win::SB_LINEDOWN, 0);
        win::SendMessage(hwnd, win::WM_VSCROLL, win::SB_LINEDOWN, 0);
    } else if (pt.y < origin.y) {
        win::SendMessage(hwnd, win::WM_VSCROLL, win::SB_LINEUP, 0);
        win::SendMessage(hwnd, win::WM_VSCROLL, win::SB_LINEUP, 0);
    }
}

LRESULT Command(HWND hwnd, WPARAM code, LPARAM lParam) {
    switch (code) {
    case kCmdUnmark:
        Entmarkieren();
        return 0;
    case kCmdGetMark: {
        auto* mark = reinterpret_cast<t_mark_text*>(lParam);
        if (mark == nullptr) return 0;
        // The pointers may be left over from a removed selection, so the end line decides whether
        // there is one.
        if (markier_alty < 0) {
            mark->anf = nullptr;
            mark->ende = nullptr;
        } else {
            mark->anf = mark_text_anf;
            mark->ende = mark_text_ende;
            // After an upward drag the end lies before the start in the text. Both point into the
            // same page text, so comparing addresses gives text order.
            if (mark->ende != nullptr && mark->anf != nullptr && mark->ende < mark->anf) std::swap(mark->anf, mark->ende);
        }
        return 0;
    }
    case kCmdCopy:
        if (copy_handler != nullptr) copy_handler(hwnd);
        return 0;
    case kCmdPrintPage:
        if (auto* page = reinterpret_cast<t_druckseite*>(lParam)) PrintPage(*page);
        return 0;
    case kCmdFontSize:
        iFontGroesse = static_cast<int32_t>(lParam);
        InitFont(iFontGroesse);
        // With print mode off, PaintWindow draws again.
        print_mode = 0;
        return 0;
    case kCmdShowPage:
        if (auto* param = reinterpret_cast<t_htmlparam*>(lParam)) ShowPage(hwnd, *param);
        return 0;
    case kCmdGetTitle:
        if (auto* out = reinterpret_cast<const char**>(lParam)) *out = titel_buff.data();
        return 0;
    case kCmdWrap:
        Fenster.xUmbruch = static_cast<int32_t>(lParam);
        return 0;
    case kCmdGetYPos:
        return Fenster.yPos;
    case kCmdScrollbarWindow:
        // With 0 the window carries its own bars, and bars that are not needed show disabled. The
        // choice is only stored here; the bars are set at the next page or size change.
        if (lParam == 0) {
            hwndScrollbar = hwnd;
            fDisableScrollBar = 1;
        } else {
            hwndScrollbar = reinterpret_cast<HWND>(lParam);
            fDisableScrollBar = 0;
        }
        return 0;
    case kCmdLeftMargin:
        Fenster.RandLinks = static_cast<int32_t>(lParam);
        return 0;
    case kCmdPalette:
        hPal = lParam;
        return 0;
    case kCmdCheckTable:
        ga_flag = 1;
        return reinterpret_cast<LRESULT>(buttons.data());
    case kCmdGetDateBuff:
        return reinterpret_cast<LRESULT>(datebuff.data());
    case kCmdGetInputMerk:
        return reinterpret_cast<LRESULT>(input_merk.data());
    case kCmdReadFields:
        return ReadTextFields();
    case kCmdWriteFields:
        WriteTextFields();
        return 0;
    case kCmdChanges:
        return TakeChanges(lParam != 0);
    case kCmdGetInputTable:
        return reinterpret_cast<LRESULT>(input.data());
    case kCmdLinkColor:
        link_color = static_cast<COLORREF>(lParam);
        return 0;
    default:
        // Codes outside the protocol go on to the parent unchanged.
        win::SendMessage(win::GetParent(hwnd), win::WM_USER, code, lParam);
        return 0;
    }
}

}  // namespace

int32_t BaseLineHeight() { return (*height_tab)[0]; }

void SetScrollBars() {
    if (hwndScrollbar == nullptr) return;
    win::SCROLLINFO si;
    si.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS;
    if (fDisableScrollBar == 1) si.fMask |= win::SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = scrollmax;
    si.nPage = static_cast<UINT>(std::max(Fenster.cyHtml, 0));
    si.nPos = Fenster.yPos;
    win::SetScrollInfo(hwndScrollbar, win::SB_VERT, &si, 1);
    si.nMax = pre_xMax;
    // The page width leaves out the vertical bar's width, matching the limit in
    // ScrollHorizontally. Change one only together with the other.
    si.nPage = static_cast<UINT>(std::max(Fenster.cxHtml - VerticalBarWidth(), 0));
    si.nPos = Fenster.xPos;
    win::SetScrollInfo(hwndScrollbar, win::SB_HORZ, &si, 1);
}

// Calling this twice does no harm, as the second call finds -1 and inverts nothing. It does not
// end a running drag: markier_flag stays set, and the next move builds a new band from the same
// start line.
void Entmarkieren() {
    if (markier_alty >= 0) {
        if (hwndHtml != nullptr) InvertBandOnScreen(hwndHtml);
        markier_alty = -1;
    }
}

void PaintWindow(HWND hwnd) {
    // While printing the window is not painted; the update region stays
    // pending until print mode ends.
    if (print_mode != 0) return;
    win::PAINTSTRUCT ps;
    win::HDC dc = win::BeginPaint(hwnd, &ps);
    if (dc != nullptr) {
        HTML_Display(*dc, Fenster);
        // The page is drawn in normal colours, so the band has to be inverted after it.
        if (markier_alty >= 0) InvertBand(*dc);
    }
    win::EndPaint(hwnd, &ps);
}

void HTML_Register(HINSTANCE hInstance) {
    // Has to be set before a window is created, since WM_CREATE loads the cursor and the bitmap
    // from this module.
    hInst1 = hInstance;
    InstallFormHooks();
    copy_handler = &Kopieren;
    win::WNDCLASS wc;
    wc.style = win::CS_HREDRAW | win::CS_VREDRAW;
    wc.lpfnWndProc = ViewerWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    // No class cursor, so the system does not replace the arrow or hand chosen in WM_MOUSEMOVE.
    wc.hCursor = nullptr;
    wc.hasBackground = true;
    wc.background = 0xFFFFFF;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kClassName;
    win::RegisterClass(wc);
    Fenster.RandOben = 5;
    ClearInputMerk();
    fWin32s = 0;
}

LRESULT ViewerWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case win::WM_CREATE: {
        InitFont(iFontGroesse);
        win::SetTimer(hwnd, kTimerId, kTimerMs);
        HWND parent = win::GetParent(hwnd);
        // The parent carries the scroll bars until command 785 names another window.
        hwndScrollbar = parent;
        hCursorArrow = win::LoadCursor(nullptr, win::IDC_ARROW);
        hCursorHand = win::LoadCursor(hInst1, "Hand");
        // A host without the "Hand" cursor gets the system's hand.
        if (hCursorHand == nullptr) hCursorHand = win::LoadCursor(nullptr, win::IDC_HAND);
        anmerk_bitmap = win::LoadBitmap(hInst1, "anmerk");
        szHtmlBuff = "";
        anz_input = 0;
        hwndHtml = hwnd;
        HWND grandParent = parent != nullptr ? win::GetParent(parent) : nullptr;
        hwndParent = grandParent != nullptr ? grandParent : parent;
        ClearButtonsAndDates();
        markier_alty = -1;
        markier_flag = 0;
        return 0;
    }
    case win::WM_DESTROY:
        HTML_Free();
        checkit();
        win::KillTimer(hwnd, kTimerId);
        // Once this is null, Entmarkieren only resets the state and no longer draws.
        if (hwndHtml == hwnd) hwndHtml = nullptr;
        return win::DefWindowProc(hwnd, msg, wParam, lParam);
    case win::WM_SIZE: {
        win::RECT r;
        win::GetWindowRect(hwnd, &r);
        const int32_t width = r.Width();
        // The width is still 0 at the first size message, so HTML_Init is skipped then. A change
        // of height alone does not call it either.
        if (width != Fenster.cxHtml && Fenster.cxHtml != 0) HTML_Init();
        Fenster.cxHtml = width;
        Fenster.cyHtml = r.Height();
        Entmarkieren();
        SetScrollBars();
        return 0;
    }
    case win::WM_USER:
        return Command(hwnd, wParam, lParam);
    case win::WM_PAINT:
        PaintWindow(hwnd);
        return 0;
    case win::WM_ERASEBKGND:
        return 0;
    case win::WM_CTLCOLORSTATIC:
        return kNullBrush;
    case win::WM_COMMAND:
        FormCommand(wParam, lParam);
        return 0;
    case win::WM_VSCROLL: {
        const unsigned code = win::LOWORD(wParam);
        const int32_t position = code == win::SB_THUMBTRACK ? TrackPosition(win::SB_VERT, wParam) : 0;
        ScrollVertically(hwnd, code, position);
        return 0;
    }
    case win::WM_HSCROLL: {
        const unsigned code = win::LOWORD(wParam);
        const int32_t position = code == win::SB_THUMBTRACK ? TrackPosition(win::SB_HORZ, wParam) : 0;
        ScrollHorizontally(hwnd, code, position);
        return 0;
    }
    case win::WM_MOUSEWHEEL: {
        // Five base lines per notch; the target goes in full, not as 16 bits.
        const int32_t delta = win::GET_WHEEL_DELTA_WPARAM(wParam);
        ScrollVertically(hwnd, win::SB_THUMBTRACK, Fenster.yPos + BaseLineHeight() * delta * -5 / 120);
        return 0;
    }
    case win::WM_TIMER:
        if (wParam == kTimerId) DragScroll(hwnd);
        return 0;
    case win::WM_LBUTTONDOWN: {
        const int32_t x = win::GET_X_LPARAM(lParam);
        const int32_t y = win::GET_Y_LPARAM(lParam);
        const int hit = CheckHot(x, y);
        // A click on a hot area goes to the parent and starts no drag, so the capture is not taken
        // and an existing selection stays. The parent receives a pointer into the hot table, not a
        // copy of the text.
        if (hit >= 0) {
            win::SendMessage(win::GetParent(hwnd), win::WM_USER, kNotifyLink,
                             reinterpret_cast<LPARAM>(hot[static_cast<size_t>(hit)].ref.data()));
            return 0;
        }
        StartSelection(hwnd, x, y);
        return 0;
    }
    case win::WM_MOUSEMOVE: {
        const int32_t x = win::GET_X_LPARAM(lParam);
        const int32_t y = win::GET_Y_LPARAM(lParam);
        if (markier_flag) {
            DragSelection(hwnd, y);
        } else {
            win::SetCursor(CheckHot(x, y) >= 0 ? hCursorHand : hCursorArrow);
        }
        return 0;
    }
    case win::WM_LBUTTONUP:
        // Releases only a capture taken by StartSelection. The selection itself remains, because
        // markier_alty is left alone.
        if (markier_flag) {
            markier_flag = 0;
            win::ReleaseCapture();
        }
        return 0;
    case win::WM_RBUTTONDOWN: {
        HWND parent = win::GetParent(hwnd);
        win::POINT pt{win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
        // Mouse positions are relative to the receiving window, so the point is converted before
        // the parent gets it.
        win::MapWindowPoints(hwnd, parent, &pt, 1);
        win::SendMessage(parent, win::WM_RBUTTONDOWN, wParam,
                         win::MAKELPARAM(static_cast<unsigned>(pt.x), static_cast<unsigned>(pt.y)));
        return 0;
    }
    case win::WM_KEYDOWN:
        win::SendMessage(win::GetParent(hwnd), win::WM_KEYDOWN, wParam, lParam);
        return win::DefWindowProc(hwnd, msg, wParam, lParam);
    default:
        return win::DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace html
