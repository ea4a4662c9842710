#pragma once
// The table password dialog: the user manages the session's list of table
// passwords; closing it with OK makes the engine try again. Shown by a
// session whose OnPassword handler is not set, through the prompt that
// InstallPasswordDialog puts in place.
#include <QDialog>

#include "engine/sql/components/sessioncomponents.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace korund {

class TKorundPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit TKorundPasswordDialog(TKorundSession& session, QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLineEdit* Edit;
    QPushButton* AddButton;
    QPushButton* RemoveButton;
    QPushButton* RemoveAllButton;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    void EditChange();
    void AddButtonClick();
    void RemoveButtonClick();
    void RemoveAllButtonClick();
    void OKButtonClick();

private:
    TKorundSession& session_;
    bool added_ = false;
};

// Shows the dialog modally for the session; true when it closed with OK.
bool ShowPasswordDialog(TKorundSession& session);

// The prompt over the dialog; without a Qt application (no display) it
// answers "no" at once, so that the open fails closed.
class TQtPasswordPrompt : public IPasswordPrompt {
public:
    bool ShowPasswordDialog(TKorundSession& session) override;
};

// Makes the dialog the sessions' password prompt (for the program's life).
void InstallPasswordDialog();

}  // namespace korund
