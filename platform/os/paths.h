#pragma once
// Resolution of the system's Windows-form paths against the disk.
//
// Paths are CP1252 texts with '\' or '/' as delimiters. Each component is
// matched against the directory on disk without regard to case (CP1252 case
// table), through a cached directory listing; a component with a trailing dot
// ("inhalt.") names the file without an extension (trailing dots and blanks
// are dropped, as on Windows). Components that do not
// exist are kept as given (so that files can be created). On-disk names are
// UTF-8; the result is the native path.
#include <optional>
#include <string>
#include <string_view>

namespace platform::os {

// The native path for a system path. A relative path is taken relative to
// the base folder when one is given, else to the virtual current folder
// (GetCurrentDirectoryName, sysinfo.h). With a base folder the result must
// stay inside it: a path that leaves it (by "..", by an absolute path outside
// it, or by a symbolic link pointing outside) gives nothing, with
// ERROR_ACCESS_DENIED as the last error. An empty path gives nothing with
// ERROR_PATH_NOT_FOUND.
std::optional<std::string> ResolvePath(std::string_view path, std::string_view base = {});
// ResolvePath without a base; the path unchanged (delimiters made '/') when
// resolution fails, so callers can pass the result on and fail there.
std::string NativePath(std::string_view path);
// The native path back in the system's form: CP1252 (characters outside the
// code page become '?'), delimiters kept as '/'.
std::string SystemPath(std::string_view nativePath);

// Drops the cached listing of one directory (native path), or all of them.
void InvalidateDirectoryCache(std::string_view nativeDirectory = {});

// The delimiters of the system's texts: "\", "/", ":" and ".".
inline constexpr char PathDelimiter = '\\';
inline constexpr char AltPathDelimiter = '/';
inline constexpr char DriveDelimiter = ':';
inline constexpr char ExtDelimiter = '.';
constexpr bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

}  // namespace platform::os
