/*
 * Shows a small notice that ends by its button or its timer, both through btnOKClick.
 */
#include "app/ui/wfword.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>


namespace app {

TfrmWaitForWord* frmWaitForWord = nullptr;

TfrmWaitForWord::TfrmWaitForWord(QWidget* parent) : QDialog(parent) {
    setObjectName("frmWaitForWord");
    setWindowTitle("Bitte Warten...");
    // Closing deletes the object, so it must be created with new, as ShowWaitForWordWindow does.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFixedSize(224, 91);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    row->addWidget(icon);
    lblInfo = new QLabel("MS-Word wird gestartet...", this);
    lblInfo->setObjectName("lblInfo");
    row->addWidget(lblInfo, 1);
    layout->addLayout(row);
    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    layout->addWidget(btnOK, 0, Qt::AlignHCenter);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    timWarte.SetInterval(3000);
    timWarte.OnTimer = [this](platform::widgets::TTimer&) { btnOKClick(); };
    timWarte.SetEnabled(true);
    frmWaitForWord = this;
}

TfrmWaitForWord::~TfrmWaitForWord() {
    // A newer window may have taken the pointer over; an older one that closes then leaves it
    // alone.
    if (frmWaitForWord == this) frmWaitForWord = nullptr;
}

void TfrmWaitForWord::btnOKClick() {
    timWarte.SetEnabled(false);
    setResult(QDialog::Accepted);
    close();
}

void ShowWaitForWordWindow(QWidget* parent) {
    auto* window = new TfrmWaitForWord(parent);
    window->show();
    window->repaint();
    // Lets the window appear although the caller has not returned to the event loop; clicks and
    // keys stay queued, so no user action runs in the middle of the caller's work.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace app
