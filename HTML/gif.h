#pragma once
// Reader of the first image of a GIF file (GIF87a/GIF89a) into an 8-bit
// device-independent bitmap: colour indices in bottom-up rows of the width
// rounded up to a multiple of 4, and a 1064-byte bitmap description (40-byte
// header, 256 colour entries blue, green, red, 0). Both blocks belong to the
// caller, who gives them back with free1 (mem.h).
#include <cstddef>
#include <cstdint>

namespace html {

// Result codes of LadeGif.
inline constexpr int kGifOk = 0;
inline constexpr int kGifErrOpen = 1;     // the file cannot be opened
inline constexpr int kGifErrMemory = 2;   // no memory for the file data
inline constexpr int kGifErrImage = 3;    // no (usable) image, or no memory for the bits
inline constexpr int kGifErrInfo = 7;     // no memory for the description

// Bytes read in the size-only mode.
inline constexpr size_t kGifSizeOnlyBytes = 2000;

// Loads a GIF picture. With ppBits null only the first 2000 bytes are read
// and only the size is given (the colour part of the description is then
// zero). *ppBitmapInfo is set to null first.
int LadeGif(const char* szFileName, uint8_t** ppBits, uint8_t** ppBitmapInfo);

// LadeGif on data already in memory (len bytes); with ppBits null only the
// first 2000 bytes are looked at.
int LadeGifData(const uint8_t* data, size_t len, uint8_t** ppBits, uint8_t** ppBitmapInfo);

// Results of decode_gif.
inline constexpr int kDecodeNoImage = -1;     // no image descriptor within the data
inline constexpr int kDecodeNoMemory = -2;    // no memory for the bits (or a size the data cannot hold)
inline constexpr int kDecodeBadSize = -3;     // width or height not above 0
inline constexpr int kDecodeBadCodeSize = -20;  // minimum code size outside 2 to 9

// The reader's state after decode_gif: picture size, bits and colours.
struct GifPicture {
    int32_t breite = 0;   // row length of the bits (width rounded up to a multiple of 4)
    int32_t rbreite = 0;  // picture width
    int32_t hoehe = 0;    // picture height
    uint8_t* lpBits = nullptr;  // breite x hoehe bytes from malloc1, or null in the size-only mode
};

// Parses the data and, unless sizeOnly, decodes the first image into a new
// bits block (the caller's) and the reader's colour table.
int decode_gif(const uint8_t* source, size_t len, bool sizeOnly, GifPicture& picture);

// The reader's colour table (256 entries blue, green, red, 0); entries that
// the last picture's colour table did not cover keep earlier values.
const uint8_t* GifColorTable();

}  // namespace html
