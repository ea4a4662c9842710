#pragma once
// Formatting of stored message texts in the manner of the run-time library's
// Format: "%" [index ":"] ["-"] [width] ["." precision] type, where width and
// precision may be "*" (taken from the arguments) and type is one of
//   d  decimal integer; precision = minimum digits (zero-padded): "%2.2d"
//   u  unsigned decimal integer
//   x  upper-case hex; precision = minimum digits
//   s  text; precision = at most that many characters
//   f  fixed, precision decimals (default 2)
//   e  scientific "d.dddE+ddd", precision significant digits (default 15)
//   g  general, precision significant digits (default 15)
//   n  as f with thousands separators
//   m  currency: as n with 2 decimals by default
//   p  pointer, 8 hex digits
// "%%" is a percent sign. Numbers never go through the process locale.
// A missing argument or a mismatch raises EConvertError with the run-time
// library's texts ("No argument for format '<fmt>'", "Format '<fmt>' invalid
// or incompatible with argument").
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/rtl/currency.h"

namespace platform::rtl {

class FormatArg {
public:
    enum class Kind { Int, UInt, Float, Currency, Text, Pointer };

    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    FormatArg(T v) : kind_(Kind::Int), i_(static_cast<int64_t>(v)) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T v) : kind_(Kind::UInt), u_(static_cast<uint64_t>(v)) {}
    FormatArg(bool v) : kind_(Kind::Int), i_(v ? 1 : 0) {}
    FormatArg(char c) : kind_(Kind::Text), s_(&c_, 1), c_(c) {}
    FormatArg(double v) : kind_(Kind::Float), f_(v) {}
    FormatArg(float v) : kind_(Kind::Float), f_(v) {}
    FormatArg(long double v) : kind_(Kind::Float), f_(static_cast<double>(v)) {}
    FormatArg(Currency v) : kind_(Kind::Currency), cur_(v) {}
    FormatArg(const char* s) : kind_(Kind::Text), s_(s ? std::string_view(s) : std::string_view()) {}
    FormatArg(std::string_view s) : kind_(Kind::Text), s_(s) {}
    FormatArg(const std::string& s) : kind_(Kind::Text), s_(s) {}
    FormatArg(const void* p) : kind_(Kind::Pointer), u_(reinterpret_cast<uintptr_t>(p)) {}

    FormatArg(const FormatArg& o) { *this = o; }
    FormatArg& operator=(const FormatArg& o);

    Kind kind() const { return kind_; }
    int64_t asInt() const { return i_; }
    uint64_t asUInt() const { return u_; }
    double asFloat() const { return f_; }
    Currency asCurrency() const { return cur_; }
    std::string_view asText() const { return s_; }

private:
    Kind kind_ = Kind::Int;
    int64_t i_ = 0;
    uint64_t u_ = 0;
    double f_ = 0;
    Currency cur_;
    std::string_view s_;
    char c_ = 0;
};

std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string FormatText(std::string_view format, const Args&... args) {
    return Format(format, {FormatArg(args)...});
}

}  // namespace platform::rtl
