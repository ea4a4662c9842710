/*
 * Shows one of the staff lists as an editable table and puts the edited rows back when the dialog
 * ends. Rows are copied from the stored list into table cells, changed there by the user, and
 * collected again after exec returns; the stored list is not touched in between. Texts are
 * converted from code page 1252 to Qt strings on the way in and back on the way out.
 */
#include "viewer/griddialog.h"

#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "BROWSER/gridlisten.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/host.h"

namespace viewer {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(s)); }
std::string C(const QString& s) { return platform::rtl::Utf8ToCp1252(s.toStdString()); }

// The table with the dialog's cursor keys.
class TGridTabelle : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    // The arrows run as the help text says: Left goes to the next column, Right to the previous
    // one. While a field is being edited, and at the first or last column, the key goes to the
    // base class. Down in the last row appends a row; with no current column (-1) the cursor goes
    // to column 0 there.
    void keyPressEvent(QKeyEvent* e) override {
        if (state() != QAbstractItemView::EditingState) {
            const int row = currentRow(), col = currentColumn();
            if (e->key() == Qt::Key_Left && col + 1 < columnCount()) {
                setCurrentCell(row, col + 1);
                return;
            }
            if (e->key() == Qt::Key_Right && col > 0) {
                setCurrentCell(row, col - 1);
                return;
            }
            if (e->key() == Qt::Key_Down && row + 1 >= rowCount()) {
                insertRow(rowCount());
                setCurrentCell(rowCount() - 1, std::max(col, 0));
                return;
            }
        }
        QTableWidget::keyPressEvent(e);
    }
};

}  // namespace

void GridDialog(platform::win::HWND owner, int list) {
    // The number indexes the stored lists below, so anything out of range ends here without a
    // dialog.
    if (list < 0 || list >= browser::kGridListen) return;
    QDialog dialog(platform::win::HostedWidget(owner));
    dialog.setObjectName("GRIDDIALOG");
    dialog.setWindowTitle(Q(std::string(browser::GridTitel(list))));
    const auto& columns = browser::GridSpalten(list);
    // The table and the other widgets are children of the dialog on the stack and are deleted with
    // it, so no delete is needed.
    auto* table = new TGridTabelle(&dialog);
    table->setObjectName("Data");
    table->setColumnCount(static_cast<int>(columns.size()));
    QStringList titles;
    for (size_t c = 0; c < columns.size(); ++c) {
        titles << Q(std::string(columns[c].Titel));
        table->setColumnWidth(static_cast<int>(c), columns[c].Breite * 2);
    }
    table->setHorizontalHeaderLabels(titles);
    // A reference, not a copy: the assignment at the end changes the stored list itself.
    browser::TGridListe& stored = browser::GridListen()[static_cast<size_t>(list)];
    const auto rows = browser::GridZeilen(list, stored);
    // An empty list still gets one row, so that there is a cell for the cursor and for typing.
    table->setRowCount(std::max<int>(1, static_cast<int>(rows.size())));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            table->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(Q(rows[r][c])));
    table->setCurrentCell(0, 0);
    auto* help = new QLabel(QString::fromUtf8("Cursor-Links-Taste: nächstes Feld\nCursor-Rechts-Taste: vorheriges "
                                              "Feld\nCursor-Unten-Taste: Zeile einfügen/nächste Zeile"),
                            &dialog);
    auto* close = new QPushButton(QString::fromUtf8("&Schließen"), &dialog);
    // Moving the cursor away ends the editing of a field (its text is kept).
    QObject::connect(close, &QPushButton::clicked, &dialog, [&] {
        table->setCurrentCell(-1, -1);
        dialog.accept();
    });
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(table);
    layout->addWidget(help);
    layout->addWidget(close);
    dialog.resize(800, 362);
    // The result is not looked at: Esc or the window's close button keeps the changes just as the
    // button does.
    dialog.exec();

    // Closing: editing ends and the rows go back into the list (cut to
    // their field lengths).
    table->setCurrentCell(-1, -1);
    std::vector<std::vector<std::string>> back;
    for (int r = 0; r < table->rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < table->columnCount(); ++c) {
            // Cells nobody has filled have no item, for instance in a row added with the Down key;
            // they count as empty text. Every row thus has a value for each column.
            const QTableWidgetItem* item = table->item(r, c);
            row.push_back(item ? C(item->text()) : std::string());
        }
        back.push_back(std::move(row));
    }
    stored = browser::GridAusZeilen(list, back);
}

}  // namespace viewer
