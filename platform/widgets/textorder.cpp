#include "platform/widgets/textorder.h"

#include <array>

#include "platform/rtl/cp1252.h"

namespace platform::widgets {

namespace {

// The base letter of each byte after upper-casing (0: the byte itself);
// the letters that stand for two are handled apart.
constexpr std::array<unsigned char, 256> BaseTable() {
    std::array<unsigned char, 256> t{};
    auto set = [&t](unsigned char from, unsigned char to, char base) {
        for (unsigned c = from; c <= to; ++c) t[c] = static_cast<unsigned char>(base);
    };
    set(0xC0, 0xC5, 'A');
    set(0xC7, 0xC7, 'C');
    set(0xC8, 0xCB, 'E');
    set(0xCC, 0xCF, 'I');
    set(0xD0, 0xD0, 'D');
    set(0xD1, 0xD1, 'N');
    set(0xD2, 0xD6, 'O');
    set(0xD8, 0xD8, 'O');
    set(0xD9, 0xDC, 'U');
    set(0xDD, 0xDD, 'Y');
    set(0x8A, 0x8A, 'S');
    set(0x8E, 0x8E, 'Z');
    set(0x9F, 0x9F, 'Y');
    return t;
}
constexpr std::array<unsigned char, 256> Base = BaseTable();

void AppendPrimary(std::string& key, unsigned char c) {
    const unsigned char u = platform::rtl::UpperCp1252(c);
    switch (u) {
        case 0xDF: key += "SS"; return;   // ß
        case 0xC6: key += "AE"; return;   // Æ
        case 0x8C: key += "OE"; return;   // Œ
        default: break;
    }
    key += static_cast<char>(Base[u] ? Base[u] : u);
}

}  // namespace

std::string TextSortKey(std::string_view text) {
    std::string key;
    key.reserve(text.size() * 2 + 1);
    for (unsigned char c : text) AppendPrimary(key, c);
    // Ties: the bytes themselves, after a separator below every letter.
    key += '\0';
    key.append(text);
    return key;
}

int CompareTextOrder(std::string_view a, std::string_view b) {
    const std::string ka = TextSortKey(a), kb = TextSortKey(b);
    return ka.compare(kb);
}

}  // namespace platform::widgets
