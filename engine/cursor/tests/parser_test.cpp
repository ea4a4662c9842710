// The expression parser: text and flags to a tree (in its readable form) or
// to the exact message.
#include <gtest/gtest.h>

#include "engine/storage/fieldtypes.h"
#include "exprtest.h"

namespace korund {
namespace {

using test::ParseToText;

// One row of the parser table. The expected text takes one of three shapes: a tree, "REST: token
// after tree" when the parse stopped before the end of the text, or "ERROR: message". The same
// text can stand in several rows with other flags, as "t.*" does: a column under SQL, an error
// under F.
struct ParseCase {
    const char* text;
    // The syntax the caller permits. Without pfExtendedPredicates even "a IS NULL" is refused, yet
    // "IF(a IS NULL, 1, 2)" parses with 0, so the condition of IF does not depend on the caller's
    // flag.
    uint32_t flags;
    const char* expected;
};

// Found by gtest through argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it gtest would print the raw bytes of the row, which are mostly pointers.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

// Holds no state of its own, so the rows do not depend on each other or on their order. Both
// suites below, Trees and Messages, run through the one TEST_P of this fixture.
class ParserTrees : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserTrees, Parse) {
    const ParseCase& c = GetParam();
    // ParseToText turns an engine error into text and does not let it through, so a single
    // comparison serves both good and bad input. The left side is a std::string, so characters are
    // compared, not pointers.
    EXPECT_EQ(ParseToText(c.text, c.flags), c.expected) << "text: " << c.text;
}

// What the filter cases allow: predicates such as LIKE and IN, but no aggregates, no "*" and no
// "?" parameters. The cases that expect "not allowed" errors for those three depend on this
// staying narrow.
constexpr uint32_t F = pfExtendedPredicates;
// The wider set for aggregates, "*" and "?". Sub-selects are in neither set; the hook test below
// passes pfSubSelects by itself.
constexpr uint32_t SQL = pfAggregates | pfAllColumns | pfExtendedPredicates | pfParameters;

// Operators are written in front of their operands and columns in brackets. Quotes inside a string
// are not doubled again, so 'O''Brien' shows as 'O'Brien'. The suffix L marks an integer too big
// for 32 bits: 2147483647 has none, 2147483648 has it, and a number beyond 64 bits becomes a float
// with F. In "a + b * c - d / e" the products group first, then + and - from left to right. The
// CURRENT_ rows need a fixed clock: the timestamp is 731000 days * 86400000 + 3600000 =
// 63158403600000.
INSTANTIATE_TEST_SUITE_P(
    Trees, ParserTrees,
    ::testing::Values(
        ParseCase{"Name = 'Smith'", F, "(= [Name] 'Smith')"},
        ParseCase{"a < > b", F, "(<> [a] [b])"},
        ParseCase{"a <> b", F, "(<> [a] [b])"},
        ParseCase{"a<=b", F, "(<= [a] [b])"},
        ParseCase{"a >= b", F, "(>= [a] [b])"},
        ParseCase{"a < b", F, "(< [a] [b])"},
        ParseCase{"a > b", F, "(> [a] [b])"},
        ParseCase{"x = ''", F, "(= [x] NULL:1)"},
        ParseCase{"x = #65", F, "(= [x] 'A')"},
        // Leading zeros are allowed, however many.
        ParseCase{"x = #0065", F, "(= [x] 'A')"},
        ParseCase{"x = #0000000000000000000066", F, "(= [x] 'B')"},
        ParseCase{"x = #065+#0066", F, "(= [x] (+ 'A' 'B'))"},
        ParseCase{"x = 2147483647", F, "(= [x] 2147483647)"},
        ParseCase{"x = 2147483648", F, "(= [x] 2147483648L)"},
        ParseCase{"x = 99999999999999999999", F, "(= [x] 1e+20F)"},
        ParseCase{"x = 1.5e3", F, "(= [x] 1500F)"},
        ParseCase{"x = .5", F, "(= [x] 0.5F)"},
        ParseCase{"x = 2E-1", F, "(= [x] 0.2F)"},
        ParseCase{"NOT a = 1 AND b = 2", F, "(AND (NOT (= [a] 1)) (= [b] 2))"},
        ParseCase{"a = 1 OR b = 2 AND c = 3", F, "(OR (= [a] 1) (AND (= [b] 2) (= [c] 3)))"},
        ParseCase{"a OR b OR c", F, "(OR (OR [a] [b]) [c])"},
        ParseCase{"a + b * c - d / e", F, "(- (+ [a] (* [b] [c])) (/ [d] [e]))"},
        ParseCase{"a || 'x' | | b", F, "(+ (+ [a] 'x') [b])"},
        ParseCase{"-a + +b", F, "(+ (NEG [a]) (POS+ [b]))"},
        ParseCase{"-(-a)", F, "(NEG (NEG [a]))"},
        ParseCase{"[COUNT] = 1", F, "(= [COUNT] 1)"},
        ParseCase{"[My Field] = \"x\"", F, "(= [My Field] 'x')"},
        ParseCase{"t.a = T2.[b c]", F, "(= [t.a] [T2.b c])"},
        ParseCase{"'c:\\data\\cust.dat'.Name = 1", F, "(= [cust.Name] 1)"},
        ParseCase{"Name = 'O''Brien'", F, "(= [Name] 'O'Brien')"},
        ParseCase{"Name = \"say \"\"hi\"\"\"", F, "(= [Name] 'say \"hi\"')"},
        ParseCase{"/* lead */ a /* mid */ = /**/ 1", F, "(= [a] 1)"},
        ParseCase{"a LIKE 'x%'", F, "(LIKE [a] 'x%')"},
        ParseCase{"a NOT LIKE 'x%'", F, "(NOT-LIKE [a] 'x%')"},
        ParseCase{"a BETWEEN 1 AND 2 AND b", F, "(AND (BETWEEN [a] 1 2) [b])"},
        ParseCase{"a NOT BETWEEN 1 AND 2", F, "(NOT-BETWEEN [a] 1 2)"},
        ParseCase{"a IN (1, 2, 3)", F, "(IN [a] 1 2 3)"},
        ParseCase{"a NOT IN ('x')", F, "(NOT-IN [a] 'x')"},
        ParseCase{"a IS NULL", F, "(= [a] NULL)"},
        ParseCase{"a IS NOT NULL", F, "(<> [a] NULL)"},
        ParseCase{"a = TRUE OR b = false", F, "(OR (= [a] TRUE) (= [b] FALSE))"},
        ParseCase{"a = NULL", F, "(= [a] NULL)"},
        ParseCase{"UPPER(a) = LOWER('X')", F, "(= (UPPER [a]) (LOWER 'X'))"},
        // Keywords in any case; names that only start or end like one are columns.
        ParseCase{"uPPer(a) = lower(nULL) OR tRUE", F, "(OR (= (UPPER [a]) (LOWER NULL)) TRUE)"},
        ParseCase{"Nulls = Trues OR Lowe = Uppers OR xNULL = kEy", F,
                  "(OR (OR (= [Nulls] [Trues]) (= [Lowe] [Uppers])) (= [xNULL] [kEy]))"},
        ParseCase{"LENGTH(a) > 2", F, "(> (LENGTH [a]) 2)"},
        ParseCase{"SUBSTRING(Name FROM 2)", F, "(SUBSTRING [Name] 2)"},
        ParseCase{"SUBSTRING(Name FROM 2 FOR 3)", F, "(SUBSTRING [Name] 2 3)"},
        ParseCase{"REPLACE('a' WITH 'bb' IN Name)", F, "(REPLACE 'a' 'bb' [Name])"},
        ParseCase{"POS('lo' IN Name)", F, "(POS 'lo' [Name])"},
        ParseCase{"OCCURS('lo' IN Name)", F, "(OCCURS 'lo' [Name])"},
        ParseCase{"CAST(a AS INTEGER)", F, "(CAST:6 [a])"},
        ParseCase{"CAST(a AS DECIMAL(10,2))", F, "(CAST:8 [a] 10 2)"},
        ParseCase{"CAST(a AS DECIMAL(10))", F, "(CAST:8 [a] 10)"},
        ParseCase{"CAST(a AS NUMERIC)", F, "(CAST:8 [a])"},
        ParseCase{"CAST(a AS varchar(20))", F, "(CAST:1 [a] 20)"},
        ParseCase{"CAST(a AS BLOB)", F, "(CAST:3.23 [a])"},
        ParseCase{"CAST(a AS BLOB(1, 2))", F, "(CAST:3 [a] 1 2)"},
        ParseCase{"CAST(a AS MEMO)", F, "(CAST:3.22 [a])"},
        ParseCase{"CAST(a AS GRAPHIC)", F, "(CAST:3.26 [a])"},
        ParseCase{"CAST(a AS LONGVARBINARY)", F, "(CAST:3.23 [a])"},
        ParseCase{"CAST(a AS MONEY)", F, "(CAST:7.21 [a])"},
        ParseCase{"CAST(a AS AUTOINC)", F, "(CAST:6.29 [a])"},
        ParseCase{"CAST(a AS WORD)", F, "(CAST:12 [a])"},
        ParseCase{"CAST(a AS LARGEINT)", F, "(CAST:18 [a])"},
        ParseCase{"CAST(a AS SMALLINT)", F, "(CAST:5 [a])"},
        ParseCase{"CAST(a AS BIT)", F, "(CAST:4 [a])"},
        ParseCase{"CAST(a AS TIMESTAMP)", F, "(CAST:11 [a])"},
        ParseCase{"CAST(a AS BYTES(4))", F, "(CAST:9 [a] 4)"},
        ParseCase{"TRIM(BOTH '*' FROM a)", F, "(TRIM-BOTH '*' [a])"},
        ParseCase{"TRIM(leading ' ' FROM a)", F, "(TRIM-LEADING ' ' [a])"},
        ParseCase{"TRIM(TRAILING 'x' FROM a)", F, "(TRIM-TRAILING 'x' [a])"},
        ParseCase{"EXTRACT(DAYOFWEEK FROM d)", F, "(DAYOFWEEK [d])"},
        ParseCase{"EXTRACT(second FROM d)", F, "(SECOND [d])"},
        ParseCase{"ABS(-a)", F, "(ABS (NEG [a]))"},
        ParseCase{"ROUND(a)", F, "(ROUND [a])"},
        ParseCase{"ROUND(a TO 2)", F, "(ROUND [a] 2)"},
        ParseCase{"IF(a > 1, 'x', 'y')", F, "(IF (> [a] 1) 'x' 'y')"},
        ParseCase{"IF(a > 1 THEN 'x' ELSE 'y')", F, "(IF (> [a] 1) 'x' 'y')"},
        ParseCase{"IF(a IS NULL, 1, 2)", 0, "(IF (= [a] NULL) 1 2)"},
        ParseCase{"IFNULL(a THEN 1 ELSE 2)", F, "(IFNULL [a] 1 2)"},
        ParseCase{"COALESCE(a, b, 'x')", F, "(COALESCE [a] [b] 'x')"},
        ParseCase{"TEXTSEARCH('foo' IN Memo)", F, "(TEXTSEARCH 'foo' [Memo])"},
        ParseCase{"TEXTOCCURS('foo' IN Memo)", F, "(TEXTOCCURS 'foo' [Memo])"},
        ParseCase{"LASTAUTOINC('cust')", F, "(LASTAUTOINC 'cust')"},
        ParseCase{"IDENT_CURRENT('cust')", F, "(IDENT_CURRENT 'cust')"},
        ParseCase{"d = CURRENT_DATE", F, "(= [d] D731000)"},
        ParseCase{"d = CURRENT_DATE()", F, "(= [d] D731000)"},
        ParseCase{"d = CURRENT_TIME", F, "(= [d] T3600000)"},
        ParseCase{"d = CURRENT_TIMESTAMP()", F, "(= [d] TS63158403600000)"},
        ParseCase{"SUM(a) + count(*)", SQL, "(+ (SUM [a]) (COUNT [*]))"},
        ParseCase{"t.*", SQL, "[t.*]"},
        ParseCase{"a = ?", SQL, "(= [a] ?)"},
        // Where a level ends: the caller sees the rest.
        ParseCase{"a = b = c", F, "REST: = after (= [a] [b])"},
        ParseCase{"a b", F, "REST: b after [a]"},
        ParseCase{"a = 1 FROM t", F, "REST: FROM after (= [a] 1)"},
        // A lone first primary, and one an operator of each level takes.
        ParseCase{"(a) * 2", F, "(* [a] 2)"},
        ParseCase{"'x' LIKE 'y%'", F, "(LIKE 'x' 'y%')"},
        ParseCase{"a IS NULL OR b", F, "(OR (= [a] NULL) [b])"},
        ParseCase{"t.c NOT IN (1, 2)", F, "(NOT-IN [t.c] 1 2)"},
        ParseCase{"1 BETWEEN a AND 3", F, "(BETWEEN 1 [a] 3)"},
        ParseCase{"COUNT(*) + 1", SQL, "(+ (COUNT [*]) 1)"},
        ParseCase{"UPPER(a) || 'x'", F, "(+ (UPPER [a]) 'x')"},
        ParseCase{"a AND NOT b", F, "(AND [a] (NOT [b]))"},
        ParseCase{"2.5 / a", F, "(/ 2.5F [a])"},
        ParseCase{"[b c] > 1", F, "(> [b c] 1)"},
        ParseCase{"a NOT", F, "ERROR: Unknown or unexpected symbol '' in filter expression"},
        ParseCase{"a, b", F, "REST: , after [a]"}),
    test::CaseNamer());

// Messages are compared character for character, spacing and spelling included, so a change of
// wording in the parser must be made here too. The found token is quoted without its own
// delimiters: [x] is reported as 'x', and the end of the text as ''. Most keywords are reported in
// capitals whatever the input, as "character" becomes CHARACTER, but aggregates are echoed as
// typed: 'Sum' and "aggregate sum function". The list in "a IN (1, 2" and the sub-select further
// down use different wording for the missing parenthesis.
INSTANTIATE_TEST_SUITE_P(
    Messages, ParserTrees,
    ::testing::Values(
        // Lexer.
        ParseCase{"a = 1 /* open", F, "ERROR: Missing ending comment slash and asterisk in filter expression"},
        ParseCase{"a = 'abc", F, "ERROR: Missing single quote after 'abc' in filter expression"},
        ParseCase{"a = \"abc", F, "ERROR: Missing double quote after 'abc' in filter expression"},
        ParseCase{"[abc = 1", F, "ERROR: Missing right bracket after 'abc = 1' in filter expression"},
        // Operators and predicates.
        ParseCase{"a | b", F,
                  "ERROR: Second concatenation symbol '|' expected after first concatentation symbol, instead found "
                  "'b' in filter expression"},
        ParseCase{"a LIKE 'x'", 0,
                  "ERROR: Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in filter "
                  "expression"},
        ParseCase{"a IS NULL", 0,
                  "ERROR: Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in filter "
                  "expression"},
        ParseCase{"a BETWEEN 1 OR 2", F,
                  "ERROR: Expected AND operator in BETWEEN operator, instead found 'OR' in filter expression"},
        ParseCase{"a NOT BETWEEN 1", F,
                  "ERROR: Expected AND operator in NOT BETWEEN operator, instead found '' in filter expression"},
        ParseCase{"a IN 1", F,
                  "ERROR: Expected left parentheses for IN operator, instead found '1' in filter expression"},
        ParseCase{"a NOT IN [x]", F,
                  "ERROR: Expected left parentheses for NOT IN operator, instead found 'x' in filter expression"},
        ParseCase{"a IN (1, 2", F,
                  "ERROR: Expected right parentheses after IN operator, instead found '' in filter expression"},
        ParseCase{"a NOT IN (1 2)", F,
                  "ERROR: Expected right parentheses after NOT IN operator, instead found '2' in filter expression"},
        ParseCase{"a IN (SELECT b FROM t)", F, "ERROR: Sub-select queries are not allowed in filter expression"},
        ParseCase{"a NOT b", F, "ERROR: Unknown or unexpected symbol 'b' in filter expression"},
        ParseCase{"a IS b", F, "ERROR: Unknown or unexpected symbol 'b' found in filter expression"},
        ParseCase{"a IS NOT 5", F, "ERROR: Unknown or unexpected symbol '5' found in filter expression"},
        ParseCase{"a => b", F, "ERROR: Unknown or unexpected symbol '>' found in filter expression"},
        ParseCase{"a = --1", F, "ERROR: Unknown or unexpected symbol '-' found in filter expression"},
        ParseCase{"", F, "ERROR: Unknown or unexpected symbol '' found in filter expression"},
        // Primaries.
        ParseCase{"(a = 1", F, "ERROR: Right parentheses expected, instead found '' in filter expression"},
        ParseCase{"t.+", F,
                  "ERROR: Symbol or string expression expected after table correlation name separator '.', instead "
                  "found '+' in filter expression"},
        ParseCase{"t.*", F, "ERROR: * (all columns) symbol is not allowed in filter expression"},
        ParseCase{"*", F, "ERROR: * (all columns) symbol is not allowed in filter expression"},
        ParseCase{"a = ?", F, "ERROR: Parameters are not allowed in filter expression"},
        ParseCase{"foo(1)", F, "ERROR: Unknown or unexpected function 'foo' found in filter expression"},
        ParseCase{"x = 1.2.3", F, "ERROR: Constant '1.2.3' is not a valid number  in filter expression"},
        ParseCase{"x = 1e", F, "ERROR: Constant '1e' is not a valid number  in filter expression"},
        ParseCase{"x = #256", F,
                  "ERROR: Character constants (#) must be within the range of 0 to 255 in filter expression"},
        ParseCase{"x = #0256", F,
                  "ERROR: Character constants (#) must be within the range of 0 to 255 in filter expression"},
        ParseCase{"x = #99999999999999999999", F,
                  "ERROR: Character constants (#) must be within the range of 0 to 255 in filter expression"},
        ParseCase{"x = #", F,
                  "ERROR: Character constants (#) must be within the range of 0 to 255 in filter expression"},
        ParseCase{"COUNT = 1", F, "ERROR: Aggregate functions are not allowed in filter expression"},
        ParseCase{"Sum 1", SQL,
                  "ERROR: Left parentheses expected after aggregate function 'Sum', instead found '1' in filter "
                  "expression"},
        ParseCase{"sum(a", SQL,
                  "ERROR: Right parentheses expected after aggregate sum function argument, instead found '' in "
                  "filter expression"},
        // Function keywords.
        ParseCase{"SUBSTRING(a 1)", F,
                  "ERROR: FROM keyword expected after first SUBSTRING function argument, instead found '1' in filter "
                  "expression"},
        ParseCase{"REPLACE(a IN b)", F,
                  "ERROR: WITH keyword expected after first REPLACE function argument, instead found 'IN' in filter "
                  "expression"},
        ParseCase{"REPLACE(a WITH b c)", F,
                  "ERROR: IN keyword expected after second REPLACE function argument, instead found 'c' in filter "
                  "expression"},
        ParseCase{"POS(a, b)", F,
                  "ERROR: IN keyword expected after first POS function argument, instead found ',' in filter "
                  "expression"},
        ParseCase{"OCCURS(a, b)", F,
                  "ERROR: IN keyword expected after first OCCURS function argument, instead found ',' in filter "
                  "expression"},
        ParseCase{"CAST(a TO INTEGER)", F,
                  "ERROR: AS keyword expected after first CAST function argument, instead found 'TO' in filter "
                  "expression"},
        ParseCase{"TRIM('x' FROM a)", F,
                  "ERROR: LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found 'x' in filter "
                  "expression"},
        ParseCase{"TRIM(BOTH 'x' IN a)", F,
                  "ERROR: FROM keyword expected after second TRIM function argument, instead found 'IN' in filter "
                  "expression"},
        ParseCase{"EXTRACT(CENTURY FROM d)", F,
                  "ERROR: YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword expected after "
                  "EXTRACT keyword, instead found 'CENTURY' in filter expression"},
        ParseCase{"EXTRACT(YEAR IN d)", F,
                  "ERROR: FROM keyword expected after second EXTRACT function argument, instead found 'IN' in filter "
                  "expression"},
        ParseCase{"IF(a ELSE 1, 2)", F,
                  "ERROR: THEN keyword or comma expected after first IF function argument, instead found 'ELSE' in "
                  "filter expression"},
        ParseCase{"IF(a, 1 THEN 2)", F,
                  "ERROR: ELSE keyword or comma expected after second IF function argument, instead found 'THEN' in "
                  "filter expression"},
        ParseCase{"IFNULL(a 1, 2)", F,
                  "ERROR: THEN keyword or comma expected after first IFNULL function argument, instead found '1' in "
                  "filter expression"},
        ParseCase{"IFNULL(a, 1; 2)", F,
                  "ERROR: ELSE keyword or comma expected after second IFNULL function argument, instead found ';' in "
                  "filter expression"},
        ParseCase{"TEXTSEARCH('a', m)", F,
                  "ERROR: IN keyword expected after first TEXTSEARCH function argument, instead found ',' in filter "
                  "expression"},
        ParseCase{"TEXTOCCURS('a' FROM m)", F,
                  "ERROR: IN keyword expected after first TEXTOCCURS function argument, instead found 'FROM' in filter "
                  "expression"},
        // Closing parentheses of functions.
        ParseCase{"COALESCE(a, b c)", F,
                  "ERROR: Expected right parentheses after COALESCE expression arguments, instead found 'c' in filter "
                  "expression"},
        ParseCase{"d = CURRENT_DATE(1)", F,
                  "ERROR: Right parentheses expected after first CURRENT_DATE function parentheses, instead found '1' "
                  "in filter expression"},
        ParseCase{"d = CURRENT_TIME(", F,
                  "ERROR: Right parentheses expected after first CURRENT_TIME function parentheses, instead found '' "
                  "in filter expression"},
        ParseCase{"d = current_timestamp(x)", F,
                  "ERROR: Right parentheses expected after first CURRENT_TIMESTAMP function parentheses, instead found "
                  "'x' in filter expression"},
        // Data types.
        ParseCase{"CAST(a AS DECIMAL(10 2))", F,
                  "ERROR: Comma expected after first DECIMAL argument, instead found '2' in filter expression"},
        ParseCase{"CAST(a AS numeric(10 2))", F,
                  "ERROR: Comma expected after first NUMERIC argument, instead found '2' in filter expression"},
        ParseCase{"CAST(a AS FLOAT(10 2))", F,
                  "ERROR: Comma expected after first FLOAT argument, instead found '2' in filter expression"},
        ParseCase{"CAST(a AS BLOB(1 2))", F,
                  "ERROR: Comma expected after first BLOB argument, instead found '2' in filter expression"},
        ParseCase{"CAST(a AS CHAR 5)", F,
                  "ERROR: Left parentheses expected after CHAR data type, instead found '5' in filter expression"},
        ParseCase{"CAST(a AS character)", F,
                  "ERROR: Left parentheses expected after CHARACTER data type, instead found ')' in filter "
                  "expression"},
        ParseCase{"CAST(a AS VARBINARY 5)", F,
                  "ERROR: Left parentheses expected after VARBINARY data type, instead found '5' in filter "
                  "expression"},
        ParseCase{"CAST(a AS VARCHAR(5 6))", F,
                  "ERROR: Right parentheses expected after VARCHAR data type arguments, instead found '6' in filter "
                  "expression"},
        ParseCase{"CAST(a AS BYTES(5 6))", F,
                  "ERROR: Right parentheses expected after BYTES data type arguments, instead found '6' in filter "
                  "expression"},
        ParseCase{"CAST(a AS DECIMAL(5,2 6))", F,
                  "ERROR: Right parentheses expected after DECIMAL data type arguments, instead found '6' in filter "
                  "expression"},
        ParseCase{"CAST(a AS FLOAT(5,2 6))", F,
                  "ERROR: Right parentheses expected after FLOAT data type arguments, instead found '6' in filter "
                  "expression"},
        ParseCase{"CAST(a AS BLOB(5,2 6))", F,
                  "ERROR: Right parentheses expected after BLOB data type arguments, instead found '6' in filter "
                  "expression"},
        ParseCase{"CAST(a AS STRING)", F,
                  "ERROR: SQL data type keyword expected, instead found 'STRING' in filter expression"}),
    test::CaseNamer());

// Every function keyword without its opening parenthesis, and the ones with
// one argument without their closing parenthesis.
TEST(ParserMessages, FunctionParentheses) {
    // A new function keyword has to be added by hand to be covered. Aggregates are left out
    // because F refuses them before their parenthesis is looked at, as the "COUNT = 1" row shows.
    const char* all[] = {"LOWER",    "UPPER", "LENGTH", "SUBSTRING", "REPLACE", "POS",        "OCCURS",
                         "CAST",     "TRIM",  "EXTRACT", "ABS",      "ROUND",   "IF",         "IFNULL",
                         "COALESCE", "TEXTSEARCH", "TEXTOCCURS", "LASTAUTOINC", "IDENT_CURRENT"};
    for (const char* kw : all) {
        // For ABS the text is "ABS 1": the token after the keyword is a valid expression but not a
        // parenthesis, so the message must name '1'.
        std::string text = std::string(kw) + " 1";
        EXPECT_EQ(ParseToText(text, F), std::string("ERROR: Left parentheses expected after ") + kw +
                                            " keyword, instead found '1' in filter expression");
    }
    // Each text gives a complete argument list and then a comma where the closing parenthesis is
    // due. Optional parts are written out, as in "ROUND(a TO 2,", so that nothing but the
    // parenthesis can follow. COALESCE is absent because a comma there starts another argument and
    // its closing message is worded differently.
    struct {
        const char* text;
        const char* keyword;
        // Follows the wording of the message, not the number of operands: TEXTSEARCH('x' IN m has
        // two operands and still says "argument".
        bool plural;
    } closes[] = {
        {"LOWER(a,", "LOWER", false},
        {"UPPER(a,", "UPPER", false},
        {"LENGTH(a,", "LENGTH", false},
        {"ABS(a,", "ABS", false},
        {"TEXTSEARCH('x' IN m,", "TEXTSEARCH", false},
        {"TEXTOCCURS('x' IN m,", "TEXTOCCURS", false},
        {"LASTAUTOINC('t',", "LASTAUTOINC", false},
        {"IDENT_CURRENT('t',", "IDENT_CURRENT", false},
        {"SUBSTRING(a FROM 1 FOR 2,", "SUBSTRING", true},
        {"REPLACE(a WITH b IN c,", "REPLACE", true},
        {"POS(a IN b,", "POS", true},
        {"OCCURS(a IN b,", "OCCURS", true},
        {"CAST(a AS DATE,", "CAST", true},
        {"TRIM(BOTH 'x' FROM a,", "TRIM", true},
        {"EXTRACT(YEAR FROM a,", "EXTRACT", true},
        {"ROUND(a TO 2,", "ROUND", true},
        {"IF(a, 1, 2,", "IF", true},
        {"IFNULL(a, 1, 2,", "IFNULL", true},
    };
    for (const auto& c : closes) {
        // The two wordings differ by one letter, so the flag picks between whole phrases. For
        // "POS(a IN b," the result is "Right parentheses expected after POS function arguments,
        // instead found ','".
        EXPECT_EQ(ParseToText(c.text, F), std::string("ERROR: Right parentheses expected after ") + c.keyword +
                                              (c.plural ? " function arguments" : " function argument") +
                                              ", instead found ',' in filter expression")
            << c.text;
    }
}

// Checks the node fields that the readable form leaves out: kind, type, size and source text. The
// one tree variable is filled again by each ParseToText call, so the checks after a call belong to
// that call's tree.
TEST(ParserNodes, ConstantsAndColumns) {
    TExpTokenPtr tree;
    // ASSERT, because the lines after it dereference the tree; with EXPECT a failed parse would go
    // on into nodes that are not there. The same holds for the later parses in this test.
    ASSERT_EQ(ParseToText("Name = 'Smith'", F, &tree), "(= [Name] 'Smith')");
    EXPECT_EQ(tree->Kind, ekBinary);
    EXPECT_EQ(tree->Code, ecEqual);
    // A comparison is boolean whatever its operands are; here one is a column and the other a
    // string.
    EXPECT_EQ(tree->DataType, ftBoolean);
    EXPECT_EQ(tree->Text, "=");
    // Borrowed from the tree, so it may be read only until the next ParseToText call puts another
    // tree in the variable.
    const TExpToken* right = tree->SecondOperand.get();
    EXPECT_EQ(right->Kind, ekConstant);
    EXPECT_EQ(right->DataType, ftString);
    // One more than the number of characters: 5 for Smith gives 6. The single character of #65
    // below gives 2 by the same rule.
    EXPECT_EQ(right->DataSize, 6);
    EXPECT_EQ(right->Text, "Smith");
    EXPECT_EQ(tree->FirstOperand->ColumnName, "Name");

    // Both spellings of "not equal" give the same operator in the tree, but Text keeps what was
    // typed, here with the blank between the two signs.
    ASSERT_EQ(ParseToText("a < > b", F, &tree), "(<> [a] [b])");
    EXPECT_EQ(tree->Text, "< >");
    // The input has two blanks between the words and Text has one: an operator of several words is
    // put together from its tokens, not cut out of the source. The letters keep the case they were
    // typed in.
    ASSERT_EQ(ParseToText("a not  like 'x'", F, &tree), "(NOT-LIKE [a] 'x')");
    EXPECT_EQ(tree->Text, "not like");
    EXPECT_EQ(tree->DataType, ftBoolean);
    // IS NOT NULL has no operator of its own. It becomes <> with a null constant as second
    // operand, and that constant's Text is "NULL" in capitals although the input is in lower case.
    // The whole phrase is kept in the Text of the operator.
    ASSERT_EQ(ParseToText("a is not null", F, &tree), "(<> [a] NULL)");
    EXPECT_EQ(tree->Text, "is not null");
    EXPECT_EQ(tree->SecondOperand->Text, "NULL");
    EXPECT_TRUE(tree->SecondOperand->IsNull);

    ASSERT_EQ(ParseToText("x = #65", F, &tree), "(= [x] 'A')");
    EXPECT_EQ(tree->SecondOperand->DataSize, 2);
    // Text holds the digits without the "#", while the value of the constant is the character with
    // that code, shown as 'A' in the tree.
    EXPECT_EQ(tree->SecondOperand->Text, "65");

    ASSERT_EQ(ParseToText("x = ''", F, &tree), "(= [x] NULL:1)");
    // The size rule of the other strings with no characters: 0 + 1.
    EXPECT_EQ(tree->SecondOperand->DataSize, 1);

    // A quoted path can stand as the table name. The readable form reduces it to the bare name,
    // Cust, without directory and extension, while Text keeps the full path joined to the column
    // name, without the quotes and brackets.
    ASSERT_EQ(ParseToText("'c:\\x\\Cust.DAT'.[Last Name]", F, &tree), "[Cust.Last Name]");
    EXPECT_EQ(tree->Text, "c:\\x\\Cust.DAT.Last Name");

    // Concatenation shares its operator with addition, so the tree shows +. Only Text still tells
    // the two apart.
    ASSERT_EQ(ParseToText("a || b", F, &tree), "(+ [a] [b])");
    EXPECT_EQ(tree->Text, "||");

    // A function node carries a result type and size already after parsing: ROUND of a float
    // constant is a float of 8 bytes.
    ASSERT_EQ(ParseToText("ROUND(1.5 TO 1)", F, &tree), "(ROUND 1.5F 1)");
    EXPECT_EQ(tree->DataType, ftFloat);
    EXPECT_EQ(tree->DataSize, 8);
    ASSERT_EQ(ParseToText("TEXTOCCURS('x' IN m)", F, &tree), "(TEXTOCCURS 'x' [m])");
    EXPECT_EQ(tree->DataType, ftWord);
    // The minus sign is not folded into the constant. The tree keeps a NEG node over 1, and that
    // node has the integer type of its operand.
    ASSERT_EQ(ParseToText("x = -1", F, &tree), "(= [x] (NEG 1))");
    EXPECT_EQ(tree->SecondOperand->DataType, ftInteger);

    // "*" alone and after a table name: a column node of that name.
    ASSERT_EQ(ParseToText("*", SQL, &tree), "[*]");
    EXPECT_EQ(tree->Kind, ekColumn);
    EXPECT_EQ(tree->Text, "*");
    EXPECT_EQ(tree->ColumnName, "*");
    EXPECT_EQ(tree->TableName, "");
    // A star stands for no single value, so it gets no type. Code that reads DataType from a
    // column node must expect ftNone here.
    EXPECT_EQ(tree->DataType, ftNone);
    ASSERT_EQ(ParseToText("count(*)", SQL, &tree), "(COUNT [*])");
    // The star inside COUNT is an ordinary column node in argument 0, the same kind of node as a
    // star standing alone.
    EXPECT_EQ(tree->GetArgument(0)->Text, "*");
    EXPECT_EQ(tree->GetArgument(0)->ColumnName, "*");
    ASSERT_EQ(ParseToText("t.*", SQL, &tree), "[t.*]");
    EXPECT_EQ(tree->Text, "t.*");
    // With a table in front, Text has the whole "t.*" but ColumnName is still the bare star, so
    // ColumnName is the field to test for it.
    EXPECT_EQ(tree->ColumnName, "*");
}

// Drives the parser directly, because the hooks have to be set before the parse. Sub-selects and
// parameters are handed to the caller: the parser recognises the place, calls the hook, then goes
// on from wherever the hook left the current token.
TEST(ParserNodes, SubSelectAndParameterHooks) {
    TExpressionParser parser;
    parser.ErrorCode = KORUND_SQLPARSE;
    parser.Location = "WHERE clause";
    // Lends its address to the marker below, which gives a non-null pointer that can be told from
    // others. It has to live as long as the tree that stores it.
    int stand = 0;
    // A stand-in for the query object (only compared, never used).
    TDataQuery* marker = reinterpret_cast<TDataQuery*>(&stand);
    std::vector<TExpToken*> params;
    // Called with SELECT as the current token. The hook must move on to the closing parenthesis
    // and leave it there, since the parser checks for it itself. Stopping at the first one is
    // enough because the test query has no inner parentheses.
    parser.OnSubSelect = [&](TExpressionParser& p) -> TDataQuery* {
        // Stand-in for the statement parser: skips to the closing parenthesis.
        while (!p.IsToken(')') && !p.IsToken(0)) p.NextToken();
        return marker;
    };
    // Keeps the address of the node it is given. The address stays valid because the node becomes
    // part of the tree, which lives to the end of the test.
    parser.OnParameter = [&](TExpressionParser&, TExpToken& node) { params.push_back(&node); };
    parser.SetText("a NOT IN (select b from t where c = 1) AND d = ?");
    // ParseExpression starts from the current token and does not fetch the first one, so NextToken
    // has to follow SetText before each parse.
    parser.NextToken();
    // The sub-select needs its flag: in the filter cases, which lack it, the same kind of text is
    // refused with "Sub-select queries are not allowed".
    TExpTokenPtr tree = parser.ParseExpression(pfExtendedPredicates | pfSubSelects | pfParameters);
    EXPECT_EQ(FormatExpressionTree(tree.get()), "(AND (NOT-IN-SELECT [a] (SELECT)) (= [d] ?))");
    // The AND node is the root and its first operand is the NOT IN. Argument 0 there is the tested
    // column a, argument 1 the sub-select.
    const TExpToken* sub = tree->FirstOperand->GetArgument(1);
    EXPECT_EQ(sub->Kind, ekSubSelect);
    EXPECT_EQ(sub->Text, "select");
    // The node stores the pointer the hook returned, unchanged. It points at a local variable
    // here, so the test relies on the tree not freeing it.
    EXPECT_EQ(sub->SubQuery, marker);
    // ASSERT, so that the index in the next check cannot run past an empty list.
    ASSERT_EQ(params.size(), 1u);
    // The hook must see the very node that ends up in the tree, not a copy, or a caller that fills
    // it in later would change nothing. The path is AND, then the = on its right, then the right
    // side of that.
    EXPECT_EQ(params[0], tree->SecondOperand->SecondOperand.get());

    // Stops one token too early on purpose. The call starts at SELECT, the first step moves to b
    // and the second to c, so the parser finds 'c' where it wants the parenthesis. The notes
    // beside the steps name the token being left.
    parser.OnSubSelect = [&](TExpressionParser& p) -> TDataQuery* {
        p.NextToken();  // SELECT
        p.NextToken();  // b
        return marker;
    };
    parser.SetText("a IN (SELECT b c)");
    parser.NextToken();
    // The end of the message, "in WHERE clause", is the Location set above; the filter cases get
    // "in filter expression" the same way.
    EXPECT_EQ(test::ErrorTextOf([&] { parser.ParseExpression(pfExtendedPredicates | pfSubSelects); },
                                KORUND_SQLPARSE),
              "Expected right parentheses for IN operator, instead found 'c' in WHERE clause");
    // The parser is used again right after it threw. SetText and NextToken are enough to start
    // afresh, and the hooks, Location and ErrorCode stay set.
    parser.SetText("a NOT IN (SELECT b c)");
    parser.NextToken();
    EXPECT_EQ(test::ErrorTextOf([&] { parser.ParseExpression(pfExtendedPredicates | pfSubSelects); },
                                KORUND_SQLPARSE),
              "Expected right parentheses for NOT IN operator, instead found 'c' in WHERE clause");
}

// The context fields set on the parser are copied into the exception, so a caller can set them
// once and need not wrap its errors.
TEST(ParserErrors, ContextAndCode) {
    TExpressionParser parser;
    parser.ErrorCode = KORUND_INVALIDFILTER;
    parser.DatabaseName = "DB";
    parser.TableName = "Customer";
    parser.Location = "filter expression";
    parser.SetText("a = (1");
    parser.NextToken();
    try {
        parser.ParseExpression(F);
        // Leaves the test at once if nothing was thrown. It does not throw EKorundEngineError
        // itself, so the handler below is not entered by it.
        FAIL() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORUND_INVALIDFILTER);
        EXPECT_EQ(e.ErrorDatabaseName, "DB");
        EXPECT_EQ(e.ErrorTableName, "Customer");
        // The bare message with Location at its end. The table name is not part of it; it appears
        // only in the composed text of what().
        EXPECT_EQ(e.ErrorExtraText, "Right parentheses expected, instead found '' in filter expression");
        // Searching for the long and the short beginning must give the same position, which means
        // that "Filter error" is followed directly by the table name and the message. What stands
        // before it in what() is left open.
        EXPECT_EQ(std::string(e.what()).find("Filter error for the table 'Customer' - Right parentheses"),
                  std::string(e.what()).find("Filter error"));
    }
}

