#pragma once
// A message-shaped window layer with the model of the Windows user
// interface: window classes registered by name with a window procedure,
// windows with a parent and a control identifier, SendMessage (a direct
// call) and PostMessage (a queue), timers, invalidation and painting, scroll
// bars, mouse capture, cursors and the standard controls (edit, button,
// combobox).
//
// Windows work without any Qt widget ("headless"): tests create them, send
// messages, pump the queue with PumpMessages and paint into a canvas
// attached with AttachCanvas. A HostWidget (host.h) shows a window in Qt and
// turns Qt events into messages; child windows and controls of a hosted
// window get Qt widgets of their own.
//
// All calls belong to the one user-interface thread, except PostMessage,
// which may be called from any thread. Texts are CP1252 bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/canvas.h"

namespace platform::win {

using platform::gfx::POINT;
using platform::gfx::RECT;
using platform::gfx::SIZE;
using platform::gfx::COLORREF;
using platform::gfx::RGB;

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using BOOL = int32_t;
using ATOM = uint16_t;

// Handles are opaque numbers; a stale handle is refused (IsWindow false),
// never dereferenced.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HMENU__;
using HMENU = HMENU__*;       // for child windows: the control identifier
using HDC = platform::gfx::Canvas*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, uintptr_t, uint32_t);

// ---------------------------------------------------------------- word helpers

constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) {
    return static_cast<WPARAM>((lo & 0xFFFFu) | ((hi & 0xFFFFu) << 16));
}
constexpr LPARAM MAKELPARAM(unsigned lo, unsigned hi) {
    return static_cast<LPARAM>(static_cast<uint32_t>((lo & 0xFFFFu) | ((hi & 0xFFFFu) << 16)));
}
constexpr LRESULT MAKELRESULT(unsigned lo, unsigned hi) { return MAKELPARAM(lo, hi); }
// Signed client coordinates of mouse messages.
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lp))); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lp))); }
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<int16_t>(HIWORD(wp)); }
constexpr unsigned GET_KEYSTATE_WPARAM(WPARAM wp) { return LOWORD(wp); }

// ---------------------------------------------------------------- messages

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSEHWHEEL = 0x020E;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
// The mouse left the window's client area (also onto a child window). Hosted
// windows always get it, as if they had asked for it with TrackMouseEvent.
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
inline constexpr UINT WM_PALETTECHANGED = 0x0311;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Mouse key states in wParam of mouse messages.
inline constexpr unsigned MK_LBUTTON = 0x0001;
inline constexpr unsigned MK_RBUTTON = 0x0002;
inline constexpr unsigned MK_SHIFT = 0x0004;
inline constexpr unsigned MK_CONTROL = 0x0008;
inline constexpr unsigned MK_MBUTTON = 0x0010;
inline constexpr int WHEEL_DELTA = 120;

// WM_SIZE codes.
inline constexpr unsigned SIZE_RESTORED = 0;
inline constexpr unsigned SIZE_MINIMIZED = 1;
inline constexpr unsigned SIZE_MAXIMIZED = 2;

// ---------------------------------------------------------------- virtual keys

