#pragma once
// The settings files of the program on disk, through the profile-file calls:
// read from the user's configuration folder first and from beside the
// program second; written to the configuration folder.
#include <string>

#include "platform/os/paths.h"
#include "viewer/settings.h"

namespace viewer {

class TProfileSettings : public ISettingsFiles {
public:
    // Native folders (created when writing); the configuration folder is
    // $VEXO8_CONFIG_DIR, else $XDG_CONFIG_HOME/vexo8, else ~/.config/vexo8.
    // Both are kept in the system's form, as every path below is.
    explicit TProfileSettings(const platform::os::NativePath& programFolder,
                              const platform::os::NativePath& configFolder = DefaultConfigFolder());
    static platform::os::NativePath DefaultConfigFolder();

    std::string Read(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view defaultValue, size_t maxLength) override;
    bool Write(std::string_view file, std::string_view section, std::string_view key,
               std::string_view value) override;
    bool FileExists(std::string_view path) override;

    // The file (system path) a settings name is read from (config folder,
    // else beside the program), or empty for a refused name.
    std::string ReadPath(std::string_view file) const;
    std::string WritePath(std::string_view file) const;

private:
    std::string program_;
    std::string config_;
};

}  // namespace viewer
