#pragma once
// Fills the format texts that come with the content (page skeletons, title
// pages, result patterns) with the program's values. Only "%s" (the next
// value as text), "%d" (the next value as a number) and "%%" are honoured;
// any other "%" sequence is copied as it stands, and a placeholder without
// a value left is replaced by nothing. The content never reaches the C
// library's printf.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

class TVorlagenWert {
public:
    TVorlagenWert(std::string_view text) : text_(text), number_(false) {}
    TVorlagenWert(const std::string& text) : text_(text), number_(false) {}
    TVorlagenWert(const char* text) : text_(text ? text : ""), number_(false) {}
    TVorlagenWert(int value) : text_(std::to_string(value)), value_(value), number_(true) {}
    TVorlagenWert(int64_t value) : text_(std::to_string(value)), value_(value), number_(true) {}

    const std::string& Text() const { return text_; }
    // The value as a number: a text counts by its leading digits.
    int64_t Number() const;

private:
    std::string text_;
    int64_t value_ = 0;
    bool number_;
};

// The filled text; at most max characters are produced.
std::string VorlageFuellen(std::string_view format, const std::vector<TVorlagenWert>& values,
                           size_t max = std::string::npos);

}  // namespace browser
