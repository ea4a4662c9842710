#pragma once
// The window class "html_v" and its message protocol. The host registers the
// class once (HTML_Register), creates one child window of the class and
// drives it with WM_USER messages whose wParam carries a command code from
// 776 to 795; the window answers through results, through records the host
// passes by address, and through WM_USER notifications (888, 889, 891) and
// forwarded input messages sent to its direct parent.
//
// All state is process-wide: one page, one selection, one set of tables.
#include <cstdint>

#include "platform/gfx/canvas.h"
#include "platform/win/window.h"

namespace html {

using platform::win::HCURSOR;
using platform::win::HINSTANCE;
using platform::win::HWND;
using platform::win::LPARAM;
using platform::win::LRESULT;
using platform::win::UINT;
using platform::win::WPARAM;

// ---------------------------------------------------------------- command codes (wParam of WM_USER)

inline constexpr WPARAM kCmdUnmark = 776;          // remove the selection highlight
inline constexpr WPARAM kCmdGetMark = 777;         // lParam: t_mark_text*
inline constexpr WPARAM kCmdCopy = 778;            // copy selection or page to the clipboard
inline constexpr WPARAM kCmdPrintPage = 779;       // lParam: t_druckseite*
inline constexpr WPARAM kCmdFontSize = 780;        // lParam: size set 0..2; ends print mode
inline constexpr WPARAM kCmdShowPage = 781;        // lParam: t_htmlparam*
inline constexpr WPARAM kCmdGetTitle = 782;        // lParam: const char** receiving the title buffer
inline constexpr WPARAM kCmdWrap = 783;            // lParam: wrap position
inline constexpr WPARAM kCmdGetYPos = 784;         // result: vertical scroll position
inline constexpr WPARAM kCmdScrollbarWindow = 785; // lParam: HWND carrying the bars, or 0
inline constexpr WPARAM kCmdLeftMargin = 786;      // lParam: left margin
inline constexpr WPARAM kCmdPalette = 787;         // lParam: palette handle or 0
inline constexpr WPARAM kCmdCheckTable = 788;      // check-table mode on; result: &buttons
inline constexpr WPARAM kCmdGetDateBuff = 789;     // result: &datebuff
inline constexpr WPARAM kCmdGetInputMerk = 790;    // result: &input_merk
inline constexpr WPARAM kCmdReadFields = 791;      // text fields -> input_merk; result: anz_input
inline constexpr WPARAM kCmdWriteFields = 792;     // input_merk -> text fields
inline constexpr WPARAM kCmdChanges = 793;         // lParam 0: clear first; result: fAenderungen
inline constexpr WPARAM kCmdGetInputTable = 794;   // result: &input
inline constexpr WPARAM kCmdLinkColor = 795;       // lParam: COLORREF

// ---------------------------------------------------------------- notifications to the parent (WM_USER)

inline constexpr WPARAM kNotifyLink = 888;    // lParam: the clicked hot area's ref text
inline constexpr WPARAM kNotifySubmit = 889;  // lParam: &input (the field table)
inline constexpr WPARAM kNotifyReset = 891;   // lParam: 0 (a submit button whose caption begins with "L")

// ---------------------------------------------------------------- protocol records

// Page parameters of command 781 (owned by the host).
struct t_htmlparam {
    const char* html_buff = nullptr;   // the page text; kept by address until the next 781
    const char* sprungziel = nullptr;  // anchor to scroll to; never null, may be empty
    int32_t yPos = 0;                  // vertical scroll position to show the page at
    int32_t bFundstelleAnzeigen = 0;   // search-hit mode 0, 1 or 2
};

// Selection of command 777 (written by the library).
struct t_mark_text {
    const char* anf = nullptr;   // start of the selected lines, null when nothing is selected
    const char* ende = nullptr;  // end of the selected lines (exclusive); never before anf
};

// One printed page of command 779.
struct t_druckseite {
    // in
    int32_t RandLinks = 0;
    int32_t RandOben = 0;
    int32_t xUmbruch = 0;
    int32_t yPos = 0;        // document y of the page start minus RandOben
    int32_t print_mode = 0;  // device pixels per layout pixel
    platform::gfx::Canvas* hdc = nullptr;
    int32_t cxHtml = 0;
    int32_t cyHtml = 0;
    // out
    int32_t last_offy = 0;   // bottom of the last text line flushed on this page
    int32_t offy = 0;        // document y reached at the end of the page text
    const char* titel_buff = nullptr;
};

// ---------------------------------------------------------------- library state of the window

extern HINSTANCE hInst1;        // the host's module (cursor "Hand", bitmap "anmerk")
extern HWND hwndHtml;           // the html window
extern HWND hwndParent;         // the parent's parent, else the parent (keys from fields, focus)
extern HWND hwndScrollbar;      // the window carrying the scroll bars
extern int32_t fDisableScrollBar;  // 1: bars that are not needed are shown disabled
extern int32_t fWin32s;         // always 0 here
extern int32_t scrollmax;       // document height of the page (vertical scroll range)

// Line selection.
extern int32_t markier_flag;     // a drag selection is running
extern int32_t markier_starty;   // document y of the start line
extern int32_t markier_my;       // window y of the press
extern int32_t markier_alty;     // document y of the end line, -1 when nothing is selected
extern const char* mark_text_anf;
extern const char* mark_text_ende;

// Copy to the clipboard (command 778); installed by the copy unit, null
// does nothing.
using CopyHandler = void (*)(HWND hwnd);
extern CopyHandler copy_handler;

// ---------------------------------------------------------------- entries

// Registers the class "html_v" for the host module hInstance, sets the top
// margin to 5 and empties the text-field values.
void HTML_Register(HINSTANCE hInstance);
// The window procedure of the class.
LRESULT ViewerWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The WM_PAINT handler: nothing at all in print mode.
void PaintWindow(HWND hwnd);
// Sets both scroll bars on hwndScrollbar from the page state.
void SetScrollBars();
// Removes a shown selection band.
void Entmarkieren();
// Base line height of the current size set (first entry of its table).
int32_t BaseLineHeight();

}  // namespace html