inline constexpr unsigned VK_LBUTTON = 0x01;
inline constexpr unsigned VK_RBUTTON = 0x02;
inline constexpr unsigned VK_MBUTTON = 0x04;
inline constexpr unsigned VK_BACK = 0x08;
inline constexpr unsigned VK_TAB = 0x09;
inline constexpr unsigned VK_CLEAR = 0x0C;
inline constexpr unsigned VK_RETURN = 0x0D;
inline constexpr unsigned VK_SHIFT = 0x10;
inline constexpr unsigned VK_CONTROL = 0x11;
inline constexpr unsigned VK_MENU = 0x12;
inline constexpr unsigned VK_PAUSE = 0x13;
inline constexpr unsigned VK_CAPITAL = 0x14;
inline constexpr unsigned VK_ESCAPE = 0x1B;
inline constexpr unsigned VK_SPACE = 0x20;
inline constexpr unsigned VK_PRIOR = 0x21;
inline constexpr unsigned VK_NEXT = 0x22;
inline constexpr unsigned VK_END = 0x23;
inline constexpr unsigned VK_HOME = 0x24;
inline constexpr unsigned VK_LEFT = 0x25;
inline constexpr unsigned VK_UP = 0x26;
inline constexpr unsigned VK_RIGHT = 0x27;
inline constexpr unsigned VK_DOWN = 0x28;
inline constexpr unsigned VK_SNAPSHOT = 0x2C;
inline constexpr unsigned VK_INSERT = 0x2D;
inline constexpr unsigned VK_DELETE = 0x2E;
inline constexpr unsigned VK_HELP = 0x2F;
// '0'..'9' and 'A'..'Z' are their ASCII codes.
inline constexpr unsigned VK_LWIN = 0x5B;
inline constexpr unsigned VK_APPS = 0x5D;
inline constexpr unsigned VK_NUMPAD0 = 0x60;
inline constexpr unsigned VK_MULTIPLY = 0x6A;
inline constexpr unsigned VK_ADD = 0x6B;
inline constexpr unsigned VK_SUBTRACT = 0x6D;
inline constexpr unsigned VK_DECIMAL = 0x6E;
inline constexpr unsigned VK_DIVIDE = 0x6F;
inline constexpr unsigned VK_F1 = 0x70;
inline constexpr unsigned VK_F2 = 0x71;
inline constexpr unsigned VK_F3 = 0x72;
inline constexpr unsigned VK_F4 = 0x73;
inline constexpr unsigned VK_F5 = 0x74;
inline constexpr unsigned VK_F6 = 0x75;
inline constexpr unsigned VK_F7 = 0x76;
inline constexpr unsigned VK_F8 = 0x77;
inline constexpr unsigned VK_F9 = 0x78;
inline constexpr unsigned VK_F10 = 0x79;
inline constexpr unsigned VK_F11 = 0x7A;
inline constexpr unsigned VK_F12 = 0x7B;
inline constexpr unsigned VK_NUMLOCK = 0x90;
inline constexpr unsigned VK_SCROLL = 0x91;

// ---------------------------------------------------------------- styles

inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;

inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Class styles.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;

// Edit styles and notifications.
inline constexpr uint32_t ES_LEFT = 0x0000;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_PASSWORD = 0x0020;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_READONLY = 0x0800;
inline constexpr unsigned EN_SETFOCUS = 0x0100;
inline constexpr unsigned EN_KILLFOCUS = 0x0200;
inline constexpr unsigned EN_CHANGE = 0x0300;
inline constexpr unsigned EN_UPDATE = 0x0400;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;

// Button styles, notifications and messages.
inline constexpr uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
inline constexpr uint32_t BS_CHECKBOX = 0x0002;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr uint32_t BS_RADIOBUTTON = 0x0004;
inline constexpr uint32_t BS_3STATE = 0x0005;
inline constexpr uint32_t BS_AUTO3STATE = 0x0006;
inline constexpr uint32_t BS_GROUPBOX = 0x0007;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x0009;
inline constexpr uint32_t BS_TYPEMASK = 0x000F;
inline constexpr uint32_t BS_FLAT = 0x8000;
inline constexpr unsigned BN_CLICKED = 0;
inline constexpr unsigned BN_SETFOCUS = 6;
inline constexpr unsigned BN_KILLFOCUS = 7;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;

// Combo box styles, notifications and messages.
inline constexpr uint32_t CBS_SIMPLE = 0x0001;
inline constexpr uint32_t CBS_DROPDOWN = 0x0002;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr uint32_t CBS_AUTOHSCROLL = 0x0040;
inline constexpr unsigned CBN_SELCHANGE = 1;
inline constexpr unsigned CBN_SETFOCUS = 3;
inline constexpr unsigned CBN_KILLFOCUS = 4;
inline constexpr unsigned CBN_EDITCHANGE = 5;
inline constexpr unsigned CBN_EDITUPDATE = 6;
inline constexpr unsigned CBN_DROPDOWN = 7;
inline constexpr unsigned CBN_CLOSEUP = 8;
inline constexpr unsigned CBN_SELENDOK = 9;
inline constexpr unsigned CBN_SELENDCANCEL = 10;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
// wParam -1: the selection field of a drop-down combo box (its visible
// height is that plus the frame, kComboFieldFrame); other items: ignored.
inline constexpr UINT CB_SETITEMHEIGHT = 0x0153;
inline constexpr UINT CB_GETITEMHEIGHT = 0x0154;
inline constexpr int kComboFieldFrame = 6;
inline constexpr LRESULT CB_ERR = -1;

