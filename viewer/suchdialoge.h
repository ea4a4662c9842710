#pragma once
// The search dialog ("Suchen": edit 104, keyword list 101, check box 10,
// "&Suche starten" 1, "Abbrechen" 2) and the modeless result dialog
// ("Suchergebnis": list 1000 with the columns "Text", "Abschnitt" and "Nr.",
// label 133, "&Schließen" 1, "&Neue Suche..." 10) over Qt Widgets. Each
// control carries its id as object name, so tests find and drive it; the
// work behind them is the browser core's (BROWSER/suchdialog.h).
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include "BROWSER/qt/ergebnisdialog.h"
#include "BROWSER/suchdialog.h"

class QCheckBox;
class QLineEdit;
class QTreeWidget;

namespace viewer {

class CSuchenDialog : public QDialog {
    Q_OBJECT
public:
    CSuchenDialog(QWidget* owner, const std::string& iniName);
    // Runs "&Suche starten" as a click does.
    void SucheStarten();

private:
    void StichworteFuellen();

    QLineEdit* edit_;
    QTreeWidget* list_;
    QCheckBox* whole_;
    QTimer timer_;
    browser::TStichwortZaehler counter_;
};

// The core's result dialog; "&Neue Suche..." opens the search dialog.
class CSuchErgebnisDialog : public browser::CErgebnisDialog {
    Q_OBJECT
public:
    explicit CSuchErgebnisDialog(QWidget* owner);
};

// Commands 137 and 205: the search dialog (modal). On a search with hits it
// opens the result dialog and the first hit.
void SuchenDialogZeigen(QWidget* owner);
// Commands 186 and 206: the result dialog, once (nothing while it is open).
void SuchenErgDialogZeigen(QWidget* owner);
// The open result dialog, or null.
CSuchErgebnisDialog* OffenerErgebnisDialog();

}  // namespace viewer
