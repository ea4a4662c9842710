#pragma once
// The start-up rules of ravendo that need no window: the start document of
// the command line, the engine area of the resolution preset, the html
// window's rectangle beside the mask graphic and its placement, the search
// for the data folder, and the window titles of a text page.
#include <functional>
#include <string>
#include <string_view>

namespace ravendo {

inline constexpr std::string_view kTitel = "Arvelo 2001/2002";
inline constexpr std::string_view kIniName = "ravendo.ini";
inline constexpr std::string_view kV6IniName = "vexo6.ini";
inline constexpr std::string_view kMarkerDatei = "RVD-3";
inline constexpr size_t kMaxStartDokument = 40;
inline constexpr size_t kMaxDatenordner = 259;

// The start document: the first argument (default "m1"), at most 40
// characters; unless it names an html page (".htm", ".HTM" or ".Htm") the
// folders up to its last backslash are dropped.
std::string StartDokument(std::string_view argument);

struct TFlaeche {
    int Breite = 640;
    int Hoehe = 480;
    friend bool operator==(const TFlaeche&, const TFlaeche&) = default;
};
// The engine area for the preset ("auto", "640", "800", "1024") on a screen
// of the given width.
TFlaeche EngineFlaeche(std::string_view aufloesung, int screenWidth);

struct TRechteck {
    int x = 0, y = 0, Breite = 0, Hoehe = 0;
    friend bool operator==(const TRechteck&, const TRechteck&) = default;
};
// The html window's rectangle beside the mask graphic of an engine area.
TRechteck HtmlRechteck(const TFlaeche& engine);

// Where the html window goes (`NewSize`): the rectangle with the graphic
// shown, else the whole client area; and its wrap position.
struct THtmlPlatz {
    TRechteck Platz;
    int Umbruch = 0;
    int RandLinks = 10;
};
THtmlPlatz HtmlPlatz(bool grafik, const TRechteck& rechteck, int clientBreite, int clientHoehe);

// The data folder search: the folder (empty: program folder + "daten"),
// ending in a backslash, is taken when the marker file opens in it, or in
// its subfolder "daten\" (which then is the data folder). Empty when
// neither holds.
using TDateiDa = std::function<bool(const std::string& path)>;
std::string DatenordnerSuchen(std::string_view konfiguriert, std::string_view programmordner, const TDateiDa& da);

// `vbg_name_abschneiden`: the title up to its first ":", then from the next
// "," on (the text between the two is dropped).
std::string vbg_name_abschneiden(std::string_view titel);
// The window title of a text page: cut to 120 characters, and beyond 77
// characters to 77 followed by "..."; the start title for a page without one.
std::string FensterTitel(std::string_view seitenTitel);

// The size sets of the html window, and the preset items of the resolution menu.
struct TAufloesungsBefehl {
    int Id;
    std::string_view Wert;
};
inline constexpr TAufloesungsBefehl kAufloesungsBefehle[] = {
    {146, "640"}, {147, "800"}, {149, "1024"}, {148, "auto"}};

}  // namespace ravendo
