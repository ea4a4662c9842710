/*
 * Converts between calendar dates, day numbers, floating-point date serials and time stamps.
 * Calendar work runs on day numbers through a pair of inverse integer algorithms counted from
 * 1970. Decoding a serial first turns it into a time stamp, where it is rounded to whole
 * milliseconds, and then splits the date or the time from that. Functions that take a serial apart
 * treat the fraction as a magnitude, because before day 0 it still counts forward from midnight.
 */
#include "platform/rtl/dates.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/rtl/exception.h"

namespace platform::rtl {

namespace {

// Days from 1 January 1970 of a proleptic Gregorian date (any year).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the end.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. The expression (153 * n + 2) / 5 gives the days before the n-th month
    // from March: 0 for March, 31 for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years hold 146097 days, and 719468 days lie between 1 March of year 0 and 1
    // January 1970.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil. Day number 1 arrives as -719162, becomes day 306 of the March-based
// year 0, and comes out as 1 January of year 1.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far before dividing by 365; otherwise the last days of a
    // long cycle would spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Day number of 1 January 1970.
constexpr int64_t kUnixEpochDayNumber = 719163;

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDayNumber(int year, int month, int day, int32_t& dayNumber) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    dayNumber = static_cast<int32_t>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                                     kUnixEpochDayNumber);
    return true;
}

bool TryDecodeDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
    if (dayNumber < MinDayNumber || dayNumber > MaxDayNumber) return false;
    int64_t y;
    unsigned m, d;
    CivilFromDays(static_cast<int64_t>(dayNumber) - kUnixEpochDayNumber, y, m, d);
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(d);
    return true;
}

int DayNumberDayOfWeek(int32_t dayNumber) {
    // Day 1 (1 January of year 1) was a Monday.
    int64_t r = (static_cast<int64_t>(dayNumber) - 1) % 7;
    // The remainder of a negative number is negative in C++. Day 0 gives -1, moved to 6, and so
    // returns 7, Sunday.
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    int32_t dn;
    if (!TryEncodeDayNumber(year, month, day, dn)) return false;
    out = static_cast<TDateTime>(DayNumberToDateSerial(dn));
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime v;
    if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
    return v;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // The millisecond count is at most 86,399,999, so it fits an int and the fraction stays below
    // 1. 06:00 is 21,600,000 and gives 0.25.
    out = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime v;
    if (!TryEncodeTime(hour, minute, second, msec, v)) throw EConvertError("Invalid argument to time encode");
    return v;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    TTimeStamp ts;
    // Rounding before the split lets a time within half a millisecond of midnight carry into the
    // next day, so Time cannot reach a full day.
    double total = std::round(value * MSecsPerDay);
    // A value that is not finite or is too large for the conversion gives the zero stamp, whose
    // day number 0 DecodeDate turns into 0, 0, 0.
    if (!std::isfinite(total) || std::fabs(total) > 9.0e17) return ts;
    int64_t ms = static_cast<int64_t>(total);
    int64_t days = ms / MSecsPerDay;  // toward zero: the day of a negative serial
    // For -1.25 the days are -1 and the rest is -21,600,000; its magnitude is the time, 06:00 on
    // the day before day 0.
    int64_t rest = ms % MSecsPerDay;
    ts.Date = static_cast<int32_t>(days + DateDelta);
    ts.Time = static_cast<int32_t>(rest < 0 ? -rest : rest);
    return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
    double serial = static_cast<double>(ts.Date - DateDelta);
    double t = static_cast<double>(ts.Time) / MSecsPerDay;
    // Moves away from zero before day 0, mirroring the split above: day -1 at 06:00 is -1.25.
    return serial < 0 ? serial - t : serial + t;
}

double TimeStampToMSecs(const TTimeStamp& ts) {
    return static_cast<double>(ts.Date) * MSecsPerDay + static_cast<double>(ts.Time);
}

bool TryMSecsToTimeStamp(double msecs, TTimeStamp& out) {
    if (!std::isfinite(msecs)) return false;
    double rounded = std::round(msecs);
    double days = std::floor(rounded / MSecsPerDay);
    // The day must be positive and fit 32 bits before it is cast. out is left untouched on
    // failure.
    if (days < 1 || days > 2147483647.0) return false;
    double rest = rounded - days * MSecsPerDay;
    if (rest < 0 || rest >= MSecsPerDay) return false;
    out.Date = static_cast<int32_t>(days);
    out.Time = static_cast<int32_t>(rest);
    return true;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
    TTimeStamp ts;
    if (!TryMSecsToTimeStamp(msecs, ts)) {
        // Fixed notation of the largest double takes 309 digits and a sign, which this buffer
        // holds.
        char buf[400];
        auto res = std::to_chars(buf, buf + sizeof buf, msecs, std::chars_format::fixed, 0);
        std::string text = res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
        throw EConvertError("'" + text + "' is not a valid timestamp");
    }
    return ts;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    if (!TryDecodeDayNumber(DateTimeToTimeStamp(value).Date, year, month, day)) year = month = day = 0;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    int32_t t = DateTimeToTimeStamp(value).Time;
    msec = t % 1000;
    t /= 1000;
    second = t % 60;
    t /= 60;
    minute = t % 60;
    hour = t / 60;
}

int DayOfTheWeek(TDateTime value) { return DayNumberDayOfWeek(DateTimeToTimeStamp(value).Date); }

// Truncates the serial without rounding to milliseconds first, so just before midnight it can give
// the day before the one DecodeDate reports.
int32_t DateOf(TDateTime value) { return static_cast<int32_t>(std::trunc(value)); }

double TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

}  // namespace platform::rtl
