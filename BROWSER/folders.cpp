/*
 * Keeps the viewer's folders in one shared record and resolves file names against them before
 * opening. SetCurrentDir changes only CurrentDir in that record, not the directory of the process,
 * so relative content paths have to be joined with it here. The openers return an empty File when
 * nothing is found.
 */
#include "BROWSER/folders.h"

#include "BROWSER/text.h"
#include "platform/os/paths.h"
#include "platform/os/sysinfo.h"

namespace browser {

namespace os = platform::os;

TFolders& Folders() {
    static TFolders folders;
    return folders;
}

void ResetFoldersForTest() { Folders() = TFolders{}; }

namespace {

std::string Joined(std::string_view folder, std::string_view name) {
    std::string s(folder);
    if (!s.empty() && s.back() != '\\' && s.back() != '/') s += '\\';
    s += name;
    return s;
}

platform::os::File OpenNative(const os::NativePath& native) {
    if (native.Empty()) return {};
    return os::File::Open(native, os::Access::Read, os::Share::Shared);
}

std::string RelativeToCurrent(std::string_view path) {
    if (!path.empty() && os::IsPathDelimiter(path[0])) return std::string(path);
    return Joined(Folders().CurrentDir, path);
}

}  // namespace

// An empty base is refused, so an unset folder finds no file instead of leaving the path without a
// base.
os::NativePath ReadableInside(std::string_view path, std::string_view base) {
    if (base.empty() || path.empty()) return {};
    auto native = os::ResolvePath(path, base);
    if (!native || !os::DiskFileExists(*native)) return {};
    return std::move(*native);
}

std::string CanonicalFolder(const os::NativePath& path) {
    if (path.Empty()) return {};
    return CanonicalFolder(os::SystemPath(path));
}

// Does not check that the folder exists; SetCurrentDir does that.
std::string CanonicalFolder(std::string_view path) {
    if (path.empty() || path.size() > kMaxFolderPath) return {};
    auto native = os::ResolvePath(RelativeToCurrent(path));
    if (!native) return {};
    std::string s = BackslashForm(os::SystemPath(*native));
    // The closing backslash makes the prefix test in LiesIn stop at a folder boundary: without it
    // \data would also match \database\.
    if (s.empty() || s.back() != '\\') s += '\\';
    return s;
}

bool SetCurrentDir(std::string_view path) {
    const std::string folder = CanonicalFolder(path);
    // Failure leaves CurrentDir unchanged, so callers can try one folder after another.
    if (folder.empty() || !os::DirectoryExists(folder)) return false;
    Folders().CurrentDir = folder;
    return true;
}

void DataFolderCurrent() {
    SetCurrentDir(Folders().DataFolder);
    Folders().ContentFolder.clear();
}

bool LiesIn(std::string_view path, std::string_view folder) {
    // An empty folder would be a prefix of every path, so an unset update folder has to be
    // excluded first.
    return !folder.empty() && IStartsWith(path, folder);
}

platform::os::File mfopen(std::string_view name) {
    return OpenNative(ReadableInside(name, Folders().ProgramFolder));
}

platform::os::File cd_fopen(std::string_view name) {
    os::NativePath native = ReadableInside(name, Folders().DataFolder);
    // The update folder is only asked for files the data folder does not have.
    if (native.Empty()) native = ReadableInside(name, Folders().UpdateFolder);
    return OpenNative(native);
}

os::NativePath ContentFilePath(std::string_view path) {
    // The name is taken relative to the current directory first, then looked up under the data
    // folder and after that the update folder.
    const std::string full = RelativeToCurrent(path);
    os::NativePath native = ReadableInside(full, Folders().DataFolder);
    if (native.Empty()) native = ReadableInside(full, Folders().UpdateFolder);
    return native;
}

platform::os::File OpenContentFile(std::string_view path) { return OpenNative(ContentFilePath(path)); }

}  // namespace browser
