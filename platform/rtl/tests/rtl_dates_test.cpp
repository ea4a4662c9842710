/*
 * Checks three ways to count days and the conversions between them: day numbers that start at 1 on
 * 1 January of year 1, date serials that start at 0 on 30 December 1899, and time stamps that pair
 * a day number with the milliseconds of that day. Fixed dates anchor the scales, and random time
 * stamps then check that converting there and back loses nothing.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/dates.h"
#include "platform/rtl/exception.h"

using namespace platform::rtl;

TEST(Dates, DayNumbersAndSerials) {
    struct Case {
        int y, m, d;
        int32_t dayNumber;
        int dow;  // Monday 1
    } cases[] = {
        {1, 1, 1, 1, 1},
        {1899, 12, 30, 693594, 6},
        {1900, 1, 1, 693596, 1},
        {1970, 1, 1, 719163, 4},
        {2000, 2, 29, 730179, 2},
        {2024, 12, 31, 739251, 2},
        {9999, 12, 31, 3652059, 5},
    };
    for (const Case& c : cases) {
        int32_t dn = 0;
        ASSERT_TRUE(TryEncodeDayNumber(c.y, c.m, c.d, dn));
        EXPECT_EQ(dn, c.dayNumber) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(DayNumberDayOfWeek(dn), c.dow);
        int y, m, d;
        ASSERT_TRUE(TryDecodeDayNumber(dn, y, m, d));
        // Year, month and day are joined into one number, such as 20241231, so one comparison
        // covers all three.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
        // The two scales differ by 693594 days, so 1 January 1900 with day number 693596 has
        // serial 2.
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), DayNumberToDateSerial(c.dayNumber));
    }
    EXPECT_EQ(DateSerialToDayNumber(0), 693594);
}

TEST(Dates, InvalidDates) {
    int32_t dn;
    // 1900 is divisible by 100 but not by 400 and has no 29 February; 2000 has one.
    EXPECT_FALSE(TryEncodeDayNumber(1900, 2, 29, dn));
    EXPECT_TRUE(TryEncodeDayNumber(2000, 2, 29, dn));
    EXPECT_FALSE(TryEncodeDayNumber(0, 1, 1, dn));
    EXPECT_FALSE(TryEncodeDayNumber(10000, 1, 1, dn));
    EXPECT_FALSE(TryEncodeDayNumber(2020, 13, 1, dn));
    EXPECT_FALSE(TryEncodeDayNumber(2020, 4, 31, dn));
    int y, m, d;
    EXPECT_FALSE(TryDecodeDayNumber(0, y, m, d));
    EXPECT_FALSE(TryDecodeDayNumber(MaxDayNumber + 1, y, m, d));
    EXPECT_THROW(EncodeDate(2021, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(Dates, TimesAndTimeStamps) {
    TDateTime t = EncodeTime(9, 5, 7, 40);
    int h, mi, s, ms;
    DecodeTime(t, h, mi, s, ms);
    EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 9 * 10000000 + 5 * 100000 + 7 * 1000 + 40);

    TTimeStamp ts = DateTimeToTimeStamp(EncodeDate(2024, 3, 1) + EncodeTime(12, 0, 0, 0));
    EXPECT_EQ(ts.Time, 43200000);
    int32_t dn;
    TryEncodeDayNumber(2024, 3, 1, dn);
    EXPECT_EQ(ts.Date, dn);
    EXPECT_EQ(TimeStampToMSecs(ts), static_cast<double>(dn) * 86400000.0 + 43200000.0);
    EXPECT_EQ(MSecsToTimeStamp(TimeStampToMSecs(ts)), ts);

    // Before day 0 the fraction is the time of day counted forward.
    TTimeStamp old = DateTimeToTimeStamp(-1.25);
    // The whole part -1 gives day 693594 - 1, and the fraction 0.25 gives 86400000 / 4
    // milliseconds, which is 06:00 on 29 December 1899.
    EXPECT_EQ(old.Date, 693593);
    EXPECT_EQ(old.Time, 21600000);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(old), -1.25);
    int y, m, d;
    DecodeDate(-1.25, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
    EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
    EXPECT_EQ(DateOf(-1.25), -1);

    TTimeStamp bad;
    EXPECT_FALSE(TryMSecsToTimeStamp(-5, bad));
    EXPECT_FALSE(TryMSecsToTimeStamp(std::numeric_limits<double>::quiet_NaN(), bad));
    // Zero milliseconds would fall on day 0, but day numbers start at 1.
    EXPECT_THROW(MSecsToTimeStamp(0), EConvertError);
}

TEST(Dates, TimeStampRoundTripProperty) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> day(1, MaxDayNumber);
    std::uniform_int_distribution<int32_t> msec(0, MSecsPerDay - 1);
    for (int i = 0; i < 5000; ++i) {
        // The time comes first in the structure, then the day.
        TTimeStamp ts{msec(rng), day(rng)};
        // Equality needs rounding to the nearest millisecond. Near serial 2900000 neighbouring
        // doubles lie about 0.04 ms apart, so cutting off could land one millisecond too low.
        EXPECT_EQ(DateTimeToTimeStamp(TimeStampToDateTime(ts)), ts) << ts.Date << " " << ts.Time;
        EXPECT_EQ(MSecsToTimeStamp(TimeStampToMSecs(ts)), ts);
        int y, m, d;
        ASSERT_TRUE(TryDecodeDayNumber(ts.Date, y, m, d));
        int32_t again;
        ASSERT_TRUE(TryEncodeDayNumber(y, m, d, again));
        EXPECT_EQ(again, ts.Date);
    }
}
