#pragma once
// The text forms of typed literals: the only forms in which the engine writes
// and reads dates, times, timestamps, booleans and numbers as text. "." is the
// decimal separator whatever the locale. The readers raise the run-time
// layer's conversion error (platform::rtl::EConvertError) with the texts
// "'<text>' is not a valid date" and so on; the IsValid... tests never raise.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/fieldtypes.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/dates.h"

namespace korund {

using platform::rtl::Currency;
using platform::rtl::TDateTime;

// yyyy-mm-dd, zero-padded.
std::string DateToText(TDateTime date);
// hh:mm, then ":ss" when the seconds or milliseconds are not 0, then "." and
// the milliseconds unpadded when they are not 0 ("09:05:07.4" for 4 ms,
// "09:05:00.40" for 40 ms at 0 seconds). Without the 24-hour flag the hour
// runs 1..12 and " AM" / " PM" follows.
std::string TimeToText(bool use24Hour, TDateTime time);
std::string DateTimeToText(bool use24Hour, TDateTime timestamp);
// The stored forms: day number, milliseconds since midnight, day number *
// 86,400,000 + milliseconds.
std::string DayNumberToText(int32_t dayNumber);
std::string MSecsTimeToText(bool use24Hour, int32_t msecs);
std::string MSecsTimeStampToText(bool use24Hour, double msecs);

TDateTime TextToDate(std::string_view text);      // "'%s' is not a valid date"
TDateTime TextToTime(std::string_view text);      // "'%s' is not a valid time"
TDateTime TextToDateTime(std::string_view text);  // "'%s' is not a valid date and time"
bool TryTextToDate(std::string_view text, TDateTime& out);
bool TryTextToTime(std::string_view text, TDateTime& out);
bool TryTextToDateTime(std::string_view text, TDateTime& out);
// Parsed parts without going through a double (exact milliseconds).
bool TryTextToDayNumber(std::string_view text, int32_t& dayNumber);
bool TryTextToMSecsTime(std::string_view text, int32_t& msecs);
bool TryTextToMSecsTimeStamp(std::string_view text, double& msecs);

std::string BooleanToText(bool value);        // "True" / "False"
bool TextToBoolean(std::string_view text);    // "'%s' is not a valid boolean"
bool TryTextToBoolean(std::string_view text, bool& out);

// General number format, "." separator, up to 15 significant digits ("1.5",
// "1E20", "1E-5", 1/3 as "0.333333333333333", 0.1 + 0.2 as "0.3"). The text
// reads back as a float (not always the same double: 15 digits do not name
// every double).
std::string FloatToText(double value);
double TextToFloat(std::string_view text);       // "'%s' is not a valid floating point value"
Currency TextToCurrency(std::string_view text);  // same message
bool TryTextToFloat(std::string_view text, double& out);
bool TryTextToCurrency(std::string_view text, Currency& out);
std::string CurrencyToText(Currency value);

// Converts a date (2), time (10) or timestamp (11) text in buffer, in place, to
// the stored form of that type (4, 4 or 8 bytes at the buffer's start). False
// when the text is not valid; the value stored is then that of 30 December
// 1899 at midnight. The buffer must hold at least 8 bytes (and the text must be
// zero-terminated within bufferSize).
bool TextToDateTimeField(char* buffer, size_t bufferSize, FieldType type);

bool IsValidWordText(std::string_view text);      // 0..65535
bool IsValidIntegerText(std::string_view text);   // signed 32-bit
bool IsValidSmallIntText(std::string_view text);  // -32768..32767
bool IsValidLargeIntText(std::string_view text);  // signed 64-bit
bool IsValidBooleanText(std::string_view text);
bool IsValidFloatText(std::string_view text);
bool IsValidCurrencyText(std::string_view text);
bool IsValidDateText(std::string_view text);
bool IsValidTimeText(std::string_view text);
bool IsValidDateTimeText(std::string_view text);

// Decimal integer readers behind the tests (optional sign, digits, blanks
// around allowed as the run-time library's StrToInt does).
bool TryTextToInt64(std::string_view text, int64_t& out);

}  // namespace korund
