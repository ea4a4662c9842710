/*
 * Converts text between single-byte CP1252 and UTF-8, and changes its case. Both directions go
 * through a Unicode code point: a byte is widened and then encoded as UTF-8, or a UTF-8 sequence
 * is decoded and then looked up as a byte. One 32-entry table serves both directions, read by
 * index one way and searched by value the other. The case functions stay in CP1252 and use the
 * table built at compile time in the header.
 */
#include "platform/rtl/cp1252.h"

#include <array>

namespace platform::rtl {

namespace {

constexpr char16_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The leading byte tells the sequence length and each later byte carries six bits. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

}  // namespace

char32_t Cp1252ToUnicode(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return High[c - 0x80];
    return c;
}

unsigned char UnicodeToCp1252(char32_t u, bool* ok) {
    if (ok) *ok = true;
    // Code points 80-9F are left to the table search: U+0081 is found at index 1, while U+0080 has
    // no entry and gives '?'.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
    for (int i = 0; i < 32; ++i)
        if (High[i] == u) return static_cast<unsigned char>(0x80 + i);
    if (ok) *ok = false;
    return '?';
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (unsigned char c : text) AppendUtf8(out, Cp1252ToUnicode(c));
    return out;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t u;
        int extra;
        if (c < 0x80) { u = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { u = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { u = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { u = c & 0x07; extra = 3; }
        else { out += '?'; ++i; continue; }
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            u = (u << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // Advances past the lead byte alone, so decoding resumes at the very next byte. A text
        // ending in E2 82 gives two question marks, one for each byte.
        if (!valid) { out += '?'; ++i; continue; }
        i += extra + 1;
        out += static_cast<char>(UnicodeToCp1252(u));
    }
    return out;
}


// Maps byte for byte, so the length is unchanged and bytes without a case pair, such as DF, stay
// as they are.
std::string UpperCaseCp1252(std::string_view text) {
    std::string out(text);
    for (auto& ch : out) ch = static_cast<char>(UpperCp1252(static_cast<unsigned char>(ch)));
    return out;
}

std::string LowerCaseCp1252(std::string_view text) {
    std::string out(text);
    for (auto& ch : out) ch = static_cast<char>(LowerCp1252(static_cast<unsigned char>(ch)));
    return out;
}

}  // namespace platform::rtl
