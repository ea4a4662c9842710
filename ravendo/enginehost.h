#pragma once
// What the mask-script engine needs of ravendo: message boxes, the special
// commands, the client size, the engine width, the folders, the engine
// settings of "vexo6.ini" and the sound and video device.
#include <memory>

#include "VEXO6/engine.h"
#include "VEXO6/media.h"

namespace ravendo {

class TRavendoEngineHost : public vexo6::EngineHost {
public:
    void MessageBox(const std::string& text, const std::string& caption) override;
    void Sonderbefehl(const std::string& name, const std::vector<std::string>& args) override;
    int ClientWidth() override;
    int ClientHeight() override;
    int MaskWidth() override;
    std::string CdFolder() override;
    std::string ProgramFolder() override;
    std::string EditionIniName() override { return "ravendo.ini"; }
    std::string EngineSetting(const std::string& section, const std::string& key, const std::string& def) override;
    bool ReferenceBrowser() override { return true; }
    // ".lbm" pictures through the LBM loader (8-bit pictures).
    int DecodePicture(const platform::os::NativePath& path, int maxWidth, int maxRows, vexo6::PcxPicture* out) override;
    // The engine's media device on QtMultimedia, made at the first use
    // (none without Qt's multimedia or without an application).
    vexo6::MediaDevice* Media() override;
    void ReleaseMedia() { media_.reset(); }
    void SetMediaForTest(std::unique_ptr<vexo6::MediaDevice> device) { media_ = std::move(device); }

private:
    std::unique_ptr<vexo6::MediaDevice> media_;
};

// A ".wav" link of a text page: the sound is played to its end (at most its
// playing time and a little slack) before anything else happens; false when
// there is no device or the file does not open.
bool WelleAbspielen(const platform::os::NativePath& file);
// A ".mpg" link of a text page: the film is opened in the engine window
// through its video device, at its top left corner, and played (as masks
// play theirs); false when there is no engine window or device, or the file
// does not open there.
bool FilmAbspielen(const platform::os::NativePath& file);

// Converts the LBM loader's bottom-up block of the last decode into the
// engine's picture record (top-down rows, at most maxWidth x maxRows).
void LbmAlsBild(const uint8_t* bits, int maxWidth, int maxRows, vexo6::PcxPicture* out);

TRavendoEngineHost& EngineHost();

}  // namespace ravendo
