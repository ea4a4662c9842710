// The document tree's order numbers and edit dialog: entries on every level
// of a new user database, a change, a maker entry saved as a copy, copy and
// paste, the delete of a branch, and the order-number guard.
#include "editfixture.h"

using namespace app;
using edittest::EditTest;
using edittest::Where;

namespace {

constexpr const char* MakerDocument = "910001000033";  // a Lösung "…a" under 910001000032

}  // namespace

// The raw form has 15 characters: two digits for each of the seven groups, then the letter, with
// '0' for none. The dotted form drops leading zeros and the empty groups at the end but keeps at
// least two groups, so 51 alone reads "51.0"; an empty group between filled ones stays, as in
// "51.0.4". The letter follows the last group shown.
TEST(UnterOZTemp, RawAndDottedForms) {
    struct TCase {
        int groups[7];
        char letter;
        const char* raw;
        const char* dotted;
    } cases[] = {
        {{51, 0, 0, 0, 0, 0, 0}, '0', "510000000000000", "51.0"},
        {{51, 2, 3, 0, 0, 0, 0}, '0', "510203000000000", "51.2.3"},
        {{51, 2, 3, 0, 0, 0, 0}, 'b', "51020300000000b", "51.2.3.b"},
        {{51, 0, 4, 0, 0, 0, 0}, '0', "510004000000000", "51.0.4"},
        {{51, 3, 0, 0, 0, 0, 0}, 'a', "51030000000000a", "51.3.a"},
        {{1, 2, 3, 4, 5, 6, 7}, 'c', "01020304050607c", "1.2.3.4.5.6.7.c"},
    };
    for (const TCase& c : cases) {
        TUnterOZTemp oz;
        oz.SetLevel1(c.groups[0]);
        oz.SetLevel2(c.groups[1]);
        oz.SetLevel3(c.groups[2]);
        oz.SetLevel4(c.groups[3]);
        oz.SetLevel5(c.groups[4]);
        oz.SetLevel6(c.groups[5]);
        oz.SetLevel7(c.groups[6]);
        oz.SetLetter(c.letter);
        // After the setters the raw text is ready without a call of BuildOZ; after SetOZ, further
        // down, it is not.
        EXPECT_EQ(oz.RawText(), c.raw);
        EXPECT_EQ(oz.DisplayText(), c.dotted);
        TUnterOZTemp parsed;
        parsed.SetOZ(c.raw);
        EXPECT_EQ(parsed.DisplayText(), c.dotted);
        EXPECT_TRUE(parsed.RawText().empty());  // only BuildOZ makes the raw text
        parsed.BuildOZ();
        EXPECT_EQ(parsed.RawText(), c.raw);
    }
    TUnterOZTemp oz;
    oz.SetOZ("51020300000000z");
    // Raises the third group from 03 to 04, keeps the letter and builds the raw text as well.
    // Level 8 stands for the letter, which goes from '0' to 'a'.
    oz.IncLevel(3);
    EXPECT_EQ(oz.RawText(), "51020400000000z");
    oz.SetLetter('0');
    oz.IncLevel(8);
    EXPECT_EQ(oz.DisplayText(), "51.2.4.a");
}

// Each new entry is focused after it is saved, so the next round of the loop puts its entry below
// it. The six entries thus form one chain, although a maker entry has the focus at the start.
TEST_F(EditTest, DocumentEntriesOnEveryLevelAreStoredShownAndKeptAfterARestart) {
    Start();
    window->dxPage->SetActivePageIndex(pgUnter);
    FocusTree(*window->dxDBUnterUN, "910001000001");
    const char* texts[] = {"Eigene Unterlagen", "Anlage", "Bauteil", "Arbeit", "Gefahr", "L\xF6sung"};
    // Each level adds 01 in the next group, and the last one adds the letter a instead of a sixth
    // group.
    const char* oz[] = {"510000000000000", "510100000000000", "510101000000000",
                        "510101010000000", "510101010100000", "51010101010000a"};
    std::vector<std::string> ids;
    for (int mode = 0; mode <= 5; ++mode) {
        // The first function works in the open dialog, the second opens it. The mode chooses the
        // level, and with it the text edit that is enabled.
        EXPECT_TRUE(UN([&](TfrmUNEdit& d) {
            EXPECT_TRUE(d.TextEdits[static_cast<size_t>(mode)]->isEnabled());
            Type(d.TextEdits[static_cast<size_t>(mode)], texts[mode]);
            // Enter in a text edit does not save here; in a spin edit it does.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(d.TextEdits[static_cast<size_t>(mode)], &enter);
            EXPECT_TRUE(d.isVisible());
            // The same event object is sent a second time; sendEvent does not take it over, so it
            // may live on the stack.
            QApplication::sendEvent(d.edtOZ[0], &enter);
        }, [&] { window->EditUNNode(mode); })) << mode;
        ids.push_back(std::string(window->dxDBUnterUN->FocusedNode()->Key()));
    }
    // Reads the stored table and not the tree, so the check covers what was written.
    const auto rows = TableRows("UNCUSTOM");
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const auto r = Where(rows, "ID", ids[i]);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].at("OZ"), oz[i]);
        EXPECT_EQ(r[0].at("TEXTDAT"), texts[i]);
        // Takes the level's letter out of the word: D for entry 0, A for entry 1, up to L for
        // entry 5.
        EXPECT_EQ(r[0].at("TT"), std::string(1, "DABREL"[i]));
        // The first entry is a root of its own with parent "0"; each later one hangs below the
        // entry before it.
        EXPECT_EQ(r[0].at("PID"), i == 0 ? "0" : ids[i - 1]);
    }
    // The page shows the number without its first group: the stored 51010101010000a appears as
    // 1.1.1.1.a.
    EXPECT_EQ(Text(window->edtOZUnter), "1.1.1.1.a");

    // The identifiers were kept as strings because the nodes of the old window do not outlive the
    // restart.
    Restart();
    window->dxPage->SetActivePageIndex(pgUnter);
    ASSERT_TRUE(FocusTree(*window->dxDBUnterUN, ids[5]));
    EXPECT_EQ(Text(window->lblUnterBauteil), "Bauteil");
    EXPECT_EQ(Text(window->edtOZUnter), "1.1.1.1.a");
}

