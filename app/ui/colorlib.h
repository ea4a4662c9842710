#pragma once
// Colours the windows share: system colours lightened for panels, and the
// colours of the tree levels.
#include "platform/widgets/qtext.h"

namespace app {

using platform::widgets::TColor;

inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_GRAYTEXT = 17;

// A system colour by its index (the desktop's palette); SetSysColor puts a
// value in its place (tests), clNone removes that again.
TColor GetSysColor(int index);
void SetSysColor(int index, TColor color);

// Each of red, green and blue raised by the amount, at most 255.
TColor LightSysColor(int index, int amount);
TColor LightBtnFace40();
TColor LightBtnFace20();

// The colour of a tree level by its code (field TT): D clSilver, G and A
// $BFFFFF, B $C1E4FF, T and R $FFDBB7, E $BFC6FF, L $BFFFC8; clWhite for
// any other code.
TColor LevelColor(char levelCode);

}  // namespace app
