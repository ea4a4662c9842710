#pragma once
// Pixel access to the engine buffers: 32-bit QImages whose words are the
// engine's pixel values as they are (0x00RRGGBB at depth 32, a 15-bit
// colour word at depth 16, a colour index at depth 8). QImage::fill would
// force the top byte, so buffers are filled here.
#include <QImage>
#include <algorithm>
#include <climits>
#include <cstdint>

namespace vexo6 {

inline uint32_t* Row(QImage& image, int y) { return reinterpret_cast<uint32_t*>(image.scanLine(y)); }
inline const uint32_t* Row(const QImage& image, int y) {
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y));
}

// A pixel of depth 16: bit 15 zero, red in bits 10 to 14, green in 5 to 9,
// blue in 0 to 4 (the top five bits of each component).
inline uint32_t Pack555(uint32_t red, uint32_t green, uint32_t blue) {
    return ((red & 0xF8u) << 7) | ((green & 0xF8u) << 2) | ((blue & 0xF8u) >> 3);
}
inline uint32_t Pack555(uint32_t rgb) { return Pack555((rgb >> 16) & 0xFFu, (rgb >> 8) & 0xFFu, rgb & 0xFFu); }
// The colour a depth-16 pixel shows as (0x00RRGGBB; five bits widened to
// eight by repeating their top bits, so 31 shows as 255).
inline uint32_t Unpack555(uint32_t v) {
    auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return (widen((v >> 10) & 31u) << 16) | (widen((v >> 5) & 31u) << 8) | widen(v & 31u);
}

// Script arithmetic: 32-bit sums that wrap.
inline int WrapAdd(int a, int64_t b) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
// A sum held within 32 bits (for coordinates).
inline int ClampAdd(int64_t a, int64_t b) {
    return static_cast<int>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

inline void FillBuffer(QImage& image, uint32_t value) {
    if (image.isNull()) return;
    for (int y = 0; y < image.height(); ++y) std::fill_n(Row(image, y), image.width(), value);
}

}  // namespace vexo6
