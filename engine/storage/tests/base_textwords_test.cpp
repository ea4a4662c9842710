/*
 * Checks how text is split into words for a text index. One call of ExtractWords fills a string
 * list, and each entry's integer is either the word's number of occurrences or its 0-based offset,
 * depending on the counting flag. Two character sets steer the split: included characters build
 * words and space characters end them.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/storage/textwords.h"

using namespace korund;

namespace {
// Flattens the list into pairs of word and attached integer, so order, spelling and number are
// compared at once.
std::vector<std::pair<std::string, intptr_t>> Items(const platform::rtl::TStringList& list) {
    std::vector<std::pair<std::string, intptr_t>> out;
    for (int i = 0; i < list.Count(); ++i) out.emplace_back(list[i], list.IntObject(i));
    return out;
}
using Expected = std::vector<std::pair<std::string, intptr_t>>;
}  // namespace

TEST(TextWords, Defaults) {
    TTextIndexParams params;
    GetDefaultTextIndexParams(params);
    ASSERT_EQ(params.StopWords.Count(), 22);
    EXPECT_EQ(params.StopWords[0], "A");
    EXPECT_EQ(params.StopWords[21], "WILL");
    // Stop words are stored in capitals but looked up regardless of case.
    EXPECT_GE(params.StopWords.IndexOf("the"), 0);
    EXPECT_TRUE(params.SpaceChars.Contains(' '));
    EXPECT_TRUE(params.SpaceChars.Contains(1));
    EXPECT_TRUE(params.SpaceChars.Contains('`'));
    EXPECT_TRUE(params.SpaceChars.Contains('*'));
    EXPECT_FALSE(params.SpaceChars.Contains(0));
    EXPECT_FALSE(params.SpaceChars.Contains('!'));
    EXPECT_TRUE(params.IncludeChars.Contains('a'));
    EXPECT_TRUE(params.IncludeChars.Contains(0xFC));
    EXPECT_FALSE(params.IncludeChars.Contains(0xFF));
    EXPECT_FALSE(params.IncludeChars.Contains('!'));
    EXPECT_FALSE(params.IncludeChars.Contains(' '));
}

TEST(TextWords, CountingModeKeepsTheFirstSpelling) {
    TLanguageStringList list;
    // Counting relies on finding an earlier entry for the same word; here "hello" is added to
    // "Hello".
    list.SetSorted(true);
    const std::string text = "Hello, hello WORLD";
    ExtractWords(text.data(), text.size(), list, false, true, GetDefaultIncludeChars(), GetDefaultSpaceChars());
    EXPECT_EQ(Items(list), (Expected{{"Hello", 2}, {"WORLD", 1}}));
}

TEST(TextWords, PositionsSkippedCharactersAndWildcards) {
    const TCharSet include = GetDefaultIncludeChars(), space = GetDefaultSpaceChars();
    platform::rtl::TStringList list;
    // Must not survive: ExtractWords empties the list first.
    list.Add("stale");
    std::string text = "ab!cd ef*g  *h";
    ExtractWords(text.data(), text.size(), list, false, false, include, space);
    // "!" is in neither set: skipped without ending the word.
    EXPECT_EQ(Items(list), (Expected{{"abcd", 0}, {"ef", 6}, {"g", 9}, {"h", 13}}));
    // With wildcards on, '*' becomes part of the word though it is a space character, so "ef*g"
    // stays whole and the last word starts at 12 instead of 13.
    ExtractWords(text.data(), text.size(), list, true, false, include, space);
    EXPECT_EQ(Items(list), (Expected{{"abcd", 0}, {"ef*g", 6}, {"*h", 12}}));
}

TEST(TextWords, LongWordsAreCutAndCountsStop) {
    const TCharSet include = GetDefaultIncludeChars(), space = GetDefaultSpaceChars();
    platform::rtl::TStringList list;
    std::string text(100, 'x');
    ExtractWords(text.data(), text.size(), list, false, false, include, space);
    // The characters past the limit are dropped, not turned into a second word.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0].size(), MaxTextWordLength);

    TLanguageStringList counted;
    counted.SetSorted(true);
    std::string many;
    // More occurrences than the counter can take; it must stop at its maximum and not wrap.
    for (int i = 0; i < 65540; ++i) many += "w ";
    ExtractWords(many.data(), many.size(), counted, false, true, include, space);
    ASSERT_EQ(counted.Count(), 1);
    EXPECT_EQ(counted.IntObject(0), MaxTextWordCount);
}
