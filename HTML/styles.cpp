// Text-style tags: weight, slant, underline, faces, headings, preformatted
// text, paragraphs and alignment, FONT, superscript and subscript, colours,
// search hits and colour markers.
#include <algorithm>
#include <cstring>

#include "HTML/fonts.h"
#include "HTML/layout.h"
#include "HTML/links.h"
#include "HTML/tags.h"

namespace html {

// One save slot for the whole font, filled by Befehl_Font. Its initial height of 0 marks that
// nothing has been saved yet, which Befehl_EndFont tests.
LOGFONT lfFontMerk{};
COLORREF textcolorFontMerk = 0;

namespace {

constexpr COLORREF kH2Color = 0x691C08;
constexpr COLORREF kH4Color = 0x30008A;
constexpr COLORREF kCol11Color = 0xE10A0A;
constexpr COLORREF kWhite = 0xFFFFFF;

COLORREF heading_color_merk = 0;
COLORREF col_merk = 0;
COLORREF fund_merk = 0;
int32_t farb_y = 0;

// Superscript and subscript: the height before and the baseline move.
struct Shift {
    bool open = false;
    int32_t height = 0;
    int32_t amount = 0;
};
Shift sup_state, sub_state;

// Folds ASCII letters only.
bool EqualsNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    // True only when both strings end together, so "cent" does not match "center".
    return *a == *b;
}

// 1 centre, 2 right, 0 neither, -1 no ALIGN attribute.
int AlignValue() {
    // A missing attribute and an unknown value such as "left" must stay apart: Befehl_P keeps the
    // alignment for the first and clears it for the second.
    const char* v = suche("ALIGN", m);
    if (v == nullptr) return -1;
    if (EqualsNoCase(v, "center")) return 1;
    if (EqualsNoCase(v, "right")) return 2;
    return 0;
}

void SetFace(const char* face) { platform::gfx::SetFaceName(lf, face); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Other characters give their low four bits, so the result stays within 0 to 15: 'G' (0x47)
    // gives 7 and NUL gives 0.
    return static_cast<unsigned char>(c) & 15;
}

// One layout pixel in device pixels: 1 on the screen, 4 when print_mode is 4.
int32_t PreStep() { return print_mode != 0 ? print_mode : 1; }

}  // namespace

void ResetStyleState() {
    heading_color_merk = 0;
    col_merk = 0;
    fund_merk = 0;
    farb_y = 0;
    // Closing both states keeps a later end tag from moving offy by an amount saved before the
    // reset.
    sup_state = Shift{};
    sub_state = Shift{};
}

void Befehl_Br() {
    cr1_br();
    calcfont();
}

void Befehl_P() {
    // The line still pending belongs to the paragraph before: it is drawn
    // with that paragraph's alignment before the new one takes effect.
    OutputBufferLeeren();
    switch (AlignValue()) {
        // 5 is the centre bit 1 plus bit 4, which lets Befehl_EndH tell this alignment from that
        // of Befehl_Center; 6 is likewise 2 plus 4.
        case 1: center = 5; break;
        case 2: center = 6; break;
        case 0: center = 0; break;
        default: break;
    }
    cr2();
    calcfont();
}

void Befehl_EndP() {
    cr1();
    // Must run before center is cleared, or the paragraph's last line would lose its alignment.
    OutputBufferLeeren();
    center = 0;
}

void Befehl_I() {
    lf.lfItalic = 1;
    calcfont();
}

void Befehl_EndI() {
    lf.lfItalic = 0;
    calcfont();
}

void Befehl_B() {
    lf.lfWeight = platform::gfx::FW_BOLD;
    calcfont();
}

void Befehl_EndB() {
    lf.lfWeight = platform::gfx::FW_NORMAL;
    calcfont();
}

void Befehl_U() {
    lf.lfUnderline = 1;
    calcfont();
}

void Befehl_EndU() {
    lf.lfUnderline = 0;
    calcfont();
}

