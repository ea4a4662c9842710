/*
 * Shows a dataset whose rows name their parent by key as a tree, and keeps the focused node and
 * the dataset's current row together. Link notifications lead to FullRefresh, where the model
 * reads the rows into nodes, links them by key, sorts and numbers siblings; expansion is then
 * restored by key and the focus taken from the dataset. A change during an edit only sets
 * pending_, and the refresh waits for browse state. building_ mutes focus handling during a
 * rebuild, syncing_ keeps the two directions of following apart. Node pointers hold only until the
 * next Build.
 */
#include "platform/widgets/dbtreelist.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace platform::widgets {

using platform::db::TBookmark;
using platform::db::TDataSet;
using platform::db::TDataSetState;
using platform::db::TField;

// ---------------------------------------------------------------- the model

class TTreeListModel : public QAbstractItemModel {
public:
    explicit TTreeListModel(TDBTreeList& tree) : tree_(tree) {}

    // Takes the node from its parent's children, or from the roots for an invalid parent, and
    // stores its pointer in the index. The other methods get the node back from that pointer.
    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        const std::vector<TTreeListNode*>& list = parent.isValid() ? Node(parent)->children_ : roots_;
        if (row < 0 || row >= static_cast<int>(list.size()) || column < 0 || column >= columnCount({}))
            return {};
        return createIndex(row, column, list[static_cast<size_t>(row)]);
    }
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid()) return {};
        TTreeListNode* p = Node(child)->parent_;
        // Uses the number stored by Number instead of searching the siblings, so every reordering
        // has to be followed by Number. Column 0 is given because children hang from that column
        // alone.
        return p ? createIndex(p->index_, 0, p) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent) const override {
        if (parent.column() > 0) return 0;
        return static_cast<int>(parent.isValid() ? Node(parent)->children_.size() : roots_.size());
    }
    int columnCount(const QModelIndex&) const override { return tree_.ColumnCount(); }
    bool hasChildren(const QModelIndex& parent) const override {
        return parent.isValid() ? parent.column() == 0 && Node(parent)->HasChildren() : !roots_.empty();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        TTreeListNode* node = Node(index);
        // The values stand in column order, the two key texts having been split off by Read.
        if (role == Qt::DisplayRole) return ToQ(node->values_.at(static_cast<size_t>(index.column())));
        if (role == Qt::DecorationRole && index.column() == 0) return tree_.ImageOf(node);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= tree_.ColumnCount()) return {};
        const TTreeListColumn& c = tree_.Columns(section);
        return ToQ(c.Caption.empty() ? c.FieldName : c.Caption);
    }

    // An invalid index gives null. For others the pointer holds only as long as nodes_ is not
    // cleared.
    static TTreeListNode* Node(const QModelIndex& index) { return static_cast<TTreeListNode*>(index.internalPointer()); }

    // The steps depend on each other: Link needs all nodes in place, and Sort needs the links.
    // With a null or inactive dataset the tree ends up empty.
    void Build(TDataSet* dataSet) {
        beginResetModel();
        // Ends the life of every node handed out so far, which is why FullRefresh remembers keys
        // and not pointers.
        nodes_.clear();
        roots_.clear();
        byKey_.clear();
        if (dataSet && dataSet->Active()) Read(*dataSet);
        Link();
        Sort();
        endResetModel();
    }
    // Reorders by a layout change instead of a reset. The nodes stay where they are, and the view
    // keeps its focus and expanded nodes through the persistent indexes corrected here.
    void Resort() {
        emit layoutAboutToBeChanged();
        const QModelIndexList before = persistentIndexList();
        std::vector<TTreeListNode*> nodes;
        // The old indexes carry old row numbers, but their node pointers stay right. A node that
        // moves from row 0 to row 2 gets a new index with row 2, the same column and the same
        // pointer.
        for (const QModelIndex& i : before) nodes.push_back(Node(i));
        Sort();
        QModelIndexList after;
        for (size_t i = 0; i < nodes.size(); ++i)
            after.push_back(createIndex(nodes[i]->index_, before[static_cast<qsizetype>(i)].column(), nodes[i]));
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }
    // Finds shown nodes only: a row whose chain of parents does not end at a top-level node gives
    // null.
    TTreeListNode* Find(std::string_view key) const {
        auto it = byKey_.find(key);
        return it == byKey_.end() ? nullptr : it->second;
    }
    const std::vector<TTreeListNode*>& Roots() const { return roots_; }
    int ShownCount() const { return static_cast<int>(byKey_.size()); }