TEST_F(EditTest, DocumentChangeCopyPasteAndDeleteOfABranch) {
    Start();
    window->dxPage->SetActivePageIndex(pgUnter);
    // A maker entry: saved as a copy after the question.
    FocusTree(*window->dxDBUnterUN, MakerDocument);
    // The answer has to be ready beforehand, since the question comes up while the dialog is being
    // saved.
    scripted.Answer(platform::win::IDOK);
    EXPECT_TRUE(UN([&](TfrmUNEdit& d) {
        Type(d.edtLosNew, "Eigene Kopie");
        d.btnOKClick();
    }, [&] { window->Action("acdxEditEdit")->Execute(); }));
    auto rows = TableRows("UNCUSTOM");
    ASSERT_EQ(rows.size(), 1u);
    // The copy gets an ID of its own and remembers in OID the maker entry it came from.
    EXPECT_EQ(rows[0].at("OID"), MakerDocument);
    EXPECT_EQ(rows[0].at("OZ"), "01020201010000c");  // after a and b
    const std::string copyId = rows[0].at("ID");

    // A plain change of the user's entry keeps its identifier.
    FocusTree(*window->dxDBUnterUN, copyId);
    // Cleared so that the check for no requests after the save proves that no question about a
    // copy was asked.
    scripted.Clear();
    EXPECT_TRUE(UN([&](TfrmUNEdit& d) {
        EXPECT_FALSE(d.AsCopy);
        // 100 in a group falls back.
        d.edtOZ[4]->SetValue(100);
        EXPECT_EQ(d.edtOZ[4]->Value(), d.OrderNumber().Group(5));
        Type(d.edtLosNew, "Ge\xE4ndert");
        d.btnOKClick();
    }, [&] { window->Action("acdxEditEdit")->Execute(); }));
    EXPECT_TRUE(scripted.Requests().empty());
    rows = TableRows("UNCUSTOM");
    // Still one row: the change was written into the existing entry.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("TEXTDAT"), "Ge\xE4ndert");

    // Copy the user's entry and paste it beside itself.
    FocusTree(*window->dxDBUnterUN, copyId);
    window->Action("acdxEditCopy")->Execute();
    // The paste opens the dialog with the copied text already filled in; saving it gives the next
    // letter, d after c.
    EXPECT_TRUE(UN([&](TfrmUNEdit& d) {
        EXPECT_EQ(platform::widgets::FromQ(d.edtLosNew->text()), "Ge\xE4ndert");
        d.btnOKClick();
    }, [&] { window->Action("acdxEditPaste")->Execute(); }));
    rows = TableRows("UNCUSTOM");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Where(rows, "OZ", "01020201010000d").size(), 1u);

    // Delete: a maker entry is refused; the user's entry goes.
    FocusTree(*window->dxDBUnterUN, MakerDocument);
    scripted.Clear();
    window->acdxEditDeleteExecute();
    EXPECT_EQ(scripted.Last().text, "Die Original-Datens\xE4tze k\xF6nnen nicht gel\xF6scht werden!");
    FocusTree(*window->dxDBUnterUN, copyId);
    scripted.Clear();
    scripted.Answer(platform::win::IDOK);
    window->acdxEditDeleteExecute();
    rows = TableRows("UNCUSTOM");
    ASSERT_EQ(rows.size(), 1u);
    // The row that remains is the pasted one, so the delete took only the focused entry.
    EXPECT_NE(rows[0].at("ID"), copyId);
    EXPECT_FALSE(window->dxDBUnterUN->FindNodeByKey(copyId));
    ASSERT_TRUE(window->dxDBUnterUN->FocusedNode());
    // The focus moves up to the entry that held the deleted one, so it does not point at a node
    // that is gone.
    EXPECT_EQ(window->dxDBUnterUN->FocusedNode()->Key(), "910001000032");
    // Without the tree's focus: the documents' own message.
    window->bedSuche->setFocus();
    QApplication::processEvents();
    window->dxDBUnterUN->clearFocus();
    window->edtOZUnter->setFocus();
    scripted.Clear();
    window->acdxEditDeleteExecute();
    if (!window->bedSuche->hasFocus()) {
        ASSERT_EQ(scripted.Requests().size(), 1u);
        EXPECT_TRUE(scripted.Last().text.starts_with("Infotexte k\xF6nnen nur beim Editieren des"));
    }
}