void Befehl_H() {
    int n = val;
    // A level outside 1 to 6 is treated as 6.
    if (n < 1 || n > 6) n = 6;
    OutputBufferLeeren();  // the pending line keeps its own alignment
    switch (AlignValue()) {
        case 1: center = 5; break;
        case 2: center = 6; break;
        default: break;
    }
    cr2();
    lf.lfWeight = platform::gfx::FW_BOLD;
    lf.lfHeight = TabHeight(n);
    heading_color_merk = textcolor;
    if (n == 2) textcolor = kH2Color;
    if (n == 4) textcolor = kH4Color;
    calcfont();
}

void Befehl_EndH() {
    OutputBufferLeeren();
    // Clears only alignment that carries bit 4: 5 becomes 0, while the 1 set by Befehl_Center
    // survives the heading.
    if (center & 4) center = 0;
    cr15();
    lf.lfWeight = platform::gfx::FW_NORMAL;
    lf.lfHeight = TabHeight(0);
    textcolor = 0;
    calcfont();
}

void Befehl_Pre() {
    cr15();
    SetFace("Courier New");
    // Tested before pre is set, so a second PRE inside the first does not shrink the font again;
    // Befehl_EndPre adds the step back only while pre is on.
    if (iFontGroesse == 1 && !pre) lf.lfHeight -= PreStep();
    pre = 1;
    calcfont();
}

void Befehl_EndPre() {
    cr15();
    SetFace(szDefaultFont);
    if (iFontGroesse == 1 && pre) lf.lfHeight += PreStep();
    pre = 0;
    calcfont();
}

void Befehl_Center() {
    center = 1;
    calcfont();
}

void Befehl_EndCenter() {
    // The pending line is flushed while center still applies to it.
    OutputBufferLeeren();
    center = 0;
    calcfont();
}

void Befehl_Fund() {
    invers = 1;
    fund_merk = textcolor;
    textcolor = kWhite;
    // Later hits leave yFundstelle alone, so it keeps the position of the first one.
    if (!fundstelle_gefunden) {
        fundstelle_gefunden = true;
        yFundstelle = offy;
    }
    calcfont();
}

void Befehl_EndFund() {
    invers = 0;
    textcolor = fund_merk;
    calcfont();
}

void Befehl_Sym() {
    SetFace("Symbol");
    calcfont();
}

void Befehl_EndSym() {
    SetFace(szDefaultFont);
    calcfont();
}

void Befehl_Cour() {
    SetFace("Courier New");
    calcfont();
}

void Befehl_EndCour() {
    SetFace(szDefaultFont);
    calcfont();
}

// Superscript and subscript keep the widths of the surrounding font (no
// calcfont). An end tag without its start tag does nothing.
void Befehl_Sup() {
    const int32_t h = lf.lfHeight;
    // With height 24 the text rises by 4 and shrinks to 3 * 24 / 4 + 1 = 19. The amount is saved
    // because the end tag could not derive it from the reduced height: 19 / 6 is 3.
    sup_state = Shift{true, h, h / 6};
    offy -= sup_state.amount;
    lf.lfHeight = 3 * h / 4 + 1;
}

void Befehl_EndSup() {
    if (!sup_state.open) return;
    offy += sup_state.amount;
    lf.lfHeight = sup_state.height;
    sup_state.open = false;
}

void Befehl_Sub() {
    const int32_t h = lf.lfHeight;
    // Dividing first rounds the sixth down before tripling: height 24 moves the text down by 12,
    // height 20 by 9.
    sub_state = Shift{true, h, 3 * (h / 6)};
    offy += sub_state.amount;
    lf.lfHeight = 3 * h / 4 + 1;
}

void Befehl_EndSub() {
    if (!sub_state.open) return;
    offy -= sub_state.amount;
    lf.lfHeight = sub_state.height;
    sub_state.open = false;
}

