/*
 * Turns stored path macros into folders and back, and answers questions about the system, the
 * program version and bitmaps. The system's folders are looked up once; SetSystemFolders lays its
 * own values over them under a mutex, and SystemFolders merges the two on each call. The path
 * functions take their folders from that merge, so a replaced folder takes effect at the next
 * call.
 */
#include "app/core/tambelib.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/shellfolders.h"
#include "platform/os/sysinfo.h"
#include "platform/os/tempdir.h"
#include "platform/rtl/cp1252.h"

#ifndef VENDARO2_VERSION_MAJOR
// Only the major number is tested, so a build that defines it has to define the other three as
// well.
#define VENDARO2_VERSION_MAJOR 2
#define VENDARO2_VERSION_MINOR 0
#define VENDARO2_VERSION_RELEASE 0
#define VENDARO2_VERSION_BUILD 0
#endif
#ifndef VENDARO2_PRERELEASE
#define VENDARO2_PRERELEASE 0
#endif

namespace app {

namespace {

using platform::rtl::UpperCaseCp1252;

// A static inside a function is built at its first use, so the mutex and the overrides also work
// when another file's static initialiser asks for a folder.
std::mutex& FoldersMutex() {
    static std::mutex m;
    return m;
}
TSystemFolders& Overrides() {
    static TSystemFolders f;
    return f;
}

// The last character is kept, so "/" stays the root and does not become empty, while "/opt/v//"
// gives "/opt/v".
std::string WithoutTrailingDelimiter(std::string s) {
    while (s.size() > 1 && platform::os::IsPathDelimiter(s.back())) s.pop_back();
    return s;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    // An unset or relative HOME gives the current folder, so that the folders built below it still
    // have a base.
    if (home.empty() || home[0] != '/') home = platform::os::GetCurrentDirectoryName();
    return WithoutTrailingDelimiter(home);
}

// An XDG folder variable (absolute paths only), else the default below home.
std::string XdgFolder(const char* name, const char* below) {
    std::string v = Env(name);
    if (v.empty() || v[0] != '/') v = HomeFolder() + below;
    return platform::os::SystemPath(platform::os::AsNativePath(WithoutTrailingDelimiter(v)));
}

std::string ProgramFileFromSystem() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink writes no closing zero; its return value is the only length of the name.
    if (n <= 0) return {};
    return platform::os::SystemPath(platform::os::AsNativePath(std::string(buffer.data(), static_cast<size_t>(n))));
}

std::string FolderOf(const std::string& file) {
    const auto at = file.find_last_of("\\/");
    // The cut includes the delimiter so that "/prog" gives "/" and not an empty text;
    // "/opt/v/prog" gives "/opt/v".
    return at == std::string::npos ? std::string() : WithoutTrailingDelimiter(file.substr(0, at + 1));
}

std::string NamePart(std::string_view file) {
    const auto at = file.find_last_of("\\/");
    return std::string(at == std::string::npos ? file : file.substr(at + 1));
}

// The folder a macro stands for (without trailing delimiter; empty when unknown).
std::string MacroFolder(std::string_view macro) {
    // The comparison is exact, so the macro has to come in the upper-case spelling of the order
    // tables, as ExpandPath passes it.
    const TSystemFolders& f = SystemFolders();
    if (macro == "%APPL%") return f.appl;
    if (macro == "%WINSYS%") return f.winsys;
    if (macro == "%WIN%") return f.win;
    if (macro == "%TEMP%") return f.temp;
    if (macro == "%LOCALSET%") return f.localset;
    if (macro == "%LOCALAPP%") return f.localapp;
    return {};
}

// Every occurrence of what (compared in upper case) replaced by with.
std::string ReplaceAllNoCase(std::string_view text, std::string_view what, std::string_view with) {
    if (what.empty()) return std::string(text);
    // Positions found in the upper-case copy cut the original text, so both must have the same
    // length. With "%appl%/x", "%APPL%" and "/opt/v" the match is at 0, the search goes on from 6
    // and the result is "/opt/v/x". Inserted text is not searched again.
    const std::string upperText = UpperCaseCp1252(text);
    const std::string upperWhat = UpperCaseCp1252(what);
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t at = upperText.find(upperWhat, from);
        if (at == std::string::npos) break;
        out.append(text.substr(from, at - from)).append(with);
        from = at + what.size();
    }
    out.append(text.substr(from));
    return out;
}

