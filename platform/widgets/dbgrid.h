#pragma once
// The data-bound grid: the rows of a dataset in columns, the focused row
// kept in step with the dataset's current row both ways, sorting by a
// clicked column, and with MultiSelect a selection list: the selected rows
// by bookmark, in the order they were selected.
//
// The grid reads the dataset's rows whenever they change (not while a row
// is edited); the selected rows that are still there stay selected, in
// their order. Texts are CP1252.
#include <QTableView>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/boundlink.h"

namespace platform::widgets {

class TGridModel;

struct TGridColumn {
    std::string FieldName;
    std::string Caption;
    TColor Color = clNone;  // background of the column's cells
};

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr, std::string_view name = {});
    ~TDBGrid() override;

    void SetDataSource(platform::db::TDataSource* source);
    platform::db::TDataSource* DataSource() const { return link_.DataSource(); }
    void AddColumn(std::string_view fieldName, std::string_view caption = {});
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    const TGridColumn& Columns(int i) const { return columns_.at(static_cast<size_t>(i)); }
    int ColumnByField(std::string_view fieldName) const;  // -1: none
    void SetColumnCaption(int column, std::string_view caption);
    void SetColumnVisible(int column, bool visible) { setColumnHidden(column, !visible); }
    bool ColumnVisible(int column) const { return !isColumnHidden(column); }
    void SetColumnColor(int column, TColor color);
    // Width that shows every text of the column.
    void FitColumn(int column);
    void FullRefresh();

    int RowCount() const;
    // The text of a row's column (rows as shown, 0 first).
    const std::string& Text(int row, int column) const;
    platform::db::TBookmark RowBookmark(int row) const;
    int RowOf(platform::db::TBookmark bookmark) const;  // -1: none
    int FocusedRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
    // Focuses the row and moves the dataset there.
    void SetFocusedRow(int row);

    // ---- the selection list
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool on);
    int SelectedCount() const { return static_cast<int>(selected_.size()); }
    platform::db::TBookmark SelectedRows(int i) const { return selected_.at(static_cast<size_t>(i)); }
    const std::vector<platform::db::TBookmark>& SelectedList() const { return selected_; }
    bool IsSelected(platform::db::TBookmark bookmark) const;
    // Adds (at the end) or removes one row.
    void SelectRow(platform::db::TBookmark bookmark, bool select = true);
    void SelectAllRows();
    void ClearSelection();

    // ---- order: a column click sorts by that column (again: the other way)
    // before OnColumnClick runs, unless SortOnColumnClick is off (then the
    // grid shows the dataset's order).
    bool SortOnColumnClick = true;
    void SortBy(int column, bool ascending = true);
    void ClearSort();
    int SortColumn() const { return sortColumn_; }
    // Simulates a click on a column's header.
    void ClickColumn(int column);

    std::function<void(TDBGrid&)> OnSelectedCountChange, OnClick, OnDblClick;
    std::function<void(TDBGrid&, int column)> OnColumnClick;
    std::function<void(TDBGrid&, int row)> OnChangeFocus;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TGridModel;
    void DataSetChanged();
    void FollowDataSet();
    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    // Shows the selection list in the view.
    void ShowSelection();

    std::unique_ptr<TGridModel> model_;
    TBoundLink link_;
    std::vector<TGridColumn> columns_;
    std::vector<platform::db::TBookmark> selected_;
    bool multiSelect_ = false;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    bool syncing_ = false;
    bool building_ = false;
    bool pending_ = false;
};

}  // namespace platform::widgets
