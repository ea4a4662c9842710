/*
 * Edits a session's table passwords directly: Add, Remove and Remove all act on the session as
 * they are clicked, so Cancel takes none of it back. InstallPasswordDialog registers a prompt,
 * whose ShowPasswordDialog runs the dialog modally and reports whether it closed with OK. The
 * added_ flag links Add with OK, which stays available with an empty edit once a password was
 * added.
 */
#include "engine/sql/components/passworddialog/passworddialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/rtl/cp1252.h"

namespace korund {

namespace {
// Qt holds Unicode, while the session gets its passwords in code page 1252.
std::string TextOf(const QLineEdit* edit) { return platform::rtl::Utf8ToCp1252(edit->text().toStdString()); }
}  // namespace

TKorundPasswordDialog::TKorundPasswordDialog(TKorundSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setWindowTitle("Enter password");
    setFixedSize(273, 132);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    GroupBox1 = new QGroupBox("Password", this);
    GroupBox1->setGeometry(8, 8, 257, 81);
    Edit = new QLineEdit(GroupBox1);
    Edit->setGeometry(16, 18, 225, 21);
    Edit->setEchoMode(QLineEdit::Password);
    AddButton = new QPushButton("&Add", GroupBox1);
    AddButton->setGeometry(16, 46, 65, 25);
    AddButton->setEnabled(false);
    RemoveButton = new QPushButton("&Remove", GroupBox1);
    RemoveButton->setGeometry(88, 46, 65, 25);
    RemoveButton->setEnabled(false);
    RemoveAllButton = new QPushButton("Re&move all", GroupBox1);
    RemoveAllButton->setGeometry(160, 46, 81, 25);
    OKButton = new QPushButton("&OK", this);
    OKButton->setGeometry(109, 98, 75, 25);
    OKButton->setDefault(true);
    OKButton->setEnabled(false);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setGeometry(190, 98, 75, 25);
    connect(Edit, &QLineEdit::textChanged, this, [this] { EditChange(); });
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
    connect(RemoveAllButton, &QPushButton::clicked, this, [this] { RemoveAllButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    Edit->setFocus();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// Runs on each text change. Add and Remove need a text; OK also opens after an earlier Add.
void TKorundPasswordDialog::EditChange() {
    const bool any = !Edit->text().isEmpty();
    AddButton->setEnabled(any);
    RemoveButton->setEnabled(any);
    OKButton->setEnabled(any || added_);
}

void TKorundPasswordDialog::AddButtonClick() {
    session_.AddPassword(TextOf(Edit));
    // Set before the edit is cleared, because clearing it runs EditChange, which would otherwise
    // disable OK.
    added_ = true;
    Edit->clear();
    Edit->setFocus();
    EditChange();
}

void TKorundPasswordDialog::RemoveButtonClick() {
    session_.RemovePassword(TextOf(Edit));
    Edit->clear();
    Edit->setFocus();
}

void TKorundPasswordDialog::RemoveAllButtonClick() {
    session_.RemoveAllPasswords();
    Edit->setFocus();
}

// Adds the text still in the edit, so typing one password and pressing Enter is enough without
// Add.
void TKorundPasswordDialog::OKButtonClick() {
    session_.AddPassword(TextOf(Edit));
    accept();
}

bool ShowPasswordDialog(TKorundSession& session) {
    TKorundPasswordDialog dialog(session, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

bool TQtPasswordPrompt::ShowPasswordDialog(TKorundSession& session) {
    // Widgets need a QApplication. The cast gives null both for a plain QCoreApplication and for
    // no application at all.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    return korund::ShowPasswordDialog(session);
}

void InstallPasswordDialog() {
    // Static because the session code keeps the pointer after this function returns.
    static TQtPasswordPrompt prompt;
    SetPasswordPrompt(&prompt);
}

}  // namespace korund
