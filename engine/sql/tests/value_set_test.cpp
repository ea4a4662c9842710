// The ordered value set behind IN (SELECT ...) and the joins that read their
// rows into memory: a search finds exactly the rows a comparison by
// equality would, NULL meeting NULL, values of another type included.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/evaluate.h"
#include "engine/sql/sqlvalueset.h"
#include "engine/storage/fieldtypes.h"

namespace korund {
namespace {

struct TValue {
    uint8_t Type;
    std::optional<double> Number;  // none with Text unset: NULL
    const char* Text = nullptr;
};

TExpTokenPtr Token(const TValue& v) {
    TExpTokenPtr t = AllocExpToken();
    t->Kind = ekConstant;
    t->DataType = v.Type;
    t->IsNull = !v.Number && !v.Text;
    switch (v.Type) {
        case ftString: t->SetString(v.Text ? v.Text : ""); break;
        case ftSmallInt: t->SetDataSize(2); t->Put<int16_t>(static_cast<int16_t>(v.Number.value_or(0))); break;
        case ftBoolean: t->SetDataSize(2); t->Put<uint16_t>(v.Number.value_or(0) != 0); break;
        case ftInteger: t->SetDataSize(4); t->Put<int32_t>(static_cast<int32_t>(v.Number.value_or(0))); break;
        case ftLargeInt: t->SetDataSize(8); t->Put<int64_t>(static_cast<int64_t>(v.Number.value_or(0))); break;
        default: t->SetDataSize(8); t->Put<double>(v.Number.value_or(0)); break;
    }
    return t;
}

// Every value of the set against every probe: Find gives exactly the rows
// that CompareValues calls equal, in the order they were added.
TEST(OrderedValues, FindsTheRowsEqualityWouldFind) {
    const struct {
        const char* Name;
        std::vector<TValue> Values;
        std::vector<TValue> Probes;
    } cases[] = {
        {"integers",
         {{ftInteger, 3}, {ftInteger, {}}, {ftInteger, 1}, {ftInteger, 3}, {ftInteger, -2}, {ftInteger, {}}},
         {{ftInteger, 3}, {ftInteger, {}}, {ftInteger, 7}, {ftFloat, -2.0}, {ftFloat, 2.5}, {ftLargeInt, 1},
          {ftSmallInt, 3}, {ftString, {}, "3"}, {ftBoolean, 1}}},
        {"floats", {{ftFloat, 0.25}, {ftFloat, -1.5}, {ftFloat, 0.25}, {ftFloat, 2.0}},
         {{ftFloat, 0.25}, {ftInteger, 2}, {ftFloat, {}}, {ftFloat, 0.3}}},
        {"large integers", {{ftLargeInt, 9007199254740993.0}, {ftLargeInt, 9007199254740992.0}},
         {{ftLargeInt, 9007199254740992.0}, {ftInteger, 0}}},
        {"texts", {{ftString, {}, "b"}, {ftString, {}, "a"}, {ftString, {}, "B"}, {ftString, {}, nullptr}},
         {{ftString, {}, "a"}, {ftString, {}, "B"}, {ftString, {}, "ab"}, {ftString, {}, nullptr}, {ftInteger, 1}}},
        {"texts with umlauts and blanks",
         {{ftString, {}, "\xe4" "b"}, {ftString, {}, "ab "}, {ftString, {}, "Ab"}, {ftString, {}, "ab"},
          {ftString, {}, "\xc4" "B"}, {ftString, {}, ""}, {ftString, {}, "ab"}},
         {{ftString, {}, "ab"}, {ftString, {}, "\xe4" "b"}, {ftString, {}, "AB"}, {ftString, {}, ""},
          {ftString, {}, "ab "}, {ftString, {}, "b"}}},
        // Probes in order (each search starts behind the last one) and back.
        {"texts asked for in order",
         {{ftString, {}, "d"}, {ftString, {}, "b"}, {ftString, {}, "a"}, {ftString, {}, "b"}, {ftString, {}, "c"}},
         {{ftString, {}, "a"}, {ftString, {}, "b"}, {ftString, {}, "b"}, {ftString, {}, "bb"}, {ftString, {}, "c"},
          {ftString, {}, "d"}, {ftString, {}, "e"}, {ftString, {}, "a"}, {ftString, {}, "c"}, {ftString, {}, ""}}},
        // Texts of other bytes that a collation may call equal, among
        // each other out of order: their rows come in the order they came.
        {"texts of other cases interleaved",
         {{ftString, {}, "\xe4" "b"}, {ftString, {}, "ab"}, {ftString, {}, "AB"}, {ftString, {}, "\xe4" "b"},
          {ftString, {}, "Ab"}, {ftString, {}, "b"}, {ftString, {}, "ab"}, {ftString, {}, "\xc4" "b"},
          {ftString, {}, "a"}, {ftString, {}, "AB"}, {ftString, {}, "ab"}, {ftString, {}, "a"}},
         {{ftString, {}, "ab"}, {ftString, {}, "AB"}, {ftString, {}, "Ab"}, {ftString, {}, "a"}, {ftString, {}, "b"},
          {ftString, {}, "\xc4" "B"}, {ftString, {}, "aB"}}},
        {"booleans", {{ftBoolean, 1}, {ftBoolean, {}}, {ftBoolean, 1}},
         {{ftBoolean, 1}, {ftBoolean, 0}, {ftBoolean, {}}, {ftInteger, 1}}},
    };
    // Byte order, and the German locale in its two collations.
    const struct {
        uint16_t SortId;
        uint16_t LanguageId;
    } locales[] = {{0, 0}, {0, 0x0407}, {1, 0x0407}};
    // Values handed over, and values the caller keeps (a join's key column).
    for (const bool copied : {false, true})
    for (const auto& locale : locales) {
        for (const auto& c : cases) {
            TOrderedValues set(locale.SortId, locale.LanguageId);
            for (size_t i = 0; i < c.Values.size(); ++i) {
                if (copied)
                    set.AddCopy(*Token(c.Values[i]), static_cast<uint32_t>(i));
                else
                    set.Add(Token(c.Values[i]), static_cast<uint32_t>(i));
            }
            set.Sort();
            for (size_t p = 0; p < c.Probes.size(); ++p) {
                const TExpTokenPtr probe = Token(c.Probes[p]);
                std::vector<uint32_t> expected;
                for (size_t i = 0; i < c.Values.size(); ++i)
                    if (CompareValues(ecEqual, *probe, *Token(c.Values[i]), locale.SortId, locale.LanguageId))
                        expected.push_back(static_cast<uint32_t>(i));
                std::vector<uint32_t> rows;
                set.Find(*probe, rows);
                EXPECT_EQ(rows, expected) << c.Name << ", probe " << p << ", locale " << locale.LanguageId
                                          << (copied ? ", copied" : "");
                EXPECT_EQ(set.Contains(*probe), !expected.empty()) << c.Name << ", probe " << p;
            }
        }
    }
}

// The distinct texts come back once each, in order, as values of the form
// they were added in (a column's text keeps the column's size); a value of
// another type among the texts keeps every value searchable.
TEST(OrderedValues, DistinctTextsKeepTheFormOfTheirValues) {
    TOrderedValues set(0, 0);
    const char* const texts[] = {"m", "a", "z", "a", "m"};
    for (uint32_t i = 0; i < 5; ++i) {
        TExpTokenPtr t = Token({ftString, {}, texts[i]});
        t->SetDataSize(13);
        t->FieldNumber = 4;
        set.Add(std::move(t), i);
    }
    set.Sort();
    std::vector<TExpTokenPtr> values;
    set.DistinctValues(values);
    ASSERT_EQ(values.size(), 3u);
    const char* const expected[] = {"a", "m", "z"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(values[i]->AsString(), expected[i]);
        EXPECT_EQ(values[i]->DataType, ftString);
        EXPECT_EQ(values[i]->DataSize, 13);
        EXPECT_EQ(values[i]->FieldNumber, 4);
        EXPECT_FALSE(values[i]->IsNull);
    }

    TOrderedValues mixed(0, 0);
    mixed.Add(Token({ftString, {}, "b"}), 0);
    mixed.Add(Token({ftString, {}, "a"}), 1);
    TExpTokenPtr memo = Token({ftString, {}, "a"});
    memo->DataType = ftBlob;
    mixed.Add(std::move(memo), 2);
    mixed.Sort();
    std::vector<uint32_t> rows;
    mixed.Find(*Token({ftString, {}, "a"}), rows);
    EXPECT_EQ(rows, (std::vector<uint32_t>{1, 2}));
    mixed.Find(*Token({ftString, {}, "b"}), rows);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0}));
}

