/*
 * Chooses one of three size sets and supplies line heights and character widths to the layout.
 * InitFont sets the tables and empties the cache; calcfont then points f at the entry for lf and
 * measures a font not found there. makefont puts fonts on the device, and ReleasePassFont gives it
 * back the earlier one.
 */
#include "HTML/fonts.h"

#include <cstring>

#include "HTML/tags.h"

namespace html {

using platform::gfx::Font;

const std::array<std::array<int32_t, 7>, kSizeSets> height_tabs = {{
    {14, 28, 20, 16, 14, 12, 10},
    {16, 38, 24, 19, 16, 14, 12},
    {18, 46, 30, 24, 18, 16, 14},
}};
const std::array<int32_t, 7>* height_tab = &height_tabs[0];
const std::array<int32_t, kSizeSets> ul_offs_tab = {38, 45, 54};
const std::array<int32_t, kSizeSets> tabellen_faktor_tab = {50, 56, 68};

std::array<tfont, kFontCacheEntries> fonts{};
tfont* f = &fonts[0];
LOGFONT lfLastFont{};

namespace {
// The font that was selected on the device before the pass created its own,
// and whether the pass has created one.
Font hFontOld;
bool hFontCreated = false;
platform::gfx::Canvas* hFontDevice = nullptr;

bool IsFace(const LOGFONT& key, const char* face) {
    return std::strncmp(key.lfFaceName, face, sizeof(key.lfFaceName)) == 0;
}
}  // namespace

void InitFont(int n) {
    if (n < 0 || n >= kSizeSets) n = 0;
    height_tab = &height_tabs[static_cast<size_t>(n)];
    ul_offset_merk = ul_offs_tab[static_cast<size_t>(n)];
    tabellen_faktor = tabellen_faktor_tab[static_cast<size_t>(n)];
    for (auto& e : fonts) e.ys = 0;
    InitBeftab();
}

int32_t TabHeight(int index) {
    if (index < 0 || index > 6) index = 0;
    int32_t h = (*height_tab)[static_cast<size_t>(index)];
    // Multiplied before dividing, in whole numbers: a height of 14 with print_mode 5 gives 700 /
    // 12 = 58.
    if (print_mode != 0) h = h * print_mode * 10 / 12;
    return h;
}

void makefont(const LOGFONT& key) {
    LOGFONT created = key;
    created.lfCharSet = IsFace(key, "Wingdings") ? platform::gfx::SYMBOL_CHARSET : platform::gfx::ANSI_CHARSET;
    if (hdc == nullptr) return;
    Font font = Font::Create(created);
    Font old = hdc->SelectFont(font);
    // Just the first font on a device saves the earlier one; saving again would overwrite it with
    // a font of this pass.
    if (!hFontCreated || hFontDevice != hdc) {
        hFontOld = old;
        hFontCreated = true;
        hFontDevice = hdc;
    }
}

void ReleasePassFont() {
    if (hFontCreated && hFontDevice == hdc && hdc != nullptr) hdc->SelectFont(hFontOld);
    hFontOld = Font();
    hFontCreated = false;
    hFontDevice = nullptr;
}

void calcfont() {
    // Freeing the last entry makes the search below stop for certain, at the price that a font
    // kept there is measured again on the next call.
    fonts[kFontCacheEntries - 1].ys = 0;
    LOGFONT key = lf;
    key.lfUnderline = 0;
    key.lfCharSet = 0;
    if (IsFace(key, "Courier New")) key.lfItalic = 0;
    size_t i = 0;
    for (; i < fonts.size(); ++i)
        if (fonts[i].ys == 0 || fonts[i].lf == key) break;
    if (i == fonts.size()) i = fonts.size() - 1;  // cannot happen: the last entry is free
    f = &fonts[i];
    // A cached font returns here without touching the device or lfLastFont, so the device may
    // still hold another font.
    if (f->ys != 0) return;
    f->lf = key;
    makefont(lf);
    lfLastFont = key;
    LOGFONT measured = lf;
    measured.lfCharSet = IsFace(lf, "Wingdings") ? platform::gfx::SYMBOL_CHARSET : platform::gfx::ANSI_CHARSET;
    const platform::gfx::FontMetrics& fm = Font::Create(measured).Metrics();
    f->ys = fm.tm.tmHeight - 1;
    for (size_t c = 0; c < 256; ++c) f->xs[c] = fm.widths[c];
}

}  // namespace html
