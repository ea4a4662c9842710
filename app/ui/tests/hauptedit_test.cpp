// The main window's editing commands: copy and paste with the level rule,
// the full-level refusal, and the delete of a branch with its refusals.
#include "editfixture.h"

using namespace app;
using edittest::EditTest;
using edittest::Where;
using platform::widgets::TTreeListNode;

namespace {

constexpr const char* MakerActivity = "900001000084";
constexpr const char* MakerHazard = "900001000085";
constexpr const char* MakerMeasure = "900001000086";
constexpr const char* OtherHazard = "900001000089";

}  // namespace

class HauptEditTest : public EditTest {
public:
    // A user database with one Gewerk under it; their identifiers.
    std::pair<std::string, std::string> UserDatabaseWithTrade() {
        // The focus decides where a new entry goes. The first dialog starts from an entry that is
        // already there, the second from the database just made, since OK leaves the new entry
        // focused.
        FocusTree(*window->dxDBTeSuGK, "900001000001");
        GK([&](TfrmGKEdit& d) {
            Type(d.edtDBNew, "Eigene DB");
            d.btnOKClick();
        }, [&] { window->EditGKNode(0); });
        // The key is copied before the second dialog, which moves the focus on to the trade.
        const std::string db(window->dxDBTeSuGK->FocusedNode()->Key());
        GK([&](TfrmGKEdit& d) {
            Type(d.edtGewNew, "Eigenes Gewerk");
            d.btnOKClick();
        }, [&] { window->EditGKNode(1); });
        return {db, std::string(window->dxDBTeSuGK->FocusedNode()->Key())};
    }
};

TEST_F(HauptEditTest, APastedMeasureGoesUnderAHazardOrBesideAMeasureAndNotOntoAnActivity) {
    Start();
    FocusTree(*window->dxDBTeSuGK, MakerMeasure);
    // Copying fills two in-memory tables, one with the entry and one with its rule sets, and
    // leaves the tree's focus where it was. Both are used again below as the measure of what a
    // paste must bring.
    window->Action("acdxEditCopy")->Execute();
    ASSERT_TRUE(dm->kbmGKCopy.Active());
    EXPECT_EQ(dm->kbmGKCopy.FieldByName("ID").AsString(), MakerMeasure);
    EXPECT_EQ(window->dxDBTeSuGK->FocusedNode()->Key(), MakerMeasure);
    EXPECT_EQ(dm->kbmRGCopy.RecordCount(), window->dxDBTeSuRG->RowCount());

    // Onto an activity: refused with the level message, no dialog.
    FocusTree(*window->dxDBTeSuGK, MakerActivity);
    // GK returns whether a dialog came up, so a refusal is checked twice: by the false result and
    // by the callback that fails if it is ever run.
    EXPECT_FALSE(GK([](TfrmGKEdit&) { ADD_FAILURE() << "no dialog"; }, [&] { window->Action("acdxEditPaste")->Execute(); }));
    const std::string refused = scripted.Last().text;
    // The boxes' texts are single-byte, so \xFC is the ü. Only the start and the end of the
    // message are compared; the end names the level of the copied entry.
    EXPECT_TRUE(refused.starts_with("Der einzuf\xFCgende Datensatz kann nur in der selben oder")) << refused;
    EXPECT_TRUE(refused.ends_with("ist aus Ebene 4 = L\xF6sung")) << refused;

    // Onto another hazard: a child of it, with the copied texts and rule sets.
    FocusTree(*window->dxDBTeSuGK, OtherHazard);
    // The focused hazard itself becomes the parent here, because the copied entry belongs one
    // level below it.
    EXPECT_TRUE(GK([&](TfrmGKEdit& d) {
        EXPECT_EQ(d.ParentID, OtherHazard);
        EXPECT_EQ(d.NodeLevel, "L");
        EXPECT_TRUE(d.AsCopy);
        // The edit holds Qt text and the table holds bytes, so the edit's text goes through FromQ
        // before the two are compared.
        EXPECT_EQ(platform::widgets::FromQ(d.edtLosNew->text()), dm->kbmGKCopy.FieldByName("TEXTDAT").AsString());
        d.btnOKClick();
    }, [&] { window->Action("acdxEditPaste")->Execute(); }));
    // Onto a measure: beside it.
    FocusTree(*window->dxDBTeSuGK, "900001000090");
    // The focus is on a measure this time, yet ParentID is again the hazard: the paste takes the
    // parent of the focused entry, not the entry itself.
    EXPECT_TRUE(GK([&](TfrmGKEdit& d) {
        EXPECT_EQ(d.ParentID, OtherHazard);
        d.btnOKClick();
    }, [&] { window->Action("acdxEditPaste")->Execute(); }));
    const auto gk = TableRows("GKCUSTOM");
    ASSERT_EQ(gk.size(), 2u);
    EXPECT_EQ(Where(gk, "PID", OtherHazard).size(), 2u);
    // Both copies share the groups 01 003 000 002 002 and differ in the last letter. The second
    // paste has to count the first one as taken, or both would end in c.
    EXPECT_EQ(Where(gk, "OZ", "01003000002002c").size(), 1u);
    EXPECT_EQ(Where(gk, "OZ", "01003000002002d").size(), 1u);
    const auto rg = TableRows("RGCUSTOM");
    // Each of the two pastes writes its own full set of the copied rule sets, hence twice the
    // copied rows.
    EXPECT_EQ(rg.size(), 2u * static_cast<size_t>(dm->kbmRGCopy.RecordCount()));
    // Nothing goes to the system clipboard.
}

