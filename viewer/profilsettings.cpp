/*
 * Maps bare settings names to files in two folders and reads or writes single values in them. Read
 * takes its file from ReadPath, which prefers the configuration folder, while Write goes to the
 * path from WritePath. Names that IsBareSettingsName refuses give an empty path, which Read
 * answers with the default and Write with false.
 */
#include "viewer/profilsettings.h"

#include <cstdlib>

#include "platform/os/file.h"
#include "platform/rtl/profile.h"

namespace viewer {

namespace {

// An empty folder stays empty, because a lone "/" would turn it into the root.
std::string WithSlash(std::string s) {
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

}  // namespace

TProfileSettings::TProfileSettings(const platform::os::NativePath& programFolder,
                                   const platform::os::NativePath& configFolder)
    : program_(WithSlash(platform::os::SystemPath(programFolder))),
      config_(WithSlash(platform::os::SystemPath(configFolder))) {}

// A variable that is set but empty counts as not set. VEXO8_CONFIG_DIR is used as it stands; the
// other two get a subfolder added.
platform::os::NativePath TProfileSettings::DefaultConfigFolder() {
    using platform::os::AsNativePath;
    if (const char* v = std::getenv("VEXO8_CONFIG_DIR"); v && *v) return AsNativePath(v);
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return AsNativePath(std::string(x) + "/vexo8");
    if (const char* h = std::getenv("HOME"); h && *h) return AsNativePath(std::string(h) + "/.config/vexo8");
    return AsNativePath("/tmp/vexo8-config");
}

// The choice is made for the whole file: a key missing from the configuration folder's file gives
// the default, even if the file beside the program has it.
std::string TProfileSettings::ReadPath(std::string_view file) const {
    if (!IsBareSettingsName(file, 64)) return {};
    const std::string mine = config_ + std::string(file);
    if (platform::os::DiskFileExists(mine)) return mine;
    const std::string beside = program_ + std::string(file);
    if (platform::os::DiskFileExists(beside)) return beside;
    return {};
}

std::string TProfileSettings::WritePath(std::string_view file) const {
    if (!IsBareSettingsName(file, 64)) return {};
    return config_ + std::string(file);
}

std::string TProfileSettings::Read(std::string_view file, std::string_view section, std::string_view key,
                                   std::string_view defaultValue, size_t maxLength) {
    const std::string path = ReadPath(file);
    if (path.empty()) return std::string(defaultValue.substr(0, maxLength));
    return platform::rtl::ReadProfileString(section, key, defaultValue, path, static_cast<uint32_t>(maxLength + 1));
}

bool TProfileSettings::Write(std::string_view file, std::string_view section, std::string_view key,
                             std::string_view value) {
    const std::string path = WritePath(file);
    if (path.empty()) return false;
    // The folder must exist before the copy and the write below can create a file in it.
    if (!platform::os::ForceDirectories(config_)) return false;
    // A file that so far lay only beside the program is carried over first.
    if (!platform::os::DiskFileExists(path)) {
        // Without this copy the new file would hold just the one written key and hide all others,
        // since ReadPath stops at the configuration folder's file.
        const std::string beside = program_ + std::string(file);
        if (platform::os::DiskFileExists(beside)) platform::os::CopyDiskFile(beside, path);
    }
    const std::string s(section), k(key), v(value);
    return platform::rtl::WritePrivateProfileString(s.c_str(), k.c_str(), v.c_str(), path.c_str()) != 0;
}

bool TProfileSettings::FileExists(std::string_view path) { return platform::os::DiskFileExists(path); }

}  // namespace viewer
