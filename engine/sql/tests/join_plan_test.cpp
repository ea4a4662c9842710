// Join planning (the join tree, the WHERE split, the residual conditions), the
// table filters of an execution, the join reorder and the rows the walk gives
// on small real tables.
#include <algorithm>

#include "engine/cursor/datacursor.h"
#include "engine/storage/fieldtypes.h"
#include "sqlfixture.h"
#include "sqltables.h"

namespace korund::sqltest {
namespace {

struct TRow {
    int32_t K, X, Y;
    std::string Name;
};

class JoinPlanTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        Create("A", {{1, 10, 0, "a1"}, {2, 20, 0, "a2"}, {3, 30, 0, "a3"}, {4, 40, 0, "a4"}});
        Create("B", {{1, 0, 100, "b1"}, {1, 0, 200, "b2"}, {3, 0, 300, "b3"}, {5, 0, 500, "b5"}});
        Create("C", {{1, 10, 100, "c1"}, {2, 20, 200, "c2"}, {3, 30, 300, "c3"}});
    }
    void Create(const std::string& name, const std::vector<TRow>& rows) {
        CreateTable(database, name,
                    {Field("k", ftInteger), Field("x", ftInteger), Field("y", ftInteger), Field("name", ftString, 8)});
        TDataCursor c(database);
        c.SetTableName(name);
        c.Open();
        for (const TRow& r : rows) {
            std::vector<uint8_t> rec = c.NewRecordBuffer();
            c.InitRecord(rec.data());
            c.PutFieldInt(1, rec.data(), r.K);
            c.PutFieldInt(2, rec.data(), r.X);
            c.PutFieldInt(3, rec.data(), r.Y);
            c.PutFieldString(4, rec.data(), r.Name);
            c.AppendRecord(rec.data());
        }
        c.Close();
    }
    // Runs a DDL statement.
    void Run(const std::string& sql) {
        statement = std::make_unique<TQueryStatement>(database);
        statement->Prepare(sql);
        TDataCursor* result = nullptr;
        statement->Execute(result, 0, {}, {}, false);
    }
    void CreateIndexes() {
        for (const char* table : {"A", "B", "C"})
            for (const char* column : {"k", "x", "y"})
                Run(std::string("create index By") + column + " on " + table + " (" + column + ")");
    }

    // Parses the statement, opens its tables and plans its joins as the
    // preparation of a walked query does.
    TDataQuery& Planned(const std::string& sql) {
        InstallSqlCheckHooks();
        statement = std::make_unique<TQueryStatement>(database);
        statement->ParseText(sql);
        TDataQuery& q = *statement->MainQuery();
        q.LiveResultWanted = q.Kind != skSelect;
        q.OpenSourceTables();
        q.AllocateSourceBuffers();
        q.ChainSourceTables();
        q.AddJoinClauses();
        q.ResolveRightOuterJoins();
        if (q.Where) q.SplitWhereClause();
        q.SortSourceTables();
        q.RemoveRedundantJoins();
        EXPECT_EQ(JoinsIntoMismatch(q), "") << sql;
        return q;
    }
    // The tables whose list of joins into them is not the joins of every
    // table that name them ("" when all agree).
    static std::string JoinsIntoMismatch(const TDataQuery& q) {
        std::string out;
        for (const auto& table : q.FromList) {
            std::vector<const TJoin*> expected, listed(table->JoinsInto.begin(), table->JoinsInto.end());
            for (const auto& t : q.FromList)
                for (const auto& j : t->Joins)
                    if (j->JoinedTable == table.get()) expected.push_back(j.get());
            std::sort(expected.begin(), expected.end());
            std::sort(listed.begin(), listed.end());
            if (expected != listed) out += table->CorrelationName + " ";
        }
        return out;
    }
    // The error text of planning ("" when it plans).
    std::string PlanError(const std::string& sql) {
        try {
            Planned(sql);
        } catch (const EKorundEngineError& e) {
            return e.ErrorCode == KORUND_SQLPARSE ? e.ErrorExtraText : "code " + std::to_string(e.ErrorCode);
        }
        return {};
    }
    // The lines of the plan: tables in walk order with their joins, what is
    // left of WHERE, the residual condition.
    std::string Plan(const std::string& sql) {
        std::string dump;
        try {
            dump = DumpQuery(Planned(sql));
        } catch (const EKorundEngineError& e) {
            return "error: " + e.ErrorExtraText;
        }
        std::string out;
        size_t at = 0;
        while (at < dump.size()) {
            const size_t end = dump.find('\n', at);
            const std::string line = dump.substr(at, end - at);
            at = end + 1;
            for (const char* head : {"  table", "    join", "  where", "  residual"})
                if (line.rfind(head, 0) == 0) {
                    const size_t cut = line.find(" name=");
                    const size_t quote = cut == std::string::npos ? cut : line.find(" correlation=");
                    out += (cut == std::string::npos ? line : line.substr(0, cut) + line.substr(quote)) + "\n";
                }
        }
        return out;
    }

