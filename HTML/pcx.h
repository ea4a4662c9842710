#pragma once
// Reader of 256-colour and 24-bit PCX pictures into device-independent
// bitmaps: the bits in bottom-up rows and a 1064-byte bitmap description
// (40-byte header and 256 colour entries). Both blocks belong to the caller,
// who gives them back with free1 (mem.h).
#include <cstddef>
#include <cstdint>

namespace html {

// Error codes; LadePcxBild returns them negated.
inline constexpr int kPcxErrOpen = 1;       // cannot open/read, not a PCX file (first byte not 10, too short)
inline constexpr int kPcxErrMemory = 2;     // no memory (or a size the file cannot hold), or version not 5
inline constexpr int kPcxErrEncoding = 3;   // not run-length encoded
inline constexpr int kPcxErrFormat = 4;     // bits per pixel x planes neither 8 nor 24, or no picture area
inline constexpr int kPcxErrInfo = 77;      // no memory for the description

// Size of the file header; the encoded scan lines start behind it.
inline constexpr int kPcxHeaderSize = 128;
// Bytes read in the size-only mode.
inline constexpr int kPcxSizeOnlyBytes = 120;

// Loads a PCX picture. With ppBits null only the header is read (size-only
// mode); the description then carries the colours of the last 8-bit picture
// read with bits. Result 8 (8-bit picture, one colour index per pixel, rows
// of the width rounded up to a multiple of 4) or 3 (24-bit picture, blue,
// green, red per pixel, rows of 3 x width bytes rounded up to a multiple
// of 4), or minus an error code. On an error nothing is stored.
int LadePcxBild(const char* szFileName, uint8_t** ppBits, uint8_t** ppBitmapInfo);

// LadePcxBild on file data already in memory (len bytes); with ppBits null
// only the first 120 bytes are looked at.
int LadePcxData(const uint8_t* data, size_t len, uint8_t** ppBits, uint8_t** ppBitmapInfo);

// Decodes the file data from (len bytes) into the bits block to (toLen
// bytes) with rows of breite bytes (8-bit pictures). For an 8-bit picture
// colortable (1024 bytes) receives the palette from the end of the file.
// Result 0 or the header error code 1, 2 or 3. Reads only within the file
// data and writes only within the block.
int decode_pcx(const uint8_t* from, size_t len, uint8_t* to, size_t toLen, uint8_t* colortable, int breite);

// The reader's own colour table (256 entries blue, green, red, 0): the
// colours of the last 8-bit picture read with bits.
const uint8_t* PcxColorTable();

}  // namespace html
