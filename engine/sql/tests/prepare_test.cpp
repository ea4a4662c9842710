// Preparation: FROM tables opened, names bound to tables and fields, the
// select list expanded, typed and named, ORDER BY, GROUP BY, DISTINCT and
// HAVING bound to result columns, conditions checked.
#include "engine/cursor/datacursor.h"
#include "engine/cursor/expcheck.h"
#include "engine/storage/fieldtypes.h"
#include "sqlfixture.h"
#include "sqltables.h"

namespace korund::sqltest {
namespace {

// Fixture for the preparation tests. SetUp creates four tables, and Prepared, StepError and
// ResultNames turn SQL text into a string that a test compares with the expected dump, error or
// names. They share the member `statement`: each call to Prepared, directly or through the other
// two, puts a new statement there, and the tests then read its queries through MainQuery() or
// Queries(). A reference into a query is therefore good only until the next helper call.
class PrepareTest : public SqlTest {
protected:
    void SetUp() override {
        // The base set-up comes before the Create calls, because they work on the database member,
        // which this class does not declare itself.
        SqlTest::SetUp();
        // The data module's table shape, and two small tables sharing a column.
        Create("GKCUSTOM", {Field("ID", ftString, 12), Field("PID", ftString, 12), Field("OZ", ftString, 16),
                            Field("TT", ftString, 1), Field("Memo", ftBlob, 0, fstMemo)});
        Create("RGCUSTOM", {Field("ID", ftString, 12), Field("PID", ftString, 12), Field("TEXT", ftString, 40)});
        // The order of the fields matters: dumps and checks count field numbers from 1, so in T1 a
        // is 1, b is 2 and Active is 3. The column a is in T1 and T2 on purpose, for the tests of
        // binding and of numbered names; b and c each belong to one of the two. A string appears
        // in the dumps with its size plus one, so b of size 10 reads as type=1(11).
        Create("T1", {Field("a", ftInteger), Field("b", ftString, 10), Field("Active", ftBoolean)});
        Create("T2", {Field("a", ftInteger), Field("c", ftFloat)});
    }
    void Create(const std::string& name, std::vector<TFieldDesc> fields) {
        CreateTable(database, name, std::move(fields));
    }
    // Parses and prepares every query (the last first); the dump or "error: ".
    std::string Prepared(const std::string& sql) {
        // A new statement for each text, so that nothing of an earlier preparation carries over.
        // The assignment destroys the previous statement together with its queries, tables and
        // cursors.
        statement = std::make_unique<TQueryStatement>(database);
        try {
            statement->Prepare(sql);
        } catch (const EKorundEngineError& e) {
            // A KORUND_SQLPARSE error is reported by its message text, any other engine error by
            // its number. A FROM table that does not exist is of the second kind: "select a from
            // T9" gives "error: code 11010".
            return "error: " + (e.ErrorCode == KORUND_SQLPARSE ? e.ErrorExtraText : "code " + std::to_string(e.ErrorCode));
        }
        return DumpStatement(*statement);
    }
    // The error of a further step on the prepared main query ("" when none);
    // a materialised SELECT's preparation runs the step itself, so its error
    // may come from preparing.
    template <class Step>
    std::string StepError(const std::string& sql, Step step) {
        // Prepares first, since the step needs the bound main query. `statement` stays in place
        // afterwards, so a test can inspect what the step left behind.
        const std::string dump = Prepared(sql);
        // rfind with position 0 tests for the prefix. The 7 characters of "error: " are cut off,
        // so that an error met while preparing looks the same to the caller as one raised by the
        // step.
        if (dump.rfind("error: ", 0) == 0) return dump.substr(7);
        try {
            step(*statement->MainQuery());
        } catch (const EKorundEngineError& e) {
            return e.ErrorExtraText;
        }
        return {};
    }
    // The result names of the prepared main query, joined by "|".
    std::string ResultNames(const std::string& sql) {
        // An error comes back unchanged with its "error: " prefix, so a failed preparation shows
        // up in the comparison with the expected names.
        const std::string dump = Prepared(sql);
        if (dump.rfind("error: ", 0) == 0) return dump;
        std::string names;
        for (const auto& f : statement->MainQuery()->SelectList) names += (names.empty() ? "" : "|") + f->ResultName;
        return names;
    }
};

TEST_F(PrepareTest, TheDataModuleDeleteBindsItsAliasEqualToAColumnName) {
    // The correlation name RGW and the sub-select's GK, and a column named
    // like a table; the "…%" text in double quotes stays a constant.
    const std::string sql =
        "delete from \"RGCUSTOM\" RGW where RGW.PID in (select GK.ID from \"GKCUSTOM\" GK where GK.OZ like \"01%\")";
    // The queries are numbered in the order of Queries(): the DELETE is 1 and its sub-select 2. In
    // the parent's condition the sub-select appears just as (SELECT); its own columns, table and
    // condition follow under number 2.
    EXPECT_EQ(Prepared(sql),
              "1 DELETE where live\n"
              "  table 1 name=\"RGCUSTOM\" correlation=\"RGW\"\n"
              "  where expr=(IN-SELECT [RGW.PID] (SELECT))\n"
              "2 SELECT sub-select where\n"
              "  column no=1 from=1 field=1 type=1(13) table=\"GK\" name=\"ID\" result=\"ID\" text=\"GK.ID\" expr=[GK.ID]\n"
              "  table 1 name=\"GKCUSTOM\" correlation=\"GK\"\n"
              "  where expr=(LIKE [GK.OZ] '01%')\n");
    // These references point into `statement` and end with the StepError call at the bottom of
    // this test, which replaces the statement.
    TDataQuery& main = *statement->MainQuery();
    // An assertion that stops the test, because the next lines go through the cursor pointer.
    ASSERT_NE(main.GetFirstSource()->Cursor, nullptr);
    EXPECT_TRUE(main.GetFirstSource()->Cursor->IsOpen());
    // Preparing has also sized the table's record buffer to one record of the opened cursor.
    EXPECT_EQ(main.GetFirstSource()->RecordBuffer.size(), main.GetFirstSource()->Cursor->RecordSize());
    // At execution start the conditions bind: RGW.PID to the first table's
    // PID, the sub-select's column to the sub-query.
    main.CheckWhereClause();
    // Argument 0 of the IN node is its left operand, RGW.PID.
    const TExpToken& column = *main.Where->GetArgument(0);
    EXPECT_EQ(column.SourceTable, main.GetFirstSource());
    // PID is the second field of RGCUSTOM, and field numbers count from 1.
    EXPECT_EQ(column.FieldNumber, 2);
    TDataQuery& sub = *statement->Queries()[1];
    // The sub-query's own condition is bound by a call on the sub-query; argument 1 of its LIKE
    // node is the pattern.
    sub.CheckWhereClause();
    EXPECT_EQ(sub.Where->GetArgument(1)->Kind, ekConstant);
    EXPECT_EQ(sub.Where->GetArgument(1)->AsString(), "01%");
    // An alias that equals a column name of its own table.
    EXPECT_EQ(StepError("delete from GKCUSTOM OZ where OZ.OZ = 'x' and OZ.TT = 'L'",
                        [](TDataQuery& q) { q.CheckWhereClause(); }),
              "");
}

TEST_F(PrepareTest, StarExpandsTablesInFromOrder) {
    // The fields of T1 come first, then those of T2, each in table order. The second a gets the
    // result name a_1 while its text stays "a". A column's table is shown by its correlation name,
    // x, or by the table name when none was given. With no condition between the tables, the join
    // edge is CROSS.
    EXPECT_EQ(Prepared("select * from T1, T2 x"),
              "1 SELECT star joins\n"
              "  column no=1 from=1 field=1 type=6(4) table=\"T1\" name=\"a\" result=\"a\" text=\"a\" expr=[T1.a]\n"
              "  column no=2 from=1 field=2 type=1(11) table=\"T1\" name=\"b\" result=\"b\" text=\"b\" expr=[T1.b]\n"
              "  column no=3 from=1 field=3 type=4(2) table=\"T1\" name=\"Active\" result=\"Active\" text=\"Active\" "
              "expr=[T1.Active]\n"
              "  column no=4 from=2 field=1 type=6(4) table=\"x\" name=\"a\" result=\"a_1\" text=\"a\" expr=[x.a]\n"
              "  column no=5 from=2 field=2 type=7(8) table=\"x\" name=\"c\" result=\"c\" text=\"c\" expr=[x.c]\n"
              "  table 1 name=\"T1\" correlation=\"T1\"\n"
              "    join CROSS table 2\n"
              "  table 2 name=\"T2\" correlation=\"x\"\n");
    // A qualified star expands at its own place in the list: x.* gives a and c, then b follows.
    // T1.a is not selected, so the a of x keeps its name without a number.
    EXPECT_EQ(ResultNames("select x.*, b from T1, T2 x"), "a|c|b");
}

// A "*" that is the whole select list keeps no item until the preparation
// puts the columns of the tables in its place; until then it reads as the
// item it stands for: in the dump and to the checks of a sub-select.
TEST_F(PrepareTest, AStarThatIsTheWholeListReadsAsItsItemUntilItsExpansion) {
    // T3 has a single field, so a star over it gives one column. That makes it the counterpart of
    // T2 in the IN cases, and too narrow for the two values of the INSERT case.
    Create("T3", {Field("a", ftInteger)});
    struct Case {
        const char* Sql;
        const char* Outcome;  // the start of the dump of the prepared statement, or of its error
    };
    // The UNION ALL cases show that columns are counted after the expansion: T1 gives three
    // against the two of T2, which is an error, while T2 against T2 x matches. The same holds for
    // the INSERT, where T2 supplies two values for the one field of T3.
    for (const Case& c : std::initializer_list<Case>{
             // IN takes the first column of its sub-select.
             {"select b from T1 where a in (select * from T2)",
              "1 SELECT where\n"
              "  column no=1 from=1 field=2 type=1(11) table=\"T1\" name=\"b\" result=\"b\" text=\"b\" expr=[T1.b]\n"
              "  table 1 name=\"T1\" correlation=\"T1\"\n"
              "  where expr=(IN-SELECT [T1.a] (SELECT))\n"
              "2 SELECT sub-select star\n"
              "  column no=1 from=1 field=1 type=6(4) table=\"T2\" name=\"a\" result=\"a\" text=\"a\" expr=[T2.a]\n"
              "  column no=2 from=1 field=2 type=7(8) table=\"T2\" name=\"c\" result=\"c\" text=\"c\" expr=[T2.c]\n"},
             {"select b from T1 where a in (select * from T3)",
              "1 SELECT where\n"
              "  column no=1 from=1 field=2 type=1(11) table=\"T1\" name=\"b\" result=\"b\" text=\"b\" expr=[T1.b]\n"
              "  table 1 name=\"T1\" correlation=\"T1\"\n"
              "  where expr=(IN-SELECT [T1.a] (SELECT))\n"
              "2 SELECT sub-select star\n"
              "  column no=1 from=1 field=1 type=6(4) table=\"T3\" name=\"a\" result=\"a\" text=\"a\" expr=[T3.a]\n"},
             {"select * from T1 union all select * from T2",
              "error: The number of columns  in the UNION ALL query must match the  number of columns in the master "
              "query"},
             {"select * from T2 union all select * from T2 x",
              "1 SELECT star union all next=2\n"
              "  column no=1 from=1 field=1 type=6(4) table=\"T2\" name=\"a\" result=\"a\" text=\"a\" expr=[T2.a]\n"
              "  column no=2 from=1 field=2 type=7(8) table=\"T2\" name=\"c\" result=\"c\" text=\"c\" expr=[T2.c]\n"},
             {"select * from T2 x, T3",
              "1 SELECT star joins\n"
              "  column no=1 from=1 field=1 type=6(4) table=\"x\" name=\"a\" result=\"a\" text=\"a\" expr=[x.a]\n"
              "  column no=2 from=1 field=2 type=7(8) table=\"x\" name=\"c\" result=\"c\" text=\"c\" expr=[x.c]\n"
              "  column no=3 from=2 field=1 type=6(4) table=\"T3\" name=\"a\" result=\"a_1\" text=\"a\" "
              "expr=[T3.a]\n"},
             {"select * as x from T1", "error: Invalid use of column correlation name 'x' for '*' specified in source columns"},
             {"insert into T3 select * from T2", "error: The number of values must match the number of table columns"},
         }) {
        const std::string outcome = Prepared(c.Sql);
        // Compares only as many characters as the expected text has, so a case may stop before the
        // rest of the dump, such as its table lines.
        EXPECT_EQ(outcome.substr(0, std::string(c.Outcome).size()), c.Outcome) << c.Sql << "\n" << outcome;
    }

    // Parsed only: the star is the one column of its query, for the dump and
    // for the sub-select's column count and binding.
    EXPECT_EQ(ParseDump("select a from T1 where a in (select * from T2)"),
              "1 SELECT where\n"
              "  column name=\"a\" result=\"a\" text=\"a\" expr=[a]\n"
              "  table 1 name=\"T1\" correlation=\"T1\"\n"
              "  where expr=(IN-SELECT [a] (SELECT))\n"
              "2 SELECT sub-select star\n"
              "  column name=\"*\" text=\"*\" expr=[*]\n"
              "  table 1 name=\"T2\" correlation=\"T2\"\n");
    TDataQuery& sub = *statement->Queries()[1];
    // The list is still empty here, and yet the hook below must count one column: the star stands
    // for its item without being stored as one.
    ASSERT_TRUE(sub.SelectList.empty());
    const TExpressionCheckHooks& hooks = GetExpressionCheckHooks();
    // The hooks are called through pointers that can be null, so this is asserted before the first
    // call.
    ASSERT_NE(hooks.SubSelectColumnCount, nullptr);
    EXPECT_EQ(hooks.SubSelectColumnCount(&sub), 1);
    TExpToken node;
    // The node starts with a field number and a table name that no binding here would give. The
    // checks after the call then show that ResolveSubSelect itself resets them to 0 and to the
    // empty name.
    node.FieldNumber = 7;
    node.SetTableName("q");
    EXPECT_TRUE(hooks.ResolveSubSelect(&sub, node));
    EXPECT_EQ(node.FieldNumber, 0);
    EXPECT_EQ(node.TableName, "");
}

// A column of "*" is typed, bound and named as the same column written out
// by its name, for each kind of field; the node it stands for (the one an
// INSERT ... SELECT copies and the dump shows) is the written column's.
TEST_F(PrepareTest, AColumnOfStarIsTheSameAsTheColumnWrittenOut) {
    // A scale of 2 gives the comparisons of SourceScale and ResultScale a column in which the
    // scale has a part.
    TFieldDesc money = Field("P", ftBCD, 8);
    money.Scale = 2;
    // The two written-out lists below name these eleven fields in this order. A field added here
    // has to be added to both at the same position, because the star expands in field order and
    // the columns are compared by index.
    Create("W", {Field("ID", ftString, 12), Field("N", ftInteger, 0, fstAutoInc), Field("M", ftBlob, 0, fstMemo),
                 Field("B", ftBytes, 8), Field("D", ftDate), Field("S", ftSmallInt), Field("F", ftFloat),
                 Field("TS", ftTimeStamp), Field("L", ftBoolean), money, Field("T", ftString, 1)});
    struct Case {
        const char* Star;
        const char* Written;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"select * from W", "select W.ID, W.N, W.M, W.B, W.D, W.S, W.F, W.TS, W.L, W.P, W.T from W"},
             {"select * from W v", "select v.ID, v.N, v.M, v.B, v.D, v.S, v.F, v.TS, v.L, v.P, v.T from W v"},
             // Names met twice are numbered the same way; a column after the
             // star and a star after a column.
             {"select *, a from T1, T2 x", "select T1.a, T1.b, T1.Active, x.a, x.c, a from T1, T2 x"},
             {"select b, x.* from T1, T2 x", "select b, x.a, x.c from T1, T2 x"},
         }) {
        auto columns = [&](const char* sql, std::unique_ptr<TQueryStatement>& kept) {
            const std::string dump = Prepared(sql);
            EXPECT_EQ(dump.rfind("error: ", 0), std::string::npos) << sql << ": " << dump;
            // Moves the statement out of the fixture, because the next Prepared would destroy it
            // and the two statements are compared side by side. `statement` is null until Prepared
            // is called again.
            kept = std::move(statement);
        };
        std::unique_ptr<TQueryStatement> star, written;
        columns(c.Star, star);
        columns(c.Written, written);
        const TDataQuery& s = *star->MainQuery();
        const TDataQuery& w = *written->MainQuery();
        // Must hold before the loop, which indexes both lists with the size of the first.
        ASSERT_EQ(s.SelectList.size(), w.SelectList.size()) << c.Star;
        EXPECT_EQ(s.HasBlobColumns, w.HasBlobColumns) << c.Star;
        for (size_t i = 0; i < s.SelectList.size(); ++i) {
            const TResultField& a = *s.SelectList[i];
            const TResultField& b = *w.SelectList[i];
            const std::string at = std::string(c.Star) + " column " + std::to_string(i + 1);
            EXPECT_EQ(a.ResultName, b.ResultName) << at;
            EXPECT_EQ(a.ColumnName, b.ColumnName) << at;
            EXPECT_EQ(a.TableName, b.TableName) << at;
            EXPECT_EQ(a.FieldNumber, b.FieldNumber) << at;
            // Stops the test when the column has no table, since the checks below follow this
            // pointer.
            ASSERT_NE(a.SourceTable, nullptr) << at;
            // Each statement has table objects of its own, so the tables are compared by their
            // number in FROM and not by address.
            EXPECT_EQ(a.SourceTable->FromNumber, b.SourceTable->FromNumber) << at;
            EXPECT_EQ(a.Calculated, b.Calculated) << at;
            // Packing the four values into a vector compares them in one check and prints them
            // together on a mismatch.
            EXPECT_EQ(std::vector<int>({a.SourceType, a.SourceSubType, a.SourceSize, a.SourceScale}),
                      std::vector<int>({b.SourceType, b.SourceSubType, b.SourceSize, b.SourceScale}))
                << at;
            EXPECT_EQ(std::vector<int>({a.ResultType, a.ResultSubType, a.ResultSize, a.ResultScale}),
                      std::vector<int>({b.ResultType, b.ResultSubType, b.ResultSize, b.ResultScale}))
                << at;
            // Asks both queries for the expression node behind the column. The nodes must print
            // alike and compare equal as trees; then the star's node is checked for being bound to
            // its own statement's table, cursor and field.
            const TExpTokenPtr mine = s.ResultColumnNode(a);
            const TExpTokenPtr theirs = w.ResultColumnNode(b);
            ASSERT_NE(mine, nullptr) << at;
            EXPECT_EQ(FormatExpressionTree(mine.get()), FormatExpressionTree(theirs.get())) << at;
            EXPECT_TRUE(ExpressionTreesEqual(mine.get(), theirs.get())) << at;
            EXPECT_EQ(mine->SourceTable, a.SourceTable) << at;
            EXPECT_EQ(mine->SourceCursor, a.SourceTable->Cursor.get()) << at;
            EXPECT_EQ(mine->FieldNumber, a.FieldNumber) << at;
            // The star's text is compared with the written column's name and not with its text. A
            // star column reads as the bare name (text="a" in the dumps above), while a column
            // written with a prefix keeps it (text="GK.ID").
            EXPECT_EQ(mine->Text, theirs->ColumnName) << at;
        }
    }
}

