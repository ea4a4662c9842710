#include "HTML/pcx.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "HTML/mem.h"

namespace html {
namespace {

uint8_t g_colortable[1024];

// Offsets of the header fields used.
constexpr int kIdentifier = 0;
constexpr int kVersion = 1;
constexpr int kRle = 2;
constexpr int kPixel = 3;
constexpr int kXmin = 4;
constexpr int kYmin = 6;
constexpr int kXmax = 8;
constexpr int kYmax = 10;
constexpr int kPlanes = 65;
constexpr int kLine = 66;
constexpr int kHeadBytes = 68;  // the part of the header that is read
constexpr int kPaletteBytes = 768;

struct Geometry {
    int64_t width = 0;
    int64_t height = 0;
    int planes = 0;
    int product = 0;      // bits per pixel x planes
    int64_t planeLine = 0;  // bytes per plane in one scan line
    int64_t scanLine = 0;   // bytes of one encoded scan line (all planes)
};

Geometry ReadGeometry(const uint8_t* head) {
    Geometry g;
    g.width = static_cast<int64_t>(GetS16(head + kXmax)) - GetS16(head + kXmin) + 1;
    g.height = static_cast<int64_t>(GetS16(head + kYmax)) - GetS16(head + kYmin) + 1;
    g.planes = static_cast<int8_t>(head[kPlanes]);
    g.product = static_cast<int8_t>(head[kPixel]) * g.planes;
    // Bytes per plane in one scan line: the header's line length when it
    // covers the width, else the width rounded up to an even count.
    const int64_t line = GetU16(head + kLine);
    g.planeLine = line >= g.width ? line : ((g.width + 1) & ~int64_t{1});
    if (g.product == 24) {
        // Red, green and blue plane lines follow one another.
        g.scanLine = 3 * g.planeLine;
    } else {
        g.scanLine = g.planeLine * (g.planes > 0 ? g.planes : 1);
    }
    return g;
}

// Decodes one scan line of n bytes into line (at most n bytes kept; the
// surplus of a run that passes the end of the line is dropped). Returns the
// new read position.
size_t DecodeLine(const uint8_t* from, size_t len, size_t pos, uint8_t* line, int64_t n) {
    int64_t produced = 0;
    while (produced < n && pos < len) {
        uint8_t c = from[pos++];
        int64_t count = 1;
        if ((c & 0xC0) == 0xC0) {
            count = c & 0x3F;
            if (pos >= len) break;
            c = from[pos++];
        }
        const int64_t keep = std::min(count, n - produced);
        if (keep > 0) std::memset(line + produced, c, static_cast<size_t>(keep));
        produced += count;
    }
    return pos;
}

}  // namespace

const uint8_t* PcxColorTable() { return g_colortable; }

int decode_pcx(const uint8_t* from, size_t len, uint8_t* to, size_t toLen, uint8_t* colortable, int breite) {
    if (len < static_cast<size_t>(kPcxHeaderSize) || from[kIdentifier] != 10) return kPcxErrOpen;
    if (from[kVersion] != 5) return kPcxErrMemory;
    if (from[kRle] != 1) return kPcxErrEncoding;
    const Geometry g = ReadGeometry(from);
    if (g.width <= 0 || g.height <= 0 || breite <= 0) return 0;

    if (g.product == 8) {
        if (len < static_cast<size_t>(kPcxHeaderSize + kPaletteBytes)) return kPcxErrOpen;
        const uint8_t* pal = from + len - kPaletteBytes;
        for (int i = 0; i < 256; ++i) {
            colortable[4 * i + 0] = pal[3 * i + 2];
            colortable[4 * i + 1] = pal[3 * i + 1];
            colortable[4 * i + 2] = pal[3 * i + 0];
            colortable[4 * i + 3] = 0;
        }
    }

    std::vector<uint8_t> line(static_cast<size_t>(g.scanLine));
    size_t pos = kPcxHeaderSize;
    if (g.product == 24) {
        const int64_t stride = (g.width * 3 + 3) & ~int64_t{3};
        for (int64_t r = 0; r < g.height && pos < len; ++r) {
            std::memset(line.data(), 0, line.size());
            pos = DecodeLine(from, len, pos, line.data(), g.scanLine);
            const int64_t offset = (g.height - 1 - r) * stride;
            if (offset < 0 || offset + g.width * 3 > static_cast<int64_t>(toLen)) continue;
            uint8_t* row = to + offset;
            const uint8_t* red = line.data();
            const uint8_t* green = red + g.planeLine;
            const uint8_t* blue = green + g.planeLine;
            for (int64_t x = 0; x < g.width; ++x) {
                row[3 * x + 0] = blue[x];
                row[3 * x + 1] = green[x];
                row[3 * x + 2] = red[x];
            }
        }
    } else {
        const int64_t keep = std::min<int64_t>(g.scanLine, breite);
        for (int64_t r = 0; r < g.height && pos < len; ++r) {
            const int64_t offset = (g.height - 1 - r) * static_cast<int64_t>(breite);
            pos = DecodeLine(from, len, pos, line.data(), g.scanLine);
            if (offset < 0 || offset + keep > static_cast<int64_t>(toLen)) continue;
            std::memcpy(to + offset, line.data(), static_cast<size_t>(keep));
        }
    }
    return 0;
}

int LadePcxBild(const char* szFileName, uint8_t** ppBits, uint8_t** ppBitmapInfo) {
    const bool wantBits = ppBits != nullptr;
    if (wantBits) *ppBits = nullptr;
    std::vector<uint8_t> file;
    const size_t toRead = wantBits ? std::numeric_limits<size_t>::max() : static_cast<size_t>(kPcxSizeOnlyBytes);
    if (szFileName == nullptr || !ReadFileStart(szFileName, toRead, file)) return -kPcxErrOpen;
    return LadePcxData(file.data(), file.size(), ppBits, ppBitmapInfo);
}

int LadePcxData(const uint8_t* data, size_t len, uint8_t** ppBits, uint8_t** ppBitmapInfo) {
    const bool wantBits = ppBits != nullptr;
    if (wantBits) *ppBits = nullptr;
    if (!wantBits && len > static_cast<size_t>(kPcxSizeOnlyBytes)) len = static_cast<size_t>(kPcxSizeOnlyBytes);
    const std::basic_string_view<uint8_t> file(data != nullptr ? data : reinterpret_cast<const uint8_t*>(""),
                                               data != nullptr ? len : 0);
    if (file.size() < static_cast<size_t>(kHeadBytes)) return -kPcxErrOpen;

    const Geometry g = ReadGeometry(file.data());
    if (g.product != 8 && g.product != 24) return -kPcxErrFormat;
    if (g.width <= 0 || g.height <= 0 || g.width > std::numeric_limits<int32_t>::max() ||
        g.height > std::numeric_limits<int32_t>::max())
        return -kPcxErrFormat;
    if (PictureTooLarge(g.width, g.height)) return -kPcxErrMemory;
    const int64_t breite = (g.width + 3) & ~int64_t{3};

    if (wantBits) {
        if (file.size() < static_cast<size_t>(kPcxHeaderSize) || file[kIdentifier] != 10) return -kPcxErrOpen;
        // A run of two bytes yields at most 63 bytes: a picture that needs far
        // more scan-line bytes than the file could give (beyond a margin for
        // small pictures whose data ends early) is refused before its block
        // is taken.
        const int64_t data = static_cast<int64_t>(file.size()) - kPcxHeaderSize;
        if (g.scanLine * g.height > data * 32 + 65536) return -kPcxErrMemory;
        const int64_t blockSize = breite * g.height * (g.product == 24 ? 3 : 1);
        if (blockSize > std::numeric_limits<int>::max()) return -kPcxErrMemory;
        auto* bits = static_cast<uint8_t*>(malloc1(static_cast<int>(blockSize)));
        if (bits == nullptr) return -kPcxErrMemory;
        std::memset(bits, 0, static_cast<size_t>(blockSize));
        const int err = decode_pcx(file.data(), file.size(), bits, static_cast<size_t>(blockSize), g_colortable,
                                   static_cast<int>(breite));
        if (err != 0) {
            free1(bits);
            return -err;
        }
        *ppBits = bits;
    }

    auto* info = static_cast<uint8_t*>(malloc1(kBitmapInfoSize));
    if (info == nullptr) {
        if (wantBits) {
            free1(*ppBits);
            *ppBits = nullptr;
        }
        return -kPcxErrInfo;
    }
    FillBitmapHeader(info, static_cast<int32_t>(g.width), static_cast<int32_t>(g.height), g.product);
    std::memcpy(info + kBitmapHeaderSize, g_colortable, sizeof g_colortable);
    if (ppBitmapInfo != nullptr)
        *ppBitmapInfo = info;
    else
        free1(info);
    return g.product == 24 ? 3 : 8;
}

}  // namespace html
