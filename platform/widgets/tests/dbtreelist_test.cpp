/*
 * Tests a tree built from flat table rows, in which a row names its parent by key. The fixture
 * loads six rows into an in-memory table and attaches the tree through a data source. From there
 * changes run in both directions: posting a row rebuilds the tree, moving the table's cursor moves
 * the focused node and opens its parents, and focusing a node or pressing a key moves the cursor.
 * After a rebuild the tests look nodes up again, so they depend on no node object outliving it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "platform/gfx/tests/qt_app.h"
#include "platform/memtable/memtable.h"
#include "platform/widgets/dbtreelist.h"

using namespace platform::db;
using namespace platform::memtable;
using namespace platform::widgets;

namespace {

struct Row {
    const char* id;
    // The id of the parent row. "0" makes a top node, whereas another value that matches no row
    // leaves the row out of the tree.
    const char* pid;
    const char* tt;
    const char* text;
};

// A small catalogue: one database with two trades, the first with an
// activity that holds two hazards.
const Row Catalogue[] = {
    {"900001000001", "0", "D", "Datenbank"},   {"900001000002", "900001000001", "G", "Maurer"},
    {"900001000003", "900001000001", "G", "Dachdecker"}, {"900001000004", "900001000002", "T", "Mauern"},
    {"900001000005", "900001000004", "E", "Absturz"},    {"900001000006", "900001000004", "E", "Staub"},
};

class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::EnsureQtApp<QApplication>();
        table.FieldDefs().Add("ID", TFieldType::ftString, 12);
        table.FieldDefs().Add("PID", TFieldType::ftString, 12);
        table.FieldDefs().Add("TT", TFieldType::ftString, 1);
        table.FieldDefs().Add("TEXTDAT", TFieldType::ftString, 60);
        table.Open();
        for (const Row& r : Catalogue) Append(r);
        // Attached after the rows are in, with the cursor still on the last one; the tree
        // therefore starts focused on 900001000006 with its parents open, which later tests build
        // on.
        source.SetDataSet(&table);
        tree = std::make_unique<TDBTreeList>(nullptr, "dxDBTeSuGK");
        tree->AddColumn("TEXTDAT", "Text");
        tree->AddColumn("TT");
        tree->SetDataSource(&source);
        tree->resize(300, 400);
        tree->show();
    }
    void Append(const Row& r) {
        table.Append();
        table.FieldByName("ID").SetAsString(r.id);
        table.FieldByName("PID").SetAsString(r.pid);
        table.FieldByName("TT").SetAsString(r.tt);
        table.FieldByName("TEXTDAT").SetAsString(r.text);
        table.Post();
    }
    std::string CurrentId() { return table.FieldByName("ID").AsString(); }
    void Key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(tree.get(), &press);
    }

    TMemTable table;
    TDataSource source;
    std::unique_ptr<TDBTreeList> tree;
};

TEST_F(TreeFixture, BuildsByIdAndParent) {
    ASSERT_EQ(tree->TopCount(), 1);
    TTreeListNode* db = tree->TopItems(0);
    EXPECT_EQ(db->Key(), "900001000001");
    EXPECT_EQ(db->Level(), 0);
    ASSERT_EQ(db->Count(), 2);
    EXPECT_EQ(db->Items(0)->Values(0), "Maurer");
    TTreeListNode* hazard = tree->FindNodeByKey("900001000006");
    ASSERT_NE(hazard, nullptr);
    // Levels count from 0 at the database: the nodes ending in 1, 2, 4 and 6 on this path have
    // levels 0, 1, 2 and 3.
    EXPECT_EQ(hazard->Level(), 3);
    EXPECT_EQ(hazard->Parent()->Key(), "900001000004");
    EXPECT_EQ(tree->ShownCount(), 6);
    EXPECT_EQ(tree->objectName(), "dxDBTeSuGK");
}

TEST_F(TreeFixture, BrokenParentsNeitherHangNorShow) {
    // An orphan, a row that is its own parent, and a ring of two rows; one
    // good row after them.
    Append({"X1", "NOPE", "G", "Waise"});
    Append({"X2", "X2", "G", "Selbst"});
    Append({"X3", "X4", "G", "Ring A"});
    Append({"X4", "X3", "G", "Ring B"});
    // X5 has a parent that exists, but its chain runs into the ring X4, X3, X4 and reaches no top
    // node, so it is left out too.
    Append({"X5", "X4", "T", "unter dem Ring"});
    Append({"900001000007", "900001000003", "T", "Decken"});
    for (const char* k : {"X1", "X2", "X3", "X4", "X5"}) EXPECT_EQ(tree->FindNodeByKey(k), nullptr) << k;
    EXPECT_NE(tree->FindNodeByKey("900001000007"), nullptr);
    // The six catalogue rows and 900001000007, whose parent is a good row; the broken rows before
    // it do not keep it out.
    EXPECT_EQ(tree->ShownCount(), 7);
    tree->FullExpand();
    EXPECT_EQ(tree->VisibleRowCount(), 7);
    // The cursor on a row that is not shown leaves the tree without focus.
    table.Locate("ID", {std::string("X2")});
    EXPECT_EQ(tree->FocusedNode(), nullptr);
}

TEST_F(TreeFixture, FocusFollowsTheTableAndTheTableFollowsTheFocus) {
    table.Locate("ID", {std::string("900001000005")});
    ASSERT_NE(tree->FocusedNode(), nullptr);
    EXPECT_EQ(tree->FocusedNode()->Key(), "900001000005");
    // Its parents were opened to show it.
    EXPECT_TRUE(tree->IsExpanded(tree->FindNodeByKey("900001000004")));

    tree->setFocus();
    Key(Qt::Key_Down);
    EXPECT_EQ(CurrentId(), "900001000006");
    Key(Qt::Key_Up);
    // Down went from 5 to 6 by last digit; the first Up returns to 5, and this one reaches 4, the
    // parent, which is shown right above its first child.
    Key(Qt::Key_Up);
    EXPECT_EQ(CurrentId(), "900001000004");
    EXPECT_EQ(tree->FocusedNode()->Key(), "900001000004");
    tree->SetFocusedNode(tree->FindNodeByKey("900001000003"));
    EXPECT_EQ(CurrentId(), "900001000003");
}

TEST_F(TreeFixture, ChangeNodeHandlerSeesEveryFocusChange) {
    std::vector<std::string> seen;
    tree->OnChangeNode = [&](TDBTreeList&, TTreeListNode*, TTreeListNode* node) {
        seen.push_back(node ? node->Key() : "-");
    };
    table.Locate("ID", {std::string("900001000002")});
    tree->SetFocusedNode(tree->FindNodeByKey("900001000003"));
    // The focus starts on 900001000006, so both steps are real changes: the first comes from the
    // table's cursor, the second from the tree, and each is reported once.
    EXPECT_EQ(seen, (std::vector<std::string>{"900001000002", "900001000003"}));
}

TEST_F(TreeFixture, ExpandAndCollapse) {
    // The table's cursor is on the last row: the tree opened its parents.
    EXPECT_EQ(tree->FocusedNode()->Key(), "900001000006");
    EXPECT_EQ(tree->VisibleRowCount(), 6);
    tree->FullCollapse();
    TTreeListNode* db = tree->TopItems(0);
    EXPECT_FALSE(tree->IsExpanded(db));
    EXPECT_EQ(tree->VisibleRowCount(), 1);
    tree->Expand(db, /*recurse=*/true);
    EXPECT_EQ(tree->VisibleRowCount(), 6);
    std::vector<std::string> collapsed;
    tree->OnCollapsed = [&](TDBTreeList&, TTreeListNode* n) { collapsed.push_back(n->Key()); };
    tree->Collapse(tree->FindNodeByKey("900001000004"));
    // Closing 900001000004 hides its two hazards, 6 - 2 = 4. The rows left are 1, 2, 4, 3 by last
    // digit, so 900001000003 stands at index 3, and a hidden node has index -1.
    EXPECT_EQ(tree->VisibleRowCount(), 4);
    EXPECT_EQ(collapsed, std::vector<std::string>{"900001000004"});
    EXPECT_EQ(tree->RowIndexOf(tree->FindNodeByKey("900001000003")), 3);
    EXPECT_EQ(tree->RowIndexOf(tree->FindNodeByKey("900001000005")), -1);
    tree->FullCollapse();
    EXPECT_EQ(tree->VisibleRowCount(), 1);
}

