/*
 * Pins the CP1252 conversions to and from UTF-8 and the case tables to literal bytes.
 */
#include "platform/rtl/cp1252.h"

#include <gtest/gtest.h>

using namespace platform::rtl;

TEST(Cp1252, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Cp1252, KnownCharacters) {
    EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
    // The literals are split because the hex escape would otherwise take the e as a further digit.
    EXPECT_EQ(Cp1252ToUtf8("Stra\xDF" "e"), "Stra\xC3\x9F" "e");
    EXPECT_EQ(Utf8ToCp1252("\xC3\xA4\xC3\xB6\xC3\xBC"), "\xE4\xF6\xFC");
    EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");      // not in the code page
    EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");            // cut sequence
    EXPECT_EQ(Utf8ToCp1252("\xFF" "b"), "?b");
}

TEST(Cp1252, CaseTables) {
    EXPECT_EQ(UpperCaseCp1252("abc\xE4\xF6\xFC\xDF\xFF\x9A"), "ABC\xC4\xD6\xDC\xDF\x9F\x8A");
    EXPECT_EQ(LowerCaseCp1252("ABC\xC4\xD6\xDC\xD7"), "abc\xE4\xF6\xFC\xD7");
    // The division and micro signs have no upper-case partner in CP1252.
    EXPECT_EQ(UpperCp1252(0xF7), 0xF7);
    EXPECT_EQ(UpperCp1252(0xB5), 0xB5);
}
