#pragma once
// The variant value of the data-access layer: null, a boolean, an integer, a
// floating-point number (dates and times as date serials) or a CP1252 text.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace platform::db {

using TVariant = std::variant<std::monostate, bool, int64_t, double, std::string>;

inline bool VarIsNull(const TVariant& v) { return std::holds_alternative<std::monostate>(v); }
std::string VarToStr(const TVariant& v);
// Numbers and numeric texts; 0 for null. EDatabaseError for other texts.
int64_t VarToInt(const TVariant& v);
double VarToFloat(const TVariant& v);
// Order of two values: null first, numbers by value, texts byte-wise or
// without regard to case (CP1252 table), mixed kinds as texts.
int VarCompare(const TVariant& a, const TVariant& b, bool caseInsensitive);
// Texts compared byte-wise or through the CP1252 upper-case table.
int CompareText(std::string_view a, std::string_view b, bool caseInsensitive);
bool SameText(std::string_view a, std::string_view b);
// A hash of a text that is the same for texts SameText finds equal.
size_t TextHashIgnoringCase(std::string_view s);

}  // namespace platform::db
