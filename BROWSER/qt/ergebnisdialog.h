#pragma once
// The modeless search result dialog of the browser core over Qt Widgets
// ("Suchergebnis": list 1000 with the columns "Text", "Abschnitt" and "Nr.",
// label 133, "&Schließen" 1, "&Neue Suche..." 10), shared by the programs
// that host the core. Each control carries its id as object name. A row
// that becomes current opens its hit (`springe_zu`); the texts and the
// order of the rows are the core's (BROWSER/suchdialog.h).
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace browser {

class CErgebnisDialog : public QDialog {
    Q_OBJECT
public:
    // neueSuche runs "&Neue Suche..." after the dialog closed (with its owner).
    CErgebnisDialog(QWidget* owner, std::function<void(QWidget*)> neueSuche);
    QTreeWidget* Liste() const { return list_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QTreeWidget* list_;
    QLabel* label_;
    QPushButton* schliessen_;
    QPushButton* neu_;
};

// `CenterWindow`: the dialog's centre on its owner's centre, size unchanged.
void CenterWindow(QWidget* dialog, QWidget* owner);

}  // namespace browser
