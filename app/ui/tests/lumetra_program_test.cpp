// The real program and the Lumetra3 stand-in under one virtual display,
// with their own home and runtime folders: a measure handed over with Enter
// reaches the stand-in as 1324 with the record on the system clipboard
// (read by the stand-in and, independently, by xclip), the contact check,
// three questions answered by keys in the box ("OK", Escape, "A&lle Ja"),
// then a question of 1 MB without a zero answered without a box, the
// warnings 1330 to 1332, and, with the stand-in gone, the notice that
// Lumetra3 must run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "programrun.h"

namespace {

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// An entry of the record as the planning program reads it.
std::string ShortEntry(const std::string& name, const std::string& ascii) {
    return std::string(1, static_cast<char>(name.size())) + name + '\x06' + static_cast<char>(ascii.size()) + ascii;
}

std::string Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return std::to_string(n);
}

}  // namespace

TEST(LumetraProgramTest, HandOverQuestionsAndWarningsBetweenTheTwoPrograms) {
    if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v xclip >/dev/null") != 0)
        GTEST_SKIP() << "xvfb-run, xdotool and xclip are needed";
    programtest::TInstallation installation;
    const std::string& root = installation.root;
    ::mkfifo((root + "/commands.fifo").c_str(), 0600);

    const std::string script = R"SH(
"$1" & P=$!
wait_for '^Vendaro2$' && echo up
"$2" standin.log commands.fifo & S=$!
exec 3> commands.fifo
sleep 3
xdotool mousemove 150 131 click 1; sleep 0.3
for k in Right Down Right Down Right Down Right Down; do xdotool key $k; sleep 0.2; done
sleep 0.5
xdotool key Return
echo "wait-msg 1324 20000" >&3
sleep 2
echo "xclip=$(xclip -o -selection clipboard -t 'application/x-qt-windows-mime;value="TKV_TeSu"' | od -An -tx1 -v | tr -d ' \n')"
echo "post 1326" >&3
echo "wait-msg 1326 10000" >&3
echo "ask Soll die Auswahl in Zeile 3 gespeichert werden?" >&3
wait_for '^Information$' && echo box-1; sleep 0.5; xdotool key Return; gone '^Information$'
echo "ask Zweite Frage" >&3
wait_for '^Information$' && echo box-2; sleep 0.5; xdotool key Escape; gone '^Information$'
echo "ask Dritte Frage" >&3
wait_for '^Information$' && echo box-3; sleep 0.5; xdotool key alt+l; gone '^Information$'
echo "ask-raw 1048576" >&3
sleep 2
xdotool search --onlyvisible --name '^Information$' >/dev/null 2>&1 && echo box-4
for m in 1330 1331 1332; do
  echo "post $m" >&3
  wait_for '^Warnung$' && echo "warning-$m"; sleep 0.3; xdotool key Return; gone '^Warnung$'
done
echo "quit" >&3
exec 3>&-
wait $S; echo "standin=$?"
# Lumetra3 gone: the record stays, the user is told.
xdotool key Return
wait_for '^Information$' && echo not-running; sleep 0.3; xdotool key Return; gone '^Information$'
# The program itself ends through its own test (ProgramTest); here it is stopped.
kill $P; wait $P
)SH";
    const std::string output = installation.Run(script, "'" LUMETRA3_STANDIN "'");
    const std::string log = installation.ReadFile("standin.log");

    EXPECT_NE(output.find("up\n"), std::string::npos) << output;
    // The record: the stand-in's and xclip's bytes, the same, in the planning program's form.
    const size_t at = log.find("clipboard TKV_TeSu ");
    ASSERT_NE(at, std::string::npos) << log << output;
    const std::string fromStandIn = log.substr(at + 19, log.find('\n', at) - at - 19);
    const size_t x = output.find("xclip=");
    ASSERT_NE(x, std::string::npos) << output;
    EXPECT_EQ(output.substr(x + 6, output.find('\n', x) - x - 6), fromStandIn);
    const std::string head = Hex(std::string("TPF0\x10TKV_TeSuExchange", 21) + '\0');
    EXPECT_EQ(fromStandIn.substr(0, head.size()), head);
    EXPECT_NE(fromStandIn.find(Hex(ShortEntry("Gewerk", "Baustelleneinrichtung"))), std::string::npos);
    EXPECT_NE(fromStandIn.find(Hex(ShortEntry("Taetig", "Baustelle absperren, Zufahrten und Verkehrswege anlegen"))),
              std::string::npos);
    EXPECT_NE(fromStandIn.find(Hex(std::string("\x06" "Gefahr\x14") + std::string("\x3b\0\0\0", 4) +
                                   "Gef\xC3\xA4hrdung Dritter durch unbefugtes Betreten der Baustelle")),
              std::string::npos);
    EXPECT_EQ(fromStandIn.substr(fromStandIn.size() - 4), "0000");
    // Contact check, answers, warnings.
    EXPECT_NE(log.find("wait-msg 1324 ok"), std::string::npos) << log;
    EXPECT_NE(log.find("got 1326"), std::string::npos) << log;
    for (const char* box : {"box-1", "box-2", "box-3", "warning-1330", "warning-1331", "warning-1332", "not-running"})
        EXPECT_NE(output.find(box), std::string::npos) << box << "\n" << output;
    EXPECT_EQ(output.find("box-4"), std::string::npos) << output;
    const size_t first = log.find("got 1327"), second = log.find("got 1329");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second) << log;
    // OK, Abbrechen, A&lle Ja, then the 1 MB question answered without a box.
    EXPECT_EQ(Count(log, "got 1327"), "3") << log;
    EXPECT_EQ(Count(log, "asked result=0 ok=1"), "4") << log;
    EXPECT_NE(output.find("standin=0"), std::string::npos) << output;
}
