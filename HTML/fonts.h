#pragma once
// Size sets and the font cache of the layout pass. Widths and line heights
// of the fonts in use are kept in 20 cache entries, so that a font is created
// on the device only when a run's font differs from the one created last.
#include <array>
#include <cstdint>

#include "HTML/state.h"

namespace html {

// Font heights per size set: entry 0 body text, 1..6 headings 1..6 and the
// SIZE steps of FONT.
inline constexpr int kSizeSets = 3;
extern const std::array<std::array<int32_t, 7>, kSizeSets> height_tabs;
extern const std::array<int32_t, 7>* height_tab;
// List indent and table width factor per size set.
extern const std::array<int32_t, kSizeSets> ul_offs_tab;
extern const std::array<int32_t, kSizeSets> tabellen_faktor_tab;
inline constexpr const char* szDefaultFont = "Arial";

struct tfont {
    LOGFONT lf{};                     // the key (underline and character set cleared)
    int32_t ys = 0;                   // line height = text-metric height - 1; 0 = free
    std::array<int32_t, 256> xs{};    // advance widths by character code
};
inline constexpr int kFontCacheEntries = 20;
extern std::array<tfont, kFontCacheEntries> fonts;
// The entry of the current font (never null).
extern tfont* f;

// The font last created on the device (compared with each run's font).
extern LOGFONT lfLastFont;

// Selects size set n (0 to 2; other values are taken as 0): size table,
// list indent, table factor; frees all cache entries; rebuilds the tag
// table and the date texts.
void InitFont(int n);

// Finds or fills the cache entry for the current lf (see fonts.cpp).
void calcfont();
// Creates the font on the device of the pass and selects it.
void makefont(const LOGFONT& key);

// A height taken from the size table, scaled for printing.
int32_t TabHeight(int index);

// Advance width of character c in the current font (preformatted text
// counts every character with the width of character 0: fixed pitch).
inline int32_t CharWidth(unsigned char c) { return pre ? f->xs[0] : f->xs[c]; }
inline int32_t BlankWidth() { return CharWidth(' '); }

// Restores the font that was selected before the pass (end of a pass).
void ReleasePassFont();

}  // namespace html
