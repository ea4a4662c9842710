#pragma once
// Pages generated from sources and patterns: ".ga" pages, whose records of
// tagged values come from the form sources ("formulare1.txt" or a file of
// their own below "formulare\"), merged into a pattern with "&&(tag)"
// placeholders and repeated blocks; and pages beginning "<!--@g=", which
// name their pattern and carry their values as name=value in their HTML.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

// Generated pages never pass the page buffer.
inline constexpr size_t kMaxGaSeite = 500000;
inline constexpr size_t kMaxMusterSeite = 128000;

// The lines of a source text, each with whether a line end closed it.
struct TQuellZeile {
    std::string_view Text;
    bool Closed;
};
std::vector<TQuellZeile> QuellZeilen(std::string_view source);

using TFormMeldung = std::function<void(std::string_view text, std::string_view caption)>;

// The source of a page (program folder) and its pattern file name: 0, 5 the
// page is not listed, 6 no "Typ=" line, -1 the source file is missing (after
// its message).
int FormularQuelle(std::string_view name, std::string& source, std::string& pattern, const TFormMeldung& meldung,
                   std::string_view caption = "Fehler");

// Reads a value behind a tag: a text in square brackets, one character and a
// target becomes a link (<a href="target">text</a>; the target ends at a
// blank, ")", ",", "<", or a "." that a blank or the end follows). False for
// a "[" without its "]".
bool LinksEinsetzen(std::string_view value, std::string& out);

// `LeseFormulare`: 0 on success, 1 tag not closed, 3 value without line end,
// 4 bad link, 5 page not listed, 6 no "Typ=" line, other values for a
// missing file or memory (each after its message). The page is written to
// out (at most kMaxGaSeite bytes).
int LeseFormulare(std::string_view name, std::string& out, const TFormMeldung& meldung);

// The merging of a source text with a pattern text (the step after the
// files were found): the same results as LeseFormulare.
int FormularMischen(std::string_view source, std::string_view pattern, std::string& out, const TFormMeldung& meldung);

// `MusterSeite`: the "<!--@g=" page in page replaced by its merged text;
// the pattern is read by lese (name, text). 1 when done, 0 after a message.
int MusterSeite(std::string& page, const std::function<bool(std::string_view, std::string&)>& lese,
                const TFormMeldung& meldung);

}  // namespace browser
