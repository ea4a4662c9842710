// The type check: expression over a small schema -> type, size and scale of
// the result, the rewritten tree, or the exact message.
#include <gtest/gtest.h>

#include "exprfixture.h"

namespace korund {
namespace {

using test::ExprFixture;

// Flags for a row without aggregates. The F inside the quoted expressions, as in "F * Price", is a
// column of the schema and has nothing to do with this constant.
constexpr uint32_t F = pfExtendedPredicates;
// Every row that calls SUM, RUNSUM, COUNT, AVG, MIN or MAX passes this set, so the parser accepts
// the aggregate and the type check gets to judge its argument.
constexpr uint32_t AGG = pfAggregates | pfAllColumns | pfExtendedPredicates;

// One row of the tables below, filled by position in braces, so a new field belongs at the end or
// every row has to change. The pointers are stored as they are and read when the tests run, long
// after registration; string literals live that long, a temporary buffer would not.
struct CheckCase {
    const char* text;
    uint32_t flags;
    // Either the three numbers of the result or "ERROR: " followed by the full message, in one
    // string, so a row can expect success or failure without an extra field. "S + N" expects "6 4
    // 0": type 6, size 4, scale 0.
    const char* expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CheckCase. Without it a failing row would be printed as the raw bytes of the struct instead
// of its expression.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.text; }

// Holds no state of its own: the row is the parameter, and the schema comes from an ExprFixture
// made inside the test body, so no row can see what another one resolved.
class TypeCheck : public ::testing::TestWithParam<CheckCase> {};

// One body serves both tables. CheckText folds the outcome into a single string, result numbers or
// error text, so the same comparison covers expressions that pass and expressions that must be
// refused.
TEST_P(TypeCheck, Result) {
    ExprFixture fx;
    // The match is exact: a changed word, quote or space in a message of the checker fails its row
    // here. The expression is streamed in as well, to identify the row in the output.
    EXPECT_EQ(fx.CheckText(GetParam().text, GetParam().flags), GetParam().expected) << GetParam().text;
}

// String sizes count one byte beyond the characters, and a concatenation keeps just one of them:
// Name has 21, so Name || 'xy' gives 21 + 3 - 1 = 23, and Memo + Name gives 8 + 21 - 1 = 28. CAST
// to CHAR(12) yields 13, while BYTES(7) stays 7. Where branches differ in length the widest wins,
// so IF over 'x' and 'abcd' gives 5. The MIN(Name) row expects an error although it stands among
// the results.
INSTANTIATE_TEST_SUITE_P(
    Results, TypeCheck,
    ::testing::Values(
        // Binary results (type size scale).
        CheckCase{"S + N", F, "6 4 0"}, CheckCase{"N + L", F, "18 8 0"}, CheckCase{"N / N", F, "7 8 0"},
        CheckCase{"Price / N", F, "8 34 2"}, CheckCase{"F * Price", F, "7 8 0"}, CheckCase{"N * Price", F, "8 34 2"},
        CheckCase{"W + W", F, "6 4 0"}, CheckCase{"L / L", F, "7 8 0"},
        CheckCase{"BirthDate - BirthDate", F, "6 4 0"}, CheckCase{"TS - TS", F, "7 8 0"},
        CheckCase{"TS - BirthDate", F, "6 4 0"}, CheckCase{"TS - T", F, "6 4 0"},
        CheckCase{"BirthDate + 1", F, "2 4 0"}, CheckCase{"1 + BirthDate", F, "2 4 0"},
        CheckCase{"T + 1000", F, "10 4 0"}, CheckCase{"T - T", F, "6 4 0"}, CheckCase{"TS + 1", F, "11 8 0"},
        CheckCase{"Name + A", F, "1 26 0"}, CheckCase{"Name || 'xy'", F, "1 23 0"},
        CheckCase{"Memo + Name", F, "3 28 0"}, CheckCase{"Name + Memo", F, "3 28 0"},
        CheckCase{"-N", F, "6 4 0"}, CheckCase{"+W", F, "12 2 0"}, CheckCase{"-Price", F, "8 34 2"},
        CheckCase{"N = 1", F, "4 2 0"}, CheckCase{"Bin = Bin", F, "4 2 0"},
        CheckCase{"BirthDate = TS", F, "4 2 0"}, CheckCase{"Name = NULL", F, "4 2 0"},
        CheckCase{"Pic = NULL", F, "4 2 0"}, CheckCase{"Name = Memo", F, "4 2 0"},
        // Booleans standing alone become comparisons with TRUE.
        CheckCase{"Active", F, "4 2 0"}, CheckCase{"NOT Active", F, "4 2 0"},
        // Functions.
        CheckCase{"UPPER(Name)", F, "1 21 0"}, CheckCase{"LOWER(Memo)", F, "3 8 0"},
        CheckCase{"SUBSTRING(Name FROM 2)", F, "1 21 0"}, CheckCase{"SUBSTRING(Memo FROM 2 FOR 3)", F, "3 8 0"},
        CheckCase{"REPLACE('a' WITH 'b' IN Name)", F, "1 21 0"}, CheckCase{"POS('a' IN Name)", F, "6 4 0"},
        CheckCase{"OCCURS('a' IN Memo)", F, "6 4 0"}, CheckCase{"TRIM(BOTH 'x' FROM Name)", F, "1 21 0"},
        CheckCase{"LENGTH(Name)", F, "6 4 0"}, CheckCase{"CAST(N AS CHAR(12))", F, "1 13 0"},
        CheckCase{"CAST(Name AS BYTES(7))", F, "9 7 0"},
        CheckCase{"CAST(N AS DECIMAL(10,2))", F, "8 34 2"}, CheckCase{"CAST(N AS DECIMAL(10))", F, "8 34 0"},
        CheckCase{"CAST(Name AS BLOB(1, 1))", F, "3 21 0"}, CheckCase{"CAST(N AS SMALLINT)", F, "5 2 0"},
        CheckCase{"CAST(Active AS BOOLEAN)", F, "4 2 0"}, CheckCase{"CAST(TS AS DATE)", F, "2 4 0"},
        CheckCase{"CAST(NULL AS DATE)", F, "2 4 0"}, CheckCase{"EXTRACT(YEAR FROM BirthDate)", F, "6 4 0"},
        CheckCase{"EXTRACT(HOUR FROM '12:30')", F, "6 4 0"},
        CheckCase{"EXTRACT(DAY FROM '2003-05-06 10:00')", F, "6 4 0"},
        CheckCase{"IF(N > 1, Name, Short)", F, "1 21 0"}, CheckCase{"IF(N > 1, 'x', 'abcd')", F, "1 5 0"},
        CheckCase{"IF(Active, 1, 2)", F, "6 4 0"}, CheckCase{"COALESCE(Name, NULL)", F, "1 21 0"},
        CheckCase{"COALESCE(Short, Name, A)", F, "1 21 0"}, CheckCase{"COALESCE(Memo, Name)", F, "3 8 0"},
        CheckCase{"IFNULL(N, 1, 2)", F, "6 4 0"}, CheckCase{"ABS(S)", F, "5 2 0"}, CheckCase{"ABS(Price)", F, "8 34 2"},
        CheckCase{"ROUND(F TO 2)", F, "7 8 0"}, CheckCase{"ROUND(Price)", F, "8 34 2"},
        CheckCase{"TEXTSEARCH('foo' IN Memo)", F, "4 2 0"}, CheckCase{"TEXTOCCURS('foo' IN Name)", F, "6 4 0"},
        CheckCase{"LASTAUTOINC('T')", F, "6 4 0"}, CheckCase{"Name LIKE 'a%'", F, "4 2 0"},
        CheckCase{"N IN (1, 2.5, S)", F, "4 2 0"}, CheckCase{"BirthDate BETWEEN '2001-01-01' AND TS", F, "4 2 0"},
        // Aggregates.
        CheckCase{"SUM(N)", AGG, "18 8 0"}, CheckCase{"SUM(S)", AGG, "6 4 0"}, CheckCase{"SUM(Price)", AGG, "8 34 2"},
        CheckCase{"RUNSUM(W)", AGG, "6 4 0"}, CheckCase{"COUNT(*)", AGG, "6 4 0"}, CheckCase{"AVG(N)", AGG, "7 8 0"},
        CheckCase{"AVG(BirthDate)", AGG, "2 4 0"}, CheckCase{"MIN(Name)", AGG,
                                                               "ERROR: MIN aggregate function must contain a numeric, "
                                                               "date, time, or timestamp expression in filter expression"},
        CheckCase{"MAX(Id)", AGG, "6 4 0"}),
    test::CaseNamer());

// A mismatch names both operands, left one first, and says what each is: "N + 1 = Name" reports
// expression '+' and column 'Name', a call reports the function name. LIKE, IN and BETWEEN name
// the operator and the operand that does not fit. Limits are probed one step outside: length 251
// and 0 for 1 to 250, 33 decimal places for 0 to 32, scale 5 for 0 to 4. BLOB type 4 falls in the
// gap of the permitted list. The prefix Messages must differ from Results, as both instantiate the
// same fixture.
INSTANTIATE_TEST_SUITE_P(
    Messages, TypeCheck,
    ::testing::Values(
        CheckCase{"NOT N", F, "ERROR: Type mismatch between 'NOT' operator and 'N' in filter expression"},
        CheckCase{"-Name = 1", F, "ERROR: Type mismatch between '-' operator and 'Name' in filter expression"},
        CheckCase{"-W = 1", F, "ERROR: Type mismatch between '-' operator and 'W' in filter expression"},
        CheckCase{"Name = 5", F, "ERROR: Type mismatch between column 'Name' and constant '5' in filter expression"},
        CheckCase{"N + 1 = Name", F,
                  "ERROR: Type mismatch between expression '+' and column 'Name' in filter expression"},
        CheckCase{"UPPER(Name) = N", F,
                  "ERROR: Type mismatch between function 'UPPER' and column 'N' in filter expression"},
        CheckCase{"Active < Active", F,
                  "ERROR: Type mismatch between column 'Active' and column 'Active' in filter expression"},
        CheckCase{"Bin < Bin", F, "ERROR: Type mismatch between column 'Bin' and column 'Bin' in filter expression"},
        CheckCase{"BirthDate + F > 1", F,
                  "ERROR: Type mismatch between column 'BirthDate' and column 'F' in filter expression"},
        CheckCase{"Name + Pic = 'x'", F,
                  "ERROR: Type mismatch between column 'Name' and column 'Pic' in filter expression"},
        CheckCase{"2 - BirthDate = 1", F,
                  "ERROR: Type mismatch between constant '2' and column 'BirthDate' in filter expression"},
        CheckCase{"NULL = N", F, "ERROR: Type mismatch between constant 'NULL' and column 'N' in filter expression"},
        CheckCase{"BirthDate > 'yesterday'", F,
                  "ERROR: Date, time, or timestamp expression expected, instead found 'yesterday' in filter "
                  "expression"},
        // The empty text is no date; a string column against a date constant
        // is converted too, and fails the same way.
        CheckCase{"BirthDate = ''", F,
                  "ERROR: Date, time, or timestamp expression expected, instead found '' in filter expression"},
        CheckCase{"'' <> TS", F,
                  "ERROR: Date, time, or timestamp expression expected, instead found '' in filter expression"},
        CheckCase{"BirthDate IN ('2001-01-01', '')", F,
                  "ERROR: Date, time, or timestamp expression expected, instead found '' in filter expression"},
        CheckCase{"Name = CURRENT_DATE", F,
                  "ERROR: Date, time, or timestamp expression expected, instead found 'Name' in filter expression"},
        CheckCase{"CURRENT_TIME > Short", F,
                  "ERROR: Date, time, or timestamp expression expected, instead found 'Short' in filter expression"},
        CheckCase{"UPPER(Name) = CURRENT_DATE", F,
                  "ERROR: Date, time, or timestamp expression expected, instead found 'UPPER' in filter expression"},
        // Without a constant on either side the types simply do not match.
        CheckCase{"Name = BirthDate", F,
                  "ERROR: Type mismatch between column 'Name' and column 'BirthDate' in filter expression"},
        CheckCase{"Foo = 1", F,
                  "ERROR: Invalid column name 'Foo' or table correlation name '' specified in filter expression"},
        CheckCase{"X.Name = 1", F,
                  "ERROR: Invalid column name 'Name' or table correlation name 'X' specified in filter expression"},
        CheckCase{"SUM(Name)", AGG, "ERROR: SUM aggregate function must contain a numeric expression in filter expression"},
        CheckCase{"RUNSUM(BirthDate)", AGG,
                  "ERROR: RUNSUM aggregate function must contain a numeric expression in filter expression"},
        CheckCase{"AVG(Active)", AGG,
                  "ERROR: AVG aggregate function must contain a numeric, date, time, or timestamp expression in filter "
                  "expression"},
        CheckCase{"UPPER(N) = 'A'", F, "ERROR: Type mismatch between UPPER function and function argument in filter expression"},
        CheckCase{"LOWER(Pic) = 'A'", F,
                  "ERROR: Type mismatch between LOWER function and function argument in filter expression"},
        CheckCase{"SUBSTRING(N FROM 1) = 'a'", F,
                  "ERROR: Expression argument of SUBSTRING function must be a string or memo in filter expression"},
        CheckCase{"SUBSTRING(Name FROM 'a') = 'a'", F,
                  "ERROR: FROM argument of SUBSTRING function must be an integer value in filter expression"},
        CheckCase{"SUBSTRING(Name FROM 1 FOR S) = 'a'", F,
                  "ERROR: FOR argument of SUBSTRING function must be an integer value in filter expression"},
        CheckCase{"REPLACE('a' WITH 'b' IN N) = 'a'", F,
                  "ERROR: IN argument of REPLACE function must be a string or memo in filter expression"},
        CheckCase{"REPLACE(1 WITH 'b' IN Name) = 'a'", F,
                  "ERROR: Type mismatch between REPLACE function and search string argument in filter expression"},
        CheckCase{"REPLACE('a' WITH 2 IN Name) = 'a'", F,
                  "ERROR: Type mismatch between REPLACE function and replacement string argument in filter expression"},
        CheckCase{"POS('a' IN N) = 1", F, "ERROR: Type mismatch between POS function and IN argument in filter expression"},
        CheckCase{"POS(1 IN Name) = 1", F,
                  "ERROR: Type mismatch between POS function and search string argument in filter expression"},
        CheckCase{"OCCURS('a' IN N) = 1", F,
                  "ERROR: Type mismatch between OCCURS function and IN argument in filter expression"},
        CheckCase{"OCCURS(1 IN Name) = 1", F,
                  "ERROR: Type mismatch between OCCURS function and search string argument in filter expression"},
        CheckCase{"TRIM(BOTH 'x' FROM N) = 'a'", F,
                  "ERROR: FROM argument of TRIM function must be a string or memo in filter expression"},
        CheckCase{"TRIM(BOTH 'xy' FROM Name) = 'a'", F,
                  "ERROR: Trim character argument of TRIM function must be a single character constant in filter "
                  "expression"},
        CheckCase{"TRIM(LEADING A FROM Name) = 'a'", F,
                  "ERROR: Trim character argument of TRIM function must be a single character constant in filter "
                  "expression"},
        CheckCase{"LENGTH(N) = 1", F,
                  "ERROR: Type mismatch between LENGTH function and function argument in filter expression"},
        CheckCase{"CAST(Active AS FLOAT) = 1", F,
                  "ERROR: Type mismatch between column 'Active' and AS argument in filter expression"},
        CheckCase{"CAST(N + 1 AS TIME) = 1", F,
                  "ERROR: Type mismatch between expression '+' and AS argument in filter expression"},
        CheckCase{"EXTRACT(YEAR FROM N) = 1", F,
                  "ERROR: FROM argument of EXTRACT function must be a date, time, or timestamp in filter expression"},
        CheckCase{"EXTRACT(YEAR FROM 'soon') = 1", F,
                  "ERROR: FROM argument of EXTRACT function must be a date, time, or timestamp in filter expression"},
        CheckCase{"IF(N, 1, 2) = 1", F,
                  "ERROR: First expression argument of IF function must be a boolean type in filter expression"},
        CheckCase{"IF(N > 1, 1, 'x') = 1", F,
                  "ERROR: Type mismatch between IF expression arguments in filter expression"},
        CheckCase{"IF(N > 1, NULL, NULL) = 1", F,
                  "ERROR: At least one of the IF expression arguments in filter expression must be a non-NULL value"},
        CheckCase{"COALESCE(NULL, Name) = 'a'", F,
                  "ERROR: Type mismatch between COALESCE expression arguments in filter expression"},
        CheckCase{"COALESCE(NULL, NULL) = 'a'", F,
                  "ERROR: At least one of the COALESCE expression arguments in filter expression must be a non-NULL "
                  "value"},
        CheckCase{"IFNULL(N, BirthDate, 1) = 1", F,
                  "ERROR: Type mismatch between IFNULL expression arguments in filter expression"},
        CheckCase{"ABS(Name) = 1", F,
                  "ERROR: Expression argument of ABS function must be an integer, floating-point, or BCD type in "
                  "filter expression"},
        CheckCase{"ROUND(N) = 1", F,
                  "ERROR: Expression argument of ROUND function must be a floating-point or BCD type in filter "
                  "expression"},
        CheckCase{"ROUND(F TO S) = 1", F,
                  "ERROR: Decimal places argument of ROUND function must be an integer constant in filter expression"},
        CheckCase{"ROUND(F TO 33) = 1", F,
                  "ERROR: Decimal places argument of ROUND function must be an integer constant between 0 and 32 in "
                  "filter expression"},
        CheckCase{"TEXTSEARCH(1 IN Memo)", F,
                  "ERROR: Type mismatch between TEXTSEARCH function and search text function argument in filter "
                  "expression"},
        CheckCase{"TEXTSEARCH(Name IN Memo)", F,
                  "ERROR: TEXTSEARCH search text function argument must be a string constant in filter expression"},
        CheckCase{"TEXTSEARCH('x' IN 'abc')", F,
                  "ERROR: TEXTSEARCH function column argument must be a valid column name in filter expression"},
        CheckCase{"TEXTSEARCH('x' IN N)", F,
                  "ERROR: Type mismatch between TEXTSEARCH function and column function argument in filter expression"},
        CheckCase{"TEXTOCCURS(1 IN Memo) = 1", F,
                  "ERROR: Type mismatch between TEXTOCCURS function and search text function argument in filter "
                  "expression"},
        CheckCase{"TEXTOCCURS(Name IN Memo) = 1", F,
                  "ERROR: TEXTOCCURS search text function argument must be a string constant in filter expression"},
        CheckCase{"TEXTOCCURS('x' IN 'abc') = 1", F,
                  "ERROR: TEXTOCCURS function column argument must be a valid column name in filter expression"},
        CheckCase{"TEXTOCCURS('x' IN Pic) = 1", F,
                  "ERROR: Type mismatch between TEXTOCCURS function and column function argument in filter expression"},
        CheckCase{"LASTAUTOINC(1) = 1", F,
                  "ERROR: Type mismatch between LASTAUTOINC function and table name function argument in filter "
                  "expression"},
        CheckCase{"IDENT_CURRENT(Name) = 1", F,
                  "ERROR: IDENT_CURRENT table name function argument must be a string constant in filter expression"},
        CheckCase{"N LIKE 'a'", F, "ERROR: Type mismatch between LIKE operator and expression 'N' in filter expression"},
        CheckCase{"Name NOT LIKE 5", F,
                  "ERROR: Type mismatch between NOT LIKE operator and expression '5' in filter expression"},
        CheckCase{"N IN (1, 'a')", F, "ERROR: Type mismatch between IN operator and expression 'a' in filter expression"},
        CheckCase{"N NOT IN (Name)", F,
                  "ERROR: Type mismatch between NOT IN operator and expression 'Name' in filter expression"},
        CheckCase{"N BETWEEN 1 AND 'z'", F,
                  "ERROR: Type mismatch between BETWEEN operator and expression 'z' in filter expression"},
        CheckCase{"N NOT BETWEEN Active AND 2", F,
                  "ERROR: Type mismatch between NOT BETWEEN operator and expression 'Active' in filter expression"},
        CheckCase{"BirthDate IN ('2001-02-30')", F,
                  "ERROR: Date, time, or timestamp expression expected, instead found '2001-02-30' in filter "
                  "expression"},
        // Type arguments.
        CheckCase{"CAST(N AS CHAR('a')) = 'x'", F, "ERROR: Length argument must be an integer in filter expression"},
        CheckCase{"CAST(N AS CHAR(251)) = 'x'", F,
                  "ERROR: Length argument must be an integer greater than 0 and less than or equal to 250 in filter "
                  "expression"},
        CheckCase{"CAST(N AS BYTES(0)) = Bin", F,
                  "ERROR: Length argument must be an integer greater than 0 and less than or equal to 250 in filter "
                  "expression"},
        CheckCase{"CAST(N AS DECIMAL(10,5)) = 1", F,
                  "ERROR: Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 for "
                  "the BCD data type filter expression"},
        CheckCase{"CAST(N AS DECIMAL(10,'a')) = 1", F, "ERROR: Scale argument must be an integer in filter expression"},
        CheckCase{"CAST(Name AS BLOB('a', 1)) = 'x'", F,
                  "ERROR: First BLOB type argument must be an integer in filter expression"},
        CheckCase{"CAST(Name AS BLOB(1, 'a')) = 'x'", F,
                  "ERROR: BLOB type argument must be an integer in filter expression"},
        CheckCase{"CAST(Name AS BLOB(1, 4)) = 'x'", F,
                  "ERROR: BLOB type argument must be an integer with a value of 1,2,3,5, or 7 in filter expression"}),
    test::CaseNamer());

// Trees after the check: quoted names, booleans, date texts.
TEST(TypeCheckTrees, Rewrites) {
    // Build parses and checks in one go, so the trees compared below are those left after the
    // checker's rewriting, not the parser's raw output.
    ExprFixture fx;
    // Trees print in prefix form with columns in brackets. A boolean that stands alone, or under
    // NOT, AND or OR, is wrapped as (= x TRUE), but the condition of IF and the arguments of
    // COALESCE stay bare. Date texts become day numbers in which 0001-01-01 is day 1: 2001-01-01
    // is 730486, and 364 days later 2001-12-31 is 730850. Times become milliseconds since
    // midnight: 08:00 is 8 * 3600 * 1000 = 28800000.
    struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {"Active", "(= [Active] TRUE)"},
        {"NOT Active", "(NOT (= [Active] TRUE))"},
        {"Active AND Flag OR Active", "(OR (AND (= [Active] TRUE) (= [Flag] TRUE)) (= [Active] TRUE))"},
        {"IF(Active, 1, 2) = 1", "(= (IF [Active] 1 2) 1)"},
        {"TEXTSEARCH('x' IN Memo)", "(= (TEXTSEARCH 'x' [Memo]) TRUE)"},
        {"CAST(N AS BOOLEAN)", "(= (CAST:4 [N]) TRUE)"},
        {"COALESCE(Active, Flag)", "(= (COALESCE [Active] [Flag]) TRUE)"},
        // A quoted name on one side only is a column; on both sides the
        // right one is the text.
        {"'Name' = 'x'", "(= [Name] 'x')"},
        {"Name = 'Smith'", "(= [Name] 'Smith')"},
        {"'A' = 'B'", "(= [A] 'B')"},
        {"'Name' = \"Smith\"", "(= [Name] 'Smith')"},
        {"Name = 'Unknown'", "(= [Name] 'Unknown')"},
        {"BirthDate > '2001-12-31'", "(> [BirthDate] D730850)"},
        {"'2001-12-31' < BirthDate", "(< D730850 [BirthDate])"},
        {"T = '08:00'", "(= [T] T28800000)"},
        {"BirthDate NOT BETWEEN '2001-01-01' AND '2001-12-31'", "(NOT-BETWEEN [BirthDate] D730486 D730850)"},
    };
    // Each row is parsed and checked afresh. Since the check rewrites the tree it is given, a tree
    // could not be shared between rows.
    for (const auto& c : cases) {
        try {
            TExpTokenPtr t = fx.Build(c.text);
            // The formatter only gets a borrowed pointer; t keeps the tree alive until the end of
            // this pass.
            EXPECT_EQ(FormatExpressionTree(t.get()), c.tree) << c.text;
        } catch (const EKorundEngineError& e) {
            // Turns a thrown engine error into a non-fatal failure of this one row, with its text,
            // so the remaining rows still run.
            ADD_FAILURE() << c.text << ": " << e.ErrorExtraText;
        }
    }
    // Parents are set, the wrapped copy hangs under the comparison.
    TExpTokenPtr t = fx.Build("NOT Active");
    // Wrapping puts a new comparison between NOT and the column, so links in both directions have
    // to be redone: NOT to the comparison, then the comparison to the column. cmp is borrowed from
    // t and valid only while t holds this tree.
    const TExpToken* cmp = t->FirstOperand.get();
    EXPECT_EQ(cmp->Parent, t.get());
    EXPECT_EQ(cmp->FirstOperand->Parent, cmp);
    // The column that moved below the comparison must still carry its resolved field; losing it
    // would leave a tree that prints correctly but points at the wrong column.
    EXPECT_EQ(cmp->FirstOperand->FieldNumber, test::fActive);
    // The comparison inserted by the check has to count as negated, just as one written out under
    // NOT in the expression would.
    EXPECT_TRUE(IsNegatedNode(cmp));
}

// Smith is a real column of the schema, as the second half shows by resolving it on the left. The
// text result for "Name = 'Smith'" therefore comes from the rule that the right side gives way
// when both sides could be columns, and not from a failed lookup.
TEST(TypeCheckTrees, QuotedNameResolutionAndRevert) {
    ExprFixture fx;
    TExpTokenPtr t = fx.Build("Name = 'Smith'");
    // A reference into the tree owned by t, good only until t is assigned again further down.
    const TExpToken& right = *t->SecondOperand;
    EXPECT_EQ(right.Kind, ekConstant);
    // Once turned back into text the token must look like an ordinary constant. The mark is kept
    // for a quoted text that did end up as a column, which the left operand below shows.
    EXPECT_FALSE(right.FromConstant);
    // Five characters of Smith plus one byte. The size must be that of the text again, not the
    // size of the column Smith.
    EXPECT_EQ(right.DataSize, 6);
    EXPECT_EQ(right.AsString(), "Smith");
    // The old tree goes away with this assignment, so the reference named right must not be read
    // from here on.
    t = fx.Build("'Smith' = 'x'");
    EXPECT_EQ(t->FirstOperand->Kind, ekColumn);
    EXPECT_TRUE(t->FirstOperand->FromConstant);
    // The column still remembers the size of the text it was written as, 5 + 1 = 6, separately
    // from its own data size.
    EXPECT_EQ(t->FirstOperand->ConstantSize, 6);
    // Without quoted names (SQL) a string stays a string.
    TExpTokenPtr sql = fx.Build("'Smith' = 'x'", F, false);
    // With the third argument of Build set to false the left side is not looked up at all,
    // although a column of that name exists.
    EXPECT_EQ(FormatExpressionTree(sql.get()), "(= 'Smith' 'x')");
    // A plan flag keeps both resolved sides.
    TExpressionParser p;
    // The steps are done by hand because PlanFlag has to be set after parsing and before the
    // check, and Build leaves no room in between. NextToken must come before ParseExpression: it
    // loads the first token, which the parser starts from.
    p.SetText("'Name' = 'Smith'");
    p.NextToken();
    TExpTokenPtr planned = p.ParseExpression(F);
    // This flag is what makes the difference: without it the right side would go back to the text
    // 'Smith', as in the first case of this test.
    planned->PlanFlag = 1;
    CheckExpressionTypes(KORUND_SQLPARSE, "", "", true, true, fx.Columns.Resolver(), nullptr, nullptr, *planned, "x");
    // Brackets on both sides mean that both are columns; a reverted right side would print in
    // quotes.
    EXPECT_EQ(FormatExpressionTree(planned.get()), "(= [Name] [Smith])");
}

// The parser hands a sub-select to a callback and stores the pointer it gets back. The check later
// passes that pointer to the hooks, first to learn the column count and then to give the node a
// type, which is compared with the left operand of IN. Neither step needs a real query here.
TEST(TypeCheckTrees, SubSelectHooks) {
    ExprFixture fx;
    // Static so that the hook, a lambda without captures, can read it and the test can change the
    // count between runs. Its address also serves as the query pointer, so it must not be
    // dereferenced as a TDataQuery.
    static int columns = 1;
    TExpressionCheckHooks hooks;
    hooks.SubSelectColumnCount = [](TDataQuery*) { return columns; };
    // Makes every sub-select a 4-byte integer. That is why N fits below and Name does not.
    hooks.ResolveSubSelect = [](TDataQuery*, TExpToken& n) {
        n.DataType = ftInteger;
        n.SetDataSize(4);
        return true;
    };
    // The hooks are installed globally rather than passed to the check, so they stay in force for
    // later tests until they are replaced; the empty set further down takes them out again.
    SetExpressionCheckHooks(hooks);
    // Parses and checks one text and returns the message, or an empty string if the check passes.
    // Parsing happens outside ErrorTextOf, so a syntax error leaves as an exception and is not
    // mistaken for a result of the check. The messages come back without the "ERROR: " prefix that
    // CheckText adds.
    auto run = [&](const char* text) {
        TExpressionParser p;
        p.ErrorCode = KORUND_SQLPARSE;
        p.Location = "WHERE clause";
        // Skips the tokens of the sub-select and stops on the closing parenthesis without
        // consuming it, leaving it for the parser to end the IN list. It stops at the first one,
        // so the texts used here must contain a ')' and no nested parentheses.
        p.OnSubSelect = [](TExpressionParser& q) -> TDataQuery* {
            while (!q.IsToken(')')) q.NextToken();
            // A stand-in for the query object (only compared, never used).
            return reinterpret_cast<TDataQuery*>(&columns);
        };
        p.SetText(text);
        p.NextToken();
        // pfSubSelects has to be added to the usual flags, since SELECT inside IN is what these
        // texts are about.
        TExpTokenPtr t = p.ParseExpression(pfExtendedPredicates | pfSubSelects);
        return test::ErrorTextOf(
            [&] {
                CheckExpressionTypes(KORUND_SQLPARSE, "", "", false, false, fx.Columns.Resolver(), nullptr, nullptr, *t,
                                     "WHERE clause");
            },
            KORUND_SQLPARSE);
    };
    EXPECT_EQ(run("N IN (SELECT x FROM y)"), "");
    // The sub-select has no name to report, so the message shows its first word, SELECT, in the
    // place where a column or constant would appear.
    EXPECT_EQ(run("Name IN (SELECT x FROM y)"),
              "Type mismatch between IN operator and expression 'SELECT' in WHERE clause");
    // The hook reads this variable on each call, so no new installation is needed. N still matches
    // the integer type, which leaves the count as the only reason for the next error.
    columns = 2;
    EXPECT_EQ(run("N NOT IN (SELECT x, z FROM y)"), "More than 1 column for sub-select  specified in WHERE clause");
    // An empty set removes both callbacks. The sub-select can then no longer be resolved, and the
    // check reports it like an unknown column with empty name and correlation.
    SetExpressionCheckHooks({});
    // Back to the starting value, because a static keeps its content if the test is repeated in
    // the same process.
    columns = 1;
    EXPECT_EQ(run("N IN (SELECT x FROM y)"),
              "Invalid column name '' or table correlation name '' specified in WHERE clause");
}

// Filter errors have to carry their context as separate fields, not just as message text, so that
// callers can tell which database and table the expression belonged to.
TEST(TypeCheckTrees, ErrorContext) {
    ExprFixture fx;
    try {
        fx.Build("Foo = 1");
        // Reached only if the unknown column was accepted. Without it the test would pass silently
        // when nothing is thrown.
        FAIL();
    } catch (const EKorundEngineError& e) {
        // Build reports under the filter code, whereas the direct calls of CheckExpressionTypes in
        // this group pass KORUND_SQLPARSE as the code to use.
        EXPECT_EQ(e.ErrorCode, KORUND_INVALIDFILTER);
        EXPECT_EQ(e.ErrorDatabaseName, "DB");
        EXPECT_EQ(e.ErrorTableName, "T");
    }
}

// The widest argument comes first here and the others are narrower, so a size taken from the last
// argument, or overwritten while walking the list, would show. The rows above have the widest in
// the middle or among two.
TEST(TypeCheckTrees, CoalesceSizes) {
    TRecordColumns cols({TRecordColumns::Field("A", ftString, 50), TRecordColumns::Field("B", ftString, 10),
                         TRecordColumns::Field("C", ftString, 20)});
    // Works on a copy: the layout is filled into f, and only then is a second column set built
    // from it. Resolving against cols would use fields that were not laid out.
    std::vector<TFieldDesc> f = cols.Fields();
    TRecordColumns::LayoutFields(f);
    TRecordColumns laid(f);
    TExpressionParser p;
    p.SetText("COALESCE(A, B, C)");
    p.NextToken();
    TExpTokenPtr t = p.ParseExpression(F);
    CheckExpressionTypes(KORUND_SQLPARSE, "", "", false, false, laid.Resolver(), nullptr, nullptr, *t, "x");
    // The 50 characters of A plus one byte; C, the last argument, would give 21.
    EXPECT_EQ(t->DataSize, 51);
}

}  // namespace
}  // namespace korund
