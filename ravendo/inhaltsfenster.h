#pragma once
// ravendo's contents pane "uvv_inhalt" (title "Inhalt"): the books and
// pages of the contents file "inhalt" of the program folder (the model of
// BROWSER/inhalt.h) in a tree over Qt Widgets, in a window of its own placed
// by [Fenstergroesse] of ravendo.ini. A book's pages are read when it is
// first opened; selecting an entry opens its target through ravendo's
// dispatcher from the data folder.
#include <QRect>
#include <QTreeWidget>

#include "BROWSER/inhalt.h"

namespace ravendo {

class TInhaltsBaum : public QTreeWidget {
    Q_OBJECT
public:
    explicit TInhaltsBaum(QWidget* parent);
    // Reads the contents file and builds the books and the root's pages;
    // false without a contents file.
    bool Laden();
    const browser::TInhalt& Modell() const { return modell_; }

private:
    void Buch(int book, QTreeWidgetItem* parent);
    void Seiten(int book, QTreeWidgetItem* item);
    std::string Ziel(const QTreeWidgetItem* item) const;

    browser::TInhalt modell_;
};

// The pane's place: position and size of [Fenstergroesse], clamped (width
// and height below 0 are 300, above 640 and 1280 are 640 and 1280; x and y
// below 0 are 0, above 640 and 480 are 30).
QRect InhaltsPlatz(int x, int y, int breite, int hoehe);

// `open_inhalt` (commands 101 and 200): the contents mask "inhalt.qd6" when
// the program folder has no contents file; else the pane, brought back or
// created, with the keyboard focus in its tree.
void open_inhalt();
// The open pane and its tree (null when there is none).
QWidget* InhaltsFenster();
TInhaltsBaum* InhaltsBaum();
// Destroys the pane (the main window's end).
void InhaltsFensterSchliessen();

}  // namespace ravendo
