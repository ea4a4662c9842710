#pragma once
// Pixel access to the engine buffers: 32-bit QImages whose words are the
// engine's pixel values as they are (0x00RRGGBB, or a colour index at depth
// 8). QImage::fill would force the top byte, so buffers are filled here.
#include <QImage>
#include <algorithm>
#include <climits>
#include <cstdint>

namespace vexo6 {

inline uint32_t* Row(QImage& image, int y) { return reinterpret_cast<uint32_t*>(image.scanLine(y)); }
inline const uint32_t* Row(const QImage& image, int y) {
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y));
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
