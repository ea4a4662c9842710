// The data module's operations on loaded demo data: detail rows and their
// selection, addresses and places, suffixes, order numbers, subtree deletes
// in memory and in the table files (with the rollback), and the export.
#include <algorithm>

#include "app/core/secrets.h"
#include "dmdbfixture.h"
#include "engine/sql/components/tablecomponent.h"

namespace dmdbtest {
namespace {

using platform::db::TVariant;
using Row = std::vector<TVariant>;

// The explicit std::string makes the literal a text; a bare pointer could also convert to bool.
TVariant S(const char* s) { return TVariant(std::string(s)); }
TVariant I(int64_t v) { return TVariant(v); }

// The user's own entries: a database 51 with a trade, an activity, a hazard
// with two regulations and a measure with a rule set, and a database 52.
std::vector<demo::TDemoTable> UserTables() {
    // The order number grows with the level: "51" is the database, the 5th character ends the
    // trade, the 11th the activity, the 14th the hazard, and the last is the measure's letter. The
    // prefix "51001000001" therefore covers the activity, the hazard and the measure, which is
    // what a subtree delete from the activity has to catch.
    const auto tree = [](const char* id, int aid, const char* pid, const char* tt, const char* oz, const char* text) {
        return Row{S(id), I(aid), S(pid), S(tt), S(oz), S(text), S("Langtext"), TVariant(false), S("")};
    };
    // The IDs ending in 1 to 5 form one chain, each row the parent of the next; the one ending in
    // 6 is a second root without children. Umlauts are single bytes, not UTF-8.
    demo::TDemoTable gk{"GKCUSTOM", "GK",
                        {tree("111111000001", 1, "0", "D", "510000000000000", "Eigene Datenbank"),
                         tree("111111000002", 2, "111111000001", "G", "510010000000000", "Eigenes Gewerk"),
                         tree("111111000003", 3, "111111000002", "T", "510010000010000", "Eigene T\xe4tigkeit"),
                         tree("111111000004", 4, "111111000003", "E", "510010000010010", "Eigene Gef\xe4hrdung"),
                         tree("111111000005", 5, "111111000004", "L", "51001000001001a", "Eigene L\xf6sung"),
                         tree("111111000006", 6, "0", "D", "520000000000000", "Zweite Datenbank")}};
    // Both regulations hang on the hazard, ID 111111000004. The measure below it has none of its
    // own.
    demo::TDemoTable be{"BECUSTOM", "BE",
                        {Row{S("111111000001"), I(1), S("111111000004"), S("Eigene Bestimmung 1"), S(""), S(""), S(""), TVariant(false)},
                         Row{S("111111000002"), I(2), S("111111000004"), S("Eigene Bestimmung 2"), S(""), S(""), S(""), TVariant(false)}}};
    // The rule set hangs on the measure, ID 111111000005, not on the hazard.
    demo::TDemoTable rg{"RGCUSTOM", "RG", {Row{S("111111000001"), I(1), S("111111000005"), S("DGUV Regel"), S("100-001"), TVariant(false)}}};
    demo::TDemoTable un{"UNCUSTOM", "UN", {}};
    return {gk, be, rg, un};
}

class DataModuleOps : public DataModuleTest {
public:
    // Call SetMode first if the test needs a plain build, since Start reads the data under the
    // flags set by then. A failed ASSERT in here ends this helper, not the test that called it.
    void StartWithUserTables(bool releaseForm = true) {
        std::vector<demo::TDemoTable> tables = DemoTables();
        // The demo tables were copied above, so the shared list stays as it was; the user's tables
        // are temporaries and can be moved.
        for (demo::TDemoTable& t : UserTables()) tables.push_back(std::move(t));
        MakeData(releaseForm, tables);
        Start();
        ASSERT_EQ(app::DBError, 0) << Prompts();
        dm->SetControlsState(22);  // as the main window does after the start
    }
    // The rows of a table file read back through a component.
    int FileRows(const std::string& table) {
        // Counts what is stored in the file, whatever the memory tables hold at that moment. This
        // lets a test tell a delete in the files from one in memory. It uses the module's database
        // name, so it is called after Start.
        korund::TKorundTable t;
        t.SetDatabaseName("TeSuDB");
        t.SetTableName(table);
        t.Open();
        const int n = t.RecordCount();
        t.Close();
        return n;
    }
    // Moving the cursor is what starts the loading of the detail rows, so this stands in for a
    // click in the tree.
    void FocusGK(const std::string& id) {
        ASSERT_TRUE(dm->kbmGK.Locate("ID", {TVariant(id)}));
    }
};

TEST_F(DataModuleOps, AHazardShowsItsRegulationsSelectedAsTheSettingSays) {
    StartWithUserTables();
    // The first regulation (in PIDBES order) of hazard 25 becomes a "<" heading.
    dm->kbmBE.SetIndexName("PIDBES");
    ASSERT_TRUE(dm->kbmBE.Locate("PID", {S("900001000025")}, platform::db::loCaseInsensitive));
    // The edit changes BES, which the index sorts by. The ID stays the same and still names the
    // row once the Post has sorted it in again.
    const std::string firstId = dm->kbmBE.FieldByName("ID").AsString();
    dm->kbmBE.Edit();
    dm->kbmBE.FieldByName("BES").SetAsString("<Allgemeines>");
    dm->kbmBE.Post();
    struct TCase {
        bool check;
        size_t selected;
    };
    for (const TCase& c : {TCase{true, 0}, TCase{false, 1}}) {
        app::KV_Einstellungen().BESTCHECK = c.check;
        host.selected.clear();
        host.cleared.clear();
        // Another row is focused first, so that going to hazard 25 is a real change of row in both
        // rounds and the details are loaded again under the new setting.
        FocusGK("900001000001");
        FocusGK("900001000025");  // the data source's change handler loads the details
        ASSERT_GE(dm->kbmBETemp.RecordCount(), 3);
        // Rule sets belong to measures, so a hazard shows none.
        EXPECT_EQ(dm->kbmRGTemp.RecordCount(), 0);
        std::vector<std::string> expected;
        if (c.check) {
            // With BESTCHECK on, the rows other than the "<" heading are expected. They are
            // collected in the order of the temporary table, so the comparison below checks the
            // order of the selections too.
            for (dm->kbmBETemp.First(); !dm->kbmBETemp.Eof(); dm->kbmBETemp.Next())
                if (dm->kbmBETemp.FieldByName("ID").AsString() != firstId)
                    expected.push_back(dm->kbmBETemp.FieldByName("ID").AsString());
        } else {
            // With BESTCHECK off, a single row is selected: the first one, even though it is a
            // heading here.
            expected.push_back(firstId);
        }
        std::vector<std::string> got;
        for (const auto& [grid, id] : host.selected) {
            EXPECT_EQ(grid, app::TDetailGrid::Regulations);
            got.push_back(id);
        }
        EXPECT_EQ(got, expected) << c.check;
        // The rule set grid has to be cleared as well, or it would keep the marks of a measure
        // shown before.
        EXPECT_NE(std::find(host.cleared.begin(), host.cleared.end(), app::TDetailGrid::RuleSets), host.cleared.end());
    }
}

TEST_F(DataModuleOps, AMeasureShowsItsRuleSetsAndTheRegulationsOfItsHazard) {
    StartWithUserTables();
    FocusGK("111111000005");
    // The rule set is found by the measure's own ID, the two regulations by the ID of its parent,
    // the hazard 111111000004.
    ASSERT_EQ(dm->kbmRGTemp.RecordCount(), 1);
    EXPECT_EQ(dm->kbmRGTemp.FieldByName("ORD").AsString(), "100-001");
    EXPECT_EQ(dm->kbmBETemp.RecordCount(), 2);
    FocusGK("111111000003");  // an activity: no details
    EXPECT_EQ(dm->kbmRGTemp.RecordCount(), 0);
    EXPECT_EQ(dm->kbmBETemp.RecordCount(), 0);
    // A global that SetUp does not reset, so the test has to turn it off again at its end.
    app::IsUpdating = true;  // the handler does nothing meanwhile
    FocusGK("111111000005");
    // Still 0 from the activity before; with the handler at work the measure would have brought
    // its one rule set.
    EXPECT_EQ(dm->kbmRGTemp.RecordCount(), 0);
    app::IsUpdating = false;
}

TEST_F(DataModuleOps, AddressesPlacesAndTheirLinks) {
    StartWithUserTables();
    // Moving to this row fills the address table and selects a row in its grid.
    ASSERT_TRUE(dm->kbmAT.Locate("ID", {I(3)}));
    ASSERT_GE(dm->kbmADTemp.RecordCount(), 1);
    ASSERT_FALSE(host.selected.empty());
    EXPECT_EQ(host.selected.back().first, app::TDetailGrid::Addresses);
    dm->dsADTempDataChange();
    ASSERT_FALSE(host.links.empty());
    EXPECT_EQ(host.links.back().form, app::TLinkForm::MainWindow);
    // The targets are the captions with a scheme in front; the host gets both, one to show and one
    // to open.
    EXPECT_EQ(host.links.back().mailTarget, "mailto:" + host.links.back().mailCaption);
    EXPECT_EQ(host.links.back().webTarget, "http://" + host.links.back().webCaption);
    dm->LoadPlaces(8);
    int places = 0;
    // The expected number is counted from the demo rows themselves: each row with 8 in its second
    // column adds 1.
    for (const auto& row : DemoTable("AL990001").Rows) places += platform::db::VarToInt(row[1]) == 8;
    EXPECT_EQ(dm->kbmALTemp.RecordCount(), places);
    // Emptied so that the links of the address above cannot be taken for links of the place.
    host.links.clear();
    dm->dsALTempDataChange();
    EXPECT_TRUE(host.links.empty()) << "without the assistant's form nothing happens";
    host.priorNoticeForm = true;
    dm->dsALTempDataChange();
    ASSERT_EQ(host.links.size(), 1u);
    EXPECT_EQ(host.links[0].form, app::TLinkForm::PriorNoticeAssistant);
    EXPECT_EQ(host.links[0].mailCaption, "vorankuendigung@arbeitsschutz-bw.example.org");
    dm->EmptyPlaceTemp();  // the data source tells the handler
    EXPECT_GE(host.priorNoticeCleared, 1);
    // Without a place the target is quite empty, not a bare "mailto:".
    EXPECT_EQ(host.links.back().mailTarget, "");
}

TEST_F(DataModuleOps, SuffixesAndDatabaseNumbers) {
    StartWithUserTables();
    FocusGK("111111000004");
    // The suffix comes from the first six digits of the focused row's ID. "111111" has no table of
    // its own and gives CUSTOM; "900002" is itself the suffix.
    dm->SetCurrentSuffixGK();
    EXPECT_EQ(app::CurrentSuffix, "CUSTOM");
    FocusGK("900002000003");
    dm->SetCurrentSuffixGK();
    EXPECT_EQ(app::CurrentSuffix, "900002");
    EXPECT_EQ(dm->GetSuffixGK("900001000004"), "900001");
    // Digits that no table carries count as the user's own, even if no such row exists.
    EXPECT_EQ(dm->GetSuffixGK("123456000001"), "CUSTOM");
    EXPECT_EQ(dm->GetSuffixUN("910001000004"), "910001");
    EXPECT_EQ(app::DBNrList.Find("111111")->Suffix, "CUSTOM");
    // Two roots share the number 111111, and the name shown is that of the first, not "Zweite
    // Datenbank".
    EXPECT_EQ(app::DBNrList.Find("111111")->DisplayName, "Eigene Datenbank");
    // These globals hold a limited length: 40 characters are cut to 30 for the name and to 20 for
    // the suffix, without an error.
    app::CurrentDBName = std::string(40, 'x');
    EXPECT_EQ(app::CurrentDBName.str().size(), 30u);
    app::CurrentSuffix = std::string(40, 'y');
    EXPECT_EQ(app::CurrentSuffix.str().size(), 20u);
}

TEST_F(DataModuleOps, HighestOrderNumbersAndTakenOnes) {
    StartWithUserTables();
    // Set to unknown so that the check below proves the call itself set the suffix.
    app::CurrentSuffix = app::UnknownSuffix;
    // A measure has no children: its own order number comes back.
    EXPECT_EQ(dm->GetMaxOZGK("900001000005", "900001", "01001000001001a"), "01001000001001a");
    // The host is told once, by the call above.
    EXPECT_EQ(host.currentDBGK, 1);
    EXPECT_EQ(app::CurrentSuffix, "900001");
    // A hazard's children: its highest measure.
    app::CurrentSuffix = app::UnknownSuffix;
    // The three measures of this hazard end in a letter, and the highest, "c", is what comes back.
    // A new measure would have to go after it.
    EXPECT_EQ(dm->GetMaxOZGK("900001000004", "900001", "010010000010010"), "01001000001001c");
    // A new root: the highest order number of every catalogue table.
    EXPECT_EQ(dm->GetMaxOZGK("0", "CUSTOM", ""), "520000000000000");
    // A parent with a quote in it is a value, not a part of the filter.
    app::CurrentSuffix = app::UnknownSuffix;
    // Pasted into a filter, this text would read PID = "9" or PID <> "", which holds for rows that
    // have a parent, and a higher number would come back. As a value it matches no row, so the
    // order number passed in is returned, as for a row without children.
    EXPECT_EQ(dm->GetMaxOZGK("9\" or PID <> \"", "900001", "010000000000000"), "010000000000000");
    // Upper and lower case are the same here: the row is stored with a small "a".
    EXPECT_TRUE(dm->OZExistsGK("01001000001001A"));
    // The user's table is searched too, not just the maker's.
    EXPECT_TRUE(dm->OZExistsGK("51001000001001a"));
    EXPECT_FALSE(dm->OZExistsGK("99001000001001a"));
    EXPECT_TRUE(dm->OZExistsUN("010000000000000"));
    // The lookups close the temporary table behind them, so the next one can open it on another
    // table.
    EXPECT_FALSE(dm->tblTemp.Active());
}

TEST_F(DataModuleOps, ASubtreeIsDeletedInTheFilesAndInMemory) {
    StartWithUserTables();
    const int gk = FileRows("GKCUSTOM");
    ASSERT_EQ(gk, 6);
    // Takes the activity, the hazard and the measure, so 3 of the 6 rows stay: the two roots and
    // the trade. The two regulations and the rule set hang on deleted rows and go with them.
    ASSERT_TRUE(dm->DeleteGKSubtreeDB("111111000003", "510010000010000", "T"));
    EXPECT_EQ(FileRows("GKCUSTOM"), 3);
    EXPECT_EQ(FileRows("BECUSTOM"), 0);
    EXPECT_EQ(FileRows("RGCUSTOM"), 0);
    EXPECT_EQ(FileRows("GK900001"), 220) << "a release build leaves the maker's tables";
    // Counted after the delete in the files. The 3 rows that go below were still in memory until
    // then, so the two deletes are separate steps and a caller needs both.
    const int inMemory = dm->kbmGK.TotalCount();
    const int be = dm->kbmBE.TotalCount();
    const int rg = dm->kbmRG.TotalCount();
    dm->DeleteGKSubtree("510010000010000", "T");
    EXPECT_EQ(dm->kbmGK.TotalCount(), inMemory - 3);
    EXPECT_EQ(dm->kbmBE.TotalCount(), be - 2);
    EXPECT_EQ(dm->kbmRG.TotalCount(), rg - 1);
    EXPECT_FALSE(dm->kbmGK.Locate("ID", {S("111111000005")}));
    // The trade is the parent of the deleted activity and lies outside its prefix.
    EXPECT_TRUE(dm->kbmGK.Locate("ID", {S("111111000002")}));
    // Controls held back during the delete have to be released again, or the grids would stay
    // frozen.
    EXPECT_FALSE(dm->kbmGK.ControlsDisabled());
}

TEST_F(DataModuleOps, APatternCharacterOrAnUnknownLevelDeletesNothing) {
    StartWithUserTables();
    // "%" and "_" are wildcards in an SQL LIKE and would match rows of other branches. "X" is no
    // level, an empty number would match everything, and "5100" is too short to name an activity,
    // which needs 11 characters.
    for (const auto& [oz, level] : std::vector<std::pair<std::string, std::string>>{
             {"5%", "D"}, {"5_0010000010000", "T"}, {"510010000010000", "X"}, {"", "D"}, {"5100", "T"}}) {
        prompt.Clear();
        EXPECT_FALSE(dm->DeleteGKSubtreeDB("111111000003", oz, level)) << oz;
        // Checked before the second delete, so the one message belongs to the catalogue call.
        EXPECT_EQ(prompt.Requests().size(), 1u);
        EXPECT_FALSE(dm->DeleteUNSubtreeDB("111111000003", oz, level)) << oz;
    }
    EXPECT_EQ(FileRows("GKCUSTOM"), 6);
    EXPECT_EQ(FileRows("BECUSTOM"), 2);
    const int rows = dm->kbmGK.TotalCount();
    // The memory delete has the same guard: "51" at the level of an activity would otherwise take
    // the whole database 51.
    dm->DeleteGKSubtree("51", "T");  // short: no subtree
    dm->DeleteGKSubtree("51001000001001a", "Q");
    EXPECT_EQ(dm->kbmGK.TotalCount(), rows);
}

TEST_F(DataModuleOps, AFailedStatementRollsTheWholeDeleteBack) {
    // Only a plain build deletes from the maker's tables, so the failure below needs this mode and
    // the plain form of the files.
    SetMode(/*releaseBuild=*/false);
    StartWithUserTables(/*releaseForm=*/false);
    // The maker's regulations go missing: the rule sets deleted before are back.
    RemoveFiles("BE900001");
    prompt.Clear();
    EXPECT_FALSE(dm->DeleteGKSubtreeDB("900001000002", "010010000000000", "G"));
    ASSERT_EQ(prompt.Requests().size(), 1u);
    EXPECT_NE(prompt.Last().text.find("nicht gel\xf6scht"), std::string::npos);
    // The full count shows that the rule sets, deleted before the missing table was reached, came
    // back with the rollback.
    EXPECT_EQ(FileRows("RG900001"), 167);
    EXPECT_EQ(FileRows("GK900001"), 220);
    // The memory tables are untouched: 237 rows of the maker and the user's 6.
    EXPECT_EQ(dm->kbmGK.TotalCount(), 237 + 6);
}

TEST_F(DataModuleOps, ATestBuildDeletesTheMakersRowsToo) {
    SetMode(/*releaseBuild=*/false);
    StartWithUserTables(/*releaseForm=*/false);
    // Hazard 4 with its measures 5, 6 and 7.
    int rules = 0, regulations = 0;
    // The numbers are counted from the demo data, so they stay right when it changes. The third
    // column holds the parent: measures for rule sets, the hazard for regulations.
    for (const auto& row : DemoTable("RG900001").Rows) {
        const std::string pid = platform::db::VarToStr(row[2]);
        rules += pid == "900001000005" || pid == "900001000006" || pid == "900001000007";
    }
    for (const auto& row : DemoTable("BE900001").Rows) regulations += platform::db::VarToStr(row[2]) == "900001000004";
    ASSERT_TRUE(dm->DeleteGKSubtreeDB("900001000004", "010010000010010", "E"));
    // The 4 rows are the hazard and its three measures.
    EXPECT_EQ(FileRows("GK900001"), 220 - 4);
    EXPECT_EQ(FileRows("RG900001"), 167 - rules);
    EXPECT_EQ(FileRows("BE900001"), 116 - regulations);
}

TEST_F(DataModuleOps, TheParentChainEndsOnCyclesSelfParentsAndOrphans) {
    StartWithUserTables();
    // Changes the parent in memory alone. The changes below are made to the same row, so each
    // replaces the one before.
    const auto setParent = [&](const char* id, const char* parent) {
        ASSERT_TRUE(dm->kbmGK.Locate("ID", {S(id)}));
        dm->kbmGK.Edit();
        dm->kbmGK.FieldByName("PID").SetAsString(parent);
        dm->kbmGK.Post();
    };
    // The chain begins with the row itself and ends at the root: 5, 4, 3, 2, 1, so five entries.
    app::TParentWalk walk = dm->ParentChainGK("111111000005");
    EXPECT_EQ(walk.Chain.size(), 5u);
    EXPECT_TRUE(walk.Complete);
    setParent("111111000002", "111111000004");  // a cycle
    walk = dm->ParentChainGK("111111000005");
    EXPECT_FALSE(walk.Complete);
    // The walk goes 5, 4, 3, 2 and then meets 4 again. It stops there with four entries instead of
    // running on forever.
    EXPECT_EQ(walk.Chain.size(), 4u);
    setParent("111111000002", "111111000002");  // its own parent
    EXPECT_FALSE(dm->ParentChainGK("111111000005").Complete);
    setParent("111111000002", "111111999999");  // an orphan
    walk = dm->ParentChainGK("111111000005");
    EXPECT_FALSE(walk.Complete);
    // The missing parent is not added: the chain ends with the last row that exists, and Complete
    // tells that no root was reached.
    EXPECT_EQ(walk.Chain.back(), "111111000002");
}

TEST_F(DataModuleOps, TheExportWritesEveryMakerTableOnceEncipheredAndEncrypted) {
    SetMode(/*releaseBuild=*/false);
    StartWithUserTables(/*releaseForm=*/false);
    // The second round writes over the first export. The row counts below would double if it added
    // to the old tables instead.
    for (int round = 0; round < 2; ++round) {
        dm->EncryptExport();
        EXPECT_EQ(host.quits, round + 1);
        EXPECT_NE(prompt.Last().text.find("Die Verschl\xfcsselung ist abgeschlossen."), std::string::npos);
    }
    // The export is opened under a name of its own, so that the module's database name keeps
    // pointing at the source folder.
    korund::TKorundDatabase db;
    db.SetDatabaseName("Exported");
    db.SetDirectory(Path() + "ENCRYPT/");
    db.SetConnected(true);
    app::TTwofish cipher;
    cipher.SetKey(app::FieldCipherKey());
    for (const demo::TDemoTable& t : DemoTables()) {
        if (t.Prefix == "SY") continue;
        korund::TKorundTable table;
        table.SetDatabaseName("Exported");
        table.SetTableName(t.Name);
        table.Open();
        EXPECT_EQ(table.RecordCount(), static_cast<int>(t.Rows.size())) << t.Name;
        if (t.Prefix == "GK") {
            // Rows are compared by ID, not by position. The stored text has to give the demo text
            // after decryption, which shows that the field cipher was applied once and not twice
            // over both rounds.
            ASSERT_TRUE(table.Locate("ID", {TVariant(platform::db::VarToStr(t.Rows[0][0]))}));
            EXPECT_EQ(cipher.DecryptString(table.FieldByName("TEXTDAT").AsString()),
                      platform::db::VarToStr(t.Rows[0][5]));
        }
        table.Close();
    }
    // The user's own tables are not part of the export.
    EXPECT_FALSE(std::filesystem::exists(File("ENCRYPT/GKCUSTOM.DAT")));
    std::string bytes;
    for (const auto& e : std::filesystem::directory_iterator(File("ENCRYPT"))) {
        std::ifstream in(e.path(), std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    // A word in plain text in one of the files would mean that a table was left unencrypted.
    EXPECT_EQ(bytes.find("Baustelleneinrichtung"), std::string::npos);
}

TEST_F(DataModuleOps, ControlStatesAndDestruction) {
    StartWithUserTables();
    EXPECT_FALSE(dm->kbmGK.ControlsDisabled());
    // 11 holds the controls back and 22 releases them, for the memory table and the query alike.
    dm->SetControlsState(11);
    EXPECT_TRUE(dm->kbmGK.ControlsDisabled());
    EXPECT_TRUE(dm->qryGK.ControlsDisabled());
    dm->SetControlsState(22);
    EXPECT_FALSE(dm->kbmGK.ControlsDisabled());
    // Called by hand here; TearDown still deletes the module afterwards. The two lists are
    // globals, so they have to be emptied or the next module would find old entries.
    dm->DataModuleDestroy();
    EXPECT_EQ(app::TeSuDBList.Count(), 0);
    EXPECT_EQ(app::DBNrList.Count(), 0);
    EXPECT_FALSE(dm->kbmGK.Active());
}

}  // namespace
}  // namespace dmdbtest
