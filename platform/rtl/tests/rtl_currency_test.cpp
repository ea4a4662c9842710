/*
 * Checks the fixed-point money type, which holds a signed 64-bit count of ten-thousandths. The
 * tests set and read that raw count directly, so an expected value does not pass through floating
 * point. Text, arithmetic and conversion from double share the same rules: ties round away from
 * zero, and a result outside the 64-bit range is refused.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/currency.h"
#include "platform/rtl/exception.h"

using platform::rtl::Currency;
using namespace platform::rtl;

// Each case runs both ways. The lowest value is one step larger in size than the highest, so its
// digits cannot be held as a positive 64-bit count while reading or writing.
TEST(Currency, TextForms) {
    struct Case {
        int64_t raw;
        const char* text;
    } cases[] = {
        {0, "0"},           {15000, "1.5"},        {-30000, "-3"},
        {1, "0.0001"},      {-1, "-0.0001"},       {123456789, "12345.6789"},
        {INT64_MAX, "922337203685477.5807"},       {INT64_MIN, "-922337203685477.5808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CurrToStr(Currency::FromRaw(c.raw)), c.text);
        Currency back;
        ASSERT_TRUE(TryStrToCurr(c.text, back)) << c.text;
        EXPECT_EQ(back.Raw(), c.raw) << c.text;
    }
}

// Digits beyond the fourth decimal are rounded: -1.23455 is -12345.5 steps and gives -12346, and
// 2.5E-4 is 2.5 steps and gives 3. The text 1e16 would need 1e20 steps, more than 64 bits hold.
TEST(Currency, ReadingRoundsAndChecks) {
    struct Case {
        const char* text;
        bool ok;
        int64_t raw;
    } cases[] = {
        {" 1.23456 ", true, 12346}, {"-1.23455", true, -12346}, {"1.23454", true, 12345},
        {"1e3", true, 10000000},    {"2.5E-4", true, 3},          {".5", true, 5000},
        {"+7", true, 70000},        {"0.00004", true, 0},         {"922337203685477.5808", false, 0},
        {"1e16", false, 0},         {"abc", false, 0},            {"", false, 0},
        {"1,5", false, 0},          {"1.", true, 10000},          {"e5", false, 0},
    };
    for (const Case& c : cases) {
        Currency v;
        EXPECT_EQ(TryStrToCurr(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.Raw(), c.raw) << c.text;
        }
    }
    try {
        StrToCurr("x1");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x1' is not a valid floating point value");
    }
}

TEST(Currency, Arithmetic) {
    Currency a = Currency::FromRaw(15000);  // 1.5
    Currency b = Currency::FromRaw(-2500);  // -0.25
    EXPECT_EQ((a + b).Raw(), 12500);
    EXPECT_EQ((a - b).Raw(), 17500);
    // 1.5 * -0.25 is -0.375. The raw product -37500000 has to be divided by 10000 again to give
    // -3750.
    EXPECT_EQ((a * b).Raw(), -3750);
    EXPECT_EQ((a / b).Raw(), -60000);
    // Products round to 1/10,000, ties away from zero.
    EXPECT_EQ((Currency::FromRaw(5) * Currency::FromRaw(5000)).Raw(), 3);    // 0.00025 -> 0.0003
    EXPECT_EQ((Currency::FromRaw(-5) * Currency::FromRaw(5000)).Raw(), -3);
    EXPECT_EQ((Currency(1) / Currency(3)).Raw(), 3333);
    EXPECT_EQ((Currency(2) / Currency(3)).Raw(), 6667);
    EXPECT_THROW(Currency::Max() + Currency::FromRaw(1), EOverflow);
    // The lowest value has no positive counterpart, so negating it overflows.
    EXPECT_THROW(-Currency::Min(), EOverflow);
    EXPECT_THROW(Currency::Max() * Currency(2), EOverflow);
    EXPECT_THROW(a / Currency(), EZeroDivide);
    // Trunc cuts toward zero: -1.5999 becomes -1, not -2.
    EXPECT_EQ(Currency::FromRaw(-15999).Trunc().Raw(), -10000);
}

TEST(Currency, FromDouble) {
    EXPECT_EQ(Currency::FromDouble(0.1).Raw(), 1000);
    EXPECT_EQ(Currency::FromDouble(-2.00005).Raw(), -20001);
    EXPECT_EQ(Currency::FromDouble(1e10).ToDouble(), 1e10);
    Currency c;
    // 1e15 would need 1e19 steps, while the range ends near 9.22e18.
    EXPECT_FALSE(Currency::TryFromDouble(1e15, c));
    EXPECT_FALSE(Currency::TryFromDouble(std::numeric_limits<double>::quiet_NaN(), c));
    EXPECT_THROW(Currency::FromDouble(-1e300), EConvertError);
}

TEST(Currency, TextRoundTripProperty) {
    std::mt19937_64 rng(42);
    for (int i = 0; i < 2000; ++i) {
        int64_t raw = static_cast<int64_t>(rng());
        // A third of the values stay below 10000 in size, so short numbers are covered as well as
        // ones that fill 64 bits.
        if (i % 3 == 0) raw %= 100000000;
        Currency c = Currency::FromRaw(raw);
        Currency back;
        ASSERT_TRUE(TryStrToCurr(CurrToStr(c), back)) << CurrToStr(c);
        EXPECT_EQ(back, c);
    }
}

TEST(Currency, FixedText) {
    // Rounding must start from all four decimals: 1.2345 gives 1.23, while going through 1.235
    // first would give 1.24.
    EXPECT_EQ(CurrToStrFixed(Currency::FromRaw(12345), 2), "1.23");
    EXPECT_EQ(CurrToStrFixed(Currency::FromRaw(12350), 2), "1.24");
    EXPECT_EQ(CurrToStrFixed(Currency::FromRaw(-12350), 2), "-1.24");
    EXPECT_EQ(CurrToStrFixed(Currency::FromRaw(50), 0), "0");
    EXPECT_EQ(CurrToStrFixed(Currency(7), 4), "7.0000");
}
