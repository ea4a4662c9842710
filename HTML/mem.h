#pragma once
// Heap wrappers of the html library. Every block of pictures and converted
// text that the library hands out is taken with malloc1 and given back with
// free1, so that callers in other modules release it on the same heap.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace html {

// Takes a block of len bytes; nothing for a negative length or no memory.
void* malloc1(int len);
// Gives a block back; nothing happens for a null pointer.
void free1(void* ptr);
// Resizes a block (a null block is taken anew); nothing for a negative
// length or no memory, and the old block is then left as it was.
void* realloc1(void* ptr, int len);

// Called when the html window is destroyed; it does nothing.
void checkit();

// Reads at most maxBytes bytes from the start of a file (a path in the
// system's form). Result false when the file cannot be opened or read; the
// data may be shorter than maxBytes when the file is.
bool ReadFileStart(std::string_view path, size_t maxBytes, std::vector<uint8_t>& data);

// Little-endian field access used by the picture readers.
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t GetS16(const uint8_t* p) { return static_cast<int16_t>(GetU16(p)); }
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The largest picture the readers take: 16384 pixels a side and 64
// megapixels in all. A larger one is refused with the reader's code before
// any block is taken, in the size-only mode as well.
inline constexpr int64_t kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = int64_t{64} << 20;
inline bool PictureTooLarge(int64_t width, int64_t height) {
    return width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels;
}

// The bitmap description the picture readers return: a 40-byte bitmap
// header followed by 256 colour entries of 4 bytes (blue, green, red, 0).
inline constexpr int kBitmapHeaderSize = 40;
inline constexpr int kBitmapInfoSize = 40 + 256 * 4;  // 1064

// Fills the 40-byte header at info: size 40, width, height, planes 1, the
// bit count, all further fields 0.
void FillBitmapHeader(uint8_t* info, int32_t width, int32_t height, int bitCount);

}  // namespace html
