/*
 * Answers the script engine's requests by passing them on: sizes and settings come from the main
 * window, paths from the folder table, history changes go to the browser core's dispatch state.
 * The host itself holds nothing but the media device. Settings and script variables go through
 * MainWnd().Files, which may be null; the methods using it then fall back or do nothing.
 */
#include "viewer/enginehost.h"

#include "BROWSER/browserhost.h"
#include "BROWSER/dienste.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/sonderbefehle.h"
#include "BROWSER/text.h"
#include "VEXO6/qtmedia/qtmedia.h"
#include "platform/win/shell.h"
#include "viewer/mainframe.h"
#include "platform/win/host.h"
#include "platform/win/prompt.h"
#include "viewer/mainwnd.h"

namespace viewer {

// One host for the whole program, made at the first call. As a static it outlives main, which is
// why the media device has its own release call.
TViewerEngineHost& EngineHost() {
    static TViewerEngineHost host;
    return host;
}

// Script errors: an error box in front, owned by the engine window.
void TViewerEngineHost::MessageBox(const std::string& text, const std::string& caption) {
    namespace w = platform::win;
    w::MessageBox(MainWnd().Engine, text.c_str(), caption.c_str(), w::MB_OK | w::MB_ICONERROR | w::MB_SETFOREGROUND);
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
void TViewerEngineHost::HistorySetText(const std::string& text) {
    browser::TDispatchState& d = browser::Dispatch();
    // Renames the entry the history stands on, so Index must be a valid slot; Count and Index stay
    // as they are.
    d.History[static_cast<size_t>(d.Index)].Name = browser::Bounded(text, browser::kMaxHistoryName);
}
// Only the history steps back: no page and no mask is shown.
void TViewerEngineHost::HistoryBack() {
    browser::TDispatchState& d = browser::Dispatch();
    if (d.Count > 0) --d.Count;
    // The history is a ring: stepping back from slot 0 lands on kHistorySize - 1. With Count going
    // from 2 to 1, a single entry is left and BackPossible turns false.
    d.Index = d.Index == 0 ? static_cast<int>(browser::kHistorySize) - 1 : d.Index - 1;
    d.BackPossible = d.Count > 1;
}
bool TViewerEngineHost::StartProgram(const platform::os::NativePath& program, const std::vector<std::string>& args) {
    return browser::Host().StarteProgramm(program, args);
}

vexo6::MediaDevice* TViewerEngineHost::Media() {
    // The parent window is settled when the device is made. If there is no frame yet, the device
    // gets no parent and keeps none until it is released and made again.
    if (!media_) media_ = std::make_unique<vexo6::QtMediaDevice>(TheFrame() ? TheFrame()->Inner() : nullptr);
    return media_.get();
}

void TViewerEngineHost::ReadVars(int first, int count, int32_t* vars) {
    // Without settings files the caller's array is left untouched, so its old values stay in
    // force.
    if (!MainWnd().Files) return;
    browser::SkriptVariablen().Lesen(*MainWnd().Files, MainWnd().Settings.IniName, first, count, vars);
}

void TViewerEngineHost::SaveVars(const int32_t* vars) {
    if (!MainWnd().Files) return;
    // The full array of kVars values is handed over without a range; it goes to the same object
    // that ReadVars reads through.
    browser::SkriptVariablen().Schreiben(*MainWnd().Files, MainWnd().Settings.IniName, vars, vexo6::kVars);
}

}  // namespace viewer
