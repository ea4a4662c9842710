/*
 * Checks packed decimal records against their byte layout and against the Currency, text and
 * double values they are converted from and to. Raw Currency values count ten-thousandths, so
 * 15000 is 1.5. Most cases are fixed tables of values at the edges of rounding, sign and size; the
 * last test sends generated values through the record and back, and through text as well.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/bcd.h"
#include "platform/rtl/exception.h"

using namespace platform::rtl;

TEST(Bcd, RecordLayout) {
    // -12.34 with precision 32 and 2 places: 30 integer digits (..0012), 2 decimals (34).
    TBcd bcd;
    ASSERT_TRUE(CurrToBCD(Currency::FromRaw(-123400), bcd, 32, 2));
    uint8_t bytes[34];
    BcdToBytes(bcd, bytes);
    EXPECT_EQ(bytes[0], 32);
    // The top bit holds the sign, the low bits the number of places.
    EXPECT_EQ(bytes[1], 0x80 | 2);
    for (int i = 2; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // Two digits go into each byte after the two header bytes. The 30 integer digits fill bytes 2
    // to 16, so 12 ends at byte 16 and the decimals 34 follow at 17.
    EXPECT_EQ(bytes[16], 0x12);
    EXPECT_EQ(bytes[17], 0x34);
    for (int i = 18; i < 34; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(BcdFromBytes(bytes), bcd);
    EXPECT_EQ(BcdToStr(bcd), "-12.34");
}

TEST(Bcd, CurrencyConversions) {
    struct Case {
        int64_t raw;
        int decimals;
        const char* text;  // the record's value
        int64_t back;      // currency read back
    } cases[] = {
        {0, 4, "0", 0},
        {15000, 4, "1.5", 15000},
        {12345, 2, "1.23", 12300},
        {12350, 2, "1.24", 12400},      // ties away from zero
        {-12350, 2, "-1.24", -12400},
        {-4000, 0, "0", 0},             // -0.4 rounds to 0, no negative zero
        {INT64_MAX, 4, "922337203685477.5807", INT64_MAX},
        {INT64_MIN, 4, "-922337203685477.5808", INT64_MIN},
        {10000, 10, "1", 10000},
    };
    for (const Case& c : cases) {
        TBcd bcd;
        ASSERT_TRUE(CurrToBCD(Currency::FromRaw(c.raw), bcd, 32, c.decimals)) << c.raw;
        EXPECT_EQ(bcd.Places(), c.decimals);
        EXPECT_EQ(BcdToStr(bcd), c.text);
        EXPECT_FALSE(bcd.IsNegative() && BcdToStr(bcd) == "0");
        Currency back;
        ASSERT_TRUE(BCDToCurr(bcd, back));
        EXPECT_EQ(back.Raw(), c.back) << c.text;
    }
}

TEST(Bcd, ToCurrencyRoundsAndRefuses) {
    Currency c;
    // Digits beyond the fourth place are rounded: 10000.5 ten-thousandths become 10001, and
    // -10000.4999 become -10000.
    EXPECT_TRUE(BCDToCurr(StrToBcd("1.00005"), c));
    EXPECT_EQ(c.Raw(), 10001);
    EXPECT_TRUE(BCDToCurr(StrToBcd("-1.00004999"), c));
    EXPECT_EQ(c.Raw(), -10000);
    EXPECT_TRUE(BCDToCurr(StrToBcd("0.99999"), c));
    EXPECT_EQ(c.Raw(), 10000);
    // One ten-thousandth above the largest Currency, whose raw value is INT64_MAX.
    EXPECT_FALSE(BCDToCurr(StrToBcd("922337203685477.5808"), c));
    EXPECT_FALSE(BCDToCurr(StrToBcd("12345678901234567890"), c));
    TBcd empty;  // precision 0
    EXPECT_TRUE(BCDToCurr(empty, c));
    EXPECT_EQ(c.Raw(), 0);
    TBcd bad;
    bad.Precision = 2;
    bad.Fraction[0] = 0xA1;  // nibble 10
    EXPECT_FALSE(IsValidBcd(bad));
    EXPECT_FALSE(BCDToCurr(bad, c));
    bad.Fraction[0] = 0x11;
    bad.SignSpecialPlaces = 3;  // more places than digits
    EXPECT_FALSE(BCDToCurr(bad, c));
    // The 32 digit bytes hold 64 digits, so a precision of 65 cannot fit.
    bad.Precision = 65;
    bad.SignSpecialPlaces = 0;
    EXPECT_FALSE(IsValidBcd(bad));
}

TEST(Bcd, PrecisionLimits) {
    TBcd bcd;
    EXPECT_FALSE(CurrToBCD(Currency(1000), bcd, 5, 2));  // 4 integer digits, room for 3
    EXPECT_TRUE(CurrToBCD(Currency(999), bcd, 5, 2));
    EXPECT_EQ(BcdToStr(bcd), "999");
    // The value 1 is small enough; here the precision itself is refused at 0 and 65, and then 5
    // places in 4 digits.
    EXPECT_FALSE(CurrToBCD(Currency(1), bcd, 0, 0));
    EXPECT_FALSE(CurrToBCD(Currency(1), bcd, 65, 0));
    EXPECT_FALSE(CurrToBCD(Currency(1), bcd, 4, 5));
}

TEST(Bcd, TextAndDouble) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"0", "0"},         {"-0.000", "0"},   {" +001.2300 ", "1.23"}, {"-.5", "-0.5"},
        {"12345678901234567890.123456789", "12345678901234567890.123456789"},
    };
    for (const Case& c : cases) EXPECT_EQ(BcdToStr(StrToBcd(c.in)), c.out) << c.in;
    TBcd b;
    EXPECT_FALSE(TryStrToBcd("", b));
    EXPECT_FALSE(TryStrToBcd("1e5", b));
    EXPECT_FALSE(TryStrToBcd("1.2.3", b));
    EXPECT_FALSE(TryStrToBcd(std::string(65, '1'), b));
    EXPECT_THROW(StrToBcd("x"), EConvertError);

    // The text must be the short decimal 0.1, not the long expansion of the nearest binary
    // fraction, and reading it back must give exactly the same double.
    ASSERT_TRUE(TryDoubleToBcd(0.1, b));
    EXPECT_EQ(BcdToStr(b), "0.1");
    EXPECT_EQ(BcdToDouble(b), 0.1);
    ASSERT_TRUE(TryDoubleToBcd(-1234.5678, b));
    EXPECT_EQ(BcdToDouble(b), -1234.5678);
    // 1e300 needs 301 integer digits, far more than the record holds.
    EXPECT_FALSE(TryDoubleToBcd(1e300, b));
    EXPECT_FALSE(TryDoubleToBcd(std::numeric_limits<double>::infinity(), b));
}

TEST(Bcd, NormalizeAndCompare) {
    TBcd out;
    // Rounding to 2 places carries into a new integer digit, 9.995 to 10.00. The text drops the
    // trailing zeros, but the record still has 2 places.
    ASSERT_TRUE(NormalizeBcd(StrToBcd("9.995"), out, 32, 2));
    EXPECT_EQ(BcdToStr(out), "10");
    EXPECT_EQ(out.Places(), 2);
    // Three digits with 1 place leave room for two integer digits, and 123 needs three.
    EXPECT_FALSE(NormalizeBcd(StrToBcd("123.4"), out, 3, 1));
    // Comparison goes by value, so a different number of places does not matter.
    EXPECT_EQ(BcdCompare(StrToBcd("1.50"), StrToBcd("1.5")), 0);
    EXPECT_EQ(BcdCompare(StrToBcd("-2"), StrToBcd("1")), -1);
    EXPECT_EQ(BcdCompare(StrToBcd("-2"), StrToBcd("-10")), 1);
    EXPECT_EQ(BcdCompare(StrToBcd("100"), StrToBcd("99.999")), 1);
    EXPECT_EQ(BcdCompare(StrToBcd("-0"), StrToBcd("0")), 0);
}

TEST(Bcd, CurrencyRoundTripProperty) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // The shift by 0 to 59 bits spreads the values over small and large sizes, and the fixed
        // seed repeats the same sequence on each run.
        Currency c = Currency::FromRaw(static_cast<int64_t>(rng()) >> (rng() % 60));
        TBcd bcd;
        ASSERT_TRUE(CurrToBCD(c, bcd));
        Currency back;
        ASSERT_TRUE(BCDToCurr(bcd, back));
        EXPECT_EQ(back, c);
        EXPECT_EQ(BcdToStr(bcd), CurrToStr(c));
        TBcd parsed = StrToBcd(CurrToStr(c));
        EXPECT_EQ(BcdCompare(parsed, bcd), 0);
    }
}
