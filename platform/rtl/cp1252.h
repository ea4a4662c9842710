#pragma once
// Windows-1252, the one code page of every text the system stores. Conversion
// to and from Unicode happens only here; case mapping is the fixed Windows
// table of the code page, independent of any locale.
#include <array>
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

namespace detail {
// The code page's case pairs: a-z, the accented letters E0-FE (not F7), and
// the four letters of the 80-9F row.
struct TCp1252Cases {
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
    constexpr TCp1252Cases() {
        for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
        auto pair = [this](int lo, int up) {
            upper[lo] = static_cast<unsigned char>(up);
            lower[up] = static_cast<unsigned char>(lo);
        };
        for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 32);
        for (int c = 0xE0; c <= 0xFE; ++c)
            if (c != 0xF7) pair(c, c - 32);
        pair(0x9A, 0x8A);  // s caron
        pair(0x9C, 0x8C);  // oe
        pair(0x9E, 0x8E);  // z caron
        pair(0xFF, 0x9F);  // y diaeresis
    }
};
inline constexpr TCp1252Cases Cp1252Cases{};
}  // namespace detail

inline unsigned char UpperCp1252(unsigned char c) { return detail::Cp1252Cases.upper[c]; }
inline unsigned char LowerCp1252(unsigned char c) { return detail::Cp1252Cases.lower[c]; }
std::string UpperCaseCp1252(std::string_view text);
std::string LowerCaseCp1252(std::string_view text);

}  // namespace platform::rtl
