// The compiled form against the tree evaluator: every node of every case of
// the evaluator's tables, as checked and as prepared for a filter, reading
// columns from the record layout and through the callback, byte-wise and in
// a German locale, gives the same value, type, subtype, size, scale,
// NULL-ness and error, and reads the same columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <span>

#include "engine/cursor/expcompiled.h"
#include "evalcases.h"

namespace korund {
namespace {

using namespace test;

// A result as the comparison sees it; an error as its message.
struct Outcome {
    // Empty means the evaluation gave a result. After an error the other members keep their
    // defaults, so two errors compare equal by this text alone.
    std::string Error;
    bool IsNull = false;
    uint8_t Kind = 0, DataType = 0, SubType = 0, Scale = 0;
    int32_t DataSize = 0;
    std::string Value;
    bool Truth = false;

    // Compares every member, so one added to the struct joins the comparison by itself. The stream
    // operator below has to be extended by hand to show it in failures.
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    if (!o.Error.empty()) return os << "error '" << o.Error << "'";
    return os << o.Value << " kind " << int(o.Kind) << " type " << int(o.DataType) << "/" << int(o.SubType)
              << " size " << o.DataSize << " scale " << int(o.Scale) << (o.IsNull ? " null" : "")
              << (o.Truth ? " true" : " false");
}

// Runs either form behind a callable, so that a result and an engine error come out as the same
// kind of value. Only EKorundEngineError is turned into an outcome; another exception leaves this
// function and fails the test.
template <class F>
Outcome OutcomeOf(F&& evaluate) {
    Outcome o;
    try {
        TExpTokenPtr r = evaluate();
        o.IsNull = r->IsNull;
        o.Kind = r->Kind;
        o.DataType = r->DataType;
        o.SubType = r->SubType;
        o.Scale = r->Scale;
        o.DataSize = r->DataSize;
        o.Value = ExprFixture::ValueText(*r);
        // NULL counts as false. Test() of the compiled form is held to this flag.
        o.Truth = !r->IsNull && r->Get<uint16_t>() != 0;
    } catch (const EKorundEngineError& e) {
        // Code and extra text both go in, so the two forms must fail for the same reason, not
        // merely both fail.
        o.Error = std::to_string(e.ErrorCode) + ": " + e.ErrorExtraText;
    }
    return o;
}

// Reads of each field, to see that both forms read the same columns.
struct CountingColumns {
    // Borrowed from the fixture, which must outlive the counter.
    const TRecordColumns* Columns;
    // Indexed directly by field number, so the numbers of the fixture's columns must stay below
    // 32.
    int Reads[32] = {};
    // Static, to fit the plain function pointer both evaluators take; the counter itself comes
    // back through owner. It counts the read and then lets the real columns supply the value.
    static void Callback(void* owner, const uint8_t* record, TExpToken& result) {
        auto* self = static_cast<CountingColumns*>(owner);
        ++self->Reads[result.FieldNumber];
        self->Columns->ReadColumn(record, result);
    }
};

struct Totals {
    // Sums over every program built, and each subtree is compiled by itself as well as inside its
    // parents, so this exceeds the size of the tree. The caller needs it above zero, as proof that
    // something was compiled.
    size_t Nodes = 0;
    size_t Compiled = 0;
};

// Goes through the children before the node, so the first failure reported belongs to the smallest
// expression that differs. The checks are EXPECTs: a mismatch low in the tree does not hide those
// above it.
void ExpectSameOnEveryNode(ExprFixture& fx, const TExpToken& node, const std::string& where, Totals& totals) {
    // A subselect is neither run nor descended into on its own.
    if (node.Kind == ekSubSelect) return;
    // Operands and arguments are separate sets of children and both must be walked. An operand may
    // be absent, as with a unary operator.
    for (const TExpToken* child : {node.FirstOperand.get(), node.SecondOperand.get()})
        if (child) ExpectSameOnEveryNode(fx, *child, where, totals);
    for (size_t i = 0; i < node.ArgumentCount(); ++i)
        if (const TExpToken* a = node.GetArgument(i)) ExpectSameOnEveryNode(fx, *a, where, totals);
    const std::string at = where + ", node '" + node.Text + "'";
    // Evaluated once and used as the reference for both column forms and both runs, which holds
    // because the record does not change in between.
    const Outcome tree = OutcomeOf([&] { return fx.EvalTree(node); });
    // Columns from the record layout, then through the callback alone.
    for (bool layout : {true, false}) {
        TCompiledColumns columns = CompiledColumnsOf(fx.Columns);
        // Without field layouts the program has nothing but the callback to read columns with.
        if (!layout) columns.Fields.clear();
        TCompiledExpression program(node, columns, fx.SortId, fx.LanguageId);
        // Twice: a program runs again with what the first run left in its slots.
        for (int run = 0; run < 2; ++run) {
            const Outcome compiled = OutcomeOf([&] { return program.Evaluate(fx.Record.data()); });
            EXPECT_EQ(compiled, tree) << at << (layout ? " (layout)" : " (callback)");
            // Test() has no way to return an error, so it is called only where both forms gave a
            // result.
            if (tree.Error.empty() && compiled.Error.empty()) {
                EXPECT_EQ(program.Test(fx.Record.data()), tree.Truth) << at;
            }
        }
        totals.Nodes += program.CompiledNodeCount() + program.TreeNodeCount();
        totals.Compiled += program.CompiledNodeCount();
    }
    // The same columns are read, as often (short circuits included).
    CountingColumns treeReads{&fx.Columns}, compiledReads{&fx.Columns};
    // Errors are dropped here because the outcomes were compared above. What counts now is which
    // columns were read before the evaluation stopped.
    try {
        EvaluateExpression(node, fx.Record.data(), &treeReads, fx.SortId, fx.LanguageId, &CountingColumns::Callback);
    } catch (const EKorundEngineError&) {
    }
    // Fields stays empty on purpose: a column read straight from the record layout would bypass
    // the counter.
    TCompiledColumns counting;
    counting.Owner = &compiledReads;
    counting.Callback = &CountingColumns::Callback;
    // A new program, run once, to match the single run of the tree evaluator; a second run would
    // add to the counts.
    TCompiledExpression program(node, counting, fx.SortId, fx.LanguageId);
    try {
        program.Evaluate(fx.Record.data());
    } catch (const EKorundEngineError&) {
    }
    // Were one form to stop at a false left side of AND and the other to go on, 'S > 1 AND S < 10'
    // with S at 0 would count S once in one and twice in the other.
    EXPECT_TRUE(std::equal(std::begin(treeReads.Reads), std::end(treeReads.Reads), std::begin(compiledReads.Reads)))
        << at;
}

struct LocaleCase {
    EvalCase Case;
    uint16_t LanguageId;
};

// Found by the test framework through its name and argument type, so failures show the expression
// in place of raw bytes.
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.Case.text << " (language " << c.LanguageId << ")"; }

// Every case of the tables, byte-wise and in a German locale.
std::vector<LocaleCase> InBothLocales(std::initializer_list<std::span<const EvalCase>> tables) {
    // The two locales of a case end up side by side: case 3 of the joined tables becomes entries 6
    // (byte-wise) and 7 (German).
    std::vector<LocaleCase> all;
    for (std::span<const EvalCase> table : tables)
        for (const EvalCase& c : table)
            for (uint16_t language : {uint16_t{0}, uint16_t{0x0407}}) all.push_back({c, language});
    return all;
}

class CompiledExpression : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(CompiledExpression, SameAsTheTreeOnEveryNode) {
    ExprFixture fx;
    FillStandardRecord(fx);
    // Evaluation, preparation and compilation all take the locale from the fixture, so it is set
    // before any of them.
    fx.LanguageId = GetParam().LanguageId;
    const char* text = GetParam().Case.text;
    TExpTokenPtr tree;
    try {
        tree = fx.Build(text);
    } catch (const EKorundEngineError&) {
        return;  // the check refuses it: nothing to run
    }
    Totals totals;
    ExpectSameOnEveryNode(fx, *tree, text, totals);
    // As a filter runs it: prepared (constants folded, prefix comparisons).
    TExpTokenPtr prepared;
    try {
        prepared = PrepareFilterExpression(*tree, &fx.Columns, &TRecordColumns::ColumnCallback, false, false,
                                           fx.SortId, fx.LanguageId);
    } catch (const EKorundEngineError&) {
        // Preparing may raise an error of its own. The unprepared tree has been compared by then,
        // so the case has still done its work.
        return;
    }
    ExpectSameOnEveryNode(fx, *prepared, std::string(text) + " (prepared)", totals);
    EXPECT_GT(totals.Nodes, 0u);
}

std::string LocaleCaseName(const ::testing::TestParamInfo<LocaleCase>& info) {
    // Both locales of a case have the same text; the suffix tells them apart in the test list and
    // in filters.
    return CaseName(info.index, info.param.Case.text) + (info.param.LanguageId ? "_de" : "");
}

// A table of cases is covered only if it is listed here.
INSTANTIATE_TEST_SUITE_P(EvaluatorTables, CompiledExpression,
                         ::testing::ValuesIn(InBothLocales({NullRulesCases, ArithmeticCases, DateTimeCases,
                                                            FunctionsCases, PredicatesCases})),
                         LocaleCaseName);

// The filters of the tables compile without the tree evaluator: comparisons,
// LIKE, IN, BETWEEN, AND, OR, NOT, integer and float arithmetic.
TEST(CompiledExpressionForm, FiltersCompileWholly) {
    // The record stays unfilled, since this test looks at the node counts and evaluates nothing.
    ExprFixture fx;
    for (const char* text : {"S > 1 AND S < 10", "Name LIKE 'Sm%'", "N * 2 + F / 4 > 100", "NOT (S > 10) OR N IS NULL",
                             "Name IN ('x', 'Smith')", "S BETWEEN 1 AND 10", "Name + ' ' + A = 'Smith ab'",
                             "BirthDate < TS", "Price > 12", "-F < L", "UPPER(Name) = 'SMITH'",
                             "LOWER(Memo) LIKE 'memo%'"}) {
        TExpTokenPtr tree = fx.Build(text);
        TCompiledExpression program(*tree, CompiledColumnsOf(fx.Columns), 0, 0);
        EXPECT_EQ(program.TreeNodeCount(), 0u) << text;
        TExpTokenPtr prepared =
            PrepareFilterExpression(*tree, &fx.Columns, &TRecordColumns::ColumnCallback, false, false, 0, 0);
        // Preparation can rewrite the tree, so a form that compiled wholly before it has to be
        // checked again after it.
        TCompiledExpression preparedProgram(*prepared, CompiledColumnsOf(fx.Columns), 0, 0);
        EXPECT_EQ(preparedProgram.TreeNodeCount(), 0u) << text << " (prepared)";
    }
    // Other functions are left to the tree evaluator as a whole, under a
    // compiled comparison.
    TExpTokenPtr tree = fx.Build("SUBSTRING(Name FROM 2) = 'mith'");
    TCompiledExpression program(*tree, CompiledColumnsOf(fx.Columns), 0, 0);
    // The comparison and the literal 'mith' are the two compiled nodes. The SUBSTRING call counts
    // as one tree node together with its own arguments.
    EXPECT_EQ(program.CompiledNodeCount(), 2u);
    EXPECT_EQ(program.TreeNodeCount(), 1u);
}

// A statement parameter is read on every run; other constants once.
TEST(CompiledExpressionForm, ParametersReadOnEveryRun) {
    ExprFixture fx;
    FillStandardRecord(fx);
    TExpTokenPtr tree = fx.Build("N > 5");
    fx.Set<int32_t>(fN, 7);
    TExpToken& five = *tree->SecondOperand;
    // Must be set before the program is built, which otherwise may take the 5 as a constant to be
    // read once. The program looks at this very token on later runs, so the tree has to outlive
    // it.
    five.IsParameter = true;
    TCompiledExpression program(*tree, CompiledColumnsOf(fx.Columns), 0, 0);
    EXPECT_TRUE(program.Test(fx.Record.data()));
    // N is 7, so the answer turns from true (7 > 5) to false (7 > 10) without compiling again.
    five.Put<int32_t>(10);
    EXPECT_FALSE(program.Test(fx.Record.data()));
    five.IsNull = true;
    EXPECT_FALSE(program.Test(fx.Record.data()));
    // A parameter without a type yet: the comparison follows the value's type
    // once the statement sets it.
    TExpTokenPtr untyped = fx.Build("N > 5");
    TExpToken& p = *untyped->SecondOperand;
    p.IsParameter = true;
    p.DataType = ftNone;
    TCompiledExpression late(*untyped, CompiledColumnsOf(fx.Columns), 0, 0);
    // With no type to choose a comparison by, the whole comparison is left to the tree evaluator
    // as one node.
    EXPECT_EQ(late.TreeNodeCount(), 1u);
    p.DataType = ftInteger;
    p.Put<int32_t>(3);
    EXPECT_TRUE(late.Test(fx.Record.data()));
}

// Many records through one program: the slots of one record never leak into
// the next (NULLs, shorter texts, short circuits).
TEST(CompiledExpressionForm, RecordAfterRecord) {
    ExprFixture fx;
    TExpTokenPtr tree = fx.Build("Name + A = 'xy' OR N * 2 > 10 AND Name LIKE 'a%'");
    TCompiledExpression program(*tree, CompiledColumnsOf(fx.Columns), 0, 0);
    // The different moduli mix the cases. At 22, Name 'x' and A 'y' satisfy the left side of OR
    // while N is 0; at 17, Name 'aaa' and N 6 satisfy the right side; at 30 all three are NULL.
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0)
            fx.SetNull(fName);
        else
            fx.SetString(fName, std::string(static_cast<size_t>(i % 7), i % 2 ? 'a' : 'x'));
        if (i % 5 == 0)
            fx.SetNull(fA);
        else
            fx.SetString(fA, i % 4 ? "y" : "");
        if (i % 6 == 0)
            fx.SetNull(fN);
        else
            fx.Set<int32_t>(fN, i % 11);
        TExpTokenPtr r = fx.EvalTree(*tree);
        const bool expected = !r->IsNull && r->Get<uint16_t>() != 0;
        EXPECT_EQ(program.Test(fx.Record.data()), expected) << i;
        EXPECT_EQ(ExprFixture::ValueText(*program.Evaluate(fx.Record.data())),
                  ExprFixture::ValueText(*fx.EvalTree(*tree)))
            << i;
    }
}