// ---------------------------------------------------------------- scroll bars

inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
inline constexpr int SB_BOTH = 3;

inline constexpr unsigned SB_LINEUP = 0;
inline constexpr unsigned SB_LINELEFT = 0;
inline constexpr unsigned SB_LINEDOWN = 1;
inline constexpr unsigned SB_LINERIGHT = 1;
inline constexpr unsigned SB_PAGEUP = 2;
inline constexpr unsigned SB_PAGELEFT = 2;
inline constexpr unsigned SB_PAGEDOWN = 3;
inline constexpr unsigned SB_PAGERIGHT = 3;
inline constexpr unsigned SB_THUMBPOSITION = 4;
inline constexpr unsigned SB_THUMBTRACK = 5;
inline constexpr unsigned SB_TOP = 6;
inline constexpr unsigned SB_LEFT = 6;
inline constexpr unsigned SB_BOTTOM = 7;
inline constexpr unsigned SB_RIGHT = 7;
inline constexpr unsigned SB_ENDSCROLL = 8;

inline constexpr UINT SIF_RANGE = 0x0001;
inline constexpr UINT SIF_PAGE = 0x0002;
inline constexpr UINT SIF_POS = 0x0004;
inline constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
inline constexpr UINT SIF_TRACKPOS = 0x0010;
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;   // while the thumb is dragged: its position (full 32 bits)
};

// ---------------------------------------------------------------- system metrics

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CYVSCROLL = 20;
inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
// Fixed values (scroll bars 16, frame 4, screen 1024 x 768 unless a host
// reports its screen), so that layouts do not depend on the desktop.
int GetSystemMetrics(int index);

// ---------------------------------------------------------------- cursors

// Built-in cursor names for LoadCursor(nullptr, ...).
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(32512);
inline const char* const IDC_IBEAM = reinterpret_cast<const char*>(32513);
inline const char* const IDC_WAIT = reinterpret_cast<const char*>(32514);
inline const char* const IDC_CROSS = reinterpret_cast<const char*>(32515);
inline const char* const IDC_SIZEALL = reinterpret_cast<const char*>(32646);
inline const char* const IDC_HAND = reinterpret_cast<const char*>(32649);

enum class CursorShape { None, Arrow, IBeam, Wait, Cross, SizeAll, Hand };

// Cursor of the system (module null) or a named cursor a module registered
// with RegisterCursorResource; null when the name is unknown.
HCURSOR LoadCursor(HINSTANCE module, const char* name);
// Makes the cursor current (over the window under the mouse); returns the
// previous one. SetCursor(nullptr) hides it.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
CursorShape CursorShapeOf(HCURSOR cursor);

// ---------------------------------------------------------------- resources of a module

// A program registers the resources it carries (a cursor "Hand", a bitmap
// "anmerk", ...) under its module handle. Names compare without regard to
// case.
HINSTANCE GetModuleHandle(const char* name = nullptr);  // the program's module
void RegisterCursorResource(HINSTANCE module, std::string_view name, CursorShape shape);
void RegisterBitmapResource(HINSTANCE module, std::string_view name, platform::gfx::Dib bitmap);
// The registered bitmap, or null.
const platform::gfx::Dib* LoadBitmap(HINSTANCE module, std::string_view name);

// ---------------------------------------------------------------- classes and windows

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HCURSOR hCursor = nullptr;
    // Background fill of WM_ERASEBKGND by DefWindowProc; none when hasBackground is false.
    bool hasBackground = true;
    COLORREF background = 0xFFFFFF;
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};

