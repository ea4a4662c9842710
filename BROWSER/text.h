#pragma once
// Small text helpers of the browser core: comparisons without regard to case
// over the CP1252 case table, bounded copies and the number readers of the
// page files. Texts are CP1252 bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace browser {

bool IEquals(std::string_view a, std::string_view b);
bool IStartsWith(std::string_view text, std::string_view prefix);
bool IEndsWith(std::string_view text, std::string_view suffix);
// Position of the first occurrence without regard to case, or npos.
size_t IFind(std::string_view text, std::string_view what, size_t from = 0);
std::string Lower(std::string_view text);

// The text cut to at most max characters (the fixed buffers of the pages).
inline std::string Bounded(std::string_view text, size_t max) {
    return std::string(text.substr(0, max));
}

// `myatoi`: the decimal digits at the start of the text (leading blanks and
// one sign allowed); 0 when there are none. Values beyond the int range are
// held at its ends.
int myatoi(std::string_view text);
// Like myatoi, but says whether the text held a number at all; for offsets
// and sizes, which must not be taken from a damaged line.
bool ReadCount(std::string_view text, int64_t& value);

// A value of the form store or of a user's file set into a page: "&", "<",
// ">" and both quotes as character references, so that no typed text can
// end a tag, an attribute or a text area. The browser hands the same text
// back when the form is read.
std::string HtmlWert(std::string_view text);

// Every backslash turned into a slash, or the other way round.
std::string SlashForm(std::string_view path);
std::string BackslashForm(std::string_view path);

}  // namespace browser
