/*
 * Expands the "%" specs of a message text in one pass from left to right, with a single cursor
 * into the arguments. Each spec is read in a fixed order, turned into a piece of text, padded and
 * appended. An index moves the cursor, which carries on from there, while "*" and the value each
 * take the next argument. A kind that does not suit the type letter raises EConvertError, so no
 * partial text comes back. Text arguments are views, so their strings must outlive the call.
 */
#include "platform/rtl/format.h"

#include <vector>

#include "platform/rtl/exception.h"
#include "platform/rtl/floattext.h"

namespace platform::rtl {

// The copy constructor relies on this too, so it runs when Format copies its list into a vector. A
// char argument's s_ views its own c_; copied as it is, the view would depend on the source
// object, so it is pointed at the new c_.
FormatArg& FormatArg::operator=(const FormatArg& o) {
    kind_ = o.kind_;
    i_ = o.i_;
    u_ = o.u_;
    f_ = o.f_;
    cur_ = o.cur_;
    c_ = o.c_;
    // A single character points into its own argument.
    s_ = (o.s_.data() == &o.c_) ? std::string_view(&c_, 1) : o.s_;
    return *this;
}

namespace {

[[noreturn]] void Invalid(std::string_view format) {
    throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}
[[noreturn]] void Missing(std::string_view format) {
    throw EConvertError("No argument for format '" + std::string(format) + "'");
}

// Zeros are counted against the digits alone and the sign goes in front afterwards: -5 with
// precision 3 gives "-005". A negative precision adds nothing.
std::string Decimal(uint64_t mag, bool negative, int precision) {
    std::string digits = std::to_string(mag);
    if (precision >= 0 && static_cast<int>(digits.size()) < precision)
        digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

// Integers are accepted for the floating-point types as well; beyond 2^53 the conversion may
// round.
double AsFloat(const FormatArg& a, std::string_view format) {
    switch (a.kind()) {
        case FormatArg::Kind::Float: return a.asFloat();
        case FormatArg::Kind::Currency: return a.asCurrency().ToDouble();
        case FormatArg::Kind::Int: return static_cast<double>(a.asInt());
        case FormatArg::Kind::UInt: return static_cast<double>(a.asUInt());
        default: Invalid(format);
    }
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> argList) {
    std::vector<FormatArg> args(argList);
    std::string out;
    size_t next = 0;  // next argument
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        size_t specStart = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // "%*.*f" uses up width, precision and number in that order: 8, 3 and 3.14159 give "3.142"
        // behind three blanks. False means neither "*" nor a digit was found, and the caller then
        // sets its own default.
        auto number = [&](int& value) -> bool {  // digits or "*"
            if (i < format.size() && format[i] == '*') {
                ++i;
                if (next >= args.size()) Missing(format);
                const FormatArg& a = args[next++];
                if (a.kind() != FormatArg::Kind::Int && a.kind() != FormatArg::Kind::UInt) Invalid(format);
                value = static_cast<int>(a.kind() == FormatArg::Kind::Int ? a.asInt() : static_cast<int64_t>(a.asUInt()));
                return true;
            }
            bool any = false;
            value = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                // Growth stops once 100000 is reached, so value stays at 999999 or less and cannot
                // overflow; further digits are still skipped.
                if (value < 100000) value = value * 10 + (format[i] - '0');
                ++i;
                any = true;
            }
            return any;
        };
        int width = -1, precision = -1;
        bool left = false;
        // [index ":"]
        size_t save = i;
        int idx = 0;
        // Leading digits may be an index or a width, and only the character after them tells.
        // After "%2:s" the next spec takes argument 3, counting from 0; without ":" i goes back
        // and the digits are read again as the width.
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            if (idx < 100000) idx = idx * 10 + (format[i] - '0');
            ++i;
        }
        if (i > save && i < format.size() && format[i] == ':') {
            next = static_cast<size_t>(idx);
            ++i;
        } else {
            i = save;
        }
        if (i < format.size() && format[i] == '-') {
            left = true;
            ++i;
        }
        if (!number(width)) width = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (!number(precision)) precision = 0;
        }
        if (i >= format.size()) Invalid(format);
        char type = format[i++];
        if (type >= 'A' && type <= 'Z') type = static_cast<char>(type + 32);
        (void)specStart;
        if (next >= args.size()) Missing(format);
        const FormatArg& a = args[next++];
        std::string piece;
        switch (type) {
            case 'd':
                if (a.kind() == FormatArg::Kind::Int) {
                    int64_t v = a.asInt();
                    // Negating in unsigned arithmetic also covers the lowest int64_t, whose
                    // magnitude 2^63 does not fit the signed type.
                    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                    piece = Decimal(mag, v < 0, precision);
                } else if (a.kind() == FormatArg::Kind::UInt) {
                    piece = Decimal(a.asUInt(), false, precision);
                } else {
                    Invalid(format);
                }
                break;
            case 'u':
                if (a.kind() == FormatArg::Kind::Int) {
                    int64_t v = a.asInt();
                    // A value in the signed 32-bit range is shown as 32 bits, so -1 gives
                    // 4294967295; values outside it use all 64.
                    uint64_t u = (v >= INT32_MIN && v <= INT32_MAX) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
                    piece = Decimal(u, false, precision);
                } else if (a.kind() == FormatArg::Kind::UInt) {
                    piece = Decimal(a.asUInt(), false, precision);
                } else {
                    Invalid(format);
                }
                break;
            case 'x': {
                uint64_t u;
                if (a.kind() == FormatArg::Kind::Int) {
                    int64_t v = a.asInt();
                    u = (v >= INT32_MIN && v <= INT32_MAX) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
                } else if (a.kind() == FormatArg::Kind::UInt) {
                    u = a.asUInt();
                } else {
                    Invalid(format);
                }
                piece = IntToHex(u, precision);
                break;
            }
            case 'p':
                if (a.kind() != FormatArg::Kind::Pointer) Invalid(format);
                piece = IntToHex(a.asUInt(), 8);
                break;
            case 's':
                if (a.kind() != FormatArg::Kind::Text) Invalid(format);
                piece = std::string(a.asText());
                if (precision >= 0 && static_cast<size_t>(precision) < piece.size()) piece.resize(static_cast<size_t>(precision));
                break;
            case 'f':
                // Here precision counts decimals and 17 is the significant digits asked for; for
                // 'e' and 'g' precision is the significant digits.
                piece = FloatToStrF(AsFloat(a, format), TFloatFormat::ffFixed, 17, precision < 0 ? 2 : precision);
                break;
            case 'n':
                piece = FloatToStrF(AsFloat(a, format), TFloatFormat::ffNumber, 17, precision < 0 ? 2 : precision);
                break;
            case 'm':
                // A Currency is formatted without a detour through double, with at most 4
                // decimals.
                if (a.kind() == FormatArg::Kind::Currency)
                    piece = CurrToStrFixed(a.asCurrency(), precision < 0 ? 2 : std::min(precision, 4));
                else
                    piece = FloatToStrF(AsFloat(a, format), TFloatFormat::ffNumber, 17, precision < 0 ? 2 : precision);
                break;
            case 'e':
                piece = FloatToStrF(AsFloat(a, format), TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3);
                break;
            case 'g':
                piece = FloatToStrF(AsFloat(a, format), TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 0);
                break;
            default:
                Invalid(format);
        }
        // Width only pads, it never cuts: "%5d" with 42 puts three blanks in front, "%-5d" puts
        // them behind.
        if (width >= 0 && static_cast<int>(piece.size()) < width) {
            std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}

}  // namespace platform::rtl
