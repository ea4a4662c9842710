// vexo8 on a copy of the sample content CD in a folder whose name holds an
// umlaut ("…/Gerüstbau/cd"), started with a page as the start document (with
// VEXO8_UI_SPLIT=1 in split mode): the settings are read, the start page
// shows on the screen with its picture, every page and picture of the CD
// shows (names with umlauts too), the buttons' masks load and a mask picture
// with an umlaut in its name fills the stage.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWebEngineScript>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "VEXO6/engine.h"
#include "platform/os/paths.h"
#include "platform/win/host.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "viewer/mainframe.h"
#include "viewer/mainwnd.h"
#include "viewer/myview.h"
#include "viewer/viewerapp.h"
#include "uiwait.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;

using namespace uitest;

// The pixels of a colour in an image (a few steps off count too).
int CountColour(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 8 && std::abs(c.green() - colour.green()) < 8 &&
                std::abs(c.blue() - colour.blue()) < 8)
                ++n;
        }
    return n;
}

// What the X server shows: the whole screen.
QImage Screenshot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

const QColor kGreen(0x20, 0xA0, 0x40);   // "Grün.gif" and "grün.pcx" of the sample CD

bool SplitMode() {
    const char* v = std::getenv("VEXO8_UI_SPLIT");
    return v && *v == '1';
}

class Vexo8InAnUmlautFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/vexo8-umlaut-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = new fs::path(pattern);
        const fs::path cd = *root_ / "Ger\xC3\xBC" "stbau" / "cd";
        fs::create_directories(cd.parent_path());
        fs::copy(fs::path(SUITE_BINARY_DIR) / "demo" / "cd", cd, fs::copy_options::recursive);
        if (SplitMode()) {
            const fs::path ini = cd / "vexo8.ini";
            std::ifstream in(ini, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            in.close();
            text.replace(text.find("[Optionen]\r\n"), 12, "[Optionen]\r\nGeteiltesFenster=1\r\n");
            std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
        }
        const std::string config = (*root_ / "Einstellungen-\xC3\xA4").string();
        setenv("VEXO8_CONFIG_DIR", config.c_str(), 1);
        app_ = StartApplication(shell_, prompt_);
        // The folder as the system gives it, the page as the user types it.
        ASSERT_TRUE(TheApp().InitInstance(platform::os::AsNativePath(cd.string()), "kap1\\Pr\xFC" "fung.htm"));
    }
    static void TearDownTestSuite() {
        if (TheApp().frame) TheApp().frame->close();
        Pump(200);
        platform::win::SetShell(nullptr);
        platform::win::SetPrompt(nullptr);
        std::error_code ec;
        if (root_) fs::remove_all(*root_, ec);
    }
    void TearDown() override {
        for (const auto& r : prompt_.Requests()) ADD_FAILURE() << "message box: " << r.caption << ": " << r.text;
        prompt_.Clear();
    }
    static fs::path* root_;
    static QApplication* app_;
    static platform::win::TRecordingShell shell_;
    static platform::win::TScriptedPrompt prompt_;
};
fs::path* Vexo8InAnUmlautFolder::root_ = nullptr;
QApplication* Vexo8InAnUmlautFolder::app_ = nullptr;
platform::win::TRecordingShell Vexo8InAnUmlautFolder::shell_;
platform::win::TScriptedPrompt Vexo8InAnUmlautFolder::prompt_;

TEST_F(Vexo8InAnUmlautFolder, TheStartDocumentShowsOnTheScreen) {
    EXPECT_EQ(MainWnd().Settings.Titel, "Baustellen-Sicherheit (Beispiel-CD)") << "vexo8.ini was read";
    EXPECT_NE(browser::Folders().DataFolder.find("Ger\xFCstbau"), std::string::npos) << browser::Folders().DataFolder;
    EXPECT_EQ(MainWnd().SplitMode, SplitMode());
    ASSERT_TRUE(WaitForTitle(QString::fromUtf8("Prüfung")));
    EXPECT_EQ(browser::Seite().DocumentName, "Pr\xFC" "fung.htm");
    ASSERT_TRUE(WaitFor([] { return Js("document.getElementById('gruen').naturalWidth").toInt() == 8; }));
    EXPECT_TRUE(TheView()->isVisible());
    // The page's picture is on the screen (96 x 96 pixels of it).
    int green = 0;
    EXPECT_TRUE(WaitFor([&] { return (green = CountColour(Screenshot(), kGreen)) > 4000; }, 15000)) << green;
}

