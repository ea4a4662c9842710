/*
 * Checks the conversions between stored values and their text forms: times, dates, timestamps,
 * booleans, numbers and currency. Tables of fixed cases pin down the exact text, the accepted
 * ranges and the error messages; the Try and IsValid forms report failure as a result, while the
 * plain ones throw. A last test sends random values through writer and reader and back. Times are
 * mostly compared as whole milliseconds, which avoids the rounding of a day fraction held in a
 * double.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/storage/literals.h"
#include "platform/rtl/exception.h"

using namespace korund;
namespace rtl = platform::rtl;

namespace {
TDateTime T(int h, int m, int s, int ms) { return rtl::EncodeTime(h, m, s, ms); }
// Takes a plain function pointer, so the lambdas passed in cannot capture anything. "no error"
// matches none of the expected messages, so a missing exception fails the comparison.
std::string Message(void (*f)()) {
    try {
        f();
    } catch (const rtl::EConvertError& e) {
        return e.what();
    }
    return "no error";
}
}  // namespace

TEST(Literals, TimeToText) {
    // The digits after the point are a count of milliseconds, not a decimal fraction: 4 ms gives
    // ".4" and 40 ms gives ".40". Seconds are left out only when both seconds and milliseconds are
    // 0.
    struct Case {
        bool h24;
        TDateTime t;
        const char* text;
    } cases[] = {
        {true, T(9, 5, 0, 0), "09:05"},
        {true, T(9, 5, 7, 0), "09:05:07"},
        {true, T(9, 5, 7, 40), "09:05:07.40"},
        {true, T(9, 5, 7, 4), "09:05:07.4"},
        {true, T(9, 5, 0, 40), "09:05:00.40"},  // milliseconds kept at 0 seconds
        {true, T(23, 59, 59, 999), "23:59:59.999"},
        {false, T(0, 30, 0, 0), "12:30 AM"},
        {false, T(12, 30, 0, 0), "12:30 PM"},
        {false, T(13, 1, 2, 0), "01:01:02 PM"},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeToText(c.h24, c.t), c.text);
}

TEST(Literals, TextToTime) {
    // ms is the time since midnight. "1:02:03.4" gives 3600000 + 120000 + 3000 + 4 = 3723004.
    // Minutes are required, an AM or PM mark may come first, and a fourth digit of milliseconds is
    // refused.
    struct Case {
        const char* text;
        bool ok;
        int32_t ms;
    } cases[] = {
        {"12:30 AM", true, 30 * 60000},
        {"12:30 PM", true, 12 * 3600000 + 30 * 60000},
        {"1:02:03.4", true, 3600000 + 2 * 60000 + 3000 + 4},
        {"pm 1:00", true, 13 * 3600000},
        {"09:05:00.40", true, 9 * 3600000 + 5 * 60000 + 40},
        {" 23:59 ", true, 23 * 3600000 + 59 * 60000},
        {"24:00", false, 0},
        {"13:00 PM", false, 0},
        {"12:60", false, 0},
        {"12", false, 0},
        {"1:2:3.1000", false, 0},
        {"a:b", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int32_t ms = -1;
        EXPECT_EQ(TryTextToMSecsTime(c.text, ms), c.ok) << c.text;
        EXPECT_EQ(IsValidTimeText(c.text), c.ok) << c.text;
        // The output is compared only after success; what a failed call leaves in ms is not fixed
        // here.
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
            EXPECT_EQ(rtl::DateTimeToTimeStamp(TextToTime(c.text)).Time, c.ms) << c.text;
        }
    }
    EXPECT_EQ(Message([] { TextToTime("25:00"); }), "'25:00' is not a valid time");
}

TEST(Literals, Dates) {
    EXPECT_EQ(DateToText(rtl::EncodeDate(2024, 3, 9)), "2024-03-09");
    EXPECT_EQ(DateToText(rtl::EncodeDate(12, 1, 2)), "0012-01-02");
    // Day numbers count from 1, whereas a TDateTime of 0 is 30 December 1899.
    EXPECT_EQ(DayNumberToText(1), "0001-01-01");
    EXPECT_EQ(TextToDate("2024-3-9"), rtl::EncodeDate(2024, 3, 9));
    EXPECT_EQ(TextToDate("1899-12-30"), 0);
    // Covers a day that its month lacks, a wrong separator, absent parts, year 0 and text after a
    // complete date.
    for (const char* bad : {"2024-02-30", "2024/03/09", "2024-03", "24-3-", "x-1-1", "", "0-1-1", "2024-03-09 x"})
        EXPECT_FALSE(IsValidDateText(bad)) << bad;
    EXPECT_EQ(Message([] { TextToDate("2024-02-30"); }), "'2024-02-30' is not a valid date");
}

TEST(Literals, DateTimes) {
    TDateTime v = rtl::EncodeDate(2001, 2, 3) + T(4, 5, 6, 7);
    EXPECT_EQ(DateTimeToText(true, v), "2001-02-03 04:05:06.7");
    EXPECT_EQ(DateTimeToText(false, v), "2001-02-03 04:05:06.7 AM");
    EXPECT_DOUBLE_EQ(TextToDateTime("2001-02-03 04:05:06.7"), v);
    EXPECT_DOUBLE_EQ(TextToDateTime("2001-02-03 04:05:06.7 AM"), v);
    // A time alone gets date 0, and a date alone gets midnight.
    EXPECT_DOUBLE_EQ(TextToDateTime("10:00"), T(10, 0, 0, 0));
    EXPECT_DOUBLE_EQ(TextToDateTime("2001-02-03"), rtl::EncodeDate(2001, 2, 3));
    // Before 30 December 1899 the time still counts forward from midnight.
    TDateTime old = TextToDateTime("1899-12-29 06:00");
    // The whole part is the day, -1, and the fraction is taken without its sign: 06:00 is 0.25, so
    // the value is -1 - 0.25 and not -0.75.
    EXPECT_DOUBLE_EQ(old, -1.25);
    EXPECT_EQ(DateTimeToText(true, old), "1899-12-29 06:00");
    EXPECT_FALSE(IsValidDateTimeText("2001-02-03 25:00"));
    EXPECT_FALSE(IsValidDateTimeText("noon"));
    EXPECT_EQ(Message([] { TextToDateTime("x"); }), "'x' is not a valid date and time");
    double ms = 0;
    ASSERT_TRUE(TryTextToMSecsTimeStamp("0001-01-01 00:00:00.1", ms));
    // Day 1 already counts as one full day of 86400000 ms, and ".1" adds a single millisecond.
    EXPECT_EQ(ms, 86400000.0 + 1);
    EXPECT_EQ(MSecsTimeStampToText(true, ms), "0001-01-01 00:00:00.1");
}

TEST(Literals, Booleans) {
    for (const char* t : {"true", "TRUE", "True", "tRuE"}) EXPECT_TRUE(TextToBoolean(t)) << t;
    EXPECT_FALSE(TextToBoolean("False"));
    EXPECT_EQ(BooleanToText(true), "True");
    EXPECT_EQ(BooleanToText(false), "False");
    EXPECT_FALSE(IsValidBooleanText("yes"));
    EXPECT_EQ(Message([] { TextToBoolean("yes"); }), "'yes' is not a valid boolean");
}

TEST(Literals, Numbers) {
    EXPECT_EQ(FloatToText(1.5), "1.5");
    EXPECT_EQ(FloatToText(-1e-5), "-1E-5");
    EXPECT_EQ(FloatToText(1e20), "1E20");
    EXPECT_EQ(FloatToText(1.0 / 3), "0.333333333333333");
    // The sum is slightly above 0.3 in a double; writing 15 significant digits hides the
    // difference.
    EXPECT_EQ(FloatToText(0.1 + 0.2), "0.3");
    EXPECT_EQ(FloatToText(-2.0 / 3), "-0.666666666666667");
    EXPECT_EQ(FloatToText(123456789012345678.0), "1.23456789012346E17");
    // The largest double rounds beyond the range at 15 digits; its text
    // still reads back.
    double back = 0;
    EXPECT_TRUE(TryTextToFloat(FloatToText(std::numeric_limits<double>::max()), back));
    EXPECT_EQ(back, std::numeric_limits<double>::max());
    EXPECT_EQ(TextToFloat("-2.5E3"), -2500);
    // Currency holds ten-thousandths in an integer: 12.34567 becomes 123456.7, rounded to 123457.
    EXPECT_EQ(TextToCurrency("12.34567").Raw(), 123457);
    EXPECT_EQ(CurrencyToText(Currency::FromRaw(-5)), "-0.0005");
    EXPECT_EQ(Message([] { TextToFloat("1,5"); }), "'1,5' is not a valid floating point value");
    // Each flag tells whether the text fits that type. The lowest 64-bit integer is a valid large
    // integer but no currency, since scaling by 10000 would overflow.
    struct Case {
        const char* text;
        bool word, integer, small, large, flt, cur;
    } cases[] = {
        {"0", true, true, true, true, true, true},
        {"65535", true, true, false, true, true, true},
        {"65536", false, true, false, true, true, true},
        {"-1", false, true, true, true, true, true},
        {"-32769", false, true, false, true, true, true},
        {"2147483648", false, false, false, true, true, true},
        {"-9223372036854775808", false, false, false, true, true, false},
        {"9223372036854775808", false, false, false, false, true, false},
        {"1.5", false, false, false, false, true, true},
        {"1e400", false, false, false, false, false, false},
        {"abc", false, false, false, false, false, false},
        {"", false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidWordText(c.text), c.word) << c.text;
        EXPECT_EQ(IsValidIntegerText(c.text), c.integer) << c.text;
        EXPECT_EQ(IsValidSmallIntText(c.text), c.small) << c.text;
        EXPECT_EQ(IsValidLargeIntText(c.text), c.large) << c.text;
        EXPECT_EQ(IsValidFloatText(c.text), c.flt) << c.text;
        EXPECT_EQ(IsValidCurrencyText(c.text), c.cur) << c.text;
    }
}

TEST(Literals, TextToDateTimeFieldStoresTheStoredForms) {
    // The call replaces the text in the buffer with the binary value: four bytes for a date or
    // time, eight for a timestamp. Bad text still leaves a defined value: time 0, or day 693594,
    // which is 30 December 1899.
    struct Case {
        const char* text;
        FieldType type;
        bool ok;
        int32_t i32;  // day number or milliseconds
        double f64;   // timestamp milliseconds
    } cases[] = {
        {"2024-03-09", ftDate, true, 738954, 0},
        {"bad", ftDate, false, 693594, 0},
        {"10:00:00.5", ftTime, true, 36000005, 0},
        {"bad", ftTime, false, 0, 0},
        {"0001-01-02 00:00:01", ftTimeStamp, true, 0, 2 * 86400000.0 + 1000},
        {"bad", ftTimeStamp, false, 0, 693594 * 86400000.0},
    };
    for (const Case& c : cases) {
        char buffer[32] = {};
        std::strcpy(buffer, c.text);
        EXPECT_EQ(TextToDateTimeField(buffer, sizeof buffer, c.type), c.ok) << c.text;
        if (c.type == ftTimeStamp) {
            double v;
            // Copied out because a char buffer need not be aligned for a double.
            std::memcpy(&v, buffer, 8);
            EXPECT_EQ(v, c.f64) << c.text;
        } else {
            int32_t v;
            std::memcpy(&v, buffer, 4);
            EXPECT_EQ(v, c.i32) << c.text;
        }
    }
    // Three bytes cannot hold the four-byte result.
    char small[3] = "1:";
    EXPECT_FALSE(TextToDateTimeField(small, sizeof small, ftTime));
    // None of the eight bytes is zero, so the given size has to limit the reading.
    char unterminated[8] = {'1', '0', ':', '0', '0', '1', '1', '1'};
    EXPECT_FALSE(TextToDateTimeField(unterminated, sizeof unterminated, ftTime));
}

// Every value the writers produce reads back as the same value, and reading
// then writing a written text gives the text again.
TEST(Literals, TextFormsRoundTripProperty) {
    std::mt19937_64 rng(2024);
    std::uniform_int_distribution<int32_t> day(1, rtl::MaxDayNumber);
    std::uniform_int_distribution<int32_t> msec(0, rtl::MSecsPerDay - 1);
    for (int i = 0; i < 5000; ++i) {
        // Favour whole seconds and whole minutes now and then: the short forms.
        int32_t ms = msec(rng);
        if (i % 4 == 1) ms -= ms % 1000;
        if (i % 4 == 2) ms -= ms % 60000;
        // Cuts to the whole minute, then adds 1 to 999 ms, which gives texts such as
        // "09:05:00.40". The remainder 3 keeps this apart from the two cases above.
        if (i % 8 == 3) ms = ms - ms % 60000 + static_cast<int32_t>(rng() % 999) + 1;  // 0 seconds, some ms
        const int32_t dn = day(rng);
        // Even steps use the 24-hour form, so the values cut to whole minutes are written that way
        // and those cut to whole seconds with AM or PM.
        const bool h24 = i % 2 == 0;

        int32_t dnBack = 0;
        ASSERT_TRUE(TryTextToDayNumber(DayNumberToText(dn), dnBack));
        EXPECT_EQ(dnBack, dn);

        std::string timeText = MSecsTimeToText(h24, ms);
        int32_t msBack = -1;
        ASSERT_TRUE(TryTextToMSecsTime(timeText, msBack)) << timeText;
        EXPECT_EQ(msBack, ms) << timeText;

        // The time comes first in the stamp, then the day number.
        rtl::TTimeStamp ts{ms, dn};
        TDateTime v = rtl::TimeStampToDateTime(ts);
        std::string stamp = DateTimeToText(h24, v);
        EXPECT_EQ(rtl::DateTimeToTimeStamp(TextToDateTime(stamp)), ts) << stamp;
        EXPECT_EQ(DateTimeToText(h24, TextToDateTime(stamp)), stamp);
        EXPECT_EQ(DateToText(TextToDate(DateToText(v))), DateToText(v));

        uint64_t bits = rng();
        double f;
        std::memcpy(&f, &bits, sizeof f);
        // Random bits can also form infinities and NaN, which are skipped.
        if (std::isfinite(f)) {
            // The text reads back as a float within the 15 digits it keeps,
            // and writing that float again gives the same text.
            const std::string text = FloatToText(f);
            double back = 0;
            ASSERT_TRUE(TryTextToFloat(text, back)) << text;
            // Rounding to 15 digits moves a value by at most 5e-15 of its size, the worst case
            // being a leading digit of 1; 6e-15 leaves a little room.
            EXPECT_LE(std::fabs(back - f), std::fabs(f) * 6e-15) << text;
            EXPECT_EQ(FloatToText(back), text);
        }
        // Shifting by 0 to 62 bits spreads the amounts over all magnitudes, with the sign kept: a
        // shift of 62 leaves only -2 to 1.
        Currency c = Currency::FromRaw(static_cast<int64_t>(rng()) >> (rng() % 63));
        EXPECT_EQ(TextToCurrency(CurrencyToText(c)), c);
        bool b = (bits & 1) != 0;
        EXPECT_EQ(TextToBoolean(BooleanToText(b)), b);
    }
}
