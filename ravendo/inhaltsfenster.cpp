/*
 * Shows the contents model as a tree in which books stand complete from the start and pages are
 * added on demand. Laden builds the book items, each with a placeholder child; the first expansion
 * of a book swaps that placeholder for its pages. Every item carries a book number and a page
 * number, and a selection turns this pair back into a target string for InhaltZielOeffnen. The
 * window and its tree are held in QPointers, which become null when Qt destroys the widgets, so
 * open_inhalt can tell whether to build or merely to raise.
 */
#include "ravendo/inhaltsfenster.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "BROWSER/folders.h"
#include "platform/rtl/cp1252.h"
#include "ravendo/kernhost.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace ravendo {

namespace {

QString Q(std::string_view cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }

constexpr int kBuchNr = Qt::UserRole;
constexpr int kSeiteNr = Qt::UserRole + 1;   // -1 a book, -2 the placeholder of unread pages

QPointer<QWidget> g_fenster;
QPointer<TInhaltsBaum> g_baum;

QIcon Bild(QStyle::StandardPixmap p) { return QApplication::style()->standardIcon(p); }

// A value above oben yields darueber, not oben: with (0, 640, 30) an x of 640 stays, 641 becomes
// 30, so a pane stored too far out returns near the corner.
int Begrenzt(int v, int unten, int oben, int darueber) { return v < 0 ? unten : v > oben ? darueber : v; }

// Keeps the pane's position and outer size for [Fenstergroesse].
class TPlatzMerker : public QObject {
public:
    using QObject::QObject;
    // Returns false in each case, so the window still handles the event itself; the filter just
    // copies the geometry into R(), where open_inhalt reads it when it builds the next pane.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Move && e->type() != QEvent::Resize) return false;
        const auto* fenster = static_cast<QWidget*>(o);
        TRavendo& r = R();
        r.xTreeViewOrg = fenster->frameGeometry().x();
        r.yTreeViewOrg = fenster->frameGeometry().y();
        r.xTreeView = fenster->width();
        r.yTreeView = fenster->height();
        return false;
    }
};

}  // namespace

QRect InhaltsPlatz(int x, int y, int breite, int hoehe) {
    return QRect(Begrenzt(x, 0, 640, 30), Begrenzt(y, 0, 480, 30), Begrenzt(breite, 300, 640, 640),
                 Begrenzt(hoehe, 300, 1280, 1280));
}

TInhaltsBaum::TInhaltsBaum(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("Inhalt");
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        item->setIcon(0, Bild(QStyle::SP_DirOpenIcon));
        // The marker -2 at child 0 means the pages were not read yet. Later expansions find a
        // sub-book (-1) or a page (0 and up) there and leave, so pages are not added twice.
        if (item->childCount() == 0 || item->child(0)->data(0, kSeiteNr).toInt() != -2) return;
        delete item->takeChild(0);
        Seiten(item->data(0, kBuchNr).toInt(), item);
    });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* item) { item->setIcon(0, Bild(QStyle::SP_DirClosedIcon)); });
    // A selection by mouse or keys opens the entry (the focus alone makes an
    // entry current without selecting it).
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        // The list is empty when a selection is cleared; no target is opened then.
        const QList<QTreeWidgetItem*> chosen = selectedItems();
        const std::string ziel = chosen.isEmpty() ? std::string() : Ziel(chosen.front());
        if (!ziel.empty()) InhaltZielOeffnen(ziel);
    });
}

bool TInhaltsBaum::Laden() {
    clear();
    if (!modell_.LeseInhaltDatei()) return false;
    // Book 0 is the root and gets no item of its own. Nothing can expand it, so its pages are read
    // at once, below the top-level books.
    for (int book : modell_.Buecher()[0].Unterbuecher) Buch(book, nullptr);
    Seiten(0, nullptr);
    return true;
}

void TInhaltsBaum::Buch(int book, QTreeWidgetItem* parent) {
    const browser::TInhaltBuch& b = modell_.Buecher()[static_cast<size_t>(book)];
    auto* item = parent ? new QTreeWidgetItem(parent, {Q(b.Titel)}) : new QTreeWidgetItem(this, {Q(b.Titel)});
    item->setIcon(0, Bild(QStyle::SP_DirClosedIcon));
    item->setData(0, kBuchNr, book);
    item->setData(0, kSeiteNr, -1);
    // The placeholder gives even a book without sub-books an expand mark. It must be added before
    // the sub-books, because the expansion handler looks for it at child 0.
    auto* platzhalter = new QTreeWidgetItem(item, {"-"});
    platzhalter->setData(0, kSeiteNr, -2);
    for (int sub : b.Unterbuecher) Buch(sub, item);
}

void TInhaltsBaum::Seiten(int book, QTreeWidgetItem* item) {
    // Runs before the page list is taken from the model, so the loop sees the list as this call
    // leaves it.
    modell_.FuegeZweigHinzu(book);
    const auto& seiten = modell_.Buecher()[static_cast<size_t>(book)].Seiten;
    for (size_t n = 0; n < seiten.size(); ++n) {
        const QStringList text{Q(seiten[n].Titel)};
        auto* seite = item ? new QTreeWidgetItem(item, text) : new QTreeWidgetItem(this, text);
        seite->setIcon(0, Bild(QStyle::SP_FileIcon));
        seite->setData(0, kBuchNr, book);
        seite->setData(0, kSeiteNr, static_cast<int>(n));
    }
}

// Gives an empty string for no item, for the placeholder and for numbers outside the model; a book
// (-1) gives its own target.
std::string TInhaltsBaum::Ziel(const QTreeWidgetItem* item) const {
    if (!item) return {};
    const int book = item->data(0, kBuchNr).toInt(), page = item->data(0, kSeiteNr).toInt();
    const auto& buecher = modell_.Buecher();
    if (page == -2 || book < 0 || static_cast<size_t>(book) >= buecher.size()) return {};
    const browser::TInhaltBuch& b = buecher[static_cast<size_t>(book)];
    if (page < 0) return b.Ziel;
    return static_cast<size_t>(page) < b.Seiten.size() ? b.Seiten[static_cast<size_t>(page)].Ziel : std::string();
}

void open_inhalt() {
    if (browser::InhaltDatei().Empty()) {
        browser::DataFolderCurrent();
        Cmd_Hyperlink("inhalt.qd6");
        return;
    }
    if (!g_fenster) {
        auto* fenster = new QWidget(nullptr, Qt::Window);
        fenster->setObjectName("uvv_inhalt");
        fenster->setWindowTitle("Inhalt");
        auto* layout = new QVBoxLayout(fenster);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* baum = new TInhaltsBaum(fenster);
        layout->addWidget(baum);
        // Tested before the globals are set: on failure, deleting the window also deletes its
        // child tree, and the next call starts afresh.
        if (!baum->Laden()) {
            delete fenster;
            return;
        }
        const TRavendo& r = R();
        fenster->setGeometry(InhaltsPlatz(r.xTreeViewOrg, r.yTreeViewOrg, r.xTreeView, r.yTreeView));
        fenster->installEventFilter(new TPlatzMerker(fenster));
        g_fenster = fenster;
        g_baum = baum;
    }
    g_fenster->show();
    g_fenster->raise();
    g_fenster->activateWindow();
    if (g_baum) g_baum->setFocus();
}

QWidget* InhaltsFenster() { return g_fenster; }
TInhaltsBaum* InhaltsBaum() { return g_baum; }

// Deleting null is harmless. Both QPointers clear themselves, since the tree dies with its parent
// window.
void InhaltsFensterSchliessen() { delete g_fenster.data(); }

}  // namespace ravendo
