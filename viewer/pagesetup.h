#pragma once
// The web view's page-setup values that printing changes for itself: the
// footer text and whether backgrounds print. Before the view prints they are
// saved and set to an empty footer and backgrounds on; the next navigation
// of the view, or its end, writes the user's values back.
#include <string>
#include <string_view>

#include "viewer/settings.h"

namespace viewer {

// Each value holds at most this many bytes (longer ones are cut).
inline constexpr size_t kPageSetupWertMax = 255;

struct TPageSetupWerte {
    std::string Footer;
    std::string PrintBackground;   // "yes" or "no"
    friend bool operator==(const TPageSetupWerte&, const TPageSetupWerte&) = default;
};

// Where the per-user values live.
class IPageSetupSpeicher {
public:
    virtual ~IPageSetupSpeicher() = default;
    virtual TPageSetupWerte Lesen() = 0;
    virtual void Schreiben(const TPageSetupWerte& werte) = 0;
};

// The values in the per-user settings file "pagesetup.ini": "footer" of
// section [PageSetup], "Print_Background" of section [Main].
class TPageSetupDatei : public IPageSetupSpeicher {
public:
    explicit TPageSetupDatei(ISettingsFiles& files) : files_(files) {}
    TPageSetupWerte Lesen() override;
    void Schreiben(const TPageSetupWerte& werte) override;

private:
    ISettingsFiles& files_;
};

class TPageSetupSicherung {
public:
    // Before printing: saves the values unless they are marked changed
    // already, then sets an empty footer and background printing on and
    // marks them changed.
    void FuerDruckSetzen(IPageSetupSpeicher& speicher);
    // Writes the saved values back when they are marked changed and clears
    // the mark; otherwise nothing.
    void Zurueck(IPageSetupSpeicher& speicher);
    bool Geaendert() const { return geaendert_; }
    const TPageSetupWerte& Gesichert() const { return gesichert_; }

private:
    TPageSetupWerte gesichert_;
    bool geaendert_ = false;
};

}  // namespace viewer