TEST_F(HauptEditTest, AFullLevelRefusesTheNewEntry) {
    Start();
    const auto [db, trade] = UserDatabaseWithTrade();
    // A Tätigkeit numbered 999, then the next one is refused before a dialog opens.
    GK([&](TfrmGKEdit& d) {
        Type(d.edtTatNew, "Letzte T\xE4tigkeit");
        // The spin boxes follow the groups of the stored number, counted from 0. Index 3 is the
        // fourth group, so 999 shows up in 51 000 001 999 000 0, checked below.
        d.edtOZ[3]->SetValue(999);
        d.btnOKClick();
    }, [&] { window->EditGKNode(2); });
    // This must stop the test when it fails, as the next line takes element 0.
    ASSERT_EQ(Where(TableRows("GKCUSTOM"), "TT", "T").size(), 1u);
    EXPECT_EQ(Where(TableRows("GKCUSTOM"), "TT", "T")[0].at("OZ"), "510000019990000");
    // Earlier boxes are dropped so that the count of one below covers the refusal alone.
    scripted.Clear();
    EXPECT_FALSE(GK([](TfrmGKEdit&) { ADD_FAILURE() << "no dialog"; }, [&] { window->EditGKNode(2); }));
    ASSERT_EQ(scripted.Requests().size(), 1u);
    // The literal is split after \xF6 because a hex escape takes in every hex digit that follows,
    // and the c of "chste" is one.
    EXPECT_TRUE(scripted.Last().text.starts_with("Die h\xF6""chste Ordnungsziffer f\xFCr diese Ebene ist\r\nerreicht!"));
    // With 998 it opens.
    GK([&](TfrmGKEdit& d) {
        // The entry at 999 is renumbered, not joined by another: with 999 still in use the next
        // call would be refused again.
        d.edtOZ[3]->SetValue(998);
        d.btnOKClick();
    }, [&] { window->EditGKNode(5); });
    scripted.Clear();
    bool opened = false;
    GK([&](TfrmGKEdit&) { opened = true; }, [&] { window->EditGKNode(2); });
    EXPECT_TRUE(opened);
}

