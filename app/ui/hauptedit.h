#pragma once
// The main window's side of editing the user's own entries (hauptedit.cpp):
// which entry a command refers to, the checks before an edit dialog opens,
// copy, paste and the delete of a branch. The order-number checks are here.
#include <string_view>

namespace app {

// Whether no further entry fits beside the entry of that order number: the
// catalogue's group of its level at 999 (group 1 at 99), a letter "Z"; the
// documents' group of its level at 99, a letter "Z".
bool GKLevelFull(std::string_view oz);
bool UNLevelFull(std::string_view oz);

}  // namespace app
