/*
 * Lays out table cells while the page is walked tag by tag. Befehl_Table opens a level in tab and
 * saves the line start and wrap position, Befehl_Td narrows min_x and xUmbruch to one cell and
 * moves offy back near the row's top, and FinishRow, run by the next TR or the end tag, turns the
 * tallest cell into the row height and draws the rules. Befehl_EndTable puts the saved margins
 * back. The handlers reach their level through tb(), so what they read and write depends on
 * tab_level.
 */
#include "HTML/tables.h"

#include <algorithm>

#include "HTML/fonts.h"
#include "HTML/layout.h"
#include "HTML/tags.h"

namespace html {

std::array<s_tab, kTableLevels> tab{};
int32_t tab_level = 0;
int32_t tab_depth = 0;
int32_t RAND_X = 7, RAND_Y_OBEN = 4, RAND_Y_UNTEN = 4;

namespace {

int32_t Scale() { return print_mode != 0 ? print_mode : 1; }

// Positions are kept far inside the int32 range whatever the attributes say.
constexpr int64_t kCoordLimit = 1000000000;
// Callers widen to 64 bits before adding, so the sum is exact when it is clamped; two clamped
// values still add up to 2000000000 at most, inside int32.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp(v, -kCoordLimit, kCoordLimit)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Finishes the current row when it has cells: its height, the rules of
// the row, and the position below it.
void FinishRow() {
    s_tab& t = tb();
    // Without cells offy stays as it is here, so the TR right after TABLE adds no empty row.
    if (t.table_z <= 0) return;
    // The last cell has no TD after it to measure it. With table_y 100, offy 130 and RAND_Y_UNTEN
    // 4 the height is 34 and the next row starts at 134.
    t.table_ys = std::max(t.table_ys, Sat(int64_t{offy} - t.table_y));
    t.table_ys = Sat(int64_t{t.table_ys} + RAND_Y_UNTEN);
    offy = t.table_y;
    if (t.border) {
        DrawLine(t.min_x1, t.table_y, t.table_x, t.table_y, t.pen_width);
        if (t.table_z < kTableRulePositions) t.table_xmerk[static_cast<size_t>(t.table_z++)] = t.table_x;
        const int32_t bottom = Sat(int64_t{t.table_y} + t.table_ys);
        for (int32_t i = 0; i < t.table_z; ++i) {
            const int32_t x = t.table_xmerk[static_cast<size_t>(i)];
            DrawLine(x, t.table_y, x, bottom, t.pen_width);
        }
        t.tx_merk = t.table_x;
    }
    offy = Sat(int64_t{offy} + t.table_ys);
    t.table_ys = 0;
    t.table_z = 0;
    pre_xMax = std::max(pre_xMax, t.table_x);
}

}  // namespace

void ResetTables() {
    tab_level = 0;
    tab_depth = 0;
    for (auto& t : tab) t = s_tab{};
}

void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width) {
    if (hdc == nullptr) return;
    const int64_t top = int64_t{yPos} + RandOben;
    const int64_t bottom = int64_t{yPos} + cyHtml;
    int64_t a = std::min(y1, y2), b = std::max(y1, y2);
    if (b < top || a > bottom) return;
    a = std::max(a, top);
    b = std::min(b, bottom);
    const platform::gfx::Pen old = hdc->SelectPen(platform::gfx::Pen::Solid(0, std::max(width, 1)));
    hdc->MoveTo(Sat(int64_t{x1} - xPos), Sat(a - yPos));
    hdc->LineTo(Sat(int64_t{x2} - xPos), Sat(b - yPos));
    hdc->SelectPen(old);
}

void Befehl_Table() {
    ++tab_depth;
    tab_level = std::min(tab_depth, kTableLevels - 1);
    s_tab& t = tb();
    RAND_X = 7;
    RAND_Y_OBEN = RAND_Y_UNTEN = 4;
    if (const char* v = suche("CELLSPACING", m)) {
        const int32_t n = std::clamp(AtoI(v), -100000, 100000);
        RAND_X = n;
        RAND_Y_OBEN = RAND_Y_UNTEN = n + 2;
    }
    RAND_X *= Scale();
    RAND_Y_OBEN *= Scale();
    RAND_Y_UNTEN *= Scale();
    t.border = 0;
    // A BORDER whose value doesn't start with a digit counts as 1; BORDER=0 turns the rules off.
    if (const char* v = suche("BORDER", m)) t.border = IsDigit(v[0]) ? std::clamp(AtoI(v), 0, 1000) : 1;
    t.pen_width = t.border * Scale();
    t.table_z = 0;
    t.table_ys = 0;
    t.min_x1 = min_x;
    t.xUmbruch1 = xUmbruch;
    cr15();
    // A cell before the first TR starts at the table's left edge.
    t.table_x = min_x;
    t.table_y = offy;
    t.tx_merk = min_x;
}

void Befehl_Tr() {
    cr1();
    FinishRow();
    s_tab& t = tb();
    min_x = t.table_x = t.min_x1;
    t.table_y = offy;
}

void Befehl_Td() {
    cr1();
    s_tab& t = tb();
    int64_t w = 0;
    if (const char* v = suche("WIDTH", m)) {
        const char* q = v;
        while (*q == ' ') ++q;
        if (*q == '-' || *q == '+') ++q;
        while (IsDigit(*q)) ++q;
        const int64_t n = std::clamp(AtoI(v), -1000000, 1000000);
        if (*q == '%')
            w = n * (int64_t{cxHtml} - t.min_x1 - 18) / 100;
        else
            w = n * Scale();
    } else {
        w = print_mode != 0 ? print_mode : 1;
    }
    // 56 leaves widths as they are; 28 turns 400 into 200.
    if (tabellen_faktor != 56) w = w * tabellen_faktor / 56;
    // One entry stays free for the right edge that FinishRow adds: cells starting at 0, 100 and
    // 200, the last ending at 300, give four upright rules.
    if (t.table_z < kTableRulePositions - 1) t.table_xmerk[static_cast<size_t>(t.table_z++)] = t.table_x;
    // With table_x 0, w 400 and RAND_X 7 the text runs from 7 to 393 and the next cell starts at
    // 400.
    min_x = offx = Sat(int64_t{t.table_x} + RAND_X);
    xUmbruch = Sat(int64_t{t.table_x} + w - RAND_X);
    t.table_x = Sat(int64_t{t.table_x} + w);
    // Measures the previous cell, which has to happen before offy returns to the top of the row.
    t.table_ys = std::max(t.table_ys, Sat(int64_t{offy} - t.table_y));
    offy = Sat(int64_t{t.table_y} + RAND_Y_OBEN);
    cr_flag = 3;
}

void Befehl_EndTable() {
    if (tab_depth <= 0) return;  // no table open: nothing to end
    OutputBufferLeeren();
    cr1();
    FinishRow();
    s_tab& t = tb();
    if (t.border) DrawLine(t.min_x1, offy, t.tx_merk, offy, t.pen_width);
    min_x = t.min_x1;
    xUmbruch = t.xUmbruch1;
    cr15();
    --tab_depth;
    tab_level = std::min(tab_depth, kTableLevels - 1);
}

}  // namespace html
