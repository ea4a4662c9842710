// The real program under a virtual display, with its own home and runtime
// folders: a start on the demo data (copied into a folder whose name holds
// an umlaut) publishes its handle, a second start ends at once, a close from
// another program ends it with the handle 0 and the INI file written; an
// empty data folder gives the error box, then the settings dialog alone,
// and the program ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/globlib.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/rtl/registry.h"
#include "platform/win/publishedwindow.h"
#include "programfixture.h"

namespace fs = std::filesystem;

using programtest::ProgramTest;
using programtest::WaitForWindow;

TEST_F(ProgramTest, DemoDataRunOneInstanceHandleAndClose) {
    // The demo data in a folder whose name holds an umlaut (UTF-8 on disk).
    const std::string data = root + "/Daten Pr\xC3\xBC" "fung";
    fs::copy(fs::path(VENDARO2_PROGRAM).parent_path() / "DATA", data, fs::copy_options::recursive);
    WriteSettings(root + "/Daten Pr\xFC" "fung");
    ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);

    int32_t running = 0;
    bool served = false;
    const std::string script = std::string(WaitForWindow) + R"SH(
"$1" & P=$!
wait_for '^Vendaro2$' && echo up || echo never-up
start=$(date +%s)
timeout 30 "$1"; echo "second=$? after $(( $(date +%s) - start ))"
sleep 4
# Keyboard browsing from the catalogue's first entry down to a measure.
xdotool mousemove 150 131 click 1; sleep 0.3
for k in Right Down Right Down Right Down Right Down; do xdotool key $k; sleep 0.2; done
sleep 0.5; import -window root browsed.png
echo "measure-colour=$(convert browsed.png -alpha off -fill black +opaque '#C8FFBF' -fill white -opaque '#C8FFBF' -colorspace gray -format '%[fx:round(mean*w*h)]' info:)"
wait_for '^Vendaro2$' && echo still-up

read -t 60 go < closed.fifo
wait $P; echo "first=$?"
)SH";
    ::mkfifo((root + "/closed.fifo").c_str(), 0600);
    const int rc = RunScript(script, [&](const std::string& line) {
        if (line == "up") {
            running = RegisteredHandle();
            served = app::HandleIsServed(running);
        }
        if (line.rfind("second=", 0) == 0) {
            // The second start ended before it published anything.
            EXPECT_EQ(RegisteredHandle(), running);
        }
        if (line == "still-up") {
            // Another program of the desktop closes the window.
            bool ok = false;
            platform::win::SendRemoteMessage(static_cast<platform::win::TRemoteHandle>(running),
                                             platform::win::WM_CLOSE, 0, 0, &ok, 10000);
            EXPECT_TRUE(ok);
            std::ofstream(root + "/closed.fifo") << "go\n";
        }
    });
    EXPECT_EQ(rc, 0) << output;
    EXPECT_NE(output.find("up\n"), std::string::npos) << output;
    EXPECT_NE(running, 0) << output;
    EXPECT_TRUE(served);
    // The second start ended at once, without a window of its own.
    EXPECT_NE(output.find("second=0 after "), std::string::npos) << output;
    const size_t after = output.find("second=0 after ");
    if (after != std::string::npos) {
        EXPECT_LE(std::stoi(output.substr(after + 15)), 10) << output;
    }
    EXPECT_NE(output.find("first=0"), std::string::npos) << output;
    // The measure's colour lights its caption, its value label and the memo
    // panel's frame; on the start it lit only the caption (49 x 17 pixels).
    const size_t colour = output.find("measure-colour=");
    ASSERT_NE(colour, std::string::npos) << output;
    EXPECT_GT(std::stoi(output.substr(colour + 15)), 49 * 17 + 300 * 17) << output;
    EXPECT_EQ(RegisteredHandle(), 0);
    std::ifstream ini(root + "/home/.config/Vendaro2/VENDARO2.INI");
    const std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(text.find("WIDTH="), std::string::npos) << text;
    // The global settings file is written back with its paths compressed.
    std::ifstream set(root + "/prog/VENDARO2.SET");
    const std::string setText((std::istreambuf_iterator<char>(set)), {});
    EXPECT_NE(setText.find("DBDATAPATH="), std::string::npos);
}

TEST_F(ProgramTest, AnEmptyDataFolderGivesTheErrorThenTheSettingsAloneAndEnds) {
    fs::create_directories(root + "/leer");
    WriteSettings(root + "/leer");
    const std::string script = std::string(WaitForWindow) + R"SH(
"$1" & P=$!
wait_for '^Fehler$' && echo error-box
xdotool key Return
wait_for 'Einstellungen' && echo settings
xdotool search --onlyvisible --name '^Vendaro2$' >/dev/null 2>&1 && echo main-window
xdotool key Escape
for i in $(seq 40); do kill -0 $P 2>/dev/null || break; sleep 0.5; done
kill -0 $P 2>/dev/null && { echo still-running; kill $P; }
wait $P; echo "rc=$?"
)SH";
    RunScript(script, [](const std::string&) {});
    EXPECT_NE(output.find("error-box"), std::string::npos) << output;
    EXPECT_NE(output.find("settings"), std::string::npos) << output;
    EXPECT_EQ(output.find("main-window"), std::string::npos) << output;
    EXPECT_EQ(output.find("still-running"), std::string::npos) << output;
    EXPECT_NE(output.find("rc=0"), std::string::npos) << output;
    EXPECT_EQ(RegisteredHandle(), 0);
}
