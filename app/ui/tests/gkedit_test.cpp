// The hazard catalogue's edit dialog from the main window: a new user
// database and entries on every level with regulations and rule sets, each
// in the user tables, the memory tables and after a restart; changes, maker
// entries saved as copies, the order-number limits, and a failed save that
// leaves nothing behind.
#include "editfixture.h"

using namespace app;
using edittest::EditTest;
using edittest::TRow;
using edittest::Where;
using platform::widgets::TTreeListNode;

namespace {

// The first six digits, 900001, also appear in the names of the maker's tables, such as BE900001.
// Entries made by the user get identifiers that begin with 111111.
constexpr const char* MakerRoot = "900001000001";
constexpr const char* MakerHazard = "900001000085";  // "Absturz von der Gerüstlage", measures a and c

}  // namespace

// The helper below works on the main window, so a test has to call Start before it.
class GKEditTest : public EditTest {
public:
    // A new user database, and under it a Gewerk, Tätigkeit, Gefährdung
    // with a regulation and Lösung with a rule set; the identifiers by level.
    std::vector<std::string> MakeUserBranch() {
        // A saved entry takes the focus, and the next dialog creates its entry below the focused
        // one. The five saves therefore build one chain, and ids[0] to ids[4] run from the
        // database down to the measure.
        std::vector<std::string> ids;
        FocusTree(*window->dxDBTeSuGK, MakerRoot);
        // GK runs the command, which shows the dialog modally, and the first function works in it
        // from a timer. The result is true when the dialog closed with OK.
        EXPECT_TRUE(GK([&](TfrmGKEdit& d) {
            EXPECT_EQ(d.edtOZ[0]->Value(), 51);
            d.edtOZ[0]->SetValue(10);
            // 51 is proposed for a new user database, and 10 is not accepted in its place: the
            // field falls back to 51.
            EXPECT_EQ(d.edtOZ[0]->Value(), 51);
            EXPECT_TRUE(d.edtDBNew->isEnabled());
            EXPECT_FALSE(d.edtGewNew->isEnabled());
            Type(d.edtDBNew, "Eigene Datenbank");
            d.Memo->setPlainText(platform::widgets::ToQ("Meine Eintr\xE4ge"));
            d.btnOKClick();
        }, [&] { window->EditGKNode(0); }));
        // An empty string stands in when nothing has the focus, so a failed save shows up as a
        // wrong identifier instead of a null pointer access.
        ids.push_back(window->dxDBTeSuGK->FocusedNode() ? std::string(window->dxDBTeSuGK->FocusedNode()->Key()) : "");
        const struct {
            int mode;
            const char* text;
        } levels[] = {{1, "Eigenes Gewerk"}, {2, "Eigene T\xE4tigkeit"}, {3, "Eigene Gefahr"}, {4, "Eigene L\xF6sung"}};
        for (const auto& l : levels) {
            EXPECT_TRUE(GK([&](TfrmGKEdit& d) {
                // The mode is also the index of the level's text field: 0 is the database, 4 the
                // measure.
                Type(d.TextEdits[static_cast<size_t>(l.mode)], l.text);
                if (l.mode == 3) {
                    // The table takes ownership of the items. The blanks around N1 are deliberate:
                    // the stored value is later expected without them.
                    d.dxDBBE->setItem(0, 0, new QTableWidgetItem("Eigene Bestimmung"));
                    d.dxDBBE->setItem(0, 1, new QTableWidgetItem("A1"));
                    d.dxDBBE->setItem(0, 2, new QTableWidgetItem(" N1 "));
                }
                if (l.mode == 4) {
                    d.dxDBRG->setItem(0, 0, new QTableWidgetItem("Eigenes Regelwerk"));
                    d.dxDBRG->setItem(0, 1, new QTableWidgetItem("R 1"));
                }
                d.btnOKClick();
            }, [&] { window->EditGKNode(l.mode); })) << l.text;
            ids.push_back(window->dxDBTeSuGK->FocusedNode() ? std::string(window->dxDBTeSuGK->FocusedNode()->Key()) : "");
        }
        return ids;
    }
};

