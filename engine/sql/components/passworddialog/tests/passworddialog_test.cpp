// The password dialog: which buttons are enabled as the user types, what
// Add, Remove, Remove all, OK and Cancel do to the session's passwords, and
// the prompt that answers "no" without a Qt application.
#include "dialogfixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "engine/sql/components/passworddialog/passworddialog.h"

namespace korund {
namespace {

TEST(PasswordPrompt, WithoutAQtApplicationTheRequestFailsClosed) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    TQtPasswordPrompt prompt;
    EXPECT_FALSE(prompt.ShowPasswordDialog(DefaultSession()));
    InstallPasswordDialog();
    DefaultSession().OnPassword = nullptr;
    EXPECT_FALSE(DefaultSession().RequestPassword());
    SetPasswordPrompt(nullptr);
    DefaultSession().Close();
}

using PasswordDialogTest = DialogTest;

TEST_F(PasswordDialogTest, ButtonsFollowTheEditAndAddOrRemovePasswords) {
    TKorundSession& s = DefaultSession();
    s.RemoveAllPasswords();
    TKorundPasswordDialog d(s);
    EXPECT_EQ(d.windowTitle(), "Enter password");
    EXPECT_EQ(d.size(), QSize(273, 132));
    EXPECT_EQ(d.GroupBox1->title(), "Password");
    EXPECT_FALSE(d.OKButton->isEnabled());
    EXPECT_FALSE(d.AddButton->isEnabled());
    EXPECT_FALSE(d.RemoveButton->isEnabled());
    EXPECT_TRUE(d.RemoveAllButton->isEnabled());
    d.Edit->setText("x");
    EXPECT_TRUE(d.OKButton->isEnabled() && d.AddButton->isEnabled() && d.RemoveButton->isEnabled());
    d.Edit->clear();
    EXPECT_FALSE(d.OKButton->isEnabled());
    d.Edit->setText("erstes");
    d.AddButton->click();
    EXPECT_TRUE(s.Handle()->PasswordExists("erstes"));
    EXPECT_TRUE(d.Edit->text().isEmpty());
    EXPECT_TRUE(d.OKButton->isEnabled());  // a password was added
    d.Edit->setText("erstes");
    d.RemoveButton->click();
    EXPECT_FALSE(s.Handle()->PasswordExists("erstes"));
    s.AddPassword("a");
    d.RemoveAllButton->click();
    EXPECT_EQ(s.Handle()->PasswordCount(), 0);
}

TEST_F(PasswordDialogTest, OKAddsTheTextAndCancelLeavesTheList) {
    TKorundSession& s = DefaultSession();
    s.RemoveAllPasswords();
    auto answer = [](bool ok, const char* text) {
        QTimer::singleShot(0, [ok, text] {
            auto* d = qobject_cast<TKorundPasswordDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->Edit->setText(QString::fromUtf8(text));
            (ok ? d->OKButton : d->CancelButton)->click();
        });
    };
    answer(true, "\xC3\xBC" "berall");
    EXPECT_TRUE(ShowPasswordDialog(s));
    EXPECT_TRUE(s.Handle()->PasswordExists("\xFC" "berall"));
    answer(false, "nicht");
    EXPECT_FALSE(ShowPasswordDialog(s));
    EXPECT_FALSE(s.Handle()->PasswordExists("nicht"));
    // Add, then OK with the edit empty: closes with OK.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TKorundPasswordDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->Edit->setText("zweites");
        d->AddButton->click();
        ASSERT_TRUE(d->Edit->text().isEmpty());
        ASSERT_TRUE(d->OKButton->isEnabled());
        d->OKButton->click();
    });
    EXPECT_TRUE(ShowPasswordDialog(s));
    EXPECT_TRUE(s.Handle()->PasswordExists("zweites"));
    // Through the session: the dialog is the prompt when no handler is set.
    InstallPasswordDialog();
    s.OnPassword = nullptr;
    answer(true, "neu");
    EXPECT_TRUE(s.RequestPassword());
    SetPasswordPrompt(nullptr);
}

}  // namespace
}  // namespace korund
