/*
 * Tests the grid against an in-memory table, checking that the table's cursor, the grid's focused
 * row, its selection list and the Qt selection model stay in step. The fixture fills the table,
 * hooks it to the grid through a data source and shows the grid. Selected rows are known by
 * bookmark, so the helpers translate between texts, bookmarks and rows, and results can be
 * compared after a sort or a deletion has moved the rows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "platform/gfx/tests/qt_app.h"
#include "platform/memtable/memtable.h"
#include "platform/widgets/dbgrid.h"

using namespace platform::db;
using namespace platform::memtable;
using namespace platform::widgets;

namespace {

class GridFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::EnsureQtApp<QApplication>();
        table.FieldDefs().Add("BES", TFieldType::ftString, 60);
        table.FieldDefs().Add("BGVNEU", TFieldType::ftString, 20);
        table.Open();
        for (const char* bes : {"<alle>", "Leitern", "absturz", "Ger\xFCste"}) Append(bes);
        table.First();
        source.SetDataSet(&table);
        grid = std::make_unique<TDBGrid>(nullptr, "dxDBTeSuBE");
        grid->AddColumn("BES", "Bestimmungen");
        grid->AddColumn("BGVNEU", "BGV-Nr. ");
        grid->SetMultiSelect(true);
        grid->SetDataSource(&source);
        grid->resize(400, 300);
        grid->show();
    }
    void Append(const char* bes) {
        table.Append();
        table.FieldByName("BES").SetAsString(bes);
        table.FieldByName("BGVNEU").SetAsString(std::string("A") + bes);
        table.Post();
    }
    TBookmark BookmarkOf(const std::string& bes) {
        // Compares the text of column 0 row by row in the order now shown; 0 is returned when no
        // row matches.
        for (int r = 0; r < grid->RowCount(); ++r)
            if (grid->Text(r, 0) == bes) return grid->RowBookmark(r);
        return 0;
    }
    std::vector<std::string> SelectedTexts() {
        std::vector<std::string> t;
        for (TBookmark b : grid->SelectedList()) t.push_back(grid->Text(grid->RowOf(b), 0));
        return t;
    }

    // The grid refers to the source and the source to the table, so the order of these members
    // matters: they are destroyed from the last to the first, the grid before what it reads from.
    TMemTable table;
    TDataSource source;
    std::unique_ptr<TDBGrid> grid;
};

TEST_F(GridFixture, SelectionListKeepsTheOrderOfSelecting) {
    int changes = 0;
    grid->OnSelectedCountChange = [&](TDBGrid&) { ++changes; };
    grid->SelectRow(BookmarkOf("Leitern"));
    grid->SelectRow(BookmarkOf("<alle>"));
    grid->SelectRow(BookmarkOf("absturz"));
    EXPECT_EQ(SelectedTexts(), (std::vector<std::string>{"Leitern", "<alle>", "absturz"}));
    grid->SelectRow(BookmarkOf("<alle>"), false);
    EXPECT_EQ(SelectedTexts(), (std::vector<std::string>{"Leitern", "absturz"}));
    // Three rows selected and one deselected: each call that changed the list ran the handler
    // once.
    EXPECT_EQ(changes, 4);
    // The view shows the list.
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 2);
    // A click with Ctrl adds at the end.
    const QRect cell = grid->visualRect(grid->model()->index(3, 0));
    // Selects through the view's own model, not SelectRow, so the grid has to take the change over
    // into its list; row 3 joins at the end.
    grid->selectionModel()->select(grid->model()->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    (void)cell;
    EXPECT_EQ(SelectedTexts().back(), grid->Text(3, 0));
}

TEST_F(GridFixture, SortByAColumnKeepsTheSelection) {
    grid->SelectRow(BookmarkOf("Leitern"));
    std::vector<int> clicked;
    grid->OnColumnClick = [&](TDBGrid& g, int column) {
        clicked.push_back(column);
        // The grid is already sorted when the handler runs.
        EXPECT_EQ(g.Text(0, 0), clicked.size() == 1 ? "<alle>" : "Leitern");
    };
    grid->ClickColumn(0);
    std::vector<std::string> texts;
    for (int r = 0; r < grid->RowCount(); ++r) texts.push_back(grid->Text(r, 0));
    // absturz comes before Leitern though a lower-case a has a higher byte value than a capital L:
    // case is not regarded.
    EXPECT_EQ(texts, (std::vector<std::string>{"<alle>", "absturz", "Ger\xFCste", "Leitern"}));
    EXPECT_EQ(SelectedTexts(), std::vector<std::string>{"Leitern"});
    EXPECT_EQ(clicked, std::vector<int>{0});
    grid->ClickColumn(0);
    EXPECT_EQ(grid->Text(0, 0), "Leitern");
}

TEST_F(GridFixture, FocusedRowAndTableCursorMoveTogether) {
    table.Locate("BES", {std::string("absturz")});
    EXPECT_EQ(grid->Text(grid->FocusedRow(), 0), "absturz");
    grid->SetFocusedRow(1);
    EXPECT_EQ(table.FieldByName("BES").AsString(), "Leitern");
    grid->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(grid.get(), &down);
    EXPECT_EQ(table.FieldByName("BES").AsString(), "absturz");
}

TEST_F(GridFixture, NewRowsAndDeletedRows) {
    grid->SelectAllRows();
    EXPECT_EQ(grid->SelectedCount(), 4);
    table.Locate("BES", {std::string("Leitern")});
    table.Delete();
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(SelectedTexts(), (std::vector<std::string>{"<alle>", "absturz", "Ger\xFCste"}));
    Append("Kran");
    EXPECT_EQ(grid->RowCount(), 4);
    // Deleting a selected row took it out of the list and left the others in their order; the row
    // appended since came in unselected, so 3 of 4 are selected.
    EXPECT_EQ(grid->SelectedCount(), 3);
    grid->ClearSelection();
    EXPECT_EQ(grid->SelectedCount(), 0);
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 0);
}

TEST_F(GridFixture, ColumnCaptionsAndColours) {
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "BGV-Nr. ");
    grid->SetColumnColor(1, 0xBFFFFF);
    EXPECT_EQ(grid->model()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), ToQColor(0xBFFFFF));
    // The colour belongs to column 1 alone; an invalid value here leaves the background to the
    // view's default.
    EXPECT_FALSE(grid->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(grid->ColumnByField("bgvneu"), 1);
}

}  // namespace