// The cases fit two ways of splitting the number: two digits, four groups of three and a letter
// for GK, pairs of digits and a letter for UN. The deepest group in use decides, and it is full at
// 99, 999 or z in either case. 010000009990000 is 01 000 000 999 for GK, thus full, but 01 00 00
// 00 99 90 for UN, where 90 leaves room.
TEST(LevelFull, ByTheGroupOfTheEntrysLevel) {
    struct TCase {
        const char* oz;
        bool gk, un;
    } cases[] = {
        {"990000000000000", true, true},     {"980000000000000", false, false},
        {"019990000000000", true, false},    {"019980000000000", false, false},
        {"010009990000000", true, true},    {"010000009990000", true, false},
        {"010000000009990", true, true},   {"01000000000999Z", true, true},
        {"01000000000999z", true, true},     {"01000000001001y", false, false},
        {"019900000000000", false, true},    {"010199000000000", false, true},
        {"01020304050699a", false, false},   {"0102030405069900", false, true},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(GKLevelFull(c.oz), c.gk) << c.oz;
        EXPECT_EQ(UNLevelFull(c.oz), c.un) << c.oz;
    }
}

TEST_F(GKEditTest, NewEntriesOnEveryLevelAreStoredShownAndKeptAfterARestart) {
    Start();
    const std::vector<std::string> ids = MakeUserBranch();
    ASSERT_EQ(ids.size(), 5u);
    // Identifiers count up from 1 behind the six-digit database number: the first is 111111, five
    // zeros and 1.
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], "111111" + std::string(5, '0') + std::to_string(i + 1));

    const std::vector<TRow> gk = TableRows("GKCUSTOM");
    ASSERT_EQ(gk.size(), 5u);
    // The order number fills from left to right by level: 51 000 001 001 001 a is the measure, and
    // its ancestors have zeros from their own level on. The second group stays 000 in this branch.
    const struct {
        const char* tt;
        const char* oz;
        const char* text;
    } want[] = {{"D", "510000000000000", "Eigene Datenbank"},
                {"G", "510000010000000", "Eigenes Gewerk"},
                {"T", "510000010010000", "Eigene T\xE4tigkeit"},
                {"E", "510000010010010", "Eigene Gefahr"},
                {"L", "51000001001001a", "Eigene L\xF6sung"}};
    for (size_t i = 0; i < 5; ++i) {
        // Rows are looked up by identifier, so the test does not depend on their order in the
        // file.
        const std::vector<TRow> r = Where(gk, "ID", ids[i]);
        ASSERT_EQ(r.size(), 1u) << ids[i];
        EXPECT_EQ(r[0].at("TT"), want[i].tt);
        EXPECT_EQ(r[0].at("OZ"), want[i].oz);
        EXPECT_EQ(r[0].at("TEXTDAT"), want[i].text);
        // The parent identifiers form the chain of the levels; the database itself has the parent
        // 0.
        EXPECT_EQ(r[0].at("PID"), i == 0 ? "0" : ids[i - 1]);
    }
    EXPECT_EQ(Where(gk, "ID", ids[0])[0].at("TEXTMEMO"), "Meine Eintr\xE4ge");
    // The details with their own identifiers, in the file and in memory.
    const std::vector<TRow> be = TableRows("BECUSTOM");
    ASSERT_EQ(be.size(), 1u);
    // The regulation hangs on the hazard, the rule set on the measure below it.
    EXPECT_EQ(be[0].at("PID"), ids[3]);
    EXPECT_EQ(be[0].at("BES"), "Eigene Bestimmung");
    EXPECT_EQ(be[0].at("BGVNEU"), "N1");
    const std::vector<TRow> rg = TableRows("RGCUSTOM");
    ASSERT_EQ(rg.size(), 1u);
    EXPECT_EQ(rg[0].at("PID"), ids[4]);
    EXPECT_EQ(rg[0].at("ORD"), "R 1");
    // The memory table is searched with the identifier read from the file, so both must have been
    // given the same one.
    ASSERT_TRUE(dm->kbmBE.Locate("ID", {platform::db::TVariant(be[0].at("ID"))}));
    EXPECT_EQ(dm->kbmBE.FieldByName("PID").AsString(), ids[3]);
    ASSERT_TRUE(dm->kbmRG.Locate("ID", {platform::db::TVariant(rg[0].at("ID"))}));
    EXPECT_EQ(dm->kbmRG.FieldByName("AID").AsString(), rg[0].at("AID"));
    EXPECT_TRUE(DBNrList.Find(CustomDBNr));
    EXPECT_EQ(scripted.Unanswered(), 0) << scripted.Last().text;

    // From here on the window is built again from the stored tables, so nothing can come from
    // memory. The identifiers are copied strings and outlive the old tree nodes.
    Restart();
    TTreeListNode* measure = FocusTree(*window->dxDBTeSuGK, ids[4]);
    ASSERT_TRUE(measure);
    EXPECT_EQ(Text(window->lblTeSuLoesung), "Eigene L\xF6sung");
    EXPECT_EQ(Text(window->lblTeSuGewerk), "Eigenes Gewerk");
    EXPECT_EQ(window->dxDBTeSuRG->RowCount(), 1);
    // The regulation belongs to the parent hazard and is shown while the measure has the focus.
    EXPECT_EQ(window->dxDBTeSuBE->RowCount(), 1);
}

