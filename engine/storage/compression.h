#pragma once
// zlib wrappers (RFC 1950 streams, compression level 9) for the payloads of
// remote requests and replies.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korund {

// A new buffer with the zlib stream of the data; any failure raises engine
// error 15001.
std::vector<uint8_t> CompressBuffer(const void* data, size_t length);

// The expanded data of a zlib stream. The caller gives the size it expects
// the data to expand to, and the result is never larger: a stream that
// expands further, is cut short, is corrupt or is followed by more bytes
// raises engine error 15002.
std::vector<uint8_t> DecompressBuffer(const void* data, size_t length, size_t expectedSize);

// The expanded data of a zlib stream whose expanded size is not known: the
// result grows as the stream expands, but never beyond maxSize; a stream
// that expands further, is cut short, is corrupt or is followed by more
// bytes raises engine error 15002.
std::vector<uint8_t> DecompressBufferUpTo(const void* data, size_t length, size_t maxSize);

}  // namespace korund
