/*
 * Implements the arithmetic and text forms of a fixed-point amount. Arithmetic widens the raw
 * counts to 128 bits, rounds there if needed, and narrows again through one range check that
 * throws on overflow. Formatting works on the integer count, and parsing collects decimal digits,
 * so neither passes through a double. The throwing conversions wrap the Try forms, which write
 * their output only on success.
 */
#include "platform/rtl/currency.h"

#include <cmath>
#include <limits>

#include "platform/rtl/exception.h"

namespace platform::rtl {

namespace {

using i128 = __int128;

constexpr i128 kMax = static_cast<i128>(std::numeric_limits<int64_t>::max());
constexpr i128 kMin = static_cast<i128>(std::numeric_limits<int64_t>::min());

[[noreturn]] void Overflow() { throw EOverflow("Floating point overflow"); }

// Callers must widen before they calculate. Sums and products of two 64-bit values fit in 128
// bits, so the check sees the true result and not a wrapped one.
Currency Checked(i128 v) {
    if (v > kMax || v < kMin) Overflow();
    return Currency::FromRaw(static_cast<int64_t>(v));
}

// n / d rounded to nearest, ties away from zero (d != 0).
i128 DivRound(i128 n, i128 d) {
    // The sign is set aside and the magnitudes are rounded, which makes ties go away from zero on
    // both sides. For -15 / 10 the quotient is 1 with remainder 5; 5 * 2 reaches 10, so the result
    // is -2.
    bool neg = (n < 0) != (d < 0);
    i128 an = n < 0 ? -n : n;
    i128 ad = d < 0 ? -d : d;
    i128 q = an / ad;
    i128 r = an % ad;
    if (r * 2 >= ad) ++q;
    return neg ? -q : q;
}

std::string_view TrimBlanks(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

}  // namespace

Currency Currency::FromInt64(int64_t units) { return Checked(static_cast<i128>(units) * Scale); }

bool Currency::TryFromDouble(double value, Currency& out) {
    if (!std::isfinite(value)) return false;
    // std::round also takes halves away from zero, in line with DivRound. The range test has to
    // come before the cast, because converting a double that does not fit is undefined.
    double scaled = std::round(value * static_cast<double>(Scale));
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0) return false;
    out = FromRaw(static_cast<int64_t>(scaled));
    return true;
}

Currency Currency::FromDouble(double value) {
    Currency c;
    if (!TryFromDouble(value, c)) Overflow();
    return c;
}

Currency Currency::operator+(Currency b) const { return Checked(static_cast<i128>(raw_) + b.raw_); }
Currency Currency::operator-(Currency b) const { return Checked(static_cast<i128>(raw_) - b.raw_); }
Currency Currency::operator-() const { return Checked(-static_cast<i128>(raw_)); }

Currency Currency::operator*(Currency b) const {
    // The product of two raw counts carries the scale twice, so one factor is divided out: 1.5 *
    // 1.5 is 15000 * 15000 / 10000 = 22500, or 2.25.
    return Checked(DivRound(static_cast<i128>(raw_) * b.raw_, Scale));
}

Currency Currency::operator/(Currency b) const {
    if (b.raw_ == 0) throw EZeroDivide("Floating point division by zero");
    // Scaling the dividend first keeps four decimals in the quotient: 1 / 3 is 10000 * 10000 /
    // 30000, rounded to 3333, or 0.3333.
    return Checked(DivRound(static_cast<i128>(raw_) * Scale, b.raw_));
}

std::string CurrToStr(Currency value) {
    int64_t raw = value.Raw();
    // Negating as unsigned also works for the smallest raw value, whose magnitude 2^63 has no
    // signed 64-bit form.
    uint64_t mag = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    std::string out;
    if (raw < 0) out += '-';
    out += std::to_string(mag / 10000);
    unsigned frac = static_cast<unsigned>(mag % 10000);
    if (frac != 0) {
        char d[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                     char('0' + frac % 10), 0};
        // The loop stops because frac is not zero. A raw count of 10500 leaves frac 500, digits
        // 0500, which are cut to 05 and give 1.05.
        int len = 4;
        while (d[len - 1] == '0') --len;
        out += '.';
        out.append(d, len);
    }
    return out;
}

std::string CurrToStrFixed(Currency value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 4) decimals = 4;
    static const int64_t pow10[] = {1, 10, 100, 1000, 10000};
    i128 div = pow10[4 - decimals];
    i128 r = DivRound(value.Raw(), div);
    // The sign is taken after rounding, so -0.001 with two decimals gives 0.00 without a minus.
    bool neg = r < 0;
    if (neg) r = -r;
    i128 unit = pow10[decimals];
    std::string whole = std::to_string(static_cast<uint64_t>(r / unit));
    std::string out = neg ? "-" + whole : whole;
    if (decimals > 0) {
        std::string frac = std::to_string(static_cast<uint64_t>(r % unit));
        out += '.';
        // Restores the zeros that to_string drops: 1.05 with two decimals has remainder 5, which
        // is padded to 05.
        out.append(static_cast<size_t>(decimals) - frac.size(), '0');
        out += frac;
    }
    return out;
}

bool TryStrToCurr(std::string_view text, Currency& out) {
    std::string_view t = TrimBlanks(text);
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    std::string digits;  // significant digits, leading zeros dropped
    int exp10 = 0;       // value = digits * 10^exp10
    bool any = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        any = true;
        if (!(digits.empty() && t[i] == '0')) digits += t[i];
        ++i;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            any = true;
            // A zero skipped right after the point still lowers exp10, so 0.05 becomes digit 5
            // with exponent -2.
            if (!(digits.empty() && t[i] == '0')) digits += t[i];
            --exp10;
            ++i;
        }
    }
    if (!any) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
        if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
        long e = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            // Stops growing below one million but keeps consuming digits, so a very long exponent
            // cannot overflow and is still checked for syntax.
            if (e < 100000) e = e * 10 + (t[i] - '0');
            ++i;
        }
        exp10 += static_cast<int>(eneg ? -e : e);
    }
    if (i != t.size()) return false;
    if (digits.empty()) {
        out = Currency();
        return true;
    }
    // Raw count = digits * 10^(exp10 + 4); the digit after the last kept one rounds.
    long shift = static_cast<long>(exp10) + 4;
    // For 1.23456 the digits are 123456 and exp10 is -5, so shift is -1 and keep is 5. The raw
    // count starts as 12345 and the next digit, 6, rounds it up to 12346.
    long keep = static_cast<long>(digits.size()) + shift;  // digits in the raw integer
    // The first digit is not zero, so more than 20 digits cannot fit in 64 bits. The limit also
    // keeps the loop below from overflowing 128 bits.
    if (keep > 20) return false;
    i128 raw = 0;
    for (long k = 0; k < keep; ++k) {
        int d = k < static_cast<long>(digits.size()) ? digits[k] - '0' : 0;
        raw = raw * 10 + d;
    }
    // With keep at 0 the first digit alone decides: 0.00005 rounds up to 0.0001. A negative keep
    // means less than a tenth of a raw unit, which stays 0.
    if (keep >= 0 && keep < static_cast<long>(digits.size()) && digits[keep] >= '5') ++raw;
    if (neg) raw = -raw;
    // Checked after the sign is applied, because the negative range reaches one raw unit further
    // than the positive one.
    if (raw > kMax || raw < kMin) return false;
    out = Currency::FromRaw(static_cast<int64_t>(raw));
    return true;
}

Currency StrToCurr(std::string_view text) {
    Currency c;
    if (!TryStrToCurr(text, c))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return c;
}

}  // namespace platform::rtl
