#pragma once
// What the shared browser core's search and contents units call outside
// themselves, in ravendo: message boxes owned by the main window, and the
// hits of the search opened through ravendo's dispatcher with the hit
// display (page mode 4). The core's own page pipeline, views and dialogs
// are not ravendo's: those calls do nothing here.
#include <string>

namespace ravendo {

// Sets the core's host and the opener of search hits (once per run).
void KernEinrichten();

// Opens a hit's link: the data folder becomes current and the dispatcher
// shows the page with the hits marked, scrolled to the first one.
void TrefferOeffnen(const std::string& link);

// The target of a contents entry: cut at its first line feed and its first
// carriage return, handed to the dispatcher from the data folder.
void InhaltZielOeffnen(const std::string& target);

}  // namespace ravendo
