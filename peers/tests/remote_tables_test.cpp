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

std::vector<std::string> Indexes(TDataCursor& c) {
    std::vector<std::string> seen{"indexes " + std::to_string(c.GetIndexCount())};
    for (const char* name : {"", "ByName", "ByID", "Missing"}) seen.push_back(std::string(name) + " " + std::to_string(c.IndexExists(name)));
    return seen;
}

std::vector<std::string> Define(TDataCursor& c) {
    std::vector<std::string> seen;
    auto add = [&](const std::vector<std::string>& lines) { seen.insert(seen.end(), lines.begin(), lines.end()); };
    TTextIndexOptions text;
    text.StopWords = std::vector<std::string>{"UND", "DER", "die"};
    c.SetExclusive(true);
    c.CreateTable(Definition(), false, true, text);
    seen.push_back("again " + std::to_string(ErrorCodeOf([&] { c.CreateTable(Definition()); })));
    c.Open();
    seen.push_back("fields " + std::to_string(c.FieldCount()) + " size " + std::to_string(c.RecordSize()));
    std::vector<uint8_t> record = c.NewRecordBuffer();
    for (int n : {5, 3, 9, 1}) {
        c.InitRecord(record.data());
        c.PutFieldString(2, record.data(), Code(n));
        c.PutFieldString(3, record.data(), "Teil " + std::to_string(10 - n));
        c.AppendRecord(record.data());
    }
    const TTextIndexParams& params = c.TextIndexParams();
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
    c.DeleteIndex("ByName");
    seen.push_back("after delete " + std::to_string(c.IndexNumber()));
    add(Indexes(c));
    seen.push_back("deleted one " + std::to_string(ErrorCodeOf([&] { c.SetIndexName("ByName"); })));
    c.SetIndexName("ByID");
    add(Walk(c));
    c.EmptyTable();
    seen.push_back("emptied " + std::to_string(c.GetRecordCount()));
    c.Close();
    c.CreateTable(Definition(), /*overwrite=*/true);
    c.Open();
    add(Indexes(c));
    seen.push_back("recreated " + std::to_string(c.GetRecordCount()));
    return seen;
}

TEST_P(RemoteTablesTest, DefinitionsGiveTheSameTablesBothWays) {
    std::vector<std::string> expected;
    {
        TDataCursor c(localDb);
        c.SetTableName("DEFSL");
        expected = Define(c);
    }
    ASSERT_GT(expected.size(), 12u);
    EXPECT_EQ(expected[0], "again " + std::to_string(KORUND_TABLEEXISTS));
    EXPECT_EQ(expected[2], "stop words 3 und 1 a 0");
    EXPECT_EQ(expected.back(), "recreated 0");
    TDataCursor c(remoteDb);
    c.SetTableName("DEFSR");
    EXPECT_EQ(Define(c), expected);
    c.Close();
    // The server made the files in the database's folder: they read locally.
    TDataCursor l(localDb);
    l.SetTableName("DEFSR");
    l.Open();
    EXPECT_EQ(l.FieldCount(), 4);
    EXPECT_TRUE(l.IndexExists("ByName"));
}

INSTANTIATE_TEST_SUITE_P(Connections, RemoteTablesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lan" : "Internet"; });

}  // namespace