TEST(ParserLexer, TokensAndMarks) {
    TExpressionParser parser;
    // Covers each way a token can end: at a blank, at a line break, as between < and the
    // parenthesis, and at the end of the text. That < is followed by a line break, not by = or >,
    // so it stays a single sign.
    parser.SetText("  abc$1 [x y] 'it''s' \"q\"\"q\" #12 42 4.5 1e+5 .5e2 <\r\n(");
    struct {
        // A tk constant for names, strings and numbers. For a symbol it is the character itself,
        // as the '<' and '(' rows show.
        uint8_t kind;
        const char* text;
    } expected[] = {{tkName, "abc$1"},       {tkBracketName, "x y"}, {tkSingleQuoted, "it's"},
                    {tkDoubleQuoted, "q\"q"}, {tkCharConstant, "#12"}, {tkInteger, "42"},
                    {tkFloat, "4.5"},         {tkFloat, "1e+5"},      {tkFloat, ".5e2"},
                    {'<', "<"},               {'(', "("},             {tkEnd, ""}};
    // The rows must stand in the order of the text, as each step takes one token. Brackets and
    // quotes are gone from the token text and doubled quotes are single, so 'it''s' gives it's,
    // but a character constant keeps its "#".
    for (const auto& e : expected) {
        EXPECT_EQ(parser.NextToken(), e.kind) << e.text;
        EXPECT_EQ(parser.GetTokenText(), e.text);
    }
    parser.SetText("SELECT a +\r\n b AS x");
    parser.NextToken();
    parser.NextToken();
    // Called when the first token of the expression is current, after SELECT has been passed.
    // Called one step earlier, the marked text would begin with SELECT.
    parser.MarkExpressionStart();
    // Plain arithmetic needs no flags. The parse stops at AS, which is then the current token, and
    // leaves it for the caller.
    TExpTokenPtr e = parser.ParseExpression(0);
    EXPECT_TRUE(parser.IsKeyword("as"));
    // The line break and the blank after it come out as one blank. AS is not included although the
    // lexer has already read it: the text ends with the last token that belongs to the expression.
    EXPECT_EQ(parser.GetMarkedText(), "a + b");
    // A keyword is no token kind of its own. AS still counts as a symbol here, and it is up to the
    // caller to compare it with a keyword first.
    EXPECT_TRUE(parser.IsSymbolOrString() == true);
}

