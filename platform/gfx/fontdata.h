#pragma once
// The resolved font behind a Font handle (internal to platform/gfx).
#include <array>
#include <cstdint>
#include <string>

#include "platform/gfx/canvas.h"
#include "platform/gfx/fonts.h"

namespace platform::gfx {

struct FontData {
    LOGFONT key{};
    FaceMapping mapping;
    FontMetrics metrics;
    std::array<uint16_t, 256> glyphs{};  // glyph index per code, 0 = none
    std::string file;
    double ppem = 0;                     // exact em size in pixels
    bool underline = false;
    bool strikeOut = false;
};

}  // namespace platform::gfx
