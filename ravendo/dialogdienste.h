#pragma once
// The work behind ravendo's small dialogs, without the windows: the
// previous topics ("BisherDialog"), deleting bookmarks ("LesezDialog") and
// the note of the shown page ("AnmerkDialog"), kept in ravendo.ini.
#include <string>
#include <string_view>
#include <vector>

namespace ravendo {

// The titles of the previous topics, newest first.
std::vector<std::string> BisherTitel();
// Opens previous topic n (of BisherTitel) from the data folder.
void BisherOeffnen(size_t n);

// The bookmark titles; deleting one writes the list and rebuilds the menu.
std::vector<std::string> LesezeichenTitel();
void LesezeichenLoeschen(size_t n);

// The note of the shown page ("" when it has none).
std::string AnmerkungLesen();
// Stores the note: a text writes f<n> and t<n> for a new note and a<n>; an
// empty text frees the slot (f<n> and t<n> "#", a<n> empty). No date is
// kept. The page is shown again with or without its note marker.
void AnmerkungSpeichern(std::string_view text);

}  // namespace ravendo
