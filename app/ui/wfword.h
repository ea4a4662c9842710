#pragma once
// The wait window "Bitte Warten..." shown while the word processor starts
// for a template: shown without waiting, painted at once, and closed and
// freed by itself after 3000 ms or when the user presses "&OK"; the start
// of the word processor goes on regardless.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "platform/widgets/timer.h"

namespace app {

class TfrmWaitForWord : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWaitForWord(QWidget* parent = nullptr);
    ~TfrmWaitForWord() override;

    // Stops the timer and closes the window (which frees itself).
    void btnOKClick();

    QLabel* lblInfo;
    QPushButton* btnOK;
    platform::widgets::TTimer timWarte;
};

// The wait window of the latest start while it is open, else null.
extern TfrmWaitForWord* frmWaitForWord;

// Creates a wait window, shows it without waiting and paints it.
void ShowWaitForWordWindow(QWidget* parent = nullptr);

}  // namespace app
