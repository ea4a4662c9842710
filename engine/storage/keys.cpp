/*
 * Turns field values into index key bytes whose unsigned order, compared byte by byte from the
 * first, follows the order of the numbers. FieldToKey picks the conversion by field type and
 * writes behind the key's first byte, which it leaves to the caller. The numeric converters adjust
 * the sign and end in PutBigEndian; a descending key is then complemented as a whole by InvertKey.
 */
#include "engine/storage/keys.h"

#include <bit>
#include <cstring>

#include "engine/storage/baseroutines.h"
#include "engine/storage/locales.h"

namespace korund {

namespace {

template <typename U>
void PutBigEndian(U value, uint8_t* dest) {
    for (size_t i = 0; i < sizeof(U); ++i) dest[i] = static_cast<uint8_t>(value >> (8 * (sizeof(U) - 1 - i)));
}

template <typename T>
T LoadLE(const uint8_t* p) {
    // Copied rather than cast, since a field's bytes need not be aligned for T.
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;  // the host is little-endian, as the stored form
}

static_assert(std::endian::native == std::endian::little, "stored forms are read as host integers");

}  // namespace

void IntegerToKey(int32_t value, uint8_t* dest) {
    // Flipping the sign bit puts negatives below positives: -1 gives 7F FF FF FF, 0 gives 80 00 00
    // 00, 1 gives 80 00 00 01.
    PutBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, dest);
}

void SmallIntToKey(int16_t value, uint8_t* dest) {
    PutBigEndian(static_cast<uint16_t>(static_cast<uint16_t>(value) ^ 0x8000u), dest);
}

void LargeIntToKey(int64_t value, uint8_t* dest) {
    PutBigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, dest);
}

void CurrencyToKey(platform::rtl::Currency value, uint8_t* dest) { LargeIntToKey(value.Raw(), dest); }

void WordToKey(uint16_t value, uint8_t* dest) { PutBigEndian(value, dest); }

void FloatToKey(double value, uint8_t* dest) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    if (value >= 0.0) {
        bits |= 0x8000000000000000ull;  // -0 becomes +0's key as well
    } else {
        // A larger magnitude has larger bits, so negatives need all bits inverted: -1.0 (BFF0...)
        // becomes 400F..., above -2.0 (C000...) at 3FFF....
        bits = ~bits;
    }
    PutBigEndian(bits, dest);
}

void InvertKey(uint8_t* key, size_t n) {
    for (size_t i = 0; i < n; ++i) key[i] = static_cast<uint8_t>(255 - key[i]);
}

void FieldToKey(const TFieldDesc& desc, const uint8_t* value, uint8_t* key, uint16_t languageId, uint16_t sortId,
                bool descending, bool caseInsensitive) {
    uint8_t* out = key + 1;
    switch (desc.FieldType) {
        case ftString: {
            // At most the declared characters; the terminator always follows,
            // inside the field's key region (none for a malformed size of 0).
            if (desc.PhysicalSize == 0) break;
            size_t room = desc.PhysicalSize - 1u;
            const void* end = std::memchr(value, 0, room);
            // With a PhysicalSize of 11, at most 10 bytes are copied and the terminator lands at
            // out[10] at the latest. Key bytes behind the terminator keep what the caller had
            // there.
            const size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - value) : room;
            std::memcpy(out, value, n);
            out[n] = 0;
            if (caseInsensitive) UpperCaseLocale(languageId, sortId, reinterpret_cast<char*>(out));
            break;
        }
        case ftDate:
        case ftInteger:
        case ftTime:
            IntegerToKey(LoadLE<int32_t>(value), out);
            break;
        case ftBoolean:
        case ftWord:
            WordToKey(LoadLE<uint16_t>(value), out);
            break;
        case ftSmallInt:
            SmallIntToKey(LoadLE<int16_t>(value), out);
            break;
        case ftFloat:
        case ftTimeStamp:
            FloatToKey(LoadLE<double>(value), out);
            break;
        case ftBCD:
            CurrencyToKey(BcdToCurrency(value), out);
            break;
        case ftLargeInt:
            LargeIntToKey(LoadLE<int64_t>(value), out);
            break;
        default:
            std::memcpy(out, value, desc.PhysicalSize);
            break;
    }
    // The inversion starts at key[0], so the caller's first byte must be set before the call. With
    // a nonzero languageId the key stays ascending here.
    if (languageId == 0 && descending) {
        size_t keySize = static_cast<size_t>(GetFieldKeySize(desc));
        InvertKey(key, desc.FieldType == ftString ? keySize : keySize + 1);
    }
}

}  // namespace korund
