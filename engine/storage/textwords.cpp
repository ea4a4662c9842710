/*
 * Supplies the default settings of text indexing and cuts text into words by them. The two
 * character sets are built by testing each code, and the stop words fill a sorted list. The
 * splitter walks the text once, gathering a word until a space character or the end of the text
 * closes it.
 */
#include "engine/storage/textwords.h"

#include <string>

namespace korund {

TCharSet GetDefaultSpaceChars() {
    TCharSet set;
    // Code 0 joins neither default set, so a zero byte within the length is skipped and does not
    // end a word.
    for (int c = 1; c <= 32; ++c) set.Include(static_cast<unsigned char>(c));
    for (int c = 33; c <= 255; ++c)
        if (IsDelimiterChar(static_cast<unsigned char>(c))) set.Include(static_cast<unsigned char>(c));
    return set;
}

TCharSet GetDefaultIncludeChars() {
    TCharSet set;
    for (int c = 33; c <= 255; ++c)
        if (IsIdentChar(static_cast<unsigned char>(c))) set.Include(static_cast<unsigned char>(c));
    return set;
}

void GetDefaultStopWords(TLanguageStringList& list) {
    static const char* const words[] = {"A",  "AN",   "AND",  "BE",   "FOR",  "HOW",   "IN",  "IS",
                                        "IT", "OF",   "ON",   "OR",   "THAT", "THE",   "THIS", "TO",
                                        "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
    list.Clear();
    // Order and duplicate handling are set before the first Add, so each word is placed as it
    // arrives.
    list.SetDuplicates(platform::rtl::TDuplicates::dupIgnore);
    list.SetSorted(true);
    for (const char* w : words) list.Add(w);
}

void GetDefaultTextIndexParams(TTextIndexParams& params, uint16_t languageId, uint16_t sortId) {
    // The locale goes in before the list is filled, since the words are sorted as they are added.
    params.StopWords.LanguageId = languageId;
    params.StopWords.SortId = sortId;
    GetDefaultStopWords(params.StopWords);
    params.SpaceChars = GetDefaultSpaceChars();
    params.IncludeChars = GetDefaultIncludeChars();
}

void ExtractWords(const char* text, size_t length, platform::rtl::TStringList& words, bool wildcards,
                  bool counting, const TCharSet& include, const TCharSet& space) {
    words.Clear();
    std::string word;
    size_t wordStart = 0;
    auto finish = [&] {
        // Adjacent separators find no word here and add nothing.
        if (word.empty()) return;
        if (counting) {
            int index = -1;
            bool found = words.Sorted() ? words.Find(word, index) : (index = words.IndexOf(word)) >= 0;
            if (found) {
                intptr_t count = words.IntObject(index);
                if (count < MaxTextWordCount) words.SetIntObject(index, count + 1);
            } else {
                words.AddObject(word, reinterpret_cast<void*>(intptr_t{1}));
            }
        } else {
            words.AddObject(word, reinterpret_cast<void*>(static_cast<intptr_t>(wordStart)));
        }
        word.clear();
    };
    for (size_t i = 0; i < length && text; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool wild = wildcards && c == '*';
        // Tested before the include set, so a character in both sets ends the word.
        if (space.Contains(c) && !wild) {
            finish();
        } else if (include.Contains(c) || wild) {
            if (word.empty()) wordStart = i;
            // A run of 70 include characters yields one word of its first 61.
            if (word.size() < MaxTextWordLength) word += static_cast<char>(c);
        }
    }
    finish();
}

}  // namespace korund
