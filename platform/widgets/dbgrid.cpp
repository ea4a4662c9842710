/*
 * Shows a copy of a dataset's rows as a table. Link notifications lead to FullRefresh, which has
 * the model read the rows and sort them, then restores the selection by bookmark and focuses the
 * dataset's current row. A focus move in the view goes the other way, through currentChanged to
 * the dataset. selected_ is the master selection list: SelectionChanged updates it from the view
 * and ShowSelection writes it back. building_ mutes both while the model is replaced, and syncing_
 * keeps a focus move and a dataset move from setting each other off.
 */
#include "platform/widgets/dbgrid.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace platform::widgets {

using platform::db::TBookmark;
using platform::db::TDataSet;
using platform::db::TDataSetState;

// ---------------------------------------------------------------- the model

class TGridModel : public QAbstractTableModel {
public:
    explicit TGridModel(TDBGrid& grid) : grid_(grid) {}

    int rowCount(const QModelIndex& parent) const override {
        // The table is flat: only the invalid root index has rows, a cell has none.
        return parent.isValid() ? 0 : static_cast<int>(order_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : grid_.ColumnCount(); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole) return ToQ(Text(index.row(), index.column()));
        if (role == Qt::BackgroundRole) {
            const TColor c = grid_.Columns(index.column()).Color;
            if (c != clNone) return QBrush(ToQColor(c));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole) return {};
        if (orientation == Qt::Vertical) return {};
        if (section >= grid_.ColumnCount()) return {};
        const TGridColumn& c = grid_.Columns(section);
        return ToQ(c.Caption.empty() ? c.FieldName : c.Caption);
    }

    // Reads the rows in the dataset's order and then lets Order decide how they are shown. A null
    // or inactive dataset leaves the grid empty.
    void Build(TDataSet* dataSet) {
        beginResetModel();
        rows_.clear();
        byBookmark_.clear();
        if (dataSet && dataSet->Active()) {
            std::vector<std::string> names;
            for (int c = 0; c < grid_.ColumnCount(); ++c) names.push_back(grid_.Columns(c).FieldName);
            ReadRows(*dataSet, names, [this](TBookmark bookmark, std::vector<std::string>& values) {
                // Stores a copy of the texts, because ReadRows fills the same vector again for the
                // next row.
                rows_.push_back({bookmark, values});
            });
        }
        Order();
        endResetModel();
    }
    // Sorts the rows already read, without touching the dataset. The reset makes the view forget
    // its selection and current index, so callers follow it with ShowSelection and FollowDataSet.
    void Resort() {
        beginResetModel();
        Order();
        endResetModel();
    }
    const std::string& Text(int row, int column) const {
        return rows_[order_.at(static_cast<size_t>(row))].values.at(static_cast<size_t>(column));
    }
    TBookmark Bookmark(int row) const { return rows_[order_.at(static_cast<size_t>(row))].bookmark; }
    // Gives the row as shown, not the dataset's position, and -1 for a bookmark that was not read.
    int RowOf(TBookmark bookmark) const {
        auto it = byBookmark_.find(bookmark);
        return it == byBookmark_.end() ? -1 : it->second;
    }

private:
    // Sorts positions instead of rows, so rows_ keeps the dataset's order. Texts b, a, c sorted
    // upwards give order_ 1, 0, 2: shown row 0 is dataset row 1. Must run after each change to
    // rows_ or to the sort settings, since Text, Bookmark and RowOf depend on its result.
    void Order() {
        order_.resize(rows_.size());
        // Starting again from the dataset's order lets ClearSort bring that order back, and rows
        // with equal texts keep it among themselves.
        std::iota(order_.begin(), order_.end(), size_t{0});
        const int column = grid_.sortColumn_;
        if (column >= 0 && column < grid_.ColumnCount()) {
            const bool ascending = grid_.sortAscending_;
            std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
                const int c = platform::db::CompareText(rows_[a].values[static_cast<size_t>(column)],
                                                        rows_[b].values[static_cast<size_t>(column)], true);
                // Descending turns the test round instead of reversing the result, so equal rows
                // stay in the dataset's order both ways.
                return ascending ? c < 0 : c > 0;
            });
        }
        byBookmark_.clear();
        // Maps each bookmark to its shown row; should one occur twice, the first shown row counts.
        for (size_t i = 0; i < order_.size(); ++i) byBookmark_.emplace(rows_[order_[i]].bookmark, static_cast<int>(i));
    }

    struct Row {
        TBookmark bookmark;
        std::vector<std::string> values;
    };
    TDBGrid& grid_;
    std::vector<Row> rows_;     // the dataset's order
    std::vector<size_t> order_; // rows as shown
    std::unordered_map<TBookmark, int> byBookmark_;
};

// ---------------------------------------------------------------- the grid

