/*
 * Stands in for the settings files: a test seeds values with Set, hands the object over as
 * ISettingsFiles, and afterwards inspects what was written.
 */
#pragma once
// Settings files in memory for the tests: file -> section -> key -> value,
// names compared without regard to case.
#include <map>
#include <set>
#include <string>

#include "BROWSER/text.h"
#include "viewer/settings.h"

namespace viewer::testing {

class MemorySettings : public ISettingsFiles {
public:
    std::map<std::string, std::string> values;   // "file|section|key" lower case
    std::set<std::string> files;                  // existing paths (lower case)
    std::vector<std::string> writes;

    // Leaves the writes log alone, so seeded values do not count as writes of the tested code.
    void Set(std::string_view file, std::string_view section, std::string_view key, std::string_view value) {
        values[Key(file, section, key)] = std::string(value);
    }
    std::string Read(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view def, size_t maxLength) override {
        auto it = values.find(Key(file, section, key));
        // The limit applies to the default as well as to a stored value.
        return browser::Bounded(it == values.end() ? def : std::string_view(it->second), maxLength);
    }
    bool Write(std::string_view file, std::string_view section, std::string_view key, std::string_view value) override {
        // Logged with the caller's spelling, while the map key is lowered; tests therefore compare
        // the exact case.
        writes.push_back(std::string(file) + "|" + std::string(section) + "|" + std::string(key) + "=" + std::string(value));
        Set(file, section, key, value);
        return true;
    }
    // Only the asked path is lowered, so an entry with capitals in files would not be found.
    bool FileExists(std::string_view path) override { return files.count(browser::Lower(path)) > 0; }

private:
    static std::string Key(std::string_view f, std::string_view s, std::string_view k) {
        return browser::Lower(std::string(f) + "|" + std::string(s) + "|" + std::string(k));
    }
};

}  // namespace viewer::testing
