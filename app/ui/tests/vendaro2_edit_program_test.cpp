// The real program under a virtual display on the demo data (in a folder
// whose name holds umlauts), driven by xdotool: the full-text search
// "Gerüst" on all pages and on the active page with the jump to a hit; and
// the user's own entries: a new database (group 51), new entries on every
// level with a regulation and a rule set, a change, a copy pasted beside
// it, the delete of a branch and a maker entry saved as a copy, each read
// back from the table files while the program runs, then after a restart.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include "programfixture.h"
#include "tablerows.h"

using programtest::ProgramTest;
using programtest::WaitForWindow;
namespace fs = std::filesystem;

namespace {

using tabletest::TRow;
using tabletest::Where;

// Screen points of the main window at 0,0 in its first size.
const char* const Helpers = R"SH(
wait_gone() { for i in $(seq 60); do xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0; sleep 0.3; done; return 1; }
# Dark pixels (text) in a region of a screenshot: file, geometry.
ink() { convert "$1" -crop "$2" -colorspace gray -threshold 30% -negate -format '%[fx:round(mean*w*h)]' info:; }
pixel() { convert "$1" -format "%[pixel:p{$2}]" info:; }
search_box() { xdotool mousemove 313 60 click 1; sleep 0.3; xdotool key ctrl+a BackSpace; }
# The tree's pop-up menu below its rows; the entry that many steps down.
popup() { xdotool mousemove 157 525 click 3; sleep 0.5; for i in $(seq $1); do xdotool key Down; done; xdotool key Return; }
dialog_done() { wait_gone 'Editieren'; sleep 0.7; }
# Keys go to the main window again (there is no window manager to give it the focus back).
focus_main() { xdotool search --onlyvisible --name '^Vendaro2$' windowfocus; sleep 0.3; }
# Clicks "OK" in a box of "OK" and "Nein" (OK is the left one, Nein the default).
click_ok() { eval "$(xdotool search --onlyvisible --name "$1" getwindowgeometry --shell | head -5)"
  xdotool mousemove $((X + WIDTH - 138)) $((Y + HEIGHT - 23)) click 1; }
# The test closes the window as another program of the desktop would.
quit() { echo quit-now; read -t 120 go < step.fifo; }
)SH";

// Lets the script go on: "go" into its step pipe. The pipe is opened without
// waiting, so a script that already ended (its wait for the step ran out)
// leaves the test with a failure, not hanging in the open.
void Go(const std::string& fifo) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, "go\n", 3), 3);
            ::close(fd);
            return;
        }
        if (errno != ENXIO || std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "the script no longer waits for its next step";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class EditProgramTest : public ProgramTest {
public:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped()) return;
        fs::copy(fs::path(VENDARO2_PROGRAM).parent_path() / "DATA", root + "/B\xC3\xBCro \xC3\x96lbau",
                 fs::copy_options::recursive);
        data = root + "/B\xFCro \xD6lbau";  // as the engine names it
        WriteSettings(data);
        // The online version check is done for a long time: its window does
        // not open over the main window at the start.
        fs::create_directories(root + "/home/.config/Vendaro2");
        std::ofstream(root + "/home/.config/Vendaro2/VENDARO2.INI", std::ios::binary)
            << "[OPTIONEN]\r\nUPDATECHECK=1000000\r\n";
        ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        tabletest::SetUpFieldCipher(twofish);
    }
    std::vector<TRow> Rows(const std::string& name) { return tabletest::ReadTableRows(data, name, twofish); }
    // Closes the running program's window as another program would, then
    // lets the script go on.
    void Close() {
        bool ok = false;
        platform::win::SendRemoteMessage(static_cast<platform::win::TRemoteHandle>(RegisteredHandle()),
                                         platform::win::WM_CLOSE, 0, 0, &ok, 10000);
        EXPECT_TRUE(ok);
        Go(root + "/step.fifo");
    }
    int Figure(const std::string& key) const {
        const size_t at = output.find(key + "=");
        return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + key.size() + 1);
    }
    std::string Text(const std::string& key) const {
        const size_t at = output.find(key + "=");
        if (at == std::string::npos) return {};
        const size_t end = output.find('\n', at);
        return output.substr(at + key.size() + 1, end - at - key.size() - 1);
    }

    std::string data;
    app::TTwofish twofish;
};

}  // namespace