TEST_F(TreeFixture, SortsSiblingsByAColumnWithoutRegardToCase) {
    Append({"900001000008", "900001000001", "G", "anstreicher"});
    tree->SortBy(0);
    TTreeListNode* db = tree->TopItems(0);
    std::vector<std::string> texts;
    for (int i = 0; i < db->Count(); ++i) texts.push_back(db->Items(i)->Values(0));
    EXPECT_EQ(texts, (std::vector<std::string>{"anstreicher", "Dachdecker", "Maurer"}));
    // A later row keeps the order.
    Append({"900001000009", "900001000001", "G", "Zimmerer"});
    Append({"900001000010", "900001000001", "G", "Betonbauer"});
    texts.clear();
    // Fetched again because the appends have changed the tree since db was set.
    db = tree->TopItems(0);
    for (int i = 0; i < db->Count(); ++i) texts.push_back(db->Items(i)->Values(0));
    EXPECT_EQ(texts, (std::vector<std::string>{"anstreicher", "Betonbauer", "Dachdecker", "Maurer", "Zimmerer"}));
}

TEST_F(TreeFixture, StylesComeFromTheDrawHandler) {
    tree->OnCustomDrawCell = [](TDBTreeList&, TTreeListNode* node, int, bool selected, TCellStyle& style) {
        if (node->Level() == 0) style.Bold = true;
        if (node->Values(1) == "E") style.FontColor = selected ? clAqua : clBlue;
    };
    EXPECT_TRUE(tree->CellStyle(tree->TopItems(0), 0, false).Bold);
    TTreeListNode* hazard = tree->FindNodeByKey("900001000005");
    EXPECT_EQ(tree->CellStyle(hazard, 0, false).FontColor, clBlue);
    EXPECT_EQ(tree->CellStyle(hazard, 0, true).FontColor, clAqua);
    EXPECT_FALSE(tree->CellStyle(hazard, 0, false).Bold);
    // Painting goes through the handler.
    int calls = 0;
    tree->OnCustomDrawCell = [&](TDBTreeList&, TTreeListNode*, int, bool, TCellStyle&) { ++calls; };
    // grab renders the widget at once, so cells are drawn without waiting for a paint event from
    // the event loop.
    tree->grab();
    EXPECT_GT(calls, 0);
}

