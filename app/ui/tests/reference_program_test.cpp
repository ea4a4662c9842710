// The real program under a virtual display on the demo data: a double click
// on a regulation of the measure 2.1.3.a starts the reference browser (its
// stand-in) in the edition folder with the page as its one argument; a
// double click on the measure's rule set "IM 3" opens the outside CD's PDF
// (made here, one colour per page) in the PDF page window at page 11.
#include <gtest/gtest.h>

#include <QColor>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdlib>
#include <filesystem>

#include "platform/gfx/tests/qt_app.h"
#include "platform/rtl/registry.h"
#include "programrun.h"

namespace fs = std::filesystem;

TEST(ReferenceProgramTest, TheBrowserGetsItsPageAndThePdfOpensAtThePageOfTheRuleSet) {
    if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v convert >/dev/null") != 0)
        GTEST_SKIP() << "xvfb-run, xdotool and ImageMagick are needed";
    platform::testing::EnsureQtApp<QGuiApplication>();
    programtest::TInstallation installation;
    const std::string& root = installation.root;
    // The browser of the default edition 2003/2004.
    fs::create_directories(installation.prog + "/ARV_0304");
    fs::copy_file(RAVENDO_STANDIN, installation.prog + "/ARV_0304/RAVENDO");
    // The outside CD: 14 pages, page 11 red, the others blue.
    const std::string folder = root + "/Infomappe";
    fs::create_directories(folder);
    {
        QPdfWriter writer(QString::fromStdString(folder + "/INFOMAPE.PDF"));
        writer.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&writer);
        for (int page = 1; page <= 14; ++page) {
            if (page > 1) writer.newPage();
            painter.fillRect(QRect(0, 0, writer.width(), writer.height()), page == 11 ? QColor(255, 0, 0) : QColor(0, 0, 255));
        }
    }
    const std::string machine = root + "/HKLM.reg";
    platform::rtl::SetRegistryFile(platform::rtl::TRootKey::HKEY_LOCAL_MACHINE, machine);
    {
        platform::rtl::TRegistry reg(platform::rtl::TRootKey::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Jedermann-Divuru\\TBG-Wegweiser\\5.0", true));
        reg.WriteString("DATE", "20021001");
        ASSERT_TRUE(reg.OpenKey("\\Software\\Jedermann-Divuru\\DOK_TBG\\20021001", true));
        reg.WriteString("INFOMAPPEPATH", folder);
    }
    platform::rtl::SetRegistryFile(platform::rtl::TRootKey::HKEY_LOCAL_MACHINE, "");

    const std::string script = R"SH(
"$1" & P=$!
wait_for '^Vendaro2$' && echo up
sleep 3
# The measure 2.1.3.a: its regulation "VBG 37" and its rule set "IM 3".
xdotool mousemove 150 131 click 1; sleep 0.3
for k in Right Down Down Right Down Right Down Down Down Right Down; do xdotool key $k; sleep 0.2; done
sleep 1
xdotool mousemove 480 369 click --repeat 2 --delay 80 1
for i in $(seq 40); do [ -s ravendo.log ] && break; sleep 0.25; done
xdotool mousemove 440 504 click --repeat 2 --delay 80 1
wait_for 'Adobe Acrobat Viewer' && echo pdf-window
sleep 2
import -window root pdf.png
echo "red=$(convert pdf.png -alpha off -fill black +opaque '#FF0000' -fill white -opaque '#FF0000' -colorspace gray -format '%[fx:round(mean*w*h)]' info:)"
echo "blue=$(convert pdf.png -alpha off -fill black +opaque '#0000FF' -fill white -opaque '#0000FF' -colorspace gray -format '%[fx:round(mean*w*h)]' info:)"
kill $P; wait $P
)SH";
    const std::string output =
        installation.Run(script, "", "VENDARO_MACHINE_REGISTRY='" + machine + "' RAVENDO_STANDIN_LOG='" + root + "/ravendo.log'");
    EXPECT_NE(output.find("up\n"), std::string::npos) << output;
    // One start, in the edition folder, with the page as one argument.
    EXPECT_EQ(installation.ReadFile("ravendo.log"), "cwd=" + installation.prog + "/ARV_0304 <37\\titel.htm>\n") << output;
    EXPECT_NE(output.find("pdf-window"), std::string::npos) << output;
    const size_t red = output.find("red="), blue = output.find("blue=");
    ASSERT_NE(red, std::string::npos) << output;
    ASSERT_NE(blue, std::string::npos) << output;
    // Page 11 fills the view; no other page shows.
    EXPECT_GT(std::stoi(output.substr(red + 4)), 150000) << output;
    EXPECT_LT(std::stoi(output.substr(blue + 5)), 2000) << output;
}