// A result name is the alias, else the column name, else a phrase made from the aggregate or
// expression. A name already taken gets _1, _2 and so on, ignoring case: in "select a as B, * from
// T1" the later b becomes b_1. A number can itself collide: after x.a and T1.a have given a and
// a_1, the alias a_1 becomes a_1_1.
TEST_F(PrepareTest, ResultNames) {
    struct Case {
        const char* Sql;
        const char* Names;
    };
    // The long alias shows the limit of 30 characters, which is kept by dropping characters from
    // the front. The 32 characters abcd...012345 lose two and start at c. The second use needs
    // room for _1, so it loses four, starts at e and is again 30 long with its number.
    for (const Case& c : std::initializer_list<Case>{
             {"select a from T1, T2", "a"},
             {"select sum(a), sum(a) from T1", "Sum Of a|Sum Of a_1"},
             {"select count(*), sum(a + 1), min(a), max(a), avg(a), runsum(a) from T1",
              "Count Of *|Sum Of Expr|Min Of a|Max Of a|Average Of a|Running Sum Of a"},
             {"select count(*), 5 from T1", "Count Of *|Expression"},
             {"select a as x, b as x, a from T1", "x|x_1|a"},
             {"select a as abcdefghijklmnopqrstuvwxyz012345, b as abcdefghijklmnopqrstuvwxyz012345 from T1",
              "cdefghijklmnopqrstuvwxyz012345|efghijklmnopqrstuvwxyz012345_1"},
             {"select 'b', (a) from T1", "b|a"},
             {"select count(x.*) from T1, T2 x", "Count Of *"},
             // A plain column whose name an earlier one took, by alias or by
             // the same name, is numbered; one after it is not.
             {"select a as b, b, T1.b, Active from T1", "b|b_1|b_2|Active"},
             {"select x.a, T1.a, a as a_1, c from T1, T2 x", "a|a_1|a_1_1|c"},
             // A column of "*" whose name an earlier one took, in any case.
             {"select a as B, * from T1", "B|a|b_1|Active"},
             {"select c as ACTIVE, T1.*, x.* from T1, T2 x", "ACTIVE|a|b|Active_1|a_1|c"},
         })
        EXPECT_EQ(ResultNames(c.Sql), c.Names) << c.Sql;
}

