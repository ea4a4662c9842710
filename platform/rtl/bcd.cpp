/*
 * Converts between the packed BCD record and currency, text and double values, and rescales and
 * compares records. The conversions meet in Decimal, a sign with two digit strings: a source is
 * unpacked or parsed into one, which ToBcd packs or ToText prints. RoundTo does the rounding for
 * packing and for currency alike, so both follow the same rule for ties. Doubles travel through
 * text in both directions. FromBcd checks nothing itself, so a record must be known to be valid
 * before it gets there.
 */
#include "platform/rtl/bcd.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/rtl/exception.h"

namespace platform::rtl {

namespace {

using i128 = __int128;

// A decimal value as digit strings without a point.
struct Decimal {
    bool negative = false;
    std::string whole;  // no leading zeros ("" for 0)
    std::string frac;   // as many decimals as the source holds
};

// With precision 5, places 2 and digits 00123, whole becomes "1" and frac "23". Dropping the
// leading zeros makes the length of whole a measure of its size, which ToBcd and BcdCompare rely
// on.
Decimal FromBcd(const TBcd& bcd) {
    Decimal d;
    int prec = bcd.Precision;
    int places = bcd.Places();
    for (int i = 0; i < prec - places; ++i) {
        int digit = bcd.Digit(i);
        if (d.whole.empty() && digit == 0) continue;
        d.whole += static_cast<char>('0' + digit);
    }
    for (int i = prec - places; i < prec; ++i) d.frac += static_cast<char>('0' + bcd.Digit(i));
    d.negative = bcd.IsNegative();
    return d;
}

bool IsZero(const Decimal& d) {
    return d.whole.empty() && d.frac.find_first_not_of('0') == std::string::npos;
}

// Adds one to the last of a run of decimal digits; true when the carry runs
// out of the first digit (all digits were 9 and are now 0).
bool AddOne(std::string& digits) {
    // An empty run returns true, so the carry passes straight on. RoundTo needs this when it keeps
    // no decimals or the whole part is 0: 0.5 at 0 places becomes 1.
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    return true;
}

// Rounds d to `places` decimals (ties away from zero) or pads it with zeros.
void RoundTo(Decimal& d, int places) {
    if (static_cast<int>(d.frac.size()) <= places) {
        d.frac.append(places - d.frac.size(), '0');
        return;
    }
    // The first dropped digit alone decides. For 9.995 at 2 places it is '5', so "99" turns to
    // "00", the carry turns "9" to "0", and a '1' in front gives 10.00.
    bool up = d.frac[places] >= '5';
    d.frac.resize(places);
    if (!up) return;
    // Add one at the last kept position, carrying into the whole part.
    if (AddOne(d.frac) && AddOne(d.whole)) d.whole.insert(d.whole.begin(), '1');
}

bool ToBcd(Decimal d, TBcd& bcd, int precision, int places) {
    // The digits fill at most 32 bytes of two nibbles, and places has only six bits in its byte.
    if (precision < 1 || precision > 64 || places < 0 || places > 63 || places > precision) return false;
    RoundTo(d, places);
    int wholeRoom = precision - places;
    // Tested after rounding, because a carry can add a digit: 99.5 at precision 2 and places 0
    // becomes 100 and is refused.
    if (static_cast<int>(d.whole.size()) > wholeRoom) return false;
    TBcd out;
    out.Precision = static_cast<uint8_t>(precision);
    // Zero is stored without a sign, also when rounding made it zero, as with -0.004 at 2 places.
    bool neg = d.negative && !IsZero(d);
    out.SignSpecialPlaces = static_cast<uint8_t>((neg ? 0x80 : 0) | places);
    // Right-aligns the whole digits: 12 in a room of 4 starts at position 2, and the positions
    // before it keep the 0 of the fresh record.
    int pos = wholeRoom - static_cast<int>(d.whole.size());
    for (char c : d.whole) out.SetDigit(pos++, c - '0');
    for (char c : d.frac) out.SetDigit(pos++, c - '0');
    // Assigned last, so a refused call leaves the caller's record unchanged.
    bcd = out;
    return true;
}

std::string ToText(const Decimal& d) {
    std::string frac = d.frac;
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    std::string out;
    if (d.negative && !IsZero(d)) out += '-';
    out += d.whole.empty() ? "0" : d.whole;
    if (!frac.empty()) out += "." + frac;
    return out;
}

bool ParseDecimal(std::string_view text, Decimal& d) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    size_t i = 0;
    d = Decimal();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (!(d.whole.empty() && text[i] == '0')) d.whole += text[i];
        any = true;
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            d.frac += text[i++];
            any = true;
        }
    }
    // "5." and ".5" pass, "." and "+" have no digit and fail, and an exponent leaves text over and
    // fails too.
    return any && i == text.size();
}

}  // namespace

