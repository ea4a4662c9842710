// The compiled form against the tree evaluator: every node of every case of
// the evaluator's tables, as checked and as prepared for a filter, reading
// columns from the record layout and through the callback, byte-wise and in
// a German locale, gives the same value, type, subtype, size, scale,
// NULL-ness and error, and reads the same columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "engine/cursor/expcompiled.h"
#include "evalcases.h"

namespace korund {
namespace {

using namespace test;

// A result as the comparison sees it; an error as its message.
struct Outcome {
    std::string Error;
    bool IsNull = false;
    uint8_t Kind = 0, DataType = 0, SubType = 0, Scale = 0;
    int32_t DataSize = 0;
    std::string Value;
    bool Truth = false;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    if (!o.Error.empty()) return os << "error '" << o.Error << "'";
    return os << o.Value << " kind " << int(o.Kind) << " type " << int(o.DataType) << "/" << int(o.SubType)
              << " size " << o.DataSize << " scale " << int(o.Scale) << (o.IsNull ? " null" : "")
              << (o.Truth ? " true" : " false");
}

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
        o.Truth = !r->IsNull && r->Get<uint16_t>() != 0;
    } catch (const EKorundEngineError& e) {
        o.Error = std::to_string(e.ErrorCode) + ": " + e.ErrorExtraText;
    }
    return o;
}

// Reads of each field, to see that both forms read the same columns.
struct CountingColumns {
    const TRecordColumns* Columns;
    int Reads[32] = {};
    static void Callback(void* owner, const uint8_t* record, TExpToken& result) {
        auto* self = static_cast<CountingColumns*>(owner);
        ++self->Reads[result.FieldNumber];
        self->Columns->ReadColumn(record, result);
    }
};

struct Totals {
    size_t Nodes = 0;
    size_t Compiled = 0;
};

void ExpectSameOnEveryNode(ExprFixture& fx, const TExpToken& node, const std::string& where, Totals& totals) {
    if (node.Kind == ekSubSelect) return;
    for (const TExpToken* child : {node.FirstOperand.get(), node.SecondOperand.get()})
        if (child) ExpectSameOnEveryNode(fx, *child, where, totals);
    for (size_t i = 0; i < node.ArgumentCount(); ++i)
        if (const TExpToken* a = node.GetArgument(i)) ExpectSameOnEveryNode(fx, *a, where, totals);
    const std::string at = where + ", node '" + node.Text + "'";
    const Outcome tree = OutcomeOf([&] { return fx.EvalTree(node); });
    // Columns from the record layout, then through the callback alone.
    for (bool layout : {true, false}) {
        TCompiledColumns columns = CompiledColumnsOf(fx.Columns);
        if (!layout) columns.Fields.clear();
        TCompiledExpression program(node, columns, fx.SortId, fx.LanguageId);
        // Twice: a program runs again with what the first run left in its slots.
        for (int run = 0; run < 2; ++run) {
            const Outcome compiled = OutcomeOf([&] { return program.Evaluate(fx.Record.data()); });
            EXPECT_EQ(compiled, tree) << at << (layout ? " (layout)" : " (callback)");
            if (tree.Error.empty() && compiled.Error.empty()) {
                EXPECT_EQ(program.Test(fx.Record.data()), tree.Truth) << at;
            }
        }
        totals.Nodes += program.CompiledNodeCount() + program.TreeNodeCount();
        totals.Compiled += program.CompiledNodeCount();
    }
    // The same columns are read, as often (short circuits included).
    CountingColumns treeReads{&fx.Columns}, compiledReads{&fx.Columns};
    try {
        EvaluateExpression(node, fx.Record.data(), &treeReads, fx.SortId, fx.LanguageId, &CountingColumns::Callback);
    } catch (const EKorundEngineError&) {
    }
    TCompiledColumns counting;
    counting.Owner = &compiledReads;
    counting.Callback = &CountingColumns::Callback;
    TCompiledExpression program(node, counting, fx.SortId, fx.LanguageId);
    try {
        program.Evaluate(fx.Record.data());
    } catch (const EKorundEngineError&) {
    }
    EXPECT_TRUE(std::equal(std::begin(treeReads.Reads), std::end(treeReads.Reads), std::begin(compiledReads.Reads)))
        << at;
}

struct LocaleCase {
    EvalCase Case;
    uint16_t LanguageId;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.Case.text << " (language " << c.LanguageId << ")"; }

// Every case of the tables, byte-wise and in a German locale.
std::vector<LocaleCase> InBothLocales(std::initializer_list<std::span<const EvalCase>> tables) {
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
        return;
    }
    ExpectSameOnEveryNode(fx, *prepared, std::string(text) + " (prepared)", totals);
    EXPECT_GT(totals.Nodes, 0u);
}

std::string LocaleCaseName(const ::testing::TestParamInfo<LocaleCase>& info) {
    return CaseName(info.index, info.param.Case.text) + (info.param.LanguageId ? "_de" : "");
}

INSTANTIATE_TEST_SUITE_P(EvaluatorTables, CompiledExpression,
                         ::testing::ValuesIn(InBothLocales({NullRulesCases, ArithmeticCases, DateTimeCases,
                                                            FunctionsCases, PredicatesCases})),
                         LocaleCaseName);

// The filters of the tables compile without the tree evaluator: comparisons,
// LIKE, IN, BETWEEN, AND, OR, NOT, integer and float arithmetic.
TEST(CompiledExpressionForm, FiltersCompileWholly) {
    ExprFixture fx;
    for (const char* text : {"S > 1 AND S < 10", "Name LIKE 'Sm%'", "N * 2 + F / 4 > 100", "NOT (S > 10) OR N IS NULL",
                             "Name IN ('x', 'Smith')", "S BETWEEN 1 AND 10", "Name + ' ' + A = 'Smith ab'",
                             "BirthDate < TS", "Price > 12", "-F < L"}) {
        TExpTokenPtr tree = fx.Build(text);
        TCompiledExpression program(*tree, CompiledColumnsOf(fx.Columns), 0, 0);
        EXPECT_EQ(program.TreeNodeCount(), 0u) << text;
        TExpTokenPtr prepared =
            PrepareFilterExpression(*tree, &fx.Columns, &TRecordColumns::ColumnCallback, false, false, 0, 0);
        TCompiledExpression preparedProgram(*prepared, CompiledColumnsOf(fx.Columns), 0, 0);
        EXPECT_EQ(preparedProgram.TreeNodeCount(), 0u) << text << " (prepared)";
    }
    // A function is left to the tree evaluator as a whole, under a compiled
    // comparison.
    TExpTokenPtr tree = fx.Build("UPPER(Name) = 'SMITH'");
    TCompiledExpression program(*tree, CompiledColumnsOf(fx.Columns), 0, 0);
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
    five.IsParameter = true;
    TCompiledExpression program(*tree, CompiledColumnsOf(fx.Columns), 0, 0);
    EXPECT_TRUE(program.Test(fx.Record.data()));
    five.Put<int32_t>(10);
    EXPECT_FALSE(program.Test(fx.Record.data()));
    five.IsNull = true;
    EXPECT_FALSE(program.Test(fx.Record.data()));
}

// Many records through one program: the slots of one record never leak into
// the next (NULLs, shorter texts, short circuits).
TEST(CompiledExpressionForm, RecordAfterRecord) {
    ExprFixture fx;
    TExpTokenPtr tree = fx.Build("Name + A = 'xy' OR N * 2 > 10 AND Name LIKE 'a%'");
    TCompiledExpression program(*tree, CompiledColumnsOf(fx.Columns), 0, 0);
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

}  // namespace
}  // namespace korund
