/*
 * Runs one table of value and pattern pairs through the LIKE matcher twice, first with locale 0,
 * where bytes are compared as they are, and then with a German locale, where the same answers are
 * expected. Separate tests cover accented letters, on which the two modes differ, and a long
 * value.
 */
#include <gtest/gtest.h>

#include "engine/storage/likepattern.h"

using korund::MatchLikePattern;

namespace {

struct LikeCase {
    const char* value;
    const char* pattern;
    bool match;
};

// Both modes share these rows, so a row must not depend on accents. For example "%aab" fits "aaab"
// only if "%" takes exactly one 'a', and "%x%x%" fails on "x" because one character cannot serve
// two literals.
const LikeCase kByteCases[] = {
    {"abc", "a%c", true},     {"abc", "a_c", true},     {"abc", "%", true},      {"abc", "abc%", true},
    {"abc", "%b%", true},     {"abc", "ab", false},     {"abc", "b%", false},    {"", "%", true},
    {"", "_", false},         {"", "", true},           {"a", "", false},        {"", "a", false},
    // Backtracking: the first X..b tried fails, the point moves on.
    {"aXbXc", "a%c", true},   {"aXbXc", "a%X%c", true}, {"aXbXc", "a%bXc", true}, {"aXbXc", "a%Xc", true},
    {"abab", "%ab", true},    {"aaab", "%aab", true},   {"abcabd", "%abd", true}, {"abcabc", "%abd", false},
    {"mississippi", "m%iss%ppi", true}, {"mississippi", "m%iss%ppx", false},
    // A rest of the pattern made of "%" only matches after the value's end.
    {"", "%%", true},         {"abc", "abc%%", true},   {"abc", "%%%", true},    {"abc", "a%%c", true},
    {"abc", "a%%%", true},    {"ab", "abc%%", false},   {"", "%_%", false},      {"a", "%_%", true},
    {"abc", "___", true},     {"abc", "__", false},     {"abc", "____", false},  {"abc", "_%_", true},
    {"100%", "100%", true},   {"a_b", "a_b", true},     {"ABC", "abc", false},   {"abc", "%c%", true},
    {"abc", "%%c", true},     {"abc", "%d", false},     {"x", "%x%x%", false},
};

}  // namespace

TEST(MatchLikePattern, ByteWiseCases) {
    for (const LikeCase& c : kByteCases)
        EXPECT_EQ(MatchLikePattern(0, 0, c.value, c.pattern), c.match)
            << "'" << c.value << "' LIKE '" << c.pattern << "'";
}

TEST(MatchLikePattern, BytesAboveAsciiCompareAsBytes) {
    // The literal is split because a hex escape takes every hex digit that follows: without the
    // break, 'e' would become part of it.
    EXPECT_TRUE(MatchLikePattern(0, 0, "Stra\xDF" "e", "Stra_e"));
    EXPECT_TRUE(MatchLikePattern(0, 0, "\xE9t\xE9", "%t\xE9"));
    EXPECT_FALSE(MatchLikePattern(0, 0, "\xE9t\xE9", "et%"));
}

TEST(MatchLikePattern, LocaleIgnoresAccentsButNotCase) {
    const uint16_t german = 0x0407;
    EXPECT_TRUE(MatchLikePattern(german, 0, "\xE9t\xE9", "et%"));  // é counts as e
    EXPECT_TRUE(MatchLikePattern(german, 0, "M\xFCller", "Muller"));
    EXPECT_FALSE(MatchLikePattern(german, 0, "Muller", "muller"));
    for (const LikeCase& c : kByteCases)
        EXPECT_EQ(MatchLikePattern(german, 0, c.value, c.pattern), c.match)
            << "'" << c.value << "' LIKE '" << c.pattern << "'";
}

// No time is measured: a matcher that retries too many split points would show up as a test that
// hardly ends. The second pattern has to fail after looking through all 20001 characters.
TEST(MatchLikePattern, LongValuesDoNotBlowUp) {
    std::string value(20000, 'a');
    value += 'b';
    EXPECT_TRUE(MatchLikePattern(0, 0, value, "%a%b"));
    EXPECT_FALSE(MatchLikePattern(0, 0, value, "%c%"));
}
