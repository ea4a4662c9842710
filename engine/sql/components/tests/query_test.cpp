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

}  // namespace
}  // namespace componenttest