// Digit 5 is the low nibble of byte 2, digit 4 the high one.
int TBcd::Digit(int i) const {
    uint8_t b = Fraction[static_cast<size_t>(i) / 2];
    return (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
}

void TBcd::SetDigit(int i, int d) {
    uint8_t& b = Fraction[static_cast<size_t>(i) / 2];
    if (i % 2 == 0)
        b = static_cast<uint8_t>((b & 0x0F) | (d << 4));
    else
        b = static_cast<uint8_t>((b & 0xF0) | (d & 0x0F));
}

void BcdToBytes(const TBcd& bcd, uint8_t* dest) {
    dest[0] = bcd.Precision;
    dest[1] = bcd.SignSpecialPlaces;
    std::memcpy(dest + 2, bcd.Fraction.data(), 32);
}

TBcd BcdFromBytes(const uint8_t* src) {
    TBcd bcd;
    bcd.Precision = src[0];
    bcd.SignSpecialPlaces = src[1];
    std::memcpy(bcd.Fraction.data(), src + 2, 32);
    return bcd;
}

bool IsValidBcd(const TBcd& bcd) {
    if (bcd.Precision == 0) return true;
    if (bcd.Precision > 64 || bcd.Places() > bcd.Precision) return false;
    for (int i = 0; i < bcd.Precision; ++i)
        if (bcd.Digit(i) > 9) return false;
    return true;
}

bool CurrToBCD(Currency value, TBcd& bcd, int precision, int decimals) {
    Decimal d;
    int64_t raw = value.Raw();
    d.negative = raw < 0;
    // Negated as unsigned, because the magnitude of the lowest int64_t does not fit in int64_t.
    uint64_t mag = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    uint64_t whole = mag / 10000;
    if (whole != 0) d.whole = std::to_string(whole);
    std::string frac = std::to_string(mag % 10000);
    // The zeros in front keep the decimals in place: a remainder of 50 is "0050", not "50".
    d.frac = std::string(4 - frac.size(), '0') + frac;
    return ToBcd(d, bcd, precision, decimals);
}

bool BCDToCurr(const TBcd& bcd, Currency& value) {
    if (bcd.Precision == 0) {
        value = Currency();
        return true;
    }
    if (!IsValidBcd(bcd)) return false;
    Decimal d = FromBcd(bcd);
    RoundTo(d, 4);
    // 16 whole digits and 4 decimals stay far inside 128 bits, so raw cannot overflow before the
    // range check below.
    if (d.whole.size() > 16) return false;
    i128 raw = 0;
    for (char c : d.whole) raw = raw * 10 + (c - '0');
    for (char c : d.frac) raw = raw * 10 + (c - '0');
    if (d.negative) raw = -raw;
    if (raw > std::numeric_limits<int64_t>::max() || raw < std::numeric_limits<int64_t>::min()) return false;
    value = Currency::FromRaw(static_cast<int64_t>(raw));
    return true;
}

std::string BcdToStr(const TBcd& bcd) {
    if (!IsValidBcd(bcd)) throw EConvertError("Invalid BCD value");
    return ToText(FromBcd(bcd));
}

bool TryStrToBcd(std::string_view text, TBcd& bcd) {
    Decimal d;
    if (!ParseDecimal(text, d)) return false;
    int places = static_cast<int>(d.frac.size());
    int precision = static_cast<int>(d.whole.size()) + places;
    // "0" leaves no digits at all, but ToBcd needs a precision of at least 1.
    if (precision == 0) precision = 1;
    return ToBcd(d, bcd, precision, places);
}

TBcd StrToBcd(std::string_view text) {
    TBcd bcd;
    if (!TryStrToBcd(text, bcd)) throw EConvertError("'" + std::string(text) + "' is not a valid BCD value");
    return bcd;
}

bool TryDoubleToBcd(double value, TBcd& bcd) {
    if (!std::isfinite(value)) return false;
    char buf[400];
    // Fixed notation, since ParseDecimal accepts no exponent. No terminator is written; res.ptr
    // marks the end.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (res.ec != std::errc()) return false;
    return TryStrToBcd(std::string_view(buf, res.ptr - buf), bcd);
}

double BcdToDouble(const TBcd& bcd) {
    std::string text = BcdToStr(bcd);
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places) {
    if (!IsValidBcd(in)) return false;
    return ToBcd(FromBcd(in), out, precision, places);
}

int BcdCompare(const TBcd& a, const TBcd& b) {
    Decimal x = FromBcd(a), y = FromBcd(b);
    bool nx = x.negative && !IsZero(x), ny = y.negative && !IsZero(y);
    if (nx != ny) return nx ? -1 : 1;
    size_t places = std::max(x.frac.size(), y.frac.size());
    x.frac.append(places - x.frac.size(), '0');
    y.frac.append(places - y.frac.size(), '0');
    int c = 0;
    // Without leading zeros the longer whole part is the larger (12 against 9). At equal lengths
    // text order is number order, and the decimals were padded to the same length for that reason.
    if (x.whole.size() != y.whole.size())
        c = x.whole.size() < y.whole.size() ? -1 : 1;
    else {
        int w = x.whole.compare(y.whole);
        if (w == 0) w = x.frac.compare(y.frac);
        c = w < 0 ? -1 : (w > 0 ? 1 : 0);
    }
    // Between two negative values the larger magnitude is the smaller number.
    return nx ? -c : c;
}

}  // namespace platform::rtl
