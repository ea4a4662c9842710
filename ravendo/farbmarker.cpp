/*
 * Converts between byte positions in a tagged page and text offsets, and keeps a page's list of
 * colour markers. Both directions step over tags through SkipUncounted, so an offset stays the
 * same when marker tags are put in. Changed lists go through FarbmarkeSetzen and are then stored
 * by FarbmarkenSchreiben.
 */
#include "ravendo/farbmarker.h"

#include <algorithm>

#include "BROWSER/text.h"

namespace ravendo {

namespace {

// The characters a tag at i takes away from the count: a marker tag up to
// and including its ">", an implementation-note tag up to and including the
// third ">", else only the "<" itself. Returns the position behind them.
size_t SkipUncounted(std::string_view t, size_t i) {
    // The second test lets one character stand before the "@", which covers the closing form
    // "</@farbN>".
    if (i + 1 < t.size() && (t[i + 1] == '@' || (i + 2 < t.size() && t[i + 2] == '@'))) {
        const size_t gt = t.find('>', i);
        return gt == std::string_view::npos ? t.size() : gt + 1;
    }
    if (browser::IStartsWith(t.substr(i + 1), "-DA")) {
        size_t at = i;
        for (int n = 0; n < 3; ++n) {
            const size_t gt = t.find('>', at);
            if (gt == std::string_view::npos) return t.size();
            at = gt + 1;
        }
        return at;
    }
    // The rest of an ordinary tag does count: in "<B>ab" the "a" at byte 3 has offset 2, from "B"
    // and ">".
    return i + 1;
}

}  // namespace

int farbmark_getoff(std::string_view t, size_t place) {
    place = std::min(place, t.size());
    int count = 0;
    size_t i = 0;
    while (i < place) {
        if (t[i] == '<') {
            // The skip may pass place, so a place inside a marker tag gets the offset of the text
            // behind that tag.
            i = SkipUncounted(t, i);
            continue;
        }
        ++count;
        ++i;
    }
    return count;
}

size_t farbmark_getp(std::string_view t, int offset) {
    int count = 0;
    size_t i = 0;
    while (i < t.size() && count < offset) {
        if (t[i] == '<') {
            i = SkipUncounted(t, i);
            continue;
        }
        ++count;
        ++i;
    }
    for (size_t k = i; k < t.size() && k < i + 20; ++k) {
        if (t[k] == '<') break;
        if (t[k] == '>') return k + 1;
    }
    return std::min(i, t.size());
}

void farbmark_einfuegen(std::string& text, const std::vector<browser::TFarbmarke>& marks) {
    for (const browser::TFarbmarke& m : marks) {
        const char digit = static_cast<char>('0' + std::clamp(m.Colour, 0, 9));
        text.insert(farbmark_getp(text, m.From), std::string("<@farb") + digit + ">");
        // The opening tag is already in the text but counts nothing, so To still fits: "abcd" with
        // 1..3 and colour 0 becomes "a<@farb0>bc</@farb0>d".
        text.insert(farbmark_getp(text, m.To), std::string("</@farb") + digit + ">");
    }
}

void FarbmarkeSetzen(std::vector<browser::TFarbmarke>& marks, int a, int b, int colour) {
    for (size_t i = 0; i < marks.size();) {
        // Ranges are half-open, so a marker that only touches a..b stays.
        if (marks[i].To <= a || marks[i].From >= b) {
            ++i;
            continue;
        }
        // i stays put because the entry moved here from the end is still untested.
        marks[i] = marks.back();
        marks.pop_back();
    }
    if (colour != 3 && marks.size() < static_cast<size_t>(browser::kMaxFarbmarker)) marks.push_back({a, b, colour});
}

std::string FarbmarkenWert(const std::vector<browser::TFarbmarke>& marks) {
    // One marker 1..3 of colour 0 gives "1,1,3,0,".
    std::string s = std::to_string(marks.size()) + ",";
    for (const browser::TFarbmarke& m : marks)
        s += std::to_string(m.From) + "," + std::to_string(m.To) + "," + std::to_string(m.Colour) + ",";
    return s;
}

void FarbmarkenSchreiben(browser::IProfil& ini, std::string_view file, int slot, std::string_view reference,
                         const std::vector<browser::TFarbmarke>& marks) {
    const std::string n = std::to_string(slot);
    if (marks.empty()) {
        ini.Write(file, "Farbmarker", "f" + n, "#");
        ini.Write(file, "Farbmarker", n, "#");
        return;
    }
    ini.Write(file, "Farbmarker", "f" + n, reference);
    ini.Write(file, "Farbmarker", n, FarbmarkenWert(marks));
}

}  // namespace ravendo
