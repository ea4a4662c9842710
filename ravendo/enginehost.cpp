#include "ravendo/enginehost.h"

#include "BROWSER/folders.h"
#include "platform/win/prompt.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace ravendo {

TRavendoEngineHost& EngineHost() {
    static TRavendoEngineHost h;
    return h;
}

void TRavendoEngineHost::MessageBox(const std::string& text, const std::string& caption) {
    w::MessageBox(R().hwndV6W, text.c_str(), caption.c_str(), w::MB_OK | w::MB_ICONERROR | w::MB_SETFOREGROUND);
}

void TRavendoEngineHost::Sonderbefehl(const std::string& name, const std::vector<std::string>& args) {
    sonderbefehle(name, args);
}

int TRavendoEngineHost::ClientWidth() { return R().xClient; }
int TRavendoEngineHost::ClientHeight() { return R().yClient; }
int TRavendoEngineHost::MaskWidth() { return R().engine.Breite; }
std::string TRavendoEngineHost::CdFolder() { return browser::Folders().DataFolder; }
std::string TRavendoEngineHost::ProgramFolder() { return browser::Folders().ProgramFolder; }

std::string TRavendoEngineHost::EngineSetting(const std::string& section, const std::string& key,
                                              const std::string& def) {
    if (!R().ini) return def;
    return R().ini->Read(kV6IniName, section, key, def, 255);
}

}  // namespace ravendo
