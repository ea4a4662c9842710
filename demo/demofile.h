#pragma once
// Writes one file of a sample CD, with the folders above it.
#include <filesystem>
#include <fstream>
#include <string>

namespace demo {

inline void Write(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace demo
