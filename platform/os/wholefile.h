#pragma once
// Whole-file reads and atomic replacement of small files (settings, profile
// and registry files).
//
// Paths are the system's texts (CP1252, '\' or '/'), resolved with
// ResolvePath, or the kernel's own bytes as a NativePath. Failures return
// nothing / false and leave the Windows error number as the thread's last
// error.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/paths.h"

namespace platform::os {

// The content of a file; nothing when it is missing, a directory, unreadable
// or longer than the limit (ERROR_NOT_ENOUGH_MEMORY then).
std::optional<std::string> ReadWholeFile(std::string_view path, size_t limit = 64u << 20);
std::optional<std::string> ReadWholeFile(const NativePath& path, size_t limit = 64u << 20);

// For read-change-write callers: true with the content when the file was
// read, true with an empty content when it does not exist, false when it
// exists but cannot be read (so that a rewrite cannot lose it).
bool ReadWholeFileIfPresent(std::string_view path, std::string& content, size_t limit = 64u << 20);
bool ReadWholeFileIfPresent(const NativePath& path, std::string& content, size_t limit = 64u << 20);

// Creates or replaces a file with the content so that readers see either the
// old or the new file, never a part: the content goes to a new file beside
// it (O_EXCL), is written through to the disk and renamed over the old one.
// A file without write permission (also one without any write bit, the
// read-only attribute) is refused with ERROR_ACCESS_DENIED, as is
// a folder where no new file can be made. A replaced file keeps its
// permission bits; a new one gets 0666 & umask, or 0600 with private_.
bool WriteFileAtomically(std::string_view path, std::string_view content, bool private_ = false);
bool WriteFileAtomically(const NativePath& path, std::string_view content, bool private_ = false);

}  // namespace platform::os
