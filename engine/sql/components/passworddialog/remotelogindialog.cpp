/*
 * Asks for a user name and password and hands them back as code page 1252 text, converting at the
 * edge to Qt's Unicode. InstallRemoteLoginDialog registers a prompt that checks for a widget
 * application and then runs the dialog modally. The dialog does not touch the session; the
 * caller's strings carry the values in and out.
 */
#include "engine/sql/components/passworddialog/remotelogindialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "platform/rtl/cp1252.h"

namespace korund {

namespace {
QString ToQt(const std::string& text) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(text)); }
std::string FromQt(const QLineEdit* edit) { return platform::rtl::Utf8ToCp1252(edit->text().toStdString()); }
}  // namespace

TRemoteLoginDialog::TRemoteLoginDialog(const std::string& userName, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Externe Anmeldung");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* form = new QFormLayout(this);
    UserNameEdit = new QLineEdit(ToQt(userName), this);
    UserNameEdit->setMaxLength(255);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setMaxLength(255);
    form->addRow("&Benutzername:", UserNameEdit);
    form->addRow("&Kennwort:", PasswordEdit);
    // The button box turns the roles into its accepted and rejected signals, so the buttons need
    // no handlers of their own.
    auto* buttons = new QDialogButtonBox(this);
    OKButton = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole);
    OKButton->setDefault(true);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    (userName.empty() ? UserNameEdit : PasswordEdit)->setFocus();
}

std::string TRemoteLoginDialog::UserName() const { return FromQt(UserNameEdit); }
std::string TRemoteLoginDialog::Password() const { return FromQt(PasswordEdit); }

bool ShowRemoteLoginDialog(std::string& userName, std::string& password) {
    TRemoteLoginDialog dialog(userName, QApplication::activeWindow());
    // Leaves before either string is written, so a cancelled dialog keeps the caller's values.
    if (dialog.exec() != QDialog::Accepted) return false;
    userName = dialog.UserName();
    password = dialog.Password();
    return true;
}

bool TQtRemoteLoginPrompt::ShowRemoteLoginDialog(TKorundSession&, std::string& userName, std::string& password) {
    // The session is not used here. Without a QApplication no widget may be created, so the answer
    // is false before the dialog is built.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    return korund::ShowRemoteLoginDialog(userName, password);
}

void InstallRemoteLoginDialog() {
    // Static because the pointer registered below must stay valid after the return.
    static TQtRemoteLoginPrompt prompt;
    SetRemoteLoginPrompt(&prompt);
}

}  // namespace korund
