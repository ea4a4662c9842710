#pragma once
// Tables with fixed column widths and optional rules.
#include <array>
#include <cstdint>

#include "HTML/state.h"

namespace html {

inline constexpr int kTableLevels = 5;
inline constexpr int kTableRulePositions = 16;

struct s_tab {
    int32_t table_x = 0;    // right edge of the last cell (x where the next cell starts)
    int32_t table_y = 0;    // top of the current row
    int32_t table_ys = 0;   // height of the current row so far
    std::array<int32_t, kTableRulePositions> table_xmerk{};  // cells' left edges, then the right edge
    int32_t table_z = 0;    // entries in table_xmerk
    int32_t min_x1 = 0;     // line start and wrap position outside the table
    int32_t xUmbruch1 = 0;
    int32_t tx_merk = 0;    // right edge of the last finished row
    int32_t border = 0;     // rule width, 0 = no rules
    int32_t pen_width = 0;  // width of the rule pen (border times print_mode)
};
extern std::array<s_tab, kTableLevels> tab;
// Index of the current level in tab (0 = outside any table).
extern int32_t tab_level;
// Nesting depth of open tables (may exceed the levels; deeper tables share
// the last level).
extern int32_t tab_depth;
inline s_tab& tb() { return tab[static_cast<size_t>(tab_level)]; }

// Cell padding.
extern int32_t RAND_X, RAND_Y_OBEN, RAND_Y_UNTEN;

void Befehl_Table();
void Befehl_EndTable();
void Befehl_Tr();
void Befehl_Td();   // TD and TH

// Back to the outermost level (start of a pass).
void ResetTables();

// Draws a rule from document (x1, y1) to (x2, y2) with the given pen width,
// clipped to the drawn band and shifted by the scroll position.
void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width);

}  // namespace html
