#include "platform/widgets/dbgrid.h"

#include "platform/widgets/textorder.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace platform::widgets {

using platform::db::TBookmark;
using platform::db::TDataSet;

// ---------------------------------------------------------------- the model

class TGridModel : public QAbstractTableModel {
public:
    explicit TGridModel(TDBGrid& grid) : grid_(grid) {}

    int rowCount(const QModelIndex& parent) const override {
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
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= grid_.ColumnCount()) return {};
        return ToQ(grid_.Columns(section).Title());
    }

    void Build(TDataSet* dataSet) {
        beginResetModel();
        rows_.clear();
        byBookmark_.clear();
        if (dataSet && dataSet->Active()) {
            ReadRows(*dataSet, grid_.data_.FieldNames(), [this](TBookmark bookmark, const std::vector<std::string_view>& values) {
                rows_.push_back({bookmark, std::vector<std::string>(values.begin(), values.end())});
            });
        }
        Order();
        endResetModel();
    }
    void Resort() {
        beginResetModel();
        Order();
        endResetModel();
    }
    const std::string& Text(int row, int column) const {
        return rows_[order_.at(static_cast<size_t>(row))].values.at(static_cast<size_t>(column));
    }
    TBookmark Bookmark(int row) const { return rows_[order_.at(static_cast<size_t>(row))].bookmark; }
    int RowOf(TBookmark bookmark) const {
        auto it = byBookmark_.find(bookmark);
        return it == byBookmark_.end() ? -1 : it->second;
    }

private:
    void Order() {
        order_.resize(rows_.size());
        std::iota(order_.begin(), order_.end(), size_t{0});
        const int column = grid_.sortColumn_;
        if (column >= 0 && column < grid_.ColumnCount()) {
            const bool ascending = grid_.sortAscending_;
            std::vector<std::string> keys(rows_.size());
            for (size_t i = 0; i < rows_.size(); ++i) keys[i] = TextSortKey(rows_[i].values[static_cast<size_t>(column)]);
            std::stable_sort(order_.begin(), order_.end(),
                             [&](size_t a, size_t b) { return ascending ? keys[a] < keys[b] : keys[b] < keys[a]; });
        }
        byBookmark_.clear();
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

TDBGrid::TDBGrid(QWidget* parent, std::string_view name)
    : QTableView(parent),
      model_(std::make_unique<TGridModel>(*this)),
      data_([this] { FullRefresh(); }, [this] { FollowDataSet(); }) {
    setObjectName(ToQ(name));
    setModel(model_.get());
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { ClickColumn(column); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& s, const QItemSelection& d) { SelectionChanged(s, d); });
}

TDBGrid::~TDBGrid() {
    OnSelectedCountChange = OnClick = OnDblClick = nullptr;
    OnChangeFocus = nullptr;
    data_.Detach();
    setModel(nullptr);
}

void TDBGrid::SetDataSource(platform::db::TDataSource* source) { data_.SetDataSource(source); }

void TDBGrid::AddColumn(std::string_view fieldName, std::string_view caption) { data_.AddColumn(fieldName, caption); }

void TDBGrid::SetColumnCaption(int column, std::string_view caption) {
    data_.Columns.at(static_cast<size_t>(column)).Caption = caption;
    emit model_->headerDataChanged(Qt::Horizontal, column, column);
}

void TDBGrid::SetColumnColor(int column, TColor color) {
    data_.Columns.at(static_cast<size_t>(column)).Color = color;
    viewport()->update();
}

void TDBGrid::FitColumn(int column) { resizeColumnToContents(column); }

void TDBGrid::FullRefresh() {
    if (data_.Building) return;
    TDataSet* ds = data_.DataSet();
    data_.Pending = false;
    data_.Building = data_.Syncing = true;
    const std::vector<TBookmark> keep = selected_;
    try {
        model_->Build(ds);
    } catch (...) {
        data_.Building = data_.Syncing = false;
        throw;
    }
    selected_.clear();
    for (TBookmark b : keep)
        if (model_->RowOf(b) >= 0) selected_.push_back(b);
    ShowSelection();
    data_.Building = data_.Syncing = false;
    FollowDataSet();
    if (selected_.size() != keep.size() && OnSelectedCountChange) OnSelectedCountChange(*this);
}

void TDBGrid::FollowDataSet() {
    TDataSet* ds = data_.DataSet();
    const int row = ds && !ds->IsEmpty() ? model_->RowOf(ds->GetBookmark()) : -1;
    if (row == FocusedRow()) return;
    data_.Syncing = true;
    const auto flags = multiSelect_ ? QItemSelectionModel::NoUpdate
                                    : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(row >= 0 ? model_->index(row, 0) : QModelIndex(), flags);
    data_.Syncing = false;
}

int TDBGrid::RowCount() const { return model_->rowCount({}); }

const std::string& TDBGrid::Text(int row, int column) const { return model_->Text(row, column); }

TBookmark TDBGrid::RowBookmark(int row) const { return model_->Bookmark(row); }

int TDBGrid::RowOf(TBookmark bookmark) const { return model_->RowOf(bookmark); }

void TDBGrid::SetFocusedRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    const auto flags = multiSelect_ ? QItemSelectionModel::NoUpdate
                                    : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(model_->index(row, 0), flags);
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (data_.Building) return;
    if (!data_.Syncing && current.isValid()) {
        if (TDataSet* ds = data_.DataSet()) {
            data_.Syncing = true;
            try {
                ds->GotoBookmark(model_->Bookmark(current.row()));
            } catch (...) {
                data_.Syncing = false;
                throw;
            }
            data_.Syncing = false;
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

void TDBGrid::SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (data_.Building) return;
    const size_t before = selected_.size();
    bool changed = false;
    for (const QModelIndex& i : deselected.indexes()) {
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
    const bool wasBuilding = data_.Building;
    data_.Building = true;
    selectionModel()->select(s, QItemSelectionModel::ClearAndSelect);
    data_.Building = wasBuilding;
}

void TDBGrid::SelectRow(TBookmark bookmark, bool select) {
    const int r = model_->RowOf(bookmark);
    if (r < 0 || select == IsSelected(bookmark)) return;
    if (select) selected_.push_back(bookmark);
    else selected_.erase(std::find(selected_.begin(), selected_.end(), bookmark));
    ShowSelection();
    if (OnSelectedCountChange) OnSelectedCountChange(*this);
}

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
    data_.Building = data_.Syncing = true;
    model_->Resort();
    ShowSelection();
    data_.Building = data_.Syncing = false;
    FollowDataSet();
}

void TDBGrid::ClearSort() {
    sortColumn_ = -1;
    data_.Building = data_.Syncing = true;
    model_->Resort();
    ShowSelection();
    data_.Building = data_.Syncing = false;
    FollowDataSet();
}

void TDBGrid::ClickColumn(int column) {
    if (SortOnColumnClick) SortBy(column, sortColumn_ == column ? !sortAscending_ : true);
    if (OnColumnClick) OnColumnClick(*this, column);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (OnClick) OnClick(*this);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (OnDblClick) OnDblClick(*this);
}

}  // namespace platform::widgets
