#pragma once
// The real program under a virtual display, with its own home and runtime
// folders: the program copied into a scratch folder with its help, its
// settings file naming a data folder, a script run under xvfb-run whose
// output lines reach the test as they come, and the handle it registered.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/core/globlib.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/rtl/registry.h"
#include "platform/win/publishedwindow.h"

namespace programtest {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
public:
    void SetUp() override {
        if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "xvfb-run and xdotool are needed";
        root = dir.Path();
        fs::create_directories(root + "/prog");
        fs::create_directories(root + "/home");
        fs::create_directories(root + "/run");
        ::chmod((root + "/run").c_str(), 0700);
        const fs::path built(VENDARO2_PROGRAM);
        fs::copy_file(built, root + "/prog/vendaro2");
        fs::permissions(root + "/prog/vendaro2", fs::perms::owner_all);
        fs::copy(built.parent_path() / "help", root + "/prog/help", fs::copy_options::recursive);
    }
    // The settings file of the program folder naming the data folder
    // (a system path: CP1252).
    void WriteSettings(const std::string& dataSystemPath) {
        std::ofstream set(root + "/prog/VENDARO2.SET", std::ios::binary);
        set << "[SYSTEM]\r\nDBDATAPATH=" << dataSystemPath << "\\\r\nSYSDATAPATH=" << dataSystemPath << "\\\r\n";
    }
    // Runs the script under a virtual display; its output line by line to
    // the handler, which may act on it. The bound is for a script that hangs:
    // on a loaded machine a long script runs several times its usual 30 s, and
    // the display must not go away under its last steps.
    int RunScript(const std::string& script, const std::function<void(const std::string&)>& line) {
        {
            std::ofstream out(root + "/script.sh");
            out << script;
        }
        const std::string command = "cd '" + root + "' && HOME='" + root + "/home' XDG_RUNTIME_DIR='" + root +
                                    "/run' QT_QPA_PLATFORM=xcb env -u XDG_CONFIG_HOME -u XDG_DATA_HOME timeout 400 '" SUITE_XVFB_EXEC "' -s '-screen 0 1024x768x24' bash '" +
                                    root + "/script.sh' '" + root + "/prog/vendaro2' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return -1;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            std::string text(buffer);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            output += text + "\n";
            line(text);
        }
        return ::pclose(pipe);
    }
    int32_t RegisteredHandle() {
        platform::rtl::SetRegistryFile(platform::rtl::TRootKey::HKEY_CURRENT_USER,
                                       root + "/home/.config/vendaro/HKCU.reg");
        const int32_t handle =
            platform::rtl::TRegistryIniFile(app::MakerKey).ReadInteger(app::ProgramSection, "Handle", 0);
        platform::rtl::SetRegistryFile(platform::rtl::TRootKey::HKEY_CURRENT_USER, "");
        return handle;
    }

    korund::testutil::ScratchDir dir;
    std::string root;
    std::string output;
};

// Waits until a visible window has the name (regex), up to 60 s.
const char* const WaitForWindow = R"(wait_for() { for i in $(seq 120); do
  if xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; then return 0; fi; sleep 0.5; done; return 1; }
)";

}  // namespace programtest