TEST_F(EditProgramTest, SearchOnAllPagesAndOnTheActivePageWithTheJump) {
    const std::string script = std::string(WaitForWindow) + Helpers + R"SH(
"$1" & P=$!
wait_for '^Vendaro2$' && echo up; sleep 4
search_box; xdotool type --delay 40 'Gerüst'; sleep 1
xdotool mousemove 455 60 click 1; sleep 3
import -window root all.png
echo "all-rows=$(ink all.png 40x330+10+130)"
echo "all-box=$(pixel all.png 313,60)"
# The documents page, Enter in the box: that page only.
xdotool mousemove 175 87 click 1; sleep 0.7
import -window root documents.png
echo "documents-labels=$(ink documents.png 360x90+380+138)"
search_box; xdotool type --delay 40 'Gerüst'; xdotool key Return; sleep 1.5
import -window root active.png
echo "active-rows=$(ink active.png 40x330+10+130)"
# The jump from the first hit to its entry on the documents page.
xdotool mousemove 120 143 click --repeat 2 --delay 100 1; sleep 1
import -window root jump.png
echo "jump-box=$(pixel jump.png 313,60)"
echo "jump-labels=$(ink jump.png 360x90+380+138)"
# A text found nowhere.
search_box; xdotool type --delay 40 'xyzxyz'; xdotool key Return
wait_for '^Information$' && echo not-found; xdotool key Return; sleep 0.5
quit
wait $P; echo "rc=$?"
)SH";
    ::mkfifo((root + "/step.fifo").c_str(), 0600);
    RunScript(script, [&](const std::string& line) {
        if (line == "quit-now") Close();
    });
    ASSERT_NE(output.find("up\n"), std::string::npos) << output;
    // On the result page the search line is hidden (the box is no longer white).
    EXPECT_NE(Text("all-box"), "srgb(255,255,255)") << output;
    EXPECT_EQ(Text("jump-box"), "srgb(255,255,255)") << output;
    // All pages fill the grid; the documents page alone gives four rows
    // (their level numbers in the first column).
    EXPECT_GT(Figure("all-rows"), Figure("active-rows") * 2) << output;
    EXPECT_GT(Figure("active-rows"), 20) << output;
    // The jump focused the hit: its path labels are filled.
    EXPECT_GT(Figure("jump-labels"), Figure("documents-labels") + 300) << output;
    EXPECT_NE(output.find("not-found"), std::string::npos) << output;
    EXPECT_NE(output.find("rc=0"), std::string::npos) << output;
}

