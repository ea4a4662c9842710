#pragma once
// ravendo's search dialog "SuchenDialog" (edit 104, keyword list 101, check
// box 10, "&Suche starten" 1, "Abbrechen" 2) and its modeless result dialog
// "SuchenErgDialog" (list 1000, label 133, "&Schließen" 1, "&Neue Suche..."
// 10), over Qt Widgets. The controls carry their ids as object names; the
// work behind them is the browser core's (BROWSER/suchdialog.h), the hits
// open through ravendo's dispatcher.
#include <QDialog>
#include <QTimer>

#include "BROWSER/suchdialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace ravendo {

class TSuchenDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSuchenDialog(QWidget* owner);
    // "&Suche starten": closes the dialog when the search found something.
    void Starten();
    QLineEdit* Eingabe() const { return edit_; }

private:
    void StichworteFuellen();

    QLineEdit* edit_;
    QTreeWidget* stichworte_;
    QTimer timer_;
    browser::TStichwortZaehler zaehler_;
};

class TSuchErgebnisDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSuchErgebnisDialog(QWidget* owner);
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

// Commands 137 and 205: the search dialog (modal); a search with hits opens
// the result dialog and the first hit.
void SuchenDialogZeigen(QWidget* owner);
// Command 206: the result dialog, once (nothing while it is open).
void SuchErgebnisZeigen(QWidget* owner);
TSuchErgebnisDialog* OffenesSuchErgebnis();
// Closes the result dialog (at the end of the program).
void SuchErgebnisSchliessen();

}  // namespace ravendo
