#pragma once
// The accident notice's information window: the explanations of the
// accident notice in a read-only memo. Closing it only hides it; the
// accident assistant frees it.
#include <QDialog>
#include <QPlainTextEdit>

namespace app {

class TfrmUnfInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUnfInfo(QWidget* parent = nullptr);
    void FormCreate();
    QPlainTextEdit* memUnfInfo;
};

}  // namespace app
