/*
 * Runs the name of an edition settings file through a table of name rules and gives back the
 * switches the matching rows set; the contents-window rectangle is then worked out from the shares
 * among them. Switches that no row touches keep their defaults from the header. InhaltGeometrie
 * reads just G, T and B and does not look at InhaltVomFenster, so whether the rectangle applies is
 * for the caller to decide.
 */
#include "viewer/edition.h"

#include "BROWSER/text.h"

namespace viewer {

namespace {

enum class Vergleich { Gleich, Anfang };

struct TEditionZeile {
    Vergleich vergleich;
    std::string_view name;
    void (*setzen)(TEditionSchalter&);
};

constexpr TEditionZeile kEditionen[] = {
    {Vergleich::Gleich, "gorv_cd.ini",
     [](TEditionSchalter& e) {
         e.InhaltVomFenster = true;
         e.G = 223, e.T = 0, e.B = 0;
     }},
    {Vergleich::Anfang, "qev",
     [](TEditionSchalter& e) {
         e.InhaltVomFenster = true;
         e.G = 232, e.T = 99, e.B = 72;
     }},
    {Vergleich::Anfang, "ny_cd",
     [](TEditionSchalter& e) {
         e.FeldBreite = 100;
         e.Ablauf = true;
         e.GridLaden = true;
         e.Mask1024 = true;
     }},
    {Vergleich::Anfang, "tasmork",
     [](TEditionSchalter& e) {
         e.FeldBreite = 100;
         e.Ablauf = true;
     }},
    {Vergleich::Gleich, "rk35_cd.ini", [](TEditionSchalter& e) { e.AdressenLesen = true; }},
};

}  // namespace

TEditionSchalter EditionSchalter(std::string_view iniName) {
    TEditionSchalter e;
    for (const TEditionZeile& z : kEditionen) {
        const bool passt = z.vergleich == Vergleich::Gleich ? browser::IEquals(iniName, z.name)
                                                            : browser::IStartsWith(iniName, z.name);
        if (passt) z.setzen(e);
    }
    return e;
}

TInhaltGeometrie InhaltGeometrie(const TEditionSchalter& e, int left, int top, int width, int height) {
    // The width is rounded up to a fixed stage width and capped at 1280. A client 1000 wide counts
    // as 1024, so G = 232, T = 99, B = 72 give a width of 232, an upper edge of top + 99 and a
    // height of height - 171.
    const int s = width <= 640 ? 640 : width <= 800 ? 800 : width <= 1024 ? 1024 : width <= 1152 ? 1152 : 1280;
    TInhaltGeometrie g;
    g.xoInhalt = left;
    g.yoInhalt = s * e.T / 1024 + top;
    g.xInhalt = s * e.G / 1024;
    g.yInhalt = height - s * (e.T + e.B) / 1024;
    return g;
}

}  // namespace viewer