// Random expressions over random records (NULLs included): the compiled
// form gives the tree's outcome on every node, record after record through
// the same program.
class RandomExpressions {
public:
    // A fixed seed lets a failing expression come up again in the next run of the same build.
    explicit RandomExpressions(uint32_t seed) : Rng(seed) {}

    std::string Boolean(int depth) {
        // At depth 0 only the first six choices remain, none of which calls Boolean again, so the
        // recursion ends. The date comparison comes last and is therefore drawn only above depth
        // 0.
        switch (Pick(depth > 0 ? 9 : 6)) {
            case 0: return Number(depth) + " " + Comparison() + " " + Number(depth);
            case 1: return Text(depth) + " " + Comparison() + " " + Text(depth);
            case 2: return Text(depth) + (Pick(2) ? " LIKE '" : " NOT LIKE '") + Pattern() + "'";
            case 3: return Number(depth) + (Pick(2) ? " BETWEEN " : " NOT BETWEEN ") + Number(depth) + " AND " + Number(depth);
            case 4: return Number(depth) + (Pick(2) ? " IN (" : " NOT IN (") + Number(depth) + ", " + Number(depth) + ")";
            case 5: return Pick(2) ? "Active" : (Pick(2) ? "Flag IS NULL" : "N IS NOT NULL");
            case 6: return "(" + Boolean(depth - 1) + (Pick(2) ? ") AND (" : ") OR (") + Boolean(depth - 1) + ")";
            case 7: return "NOT (" + Boolean(depth - 1) + ")";
            default: return "BirthDate " + Comparison() + " TS";
        }
    }

private:
    std::string Number(int depth) {
        // The zero and the NULL are there to reach divisions by zero and NULL operands, on which
        // both forms must agree as well.
        static const char* const leaves[] = {"N", "S", "W", "L", "F", "Amount", "Price", "7", "-3", "2.5", "0", "NULL"};
        // Above depth 0 a leaf is still taken two times out of three, which keeps most expressions
        // short.
        if (depth <= 0 || Pick(3)) return leaves[Pick(std::size(leaves))];
        static const char* const ops[] = {" + ", " - ", " * ", " / "};
        if (Pick(6) == 0) return "-" + Number(depth - 1);
        return "(" + Number(depth - 1) + ops[Pick(4)] + Number(depth - 1) + ")";
    }
    std::string Text(int depth) {
        // The byte \xe4 is a letter outside ASCII, where byte order and the German locale can part
        // ways.
        static const char* const leaves[] = {"Name", "A", "B", "Short", "NullS", "'ab'", "''", "'Sm'", "'\xe4x'"};
        if (depth <= 0 || Pick(3)) return leaves[Pick(std::size(leaves))];
        if (Pick(3) == 0) return (Pick(2) ? "UPPER(" : "LOWER(") + Text(depth - 1) + ")";
        return "(" + Text(depth - 1) + " + " + Text(depth - 1) + ")";
    }
    std::string Comparison() {
        static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
        return ops[Pick(6)];
    }
    std::string Pattern() {
        static const char* const patterns[] = {"a%", "%b", "S%h", "_b%", "%", "ab", "\xe4%"};
        return patterns[Pick(std::size(patterns))];
    }
    // Gives 0 to n - 1. n must not be 0, since n - 1 would wrap to the largest size_t.
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(Rng); }
    std::mt19937 Rng;
};

