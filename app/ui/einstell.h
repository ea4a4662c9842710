#pragma once
// The settings dialog: the two data paths of the global SET file, and the
// reference-CD editions, refresh rate and hand-over preselection of the
// user's INI file. Controls kept in a file that cannot be written are
// locked, and the help panel says why.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "app/ui/kvpathdialog.h"

namespace app {

class TKV_Einstellungen;

inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// A read-only text with a browse button.
class TButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    TButtonEdit(QWidget* parent, const char* name);
    QAction* Button() const { return button_; }

private:
    QAction* button_;
};

class TfrmEinstell : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEinstell(TKV_Einstellungen& settings, QWidget* parent = nullptr);
    ~TfrmEinstell() override;

    // The open instance, null when there is none.
    static TfrmEinstell* Instance();

    TButtonEdit* dxDBDataPath;
    TButtonEdit* dxSysDataPath;
    QComboBox* dxARVInfo;
    QComboBox* dxTBGInfo;
    QComboBox* dxDBRefreshRate;
    QCheckBox* dxBestCheck;
    QCheckBox* dxRegelWCheck;
    QWidget* pnlHelp;
    QLabel* lblHelp;
    QPushButton* btnOK;
    QPushButton* btnAbbruch;
    QPushButton* btnHelp;
    TkvPathDialog kvDBPathDialog;
    TkvPathDialog kvSysPathDialog;

    void FormCreate();
    void dxDBDataPathButtonClick();
    void dxSysDataPathButtonClick();
    void btnOKClick();
    void btnAbbruchClick();
    void btnHelpClick();
    void FormClose();
    // The application's hint handler while the dialog is open.
    void ShowHint();
    // mrOk after the values were stored, mrCancel otherwise (0 while open).
    int ModalResult() const { return result(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    // Esc and the close box: Cancel.
    void reject() override { done(mrCancel); }

private:
    TKV_Einstellungen& settings_;
};

}  // namespace app
