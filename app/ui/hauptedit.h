#pragma once
// The main window's side of editing the user's own entries (hauptedit.cpp):
// which entry a command refers to, the checks before an edit dialog opens,
// copy, paste and the delete of a branch. The order-number checks are here.
#include <functional>
#include <string_view>

#include "platform/widgets/dbtreelist.h"

namespace app {

// The level codes of the catalogue by level number (the tree depth).
inline constexpr std::string_view CatalogueLevels = "DGTEL";

inline constexpr const char* LevelFullText =
    "Die h\xF6""chste Ordnungsziffer f\xFCr diese Ebene ist\r\nerreicht! Sie k\xF6nnen keine weiteren Datens\xE4tze "
    "an\r\ndieser Stelle speichern. Bitte \xE4ndern Sie bestehende\r\nOrdnungsziffern entsprechend ab, da\xDF die "
    "oberen\r\nZiffern wieder frei werden.";

// The start of the message for a copied entry pasted on the wrong level.
inline constexpr const char* WrongLevelText =
    "Der einzuf\xFCgende Datensatz kann nur in der selben oder\r\ndar\xFC""berliegenden Ebene eingef\xFCgt werden, aus "
    "der er kopiert wurde.\r\nKopierter Datensatz:\r\n\r\n";

// A tree's node moved up to its ancestor of a level, or down through first
// children until it reaches that level or has no child.
platform::widgets::TTreeListNode* MoveToLevel(platform::widgets::TTreeListNode* node, int level);

// The painting of a tree suspended for a scope; at its end the tree is
// sorted again and painted, and the cursor is normal.
class TTreeUpdate {
public:
    TTreeUpdate(platform::widgets::TDBTreeList& tree, std::function<void()> sort);
    ~TTreeUpdate();
    TTreeUpdate(const TTreeUpdate&) = delete;
    TTreeUpdate& operator=(const TTreeUpdate&) = delete;

private:
    platform::widgets::TDBTreeList& tree_;
    std::function<void()> sort_;
};

// Whether no further entry fits beside the entry of that order number: the
// catalogue's group of its level at 999 (group 1 at 99), a letter "Z"; the
// documents' group of its level at 99, a letter "Z".
bool GKLevelFull(std::string_view oz);
bool UNLevelFull(std::string_view oz);

}  // namespace app