void FillRandomRecord(ExprFixture& fx, std::mt19937& rng) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto text = [&](uint16_t f, size_t max) {
        // Six letters, the last being the single byte \xe4; pick(6) below never reaches the
        // terminating zero.
        static const char letters[] = "abSmh\xe4";
        if (pick(4) == 0) return fx.SetNull(f);
        std::string t;
        // The length runs from 0 to max inclusive, so empty texts occur besides NULLs.
        for (int k = pick(static_cast<int>(max) + 1); k > 0; --k) t += letters[pick(6)];
        fx.SetString(f, t);
    };
    text(fName, 6);
    text(fA, 3);
    text(fB, 3);
    text(fShort, 4);
    text(fNullS, 2);
    // The type of value selects the Set that is called, which is why the callers cast to the
    // column's exact type.
    auto maybe = [&](uint16_t f, auto value) {
        if (pick(4) == 0)
            fx.SetNull(f);
        else
            fx.Set(f, value);
    };
    maybe(fN, static_cast<int32_t>(pick(2001) - 1000));
    maybe(fS, static_cast<int16_t>(pick(201) - 100));
    // Draws above 65535 wrap in the cast, so 69999 is stored as 4463. The whole range of the type
    // can occur.
    maybe(fW, static_cast<uint16_t>(pick(70000)));
    maybe(fL, static_cast<int64_t>(pick(2000001) - 1000000) * 1000);
    // Eighths here and quarters below are exact in binary, so the stored values carry no rounding
    // of their own.
    maybe(fF, (pick(2001) - 1000) / 8.0);
    maybe(fAmount, (pick(21) - 10) / 4.0);
    maybe(fActive, static_cast<uint16_t>(pick(2)));
    maybe(fFlag, static_cast<uint16_t>(pick(2)));
    // Days stop at 28 so that every month drawn gives a valid date.
    maybe(fBirthDate, Day(2003, 1 + pick(12), 1 + pick(28)));
    maybe(fTS, Stamp(2003, 1 + pick(12), 1 + pick(28), pick(24)));
    if (pick(4) == 0)
        fx.SetNull(fPrice);
    else
        fx.SetBcd(fPrice, static_cast<int64_t>(pick(200001) - 100000) * 100, 2);
}