// Class names compare without regard to case. Registering a name twice
// fails (0). The classes "edit", "button" and "combobox" are built in.
ATOM RegisterClass(const WNDCLASS& wc);
BOOL UnregisterClass(const char* className, HINSTANCE module);
bool IsClassRegistered(std::string_view className);

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0, cx = 0, y = 0, x = 0;
    uint32_t style = 0;
    const char* lpszName = nullptr;
    const char* lpszClass = nullptr;
    uint32_t dwExStyle = 0;
};

// Creates a window: WM_NCCREATE and WM_CREATE (lParam = CREATESTRUCT*; a
// result of -1 from WM_CREATE destroys it again and gives null), then
// WM_SIZE and WM_MOVE. Position and size are in the parent's client
// coordinates; CW_USEDEFAULT gives 0 (size 640 x 480). For child windows
// hMenu carries the control identifier (see ControlId).
HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* windowName,
                    uint32_t style, int x, int y, int width, int height,
                    HWND parent, HMENU menu, HINSTANCE module, void* param);
inline HWND CreateWindow(const char* className, const char* windowName, uint32_t style,
                         int x, int y, int width, int height, HWND parent, HMENU menu,
                         HINSTANCE module, void* param) {
    return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent,
                          menu, module, param);
}
inline HMENU ControlId(int id) { return reinterpret_cast<HMENU>(static_cast<intptr_t>(id)); }

// Destroys the window and its children: WM_DESTROY to the window, then to
// its children (depth first), then WM_NCDESTROY; timers, capture and focus
// on it end; queued messages for it are dropped.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND hwnd);
std::string GetClassName(HWND hwnd);
// Children in creation order; the next/previous sibling.
std::vector<HWND> GetChildren(HWND parent);
HWND GetNextSibling(HWND hwnd);
HWND GetPrevSibling(HWND hwnd);

// Window data.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
intptr_t GetWindowLongPtr(HWND hwnd, int index);
// GWLP_WNDPROC replaces the window procedure (subclassing); returns the old value.
intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value);
WNDPROC SubclassWindow(HWND hwnd, WNDPROC proc);   // returns the previous procedure
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The default procedure: WM_ERASEBKGND fills with the class background,
// WM_SETTEXT/WM_GETTEXT/WM_GETTEXTLENGTH keep the window text, WM_CLOSE
// destroys the window, WM_SETCURSOR sets the class cursor, WM_PAINT
// validates; everything else returns 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Geometry. The client area is the whole window (no frames); scroll bars
// that a host shows reduce it. GetWindowRect is in screen coordinates.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
// Converts points from one window's client coordinates to another's (null = screen).
int MapWindowPoints(HWND from, HWND to, POINT* points, unsigned count);
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL SetWindowText(HWND hwnd, std::string_view text);
std::string GetWindowText(HWND hwnd);
// Copies at most maxCount-1 bytes and a NUL; returns the bytes copied.
int GetWindowText(HWND hwnd, char* buffer, int maxCount);
int GetWindowTextLength(HWND hwnd);

// ---------------------------------------------------------------- messages

// Calls the window procedure at once and returns its result; 0 for a
// window that does not exist.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Queues the message (any thread); false for a window that does not exist.
// hwnd null posts a thread message that PumpMessages hands to the thread
// message hook.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void PostQuitMessage(int exitCode);

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
    POINT pt;
};
inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;
// Next message in Windows order: posted messages, then WM_PAINT for invalid
// windows (headless ones; hosted windows paint through Qt), then WM_TIMER
// for due timers.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
LRESULT DispatchMessage(const MSG* msg);
// Dispatches every message that is due now and returns how many; stops
// early at WM_QUIT (QuitRequested then tells the exit code).
int PumpMessages();
bool QuitRequested(int* exitCode = nullptr);
void ClearQuit();
// Receives messages posted to no window.
void SetThreadMessageHook(std::function<void(const MSG&)> hook);

// The tick source of timers and message times (milliseconds). The default
// is platform::os::GetTickCount64, so a platform::os::ManualClock installed
// with ScopedClock drives timers too; tests may also install their own
// source here and call PumpMessages.
void SetTickSource(std::function<uint64_t()> ticks);
uint64_t CurrentTicks();

// ---------------------------------------------------------------- timers

