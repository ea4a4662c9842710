#pragma once
// The real program in a scratch installation for whole-program tests: the
// program folder (with an umlaut in its path) holding the program, its help
// and the demo data, its own home and runtime folders, and a run of a shell
// script under a virtual display.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/storage/tests/storage_test_util.h"

namespace programtest {

// Waits until a visible window has the name (regex), up to 60 s; waits until
// no visible window has it, up to 10 s.
inline const char* const WindowWaits = R"(wait_for() { for i in $(seq 120); do
  if xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; then return 0; fi; sleep 0.5; done; return 1; }
gone() { for i in $(seq 40); do
  xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0; sleep 0.25; done; return 1; }
)";

class TInstallation {
public:
    TInstallation() : root(dir.Path()), prog(dir.Path() + "/B\xC3\xBCro \xC3\x96lbau/vendaro2") {
        namespace fs = std::filesystem;
        fs::create_directories(prog);
        fs::create_directories(root + "/home");
        fs::create_directories(root + "/run");
        ::chmod((root + "/run").c_str(), 0700);
        const fs::path built(VENDARO2_PROGRAM);
        fs::copy_file(built, prog + "/vendaro2");
        fs::permissions(prog + "/vendaro2", fs::perms::owner_all);
        fs::copy(built.parent_path() / "help", prog + "/help", fs::copy_options::recursive);
        fs::copy(built.parent_path() / "DATA", prog + "/DATA", fs::copy_options::recursive);
    }
    // Runs the script (its first argument the program, then the arguments)
    // under a virtual display with the installation's home and runtime
    // folders and the extra environment ("NAME='value' ..."); returns what it wrote.
    std::string Run(const std::string& script, const std::string& arguments, const std::string& environment = {}) {
        std::ofstream(root + "/script.sh") << WindowWaits << script;
        const std::string command = "cd '" + root + "' && HOME='" + root + "/home' XDG_RUNTIME_DIR='" + root +
                                    "/run' QT_QPA_PLATFORM=xcb " + environment +
                                    " env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u VENDARO_USER_REGISTRY timeout 200 "
                                    "'" SUITE_XVFB_EXEC "' -s '-screen 0 1024x768x24' bash '" +
                                    root + "/script.sh' '" + prog + "/vendaro2' " + arguments + " 2>&1";
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return "not started";
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
        return output;
    }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(root + "/" + name);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    korund::testutil::ScratchDir dir;
    std::string root;
    std::string prog;
};

}  // namespace programtest
