#pragma once
// A scratch installation for the settings files: a program folder "prog"
// (VENDARO2.SET) and a local settings folder "config/Vendaro2"
// (VENDARO2.INI), the system folders pointed at them and a scripted prompt.
// Everything is put back afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/core/einstellungen.h"
#include "app/core/tambelib.h"
#include "platform/os/tests/scratchdir.h"
#include "platform/win/prompt.h"

namespace app::testing {

inline std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteRaw(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class SettingsFolders : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir((dir / "prog").c_str(), 0755);
        mkdir((dir / "config").c_str(), 0755);
        mkdir((dir / "config/Vendaro2").c_str(), 0755);
        TSystemFolders f;
        f.programFile = dir / "prog/Vendaro2";
        f.localset = dir / "config";
        f.temp = dir / "tmp";
        f.win = dir / "windows";
        f.winsys = dir / "windows/system32";
        previous = SetSystemFolders(f);
        previousPrompt = platform::win::SetPrompt(&prompt);
        SetWritable = IniWritable = true;
        setFile = dir / "prog/VENDARO2.SET";
        iniFile = dir / "config/Vendaro2/VENDARO2.INI";
    }
    void TearDown() override {
        SetSystemFolders(previous);
        platform::win::SetPrompt(previousPrompt);
        SetWritable = IniWritable = true;
    }
    std::string Prog() const { return dir.Path() + "/prog"; }

    testing_support::ScratchDir dir;
    TSystemFolders previous;
    platform::win::TScriptedPrompt prompt;
    platform::win::IPrompt* previousPrompt = nullptr;
    std::string setFile, iniFile;
};

}  // namespace app::testing
