/*
 * Checks that a tree's expanded nodes, its focus and its scroll position can be saved by
 * TdxTreeListRefresher and put back after a reload. Each test builds two equal trees over tables
 * in memory and registers them in a fixed order, so that index 0 means gk and index 1 means un.
 * The refresher is a single shared instance reached through AccessInstance, so it is freed before
 * and after each test. The working order is Save, reload, Restore; a Restore that has run leaves
 * no saved keys behind.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "app/ui/treerefresher.h"
#include "platform/gfx/tests/qt_app.h"
#include "platform/memtable/memtable.h"
#include "platform/rtl/exception.h"

using namespace app;
using namespace platform::db;
using namespace platform::memtable;
using namespace platform::widgets;

namespace {

// A tree table: one database row, ten trades with five activities each.
struct TreeTable {
    // The order of these three members matters: they are destroyed from last to first, so the tree
    // goes before the source it reads from, and the source before its table.
    TMemTable table;
    TDataSource source;
    TDBTreeList tree;
    explicit TreeTable(const char* name) : tree(nullptr, name) {
        table.FieldDefs().Add("ID", TFieldType::ftString, 12);
        table.FieldDefs().Add("PID", TFieldType::ftString, 12);
        table.FieldDefs().Add("TEXTDAT", TFieldType::ftString, 40);
        table.Open();
        // PID names the parent's ID, and "0" marks the top. With the loops this gives 1 + 10 + 50
        // = 61 rows; T82, for example, is the third activity below G8.
        Add("DB", "0");
        for (int g = 0; g < 10; ++g) {
            Add("G" + std::to_string(g), "DB");
            for (int t = 0; t < 5; ++t) Add("T" + std::to_string(g) + std::to_string(t), "G" + std::to_string(g));
        }
        table.First();
        source.SetDataSet(&table);
        tree.AddColumn("TEXTDAT");
        tree.SetDataSource(&source);
        // Far too low for 61 rows, so the tree has to scroll and the top row becomes something
        // worth restoring.
        tree.resize(200, 120);
        tree.show();
    }
    void Add(const std::string& id, const std::string& pid) {
        table.Append();
        table.FieldByName("ID").SetAsString(id);
        table.FieldByName("PID").SetAsString(pid);
        table.FieldByName("TEXTDAT").SetAsString("Text " + id);
        table.Post();
    }
    // A reload: the rows read again.
    void Reload() {
        // Collapsing first makes sure that a node found expanded later was expanded by Restore and
        // is not a leftover.
        tree.FullCollapse();
        tree.FullRefresh();
    }
};

class Refresher : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is made, so this comes before
        // the two trees.
        platform::testing::EnsureQtApp<QApplication>();
        gk = std::make_unique<TreeTable>("dxDBTeSuGK");
        un = std::make_unique<TreeTable>("dxDBUnterUN");
        // Drops an instance that may be left over, so that the request below starts with a new one
        // and no trees registered.
        TdxTreeListRefresher::FreeInstance();
        refresher = TdxTreeListRefresher::AccessInstance(1);
        // The order of registering gives the index that Save and Restore take.
        refresher->Register(&gk->tree);
        refresher->Register(&un->tree);
    }
    // Runs before the fixture's members are destroyed, so the refresher is gone before the trees
    // it was given.
    void TearDown() override { TdxTreeListRefresher::FreeInstance(); }

    std::unique_ptr<TreeTable> gk, un;
    TdxTreeListRefresher* refresher = nullptr;
};

// Request 0 hands out the present instance or null, 1 creates one if there is none, and 2 forgets
// the instance without deleting it, which is why the following request 0 gives null. Other numbers
// throw.
TEST_F(Refresher, InstanceRequests) {
    EXPECT_EQ(TdxTreeListRefresher::AccessInstance(0), refresher);
    EXPECT_EQ(TdxTreeListRefresher::AccessInstance(1), refresher);
    EXPECT_EQ(TdxTreeListRefresher::AccessInstance(2), nullptr);
    EXPECT_EQ(TdxTreeListRefresher::AccessInstance(0), nullptr);
    try {
        TdxTreeListRefresher::AccessInstance(7);
        FAIL();
    } catch (const platform::rtl::Exception& e) {
        EXPECT_STREQ(e.what(), "Illegal request 7 in AccessInstance");
    }
    delete refresher;  // forgotten by request 2, so freed here
    refresher = nullptr;
}

// G3 is expanded before G1 but saved after it, as the keys follow the rows of the tree and not the
// order of the clicks. Collapsing DB and expanding it again does not lose the state of the nodes
// inside.
TEST_F(Refresher, SavesOnlyExpandedChainsFromTheTop) {
    TDBTreeList& t = gk->tree;
    t.FullCollapse();
    t.Expand(t.FindNodeByKey("DB"));
    t.Expand(t.FindNodeByKey("G3"));
    t.Expand(t.FindNodeByKey("G1"));
    // Expanded, but inside a collapsed parent: not saved.
    t.Expand(t.FindNodeByKey("G5"));
    t.Collapse(t.FindNodeByKey("DB"));
    t.Expand(t.FindNodeByKey("DB"));
    t.Collapse(t.FindNodeByKey("G5"));
    t.Expand(t.FindNodeByKey("G7"));
    t.Collapse(t.FindNodeByKey("DB"));
    t.Expand(t.FindNodeByKey("DB"));
    refresher->Save(0);
    // G7 stays expanded inside DB; the order is the tree's, parents first.
    EXPECT_EQ(refresher->SavedKeys(), (std::vector<std::string>{"DB", "G1", "G3", "G7"}));
    refresher->ClearKeys();
    EXPECT_TRUE(refresher->SavedKeys().empty());
}

TEST_F(Refresher, NestedCollapsedParentHidesAnExpandedChild) {
    TDBTreeList& t = gk->tree;
    t.FullCollapse();
    t.Expand(t.FindNodeByKey("G2"));  // DB stays collapsed
    refresher->Save(0);
    EXPECT_TRUE(refresher->SavedKeys().empty());
}

TEST_F(Refresher, SaveAndRestoreEachTree) {
    for (int index : {0, 1}) {
        TreeTable& tt = index == 0 ? *gk : *un;
        TDBTreeList& t = tt.tree;
        t.FullCollapse();
        t.Expand(t.FindNodeByKey("DB"));
        t.Expand(t.FindNodeByKey("G4"));
        t.Expand(t.FindNodeByKey("G8"));
        t.SetFocusedNode(t.FindNodeByKey("T82"));
        // With DB, G4 and G8 expanded, T82 is visible row 17, counting DB as 0. The top row is
        // read back below, since the tree may settle on another one than 6.
        t.SetTopVisibleRowIndex(6);
        QApplication::processEvents();
        const int top = t.TopVisibleRowIndex();
        const int distance = t.FocusedRowIndex() - top;
        refresher->Save(index);
        EXPECT_EQ(refresher->FocusedKey(), "T82");
        EXPECT_EQ(refresher->FocusedDistance(), distance);

        tt.Reload();
        // Moves the focus away and hides the branch, so that Restore has to bring back both.
        t.SetFocusedNode(t.FindNodeByKey("G0"));
        t.Collapse(t.FindNodeByKey("DB"));
        refresher->Restore(index);
        QApplication::processEvents();
        EXPECT_TRUE(t.IsExpanded(t.FindNodeByKey("DB"))) << index;
        EXPECT_TRUE(t.IsExpanded(t.FindNodeByKey("G4")));
        EXPECT_TRUE(t.IsExpanded(t.FindNodeByKey("G8")));
        EXPECT_FALSE(t.IsExpanded(t.FindNodeByKey("G0")));
        ASSERT_NE(t.FocusedNode(), nullptr);
        EXPECT_EQ(t.FocusedNode()->Key(), "T82");
        // What is kept is the distance between the focus and the top row, so the focused entry
        // appears at the same height in the window.
        EXPECT_EQ(t.FocusedRowIndex() - t.TopVisibleRowIndex(), distance);
        // The table follows the focus.
        EXPECT_EQ(tt.table.FieldByName("ID").AsString(), "T82");
        EXPECT_TRUE(refresher->SavedKeys().empty());
    }
}

TEST_F(Refresher, KeysWhoseNodesAreGoneAreSkipped) {
    TDBTreeList& t = gk->tree;
    t.FullCollapse();
    t.Expand(t.FindNodeByKey("DB"));
    t.Expand(t.FindNodeByKey("G9"));
    t.Expand(t.FindNodeByKey("G2"));
    refresher->Save(0);
    // Locate makes G9 the current row, and Delete removes that row only; its activities stay in
    // the table with a parent that no longer exists.
    gk->table.Locate("ID", {std::string("G9")});
    gk->table.Delete();
    refresher->Restore(0);
    EXPECT_TRUE(t.IsExpanded(t.FindNodeByKey("G2")));
    EXPECT_EQ(t.FindNodeByKey("G9"), nullptr);
}

TEST_F(Refresher, OutOfRangeAndEmptyTreesDoNothing) {
    gk->tree.Expand(gk->tree.FindNodeByKey("DB"));
    refresher->Save(0);
    // A copy, not a reference, so that the later comparisons are made with the state of this
    // moment.
    const auto saved = refresher->SavedKeys();
    refresher->Save(2);
    refresher->Save(-1);
    refresher->Restore(5);
    EXPECT_EQ(refresher->SavedKeys(), saved);
    // With no rows, Save does not replace the keys of the earlier save, and Restore does not use
    // them up as it does for a filled tree.
    gk->table.EmptyTable();
    gk->tree.FullRefresh();
    refresher->Save(0);
    refresher->Restore(0);
    EXPECT_EQ(refresher->SavedKeys(), saved);
}

}  // namespace
