#pragma once
// What the mask-script engine needs of ravendo: message boxes, the special
// commands, the client size, the engine width, the folders and the engine
// settings of "vexo6.ini".
#include "VEXO6/engine.h"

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
};

// Converts the LBM loader's bottom-up block of the last decode into the
// engine's picture record (top-down rows, at most maxWidth x maxRows).
void LbmAlsBild(const uint8_t* bits, int maxWidth, int maxRows, vexo6::PcxPicture* out);

TRavendoEngineHost& EngineHost();

}  // namespace ravendo
