/*
 * Converts variant values to texts, integers and floating-point numbers, and puts two values or
 * two texts in order. VarCompare settles nulls and pairs of numbers itself and hands everything
 * else to CompareText, after VarToStr where a side is not a text. The comparison without regard to
 * case and the hash read the same upper-case table, so texts that SameText finds equal also hash
 * alike. Texts that cannot be read as a number end in EDatabaseError.
 */
#include "platform/db/variant.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/db/dberror.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/floattext.h"

namespace platform::db {

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareText(a, b, true) == 0;
}

namespace {

// The CP1252 upper-case table, looked up once.
struct TUpperTable {
    unsigned char upper[256];
    TUpperTable() {
        for (int c = 0; c < 256; ++c) upper[c] = platform::rtl::UpperCp1252(static_cast<unsigned char>(c));
    }
};
const TUpperTable& UpperTable() {
    // Built on the first call and only read afterwards; the language makes this initialization run
    // once even with several threads.
    static const TUpperTable table;
    return table;
}

}  // namespace

int CompareText(std::string_view a, std::string_view b, bool caseInsensitive) {
    const size_t n = std::min(a.size(), b.size());
    if (!caseInsensitive) {
        // An empty view may have a null data pointer, which memcmp must not be given even for zero
        // bytes.
        const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
        if (c) return c < 0 ? -1 : 1;
    } else {
        const unsigned char* upper = UpperTable().upper;
        for (size_t i = 0; i < n; ++i) {
            // Without the cast, letters beyond ASCII could be negative as char and index before
            // the table.
            const unsigned char x = upper[static_cast<unsigned char>(a[i])], y = upper[static_cast<unsigned char>(b[i])];
            if (x != y) return x < y ? -1 : 1;
        }
    }
    // With an equal beginning the shorter text comes first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

size_t TextHashIgnoringCase(std::string_view s) {
    const unsigned char* upper = UpperTable().upper;
    uint64_t h = 1469598103934665603ull;
    for (const char c : s) h = (h ^ upper[static_cast<unsigned char>(c)]) * 1099511628211ull;
    return static_cast<size_t>(h);
}

namespace {

bool IsNumber(const TVariant& v) {
    return std::holds_alternative<bool>(v) || std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v);
}

}  // namespace

// ---------------------------------------------------------------- values

std::string VarToStr(const TVariant& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    if (const auto* i = std::get_if<int64_t>(&v)) return platform::rtl::IntToStr(*i);
    if (const auto* d = std::get_if<double>(&v)) return platform::rtl::FloatToStr(*d);
    return {};
}

int64_t VarToInt(const TVariant& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const auto* d = std::get_if<double>(&v)) {
        // The limit lies just below 2^63, about 9.223e18, so llround below stays within its range.
        if (!std::isfinite(*d) || std::fabs(*d) > 9.2e18) throw EDatabaseError("Invalid variant type conversion");
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        return static_cast<int64_t>(std::llround(*d));
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        long long value = 0;
        if (!platform::rtl::TryStrToInt64(*s, value))
            throw EDatabaseError("'" + *s + "' is not a valid integer value");
        return value;
    }
    return 0;
}

double VarToFloat(const TVariant& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) {
        double value = 0;
        if (!platform::rtl::TryStrToFloat(*s, value))
            throw EDatabaseError("'" + *s + "' is not a valid floating point value");
        return value;
    }
    return static_cast<double>(VarToInt(v));
}

int VarCompare(const TVariant& a, const TVariant& b, bool caseInsensitive) {
    const bool an = VarIsNull(a), bn = VarIsNull(b);
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    if (IsNumber(a) && IsNumber(b)) {
        if (!std::holds_alternative<double>(a) && !std::holds_alternative<double>(b)) {
            // Compared as integers because a double cannot tell neighbours beyond 2^53 apart.
            const int64_t x = VarToInt(a), y = VarToInt(b);
            return x == y ? 0 : (x < y ? -1 : 1);
        }
        const double x = VarToFloat(a), y = VarToFloat(b);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    const auto* sa = std::get_if<std::string>(&a);
    const auto* sb = std::get_if<std::string>(&b);
    if (sa && sb) return CompareText(*sa, *sb, caseInsensitive);
    // The number 10 against the text "9" compares "10" with "9" and gives -1, as '1' sorts before
    // '9'.
    return CompareText(VarToStr(a), VarToStr(b), caseInsensitive);
}

}  // namespace platform::db