    // Executes the walk as every execution does and gives the joined rows
    // that qualify: each table's name in FROM order, "-" for a table at end.
    static std::string Walk(TDataQuery& q) {
        q.CheckWhereClause();
        q.CheckResidualCondition();
        q.CheckJoinConditions();
        q.DropSourceFilters();
        q.ApplyWhereFilters(1);
        if (q.CanReorderJoins()) q.ReorderJoins();
        EXPECT_EQ(JoinsIntoMismatch(q), "");
        q.ApplyWhereFilters(2);
        std::vector<TSourceTable*> tables;
        for (const auto& t : q.FromList) tables.push_back(t.get());
        std::sort(tables.begin(), tables.end(), CompareSourceNumbers);
        std::vector<std::string> rows;
        for (bool more = q.FirstSourceRow(); more; more = q.NextSourceRow()) {
            if (!q.EvaluateResidualCondition() || !q.EvaluateResidualTableCondition()) continue;
            std::string row;
            for (TSourceTable* t : tables) {
                row += row.empty() ? "" : ",";
                row += t->AtEnd ? "-" : t->Cursor->GetFieldString(4, t->RecordBuffer.data());
            }
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        std::string out;
        for (const auto& r : rows) out += (out.empty() ? "" : " ") + r;
        return out;
    }
    std::string Rows(const std::string& sql) { return Walk(Planned(sql)); }
};

struct TWalkCase {
    const char* Sql;
    const char* Rows;
};

const TWalkCase WalkCases[] = {
    {"select * from B, C where B.k = 5 and C.k < 3", "b5,c1 b5,c2"},
    {"select * from A join B on A.k = B.k", "a1,b1 a1,b2 a3,b3"},
    {"select * from A, B where A.k = B.k", "a1,b1 a1,b2 a3,b3"},
    {"select * from A, B where B.k = A.k and A.x > 10", "a3,b3"},
    {"select * from A left join B on A.k = B.k", "a1,b1 a1,b2 a2,- a3,b3 a4,-"},
    {"select * from A left outer join B on A.k = B.k where B.y = 100", "a1,b1"},
    {"select * from A left join B on A.k = B.k where B.y > 150", "a1,b2 a3,b3"},
    // A table at end reads as nulls, not as the row it read last.
    {"select * from A left join B on A.k = B.k where B.y = 200", "a1,b2"},
    {"select * from A left join B on A.k = B.k where B.name is null", "a2,- a4,-"},
    {"select * from A left join B on A.k = B.k left join C on B.k = C.k", "a1,b1,c1 a1,b2,c1 a2,-,- a3,b3,c3 a4,-,-"},
    // The inner join before a RIGHT OUTER JOIN belongs to its outer side; a
    // comma-joined table does not.
    {"select * from A join B on A.k = B.k right join C on B.k = C.k", "-,-,c2 a1,b1,c1 a1,b2,c1 a3,b3,c3"},
    {"select * from C, A right join B on A.k = B.k where C.k = 1", "c1,-,b5 c1,a1,b1 c1,a1,b2 c1,a3,b3"},
    {"select * from A right join B on A.k = B.k", "-,b5 a1,b1 a1,b2 a3,b3"},
    {"select * from A right outer join B on A.k = B.k where A.x = 10", "a1,b1 a1,b2"},
    {"select * from A, B, C where A.x = C.x and B.y = C.y", "a1,b1,c1 a2,b2,c2 a3,b3,c3"},
    {"select * from A join C on A.k = C.k join B on C.k = B.k", "a1,c1,b1 a1,c1,b2 a3,c3,b3"},
    {"select * from A, B where A.k = B.k or A.x = 40", "a1,b1 a1,b2 a3,b3 a4,b1 a4,b2 a4,b3 a4,b5"},
    {"select * from A, B where not (A.k = B.k) and B.k = 1 and A.k < 3", "a2,b1 a2,b2"},
    {"select * from C where not (C.x = 10 or C.y = 300)", "c2"},
    {"select * from C where C.x = 10 or C.y = 300", "c1 c3"},
    {"select * from A, C where A.k + C.k = 4 and C.x < 30", "a2,c2 a3,c1"},
    {"select * from A, C where A.k = C.k and A.x <> C.x", ""},
    {"select * from A, C where A.k = C.k and A.x = C.x and C.y >= 200", "a2,c2 a3,c3"},
    {"select * from A where A.name like 'a%' and A.k between 2 and 3", "a2 a3"},
    {"select * from A x, A y where x.k + 1 = y.k", "a1,a2 a2,a3 a3,a4"},
    // A condition part that mixes the joined table's columns with the
    // other tables' reads the latter from their current rows.
    {"select * from A join B on A.k <= B.k and B.k in (A.k, 5)", "a1,b1 a1,b2 a1,b5 a2,b5 a3,b3 a3,b5 a4,b5"},
    {"select * from A join B on A.k <= B.k and B.k + A.k = 6", "a1,b5 a3,b3"},
    // The row of nulls of an outer join goes on through an inner join below
    // it; real rows that the inner join drops leave no row of nulls.
    {"select * from A left join B on A.k = B.k join C on B.k = C.k", "a1,b1,c1 a1,b2,c1 a3,b3,c3"},
    {"select * from A left join B on A.k = B.k join C on B.y = C.y and C.k = 1", "a1,b1,c1"},
    {"select * from A left join B on A.k = B.k left join C on B.y = C.y and C.k = 1",
     "a1,b1,c1 a1,b2,- a2,-,- a3,b3,- a4,-,-"},
    {"select * from A right join B on A.k = B.k and B.name is null", "-,b1 -,b2 -,b3 -,b5"},
    {"select * from A join B on A.k = B.k join C on A.k = C.k where B.y = C.y", "a1,b1,c1 a3,b3,c3"},
    {"select * from A join B on A.k = B.k join C on A.k = C.k and B.y = C.y", "a1,b1,c1 a3,b3,c3"},
};

TEST_F(JoinPlanTest, WalksGiveTheJoinedRowsWithAndWithoutIndexes) {
    for (const auto& c : WalkCases) EXPECT_EQ(Rows(c.Sql), c.Rows) << c.Sql;
    CreateIndexes();
    for (const auto& c : WalkCases) EXPECT_EQ(Rows(c.Sql), c.Rows) << "with indexes: " << c.Sql;
}

struct TPlanCase {
    const char* Sql;
    const char* Plan;
};

TEST_F(JoinPlanTest, PlansJoinTreesAndResidualConditions) {
    Create("D", {{1, 10, 100, "d1"}});
    const TPlanCase cases[] = {
        // Neighbouring FROM tables without a condition: the cross product.
        {"select * from A, B",
         "  table 1 correlation=\"A\"\n"
         "    join CROSS table 2\n"
         "  table 2 correlation=\"B\"\n"},
        // C is joined from A, B hangs below C: the walk runs A, C, B.
        {"select * from A, B, C where A.x = C.x and B.y = C.y",
         "  table 1 correlation=\"A\"\n"
         "    join INNER table 3 on=(= [A.x] [C.x])\n"
         "  table 3 correlation=\"C\"\n"
         "    join INNER table 2 on=(= [C.y] [B.y])\n"
         "  table 2 correlation=\"B\"\n"},
        // The joined table's column is put on the right; a second comparison
        // of the same two tables extends the join.
        {"select * from A, B where B.k = A.k and B.x < A.x",
         "  table 1 correlation=\"A\"\n"
         "    join INNER table 2 on=(AND (= [A.k] [B.k]) (> [A.x] [B.x]))\n"
         "  table 2 correlation=\"B\"\n"},
        // The later of two partner tables takes the JOIN clause.
        {"select * from A join B on A.k = B.k join C on A.k = C.k and B.y = C.y",
         "  table 1 correlation=\"A\"\n"
         "    join INNER table 2 on=(= [A.k] [B.k])\n"
         "  table 2 correlation=\"B\"\n"
         "    join INNER table 3 on=(AND (= [A.k] [C.k]) (= [B.y] [C.y]))\n"
         "  table 3 correlation=\"C\"\n"},
        {"select * from A join B on B.k = A.k",
         "  table 1 correlation=\"A\"\n"
         "    join INNER table 2 on=(= [A.k] [B.k])\n"
         "  table 2 correlation=\"B\"\n"},
        // The condition on the outer table stays for the execution.
        {"select * from A left outer join B on A.k = B.k where B.y = 100",
         "  table 1 correlation=\"A\"\n"
         "    join LEFT table 2 on=(= [A.k] [B.k])\n"
         "  table 2 correlation=\"B\"\n"
         "  where expr=(= [B.y] 100)\n"},
        // A comparison with an outer-joined table is tested per row.
        {"select * from A left join B on A.k = B.k where A.x = B.y",
         "  table 1 correlation=\"A\"\n"
         "    join LEFT table 2 on=(= [A.k] [B.k])\n"
         "  table 2 correlation=\"B\"\n"
         "  residual expr=(= [A.x] [B.y])\n"},
        // The right table drives and outer-joins the left one.
        {"select * from A right join B on A.k = B.k",
         "  table 2 correlation=\"B\"\n"
         "    join LEFT table 1 on=(= [B.k] [A.k])\n"
         "  table 1 correlation=\"A\"\n"},
        {"select * from C, A right join B on A.k = B.k",
         "  table 3 correlation=\"B\"\n"
         "    join LEFT table 2 on=(= [B.k] [A.k])\n"
         "  table 2 correlation=\"A\"\n"
         "    join CROSS table 1\n"
         "  table 1 correlation=\"C\"\n"},
        // Conditions on several tables that cannot join.
        {"select * from A, B, C where C.x = 1 and A.k = B.k or C.y = 2",
         "  table 1 correlation=\"A\"\n"
         "    join CROSS table 2\n"
         "  table 2 correlation=\"B\"\n"
         "    join CROSS table 3\n"
         "  table 3 correlation=\"C\"\n"
         "  residual expr=(OR (AND (= [C.x] 1) (= [A.k] [B.k])) (= [C.y] 2))\n"},
        {"select * from A, B where A.x = 1 and not (A.k = B.k) and A.k + B.k > 3",
         "  table 1 correlation=\"A\"\n"
         "    join CROSS table 2\n"
         "  table 2 correlation=\"B\"\n"
         "  where expr=(= [A.x] 1)\n"
         "  residual expr=(AND (NOT (= [A.k] [B.k])) (> (+ [A.k] [B.k]) 3))\n"},
        {"select * from A, B where 3 < A.k + B.k",
         "  table 1 correlation=\"A\"\n"
         "    join CROSS table 2\n"
         "  table 2 correlation=\"B\"\n"
         "  residual expr=(> (+ [A.k] [B.k]) 3)\n"},
        // Hanging B below D would close the cycle B, C, D: the comparison is
        // tested per row instead.
        {"select * from A, B, C, D where C.x = D.x and B.y = D.y",
         "  table 1 correlation=\"A\"\n"
         "    join CROSS table 2\n"
         "  table 2 correlation=\"B\"\n"
         "    join CROSS table 3\n"
         "  table 3 correlation=\"C\"\n"
         "    join INNER table 4 on=(= [C.x] [D.x])\n"
         "  table 4 correlation=\"D\"\n"
         "  residual expr=(= [B.y] [D.y])\n"},
        // A second join condition for C would make two joins to it.
        {"select * from A join B on A.k = B.k join C on A.k = C.k where B.x = C.x",
         "  table 1 correlation=\"A\"\n"
         "    join INNER table 2 on=(= [A.k] [B.k])\n"
         "    join INNER table 3 on=(= [A.k] [C.k])\n"
         "  table 2 correlation=\"B\"\n"
         "  table 3 correlation=\"C\"\n"
         "  residual expr=(= [B.x] [C.x])\n"},
        // UPDATE and DELETE keep their first table first.
        {"update A set x = 1 from A, B, C where B.y = C.y and A.x = C.x",
         "  table 1 correlation=\"A\"\n"
         "    join CROSS table 2\n"
         "  table 2 correlation=\"B\"\n"
         "    join INNER table 3 on=(= [B.y] [C.y])\n"
         "  table 3 correlation=\"C\"\n"
         "  residual expr=(= [A.x] [C.x])\n"},
        {"delete from A, B where B.k = A.k",
         "  table 1 correlation=\"A\"\n"
         "    join INNER table 2 on=(= [A.k] [B.k])\n"
         "  table 2 correlation=\"B\"\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Plan(c.Sql), c.Plan) << c.Sql;
}

// A long chain of correlation names, each joined to the one before, plans
// as a chain of inner joins in FROM order and walks its rows; so does the
// chain written from its end.
TEST_F(JoinPlanTest, ALongChainOfJoinsPlansAsAChain) {
    constexpr int kTables = 300;
    for (bool reversed : {false, true}) {
        std::string from, where, plan;
        for (int i = 1; i <= kTables; ++i) {
            const std::string t = "T" + std::to_string(i);
            from += (i > 1 ? ", A " : "A ") + t;
            if (i > 1) {
                const std::string before = "T" + std::to_string(i - 1);
                const std::string part = reversed ? t + ".k = " + before + ".k" : before + ".k = " + t + ".k";
                where = reversed ? part + (where.empty() ? "" : " and " + where)
                                 : where + (where.empty() ? "" : " and ") + part;
            }
            plan += "  table " + std::to_string(i) + " correlation=\"" + t + "\"\n";
            if (i < kTables)
                plan += "    join INNER table " + std::to_string(i + 1) + " on=(= [" + t + ".k] [T" +
                        std::to_string(i + 1) + ".k])\n";
        }
        const std::string sql = "select * from " + from + " where " + where;
        EXPECT_EQ(Plan(sql), plan) << "reversed " << reversed;
        auto row = [&](const std::string& name) {
            std::string r = name;
            for (int i = 1; i < kTables; ++i) r += "," + name;
            return r;
        };
        EXPECT_EQ(Rows(sql + " and T1.k < 3"), row("a1") + " " + row("a2")) << "reversed " << reversed;
    }
}

TEST_F(JoinPlanTest, PlanningErrors) {
    const TPlanCase cases[] = {
        {"select * from A join B on 1 = 1", "Internal join error - JOIN clause expression for table \"B\" is invalid"},
        {"select * from A join B on A.x = 1", "Internal join error - JOIN clause expression for table \"B\" is invalid"},
        {"select * from A join B on B.k = C.k join C on C.k = A.k",
         "Internal join error - table correlation name \"C\" in JOIN clause expression is invalid"},
        {"delete from A right join B on A.k = B.k",
         "Internal join error - table correlation name \"B\" cannot be the target of a RIGHT OUTER JOIN"},
        {"update A set x = 1 from A right outer join B on A.k = B.k",
         "Internal join error - table correlation name \"B\" cannot be the target of a RIGHT OUTER JOIN"},
        {"select * from A, B, C where A.k + B.k = C.k",
         "The join condition cannot contain multiple table correlation names in either the left or right operand in "
         "WHERE or JOIN clause"},
        {"select * from A, B where A.k = Z.k",
         "Internal join error attempting to validate table correlation names involved in join"},
        {"select * from A right join B on A.k = B.k", ""},
        // The turned-round condition would read A before A has its row.
        {"select * from A join B on A.k = B.k right join C on B.k = C.k and A.x = C.x",
         "Internal join error - JOIN clause expression for table \"C\" is invalid"},
    };
    for (const auto& c : cases) EXPECT_EQ(PlanError(c.Sql), c.Plan) << c.Sql;
    // A table condition naming a table the FROM list does not have (the type
    // check at the start of an execution reports unknown columns first).
    TDataQuery& q = Planned("select * from A where Z.k = 1");
    q.DropSourceFilters();
    try {
        q.ApplyWhereFilters(2);
        ADD_FAILURE() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorExtraText,
                  "Table correlation name 'Z' referenced in WHERE clause is not defined in the FROM clause");
    }
}

// Where each WHERE part of an execution went: the filters of every table
// (in walk order; a join's own filter not counted, a join may read its rows
// from memory instead) and the residual table condition.
std::string Filters(TDataQuery& q) {
    std::string out;
    auto joinFilters = [&q](const TSourceTable* table) {
        size_t n = 0;
        for (const auto& t : q.FromList)
            for (const auto& j : t->Joins) n += j->JoinedTable == table && j->Filter;
        return n;
    };
    for (const auto& t : q.FromList)
        out += t->CorrelationName + ":" + std::to_string(t->Cursor->Filters().size() - joinFilters(t.get())) + " ";
    return out + (q.HasResidualTableCondition ? "per row" : "no per row");
}

TEST_F(JoinPlanTest, TableConditionsBecomeFiltersOrAreTestedPerRow) {
    struct TCase {
        const char* Sql;
        bool Indexes;
        const char* Filters;
    } cases[] = {
        // Without joins: an index serves it or it is tested per row.
        {"select * from C where C.x = 10", false, "C:0 per row"},
        {"select * from C where C.x = 10", true, "C:1 no per row"},
        {"select * from C where not (C.x = 10 or C.y = 300)", false, "C:0 per row"},
        {"select * from C where not (C.x = 10 or C.y = 300)", true, "C:1 no per row"},
        // The driving table takes a condition no index serves as a filter, an
        // inner join target tests it per row.
        {"select * from A, B where A.k = B.k and A.x + 1 = 11 and B.y + 1 = 101", false, "A:1 B:0 per row"},
        // On the target of a left outer join every condition is per row.
        {"select * from A left join B on A.k = B.k where B.y = 100", true, "A:0 B:0 per row"},
        {"select * from A left join B on A.k = B.k where B.y = 100", false, "A:0 B:0 per row"},
        // A cross-join target filters its table.
        {"select * from A, B where B.y + 1 = 101", false, "A:0 B:1 no per row"},
    };
    for (const auto& c : cases) {
        if (c.Indexes) CreateIndexes();
        TDataQuery& q = Planned(c.Sql);
        Walk(q);
        EXPECT_EQ(Filters(q), c.Filters) << c.Sql << (c.Indexes ? " with indexes" : "");
        if (c.Indexes)
            for (const char* table : {"A", "B", "C"})
                for (const char* column : {"k", "x", "y"})
                    Run(std::string("drop index ") + table + ".By" + column);
    }
    // A live result narrows its table by every condition.
    TDataQuery& q = Planned("select * from C where not (C.x = 10 or C.y = 300)");
    q.ResultLive = true;
    EXPECT_EQ(Walk(q), "c2");
    EXPECT_EQ(Filters(q), "C:1 no per row");
    // A second execution starts from no filters.
    EXPECT_EQ(Walk(q), "c2");
    EXPECT_EQ(Filters(q), "C:1 no per row");
}

TEST_F(JoinPlanTest, TheSmallerInnerJoinTargetDrivesTheWalk) {
    struct TCase {
        const char* Sql;
        bool Indexes;
        const char* Order;  // the FROM list in walk order after the reorder
    } cases[] = {
        {"select * from A join C on A.k = C.k", false, "C A"},
        {"select * from A join C on A.k = C.k nojoinoptimize", false, "A C"},
        // Equal record counts keep the driving table.
        {"select * from A join B on A.k = B.k", false, "A B"},
        // UPDATE and DELETE keep their first table.
        {"delete from A, C where A.k = C.k", false, "A C"},
        // A left outer join target is no candidate.
        {"select * from A left join C on A.k = C.k", false, "A C"},
        // A group of inner joins below a cross join changes its head.
        {"select * from A, B join C on B.k = C.k", false, "A C B"},
        {"delete from A, B, C where B.k = C.k", false, "A C B"},
        // The record counts reflect the conditions an index serves (the
        // indexes stay from here on).
        {"select * from A join B on A.k = B.k where B.k = 5", false, "A B"},
        {"select * from A join B on A.k = B.k where B.k = 5", true, "B A"},
    };
    for (const auto& c : cases) {
        if (c.Indexes) CreateIndexes();
        TDataQuery& q = Planned(c.Sql);
        const std::string before = Walk(q);
        std::string order;
        for (const auto& t : q.FromList) order += (order.empty() ? "" : " ") + t->CorrelationName;
        EXPECT_EQ(order, c.Order) << c.Sql;
        // The rows do not depend on the order, and the reordered plan runs again.
        EXPECT_EQ(Walk(q), before) << c.Sql;
        const std::string sql = c.Sql;
        if (sql.starts_with("select") && sql.find("nojoinoptimize") == std::string::npos) {
            EXPECT_EQ(Walk(Planned(sql + " nojoinoptimize")), before) << c.Sql;
        }
    }
}

TEST_F(JoinPlanTest, RowsAfterADeleteContinueWithTheNextRow) {
    TDataQuery& q = Planned("delete from A, B where A.k = B.k");
    Walk(q);
    q.DropSourceFilters();
    std::string rows;
    TSourceTable& a = *q.FromList[0];
    for (bool more = q.FirstSourceRow(); more;) {
        rows += a.Cursor->GetFieldString(4, a.RecordBuffer.data()) + " ";
        a.Cursor->DeleteRecord(a.RecordBuffer.data());
        more = q.NextSourceRowAfterDelete();
    }
    EXPECT_EQ(rows, "a1 a3 ");
    EXPECT_EQ(Rows("select * from A"), "a2 a4");
}

}  // namespace
}  // namespace korund::sqltest