void Befehl_Col() {
    // Start and end tag both ignore other values, so col_merk is saved and restored by the same
    // kind of tag.
    if (val != 11) return;
    col_merk = textcolor;
    textcolor = kCol11Color;
    calcfont();
}

void Befehl_EndCol() {
    if (val != 11) return;
    textcolor = col_merk;
    calcfont();
}

void Befehl_Farb() {
    // Remembers the document y where the marked stretch begins; the bar is drawn at the end tag,
    // when its lower end is known.
    farb_y = offy;
    calcfont();
}

void Befehl_EndFarb() {
    COLORREF color = 0;
    switch (val) {
        case 0: color = 0xFF0000; break;
        case 1: color = 0x00FFFF; break;
        case 2: color = 0x0000FF; break;
        // An unknown value draws no bar.
        default: calcfont(); return;
    }
    // Turns both ends into window coordinates and cuts them to the window: with farb_y 500, offy
    // 700, yPos 600 and cyHtml 400 the bar runs from 0 to 100. The inner max keeps the upper bound
    // from falling below 0, which std::clamp requires.
    const int32_t y1 = std::clamp(farb_y - yPos, 0, std::max(cyHtml, 0));
    const int32_t y2 = std::clamp(offy - yPos, 0, std::max(cyHtml, 0));
    if (y1 != y2 && hdc != nullptr) {
        hdc->FillRect(platform::gfx::RECT{0, std::min(y1, y2), 3, std::max(y1, y2)}, color);
    }
    calcfont();
}

void Befehl_Font() {
    // The whole font is saved, so the end tag also undoes bold, italic or a face changed in
    // between.
    lfFontMerk = lf;
    textcolorFontMerk = textcolor;
    if (const char* face = suche("FACE", m)) SetFace(face);
    if (const char* size = suche("SIZE", m)) {
        const int32_t s = std::clamp(AtoI(size), -100, 100);
        // Larger sizes map to smaller heading levels: SIZE 3 gives level 4, SIZE 1 gives 6, and
        // SIZE 7 gives 0, raised to 1. The first clamp keeps the subtraction from overflowing.
        const int32_t n = std::clamp(7 - s, 1, 6);
        lf.lfHeight = TabHeight(n);
    }
    if (const char* color = suche("COLOR", m)) {
        // "#rrggbb": the first character is skipped whatever it is.
        char digits[6] = {};
        const size_t len = std::strlen(color);
        // Digits past the end of a short value become NUL and count as 0, so "#ff" yields red 255
        // with green and blue 0.
        for (size_t i = 0; i < 6; ++i) digits[i] = i + 1 < len ? color[i + 1] : '\0';
        const unsigned r = static_cast<unsigned>(HexDigit(digits[0]) * 16 + HexDigit(digits[1]));
        const unsigned g = static_cast<unsigned>(HexDigit(digits[2]) * 16 + HexDigit(digits[3]));
        const unsigned b = static_cast<unsigned>(HexDigit(digits[4]) * 16 + HexDigit(digits[5]));
        textcolor = platform::gfx::RGB(r, g, b);
    }
    calcfont();
}

void Befehl_EndFont() {
    if (lfFontMerk.lfHeight != 0) {
        lf = lfFontMerk;
        textcolor = textcolorFontMerk;
    }
    calcfont();
}

void Befehl_Anfx() {
    if (!OnScreen()) return;
    // The number is read from the start of the tag's attributes. Setting min_x along with offx
    // moves the line start too, not just the current position.
    offx = min_x = std::clamp(AtoI(m), -1000000, 1000000);
    calcfont();
}

void Tag_Input() {
    // The tag has no effect while no hook is installed.
    if (form_hooks.Befehl_Input) form_hooks.Befehl_Input();
}

void Tag_FormInit() {
    if (form_hooks.Befehl_FormInit) form_hooks.Befehl_FormInit();
}

}  // namespace html
