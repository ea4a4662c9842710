#pragma once
// Text-index parameters (stop words, word separators, word characters) and
// the word splitter of the text index and text search.
#include <cstddef>
#include <cstdint>

#include "engine/storage/baseroutines.h"
#include "engine/storage/locales.h"

namespace korund {

// Longest word kept; further characters are dropped.
inline constexpr size_t MaxTextWordLength = 61;
// Highest count kept per word in counting mode.
inline constexpr intptr_t MaxTextWordCount = 65535;

struct TTextIndexParams {
    TLanguageStringList StopWords;  // sorted, duplicates ignored
    TCharSet SpaceChars;
    TCharSet IncludeChars;
};

// The codes 1..32 and the delimiter characters.
TCharSet GetDefaultSpaceChars();
// The codes 33..255 that are name characters.
TCharSet GetDefaultIncludeChars();
// The 22 default stop words, "A" .. "WILL".
void GetDefaultStopWords(TLanguageStringList& list);
// Default stop words (in the given locale), space and include characters.
void GetDefaultTextIndexParams(TTextIndexParams& params, uint16_t languageId = 0, uint16_t sortId = 0);

// Clears the list, then splits the text: a space character (other than "*"
// with wildcards) ends the current word; an include character (or "*" with
// wildcards) is appended while the word has fewer than 61 characters; any
// other character is skipped without ending the word. In counting mode each
// word is looked up in the list (which should be sorted): found, its count
// (the item's integer object) goes up by one to at most 65,535; else it is
// added with count 1. Otherwise each word is added with the 0-based position
// of its first character in the text.
void ExtractWords(const char* text, size_t length, platform::rtl::TStringList& words, bool wildcards,
                  bool counting, const TCharSet& include, const TCharSet& space);

}  // namespace korund
