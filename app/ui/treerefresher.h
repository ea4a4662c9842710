#pragma once
// The tree refresher: keeps the expanded nodes and the focused row of a
// registered tree list across a reload of its data. One instance per
// process; it holds one set of saved keys at a time.
#include <string>
#include <vector>

#include "platform/widgets/dbtreelist.h"

namespace app {

class TdxTreeListRefresher {
public:
    TdxTreeListRefresher() = default;
    ~TdxTreeListRefresher();
    TdxTreeListRefresher(const TdxTreeListRefresher&) = delete;
    TdxTreeListRefresher& operator=(const TdxTreeListRefresher&) = delete;

    // 0: the instance or null; 1: the instance, made when there is none;
    // 2: forgets the instance (without freeing it) and gives null. Any other
    // request raises "Illegal request %d in AccessInstance".
    static TdxTreeListRefresher* AccessInstance(int request);
    static void FreeInstance();

    // Appends a tree: the first registered is tree 0.
    void Register(platform::widgets::TDBTreeList* tree);
    int TreeCount() const { return static_cast<int>(trees_.size()); }

    // Save: the keys of the expanded nodes, parents before their children,
    // going down only through expanded nodes, and the focused node with its
    // distance from the top visible row. Restore: collapses the tree,
    // expands the saved nodes that are still there, drops the keys, and
    // focuses the saved node at the same distance from the top. Both do
    // nothing for an index out of range or a tree without nodes.
    void Save(int index);
    void Restore(int index);
    void ClearKeys() { keys_.clear(); }

    const std::vector<std::string>& SavedKeys() const { return keys_; }
    const std::string& FocusedKey() const { return focusedKey_; }
    int FocusedDistance() const { return distance_; }

private:
    platform::widgets::TDBTreeList* Tree(int index);
    std::vector<platform::widgets::TDBTreeList*> trees_;
    platform::widgets::TDBTreeList* current_ = nullptr;
    std::vector<std::string> keys_;
    std::string focusedKey_;
    bool hasFocused_ = false;
    int distance_ = 0;
};

}  // namespace app
