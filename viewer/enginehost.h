#pragma once
// What the mask-script engine needs of vexo8: message boxes, the special
// commands of the browser core, the inner window's size, the folders and
// settings, program starts.
#include <memory>

#include "VEXO6/engine.h"

namespace viewer {

class TViewerEngineHost : public vexo6::EngineHost {
public:
    void MessageBox(const std::string& text, const std::string& caption) override;
    void Sonderbefehl(const std::string& name, const std::vector<std::string>& args) override;
    int ClientWidth() override;
    int ClientHeight() override;
    int XViewer() override;
    int MaskWidth() override;
    std::string CdFolder() override;
    std::string UpdateFolder() override;
    std::string ProgramFolder() override;
    std::string EditionIniName() override;
    std::string EngineSetting(const std::string& section, const std::string& key, const std::string& def) override;
    void HistorySetText(const std::string& text) override;
    void HistoryBack() override;
    bool StartProgram(const platform::os::NativePath& program, const std::vector<std::string>& args) override;
    // READVARS and the saving of the range read, in [Var] of the edition settings.
    void ReadVars(int first, int count, int32_t* vars) override;
    void SaveVars(const int32_t* vars) override;
    // Sound and video over QtMultimedia, made on first use (videos shown
    // over the inner window).
    vexo6::MediaDevice* Media() override;
    // Gives the device back while the application still exists.
    void ReleaseMedia() { media_.reset(); }

private:
    std::unique_ptr<vexo6::MediaDevice> media_;
};

TViewerEngineHost& EngineHost();

}  // namespace viewer
