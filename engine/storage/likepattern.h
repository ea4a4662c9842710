#pragma once
// The LIKE predicate: "%" matches any run of characters (also none), "_" any
// one character; there is no escape character. Characters are compared in the
// given locale (language id 0: byte equality). Case-insensitive LIKE is made by
// the caller upper-casing both sides.
#include <cstdint>
#include <string_view>

namespace korund {

bool MatchLikePattern(uint16_t languageId, uint16_t sortId, std::string_view value, std::string_view pattern);

}  // namespace korund
