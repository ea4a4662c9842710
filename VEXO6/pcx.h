#pragma once
// The engine's PCX reader: 8-bit pictures with a 256-colour palette at the
// end of the file and 24-bit pictures of three colour planes, run-length
// encoded. Rows beyond maxRows and columns beyond maxWidth are dropped, and
// decoding stops at the end of the file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/canvas.h"

namespace vexo6 {

struct PcxPicture {
    int width = 0;         // columns kept (at most maxWidth)
    int rows = 0;          // rows decoded (at most maxRows)
    int planes = 1;        // 1: colour indexes, 3: red, green and blue planes
    int fullWidth = 0, fullRows = 0;   // as the header says
    // rows of planes x width bytes (each plane's line one after another)
    std::vector<uint8_t> pixels;
    std::array<platform::gfx::RGBQUAD, 256> colours{};
};

// 0, or the reader's error code: 1 not a PCX file (too short, manufacturer
// byte not 10), 2 version not 5, 3 not run-length encoded, 4 neither 8 nor
// 24 bits per pixel.
int DecodePcx(const uint8_t* data, size_t length, int maxWidth, int maxRows, PcxPicture* out);

}  // namespace vexo6
