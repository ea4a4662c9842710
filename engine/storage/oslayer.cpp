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

void ResizeBuffer(int64_t size, int64_t blockSize, std::vector<uint8_t>& buffer) {
    if (size < 1) {
        buffer.clear();
        buffer.shrink_to_fit();
        return;
    }
    if (blockSize < 1) blockSize = 1;
    const int64_t rounded = (size + blockSize - 1) / blockSize * blockSize;
    if (rounded > static_cast<int64_t>(buffer.size())) buffer.resize(static_cast<size_t>(rounded), 0);
}

}  // namespace korund
