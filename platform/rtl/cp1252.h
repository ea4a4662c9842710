#pragma once
// Windows-1252, the one code page of every text the system stores. Conversion
// to and from Unicode happens only here; case mapping is the fixed Windows
// table of the code page, independent of any locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::rtl {

// Unicode code point of a CP1252 byte. The five unassigned bytes (81, 8D, 8F,
// 90, 9D) map to the C1 control of the same value, so every byte round-trips.
char32_t Cp1252ToUnicode(unsigned char c);
// CP1252 byte of a code point; '?' where the code page has none.
unsigned char UnicodeToCp1252(char32_t u, bool* ok = nullptr);

std::string Cp1252ToUtf8(std::string_view text);
// Invalid UTF-8 sequences and characters outside the code page become '?'.
std::string Utf8ToCp1252(std::string_view text);

unsigned char UpperCp1252(unsigned char c);
unsigned char LowerCp1252(unsigned char c);
std::string UpperCaseCp1252(std::string_view text);
std::string LowerCaseCp1252(std::string_view text);

}  // namespace platform::rtl
