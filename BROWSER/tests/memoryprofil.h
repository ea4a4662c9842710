/*
 * Stands in for settings files with one flat map that all access goes through. Tests seed it with
 * Set and look into it with Get and Has, while the code under test uses Read and Write from
 * IProfil. Write stores through Set after logging, so seeding leaves the log empty.
 */
#pragma once
// Settings files in memory: file -> section -> key -> value, names compared
// without regard to case; every write is recorded.
#include <map>
#include <string>
#include <vector>

#include "BROWSER/profil.h"
#include "BROWSER/text.h"

namespace browser::testing {

class MemoryProfil : public IProfil {
public:
    std::map<std::string, std::string> values;
    // Entries read "section|key=value", without the file and in the spelling the caller used.
    std::vector<std::string> writes;

    void Set(std::string_view file, std::string_view section, std::string_view key, std::string_view value) {
        values[Key(file, section, key)] = std::string(value);
    }
    bool Has(std::string_view file, std::string_view section, std::string_view key) const {
        return values.count(Key(file, section, key)) > 0;
    }
    // Gives an empty string for a missing key too; Has tells the two apart.
    std::string Get(std::string_view file, std::string_view section, std::string_view key) const {
        auto it = values.find(Key(file, section, key));
        return it == values.end() ? std::string() : it->second;
    }
    std::string Read(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view def, size_t maxLength) override {
        auto it = values.find(Key(file, section, key));
        // The length limit applies to the default as well as to a stored value.
        return Bounded(it == values.end() ? def : std::string_view(it->second), maxLength);
    }
    bool Write(std::string_view file, std::string_view section, std::string_view key,
               std::string_view value) override {
        writes.push_back(std::string(section) + "|" + std::string(key) + "=" + std::string(value));
        Set(file, section, key, value);
        return true;
    }

private:
    // Storing and looking up must both build their key here, or differently spelled names would
    // not meet.
    static std::string Key(std::string_view f, std::string_view s, std::string_view k) {
        return Lower(std::string(f) + "|" + std::string(s) + "|" + std::string(k));
    }
};

}  // namespace browser::testing
