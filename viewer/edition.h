#pragma once
// What the content editions switch on when the inner main window starts,
// found by the name of the edition settings file (compared without regard to
// case), and the contents-window geometry two of them take from the inner
// window.
#include <cstddef>
#include <string_view>

namespace viewer {

struct TEditionSchalter {
    // The contents window's place comes from the inner window (g, t, b in
    // 1024ths of the stage width), not from [Fenstergroesse].
    bool InhaltVomFenster = false;
    int G = 0, T = 0, B = 0;
    // Characters each field value of the form store holds.
    size_t FeldBreite = 1000;
    // A new workflow is started at once, and closing offers to save it.
    bool Ablauf = false;
    // The grid library of the staff lists is loaded at the start.
    bool GridLaden = false;
    // Masks not found are also looked for in "mask1024".
    bool Mask1024 = false;
    // The address lists are read at the start.
    bool AdressenLesen = false;
};

TEditionSchalter EditionSchalter(std::string_view iniName);

struct TInhaltGeometrie {
    int xInhalt = 0, yInhalt = 0, xoInhalt = 0, yoInhalt = 0;
    friend bool operator==(const TInhaltGeometrie&, const TInhaltGeometrie&) = default;
};

// The contents window beside the stage: left and top are the inner window's
// client origin on the screen, width and height its client size.
TInhaltGeometrie InhaltGeometrie(const TEditionSchalter& e, int left, int top, int width, int height);

}  // namespace viewer
