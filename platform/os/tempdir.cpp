/*
 * Finds or makes one folder per user and creates randomly named files in it. The folder and the
 * root it was made for are shared state under one mutex; a call reuses them while the root is
 * unchanged and the folder still passes the ownership check. Changing the root drops the cached
 * folder, and the next request makes another. File creation takes that lock only through the
 * folder lookup, so it must not be called with it held.
 */
#include "platform/os/tempdir.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>

#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"

namespace platform::os {

namespace {

std::mutex& TempMutex() {
    static std::mutex m;
    return m;
}

std::string& RootOverride() {
    static std::string r;
    return r;
}

// The folder in use (native, no trailing '/') and the root it was made for.
std::string& CachedFolder() {
    static std::string f;
    return f;
}
std::string& CachedRoot() {
    static std::string r;
    return r;
}

// Call with TempMutex held. A relative TMPDIR is ignored, since its meaning would change with the
// working folder.
std::string CurrentRoot() {
    if (!RootOverride().empty()) return RootOverride();
    const char* env = std::getenv("TMPDIR");
    if (env && env[0] == '/') return env;
    return "/tmp";
}

// A folder is private when it is a real directory of ours that nobody else
// may enter; a directory of ours with wider rights is narrowed.
bool IsPrivateFolder(const std::string& native) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test
    // below.
    if (lstat(native.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 077) != 0 && chmod(native.c_str(), 0700) != 0) return false;
    return true;
}

std::string MakeFolder(const std::string& root) {
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string named = base + "/vendaro2-" + std::to_string(geteuid());
    // An existing folder passes the same check as a new one. If the check fails, control goes on
    // to the random name.
    if (mkdir(named.c_str(), 0700) == 0 || errno == EEXIST) {
        if (IsPrivateFolder(named)) return named;
    }
    // The usual name is taken by someone else: a fresh random folder.
    std::string pattern = named + "-XXXXXX";
    // mkdtemp writes the chosen letters over the X's in place, so pattern then holds the real
    // path.
    if (mkdtemp(pattern.data())) return pattern;
    SetLastErrorFromErrno(errno);
    return {};
}

uint64_t RandomNumber() {
    uint64_t v = 0;
    if (getrandom(&v, sizeof v, 0) == static_cast<ssize_t>(sizeof v)) return v;
    static std::mutex m;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard<std::mutex> guard(m);
    return gen();
}

}  // namespace

std::string GetTempDirectoryName() {
    std::lock_guard<std::mutex> guard(TempMutex());
    const std::string root = CurrentRoot();
    std::string& folder = CachedFolder();
    // Checked again on each call, because the folder may be removed or replaced while the program
    // runs. After a failed attempt the name is empty, so the next call tries again.
    if (folder.empty() || CachedRoot() != root || !IsPrivateFolder(folder)) {
        folder = MakeFolder(root);
        CachedRoot() = root;
        InvalidateDirectoryCache(root);
    }
    if (folder.empty()) return {};
    return SystemPath(AsNativePath(folder)) + "/";
}

void SetTempRoot(std::string_view root) {
    std::lock_guard<std::mutex> guard(TempMutex());
    RootOverride() = std::string(root);
    CachedFolder().clear();
}

File CreateTempFile(std::string_view prefix, std::string_view extension, std::string* path, bool deleteOnClose) {
    const std::string folder = GetTempDirectoryName();
    if (folder.empty()) return File();
    static const char digits[] = "0123456789ABCDEF";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t r = RandomNumber();
        std::string name(prefix);
        // Twelve digits use 48 of the 64 random bits, lowest four first: a number ending in 0x1A
        // starts the name with "A1".
        for (int k = 0; k < 12; ++k) {
            name += digits[r & 15];
            r >>= 4;
        }
        name += extension;
        const std::string full = folder + name;
        File f = File::CreateNew(full, Share::Exclusive, true);
        if (f) {
            if (path) *path = full;
            f.SetDeleteOnClose(deleteOnClose);
            return f;
        }
        // Another name helps only against a name already taken; other errors would repeat, so they
        // end the loop.
        if (GetLastError() != ERROR_FILE_EXISTS) return File();
    }
    return File();
}

}  // namespace platform::os
