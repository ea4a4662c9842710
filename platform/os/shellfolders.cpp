/*
 * Picks the Windows folder afresh at each call: the override first, then the environment, then a
 * place below the home or current folder, and tries to create it before giving its name. The
 * system folder is built on that result. The override is the one piece of shared state, reached
 * under a mutex.
 */
#include "platform/os/shellfolders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "platform/os/sysinfo.h"

namespace platform::os {

namespace {

std::mutex& FolderMutex() {
    static std::mutex m;
    return m;
}
std::string& OverrideFolder() {
    static std::string folder;
    return folder;
}

std::string EnvFolder(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return {};
    std::string s(v);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

void MakeFolders(const std::string& native) {
    // Starting at 1 skips the root's slash: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. For a
    // folder already there mkdir just fails, which is ignored.
    for (size_t i = 1; i <= native.size(); ++i) {
        if (i == native.size() || native[i] == '/') ::mkdir(native.substr(0, i).c_str(), 0777);
    }
}

}  // namespace

std::string GetWindowsDirectoryName() {
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(FolderMutex());
        folder = OverrideFolder();
    }
    if (folder.empty()) folder = EnvFolder("VENDARO_WINDIR");
    if (folder.empty()) {
        std::string data = EnvFolder("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is passed over as if unset.
        if (data.empty() || data[0] != '/') {
            std::string home = EnvFolder("HOME");
            if (home.empty() || home == "/") home = GetCurrentDirectoryName();
            while (home.size() > 1 && home.back() == '/') home.pop_back();
            data = home + "/.local/share";
        }
        folder = data + "/vendaro/windows";
    }
    MakeFolders(folder);
    return folder;
}

std::string GetSystemDirectoryName() {
    std::string folder = GetWindowsDirectoryName() + "/system32";
    ::mkdir(folder.c_str(), 0777);
    return folder;
}

void SetWindowsDirectoryName(std::string_view folder) {
    std::lock_guard<std::mutex> guard(FolderMutex());
    OverrideFolder() = std::string(folder);
    while (OverrideFolder().size() > 1 && OverrideFolder().back() == '/') OverrideFolder().pop_back();
}

}  // namespace platform::os
