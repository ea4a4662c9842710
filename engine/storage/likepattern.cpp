#include "engine/storage/likepattern.h"

#include "engine/storage/locales.h"

namespace korund {

bool MatchLikePattern(uint16_t languageId, uint16_t sortId, std::string_view value, std::string_view pattern) {
    const size_t vn = value.size();
    const size_t pn = pattern.size();
    // The rest of the pattern from p on is made of "%" only when p lies past
    // the last other character.
    size_t firstOfPercentTail = pn;
    while (firstOfPercentTail > 0 && pattern[firstOfPercentTail - 1] == '%') --firstOfPercentTail;

    auto same = [&](char a, char b) {
        return languageId == 0 ? a == b : CompareCharsLocale(languageId, sortId, a, b) == 0;
    };

    size_t v = 0, p = 0;
    bool haveBack = false;
    size_t backPattern = 0;  // position of the "%" to return to
    size_t backValue = 0;    // value position when that "%" was taken
    for (;;) {
        // A rest of only "%" matches any rest of the value, also an empty one.
        if (p < pn && p >= firstOfPercentTail) return true;
        bool mismatch = false;
        if (v == vn && p == pn) return true;
        if (v == vn || p == pn) {
            mismatch = true;
        } else {
            char c = pattern[p];
            if (c == '%') {
                haveBack = true;
                backPattern = p;
                backValue = v;
                ++p;
                continue;
            }
            if (c == '_' || same(c, value[v])) {
                ++p;
                ++v;
                continue;
            }
            mismatch = true;
        }
        if (mismatch) {
            if (!haveBack) return false;
            // Let the "%" take one more character and try again from it.
            p = backPattern;
            v = backValue + 1;
            haveBack = false;
        }
    }
}

}  // namespace korund