TEST_F(TreeFixture, RebuildKeepsExpandedNodesAndFocus) {
    tree->Expand(tree->FindNodeByKey("900001000004"));
    table.Locate("ID", {std::string("900001000006")});
    table.Edit();
    table.FieldByName("TEXTDAT").SetAsString("Staub und L\xE4rm");
    // Nothing is rebuilt while the row is edited.
    EXPECT_EQ(tree->FindNodeByKey("900001000006")->Values(0), "Staub");
    table.Post();
    TTreeListNode* n = tree->FindNodeByKey("900001000006");
    EXPECT_EQ(n->Values(0), "Staub und L\xE4rm");
    EXPECT_EQ(tree->FocusedNode(), n);
    // Both nodes were open before Post: 900001000004 by the call above, and 900001000002 as its
    // ancestor on the way to the cursor's row. The rebuild has to carry that state over.
    EXPECT_TRUE(tree->IsExpanded(tree->FindNodeByKey("900001000004")));
    EXPECT_TRUE(tree->IsExpanded(tree->FindNodeByKey("900001000002")));
    EXPECT_EQ(CurrentId(), "900001000006");
}

TEST_F(TreeFixture, TopVisibleRowMovesTheView) {
    for (int i = 0; i < 60; ++i) {
        // 10 + i runs from 10 to 69, so each id is ten characters plus two digits and fits the 12
        // characters of the ID field. Row holds a bare pointer, so id has to live until Append
        // returns.
        const std::string id = "9000010001" + std::to_string(10 + i);
        Append({id.c_str(), "900001000003", "T", "Zeile"});
    }
    tree->FullExpand();
    tree->SetTopVisibleRowIndex(20);
    // Lets pending events run first, so the index is read after any delayed layout or scrolling.
    QApplication::processEvents();
    EXPECT_EQ(tree->TopVisibleRowIndex(), 20);
}

}  // namespace