TEST_F(EditProgramTest, UserEntriesOnEveryLevelChangedCopiedDeletedAndKeptAfterARestart) {
    const std::string script = std::string(WaitForWindow) + Helpers + R"SH(
"$1" & P=$!
wait_for '^Vendaro2$' && echo up; sleep 2
popup 1; wait_for 'Editieren' && xdotool type --delay 20 'Eigene DB' && xdotool key Return; dialog_done; echo step-db
read -t 120 go < step.fifo
popup 2; wait_for 'Editieren' && xdotool type --delay 20 'Eigenes Gewerk' && xdotool key Return; dialog_done
popup 3; wait_for 'Editieren' && xdotool type --delay 20 'Eigene Taetigkeit' && xdotool key Return; dialog_done
popup 4; wait_for 'Editieren'; xdotool type --delay 20 'Eigene Gefahr'; xdotool key Tab Tab; sleep 0.2
xdotool type --delay 20 'Eigene Bestimmung'; xdotool key Tab; xdotool type 'A1'; xdotool key Tab; xdotool type 'N1'; xdotool key Tab; sleep 0.3
xdotool key alt+o; dialog_done
popup 5; wait_for 'Editieren'; xdotool type --delay 20 'Eigene Loesung'; xdotool key Tab Tab; sleep 0.2
xdotool type --delay 20 'Eigenes Regelwerk'; xdotool key Tab; xdotool type 'R 1'; xdotool key Tab; sleep 0.3
xdotool key alt+o; dialog_done; echo step-levels
read -t 120 go < step.fifo
# The change of the measure.
focus_main; xdotool key ctrl+e; wait_for 'Editieren' && xdotool type --delay 20 'Geaenderte Loesung' && xdotool key Return; dialog_done; echo step-changed
read -t 120 go < step.fifo
# Copied and pasted beside itself.
focus_main; xdotool key ctrl+c; sleep 0.5; xdotool key ctrl+v; wait_for 'Editieren' && xdotool key Return; dialog_done; echo step-pasted
read -t 120 go < step.fifo
# The activity and its branch deleted: up to the hazard, closed, up to the activity.
focus_main; xdotool key Left Left Left; sleep 0.5; xdotool key Delete
wait_for '^Warnung$' && click_ok '^Warnung$'; sleep 1; echo step-deleted
read -t 120 go < step.fifo
# A maker entry: the first database, saved as a copy after the question.
xdotool mousemove 157 131 click 1; sleep 0.5; focus_main; xdotool key ctrl+e
wait_for '^Information$' && xdotool key Return
wait_for 'Editieren' && xdotool type --delay 20 'Kopie Bauarbeiten' && xdotool key Return; dialog_done; echo step-maker
read -t 120 go < step.fifo
quit
wait $P; echo "rc=$?"
# After a restart the user's entries are loaded: a search finds them, the deleted one is gone.
"$1" & P=$!
wait_for '^Vendaro2$' && echo up-again; sleep 2
search_box; xdotool type --delay 40 'Eigenes Gewerk'; xdotool key Return; sleep 1.5
import -window root found.png
echo "found-box=$(pixel found.png 313,60)"
xdotool mousemove 68 87 click 1; sleep 0.5
search_box; xdotool type --delay 40 'Eigene Taetigkeit'; xdotool key Return
wait_for '^Information$' && echo deleted-not-found; xdotool key Return; sleep 0.5
quit
wait $P; echo "rc2=$?"
)SH";
    ::mkfifo((root + "/step.fifo").c_str(), 0600);
    std::map<std::string, std::vector<TRow>> gk, be, rg;
    RunScript(script, [&](const std::string& line) {
        if (line == "quit-now") Close();
        if (line.rfind("step-", 0) != 0) return;
        gk[line] = Rows("GKCUSTOM");
        be[line] = Rows("BECUSTOM");
        rg[line] = Rows("RGCUSTOM");
        Go(root + "/step.fifo");
    });
    ASSERT_NE(output.find("up\n"), std::string::npos) << output;

    // The new database: group 51, a root.
    ASSERT_EQ(gk["step-db"].size(), 1u) << output;
    EXPECT_EQ(gk["step-db"][0].at("OZ"), "510000000000000");
    EXPECT_EQ(gk["step-db"][0].at("PID"), "0");
    EXPECT_EQ(gk["step-db"][0].at("TT"), "D");
    EXPECT_EQ(gk["step-db"][0].at("TEXTDAT"), "Eigene DB");
    const std::string dbId = gk["step-db"][0].at("ID");

    // Every level, each under the one before, with a regulation and a rule set.
    const std::vector<TRow>& levels = gk["step-levels"];
    ASSERT_EQ(levels.size(), 5u) << output;
    std::string parent = "0";
    std::map<std::string, std::string> idOf;
    for (const auto& [tt, oz, text] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"D", "510000000000000", "Eigene DB"},
             {"G", "510000010000000", "Eigenes Gewerk"},
             {"T", "510000010010000", "Eigene Taetigkeit"},
             {"E", "510000010010010", "Eigene Gefahr"},
             {"L", "51000001001001a", "Eigene Loesung"}}) {
        const std::vector<TRow> r = Where(levels, "TT", tt);
        ASSERT_EQ(r.size(), 1u) << tt;
        EXPECT_EQ(r[0].at("OZ"), oz);
        EXPECT_EQ(r[0].at("TEXTDAT"), text);
        EXPECT_EQ(r[0].at("PID"), parent) << tt;
        parent = idOf[tt] = r[0].at("ID");
    }
    ASSERT_EQ(be["step-levels"].size(), 1u);
    EXPECT_EQ(be["step-levels"][0].at("PID"), idOf["E"]);
    EXPECT_EQ(be["step-levels"][0].at("BES"), "Eigene Bestimmung");
    EXPECT_EQ(be["step-levels"][0].at("BGVALT"), "A1");
    EXPECT_EQ(be["step-levels"][0].at("BGVNEU"), "N1");
    ASSERT_EQ(rg["step-levels"].size(), 1u);
    EXPECT_EQ(rg["step-levels"][0].at("PID"), idOf["L"]);
    EXPECT_EQ(rg["step-levels"][0].at("RGW"), "Eigenes Regelwerk");
    EXPECT_EQ(rg["step-levels"][0].at("ORD"), "R 1");

    // The change keeps the entry and its number; its rule set stays one row.
    const std::vector<TRow>& changed = gk["step-changed"];
    ASSERT_EQ(changed.size(), 5u);
    ASSERT_EQ(Where(changed, "ID", idOf["L"]).size(), 1u);
    EXPECT_EQ(Where(changed, "ID", idOf["L"])[0].at("TEXTDAT"), "Geaenderte Loesung");
    EXPECT_EQ(Where(changed, "ID", idOf["L"])[0].at("OZ"), "51000001001001a");
    EXPECT_EQ(rg["step-changed"].size(), 1u);

    // The paste: a second measure beside it with the next letter and its own rule set.
    const std::vector<TRow>& pasted = gk["step-pasted"];
    ASSERT_EQ(pasted.size(), 6u);
    const std::vector<TRow> b = Where(pasted, "OZ", "51000001001001b");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].at("PID"), idOf["E"]);
    EXPECT_EQ(b[0].at("TEXTDAT"), "Geaenderte Loesung");
    EXPECT_EQ(rg["step-pasted"].size(), 2u);

    // The branch of the activity is gone with its details; database and trade stay.
    const std::vector<TRow>& deleted = gk["step-deleted"];
    ASSERT_EQ(deleted.size(), 2u) << output;
    EXPECT_EQ(Where(deleted, "TT", "D").size(), 1u);
    EXPECT_EQ(Where(deleted, "TT", "G").size(), 1u);
    EXPECT_TRUE(be["step-deleted"].empty());
    EXPECT_TRUE(rg["step-deleted"].empty());

    // The maker's database saved as a new user database after the highest root.
    const std::vector<TRow>& maker = gk["step-maker"];
    ASSERT_EQ(maker.size(), 3u) << output;
    const std::vector<TRow> copy = Where(maker, "TEXTDAT", "Kopie Bauarbeiten");
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0].at("OID"), "900001000001");
    EXPECT_EQ(copy[0].at("TT"), "D");
    EXPECT_EQ(copy[0].at("PID"), "0");
    EXPECT_EQ(copy[0].at("OZ"), "520000000000000");
    EXPECT_EQ(Where(Rows("GK900001"), "ID", "900001000001")[0].at("TEXTDAT"), "Gef\xE4hrdungskatalog Bauarbeiten");
    EXPECT_NE(output.find("rc=0"), std::string::npos) << output;

    // After the restart: the same rows, the trade found, the deleted activity not.
    EXPECT_NE(output.find("up-again"), std::string::npos) << output;
    EXPECT_EQ(Rows("GKCUSTOM").size(), 3u);
    EXPECT_EQ(Where(Rows("GKCUSTOM"), "ID", dbId).size(), 1u);
    EXPECT_NE(Text("found-box"), "srgb(255,255,255)") << output;
    EXPECT_NE(output.find("deleted-not-found"), std::string::npos) << output;
    EXPECT_NE(output.find("rc2=0"), std::string::npos) << output;
}
