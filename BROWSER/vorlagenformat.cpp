/*
 * Walks the format once and hands out the values in the order their placeholders appear; once max
 * is reached the text is cut, if need be inside a value.
 */
#include "BROWSER/vorlagenformat.h"

#include "BROWSER/text.h"

namespace browser {

int64_t TVorlagenWert::Number() const { return number_ ? value_ : myatoi(text_); }

std::string VorlageFuellen(std::string_view format, const std::vector<TVorlagenWert>& values, size_t max) {
    std::string out;
    size_t next = 0;
    auto put = [&](std::string_view s) {
        if (out.size() >= max) return;
        out.append(s.substr(0, max - out.size()));
    };
    for (size_t i = 0; i < format.size() && out.size() < max; ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            put(std::string_view(&format[i], 1));
            continue;
        }
        const char type = format[i + 1];
        if (type == '%') {
            put("%");
            ++i;
        } else if (type == 's' || type == 'd') {
            if (next < values.size()) {
                const TVorlagenWert& v = values[next];
                put(type == 's' ? v.Text() : std::to_string(v.Number()));
            }
            ++next;
            ++i;
        } else {
            // Only the "%" is taken; the character behind it goes through the loop as plain text,
            // so "%5d" comes out unchanged and uses up no value.
            put("%");
        }
    }
    return out;
}

}  // namespace browser
