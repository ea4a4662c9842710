#pragma once
// Base routines shared by every layer of the engine: string helpers, name
// character classes, character sets, path and file-name helpers, rounding,
// currency and BCD helpers, week and day helpers, byte comparison and the
// small helpers of key compression and caches.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/bcd.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/dates.h"
#include "platform/rtl/stringlist.h"

namespace korund {

using platform::rtl::Currency;
using platform::rtl::TBcd;
using platform::rtl::TDateTime;

// ---- Character classes of names ----
// "A".."Z", "_", "a".."z", 128..254
inline bool IsIdentStartChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 128 && c <= 254);
}
inline bool IsDigitChar(unsigned char c) { return c >= '0' && c <= '9'; }                 // "0".."9"
inline bool IsIdentChar(unsigned char c) { return IsIdentStartChar(c) || IsDigitChar(c); }  // either of the above
inline bool IsNamePrefixChar(unsigned char c) { return c == '!' || c == '$' || c == '@'; }  // "!", "$", "@"
bool IsDelimiterChar(unsigned char c);   // * + , - . / : ; < = > \ and the grave accent

// ---- Character sets: 256 bits, bit c is bit c mod 8 of byte c div 8 ----
struct TCharSet {
    uint8_t Bits[32] = {};
    bool Contains(unsigned char c) const { return (Bits[c >> 3] >> (c & 7)) & 1; }
    void Include(unsigned char c) { Bits[c >> 3] = static_cast<uint8_t>(Bits[c >> 3] | (1u << (c & 7))); }
    void Exclude(unsigned char c) { Bits[c >> 3] = static_cast<uint8_t>(Bits[c >> 3] & ~(1u << (c & 7))); }
    bool operator==(const TCharSet&) const = default;
};
// The members 1..255 in ascending order.
std::string CharSetToString(const TCharSet& set);
TCharSet StringToCharSet(std::string_view text);

// ---- Strings on zero-terminated buffers (TRIM, POS, OCCURS, REPLACE) ----
// Remove every occurrence of c at both ends / the start / the end, in place.
void StrTrimChar(char* buffer, char c);
void StrTrimLeftChar(char* buffer, char c);
void StrTrimRightChar(char* buffer, char c);
void StrTrimChar(std::string& text, char c);
void StrTrimLeftChar(std::string& text, char c);
void StrTrimRightChar(std::string& text, char c);
// 1-based byte position of the first occurrence; 0 when absent or sub empty.
int StrPosIndex(std::string_view sub, std::string_view s);
// Non-overlapping occurrences; 0 for an empty sub.
int StrOccurrences(std::string_view sub, std::string_view s);
// Length of s after replacing every occurrence of oldText by newText.
size_t StrReplaceLength(std::string_view oldText, std::string_view newText, std::string_view s);
// s with every non-overlapping occurrence of oldText, left to right, replaced
// (an empty oldText replaces nothing).
std::string StrReplaceAll(std::string_view oldText, std::string_view newText, std::string_view s);

// ---- Strings on short strings ----
// token := text before the first delimiter; text keeps what follows it. Without
// a delimiter the token is the whole text and the text becomes empty.
void ExtractToken(std::string& text, std::string_view delimiter, std::string& token);
// Clears the list and adds the pieces between single blanks.
void SplitString(std::string_view text, platform::rtl::TStringList& list);
std::vector<std::string> SplitString(std::string_view text);
std::string PadLeft(std::string_view text, size_t length, char c);
std::string LeftStr(std::string_view text, size_t n);
std::string RightStr(std::string_view text, size_t n);
int LastPos(std::string_view sub, std::string_view text);  // 1-based; 0 when absent
std::string StripLineBreaks(std::string_view text);
// Scanning from the end, every pair of two adjacent quote characters becomes
// one. quote is '\'' or '"'; any other value treats both kinds.
std::string UndoubleQuotes(char quote, std::string_view text);
// Blanks and control characters (codes up to 32) removed at both ends.
std::string TrimText(std::string_view text);
// The same text without its leading and trailing blanks, as a view into it.
std::string_view TrimmedTextView(std::string_view text);
// Text without blanks (control characters and spaces) at either end; a text
// with none there (most names) is returned in line as it is.
inline std::string_view TrimmedView(std::string_view text) {
    if (!text.empty() && static_cast<unsigned char>(text.front()) > ' ' && static_cast<unsigned char>(text.back()) > ' ')
        return text;
    return TrimmedTextView(text);
}

