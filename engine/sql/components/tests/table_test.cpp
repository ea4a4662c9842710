// The table component's own rules: the index chosen by name or by fields,
// the index its lookup cursor takes,
// the index definitions of a table without primary key, a write-protected
// table, closing in the middle of an edit, a filter switched on twice, the
// master range kept while the master's key stays, query columns named twice
// or kept for the engine alone.
#include "componentfixture.h"

#include <filesystem>

#include "engine/sql/components/querycomponent.h"
#include "platform/os/file.h"

namespace componenttest {
namespace {

using TableTest = ComponentTest;

std::vector<std::string> Column(TKorundDataSet& t, const char* field) {
    std::vector<std::string> values;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(field).AsString());
    return values;
}

TEST_F(TableTest, TheIndexIsChosenByNameOrByItsFields) {
    TKorundTable& t = CreateCatalogue("GK900030");
    t.Open();
    AppendEntry(t, "A", "2", "03", "");
    AppendEntry(t, "B", "1", "01", "");
    AppendEntry(t, "C", "3", "02", "");
    t.Close();
    const struct {
        const char* indexName;
        const char* indexFieldNames;
        std::vector<std::string> ids;  // the order; empty: the open fails
    } cases[] = {
        {"OZ", "", {"B", "C", "A"}},
        {"", "PID", {"B", "A", "C"}},
        {"", "ID", {"A", "B", "C"}},    // the primary index by its field
        {"", "", {"A", "B", "C"}},
        {"", "TEXTDAT", {}},            // no index on that field
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.indexName) + "/" + c.indexFieldNames);
        t.SetIndexName("X");
        if (*c.indexFieldNames) {
            t.SetIndexFieldNames(c.indexFieldNames);
            EXPECT_EQ(t.IndexName(), "");
            EXPECT_EQ(t.IndexFieldNames(), c.indexFieldNames);
        } else {
            t.SetIndexFieldNames("PID");
            t.SetIndexName(c.indexName);
            EXPECT_EQ(t.IndexFieldNames(), "");
            EXPECT_EQ(t.IndexName(), c.indexName);
        }
        if (c.ids.empty()) {
            EXPECT_EQ(MessageOf([&] { t.Open(); }),
                      std::string("Kein Index f\xFCr die Felder '") + c.indexFieldNames + "' vorhanden");
            EXPECT_FALSE(t.Active());
            continue;
        }
        t.Open();
        EXPECT_EQ(Column(t, "ID"), c.ids);
        t.Close();
    }
    // The definitions list the primary index first; a table without one of
    // its own lists only its secondary indexes.
    t.IndexDefs().Update();
    ASSERT_EQ(t.IndexDefs().Count(), 3);
    EXPECT_EQ(t.IndexDefs()[0].Options & platform::db::ixPrimary, platform::db::ixPrimary);
    TKorundTable& plain = CreateCatalogue("GK900031", /*indexes=*/false);
    plain.IndexDefs().SetUpdated(false);
    plain.IndexDefs().Update();
    EXPECT_EQ(plain.IndexDefs().Count(), 0);
}

TEST_F(TableTest, AWriteProtectedTableOpensReadOnly) {
    TKorundTable& t = CreateCatalogue("GK900032");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().stem() == "GK900032") files.push_back(entry.path().string());
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) ASSERT_TRUE(platform::os::SetFileReadOnly(f, true));
    t.Open();
    EXPECT_TRUE(t.ReadOnly());
    EXPECT_FALSE(t.CanModify());
    EXPECT_FALSE(MessageOf([&] { t.Append(); }).empty());
    t.Close();
    for (const std::string& f : files) ASSERT_TRUE(platform::os::SetFileReadOnly(f, false));
    t.SetReadOnly(false);
    t.Open();
    EXPECT_TRUE(t.CanModify());
}

TEST_F(TableTest, ClosingInAnEditPostsAChangeAndAFilterSwitchedOnAgainStartsAtTheFirstRecord) {
    TKorundTable& t = CreateCatalogue("GK900033");
    t.SetIndexName("ID");
    t.Open();
    for (const char* id : {"A1", "B1", "A2", "A3"}) AppendEntry(t, id, "0", "", "alt");
    t.First();
    t.Edit();
    t.FieldByName("TEXTDAT").SetAsString("neu");
    t.Close();
    t.Open();
    EXPECT_EQ(t.FieldByName("TEXTDAT").AsString(), "neu");
    t.OnFilterRecord = [](platform::db::TDataSet& ds, bool& accept) {
        accept = ds.FieldByName("ID").AsString()[0] == 'A';
    };
    t.SetFiltered(true);
    t.Next();
    t.Next();
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A3");
    t.SetFiltered(true);
    EXPECT_EQ(t.FieldByName("ID").AsString(), "A1");
    // A fresh record has no record number yet.
    t.SetFiltered(false);
    t.Append();
    EXPECT_EQ(t.RecNo(), -1);
    t.Cancel();
}