private:
    void Read(TDataSet& dataSet) {
        // Without both key fields the rows cannot be linked, so none are read and the tree stays
        // empty.
        if (!dataSet.FindField(tree_.KeyField) || !dataSet.FindField(tree_.ParentField)) return;
        // The two keys come before the columns, so column c arrives as values[c + 2]. With two
        // columns a row brings four texts, and the last two become values_.
        std::vector<std::string> names{tree_.KeyField, tree_.ParentField};
        for (int c = 0; c < tree_.ColumnCount(); ++c) names.push_back(tree_.Columns(c).FieldName);
        // The lower bound of 0 matters because a negative count cast to size_t would ask for a
        // huge block. Should more rows arrive than were counted, the vector may still grow here,
        // since Link takes pointers only after reading.
        nodes_.reserve(static_cast<size_t>(std::max(dataSet.RecordCount(), 0)));
        ReadRows(dataSet, names, [this](TBookmark bookmark, std::vector<std::string>& values) {
            TTreeListNode& n = nodes_.emplace_back();
            // The texts may be moved out, because ReadRows assigns each of them anew for the next
            // row.
            n.key_ = std::move(values[0]);
            n.parentKey_ = std::move(values[1]);
            n.bookmark_ = bookmark;
            n.values_.assign(std::make_move_iterator(values.begin() + 2), std::make_move_iterator(values.end()));
        });
    }

    // Parents and children by key in one pass; only what hangs from a
    // top-level node is shown.
    void Link() {
        std::unordered_map<std::string_view, TTreeListNode*> first;
        first.reserve(nodes_.size());
        // emplace leaves an existing entry alone, so with a repeated key the first row gets the
        // children.
        for (TTreeListNode& n : nodes_) first.emplace(n.key_, &n);
        for (TTreeListNode& n : nodes_) {
            if (n.parentKey_.empty() || n.parentKey_ == tree_.RootValue) {
                roots_.push_back(&n);
                continue;
            }
            auto p = first.find(n.parentKey_);
            // A row whose parent key is unknown, or is its own key, is neither a root nor a child
            // and is not shown.
            if (p == first.end() || p->second == &n) continue;
            n.parent_ = p->second;
            p->second->children_.push_back(&n);
        }
        // Walk down from the top; a node is reached at most once, since
        // each has one parent.
        byKey_.reserve(nodes_.size());
        // Pushed in reverse so that the first root is popped first; the walk goes from top to
        // bottom as the tree is shown.
        std::vector<TTreeListNode*> stack(roots_.rbegin(), roots_.rend());
        for (TTreeListNode* r : roots_) r->parent_ = nullptr;
        // Rows that name each other as parents, A under B and B under A, hang from no root. They
        // are never pushed, so the walk ends and they are left out.
        while (!stack.empty()) {
            TTreeListNode* n = stack.back();
            stack.pop_back();
            // The parent was popped earlier, so its level is already set: root 0, child 1,
            // grandchild 2.
            n->level_ = n->parent_ ? n->parent_->level_ + 1 : 0;
            byKey_.emplace(n->key_, n);
            for (auto c = n->children_.rbegin(); c != n->children_.rend(); ++c) stack.push_back(*c);
        }
        // Sort returns early when no column is chosen, so the dataset's own order has to be
        // numbered here.
        Number(roots_);
        for (TTreeListNode* n : AllShown()) Number(n->children_);
    }
    static void Number(std::vector<TTreeListNode*>& list) {
        for (size_t i = 0; i < list.size(); ++i) list[i]->index_ = static_cast<int>(i);
    }
    // Lists the shown nodes from top to bottom, each parent before its children, whether they are
    // expanded or not. A loop over long chains does not use up the call stack.
    std::vector<TTreeListNode*> AllShown() const {
        std::vector<TTreeListNode*> all;
        all.reserve(byKey_.size());
        std::vector<TTreeListNode*> stack(roots_.rbegin(), roots_.rend());
        while (!stack.empty()) {
            TTreeListNode* n = stack.back();
            stack.pop_back();
            all.push_back(n);
            for (auto c = n->children_.rbegin(); c != n->children_.rend(); ++c) stack.push_back(*c);
        }
        return all;
    }
    void Sort() {
        const int column = tree_.sortColumn_;
        // A column of -1 means unsorted and leaves the lists as they are.
        if (column < 0 || column >= tree_.ColumnCount()) return;
        const bool ascending = tree_.sortAscending_;
        auto less = [column, ascending](const TTreeListNode* a, const TTreeListNode* b) {
            const int c = platform::db::CompareText(a->values_[static_cast<size_t>(column)],
                                                    b->values_[static_cast<size_t>(column)], true);
            // Equal texts keep the order they had before this sort. Sorting by column 1 and then
            // by column 0 therefore leaves nodes with the same text in column 0 ordered by column
            // 1.
            return ascending ? c < 0 : c > 0;
        };
        std::stable_sort(roots_.begin(), roots_.end(), less);
        Number(roots_);
        // AllShown returns a list of its own, so reordering the children_ vectors does not disturb
        // the loop.
        for (TTreeListNode* n : AllShown()) {
            std::stable_sort(n->children_.begin(), n->children_.end(), less);
            Number(n->children_);
        }
    }

    // The tree's IndexOf calls createIndex, which QAbstractItemModel keeps protected.
    friend class TDBTreeList;
    TDBTreeList& tree_;
    std::vector<TTreeListNode> nodes_;  // never grows after reading: the pointers hold
    std::vector<TTreeListNode*> roots_;
    // The keys are views of the key_ strings inside nodes_, so an entry is good only while its
    // node stays in place.
    std::unordered_map<std::string_view, TTreeListNode*> byKey_;  // shown nodes, first of each key
};

