// What the data pool relies on of the dataset components, one case per
// operation it uses: passwords and the private directory of the default
// session, the database's directory and connection, binding by database
// name, table name, index and exclusive use, opening, Locate, Append and
// Post with an auto-increment field, Delete, suppressed auto-increment, the
// restructure definitions, and queries opened on a SELECT or on a chain of
// "select * from" statements joined by "union all" lines, and the DELETE
// with a sub-select that ExecSQL runs.
#include <algorithm>

#include "componentfixture.h"
#include "engine/sql/components/querycomponent.h"

namespace componenttest {
namespace {

// Gives the cases a fixture type they can take as a parameter. The lambdas capture nothing and
// reach the database and helpers through the public members of ComponentTest.
class DataPoolUse : public ComponentTest {};

// All cases run in one test on one database and one scratch directory. So each case uses table
// names of its own, and one that disconnects the database or changes its directory must restore
// both for those after it.
TEST_F(DataPoolUse, EveryOperationTheDataPoolUses) {
    // The text names the case in failure output, and run receives the fixture.
    struct TCase {
        const char* operation;
        std::function<void(DataPoolUse&)> run;
    };
    const TCase cases[] = {
        {"AddPassword adds one text of at most 255 characters to the session",
         [](DataPoolUse&) {
             TKorundSession& s = DefaultSession();
             // A session without a handle has no passwords yet, so the count starts at 0.
             const int before = s.Handle() ? s.Handle()->PasswordCount() : 0;
             // 300 characters go in and the first 255 are kept as one entry: the count rises by
             // one and the shortened text is found. It is removed again because the default
             // session is shared with the other cases.
             s.AddPassword(std::string(300, 'p'));
             EXPECT_EQ(s.Handle()->PasswordCount(), before + 1);
             EXPECT_TRUE(s.Handle()->PasswordExists(std::string(255, 'p')));
             s.RemovePassword(std::string(255, 'p'));
         }},
        {"PrivateDir on an active session changes the engine's at once; inactive only stored",
         [](DataPoolUse& t) {
             TKorundSession& s = DefaultSession();
             s.SetPrivateDir(t.dir.Path() + "priv");
             // The engine's setting carries a closing backslash that the caller did not give.
             EXPECT_EQ(s.Handle()->PrivateDirSetting(), t.dir.Path() + "priv\\");
             s.SetPrivateDir(t.dir.Path());
             // A second session that is never activated. Setting its directory must not open it,
             // and the text reads back exactly as given, without an added backslash.
             TKorundSession other;
             other.SetSessionName("Other");
             other.SetPrivateDir("X:\\TEMP");
             EXPECT_EQ(other.PrivateDir(), "X:\\TEMP");
             EXPECT_FALSE(other.Active());
         }},
        {"Directory set on a connected database closes it first and is stored",
         [](DataPoolUse& t) {
             ASSERT_TRUE(t.db->Connected());
             t.db->SetDirectory(t.dir.Path() + "sub");
             EXPECT_FALSE(t.db->Connected());
             std::string expected = t.dir.Path() + "sub";
             // Directory reads back with backslashes, so a path given as a/b/sub is expected as
             // a\b\sub.
             std::replace(expected.begin(), expected.end(), '/', '\\');
             EXPECT_EQ(t.db->Directory(), expected);
             // Later cases create their tables through this database, so the directory and the
             // connection are put back.
             t.db->SetDirectory(t.dir.Path());
             t.db->SetConnected(true);
         }},
        {"Connected false closes the database and every dataset bound to it; while loading only stored",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.CreateCatalogue("GK900001");
             gk.Open();
             // The table is not closed by the test itself: disconnecting the database must reach
             // it and make it inactive.
             t.db->SetConnected(false);
             EXPECT_FALSE(gk.Active());
             TKorundDatabase loading;
             // Between BeginLoading and Loaded, SetConnected(true) is only remembered, and Loaded
             // then makes the connection. This lets the properties of a streamed component arrive
             // before it connects.
             loading.BeginLoading();
             loading.SetDatabaseName("Streamed");
             loading.SetDirectory(t.dir.Path());
             loading.SetConnected(true);
             EXPECT_FALSE(loading.Connected());
             loading.Loaded();
             EXPECT_TRUE(loading.Connected());
             t.db->SetConnected(true);
         }},
        {"DatabaseName binds a table; on an open one it raises the open-database message; Memory marks in-memory",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.CreateCatalogue("GK900002");
             gk.Open();
             // The table was given only the name "TeSuDB". Opening it resolved that name to this
             // very component.
             EXPECT_EQ(gk.Database(), t.db.get());
             EXPECT_EQ(MessageOf([&] { gk.SetDatabaseName("Other"); }),
                       "Cannot perform this operation on an open dataset");
             gk.Close();
             TKorundTable mem;
             // The name alone marks the table as in-memory, without opening it, and lower case is
             // accepted.
             mem.SetDatabaseName("memory");
             EXPECT_TRUE(mem.InMemory());
         }},
        {"TableName is the bare file name; a name with a path makes the path the database",
         [](DataPoolUse& t) {
             // No table is created here, as only the handling of the name is tested.
             TKorundTable& gk = t.Table("GK900003");
             EXPECT_EQ(gk.TableName(), "GK900003");
             TKorundTable other;
             // The split is at the last backslash, which stays with the database: "C:\DATEN\" and
             // "GKCUSTOM".
             other.SetTableName("C:\\DATEN\\GKCUSTOM");
             EXPECT_EQ(other.DatabaseName(), "C:\\DATEN\\");
             EXPECT_EQ(other.TableName(), "GKCUSTOM");
             // CreateCatalogue puts its table last in tables, so back() is the one just opened.
             // Renaming an open table must be refused.
             t.CreateCatalogue("GK900004").Open();
             EXPECT_FALSE(MessageOf([&] { t.tables.back()->SetTableName("X"); }).empty());
         }},
        {"IndexName selects empty, ID, OZ or PID",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.CreateCatalogue("GK900005");
             gk.Open();
             // The entry with the higher OZ is appended first, so append order and OZ order
             // differ. With OZ active, 900005000001 must come first although it was added second.
             AppendEntry(gk, "900005000002", "900005000001", "010010000000000", "b");
             AppendEntry(gk, "900005000001", "0", "010000000000000", "a");
             // The index changes while the table is open, and both rows must stay reachable under
             // each one. The empty name selects no index by name.
             for (const char* index : {"", "ID", "OZ", "PID"}) {
                 gk.SetIndexName(index);
                 EXPECT_EQ(gk.IndexName(), index);
                 gk.First();
                 EXPECT_EQ(gk.RecordCount(), 2);
             }
             gk.SetIndexName("OZ");
             gk.First();
             EXPECT_EQ(gk.FieldByName("ID").AsString(), "900005000001");
         }},
        {"Exclusive is set while closed and opens the table for exclusive use",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.CreateCatalogue("GK900006");
             // Must come before Open, since changing it on an open table raises an error, as the
             // last check shows.
             gk.SetExclusive(true);
             gk.Open();
             TKorundTable& second = t.Table("GK900006");
             // Accepts an exception of either sort, because EngineCodeOf gives -1 for one that
             // does not come from the engine.
             EXPECT_NE(EngineCodeOf([&] { second.Open(); }), 0);
             EXPECT_FALSE(MessageOf([&] { gk.SetExclusive(false); }).empty());
         }},
        {"Active opens with fields by name; a missing table raises the engine error",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.CreateCatalogue("GK900007");
             gk.SetActive(true);
             EXPECT_NE(gk.FindField("TEXTMEMO"), nullptr);
             gk.SetActive(false);
             TKorundTable& missing = t.Table("NOTHERE");
             // Stricter than a check against 0: only a real engine code is positive, so another
             // exception (-1) would fail here.
             EXPECT_GT(EngineCodeOf([&] { missing.Open(); }), 0);
             EXPECT_FALSE(missing.Active());
         }},
        {"Locate on ID or PID finds the first match; with the index active the next ones follow",
         [](DataPoolUse& t) {
             TKorundTable& be = t.CreateCatalogue("BE900001");
             be.Open();
             AppendEntry(be, "900001000003", "P2", "", "x3");
             AppendEntry(be, "900001000001", "P1", "", "x1");
             AppendEntry(be, "900001000002", "P1", "", "x2");
             // ID is sought first without choosing an index by name, then a value that does not
             // exist must return false.
             EXPECT_TRUE(be.Locate("ID", {TVariant(std::string("900001000002"))}));
             EXPECT_EQ(be.FieldByName("TEXTDAT").AsString(), "x2");
             EXPECT_FALSE(be.Locate("ID", {TVariant(std::string("900001000009"))}));
             // Under the PID index, rows with equal PID lie next to each other. Locate stops at
             // the first of them, so Next collects the rest until the key changes.
             be.SetIndexName("PID");
             ASSERT_TRUE(be.Locate("PID", {TVariant(std::string("P1"))}));
             std::vector<std::string> found;
             // Eof is tested first, for the case that the wanted group is the last in the index.
             // Here the P2 row ends the loop.
             while (!be.Eof() && be.FieldByName("PID").AsString() == "P1") {
                 found.push_back(be.FieldByName("ID").AsString());
                 be.Next();
             }
             EXPECT_EQ(found, (std::vector<std::string>{"900001000001", "900001000002"}));
         }},
        {"Append and Post fill AID with the next value and leave the posted record current; Edit and Post change it",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.CreateCatalogue("GKCUSTOM");
             gk.SetIndexName("ID");
             gk.Open();
             AppendEntry(gk, "111111000005", "0", "", "first");
             const int first = gk.FieldByName("AID").AsInteger();
             // Under the ID index this record sorts before the first one, yet it must be current
             // after Post. Otherwise AID and TEXTDAT would be read from the wrong row.
             AppendEntry(gk, "111111000001", "0", "", "second");
             const int second = gk.FieldByName("AID").AsInteger();
             // Only a rising value is required, not one exactly higher by one.
             EXPECT_GT(second, first);
             EXPECT_EQ(gk.FieldByName("TEXTDAT").AsString(), "second");
             gk.Edit();
             // Pads the number with zeros to six digits, so an AID of 2 gives "111111000002",
             // which fills the 12 characters of ID. The number may have at most six digits, since
             // the subtraction is unsigned.
             gk.FieldByName("ID").SetAsString("111111" + std::string(6 - std::to_string(second).size(), '0') +
                                              std::to_string(second));
             gk.Post();
             // Editing must neither draw a new auto-increment value nor add a record.
             EXPECT_EQ(gk.FieldByName("AID").AsInteger(), second);
             EXPECT_EQ(gk.RecordCount(), 2);
         }},
        {"Delete makes the next record current, or leaves the table at its end",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.CreateCatalogue("GK900008");
             gk.SetIndexName("ID");
             gk.Open();
             for (const char* id : {"A1", "A2", "A3"}) AppendEntry(gk, id, "0", "", id);
             ASSERT_TRUE(gk.Locate("ID", {TVariant(std::string("A2"))}));
             // Deleting A2 moves to A3. Deleting A3 leaves no successor, so the table stands at
             // its end with only A1 remaining.
             gk.Delete();
             EXPECT_EQ(gk.FieldByName("ID").AsString(), "A3");
             EXPECT_FALSE(gk.Eof());
             gk.Delete();
             EXPECT_TRUE(gk.Eof());
             EXPECT_EQ(gk.RecordCount(), 1);
         }},
        {"SetSuppressAutoInc keeps the auto-increment values appended records carry",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.CreateCatalogue("GK900009");
             gk.Open();
             // Set before Append, so that the 4711 assigned below survives Post and is not
             // replaced by the next counter value.
             gk.SetSuppressAutoInc(true);
             gk.Append();
             gk.FieldByName("ID").SetAsString("X");
             gk.FieldByName("AID").SetAsInteger(4711);
             gk.Post();
             EXPECT_EQ(gk.FieldByName("AID").AsInteger(), 4711);
         }},
        {"TRestructureFieldDefs.Update reads the table's columns as they stand",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.CreateCatalogue("GK900010", false);
             // Reads the columns from the created table, which is not opened here. Items counts
             // from 0, so 1 is AID and 6 is TEXTMEMO among the nine columns of the catalogue.
             gk.RestructureFieldDefs().Update();
             ASSERT_EQ(gk.RestructureFieldDefs().Count(), 9);
             EXPECT_EQ(gk.RestructureFieldDefs().Items(0).Name, "ID");
             EXPECT_EQ(gk.RestructureFieldDefs().Items(0).Size, 12);
             EXPECT_EQ(gk.RestructureFieldDefs().Items(1).DataType, TFieldType::ftAutoInc);
             EXPECT_EQ(gk.RestructureFieldDefs().Items(6).DataType, TFieldType::ftMemo);
         }},
        {"TRestructureIndexDefs.Clear empties the list",
         [](DataPoolUse& t) {
             // The definition lists work without the table existing, so nothing is created here.
             TKorundTable& gk = t.Table("GK900011");
             gk.RestructureIndexDefs().Add("ID", "ID", platform::db::ixPrimary, 1);
             gk.RestructureIndexDefs().Clear();
             EXPECT_EQ(gk.RestructureIndexDefs().Count(), 0);
         }},
        {"TRestructureIndexDefs.Add refuses a name twice",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.Table("GK900012");
             gk.RestructureIndexDefs().Add("ID", "ID", platform::db::ixPrimary, 1);
             gk.RestructureIndexDefs().Add("OZ", "OZ", platform::db::ixCaseInsensitive, 1);
             // Names are compared without regard to case, so "id" collides with "ID". The message
             // repeats the new spelling, and the list keeps its two entries.
             EXPECT_EQ(MessageOf([&] { gk.RestructureIndexDefs().Add("id", "ID", 0, 1); }),
                       "Doppelter Indexname 'id'");
             EXPECT_EQ(gk.RestructureIndexDefs().Count(), 2);
         }},
        {"ExecSQL runs the data pool's DELETE with a sub-select and LIKE; a parse error raises the engine error",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.CreateCatalogue("GK900020");
             gk.Open();
             // The sub-select finds the first two entries, whose OZ begins with 01, but not the
             // third with 02. Of the RG900020 rows, R1 and R3 point to those two and are deleted,
             // while R2 points to the third and stays.
             AppendEntry(gk, "900020000001", "0", "010000000000000", "a");
             AppendEntry(gk, "900020000002", "900020000001", "010010000000000", "b");
             AppendEntry(gk, "900020000003", "0", "020000000000000", "c");
             gk.Close();
             TKorundTable& rg = t.CreateCatalogue("RG900020");
             rg.Open();
             AppendEntry(rg, "R1", "900020000001", "", "r1");
             AppendEntry(rg, "R2", "900020000003", "", "r2");
             AppendEntry(rg, "R3", "900020000002", "", "r3");
             rg.Close();
             TKorundQuery q;
             q.SetDatabaseName("TeSuDB");
             q.SetSQL({"delete from \"RG900020\" RGW where RGW.PID in",
                       "(select GK.ID from \"GK900020\" GK where GK.OZ like \"01%\")"});
             q.ExecSQL();
             EXPECT_EQ(q.RowsAffected(), 2);
             rg.Open();
             rg.First();
             EXPECT_EQ(rg.RecordCount(), 1);
             EXPECT_EQ(rg.FieldByName("ID").AsString(), "R2");
             rg.Close();
             // The condition after "where" is missing, so parsing fails and exactly the parse
             // error code is expected.
             q.SetSQLText("delete from \"RG900020\" where");
             EXPECT_EQ(EngineCodeOf([&] { q.ExecSQL(); }), KORUND_SQLPARSE);
         }},
        {"A query opened on a SELECT yields its rows with the table's columns",
         [](DataPoolUse& t) {
             TKorundTable& gk = t.CreateCatalogue("GK900013");
             gk.Open();
             AppendEntry(gk, "900013000001", "0", "010000000000000", "root");
             AppendEntry(gk, "900013000002", "900013000001", "010010000000000", "child");
             gk.Close();
             TKorundQuery q;
             q.SetDatabaseName("TeSuDB");
             // Only the root entry has PID "0", as the child carries its parent's ID. One row must
             // come back, with the memo column included by the asterisk.
             q.SetSQLText("select * from \"GK900013\" where PID = \"0\"");
             q.Open();
             ASSERT_TRUE(q.Active());
             EXPECT_NE(q.FindField("TEXTMEMO"), nullptr);
             EXPECT_EQ(q.RecordCount(), 1);
             EXPECT_EQ(q.FieldByName("TEXTDAT").AsString(), "root");
         }},
        {"A query of select * statements joined by union all lines yields every row with the first table's "
         "columns; OnQueryProgress rises to 100; an abort raises the engine error",
         [](DataPoolUse& t) {
             const char* names[] = {"GK900014", "GK900015", "GK900016"};
             int n = 0;
             for (const char* name : names) {
                 TKorundTable& gk = t.CreateCatalogue(name);
                 gk.Open();
                 // The tables get 1, 2 and 3 rows, which makes the 6 rows expected from the union.
                 // TEXTDAT holds the table's name, so the origin of a row can be read from the
                 // result.
                 for (int i = 0; i <= n; ++i)
                     AppendEntry(gk, std::string(name).substr(2) + std::to_string(i), "0", "", name);
                 gk.Close();
                 ++n;
             }
             TKorundQuery q;
             q.SetDatabaseName("TeSuDB");
             q.SetSQL({"select * from \"GK900014\"", "union all", "select * from \"GK900015\"", "union all",
                       "select * from \"GK900016\""});
             std::vector<int> seen;
             // Collects each reported percentage. Equal values in a row are allowed, but none may
             // fall and the last must be 100.
             q.OnQueryProgress = [&](TKorundQuery&, uint16_t percent, bool&) { seen.push_back(percent); };
             q.Open();
             ASSERT_TRUE(q.Active());
             EXPECT_EQ(q.RecordCount(), 6);
             EXPECT_EQ(q.FieldCount(), 9);
             q.First();
             // The first and the last row show that the results follow the order of the
             // statements.
             EXPECT_EQ(q.FieldByName("TEXTDAT").AsString(), "GK900014");
             q.Last();
             EXPECT_EQ(q.FieldByName("TEXTDAT").AsString(), "GK900016");
             ASSERT_FALSE(seen.empty());
             EXPECT_EQ(seen.back(), 100);
             EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
             // Closed so that the next Open runs the statement again, this time with a handler
             // that asks for the abort at its first call. The query must then stay inactive.
             q.Close();
             q.OnQueryProgress = [](TKorundQuery&, uint16_t, bool& abort) { abort = true; };
             EXPECT_EQ(EngineCodeOf([&] { q.Open(); }), KORUND_SQLPARSE);
             EXPECT_FALSE(q.Active());
         }},
    };
    for (const TCase& c : cases) {
        // A failed ASSERT leaves only the case's own lambda, so the loop goes on with the next
        // case. The trace tells which operation the failure belongs to.
        SCOPED_TRACE(c.operation);
        c.run(*this);
    }
}

}  // namespace
}  // namespace componenttest