// A name runs over letters, digits, "_", "!", "$", "@" and the characters
// 128..254; a keyword matches a name of the same letters in either case of
// the ASCII letters only, and no other character stands for another.
TEST(ParserLexer, NamesAndKeywords) {
    struct Case {
        const char* text;
        std::vector<std::string> names;  // the token texts up to the end
    };
    // The character 255 is not part of a name, so "x\xffy" gives three tokens, while 128 and 254
    // stay inside one. "#" does not continue a name but starts a character constant, so "ab#1" is
    // split into two tokens.
    const Case names[] = {
        {"a_b!c$d@e9 f", {"a_b!c$d@e9", "f"}},
        {"x\x80\xfey z", {"x\x80\xfey", "z"}},
        {"x\xffy", {"x", "\xff", "y"}},
        {"_a.b", {"_a", ".", "b"}},
        {"ab#1", {"ab", "#1"}},
    };
    for (const Case& c : names) {
        TExpressionParser parser;
        parser.SetText(c.text);
        std::vector<std::string> tokens;
        while (parser.NextToken() != tkEnd) tokens.push_back(parser.GetTokenText());
        EXPECT_EQ(tokens, c.names) << c.text;
    }
    struct Word {
        const char* token;
        const char* word;
        bool same;
    };
    // Upper and lower case ASCII letters differ by 0x20, and the false rows hold other characters
    // with the same distance: "_" 0x5f and 0x7f, "@" 0x40 and "`" 0x60, "1" 0x31 and 0x11, 0xe4
    // and 0xc4. A comparison that merely ignored that bit would accept them. Quoted and bracketed
    // names do not match a keyword, and an empty word matches nothing. The literals are split
    // after \x7f because a following E or B would be read as more hex digits.
    const Word words[] = {
        {"sElEcT", "SELECT", true}, {"SELECT", "select", true}, {"select", "SELECT", true},
        {"selects", "SELECT", false}, {"selec", "SELECT", false}, {"SELECX", "SELECT", false},
        {"xELECT", "SELECT", false}, {"_ELECT", "\x7f" "ELECT", false},
        {"A_B", "A\x7f" "B", false}, {"A@B", "A`B", false}, {"a1", "A1", true},
        {"A1", "A\x11", false}, {"x\xe4", "X\xc4", false}, {"x\xe4", "X\xe4", true},
        {"[FROM]", "FROM", false}, {"'FROM'", "FROM", false},
        {"\xe4x", "\xc4X", false}, {"\xe4x", "\xe4X", true}, {"on", "", false}, {"a", "A", true},
    };
    for (const Word& w : words) {
        TExpressionParser parser;
        parser.SetText(w.token);
        parser.NextToken();
        EXPECT_EQ(parser.IsKeyword(w.word), w.same) << w.token << " " << w.word;
        const std::string_view others[] = {"ORDER", "UNION", "Z"};
        // The word stands in the middle, so it has to be found past a first entry that does not
        // match. In the row with the empty word the list must still match nothing.
        const std::string_view withIt[] = {"ORDER", w.word, "UNION"};
        EXPECT_EQ(parser.IsAnyKeyword(withIt), w.same) << w.token << " " << w.word;
        EXPECT_FALSE(parser.IsAnyKeyword(others)) << w.token;
        // The same lists with the key of each word.
        const TKeywords keyedOthers(others);
        // Both forms of the list must answer alike: the keyed form may only be a quicker way to
        // the same result, also for words with characters outside the letters.
        const TKeywords keyedWithIt(withIt);
        EXPECT_EQ(parser.IsAnyKeyword(TKeywordView(keyedWithIt)), w.same) << w.token << " " << w.word;
        EXPECT_FALSE(parser.IsAnyKeyword(TKeywordView(keyedOthers))) << w.token;
    }
    // Words of one length and first letter, and others around them, in no
    // order: each is found, and none of the rest.
    static constexpr std::string_view shared[] = {"LOCK", "ON", "LEFT", "LIKE", "ZONE", "L", "LAST", "LO", "A"};
    // Built at compile time, so the TKeywords constructor has to stay usable in constant
    // expressions.
    constexpr TKeywords keyed(shared);
    const char* tokens[] = {"lock", "On", "left", "LIKE", "zone", "l", "last", "lo", "a"};
    // "lime" and "LOST" have the length and first letter of LOCK, so only a comparison of the
    // remaining letters can reject them. "loc" and "locks" are one letter too short and too long,
    // and 'lock' is a quoted string, not a name.
    const char* none[] = {"lime", "loc", "locks", "o", "zon", "'lock'", "b", "LOST"};
    for (const char* t : tokens) {
        TExpressionParser parser;
        parser.SetText(t);
        parser.NextToken();
        EXPECT_TRUE(parser.IsAnyKeyword(TKeywordView(keyed))) << t;
    }
    for (const char* t : none) {
        TExpressionParser parser;
        parser.SetText(t);
        parser.NextToken();
        EXPECT_FALSE(parser.IsAnyKeyword(TKeywordView(keyed))) << t;
    }
    // Words of other keys whose bits are the same ("A" and "UNION", "Z" and
    // "ON"), with words between them: each is found from the first word of
    // its bit on, in either order of the list.
    static_assert(KeywordKeyBitIndex(KeywordKey(1, 'A')) == KeywordKeyBitIndex(KeywordKey(5, 'U')));
    // These two assertions hold up the premise of the lists below. If the mapping from key to bit
    // changes, the build stops here, and other pairs with a common bit have to be chosen.
    static_assert(KeywordKeyBitIndex(KeywordKey(1, 'Z')) == KeywordKeyBitIndex(KeywordKey(2, 'O')));
    static constexpr std::string_view sharedBits[] = {"A", "B", "ON", "TOP", "UNION", "Z", "LIKE", "LEFT", "NO"};
    // The same words backwards. In the first list A comes before UNION and ON before Z, here it is
    // the other way round, so each word of a pair is once the later one for its bit.
    static constexpr std::string_view sharedBitsTurned[] = {"NO", "LEFT", "LIKE", "Z", "UNION", "TOP", "ON", "B", "A"};
    constexpr TKeywords bitsOne(sharedBits);
    constexpr TKeywords bitsTwo(sharedBitsTurned);
    for (const TKeywordView list : {TKeywordView(bitsOne), TKeywordView(bitsTwo)}) {
        // Each word of the lists appears in some case here, among them both words of each pair.
        for (const char* t : {"a", "union", "UNION", "z", "like", "Left", "b", "on", "top", "no"}) {
            TExpressionParser parser;
            parser.SetText(t);
            parser.NextToken();
            EXPECT_TRUE(parser.IsAnyKeyword(list)) << t;
        }
        // Of the same keys or bits, but none of the words.
        for (const char* t : {"c", "unit", "zz", "lime", "unions", "ab", "ox"}) {
            TExpressionParser parser;
            parser.SetText(t);
            parser.NextToken();
            // "ox" has the length and first letter of ON, and "lime" those of LIKE and LEFT, so
            // these pass a test on the key alone and must fail on the letters.
            EXPECT_FALSE(parser.IsAnyKeyword(list)) << t;
        }
    }
    // Words of keys of their own, each of them first in one of the lists: every
    // word is found in every list, in any case, and a word one letter off or of
    // another length is not.
    const std::string_view own[] = {"UNION", "TOP", "WHERE", "ON", "JOIN", "NOJOINOPTIMIZE", "X"};
    // The size comes from the array's type and not from its contents, so it is a constant and can
    // be the length of the array below.
    constexpr size_t ownCount = std::size(own);
    for (size_t first = 0; first < ownCount; ++first) {
        std::string_view turned[ownCount];
        // Rotates the words by first. With first = 5 the list is NOJOINOPTIMIZE, X, then (5 + 2) %
        // 7 = 0 gives UNION, and so on to JOIN.
        for (size_t i = 0; i < ownCount; ++i) turned[i] = own[(first + i) % ownCount];
        const TKeywords list(turned);
        for (const std::string_view w : own) {
            std::string lower(w);
            // Works because the words consist of capital letters only: 'U' is 85, and 85 - 65 + 97
            // = 117 is 'u'. A digit or "_" in a new word would be turned into something else.
            for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
            std::string off(w);
            // Moves the last letter to its neighbour, so UNION becomes UNIOO and X becomes Y. A
            // final Z goes back to Y, because one step up would leave the letters.
            off.back() = off.back() == 'Z' ? 'Y' : static_cast<char>(off.back() + 1);
            // The word, its lower case form, one letter changed, one added and the first one
            // dropped. For X the last of these is an empty text, which must match nothing either.
            for (const std::string& t : {std::string(w), lower, off, std::string(w) + "S", std::string(w).substr(1)}) {
                TExpressionParser parser;
                parser.SetText(t);
                parser.NextToken();
                // Right only as long as no changed form happens to be another word of the list. A
                // word added above must keep to that, or the list would rightly find it while
                // false is expected.
                const bool same = t == w || t == lower;
                EXPECT_EQ(parser.IsAnyKeyword(TKeywordView(list)), same) << t << " first " << own[first];
            }
        }
    }
}