TEST_F(TableTest, TheDetailKeepsItsRecordWhileTheMasterKeyStaysTheSame) {
    TKorundTable& master = CreateCatalogue("GK900034");
    TKorundTable& detail = CreateCatalogue("BE900034");
    master.SetIndexName("ID");
    master.Open();
    AppendEntry(master, "M1", "0", "01", "");
    AppendEntry(master, "M2", "0", "01", "");  // the same OZ as M1
    AppendEntry(master, "M3", "0", "02", "");
    detail.Open();
    for (auto [id, oz] : {std::pair{"D1", "01"}, {"D2", "01"}, {"D3", "02"}}) AppendEntry(detail, id, "0", oz, "");
    detail.Close();
    platform::db::TDataSource source;
    source.SetDataSet(&master);
    detail.SetIndexName("OZ");
    detail.SetMasterSource(&source);
    detail.SetMasterFields("OZ");
    master.First();
    detail.Open();
    detail.Next();
    EXPECT_EQ(detail.FieldByName("ID").AsString(), "D2");
    master.Next();  // M2: the range stays, and so does the detail's record
    EXPECT_EQ(detail.FieldByName("ID").AsString(), "D2");
    master.Next();  // M3: a new range from its first record
    EXPECT_EQ(detail.FieldByName("ID").AsString(), "D3");
    EXPECT_EQ(detail.RecordCount(), 1);
    detail.Close();
    detail.SetMasterSource(nullptr);
}

TEST_F(TableTest, QueryColumnsNamedTwiceOrInternalAndALocateOnAQuery) {
    TKorundTable& t = CreateCatalogue("GK900035");
    t.Open();
    AppendEntry(t, "A", "0", "01", "eins");
    AppendEntry(t, "B", "A", "02", "zwei");
    t.Close();
    TKorundQuery q;
    q.SetDatabaseName("TeSuDB");
    q.SetSQLText("select a.ID, b.ID, b.TEXTDAT from GK900035 a, GK900035 b where b.PID = a.ID");
    q.Open();
    ASSERT_EQ(q.FieldCount(), 3);
    EXPECT_EQ(q.Fields(0).FieldName(), "ID");
    EXPECT_EQ(q.Fields(1).FieldName(), "ID_1");
    EXPECT_EQ(q.Fields(1).AsString(), "B");
    q.Close();
    // The counter column an average keeps in its result has no field.
    q.SetSQLText("select PID, avg(AID) as A from GK900035 group by PID");
    q.Open();
    EXPECT_EQ(q.FieldDefs().Count(), 2);
    ASSERT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(q.Fields(1).FieldName(), "A");
    q.Close();
    q.SetSQLText("select * from GK900035");
    q.Open();
    EXPECT_TRUE(q.Locate("TEXTDAT", {TVariant(std::string("ZW*"))},
                         platform::db::loCaseInsensitive | platform::db::loPartialKey));
    EXPECT_EQ(q.FieldByName("ID").AsString(), "B");
    q.Close();
}

// The table with its lookup cursor in reach.
class TLookupProbe : public TKorundTable {
public:
    using TKorundTable::GetLookupCursor;
};

TEST_F(TableTest, TheLookupCursorTakesAnAscendingIndexOfTheSameCaseRule) {
    TLookupProbe t;
    t.SetDatabaseName("TeSuDB");
    t.SetTableName("GK900036");
    auto& f = t.FieldDefs();
    f.Add("ID", TFieldType::ftString, 12);
    f.Add("OZ", TFieldType::ftString, 15);
    f.Add("PID", TFieldType::ftString, 12);
    f.Add("TEXTDAT", TFieldType::ftString, 40);
    t.IndexDefs().Add("ID", "ID", platform::db::ixPrimary);
    t.IndexDefs().Add("OZD", "OZ", platform::db::ixDescending);
    t.IndexDefs().Add("PIDI", "PID", platform::db::ixCaseInsensitive);
    t.IndexDefs().Add("TX", "TEXTDAT;PID", 0);
    t.CreateTable();
    t.Open();
    const struct {
        const char* keyFields;
        bool caseInsensitive;
        const char* index;  // "" for none
    } cases[] = {
        {"OZ", false, ""},  // only a descending index
        {"PID", true, "PIDI"},
        {"PID", false, ""},  // the index ignores case, the search does not
        {"TEXTDAT", false, "TX"},  // an index that begins with the field
        {"TEXTDAT", true, ""},
        {"TEXTDAT;PID", false, "TX"},
        {"ID;OZ", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keyFields) + (c.caseInsensitive ? " ignoring case" : ""));
        TDataCursor* lookup = t.GetLookupCursor(c.keyFields, c.caseInsensitive);
        if (!*c.index) {
            EXPECT_EQ(lookup, nullptr);
            continue;
        }
        ASSERT_NE(lookup, nullptr);
        EXPECT_EQ(lookup->IndexDefinition().Name, c.index);
        EXPECT_EQ(t.GetLookupCursor(c.keyFields, c.caseInsensitive), lookup);  // asked again: the same
    }
    // Under a range (a master link) there is none.
    TKorundTable& master = CreateCatalogue("GK900037");
    master.Open();
    AppendEntry(master, "M", "0", "", "");
    platform::db::TDataSource source;
    source.SetDataSet(&master);
    t.SetIndexName("PIDI");
    t.SetMasterSource(&source);
    t.SetMasterFields("ID");
    EXPECT_EQ(t.GetLookupCursor("TEXTDAT", false), nullptr);
    t.Close();
    t.SetMasterSource(nullptr);
}

}  // namespace
}  // namespace componenttest