TEST_F(HauptEditTest, DeletingABranchRemovesItEverywhereAndFocusesTheParent) {
    Start();
    const auto [db, trade] = UserDatabaseWithTrade();
    GK([&](TfrmGKEdit& d) {
        Type(d.edtTatNew, "T");
        d.btnOKClick();
    }, [&] { window->EditGKNode(2); });
    GK([&](TfrmGKEdit& d) {
        Type(d.edtGefNew, "E");
        // One row in the BE grid is enough to give the hazard a dependent record, which the delete
        // of the trade must take along later.
        d.dxDBBE->setItem(0, 0, new QTableWidgetItem("B"));
        d.dxDBBE->setItem(0, 1, new QTableWidgetItem("1"));
        d.dxDBBE->setItem(0, 2, new QTableWidgetItem("2"));
        d.btnOKClick();
    }, [&] { window->EditGKNode(3); });
    // The four rows are the database, the trade, the activity T and the hazard E.
    ASSERT_EQ(TableRows("GKCUSTOM").size(), 4u);
    ASSERT_EQ(TableRows("BECUSTOM").size(), 1u);

    // Without the tree's focus nothing is deleted.
    Activate();
    // Delete goes by the keyboard focus. In the search field it empties the text, and no entry is
    // touched. The events are processed first so that the focus change has taken effect.
    window->bedSuche->setFocus();
    window->bedSuche->setText("abc");
    QApplication::processEvents();
    window->acdxEditDeleteExecute();
    EXPECT_TRUE(window->bedSuche->text().isEmpty());
    // With the BE list focused the command only shows a message, counted from a cleared record.
    window->dxDBTeSuBE->setFocus();
    QApplication::processEvents();
    scripted.Clear();
    window->acdxEditDeleteExecute();
    ASSERT_EQ(scripted.Requests().size(), 1u);
    EXPECT_TRUE(scripted.Last().text.starts_with("Bestimmungen, Regelwerke, Ordnungsnummern und"));
    // A maker entry is not deleted.
    FocusTree(*window->dxDBTeSuGK, MakerHazard);
    scripted.Clear();
    window->acdxEditDeleteExecute();
    EXPECT_EQ(scripted.Last().text, "Die Original-Datens\xE4tze k\xF6nnen nicht gel\xF6scht werden!");
    EXPECT_TRUE(window->dxDBTeSuGK->FindNodeByKey(MakerHazard));

    // The trade and everything below it; the database stays and is focused.
    FocusTree(*window->dxDBTeSuGK, trade);
    scripted.Clear();
    // The confirmation box opens inside the delete call, so its answer has to be laid in
    // beforehand.
    scripted.Answer(platform::win::IDOK);
    window->acdxEditDeleteExecute();
    EXPECT_TRUE(scripted.Requests()[0].text.starts_with("Wollen Sie den ausgew\xE4hlten Datensatz wirklich l\xF6schen?\r\n\r\n>> Eigenes Gewerk <<"));
    // Of the four rows only the database is left: the trade, T and E went in one step.
    EXPECT_EQ(TableRows("GKCUSTOM").size(), 1u);
    EXPECT_TRUE(TableRows("BECUSTOM").empty());
    EXPECT_FALSE(window->dxDBTeSuGK->FindNodeByKey(trade));
    ASSERT_TRUE(window->dxDBTeSuGK->FocusedNode());
    EXPECT_EQ(window->dxDBTeSuGK->FocusedNode()->Key(), db);
    // The loaded table must have lost the record too, not just the stored one, or the window would
    // go on showing it.
    EXPECT_FALSE(dm->kbmBE.Locate("PID", {platform::db::TVariant(std::string("111111000004"))}));
    // Loading anew shows that the result comes from the stored tables and not merely from the
    // tree's own state.
    Restart();
    EXPECT_TRUE(window->dxDBTeSuGK->FindNodeByKey(db));
    EXPECT_FALSE(window->dxDBTeSuGK->FindNodeByKey(trade));
}
