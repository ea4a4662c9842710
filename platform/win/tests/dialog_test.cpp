// Dialogs from templates with control ids, run by a scripted runner and by
// the Qt runner, and the common dialogs' seam.
#include "platform/win/dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/gfx/tests/qt_app.h"
#include "testproc.h"

using namespace platform::win;
using namespace wintest;

namespace {

// A folder dialog: text 101, edit 10 with the folder, radio buttons 20/21, OK and Abbrechen.
DLGTEMPLATE FolderTemplate() {
    DLGTEMPLATE t;
    t.caption = "Fehler:";
    t.cx = 320;
    t.cy = 140;
    t.items = {
        {"static", "Pfad:", 101, WS_VISIBLE, 10, 10, 300, 20},
        {"edit", "", 10, WS_VISIBLE | WS_BORDER | WS_TABSTOP, 10, 35, 300, 22},
        {"button", "&Eins", 20, WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP, 10, 62, 100, 20},
        {"button", "&Zwei", 21, WS_VISIBLE | BS_AUTORADIOBUTTON, 120, 62, 100, 20},
        {"button", "OK", IDOK, WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 100, 80, 24},
        {"button", "Abbrechen", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 100, 100, 80, 24},
    };
    return t;
}

struct FolderState {
    std::string folder;
    int choice = -1;
    std::vector<UINT> seen;
};

intptr_t FolderProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    static FolderState* state = nullptr;
    switch (msg) {
    case WM_INITDIALOG:
        state = reinterpret_cast<FolderState*>(lp);
        SetDlgItemText(dlg, 10, state->folder);
        CheckRadioButton(dlg, 20, 21, 20);
        state->seen.push_back(msg);
        return 1;
    case WM_COMMAND:
        state->seen.push_back(LOWORD(wp));
        if (LOWORD(wp) == IDOK) {
            state->folder = GetDlgItemText(dlg, 10);
            state->choice = IsDlgButtonChecked(dlg, 21) == BST_CHECKED ? 1 : 0;
            EndDialog(dlg, IDOK);
            return 1;
        }
        if (LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, 0);
            return 1;
        }
        return 0;
    }
    return 0;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        SetDialogRunner(nullptr);
        Reset();
    }
};

}  // namespace

TEST_F(DialogTest, TheDialogProcedureSeesItsControlsByIdAndEndsTheDialog) {
    TScriptedDialogs user;
    SetDialogRunner(&user);
    user.Then([](HWND dlg) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 10)) << "the first tab stop has the focus";
        Control::From(GetDlgItem(dlg, 10))->UserType("D:\\cd\\daten\\");
        Control::From(GetDlgItem(dlg, 21))->UserClick();
    });
    user.Click(IDOK);   // the action of the second run
    FolderState state;
    state.folder = "C:\\alt\\";
    // The first run types and chooses but does not press OK: closing is a cancel.
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, FolderTemplate(), nullptr, FolderProc, reinterpret_cast<LPARAM>(&state)), 0);
    EXPECT_EQ(state.folder, "C:\\alt\\") << "cancel keeps the folder";
    EXPECT_EQ(state.seen.back(), static_cast<UINT>(IDCANCEL));
    // The second run: OK with what WM_INITDIALOG filled in, the radio choice made by the program.
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, FolderTemplate(), nullptr, FolderProc, reinterpret_cast<LPARAM>(&state)),
              IDOK);
    EXPECT_EQ(state.choice, 0);
    ASSERT_EQ(user.Dialogs().size(), 2u);
    const auto& shown = user.Dialogs()[1];
    EXPECT_EQ(shown.caption, "Fehler:");
    ASSERT_EQ(shown.items.size(), 6u);
    EXPECT_EQ(shown.items[0].text, "Pfad:");
    EXPECT_EQ(shown.items[1].text, "C:\\alt\\");
    EXPECT_TRUE(shown.items[2].checked);
    EXPECT_FALSE(shown.items[3].checked);
    EXPECT_EQ(user.Unanswered(), 0);
    // A dialog without an action is closed as by Esc.
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, FolderTemplate(), nullptr, FolderProc, reinterpret_cast<LPARAM>(&state)), 0);
    EXPECT_EQ(user.Unanswered(), 1);
}

