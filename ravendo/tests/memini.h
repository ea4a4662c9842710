/*
 * A map stands in for the settings files: Write stores text under one joined key, Read looks up
 * the same key and falls back to the caller's default, and the public map lets a test check the
 * stored text directly.
 */
#pragma once
// Settings files in memory for the tests, keyed by file, section and key.
#include <map>
#include <string>

#include "BROWSER/profil.h"

namespace ravendo::testing {

class MemIni : public browser::IProfil {
public:
    std::map<std::string, std::string> v;
    std::string Read(std::string_view f, std::string_view s, std::string_view k, std::string_view d, size_t n) override {
        auto it = v.find(Key(f, s, k));
        // The cut to n characters applies to the default as well as to a stored value.
        return (it == v.end() ? std::string(d) : it->second).substr(0, n);
    }
    bool Write(std::string_view f, std::string_view s, std::string_view k, std::string_view val) override {
        v[Key(f, s, k)] = std::string(val);
        return true;
    }
    static std::string Key(std::string_view f, std::string_view s, std::string_view k) {
        return std::string(f) + "/" + std::string(s) + "/" + std::string(k);
    }
};

}  // namespace ravendo::testing
