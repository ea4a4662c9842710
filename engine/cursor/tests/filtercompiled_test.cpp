// Cursor filters read by scans run the compiled form of their condition: the
// records a filter shows are exactly those whose condition the tree
// evaluator holds true, record by record, byte-wise and in a German locale.
#include <gtest/gtest.h>

#include <random>

#include "engine/cursor/expcompiled.h"
#include "filterfixture.h"

namespace filtertest {
namespace {

class CompiledFilterScans : public FilterTableTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(CompiledFilterScans, ShowTheRecordsTheTreeEvaluatorAccepts) {
    TDataCursor& c = CreateAndOpen("PLAIN", StockTable(false, GetParam()));
    std::mt19937 rng(31);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const char* names[] = {"ab", "Ab", "abc", "b", "\xe4x", "ax", ""};
    for (int i = 0; i < 300; ++i) {
        StockValues v;
        if (pick(5)) v.Name = names[pick(7)];
        if (pick(5)) v.Qty = pick(2001) - 1000;
        if (pick(5)) v.Price = (pick(801) - 400) / 8.0;
        if (pick(5)) v.Flag = pick(2) == 0;
        if (pick(5)) v.Small = static_cast<int16_t>(pick(201) - 100);
        if (pick(5)) v.Note = names[pick(7)];
        Append(c, v);
    }
    const char* conditions[] = {
        "QTY > 100",
        "NAME LIKE 'a%'",
        "QTY * 2 + PRICE / 4 > 50",
        "NAME = 'ab' OR SMALL < 0",
        "UPPER(NAME) = 'AB' AND FLAG",
        "NOT (QTY BETWEEN -10 AND 10) AND NOTE IS NOT NULL",
        "NAME IN ('b', 'ax') OR PRICE IS NULL",
        "NAME + NOTE = 'abab'",
        "NAME < 'b' AND NAME > NOTE",
        "SUBSTRING(NAME FROM 2) = 'b' OR QTY - SMALL = 0",
        "NAME = 'AB*'",
    };
    std::vector<uint8_t> rec = c.NewRecordBuffer();
    for (const char* text : conditions) {
        for (bool caseInsensitive : {false, true}) {
            TFilter* f = c.AddFilter(nullptr, text, false, caseInsensitive, false, false, false);
            ASSERT_EQ(f->OptimizeLevel, olScan) << text;
            // What the tree evaluator accepts, record by record.
            std::vector<int32_t> expected;
            c.SetToBegin();
            while (c.GetNextRecord(rec.data()) == 0)
                if (f->TestCondition(*f->Expression, rec.data()))
                    expected.push_back(c.GetFieldInt(fID, rec.data()));
            // The compiled form of the prepared condition compiles it (but
            // for SUBSTRING) and agrees too.
            std::unique_ptr<TCompiledExpression> program = f->CompileCondition(*f->Expression);
            std::vector<int32_t> compiled;
            c.SetToBegin();
            while (c.GetNextRecord(rec.data()) == 0)
                if (program->Test(rec.data())) compiled.push_back(c.GetFieldInt(fID, rec.data()));
            EXPECT_EQ(compiled, expected) << text;
            // The filter's scan.
            c.ActivateFilter(f);
            EXPECT_EQ(Ids(c), expected) << text << (caseInsensitive ? " [ci]" : "");
            EXPECT_EQ(c.GetRecordCount(), static_cast<int32_t>(expected.size())) << text;
            c.DropFilter(f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, CompiledFilterScans, ::testing::Values(uint16_t{0}, GermanLanguageId));

}  // namespace
}  // namespace filtertest
