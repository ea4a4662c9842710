#pragma once
// The contents tree over Qt Widgets: the books and pages of the contents
// model (BROWSER/inhalt.h) in a tree control, in the window "uvv_inhalt"
// (title "Inhalt") or in the contents pane of the split main window. A
// book's pages are inserted when it is first opened; selecting an entry
// opens its target; after a page load the tree selects the page on show.
#include <QTreeWidget>

#include "BROWSER/inhalt.h"

namespace viewer {

class CInhaltBaum : public QTreeWidget {
    Q_OBJECT
public:
    explicit CInhaltBaum(QWidget* parent);
    // Reads the contents file anew and builds the skeleton; false without one.
    bool Laden();
    // `SyncTreeView`: selects the entry of the page target (folder below the
    // data folder, a backslash, the document name).
    void SyncTreeView(const std::string& target);
    const browser::TInhalt& Modell() const { return model_; }

private:
    void BuchEinfuegen(int book, QTreeWidgetItem* parent);
    void SeitenEinfuegen(int book, QTreeWidgetItem* item);
    void Aufklappen(QTreeWidgetItem* item);
    std::string Ziel(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* BuchItem(int book) const;

    browser::TInhalt model_;
    std::vector<QTreeWidgetItem*> bookItems_;
    bool syncing_ = false;
};

// `open_inhalt`: the contents mask script when the program folder has no
// contents file; the pane in split mode; else the contents window.
void open_inhalt();
// Puts a contents tree into the split window's pane.
void InhaltImPane(QWidget* pane);
// `SyncTreeView` of the open trees with the shown page.
void SyncTreeView();
// The open trees (pane first), for the tests.
CInhaltBaum* PaneBaum();
CInhaltBaum* FensterBaum();
QWidget* InhaltFenster();

}  // namespace viewer