TEST(CompiledExpressionForm, RandomExpressionsOverRandomRecords) {
    // Expressions and records draw from separate generators, so filling records does not shift the
    // sequence of expressions.
    RandomExpressions gen(2024);
    std::mt19937 rng(77);
    int compared = 0;
    for (int e = 0; e < 300; ++e) {
        ExprFixture fx;
        fx.LanguageId = e % 2 ? 0x0407 : 0;
        const std::string text = gen.Boolean(3);
        TExpTokenPtr tree;
        try {
            tree = fx.Build(text);
        } catch (const EKorundEngineError&) {
            // A random text may be refused by the check, for instance over its types. It is
            // skipped and adds nothing to compared.
            continue;
        }
        // One program serves all 20 records of an expression, so anything left over from one
        // record would show in the next.
        TCompiledExpression program(*tree, CompiledColumnsOf(fx.Columns), 0, fx.LanguageId);
        for (int r = 0; r < 20; ++r) {
            FillRandomRecord(fx, rng);
            const Outcome expected = OutcomeOf([&] { return fx.EvalTree(*tree); });
            const Outcome got = OutcomeOf([&] { return program.Evaluate(fx.Record.data()); });
            // ASSERT ends the test at the first difference, with the expression and record number
            // needed to repeat it.
            ASSERT_EQ(got, expected) << text << " record " << r;
            if (expected.Error.empty()) {
                ASSERT_EQ(program.Test(fx.Record.data()), expected.Truth) << text << " record " << r;
            }
            ++compared;
        }
    }
    // At most 300 * 20 = 6000 comparisons are possible, and at least 101 accepted expressions are
    // needed to pass 2000. This keeps the test from succeeding because nearly everything was
    // refused.
    EXPECT_GT(compared, 2000);
}

}  // namespace
}  // namespace korund
