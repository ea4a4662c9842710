// The join walk over join edges with filters built from the join conditions,
// and column values read from the FROM tables' current rows.
#include <algorithm>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/storage/fieldtypes.h"
#include "sqlfixture.h"
#include "sqltables.h"

namespace korund::sqltest {
namespace {

class JoinWalkTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        Create("A", {Field("id", ftInteger), Field("name", ftString, 8)}, {{1, "one"}, {2, "two"}, {3, "three"}});
        Create("B", {Field("aid", ftInteger), Field("v", ftString, 4)}, {{1, "x"}, {1, "y"}, {3, "z"}});
        Create("C", {Field("aid", ftInteger), Field("w", ftString, 4)}, {{1, "p"}, {1, "q"}});
    }
    void Create(const std::string& name, std::vector<TFieldDesc> fields,
                std::vector<std::pair<int32_t, std::string>> rows) {
        CreateTable(database, name, std::move(fields));
        TDataCursor c(database);
        c.SetTableName(name);
        c.Open();
        for (const auto& [n, text] : rows) {
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            c.InitRecord(rec.data());
            c.PutFieldInt(1, rec.data(), n);
            c.PutFieldString(2, rec.data(), text);
            c.AppendRecord(rec.data());
        }
        c.Close();
    }
    // Prepares the SELECT (join planning hangs its JOIN conditions on the
    // tables as join edges of the clause's kind) and binds the conditions.
    TDataQuery& Joined(const std::string& sql) {
        statement = std::make_unique<TQueryStatement>(database);
        statement->Prepare(sql);
        TDataQuery& q = *statement->MainQuery();
        q.CheckJoinConditions();
        return q;
    }
    // The combined rows: each table's second field, "-" for a table at end.
    static std::string Walk(TDataQuery& q) {
        std::string rows;
        TSourceTable& first = *q.FromList[0];
        for (bool more = first.FirstMatch(jkInner); more; more = first.NextMatch()) {
            std::string row;
            for (const auto& t : q.FromList) {
                row += row.empty() ? "" : ",";
                row += t->AtEnd ? "-" : t->Cursor->GetFieldString(2, t->RecordBuffer.data());
            }
            rows += (rows.empty() ? "" : " ") + row;
        }
        return rows;
    }
};

TEST_F(JoinWalkTest, InnerJoinSkipsUnmatchedRowsAndLeftOuterKeepsThem) {
    EXPECT_EQ(Walk(Joined("select * from A join B on A.id = B.aid")), "one,x one,y three,z");
    EXPECT_EQ(Walk(Joined("select * from A left join B on A.id = B.aid")), "one,x one,y two,- three,z");
    // The joined table's side of a comparison of two tables is its right
    // operand; join planning turns an edge written the other way round, and
    // a one-table comparison may stand either way.
    EXPECT_EQ(Walk(Joined("select * from A join B on B.aid = A.id and 'y' <> B.v")), "one,x three,z");
}

TEST_F(JoinWalkTest, TwoJoinsFromOneTableVaryTheLastFastest) {
    EXPECT_EQ(Walk(Joined("select * from A join B on A.id = B.aid join C on A.id = C.aid")),
              "one,x,p one,x,q one,y,p one,y,q");
    EXPECT_EQ(Walk(Joined("select * from A left join B on A.id = B.aid left join C on A.id = C.aid")),
              "one,x,p one,x,q one,y,p one,y,q two,-,- three,z,-");
}

