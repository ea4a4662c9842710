// The data module's start on data directories made from the demo data:
// discovery, reorganisation, loading and deciphering, and the error cases of
// each step.
#include <algorithm>
#include <set>

#include "dmdbfixture.h"
#include "app/core/secrets.h"
#include "engine/sql/components/tablecomponent.h"

namespace dmdbtest {
namespace {

using platform::db::TVariant;

// A memory table joins all tables of its family, so the expected row count is the sum over every
// demo table with the prefix.
size_t DemoRows(const std::string& prefix) {
    size_t n = 0;
    for (const demo::TDemoTable& t : DemoTables())
        if (t.Prefix == prefix) n += t.Rows.size();
    return n;
}

// The texts of a column over every demo table of a prefix.
std::multiset<std::string> DemoTexts(const std::string& prefix, size_t column) {
    // The column is the zero-based position in the demo row. A multiset ignores the row order but
    // still counts repeated texts, so a row loaded twice or lost is noticed.
    std::multiset<std::string> texts;
    for (const demo::TDemoTable& t : DemoTables())
        if (t.Prefix == prefix)
            for (const auto& row : t.Rows) texts.insert(platform::db::VarToStr(row[column]));
    return texts;
}

// The walk moves the table's own cursor and leaves it at the end, so a caller that reads a record
// afterwards has to position the table again.
std::multiset<std::string> Texts(platform::memtable::TMemTable& t, const char* field) {
    std::multiset<std::string> texts;
    for (t.First(); !t.Eof(); t.Next()) texts.insert(t.FieldByName(field).AsString());
    return texts;
}

// The keys are returned in list order, so comparing them with a vector checks the sorting as well
// as the content.
std::vector<std::string> Keys(const app::TDBInfoList& list) {
    std::vector<std::string> keys;
    for (int i = 0; i < list.Count(); ++i) keys.push_back(list.Key(i));
    return keys;
}

class DataModuleStart : public DataModuleTest {
public:
    // The first bytes of a file overwritten with junk.
    void Overwrite(const std::string& name, size_t bytes) {
        // Opening for both reading and writing keeps the existing content, so only the first bytes
        // change and the rest of the file stays. With output alone the file would be truncated,
        // which is a different kind of damage.
        std::fstream f(File(name), std::ios::in | std::ios::out | std::ios::binary);
        const std::string junk(bytes, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // Writes a GKCUSTOM table that lacks most catalogue columns. With OZ the start gets through
    // the indexes and fails later with result 2; without OZ it already fails in the second
    // reorganisation with result 5.
    void MakeOtherCustomTable(bool withOZ) {
        korund::TKorundDatabase db;
        db.SetDatabaseName("Shape");
        db.SetDirectory(Path());
        db.SetConnected(true);
        korund::TKorundTable other;
        other.SetDatabaseName("Shape");
        other.SetTableName("GKCUSTOM");
        other.FieldDefs().Add("ID", platform::db::TFieldType::ftString, 12);
        if (withOZ) other.FieldDefs().Add("OZ", platform::db::TFieldType::ftString, 15);
        other.FieldDefs().Add("X", platform::db::TFieldType::ftInteger);
        other.CreateTable();
    }
};

TEST_F(DataModuleStart, ReleaseDataLoadDecipheredWithTheirIndexesAndNoPlainTextOnDisk) {
    MakeData(/*releaseForm=*/true);
    Start();
    EXPECT_EQ(app::DBError, 0) << Prompts();
    EXPECT_TRUE(prompt.Requests().empty()) << Prompts();
    EXPECT_FALSE(app::IsUpdating);
    // Row counts of every loaded family.
    struct TCount {
        platform::memtable::TMemTable* table;
        const char* prefix;
    };
    // The casts bring both counts to the same unsigned type; each family is compared with the sum
    // of its demo tables.
    for (const TCount& c : {TCount{&dm->kbmGK, "GK"}, TCount{&dm->kbmBE, "BE"}, TCount{&dm->kbmRG, "RG"},
                            TCount{&dm->kbmUN, "UN"}, TCount{&dm->kbmAT, "AT"}, TCount{&dm->kbmAD, "AD"},
                            TCount{&dm->kbmAL, "AL"}, TCount{&dm->kbmZI, "ZI"}}) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(static_cast<size_t>(c.table->TotalCount()), DemoRows(c.prefix));
    }
    EXPECT_FALSE(dm->kbmSY.Active());
    // Deciphered texts equal the demo data's.
    EXPECT_EQ(Texts(dm->kbmGK, "TEXTDAT"), DemoTexts("GK", 5));
    // The last argument is the column's position in the schema of that prefix, so it has to follow
    // when columns are inserted or moved.
    EXPECT_EQ(Texts(dm->kbmBE, "BES"), DemoTexts("BE", 3));
    EXPECT_EQ(Texts(dm->kbmRG, "ORD"), DemoTexts("RG", 4));
    EXPECT_EQ(Texts(dm->kbmAD, "CITY"), DemoTexts("AD", 11));
    EXPECT_EQ(Texts(dm->kbmAL, "LKST"), DemoTexts("AL", 5));
    EXPECT_EQ(Texts(dm->kbmZI, "PAGE"), DemoTexts("ZI", 3));
    // The indexes of the memory tables, and the final orders.
    for (const auto& [table, names] :
         std::vector<std::pair<platform::memtable::TMemTable*, std::vector<const char*>>>{
             {&dm->kbmGK, {"ID", "OZ", "PID"}},       {&dm->kbmBE, {"ID", "PIDBES"}},
             {&dm->kbmRG, {"ID", "PIDRGWORD"}},       {&dm->kbmUN, {"ID", "OZ", "PID"}},
             {&dm->kbmAT, {"PID"}},                   {&dm->kbmAD, {"ID", "PIDNAMEORT", "DSNR", "ATYP"}},
             {&dm->kbmAL, {"ID", "BLNRORT"}},         {&dm->kbmZI, {"RGWORD"}},
             {&dm->kbmADTemp, {"NAMEORT", "ORTNAME", "PLZNAME"}}, {&dm->kbmALTemp, {"PLZORT", "ORTPLZ"}}})
        for (const char* name : names) EXPECT_TRUE(table->HasIndex(name)) << name;
    EXPECT_EQ(dm->kbmGK.IndexName(), "OZ");
    // Texts has left the cursor at the end, so First is needed before the field is read. With OZ
    // as the active index it goes to the lowest order number, not to the first row loaded.
    dm->kbmGK.First();
    EXPECT_EQ(dm->kbmGK.FieldByName("ID").AsString(), "900001000001");
    EXPECT_EQ(dm->kbmADTemp.FieldDefs()[0].DataType, platform::db::TFieldType::ftInteger);
    EXPECT_EQ(dm->kbmADTemp.IndexName(), "ORTNAME");
    // Members in the order of their numbers, the user's tables first.
    EXPECT_EQ(Keys(app::TeSuDBList), (std::vector<std::string>{"111111", "900001", "900002"}));
    // The key and the file suffix are separate values: the user's table is listed under 111111
    // while its file is GKCUSTOM. For the other databases checked here both are the same.
    EXPECT_EQ(app::TeSuDBList.Items(0).Suffix, "CUSTOM");
    EXPECT_EQ(Keys(app::UnterDBList), (std::vector<std::string>{"111111", "910001"}));
    EXPECT_EQ(Keys(app::AddrDBList), (std::vector<std::string>{"990001"}));
    EXPECT_EQ(Keys(app::ZusaDBList), (std::vector<std::string>{"900001"}));
    // The four lists above hold 3, 2, 1 and 1 entries, seven in all, but the count that divides
    // the progress is six, so one of the single-entry lists is not part of it.
    EXPECT_EQ(app::LoadDatabaseCount, 3 + 2 + 1);
    // The members appear in the key order of TeSuDBList, one SQL line per element. "union all"
    // keeps equal rows, where a plain "union" would merge them and the row counts would no longer
    // add up.
    EXPECT_EQ(dm->qryGK.SQL(), (std::vector<std::string>{"select * from \"GKCUSTOM\"", "union all",
                                                         "select * from \"GK900001\"", "union all",
                                                         "select * from \"GK900002\""}));
    // Display names: as stored in the query, and deciphered in the number list.
    ASSERT_NE(app::DBNrList.Find("900001"), nullptr);
    // The byte \xe4 is the a-umlaut in the single-byte encoding of the data. The letter after it
    // is no hex digit, so this literal needs no split.
    EXPECT_EQ(app::DBNrList.Find("900001")->DisplayName, "Gef\xe4hrdungskatalog Bauarbeiten");
    EXPECT_EQ(app::DBNrList.Find("910001")->Suffix, "910001");
    EXPECT_NE(app::TeSuDBList.Find("900001")->DisplayName, "Gef\xe4hrdungskatalog Bauarbeiten");
    // Progress: captions, the bar to 110, the splash allowed to close again.
    EXPECT_EQ(host.captions, (std::vector<std::string>{"Erzeuge Indexe...", "Lade Daten..."}));
    EXPECT_EQ(host.progressMax, 110);
    // Calling back() on an empty vector is undefined, so the test has to stop here if no position
    // was reported.
    ASSERT_FALSE(host.positions.empty());
    EXPECT_EQ(host.positions.back(), 110);
    EXPECT_EQ(host.canClose, (std::vector<bool>{false, true}));
    // No plain text of the demo data in any data file.
    const std::string bytes = AllFileBytes(".DAT");
    int checked = 0;
    for (const char* prefix : {"GK", "BE", "AD", "AL"}) {
        const app::TTableSchema* schema = app::SchemaOf(prefix);
        for (const demo::TDemoTable& t : DemoTables()) {
            if (t.Prefix != prefix) continue;
            for (const auto& row : t.Rows)
                for (size_t c = 0; c < schema->Columns.size(); ++c) {
                    // Only columns that the schema lists as enciphered are searched for; the
                    // others may stand readable in the file.
                    if (std::find(schema->Enciphered.begin(), schema->Enciphered.end(), schema->Columns[c].Name) ==
                        schema->Enciphered.end())
                        continue;
                    const std::string text = platform::db::VarToStr(row[c]);
                    // A text of five bytes or fewer could turn up in unrelated bytes by chance and
                    // fail the test without cause.
                    if (text.size() < 6) continue;
                    ++checked;
                    EXPECT_EQ(bytes.find(text), std::string::npos) << text;
                }
        }
    }
    // Without a lower bound the search would also pass if the loops had compared nothing, for
    // example after a renamed prefix or column.
    EXPECT_GT(checked, 300);
    // The long texts in the blob files are encrypted with their tables.
    const std::string blobs = AllFileBytes(".BLB");
    ASSERT_FALSE(blobs.empty());
    const std::string memo = platform::db::VarToStr(DemoTable("GK900001").Rows[0][6]);
    // The memo has to be longer than the forty characters searched for, so that the search text is
    // long enough to be distinctive.
    ASSERT_GT(memo.size(), 40u);
    EXPECT_EQ(blobs.find(memo.substr(0, 40)), std::string::npos);
    // The same memo arrives readable in the memory table exactly once, so the blob was decrypted
    // on loading and not just left out.
    EXPECT_EQ(Texts(dm->kbmGK, "TEXTMEMO").count(memo), 1u);
}

TEST_F(DataModuleStart, PlainTablesOfATestBuildLoadAsTheyAre) {
    // The mode has to match the form of the data made next: plain tables are read by a test build.
    SetMode(/*releaseBuild=*/false);
    MakeData(/*releaseForm=*/false);
    Start();
    EXPECT_EQ(app::DBError, 0) << Prompts();
    EXPECT_EQ(Texts(dm->kbmGK, "TEXTDAT"), DemoTexts("GK", 5));
    EXPECT_EQ(Texts(dm->kbmAD, "COMPANY_NAME"), DemoTexts("AD", 7));
    // This is the counterpart of the release checks: the word does stand readable in plain tables,
    // so its absence from release files says something.
    EXPECT_NE(AllFileBytes(".DAT").find("Baustelleneinrichtung"), std::string::npos);
}

TEST_F(DataModuleStart, AReloadLoadsTheSameRowsAgain) {
    MakeData(true);
    Start();
    ASSERT_EQ(app::DBError, 0);
    const int rows = dm->kbmGK.TotalCount();
    const int numbers = app::DBNrList.Count();
    // QueryProgress moves the base on whenever a query reaches 100 percent, so a second load has
    // to start again from zero.
    app::LoadProgressBase = 0;
    dm->LoadDatabases("");
    EXPECT_EQ(app::DBError, 0) << Prompts();
    // Equal counts show that the reload replaces the rows and list entries instead of adding to
    // them.
    EXPECT_EQ(dm->kbmGK.TotalCount(), rows);
    EXPECT_EQ(app::DBNrList.Count(), numbers);
    EXPECT_EQ(Texts(dm->kbmBE, "BES"), DemoTexts("BE", 3));
}

// The fields of a dataset as the memory tables take them over.
std::vector<std::string> FieldShapes(const platform::db::TFieldDefs& defs) {
    // Each field becomes one text, so two structures compare as vectors of strings and a
    // difference is readable in the test output. Type, size, required flag, precision, field
    // number and calculated flag all take part.
    std::vector<std::string> shapes;
    for (const platform::db::TFieldDef& d : defs.Items())
        shapes.push_back(d.Name + " " + std::to_string(static_cast<int>(d.DataType)) + " " + std::to_string(d.Size) +
                         (d.Required ? " required" : "") + " " + std::to_string(d.Precision) + " " +
                         std::to_string(d.FieldNo) + (d.InternalCalcField ? " calc" : ""));
    return shapes;
}

// Every row of the load statement, as the statement gives them, in its
// order, after the statement's fields.
std::vector<std::vector<std::string>> StatementRows(const std::vector<std::string>& sql) {
    // Runs the statement a second time, independently of the memory table. Element 0 of the result
    // holds the field descriptions and the rows follow from element 1, the same layout as in
    // ArrivalRows, so that the two results can be compared directly.
    korund::TKorundQuery q;
    q.SetDatabaseName("TeSuDB");
    q.SetSQL(sql);
    q.Open();
    std::vector<std::vector<std::string>> rows{FieldShapes(q.FieldDefs())};
    for (q.First(); !q.Eof(); q.Next()) {
        rows.emplace_back();
        for (int f = 0; f < q.FieldCount(); ++f) rows.back().push_back(q.Fields(f).AsString());
    }
    return rows;
}

// The rows of a memory table in their order of arrival, after its fields.
std::vector<std::vector<std::string>> ArrivalRows(platform::memtable::TMemTable& m) {
    std::vector<std::vector<std::string>> rows{FieldShapes(m.FieldDefs())};
    // VisitRows is used because First and Next follow the active index: kbmGK, for instance, ends
    // up ordered by OZ, which would hide the order in which the rows arrived.
    m.VisitRows([&](const platform::db::TRecordBuffer& values) {
        rows.emplace_back();
        for (const TVariant& v : values) rows.back().push_back(platform::db::VarToStr(v));
    });
    return rows;
}

// The memory tables hold what the load statements give, row for row and in
// their order, whether the rows come straight from the tables (all of one
// structure) or through the statement (a user's table with a wider text
// column).
TEST_F(DataModuleStart, TheFamiliesHoldTheRowsOfTheirLoadStatementsInItsOrder) {
    SetMode(/*releaseBuild=*/false);
    for (const bool widerUserTable : {false, true}) {
        SCOPED_TRACE(widerUserTable ? "a user's table of another structure" : "tables of one structure");
        // Both passes run in one test body, so the fixture is taken down and set up by hand to
        // give the second pass its own data module and lists. The mode is set again after SetUp,
        // and the directory cache is dropped because the files were removed without its knowledge.
        TearDown();
        SetUp();
        SetMode(/*releaseBuild=*/false);
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        platform::os::InvalidateDirectoryCache();
        std::vector<demo::TDemoTable> tables = DemoTables();
        // With the rows of one table reversed, a load that went by key instead of by stored order
        // would give a different sequence.
        for (demo::TDemoTable& t : tables)
            if (t.Name == "GK900002") std::reverse(t.Rows.begin(), t.Rows.end());  // not in key order
        MakeData(/*releaseForm=*/false, tables);
        if (widerUserTable) {
            korund::TKorundDatabase db;
            db.SetDatabaseName("Shape");
            db.SetDirectory(Path());
            db.SetConnected(true);
            std::string create = "create table \"GKCUSTOM\" (";
            // Takes every column from the schema and changes only TEXTDAT to char(225), so the
            // table has the right names in the right order but no longer the same structure as the
            // maker's tables.
            for (const app::TColumnInfo& c : app::SchemaOf("GK")->Columns)
                create += std::string(c.Name) + " " + (c.Name == "TEXTDAT" ? "char(225)" : std::string(c.Type)) + ", ";
            korund::TKorundQuery q;
            q.SetDatabaseName("Shape");
            // Each column adds ", " behind it, so the last two characters are cut off before the
            // bracket is closed.
            q.SetSQLText(create.substr(0, create.size() - 2) + ")");
            q.ExecSQL();
            // One row is enough to show that the user's table takes part; the columns not named
            // stay null.
            q.SetSQLText("insert into \"GKCUSTOM\" (ID, PID, TEXTDAT) values ('111111000001', '0', 'Eigene Daten')");
            q.ExecSQL();
        }
        Start();
        ASSERT_EQ(app::DBError, 0) << Prompts();
        for (auto [table, query] : {std::pair{&dm->kbmGK, &dm->qryGK}, std::pair{&dm->kbmBE, &dm->qryBE},
                                    std::pair{&dm->kbmRG, &dm->qryRG}, std::pair{&dm->kbmUN, &dm->qryUN}}) {
            const auto expected = StatementRows(query->SQL());
            // Element 0 holds the fields, so a size of 1 would mean a statement without rows, and
            // two empty results would compare as equal.
            EXPECT_GT(expected.size(), 1u);
            EXPECT_EQ(ArrivalRows(*table), expected) << query->SQL().front();
        }
        if (widerUserTable) {
            EXPECT_TRUE(dm->kbmGK.Locate("ID", {TVariant(std::string("111111000001"))}));
        }
    }
}

// Each broken directory gives its result and its message.
TEST_F(DataModuleStart, EveryErrorCaseGivesItsResultAndMessage) {
    // Each case damages a complete directory in one way. The damage gets the fixture, so that it
    // can use its file helpers, and runs between MakeData and Start.
    struct TCase {
        const char* what;
        std::function<void(DataModuleStart&)> damage;
        int dbError;
        std::string message;  // a part of the shown texts ("" none expected)
    };
    // The results seen here are 0 for a start that succeeds, 1 for a missing member of a family, 2
    // for a failed load, 3 for no maker catalogue, and 4 and 5 for a failure in the first and
    // second reorganisation.
    const TCase cases[] = {
        {"no maker hazard catalogue, only the user's table",
         [](DataModuleStart& t) {
             // Both maker catalogues have to go: the user's own table does not count as a
             // catalogue, so the start ends with 3.
             t.RemoveFiles("GK900001");
             t.RemoveFiles("GK900002");
         },
         3, " sind keine TeSu-Datenbanken vorhanden!"},
        {"a maker database without its rule-set table",
         [](DataModuleStart& t) { t.RemoveFiles("RG900002"); }, 1, "RG900002.DAT existiert nicht"},
        {"a table whose index file was deleted is rebuilt", [](DataModuleStart& t) {
             std::filesystem::remove(t.File("GK900001.IDX"));
         }, 0, ""},
        {"a wrong session password",
         [](DataModuleStart& t) {
             std::ofstream key(t.File("keys.ini"));
             key << "[KORUND]\nPASSWORD=falsch123456\n";
             // Closing the file writes it out before Start reads it. The last argument of setenv
             // replaces a value that is already set.
             key.close();
             setenv("VENDARO2_KEYFILE", t.File("keys.ini").c_str(), 1);
         },
         4, "Fehler bei der Reorganisation 1 von:\r\nGK900001"},
        {"a damaged data file",
         [](DataModuleStart& t) { t.Overwrite("BE900001.DAT", 4096); },
         4, "Fehler bei der Reorganisation 1 von:\r\nBE900001"},
        {"a damaged blob file",
         [](DataModuleStart& t) { t.Overwrite("GK900001.BLB", 8192); },
         4, "Fehler bei der Reorganisation 1 von:\r\nGK900001"},
        {"a user's table of another shape that takes the indexes",
         [](DataModuleStart& t) { t.MakeOtherCustomTable(/*withOZ=*/true); }, 2, "Datenbank Refresh Fehler"},
        {"a user's table of another shape without an order number",
         [](DataModuleStart& t) { t.MakeOtherCustomTable(/*withOZ=*/false); }, 5,
         "Fehler bei der Reorganisation 2 von:\r\nGKCUSTOM"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        // Every case starts from a new fixture, an empty directory and no recorded prompts;
        // otherwise a message from the case before could satisfy the search below.
        SetUp();
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        platform::os::InvalidateDirectoryCache();
        prompt.Clear();
        MakeData(true);
        c.damage(*this);
        // The damage adds or removes files after the data was made, so the directory cache has to
        // be dropped once more, or Start could work from an outdated listing.
        platform::os::InvalidateDirectoryCache();
        Start();
        // The environment belongs to the whole process, so the key file variable is removed after
        // each case, including those that never set it.
        unsetenv("VENDARO2_KEYFILE");
        EXPECT_EQ(app::DBError, c.dbError) << Prompts();
        if (!c.message.empty()) {
            EXPECT_NE(Prompts().find(c.message), std::string::npos) << Prompts();
        }
        // Only the deleted index file still leads to a successful start. The index has to exist
        // again, all rows have to be loaded, and the rebuilt table must still be enciphered on
        // disk.
        if (c.dbError == 0) {
            EXPECT_TRUE(std::filesystem::exists(File("GK900001.IDX")));
            EXPECT_EQ(static_cast<size_t>(dm->kbmGK.TotalCount()), DemoRows("GK"));
            EXPECT_EQ(AllFileBytes(".DAT").find("Baustelleneinrichtung"), std::string::npos);
        }
        if (c.dbError == 1 || c.dbError == 3 || c.dbError == 4) {
            EXPECT_NE(Prompts().find("Datenbankfehler:\r\n"), std::string::npos);
        }
        if (c.dbError == 3) {
            EXPECT_NE(Prompts().find("Im Pfad: " + Path() + " sind keine TeSu-Datenbanken vorhanden!\r\n"),
                      std::string::npos);
        }
        // A missing family member is found before anything is loaded: the message gives the full
        // path of the file, the catalogue table is not open and the address list is still empty.
        if (c.dbError == 1) {
            EXPECT_NE(Prompts().find(Path() + "RG900002.DAT existiert nicht\r\n"), std::string::npos);
            EXPECT_FALSE(dm->kbmGK.Active());
            EXPECT_EQ(app::AddrDBList.Count(), 0);
        }
    }
}

// File names that are no databases, and lower-case names of one that is.
TEST_F(DataModuleStart, StrangeFileNamesAreNoDatabasesAndLowerCaseNamesAreFound) {
    MakeData(true);
    // These files hold ordinary text, so a start that took one of them for a table would fail. Two
    // names have six suffix characters but forbidden ones among them; the other two have seven and
    // two characters.
    for (const char* name : {"GK9 a,b .DAT", "GK9\"x\"ab.DAT", "GK9000011.DAT", "GK90.DAT"}) {
        std::ofstream f(File(name));
        f << "kein Datenbankinhalt";
    }
    // The data file becomes lower case throughout, while the index and blob files keep their
    // upper-case extensions. On a file system that distinguishes case, all three have to be found
    // from the one table name.
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
        std::filesystem::rename(File(std::string("GK900002") + ext),
                                File(std::string("gk900002") + (std::string(ext) == ".DAT" ? ".dat" : ext)));
    }
    platform::os::InvalidateDirectoryCache();
    Start();
    EXPECT_EQ(app::DBError, 0) << Prompts();
    EXPECT_EQ(Keys(app::TeSuDBList), (std::vector<std::string>{"111111", "900001", "900002"}));
    EXPECT_EQ(static_cast<size_t>(dm->kbmGK.TotalCount()), DemoRows("GK"));
}

// Enciphered fields that do not decipher are kept as stored; nothing crashes.
TEST_F(DataModuleStart, FieldsThatDoNotDecipherAreKeptAsStored) {
    MakeData(true);
    const std::vector<std::string> hostile = {"abc", "!!!!@@@@####$$$$%%%%^^^^", "Klartext in der Freigabe",
                                              std::string(40, '\x01')};
    {
        // The tables are encrypted in release form, so the session needs the password before the
        // table is opened.
        korund::DefaultSession().AddPassword(app::SessionPassword());
        korund::TKorundDatabase db;
        db.SetDatabaseName("Tamper");
        db.SetDirectory(Path());
        db.SetConnected(true);
        korund::TKorundTable t;
        t.SetDatabaseName("Tamper");
        t.SetTableName("GK900002");
        // The ID index gives the walk a fixed order. Editing TEXTDAT does not move a record in
        // that index, so Next after Post goes on to the following row and no row is changed twice.
        t.SetIndexName("ID");
        t.Open();
        t.First();
        t.Next();  // keep the root
        for (const std::string& text : hostile) {
            t.Edit();
            t.FieldByName("TEXTDAT").SetAsString(text);
            t.Post();
            t.Next();
        }
        t.Close();
        // The session is shared by the whole process. Closing it and removing the passwords means
        // that Start has to supply the password itself.
        korund::DefaultSession().SetActive(false);
        korund::DefaultSession().RemoveAllPasswords();
    }
    Start();
    EXPECT_EQ(app::DBError, 0) << Prompts();
    const std::multiset<std::string> texts = Texts(dm->kbmGK, "TEXTDAT");
    // Each text appears once exactly as written, so a failed decipherment neither empties the
    // field nor drops the row.
    for (const std::string& text : hostile) EXPECT_EQ(texts.count(text), 1u) << text;
    EXPECT_EQ(dm->kbmGK.TotalCount(), static_cast<int>(DemoRows("GK")));
}

TEST_F(DataModuleStart, QueryProgressRoundsHalvesToEvenAndCarriesTheBase) {
    MakeData(true);
    // The module is only constructed and not started, because QueryProgress works on the global
    // count and base, which are set by hand here.
    dm = std::make_unique<app::TdmDB>(&host);
    app::LoadDatabaseCount = 6;
    app::LoadProgressBase = 10;
    struct TStep {
        int percent, divisor, value, base;
    };
    // 50/6/3 = 2.78 -> 3; 27/6/3 = 1.5 -> 2; 9/6/1 = 1.5 -> 2; 100/6/3 = 5.56 -> 6 and the base moves.
    for (const TStep& s : {TStep{50, 3, 13, 10}, TStep{27, 3, 12, 10}, TStep{9, 1, 12, 10}, TStep{100, 3, 16, 16}}) {
        // The value is the base plus percent divided by the database count and the divisor. Steps
        // below 100 leave the base alone, so 27 percent after 50 gives 10 + 2 = 12 and does not
        // build on the 13 before it. At 100 percent the base takes over the new value, 16.
        dm->QueryProgress(s.percent, s.divisor);
        EXPECT_EQ(app::LoadProgressValue, s.value) << s.percent;
        EXPECT_EQ(app::LoadProgressBase, s.base) << s.percent;
    }
    app::LoadDatabaseCount = 0;  // never divides by zero
    dm->QueryProgress(50, 3);
}

}  // namespace
}  // namespace dmdbtest
