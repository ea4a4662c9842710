// The print-range dialog on the window layer's dialogs, played by a script.
#include <gtest/gtest.h>

#include "platform/win/dialog.h"
#include "viewer/dialoge.h"

namespace viewer {
namespace {

namespace w = platform::win;

// Radio button 101 stands for the current page (result 0) and 102 for the whole chapter (result
// 1). The last one clicked before OK counts, and leaving without OK gives -1 even after a choice.
TEST(DruckBereich, TheChosenRadioButtonIsTheResultAndAbbrechenIsMinusOne) {
    w::ResetForTest();
    w::TScriptedDialogs user;
    w::IDialogRunner* before = w::SetDialogRunner(&user);
    struct Case {
        const char* name;
        std::vector<int> clicks;
        int result;
    };
    const Case cases[] = {
        {"OK at once: the current page", {w::IDOK}, 0},
        {"whole chapter", {102, w::IDOK}, 1},
        {"chapter, then back to the page", {102, 101, w::IDOK}, 0},
        {"Abbrechen", {102, w::IDCANCEL}, -1},
        {"closed without a button", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is queued before the call below opens the dialog and plays it. Capturing c by
        // reference works because the clicks happen during that call.
        user.Then([&](w::HWND dlg) {
            for (int id : c.clicks) w::Control::From(w::GetDlgItem(dlg, id))->UserClick();
        });
        EXPECT_EQ(DruckBereichWaehlen(nullptr), c.result);
        // The record shows the dialog as it opened, so 101 is checked even in the cases that click
        // 102.
        const auto& shown = user.Dialogs().back();
        EXPECT_EQ(shown.caption, "Druckbereich ausw\xE4hlen");
        ASSERT_EQ(shown.items.size(), 5u);
        EXPECT_EQ(shown.items[0].text, "Welche Seiten sollen gedruckt werden:");
        EXPECT_EQ(shown.items[1].id, 101);
        EXPECT_TRUE(shown.items[1].checked) << "the current page is chosen at start";
        EXPECT_EQ(shown.items[2].text, "Ganzes &Kapitel");
        EXPECT_FALSE(shown.items[2].checked);
    }
    // The scripted runner is a local object, so the earlier one has to be back before it goes out
    // of scope.
    w::SetDialogRunner(before);
    w::ResetForTest();
}

}  // namespace
}  // namespace viewer
