// Evaluation: every NULL rule, arithmetic on the type pairs, date and time
// arithmetic, every function and predicate, over one record of the test
// schema.
#include <gtest/gtest.h>

#include "evalcases.h"

namespace korund {
namespace {

using namespace test;

class Evaluate : public ::testing::TestWithParam<EvalCase> {};

TEST_P(Evaluate, Value) {
    ExprFixture fx;
    FillStandardRecord(fx);
    EXPECT_EQ(fx.Eval(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(NullRules, Evaluate, ::testing::ValuesIn(NullRulesCases), test::CaseNamer());
INSTANTIATE_TEST_SUITE_P(Arithmetic, Evaluate, ::testing::ValuesIn(ArithmeticCases), test::CaseNamer());
INSTANTIATE_TEST_SUITE_P(DateTime, Evaluate, ::testing::ValuesIn(DateTimeCases), test::CaseNamer());
INSTANTIATE_TEST_SUITE_P(Functions, Evaluate, ::testing::ValuesIn(FunctionsCases), test::CaseNamer());
INSTANTIATE_TEST_SUITE_P(Predicates, Evaluate, ::testing::ValuesIn(PredicatesCases), test::CaseNamer());

// Every node of every case above, evaluated on its own, gives a result with
// exactly the type, subtype, size and scale the check gave that node (a BLOB
// value has its own size, and so has a REPLACE whose replacement made the
// text outgrow the checked size); a BCD value carries the node's scale.
// Cases the check refuses and nodes whose evaluation raises have nothing
// to compare.
class EvaluateResultTypes : public ::testing::TestWithParam<EvalCase> {};

void ExpectResultsTyped(ExprFixture& fx, const TExpToken& node, const std::string& where, int& checked) {
    if (node.Kind == ekSubSelect) return;
    for (const TExpToken* child : {node.FirstOperand.get(), node.SecondOperand.get()})
        if (child) ExpectResultsTyped(fx, *child, where, checked);
    for (size_t i = 0; i < node.ArgumentCount(); ++i)
        if (const TExpToken* a = node.GetArgument(i)) ExpectResultsTyped(fx, *a, where, checked);
    TExpTokenPtr r;
    try {
        r = fx.EvalTree(node);
    } catch (const EKorundEngineError&) {
        return;
    }
    const std::string at = where + ", node '" + node.Text + "'";
    EXPECT_EQ(r->DataType, node.DataType) << at;
    EXPECT_EQ(r->SubType, node.SubType) << at;
    EXPECT_EQ(r->Scale, node.Scale) << at;
    const bool grownReplace = node.Code == ecReplace && r->DataSize > node.DataSize &&
                              static_cast<int32_t>(r->AsString().size()) + 1 == r->DataSize;
    if (node.DataType != ftBlob && !grownReplace) {
        EXPECT_EQ(r->DataSize, node.DataSize) << at;
    }
    if (r->DataType == ftBCD && !r->IsNull) {
        EXPECT_EQ(platform::rtl::BcdFromBytes(r->ValueData()).Places(), node.Scale) << at;
    }
    ++checked;
}

TEST_P(EvaluateResultTypes, AsChecked) {
    ExprFixture fx;
    FillStandardRecord(fx);
    TExpTokenPtr tree;
    try {
        tree = fx.Build(GetParam().text);
    } catch (const EKorundEngineError&) {
        return;  // the check refuses it: no node to compare
    }
    int checked = 0;
    ExpectResultsTyped(fx, *tree, GetParam().text, checked);
    if (std::string_view(GetParam().expected).substr(0, 6) != "ERROR:") {
        EXPECT_GT(checked, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(NullRules, EvaluateResultTypes, ::testing::ValuesIn(NullRulesCases), test::CaseNamer());
INSTANTIATE_TEST_SUITE_P(Arithmetic, EvaluateResultTypes, ::testing::ValuesIn(ArithmeticCases), test::CaseNamer());
INSTANTIATE_TEST_SUITE_P(DateTime, EvaluateResultTypes, ::testing::ValuesIn(DateTimeCases), test::CaseNamer());
INSTANTIATE_TEST_SUITE_P(Functions, EvaluateResultTypes, ::testing::ValuesIn(FunctionsCases), test::CaseNamer());
INSTANTIATE_TEST_SUITE_P(Predicates, EvaluateResultTypes, ::testing::ValuesIn(PredicatesCases), test::CaseNamer());

// The column values at the ends of their types: a result that would leave
// the type the check gave it raises instead of widening.
TEST(EvaluateOverflow, ColumnsAtTheEndsOfTheirTypes) {
    ExprFixture fx;
    FillStandardRecord(fx);
    fx.Set<int32_t>(fN, 100000);
    EXPECT_EQ(fx.Eval("N * N"), "ERROR: Arithmetic overflow in '*' operator");
    EXPECT_EQ(fx.Eval("N * N > 0"), "ERROR: Arithmetic overflow in '*' operator");
    EXPECT_EQ(fx.Eval("N * 21474"), "i32:2147400000");
    fx.Set<int32_t>(fN, INT32_MIN);
    EXPECT_EQ(fx.Eval("-N"), "ERROR: Arithmetic overflow in '-' operator");
    EXPECT_EQ(fx.Eval("ABS(N)"), "ERROR: Arithmetic overflow in 'ABS' operator");
    EXPECT_EQ(fx.Eval("N - 1"), "ERROR: Arithmetic overflow in '-' operator");
    EXPECT_EQ(fx.Eval("N + L"), "i64:2852516352");
    fx.Set<int16_t>(fS, INT16_MIN);
    EXPECT_EQ(fx.Eval("-S"), "ERROR: Arithmetic overflow in '-' operator");
    EXPECT_EQ(fx.Eval("ABS(S)"), "ERROR: Arithmetic overflow in 'ABS' operator");
    EXPECT_EQ(fx.Eval("S - 1"), "i32:-32769");
    fx.Set<int64_t>(fL, INT64_MIN);
    EXPECT_EQ(fx.Eval("-L"), "ERROR: Arithmetic overflow in '-' operator");
    EXPECT_EQ(fx.Eval("ABS(L)"), "ERROR: Arithmetic overflow in 'ABS' operator");
    // The error is the SQL error code, also inside a filter.
    TExpTokenPtr t = fx.Build("-L > 0");
    EXPECT_EQ(test::ErrorTextOf([&] { fx.EvalTree(*t); }, KORUND_SQLPARSE), "Arithmetic overflow in '-' operator");
}

// An aggregate's value for one row is its argument's, in the aggregate's
// type; COUNT gives 1 for a value and NULL for none.
TEST(EvaluateAggregates, ArgumentInTheAggregatesType) {
    ExprFixture fx;
    FillStandardRecord(fx);
    const EvalCase cases[] = {
        {"SUM(S)", "i32:7"},        {"SUM(W)", "i32:65535"}, {"SUM(Id)", "i64:42"}, {"SUM(N)", "NULL"},
        {"RUNSUM(L)", "i64:5000000000"}, {"SUM(Price)", "bcd:12.34/2"}, {"AVG(S)", "f:7"},
        {"AVG(BirthDate)", "d:2003-05-06"}, {"MIN(Id)", "i32:42"}, {"MAX(F)", "f:2.5"},
        {"COUNT(Name)", "i32:1"},   {"COUNT(N)", "NULL"},
    };
    for (const EvalCase& c : cases) {
        TExpTokenPtr t = fx.Build(c.text, pfAggregates | pfExtendedPredicates, false);
        TExpTokenPtr r = fx.EvalTree(*t);
        EXPECT_EQ(ExprFixture::ValueText(*r), c.expected) << c.text;
        EXPECT_EQ(r->DataType, t->DataType) << c.text;
        EXPECT_EQ(r->SubType, t->SubType) << c.text;
        EXPECT_EQ(r->DataSize, t->DataSize) << c.text;
        EXPECT_EQ(r->Scale, t->Scale) << c.text;
    }
}

// Booleans as SQL keeps them (no wrapping): a NULL boolean is false.
TEST(EvaluateSql, UnwrappedBooleans) {
    ExprFixture fx;
    FillStandardRecord(fx);
    EXPECT_EQ(fx.Eval("Flag AND Active", pfExtendedPredicates, false), "b:false");
    EXPECT_EQ(fx.Eval("Flag OR Active", pfExtendedPredicates, false), "b:true");
    EXPECT_EQ(fx.Eval("NOT Flag", pfExtendedPredicates, false), "b:true");
    EXPECT_EQ(fx.Eval("IF(Flag, 1, 2)", pfExtendedPredicates, false), "i32:2");
    EXPECT_EQ(fx.Eval("IF(Active, 1, 2)", pfExtendedPredicates, false), "i32:1");
}

// Reads of one field, to see which operands are evaluated.
struct CountingColumns {
    const TRecordColumns* Columns;
    int Reads[32] = {};
    static void Callback(void* owner, const uint8_t* record, TExpToken& result) {
        auto* self = static_cast<CountingColumns*>(owner);
        ++self->Reads[result.FieldNumber];
        self->Columns->ReadColumn(record, result);
    }
};

TEST(EvaluateOrder, ShortCircuits) {
    ExprFixture fx;
    FillStandardRecord(fx);
    CountingColumns counting{&fx.Columns};
    auto eval = [&](const char* text) {
        TExpTokenPtr t = fx.Build(text);
        std::fill(std::begin(counting.Reads), std::end(counting.Reads), 0);
        TExpTokenPtr r = EvaluateExpression(*t, fx.Record.data(), &counting, 0, 0, &CountingColumns::Callback);
        return ExprFixture::ValueText(*r);
    };
    // AND and OR decide by their right operand first.
    EXPECT_EQ(eval("N = 1 AND S = 0"), "b:false");
    EXPECT_EQ(counting.Reads[fN], 0);
    EXPECT_EQ(eval("N = 1 OR S = 7"), "b:true");
    EXPECT_EQ(counting.Reads[fN], 0);
    EXPECT_EQ(eval("N IS NULL AND S = 7"), "b:true");
    EXPECT_EQ(counting.Reads[fN], 1);
    // BETWEEN reads the upper bound only when the lower one holds.
    EXPECT_EQ(eval("S BETWEEN 10 AND N"), "b:false");
    EXPECT_EQ(counting.Reads[fN], 0);
    EXPECT_EQ(eval("S BETWEEN 1 AND N"), "b:false");
    EXPECT_EQ(counting.Reads[fN], 1);
    // IF evaluates only the chosen value, COALESCE stops at the first value.
    EXPECT_EQ(eval("IF(S > 1, 1, N)"), "i32:1");
    EXPECT_EQ(counting.Reads[fN], 0);
    EXPECT_EQ(eval("COALESCE(S, N)"), "i16:7");
    EXPECT_EQ(counting.Reads[fN], 0);
    // IN stops at the first match.
    EXPECT_EQ(eval("S IN (7, N)"), "b:true");
    EXPECT_EQ(counting.Reads[fN], 0);
}

TEST(EvaluateErrors, ColumnWithoutCallback) {
    ExprFixture fx;
    TExpTokenPtr t = fx.Build("Name = 'x'");
    EXPECT_EQ(test::ErrorTextOf([&] { EvaluateExpression(*t, nullptr, nullptr, 0, 0, nullptr); }, KORUND_SQLPARSE),
              "Internal error: Column 'Name' specified illegally");
    // A quoted string that was taken for a column keeps its text.
    TExpTokenPtr q = fx.Build("'Name' = 'x'");
    TExpTokenPtr r = EvaluateExpression(*q->FirstOperand, nullptr, nullptr, 0, 0, nullptr);
    EXPECT_EQ(r->AsString(), "Name");
    EXPECT_EQ(r->Kind, ekConstant);
}

TEST(EvaluateResults, FreshConstantsTreeUnchanged) {
    ExprFixture fx;
    FillStandardRecord(fx);
    TExpTokenPtr t = fx.Build("UPPER(Name) + '!'");
    const std::string before = FormatExpressionTree(t.get());
    TExpTokenPtr r = fx.EvalTree(*t);
    EXPECT_EQ(r->Kind, ekConstant);
    EXPECT_EQ(r->FirstOperand, nullptr);
    EXPECT_EQ(r->ArgumentCount(), 0u);
    EXPECT_EQ(r->AsString(), "SMITH!");
    EXPECT_EQ(FormatExpressionTree(t.get()), before);
    // A boolean result is 0 or 1.
    TExpTokenPtr b = fx.Build("S > 1");
    EXPECT_EQ(fx.EvalTree(*b)->Get<uint16_t>(), 1);
}

TEST(EvaluateHooks, TextSearchAndSubQuery) {
    ExprFixture fx;
    FillStandardRecord(fx);
    // Stand-ins for the cursor, source table and query objects of the layers
    // above (only compared, never used).
    static int stand[3] = {};
    static TDataCursor* const cursor = reinterpret_cast<TDataCursor*>(&stand[0]);
    static TSourceTable* const source = reinterpret_cast<TSourceTable*>(&stand[1]);
    static TDataQuery* const query = reinterpret_cast<TDataQuery*>(&stand[2]);
    TExpressionEvalHooks hooks;
    hooks.TextSearch = [](TDataCursor* c, uint16_t field, std::string_view search, std::string_view text) {
        return c == cursor && field == fMemo && text.find(search) != std::string_view::npos;
    };
    hooks.TextOccurs = [](TDataCursor* c, uint16_t, std::string_view search, std::string_view text) -> int32_t {
        return c == cursor ? StrOccurrences(search, text) : -1;
    };
    hooks.LastAutoInc = [](TSourceTable* s) -> int32_t { return s == source ? 17 : -1; };
    hooks.FilterSubQuery = [](TDataQuery* sub, TExpToken& cmp) {
        return sub == query && cmp.Code == ecEqual && cmp.FirstOperand->Get<int16_t>() == 7 &&
               cmp.SecondOperand->Kind == ekColumn;
    };
    SetExpressionEvalHooks(hooks);
    // The cursor a column reads from comes from the resolver (SQL) or the
    // callback (table cursor); here the resolver sets it.
    TRecordColumns cols = fx.Columns;
    TColumnResolver resolver = [&](TExpToken& c) {
        if (!cols.Resolve(c)) return false;
        c.SourceCursor = cursor;
        return true;
    };
    auto eval = [&](const char* text) {
        TExpressionParser p;
        p.SetText(text);
        p.NextToken();
        TExpTokenPtr t = p.ParseExpression(pfExtendedPredicates);
        CheckExpressionTypes(KORUND_INVALIDFILTER, "", "T", true, true, resolver, nullptr, nullptr, *t, "x");
        return ExprFixture::ValueText(*fx.EvalTree(*t));
    };
    EXPECT_EQ(eval("TEXTSEARCH('text' IN Memo)"), "b:true");
    EXPECT_EQ(eval("TEXTSEARCH('nope' IN Memo)"), "b:false");
    EXPECT_EQ(eval("TEXTOCCURS('e' IN Memo)"), "i32:2");
    // IN with a sub-select hands a comparison to the SQL layer.
    TExpTokenPtr in = AllocExpToken();
    in->Kind = ekPredicate;
    in->Code = ecInSelect;
    in->DataType = ftBoolean;
    in->Arguments.push_back(fx.Build("S"));
    TExpTokenPtr sub = AllocExpToken();
    sub->Kind = ekSubSelect;
    sub->SubQuery = query;
    sub->DataType = ftInteger;
    in->Arguments.push_back(std::move(sub));
    EXPECT_EQ(ExprFixture::ValueText(*fx.EvalTree(*in)), "b:true");
    in->Code = ecNotInSelect;
    EXPECT_EQ(ExprFixture::ValueText(*fx.EvalTree(*in)), "b:false");
    TExpTokenPtr last = AllocExpToken();
    last->Kind = ekFunction;
    last->Code = ecLastAutoInc;
    last->DataType = ftInteger;
    last->SourceTable = source;
    EXPECT_EQ(ExprFixture::ValueText(*fx.EvalTree(*last)), "i32:17");
    // A layer that installs its own hooks keeps the others'.
    TExpressionEvalHooks more;
    more.LastAutoInc = [](TSourceTable*) -> int32_t { return 5; };
    MergeExpressionEvalHooks(more);
    EXPECT_EQ(ExprFixture::ValueText(*fx.EvalTree(*last)), "i32:5");
    EXPECT_EQ(eval("TEXTOCCURS('e' IN Memo)"), "i32:2");
    SetExpressionEvalHooks({});
    EXPECT_EQ(ExprFixture::ValueText(*fx.EvalTree(*last)), "i32:0");
}

// The binary operator table called directly, with untyped operands (NULL
// constants and parameters without a value).
TEST(EvaluateBinaryTable, UntypedOperands) {
    auto constant = [](uint8_t type, bool isNull) {
        TExpTokenPtr n = AllocExpToken();
        n->Kind = ekConstant;
        n->DataType = type;
        n->IsNull = isNull;
        n->SetDataSize(type == ftInteger ? 4 : 0);
        return n;
    };
    TExpTokenPtr nullUntyped = constant(ftNone, true);
    TExpTokenPtr param = constant(ftNone, false);
    TExpTokenPtr five = constant(ftInteger, false);
    five->Put<int32_t>(5);
    TExpTokenPtr target = AllocExpToken();
    auto run = [&](uint8_t code, const TExpToken& l, const TExpToken& r) {
        EvaluateBinary(code, l, r, 0, 0, *target);
        return target->Get<uint16_t>() != 0;
    };
    EXPECT_TRUE(run(ecEqual, *nullUntyped, *nullUntyped));
    EXPECT_FALSE(run(ecNotEqual, *nullUntyped, *nullUntyped));
    EXPECT_FALSE(run(ecEqual, *five, *param));
    EXPECT_TRUE(run(ecNotEqual, *five, *param));
    EXPECT_FALSE(run(ecLess, *five, *param));
    EXPECT_FALSE(run(ecGreaterEqual, *five, *param));
    // Partial string comparison: prefix length and case.
    TExpTokenPtr a = AllocExpToken();
    a->DataType = ftString;
    a->SetString("Smithers");
    TExpTokenPtr b = AllocExpToken();
    b->DataType = ftString;
    b->SetString("SMI");
    CompareStringsPartly(ecEqual, 3, true, 0, 0, *target, *b, *a);
    EXPECT_EQ(target->Get<uint16_t>(), 1);
    CompareStringsPartly(ecEqual, 3, false, 0, 0, *target, *b, *a);
    EXPECT_EQ(target->Get<uint16_t>(), 0);
    CompareStringsPartly(ecNotEqual, 0, true, 0, 0, *target, *b, *a);
    EXPECT_EQ(target->Get<uint16_t>(), 1);
    a->IsNull = true;
    CompareStringsPartly(ecEqual, 0, false, 0, 0, *target, *b, *a);
    EXPECT_EQ(target->Get<uint16_t>(), 0);
    b->IsNull = true;
    CompareStringsPartly(ecEqual, 0, false, 0, 0, *target, *b, *a);
    EXPECT_EQ(target->Get<uint16_t>(), 1);
}

// Strings compare in the table's locale: German ignores accents, keeps case.
TEST(EvaluateLocale, GermanCollation) {
    ExprFixture fx;
    FillStandardRecord(fx);
    fx.LanguageId = 0x0407;
    EXPECT_EQ(fx.Eval("'\xe4' < 'c'"), "b:true");  // a-umlaut sorts with a
    EXPECT_EQ(fx.Eval("'\xe4x' LIKE 'a%'"), "b:true");
    EXPECT_EQ(fx.Eval("'\xe4x' = 'ax'"), "b:true");  // accents do not count
    EXPECT_EQ(fx.Eval("'\xe4x' = 'Ax'"), "b:false");  // case does
    fx.LanguageId = 0;
    EXPECT_EQ(fx.Eval("'\xe4' < 'c'"), "b:false");  // byte-wise: 0xE4 > 'c'
    EXPECT_EQ(fx.Eval("'\xe4x' LIKE 'a%'"), "b:false");
    EXPECT_EQ(fx.Eval("'\xe4x' = 'ax'"), "b:false");
}

}  // namespace
}  // namespace korund
