#pragma once
// Currency: a fixed-point number held as a signed 64-bit count of 1/10,000.
// Arithmetic is exact where it can be; products and quotients are rounded to
// the nearest 1/10,000 (ties away from zero). Text forms always use "." as the
// decimal separator, whatever the process locale.
#include <cstdint>
#include <compare>
#include <string>
#include <string_view>

namespace platform::rtl {

class Currency {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Currency() = default;
    // Whole units (1 == one unit, not one 1/10,000).
    constexpr Currency(int units) : raw_(static_cast<int64_t>(units) * Scale) {}

    // From the raw count of 1/10,000.
    static constexpr Currency FromRaw(int64_t raw) {
        Currency c;
        c.raw_ = raw;
        return c;
    }
    constexpr int64_t Raw() const { return raw_; }

    // Whole units; the result must fit (else EConvertError).
    static Currency FromInt64(int64_t units);
    // Rounded to the nearest 1/10,000 (ties away from zero); EConvertError when
    // the value is not finite or out of range.
    static Currency FromDouble(double value);
    static bool TryFromDouble(double value, Currency& out);
    double ToDouble() const { return static_cast<double>(raw_) / static_cast<double>(Scale); }

    static constexpr Currency Max() { return FromRaw(INT64_MAX); }
    static constexpr Currency Min() { return FromRaw(INT64_MIN); }

    constexpr auto operator<=>(const Currency&) const = default;
    constexpr bool operator==(const Currency&) const = default;

    // Sums and differences are exact; EOverflow (an EConvertError) on overflow.
    Currency operator+(Currency b) const;
    Currency operator-(Currency b) const;
    Currency operator-() const;
    // Rounded to 1/10,000, ties away from zero; EOverflow on overflow,
    // EZeroDivide for a zero divisor (both are EConvertError).
    Currency operator*(Currency b) const;
    Currency operator/(Currency b) const;
    Currency& operator+=(Currency b) { return *this = *this + b; }
    Currency& operator-=(Currency b) { return *this = *this - b; }
    Currency& operator*=(Currency b) { return *this = *this * b; }
    Currency& operator/=(Currency b) { return *this = *this / b; }

    // The whole part, truncated toward zero (still a Currency).
    Currency Trunc() const { return FromRaw(raw_ / Scale * Scale); }

private:
    int64_t raw_ = 0;
};

// Shortest text: up to 4 decimals, trailing zeros dropped, no exponent,
// "." as separator: "1.5", "-3", "0.0001", "922337203685477.5807".
std::string CurrToStr(Currency value);
// Fixed number of decimals (0..4), rounded ties away from zero.
std::string CurrToStrFixed(Currency value, int decimals);

// Reads [blanks][sign]digits[.digits][(E|e)[sign]digits][blanks]. Digits past
// 1/10,000 are rounded (ties away from zero). False when the text is not a
// number or the value is out of range.
bool TryStrToCurr(std::string_view text, Currency& out);
// As above; EConvertError "'<text>' is not a valid floating point value".
Currency StrToCurr(std::string_view text);

}  // namespace platform::rtl
