#pragma once
// The order in which the controls sort texts: the order of the German
// alphabet without regard to case or accents (Ä with A, ß as SS), ties
// broken by the texts' bytes so that the order is total. Texts are CP1252.
#include <string>
#include <string_view>

namespace platform::widgets {

// A key whose byte order is that order.
std::string TextSortKey(std::string_view text);
// <0, 0, >0.
int CompareTextOrder(std::string_view a, std::string_view b);

}  // namespace platform::widgets
