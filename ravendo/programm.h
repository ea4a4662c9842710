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

int RunRavendo(int argc, char** argv);

}  // namespace ravendo