// ---------------------------------------------------------------- drawing

class TTreeListDelegate : public QStyledItemDelegate {
public:
    // Having the tree as QObject parent, the delegate is deleted with it; setItemDelegate does not
    // take ownership.
    TTreeListDelegate(TDBTreeList& tree) : QStyledItemDelegate(&tree), tree_(tree) {}

protected:
    // Lets CellStyle override what the base class has filled in. Qt calls this for size hints as
    // well as for painting, so the OnCustomDrawCell handler runs often and should be quick.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool selected = option->state & QStyle::State_Selected;
        const TCellStyle style = tree_.CellStyle(TTreeListModel::Node(index), index.column(), selected);
        if (style.Bold) option->font.setBold(true);
        if (style.FontColor != clNone) {
            option->palette.setColor(QPalette::Text, ToQColor(style.FontColor));
            // Selected cells are drawn with HighlightedText, so both roles are set to keep the
            // color in either state.
            option->palette.setColor(QPalette::HighlightedText, ToQColor(style.FontColor));
        }
        if (style.Color != clNone) option->backgroundBrush = QBrush(ToQColor(style.Color));
    }

private:
    TDBTreeList& tree_;
};

// ---------------------------------------------------------------- the tree

TDBTreeList::TDBTreeList(QWidget* parent, std::string_view name)
    : QTreeView(parent), model_(std::make_unique<TTreeListModel>(*this)) {
    setObjectName(ToQ(name));
    setModel(model_.get());
    setItemDelegate(new TTreeListDelegate(*this));
    // Lets the view measure one row instead of all of them; in return all rows must have the same
    // height.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The sort comes before OnColumnClick, so the handler sees the new order. Clicking the
        // same column again turns the direction round.
        SortBy(column, sortColumn_ == column ? !sortAscending_ : true);
        if (OnColumnClick) OnColumnClick(*this, column);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (OnCollapsed) OnCollapsed(*this, NodeOf(index));
    });
    // Also runs for nodes expanded by code, as FullRefresh and FollowDataSet do.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (OnExpanded) OnExpanded(*this, NodeOf(index));
    });
    link_.OnActiveChanged = [this] { FullRefresh(); };
    link_.OnDataSetChanged = [this] { DataSetChanged(); };
    link_.OnDataSetScrolled = [this] { DataSetScrolled(); };
    link_.OnEditingChanged = [this] {
        TDataSet* ds = link_.DataSet();
        // Makes up for the refresh DataSetChanged put off, as soon as the dataset is browsing
        // again.
        if (pending_ && ds && ds->State() == TDataSetState::dsBrowse) FullRefresh();
    };
}

TDBTreeList::~TDBTreeList() {
    // No handler hears of what going away does to the focus.
    building_ = syncing_ = true;
    OnChangeNode = nullptr;
    OnCollapsed = OnExpanded = nullptr;
    link_.SetDataSource(nullptr);
    // The view lets go of the model before the model goes.
    setModel(nullptr);
}

void TDBTreeList::SetDataSource(platform::db::TDataSource* source) {
    link_.SetDataSource(source);
    FullRefresh();
}

void TDBTreeList::AddColumn(std::string_view fieldName, std::string_view caption) {
    columns_.push_back({std::string(fieldName), std::string(caption)});
    // A node holds one text per column, so the rows have to be read again for the new one.
    FullRefresh();
}

