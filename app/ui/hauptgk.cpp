// The hazard-catalogue page: the tree, the path labels by level, the long
// text of the focused entry, its order number, and the regulation and
// rule-set grids.
#include "app/ui/haupt.h"
#include "app/ui/colorlib.h"

namespace app {

using platform::widgets::TDBGrid;
using platform::widgets::TDBTreeList;
using platform::widgets::TTreeListNode;
using platform::widgets::ToQ;

// The level 'D' has no path label and gives nullptr, as does an unknown code, so the callers test
// the result before using it.
QLabel* TfrmHaupt::TeSuLabelOf(char level) const {
    switch (level) {
    case 'G': return lblTeSuGewerk;
    case 'T': return lblTeSuTaetig;
    case 'E': return lblTeSuGefahr;
    case 'L': return lblTeSuLoesung;
    default: return nullptr;
    }
}

void TfrmHaupt::ClearGKLabels() {
    edtOZTeSu->clear();
    for (QLabel* l : {lblTeSuGewerk, lblTeSuTaetig, lblTeSuGefahr, lblTeSuLoesung}) {
        l->clear();
        SetBackground(*l, platform::widgets::clWhite);
    }
}

void TfrmHaupt::dxDBTeSuGKChangeNode() {
    // During an update the labels keep their texts, even if the focus moves.
    if (IsUpdating) return;
    // Cleared before the focus is tested, so that a tree without a focused node shows no old path,
    // and levels below the focused entry stay blank.
    ClearGKLabels();
    TTreeListNode* node = dxDBTeSuGK->FocusedNode();
    if (!node) return;
    TeSuOZ->SetOZ(NodeText(*dxDBTeSuGK, node, "OZ"));
    if (TeSuOZ->BelowDatabase()) edtOZTeSu->setText(ToQ(StripOZLevel(TeSuOZ->DisplayText())));
    int steps = 0;
    // Climbs from the focused node and fills one label per level. The node without a parent ends
    // the walk and is not read, and the count of 64 bounds the climb.
    for (TTreeListNode* n = node; n && n->Parent() && steps < 64; n = n->Parent(), ++steps)
        if (QLabel* l = TeSuLabelOf(NodeLevel(*dxDBTeSuGK, n))) l->setText(ToQ(NodeText(*dxDBTeSuGK, n, "TEXTDAT")));
}

void TfrmHaupt::dxDBTeSuGKChangeNodeEx() {
    ShowFocusedLevel({dxDBTeSuGK, lblTeSuDBName, pnlTeSuMemoBG,
                      {{'D', dxTeSuGKMemoDB}, {'G', dxTeSuGKMemoGEW}, {'T', dxTeSuGKMemoTAT}, {'E', dxTeSuGKMemoGEF},
                       {'L', dxTeSuGKMemoLOS}},
                      {lblTeSuGewerk, lblTeSuTaetig, lblTeSuGefahr, lblTeSuLoesung}, &TfrmHaupt::TeSuLabelOf,
                      &TfrmHaupt::SetCurrentDBGK, dmDB ? &dmDB->kbmGK : nullptr});
}

void TfrmHaupt::ShowFocusedLevel(const TLevelPage& page) {
    if (IsUpdating) return;
    TTreeListNode* node = page.Tree->FocusedNode();
    if (!node) return;
    // All memos are hidden first, because a level without a memo leaves the method early and must
    // not show the text of the entry before.
    for (const auto& [level, memo] : page.Memos) memo->setVisible(false);
    (this->*page.SetCurrent)();
    page.Title->setText(ToQ(" " + CurrentDBName.str()));
    for (QLabel* l : page.Labels) SetBackground(*l, platform::widgets::clWhite);
    // The hand-over actions start disabled on each change of focus; only the level 'L' enables two
    // of them again below.
    for (const char* n : {"acSendToLMT", "acSendToLMT2", "acArveloCD"}) Action(n)->setEnabled(false);
    const char level = NodeLevel(*page.Tree, node);
    TAMemo* memo = nullptr;
    for (const auto& [code, m] : page.Memos)
        if (code == level) memo = m;
    if (!memo) return;
    SetBackground(*page.MemoPanel, LevelColor(level));
    if (QLabel* l = (this->*page.LabelOf)(level)) SetBackground(*l, LevelColor(level));
    // The long text of the focused entry: the table's current row.
    std::string text;
    // A closed or empty table leaves the text empty, and that still replaces what the memo held.
    if (page.Table && page.Table->Active() && !page.Table->IsEmpty()) text = page.Table->FieldByName("TEXTMEMO").AsString();
    memo->SetText(text);
    memo->setVisible(true);
    if (level == 'L') {
        Action("acSendToLMT")->setEnabled(true);
        Action("acSendToLMT2")->setEnabled(true);
    }
}

void TfrmHaupt::SortGKByOZ() {
    dxDBTeSuGK->ClearSort();
    const int oz = dxDBTeSuGK->ColumnByField("OZ");
    if (oz >= 0) dxDBTeSuGK->SortBy(oz, true);
}

void TfrmHaupt::dxDBTeSuGKMouseUp(Qt::MouseButton button, int x, int y) {
    if (button != Qt::RightButton) return;
    const char* names[] = {"acGKDBNew", "acGKGewNew", "acGKTatNew", "acGKGefNew", "acGKLosNew"};
    // Enabled again each time, since the popup before may have disabled some for another entry.
    for (const char* n : names) Action(n)->setEnabled(true);
    // With the focus on level 1 the loop starts at 3 and disables acGKGefNew and acGKLosNew; from
    // level 3 on it disables nothing. Without a focused node all five stay enabled.
    if (TTreeListNode* node = dxDBTeSuGK->FocusedNode()) {
        // At most one level below the focused entry.
        for (int level = node->Level() + 2; level <= 4; ++level) Action(names[level])->setEnabled(false);
    }
    bpopGK->popup(dxDBTeSuGK->viewport()->mapToGlobal(QPoint(x, y)));
}

void TfrmHaupt::dxDBTeSuBESelectedCountChange(TDBGrid& grid) {
    Action("acArveloCD")->setEnabled(grid.SelectedCount() == 1);
}

void TfrmHaupt::dxDBTeSuBEDblClick() {
    // The action's state is the gate: with two rows selected it is disabled and the double click
    // does nothing.
    if (Action("acArveloCD")->isEnabled()) Action("acArveloCD")->Execute();
}

void TfrmHaupt::dxDBTeSuBEColumnClick(TDBGrid& grid) {
    grid.ClearSelection();
    grid.SelectAllRows();
    if (grid.RowCount() == 0) return;
    grid.SetFocusedRow(0);
    const int text = grid.ColumnByField(&grid == dxDBTeSuBE ? "BES" : "RGW");
    // A first row whose text starts with '<' is taken out of the selection again. The test for an
    // empty text must come before the access to its first character.
    if (text >= 0 && !grid.Text(0, text).empty() && grid.Text(0, text)[0] == '<')
        grid.SelectRow(grid.RowBookmark(0), false);
}

}  // namespace app
