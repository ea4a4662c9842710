#pragma once
// Unique names of work files (sort runs, temporary indexes).
#include <string>
#include <string_view>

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
std::string GetUniqueFileName(std::string_view directory, std::string_view extension, bool inMemory);

}  // namespace korund
