/*
 * Passes reads and writes made through the browser core's profile interface on to an
 * ISettingsFiles object, with arguments and results unchanged.
 */
#pragma once
// The browser core's settings seam over the viewer's settings files.
#include "BROWSER/profil.h"
#include "viewer/settings.h"

namespace viewer {

class TProfilAdapter : public browser::IProfil {
public:
    explicit TProfilAdapter(ISettingsFiles& files) : files_(files) {}
    std::string Read(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view defaultValue, size_t maxLength) override {
        return files_.Read(file, section, key, defaultValue, maxLength);
    }
    bool Write(std::string_view file, std::string_view section, std::string_view key,
               std::string_view value) override {
        return files_.Write(file, section, key, value);
    }

private:
    // Held by reference and not owned, so the settings object must outlive the adapter.
    ISettingsFiles& files_;
};

}  // namespace viewer
