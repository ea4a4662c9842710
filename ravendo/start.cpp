/*
 * Works out start-up values from plain arguments, without a window or shared state, so each rule
 * can be tried alone. The engine area chosen for the screen feeds the html rectangle, which in
 * turn feeds the window's placement and wrap position.
 */
#include "ravendo/start.h"

#include "BROWSER/text.h"

namespace ravendo {

std::string StartDokument(std::string_view argument) {
    std::string doc = argument.empty() ? std::string("m1") : std::string(argument.substr(0, kMaxStartDokument));
    const bool page = doc.find(".htm") != std::string::npos || doc.find(".HTM") != std::string::npos ||
                      doc.find(".Htm") != std::string::npos;
    if (!page) {
        const size_t slash = doc.rfind('\\');
        if (slash != std::string::npos) doc.erase(0, slash + 1);
    }
    return doc;
}

TFlaeche EngineFlaeche(std::string_view aufloesung, int screenWidth) {
    TFlaeche f;
    const bool automatisch = browser::IEquals(aufloesung, "auto");
    if ((automatisch || aufloesung.find("800") != std::string_view::npos) && screenWidth >= 800) f = {800, 600};
    // Comes second so that the larger area wins: "auto" on a 1280 wide screen first gets 800 x
    // 600, then 1024 x 768. A preset too large for the screen stays at 640 x 480.
    if ((automatisch || aufloesung.find("1024") != std::string_view::npos) && screenWidth >= 1024) f = {1024, 768};
    return f;
}

TRechteck HtmlRechteck(const TFlaeche& e) {
    // For 1024 x 768 this gives 813 x 703 at x = 211.
    if (e.Breite > 800) return {211, 0, e.Breite - 211, e.Hoehe - 65};
    if (e.Breite > 640) return {165, 0, e.Breite - 165, e.Hoehe - 72};
    return {132, 0, e.Breite - 132, e.Hoehe - 42};
}

THtmlPlatz HtmlPlatz(bool grafik, const TRechteck& r, int clientBreite, int clientHoehe) {
    THtmlPlatz p;
    p.Platz = grafik ? r : TRechteck{0, 0, clientBreite, clientHoehe};
    // A width of 813 wraps at 773; below 200 only 20 are taken off, to leave narrow windows more
    // text.
    p.Umbruch = p.Platz.Breite < 200 ? p.Platz.Breite - 20 : p.Platz.Breite - 40;
    return p;
}

std::string DatenordnerSuchen(std::string_view konfiguriert, std::string_view programmordner, const TDateiDa& da) {
    std::string folder = konfiguriert.empty() ? std::string(programmordner) + "daten" : std::string(konfiguriert);
    folder = browser::Bounded(folder, kMaxDatenordner);
    if (folder.empty()) return {};
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    if (da(folder + std::string(kMarkerDatei))) return folder;
    if (da(folder + "daten\\" + std::string(kMarkerDatei))) return folder + "daten\\";
    return {};
}

std::string vbg_name_abschneiden(std::string_view titel) {
    const size_t colon = titel.find(':');
    if (colon == std::string_view::npos) return std::string(titel);
    std::string out(titel.substr(0, colon));
    // "UVV 1: Allgemeines, Teil 2" becomes "UVV 1, Teil 2"; without a later comma only "UVV 1" is
    // left.
    const size_t comma = titel.find(',', colon + 1);
    if (comma != std::string_view::npos) out += titel.substr(comma);
    return out;
}

std::string FensterTitel(std::string_view seitenTitel) {
    if (seitenTitel.empty()) return std::string(kTitel);
    std::string t(seitenTitel.substr(0, 120));
    if (t.size() > 77) t = t.substr(0, 77) + "...";
    return t;
}

}  // namespace ravendo