int TDBTreeList::ColumnByField(std::string_view fieldName) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (platform::db::SameText(columns_[i].FieldName, fieldName)) return static_cast<int>(i);
    return -1;
}

void TDBTreeList::SetColumnVisible(int column, bool visible) { setColumnHidden(column, !visible); }

void TDBTreeList::FullRefresh() {
    if (building_) return;
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    pending_ = false;
    // Expanded nodes and the focus by key.
    std::vector<std::string> expandedKeys;
    // Keys are collected before Build destroys the nodes.
    for (TTreeListNode* n : AllNodes())
        if (n->HasChildren() && isExpanded(IndexOf(n))) expandedKeys.push_back(n->Key());
    building_ = syncing_ = true;
    try {
        model_->Build(ds);
    } catch (...) {
        // Without this a failed read would leave the tree deaf to later changes.
        building_ = syncing_ = false;
        throw;
    }
    // A key that is no longer shown is passed over.
    for (const std::string& k : expandedKeys)
        if (TTreeListNode* n = FindNodeByKey(k)) expand(IndexOf(n));
    building_ = syncing_ = false;
    // The focus comes from the dataset's current row, not from the old focus. With the flags down
    // again, OnChangeNode hears of it; the reset has dropped the old index, so the previous node
    // is null.
    FollowDataSet();
}

void TDBTreeList::DataSetChanged() {
    if (building_) return;
    TDataSet* ds = link_.DataSet();
    // A rebuild in the middle of an edit or insert is put off. A closed dataset goes on to
    // FullRefresh, which empties the tree.
    if (ds && ds->State() != TDataSetState::dsBrowse && ds->State() != TDataSetState::dsInactive) {
        pending_ = true;
        return;
    }
    FullRefresh();
}

void TDBTreeList::DataSetScrolled() {
    // syncing_ is set while the tree itself moves the dataset, and that scroll needs no answer.
    if (building_ || syncing_) return;
    FollowDataSet();
}

// Focuses the node of the dataset's current row, found by key. No active dataset, no rows, a
// missing key field or a row that is not shown clears the focus.
void TDBTreeList::FollowDataSet() {
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    TTreeListNode* node = nullptr;
    if (ds && !ds->IsEmpty()) {
        if (TField* key = ds->FindField(KeyField)) node = FindNodeByKey(key->AsString());
    }
    if (node == FocusedNode() && (node || !currentIndex().isValid())) return;
    // Keeps currentChanged from moving the dataset in reply; OnChangeNode still runs.
    syncing_ = true;
    if (node) {
        // The ancestors have to be open for the node to have a row to scroll to.
        for (TTreeListNode* p = node->Parent(); p; p = p->Parent()) expand(IndexOf(p));
        selectionModel()->setCurrentIndex(IndexOf(node), QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        scrollTo(IndexOf(node));
    } else {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    }
    syncing_ = false;
}

// Takes the dataset to the node that got the focus in the view. OnChangeNode follows after the
// move, so its handler finds the dataset on the new row, and it runs for moves led by the dataset
// too.
void TDBTreeList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (building_) return;
    TTreeListNode* node = NodeOf(current);
    if (!syncing_ && node) {
        TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
        if (ds) {
            syncing_ = true;
            try {
                // The key is the second way to the row, for when the bookmark does not lead there.
                if (!ds->GotoBookmark(node->Bookmark())) ds->Locate(KeyField, {node->Key()});
            } catch (...) {
                // A flag left set would stop the tree from following the dataset from then on.
                syncing_ = false;
                throw;
            }
            syncing_ = false;
        }
    }
    if (OnChangeNode) OnChangeNode(*this, NodeOf(previous), node);
}

// Builds the index from the node's own number, without a search, so it is right only once the
// siblings have been numbered. Null gives an invalid index.
QModelIndex TDBTreeList::IndexOf(const TTreeListNode* node, int column) const {
    if (!node) return {};
    return model_->createIndex(node->Index(), column, const_cast<TTreeListNode*>(node));
}

TTreeListNode* TDBTreeList::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? TTreeListModel::Node(index) : nullptr;
}

int TDBTreeList::TopCount() const { return static_cast<int>(model_->Roots().size()); }

TTreeListNode* TDBTreeList::TopItems(int i) const { return model_->Roots().at(static_cast<size_t>(i)); }

std::vector<TTreeListNode*> TDBTreeList::AllNodes() const { return model_->AllShown(); }