TEST_F(DialogTest, TypedTextAndTheRadioChoiceComeBackWithOk) {
    TScriptedDialogs user;
    SetDialogRunner(&user);
    user.Then([](HWND dlg) {
        Control::From(GetDlgItem(dlg, 10))->UserType("E:\\");
        Control::From(GetDlgItem(dlg, 21))->UserClick();
        Control::From(GetDlgItem(dlg, IDOK))->UserClick();
    });
    FolderState state;
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, FolderTemplate(), nullptr, FolderProc, reinterpret_cast<LPARAM>(&state)),
              IDOK);
    EXPECT_EQ(state.folder, "E:\\");
    EXPECT_EQ(state.choice, 1) << "the auto radio button unchecked its group's other one";
    // Enter and Esc on the dialog are the default button and cancel.
    user.Then([](HWND dlg) { SendMessage(dlg, WM_KEYDOWN, VK_RETURN, 0); });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, FolderTemplate(), nullptr, FolderProc, reinterpret_cast<LPARAM>(&state)),
              IDOK);
    user.Then([](HWND dlg) { SendMessage(dlg, WM_KEYDOWN, VK_ESCAPE, 0); });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, FolderTemplate(), nullptr, FolderProc, reinterpret_cast<LPARAM>(&state)), 0);
}

// The Qt runner: the dialog is a modal Qt dialog whose controls are Qt
// widgets; what the user types and clicks reaches the dialog procedure.
TEST_F(DialogTest, TheQtRunnerShowsTheControlsAsWidgets) {
    platform::testing::EnsureQtApp<QApplication>();
    FolderState state;
    state.folder = "C:\\";
    bool sawDialog = false;
    QTimer::singleShot(0, [&] {
        QDialog* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        sawDialog = true;
        EXPECT_EQ(d->windowTitle(), "Fehler:");
        auto* edit = d->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "C:\\");
        edit->setText(QString::fromUtf8("D:\\Größe"));
        emit edit->textEdited(edit->text());
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == "OK") b->click();
    });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, FolderTemplate(), nullptr, FolderProc, reinterpret_cast<LPARAM>(&state)),
              IDOK);
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(state.folder, "D:\\Gr\xF6\xDF" "e");
    // Esc (the dialog's reject) is a cancel.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, FolderTemplate(), nullptr, FolderProc, reinterpret_cast<LPARAM>(&state)), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(CommonDialogs, ScriptedAnswersAndCancelWhenNoneIsLeft) {
    TScriptedCommonDialogs dialogs;
    ICommonDialogs* before = SetCommonDialogs(&dialogs);
    dialogs.AnswerFile("/cd/daten/kap1/s1.htm");
    dialogs.AnswerPrint(3);
    OPENFILENAME ofn;
    ofn.filters = {{"Alle Dateien (*.*)", "*.*"}};
    EXPECT_TRUE(GetOpenFileName(&ofn));
    EXPECT_EQ(ofn.file, "/cd/daten/kap1/s1.htm");
    EXPECT_FALSE(GetOpenFileName(&ofn));
    // Several files: all of them for a multi-select request, the first otherwise.
    dialogs.AnswerFiles({"/a/1.dwl", "/a/2.dwl"});
    dialogs.AnswerFiles({"/a/3.dwl", "/a/4.dwl"});
    ofn.flags = OFN_ALLOWMULTISELECT;
    EXPECT_TRUE(GetOpenFileName(&ofn));
    EXPECT_EQ(ofn.file, "/a/1.dwl");
    EXPECT_EQ(ofn.files, (std::vector<std::string>{"/a/1.dwl", "/a/2.dwl"}));
    ofn.flags = 0;
    EXPECT_TRUE(GetOpenFileName(&ofn));
    EXPECT_EQ(ofn.files, (std::vector<std::string>{"/a/3.dwl"}));
    ASSERT_EQ(dialogs.FileRequests().size(), 4u);
    EXPECT_EQ(dialogs.FileRequests()[0].filters[0].second, "*.*");
    PRINTDLG pd;
    EXPECT_TRUE(PrintDlg(&pd));
    EXPECT_EQ(pd.copies, 3);
    EXPECT_FALSE(PrintDlg(&pd));
    EXPECT_FALSE(PrintDlg(nullptr));
    SetCommonDialogs(before);
}
