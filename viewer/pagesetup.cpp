/*
 * Swaps two page-setup values for print settings and back, cutting each to kPageSetupWertMax
 * bytes. FuerDruckSetzen and Zurueck form a pair around printing, and geaendert_ tells whether a
 * backup is waiting to be written back.
 */
#include "viewer/pagesetup.h"

#include <algorithm>

namespace viewer {

namespace {
constexpr std::string_view kDatei = "pagesetup.ini";
}

TPageSetupWerte TPageSetupDatei::Lesen() {
    return {files_.Read(kDatei, "PageSetup", "footer", "", kPageSetupWertMax),
            files_.Read(kDatei, "Main", "Print_Background", "no", kPageSetupWertMax)};
}

void TPageSetupDatei::Schreiben(const TPageSetupWerte& werte) {
    files_.Write(kDatei, "PageSetup", "footer", werte.Footer.substr(0, kPageSetupWertMax));
    files_.Write(kDatei, "Main", "Print_Background", werte.PrintBackground.substr(0, kPageSetupWertMax));
}

void TPageSetupSicherung::FuerDruckSetzen(IPageSetupSpeicher& speicher) {
    // On a second print before Zurueck the store already holds the print values; saving again
    // would overwrite the user's own.
    if (!geaendert_) {
        gesichert_ = speicher.Lesen();
        gesichert_.Footer.resize(std::min(gesichert_.Footer.size(), kPageSetupWertMax));
        gesichert_.PrintBackground.resize(std::min(gesichert_.PrintBackground.size(), kPageSetupWertMax));
    }
    speicher.Schreiben({"", "yes"});
    geaendert_ = true;
}

void TPageSetupSicherung::Zurueck(IPageSetupSpeicher& speicher) {
    if (!geaendert_) return;
    speicher.Schreiben(gesichert_);
    geaendert_ = false;
}

}  // namespace viewer