TEST_F(JoinWalkTest, JoinsDropTheirFiltersWhenTheQueryGoes) {
    // A join filters its table; a join over equalities alone reads the
    // table's rows into memory (no filter of its own).
    TDataQuery& q = Joined("select * from A join B on A.id = B.aid and B.v <> 'q'");
    Walk(q);
    ASSERT_EQ(q.FromList[0]->Joins.size(), 1u);
    EXPECT_NE(q.FromList[0]->Joins[0]->Filter, nullptr);
    EXPECT_EQ(q.FromList[1]->KeyRows, nullptr);
    EXPECT_EQ(q.FromList[1]->Cursor->Filters().size(), 1u);
    q.FromList[0]->Joins[0]->DropFilter();
    EXPECT_TRUE(q.FromList[1]->Cursor->Filters().empty());
    EXPECT_EQ(Walk(q), "one,x one,y three,z");
    statement.reset();  // the joins go before their tables

    TDataQuery& k = Joined("select * from A join B on A.id = B.aid");
    EXPECT_EQ(Walk(k), "one,x one,y three,z");
    EXPECT_EQ(k.FromList[0]->Joins[0]->Filter, nullptr);
    EXPECT_NE(k.FromList[1]->KeyRows, nullptr);
    EXPECT_TRUE(k.FromList[1]->Cursor->Filters().empty());
    k.FromList[0]->Joins[0]->DropFilter();
    EXPECT_EQ(k.FromList[1]->KeyRows, nullptr);
    EXPECT_EQ(Walk(k), "one,x one,y three,z");
    statement.reset();
}

// A join whose filter an index serves reads the joined table's rows into
// memory at once when the rows before it are many, else once it has built
// the filter often enough; the rows stay those of the filter.
TEST_F(JoinWalkTest, AnIndexedJoinMovesToRowsInMemoryWithTheSameRows) {
    std::vector<std::pair<int32_t, std::string>> drivers, pairs, targets;
    for (int i = 1; i <= 300; ++i) drivers.push_back({i, "d" + std::to_string(i)});
    for (int i = 0; i < 60; ++i) pairs.push_back({i % 30 + 1, "p" + std::to_string(i)});
    for (int i = 0; i < 400; ++i) targets.push_back({i % 50, "e" + std::to_string(i)});
    Create("D", {Field("id", ftInteger), Field("name", ftString, 8)}, drivers);
    Create("P", {Field("id", ftInteger), Field("name", ftString, 8)}, pairs);
    Create("E", {Field("aid", ftInteger), Field("v", ftString, 8)}, targets);
    ASSERT_EQ(Run("create index EByAid on E (aid)"), "");
    auto count = [](const std::string& rows) { return rows.empty() ? 0 : 1 + std::count(rows.begin(), rows.end(), ' '); };
    const struct {
        const char* Sql;
        int Rows;
    } cases[] = {
        // D.id 1..49 meet 8 rows of E each; 0 has no driver, 50.. no target.
        {"select * from D join E on D.id = E.aid", 49 * 8},
        // 60 rows before E (too few to read E at once), 120 pairs, 8 rows of E each.
        {"select * from P a join P b on a.id = b.id join E on b.id = E.aid", 120 * 8},
    };
    for (const auto& c : cases) {
        TDataQuery& q = Joined(c.Sql);
        const std::string rows = Walk(q);
        EXPECT_EQ(count(rows), c.Rows) << c.Sql;
        EXPECT_NE(q.FromList.back()->KeyRows, nullptr) << c.Sql;
        statement.reset();
        ASSERT_EQ(Run("drop index E.EByAid"), "");
        TDataQuery& plain = Joined(c.Sql);
        EXPECT_EQ(Walk(plain), rows) << c.Sql;
        statement.reset();
        ASSERT_EQ(Run("create index EByAid on E (aid)"), "");
    }
}

TEST_F(JoinWalkTest, ColumnsReadTheCurrentRow) {
    statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("select * from A where name = 'two' and id + 1 = 3");
    TDataQuery& q = *statement->MainQuery();
    q.CheckWhereClause();
    q.AllocateSourceBuffers();
    TSourceTable& a = *q.FromList[0];
    std::string passed;
    for (a.First(); !a.AtEnd; a.Next()) {
        TExpTokenPtr r = EvaluateExpression(*q.Where, nullptr, &q, q.SortId, q.LocaleId, &ReadSourceColumnValue);
        if (!r->IsNull && r->Get<uint16_t>()) passed += a.Cursor->GetFieldString(2, a.RecordBuffer.data());
    }
    EXPECT_EQ(passed, "two");
}

}  // namespace
}  // namespace korund::sqltest
