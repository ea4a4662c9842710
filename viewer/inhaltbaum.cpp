/*
 * Shows the books and pages of the contents model as a tree and keeps its selection in step with
 * the page on show. Laden creates every book item at once but only the root's pages; the other
 * pages follow when their book is expanded. A selection runs through Ziel to InhaltZielOeffnen. In
 * the other direction the free SyncTreeView hands the current target to the trees, which set
 * syncing_ so that the selection they make does not open the page again.
 */
#include "viewer/inhaltbaum.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/text.h"
#include "platform/rtl/cp1252.h"
#include "viewer/mainframe.h"
#include "viewer/mainwnd.h"

namespace viewer {

namespace {

QString Q(std::string_view cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }

constexpr int kBuchRolle = Qt::UserRole;        // book number
constexpr int kSeiteRolle = Qt::UserRole + 1;   // page index in the book, -1 for a book
// Stored under kSeiteRolle like a page index, so it must differ from the -1 of a book and from the
// indexes from 0 up.
constexpr int kPlatzhalter = -2;

// The widgets belong to their Qt parents. QPointer turns null when its widget is deleted, so the
// null checks below stay valid.
QPointer<CInhaltBaum> g_pane;
QPointer<CInhaltBaum> g_windowTree;
QPointer<QWidget> g_window;

QIcon BuchBild(bool open) {
    return QApplication::style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon);
}
QIcon SeitenBild() { return QApplication::style()->standardIcon(QStyle::SP_FileIcon); }

// The window's place from [Fenstergroesse], clamped as the window expects.
QRect Platz() {
    // A negative size becomes 300 and a size that is too large is cut to its limit, but an offset
    // that is too large goes back to 30. So a width of 700 gives 640, while an x of 700 gives 30.
    const TViewerSettings& s = MainWnd().Settings;
    int w = s.xInhalt, h = s.yInhalt, x = s.xoInhalt, y = s.yoInhalt;
    if (w < 0) w = 300;
    if (w > 640) w = 640;
    if (h < 0) h = 300;
    if (h > 1280) h = 1280;
    if (x < 0) x = 0;
    if (x > 640) x = 30;
    if (y < 0) y = 0;
    if (y > 480) y = 30;
    return QRect(x, y, w, h);
}

// Keeps the window's position and outer size for [Fenstergroesse].
class TPlatzMerker : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize) {
            auto* w = static_cast<QWidget*>(o);
            TViewerSettings& s = MainWnd().Settings;
            const QRect r = w->frameGeometry();
            s.xoInhalt = r.x();
            s.yoInhalt = r.y();
            s.xInhalt = w->width();
            s.yInhalt = w->height();
        }
        // The event is only observed; false lets the widget handle it as usual.
        return false;
    }
};

}  // namespace

CInhaltBaum::CInhaltBaum(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("Inhalt");
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        Aufklappen(item);
        item->setIcon(0, BuchBild(true));
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) { item->setIcon(0, BuchBild(false)); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        // The item is null when no entry is current any more, as can happen while the tree is
        // cleared.
        if (syncing_ || !item) return;
        browser::InhaltZielOeffnen(Ziel(item));
    });
}

// Can be called again: clear() deletes the items, so the pointers in bookItems_ have to go with
// them. When reading fails the tree stays empty.
bool CInhaltBaum::Laden() {
    clear();
    bookItems_.clear();
    if (!model_.LeseInhaltDatei()) return false;
    // BuchEinfuegen writes its items by book number, so the vector needs its full size first. Book
    // 0 is the root, whose content is placed directly at the top level.
    bookItems_.assign(model_.Buecher().size(), nullptr);
    for (int child : model_.Buecher()[0].Unterbuecher) BuchEinfuegen(child, nullptr);
    SeitenEinfuegen(0, nullptr);
    return true;
}

// Adds the book and, by recursion, its sub-books. The placeholder goes in as the first child,
// ahead of the sub-books, because Aufklappen looks for it only there; it also makes a book without
// sub-books expandable.
void CInhaltBaum::BuchEinfuegen(int book, QTreeWidgetItem* parent) {
    const browser::TInhaltBuch& b = model_.Buecher()[static_cast<size_t>(book)];
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, Q(b.Titel));
    item->setIcon(0, BuchBild(false));
    item->setData(0, kBuchRolle, book);
    item->setData(0, kSeiteRolle, -1);
    auto* placeholder = new QTreeWidgetItem(item);
    placeholder->setText(0, "-");
    placeholder->setData(0, kSeiteRolle, kPlatzhalter);
    bookItems_[static_cast<size_t>(book)] = item;
    for (int child : b.Unterbuecher) BuchEinfuegen(child, item);
}

