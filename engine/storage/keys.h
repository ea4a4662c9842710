#pragma once
// Order-preserving key forms: field values become index and sort keys whose
// unsigned byte-wise comparison orders them as their values.
#include <cstddef>
#include <cstdint>

#include "engine/storage/descriptors.h"
#include "platform/rtl/currency.h"

namespace korund {

// Signed integers: big-endian with the top bit flipped (1 -> 80 00 00 01,
// -1 -> 7F FF FF FF).
void IntegerToKey(int32_t value, uint8_t* dest);          // 4 bytes
void SmallIntToKey(int16_t value, uint8_t* dest);         // 2 bytes
void LargeIntToKey(int64_t value, uint8_t* dest);         // 8 bytes
void CurrencyToKey(platform::rtl::Currency value, uint8_t* dest);  // 8 bytes
// Unsigned 16-bit: big-endian, no flip.
void WordToKey(uint16_t value, uint8_t* dest);            // 2 bytes
// Doubles: >= 0 (also -0) big-endian with the top bit set, else big-endian
// with every bit inverted. +0 and -0 give the same key.
void FloatToKey(double value, uint8_t* dest);             // 8 bytes
// Each of the first n bytes b becomes 255 - b.
void InvertKey(uint8_t* key, size_t n);

// Writes the key bytes of one field value behind the not-null byte at `key`
// (the caller writes that byte and prepares the rest of the key as zero):
// `value` is the field's stored form (the physical size of bytes; a string
// is read up to its terminator, at most the field's size). Strings are
// upper-cased in the locale for case-insensitive keys. With language id 0 and
// `descending` the not-null byte and the field's key bytes are inverted (for
// a string all but its last byte, the terminator position); with a locale
// descending order comes from the comparison instead.
// A BCD value is converted to currency (EConvertError for a malformed record).
void FieldToKey(const TFieldDesc& desc, const uint8_t* value, uint8_t* key, uint16_t languageId, uint16_t sortId,
                bool descending, bool caseInsensitive);

}  // namespace korund
