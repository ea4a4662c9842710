#pragma once
// What the frame's commands for the shown page do without a window: saving
// the page as plain text and the link an opened file becomes.
#include <string>
#include <string_view>

namespace viewer {

// `datei_speichern` after its dialog: the page text without its tags,
// written as it is (no other conversion). 0, or -1 ("Fehler beim Erstellen
// der Datei") when the file cannot be created or written.
int TextSpeichern(const std::string& path, std::string_view page);

// The link of a file chosen in the open dialog (`datei_laden` mode 0): a
// name without a dot gets ".qd6"; a mask script goes as a backslash and its
// bare file name, anything else with its full path.
std::string OeffnenLink(std::string_view chosen);

}  // namespace viewer
