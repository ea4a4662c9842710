#pragma once
// The remote login dialog: asks for the user name and password of a remote
// session's login when the session has neither OnRemoteLogin nor both of
// them set. Installed by a program with a display through
// InstallRemoteLoginDialog.
#include <QDialog>
#include <string>

#include "engine/sql/components/sessioncomponents.h"

class QLineEdit;
class QPushButton;

namespace korund {

class TRemoteLoginDialog : public QDialog {
    Q_OBJECT
public:
    // The user name edit starts with the given name; the password edit is
    // empty and has the focus when a name is given.
    explicit TRemoteLoginDialog(const std::string& userName, QWidget* parent = nullptr);

    QLineEdit* UserNameEdit;
    QLineEdit* PasswordEdit;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    std::string UserName() const;
    std::string Password() const;
};

// Shows the dialog modally; with OK the user name and password entered go
// back, with Cancel nothing changes.
bool ShowRemoteLoginDialog(std::string& userName, std::string& password);

// The prompt over the dialog; without a Qt application (no display) it
// answers "no" at once, so that the login fails closed.
class TQtRemoteLoginPrompt : public IRemoteLoginPrompt {
public:
    bool ShowRemoteLoginDialog(TKorundSession& session, std::string& userName, std::string& password) override;
};

// Makes the dialog the sessions' remote login prompt (for the program's life).
void InstallRemoteLoginDialog();

}  // namespace korund
