#pragma once
// ravendo as a Qt program: the frame with the menu bar around the main
// window, the settings files in the user's configuration folder, the
// dialogs, and the message loop with its 20 ms engine tick.
#include <string>

#include "platform/os/paths.h"

namespace ravendo {

// The configuration folder: $RAVENDO_CONFIG_DIR, else
// $XDG_CONFIG_HOME/ravendo, else ~/.config/ravendo.
platform::os::NativePath KonfigOrdner();

// Starts ravendo from its program folder with the command line's argument
// (the main window shown, the start document open, the engine ticking);
// false when it ended at once (no data folder). Needs a QApplication.
bool ProgrammStarten(const platform::os::NativePath& programFolder, const std::string& argument);
// Closes the main window and forgets the frame.
void ProgrammBeenden();

int RunRavendo(int argc, char** argv);

}  // namespace ravendo