int TDBTreeList::ShownCount() const { return model_->ShownCount(); }

TTreeListNode* TDBTreeList::FindNodeByKey(std::string_view key) const { return model_->Find(key); }

TTreeListNode* TDBTreeList::FocusedNode() const { return NodeOf(currentIndex()); }

// Leaves syncing_ down, so currentChanged moves the dataset to the node's row. Null clears the
// focus and leaves the dataset where it is.
void TDBTreeList::SetFocusedNode(TTreeListNode* node) {
    if (!node) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        return;
    }
    for (TTreeListNode* p = node->Parent(); p; p = p->Parent()) expand(IndexOf(p));
    selectionModel()->setCurrentIndex(IndexOf(node), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(IndexOf(node));
}

bool TDBTreeList::IsExpanded(const TTreeListNode* node) const { return node && isExpanded(IndexOf(node)); }

// Needs the index of a real node; Expand and Collapse turn null away first. Nodes without children
// are skipped, and each parent is handled before its children.
void TDBTreeList::ExpandRecursive(const QModelIndex& index, bool expandIt) {
    // Depth first without recursion: long chains must not exhaust the stack.
    std::vector<TTreeListNode*> stack{NodeOf(index)};
    while (!stack.empty()) {
        TTreeListNode* n = stack.back();
        stack.pop_back();
        if (!n->HasChildren()) continue;
        if (expandIt) expand(IndexOf(n));
        else collapse(IndexOf(n));
        for (int i = 0; i < n->Count(); ++i) stack.push_back(n->Items(i));
    }
}

void TDBTreeList::Expand(TTreeListNode* node, bool recurse) {
    if (!node) return;
    if (recurse) ExpandRecursive(IndexOf(node), true);
    else expand(IndexOf(node));
}

void TDBTreeList::Collapse(TTreeListNode* node, bool recurse) {
    if (!node) return;
    if (recurse) ExpandRecursive(IndexOf(node), false);
    else collapse(IndexOf(node));
}

void TDBTreeList::FullExpand() { expandAll(); }

void TDBTreeList::FullCollapse() { collapseAll(); }

// Gives the node's row among the rows now open, counted from 0, or -1 when it is null or an
// ancestor is collapsed.
int TDBTreeList::RowIndexOf(const TTreeListNode* node) const {
    if (!node) return -1;
    for (const TTreeListNode* p = node->Parent(); p; p = p->Parent())
        if (!IsExpanded(p)) return -1;
    // Rows before the node: for each ancestor level, the siblings before it
    // with everything shown below them.
    int row = 0;
    std::vector<const TTreeListNode*> chain;
    for (const TTreeListNode* n = node; n; n = n->Parent()) chain.push_back(n);
    std::reverse(chain.begin(), chain.end());
    // With A open over A1 and A2, followed by B: for A2, A adds its own row and A1 one more, which
    // makes 2. For B, A counts 1 + 2 rows, which makes 3.
    for (const TTreeListNode* n : chain) {
        const std::vector<TTreeListNode*>& siblings = n->Parent() ? n->Parent()->children_ : model_->Roots();
        for (int i = 0; i < n->Index(); ++i) row += 1 + ShownBelow(siblings[static_cast<size_t>(i)]);
        // An ancestor takes up a row above the node; the node itself is not counted.
        if (n != node) row += 1;
    }
    return row;
}

// Counts the rows open beneath the node, without the node itself. A collapsed child counts as one
// row and nothing under it counts, so a collapsed node gives 0.
int TDBTreeList::ShownBelow(const TTreeListNode* node) const {
    int rows = 0;
    std::vector<const TTreeListNode*> stack{node};
    while (!stack.empty()) {
        const TTreeListNode* n = stack.back();
        stack.pop_back();
        if (!n->HasChildren() || !IsExpanded(n)) continue;
        rows += n->Count();
        for (int i = 0; i < n->Count(); ++i) stack.push_back(n->Items(i));
    }
    return rows;
}

// Counts all rows that are open, whether or not they fit into the viewport.
int TDBTreeList::VisibleRowCount() const {
    int rows = 0;
    for (TTreeListNode* r : model_->Roots()) rows += 1 + ShownBelow(r);
    return rows;
}