TDBGrid::TDBGrid(QWidget* parent, std::string_view name) : QTableView(parent), model_(std::make_unique<TGridModel>(*this)) {
    setObjectName(ToQ(name));
    setModel(model_.get());
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { ClickColumn(column); });
    // Connected after setModel, because setModel gives the view a new selection model.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& s, const QItemSelection& d) { SelectionChanged(s, d); });
    link_.OnActiveChanged = [this] { FullRefresh(); };
    link_.OnDataSetChanged = [this] { DataSetChanged(); };
    link_.OnDataSetScrolled = [this] {
        // A scroll caused by the grid's own focus move, or by reading the rows, needs no answer.
        if (!building_ && !syncing_) FollowDataSet();
    };
    link_.OnEditingChanged = [this] {
        TDataSet* ds = link_.DataSet();
        // Catches up on the refresh that DataSetChanged put off, once the edit has been posted or
        // cancelled.
        if (pending_ && ds && ds->State() == TDataSetState::dsBrowse) FullRefresh();
    };
}

TDBGrid::~TDBGrid() {
    // Detaching the link and the model can disturb focus and selection; the flags and the emptied
    // handlers keep that from reaching the dataset or the owner.
    building_ = syncing_ = true;
    OnSelectedCountChange = OnClick = OnDblClick = nullptr;
    OnChangeFocus = nullptr;
    link_.SetDataSource(nullptr);
    // The QTableView part is destroyed after model_, so the view has to let go of the model here.
    setModel(nullptr);
}

void TDBGrid::SetDataSource(platform::db::TDataSource* source) {
    link_.SetDataSource(source);
    FullRefresh();
}

void TDBGrid::AddColumn(std::string_view fieldName, std::string_view caption) {
    columns_.push_back({std::string(fieldName), std::string(caption)});
    // Stored rows hold one text per column, so a new column means reading the rows again.
    FullRefresh();
}

int TDBGrid::ColumnByField(std::string_view fieldName) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (platform::db::SameText(columns_[i].FieldName, fieldName)) return static_cast<int>(i);
    return -1;
}

void TDBGrid::SetColumnCaption(int column, std::string_view caption) {
    columns_.at(static_cast<size_t>(column)).Caption = caption;
    emit model_->headerDataChanged(Qt::Horizontal, column, column);
}

void TDBGrid::SetColumnColor(int column, TColor color) {
    columns_.at(static_cast<size_t>(column)).Color = color;
    viewport()->update();
}

void TDBGrid::FitColumn(int column) { resizeColumnToContents(column); }

// Rebuilds the rows and carries the selection over by bookmark, since row numbers may have
// changed. Does nothing when called from within a rebuild.
void TDBGrid::FullRefresh() {
    if (building_) return;
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    pending_ = false;
    building_ = syncing_ = true;
    const std::vector<TBookmark> keep = selected_;
    try {
        model_->Build(ds);
    } catch (...) {
        // The flags must fall before the exception leaves, or the grid would ignore every later
        // change.
        building_ = syncing_ = false;
        throw;
    }
    selected_.clear();
    // Going through the old list in order keeps the order of selection. With MultiSelect,
    // bookmarks 5, 2, 9 become 5, 9 when 2 is gone, and the size check below reports the new
    // count.
    for (TBookmark b : keep)
        if (model_->RowOf(b) >= 0) selected_.push_back(b);
    ShowSelection();
    building_ = syncing_ = false;
    // Runs with the flags down, so OnChangeFocus hears of the focus set after the rebuild.
    FollowDataSet();
    if (selected_.size() != keep.size() && OnSelectedCountChange) OnSelectedCountChange(*this);
}

void TDBGrid::DataSetChanged() {
    if (building_) return;
    TDataSet* ds = link_.DataSet();
    // Rows are not read again in the middle of an edit or insert; pending_ leaves the refresh to
    // the OnEditingChanged handler.
    if (ds && ds->State() != TDataSetState::dsBrowse && ds->State() != TDataSetState::dsInactive) {
        pending_ = true;
        return;
    }
    FullRefresh();
}

void TDBGrid::FollowDataSet() {
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    // An inactive or empty dataset, or a current row the model does not have, gives -1 and clears
    // the focus.
    const int row = ds && !ds->IsEmpty() ? model_->RowOf(ds->GetBookmark()) : -1;
    if (row == FocusedRow()) return;
    syncing_ = true;
    // With MultiSelect the focus moves without touching the selection; otherwise the focused row
    // becomes the selected one.
    const auto flags = multiSelect_ ? QItemSelectionModel::NoUpdate
                                    : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(row >= 0 ? model_->index(row, 0) : QModelIndex(), flags);
    syncing_ = false;
}

int TDBGrid::RowCount() const { return model_->rowCount({}); }

const std::string& TDBGrid::Text(int row, int column) const { return model_->Text(row, column); }

TBookmark TDBGrid::RowBookmark(int row) const { return model_->Bookmark(row); }

int TDBGrid::RowOf(TBookmark bookmark) const { return model_->RowOf(bookmark); }

// Leaves syncing_ down, so currentChanged takes the dataset along. Rows out of range are ignored.
void TDBGrid::SetFocusedRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    const auto flags = multiSelect_ ? QItemSelectionModel::NoUpdate
                                    : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(model_->index(row, 0), flags);
}