// A select list of aggregates and column-free expressions, with one
// aggregate at least, is folded into one group.
TEST_F(PrepareTest, AggregatesOnlyIsEveryColumnAnAggregateOrFreeOfColumns) {
    struct Case {
        const char* Sql;
        bool AggregatesOnly;  // of the last query
    };
    for (const Case& c : std::initializer_list<Case>{
             {"select count(*) from T1", true},
             {"select count(*), 5 from T1", true},
             {"select 5, 'x' + 'y', max(a) from T1", true},
             {"select sum(a), 1 + 2, min(a), avg(a) from T1", true},
             {"select 5 from T1", false},
             {"select 5, 6 from T1", false},
             {"select a from T1", false},
             {"select * from T1", false},
             {"select a, count(*) from T1 group by a", false},
             // A sub-select is not checked for the mix: a column after an
             // aggregate, or before it, makes it no single group.
             {"select a from T1 where a in (select count(*) from T2)", true},
             {"select a from T1 where a in (select count(*), a from T2)", false},
             {"select a from T1 where a in (select a, count(*) from T2)", false},
             {"select a from T1 where a in (select count(*), c + 1 from T2)", false},
         }) {
        const std::string dump = Prepared(c.Sql);
        // Without a dump there would be no query header line to cut out below.
        ASSERT_EQ(dump.rfind("error", 0), std::string::npos) << c.Sql << ": " << dump;
        // Finds the header line of the last query, such as "2 SELECT sub-select ...". The leading
        // space matters: the "(SELECT)" and "IN-SELECT" of a condition have another character
        // before the word and do not match. For a statement with a sub-select the flag is
        // therefore that of the sub-select, not of the main query.
        const size_t last = dump.rfind(" SELECT");
        const std::string line = dump.substr(last, dump.find('\n', last) - last);
        EXPECT_EQ(line.find(" aggregates-only") != std::string::npos, c.AggregatesOnly) << c.Sql << "\n" << dump;
    }
}