// The reverse of RowIndexOf: passes whole subtrees by their row counts and goes down only into the
// one that holds the row. Null for a negative row or one past the end.
TTreeListNode* TDBTreeList::NodeAtRow(int row) const {
    if (row < 0) return nullptr;
    const std::vector<TTreeListNode*>* level = &model_->Roots();
    for (;;) {
        TTreeListNode* inside = nullptr;
        for (TTreeListNode* n : *level) {
            if (row == 0) return n;
            --row;
            const int below = ShownBelow(n);
            // The node's own row is already taken off, so row now counts from its first child.
            // With A open over A1 and A2, row 2 becomes 1 here, which is less than 2, and the
            // search goes on inside A and ends at A2.
            if (row < below) {
                inside = n;
                break;
            }
            row -= below;
        }
        if (!inside) return nullptr;
        level = &inside->children_;
    }
}

// Takes the node at the viewport's top left corner; with nothing there the result is -1.
int TDBTreeList::TopVisibleRowIndex() const { return RowIndexOf(NodeOf(indexAt(QPoint(1, 1)))); }

void TDBTreeList::SetTopVisibleRowIndex(int row) {
    // A negative row counts as 0, and a row past the end leaves the view as it is.
    TTreeListNode* n = NodeAtRow(std::max(row, 0));
    if (n) scrollTo(IndexOf(n), QAbstractItemView::PositionAtTop);
}

void TDBTreeList::BeginUpdate() {
    // Calls may be nested: only the first one stops painting, and only the matching last EndUpdate
    // starts it again.
    if (updateCount_++ == 0) setUpdatesEnabled(false);
}

void TDBTreeList::EndUpdate() {
    // The test against 0 keeps an extra EndUpdate from taking the count below zero and upsetting
    // the next pair.
    if (updateCount_ > 0 && --updateCount_ == 0) setUpdatesEnabled(true);
}

void TDBTreeList::SortBy(int column, bool ascending) {
    if (column < 0 || column >= ColumnCount()) return;
    sortColumn_ = column;
    sortAscending_ = ascending;
    // Resort keeps focus and expansion through persistent indexes, so unlike after a reset there
    // is nothing to restore.
    model_->Resort();
}

void TDBTreeList::ClearSort() { sortColumn_ = -1; }

void TDBTreeList::SetHideSelectionColor(TColor color) {
    QPalette p = palette();
    // Only the Inactive group changes; the highlight of an active view keeps its color.
    p.setColor(QPalette::Inactive, QPalette::Highlight, ToQColor(color));
    setPalette(p);
}

void TDBTreeList::SetImages(std::vector<QIcon> images) {
    images_ = std::move(images);
    viewport()->update();
}

QVariant TDBTreeList::ImageOf(TTreeListNode* node) const {
    const bool selected = node == FocusedNode();
    // The focused node asks OnGetSelectedIndex if that is set, and otherwise OnGetImageIndex like
    // the other nodes.
    const auto& handler = selected && OnGetSelectedIndex ? OnGetSelectedIndex : OnGetImageIndex;
    if (!handler) return {};
    const int i = handler(const_cast<TDBTreeList&>(*this), node);
    // A handler can return -1 for no image; an index past the list has the same effect.
    if (i < 0 || i >= static_cast<int>(images_.size())) return {};
    return images_[static_cast<size_t>(i)];
}

TCellStyle TDBTreeList::CellStyle(const TTreeListNode* node, int column, bool selected) const {
    // Starts with no colors and not bold, which the delegate takes as the normal look, so a
    // handler sets only what it wants changed.
    TCellStyle style;
    if (OnCustomDrawCell && node)
        OnCustomDrawCell(const_cast<TDBTreeList&>(*this), const_cast<TTreeListNode*>(node), column, selected, style);
    return style;
}

void TDBTreeList::keyPressEvent(QKeyEvent* event) {
    bool handled = false;
    // The handler comes first and can keep a key from the tree by setting handled, which also
    // stops the view's own navigation for it.
    if (OnKeyDown) OnKeyDown(*this, event->key(), handled);
    if (handled) event->accept();
    else QTreeView::keyPressEvent(event);
}

void TDBTreeList::mouseReleaseEvent(QMouseEvent* event) {
    // The view acts first, so the handler finds focus and selection up to date. The coordinates
    // passed on are those of the viewport.
    QTreeView::mouseReleaseEvent(event);
    if (OnMouseUp) OnMouseUp(*this, event->button(), event->position().toPoint().x(), event->position().toPoint().y());
}

void TDBTreeList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The view's own reaction, which by default opens or closes a node with children, comes before
    // OnDblClick.
    QTreeView::mouseDoubleClickEvent(event);
    if (OnDblClick) OnDblClick(*this);
}

}  // namespace platform::widgets