// Many texts under the byte order, some twice: a text is found by its
// characters up to the first zero, every other one is not, also after more
// texts came in; under a collation the set gives no answer by bytes.
TEST(OrderedValues, ManyTextsAreFoundByTheirBytes) {
    auto text = [](int i) { return std::string("G").append(std::to_string(100000 + i * 7)); };
    TOrderedValues set(0, 0);
    for (int i = 0; i < 3000; ++i) set.Add(Token({ftString, {}, text(i % 2500).c_str()}), static_cast<uint32_t>(i));
    set.Sort();
    bool found = true;
    ASSERT_TRUE(set.ContainsText("", found));
    EXPECT_FALSE(found);
    for (int i = 0; i < 2600; ++i) {
        const std::string t = text(i);
        ASSERT_TRUE(set.ContainsText(t, found));
        EXPECT_EQ(found, i < 2500) << t;
        EXPECT_EQ(set.Contains(*Token({ftString, {}, t.c_str()})), i < 2500) << t;
        ASSERT_TRUE(set.ContainsText(std::string(t).append(1, '\0').append("x"), found));
        EXPECT_EQ(found, i < 2500) << t;
        ASSERT_TRUE(set.ContainsText(std::string(t).append("1"), found));
        EXPECT_FALSE(found) << t;
    }
    set.Add(Token({ftString, {}, ""}), 3000);
    set.Add(Token({ftString, {}, "neu"}), 3001);
    set.Sort();
    for (const char* t : {"", "neu", "G100000"}) {
        ASSERT_TRUE(set.ContainsText(t, found));
        EXPECT_TRUE(found) << t;
    }
    TOrderedValues german(0, 0x0407);
    german.Add(Token({ftString, {}, "a"}), 0);
    german.Sort();
    EXPECT_FALSE(german.ContainsText("a", found));
    TOrderedValues numbers(0, 0);
    numbers.Add(Token({ftInteger, 1}), 0);
    numbers.Sort();
    EXPECT_FALSE(numbers.ContainsText("1", found));
}

