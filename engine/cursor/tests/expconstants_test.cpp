// Long IN lists of constants held as one list: which lists the parser keeps
// so, the constants it gives back (text, type, value) and searches that
// answer as CompareValues over the constants one by one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/evaluate.h"
#include "engine/cursor/expconstants.h"
#include "engine/cursor/expflat.h"
#include "engine/storage/fieldtypes.h"
#include "exprtest.h"

namespace korund {
namespace {

using test::ParseToText;

std::string InList(const std::vector<std::string>& values) {
    std::string out = "x in (";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
    return out + ")";
}

std::vector<std::string> Repeated(const std::vector<std::string>& pattern, size_t count) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) out.push_back(pattern[i % pattern.size()]);
    return out;
}

// The list's constants given back as nodes read as the nodes the parser
// makes for them one by one.
TEST(ConstantList, ParserKeepsLongListsOfOneTypeAndGivesTheSameConstants) {
    const struct {
        const char* Name;
        std::vector<std::string> Values;
        bool Held;
        const char* Odd = nullptr;  // the value that keeps a list from being held
    } cases[] = {
        {"texts", Repeated({"'a'", "'B b'", "'it''s'", "\"dq\"", "'\xe4'"}, 40), true},
        {"character constants", Repeated({"'a'", "#66", "'c'"}, 40), true},
        {"integers", Repeated({"1", "007", "0", "2147483647"}, 40), true},
        {"large integers", Repeated({"2147483648", "9000000000"}, 40), true},
        {"floats", Repeated({"1.5", "2E3", ".25", "99999999999999999999"}, 40), true},
        {"exactly the threshold", Repeated({"'a'"}, ConstantListThreshold), false},
        {"one over the threshold", Repeated({"'a'"}, ConstantListThreshold + 1), true},
        {"integers and large integers", Repeated({"1", "2147483648"}, 40), false, "2147483648"},
        {"a NULL among texts", Repeated({"'a'", "'b'", "''"}, 40), false, "''"},
        {"a parameter", Repeated({"'a'", "?"}, 40), false, "?"},
        {"a negative number", Repeated({"1", "-2"}, 40), false, "-2"},
        {"a column", Repeated({"1", "y"}, 40), false, "y"},
        {"booleans", Repeated({"TRUE", "FALSE"}, 40), false},
    };
    constexpr uint32_t flags = pfExtendedPredicates | pfParameters;
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> variants = {c.Values};
        // The odd one last too: a list already held turns back into nodes.
        if (c.Odd) {
            variants.push_back(Repeated({c.Values[0]}, 40));
            variants.back().push_back(c.Odd);
        }
        for (const auto& values : variants) {
            TExpTokenPtr tree;
            const std::string text = ParseToText(InList(values), flags, &tree);
            ASSERT_TRUE(tree) << c.Name << ": " << text;
            EXPECT_EQ(tree->Constants != nullptr, c.Held) << c.Name;
            EXPECT_EQ(tree->ArgumentCount(), c.Held ? 1u : values.size() + 1) << c.Name;
            if (!c.Held) continue;
            // The same nodes as a short list of each value gives.
            ASSERT_TRUE(tree->Constants);
            ASSERT_EQ(tree->Constants->Count(), values.size());
            for (size_t i = 0; i < values.size(); ++i) {
                TExpTokenPtr single;
                ParseToText("x in (" + values[i] + ")", flags, &single);
                ASSERT_TRUE(single);
                const TExpTokenPtr held = tree->Constants->Constant(i);
                const TExpToken& one = *single->GetArgument(1);
                EXPECT_TRUE(held->ContentsEqual(one)) << c.Name << " " << values[i];
                EXPECT_EQ(held->Text, one.Text) << c.Name << " " << values[i];
            }
            // Expanded, the tree reads as before and as the nodes would.
            TExpTokenPtr copy = CopyExpressionTree(tree.get());
            ExpandConstantList(*copy);
            EXPECT_FALSE(copy->Constants);
            EXPECT_EQ(copy->ArgumentCount(), values.size() + 1);
            EXPECT_EQ(FormatExpressionTree(copy.get()), text) << c.Name;
            EXPECT_FALSE(ExpressionTreesEqual(copy.get(), tree.get()));
            EXPECT_TRUE(ExpressionTreesEqual(CopyExpressionTree(tree.get()).get(), tree.get()));
        }
    }
}

