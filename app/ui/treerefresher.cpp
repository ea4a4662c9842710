/*
 * Carries a tree list's expanded nodes and focused row over a reload by remembering node keys,
 * since the node objects may not survive it. Save has to run before the reload and Restore after
 * it, with the same index. The saved state belongs to the one shared instance and not to a tree,
 * so a second Save replaces the first.
 */
#include "app/ui/treerefresher.h"

#include <algorithm>

#include "platform/rtl/exception.h"

namespace app {

using platform::widgets::TDBTreeList;
using platform::widgets::TTreeListNode;

namespace {

TdxTreeListRefresher* instance = nullptr;

// Frees the instance at program end.
struct TInstanceEnd {
    // Runs as a static destructor when the program ends.
    ~TInstanceEnd() { TdxTreeListRefresher::FreeInstance(); }
} instanceEnd;

}  // namespace

TdxTreeListRefresher* TdxTreeListRefresher::AccessInstance(int request) {
    switch (request) {
        case 0: return instance;
        case 1:
            if (!instance) instance = new TdxTreeListRefresher;
            return instance;
        case 2: instance = nullptr; return nullptr;
        default:
            throw platform::rtl::Exception("Illegal request " + std::to_string(request) + " in AccessInstance");
    }
}

// The destructor sets instance back to null, so a repeated call deletes null and does nothing.
void TdxTreeListRefresher::FreeInstance() { delete instance; }

TdxTreeListRefresher::~TdxTreeListRefresher() {
    if (instance == this) instance = nullptr;
}

void TdxTreeListRefresher::Register(TDBTreeList* tree) { trees_.push_back(tree); }

TDBTreeList* TdxTreeListRefresher::Tree(int index) {
    if (index < 0 || index >= TreeCount()) return nullptr;
    TDBTreeList* tree = trees_[static_cast<size_t>(index)];
    return tree && tree->TopCount() > 0 ? tree : nullptr;
}

void TdxTreeListRefresher::Save(int index) {
    current_ = Tree(index);
    // Returns before keys_ is cleared, so an unusable index keeps the earlier saved state.
    if (!current_) return;
    keys_.clear();
    std::vector<TTreeListNode*> stack;
    // Pushed last to first, so that the stack hands the nodes out in display order.
    for (int i = current_->TopCount() - 1; i >= 0; --i) stack.push_back(current_->TopItems(i));
    while (!stack.empty()) {
        TTreeListNode* n = stack.back();
        stack.pop_back();
        if (!current_->IsExpanded(n)) continue;
        keys_.push_back(n->Key());
        for (int i = n->Count() - 1; i >= 0; --i) stack.push_back(n->Items(i));
    }
    hasFocused_ = false;
    if (TTreeListNode* focused = current_->FocusedNode()) {
        focusedKey_ = focused->Key();
        // How many rows the focus lies below the top visible row; negative when it is scrolled out
        // above.
        distance_ = current_->FocusedRowIndex() - current_->TopVisibleRowIndex();
        hasFocused_ = true;
    }
}

void TdxTreeListRefresher::Restore(int index) {
    current_ = Tree(index);
    if (!current_) return;
    TDBTreeList* tree = current_;
    tree->BeginUpdate();
    try {
        tree->FullCollapse();
        // Parents were saved first, so each is expanded before its children. Keys that no longer
        // exist are skipped.
        for (const std::string& key : keys_)
            if (TTreeListNode* n = tree->FindNodeByKey(key)) tree->Expand(n);
        keys_.clear();
    } catch (...) {
        tree->EndUpdate();
        throw;
    }
    tree->EndUpdate();
    if (!hasFocused_) return;
    if (TTreeListNode* n = tree->FindNodeByKey(focusedKey_)) {
        tree->SetFocusedNode(n);
        // With a distance of 5, a node now in row 12 puts row 7 at the top; in row 3 the result
        // would be -2 and is raised to 0.
        tree->SetTopVisibleRowIndex(std::max(tree->RowIndexOf(n) - distance_, 0));
    }
}

}  // namespace app
