#pragma once
// Unique names of work files (sort runs, temporary indexes).
#include <string>
#include <string_view>

#include "platform/os/paths.h"

namespace korund {

// Highest counter tried for one prefix.
inline constexpr unsigned MaxUniqueFileCounter = 65535;

// Reserves and returns a new file name AddTrailingDelimiter(directory) +
// prefix + counter + extension, where the prefix is the first five digits of
// the calling thread's id and the counter runs 0, 1, 2, ... The name is
// reserved by creating the file at once, so that no other thread or process
// can take it: a disk file is created exclusively (O_EXCL) and left empty and
// closed; an in-memory file is created in the file list and closed, inside the
// list's section. The caller then creates or opens the file by that name.
// Fails with engine error 13060 once all counters are taken, and with the
// operating system's engine code when a disk file cannot be created.
//
// With a hint the counter starts there and the hint moves past the name
// taken, so that a caller making many names (the runs of one sort) tries
// each counter once. Each try is a single exclusive create in the resolved
// directory.
std::string GetUniqueFileName(std::string_view directory, std::string_view extension, bool inMemory,
                              unsigned* hint = nullptr);

// Reserves the name by creating the file exclusively (left empty and
// closed): true when it was free and is now taken, false when it exists.
// Raises the operating system's engine code when a disk file cannot be
// created.
bool ReserveFileName(const std::string& name, bool inMemory);
// The same for a disk file; its native path goes to nativePath.
bool ReserveDiskFileName(const std::string& name, std::string& nativePath);

// The native path of a work folder (the current folder for an empty text);
// raises the operating system's engine code when it cannot be resolved.
platform::os::NativePath ResolveWorkFolder(std::string_view directory);
// The same, resolved once per text in this process: the private folder
// below which the names of results held in memory are formed (no file is
// made there for them) without a look at the disk per statement.
platform::os::NativePath ResolveResultFolder(std::string_view directory);

}  // namespace korund