TEST_F(Vexo8InAnUmlautFolder, EveryPageAndPictureShows) {
    struct Case {
        const char* link;
        const char* title;   // UTF-8
        int pictures;
    };
    const Case cases[] = {
        {"\\inhalt.htm", "Inhalt", 1},
        {"\\kap1\\s1.htm", "Seite 1", 1},
        {"\\kap1\\s2.htm", "Seite 2", 0},
        {"\\kap1\\s3.htm", "Seite 3", 0},
        {"\\kap1\\Pr\xFC" "fung.htm", "Prüfung", 1},
        {"\\kap2\\p1.htm", "Leitern 1", 0},
        {"\\kap2\\p2.htm", "Leitern 2", 0},
        {"\\formular\\formular.htm", "Formulare", 0},
        {"\\formular\\ergebnis.htm", "Ergebnis", 0},
        {"\\help\\inhalt.htm", "Hilfe", 0},
        {"\\listen\\ges_list.htm", "Gesamtinhalt", 0},
        {"\\sicher\\test.htm", "Seitenskript", 0},
    };
    for (const Case& c : cases) {
        browser::Cmd_Hyperlink(c.link);
        ASSERT_TRUE(WaitForTitle(QString::fromUtf8(c.title))) << c.link;
        EXPECT_TRUE(WaitFor([&] {
            return Js("Array.from(document.images).filter(function (i) { return i.complete && i.naturalWidth > 0; })"
                      ".length")
                       .toInt() == c.pictures;
        }, 10000))
            << c.link;
    }
    // A link whose target holds an umlaut, clicked on the page.
    browser::Cmd_Hyperlink("\\inhalt.htm");
    ASSERT_TRUE(WaitForTitle("Inhalt"));
    Js("document.getElementById('pruefung').click()");
    ASSERT_TRUE(WaitForTitle(QString::fromUtf8("Prüfung")));
    EXPECT_EQ(browser::Folders().ContentFolder, "kap1");
}

TEST_F(Vexo8InAnUmlautFolder, TheButtonsMasksAndTheirPicturesLoad) {
    // "Startseite" of the tool bar, "Sitemap", "Gesamtinhalt" and "Hilfe" of the menu.
    for (int id : {180, 192, 191, 183, 312}) {
        browser::Cmd_Hyperlink("\\kap1\\s3.htm");
        ASSERT_TRUE(WaitForTitle("Seite 3"));
        TheFrame()->OnCommand(id);
        const char* title = id == 191 ? "Gesamtinhalt" : id == 183 ? "Hilfe" : "Inhalt";
        EXPECT_TRUE(WaitForTitle(title)) << id;
    }
    // A mask that fills the stage with "grün.pcx".
    browser::Cmd_Hyperlink("bild.qd6");
    vexo6::Engine* engine = vexo6::CurrentEngine();
    ASSERT_NE(engine, nullptr);
    int green = 0;
    ASSERT_TRUE(WaitFor([&] { return (green = CountColour(engine->Screen(), kGreen)) >= 64 * 48; })) << green;
    EXPECT_TRUE(browser::Dispatch().MaskShown);
    EXPECT_TRUE(WaitFor([] { return CountColour(Screenshot(), kGreen) >= 64 * 48; }, 15000)) << "on the screen";
    // Back to a page: the view shows again.
    browser::Cmd_Hyperlink("\\kap1\\Pr\xFC" "fung.htm");
    ASSERT_TRUE(WaitForTitle(QString::fromUtf8("Prüfung")));
    EXPECT_TRUE(TheView()->isVisible());
}

}  // namespace
}  // namespace viewer
