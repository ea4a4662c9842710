#pragma once
// The link and command dispatcher: every navigation of the viewer is a link
// text handed to Cmd_Hyperlink. It is an outside target (mail, internet,
// office and media files, programs), a pseudo-link beginning with "$" or "!"
// that calls a viewer function, or a content target: an HTML document shown
// inside the mask the HTML map chooses for it, or a mask script alone. It
// keeps the history of 40 places that "goback" walks back through.
//
// Outside programs run only with argument lists: a program a link names
// must lie in the CD's data folder or the program's folder.
//
// Threads: the user-interface thread only.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/paths.h"

namespace browser {

inline constexpr size_t kHistorySize = 40;
inline constexpr size_t kMaxHistoryName = 239;
inline constexpr size_t kMaxHtmlMap = 300;
// Bounds of the numbers that links carry into the workflow tables.
inline constexpr int kMaxNotizEntries = 800;
inline constexpr int kMaxDataTables = 40;

struct THistoryEntry {
    std::string Name;
    int Scroll = 0;
};

struct THtmlMapEntry {
    std::string Prefix;   // folder prefix (may be empty = every page)
    std::string Mask;     // mask name, optionally ";" and the mask position
};

struct TDispatchState {
    std::array<THistoryEntry, kHistorySize> History{};
    int Index = 0;
    int Count = 0;
    bool BackPossible = false;
    int TargetScroll = 0;
    int MaskPosition = 0;
    int ShownMaskPosition = 0;
    std::string CurrentMask;
    std::string CurrentDocument;   // the page pipeline sets the shown page's name
    // The view is made hidden, so the stage counts as a mask's until the
    // first page is shown.
    bool MaskShown = true;
    bool FromSearch = false;
    bool FromHtmlCommand = false;
    bool RecordPage = true;
    std::string LastFileName;
    bool DaFlag = false;
    std::string ReturnMask = "m1.qd6";   // the workflow's return mask
    std::vector<THtmlMapEntry> HtmlMap;
};

TDispatchState& Dispatch();
void ResetDispatchForTest();

// Runs a link. The link text is not changed. Returns 0, or -1 when the
// link was refused or its target failed (no caller relies on it).
int Cmd_Hyperlink(std::string_view link);

// `LadeMaske`: remembers the name as the current mask and loads it.
void LadeMaske(std::string_view name, int clearScreen);

// The HTML map entry of [HTM_Vexo6_Map] key n ("prefix;mask[;pos]"); false
// for a value without ";".
bool ParseHtmlMapValue(std::string_view value, THtmlMapEntry& entry);
// The mask of the first entry whose prefix is empty or begins the path
// (without regard to case), with its position (-1 when it carries none);
// false when none matches.
bool MapMask(std::string_view relativePath, std::string& mask, int& position);

// The page's path relative to the data folder for the choice of its mask
// (the current directory behind the data or update folder, with the link's
// leading ".." steps applied).
std::string MapPath(std::string_view currentDir, std::string_view link);

// Whether a program path (relative to the current directory, or absolute)
// lies in the data folder or the program folder; its native path when so.
platform::os::NativePath ErlaubtesProgramm(std::string_view path);

}  // namespace browser
