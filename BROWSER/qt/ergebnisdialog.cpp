/*
 * Lists the hits of the shared search state and jumps to a hit when its row becomes current. Each
 * row keeps its index into Suche().Ergebnis, so sorting moves rows without losing their hit. The
 * constructor fills the list before it connects currentItemChanged, so the filling itself opens no
 * page. The dialog deletes itself on closing, so its pointer must not be used after that.
 */
#include "BROWSER/qt/ergebnisdialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "BROWSER/suchdialog.h"
#include "BROWSER/suche.h"
#include "platform/rtl/cp1252.h"

namespace browser {

namespace {

QString Q(std::string_view cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }

// A result row: its index is the stored value; the order of a column is the core's.
class TErgebnisZeile : public QTreeWidgetItem {
public:
    explicit TErgebnisZeile(int row) : row_(row) {
        for (int c = 0; c < 3; ++c) setText(c, Q(ListViewText(row, c)));
        setData(0, Qt::UserRole, row);
    }
    // The cast relies on the list holding TErgebnisZeile rows alone, as the constructor adds them;
    // a row outside a tree compares by column 0.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return ListViewCompareProc(row_, static_cast<const TErgebnisZeile&>(other).row_, column) < 0;
    }

private:
    int row_;
};

}  // namespace

void CenterWindow(QWidget* dialog, QWidget* owner) {
    if (!owner) return;
    // Taken in screen coordinates, because a top-level window is moved in them: an owner centred
    // at x 500 puts a dialog 340 wide at x 330.
    const QPoint c = owner->mapToGlobal(owner->rect().center());
    dialog->move(c.x() - dialog->width() / 2, c.y() - dialog->height() / 2);
}

CErgebnisDialog::CErgebnisDialog(QWidget* owner, std::function<void(QWidget*)> neueSuche) : QDialog(owner) {
    setObjectName("SuchenErgDialog");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    label_ = new QLabel("Suchbegriff: fertig", this);
    label_->setObjectName("133");
    list_ = new QTreeWidget(this);
    list_->setObjectName("1000");
    list_->setColumnCount(3);
    list_->setHeaderLabels({"Text", "Abschnitt", "Nr."});
    list_->setColumnWidth(0, 120);
    list_->setColumnWidth(1, 148);
    list_->setColumnWidth(2, 30);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    const int rows = static_cast<int>(Suche().Ergebnis.size());
    for (int r = 0; r < rows; ++r) list_->addTopLevelItem(new TErgebnisZeile(r));
    list_->header()->setSectionsClickable(true);
    // Rows stay in hit order until a header is clicked; a second click on the same column does not
    // reverse it.
    connect(list_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { list_->sortItems(column, Qt::AscendingOrder); });
    // The literal is split because "\xDF" would otherwise swallow the following "e" as another hex
    // digit.
    schliessen_ = new QPushButton(Q("&Schlie\xDF" "en"), this);
    schliessen_->setObjectName("1");
    neu_ = new QPushButton("&Neue Suche...", this);
    neu_->setObjectName("10");
    label_->setText(Q(ErgebnisLabel()));
    setWindowTitle(Q(ErgebnisTitel()));
    // A row that becomes current, by mouse or keys, opens its hit.
    connect(list_, &QTreeWidget::currentItemChanged, this, [](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (!item) return;
        const int row = item->data(0, Qt::UserRole).toInt();
        Suche().AktuellerTreffer = row;
        springe_zu(row);
    });
    connect(schliessen_, &QPushButton::clicked, this, &QDialog::close);
    connect(neu_, &QPushButton::clicked, this, [this, neueSuche] {
        // The deletion set off by WA_DeleteOnClose waits for the event loop, so neueSuche can
        // still be called after close(). It gets the owner, as the dialog itself is about to go.
        QWidget* o = parentWidget();
        close();
        if (neueSuche) neueSuche(o);
    });
    resize(340, 320);
    CenterWindow(this, owner);
    list_->setFocus();
}

void CErgebnisDialog::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    const int w = width(), h = height();
    label_->setGeometry(5, 2, w - 10, 16);
    schliessen_->setGeometry(49, h - 26, 75, 23);
    neu_->setGeometry(174, h - 26, 87, 23);
    // The list fills the space between label and buttons: at height 320 it runs from y 20 to 290,
    // with the buttons at 294.
    list_->setGeometry(5, 20, w - 10, h - 50);
}

void CErgebnisDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace browser