TEST_F(PrepareTest, SelectListErrors) {
    struct Case {
        const char* Sql;
        const char* Error;
    };
    // UNION columns are compared by position: in "select a, a from T1 union all select * from T2"
    // the first pair is integer with integer and passes, the second is integer with the float c
    // and fails. The final check reads up to 20 characters beyond the expected text, so a message
    // that goes on longer than expected does not pass as a match.
    for (const Case& c : std::initializer_list<Case>{
             {"select * as x from T1", "error: Invalid use of column correlation name 'x' for '*' specified in source columns"},
             {"select y.* from T1", "error: Invalid column name '*' or table correlation name 'y' specified in source columns"},
             {"select z from T1", "error: Invalid column name 'z' or table correlation name '' specified in source columns"},
             {"select y.a from T1", "error: Invalid column name 'a' or table correlation name 'y' specified in source columns"},
             {"select a, count(*) from T1", "error: Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
             {"select a + 1, sum(a) from T1", "error: Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
             {"select a from T1 having a > 1", "error: A GROUP BY clause must exist in order to use the HAVING clause"},
             {"select a from T1 union select a, c from T2",
              "error: The number of columns  in the UNION query must match the  number of columns in the master query"},
             {"select a from T1 union all select c from T2",
              "error: Type mismatch between column expression 'c' in the UNION ALL query and column expression 'a' in "
              "the master query"},
             // A column of "*" is named in the message by its name.
             {"select a, a from T1 union all select * from T2",
              "error: Type mismatch between column expression 'c' in the UNION ALL query and column expression 'a' in "
              "the master query"},
             {"select * from T2 union all select a, a from T1",
              "error: Type mismatch between column expression 'a' in the UNION ALL query and column expression 'c' in "
              "the master query"},
             {"select a from T9", "error: code 11010"},
             {"select sum(b) from T1", "error: SUM aggregate function must contain a numeric expression in source columns"},
         })
        EXPECT_EQ(Prepared(c.Sql).substr(0, std::string(c.Error).size() + 20), c.Error) << c.Sql;
    // A sub-select and an INSERT source are not checked for the mix.
    EXPECT_EQ(Prepared("select a from T1 where a in (select a, count(*) from T2)").rfind("error", 0), std::string::npos);
}

TEST_F(PrepareTest, OrderGroupDistinctAndHavingBindToResultColumns) {
    // Each lambda runs one binding step by hand on the main query, for statements whose
    // preparation has not run it already. StepError reports the error in the same form either way.
    auto orderBy = [](TDataQuery& q) { q.ResolveOrderBy(); };
    auto groupBy = [](TDataQuery& q) { q.ResolveGroupBy(); };
    auto distinct = [](TDataQuery& q) { q.CheckDistinct(); };
    // Preparing a materialised SELECT binds its HAVING clause already.
    auto having = [](TDataQuery&) {};
    // Column numbers count from 1 to the size of the select list, so with two columns both 0 and 3
    // are refused.
    EXPECT_EQ(StepError("select a, b from T1 order by 0", orderBy), "Invalid column number '0' specified in ORDER BY clause");
    EXPECT_EQ(StepError("select a, b from T1 order by 3", orderBy), "Invalid column number '3' specified in ORDER BY clause");
    // A BLOB column cannot be chosen for ORDER BY by its number, although 2 lies within the list.
    // The same column given by name, in the next check, binds without an error.
    EXPECT_EQ(StepError("select a, Memo from T1, GKCUSTOM order by 2", orderBy),
              "Invalid column number '2' specified in ORDER BY clause");
    EXPECT_EQ(StepError("select a, Memo from T1, GKCUSTOM order by Memo", orderBy), "");
    EXPECT_EQ(StepError("select a from T1 order by x.a", orderBy),
              "Invalid column name 'a' or table correlation name 'x' specified in ORDER BY clause");
    // Three ways to reach one result column: its alias k, its source name T1.a, which still works
    // after the renaming, and its number 1. Naming the same column repeatedly is no error.
    EXPECT_EQ(StepError("select a as k from T1 order by k, T1.a desc, 1", orderBy), "");
    EXPECT_EQ(StepError("select a, sum(c) from T2 group by 3", groupBy), "Invalid column number '3' specified in GROUP BY clause");
    EXPECT_EQ(StepError("select a, sum(c) from T2 group by z", groupBy),
              "Invalid column name 'z' or table correlation name '' specified in GROUP BY clause");
    EXPECT_EQ(StepError("select Memo, count(*) from GKCUSTOM group by Memo", groupBy),
              "Invalid BLOB column 'Memo' specified in GROUP BY clause");
    EXPECT_EQ(StepError("select distinct ID, Memo from GKCUSTOM", distinct),
              "Invalid BLOB column 'Memo' specified in DISTINCT clause");
    EXPECT_EQ(StepError("select a, sum(c) from T2 group by a having sum(c) > 1", having), "");
    // Reads the statement left by the StepError call just above, so no other helper call may come
    // between them. Binding has replaced sum(c) in the condition by a reference to result column
    // 2, "Sum Of c". This is why the HAVING expression has to occur in the select list, and why
    // max(c) in the next check is refused.
    const TExpToken& replaced = *statement->MainQuery()->Having->FirstOperand;
    EXPECT_EQ(replaced.Kind, ekColumn);
    EXPECT_EQ(replaced.ColumnName, "Sum Of c");
    EXPECT_EQ(replaced.FieldNumber, 2);
    EXPECT_EQ(StepError("select a, sum(c) from T2 group by a having max(c) > 1", having),
              "Expression in HAVING clause not found in source columns");
    EXPECT_EQ(StepError("select a, sum(c) from T2 group by a having sum(c)", having),
              "HAVING clause must be a boolean expression");
}

TEST_F(PrepareTest, ConditionsMustBeBoolean) {
    // Runs both checks, as the shared message names WHERE and JOIN together.
    auto where = [](TDataQuery& q) {
        q.CheckWhereClause();
        q.CheckJoinConditions();
    };
    EXPECT_EQ(StepError("select a from T1 where a + 1", where), "WHERE or JOIN clause must be a boolean expression");
    // Join planning finds no partner table in a JOIN condition that is no
    // comparison before the condition's type is checked.
    EXPECT_EQ(StepError("select b from T1 join T2 on T1.a + T2.a", where),
              "Internal join error - JOIN clause expression for table \"T2\" is invalid");
    // A boolean column is a complete condition by itself, with no comparison needed.
    EXPECT_EQ(StepError("select a from T1 where Active", where), "");
    EXPECT_EQ(StepError("select a from T1 where not Active and T1.a = 1", where), "");
    EXPECT_EQ(StepError("select a from T1 where q = 1", where),
              "Invalid column name 'q' or table correlation name '' specified in WHERE or JOIN clause");
}

TEST_F(PrepareTest, ColumnsBindToTheEarliestTableAndLocaleComesFromTheFirst) {
    Prepared("select a, c from T1, T2");
    const TDataQuery& q = *statement->MainQuery();
    // The column a exists in both tables and goes to the first in FROM order without an ambiguity
    // error; c exists only in the second.
    EXPECT_EQ(q.SelectList[0]->SourceTable, q.FromList[0].get());
    EXPECT_EQ(q.SelectList[1]->SourceTable, q.FromList[1].get());
    uint16_t field = 0;
    // FindColumnSource returns the table and puts the field number into its last argument. Names
    // match in any case: "A" finds field a, number 1, and "t2" finds T2. With "*" it looks for the
    // table alone, and with both names empty it gives the first table. A given table name limits
    // the search, so T2 with b finds nothing although T1 has a b.
    EXPECT_EQ(q.FindColumnSource("", "A", field), q.FromList[0].get());
    EXPECT_EQ(field, 1);
    EXPECT_EQ(q.FindColumnSource("t2", "*", field), q.FromList[1].get());
    EXPECT_EQ(q.FindColumnSource("", "", field), q.FromList[0].get());
    EXPECT_EQ(q.FindColumnSource("T2", "b", field), nullptr);
    EXPECT_EQ(q.FromList[0]->JoinPosition, 1);
    EXPECT_EQ(q.FromList[1]->JoinPosition, 2);
    EXPECT_TRUE(q.FromList[0]->Cursor->ReadOnly());
    // Prepared cannot be used here, because it makes its own statement without the flag.
    // LiveResultWanted has to be set before Prepare, which opens the cursors: they are read-only
    // by default and writable with the wish. From this line on `q` refers to a destroyed query.
    statement = std::make_unique<TQueryStatement>(database);
    statement->LiveResultWanted = true;
    statement->Prepare("select a from T1");
    EXPECT_FALSE(statement->MainQuery()->FromList[0]->Cursor->ReadOnly());
}

TEST_F(PrepareTest, RowLimitAndLiveWishReachOnlyASelect) {
    statement->LiveResultWanted = true;
    statement->SetMaxRowCount(10);
    statement->ParseText("select a from T1");
    // AfterParse hands the statement's settings on to the main query; no preparation is needed to
    // see them there.
    statement->AfterParse();
    EXPECT_TRUE(statement->MainQuery()->LiveResultWanted);
    EXPECT_EQ(statement->MainQuery()->MaxRowCount, 10);
    // Now the wish is off while the limit of 10 is still set on the statement. The DELETE takes
    // neither: its query reports LiveResultWanted as true and MaxRowCount as -1.
    statement->LiveResultWanted = false;
    statement->ParseText("delete from T1");
    statement->AfterParse();
    EXPECT_TRUE(statement->MainQuery()->LiveResultWanted);
    EXPECT_EQ(statement->MainQuery()->MaxRowCount, -1);
}

TEST_F(PrepareTest, ConditionTablesOfJoinPlanning) {
    Prepared("select a from T1 x, T2 y");
    TDataQuery& q = *statement->MainQuery();
    // Returns two digits and a name. The first digit is 1 when the condition touches more than one
    // table, the second is 1 when it counts as a join condition, and the name is the single table
    // it touches. "00:x" is a test of x alone, and "00:" with no name touches no table, as in "1 =
    // 2".
    auto analyse = [&](const std::string& condition, std::string& name) {
        TExpressionParser& p = statement->Parser();
        p.SetText(condition);
        // The first token has to be read after SetText, before ParseExpression can start.
        p.NextToken();
        TExpTokenPtr tree = p.ParseExpression(pfExtendedPredicates);
        const bool two = q.GetConditionTable(name, 255, tree.get());
        const bool join = q.IsJoinCondition(tree.get());
        return std::to_string(two) + std::to_string(join) + ":" + name;
    };
    // The string is reused for each call, so the cases with an empty name after one with a name
    // also show that GetConditionTable clears it.
    std::string name;
    EXPECT_EQ(analyse("x.a = y.a", name), "11:");
    EXPECT_EQ(analyse("x.a = 5 and x.b > 'k'", name), "00:x");
    EXPECT_EQ(analyse("upper(b) = 'B'", name), "00:x");
    // Only the constant differs from the case before. 'c' is spelled like the column c of y, and
    // the condition then counts as touching two tables; 'B' is spelled like a column of x itself,
    // which adds no second table.
    EXPECT_EQ(analyse("upper(b) = 'c'", name), "10:");
    EXPECT_EQ(analyse("c > 1", name), "00:y");
    EXPECT_EQ(analyse("not (x.a = y.a) or b = 'q'", name), "11:");
    // Touching two tables is not enough for a join condition: the IN list names x and y but is no
    // comparison between them.
    EXPECT_EQ(analyse("y.a in (x.a, 2)", name), "10:");
    EXPECT_EQ(analyse("1 = 2", name), "00:");
}

TEST_F(PrepareTest, JoinEdgesCombineConditions) {
    Prepared("select a from T1 x, T2 y");
    TDataQuery& q = *statement->MainQuery();
    TSourceTable& x = *q.FromList[0];
    TSourceTable& y = *q.FromList[1];
    auto condition = [&](const std::string& text) {
        TExpressionParser& p = statement->Parser();
        p.SetText(text);
        p.NextToken();
        return p.ParseExpression(pfExtendedPredicates);
    };
    x.AddJoin(jkCross, nullptr, &y);
    ASSERT_EQ(x.Joins.size(), 1u);
    x.AddJoin(jkInner, condition("x.a = y.a"), &y);
    x.AddJoin(jkInner, condition("y.c > 1"), &y);
    x.AddJoin(jkLeftOuter, condition("y.c < 5"), &y);
    // Four calls leave two edges. The cross edge and both inner conditions share the first, and
    // the left outer join has its own, so y.c < 5 does not appear in the combined inner condition
    // below.
    ASSERT_EQ(x.Joins.size(), 2u);
    EXPECT_EQ(FormatExpressionTree(x.Joins[0]->Condition.get()), "(AND (= [x.a] [y.a]) (> [y.c] 1))");
    EXPECT_TRUE(x.HasJoin(jkLeftOuter, &y));
    EXPECT_EQ(x.FindJoin(jkRightOuter, &y), nullptr);
    // Only comparisons of two tables turn round; one of a single table keeps
    // its form (a turned IS NULL test would put NULL on the left).
    x.Joins[0]->ReverseConditions();
    // The comparison of x.a with y.a has swapped its sides, and y.c > 1, which touches y alone, is
    // unchanged.
    EXPECT_EQ(FormatExpressionTree(x.Joins[0]->Condition.get()), "(AND (= [y.a] [x.a]) (> [y.c] 1))");
    // The levels are counted from the table on which the call is made: x is put at 1, and y,
    // reached over its edges, gets 2.
    x.JoinPosition = 1;
    x.SetJoinLevels();
    EXPECT_EQ(y.JoinPosition, 2);
}

}  // namespace
}  // namespace korund::sqltest
