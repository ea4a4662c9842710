#include "viewer/enginehost.h"

#include "BROWSER/browserhost.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/sonderbefehle.h"
#include "VEXO6/qtmedia/qtmedia.h"
#include "platform/win/shell.h"
#include "viewer/mainframe.h"
#include "platform/win/host.h"
#include "viewer/mainwnd.h"

namespace viewer {

TViewerEngineHost& EngineHost() {
    static TViewerEngineHost host;
    return host;
}

void TViewerEngineHost::MessageBox(const std::string& text, const std::string& caption) {
    browser::Host().Meldung(text, caption);
}
void TViewerEngineHost::Sonderbefehl(const std::string& name, const std::vector<std::string>& args) {
    browser::sonderbefehle(name, args);
}
int TViewerEngineHost::ClientWidth() { return MainWnd().ClientWidth; }
int TViewerEngineHost::ClientHeight() { return MainWnd().ClientHeight; }
int TViewerEngineHost::XViewer() { return MainWnd().SplitPosition; }
int TViewerEngineHost::MaskWidth() { return MainWnd().Settings.Stage.MaskWidth; }
std::string TViewerEngineHost::CdFolder() { return browser::Folders().DataFolder; }
std::string TViewerEngineHost::UpdateFolder() { return browser::Folders().UpdateFolder; }
std::string TViewerEngineHost::ProgramFolder() { return browser::Folders().ProgramFolder; }
std::string TViewerEngineHost::EditionIniName() { return MainWnd().Settings.IniName; }
std::string TViewerEngineHost::EngineSetting(const std::string& section, const std::string& key,
                                             const std::string& def) {
    return MainWnd().Files ? MainWnd().Files->Read(kProgramIni, section, key, def, 255) : def;
}
void TViewerEngineHost::HistoryBack() { browser::Cmd_Hyperlink("goback"); }
bool TViewerEngineHost::StartProgram(const platform::os::NativePath& program, const std::vector<std::string>& args) {
    return browser::Host().StarteProgramm(program, args);
}

vexo6::MediaDevice* TViewerEngineHost::Media() {
    if (!media_) media_ = std::make_unique<vexo6::QtMediaDevice>(TheFrame() ? TheFrame()->Inner() : nullptr);
    return media_.get();
}

}  // namespace viewer