TEST_F(GKEditTest, AChangeKeepsTheEntryAndItsNumberAndReplacesItsDetails) {
    Start();
    const std::vector<std::string> ids = MakeUserBranch();
    FocusTree(*window->dxDBTeSuGK, ids[3]);
    // Forgets the messages recorded while the branch was made, so that the check after the change
    // covers the change alone.
    scripted.Clear();
    EXPECT_TRUE(GK([&](TfrmGKEdit& d) {
        EXPECT_EQ(d.edtGefNew->text().toStdString(), "Eigene Gefahr");
        EXPECT_EQ(d.dxDBBE->rowCount(), 2);  // the regulation and the empty row
        Type(d.edtGefNew, "Ge\xE4nderte Gefahr");
        // Row 1 is the empty row at the end of the grid; filling it adds a second regulation.
        d.dxDBBE->setItem(1, 0, new QTableWidgetItem("Zweite"));
        d.dxDBBE->setItem(1, 1, new QTableWidgetItem("A2"));
        d.dxDBBE->setItem(1, 2, new QTableWidgetItem("N2"));
        d.btnOKClick();
    }, [&] { window->Action("acdxEditEdit")->Execute(); }));
    // The same order number asks nothing.
    EXPECT_TRUE(scripted.Requests().empty());
    const std::vector<TRow> gk = TableRows("GKCUSTOM");
    EXPECT_EQ(gk.size(), 5u);
    EXPECT_EQ(Where(gk, "ID", ids[3])[0].at("TEXTDAT"), "Ge\xE4nderte Gefahr");
    // Two rows and not three: the existing regulation was replaced together with the new one, not
    // added a second time.
    EXPECT_EQ(Where(TableRows("BECUSTOM"), "PID", ids[3]).size(), 2u);
    ASSERT_TRUE(window->dxDBTeSuGK->FocusedNode());
    EXPECT_EQ(window->dxDBTeSuGK->FocusedNode()->Key(), ids[3]);
    EXPECT_EQ(window->dxDBTeSuBE->RowCount(), 2);
}

