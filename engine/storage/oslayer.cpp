#include "engine/storage/oslayer.h"

#include "engine/storage/filelist.h"

namespace korund {

namespace {
constexpr size_t MaxComputerNameLength = 15;

std::string Cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}
}  // namespace

bool EngineFileExists(std::string_view name, bool inMemory) { return GetFileList().FileExists(name, inMemory); }

// Folder names are not cut: a shortened path would name another folder.
std::string GetCurrentDirectoryName() { return platform::os::GetCurrentDirectoryName(); }

std::string GetTempDirectoryName() { return platform::os::GetTempDirectoryName(); }

std::string GetLocalComputerName() { return Cut(platform::os::GetLocalComputerName(), MaxComputerNameLength); }

}  // namespace korund
