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
};

TRavendoEngineHost& EngineHost();

}  // namespace ravendo
