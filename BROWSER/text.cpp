/*
 * Compares, searches and converts CP1252 text one byte at a time. The comparisons all come down to
 * IEquals, which folds both sides through the same case table, so prefix, suffix and search agree
 * on what counts as equal. The two number readers share ReadDigits and differ in how they report a
 * text without digits.
 */
#include "BROWSER/text.h"

#include <limits>

#include "platform/rtl/cp1252.h"

namespace browser {

using platform::rtl::LowerCp1252;

bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerCp1252(static_cast<unsigned char>(a[i])) != LowerCp1252(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IStartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && IEquals(text.substr(0, prefix.size()), prefix);
}

bool IEndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && IEquals(text.substr(text.size() - suffix.size()), suffix);
}

// An empty search text is found at from itself, as long as that is not behind the end of the text.
size_t IFind(std::string_view text, std::string_view what, size_t from) {
    if (what.empty()) return from <= text.size() ? from : std::string_view::npos;
    for (size_t i = from; i + what.size() <= text.size(); ++i)
        if (IEquals(text.substr(i, what.size()), what)) return i;
    return std::string_view::npos;
}

std::string Lower(std::string_view text) { return platform::rtl::LowerCaseCp1252(text); }

namespace {

// Reads [blanks][sign]digits; returns the position behind the digits or npos.
size_t ReadDigits(std::string_view text, int64_t& value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const size_t start = i;
    int64_t v = 0;
    constexpr int64_t cap = int64_t{1} << 40;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Digits are added until the value reaches 2^40, which keeps it far below the int64_t
        // limit however long the number is. Later digits are still passed over, so the returned
        // position is behind the whole number.
        if (v < cap) v = v * 10 + (text[i] - '0');
        ++i;
    }
    // Blanks or a sign alone are no number, and value then stays untouched.
    if (i == start) return std::string_view::npos;
    value = negative ? -v : v;
    return i;
}

}  // namespace

// 99999999999 fits into the 64 bits of ReadDigits and is held at the largest int here.
int myatoi(std::string_view text) {
    int64_t v = 0;
    if (ReadDigits(text, v) == std::string_view::npos) return 0;
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

bool ReadCount(std::string_view text, int64_t& value) {
    return ReadDigits(text, value) != std::string_view::npos;
}

std::string SlashForm(std::string_view path) {
    std::string s(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

std::string BackslashForm(std::string_view path) {
    std::string s(path);
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// Each character is looked at once, so the "&" of a reference just written is not escaped again.
std::string HtmlWert(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace browser