bool ContainsNoCase(std::string_view text, std::string_view what) {
    // An empty search text would be found at position 0 of any text, so it is excluded first.
    return !what.empty() && UpperCaseCp1252(text).find(UpperCaseCp1252(what)) != std::string::npos;
}

// Opening the folder also tests the right to read it, which a mere check for existence would not.
bool Listable(const std::string& native) {
    DIR* d = ::opendir(native.c_str());
    if (!d) return false;
    ::closedir(d);
    return true;
}

}  // namespace

TSystemFolders SetSystemFolders(const TSystemFolders& folders) {
    std::lock_guard<std::mutex> guard(FoldersMutex());
    TSystemFolders previous = Overrides();
    Overrides() = folders;
    return previous;
}

// The reference leads to an object of the calling thread that the thread's next call fills again.
// Copy a value that must outlast such a call; calls in other threads do not touch it.
const TSystemFolders& SystemFolders() {
    // What the system gives is looked up once; set folders replace parts of it.
    static const TSystemFolders fromSystem = [] {
        // Runs at the first call only, so environment variables changed later have no effect on
        // these values.
        TSystemFolders f;
        f.programFile = ProgramFileFromSystem();
        f.appl = FolderOf(f.programFile);
        f.win = platform::os::SystemPath(platform::os::AsNativePath(platform::os::GetWindowsDirectoryName()));
        f.winsys = platform::os::SystemPath(platform::os::AsNativePath(platform::os::GetSystemDirectoryName()));
        f.temp = WithoutTrailingDelimiter(platform::os::GetTempDirectoryName());
        f.localset = XdgFolder("XDG_CONFIG_HOME", "/.config");
        f.localapp = XdgFolder("XDG_DATA_HOME", "/.local/share");
        f.commonDesktop = XdgFolder("XDG_DESKTOP_DIR", "/Desktop");
        return f;
    }();
    std::lock_guard<std::mutex> guard(FoldersMutex());
    thread_local TSystemFolders resolved;
    const TSystemFolders& o = Overrides();
    const auto pick = [](const std::string& set, const std::string& system) {
        return WithoutTrailingDelimiter(set.empty() ? system : set);
    };
    resolved.programFile = o.programFile.empty() ? fromSystem.programFile : o.programFile;
    // A set folder goes first, then the folder of a set program file, then the system's. With only
    // programFile set to "/opt/v/prog", "%APPL%" stands for "/opt/v".
    resolved.appl = pick(o.appl, o.programFile.empty() ? fromSystem.appl : FolderOf(o.programFile));
    resolved.win = pick(o.win, fromSystem.win);
    resolved.winsys = pick(o.winsys, fromSystem.winsys);
    resolved.temp = pick(o.temp, fromSystem.temp);
    resolved.localset = pick(o.localset, fromSystem.localset);
    // Has to come after the temporary folder is resolved, because it copies that value.
    if (resolved.localset.empty()) resolved.localset = resolved.temp;
    resolved.localapp = pick(o.localapp, fromSystem.localapp);
    resolved.commonDesktop = pick(o.commonDesktop, fromSystem.commonDesktop);
    return resolved;
}

// With "/opt/v" as program folder, "%APPL%" and "sub/X.INI" give "/opt/v\X.INI": the folder part
// of the file name is dropped. The loop ends at the first macro found, so a second, different
// macro in the path stays as it is.
std::string ExpandPath(std::string_view path, std::string_view fileName) {
    std::string result(path);
    for (std::string_view macro : ExpandOrder) {
        if (ContainsNoCase(result, macro)) {
            result = ReplaceAllNoCase(result, macro, MacroFolder(macro));
            break;
        }
    }
    // An empty path gets no delimiter, so that a bare file name does not turn into one at the
    // root.
    if (!result.empty() && !platform::os::IsPathDelimiter(result.back())) result += '\\';
    std::string name(fileName);
    if (UpperCaseCp1252(name) == "%APPLINI%") {
        name = NamePart(SystemFolders().programFile);
        // "vendaro2.exe" becomes "vendaro2.INI"; a name without a dot just gets the ending.
        const auto dot = name.find_last_of('.');
        if (dot != std::string::npos) name.resize(dot);
        name += ".INI";
    }
    return result + NamePart(name);
}

