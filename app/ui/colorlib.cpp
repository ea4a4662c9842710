/*
 * Answers colour queries from the application's palette unless an override is stored for that
 * index. The lightening functions read through the same lookup, so an override shifts their
 * results too, while the level colours are fixed.
 */
#include "app/ui/colorlib.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>
#include <map>

namespace app {

using namespace platform::widgets;

namespace {

std::map<int, TColor>& Overrides() {
    // Built on the first call, so even a caller running during static initialisation finds it
    // ready.
    static std::map<int, TColor> overrides;
    return overrides;
}

}  // namespace

TColor GetSysColor(int index) {
    auto it = Overrides().find(index);
    if (it != Overrides().end()) return it->second;
    // Without an application object a default-constructed palette stands in.
    const QPalette p = qApp ? QApplication::palette() : QPalette();
    switch (index) {
        case COLOR_BTNFACE: return FromQColor(p.color(QPalette::Button));
        case COLOR_WINDOW: return FromQColor(p.color(QPalette::Base));
        case COLOR_GRAYTEXT: return FromQColor(p.color(QPalette::Disabled, QPalette::Text));
        // Unlisted indexes fall back to the window background.
        default: return FromQColor(p.color(QPalette::Window));
    }
}

void SetSysColor(int index, TColor color) {
    // clNone therefore can't itself be stored as an override.
    if (color == clNone) Overrides().erase(index);
    else Overrides()[index] = color;
}

TColor LightSysColor(int index, int amount) {
    const TColor c = GetSysColor(index);
    // With amount 40, a part of 200 gives 240 and 230 stops at 255; a negative amount darkens down
    // to 0.
    auto up = [amount](int part) { return std::clamp(part + amount, 0, 255); };
    return RGB(up(GetRValue(c)), up(GetGValue(c)), up(GetBValue(c)));
}

TColor LightBtnFace40() { return LightSysColor(COLOR_BTNFACE, 40); }

TColor LightBtnFace20() { return LightSysColor(COLOR_BTNFACE, 20); }

TColor LevelColor(char levelCode) {
    // Case matters: 'd' gets clWhite, not clSilver.
    switch (levelCode) {
        case 'D': return clSilver;
        case 'G':
        case 'A': return 0xBFFFFF;
        case 'B': return 0xC1E4FF;
        case 'T':
        case 'R': return 0xFFDBB7;
        case 'E': return 0xBFC6FF;
        case 'L': return 0xBFFFC8;
        default: return clWhite;
    }
}

}  // namespace app
