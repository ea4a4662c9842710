#pragma once
// Process-wide state of the html library. There is one page, one window
// record and one set of tables per process; the window, the layout pass and
// the form fields all work on these variables.
//
// Coordinates: "document" coordinates are page pixels from the page's top
// left corner; "window" coordinates are document coordinates minus the scroll
// position (xPos, yPos) of the pass.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/gfx/canvas.h"

namespace html {

using platform::gfx::COLORREF;
using platform::gfx::LOGFONT;

// ---------------------------------------------------------------- window record

// Geometry of the window (or of a printed page) the layout pass reads.
struct HtmlFensterKoords {
    int32_t RandLinks = 0;  // x at which lines start
    int32_t RandOben = 0;   // document y of the first line; also bounds the drawn band
    int32_t cxHtml = 0;     // width and height of the window (or page)
    int32_t cyHtml = 0;
    int32_t xPos = 0;       // scroll position
    int32_t yPos = 0;
    int32_t xUmbruch = 0;   // wrap position
};

// The one window record of the library.
extern HtmlFensterKoords Fenster;

// ---------------------------------------------------------------- page and modes

// The page text (NUL-terminated, owned by the host; never null: "" when no
// page is shown).
extern const char* szHtmlBuff;
// Anchor name to scroll to (never null; may be empty).
extern const char* sprungziel;
// Search-hit mode: 0 none; 1 scroll to the first hit when it lies below
// cyHtml - 25; 2 scroll so that the first hit or the anchor stands 10 pixels
// below the top; 3 a hit that has been scrolled to once.
extern int32_t bFundstelleAnzeigen1;

// 0 on the screen; while printing the device pixels per layout pixel.
extern int32_t print_mode;
// Size set 0, 1 or 2.
extern int32_t iFontGroesse;
// Colour of link text (COLORREF); with 0xC49C0B links are not underlined.
extern COLORREF link_color;
inline constexpr COLORREF kDefaultLinkColor = 0x736E00;
inline constexpr COLORREF kLinkColorNoUnderline = 0xC49C0B;
// Palette handle set by the host (kept; the canvases draw in true colour).
extern intptr_t hPal;

// ---------------------------------------------------------------- title

inline constexpr int kTitelBuffSize = 124;
inline constexpr int kTitelMax = 99;  // characters kept of the title
extern std::array<char, kTitelBuffSize> titel_buff;
// 0 outside TITLE; 1 collecting the first title; 2 inside a later TITLE.
extern int32_t titel_flag;

// ---------------------------------------------------------------- hot areas

struct t_hot {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // window coordinates of the last pass, edges included
    std::array<char, 40> ref{};              // link text, NUL-terminated, at most 39 characters
};
inline constexpr int kHotEntries = 250;
inline constexpr int kHotMax = 240;  // hot_z never grows beyond this
extern std::array<t_hot, kHotEntries> hot;
extern int32_t hot_z;

// Index of the first hot area containing (x, y) (window coordinates, edges
// included), or -1.
int CheckHot(int32_t x, int32_t y);

// ---------------------------------------------------------------- selection lines

struct t_markier {
    int32_t y = 0;               // line top in window coordinates
    const char* text = nullptr;  // first character of the line in the page text
};
inline constexpr int kMarkierMax = 60;
extern std::array<t_markier, kMarkierMax> markier_tab;
extern int32_t markier_tab_z;
// Records a selection line when fewer than 60 are recorded.
void AddMarkierLine(int32_t y, const char* text);

// ---------------------------------------------------------------- layout pass state

// The device of the running pass (null outside a pass).
extern platform::gfx::Canvas* hdc;
// Current text position in szHtmlBuff.
extern const char* p;

extern int32_t offx, offy;      // current position (document coordinates)
extern int32_t min_x;           // line start x
extern int32_t xUmbruch;        // wrap x
extern int32_t cxHtml, cyHtml;  // copied from the record of the pass
extern int32_t xPos, yPos;
extern int32_t RandOben;        // upper limit of the drawn band (screen: record value - 10)

extern LOGFONT lf;              // font of the text being laid out
extern COLORREF textcolor;
extern int32_t invers;          // search-hit colouring on
// Alignment bits: 1 centre, 2 right, 4 set by a paragraph or heading.
extern int32_t center;
extern int32_t pre;             // preformatted text
extern int32_t verweis;         // inside a link
// Vertical-space state: 0 text on the line, 1 one line break done,
// 2 one and a half lines done, 3 two lines done.
extern int32_t cr_flag;
extern int32_t fLeerzeichen;    // last run ended directly at a tag without a blank
extern int32_t fl1;             // a word that did not fit was moved to a fresh line once

extern int32_t pre_xMax;        // widest x of preformatted text, tables and pictures
extern int32_t last_offy;       // bottom of the last flushed line (or fitting picture)
// Printing: document y from which nothing more goes on the sheet, because a
// picture of the line there did not fit and the line moves to the next
// sheet with it (INT32_MAX while everything goes on).
extern int32_t print_cut;
extern int32_t yFundstelle;     // document y of the first hit or of the anchor
extern int32_t firstload;       // 1 from a reset to the end of the next pass

// List indent of the pass and of the size set; table width factor.
extern int32_t ul_offset;
extern int32_t ul_offset_merk;
extern int32_t tabellen_faktor;

// True when the current pass draws for the screen.
inline bool OnScreen() { return print_mode == 0; }

// Length of the page text from q to its NUL.
inline bool AtEnd(const char* q) { return *q == '\0'; }

}  // namespace html
