// The inner main window without a display: the engine tick on a manual
// clock through WM_TIMER, and the loading of masks into the engine window.
#include <gtest/gtest.h>

#include <QTimer>

#include "../../../BROWSER/tests/recordinghost.h"
#include "../../../BROWSER/tests/scratch.h"
#include "../memorysettings.h"
#include "BROWSER/hyperlink.h"
#include "platform/os/clock.h"
#include "platform/win/dialog.h"
#include "platform/win/menu.h"
#include "platform/win/window.h"
#include "enginestandin.h"
#include "viewer/mainwnd.h"

namespace viewer {
namespace {

namespace w = platform::win;

// Drives the inner main window by handing messages straight to MainWndProc and reading what the
// recording engine and the recording host noted. The timer test moves a manual clock and counts
// engine steps. The Masks tests add scratch folders and an engine window, then load masks, create
// the window for several editions, open its menu and answer its folder dialog. All of them work on
// the one global MainWnd(), so what a test hooks into it has to be taken out again at its end.
TEST(MainWndTimer, OneStepPerTickNoDriftAndOneStepAfterABusySecond) {
    platform::os::ManualClock clock(5000);
    platform::os::ScopedClock use(clock);
    // The pacer starts at the manual clock's 5000, so the clock must be in use before this line.
    MainWnd().Pacer = TTickPacer(platform::os::GetTickCount());
    MainWnd().EngineStep = Vexo6_Update;   // the recording engine's step
    EngineRecord() = {};
    for (int i = 0; i < 100000; ++i) {
        clock.Advance(20);
        MainWndProc(nullptr, w::WM_TIMER, 0, 0);
    }
    EXPECT_EQ(EngineRecord().Steps, 100000 - 1);
    // The clock stands at 5000 + 100000 * 20 = 2005000 and Last() at 2004980, which is 5000 +
    // 99999 * 20. The steps counted account for exactly that time, so nothing has drifted.
    EXPECT_EQ(platform::os::GetTickCount() - MainWnd().Pacer.Last(), 20u);
    // Busy for a second: the timer messages piled up arrive at once.
    clock.Advance(1000);
    // The clock stands still in this loop, so the 50 messages all see the same time. They add one
    // step, 99999 to 100000; the lost second is not made up.
    for (int i = 0; i < 50; ++i) MainWndProc(nullptr, w::WM_TIMER, 0, 0);
    EXPECT_EQ(EngineRecord().Steps, 100000);
    MainWnd().EngineStep = nullptr;
}

class Masks : public ::testing::Test {
protected:
    void SetUp() override {
        // The order counts: window state is reset first, and the engine's class is registered
        // before a window of that class is created.
        w::ResetForTest();
        browser::testing::UseFolders(scratch_, "cd", "upd");
        RegisterEngineWindow(nullptr);
        MainWnd().Engine = w::CreateWindow("vexo6win", "", 0, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        // A fatal failure in SetUp keeps the test body from running without an engine window.
        ASSERT_NE(MainWnd().Engine, nullptr);
        // Cleared after the window exists, so that a test sees only the messages it causes itself.
        EngineRecord() = {};
        MainWnd().Settings = {};
    }
    void TearDown() override {
        w::DestroyWindow(MainWnd().Engine);
        MainWnd().Engine = nullptr;
    }
    browser::testing::ScratchFolder scratch_;
    browser::testing::RecordingHost host_;
};

TEST_F(Masks, PathsFoldersAndMessages) {
    scratch_.Write("cd/mask/m1.qd6", "HTML 0,0,640,480,inhalt.htm");
    scratch_.Write("cd/mask800/m1.qd6", "breit");
    scratch_.Write("upd/mask/neu.qd6", "aus dem Update");
    // The same name lies in both folders with different text, so the text loaded tells which
    // folder won: the update folder.
    scratch_.Write("cd/mask/neu.qd6", "alt");
    scratch_.Write("cd/mask/bild.abc", "abc");
    scratch_.Write("cd/mask1024/nur1024.qd6", "1024");
    // Width and ini name together choose the mask folder; text is the content of the file that
    // must be found.
    struct Case { const char* name; int width; const char* ini; const char* text; };
    const Case cases[] = {
        {"m1", 640, "v8_cd.ini", "HTML 0,0,640,480,inhalt.htm"},
        {"m1.qd6", 640, "v8_cd.ini", "HTML 0,0,640,480,inhalt.htm"},
        {"M1", 800, "v8_cd.ini", "breit"},
        {"neu", 640, "v8_cd.ini", "aus dem Update"},
        {"bild.abc", 640, "v8_cd.ini", "abc"},
        {"nur1024.qd6", 640, "ny_cd.ini", "1024"},   // mask1024 takes the name as given
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // At 800 the name "M1" finds mask800/m1.qd6, whatever its case. For ny_cd.ini the file
        // comes from mask1024 although the width is 640.
        MainWnd().Settings.Stage.MaskWidth = c.width;
        MainWnd().Settings.IniName = c.ini;
        EngineRecord() = {};
        MaskeLaden(c.name, 0);
        // The order is part of the check: the running mask is stopped before the new one is
        // loaded.
        ASSERT_EQ(EngineRecord().Messages, (std::vector<std::string>{"stop", "load"}));
        EXPECT_EQ(EngineRecord().Mask, c.text);
    }
    // Missing: the last path tried and " nicht gefunden"; the engine was told to stop only.
    MainWnd().Settings.IniName = "v8_cd.ini";
    MainWnd().Settings.Stage.MaskWidth = 640;
    EngineRecord() = {};
    host_.calls.clear();
    MaskeLaden("fehlt", 0);
    EXPECT_EQ(EngineRecord().Messages, (std::vector<std::string>{"stop"}));
    // The box names the data folder, not the update folder, and shows the ".qd6" that was added to
    // the bare name.
    EXPECT_EQ(host_.Last(), "Meldung(" + browser::Folders().DataFolder + "mask\\fehlt.qd6 nicht gefunden|Fehler:)");
    // Names that leave the CD's folders load nothing.
    scratch_.Write("geheim.qd6", "x");
    EngineRecord() = {};
    // Two levels up from cd/mask is the scratch folder, where geheim.qd6 does exist. The absent
    // "load" therefore comes from the refused name, not from a missing file.
    MaskeLaden("..\\..\\geheim.qd6", 0);
    EXPECT_EQ(EngineRecord().Messages, (std::vector<std::string>{"stop"}));
}

TEST_F(Masks, TheStandInRunsTheMaskCommandsAtTheNextStep) {
    // The line with ";" is skipped, and "@" parts the title in two; the blank after it is dropped,
    // giving "Teil 1" and "Kapitel 2".
    scratch_.Write("cd/mask/m1.qd6", "; Kommentar\r\nTITLE Teil 1@ Kapitel 2\r\nHTML 1,2,300,200\r\n");
    browser::ResetDispatchForTest();
    MaskeLaden("m1", 0);
    // Loading alone must not set the title yet; the commands run in the Vexo6_Update call that
    // follows.
    EXPECT_TRUE(host_.calls.empty() || host_.Last().find("SetzeTitel") == std::string::npos);
    Vexo6_Update();
    EXPECT_TRUE(host_.Has("SetzeTitel(Teil 1, Kapitel 2)"));
    EXPECT_TRUE(host_.Has("NewSize(1)"));
}

TEST_F(Masks, EditionSwitchesAtCreation) {
    w::WNDCLASS wc;
    // The window gets the default procedure, so creating it does not run MainWndProc. The test
    // sends WM_CREATE itself once the settings are ready.
    wc.lpfnWndProc = w::DefWindowProc;
    wc.lpszClassName = "uvv_main_test";
    w::RegisterClass(wc);
    struct Case {
        // The edition's own host calls in the order expected; other host calls during creation are
        // not compared.
        const char* ini;
        std::vector<std::string> calls;
        int xInhalt, yInhalt, xoInhalt, yoInhalt;
    };
    const Case cases[] = {
        {"v8_cd.ini", {}, 300, 300, 20, 100},   // [Fenstergroesse] defaults
        {"gorv_cd.ini", {}, 174, 600, 100, 50},
        {"qev.ini", {}, 181, 467, 100, 127},
        {"ny_cd.ini", {"AblaufSchliessen(1)", "LadeDataTable()"}, 300, 300, 20, 100},
        {"tasmork.ini", {"AblaufSchliessen(1)"}, 300, 300, 20, 100},
        {"rk35_cd.ini", {"Adressen_Lesen()"}, 300, 300, 20, 100},
    };
    // The fixture's engine window is kept here and put back at the end, so that TearDown destroys
    // the right one whatever WM_CREATE leaves in MainWnd().Engine.
    const w::HWND standIn = MainWnd().Engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        testing::MemorySettings files;
        MainWnd().Files = &files;
        MainWnd().Settings = {};
        MainWnd().Settings.IniName = c.ini;
        MainWnd().Settings.PruefDatei = "";
        MainWnd().Settings.DataFolder = browser::Folders().DataFolder;
        // Position 100, 50 and height 600 come back in the gorv_cd.ini row as xoInhalt, yoInhalt
        // and yInhalt.
        const w::HWND inner = w::CreateWindow("uvv_main_test", "", 0, 100, 50, 800, 600, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(inner, nullptr);
        host_.calls.clear();
        MainWndProc(inner, w::WM_CREATE, 0, 0);
        // Stops the timer that creation may have started, so that no tick reaches the window while
        // it is checked and destroyed.
        if (MainWnd().Timer) MainWnd().Timer->stop();
        std::vector<std::string> edition;
        for (const std::string& call : host_.calls)
            for (const char* name : {"AblaufSchliessen(", "LadeDataTable(", "Adressen_Lesen("})
                if (call.rfind(name, 0) == 0) edition.push_back(call);
        // Only calls that begin with one of the three names were gathered, so the order among them
        // still counts.
        EXPECT_EQ(edition, c.calls);
        EXPECT_EQ(MainWnd().Settings.xInhalt, c.xInhalt);
        EXPECT_EQ(MainWnd().Settings.yInhalt, c.yInhalt);
        EXPECT_EQ(MainWnd().Settings.xoInhalt, c.xoInhalt);
        EXPECT_EQ(MainWnd().Settings.yoInhalt, c.yoInhalt);
        MainWnd().Wnd = nullptr;
        w::DestroyWindow(inner);
    }
    MainWnd().Engine = standIn;
    // Each pass had its own settings object, which is gone by now.
    MainWnd().Files = nullptr;
}

// The right button opens "MENU2" at the click point on the screen; the
// chosen id comes back as a command of the inner window.
TEST_F(Masks, TheRightButtonMenuGivesItsChoiceBackAsACommand) {
    w::WNDCLASS wc;
    wc.lpfnWndProc = w::DefWindowProc;
    wc.lpszClassName = "uvv_main_menu_test";
    w::RegisterClass(wc);
    const w::HWND inner = w::CreateWindow("uvv_main_menu_test", "", 0, 100, 50, 800, 600, nullptr, nullptr, nullptr, nullptr);
    std::vector<int> frame;
    // The handler refers to the local vector, so it must be removed before the test returns.
    MainWnd().Shell.FrameCommand = [&](int id) { frame.push_back(id); };
    w::TScriptedMenuChooser chooser;
    w::IMenuChooser* before = w::SetMenuChooser(&chooser);
    // One answer for each of the two clicks; 0 means that the menu was closed without a choice.
    chooser.Answer(182);
    chooser.Answer(0);
    MainWndProc(inner, w::WM_RBUTTONDOWN, w::MK_RBUTTON, w::MAKELPARAM(30, 40));
    MainWndProc(inner, w::WM_RBUTTONDOWN, w::MK_RBUTTON, w::MAKELPARAM(30, 40));
    EXPECT_EQ(frame, (std::vector<int>{182})) << "182 goes to the frame's contents; no choice: nothing";
    ASSERT_EQ(chooser.Menus().size(), 2u);
    const auto& shown = chooser.Menus()[0];
    // The click is given relative to the window, the menu on the screen: 100 + 30 = 130 across and
    // 50 + 40 = 90 down.
    EXPECT_EQ(shown.x, 130);
    EXPECT_EQ(shown.y, 90);
    EXPECT_EQ(shown.owner, inner);
    std::vector<std::pair<unsigned, std::string>> items;
    // Separators have no text to compare, so they are written as "-".
    for (const auto& item : shown.items) items.emplace_back(item.id, item.separator ? "-" : item.text);
    const std::vector<std::pair<unsigned, std::string>> menu2 = {
        {181, "&Zur\xFC" "ck"}, {182, "&Inhalt"}, {0, "-"}, {180, "&Titelseite"}};
    EXPECT_EQ(items, menu2);
    w::SetMenuChooser(before);
    MainWnd().Shell.FrameCommand = nullptr;
    w::DestroyWindow(inner);
}

// Without the check file the data-folder dialog asks; "Abbrechen" stops the
// creation, "OK" with a folder that holds the check file stores it.
TEST_F(Masks, TheDataFolderDialogAsksUntilTheCheckFileIsFound) {
    w::WNDCLASS wc;
    wc.lpfnWndProc = w::DefWindowProc;
    wc.lpszClassName = "uvv_main_folder_test";
    w::RegisterClass(wc);
    const std::string good = browser::CanonicalFolder(scratch_.Sub("cd"));
    testing::MemorySettings files;
    // The settings object is told that this one file exists. The path goes in in lower case.
    files.files.insert(browser::Lower(good + "demo-cd"));
    MainWnd().Files = &files;
    w::TScriptedDialogs user;
    w::IDialogRunner* before = w::SetDialogRunner(&user);
    // The three scripts are used in order: this one by the "Abbrechen" pass, the next two by the
    // "OK" pass. The passes must therefore run in that order.
    user.Click(w::IDCANCEL);
    user.Then([&](w::HWND dlg) {
        // This folder does not hold the check file, so OK here must bring the dialog up again.
        w::Control::From(w::GetDlgItem(dlg, 10))->UserType(scratch_.Sub("nirgends"));
        w::Control::From(w::GetDlgItem(dlg, w::IDOK))->UserClick();
    });
    user.Then([&](w::HWND dlg) {
        w::Control::From(w::GetDlgItem(dlg, 10))->UserType(good);
        w::Control::From(w::GetDlgItem(dlg, w::IDOK))->UserClick();
    });
    const w::HWND standIn = MainWnd().Engine;
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Abbrechen" : "OK");
        MainWnd().Settings = {};
        MainWnd().Settings.PruefDatei = "demo-cd";
        MainWnd().Settings.DataFolder = scratch_.Sub("leer");
        const w::HWND inner =
            w::CreateWindow("uvv_main_folder_test", "", 0, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        // Each pass looks at its own writes only.
        files.writes.clear();
        MainWndProc(inner, w::WM_CREATE, 0, 0);
        if (MainWnd().Timer) MainWnd().Timer->stop();
        if (cancel) {
            EXPECT_TRUE(files.writes.empty());
            ASSERT_EQ(user.Dialogs().size(), 1u);
            EXPECT_EQ(user.Dialogs()[0].caption, "Fehler:");
            EXPECT_EQ(user.Dialogs()[0].items[1].text, scratch_.Sub("leer")) << "the edit shows the data folder";
            EXPECT_EQ(user.Dialogs()[0].owner, inner);
        } else {
            // One dialog from the first pass and two from this one.
            EXPECT_EQ(user.Dialogs().size(), 3u) << "a folder without the check file asks again";
            ASSERT_FALSE(files.writes.empty());
            // Writes are recorded as file|section|key=value, and the last one must be the folder
            // that was accepted.
            EXPECT_EQ(files.writes.back(), std::string(kProgramIni) + "|Verzeichnis|CD-ROM=" + good);
            EXPECT_EQ(browser::Folders().DataFolder, good);
        }
        MainWnd().Wnd = nullptr;
        w::DestroyWindow(inner);
    }
    EXPECT_EQ(user.Unanswered(), 0);
    w::SetDialogRunner(before);
    MainWnd().Engine = standIn;
    MainWnd().Files = nullptr;
}

}  // namespace
}  // namespace viewer
