#pragma once
// Conversions of values between field types, on the stored forms of the
// types: CAST and the IF, IFNULL and COALESCE results, constants compared
// with columns of another type in prepared filters, values written by SQL
// into fields of another type, and field values carried over when a table is
// restructured.
#include <cstdint>
#include <string_view>

#include "engine/cursor/exptoken.h"

namespace korund {

// Work buffer of a conversion: a value of up to 250 characters plus its
// terminating zero.
inline constexpr size_t ConvertBufferSize = 251;

// Converts the value in buffer (ConvertBufferSize bytes) in place from the
// source type to the target type. On return the buffer holds the target value
// in its first targetSize bytes and zeros after it. False when the pair
// cannot be converted or the conversion failed (the target value is then
// zero). Never raises.
bool ConvertFieldValue(uint8_t sourceType, int32_t sourceSize, uint8_t* buffer, uint8_t targetScale,
                       int32_t targetSize, uint8_t targetType);

// Whether a default, minimum or maximum value text suits a field type.
bool IsValidFieldValueText(std::string_view text, uint8_t fieldType);

// Gives the target node the source node's value converted to the target's
// type, size and scale; a value that does not convert makes the target NULL.
void AssignConvertedValue(TExpToken& target, const TExpToken& source);

// Converts a constant's number, date or timestamp to the type of the node it
// is compared with, into output (at least 34 bytes). False when the pair is
// not one it converts or the value does not fit; nothing is written then.
bool ConvertConstantValue(const TExpToken& constant, const TExpToken& target, uint8_t* output);

}  // namespace korund