// A "*" taken alone leaves the parser where parsing it as an expression
// would; with an operator after it, or where all columns are not allowed,
// nothing is taken and the expression parses as before.
TEST(ParserLexer, ALoneStarIsTakenWhereItIsAWholeExpression) {
    struct Case {
        const char* text;
        uint32_t flags;
        bool alone;
    };
    // An operator after the star, as a sign or a keyword, makes it part of a longer expression.
    // Names that merely begin like a keyword or nearly equal one, as in "* ORx", "* an" and "*
    // betweem", do not count as operators, so there the star is alone. "(*)" is refused because
    // its first token is the parenthesis.
    const Case cases[] = {
        {"*", SQL, true},           {"* , a", SQL, true},     {"*  from T", SQL, true},
        {"* as x", SQL, true},      {"*.x", SQL, true},       {"*/* c */ into", SQL, true},
        {"* + 1", SQL, false},      {"* * 2", SQL, false},    {"* or a", SQL, false},
        {"*\r\n= a", SQL, false},   {"* in (1)", SQL, false}, {"* is null", SQL, false},
        {"*", F, false},            {"a", SQL, false},        {"(*)", SQL, false},
        {"* and a", SQL, false},    {"* NOT like a", SQL, false}, {"* Like 'a'", SQL, false},
        {"* between 1 and 2", SQL, false}, {"* ORx", SQL, true}, {"* an", SQL, true},
        {"* likes", SQL, true},     {"* betweem", SQL, true},
    };
    // A snapshot of what can be read from the parser: current token, positions and marked text. If
    // two snapshots are equal, a caller cannot tell by these which way the parser came there.
    struct TState {
        uint8_t kind;
        size_t start, end, previous, position;
        std::string text, marked;
        // The defaulted operator compares all members in turn, so a field added to the struct
        // takes part in the comparison without further work.
        bool operator==(const TState&) const = default;
    };
    auto state = [](const TExpressionParser& p) {
        return TState{p.TokenKind(),       p.GetTokenStart(), p.GetTokenEnd(), p.GetPreviousEnd(),
                      p.GetPosition(),     p.GetTokenText(),  p.GetMarkedText()};
    };
    for (const Case& c : cases) {
        // Two parsers get the same text and the same start. This one tries the shortcut first, the
        // other just parses, and at the end both must agree.
        TExpressionParser taking;
        taking.SetText(c.text);
        taking.NextToken();
        // Has to come before the first snapshot, as the marked text is part of it and is measured
        // from here.
        taking.MarkExpressionStart();
        const TState before = state(taking);
        const bool alone = taking.TakeLoneStar(c.flags);
        EXPECT_EQ(alone, c.alone) << c.text;
        if (!alone) {
            // A refusal must leave no trace, although the parser had to look at what follows the
            // star to decide.
            EXPECT_TRUE(state(taking) == before) << c.text;
        }
        TExpressionParser parsing;
        parsing.SetText(c.text);
        parsing.NextToken();
        parsing.MarkExpressionStart();
        std::string expected, found;
        try {
            TExpTokenPtr tree = parsing.ParseExpression(c.flags);
            expected = FormatExpressionTree(tree.get());
        } catch (const EKorundEngineError& e) {
            // An error counts as a result too. "*" under F is refused as an expression, and both
            // parsers must then fail with the same message.
            expected = std::string("error: ") + e.ErrorExtraText;
        }
        try {
            if (alone) {
                // TakeLoneStar builds no tree, so the text a parsed star would give is filled in
                // by hand to be compared with the other parser.
                found = "[*]";
            } else {
                // Parses after the refused shortcut. This would go wrong if TakeLoneStar had used
                // up the star or moved past it.
                TExpTokenPtr tree = taking.ParseExpression(c.flags);
                found = FormatExpressionTree(tree.get());
            }
        } catch (const EKorundEngineError& e) {
            found = std::string("error: ") + e.ErrorExtraText;
        }
        EXPECT_EQ(found, expected) << c.text;
        // Compared also after a failed parse, so both parsers must have stopped at the same place
        // when the error was raised.
        EXPECT_TRUE(state(taking) == state(parsing)) << c.text;
    }
    // A text that ends badly after the "*" fails as its parse does.
    TExpressionParser p;
    p.Location = "source column expression";
    p.SetText("* 'open");
    p.NextToken();
    try {
        // Deciding whether the star is alone means reading the token after it, so the unclosed
        // quote is reported from this call, with the Location of this parser. The return value
        // does not matter here.
        p.TakeLoneStar(SQL);
        ADD_FAILURE() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorExtraText, "Missing single quote after 'open' in source column expression");
    }
}

