/*
 * Cuts fixed-width order numbers into integer groups plus a letter and keeps their dotted text
 * ready. In both layouts the groups fill the first 14 characters, so the letter sits at index 14.
 * Each SetOZ replaces the groups and the letter and then calls BuildDisplay, which keeps the
 * stored text in step with them.
 */
#include "app/ui/hauptoz.h"

namespace app {

namespace {

// The decimal number of raw[from, from + length); 0 when short or not all digits.
int GroupAt(std::string_view raw, size_t from, size_t length) {
    if (raw.size() < from + length) return 0;
    int value = 0;
    for (size_t i = from; i < from + length; ++i) {
        const char c = raw[i];
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

template <size_t N>
std::string Dotted(const int (&groups)[N], char letter) {
    std::string text = std::to_string(groups[0]);
    text += "." + std::to_string(groups[1]);
    // A zero group leaves no placeholder: 1, 2, 0, 4 gives "1.2.4".
    for (size_t i = 2; i < N; ++i)
        if (groups[i] > 0) text += "." + std::to_string(groups[i]);
    if (static_cast<unsigned char>(letter) > static_cast<unsigned char>('0')) text += std::string(".") + letter;
    return text;
}

char LetterAt(std::string_view raw, size_t at) { return raw.size() > at && raw[at] != ' ' ? raw[at] : '0'; }

}  // namespace

void TKV_TeSuOrdnungsZiffer::SetOZ(std::string_view raw) {
    groups_[0] = GroupAt(raw, 0, 2);
    // The groups start at 2, 5, 8 and 11: "01002003000000B" becomes 1, 2, 3, 0, 0 and 'B', shown
    // as "1.2.3.B".
    for (size_t g = 1; g < 5; ++g) groups_[g] = GroupAt(raw, 2 + (g - 1) * 3, 3);
    letter_ = LetterAt(raw, 14);
    BuildDisplay();
}

void TKV_TeSuOrdnungsZiffer::BuildDisplay() { display_ = Dotted(groups_, letter_); }

bool TKV_TeSuOrdnungsZiffer::BelowDatabase() const {
    for (int g = 1; g < 5; ++g)
        if (groups_[g] != 0) return true;
    return false;
}

void TKV_UnterOrdnungsZiffer::SetOZ(std::string_view raw) {
    for (size_t g = 0; g < 7; ++g) groups_[g] = GroupAt(raw, g * 2, 2);
    letter_ = LetterAt(raw, 14);
    BuildDisplay();
}

void TKV_UnterOrdnungsZiffer::BuildDisplay() { display_ = Dotted(groups_, letter_); }

std::string StripOZLevel(std::string_view text) {
    const size_t dot = text.find('.');
    return dot == std::string_view::npos ? std::string(text) : std::string(text.substr(dot + 1));
}

}  // namespace app
