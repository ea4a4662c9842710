/*
 * Edits and measures text, takes file names apart, and does the rounding, week and byte arithmetic
 * that other code builds on. The functions are free functions that keep no state between calls, so
 * no call order is needed except where one calls another. File name work first settles where the
 * trimmed name starts and ends, then finds the extension's point, and compares ignoring case
 * before cutting. Public text positions are 1-based with 0 for absent, while the internal path
 * searches use 0-based offsets and npos. Date functions treat a decoded year of 0 as no date and
 * return 0.
 */
#include "engine/storage/baseroutines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/exception.h"

namespace korund {

namespace rtl = platform::rtl;

// ---- Character classes ----

bool IsDelimiterChar(unsigned char c) {
    switch (c) {
        case '*': case '+': case ',': case '-': case '.': case '/': case ':': case ';':
        case '<': case '=': case '>': case '\\': case '`':
            return true;
        default:
            return false;
    }
}

std::string CharSetToString(const TCharSet& set) {
    std::string out;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end. Character 0 is left out, so a set holding it does not survive a round trip through
    // StringToCharSet.
    for (int c = 1; c <= 255; ++c)
        if (set.Contains(static_cast<unsigned char>(c))) out += static_cast<char>(c);
    return out;
}

TCharSet StringToCharSet(std::string_view text) {
    TCharSet set;
    // Repeated characters just set the same bit again, so neither order nor duplicates are kept.
    // The cast keeps codes from 128 up from becoming negative indexes.
    for (char c : text) set.Include(static_cast<unsigned char>(c));
    return set;
}

// ---- Zero-terminated buffers ----

void StrTrimLeftChar(char* buffer, char c) {
    if (!buffer) return;
    size_t len = std::strlen(buffer);
    size_t i = 0;
    while (i < len && buffer[i] == c) ++i;
    // The ranges overlap, so memmove is needed rather than memcpy. The extra byte carries the
    // terminator along; when the whole text is c, i equals len and only the terminator moves,
    // leaving an empty string.
    if (i > 0) std::memmove(buffer, buffer + i, len - i + 1);
}

void StrTrimRightChar(char* buffer, char c) {
    if (!buffer) return;
    size_t len = std::strlen(buffer);
    while (len > 0 && buffer[len - 1] == c) buffer[--len] = 0;
}

void StrTrimChar(char* buffer, char c) {
    // The right end goes first so that the left trim has fewer bytes to move. Each half checks for
    // a null buffer itself.
    StrTrimRightChar(buffer, c);
    StrTrimLeftChar(buffer, c);
}

// When the text holds nothing but c the search gives npos, and the min turns that into the full
// length, so everything is erased.
void StrTrimLeftChar(std::string& text, char c) { text.erase(0, std::min(text.find_first_not_of(c), text.size())); }

void StrTrimRightChar(std::string& text, char c) {
    size_t last = text.find_last_not_of(c);
    // npos means that no other character was found, so the whole text goes.
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void StrTrimChar(std::string& text, char c) {
    StrTrimRightChar(text, c);
    StrTrimLeftChar(text, c);
}

int StrPosIndex(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    size_t p = s.find(sub);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

int StrOccurrences(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    int count = 0;
    // The search resumes after the whole match, so matches do not overlap: "aa" occurs once in
    // "aaa" and twice in "aaaa".
    for (size_t p = s.find(sub); p != std::string_view::npos; p = s.find(sub, p + sub.size())) ++count;
    return count;
}

size_t StrReplaceLength(std::string_view oldText, std::string_view newText, std::string_view s) {
    size_t count = static_cast<size_t>(StrOccurrences(oldText, s));
    // Matches do not overlap, so the removed part cannot exceed s.size(). Replacing "X" by "--" in
    // "aXbXc" gives 5 + 4 - 2 = 7.
    return s.size() + count * newText.size() - count * oldText.size();
}

std::string StrReplaceAll(std::string_view oldText, std::string_view newText, std::string_view s) {
    if (oldText.empty() || oldText == newText) return std::string(s);
    std::string out;
    out.reserve(StrReplaceLength(oldText, newText, s));
    size_t from = 0;
    // The search runs over s and not over out, so inserted text is not examined again. Replacing
    // "a" by "aa" therefore ends normally.
    for (size_t p = s.find(oldText); p != std::string_view::npos; p = s.find(oldText, from)) {
        out.append(s.substr(from, p - from));
        out.append(newText);
        from = p + oldText.size();
    }
    out.append(s.substr(from));
    return out;
}

// ---- Short strings ----

void ExtractToken(std::string& text, std::string_view delimiter, std::string& token) {
    // An empty delimiter would be found at position 0 and remove nothing, so a caller looping
    // until text is empty would never finish. It is treated as not found instead.
    size_t p = delimiter.empty() ? std::string::npos : text.find(delimiter);
    if (p == std::string::npos) {
        token = std::move(text);
        text.clear();
    } else {
        token = text.substr(0, p);
        text.erase(0, p + delimiter.size());
    }
}

std::vector<std::string> SplitString(std::string_view text) {
    std::vector<std::string> pieces;
    std::string rest(text), token;
    // Two blanks in a row, or one at the start, give an empty piece, but one blank at the end does
    // not, because nothing remains after it. "a  b " gives "a", "" and "b"; an empty text gives no
    // pieces.
    while (!rest.empty()) {
        ExtractToken(rest, " ", token);
        pieces.push_back(token);
    }
    return pieces;
}

void SplitString(std::string_view text, rtl::TStringList& list) {
    // The list is cleared before text is read, so text must not point into the list's own strings.
    list.Clear();
    for (const std::string& piece : SplitString(text)) list.Add(piece);
}

std::string PadLeft(std::string_view text, size_t length, char c) {
    std::string out(text);
    // Text already long enough is returned uncut. "7" padded to 3 with '0' becomes "007".
    if (out.size() < length) out.insert(0, length - out.size(), c);
    return out;
}

std::string LeftStr(std::string_view text, size_t n) { return std::string(text.substr(0, n)); }

std::string RightStr(std::string_view text, size_t n) {
    // Testing n first keeps the unsigned subtraction from wrapping when more characters are asked
    // for than there are.
    return std::string(n >= text.size() ? text : text.substr(text.size() - n));
}

int LastPos(std::string_view sub, std::string_view text) {
    if (sub.empty()) return 0;
    size_t p = text.rfind(sub);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string StripLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::string UndoubleQuotes(char quote, std::string_view text) {
    std::string out(text);
    auto isQuote = [quote](char c) {
        if (quote == '\'' || quote == '"') return c == quote;
        return c == '\'' || c == '"';
    };
    // Scan from the end; each pair found is merged and skipped as a whole.
    size_t i = out.size();
    while (i >= 2) {
        // Both characters must be the same quote, so a single quote beside a double quote stays as
        // it is. Three quotes become two: the last two merge, i drops to 1 and the loop ends with
        // the first one unpaired.
        if (isQuote(out[i - 1]) && out[i - 2] == out[i - 1]) {
            out.erase(i - 1, 1);
            i -= 2;
        } else {
            --i;
        }
    }
    return out;
}

std::string_view TrimmedTextView(std::string_view text) {
    // The result points into the caller's buffer and is valid only as long as that is. The
    // unsigned casts below matter where char is signed: codes from 128 up would otherwise be
    // negative and be trimmed as blanks.
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
}

std::string TrimText(std::string_view text) { return std::string(TrimmedView(text)); }

// ---- Paths ----

std::string NormalizePathDelimiters(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string AddTrailingDelimiter(std::string_view directory) {
    // An empty or blank directory stays empty, so that it does not turn into the root "\".
    std::string out = TrimText(directory);
    // A folder may come in native form ("/tmp/x/"); it already ends in a delimiter.
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
    return out;
}

std::string RemoveTrailingDelimiter(std::string_view path) {
    std::string out = TrimText(path);
    // At most one delimiter is removed, so "C:\" becomes "C:" and a lone "\" becomes empty.
    if (!out.empty() && (out.back() == '\\' || out.back() == '/')) out.pop_back();
    return out;
}

std::string RemoveLeadingDelimiter(std::string_view path) {
    std::string out = TrimText(path);
    if (!out.empty() && out.front() == '\\') out.erase(0, 1);
    return out;
}

std::string RemoveTrailingDelimiters(std::string_view path) {
    std::string out = TrimText(path);
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

std::string RemoveLeadingDelimiters(std::string_view path) {
    std::string out = TrimText(path);
    size_t i = 0;
    while (i < out.size() && out[i] == '\\') ++i;
    return out.substr(i);
}

std::string StripPathDelimiters(std::string_view path) { return RemoveLeadingDelimiters(RemoveTrailingDelimiters(path)); }

namespace {

// The place of the last "\", "/" or ":", searched from the end.
size_t LastPathDelimiterPos(std::string_view path) {
    // i stays one above the index being looked at, so the unsigned counter can stop at 0 without
    // wrapping.
    for (size_t i = path.size(); i > 0; --i)
        if (IsNamePathDelimiter(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

// Position of the extension's point, or npos.
size_t ExtensionPos(std::string_view name) {
    for (size_t i = name.size(); i > 0; --i) {
        const char c = name[i - 1];
        if (c == '.') return i - 1;
        if (IsNamePathDelimiter(c)) break;  // a dot of the folder is no extension
    }
    return std::string_view::npos;
}
}  // namespace

std::string ExtractFileExtension(std::string_view name) {
    size_t p = ExtensionPos(name);
    // The point is part of the result: "a.b.dat" gives ".dat", and a name ending in a point gives
    // ".".
    return p == std::string_view::npos ? std::string() : std::string(name.substr(p));
}

std::string RemoveFileExt(std::string_view name, std::string_view extension) {
    size_t p = ExtensionPos(name);
    if (p == std::string_view::npos) return std::string(name);
    // The compared part starts with the point, so "dat" does not match "orders.dat" but ".DAT"
    // does. On a mismatch the name comes back whole.
    if (!extension.empty() && !SameName(name.substr(p), extension)) return std::string(name);
    return std::string(name.substr(0, p));
}

std::string ReplaceFileExt(std::string_view name, std::string_view oldExt, std::string_view newExt) {
    std::string out;
    const std::string_view trimmed = TrimmedView(name);
    // Room for the new extension is reserved up front so that the append need not allocate again.
    out.reserve(trimmed.size() + newExt.size());
    out.assign(trimmed);
    ReplaceFileExtInPlace(out, oldExt, newExt);
    return out;
}

void ReplaceFileExtInPlace(std::string& name, std::string_view oldExt, std::string_view newExt) {
    const std::string_view trimmed = TrimmedView(name);
    // trimmed is a view into name, so its offset is taken now, before name changes. newExt is read
    // only after the cuts and must not point into name.
    const size_t first = static_cast<size_t>(trimmed.data() - name.data());
    size_t end = first + trimmed.size();
    const size_t p = ExtensionPos(trimmed);
    // Without a matching extension, end stays behind the whole trimmed name and newExt is added to
    // it: "a.txt" with ".dat" to ".idx" becomes "a.txt.idx".
    if (p != std::string_view::npos && SameName(trimmed.substr(p), oldExt)) end = first + p;
    // The tail is cut before the front because end counts from the untrimmed start. For "  a.dat "
    // with ".dat" to ".idx", first is 2 and end is 3; the steps give "  a", "a" and "a.idx".
    name.resize(end);
    name.erase(0, first);
    name.append(newExt);
}

std::string ExtractBaseName(std::string_view path, std::string_view extension) {
    const size_t slash = LastPathDelimiterPos(path);
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // An empty extension keeps the file name whole here, whereas RemoveFileExt would take it as a
    // request to drop any extension.
    if (extension.empty()) return std::string(file);
    return RemoveFileExt(file, extension);
}

// ---- Dates and weeks ----

int DayOfTheWeek(TDateTime date) { return rtl::DayOfTheWeek(date); }

int DayOfTheYear(TDateTime date) {
    int y, m, d;
    rtl::DecodeDate(date, y, m, d);
    if (y == 0) return 0;
    // Both sides lose their time of day before the subtraction, so the difference is whole days. 1
    // February gives 31 + 1 = 32.
    return static_cast<int>(rtl::DateOf(date) - rtl::DateOf(rtl::EncodeDate(y, 1, 1))) + 1;
}

TDateTime StartOfFirstWeek(int year) {
    int32_t jan4 = 0;
    if (!rtl::TryEncodeDayNumber(year, 1, 4, jan4)) return 0;
    // The weekday runs from Monday as 1, so this steps back to the Monday on or before 4 January.
    // In 2024 that day was a Thursday, 4, and going back 3 days gives 1 January.
    int32_t monday = jan4 - (rtl::DayNumberDayOfWeek(jan4) - 1);
    return static_cast<TDateTime>(rtl::DayNumberToDateSerial(monday));
}

int WeekOfTheYear(TDateTime date) {
    int y, m, d;
    rtl::DecodeDate(date, y, m, d);
    if (y == 0) return 0;
    int32_t day = rtl::DateTimeToTimeStamp(date).Date - rtl::DateDelta;
    auto start = [](int year) { return static_cast<int32_t>(StartOfFirstWeek(year)); };
    int32_t s;
    // The last days of December can belong to week 1 of the next year, so that start is tried
    // first. The year limit matters because StartOfFirstWeek returns 0 for a year that cannot be
    // encoded, and a positive day number would pass that as a start.
    if (y < 9999 && day >= start(y + 1))
        s = start(y + 1);
    else if (day >= start(y))
        s = start(y);
    else
        s = start(y - 1);
    int32_t count = day - s + 1;
    // Adding 6 rounds the division up, so days 1 to 7 give week 1. 1 January 2021 lies before that
    // year's start on 4 January, so it counts from 30 December 2019: day 369, and 375 / 7 gives
    // week 53.
    return (count + 6) / 7;
}

// ---- Numbers ----

double FloatPower(int n, double x) {
    double r = 1;
    for (int i = 0; i < n; ++i) r *= x;
    return r;
}

double IntPart(double x) { return std::trunc(x); }

double RoundFloat(int places, double x) {
    if (x == 0) return 0;
    // Zero and negative places both round to a whole number; negative places do not round to tens
    // or hundreds.
    if (places <= 0) return x > 0 ? IntPart(x + 0.5) : IntPart(x - 0.5);
    // Scale by a power of ten and divide back: multiplying by a power of 0.1
    // would leave binary noise in the result (1.23 as 1.2300000000000002).
    const double scale = FloatPower(places, 10.0);
    const double scaled = x * scale;
    // The limit is 2 to the power 53, from which a double has no fraction bits. The finite test
    // also returns x when scaling overflows or x is not a number.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9007199254740992.0) return x;  // nothing left to round
    // Adding or subtracting one half before truncation rounds halves away from zero: 1.25 to one
    // place goes 12.5, 13, 1.3, and -1.25 gives -1.3.
    return (x > 0 ? IntPart(scaled + 0.5) : IntPart(scaled - 0.5)) / scale;
}

Currency RoundCurrency(int places, Currency value) {
    if (places > 4) places = 4;
    if (places < 0) places = 0;
    static const int64_t pow10[] = {1, 10, 100, 1000, 10000};
    int64_t div = pow10[4 - places];
    int64_t raw = value.Raw();
    // The wide type lets a value near the int64_t limits be rounded outward without overflowing,
    // so that the range test below can catch it.
    __int128 q = raw / div;
    int64_t r = raw % div;
    // The remainder has the sign of raw, so its magnitude is compared with half of div and q moves
    // away from zero. For two places, div is 100: raw 12350 leaves 50 and becomes 12400, while
    // 12345 leaves 45 and becomes 12300.
    if (r != 0 && (r < 0 ? -static_cast<__int128>(r) : r) * 2 >= div) q += raw < 0 ? -1 : 1;
    __int128 result = q * div;
    if (result > INT64_MAX || result < INT64_MIN) throw rtl::EOverflow("Floating point overflow");
    return Currency::FromRaw(static_cast<int64_t>(result));
}

Currency TruncCurrency(Currency value) { return value.Trunc(); }

Currency CurrencyPower(int n, Currency value) {
    Currency r = 1;
    for (int i = 0; i < n; ++i) r = r * value;
    return r;
}

TBcd CurrencyToBcd(int decimals, Currency value) {
    TBcd bcd;
    if (decimals < 0) decimals = 0;
    if (!rtl::CurrToBCD(value, bcd, 32, decimals)) throw rtl::EOverflow("BCD overflow");
    return bcd;
}

void CurrencyToBcd(int decimals, Currency value, uint8_t* dest34) {
    // The conversion finishes before the buffer is written, so an exception from it leaves dest34
    // untouched.
    rtl::BcdToBytes(CurrencyToBcd(decimals, value), dest34);
}

Currency BcdToCurrency(const TBcd& bcd) {
    // This test comes before the validity check, so a record with precision 0 reads as zero
    // whatever its other bytes hold.
    if (bcd.Precision == 0) return Currency();
    if (!rtl::IsValidBcd(bcd)) throw rtl::EConvertError("Invalid BCD value");
    Currency c;
    if (!rtl::BCDToCurr(bcd, c)) throw rtl::EOverflow("BCD overflow");
    return c;
}

Currency BcdToCurrency(const uint8_t* src34) { return BcdToCurrency(rtl::BcdFromBytes(src34)); }

int32_t MaxInteger(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t MinInteger(int32_t a, int32_t b) { return a < b ? a : b; }
int64_t MaxLargeInt(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t MinLargeInt(int64_t a, int64_t b) { return a < b ? a : b; }
uint16_t MaxWord(uint16_t a, uint16_t b) { return a > b ? a : b; }
uint16_t MinWord(uint16_t a, uint16_t b) { return a < b ? a : b; }
int16_t MaxSmallInt(int16_t a, int16_t b) { return a > b ? a : b; }
int16_t MinSmallInt(int16_t a, int16_t b) { return a < b ? a : b; }
Currency MaxCurrency(Currency a, Currency b) { return a > b ? a : b; }
Currency MinCurrency(Currency a, Currency b) { return a < b ? a : b; }
// A comparison with NaN is false, so here and in MinFloat the result is b whenever either argument
// is NaN.
double MaxFloat(double a, double b) { return a > b ? a : b; }
double MinFloat(double a, double b) { return a < b ? a : b; }
uint8_t MaxByte(uint8_t a, uint8_t b) { return a > b ? a : b; }

// ---- Bytes ----

int CompareBytes(const void* a, const void* b, size_t n, bool descending) {
    if (!a) return 1;
    if (!b) return descending ? 1 : -1;
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) {
            // Bytes compare as unsigned, so 0x80 ranks above 0x7F. Only the first difference
            // decides.
            int r = x[i] > y[i] ? 1 : -1;
            return descending ? -r : r;
        }
    }
    return 0;
}

int CommonPrefixLength(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    size_t limit = std::min<size_t>(n, 254);
    size_t i = 0;
    // Eight bytes at a time; the first differing byte is the lowest set one
    // of the difference as the bytes lie in memory.
    for (; i + 8 <= limit; i += 8) {
        uint64_t a8, b8;
        // memcpy allows any alignment of the two buffers, which a cast to a 64-bit pointer would
        // not.
        std::memcpy(&a8, x + i, 8);
        std::memcpy(&b8, y + i, 8);
        // If bytes 0 to 2 match and byte 3 differs, the lowest set bit on a little-endian machine
        // is one of 24 to 31, and dividing by 8 gives 3.
        if (const uint64_t d = a8 ^ b8) {
            if constexpr (std::endian::native == std::endian::little)
                return static_cast<int>(i + static_cast<size_t>(std::countr_zero(d) / 8));
            else
                return static_cast<int>(i + static_cast<size_t>(std::countl_zero(d) / 8));
        }
    }
    while (i < limit && x[i] == y[i]) ++i;
    return static_cast<int>(i);
}

int TrailingZeroCount(const void* lastByte, size_t n) {
    const auto* p = static_cast<const unsigned char*>(lastByte);
    size_t limit = std::min<size_t>(n, 254);
    size_t count = 0;
    // Eight bytes at a time backwards while they are all zero.
    while (count + 8 <= limit) {
        uint64_t w;
        // lastByte is the highest address, so the word covers the 8 bytes ending at p - count. The
        // loop condition keeps this read within the n bytes.
        std::memcpy(&w, p - count - 7, 8);
        // The nonzero byte is somewhere in this word; the byte loop below finds it, counting the
        // zeros after it.
        if (w != 0) break;
        count += 8;
    }
    while (count < limit && *(p - count) == 0) ++count;
    return static_cast<int>(count);
}

// Bytes beyond the first 255 are left as they were.
void ClearBytes(void* buffer, size_t n) { std::memset(buffer, 0, std::min<size_t>(n, 255)); }

}  // namespace korund
