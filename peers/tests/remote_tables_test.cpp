// Table definitions on a local session and on a remote session against
// korund-server give the same tables: created with indexes, a text index and
// its own stop words, an index added and one deleted, emptied, and created
// again over an existing table.
#include <gtest/gtest.h>

#include "engine/storage/tests/storage_test_util.h"
#include "remote_scenario.h"

using namespace korund;

namespace {

using namespace korund::scenariotest;
using korund::tabletest::Field;
using korund::tabletest::Index;
using korund::testutil::ErrorCodeOf;

using RemoteTablesTest = RemoteScenarioFixture;

// Field numbers in a definition count from 1, so the primary index on 2 is CODE, ByName on 3 is
// NAME and the text index on 4 is NOTE. Moving a field means renumbering all three. The versions 2
// and 7 come back later as "version 2.7" in the header line.
TTableDefinition Definition() {
    TTableDefinition def;
    def.Fields = {Field("ID", ftInteger, 0, fstAutoInc), Field("CODE", ftString, 12), Field("NAME", ftString, 40),
                  Field("NOTE", ftBlob, 0, fstMemo)};
    def.Primary.Unique = true;
    def.Primary.FieldNumbers[0] = 2;
    def.Secondaries = {Index("ByName", {3})};
    def.TextIndex.FieldNumbers[0] = 4;
    def.Description = "Teile";
    def.UserMajorVersion = 2;
    def.UserMinorVersion = 7;
    return def;
}

// Asks for names that exist at different times: ByName until it is deleted, ByID once it has been
// added, and Missing, which this test never creates, for the answer on an absent index.
std::vector<std::string> Indexes(TDataCursor& c) {
    std::vector<std::string> seen{"indexes " + std::to_string(c.GetIndexCount())};
    for (const char* name : {"", "ByName", "ByID", "Missing"}) seen.push_back(std::string(name) + " " + std::to_string(c.IndexExists(name)));
    return seen;
}

// Takes one cursor through the whole life of a table and returns what it saw as lines of text. The
// two sessions work on tables of different names, so no line may contain the table's name or the
// comparison would fail. Expected errors are recorded as codes and the run goes on. The test picks
// lines by position from both ends, so a line added at the start or the end shifts its checks.
std::vector<std::string> Define(TDataCursor& c) {
    std::vector<std::string> seen;
    auto add = [&](const std::vector<std::string>& lines) { seen.insert(seen.end(), lines.begin(), lines.end()); };
    TTextIndexOptions text;
    text.StopWords = std::vector<std::string>{"UND", "DER", "die"};
    c.SetExclusive(true);
    c.CreateTable(Definition(), false, true, text);
    // Overwriting was not asked for, so this second creation has to fail; the test expects
    // KORUND_TABLEEXISTS here.
    seen.push_back("again " + std::to_string(ErrorCodeOf([&] { c.CreateTable(Definition()); })));
    c.Open();
    seen.push_back("fields " + std::to_string(c.FieldCount()) + " size " + std::to_string(c.RecordSize()));
    std::vector<uint8_t> record = c.NewRecordBuffer();
    // The names run against the codes: 5, 3, 9, 1 give "Teil 5", "Teil 7", "Teil 1", "Teil 9".
    // Order of entry, order by code and order by name therefore all differ, and a walk along the
    // wrong index shows in the lines.
    for (int n : {5, 3, 9, 1}) {
        c.InitRecord(record.data());
        c.PutFieldString(2, record.data(), Code(n));
        c.PutFieldString(3, record.data(), "Teil " + std::to_string(10 - n));
        c.AppendRecord(record.data());
    }
    const TTextIndexParams& params = c.TextIndexParams();
    // The list was given as "UND", yet "und" has to be found, so the lookup goes without regard to
    // case. "a" is not among the three words given and must not count.
    seen.push_back("stop words " + std::to_string(params.StopWords.Count()) + " und " +
                   std::to_string(c.IsTextIndexStopWord("und")) + " a " + std::to_string(c.IsTextIndexStopWord("a")));
    seen.push_back("sets " + CharSetToString(params.SpaceChars).substr(0, 40) + " | " +
                   std::to_string(CharSetToString(params.IncludeChars).size()));
    add(Indexes(c));
    c.AddIndex(Index("ByID", {1}, /*unique=*/true));
    add(Indexes(c));
    c.SetIndexName("ByID");
    seen.push_back("by id " + std::to_string(c.IndexNumber()));
    add(Walk(c));
    seen.push_back("add twice " + std::to_string(ErrorCodeOf([&] { c.AddIndex(Index("ByID", {1})); })));
    // ByName goes while ByID is the current index. The index number is recorded before and after,
    // so a session that numbers the remaining indexes differently is noticed.
    c.DeleteIndex("ByName");
    seen.push_back("after delete " + std::to_string(c.IndexNumber()));
    add(Indexes(c));
    seen.push_back("deleted one " + std::to_string(ErrorCodeOf([&] { c.SetIndexName("ByName"); })));
    // Chosen again by name, so the walk does not depend on which index the deletion and the failed
    // selection left current.
    c.SetIndexName("ByID");
    add(Walk(c));
    c.EmptyTable();
    seen.push_back("emptied " + std::to_string(c.GetRecordCount()));
    c.Close();
    // With overwriting allowed the same call replaces the table. ByID was added later and is no
    // part of the definition, so the new table has just the indexes of Definition().
    c.CreateTable(Definition(), /*overwrite=*/true);
    c.Open();
    add(Indexes(c));
    seen.push_back("recreated " + std::to_string(c.GetRecordCount()));
    c.Close();
    // The header of the closed table, then renamed and deleted.
    const TDataHeader header = c.GetTableHeader();
    seen.push_back("header fields " + std::to_string(header.FieldCount()) + " version " +
                   std::to_string(c.GetUserMajorVersion()) + "." + std::to_string(c.GetUserMinorVersion()));
    // A copy taken before the rename, so that both the old and the new name can be looked up
    // afterwards.
    const std::string name = c.TableName();
    c.RenameTable(name + "X");
    seen.push_back("renamed " + std::to_string(c.Database()->TableExists(name, false)) + " " +
                   std::to_string(c.Database()->TableExists(name + "X", false)));
    c.SetTableName(name + "X");
    c.DeleteTable();
    seen.push_back("deleted " + std::to_string(c.Database()->TableExists(name + "X", false)));
    seen.push_back("missing " + std::to_string(ErrorCodeOf([&] { c.DeleteTable(); })));
    return seen;
}

// The local run supplies the expected lines and the remote run must match them all. Fixed values
// for some of the lines keep two sessions that are wrong in the same way from passing.
TEST_P(RemoteTablesTest, DefinitionsGiveTheSameTablesBothWays) {
    std::vector<std::string> expected;
    {
        TDataCursor c(localDb);
        c.SetTableName("DEFSL");
        expected = Define(c);
    }
    // Stops the test here when the list is too short, since the checks below index it from the
    // front and from the back.
    ASSERT_GT(expected.size(), 12u);
    EXPECT_EQ(expected[0], "again " + std::to_string(KORUND_TABLEEXISTS));
    EXPECT_EQ(expected[2], "stop words 3 und 1 a 0");
    EXPECT_EQ(expected[expected.size() - 5], "recreated 0");
    EXPECT_EQ(expected[expected.size() - 4], "header fields 4 version 2.7");
    EXPECT_EQ(expected[expected.size() - 3], "renamed 0 1");
    EXPECT_EQ(expected[expected.size() - 2], "deleted 0");
    TDataCursor c(remoteDb);
    c.SetTableName("DEFSR");
    EXPECT_EQ(Define(c), expected);
    // The server made, renamed and deleted the files in the database's folder.
    EXPECT_FALSE(localDb->TableExists("DEFSR", false));
    EXPECT_FALSE(localDb->TableExists("DEFSRX", false));
}

// A restructure that drops NAME, makes CODE shorter and adds a field: the
// losses it asks about (the first answered "go on, ask no more" after the
// second question), the progress it reports, and the table afterwards.
std::vector<std::string> Restructure(TDataCursor& c, bool refuse) {
    std::vector<std::string> seen;
    TRestructureDefinition rd;
    rd.Table = Parts(true);
    // The numbers are given before NAME is erased, so the fields that stay keep the positions they
    // had: ID 1 and CODE 2. PRICE gets 99, which matches none of these.
    for (uint16_t n = 1; n <= 3; ++n) rd.Table.Fields[n - 1].FieldNo = n;
    rd.Table.Fields[1].Size = 4;  // CODE: "P0012" loses its last character
    rd.Table.Fields.erase(rd.Table.Fields.begin() + 2);
    rd.Table.Fields.push_back(Field("PRICE", ftInteger));
    rd.Table.Fields.back().FieldNo = 99;
    rd.Table.Secondaries.clear();
    rd.Table.Primary.Unique = false;
    rd.NoBackup = true;
    int asked = 0;
    c.DataLostCallback = [&](TDataCursor&, TDataLossCause cause, std::string_view context, bool& go, bool& stopAsking) {
        // Recorded before the answers are set, so the line shows the values the engine proposes,
        // "go 1 stop 0".
        seen.push_back("lost " + std::to_string(static_cast<int>(cause)) + " " + std::string(context) + " go " +
                       std::to_string(go) + " stop " + std::to_string(stopAsking));
        go = !refuse;
        // The first question leaves asking on, the second turns it off.
        stopAsking = ++asked >= 2;
    };
    int reports = 0;
    c.RestructureProgressCallback = [&](TDataCursor&, uint16_t) { ++reports; };
    c.SetExclusive(true);
    seen.push_back("result " + std::to_string(ErrorCodeOf([&] { c.RestructureTable(rd); })));
    // Just whether reports came is kept; their number may differ between a local and a remote run.
    seen.push_back(std::string("progress ") + (reports > 0 ? "reported" : "none"));
    // Both callbacks refer to locals of this function, while the cursor lives on in the caller, so
    // they must be taken off before the return.
    c.DataLostCallback = nullptr;
    c.RestructureProgressCallback = nullptr;
    c.Open();
    // The last field's name tells whether the restructure took effect: PRICE when it did.
    seen.push_back("fields " + std::to_string(c.FieldCount()) + " " + c.FieldDescriptor(c.FieldCount()).Name);
    std::vector<uint8_t> record = c.NewRecordBuffer();
    c.SetToBegin();
    for (int i = 0; i < 3 && c.GetNextRecord(record.data()) == 0; ++i)
        seen.push_back(c.GetFieldString(2, record.data()) + " " + std::to_string(c.GetFieldInt(1, record.data())));
    seen.push_back("count " + std::to_string(c.GetRecordCount()));
    c.Close();
    return seen;
}

TEST_P(RemoteTablesTest, RestructureAsksAboutTheSameLossesBothWays) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        const std::string name = refuse ? "RESTREF" : "RESTGO";
        // A restructure changes its table, so each session gets a freshly filled one of its own
        // for each answer.
        Fill(name + "L", true);
        Fill(name + "R", true);
        std::vector<std::string> expected;
        {
            TDataCursor c(localDb);
            c.SetTableName(name + "L");
            expected = Restructure(c, refuse);
        }
        ASSERT_GT(expected.size(), 3u);
        EXPECT_EQ(expected[0], "lost 4 CODE go 1 stop 0");
        // A refusal at the first question ends the restructure with no second question and with
        // code 0. Otherwise the loss of NAME is asked about next.
        EXPECT_EQ(expected[1], refuse ? "result 0" : "lost 3 NAME go 1 stop 0");
        TDataCursor c(remoteDb);
        c.SetTableName(name + "R");
        EXPECT_EQ(Restructure(c, refuse), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, RemoteTablesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lan" : "Internet"; });

}  // namespace
