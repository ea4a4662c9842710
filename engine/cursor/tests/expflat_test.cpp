// The flat forms of expression trees: round trips of every node kind through
// the argument form, the exact record layout, operand linking, and refusal of
// buffers whose items do not fit.
#include "engine/cursor/expflat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/fieldtypes.h"
#include "engine/storage/leio.h"
#include "exprtest.h"

namespace korund {
namespace {

using Bytes = std::vector<uint8_t>;

// One set of flags serves every SQL text below, since those texts mix COUNT(*), the ? parameter
// and IN (SELECT ...).
constexpr uint32_t SQL = pfAggregates | pfAllColumns | pfExtendedPredicates | pfParameters | pfSubSelects;

// The tree comes back unlinked: function arguments are still in Arguments, which is the state the
// argument form is written from. Tests of the operand form must call LinkExpressionOperands
// themselves.
TExpTokenPtr Parse(std::string_view text) {
    TExpressionParser parser;
    parser.ErrorCode = KORUND_SQLPARSE;
    parser.Location = "test";
    // The clock reports one fixed instant, 3,600,000 ms or one hour into day 731000, so no result
    // depends on when the test runs.
    parser.Clock = [](int32_t& day, int32_t& ms) {
        day = 731000;
        ms = 3600000;
    };
    // Stands in for a real query parser by skipping tokens up to the closing parenthesis, which it
    // leaves for the caller. The skip does not count nesting, so a sub-select in these texts must
    // not contain parentheses of its own. The test for token 0 ends the loop when the text runs
    // out.
    parser.OnSubSelect = [](TExpressionParser& p) -> TDataQuery* {
        while (!p.IsToken(')') && !p.IsToken(0)) p.NextToken();
        return nullptr;
    };
    parser.SetText(text);
    // The first token has to be read before ParseExpression, which starts from the current token.
    parser.NextToken();
    TExpTokenPtr tree = parser.ParseExpression(SQL);
    // Text left over after the expression fails the test here; EXPECT is used because ASSERT
    // cannot leave a function that returns a value.
    EXPECT_TRUE(parser.IsToken(0)) << text;
    return tree;
}

// Makes a bare node without the parser, for shapes and field values that a text would not give.
// Only kind, code and text are set; a column's ColumnName is separate from Text and must be set by
// the caller where it matters.
TExpTokenPtr Node(uint8_t kind, uint8_t code, std::string_view text = {}) {
    TExpTokenPtr n = AllocExpToken();
    n->Kind = kind;
    n->Code = code;
    n->Text = std::string(text);
    return n;
}

// Visits a node before its operands and its arguments, so a counter kept by the callback numbers
// the nodes in a repeatable order. Null links are skipped, which lets argument lists have gaps.
void ForEachNode(TExpToken* node, const std::function<void(TExpToken&)>& f) {
    if (!node) return;
    f(*node);
    ForEachNode(node->FirstOperand.get(), f);
    ForEachNode(node->SecondOperand.get(), f);
    ForEachNode(node->ThirdOperand.get(), f);
    for (auto& a : node->Arguments) ForEachNode(a.get(), f);
}

// Equality of everything the argument form carries: ExpressionTreesEqual and
// the fields it does not look at.
bool SameAsWritten(const TExpToken* a, const TExpToken* b) {
    // Two missing nodes are equal, a missing node and a present one are not; the pointer
    // comparison covers both.
    if (!a || !b) return a == b;
    if (!ExpressionTreesEqual(a, b)) return false;
    if (a->Text != b->Text || a->ColumnName != b->ColumnName || a->OptimizeLevel != b->OptimizeLevel ||
        a->FieldNumber != b->FieldNumber || a->IsNull != b->IsNull)
        return false;
    // DataSize can be negative, and cast to size_t it would become a huge length, so it is raised
    // to 0. The count is also held to the value buffer's capacity to keep memcmp from reading past
    // it.
    const int32_t n = std::max(a->DataSize, 0);
    if (std::memcmp(a->ValueData(), b->ValueData(), static_cast<size_t>(std::min(n, a->ValueCapacity()))) != 0)
        return false;
    // The argument form has offsets for the first operand, the second operand and the arguments,
    // but none for a third operand, so only those are walked here.
    if (!SameAsWritten(a->FirstOperand.get(), b->FirstOperand.get())) return false;
    if (!SameAsWritten(a->SecondOperand.get(), b->SecondOperand.get())) return false;
    // The list of b is indexed by the length of a, which relies on the ExpressionTreesEqual call
    // above having turned away lists of different length.
    for (size_t i = 0; i < a->Arguments.size(); ++i)
        if (!SameAsWritten(a->Arguments[i].get(), b->Arguments[i].get())) return false;
    return true;
}

// Writes the argument form and reads it back, checking that the writer's result is the buffer size
// and that the reader consumed exactly that many bytes. The trees are left for the caller to
// compare.
TExpTokenPtr RoundTrip(TExpToken* tree, int32_t* written = nullptr) {
    Bytes buffer;
    const int32_t n = SaveExpressionTreeWithArguments(tree, buffer);
    EXPECT_EQ(static_cast<size_t>(n), buffer.size());
    if (written) *written = n;
    TExpTokenPtr back;
    EXPECT_EQ(LoadExpressionTree(&buffer, back), n);
    return back;
}

// Every function, predicate and operator the parser builds.
const char* const ParsedTrees[] = {
    "Name = 'Smith' AND NOT (a <> 1 OR b > 2.5) AND c < 3 AND d >= 4 AND e <= 5",
    "a + b * c - d / e",
    "-a + +b",
    "a LIKE 'x%' OR a NOT LIKE 'y_'",
    "a BETWEEN 1 AND 2 OR a NOT BETWEEN 'x' AND 'y'",
    "a IN (1, 2, 3) OR b NOT IN ('x')",
    "a IN (SELECT b FROM t) OR a NOT IN (SELECT c FROM u)",
    "a IS NULL OR b IS NOT NULL",
    "a = TRUE OR b = FALSE OR c = NULL OR d = ''",
    "UPPER(a) = LOWER('X')",
    "LENGTH(a) > 2",
    "SUBSTRING(Name FROM 2) || SUBSTRING(Name FROM 2 FOR 3)",
    "REPLACE('a' WITH 'bb' IN Name)",
    "POS('lo' IN Name) + OCCURS('lo' IN Name)",
    "CAST(a AS DECIMAL(10,2))",
    "CAST(a AS INTEGER)",
    "CAST(a AS varchar(20))",
    "CAST(a AS BLOB(1, 2))",
    "CAST(a AS MONEY)",
    "TRIM(BOTH '*' FROM a) || TRIM(LEADING ' ' FROM a) || TRIM(TRAILING 'x' FROM a)",
    "EXTRACT(YEAR FROM d) + EXTRACT(MONTH FROM d) + EXTRACT(WEEK FROM d) + EXTRACT(DAY FROM d)",
    "EXTRACT(DAYOFWEEK FROM d) + EXTRACT(DAYOFYEAR FROM d) + EXTRACT(HOUR FROM d)",
    "EXTRACT(MINUTE FROM d) + EXTRACT(SECOND FROM d)",
    "ABS(-a) + ROUND(a) + ROUND(a TO 2)",
    "IF(a > 1, 'x', 'y')",
    "IFNULL(a THEN 1 ELSE 2)",
    "COALESCE(a, b, 'x')",
    "TEXTSEARCH('foo' IN Memo) AND TEXTOCCURS('foo' IN Memo) > 1",
    "LASTAUTOINC('cust') + IDENT_CURRENT('cust')",
    "d = CURRENT_DATE OR t = CURRENT_TIME OR s = CURRENT_TIMESTAMP",
    "SUM(a) + COUNT(*) + MIN(a) + MAX(a) + AVG(a) + RUNSUM(a)",
    "x = 2147483648 OR y = 1e+20 OR z = #65 OR t.a = T2.[b c]",
};

TEST(ExpFlatRoundTrip, EveryParsedTreeComesBackEqual) {
    for (const char* text : ParsedTrees) {
        SCOPED_TRACE(text);
        TExpTokenPtr tree = Parse(text);
        ASSERT_TRUE(tree);
        // Table names are not carried; what the optimiser and the type check
        // add to a node is.
        int i = 0;
        // Gives neighbouring nodes different values, so a field written to the wrong node or left
        // out shows up. Node 8, for example, gets OptimizeLevel 2, FieldNumber 56, Scale 3 and, if
        // it is not a constant, DataType 8. Constants keep their parsed type so that it still
        // matches the value bytes they hold.
        ForEachNode(tree.get(), [&](TExpToken& n) {
            n.TableName.clear();
            n.OptimizeLevel = static_cast<uint8_t>(i % 3);
            n.FieldNumber = static_cast<uint16_t>(i * 7);
            n.Scale = static_cast<uint8_t>(i % 5);
            if (n.Kind != ekConstant) n.DataType = static_cast<uint8_t>(i % 19);
            ++i;
        });
        TExpTokenPtr back = RoundTrip(tree.get());
        EXPECT_TRUE(SameAsWritten(tree.get(), back.get()))
            << FormatExpressionTree(tree.get()) << "\n" << FormatExpressionTree(back.get());
        // The formatted text is compared as a second view of the tree, independent of the field
        // list in SameAsWritten.
        EXPECT_EQ(FormatExpressionTree(tree.get()), FormatExpressionTree(back.get()));
    }
}

TEST(ExpFlatRoundTrip, HandBuiltKindsComeBackEqual) {
    // Build is a function, not a finished tree, so each tree is made inside the loop under the
    // trace that names its case.
    struct TCase {
        const char* Name;
        std::function<TExpTokenPtr()> Build;
    };
    const TCase cases[] = {
        {"string comparison with prefix and case option",
         [] {
             TExpTokenPtr n = Node(ekStringCompare, ecEqual, "=");
             // The prefix length of 3 matches the constant's value "Smi", while its Text keeps the
             // star; the two strings differ so that swapping them would be noticed.
             n->PrefixLength = 3;
             n->CaseInsensitive = true;
             n->FirstOperand = Node(ekColumn, 0, "Name");
             n->FirstOperand->SetColumnName("Name");
             n->SecondOperand = Node(ekConstant, 0, "Smi*");
             n->SecondOperand->DataType = ftString;
             n->SecondOperand->SetString("Smi");
             return n;
         }},
        {"unary null tests",
         [] {
             TExpTokenPtr n = Node(ekBinary, ecOr, "OR");
             n->FirstOperand = Node(ekUnary, ecIsNullTest);
             n->FirstOperand->FirstOperand = Node(ekColumn, 0, "a");
             n->SecondOperand = Node(ekUnary, ecIsNotNullTest);
             n->SecondOperand->FirstOperand = Node(ekColumn, 0, "b");
             return n;
         }},
        {"sub-select",
         [] {
             // The node has a type and a size but no operands and no query, so the round trip is
             // tested on the node's own fields alone.
             TExpTokenPtr n = Node(ekSubSelect, 0, "SELECT");
             n->DataType = ftInteger;
             n->DataSize = 4;
             return n;
         }},
        {"constants of every stored form",
         [] {
             TExpTokenPtr n = Node(ekFunction, ecCoalesce, "COALESCE");
             // Each row is a type, a size in bytes and the null flag. The 300-byte string tests a
             // long value, the null integer still has four value bytes that must survive, and the
             // last row has neither type nor value.
             const struct {
                 uint8_t type;
                 int32_t size;
                 bool null;
             } forms[] = {{ftString, 300, false}, {ftDate, 4, false}, {ftBoolean, 2, false}, {ftSmallInt, 2, false},
                          {ftInteger, 4, false},  {ftFloat, 8, false}, {ftBCD, 34, false},    {ftBytes, 5, false},
                          {ftTime, 4, false},     {ftTimeStamp, 8, false}, {ftWord, 2, false},
                          {ftLargeInt, 8, false}, {ftInteger, 4, true},    {0, 0, true}};
             for (const auto& f : forms) {
                 TExpTokenPtr c = Node(ekConstant, 0, "c");
                 c->DataType = f.type;
                 // The size is set before the bytes are filled, because ValueData must already
                 // have room for all of them.
                 c->SetDataSize(f.size);
                 c->IsNull = f.null;
                 // The bytes step by 31 and start from the type number, so a shifted or shortened
                 // value cannot match. Byte 9 is 279 plus the type, cut to eight bits.
                 for (int32_t i = 0; i < f.size; ++i) c->ValueData()[i] = static_cast<uint8_t>(i * 31 + f.type);
                 if (f.type == ftBCD) c->Scale = 2;
                 n->Arguments.push_back(std::move(c));
             }
             return n;
         }},
        {"a missing argument",
         [] {
             TExpTokenPtr n = Node(ekFunction, ecCast, "CAST");
             n->DataType = ftBCD;
             // Setting arguments 0 and 2 leaves slot 1 empty. The gap must come back as a gap: if
             // it were closed up, the argument in slot 2 would move to slot 1 and change its
             // meaning.
             n->SetArgument(0, Node(ekColumn, 0, "a"));
             n->SetArgument(2, Node(ekConstant, 0, "2"));
             return n;
         }},
        {"a column name of 255 characters",
         [] {
             // 255 characters is the longest column name the reader takes; a name of 256 is
             // refused in ItemsThatDoNotFitTheirFieldsAreRefused. Text has no such limit at 400
             // characters.
             TExpTokenPtr n = Node(ekColumn, 0, std::string(400, 't'));
             n->SetColumnName(std::string(255, 'c'));
             return n;
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TExpTokenPtr tree = c.Build();
        TExpTokenPtr back = RoundTrip(tree.get());
        EXPECT_TRUE(SameAsWritten(tree.get(), back.get()))
            << FormatExpressionTree(tree.get()) << "\n" << FormatExpressionTree(back.get());
    }
}

TEST(ExpFlatRoundTrip, WhatTheFormsDoNotCarryComesBackEmpty) {
    TExpTokenPtr tree = Parse("a = ?");
    // These fields are given values first, because finding them empty after the round trip proves
    // nothing if they were empty before it.
    tree->FirstOperand->SetTableName("T");
    tree->SecondOperand->FromConstant = true;
    tree->SecondOperand->ConstantSize = 9;
    TExpTokenPtr back = RoundTrip(tree.get());
    EXPECT_TRUE(back->FirstOperand->TableName.empty());
    EXPECT_FALSE(back->SecondOperand->IsParameter);
    EXPECT_FALSE(back->SecondOperand->FromConstant);
    EXPECT_EQ(back->SecondOperand->ConstantSize, 0);
    EXPECT_FALSE(ExpressionTreesEqual(tree.get(), back.get()));  // the parameter flag differs
}

// ---- Layout ----

TEST(ExpFlatLayout, ALoneConstantIsOneRecordOf17Or18Items) {
    // An item is a four-byte length followed by its content. This record has 17 lengths, 68 bytes,
    // and 34 bytes of content, which makes 102. The argument form replaces the third offset with a
    // count and an arguments offset, one more item of 4 + 4 bytes, which makes 110.
    TExpTokenPtr c = Node(ekConstant, 0);
    c->DataType = ftInteger;
    c->SetDataSize(4);
    c->Put<int32_t>(5);
    Bytes buffer;
    ASSERT_EQ(SaveExpressionTree(c.get(), buffer), 102);
    const char* expected =
        "00000000 01000000 05 01000000 00 01000000 00 00000000 02000000 0000 04000000 04000000"
        "04000000 05000000 01000000 00 04000000 00000000 01000000 00 01000000 06 01000000 00"
        "01000000 00 04000000 00000000 04000000 00000000 04000000 00000000";
    // Compared as hex text so that a failure prints both records in readable form.
    std::string hex;
    for (uint8_t b : buffer) {
        static const char* d = "0123456789abcdef";
        hex += d[b >> 4];
        hex += d[b & 15];
    }
    std::string want;
    // The spaces in the expected text only separate the parts for the reader and are dropped
    // before comparing.
    for (const char* p = expected; *p; ++p)
        if (*p != ' ') want += *p;
    EXPECT_EQ(hex, want);
    EXPECT_EQ(SaveExpressionTreeWithArguments(c.get(), buffer), 110);
    // The record ends with two items of eight bytes each, so their contents start 12 and 4 bytes
    // before the end at 110, that is at 98 and 106.
    EXPECT_EQ(le::I32(buffer.data() + 98), 0);   // the argument count
    EXPECT_EQ(le::I32(buffer.data() + 106), 0);  // the arguments' offset
    // The buffer still holds 110 bytes from the call before, so this also shows that writing no
    // tree empties it.
    EXPECT_EQ(SaveExpressionTree(nullptr, buffer), 0);
    EXPECT_TRUE(buffer.empty());
}

// The offsets items of the record at p (argument form): first, second,
// count, arguments.
std::vector<int32_t> OffsetsAt(const Bytes& b, size_t p) {
    // Items have no fixed positions, since text, column name and value vary in length; the only
    // way to item 14 is to step over each earlier one by 4 plus its length.
    for (int item = 0; item < 14; ++item) p += 4 + static_cast<size_t>(le::I32(b.data() + p));
    std::vector<int32_t> out;
    for (int item = 0; item < 4; ++item) {
        // Each offsets item is a four-byte length and a four-byte number, hence 4 to reach the
        // number and 8 to reach the next item.
        out.push_back(le::I32(b.data() + p + 4));
        p += 8;
    }
    return out;
}

TEST(ExpFlatLayout, SubtreesFollowTheirNodeInPreOrder) {
    TExpTokenPtr tree = Parse("(a + b) = POS('x' IN c)");
    Bytes buffer;
    // Saving also notes WritePosition and the offsets in the nodes of the tree, so the checks
    // below must come after it.
    SaveExpressionTreeWithArguments(tree.get(), buffer);
    TExpToken* plus = tree->FirstOperand.get();
    TExpToken* pos = tree->SecondOperand.get();
    EXPECT_EQ(tree->WritePosition, 0);
    EXPECT_GT(tree->FirstOffset, 0);
    EXPECT_EQ(plus->WritePosition, tree->FirstOffset);
    // The first operand starts right where its parent's record ends. That record is 18 lengths (72
    // bytes), 34 bytes of fixed-size content, the text and the value; for the one-character text
    // "+" and no value it is 107 bytes. A column name would add to this, but an operator has none.
    EXPECT_EQ(plus->FirstOffset, plus->WritePosition + 18 * 4 + 34 + static_cast<int32_t>(plus->Text.size()) +
                                     std::max(plus->DataSize, 0));
    EXPECT_EQ(pos->WritePosition, tree->SecondOffset);
    // The record keeps the position of the first argument only, next to the count; the second
    // argument lies further on in the buffer.
    EXPECT_EQ(pos->ArgumentsOffset, pos->GetArgument(0)->WritePosition);
    EXPECT_LT(pos->GetArgument(0)->WritePosition, pos->GetArgument(1)->WritePosition);
    // The same offsets are in the buffer.
    EXPECT_EQ(OffsetsAt(buffer, 0), (std::vector<int32_t>{tree->FirstOffset, tree->SecondOffset, 0, 0}));
    EXPECT_EQ(OffsetsAt(buffer, static_cast<size_t>(pos->WritePosition)),
              (std::vector<int32_t>{0, 0, 2, pos->ArgumentsOffset}));
    // A leaf has zeros throughout. Zero can mean "no subtree" because position 0 belongs to the
    // root, which is nobody's child.
    EXPECT_EQ(OffsetsAt(buffer, static_cast<size_t>(plus->FirstOffset)), (std::vector<int32_t>{0, 0, 0, 0}));
}

// ---- Linking ----

// The operand links of a linked tree: (text first second third); argument
// lists that stay are shown as {args}.
std::string Linked(const TExpToken* n) {
    if (!n) return "-";
    // Columns are shown by name, other nodes by their text, so the expected strings can be read
    // against the SQL.
    std::string s = n->Kind == ekColumn ? n->ColumnName : n->Text;
    if (!n->FirstOperand && !n->SecondOperand && !n->ThirdOperand && n->Arguments.empty()) return s;
    s = "(" + s;
    // An operand is also written when only a later one exists, as "-" if missing, so its place
    // stays visible. "(1 - 2)" is therefore the node 1 with no first operand and 2 as its second,
    // not a subtraction.
    if (n->FirstOperand || n->SecondOperand || n->ThirdOperand) s += " " + Linked(n->FirstOperand.get());
    if (n->SecondOperand || n->ThirdOperand) s += " " + Linked(n->SecondOperand.get());
    if (n->ThirdOperand) s += " " + Linked(n->ThirdOperand.get());
    if (!n->Arguments.empty()) {
        s += " {";
        for (size_t i = 0; i < n->Arguments.size(); ++i) s += (i ? " " : "") + Linked(n->Arguments[i].get());
        s += "}";
    }
    return s + ")";
}

struct TLinkCase {
    const char* Text;
    const char* Linked;
};

// Where several operands are needed but only two links are used, the extra ones are chained
// through SecondOperand: x IN (1, 2, 3) puts x first and 1 second, then 2 hangs from 1 and 3 from
// 2. POS, OCCURS and REPLACE put the string being searched first, although it stands last in the
// SQL. Braces mark the functions whose arguments stay in the list.
const TLinkCase LinkCases[] = {
    {"IF(a, b, c)", "(IF a b c)"},
    {"IF(UPPER(a) = 'X', LOWER(b), ABS(c))", "(IF (= (UPPER a) X) (LOWER b) (ABS c))"},
    {"x IN (1, 2, 3)", "(IN x (1 - (2 - 3)))"},
    {"x NOT IN (1, 2)", "(NOT IN x (1 - 2))"},
    {"x IN (1)", "(IN x 1)"},
    {"COALESCE(a, b)", "(COALESCE {a b})"},
    {"IFNULL(a THEN 1 ELSE 2)", "(IFNULL {a 1 2})"},
    {"TEXTSEARCH('foo' IN Memo)", "(TEXTSEARCH {foo Memo})"},
    {"LASTAUTOINC('cust')", "(LASTAUTOINC {cust})"},
    {"SUM(a) + COUNT(*)", "(+ (SUM a) (COUNT *))"},
    {"UPPER(LOWER(a))", "(UPPER (LOWER a))"},
    {"LENGTH(a) + EXTRACT(YEAR FROM d) + ABS(x)", "(+ (+ (LENGTH a) (EXTRACT d)) (ABS x))"},
    {"SUBSTRING(s FROM 2 FOR 3)", "(SUBSTRING s (2 - 3))"},
    {"SUBSTRING(s FROM 2)", "(SUBSTRING s 2)"},
    {"REPLACE('a' WITH 'bb' IN s)", "(REPLACE s (a - bb))"},
    {"POS('lo' IN UPPER(s))", "(POS (UPPER s) lo)"},
    {"OCCURS('lo' IN s)", "(OCCURS s lo)"},
    {"TRIM(LEADING ' ' FROM s)", "(TRIM s  )"},
    {"TRIM(BOTH '*' FROM s)", "(TRIM s *)"},
    {"CAST(a AS DECIMAL(10,2))", "(CAST a (10 - 2))"},
    {"CAST(a AS INTEGER)", "(CAST a)"},
    {"ROUND(a TO 2)", "(ROUND a 2)"},
    {"ROUND(a)", "(ROUND a)"},
    {"a LIKE 'x%'", "(LIKE a x%)"},
    {"a NOT LIKE 'x%'", "(NOT LIKE a x%)"},
    {"a BETWEEN 1 AND 2", "(BETWEEN a (1 - 2))"},
    {"a NOT BETWEEN 1 AND 2", "(NOT BETWEEN a (1 - 2))"},
    {"NOT (UPPER(a) = 'X')", "(NOT (= (UPPER a) X))"},
    // Only the argument that becomes the first operand is linked further.
    {"SUBSTRING(UPPER(s) FROM LENGTH(t))", "(SUBSTRING (UPPER s) (LENGTH {t}))"},
};

TEST(ExpFlatLink, ArgumentsMoveIntoTheOperandLinks) {
    for (const TLinkCase& c : LinkCases) {
        SCOPED_TRACE(c.Text);
        TExpTokenPtr tree = Parse(c.Text);
        // Linking changes the tree in place, so each case parses its own.
        LinkExpressionOperands(tree.get());
        EXPECT_EQ(Linked(tree.get()), c.Linked);
    }
}

TEST(ExpFlatLink, TheOperandFormCarriesOnlyLinkedOperands) {
    // COALESCE keeps its arguments in the list: the operand form has only
    // the node itself.
    TExpTokenPtr coalesce = Parse("COALESCE(a, b)");
    LinkExpressionOperands(coalesce.get());
    Bytes buffer;
    // 17 lengths (68 bytes), 30 bytes of fixed-size content and the 8 letters of COALESCE make
    // 106. Had a or b been written too, the buffer would be longer.
    EXPECT_EQ(SaveExpressionTree(coalesce.get(), buffer),
              static_cast<int32_t>(17 * 4 + 30 + std::strlen("COALESCE")));
    // The record ends with the three operand offsets, items of eight bytes each, so their numbers
    // start 20, 12 and 4 bytes before the end.
    EXPECT_EQ(le::I32(buffer.data() + buffer.size() - 20), 0);  // first
    EXPECT_EQ(le::I32(buffer.data() + buffer.size() - 12), 0);  // second
    EXPECT_EQ(le::I32(buffer.data() + buffer.size() - 4), 0);   // third

    // IF is written with its third operand.
    TExpTokenPtr iff = Parse("IF(a, b, c)");
    LinkExpressionOperands(iff.get());
    SaveExpressionTree(iff.get(), buffer);
    EXPECT_EQ(iff->FirstOffset, iff->FirstOperand->WritePosition);
    EXPECT_EQ(iff->SecondOffset, iff->SecondOperand->WritePosition);
    EXPECT_EQ(iff->ThirdOffset, iff->ThirdOperand->WritePosition);
    EXPECT_LT(iff->SecondOffset, iff->ThirdOffset);
    // The first operand's record follows the root's directly, so the four bytes before it are the
    // root's last item, the third offset.
    EXPECT_EQ(le::I32(buffer.data() + iff->FirstOffset - 4), iff->ThirdOffset);
}

// ---- Refused buffers ----

Bytes Saved(std::string_view text) {
    // Gives an intact argument form, which the tests below then cut or change.
    TExpTokenPtr tree = Parse(text);
    Bytes buffer;
    SaveExpressionTreeWithArguments(tree.get(), buffer);
    return buffer;
}

// Turns the engine's exception into its error code, with 0 for success. Any other exception passes
// through and fails the test. The tree is taken by reference so that the caller can see whether a
// refused load touched it.
int LoadCode(const Bytes& buffer, TExpTokenPtr& tree) {
    try {
        LoadExpressionTree(&buffer, tree);
    } catch (const EKorundEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

TEST(ExpFlatRead, NoBufferGivesNothing) {
    TExpTokenPtr tree = Parse("a = 1");
    // The raw pointer is kept to show that the variable still owns the very same node, not merely
    // an equal one.
    TExpToken* kept = tree.get();
    EXPECT_EQ(LoadExpressionTree(nullptr, tree), 0);
    const Bytes empty;
    EXPECT_EQ(LoadExpressionTree(&empty, tree), 0);
    EXPECT_EQ(tree.get(), kept);
}

TEST(ExpFlatRead, EveryCutBufferIsRefusedAndTheVariableKept) {
    const Bytes full = Saved("SUBSTRING(Name FROM 2 FOR 3) IN ('a', 'b') AND x BETWEEN 1 AND 2");
    TExpTokenPtr tree = Parse("a = 1");
    TExpToken* kept = tree.get();
    const size_t pooled = ExpTokenPool().Count();
    // Starts at 1 because an empty buffer is not an error but gives nothing, as the test above
    // shows. The longest cut lacks a single byte, which belongs to the last record's offset item,
    // so it must be refused as well.
    for (size_t n = 1; n < full.size(); ++n) {
        const Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
        // ASSERT stops at the first failure; otherwise one mistake would be reported for nearly
        // every length.
        ASSERT_EQ(LoadCode(cut, tree), KORUND_UNCOMPRESS) << n;
        ASSERT_EQ(tree.get(), kept);
    }
    EXPECT_GE(ExpTokenPool().Count(), pooled);  // the partial trees went back
}

// Overwrites the item with the given number (0-based) of the root record.
Bytes WithItem(const Bytes& buffer, int item, const Bytes& replacement) {
    // Replaces the whole item with its length, so the replacement must bring its own length, which
    // may be a damaged one. Offsets are not adjusted: this is harmless for a lone constant, which
    // has no subtrees, but in a record with operands or arguments the replacement must be as long
    // as the old item.
    size_t p = 0;
    for (int i = 0; i < item; ++i) p += 4 + static_cast<size_t>(le::I32(buffer.data() + p));
    const size_t n = 4 + static_cast<size_t>(le::I32(buffer.data() + p));
    Bytes out(buffer.begin(), buffer.begin() + static_cast<long>(p));
    out.insert(out.end(), replacement.begin(), replacement.end());
    out.insert(out.end(), buffer.begin() + static_cast<long>(p + n), buffer.end());
    return out;
}

// Puts the little-endian length in front of the content, as the writer does.
Bytes ItemOf(const Bytes& content) {
    Bytes out(4);
    le::PutI32(out.data(), static_cast<int32_t>(content.size()));
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes I32Item(int32_t v) {
    Bytes b(4);
    le::PutI32(b.data(), v);
    return ItemOf(b);
}

TEST(ExpFlatRead, ItemsThatDoNotFitTheirFieldsAreRefused) {
    const Bytes constant = Saved("'abc'");  // DataSize 4
    const Bytes call = Saved("COALESCE(a, b)");
    // Every case breaks one item of an otherwise intact record. The length bytes 00 00 01 00 read
    // as 65536, far more than the buffer holds, and ff ff ff ff as -1. The value of five bytes is
    // one more than the constant's DataSize of 4. The argument counts replace an item of the same
    // size, so the offsets in the call stay right.
    const struct {
        const char* Name;
        Bytes Buffer;
    } cases[] = {
        {"kind item of two bytes", WithItem(constant, 1, ItemOf({5, 0}))},
        {"empty code item", WithItem(constant, 2, ItemOf({}))},
        {"field number of four bytes", WithItem(constant, 5, I32Item(1))},
        {"column name of 256 characters", WithItem(constant, 4, ItemOf(Bytes(256, 'c')))},
        {"value longer than its data size", WithItem(constant, 7, ItemOf(Bytes(5, 'v')))},
        {"data size beyond the buffer", WithItem(constant, 6, I32Item(0x7fffffff))},
        {"negative item length", WithItem(constant, 0, Bytes{0xff, 0xff, 0xff, 0xff})},
        {"item length beyond the buffer", WithItem(constant, 0, Bytes{0x00, 0x00, 0x01, 0x00})},
        {"negative argument count", WithItem(call, 16, I32Item(-1))},
        {"more arguments than the buffer holds", WithItem(call, 16, I32Item(1000000))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TExpTokenPtr tree;
        EXPECT_EQ(LoadCode(c.Buffer, tree), KORUND_UNCOMPRESS);
        // The variable was empty before the load and has to stay so; a half-read tree must not
        // reach the caller.
        EXPECT_FALSE(tree);
    }
    // A value shorter than its data size is taken (the rest stays zero).
    TExpTokenPtr tree;
    const Bytes shorter = WithItem(constant, 7, ItemOf({'a'}));
    EXPECT_EQ(LoadCode(shorter, tree), 0);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->DataSize, 4);
    EXPECT_EQ(tree->AsString(), "a");
}

TEST(ExpFlatRead, TreesDeeperThanTheBoundAreRefused) {
    // Stacks the given number of NOT nodes on one column, so chain(n) is n + 1 nodes deep. The
    // bound thus counts the levels below the root: MaxFlatTreeDepth is still read, one more is
    // not.
    auto chain = [](int depth) {
        TExpTokenPtr root = Node(ekColumn, 0, "a");
        for (int i = 0; i < depth; ++i) {
            TExpTokenPtr up = Node(ekUnary, ecNot, "NOT");
            up->FirstOperand = std::move(root);
            root = std::move(up);
        }
        return root;
    };
    TExpTokenPtr deep = chain(MaxFlatTreeDepth);
    Bytes buffer;
    SaveExpressionTreeWithArguments(deep.get(), buffer);
    TExpTokenPtr back;
    EXPECT_EQ(LoadCode(buffer, back), 0);
    EXPECT_TRUE(ExpressionTreesEqual(deep.get(), back.get()));
    TExpTokenPtr deeper = chain(MaxFlatTreeDepth + 1);
    // The deeper tree is written without complaint; the refusal is expected from the reader.
    SaveExpressionTreeWithArguments(deeper.get(), buffer);
    TExpTokenPtr none;
    EXPECT_EQ(LoadCode(buffer, none), KORUND_UNCOMPRESS);
}

}  // namespace
}  // namespace korund

namespace korund {
namespace {

// Buffers with bytes changed at random (a fixed seed): each is read back or
// refused with 15002, and nothing is written beyond a field (the sanitizer
// build checks that).
TEST(ExpFlatRead, ChangedBytesAreReadOrRefused) {
    const Bytes full = Saved("IF(a IN (1, 2, 3), SUBSTRING(Name FROM 2 FOR 3), CAST(b AS DECIMAL(10,2))) = 'x'");
    uint32_t state = 12345;
    auto next = [&state] {
        // The low bits of such a generator repeat after few steps, so the lowest eight are shifted
        // out before use.
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes changed = full;
        const int changes = 1 + static_cast<int>(next() % 4);
        // Since C++17 the right side of an assignment is evaluated first, so the new byte is drawn
        // before its position and the sequence is the same with every compiler.
        for (int i = 0; i < changes; ++i) changed[next() % changed.size()] = static_cast<uint8_t>(next());
        TExpTokenPtr tree;
        const int code = LoadCode(changed, tree);
        ASSERT_TRUE(code == 0 || code == KORUND_UNCOMPRESS) << round;
        if (code == 0) ++read;
    }
    // Guards against a reader that passes the loop by refusing everything; some of the changes hit
    // bytes, such as those of a text, that leave the buffer readable.
    EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace korund
