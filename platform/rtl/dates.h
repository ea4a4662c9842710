#pragma once
// Dates and times as the system keeps them.
//  - A date serial (TDateTime) is a double: whole days since 30 December 1899
//    (day 0) plus the fraction of the day. Before day 0 the whole part is the
//    day and the fraction, taken as its absolute value, the time of day
//    (-1.25 is 29 December 1899, 06:00).
//  - A day number counts from 1 January of year 1 (day 1, proleptic
//    Gregorian): day number = date serial + 693594.
//  - A time stamp is a day number and the milliseconds since midnight; its
//    millisecond form is day number * 86,400,000 + milliseconds.
#include <cstdint>

namespace platform::rtl {

using TDateTime = double;

inline constexpr int32_t DateDelta = 693594;  // day number of date serial 0
inline constexpr int32_t MSecsPerDay = 86400000;
inline constexpr int32_t SecsPerDay = 86400;
inline constexpr int32_t MinDayNumber = 1;        // 1 January 1
inline constexpr int32_t MaxDayNumber = 3652059;  // 31 December 9999

struct TTimeStamp {
    int32_t Time = 0;  // milliseconds since midnight
    int32_t Date = 0;  // day number
    bool operator==(const TTimeStamp&) const = default;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for an invalid month

// Day numbers (years 1..9999).
bool TryEncodeDayNumber(int year, int month, int day, int32_t& dayNumber);
// Year, month and day of a day number of 1..MaxDayNumber; false outside.
bool TryDecodeDayNumber(int32_t dayNumber, int& year, int& month, int& day);
// Monday 1 .. Sunday 7.
int DayNumberDayOfWeek(int32_t dayNumber);

inline constexpr int32_t DateSerialToDayNumber(int32_t serial) { return serial + DateDelta; }
inline constexpr int32_t DayNumberToDateSerial(int32_t dayNumber) { return dayNumber - DateDelta; }

// Date serials. The Encode forms raise EConvertError with the run-time
// library's texts ("Invalid argument to date encode", "Invalid argument to
// time encode"); the Try forms return false.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
// Hour 0..23, minute and second 0..59, millisecond 0..999.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// The date part of the serial; a serial outside years 1..9999 gives 0, 0, 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
// The time of day, to the nearest millisecond.
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// Monday 1 .. Sunday 7 (ISO numbering).
int DayOfTheWeek(TDateTime value);

// Between serials and time stamps (milliseconds rounded to nearest).
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
double TimeStampToMSecs(const TTimeStamp& ts);
// From the millisecond form; EConvertError for a value that is not a time stamp
// of a positive day number.
TTimeStamp MSecsToTimeStamp(double msecs);
bool TryMSecsToTimeStamp(double msecs, TTimeStamp& out);

// Whole days and the time fraction of a serial, as the run-time library splits
// them (the fraction of a negative serial counts forward from midnight).
int32_t DateOf(TDateTime value);
double TimeOf(TDateTime value);

}  // namespace platform::rtl
