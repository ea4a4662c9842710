#pragma once
// Locale-independent text forms of floating-point numbers in the run-time
// library's formats, always with "." as the decimal separator and "," as the
// thousands separator. Built on std::to_chars / std::from_chars.
#include <string>
#include <string_view>

namespace platform::rtl {

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// General format with 15 significant digits: fixed notation while the decimal
// exponent fits (0.0001 .. 999999999999999), else "d.dddE[-]x" ("1E20",
// "1.5E-5"); trailing zeros dropped; "NAN", "INF", "-INF" for the non-finite.
std::string FloatToStr(double value);
// As FloatToStr, but with the fewest significant digits (up to 17) that read
// back as the same double.
std::string FloatToStrRoundTrip(double value);
// The run-time library's FloatToStrF: precision = significant digits (1..17
// here; more are cut to 17), digits = decimals for ffFixed/ffNumber, minimum
// exponent digits for ffExponent ("1.50000000000000E+003" for precision 15,
// digits 3), minimum exponent digits for ffGeneral as well.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);

// [blanks][sign](digits[.digits]|.digits)[(E|e)[sign]digits][blanks]; also
// "NAN", "INF" and "-INF" (any case). False for anything else or a value out of
// the double range.
bool TryStrToFloat(std::string_view text, double& value);
// As above; EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);

// Integers: [blanks][sign]digits, decimal only.
bool TryStrToInt64(std::string_view text, long long& value);
bool TryStrToInt(std::string_view text, int& value);
// EConvertError "'<text>' is not a valid integer value".
long long StrToInt64(std::string_view text);
int StrToInt(std::string_view text);
std::string IntToStr(long long value);
// Upper-case hex, at least `digits` digits.
std::string IntToHex(unsigned long long value, int digits);

}  // namespace platform::rtl