std::string CompressPath(std::string_view path) {
    std::string result(path);
    for (std::string_view macro : CompressOrder) {
        std::string folder = ExpandPath(macro, "");
        // An unknown folder expands to an empty text, on which pop_back is not allowed.
        if (!folder.empty()) folder.pop_back();  // the delimiter ExpandPath added
        // A folder of one character ("/") would stand for every delimiter.
        if (folder.size() < 2 || !ContainsNoCase(path, folder)) continue;
        // Replaces in the original path, not in an earlier result, so at most one macro is put in.
        // With "/opt/v" as the first matching folder, "/opt/v/data" becomes "%APPL%/data".
        result = ReplaceAllNoCase(path, folder, macro);
        if (ContainsNoCase(result, macro)) break;
    }
    return result;
}

std::string GetComputerNameStr() { return platform::os::GetLocalComputerName(); }

bool DirUsable(std::string_view path) {
    // Only an absolute path names a drive; "/" is the root of every path.
    if (path.empty() || !platform::os::IsPathDelimiter(path.front())) return false;
    if (!Listable("/")) return false;
    const auto native = platform::os::ResolvePath(path);
    return native && Listable(native->Bytes());
}

int GetVersionInfoValue(int selector) {
    switch (selector) {
        case 0: return VENDARO2_VERSION_MAJOR;
        case 1: return VENDARO2_VERSION_MINOR;
        case 2: return VENDARO2_VERSION_RELEASE;
        case 3: return VENDARO2_VERSION_BUILD;
#ifdef NDEBUG
        case 4: return 0;
#else
        case 4: return 1;
#endif
        case 5: return 0;
        case 6: return 0;
        case 7: return VENDARO2_PRERELEASE ? 1 : 0;
        default: return -1;
    }
}

int CountBitmapColors(const platform::gfx::DibView& bitmap) {
    if (!bitmap.header || bitmap.header->biBitCount != 24 || !bitmap.Valid()) return 0;
    // One bit for each possible colour: 2^24 bits in 262144 words of 64, which is 2 MB whatever
    // the picture's size.
    std::vector<uint64_t> seen((1u << 24) / 64);
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    // Rows of a bitmap are padded to a multiple of 4 bytes: 3 pixels take 9 bytes but a stride of
    // 12.
    const int32_t stride = platform::gfx::DibStride(w, 24);
    int count = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.bits + static_cast<size_t>(y) * static_cast<size_t>(stride);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + 3 * x;  // blue, green, red
            const uint32_t c = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
            // The colour number picks the word and the bit: pure blue of 65 is number 65, so word
            // 1, bit 1. Only a bit that was still off raises the count.
            uint64_t& word = seen[c / 64];
            const uint64_t bit = uint64_t{1} << (c % 64);
            if (!(word & bit)) {
                word |= bit;
                ++count;
            }
        }
    }
    return count;
}

std::string GetCommonDesktopDir() {
    const TSystemFolders& f = SystemFolders();
    for (const std::string& folder : {f.commonDesktop, f.temp}) {
        if (!folder.empty() && platform::os::DirectoryExists(folder)) return folder + "\\";
    }
    return {};
}

std::string GetLocalSetDir() {
    std::string name = NamePart(SystemFolders().programFile);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    const std::string folder = ExpandPath("%LOCALSET%", "") + name + "\\";
    // The result is not looked at, because DirUsable decides afterwards; that also covers a folder
    // that exists but cannot be listed.
    platform::os::ForceDirectories(folder);
    if (DirUsable(folder)) return folder;
    const std::string temp = ExpandPath("%TEMP%", "");
    platform::os::ForceDirectories(temp);
    if (DirUsable(temp)) return temp;
    return {};
}

}  // namespace app