// Starts or restarts timer id of the window; WM_TIMER (wParam = id, lParam =
// the TIMERPROC) is delivered when the interval has passed, at most one per
// timer per pump. With a TIMERPROC it is called instead of the window
// procedure. Returns id (or a new id when hwnd is null), 0 on failure.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT elapseMs, TIMERPROC proc = nullptr);
BOOL KillTimer(HWND hwnd, uintptr_t id);
// Milliseconds until the next timer is due (0 = due now), -1 without timers.
int64_t NextTimerDue();

// ---------------------------------------------------------------- painting

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = 0;
    RECT rcPaint;
};

// Marks a rectangle (null = the whole client area) for repainting.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// Sends WM_PAINT at once when the window has an invalid region.
BOOL UpdateWindow(HWND hwnd);
// Scrolls the client area by (dx, dy): the window is invalidated (the whole
// client area is repainted; contents are not moved pixel by pixel).
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
// The canvas of the window, with its origin at the client origin and clipped
// to the client area (for a child: inside its parent's canvas), valid until
// EndPaint; WM_ERASEBKGND is sent first when the invalidation asked for it.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// The canvas for drawing outside WM_PAINT; release with ReleaseDC. A
// headless window without an attached canvas draws into a null device.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// Headless windows: the canvas that painting of the window (and of child
// windows without a canvas of their own, at their offset) goes to. The
// caller keeps ownership; null detaches.
void AttachCanvas(HWND hwnd, platform::gfx::Canvas* canvas);

// ---------------------------------------------------------------- scroll bars

// Scroll bars of a window (SB_VERT, SB_HORZ). A hosted window shows them
// beside its client area: while the range exceeds the page, or disabled when
// SIF_DISABLENOSCROLL was given; user actions arrive as WM_VSCROLL /
// WM_HSCROLL with the code in the low word and the position (16 bits) in the
// high word; GetScrollInfo with SIF_TRACKPOS gives the full track position.
// Positions are kept within nMin .. nMax - max(nPage - 1, 0).
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
// Whether the bar is shown and whether it is enabled (after the last SetScrollInfo).
bool ScrollBarVisible(HWND hwnd, int bar);
bool ScrollBarEnabled(HWND hwnd, int bar);
// Simulates the user dragging the thumb to pos (tests, and the host):
// sets the track position and sends SB_THUMBTRACK then, with end set,
// SB_THUMBPOSITION and SB_ENDSCROLL.
void TrackScrollThumb(HWND hwnd, int bar, int pos, bool end = true);

// ---------------------------------------------------------------- input state

HWND SetCapture(HWND hwnd);   // returns the previous capture window
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND hwnd);     // WM_KILLFOCUS / WM_SETFOCUS; returns the previous focus
HWND GetFocus();
// The last mouse position in screen coordinates (as the host saw it, or
// as set by SetCursorPos).
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
// Key state as the host saw it (high bit set while down), or as tests set it.
int16_t GetKeyState(int vk);
void SetKeyStateForTest(int vk, bool down);

// ---------------------------------------------------------------- controls

enum class ControlKind { None, Edit, PushButton, CheckBox, RadioButton, ComboBox };

// The small interface behind the standard controls ("edit", "button",
// "combobox" windows). Headless controls keep their state in memory; hosted
// ones are Qt widgets. User actions (typing, clicking, choosing) send the
// usual notifications to the parent as WM_COMMAND (wParam = MAKEWPARAM(id,
// code), lParam = the control's HWND): EN_CHANGE, BN_CLICKED,
// CBN_EDITCHANGE, CBN_SELCHANGE, CBN_SELENDOK, CBN_SELENDCANCEL.
// BS_AUTOCHECKBOX toggles and BS_AUTORADIOBUTTON checks itself and unchecks
// the others of its group (siblings from a WS_GROUP control to the next) on
// a click before BN_CLICKED; BS_CHECKBOX and BS_RADIOBUTTON leave it to the
// parent.
//
// Key and wheel messages (WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_MOUSEWHEEL) pass
// through the control's window procedure first; a procedure installed with
// SubclassWindow that does not call on to the original swallows them.
//
// Looks: WM_SETFONT (wParam = a platform::gfx::Font*, copied; 0 = the
// control's own font again) sets the font of the text, WM_GETFONT gives it
// back (0 while the control's own font is used). Before an edit control
// paints it asks its parent with WM_CTLCOLOREDIT (wParam = a scratch canvas
// whose text colour is black and background colour white, lParam = the
// control's HWND): a non-zero result is a platform::gfx::Brush* that fills
// the field, and the canvas's text colour then colours the text; 0 keeps the
// control's own look.
struct EditColours {
    bool fromParent = false;   // the parent answered
    COLORREF text = 0;
    COLORREF background = 0xFFFFFF;
};

