// The remote login dialog: what a session asks when a remote login lacks
// its user name or password (the handler, else the dialog, else nobody),
// what OK and Cancel give back, and the prompt that answers "no" without a
// Qt application.
#include "dialogfixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "engine/sql/components/passworddialog/remotelogindialog.h"

namespace korund {
namespace {

// Answers the login with fixed texts and keeps the user name it was given.
class TFixedLoginPrompt : public IRemoteLoginPrompt {
public:
    bool ShowRemoteLoginDialog(TKorundSession&, std::string& userName, std::string& password) override {
        asked = userName;
        userName = "anna";
        password = "geheim";
        return answer;
    }
    bool answer = true;
    std::string asked;
};

TEST(RemoteLoginPrompt, TheHandlerGoesFirstThenThePromptAndWithoutBothTheLoginFails) {
    TKorundSession& s = DefaultSession();
    std::string user = "bert", password;
    SetRemoteLoginPrompt(nullptr);
    s.OnRemoteLogin = nullptr;
    EXPECT_FALSE(s.RemoteLogin(user, password));
    // Without a Qt application the dialog's prompt declines at once.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    InstallRemoteLoginDialog();
    EXPECT_FALSE(s.RemoteLogin(user, password));
    EXPECT_EQ(user, "bert");

    TFixedLoginPrompt prompt;
    SetRemoteLoginPrompt(&prompt);
    EXPECT_TRUE(s.RemoteLogin(user, password));
    EXPECT_EQ(prompt.asked, "bert");
    EXPECT_EQ(user, "anna");
    EXPECT_EQ(password, "geheim");
    prompt.answer = false;
    EXPECT_FALSE(s.RemoteLogin(user, password));

    // A handler is asked instead of the dialog, with Continue starting true.
    prompt.asked.clear();
    s.OnRemoteLogin = [](TKorundSession&, std::string& u, std::string& p, bool& go) {
        EXPECT_TRUE(go);
        u = "carl";
        p = "x";
    };
    EXPECT_TRUE(s.RemoteLogin(user, password));
    EXPECT_EQ(user, "carl");
    EXPECT_TRUE(prompt.asked.empty());
    s.OnRemoteLogin = [](TKorundSession&, std::string&, std::string&, bool& go) { go = false; };
    EXPECT_FALSE(s.RemoteLogin(user, password));
    s.OnRemoteLogin = nullptr;
    SetRemoteLoginPrompt(nullptr);
    s.Close();
}

using RemoteLoginDialogTest = DialogTest;

TEST_F(RemoteLoginDialogTest, ShowsTheUserNameAndHidesThePassword) {
    TRemoteLoginDialog d("m\xFCller");
    EXPECT_EQ(d.windowTitle(), "Externe Anmeldung");
    EXPECT_EQ(d.UserNameEdit->text(), QString::fromUtf8("m\xC3\xBCller"));
    EXPECT_EQ(d.PasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d.PasswordEdit->text().isEmpty());
    EXPECT_TRUE(d.OKButton->isDefault());
}

TEST_F(RemoteLoginDialogTest, OKGivesTheEnteredTextsAndCancelKeepsTheOldOnes) {
    auto answer = [](bool ok, const char* user, const char* password) {
        QTimer::singleShot(0, [ok, user, password] {
            auto* d = qobject_cast<TRemoteLoginDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->UserNameEdit->setText(QString::fromUtf8(user));
            d->PasswordEdit->setText(QString::fromUtf8(password));
            (ok ? d->OKButton : d->CancelButton)->click();
        });
    };
    std::string user = "alt", password = "alt";
    answer(false, "neu", "neu");
    EXPECT_FALSE(ShowRemoteLoginDialog(user, password));
    EXPECT_EQ(user, "alt");
    EXPECT_EQ(password, "alt");
    answer(true, "j\xC3\xB6rg", "sch\xC3\xBC" "ssel");
    EXPECT_TRUE(ShowRemoteLoginDialog(user, password));
    EXPECT_EQ(user, "j\xF6rg");
    EXPECT_EQ(password, "sch\xFCssel");
    // Through the session: the installed dialog is asked when no handler is set.
    InstallRemoteLoginDialog();
    DefaultSession().OnRemoteLogin = nullptr;
    answer(true, "ida", "pw");
    EXPECT_TRUE(DefaultSession().RemoteLogin(user, password));
    EXPECT_EQ(user, "ida");
    SetRemoteLoginPrompt(nullptr);
}

}  // namespace
}  // namespace korund
