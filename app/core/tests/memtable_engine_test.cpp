// The in-memory table loaded from the engine's datasets: a query over
// several tables joined by "union all", and a table component. The engine's
// datasets serve their values through their fields only.
#include <gtest/gtest.h>

#include "engine/sql/components/querycomponent.h"
#include "engine/sql/components/tablecomponent.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/memtable/memtable.h"

namespace {

using platform::db::TFieldType;
using platform::db::TVariant;
using platform::memtable::mtcpoData;
using platform::memtable::mtcpoStructure;
using platform::memtable::TMemTable;

// SetUp fills two source tables, GK900001 and GK900002, with three rows each; a test loads a
// memory table from them and passes it to ExpectRows. That helper derives the expected values from
// the ID alone, so the ID pattern written in SetUp and the checks in ExpectRows must change
// together.
class MemTableFromEngine : public ::testing::Test {
public:
    void SetUp() override {
        korund::DefaultSession().SetPrivateDir(path);
        db.SetDatabaseName("MemSource");
        db.SetDirectory(path);
        db.SetConnected(true);
        for (int t = 0; t < 2; ++t) {
            korund::TKorundTable table;
            table.SetDatabaseName("MemSource");
            table.SetTableName("GK90000" + std::to_string(t + 1));
            auto& f = table.FieldDefs();
            f.Add("ID", TFieldType::ftString, 12);
            f.Add("AID", TFieldType::ftAutoInc);
            f.Add("OZ", TFieldType::ftString, 15);
            f.Add("TEXTMEMO", TFieldType::ftMemo);
            f.Add("USB", TFieldType::ftBoolean);
            table.CreateTable();
            table.Open();
            for (int i = 1; i <= 3; ++i) {
                table.Append();
                // Gives twelve characters, the full width of the field: table 2, row 3 becomes
                // "90000" + "2" + "00000" + "3", so "900002000003". The last character is the row
                // number, on which ExpectRows relies.
                table.FieldByName("ID").SetAsString("90000" + std::to_string(t + 1) + "00000" + std::to_string(i));
                table.FieldByName("OZ").SetAsString("0" + std::to_string(t + 1) + std::to_string(i));
                table.FieldByName("TEXTMEMO").SetAsString("Langtext " + std::to_string(i));
                table.FieldByName("USB").SetAsBoolean(i == 2);
                table.Post();
            }
            table.Close();
        }
    }
    void TearDown() override {
        db.SetConnected(false);
        korund::DefaultSession().SetActive(false);
    }
    static void ExpectRows(TMemTable& m, const std::vector<std::string>& ids) {
        // With this index active, First and Next walk in ID order, so the expected lists hold
        // whatever order the rows were loaded in.
        m.AddIndex("ID", "ID", platform::db::ixPrimary);
        m.SetIndexName("ID");
        ASSERT_EQ(m.RecordCount(), static_cast<int>(ids.size()));
        m.First();
        for (const std::string& id : ids) {
            EXPECT_EQ(m.FieldByName("ID").AsString(), id);
            EXPECT_EQ(m.FieldByName("TEXTMEMO").AsString(), "Langtext " + id.substr(11));
            EXPECT_EQ(m.FieldByName("USB").AsBoolean(), id.back() == '2');
            // SetUp never writes AID; the engine counts it from 1 in each table. Rows of the
            // second table must therefore arrive with 1 to 3 again, even after the union, where
            // counting anew would give 4 to 6.
            EXPECT_EQ(m.FieldByName("AID").AsInteger(), std::stoi(id.substr(11)));
            m.Next();
        }
    }

    // Must stay declared before path, whose initializer calls dir.Path().
    korund::testutil::ScratchDir dir;
    std::string path = dir.Path() + "/";
    korund::TKorundDatabase db;
};

TEST_F(MemTableFromEngine, AUnionQueryLoadsEveryRowWithItsValues) {
    korund::TKorundQuery q;
    q.SetDatabaseName("MemSource");
    q.SetSQL({"select * from \"GK900001\"", "union all", "select * from \"GK900002\""});
    q.Open();
    TMemTable m;
    m.LoadFromDataSet(q, mtcpoStructure | mtcpoData);
    EXPECT_EQ(m.FieldCount(), 5);
    ExpectRows(m, {"900001000001", "900001000002", "900001000003", "900002000001", "900002000002", "900002000003"});
}

TEST_F(MemTableFromEngine, ATableComponentLoadsEveryRowAndTheSourceStaysWhereItWas) {
    korund::TKorundTable t;
    t.SetDatabaseName("MemSource");
    t.SetTableName("GK900002");
    t.Open();
    // Puts the cursor on the second row, so a load that began at the cursor would miss the first
    // one, and a load that did not return to it would fail the ID check below.
    t.Next();
    TMemTable m;
    m.LoadFromDataSet(t, mtcpoStructure | mtcpoData);
    EXPECT_EQ(t.FieldByName("ID").AsString(), "900002000002");
    EXPECT_FALSE(t.ControlsDisabled());
    ExpectRows(m, {"900002000001", "900002000002", "900002000003"});
}

}  // namespace
