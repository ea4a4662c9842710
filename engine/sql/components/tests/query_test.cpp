// The query component: parameter markers, statements run by ExecSQL, and an
// Open on a statement without result that fails before it runs.
#include "componentfixture.h"

#include "engine/sql/components/querycomponent.h"

namespace componenttest {
namespace {

class QueryTest : public ComponentTest {
public:
    TKorundQuery& Query() {
        queries.push_back(std::make_unique<TKorundQuery>());
        queries.back()->SetDatabaseName("TeSuDB");
        return *queries.back();
    }
    void TearDown() override {
        queries.clear();
        ComponentTest::TearDown();
    }
    std::vector<std::unique_ptr<TKorundQuery>> queries;
};

TEST(Params, MarkersOutsideQuotesBecomeParameters) {
    platform::db::TParams params;
    EXPECT_EQ(params.ParseSQL("select * from \"GK:X\" where ID = :ID and T = ':no' and P = :pid::x", true),
              "select * from \"GK:X\" where ID = ? and T = ':no' and P = ?:x");
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params[0].Name(), "ID");
    EXPECT_EQ(params[1].Name(), "pid");
}

TEST_F(QueryTest, ExecSQLRunsAStatementWithoutResultAndLeavesTheQueryUnprepared) {
    TKorundQuery& q = Query();
    q.SetSQLText("start transaction");
    q.ExecSQL();
    EXPECT_TRUE(db->InTransaction());
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(q.Prepared());
    q.SetSQL({"commit"});
    q.ExecSQL();
    EXPECT_FALSE(db->InTransaction());
}

TEST_F(QueryTest, OpenOnAStatementWithoutResultFailsBeforeItRuns) {
    TKorundQuery& q = Query();
    q.SetSQLText("start transaction");
    EXPECT_EQ(MessageOf([&] { q.Open(); }), "Error creating table handle.");
    EXPECT_FALSE(db->InTransaction());  // it did not run
    EXPECT_EQ(q.Database(), nullptr);
    q.ClearSQL();
    EXPECT_EQ(MessageOf([&] { q.ExecSQL(); }), "No SQL statement available");
    q.SetSQLText("selec * from nothing");
    EXPECT_EQ(EngineCodeOf([&] { q.ExecSQL(); }), KORUND_SQLPARSE);
    EXPECT_FALSE(q.Prepared());
}

TEST_F(QueryTest, ExecSQLCreatesATableIfItDoesNotExistAndLeavesAnExistingOne) {
    // The form the data pool sends for a table it expects: one line per column.
    const std::vector<std::string> lines = {"create table if not exists \"GK900100\"", "(",
                                            "ID char(12),", "PID char(12),", "OZ char(15),", "T memo", ")"};
    TKorundQuery& q = Query();
    q.SetSQL(lines);
    q.ExecSQL();
    TKorundTable& gk = Table("GK900100");
    gk.Open();
    ASSERT_EQ(gk.FieldCount(), 4);
    EXPECT_EQ(gk.FieldByName("OZ").Size(), 15);
    gk.Append();
    gk.FieldByName("ID").SetAsString("900100000001");
    gk.Post();
    gk.Close();
    q.ExecSQL();  // the table is there: nothing changes
    gk.Open();
    EXPECT_EQ(gk.RecordCount(), 1);
    gk.Close();
    q.SetSQL({"create table \"GK900100\" (ID char(12))"});
    EXPECT_NE(EngineCodeOf([&] { q.ExecSQL(); }), 0);  // without IF NOT EXISTS it is an error
}

}  // namespace
}  // namespace componenttest
