// The real program under a virtual display, in a folder whose name holds
// umlauts: each assistant, run from the menu with the mouse, hands its
// filled Word template to the word processor (a stand-in that keeps the
// copies), and the form fields of each copy are read back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/wordtemplate.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/os/wholefile.h"

namespace fs = std::filesystem;

namespace {

TEST(AssistantsProgramTest, EachAssistantFillsItsTemplate) {
    // The shell returns non-zero as soon as one of the two tools is missing, and the test is then
    // skipped and not failed.
    if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xvfb-run and xdotool are needed";
    korund::testutil::ScratchDir dir;
    const std::string root = dir.Path();
    // The folder names are in UTF-8, while the form-field texts at the end hold one byte per
    // character.
    const std::string prog = root + "/B\xC3\xBCro \xC3\x96lbau/vendaro2";
    // The program runs from a copy together with its data folders, so that nothing it writes ends
    // up beside the built one.
    const fs::path built(VENDARO2_PROGRAM);
    fs::create_directories(prog);
    fs::copy_file(built, prog + "/vendaro2");
    for (const char* sub : {"help", "DATA", "SYSDATA"})
        fs::copy(built.parent_path() / sub, prog + "/" + sub, fs::copy_options::recursive);
    for (const char* sub : {"home", "run", "bin", "filled"}) fs::create_directories(root + "/" + sub);
    ::chmod((root + "/run").c_str(), 0700);
    // The word processor keeps each copy it is given, numbered in order.
    std::ofstream(root + "/bin/soffice") << "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\n"
                                         << "n=$(ls '" << root << "/filled' | wc -l)\n"
                                         << "cp \"$last\" '" << root << "/filled/'$((n + 1)).rtf\n";
    ::chmod((root + "/bin/soffice").c_str(), 0755);
    std::ofstream(root + "/script.sh") << R"SH(
export PATH="$2/bin:$PATH"
"$1" & P=$!
for i in $(seq 120); do xdotool search --onlyvisible --name '^Vendaro2$' >/dev/null 2>&1 && break; sleep 0.5; done
sleep 3
c() { xdotool mousemove $1 $2 click 1; sleep 0.5; }
menu() { c 160 8; sleep 0.3; c 200 $1; sleep 1.5; }
# The decision assistant: 1, 2 and 3 Ja, 4 Nein, the result, Word, "Beenden".
menu 74
c 568 40; c 568 94; c 568 148; c 517 477; c 615 40; c 517 477; c 314 477; sleep 1.5; c 517 477
# The prior notice: Baden-Wuerttemberg's first place, Word, OK.
menu 96
c 207 447; sleep 1.5; c 543 447
# The accident notice: the first insurer by postcode, Word, OK.
menu 120
c 492 447; sleep 1.5; c 608 447
sleep 1
import -window root end.png
ls "$2/filled"
kill $P; wait $P
)SH";
    // Home and runtime folder lie in the scratch folder, and the unset XDG variables let settings
    // fall back to that home. The timeout ends a run that hangs, and 2>&1 keeps error output for
    // the failure message.
    const std::string command = "cd '" + root + "' && HOME='" + root + "/home' XDG_RUNTIME_DIR='" + root +
                                "/run' QT_QPA_PLATFORM=xcb env -u XDG_CONFIG_HOME -u XDG_DATA_HOME timeout 150 "
                                "'" SUITE_XVFB_EXEC "' -s '-screen 0 1280x1024x24' bash script.sh '" +
                                prog + "/vendaro2' '" + root + "' 2>&1";
    std::string output;
    // Reads until the script ends, so the copies are complete before they are opened below.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    auto copy = [&](int n) { return platform::os::ReadWholeFile(root + "/filled/" + std::to_string(n) + ".rtf").value_or(""); };
    const std::string entass = copy(1), vorank = copy(2), unfall = copy(3);
    ASSERT_FALSE(unfall.empty()) << output;
    EXPECT_EQ(app::RtfFormFieldText(entass, 2), "Ja");
    EXPECT_EQ(app::RtfFormFieldText(entass, 4), "Ja");
    EXPECT_EQ(app::RtfFormFieldText(entass, 5), "Nein");
    // \x95 is the bullet of the Windows-1252 character set.
    EXPECT_EQ(app::RtfFormFieldText(entass, 6), "\x95 Es ist eine Vorank\xFCndigung zu erstellen!");
    EXPECT_EQ(app::RtfFormFieldText(entass, 10), "\x95 Es ist ein TeSu-Plan anzufertigen!");
    EXPECT_EQ(app::RtfFormFieldText(entass, 12), "\x95 Es ist eine Unterlage zu erstellen!");
    // The address is one field with line breaks inside, including the empty line before the town.
    // The literal is split after \xDF because the e would be read as a further hexadecimal digit.
    EXPECT_EQ(app::RtfFormFieldText(vorank, 1),
              "Beispielamt f\xFCr Arbeitsschutz Baden-W\xFCrttemberg\r\nDezernat Baustellen und Vorank\xFCndigungen\r\n"
              "Musterstra\xDF" "e 12\r\n\r\nD 70173 Stuttgart");
    EXPECT_EQ(app::RtfFormFieldText(unfall, 13), "Bau-Berufsgenossenschaft Elbe-Oder\r\nProbeweg 3\r\n\r\nD 01067 Dresden");
}

}  // namespace