TEST_F(GKEditTest, AMakerEntryIsSavedAsACopyAfterTheQuestion) {
    Start();
    FocusTree(*window->dxDBTeSuGK, MakerHazard);
    const std::string text = Text(window->lblTeSuGefahr);
    // Cancel leaves everything as it was.
    scripted.Answer(platform::win::IDCANCEL);
    // The cancelled question keeps the dialog from opening. The waiting timer then finds no
    // dialog, so the function that reports a failure must not run.
    EXPECT_FALSE(GK([](TfrmGKEdit&) { ADD_FAILURE() << "no dialog"; }, [&] { window->EditGKNode(5); }));
    EXPECT_TRUE(scripted.Last().text.starts_with("Die Original-Datens\xE4tze k\xF6nnen nicht editiert werden!"));
    EXPECT_TRUE(TableRows("GKCUSTOM").empty());

    scripted.Answer(platform::win::IDOK);
    std::string oz;
    EXPECT_TRUE(GK([&](TfrmGKEdit& d) {
        EXPECT_TRUE(d.AsCopy);
        EXPECT_EQ(platform::widgets::FromQ(d.edtGefNew->text()), text);
        Type(d.edtGefNew, "Kopie der Gefahr");
        d.btnOKClick();
        // Read inside the function, while the dialog is still at hand, and compared with the
        // stored row afterwards.
        oz = d.OrderNumber().Raw();
    }, [&] { window->EditGKNode(5); }));
    const std::vector<TRow> gk = TableRows("GKCUSTOM");
    ASSERT_EQ(gk.size(), 1u);
    // OID keeps the identifier of the maker entry that was copied, while PID puts the copy under
    // the same activity.
    EXPECT_EQ(gk[0].at("OID"), MakerHazard);
    EXPECT_EQ(gk[0].at("PID"), "900001000084");
    // After the highest sibling (…020 is the last hazard of the activity).
    EXPECT_EQ(gk[0].at("OZ"), "010030000020030");
    EXPECT_EQ(gk[0].at("OZ"), oz);
    // The copy carries the maker entry's regulations; the maker entry stays.
    EXPECT_EQ(Where(TableRows("BECUSTOM"), "PID", gk[0].at("ID")).size(),
              Where(TableRows("BE900001"), "PID", MakerHazard).size());
    ASSERT_TRUE(window->dxDBTeSuGK->FindNodeByKey(MakerHazard));
    EXPECT_EQ(NodeText(*window->dxDBTeSuGK, window->dxDBTeSuGK->FindNodeByKey(MakerHazard), "TEXTDAT"), text);
}

TEST_F(GKEditTest, AFailedSaveLeavesNothingAndTheDialogOpenThenSavesOnce) {
    Start();
    FocusTree(*window->dxDBTeSuGK, MakerHazard);
    // The counts before the save are the yardstick for the memory tables, which already hold the
    // maker's entries.
    const int before = dm->kbmGK.TotalCount();
    const int beforeBE = dm->kbmBE.TotalCount();
    EXPECT_TRUE(GK([&](TfrmGKEdit& d) {
        Type(d.edtLosNew, "Neue L\xF6sung");
        d.dxDBRG->setItem(0, 0, new QTableWidgetItem("RW"));
        d.dxDBRG->setItem(0, 1, new QTableWidgetItem("O"));
        // Throws from inside the save, before the commit, so that everything written up to then
        // has to be taken back.
        d.BeforeCommit = [] { throw std::runtime_error("Platte voll"); };
        d.btnOKClick();
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(scripted.Last().text.starts_with("Der Eintrag konnte nicht gespeichert werden:")) << scripted.Last().text;
        EXPECT_NE(scripted.Last().text.find("Platte voll"), std::string::npos);
        // Both user tables in the file and the count in memory must be as before, or the second
        // attempt would leave duplicates.
        EXPECT_TRUE(TableRows("GKCUSTOM").empty());
        EXPECT_TRUE(TableRows("RGCUSTOM").empty());
        EXPECT_EQ(dm->kbmGK.TotalCount(), before);
        // toStdString returns UTF-8, hence two bytes for the ö that is a single byte in the texts
        // passed to Type.
        EXPECT_EQ(d.edtLosNew->text().toStdString(), "Neue L\xC3\xB6sung");
        // Without the hook the same dialog saves with the text still in it, and exactly one row of
        // each kind results.
        d.BeforeCommit = nullptr;
        d.btnOKClick();
    }, [&] { window->EditGKNode(4); }));
    EXPECT_EQ(TableRows("GKCUSTOM").size(), 1u);
    EXPECT_EQ(TableRows("RGCUSTOM").size(), 1u);
    EXPECT_EQ(dm->kbmGK.TotalCount(), before + 1);
    // A measure brings a rule set but no regulation, so this count stays the same.
    EXPECT_EQ(dm->kbmBE.TotalCount(), beforeBE);
    // The measures of the hazard are a and c: the next letter is d.
    EXPECT_EQ(TableRows("GKCUSTOM")[0].at("OZ"), "01003000002001d");
}

