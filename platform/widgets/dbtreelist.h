#pragma once
// The data-bound tree list: the rows of a dataset shown as a tree by a key
// field and a parent field (ID and PID), with its columns, expanding and
// collapsing, sorting by a column, cell styles and images by handlers, and
// its focused node kept in step with the dataset's current row both ways.
//
// Which rows are shown: a row whose parent value is the root value ("0") or
// empty is a top-level node; a row is shown under the first row that holds
// its parent value as key. Rows that cannot be reached from a top-level node
// this way (orphans, rows that are their own parent, rings of rows) are not
// shown. The tree is built in one pass over the dataset and again whenever
// the dataset's rows change (not while a row is being edited); expanded
// nodes and the focus are kept across a rebuild by their keys.
//
// Texts are CP1252. Nodes are valid until the next rebuild.
#include <QTreeView>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/boundlink.h"

namespace platform::widgets {

class TDBTreeList;
class TTreeListModel;

class TTreeListNode {
public:
    const std::string& Key() const { return key_; }
    const std::string& ParentKey() const { return parentKey_; }
    platform::db::TBookmark Bookmark() const { return bookmark_; }
    // 0 for a top-level node.
    int Level() const { return level_; }
    TTreeListNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(children_.size()); }
    TTreeListNode* Items(int i) const { return children_.at(static_cast<size_t>(i)); }
    bool HasChildren() const { return !children_.empty(); }
    // Position among its siblings.
    int Index() const { return index_; }
    // The text of a column.
    const std::string& Values(int column) const { return values_.at(static_cast<size_t>(column)); }

private:
    friend class TTreeListModel;
    friend class TDBTreeList;
    std::string key_, parentKey_;
    platform::db::TBookmark bookmark_ = 0;
    int level_ = 0;
    int index_ = 0;
    TTreeListNode* parent_ = nullptr;
    std::vector<TTreeListNode*> children_;
    std::vector<std::string> values_;
};

struct TTreeListColumn {
    std::string FieldName;
    std::string Caption;
};

class TDBTreeList : public QTreeView {
    Q_OBJECT
public:
    explicit TDBTreeList(QWidget* parent = nullptr, std::string_view name = {});
    ~TDBTreeList() override;

    // ---- binding
    void SetDataSource(platform::db::TDataSource* source);
    platform::db::TDataSource* DataSource() const { return link_.DataSource(); }
    std::string KeyField = "ID";
    std::string ParentField = "PID";
    std::string RootValue = "0";
    // Columns by field name (the first is the tree column). Changing them
    // rebuilds the tree.
    void AddColumn(std::string_view fieldName, std::string_view caption = {});
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    const TTreeListColumn& Columns(int i) const { return columns_.at(static_cast<size_t>(i)); }
    // -1 when there is none.
    int ColumnByField(std::string_view fieldName) const;
    void SetColumnVisible(int column, bool visible);
    bool ColumnVisible(int column) const { return !isColumnHidden(column); }
    void SetColumnWidth(int column, int width) { setColumnWidth(column, width); }
    // Reads the dataset's rows again and builds the tree.
    void FullRefresh();

    // ---- nodes
    int TopCount() const;
    TTreeListNode* TopItems(int i) const;
    // Every shown node in the tree's order (parents before their children).
    std::vector<TTreeListNode*> AllNodes() const;
    int ShownCount() const;
    TTreeListNode* FindNodeByKey(std::string_view key) const;
    TTreeListNode* FocusedNode() const;
    // Focuses the node (its parents are expanded) and moves the dataset to
    // its row. Null clears the focus.
    void SetFocusedNode(TTreeListNode* node);

    bool IsExpanded(const TTreeListNode* node) const;
    void Expand(TTreeListNode* node, bool recurse = false);
    void Collapse(TTreeListNode* node, bool recurse = false);
    void FullExpand();
    void FullCollapse();

    // Rows as they are shown (expanded nodes' children under them), 0 first.
    int RowIndexOf(const TTreeListNode* node) const;  // -1 when hidden
    int FocusedRowIndex() const { return RowIndexOf(FocusedNode()); }
    int TopVisibleRowIndex() const;
    void SetTopVisibleRowIndex(int row);
    int VisibleRowCount() const;

    // Stops and resumes painting (nested).
    void BeginUpdate();
    void EndUpdate();

    // ---- order: siblings by a column's text, ANSI order without regard to
    // case; kept for later rebuilds until ClearSort.
    void SortBy(int column, bool ascending = true);
    void ClearSort();
    int SortColumn() const { return sortColumn_; }

    // ---- look and handlers
    // Background of the selected row while the tree does not have the focus.
    void SetHideSelectionColor(TColor color);
    void SetImages(std::vector<QIcon> images);
    // The style of a cell (the draw handler's result); used for painting.
    TCellStyle CellStyle(const TTreeListNode* node, int column, bool selected) const;

    std::function<void(TDBTreeList&, TTreeListNode* oldNode, TTreeListNode* node)> OnChangeNode;
    std::function<void(TDBTreeList&, TTreeListNode* node)> OnCollapsed, OnExpanded;
    std::function<void(TDBTreeList&, TTreeListNode* node, int column, bool selected, TCellStyle& style)>
        OnCustomDrawCell;
    std::function<int(TDBTreeList&, TTreeListNode* node)> OnGetImageIndex, OnGetSelectedIndex;
    std::function<void(TDBTreeList&, int column)> OnColumnClick;
    std::function<void(TDBTreeList&, Qt::MouseButton button, int x, int y)> OnMouseUp;
    // Virtual-key-like code (Qt key) and whether the key was taken.
    std::function<void(TDBTreeList&, int key, bool& handled)> OnKeyDown;
    std::function<void(TDBTreeList&)> OnDblClick;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TTreeListModel;
    friend class TTreeListDelegate;
    QModelIndex IndexOf(const TTreeListNode* node, int column = 0) const;
    TTreeListNode* NodeOf(const QModelIndex& index) const;
    void DataSetChanged();
    void DataSetScrolled();
    void FollowDataSet();
    void ExpandRecursive(const QModelIndex& index, bool expand);
    // Rows shown below an expanded node (0 when collapsed).
    int ShownBelow(const TTreeListNode* node) const;
    TTreeListNode* NodeAtRow(int row) const;
    QVariant ImageOf(TTreeListNode* node) const;

    std::unique_ptr<TTreeListModel> model_;
    TBoundLink link_;
    std::vector<TTreeListColumn> columns_;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    bool syncing_ = false;   // moving the focus or the dataset for the other side
    bool building_ = false;  // reading the dataset
    bool pending_ = false;   // rows changed while a row was edited
    int updateCount_ = 0;
    std::vector<QIcon> images_;
};

}  // namespace platform::widgets