TEST(ParserDataType, OptionalLeavesUntyped) {
    TExpressionParser parser;
    parser.ErrorCode = KORUND_SQLPARSE;
    parser.SetText("NOT NULL");
    parser.NextToken();
    TExpTokenPtr node = AllocExpToken();
    // The last argument makes the type optional. NOT is no data type, so the node stays untyped
    // and NOT remains the current token for the caller; with false, a type must follow.
    parser.ParseDataType(*node, 0, true);
    EXPECT_EQ(node->DataType, 0);
    EXPECT_TRUE(parser.IsKeyword("NOT"));
    parser.SetText("char(20) NOT NULL");
    parser.NextToken();
    // Fills the same node again, which is possible because the first call left it untouched.
    parser.ParseDataType(*node, 0, false);
    EXPECT_EQ(node->DataType, ftString);
    // The length is in argument 1 and argument 0 stays empty. In a CAST that first place belongs
    // to the value being converted, as in (CAST:1 [a] 20), and the positions are kept the same
    // where there is no value.
    ASSERT_NE(node->GetArgument(1), nullptr);
    EXPECT_EQ(node->GetArgument(0), nullptr);
    EXPECT_EQ(node->GetArgument(1)->Get<int32_t>(), 20);
    // The closing parenthesis of the length is taken as part of the type, so the caller goes on
    // directly with the next clause.
    EXPECT_TRUE(parser.IsKeyword("NOT"));
}

