/*
 * Turns dates, times, timestamps, booleans and numbers into text and back. ParseTimeStamp splits
 * its text for ParseDayNumber and ParseMSecsTime, which read their digit groups through
 * ParseNumber. For dates, times and booleans the Try readers, the raising readers and the validity
 * tests share one parser, so they agree on what is valid. Numbers and currency are handed to the
 * run-time layer. Nothing is kept between calls.
 */
#include "engine/storage/literals.h"

#include <cmath>
#include <cstring>

#include "platform/rtl/exception.h"
#include "platform/rtl/floattext.h"

namespace korund {

namespace rtl = platform::rtl;

namespace {

// Cuts every byte up to the blank, so control characters and zeros go too. The unsigned cast keeps
// bytes from 80 hex up from counting as negative and being cut. The result points into the
// caller's text.
std::string_view Trim(std::string_view t) {
    while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
    return t;
}

// A run of 1..9 decimal digits, blanks around allowed.
bool ParseNumber(std::string_view t, int& out) {
    t = Trim(t);
    // Nine digits give at most 999,999,999, so the int below cannot overflow.
    if (t.empty() || t.size() > 9) return false;
    int v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

std::string Pad2(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// Splits at the first two hyphens; a third one ends up in the day part and fails there as a
// non-digit. A leading hyphen leaves the year empty, so negative years are refused. Zero padding
// is not required: 2024-3-5 is split as well as 2024-03-05.
bool ParseDayNumber(std::string_view text, int32_t& dayNumber) {
    std::string_view t = Trim(text);
    size_t a = t.find('-');
    if (a == std::string_view::npos) return false;
    size_t b = t.find('-', a + 1);
    if (b == std::string_view::npos) return false;
    int y, m, d;
    if (!ParseNumber(t.substr(0, a), y) || !ParseNumber(t.substr(a + 1, b - a - 1), m) ||
        !ParseNumber(t.substr(b + 1), d))
        return false;
    return rtl::TryEncodeDayNumber(y, m, d, dayNumber);
}

// Removes the first occurrence of word (ignoring case); true when found.
bool RemoveWord(std::string& t, std::string_view word) {
    // The word must be given in upper case, since only the text's letters are folded. Adding the
    // lengths instead of subtracting them avoids an unsigned wrap when the text is shorter than
    // the word.
    for (size_t i = 0; i + word.size() <= t.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < word.size() && match; ++k) {
            char c = t[i + k];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            match = c == word[k];
        }
        if (match) {
            t.erase(i, word.size());
            return true;
        }
    }
    return false;
}

bool ParseMSecsTime(std::string_view text, int32_t& msecs) {
    std::string t(text);
    bool am = RemoveWord(t, "AM");
    // A text with both marks keeps its PM, which the digit check then refuses.
    bool pm = !am && RemoveWord(t, "PM");
    std::string_view s = Trim(t);
    size_t c1 = s.find(':');
    if (c1 == std::string_view::npos) return false;
    int h, m, sec = 0, ms = 0;
    if (!ParseNumber(s.substr(0, c1), h)) return false;
    std::string_view rest = s.substr(c1 + 1);
    size_t c2 = rest.find(':');
    if (c2 == std::string_view::npos) {
        if (!ParseNumber(rest, m)) return false;
    } else {
        if (!ParseNumber(rest.substr(0, c2), m)) return false;
        std::string_view secs = rest.substr(c2 + 1);
        size_t dot = secs.find('.');
        if (dot == std::string_view::npos) {
            if (!ParseNumber(secs, sec)) return false;
        } else if (!ParseNumber(secs.substr(0, dot), sec) || !ParseNumber(secs.substr(dot + 1), ms)) {
            return false;
        }
    }
    // 12 AM becomes hour 0, 12 PM stays 12 and 1 PM becomes 13. The range check has to come after
    // this, so that 13 PM, now 25, is refused.
    if (am && h == 12) h = 0;
    if (pm && h != 12) h += 12;
    if (h > 23 || m > 59 || sec > 59 || ms > 999) return false;
    // The largest result is 86,399,999, for 23:59:59.999; the limits just checked also keep the
    // product within an int.
    msecs = ((h * 60 + m) * 60 + sec) * 1000 + ms;
    return true;
}

// What stands before the first blank is the date and the rest the time. Without a blank, a colon
// marks a time alone, which gets the day DateDelta; otherwise the text is a date at midnight. On
// failure one half may already be set, so callers must not use ts.
bool ParseTimeStamp(std::string_view text, rtl::TTimeStamp& ts) {
    std::string_view t = Trim(text);
    size_t blank = t.find(' ');
    if (blank != std::string_view::npos) {
        return ParseDayNumber(t.substr(0, blank), ts.Date) && ParseMSecsTime(t.substr(blank + 1), ts.Time);
    }
    if (t.find(':') != std::string_view::npos) {
        ts.Date = rtl::DateDelta;
        return ParseMSecsTime(t, ts.Time);
    }
    ts.Time = 0;
    return ParseDayNumber(t, ts.Date);
}

[[noreturn]] void Fail(std::string_view text, const char* what) {
    throw rtl::EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

// Expects 0..86,399,999, because the hour is not wrapped. For example 32,707,004 splits into 9 h,
// 5 min, 7 s and 4 ms and is written 09:05:07.4.
std::string TimeText(bool use24Hour, int32_t msecs) {
    int ms = msecs % 1000;
    int sec = msecs / 1000 % 60;
    int min = msecs / 60000 % 60;
    int hour = msecs / 3600000;
    int shown = hour;
    if (!use24Hour) {
        // Hours 0 and 12 both show as 12; the AM or PM added below tells them apart.
        shown = hour % 12;
        if (shown == 0) shown = 12;
    }
    std::string out = Pad2(shown) + ":" + Pad2(min);
    // Milliseconds are kept even at 0 seconds, so that every time reads back.
    if (sec != 0 || ms != 0) out += ":" + Pad2(sec);
    if (ms != 0) out += "." + std::to_string(ms);
    if (!use24Hour) out += hour < 12 ? " AM" : " PM";
    return out;
}

// Reverses the bytes on a big-endian host, so that a stored field looks the same on every machine.
void PutLE(char* dest, const void* value, size_t n) {
    const auto* b = static_cast<const unsigned char*>(value);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(dest, b, n);
#else
    for (size_t i = 0; i < n; ++i) dest[i] = static_cast<char>(b[n - 1 - i]);
#endif
}

}  // namespace

// ---- Writers ----

std::string DayNumberToText(int32_t dayNumber) {
    int y = 0, m = 0, d = 0;
    rtl::TryDecodeDayNumber(dayNumber, y, m, d);
    std::string year = std::to_string(y);
    // A year below 1000 is filled up to four digits: 45 becomes 0045.
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    return year + "-" + Pad2(m) + "-" + Pad2(d);
}

std::string DateToText(TDateTime date) { return DayNumberToText(rtl::DateTimeToTimeStamp(date).Date); }

std::string MSecsTimeToText(bool use24Hour, int32_t msecs) {
    // The remainder of a negative number would be negative, so such input counts as midnight. A
    // full day or more wraps: 86,400,000 gives 00:00.
    if (msecs < 0) msecs = 0;
    return TimeText(use24Hour, msecs % rtl::MSecsPerDay);
}

std::string TimeToText(bool use24Hour, TDateTime time) {
    return TimeText(use24Hour, rtl::DateTimeToTimeStamp(time).Time);
}

std::string DateTimeToText(bool use24Hour, TDateTime timestamp) {
    rtl::TTimeStamp ts = rtl::DateTimeToTimeStamp(timestamp);
    return DayNumberToText(ts.Date) + " " + TimeText(use24Hour, ts.Time);
}

std::string MSecsTimeStampToText(bool use24Hour, double msecs) {
    rtl::TTimeStamp ts;
    // A number that cannot be split shows as midnight of the day DateDelta, the same value
    // TextToDateTimeField stores for bad text.
    if (!rtl::TryMSecsToTimeStamp(msecs, ts)) ts = rtl::TTimeStamp{0, rtl::DateDelta};
    return DayNumberToText(ts.Date) + " " + TimeText(use24Hour, ts.Time);
}

std::string BooleanToText(bool value) { return value ? "True" : "False"; }

std::string FloatToText(double value) {
    std::string text = rtl::FloatToStr(value);
    // Near the ends of the double range the 15-digit text can lie beyond
    // them (1.79769313486232E308); those few values keep the digits that
    // read back.
    double back = 0;
    if (std::isfinite(value) && !rtl::TryStrToFloat(text, back)) text = rtl::FloatToStrRoundTrip(value);
    return text;
}

std::string CurrencyToText(Currency value) { return rtl::CurrToStr(value); }

// ---- Readers ----

bool TryTextToDayNumber(std::string_view text, int32_t& dayNumber) { return ParseDayNumber(text, dayNumber); }
bool TryTextToMSecsTime(std::string_view text, int32_t& msecs) { return ParseMSecsTime(text, msecs); }

bool TryTextToMSecsTimeStamp(std::string_view text, double& msecs) {
    rtl::TTimeStamp ts;
    if (!ParseTimeStamp(text, ts)) return false;
    msecs = rtl::TimeStampToMSecs(ts);
    return true;
}

bool TryTextToDate(std::string_view text, TDateTime& out) {
    int32_t dn;
    if (!ParseDayNumber(text, dn)) return false;
    out = rtl::DayNumberToDateSerial(dn);
    return true;
}

bool TryTextToTime(std::string_view text, TDateTime& out) {
    int32_t ms;
    if (!ParseMSecsTime(text, ms)) return false;
    // The time as a fraction of a day: 12:00 is 43,200,000 of 86,400,000 ms, so 0.5.
    out = static_cast<double>(ms) / rtl::MSecsPerDay;
    return true;
}

bool TryTextToDateTime(std::string_view text, TDateTime& out) {
    rtl::TTimeStamp ts;
    if (!ParseTimeStamp(text, ts)) return false;
    out = rtl::TimeStampToDateTime(ts);
    return true;
}

TDateTime TextToDate(std::string_view text) {
    TDateTime v;
    if (!TryTextToDate(text, v)) Fail(text, "date");
    return v;
}

TDateTime TextToTime(std::string_view text) {
    TDateTime v;
    if (!TryTextToTime(text, v)) Fail(text, "time");
    return v;
}

TDateTime TextToDateTime(std::string_view text) {
    TDateTime v;
    if (!TryTextToDateTime(text, v)) Fail(text, "date and time");
    return v;
}

bool TryTextToBoolean(std::string_view text, bool& out) {
    std::string up;
    // Only ASCII letters are folded and blanks are not trimmed, so a space before "True" makes the
    // text invalid.
    for (char c : text) up += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (up == "TRUE") {
        out = true;
        return true;
    }
    if (up == "FALSE") {
        out = false;
        return true;
    }
    return false;
}

bool TextToBoolean(std::string_view text) {
    bool v;
    if (!TryTextToBoolean(text, v)) Fail(text, "boolean");
    return v;
}

bool TryTextToFloat(std::string_view text, double& out) { return rtl::TryStrToFloat(text, out); }
bool TryTextToCurrency(std::string_view text, Currency& out) { return rtl::TryStrToCurr(text, out); }
double TextToFloat(std::string_view text) { return rtl::StrToFloat(text); }
Currency TextToCurrency(std::string_view text) { return rtl::StrToCurr(text); }

bool TextToDateTimeField(char* buffer, size_t bufferSize, FieldType type) {
    size_t len = 0;
    while (len < bufferSize && buffer[len] != 0) ++len;
    // The text is copied out first, because the result is written over the start of the same
    // buffer.
    std::string text(buffer, len);
    switch (type) {
        case ftDate: {
            if (bufferSize < 4) return false;
            int32_t dn = rtl::DateDelta;
            bool ok = ParseDayNumber(text, dn);
            // Set again after a failure, since the parser may have written to dn before it gave
            // up.
            if (!ok) dn = rtl::DateDelta;
            PutLE(buffer, &dn, 4);
            return ok;
        }
        case ftTime: {
            if (bufferSize < 4) return false;
            int32_t ms = 0;
            bool ok = ParseMSecsTime(text, ms);
            if (!ok) ms = 0;
            PutLE(buffer, &ms, 4);
            return ok;
        }
        case ftTimeStamp: {
            if (bufferSize < 8) return false;
            rtl::TTimeStamp ts;
            bool ok = ParseTimeStamp(text, ts);
            if (!ok) ts = rtl::TTimeStamp{0, rtl::DateDelta};
            double msecs = rtl::TimeStampToMSecs(ts);
            PutLE(buffer, &msecs, 8);
            return ok;
        }
        // Other field types leave the buffer as it was, as does a buffer too small for the result.
        default:
            return false;
    }
}

// ---- Tests ----

bool TryTextToInt64(std::string_view text, int64_t& out) {
    // The parser takes a long long by reference, which an int64_t cannot bind to where it is
    // another type of the same width.
    long long v;
    if (!rtl::TryStrToInt64(text, v)) return false;
    out = v;
    return true;
}

namespace {
// Reads in 64 bits and checks the bounds afterwards, so 32768 for a small integer is refused
// instead of wrapping to -32768.
bool IntInRange(std::string_view text, int64_t lo, int64_t hi) {
    int64_t v;
    return TryTextToInt64(text, v) && v >= lo && v <= hi;
}
}  // namespace

bool IsValidWordText(std::string_view text) { return IntInRange(text, 0, 65535); }
bool IsValidIntegerText(std::string_view text) { return IntInRange(text, INT32_MIN, INT32_MAX); }
bool IsValidSmallIntText(std::string_view text) { return IntInRange(text, -32768, 32767); }
bool IsValidLargeIntText(std::string_view text) {
    int64_t v;
    return TryTextToInt64(text, v);
}
bool IsValidBooleanText(std::string_view text) {
    bool v;
    return TryTextToBoolean(text, v);
}
bool IsValidFloatText(std::string_view text) {
    double v;
    return TryTextToFloat(text, v);
}
bool IsValidCurrencyText(std::string_view text) {
    Currency v;
    return TryTextToCurrency(text, v);
}
bool IsValidDateText(std::string_view text) {
    int32_t v;
    return ParseDayNumber(text, v);
}
bool IsValidTimeText(std::string_view text) {
    int32_t v;
    return ParseMSecsTime(text, v);
}
bool IsValidDateTimeText(std::string_view text) {
    rtl::TTimeStamp v;
    return ParseTimeStamp(text, v);
}

}  // namespace korund
