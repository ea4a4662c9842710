/*
 * Checks how numbers become text and text becomes numbers, always with a decimal point whatever
 * the process locale says. The general form works with 15 significant digits and reads well, while
 * the round trip form spends as many digits as it takes to get the same double back. Reading comes
 * as Try functions that return false and as functions that raise EConvertError.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <random>

#include "platform/rtl/exception.h"
#include "platform/rtl/floattext.h"

using namespace platform::rtl;

// Rounding to 15 digits and dropping trailing zeros turns 0.1 + 0.2 into 0.3. Plain notation
// reaches down to 0.0001 and up to 15 digits before the point; 0.00001 and 1e15 already take an
// exponent. Negative zero loses its sign.
TEST(FloatText, GeneralFormat) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {-3, "-3"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {0.000015, "1.5E-5"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {123456789012345678.0, "1.23456789012346E17"},
        {0.1 + 0.2, "0.3"},
        {2.0 / 3.0, "0.666666666666667"},
        {1e-300, "1E-300"},
        {-1.25e-10, "-1.25E-10"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.v), c.text) << c.text;
    EXPECT_EQ(FloatToStr(std::nan("")), "NAN");
    EXPECT_EQ(FloatToStr(-HUGE_VAL), "-INF");
}

TEST(FloatText, RoundTripFormKeepsEveryBit) {
    EXPECT_EQ(FloatToStrRoundTrip(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(FloatToStrRoundTrip(1.5), "1.5");
    EXPECT_EQ(FloatToStrRoundTrip(1e20), "1E20");
    EXPECT_EQ(FloatToStrRoundTrip(5e-324), "5E-324");
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double v;
        // Random bit patterns cover the whole range of exponents, including very small numbers.
        // Those that are not finite are skipped.
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        double back = 0;
        std::string text = FloatToStrRoundTrip(v);
        ASSERT_TRUE(TryStrToFloat(text, back)) << text;
        // The bytes are compared so that a difference in the last bit shows. Zero is let through
        // separately because its sign may get lost in the text.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v) == 0 || (v == 0 && back == 0), true) << text;
    }
}

TEST(FloatText, OtherFormats) {
    // Here 15 counts the significant digits and 3 the digits of the exponent.
    EXPECT_EQ(FloatToStrF(1500, TFloatFormat::ffExponent, 15, 3), "1.50000000000000E+003");
    EXPECT_EQ(FloatToStrF(-0.00123, TFloatFormat::ffExponent, 4, 2), "-1.230E-03");
    // The double for 2.675 lies slightly below it and would round to 2.67 directly. Rounding to 15
    // digits first brings back the tie, which goes up.
    EXPECT_EQ(FloatToStrF(2.675, TFloatFormat::ffFixed, 15, 2), "2.68");  // 15 digits give 2.675
    // A result that rounds to zero carries no minus sign.
    EXPECT_EQ(FloatToStrF(-0.004, TFloatFormat::ffFixed, 15, 2), "0.00");
    EXPECT_EQ(FloatToStrF(0.5, TFloatFormat::ffFixed, 15, 0), "1");
    EXPECT_EQ(FloatToStrF(999.996, TFloatFormat::ffFixed, 15, 2), "1000.00");
    EXPECT_EQ(FloatToStrF(1234567.891, TFloatFormat::ffNumber, 15, 2), "1,234,567.89");
    EXPECT_EQ(FloatToStrF(-123, TFloatFormat::ffNumber, 15, 0), "-123");
}

// A number too small for a double reads as 0, but one too large is refused, although "inf" written
// out is accepted. An exponent needs digits, and so does the number itself.
TEST(FloatText, Reading) {
    struct Case {
        const char* text;
        bool ok;
        double v;
    } cases[] = {
        {"1.5", true, 1.5},      {" -2.5e3 ", true, -2500}, {"+.5", true, 0.5},  {"5.", true, 5},
        {"1E-400", true, 0},     {"1e400", false, 0},       {"1,5", false, 0},   {"", false, 0},
        {".", false, 0},         {"1e", false, 0},          {"0x10", false, 0},  {"1.5x", false, 0},
        {"inf", true, HUGE_VAL}, {"-INF", true, -HUGE_VAL},
    };
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.v) << c.text;
        }
    }
    try {
        StrToFloat("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
}

TEST(FloatText, IgnoresProcessLocale) {
    // A locale with a decimal comma must not change anything.
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(FloatToStr(1.5), "1.5");
    double v = 0;
    EXPECT_TRUE(TryStrToFloat("2.25", v));
    EXPECT_EQ(v, 2.25);
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    if (set) std::setlocale(LC_ALL, "C");
}

TEST(FloatText, Integers) {
    long long v;
    EXPECT_TRUE(TryStrToInt64(" -9223372036854775808", v));
    EXPECT_EQ(v, INT64_MIN);
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", v));
    // Blanks are allowed before the number but not after it.
    EXPECT_FALSE(TryStrToInt64("12 ", v));
    EXPECT_FALSE(TryStrToInt64("$FF", v));
    EXPECT_FALSE(TryStrToInt64("-", v));
    int i;
    EXPECT_TRUE(TryStrToInt("+2147483647", i));
    EXPECT_FALSE(TryStrToInt("2147483648", i));
    EXPECT_THROW(StrToInt("x"), EConvertError);
    // The second argument is a minimum width: short numbers are padded with zeros, longer ones
    // keep all their digits.
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
}
