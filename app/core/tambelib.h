#pragma once
// Path macros and system queries of the data pool program.
//
// Path macros stand for well-known folders in stored paths, so that the
// paths do not depend on the installation; each stands for a folder without
// a trailing delimiter:
//   "%APPL%"      folder of the running program file
//   "%WINSYS%"    the system folder (platform/os/shellfolders.h)
//   "%WIN%"       the Windows folder (platform/os/shellfolders.h)
//   "%TEMP%"      the user's private temporary folder
//   "%LOCALSET%"  the user's local settings folder: $XDG_CONFIG_HOME
//                 (default ~/.config); the temporary folder when there is none
//   "%LOCALAPP%"  the user's local application data: $XDG_DATA_HOME
//                 (default ~/.local/share)
// "%APPLINI%" as a file name is the program file's name with ".INI".
//
// Folders are the system's paths (CP1252, the disk's '/' delimiters); the
// system's own texts add '\' where they join names.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gfx/canvas.h"

namespace app {

// The folders the macros stand for. Tests set them; unset ones come from the
// system as above.
struct TSystemFolders {
    std::string programFile;  // full path of the running program file
    std::string appl, winsys, win, temp, localset, localapp;
    std::string commonDesktop;
};
// Replaces the folders (empty fields: taken from the system); returns the
// ones before.
TSystemFolders SetSystemFolders(const TSystemFolders& folders);
const TSystemFolders& SystemFolders();

// Macro names in the order CompressPath tries them and in the order
// ExpandPath tests them.
inline constexpr std::string_view CompressOrder[] = {"%WIN%",  "%WINSYS%",   "%APPL%",
                                                      "%TEMP%", "%LOCALSET%", "%LOCALAPP%"};
inline constexpr std::string_view ExpandOrder[] = {"%APPL%", "%WINSYS%",   "%WIN%",
                                                    "%TEMP%", "%LOCALSET%", "%LOCALAPP%"};

// The first macro of the test order that the path contains is replaced
// everywhere (without regard to case) by its folder; a non-empty result gets
// a trailing '\' when it has no delimiter at its end; then the name part of
// the file name is appended ("%APPLINI%" standing for the program's INI name).
std::string ExpandPath(std::string_view path, std::string_view fileName);
// The path with the first folder of the table order that it contains
// replaced by its macro; unchanged when it contains none.
std::string CompressPath(std::string_view path);

// The computer name: the host name up to its first dot, upper case, at most
// 15 characters.
std::string GetComputerNameStr();
// True for an absolute path to a folder that can be listed, with a root that
// can be listed. A path with no drive part (not absolute) is not usable.
bool DirUsable(std::string_view path);
// From the program's version data: 0 major, 1 minor, 2 release, 3 build,
// 4 debug flag, 5 special-build flag, 6 private-build flag, 7 pre-release
// flag (0 or 1); -1 for any other selector.
int GetVersionInfoValue(int selector);
// The number of distinct colours of a 24-bit picture; 0 for other depths.
int CountBitmapColors(const platform::gfx::DibView& bitmap);
// The desktop folder ($XDG_DESKTOP_DIR, else ~/Desktop); when that does not
// exist the temporary folder; empty when that does not exist either. A
// non-empty result ends with '\'.
std::string GetCommonDesktopDir();
// "%LOCALSET%" expanded, the program's name and '\', created with its
// parents when missing; when that folder is not usable, the temporary folder
// itself; empty when neither is usable.
std::string GetLocalSetDir();

}  // namespace app
