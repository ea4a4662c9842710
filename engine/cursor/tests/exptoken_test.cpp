// Expression nodes, the node pool and the tree utilities.
#include <gtest/gtest.h>

#include <thread>

#include "engine/storage/engine.h"

#include "engine/storage/fieldtypes.h"
#include "exprtest.h"

namespace korund {
namespace {

// Builds small expression trees from text and checks how their nodes are pooled, copied, compared
// and rearranged. The tests parse a text, change or query the tree, then check single nodes or the
// form FormatExpressionTree prints. Released nodes go to a pool that belongs to the running
// thread, so tests that count pooled nodes exactly clear it first. Tests that look upward or
// exchange nodes must run SetParents after parsing.
TExpTokenPtr Parse(const char* text, uint32_t flags = pfExtendedPredicates | pfAggregates) {
    TExpressionParser p;
    p.SetText(text);
    p.NextToken();
    return p.ParseExpression(flags);
}

// Parents as the type check sets them.
void SetParents(TExpToken* node, TExpToken* parent) {
    // Ends the recursion at missing operands and at unset argument slots, which SetArgument leaves
    // null.
    if (!node) return;
    node->Parent = parent;
    SetParents(node->FirstOperand.get(), node);
    SetParents(node->SecondOperand.get(), node);
    for (auto& a : node->Arguments) SetParents(a.get(), node);
}

TEST(ExpTokenPool, KeepsAtMost256) {
    ExpTokenPool().Clear();
    std::vector<TExpTokenPtr> nodes;
    for (int i = 0; i < 300; ++i) nodes.push_back(AllocExpToken());
    EXPECT_EQ(ExpTokenPool().Count(), 0u);
    nodes.clear();
    // 300 nodes were released, but the pool stops at its capacity.
    EXPECT_EQ(ExpTokenPool().Count(), TExpTokenStack::Capacity);
    // A reused node comes back cleared.
    TExpTokenPtr a = AllocExpToken();
    a->Text = "x";
    a->SetDataSize(1000);
    // Byte 999 is the last of the 1000 asked for, so it lies beyond the first 256 bytes and needs
    // the enlarged buffer.
    a->ValueData()[999] = 7;
    a->EstimatedCount = 5;
    a->Arguments.push_back(AllocExpToken());
    TExpToken* raw = a.get();
    ReleaseExpToken(a);
    EXPECT_EQ(a, nullptr);
    TExpTokenPtr b = AllocExpToken();
    // The same address proves that the node was reused; on a fresh node the checks below would
    // show nothing about clearing.
    EXPECT_EQ(b.get(), raw);
    EXPECT_TRUE(b->Text.empty());
    // The buffer enlarged for 1000 bytes does not stay with a pooled node.
    EXPECT_EQ(b->ValueCapacity(), 256);
    EXPECT_EQ(b->EstimatedCount, -1);
    EXPECT_EQ(b->EstimatedCost, -1);
    EXPECT_EQ(b->ArgumentCount(), 0u);
    ExpTokenPool().Clear();
    EXPECT_EQ(ExpTokenPool().Count(), 0u);
}

TEST(ExpTokenPool, OnePerThread) {
    ExpTokenPool().Clear();
    // Held across the three threads, so this thread's pool stays at zero until another thread
    // releases the node.
    TExpTokenPtr kept = AllocExpToken();
    auto work = [] {
        for (int i = 0; i < 2000; ++i) {
            TExpTokenPtr t = Parse("a + b * 2 > 3 AND c LIKE 'x%'");
            TExpTokenPtr c = CopyExpressionTree(t.get());
            // A failed ASSERT leaves only this lambda, so the other threads run on.
            ASSERT_TRUE(ExpressionTreesEqual(t.get(), c.get()));
        }
        EXPECT_GT(ExpTokenPool().Count(), 0u);
        EXPECT_LE(ExpTokenPool().Count(), TExpTokenStack::Capacity);
    };
    std::thread t1(work), t2(work), t3(work);
    t1.join();
    t2.join();
    t3.join();
    // The threads' nodes went to their own pools, which ended with them.
    EXPECT_EQ(ExpTokenPool().Count(), 0u);
    // A node made here and released by another thread goes to that thread's pool.
    std::thread([&kept] {
        const size_t before = ExpTokenPool().Count();
        kept.reset();
        // The node has no children, so releasing it adds exactly one.
        EXPECT_EQ(ExpTokenPool().Count(), before + 1);
    }).join();
    EXPECT_EQ(ExpTokenPool().Count(), 0u);
}

TEST(ExpToken, ValueBufferAndArguments) {
    TExpTokenPtr n = AllocExpToken();
    EXPECT_EQ(n->ValueCapacity(), 256);
    // One byte past 256 takes the next step of 256, giving 512; a smaller size later changes
    // DataSize but keeps the room.
    n->SetDataSize(257);
    EXPECT_EQ(n->ValueCapacity(), 512);
    EXPECT_EQ(n->ValueData()[511], 0);
    n->SetDataSize(10);
    EXPECT_EQ(n->ValueCapacity(), 512);
    EXPECT_EQ(n->DataSize, 10);
    EXPECT_EQ(n->GetArgument(0), nullptr);
    // Setting slot 5 of an empty list makes six slots, with 0 to 4 null. GetArgument also returns
    // null past the end, so only ArgumentCount tells an unset slot from a missing one.
    n->SetArgument(5, AllocExpToken());
    EXPECT_EQ(n->ArgumentCount(), 6u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(n->GetArgument(i), nullptr);
    EXPECT_NE(n->GetArgument(5), nullptr);
    EXPECT_EQ(n->GetArgument(6), nullptr);
    n->SetColumnName(std::string(300, 'c'));
    EXPECT_EQ(n->ColumnName.size(), 255u);
}

TEST(ExpToken, AssignNeverSharesSubtrees) {
    TExpTokenPtr t = Parse("a = 1");
    t->SetDataSize(600);
    t->ValueData()[599] = 9;
    TExpTokenPtr copy = AllocExpToken();
    // Takes over the code and the value but not the operands; 600 bytes round up to 768, three
    // steps of 256.
    copy->Assign(*t);
    EXPECT_EQ(copy->Code, ecEqual);
    EXPECT_EQ(copy->ValueCapacity(), 768);
    EXPECT_EQ(copy->ValueData()[599], 9);
    EXPECT_EQ(copy->FirstOperand, nullptr);
    EXPECT_EQ(copy->SecondOperand, nullptr);
    // Moving the links leaves exactly one owner.
    copy->TakeLinks(*t);
    EXPECT_EQ(t->FirstOperand, nullptr);
    EXPECT_EQ(FormatExpressionTree(copy.get()), "(= [a] 1)");
    // TakeLinks emptied this node's operands, so freeing it leaves the copy's tree whole.
    FreeExpressionTree(t);
    FreeExpressionTree(copy);
    EXPECT_EQ(copy, nullptr);
}

TEST(ExpToken, DeepCopyIsIndependent) {
    TExpTokenPtr t = Parse("SUBSTRING(a FROM 1 FOR 2) = 'x' OR NOT b IN (1, 2)");
    TExpTokenPtr c = CopyExpressionTree(t.get());
    EXPECT_TRUE(ExpressionTreesEqual(t.get(), c.get()));
    EXPECT_EQ(FormatExpressionTree(c.get()), FormatExpressionTree(t.get()));
    // The source goes before the copy is printed again, so the copy cannot lean on any of its
    // nodes.
    FreeExpressionTree(t);
    EXPECT_EQ(FormatExpressionTree(c.get()), "(OR (= (SUBSTRING [a] 1 2) 'x') (NOT (IN [b] 1 2)))");
    EXPECT_EQ(CopyExpressionTree(nullptr), nullptr);
}

TEST(ExpTreeEquality, Cases) {
    // The parsed trees are temporaries that live until the end of the statement, long enough for
    // the raw pointers passed here.
    EXPECT_FALSE(ExpressionTreesEqual(Parse("SUM(a)").get(), Parse("SUM(b)").get()));
    EXPECT_FALSE(ExpressionTreesEqual(Parse("COALESCE(a, b)").get(), Parse("COALESCE(a)").get()));
    EXPECT_TRUE(ExpressionTreesEqual(Parse("Name").get(), Parse("NAME").get()));
    EXPECT_TRUE(ExpressionTreesEqual(Parse("t.a + 1").get(), Parse("T.A + 1").get()));
    EXPECT_FALSE(ExpressionTreesEqual(Parse("a + 1").get(), Parse("a + 2").get()));
    EXPECT_FALSE(ExpressionTreesEqual(Parse("a + 1").get(), Parse("a - 1").get()));
    // Case counts in string literals, unlike in the column names above.
    EXPECT_FALSE(ExpressionTreesEqual(Parse("'a'").get(), Parse("'A'").get()));
    EXPECT_TRUE(ExpressionTreesEqual(nullptr, nullptr));
    EXPECT_FALSE(ExpressionTreesEqual(Parse("a").get(), nullptr));
}

TEST(ExpTreeUtilities, Predicates) {
    TExpTokenPtr t = Parse("NOT (NOT (a = 1 OR b = 2))");
    // The two NOTs cancel out, so the tree counts as an OR.
    EXPECT_TRUE(IsOrNode(t.get()));
    EXPECT_FALSE(IsAndNode(t.get()));
    EXPECT_TRUE(IsAndNode(Parse("a AND b").get()));
    EXPECT_FALSE(IsOrNode(Parse("a = 1").get()));
    EXPECT_FALSE(IsOrNode(nullptr));

    // NOT directly above, NOT above an AND, and a function argument under NOT.
    TExpTokenPtr n = Parse("NOT (a = 1 AND b = 2)");
    SetParents(n.get(), nullptr);
    const TExpToken* andNode = n->FirstOperand.get();
    // The root has no parent and still counts as negated, so the node itself is looked at too.
    EXPECT_TRUE(IsNegatedNode(n.get()));
    EXPECT_TRUE(IsNegatedNode(andNode->FirstOperand.get()));
    TExpTokenPtr f = Parse("NOT UPPER((a = 1))");
    SetParents(f.get(), nullptr);
    // The function call stands between: NOT applies to the result of UPPER, not to its argument.
    EXPECT_FALSE(IsNegatedNode(f->FirstOperand->GetArgument(0)));
    EXPECT_FALSE(IsNegatedNode(nullptr));
    TExpTokenPtr plain = Parse("a = 1");
    EXPECT_FALSE(IsNegatedNode(plain.get()));

    EXPECT_TRUE(ExpressionReferencesColumns(Parse("1 + UPPER(a)").get()));
    EXPECT_FALSE(ExpressionReferencesColumns(Parse("1 + LENGTH('a')").get()));
    EXPECT_TRUE(ContainsAggregate(Parse("1 + SUM(a)").get()));
    EXPECT_TRUE(ContainsAggregate(Parse("UPPER(MIN(a))").get()));
    EXPECT_FALSE(ContainsAggregate(Parse("a + 1").get()));
    TExpTokenPtr fc = Parse("1 + UPPER(x) = b");
    // The column inside the call on the left is found before b on the right.
    EXPECT_EQ(FindColumnReference(fc.get())->ColumnName, "x");
    EXPECT_EQ(FindColumnReference(Parse("1 = 2").get()), nullptr);
    EXPECT_EQ(AggregateFunctionCode("runsum"), ecRunSum);
    EXPECT_EQ(AggregateFunctionCode("Count"), ecCount);
    EXPECT_EQ(AggregateFunctionCode("UPPER"), 0);
    EXPECT_TRUE(IsUpperCall(Parse("UPPER('a')").get()));
    EXPECT_TRUE(IsCaseFoldedColumn(Parse("LOWER(a)").get()));
    // Folding a literal does not count; the argument must be a column.
    EXPECT_FALSE(IsCaseFoldedColumn(Parse("LOWER('a')").get()));
    EXPECT_TRUE(IsTextSearchCall(Parse("TEXTSEARCH('a' IN m)").get()));
}

TEST(ExpTreeUtilities, Comparisons) {
    TExpTokenPtr t = Parse("a < b");
    // Operands and operator both turn, so a < b becomes b > a with the same meaning.
    t->ReverseComparison();
    EXPECT_EQ(FormatExpressionTree(t.get()), "(> [b] [a])");
    t = Parse("a >= 1");
    t->MirrorComparison();
    // The operator that fits once the sides are swapped, not the negation, which would be <.
    EXPECT_EQ(t->Code, ecLessEqual);
    t = Parse("a = 1");
    t->MirrorComparison();
    EXPECT_EQ(t->Code, ecEqual);
}

TEST(ExpTreeUtilities, ExchangeNodes) {
    TExpTokenPtr t = Parse("(a = 1) AND (b = 2)");
    SetParents(t.get(), nullptr);
    TExpToken* left = t->FirstOperand.get();
    TExpToken* right = t->SecondOperand.get();
    // Both nodes hang under the same AND, and their order stays as it was.
    ExchangeExpressionNodes(left, right);
    EXPECT_EQ(t->FirstOperand.get(), left);
    EXPECT_EQ(t->SecondOperand.get(), right);
    // Across two parents the nodes trade places.
    TExpToken* a = left->FirstOperand.get();
    TExpToken* two = right->SecondOperand.get();
    ExchangeExpressionNodes(a, two);
    // The a of (a = 1) and the 2 of (b = 2) have changed places.
    EXPECT_EQ(FormatExpressionTree(t.get()), "(AND (= 2 1) (= [b] [a]))");
}

}  // namespace
}  // namespace korund

namespace korund {
namespace {

TEST(ExpTokenPool, EngineShutdownFreesSpareNodes) {
    { TExpTokenPtr a = AllocExpToken(); }
    // Makes sure there is a spare node to free, or the zero after shutdown would prove nothing.
    EXPECT_GT(ExpTokenPool().Count(), 0u);
    InitializeEngine();
    ShutdownEngine();
    EXPECT_EQ(ExpTokenPool().Count(), 0u);
    // The pool still hands out nodes after the engine has shut down.
    TExpTokenPtr b = AllocExpToken();
    EXPECT_NE(b, nullptr);
}

}  // namespace
}  // namespace korund
