#pragma once
// A recording stand-in for the mask-script engine's window "vexo6win" (test
// peer): it records what it is sent (mask loads, stops, keys, sizes) and, at
// each engine step, hands the lines of the loaded mask that name a command
// ("HTML 0,0,640,480,inhalt.htm", "TITLE text") to the special-command
// handler, as the engine does for commands it does not know.
#include <string>
#include <vector>

#include "platform/win/window.h"

namespace viewer {

// Engine protocol codes (WM_USER with the code in wParam).
inline constexpr platform::win::WPARAM kEngineLoad = 106;
inline constexpr platform::win::WPARAM kEngineStop = 107;
inline constexpr platform::win::WPARAM kEngineLink = 888;

// The record of code 106.
struct s_load {
    const char* mask_buff = nullptr;   // zero-terminated script text
    int fClearScreen = 0;
};

struct TEngineRecord {
    std::vector<std::string> Messages;   // "load", "stop", "key <vk>", "size <w>x<h>"
    std::string Mask;                    // text of the last mask loaded
    std::vector<std::string> Pending;    // mask lines not yet run
    int Steps = 0;
};
TEngineRecord& EngineRecord();

// Registers the class "vexo6win" (unless the engine registered it).
void RegisterEngineWindow(platform::win::HINSTANCE module);
// One engine step (`Vexo6_Update`).
void Vexo6_Update();

}  // namespace viewer
