#pragma once
// The engine's view of the operating system: the calls the engine makes on
// files and the host, with errors as engine codes. Thin wrappers over
// platform/os; names as the engine uses them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"
#include "platform/os/sysinfo.h"
#include "platform/os/tempdir.h"

namespace korund {

// The engine code for a Windows error number (platform::os mapping).
inline uint16_t OSErrorToEngineError(uint32_t windowsError) {
    return platform::os::OSErrorToEngineError(windowsError);
}
// The engine code for the calling thread's last operating-system error.
inline uint16_t LastOSEngineError() { return OSErrorToEngineError(platform::os::GetLastError()); }
inline uint32_t GetLastOSError() { return platform::os::GetLastError(); }
inline uint32_t GetLastSocketError() { return platform::os::GetLastSocketError(); }

// True for an existing disk file (directories do not count).
inline bool DiskFileExists(std::string_view name) { return platform::os::DiskFileExists(name); }
// DOS date and time of the last write, -1 when missing or a directory.
inline int32_t GetFileAge(std::string_view name) { return platform::os::GetFileAge(name); }
inline bool DeleteDiskFile(std::string_view name) { return platform::os::DeleteDiskFile(name); }
inline bool RenameDiskFile(std::string_view oldName, std::string_view newName) {
    return platform::os::RenameDiskFile(oldName, newName);
}
// FileList.FileExists for the kind.
bool EngineFileExists(std::string_view name, bool inMemory);

// The virtual current folder and the private temporary folder, each with a
// trailing delimiter; the computer name (up to 15 characters).
std::string GetCurrentDirectoryName();
std::string GetTempDirectoryName();
std::string GetLocalComputerName();

inline std::string GetPathDelimiter() { return "\\"; }
inline std::string GetAltPathDelimiter() { return "/"; }
inline std::string GetDriveDelimiter() { return ":"; }
inline std::string GetExtDelimiter() { return "."; }

}  // namespace korund
