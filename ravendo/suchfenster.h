#pragma once
// ravendo's search dialog "SuchenDialog" (edit 104, keyword list 101, check
// box 10, "&Suche starten" 1, "Abbrechen" 2) over Qt Widgets, and the core's
// modeless result dialog "SuchenErgDialog". The controls carry their ids as object names; the
// work behind them is the browser core's (BROWSER/suchdialog.h), the hits
// open through ravendo's dispatcher.
#include <QDialog>
#include <QTimer>

#include "BROWSER/qt/ergebnisdialog.h"
#include "BROWSER/suchdialog.h"

class QLineEdit;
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

// The core's result dialog; "&Neue Suche..." opens the search dialog.
class TSuchErgebnisDialog : public browser::CErgebnisDialog {
    Q_OBJECT
public:
    explicit TSuchErgebnisDialog(QWidget* owner);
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