// A syntax error deep in an expression releases what was built: the pool
// gets every node back (checked by the sanitizer build as well).
TEST(ParserErrors, NodesReturnToPool) {
    // Empties the pool of what earlier tests left in it, so that the count below comes from this
    // parse alone.
    ExpTokenPool().Clear();
    // Fails at the end of the text, where the IN list wants its parenthesis, with nodes waiting on
    // several levels: the left side of AND, the comparison before OR and the started list. The
    // first 6 characters are enough to tell an error from a tree.
    EXPECT_EQ(ParseToText("a = 1 AND (b + c * UPPER(d) = 'x' OR e IN (1, 2", F).substr(0, 6), "ERROR:");
    size_t pooled = ExpTokenPool().Count();
    // The columns and constants alone are nine: a, 1, b, c, d, 'x', e, 1 and 2. With the operators
    // built over them, at least ten nodes must have come back.
    EXPECT_GE(pooled, 10u);
    EXPECT_EQ(ParseToText("a = 1 AND (b + c * UPPER(d) = 'x' OR e IN (1, 2", F).substr(0, 6), "ERROR:");
    // The second run draws its nodes from the pool and must return as many. A node lost on the
    // error path would leave the count lower than before.
    EXPECT_EQ(ExpTokenPool().Count(), pooled);
}

}  // namespace
}  // namespace korund
