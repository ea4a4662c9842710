/*
 * Converts floating-point and integer values to text and back without using the locale. A double
 * is first broken into a sign, significant decimal digits and a decimal exponent, and each output
 * format is then laid out from those three by string work. Parsing checks the syntax by hand and
 * leaves the numeric value to from_chars. The throwing functions wrap the Try forms, which write
 * their output only on success.
 */
#include "platform/rtl/floattext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/rtl/exception.h"

namespace platform::rtl {

namespace {

// value = 0.<digits> * 10^exp10; digits without trailing zeros, empty for 0.
struct Digits {
    // Taken from the sign bit, so it is also set for -0.0. The layouts drop the minus when no
    // digits are left.
    bool negative = false;
    std::string digits;
    // Number of digits before the decimal point, zero or negative for small values: 123.45 is
    // digits 12345 with 3, and 0.05 is digit 5 with -1.
    int exp10 = 0;
};

// precision 0: the shortest digits that read back as the same double.
Digits ToDigits(double value, int precision) {
    Digits d;
    d.negative = std::signbit(value);
    double mag = std::fabs(value);
    if (mag == 0) return d;
    char buf[64];
    // Scientific form has one digit before the point, so precision - 1 decimals give precision
    // significant digits.
    std::to_chars_result res = precision > 0
        ? std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, precision - 1)
        : std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    size_t e = s.find('e');
    for (char c : s.substr(0, e))
        if (c != '.') d.digits += c;
    int exp = 0;
    std::string_view es = s.substr(e + 1);
    bool eneg = !es.empty() && es[0] == '-';
    // from_chars does not accept a plus sign, and to_chars writes one for exponents that are not
    // negative.
    if (!es.empty() && (es[0] == '-' || es[0] == '+')) es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);
    // One is added because the text has the form d.ddd while Digits has 0.dddd.
    d.exp10 = (eneg ? -exp : exp) + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero on the next one.
void RoundDigits(Digits& d, int keep) {
    if (keep >= static_cast<int>(d.digits.size())) return;
    // Even the first digit lies beyond the place after the last kept one, so the value rounds to
    // zero.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        // Carries through trailing nines. When all kept digits are nines, or none are kept, a new
        // leading 1 is added and the exponent grows: 9.96 kept to two digits becomes 1 with exp10
        // 2, which is 10, and 0.05 kept to none becomes 0.1.
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
        if (i >= 0)
            ++d.digits[static_cast<size_t>(i)];
        else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp10;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// minDigits pads with zeros and does not cut: exponent 5 with three digits and a plus sign is
// E+005, and with 0 it is E+5.
std::string ExponentText(int exp, int minDigits, bool plusSign) {
    std::string out = "E";
    if (exp < 0)
        out += '-';
    else if (plusSign)
        out += '+';
    std::string num = std::to_string(exp < 0 ? -exp : exp);
    if (static_cast<int>(num.size()) < minDigits) num.insert(0, static_cast<size_t>(minDigits) - num.size(), '0');
    return out + num;
}

std::string NonFinite(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

std::string General(const Digits& d, int precision, int expDigits) {
    if (d.digits.empty()) return "0";
    std::string out = d.negative ? "-" : "";
    // Plain notation covers 0.0001 up to as many whole digits as precision allows. With precision
    // 15, 0.0001 has exp10 -3 and stays plain, while 0.00001 has -4 and becomes 1E-5.
    if (d.exp10 > precision || d.exp10 < -3) {
        out += d.digits[0];
        if (d.digits.size() > 1) out += "." + d.digits.substr(1);
        out += ExponentText(d.exp10 - 1, expDigits, false);
        return out;
    }
    if (d.exp10 <= 0) {
        out += "0." + std::string(static_cast<size_t>(-d.exp10), '0') + d.digits;
    } else if (static_cast<int>(d.digits.size()) <= d.exp10) {
        // Puts back the trailing zeros that ToDigits removed: digits 15 with exp10 4 give 1500.
        out += d.digits + std::string(static_cast<size_t>(d.exp10) - d.digits.size(), '0');
    } else {
        out += d.digits.substr(0, static_cast<size_t>(d.exp10)) + "." + d.digits.substr(static_cast<size_t>(d.exp10));
    }
    return out;
}

std::string ExponentForm(const Digits& d, int precision, int expDigits) {
    std::string digits = d.digits;
    // The digits were produced with this same precision, so resizing only pads. It also supplies
    // the zeros for the value 0, which has no digits.
    digits.resize(static_cast<size_t>(precision), '0');
    std::string out = d.negative && !d.digits.empty() ? "-" : "";
    out += digits[0];
    if (precision > 1) out += "." + digits.substr(1);
    out += ExponentText(d.digits.empty() ? 0 : d.exp10 - 1, expDigits, true);
    return out;
}

std::string GroupThousands(const std::string& whole) {
    std::string out;
    int n = static_cast<int>(whole.size());
    for (int i = 0; i < n; ++i) {
        // A comma goes where the count of digits still to come is a multiple of three: in 1234567
        // before the 2 and the 5.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += whole[static_cast<size_t>(i)];
    }
    return out;
}

std::string_view TrimBlanks(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Fifteen digits hide the usual binary residue, so the sum of 0.1 and 0.2 prints as 0.3. Use
// FloatToStrRoundTrip when the text must read back as the same double.
std::string FloatToStr(double value) { return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0); }

std::string FloatToStrRoundTrip(double value) {
    if (!std::isfinite(value)) return NonFinite(value);
    // Uses as many digits as the value needs; the 15 here only decides when exponent form takes
    // over.
    return General(ToDigits(value, 0), 15, 0);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    if (!std::isfinite(value)) return NonFinite(value);
    // Seventeen significant digits are enough to tell any two doubles apart, and at least one is
    // needed because ExponentForm reads the first digit.
    precision = std::clamp(precision, 1, 17);
    Digits d = ToDigits(value, precision);
    switch (format) {
        case TFloatFormat::ffGeneral:
            return General(d, precision, std::clamp(digits, 0, 4));
        case TFloatFormat::ffExponent:
            return ExponentForm(d, precision, std::clamp(digits, 0, 4));
        case TFloatFormat::ffFixed:
        case TFloatFormat::ffNumber: {
            digits = std::clamp(digits, 0, 18);
            // The whole part has more digits than were computed, so plain notation would have to
            // fill it with zeros. The exponent form is used instead, with three exponent digits.
            if (d.exp10 > precision) return ExponentForm(d, precision, 3);
            // Rounds the decimal digits, not the binary value. 1.005 at precision 15 has digits
            // 1005, so two decimals give 1.01 although the double lies slightly below 1.005. A
            // carry can raise exp10, so the layout must read it after this call.
            RoundDigits(d, d.exp10 + digits);
            std::string whole, frac;
            if (d.exp10 > 0) {
                whole = d.digits.substr(0, std::min(d.digits.size(), static_cast<size_t>(d.exp10)));
                whole.append(static_cast<size_t>(d.exp10) - whole.size(), '0');
                if (d.digits.size() > static_cast<size_t>(d.exp10)) frac = d.digits.substr(static_cast<size_t>(d.exp10));
            } else {
                whole = "0";
                if (!d.digits.empty()) frac = std::string(static_cast<size_t>(-d.exp10), '0') + d.digits;
            }
            // The rounding has already limited the fraction to this length, so this only adds
            // zeros.
            frac.resize(static_cast<size_t>(digits), '0');
            if (format == TFloatFormat::ffNumber) whole = GroupThousands(whole);
            // Tested after rounding, so -0.004 with two decimals gives 0.00.
            std::string out = d.negative && !d.digits.empty() ? "-" : "";
            out += whole;
            if (digits > 0) out += "." + frac;
            return out;
        }
    }
    return {};
}

bool TryStrToFloat(std::string_view text, double& value) {
    std::string_view t = TrimBlanks(text);
    if (EqualsIgnoreCase(t, "NAN")) {
        value = std::nan("");
        return true;
    }
    if (EqualsIgnoreCase(t, "INF") || EqualsIgnoreCase(t, "+INF")) {
        value = HUGE_VAL;
        return true;
    }
    if (EqualsIgnoreCase(t, "-INF")) {
        value = -HUGE_VAL;
        return true;
    }
    // Check the syntax ourselves: from_chars accepts forms we do not (hex, "inf").
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    // The number is handed over without its sign, since from_chars rejects a plus; the sign is
    // applied at the end.
    size_t start = i;
    bool any = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, any = true;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, any = true;
    }
    // At least one digit is required on either side of the point: 5. and .5 pass, a lone point
    // does not.
    if (!any) return false;
    bool negExp = false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negExp = t[i++] == '-';
        if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    }
    if (i != t.size()) return false;
    double v = 0;
    std::from_chars_result res = std::from_chars(t.data() + start, t.data() + t.size(), v, std::chars_format::general);
    // The same error code reports both overflow and underflow, so the sign of the exponent tells
    // them apart: 1e400 is refused and 1e-400 reads as zero.
    if (res.ec == std::errc::result_out_of_range) {
        if (!negExp) return false;
        v = 0;  // too small for a double: reads as zero
    } else if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

double StrToFloat(std::string_view text) {
    double v;
    if (!TryStrToFloat(text, v))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return v;
}

// Leading blanks are skipped, but trailing ones make the text invalid because the whole rest must
// be consumed.
bool TryStrToInt64(std::string_view text, long long& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return false;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    // Read as an unsigned magnitude so that 2^63, the size of the smallest value, can be held
    // before the sign is applied.
    unsigned long long mag = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), mag);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
    if (negative) {
        if (mag > 9223372036854775808ULL) return false;
        // The smallest value is given directly because its magnitude cannot be converted to a
        // positive signed number and negated.
        value = mag == 9223372036854775808ULL ? INT64_MIN : -static_cast<long long>(mag);
    } else {
        if (mag > 9223372036854775807ULL) return false;
        value = static_cast<long long>(mag);
    }
    return true;
}

bool TryStrToInt(std::string_view text, int& value) {
    long long v;
    if (!TryStrToInt64(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

long long StrToInt64(std::string_view text) {
    long long v;
    if (!TryStrToInt64(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

int StrToInt(std::string_view text) {
    int v;
    if (!TryStrToInt(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

std::string IntToStr(long long value) { return std::to_string(value); }

// digits is a minimum width: 255 with 4 gives 00FF, and longer results are not cut.
std::string IntToHex(unsigned long long value, int digits) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
    std::string out(buf, res.ptr);
    for (char& c : out)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
    if (static_cast<int>(out.size()) < digits) out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
    return out;
}

}  // namespace platform::rtl
