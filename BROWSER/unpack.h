#pragma once
// The DATEN content container: "DATEN.IDX", a text index of folders
// ("folder=offset", each entry ended by one byte below 32), and "DATEN.dat",
// which holds per folder a list of "name=start" lines closed by a "#" line
// and, at the offsets the lists give, one LZSS stream per file.
//
// unpack_fopen gives the file of a relative path from the container when it
// is listed there, else the plain file; unpack_fread decodes a container
// entry or reads the plain file. The container is read-only.
//
// A damaged container never leads to a read outside DATEN.dat: an entry
// whose end lies before its start or past the file, or whose end line is
// missing or holds no number, counts as not listed, and decoding never
// writes more than the caller's buffer holds.
//
// Threads: the user-interface thread only (the index is kept once per run).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/file.h"

namespace browser {

// Longest relative path unpack_fopen accepts.
inline constexpr size_t kMaxUnpackPath = 79;
// Bytes of DATEN.IDX that are used.
inline constexpr size_t kMaxIndexBytes = 15000;
// Characters of a list line of DATEN.dat (a longer line is read in parts).
inline constexpr size_t kMaxListLine = 254;

// LZSS parameters: a 4096-byte ring filled with blanks, written from 4078 on.
inline constexpr size_t kRingSize = 4096;
inline constexpr size_t kRingStart = kRingSize - 18;
inline constexpr int kMinMatch = 3;
inline constexpr int kMaxMatch = 18;

// An open content file. For a container entry the file stands at the
// entry's packed data and packedSize says how many bytes belong to it.
struct TUnpackFile {
    platform::os::File file;
    bool packed = false;
    int64_t packedSize = 0;

    bool IsOpen() const { return file.IsValid(); }
    explicit operator bool() const { return IsOpen(); }
};

// Opens a relative path (at most kMaxUnpackPath characters; a longer or an
// empty path opens nothing). "folder\name" is looked up in that folder of
// the container; a bare name in the current content folder. Not listed: the
// plain file relative to the current directory, inside the data or update
// folder only. The mode is for reading ("r" or "rb"); any other opens nothing.
TUnpackFile unpack_fopen(std::string_view path, std::string_view mode = "rb");

// Reads at most size * count bytes into buffer: a container entry is
// decoded (bytes beyond the buffer are dropped), a plain file read. Returns
// the number of bytes stored.
size_t unpack_fread(void* buffer, size_t size, size_t count, TUnpackFile& file);

// Whole content of a file opened by unpack_fopen, at most maxBytes bytes.
std::string unpack_read_all(TUnpackFile& file, size_t maxBytes);

// The decoder: reads the entry's packed bytes from the file's position in
// blocks (never the whole entry at once) and stops when capacity bytes are
// written, so an entry claiming far more than a page reads only what fills
// the caller's buffer. Returns the number written.
size_t MyDecode(TUnpackFile& file, uint8_t* buffer, size_t capacity);

// The decoder on a block in memory (for the container's tools and tests).
size_t LzssDecode(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t capacity);

// Whether DATEN.IDX was found and read (the container is in use).
bool ContainerGeladen();
// `OrdnerImIndex`: whether the container index lists the folder (compared
// without regard to case; each line's "=" ends the folder name).
bool OrdnerImIndex(std::string_view folder);

// Forgets the kept index, so that the next call reads DATEN.IDX again.
void ResetUnpackState();

}  // namespace browser
