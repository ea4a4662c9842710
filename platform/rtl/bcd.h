#pragma once
// The 34-byte BCD record of stored decimal values:
//   byte 0      precision: the number of digits held (1..64; 0 = no value)
//   byte 1      bit 7 sign (1 = negative), bit 6 special, bits 0..5 places
//               (how many of the digits are decimals)
//   bytes 2..33 packed decimal digits, two per byte, high nibble first; the
//               first `precision` nibbles are the digits, most significant
//               first, the last `places` of them the decimals.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"

namespace platform::rtl {

struct TBcd {
    uint8_t Precision = 0;
    uint8_t SignSpecialPlaces = 0;
    std::array<uint8_t, 32> Fraction{};

    bool IsNegative() const { return (SignSpecialPlaces & 0x80) != 0; }
    int Places() const { return SignSpecialPlaces & 0x3F; }
    // Digit i (0-based, most significant first) of the `Precision` digits.
    int Digit(int i) const;
    void SetDigit(int i, int d);

    bool operator==(const TBcd&) const = default;
};
static_assert(sizeof(TBcd) == 34, "TBcd must be the 34-byte stored record");

inline constexpr size_t BcdSize = 34;

// Byte image of the record and back (exactly 34 bytes).
void BcdToBytes(const TBcd& bcd, uint8_t* dest);
TBcd BcdFromBytes(const uint8_t* src);

// Whether the record is well formed: precision 1..64, places <= precision,
// every digit nibble 0..9. A precision of 0 is the empty record.
bool IsValidBcd(const TBcd& bcd);

// Currency -> BCD with the given precision (1..64) and decimals (0..63).
// Decimals below 4 round the value (ties away from zero). False when the
// integer digits do not fit the precision or the arguments are invalid.
bool CurrToBCD(Currency value, TBcd& bcd, int precision = 32, int decimals = 4);
// BCD -> Currency; decimals past the fourth are rounded (ties away from zero).
// A record with precision 0 gives 0. False for an invalid record or a value
// out of the currency range.
bool BCDToCurr(const TBcd& bcd, Currency& value);

// Shortest decimal text of the value ("." separator, no trailing zeros,
// "0" for zero or an empty record); EConvertError for an invalid record.
std::string BcdToStr(const TBcd& bcd);
// Reads [blanks][sign]digits[.digits][blanks] into a record holding exactly the
// digits given (leading integer zeros dropped, at most 64 digits).
bool TryStrToBcd(std::string_view text, TBcd& bcd);
TBcd StrToBcd(std::string_view text);  // EConvertError "'<text>' is not a valid BCD value"

// Through the shortest round-trip decimal text of the double; false when the
// double is not finite or needs more than 64 digits.
bool TryDoubleToBcd(double value, TBcd& bcd);
double BcdToDouble(const TBcd& bcd);  // EConvertError for an invalid record

// Changes precision and places, rounding dropped decimals (ties away from
// zero); false when the integer digits do not fit.
bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places);

// Compares the values (-1, 0, 1); both records must be valid.
int BcdCompare(const TBcd& a, const TBcd& b);

}  // namespace platform::rtl