TEST_F(GKEditTest, ChecksOfOkEachWithItsMessage) {
    Start();
    FocusTree(*window->dxDBTeSuGK, "900001000084");  // an activity
    // False is expected because OK is refused: the dialog stays open and the fixture cancels it.
    EXPECT_FALSE(GK([&](TfrmGKEdit& d) {
        // No text, no regulation, a number in use.
        d.edtOZ[4]->SetValue(1);
        // The answers are queued before the click and used up in the order of the questions.
        // Declining the first does not end the checks; the number and the missing text follow, so
        // three messages come from one click.
        scripted.Answer(platform::win::IDNO);  // details missing: do not save
        scripted.Answer(platform::win::IDOK);  // the number exists: save anyway
        d.btnOKClick();
        ASSERT_EQ(scripted.Requests().size(), 3u);
        EXPECT_TRUE(scripted.Requests()[0].text.starts_with("Im Feld Bestimmungen oder BGV-Nr. fehlen"));
        EXPECT_TRUE(scripted.Requests()[1].text.starts_with("Ordnungsziffer existiert bereits!"));
        EXPECT_EQ(scripted.Requests()[2].text, "Bitte Gefahrentext eingeben...");
        EXPECT_TRUE(d.isVisible());
        // Typing 1000 into a group falls back to the number's group.
        EXPECT_EQ(d.OrderNumber().Group(5), 1);
        // A group has three digits, so 1000 does not fit, and the field returns to the 1 set
        // above.
        d.edtOZ[4]->SetValue(1000);
        EXPECT_EQ(d.edtOZ[4]->Value(), d.OrderNumber().Group(5));
    }, [&] { window->EditGKNode(3); }));
    EXPECT_TRUE(TableRows("GKCUSTOM").empty());
}

TEST_F(GKEditTest, TheLimitsOfTheGroupsAndLettersAreRefused) {
    Start();
    FocusTree(*window->dxDBTeSuGK, MakerHazard);
    // A measure with the letter z, then a measure with a digit as letter.
    EXPECT_TRUE(GK([&](TfrmGKEdit& d) {
        Type(d.edtLosNew, "Letzte");
        // z is the last letter, so this measure is still accepted and leaves no letter for a
        // further one.
        d.edtOZChar->setText("z");
        d.dxDBRG->setItem(0, 0, new QTableWidgetItem("RW"));
        d.dxDBRG->setItem(0, 1, new QTableWidgetItem("O"));
        d.btnOKClick();
    }, [&] { window->EditGKNode(4); }));
    // The save moved the focus to the new measure, so the hazard has to be chosen again as the
    // parent.
    FocusTree(*window->dxDBTeSuGK, MakerHazard);
    scripted.Clear();
    EXPECT_FALSE(GK([&](TfrmGKEdit& d) {
        // The limit is reported as the dialog opens, before anything is typed.
        ASSERT_FALSE(scripted.Requests().empty());
        // The literal is split after \xF6 because the c that follows is itself a hex digit and
        // would be read as part of the escape.
        EXPECT_TRUE(scripted.Requests()[0].text.starts_with("Die h\xF6""chste Ordnungsziffer f\xFCr diese Ebene ist erreicht!"));
        Type(d.edtLosNew, "Zu viel");
        d.btnOKClick();
        EXPECT_TRUE(d.isVisible());
        // The refused number keeps its full length: 2 digits, four groups of 3 and the letter make
        // 15.
        EXPECT_EQ(d.OrderNumber().Raw().size(), 15u);
    }, [&] { window->EditGKNode(4); }));
    EXPECT_EQ(TableRows("GKCUSTOM").size(), 1u);

    // A letter outside A to Z is refused at OK.
    FocusTree(*window->dxDBTeSuGK, "900001000089");
    scripted.Clear();
    EXPECT_FALSE(GK([&](TfrmGKEdit& d) {
        Type(d.edtLosNew, "Mit Ziffer");
        d.edtOZChar->setText("1");
        d.btnOKClick();
        EXPECT_TRUE(d.isVisible());
        bool refused = false;
        // The whole list is searched, since other messages may come before the one about the
        // letter.
        for (const auto& r : scripted.Requests()) refused |= r.text.find("von A bis Z") != std::string::npos;
        EXPECT_TRUE(refused);
    }, [&] { window->EditGKNode(4); }));
    // Still the single measure with the letter z: neither refused attempt stored a row.
    EXPECT_EQ(TableRows("GKCUSTOM").size(), 1u);
}