class Control {
public:
    virtual ~Control() = default;
    static Control* From(HWND hwnd);   // null for other windows

    virtual HWND Handle() const = 0;
    virtual ControlKind Kind() const = 0;
    virtual std::string Text() const = 0;
    virtual void SetText(std::string_view text) = 0;      // no notification
    virtual bool Checked() const = 0;
    virtual void SetChecked(bool checked) = 0;            // no notification
    virtual void Move(int x, int y, int width, int height) = 0;
    virtual void Focus() = 0;
    virtual void SelectAll() = 0;
    virtual void AddItem(std::string_view text) = 0;      // combo box choices
    virtual int ItemCount() const = 0;
    virtual void Destroy() = 0;                            // as DestroyWindow
    // The font of WM_SETFONT (empty while the control's own font is used).
    virtual platform::gfx::Font TextFont() const = 0;
    // What the parent answers to WM_CTLCOLOREDIT now (edit controls only;
    // other controls ask nothing). Hosted edits ask before every paint.
    virtual EditColours AskColours() = 0;

    // What a user does (tests drive headless controls with these; hosted
    // controls call them from their Qt signals).
    virtual void UserType(std::string_view text) = 0;     // replaces the text
    virtual void UserClick() = 0;
    virtual void UserChoose(int index) = 0;               // pick a list entry
    virtual void UserCancelChoice() = 0;                  // close the list without a pick
    // A key pressed in the control: WM_KEYDOWN (and WM_CHAR for printable
    // keys and Enter/Tab/Esc) through the window procedure; returns true when
    // the control's own procedure saw it (the key was not swallowed).
    virtual bool UserKey(unsigned vk, char ch = 0) = 0;
};

// ---------------------------------------------------------------- hosting seam

// What a Qt host provides for a window (implemented in host.cpp); headless
// windows have none. Not for use by window procedures.
class WindowSurface {
public:
    virtual ~WindowSurface() = default;
    virtual void Invalidate(const RECT& r) = 0;
    virtual platform::gfx::Canvas* DrawingCanvas() = 0;  // for GetDC
    virtual void DoneDrawing() = 0;                       // ReleaseDC
    virtual void Geometry(int x, int y, int width, int height) = 0;
    virtual void Visible(bool visible) = 0;
    virtual void ScrollBarsChanged() = 0;
    virtual POINT ScreenOrigin() = 0;                     // client origin on screen
    virtual void Focus() = 0;
    virtual void CursorChanged(HCURSOR cursor) = 0;
    virtual void Detach() = 0;                            // the window is gone
};
void SetWindowSurface(HWND hwnd, WindowSurface* surface);
WindowSurface* GetWindowSurface(HWND hwnd);
// Called when a child window of a hosted window is created, to give it a
// surface (the host installs it); controls are created by the control factory.
void SetChildSurfaceFactory(std::function<void(HWND child, HWND parent)> factory);
using ControlFactory = std::function<Control*(HWND hwnd, ControlKind kind, uint32_t style)>;
// Factory of hosted controls for children of windows with a surface.
void SetControlFactory(ControlFactory factory);
// Called whenever messages were posted or timers changed (from any thread for
// posts), so that a Qt event loop can schedule PumpMessages.
void SetWakeHandler(std::function<void()> wake);

// Destroys every window and timer, empties the queue and forgets the
// registered classes except the built-in ones (for tests).
void ResetForTest();

}  // namespace platform::win