// ---- Paths and files ("\" is the delimiter; names compare ignoring case) ----
std::string NormalizePathDelimiters(std::string_view path);  // "/" -> "\"
std::string AddTrailingDelimiter(std::string_view directory);
std::string RemoveTrailingDelimiter(std::string_view path);
std::string RemoveLeadingDelimiter(std::string_view path);
std::string RemoveTrailingDelimiters(std::string_view path);
std::string RemoveLeadingDelimiters(std::string_view path);
std::string StripPathDelimiters(std::string_view path);
// Empty, or holds ":" or "\" (or "/"); in line, as the names of most
// statements' tables are looked at with it.
inline bool IsNamePathDelimiter(char c) { return c == '\\' || c == '/' || c == ':'; }
inline bool ContainsPath(std::string_view name) {
    if (name.empty()) return true;
    for (const char c : name)
        if (IsNamePathDelimiter(c)) return true;
    return false;
}
// The extension (from the last "." after the last "\"), with its point.
std::string ExtractFileExtension(std::string_view name);
// Removes the extension when it equals `extension` (with its point, any case),
// or any extension when `extension` is empty.
std::string RemoveFileExt(std::string_view name, std::string_view extension = {});
// Trimmed name with oldExt replaced by newExt, or newExt appended.
std::string ReplaceFileExt(std::string_view name, std::string_view oldExt, std::string_view newExt);
// The same on a name in place (no other string is made).
void ReplaceFileExtInPlace(std::string& name, std::string_view oldExt, std::string_view newExt);
// The file name without directory and without that extension.
std::string ExtractBaseName(std::string_view path, std::string_view extension = {});
// Equality of names ignoring case (CP1252 upper case); in line, as the
// registry and the statements compare short names with it many times.
inline bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::rtl::UpperCp1252(static_cast<unsigned char>(a[i])) !=
            platform::rtl::UpperCp1252(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// ---- Dates and weeks (date serials) ----
int DayOfTheWeek(TDateTime date);   // Monday 1 .. Sunday 7
int DayOfTheYear(TDateTime date);   // 1 January = 1
TDateTime StartOfFirstWeek(int year);  // the Monday of the week holding 4 January
int WeekOfTheYear(TDateTime date);

// ---- Numbers ----
double RoundFloat(int places, double x);  // half away from zero
double IntPart(double x);                 // truncated toward zero
double FloatPower(int n, double x);       // repeated multiplication; 1 for n <= 0
Currency RoundCurrency(int places, Currency value);  // places cut to 0..4
Currency TruncCurrency(Currency value);
Currency CurrencyPower(int n, Currency value);  // each product rounded to 1/10,000
// The BCD record with precision 32 and the given decimal places (0..63).
TBcd CurrencyToBcd(int decimals, Currency value);
void CurrencyToBcd(int decimals, Currency value, uint8_t* dest34);
// The currency value, rounded to a whole count of 1/10,000; 0 for a record
// whose precision byte is 0. platform::rtl::EConvertError for a record that is
// not a valid BCD or does not fit the currency range.
Currency BcdToCurrency(const TBcd& bcd);
Currency BcdToCurrency(const uint8_t* src34);

int32_t MaxInteger(int32_t a, int32_t b);
int32_t MinInteger(int32_t a, int32_t b);
int64_t MaxLargeInt(int64_t a, int64_t b);
int64_t MinLargeInt(int64_t a, int64_t b);
uint16_t MaxWord(uint16_t a, uint16_t b);
uint16_t MinWord(uint16_t a, uint16_t b);
int16_t MaxSmallInt(int16_t a, int16_t b);
int16_t MinSmallInt(int16_t a, int16_t b);
Currency MaxCurrency(Currency a, Currency b);
Currency MinCurrency(Currency a, Currency b);
double MaxFloat(double a, double b);
double MinFloat(double a, double b);
uint8_t MaxByte(uint8_t a, uint8_t b);

// ---- Bytes, keys and caches ----
// 0 equal, 1 when a's byte is larger, -1 when smaller at the first difference;
// signs reversed when descending; 1 when a is null.
int CompareBytes(const void* a, const void* b, size_t n, bool descending = false);
// Equal leading bytes, at most n and at most 254.
int CommonPrefixLength(const void* a, const void* b, size_t n);
// Zero bytes counted backwards from lastByte (inclusive), at most n and 254.
int TrailingZeroCount(const void* lastByte, size_t n);
void ClearBytes(void* buffer, size_t n);  // n is cut to 255
// A blob field keeps the negative of the blob handle while the blob is open.
inline int32_t BlobHandleToBuffer(int32_t value) { return -value; }
// -1, 0, 1 as itemNumber is below, equal to or above number.
inline int CompareCachedNumber(int64_t itemNumber, int64_t number) {
    return itemNumber < number ? -1 : (itemNumber > number ? 1 : 0);
}
inline int CompareRecordNumber(int64_t itemNumber, int64_t number) { return CompareCachedNumber(itemNumber, number); }
inline int ComparePageNumber(int64_t itemNumber, int64_t number) { return CompareCachedNumber(itemNumber, number); }
inline int CompareBlockNumber(int64_t itemNumber, int64_t number) { return CompareCachedNumber(itemNumber, number); }
inline int CompareCachedNumbers(int64_t a, int64_t b) { return CompareCachedNumber(a, b); }

}  // namespace korund
