// Filter preparation: constant folding, trailing wildcards as prefix
// comparisons, case-insensitive marks.
#include <gtest/gtest.h>

#include "exprfixture.h"

namespace korund {
namespace {

using namespace test;

// Runs filter texts through the parser and PrepareFilterExpression and compares the printed form
// of the resulting tree with an expected string. The parameterized suite checks only the shape of
// the prepared tree. The single tests below it also evaluate prepared trees against field values
// held in an ExprFixture, and check that preparing leaves the source tree alone. IsPrefixPattern,
// which decides whether a text ends in wildcards only, is tested directly at the end.
struct PrepCase {
    const char* text;
    // When true, a trailing star in an = comparison stays ordinary text: 'Sm*' is kept whole with
    // prefix length 0. A LIKE pattern is still turned into a prefix comparison.
    bool noPartial;
    // Puts the i mark on = comparisons of text. LIKE takes no notice of it, as the case with both
    // flags true shows.
    bool caseInsensitive;
    // In the printed tree the number after ~: is the prefix length, with 0 for a comparison of the
    // whole text, and a trailing i marks a comparison that ignores case.
    const char* expected;
};

// gtest finds this through the namespace of PrepCase, so it has to stay beside the type; a failing
// case is then shown by its filter text.
void PrintTo(const PrepCase& c, std::ostream* os) { *os << c.text; }

class Prepare : public ::testing::TestWithParam<PrepCase> {};

// Returns an engine error as text, so a case that fails to build or prepare shows up as a mismatch
// with its message instead of an escaped exception.
std::string Prepared(ExprFixture& fx, const char* text, bool noPartial, bool ci) {
    try {
        TExpTokenPtr t = fx.Build(text);
        TExpTokenPtr p = PrepareFilterExpression(*t, &fx.Columns, &TRecordColumns::ColumnCallback, noPartial, ci, 0, 0);
        return FormatExpressionTree(p.get());
    } catch (const EKorundEngineError& e) {
        return "ERROR: " + e.ErrorExtraText;
    }
}

TEST_P(Prepare, Tree) {
    ExprFixture fx;
    const PrepCase& c = GetParam();
    EXPECT_EQ(Prepared(fx, c.text, c.noPartial, c.caseInsensitive), c.expected) << c.text;
}

// The date cases convert the constant to the column's type: the time 10:00 is dropped for
// BirthDate, and for TS the day number becomes milliseconds, 731341 * 86400000 = 63187862400000.
// UPPER on the column and on all constants gives the /i mark; a plain constant in the list, or
// LOWER against UPPER, prevents it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Prepare,
    ::testing::Values(
        PrepCase{"Name = 'Sm*'", false, false, "(=~:2 [Name] 'Sm')"},
        PrepCase{"Name = 'Sm**'", false, false, "(=~:2 [Name] 'Sm')"},
        PrepCase{"Name <> 'Sm*'", false, false, "(<>~:2 [Name] 'Sm')"},
        PrepCase{"Name = 'Sm*'", true, false, "(=~:0 [Name] 'Sm*')"},
        PrepCase{"Name = 'Smith'", false, true, "(=~:0i [Name] 'Smith')"},
        PrepCase{"Name = 'Sm*'", false, true, "(=~:2i [Name] 'Sm')"},
        PrepCase{"Name = 'Smith'", false, false, "(= [Name] 'Smith')"},
        PrepCase{"Name = '*th'", false, false, "(= [Name] '*th')"},
        PrepCase{"Name = 'S*h'", false, false, "(= [Name] 'S*h')"},
        PrepCase{"Name = 'a*b*'", false, false, "(= [Name] 'a*b*')"},
        PrepCase{"Name > 'Sm*'", false, false, "(> [Name] 'Sm*')"},
        PrepCase{"Name LIKE 'Sm%'", false, false, "(=~:2 [Name] 'Sm')"},
        PrepCase{"Name NOT LIKE 'Sm%%'", false, false, "(<>~:2 [Name] 'Sm')"},
        PrepCase{"Name LIKE 'S_m%'", false, false, "(LIKE [Name] 'S_m%')"},
        PrepCase{"Name LIKE '%m'", false, false, "(LIKE [Name] '%m')"},
        PrepCase{"Name LIKE 'Sm%'", true, true, "(=~:2 [Name] 'Sm')"},
        PrepCase{"UPPER(Name) LIKE UPPER('sm%')", false, false, "(=~:2i (UPPER [Name]) 'SM')"},
        PrepCase{"UPPER(Name) = UPPER('smith')", false, false, "(=/i (UPPER [Name]) 'SMITH')"},
        PrepCase{"LOWER(Name) = UPPER('smith')", false, false, "(= (LOWER [Name]) 'SMITH')"},
        PrepCase{"UPPER(Name) = 'SMITH'", false, false, "(= (UPPER [Name]) 'SMITH')"},
        PrepCase{"UPPER(Name) IN (UPPER('a'), UPPER('b'))", false, false, "(IN/i (UPPER [Name]) 'A' 'B')"},
        PrepCase{"UPPER(Name) IN (UPPER('a'), 'B')", false, false, "(IN (UPPER [Name]) 'A' 'B')"},
        PrepCase{"UPPER(Name) BETWEEN UPPER('a') AND UPPER('m')", false, false,
                 "(BETWEEN/i (UPPER [Name]) 'A' 'M')"},
        PrepCase{"Amount = 10", false, false, "(= [Amount] 10F)"},
        PrepCase{"N = 5 + 1", false, false, "(= [N] 6)"},
        PrepCase{"S = 5", false, false, "(= [S] 5S)"},
        PrepCase{"W = 5", false, false, "(= [W] 5W)"},
        PrepCase{"L = 5", false, false, "(= [L] 5L)"},
        // Constants that would change in the column's type stay exact.
        PrepCase{"N = 2.7", false, false, "(= [N] 2.7F)"},
        PrepCase{"S = 70000", false, false, "(= [S] 70000)"},
        PrepCase{"N = 2.0", false, false, "(= [N] 2)"},
        PrepCase{"S IN (1, 2.5, 40000)", false, false, "(IN [S] 1S 2.5F 40000)"},
        PrepCase{"BirthDate = CAST('2003-05-06 10:00' AS TIMESTAMP)", false, false, "(= [BirthDate] D731341)"},
        PrepCase{"TS > CAST('2003-05-06' AS DATE)", false, false, "(> [TS] TS63187862400000)"},
        PrepCase{"N + 1 > 2 * 3", false, false, "(> (+ [N] 1) 6)"},
        PrepCase{"SUBSTRING(Name FROM 1 + 1) = 'mi'", false, false, "(= (SUBSTRING [Name] 2) 'mi')"},
        PrepCase{"S > 1 AND NOT (Name = 'x*')", false, false, "(AND (> [S] 1S) (NOT (=~:1 [Name] 'x')))"},
        PrepCase{"Active", false, false, "(= [Active] TRUE)"},
        PrepCase{"1 = 1", false, false, "(= 1 1)"}),
    test::CaseNamer());

TEST(PrepareFilter, InputUnchangedAndResultUsable) {
    ExprFixture fx;
    fx.SetString(fName, "Smith");
    // The whole AND is expected to be true below, so NOT LIKE must hold for a null field.
    fx.SetNull(fB);
    TExpTokenPtr t = fx.Build("Name = 'Sm*' AND B NOT LIKE 'a%' AND UPPER(Name) = UPPER('smith')");
    const std::string before = FormatExpressionTree(t.get());
    TExpTokenPtr p = PrepareFilterExpression(*t, &fx.Columns, &TRecordColumns::ColumnCallback, false, false, 0, 0);
    EXPECT_EQ(FormatExpressionTree(t.get()), before);
    // The source tree is released before the result is evaluated, because the prepared tree must
    // not depend on any node of it.
    FreeExpressionTree(t);
    EXPECT_EQ(ExprFixture::ValueText(*fx.EvalTree(*p)), "b:true");
    // The same prepared tree is evaluated again: field values are read at evaluation and must not
    // be frozen by the preparation.
    fx.SetString(fName, "Jones");
    EXPECT_EQ(ExprFixture::ValueText(*fx.EvalTree(*p)), "b:false");
    // The parents of the new tree are its own nodes.
    EXPECT_EQ(p->Parent, nullptr);
    EXPECT_EQ(p->FirstOperand->Parent, p.get());
    EXPECT_EQ(p->SecondOperand->Parent, p.get());
    // AND groups from the left, so the root's first operand is the inner AND, and the second
    // operand of that is the NOT LIKE.
    const TExpToken* like = p->FirstOperand->SecondOperand.get();
    EXPECT_EQ(like->Kind, ekStringCompare);
    EXPECT_EQ(like->FirstOperand->Parent, like);
    // The constant of a prefix comparison shrinks with the wildcards.
    const TExpToken* prefix = p->FirstOperand->FirstOperand.get();
    EXPECT_EQ(prefix->PrefixLength, 2);
    // DataSize is one more than the two letters left of 'Sm*', so it has to be reduced together
    // with the text.
    EXPECT_EQ(prefix->SecondOperand->DataSize, 3);
}

TEST(PrepareFilter, PrefixAndCaseEvaluation) {
    ExprFixture fx;
    // Each call overwrites Name in the shared fixture and builds a new tree, so the calls don't
    // depend on their order.
    auto run = [&](const char* text, bool noPartial, bool ci, const char* name) {
        fx.SetString(fName, name);
        TExpTokenPtr t = fx.Build(text);
        TExpTokenPtr p = PrepareFilterExpression(*t, &fx.Columns, &TRecordColumns::ColumnCallback, noPartial, ci, 0, 0);
        return ExprFixture::ValueText(*fx.EvalTree(*p));
    };
    EXPECT_EQ(run("Name = 'Sm*'", false, false, "Smithers"), "b:true");
    EXPECT_EQ(run("Name = 'Sm*'", false, false, "Sa"), "b:false");
    // With noPartial the star is a literal character, so only the text "Sm*" itself is equal, as
    // the next line shows.
    EXPECT_EQ(run("Name = 'Sm*'", true, false, "Smithers"), "b:false");
    EXPECT_EQ(run("Name = 'Sm*'", true, false, "Sm*"), "b:true");
    EXPECT_EQ(run("Name = 'sm*'", false, true, "SMITH"), "b:true");
    // Case-insensitive equality compares whole texts.
    EXPECT_EQ(run("Name = 'smith'", false, true, "SMITH"), "b:true");
    EXPECT_EQ(run("Name = 'smith'", false, true, "Smithers"), "b:false");
    EXPECT_EQ(run("Name <> 'smith'", false, true, "Smithers"), "b:true");
    // The case-insensitive flag is on, yet "sm" doesn't match: LIKE stays case-sensitive.
    EXPECT_EQ(run("Name LIKE 'Sm%'", false, true, "sm"), "b:false");
    EXPECT_EQ(run("Name LIKE 'Sm%'", false, false, "Sm"), "b:true");
    EXPECT_EQ(run("Name = 'S*h'", false, false, "Smith"), "b:false");
    EXPECT_EQ(run("N = 2.7", false, false, "x"), "b:false");
}

TEST(PrepareFilter, CurrentTimestampAgainstDate) {
    ExprFixture fx;
    TExpressionParser p;
    // A fixed clock makes CURRENT_TIMESTAMP predictable; it has to be set before the text is
    // parsed.
    p.Clock = [](int32_t& day, int32_t& ms) {
        day = Day(2024, 2, 29);
        ms = Ms(13, 5);
    };
    p.SetText("BirthDate = CURRENT_TIMESTAMP");
    p.NextToken();
    TExpTokenPtr t = p.ParseExpression(pfExtendedPredicates);
    CheckExpressionTypes(KORUND_INVALIDFILTER, "", "T", true, true, fx.Columns.Resolver(), nullptr, nullptr, *t, "x");
    TExpTokenPtr prepared = PrepareFilterExpression(*t, nullptr, nullptr, false, false, 0, 0);
    EXPECT_EQ(FormatExpressionTree(prepared.get()), "(= [BirthDate] D" + std::to_string(Day(2024, 2, 29)) + ")");
    // The field holds a bare day, so equality can only hold if the time of day was removed from
    // the constant.
    fx.Set<int32_t>(fBirthDate, Day(2024, 2, 29));
    EXPECT_EQ(ExprFixture::ValueText(*fx.EvalTree(*prepared)), "b:true");
}

TEST(PrepareFilter, PrefixPatterns) {
    // A prefix pattern needs at least one other character followed by nothing but wildcards:
    // "ab**" qualifies, while "a*b*" has one too early and "*" has nothing before it.
    struct {
        const char* text;
        bool prefix;
    } cases[] = {{"ab*", true}, {"ab**", true}, {"a*b", false}, {"a*b*", false},
                 {"*ab", false}, {"ab", false}, {"", false}, {"*", false}};
    for (const auto& c : cases) EXPECT_EQ(IsPrefixPattern(c.text, '*'), c.prefix) << c.text;
    EXPECT_TRUE(IsPrefixPattern("x%", '%'));
    EXPECT_FALSE(IsPrefixPattern("x*", '%'));
}

}  // namespace
}  // namespace korund