// The model adds the branch before its pages are read. The page items are appended, so they stand
// behind the sub-books; a null item puts them at the top level.
void CInhaltBaum::SeitenEinfuegen(int book, QTreeWidgetItem* item) {
    model_.FuegeZweigHinzu(book);
    const auto& pages = model_.Buecher()[static_cast<size_t>(book)].Seiten;
    for (size_t p = 0; p < pages.size(); ++p) {
        auto* page = item ? new QTreeWidgetItem(item) : new QTreeWidgetItem(this);
        page->setText(0, Q(pages[p].Titel));
        page->setIcon(0, SeitenBild());
        page->setData(0, kBuchRolle, book);
        page->setData(0, kSeiteRolle, static_cast<int>(p));
    }
}

// Runs at each expansion but works once, as the placeholder is then gone. The children "-", A, B
// become A, B, page 0, page 1; next time child 0 is A with -1, and nothing is added twice.
void CInhaltBaum::Aufklappen(QTreeWidgetItem* item) {
    if (item->childCount() == 0 || item->child(0)->data(0, kSeiteRolle).toInt() != kPlatzhalter) return;
    delete item->takeChild(0);
    SeitenEinfuegen(item->data(0, kBuchRolle).toInt(), item);
}

std::string CInhaltBaum::Ziel(const QTreeWidgetItem* item) const {
    if (!item) return {};
    const int book = item->data(0, kBuchRolle).toInt(), page = item->data(0, kSeiteRolle).toInt();
    // The placeholder has no book number and would read as book 0, a valid index, so it is ruled
    // out by its page value.
    if (page == kPlatzhalter || book < 0 || static_cast<size_t>(book) >= model_.Buecher().size()) return {};
    const browser::TInhaltBuch& b = model_.Buecher()[static_cast<size_t>(book)];
    if (page < 0) return b.Ziel;
    return static_cast<size_t>(page) < b.Seiten.size() ? b.Seiten[static_cast<size_t>(page)].Ziel : std::string();
}

QTreeWidgetItem* CInhaltBaum::BuchItem(int book) const {
    return book >= 0 && static_cast<size_t>(book) < bookItems_.size() ? bookItems_[static_cast<size_t>(book)] : nullptr;
}

void CInhaltBaum::SyncTreeView(const std::string& target) {
    // After a click the loaded page leads back to the entry already selected, and nothing needs to
    // move.
    if (browser::IEquals(Ziel(currentItem()), target)) return;
    const browser::TInhalt::TFund f = model_.FindeSeite(target);
    QTreeWidgetItem* book = BuchItem(f.Buch);
    if (!book) return;
    syncing_ = true;
    // Opening the book itself runs Aufklappen through itemExpanded, so its page items exist before
    // the loop below searches them.
    for (QTreeWidgetItem* up = book; up; up = up->parent()) up->setExpanded(true);
    for (int c = 0; c < book->childCount(); ++c) {
        QTreeWidgetItem* child = book->child(c);
        if (child->data(0, kBuchRolle).toInt() == f.Buch && child->data(0, kSeiteRolle).toInt() == f.Seite) {
            setCurrentItem(child);
            scrollToItem(child);
            break;
        }
    }
    syncing_ = false;
}

void open_inhalt() {
    if (browser::ReadableInside("inhalt", browser::Folders().ProgramFolder).Empty()) {
        browser::DataFolderCurrent();
        browser::Cmd_Hyperlink("inhalt.qd6");
        return;
    }
    if (MainWnd().SplitMode) {
        if (CMainFrame* f = TheFrame()) f->ZeigeInhaltFenster();
        return;
    }
    if (g_window) {
        g_window->show();
        g_window->raise();
        return;
    }
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setObjectName("uvv_inhalt");
    w->setWindowTitle("Inhalt");
    // Closing only hides the window; the next call shows the same tree again with its expanded
    // books.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    if (browser::IStartsWith(MainWnd().Settings.IniName, "qev")) w->setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    g_windowTree = new CInhaltBaum(w);
    layout->addWidget(g_windowTree);
    if (!g_windowTree->Laden()) {
        // This deletes the tree too, and g_windowTree turns null. g_window is not set yet, so a
        // later call tries again.
        delete w;
        return;
    }
    w->setGeometry(Platz());
    w->installEventFilter(new TPlatzMerker(w));
    g_window = w;
    w->show();
    // Comes after show(), because a tree in a window that is not visible is skipped.
    SyncTreeView();
}

void InhaltImPane(QWidget* pane) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    g_pane = new CInhaltBaum(pane);
    layout->addWidget(g_pane);
    g_pane->Laden();
}

void SyncTreeView() {
    const std::string target = browser::AktuellesInhaltsZiel();
    if (g_pane) g_pane->SyncTreeView(target);
    if (g_windowTree && g_window && g_window->isVisible()) g_windowTree->SyncTreeView(target);
}

CInhaltBaum* PaneBaum() { return g_pane; }
CInhaltBaum* FensterBaum() { return g_windowTree; }
QWidget* InhaltFenster() { return g_window; }

}  // namespace viewer
