// A note survives a new start of vexo8: the first run writes a note for the
// start page through the notes dialog and ends the program; the second run
// (VEXO8_NOTIZ_PHASE=2, same configuration folder) finds the note mark on
// the start page and the text in the dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "BROWSER/dateiladen.h"
#include "BROWSER/lesezeichen.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "viewer/mainframe.h"
#include "viewer/markierungen.h"
#include "viewer/viewerapp.h"
#include "uiwait.h"

namespace viewer {
namespace {

using namespace uitest;
namespace w = platform::win;

constexpr char kText[] = "Baustelle pr\xFC" "fen\r\nmit Zeilenumbruch \xB7";

TEST(Vexo8Notiz, ANoteSurvivesARestart) {
    const char* phaseText = std::getenv("VEXO8_NOTIZ_PHASE");
    const int phase = phaseText ? std::atoi(phaseText) : 1;
    const std::string config = BuildScratch("vexo8-notiz-config").string();
    if (phase == 1) std::filesystem::remove_all(config);
    setenv("VEXO8_CONFIG_DIR", config.c_str(), 1);
    w::TRecordingShell shell;
    w::TScriptedPrompt prompt;
    w::TScriptedDialogs user;
    QApplication* app = StartApplication(shell, prompt);
    w::SetDialogRunner(&user);
    ASSERT_TRUE(TheApp().InitInstance(platform::os::AsNativePath(std::string(SUITE_BINARY_DIR) + "/demo/cd"), ""));
    ASSERT_TRUE(WaitForTitle("Inhalt")) << "start page";
    const auto hasMark = [] { return Js("document.querySelector('a[href*=\"anmerk\"]') !== null").toBool(); };

    if (phase == 1) {
        EXPECT_FALSE(hasMark());
        user.Then([](w::HWND dlg) {
            w::Control::From(w::GetDlgItem(dlg, 11))->UserType(kText);
            w::Control::From(w::GetDlgItem(dlg, w::IDOK))->UserClick();
        });
        TheApp().frame->OnCommand(112);
        ASSERT_EQ(user.Dialogs().size(), 1u);
        EXPECT_EQ(user.Dialogs()[0].caption, "Anmerkung");
        // The page is shown again with its note mark.
        EXPECT_TRUE(WaitFor(hasMark));
    } else {
        EXPECT_TRUE(WaitFor(hasMark)) << "the note mark after the new start";
        std::string shown;
        user.Then([&](w::HWND dlg) {
            shown = w::GetDlgItemText(dlg, 11);
            w::Control::From(w::GetDlgItem(dlg, w::IDCANCEL))->UserClick();
        });
        TheApp().frame->OnCommand(112);
        EXPECT_EQ(shown, kText);
    }
    for (const auto& r : prompt.Requests()) ADD_FAILURE() << "message box: " << r.caption << ": " << r.text;
    TheApp().frame->close();
    Pump(200);
    TheApp().ExitInstance();
    w::SetDialogRunner(nullptr);
    w::SetShell(nullptr);
    w::SetPrompt(nullptr);
    (void)app;
    if (phase == 2) std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace viewer
