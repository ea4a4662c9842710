#pragma once
// One fuzz case for the picture readers: the first byte chooses the reader
// (even: GIF, odd: PCX) and the mode (bit 1: size only), the rest is the
// file data.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "HTML/gif.h"
#include "HTML/mem.h"
#include "HTML/pcx.h"

namespace html_fuzz {

// Runs the case; returns false when a reader broke its contract (a result
// outside its codes, a description that does not describe the bits).
inline bool RunPictureCase(const uint8_t* data, size_t size) {
    if (size < 1) return true;
    const bool pcx = (data[0] & 1) != 0;
    const bool sizeOnly = (data[0] & 2) != 0;
    uint8_t* bits = nullptr;
    uint8_t* info = nullptr;
    const int r = pcx ? html::LadePcxData(data + 1, size - 1, sizeOnly ? nullptr : &bits, &info)
                      : html::LadeGifData(data + 1, size - 1, sizeOnly ? nullptr : &bits, &info);
    const bool ok = pcx ? (r == 8 || r == 3 || (r < 0 && -r >= html::kPcxErrOpen && -r <= html::kPcxErrInfo))
                        : (r >= html::kGifOk && r <= html::kGifErrInfo);
    bool fine = ok;
    const bool loaded = pcx ? r > 0 : r == html::kGifOk;
    if (loaded) {
        if (info == nullptr) return false;
        const int32_t w = static_cast<int32_t>(html::GetU32(info + 4));
        const int32_t h = static_cast<int32_t>(html::GetU32(info + 8));
        const int bitCount = info[14];
        fine = fine && w > 0 && h > 0 && !html::PictureTooLarge(w, h);
        if (fine && !sizeOnly) {
            if (bits == nullptr) return false;
            // Touch every byte of the bits: the sanitizer sees a short block.
            const size_t stride = static_cast<size_t>(((w * bitCount + 31) / 32) * 4);
            unsigned sum = 0;
            for (size_t i = 0; i < stride * static_cast<size_t>(h); ++i) sum += bits[i];
            fine = fine && sum != 0xFFFFFFFFu;
        }
    } else {
        fine = fine && info == nullptr && bits == nullptr;
    }
    html::free1(bits);
    html::free1(info);
    return fine;
}

}  // namespace html_fuzz