// The flat forms a tree travels in to a server carry every constant as a
// node of its own; the tree sent is left as it was.
TEST(ConstantList, FlatFormsCarryEveryConstant) {
    TExpTokenPtr tree;
    const std::string text =
        ParseToText(InList(Repeated({"'a'", "'it''s'", "'c'"}, 40)), pfExtendedPredicates, &tree);
    ASSERT_TRUE(tree && tree->Constants);
    std::vector<uint8_t> flat;
    ASSERT_GT(SaveExpressionTreeWithArguments(tree.get(), flat), 0);
    EXPECT_TRUE(tree->Constants);
    TExpTokenPtr back;
    LoadExpressionTree(flat.data(), flat.size(), back);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->Constants);
    EXPECT_EQ(FormatExpressionTree(back.get()), text);
    // Linked for the operand-only form: the constants hang one below the
    // other.
    TExpTokenPtr linked = CopyExpressionTree(tree.get());
    LinkExpressionOperands(linked.get());
    EXPECT_FALSE(linked->Constants);
    size_t chain = 0;
    for (const TExpToken* n = linked->SecondOperand.get(); n; n = n->SecondOperand.get()) ++chain;
    EXPECT_EQ(chain, 40u);
    ASSERT_GT(SaveExpressionTree(linked.get(), flat), 0);
}

TExpTokenPtr Value(uint8_t type, double number, const char* text = nullptr) {
    TExpTokenPtr t = AllocExpToken();
    t->Kind = ekConstant;
    t->DataType = type;
    switch (type) {
        case ftString:
        case ftBlob: t->SetString(text ? text : ""); t->IsNull = !text; break;
        case ftSmallInt: t->SetDataSize(2); t->Put<int16_t>(static_cast<int16_t>(number)); break;
        case ftWord: t->SetDataSize(2); t->Put<uint16_t>(static_cast<uint16_t>(number)); break;
        case ftBoolean: t->SetDataSize(2); t->Put<uint16_t>(number != 0); break;
        case ftInteger: t->SetDataSize(4); t->Put<int32_t>(static_cast<int32_t>(number)); break;
        case ftLargeInt: t->SetDataSize(8); t->Put<int64_t>(static_cast<int64_t>(number)); break;
        case ftDate: t->SetDataSize(4); t->Put<int32_t>(static_cast<int32_t>(number)); break;
        default: t->SetDataSize(8); t->Put<double>(number); break;
    }
    return t;
}

// Every probe against lists of each kind, in byte order and the German
// locale's two collations: Contains says what CompareValues over the
// constants says.
TEST(ConstantList, SearchesAnswerAsComparisonsOneByOne) {
    const struct {
        const char* Name;
        std::vector<std::string> Values;
    } lists[] = {
        {"texts", Repeated({"'b'", "'a'", "'B'", "'ab '", "'\xe4" "b'", "'Ab'", "'\xc4" "B'", "'ss'", "'\xdf'"}, 40)},
        {"integers", Repeated({"3", "1", "0", "2147483647", "70000"}, 40)},
        {"large integers", Repeated({"9007199254740993", "9007199254740992", "2147483648"}, 40)},
        {"floats", Repeated({"0.25", "2.0", "1.5E300", "9007199254740993.0"}, 40)},
    };
    std::vector<TExpTokenPtr> probes;
    for (const char* text : {"a", "b", "B", "ab", "ab ", "\xe4" "b", "AB", "ss", "\xdf", "SS", "z"}) {
        probes.push_back(Value(ftString, 0, text));
        probes.push_back(Value(ftBlob, 0, text));
    }
    for (double n : {0.0, 1.0, 3.0, -0.0, 0.25, 2.0, 1.5, 2147483647.0, 70000.0, 1.5e300, 9007199254740992.0,
                     9007199254740993.0, 9007199254740994.0, 2147483648.0})
        for (uint8_t type : {ftSmallInt, ftWord, ftInteger, ftLargeInt, ftFloat, ftBoolean, ftDate})
            probes.push_back(Value(type, n));
    probes.push_back(Value(ftString, 0, nullptr));
    TExpTokenPtr nullNumber = Value(ftInteger, 0);
    nullNumber->IsNull = true;
    probes.push_back(std::move(nullNumber));
    const struct {
        uint16_t SortId;
        uint16_t LanguageId;
    } locales[] = {{0, 0}, {0, 0x0407}, {1, 0x0407}};
    for (const auto& list : lists) {
        TExpTokenPtr tree;
        ParseToText(InList(list.Values), pfExtendedPredicates, &tree);
        ASSERT_TRUE(tree && tree->Constants) << list.Name;
        for (const auto& locale : locales) {
            for (const TExpTokenPtr& probe : probes) {
                bool expected = false;
                for (size_t i = 0; i < tree->Constants->Count(); ++i)
                    expected = expected || CompareValues(ecEqual, *probe, *tree->Constants->Constant(i),
                                                         locale.SortId, locale.LanguageId);
                EXPECT_EQ(tree->Constants->Contains(*probe, locale.SortId, locale.LanguageId), expected)
                    << list.Name << " probe " << FormatExpressionTree(probe.get()) << " type "
                    << int(probe->DataType) << " locale " << locale.SortId << "/" << locale.LanguageId;
            }
        }
    }
}

}  // namespace
}  // namespace korund
