#include "HTML/mem.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>


namespace html {

void* malloc1(int len) {
    if (len < 0) return nullptr;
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
    std::string native(path);
    for (char& c : native)
        if (c == '\\') c = '/';
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return false;
    }
    size_t want = static_cast<size_t>(end);
    if (want > maxBytes) want = maxBytes;
    data.resize(want);
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, data.data() + got, want - got);
        if (n < 0) {
            ::close(fd);
            data.clear();
            return false;
        }
        if (n == 0) break;  // the file got shorter meanwhile
        got += static_cast<size_t>(n);
    }
    data.resize(got);
    ::close(fd);
    return true;
}

void FillBitmapHeader(uint8_t* info, int32_t width, int32_t height, int bitCount) {
    std::memset(info, 0, kBitmapHeaderSize);
    PutU32(info + 0, kBitmapHeaderSize);
    PutU32(info + 4, static_cast<uint32_t>(width));
    PutU32(info + 8, static_cast<uint32_t>(height));
    info[12] = 1;  // planes (16 bits)
    info[14] = static_cast<uint8_t>(bitCount);
}

}  // namespace html
