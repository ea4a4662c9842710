#pragma once
// Marks the hits of the last search in a page opened from the result list:
// every word that contains a searched term becomes bold ("<b id=s>" ...
// "</b>") and the anchor "_hit1" is placed before the tag in front of the
// first mark, so that the link's "#_hit1" scrolls to it. The terms are
// matched on a normalised work copy of the page (the folds of the search
// index), kept aligned with the page by equal insertions.
//
// Threads: the user-interface thread only.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

inline constexpr size_t kMaxMarkierteWorte = 101;
inline constexpr size_t kMaxMarkierSeite = 450000;   // characters of the page matched
inline constexpr size_t kMaxWortSchritte = 49;

// `umlaut2`: the DOS umlaut codes turned into the Windows ones, in place.
void umlaut2(std::string& text);

// How the hits are marked: the bold marks and the anchor of the viewer by
// default; a program whose page window draws hits itself passes its own
// tags, no anchor and its size of the work copy.
struct TMarkierForm {
    std::string_view Auf = "<b id=s>";
    std::string_view Zu = "</b>";
    bool Anker = true;
    size_t Kopie = kMaxMarkierSeite;
};

// `suchbegriffe_hervorheben` with the terms and the whole-words setting
// given; returns the number of marked words.
size_t suchbegriffe_hervorheben(std::string& page, const std::vector<std::string>& terms, bool wholeWords,
                                const TMarkierForm& form = {});
// The same with the terms and setting of the last search.
size_t suchbegriffe_hervorheben(std::string& page);

}  // namespace browser
