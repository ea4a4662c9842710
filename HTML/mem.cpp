/*
 * Gives the picture readers their heap blocks, file bytes and bitmap headers. Blocks come straight
 * from the C heap and belong to the caller until free1, while file data lives in the caller's
 * vector. Failure shows as a null pointer or false.
 */
#include "HTML/mem.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/file.h"

namespace html {

void* malloc1(int len) {
    if (len < 0) return nullptr;
    // A zero length takes one byte, so a null result always means failure.
    return std::malloc(len == 0 ? 1 : static_cast<size_t>(len));
}

void free1(void* ptr) { std::free(ptr); }

void* realloc1(void* ptr, int len) {
    if (len < 0) return nullptr;
    return std::realloc(ptr, len == 0 ? 1 : static_cast<size_t>(len));
}

void checkit() {}

bool ReadFileStart(std::string_view path, size_t maxBytes, std::vector<uint8_t>& data) {
    data.clear();
    if (path.empty()) return false;
    platform::os::File file = platform::os::File::Open(path, platform::os::Access::Read, platform::os::Share::Shared);
    if (!file) return false;
    const int64_t size = file.Size();
    if (size < 0) return false;
    size_t want = static_cast<size_t>(size);
    if (want > maxBytes) want = maxBytes;
    data.resize(want);
    size_t got = 0;
    // A read may deliver fewer bytes than asked, so it repeats until want is reached or the file
    // ends.
    while (got < want) {
        const int64_t n = file.Read(data.data() + got, want - got);
        if (n < 0) {
            data.clear();
            return false;
        }
        if (n == 0) break;  // the file got shorter meanwhile
        got += static_cast<size_t>(n);
    }
    data.resize(got);
    return true;
}

void FillBitmapHeader(uint8_t* info, int32_t width, int32_t height, int bitCount) {
    std::memset(info, 0, kBitmapHeaderSize);
    PutU32(info + 0, kBitmapHeaderSize);
    PutU32(info + 4, static_cast<uint32_t>(width));
    PutU32(info + 8, static_cast<uint32_t>(height));
    // Only the low bytes are set here; the memset left the high bytes zero.
    info[12] = 1;  // planes (16 bits)
    info[14] = static_cast<uint8_t>(bitCount);
}

}  // namespace html
