#pragma once
// The folders the programs know as the Windows folder and the system folder.
// Here they are folders of our own installation, per user and writable (the
// viewers keep settings files there), never "/" or "/usr":
//   Windows folder: $VENDARO_WINDIR, else $XDG_DATA_HOME/vendaro/windows
//                   ($XDG_DATA_HOME defaulting to ~/.local/share)
//   system folder:  "system32" below the Windows folder
// Both are native paths without a trailing delimiter, created on first use.
#include <string>
#include <string_view>

namespace platform::os {

std::string GetWindowsDirectoryName();
std::string GetSystemDirectoryName();
// Uses another Windows folder (tests); empty goes back to the rule above.
void SetWindowsDirectoryName(std::string_view folder);

}  // namespace platform::os