// Sends a focus move made in the view to the dataset. OnChangeFocus also runs when the dataset led
// the move, but not during a rebuild.
void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (building_) return;
    if (!syncing_ && current.isValid()) {
        if (TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr) {
            // GotoBookmark makes the link report a scroll; the flag stops FollowDataSet from
            // answering it.
            syncing_ = true;
            try {
                ds->GotoBookmark(model_->Bookmark(current.row()));
            } catch (...) {
                syncing_ = false;
                throw;
            }
            syncing_ = false;
        }
    }
    if (OnChangeFocus) OnChangeFocus(*this, current.isValid() ? current.row() : -1);
}

void TDBGrid::SetMultiSelect(bool on) {
    multiSelect_ = on;
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TDBGrid::IsSelected(TBookmark bookmark) const {
    return std::find(selected_.begin(), selected_.end(), bookmark) != selected_.end();
}

// Applies the view's change to selected_: removals first, then additions at the end of the list.
void TDBGrid::SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (building_) return;
    const size_t before = selected_.size();
    bool changed = false;
    for (const QModelIndex& i : deselected.indexes()) {
        // A selected row arrives as one index per column; column 0 stands for the row.
        if (i.column() != 0) continue;
        auto it = std::find(selected_.begin(), selected_.end(), model_->Bookmark(i.row()));
        if (it != selected_.end()) {
            selected_.erase(it);
            changed = true;
        }
    }
    std::vector<int> rows;
    for (const QModelIndex& i : selected.indexes())
        if (i.column() == 0) rows.push_back(i.row());
    // Rows selected in one step are added from top to bottom: a range over rows 2 to 4 is added as
    // 2, 3, 4.
    std::sort(rows.begin(), rows.end());
    for (int r : rows) {
        const TBookmark b = model_->Bookmark(r);
        if (!IsSelected(b)) {
            selected_.push_back(b);
            changed = true;
        }
    }
    if ((changed || before != selected_.size()) && OnSelectedCountChange) OnSelectedCountChange(*this);
}

void TDBGrid::ShowSelection() {
    QItemSelection s;
    for (TBookmark b : selected_) {
        const int r = model_->RowOf(b);
        if (r >= 0) s.select(model_->index(r, 0), model_->index(r, std::max(ColumnCount() - 1, 0)));
    }
    // FullRefresh and SortBy call this with building_ already set, so the old value is put back
    // instead of false. While it is set, SelectionChanged does not take the view's signal for a
    // user's choice.
    const bool wasBuilding = building_;
    building_ = true;
    selectionModel()->select(s, QItemSelectionModel::ClearAndSelect);
    building_ = wasBuilding;
}

void TDBGrid::SelectRow(TBookmark bookmark, bool select) {
    const int r = model_->RowOf(bookmark);
    if (r < 0 || select == IsSelected(bookmark)) return;
    if (select) selected_.push_back(bookmark);
    else selected_.erase(std::find(selected_.begin(), selected_.end(), bookmark));
    ShowSelection();
    if (OnSelectedCountChange) OnSelectedCountChange(*this);
}

// Rows already selected keep their places and the others follow as shown: with row 3 of rows 0 to
// 3 selected, the list becomes 3, 0, 1, 2.
void TDBGrid::SelectAllRows() {
    bool changed = false;
    for (int r = 0; r < RowCount(); ++r) {
        const TBookmark b = model_->Bookmark(r);
        if (!IsSelected(b)) {
            selected_.push_back(b);
            changed = true;
        }
    }
    ShowSelection();
    if (changed && OnSelectedCountChange) OnSelectedCountChange(*this);
}

void TDBGrid::ClearSelection() {
    const bool changed = !selected_.empty();
    selected_.clear();
    ShowSelection();
    if (changed && OnSelectedCountChange) OnSelectedCountChange(*this);
}

void TDBGrid::SortBy(int column, bool ascending) {
    if (column < 0 || column >= ColumnCount()) return;
    sortColumn_ = column;
    sortAscending_ = ascending;
    // Resort resets the model, and the flags keep the lost focus and selection from being taken as
    // changes.
    building_ = syncing_ = true;
    model_->Resort();
    ShowSelection();
    building_ = syncing_ = false;
    FollowDataSet();
}

void TDBGrid::ClearSort() {
    sortColumn_ = -1;
    building_ = syncing_ = true;
    model_->Resort();
    ShowSelection();
    building_ = syncing_ = false;
    FollowDataSet();
}

void TDBGrid::ClickColumn(int column) {
    // A first click on a column sorts upwards, a second one downwards; another column starts
    // upwards again.
    if (SortOnColumnClick) SortBy(column, sortColumn_ == column ? !sortAscending_ : true);
    if (OnColumnClick) OnColumnClick(*this, column);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent* event) {
    // The view handles the event first, so OnClick sees the state it leaves.
    QTableView::mouseReleaseEvent(event);
    if (OnClick) OnClick(*this);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (OnDblClick) OnDblClick(*this);
}

}  // namespace platform::widgets
