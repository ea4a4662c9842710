#pragma once
// Reader of IFF "FORM" pictures (".lbm") with chunky 8-bit pixels, one byte
// a pixel in rows of even length, for the script engine's BACK and LOAD
// commands: an 8-bit device-independent bitmap, the bits in bottom-up rows
// and a 1064-byte bitmap description (40-byte header, 256 colours blue,
// green, red, 0). The caller owns both blocks and gives them back with
// html::free1.
//
// Threads: the loader state (size, colours) is process-wide; one thread.
#include <cstddef>
#include <cstdint>

namespace ravendo {

// Error codes; LadeLbmBild returns them negated.
inline constexpr int kLbmErrOpen = 1;    // cannot open the file, or no "FORM" at its start
inline constexpr int kLbmErrBody = 2;    // no memory for the file data, or no "BODY" among the first 23 chunks
inline constexpr int kLbmErrBits = 3;    // no memory for the bits, or a size the file cannot fill
inline constexpr int kLbmErrInfo = 76;   // no memory for the description

// Chunks looked at before the walk gives up, and the largest file read.
inline constexpr int kLbmMaxChunks = 23;
inline constexpr size_t kLbmMaxFileBytes = size_t{64} << 20;

// Loads a picture. *ppBits may be the caller's block of bitsSize bytes
// (what does not fit is not written), else null: a block is then taken.
// Result 8, or minus an error code after the message box "LadeLBM-Fehler %d"
// (caption "Fehler", no owner window) of the current prompt.
int LadeLbmBild(const char* szFileName, uint8_t** ppBits, uint8_t** ppBitmapInfo, size_t bitsSize = 0);

// Decodes file data of len bytes into *ppBits (as above). Result 0 or an
// error code 1 to 3. Reads only within the data, writes only within the
// block.
int DecodeIFF(const uint8_t* source, size_t len, uint8_t** ppBits, size_t bitsSize = 0);

// The loader's state after the last decode: the row length (the width
// rounded up to an even number, below 1024), the height and the colours.
int32_t LbmBreite();
int32_t LbmHoehe();
const uint8_t* LbmColorTable();

}  // namespace ravendo
