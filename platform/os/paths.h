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
//
// Two kinds of path, kept apart by type: a system path (the system's CP1252
// text with '\' or '/') is a std::string or std::string_view; a native path
// (the bytes the kernel wants, UTF-8 with '/') is a NativePath. Only this
// layer turns one into the other (ResolvePath, NativePathOf, SystemPath), so
// a native path cannot be handed to a function that takes a system path and
// converted a second time.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::os {

class NativePath;
// A path that the system gave in native form: the command line, the
// program's own folder, a path of std::filesystem or of a Qt dialog. Never
// for the system's own (CP1252) texts: those go through ResolvePath.
NativePath AsNativePath(std::string bytes);

class NativePath {
public:
    NativePath() = default;
    const std::string& Bytes() const { return bytes_; }
    const char* CStr() const { return bytes_.c_str(); }
    bool Empty() const { return bytes_.empty(); }
    // A name below this folder, given as the system's text: its CP1252
    // converted, delimiters made '/', nothing looked up.
    NativePath Child(std::string_view systemName) const;
    // The folder holding this path ("/" for a top-level name).
    NativePath Parent() const;
    friend bool operator==(const NativePath&, const NativePath&) = default;

private:
    explicit NativePath(std::string bytes) : bytes_(std::move(bytes)) {}
    friend NativePath AsNativePath(std::string bytes);
    std::string bytes_;
};

// The native path for a system path. A relative path is taken relative to
// the base folder when one is given, else to the virtual current folder
// (GetCurrentDirectoryName, sysinfo.h). With a base folder the result must
// stay inside it: a path that leaves it (by "..", by an absolute path outside
// it, or by a symbolic link pointing outside) gives nothing, with
// ERROR_ACCESS_DENIED as the last error. An empty path gives nothing with
// ERROR_PATH_NOT_FOUND.
std::optional<NativePath> ResolvePath(std::string_view path, std::string_view base = {});
// ResolvePath that also gives the state of the named entry when the path is
// there as written and is no symbolic link (its lstat is then what a stat
// would tell); state stays empty otherwise. missing, when given, tells that
// the look found no entry of that name in its folder (a folder that is there).
std::optional<NativePath> ResolvePathWithState(std::string_view path, std::optional<struct stat>& state,
                                               bool* missing = nullptr);
// ResolvePath with a folder that is already native (not converted again).
std::optional<NativePath> ResolvePath(std::string_view path, const NativePath& base);
// ResolvePath without a base; the path converted as it stands (delimiters
// made '/') when resolution fails, so callers can pass the result on and
// fail there.
NativePath NativePathOf(std::string_view path);
// The native path back in the system's form: CP1252 (characters outside the
// code page become '?'), delimiters kept as '/'.
std::string SystemPath(const NativePath& nativePath);

// A file seldom there, as its folder's cached listing knows it: the folder
// (every part of it on disk as written) and the name's key in the listing.
struct ListedName {
    NativePath Folder;
    std::string Key;
    // The number of the last listing that showed the name missing (0: none):
    // a listing never changes once read, so the next look at the same one
    // need not search it again. Kept by ListedAsMissing for its caller's
    // thread, which owns the name.
    mutable uint64_t MissingIn = 0;
};
// The listed name of an absolute system path whose folder is there as
// written; none for a relative path or a folder found only without regard to
// case (such a path is resolved afresh at each look).
std::optional<ListedName> ListedNameOf(std::string_view path);
// Whether the name is surely missing, from one stat of its folder: the
// listing read when the folder had settled shows no entry of that name
// without regard to case, and the folder has not changed since. False when
// that cannot be told (the caller then looks by the path). With listing,
// the number of the settled listing the answer came from, while the folder
// has not changed since it was read (0 otherwise): the number stays the
// same exactly as long as no entry of the folder is made, renamed or
// deleted.
bool ListedAsMissing(const ListedName& name, uint64_t* listing = nullptr);
// While one lives on a thread, ListedAsMissing takes the state of a folder
// once: the looks at the tables of one folder that one statement opens one
// after the other share it, as if they had all been made at the first.
// Scopes nest; a look at another folder or a dropped listing takes the
// state afresh.
class FolderLookScope {
public:
    FolderLookScope();
    ~FolderLookScope();
    FolderLookScope(const FolderLookScope&) = delete;
    FolderLookScope& operator=(const FolderLookScope&) = delete;
};
// Drops the cached listing of one directory (native path), or all of them.
void InvalidateDirectoryCache(std::string_view nativeDirectory = {});

// The delimiters of the system's texts: "\", "/", ":" and ".".
inline constexpr char PathDelimiter = '\\';
inline constexpr char AltPathDelimiter = '/';
inline constexpr char DriveDelimiter = ':';
inline constexpr char ExtDelimiter = '.';
constexpr bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

}  // namespace platform::os