// Texts added by their bytes are the texts AddCopy would hold (size and
// all); a set first searched by hash still finds and lists in order.
TEST(OrderedValues, TextsAddedByTheirBytesAreTheCopiesTheTokensGive) {
    const char* const texts[] = {"m", "a", "z", "a", "m", "b"};
    TOrderedValues byTokens(0, 0), byBytes(0, 0);
    for (uint32_t i = 0; i < 6; ++i) {
        TExpTokenPtr t = Token({ftString, {}, texts[i]});
        t->SetDataSize(13);
        byTokens.AddCopy(*t, i);
        if (!byBytes.AddTextBytes(texts[i], 13, i)) byBytes.AddCopy(*t, i);
    }
    EXPECT_FALSE(TOrderedValues(0, 0).AddTextBytes("a", 2, 0));
    byTokens.Sort();
    byBytes.Sort();
    bool found = false;
    ASSERT_TRUE(byBytes.ContainsBytes("z", found));
    EXPECT_TRUE(found);
    ASSERT_TRUE(byBytes.ContainsBytes("c", found));
    EXPECT_FALSE(found);
    for (const char* probe : {"a", "m", "z", "b", "c"}) {
        std::vector<uint32_t> expected, rows;
        byTokens.Find(*Token({ftString, {}, probe}), expected);
        byBytes.Find(*Token({ftString, {}, probe}), rows);
        EXPECT_EQ(rows, expected) << probe;
    }
    std::vector<TExpTokenPtr> a, b;
    byTokens.DistinctValues(a);
    byBytes.DistinctValues(b);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i]->AsString(), a[i]->AsString());
        EXPECT_EQ(b[i]->DataSize, 13);
    }
}

}  // namespace
}  // namespace korund
