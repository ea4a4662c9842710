#pragma once
// Host and process facts, and the programs' virtual current folder.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::os {

// The computer name as the system shows it: the host name up to its first
// dot, in upper case (CP1252), cut to 15 characters.
std::string GetLocalComputerName();
uint32_t GetCurrentProcessId();
uint32_t GetCurrentThreadId();
// The name of the user running the program (CP1252), empty when unknown.
std::string GetUserName();

// The virtual current folder (native path, with a trailing '/'): starts as
// the process's working folder; programs change it in place of chdir.
std::string GetCurrentDirectoryName();
bool SetCurrentDirectoryName(std::string_view path);

// Kernel version as major and minor number, and the platform id the engine
// reports (2, the NT family).
struct OSVersion {
    int major = 0;
    int minor = 0;
};
OSVersion GetOSVersion();
inline constexpr uint32_t GetOSPlatformId() { return 2; }

}  // namespace platform::os
