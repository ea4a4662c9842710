/*
 * Decodes an IFF picture into a bottom-up 8-bit bitmap and builds the matching bitmap description.
 * DecodeIFF walks the chunks, storing header and colours in process-wide variables, and stops at
 * the body. It then checks the size against the body's length before RowWriter places the pixels.
 * LadeLbmBild adds file reading, the error box and the description, which it fills from those same
 * variables, so no other decode may come in between.
 */
#include "ravendo/lbm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "HTML/mem.h"
#include "platform/win/prompt.h"

namespace ravendo {

namespace {

// The loader state.
int32_t breite = 0;
int32_t hoehe = 0;
int32_t planes = 0;
int32_t compression = 0;
std::array<uint8_t, 1024> colortable{};

// A ByteRun1 pair of bytes expands to at most 128 pixels.
constexpr int64_t kMaxRunPerByte = 64;

uint32_t GetU32BE(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
int16_t GetS16BE(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

bool Is(const uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

// Multi-byte values are big-endian. An odd width is raised to the next even one, 321 to 322,
// because the rows in the body have even length.
void ReadHeader(const uint8_t* data, size_t n) {
    if (n < 11) return;  // a header without the compression byte is not taken
    const int32_t width = GetS16BE(data);
    // Even, and kept below 1024.
    breite = width <= 0 ? width : ((width + 1) & 0x3FE);
    hoehe = GetS16BE(data + 2);
    planes = data[8];
    compression = data[10];
}

// The colours the chunk holds (at most 256); the others keep theirs.
void ReadColors(const uint8_t* data, size_t n) {
    const size_t colors = std::min<size_t>(n / 3, 256);
    for (size_t i = 0; i < colors; ++i) {
        // The file has red, green, blue; the table wants blue, green, red and a zero byte.
        colortable[4 * i + 0] = data[3 * i + 2];
        colortable[4 * i + 1] = data[3 * i + 1];
        colortable[4 * i + 2] = data[3 * i + 0];
        colortable[4 * i + 3] = 0;
    }
}

// The pixel stream in file order into the bottom-up block.
class RowWriter {
public:
    // Takes the pixel count from the loader state, so it may be built only once DecodeIFF has
    // found both sizes positive; Put divides by breite.
    RowWriter(uint8_t* bits, size_t bitsSize)
        : bits_(bits), size_(bitsSize), total_(static_cast<size_t>(breite) * static_cast<size_t>(hoehe)) {}
    bool Full() const { return k_ >= total_; }
    void Put(uint8_t v) {
        if (Full()) return;
        // With breite 4 and hoehe 3, pixel 1 lies in file row 0 and goes to (3 - 1 - 0) * 4 + 1 =
        // 9, in the last row of the block.
        const size_t row = k_ / static_cast<size_t>(breite);
        const size_t at = (static_cast<size_t>(hoehe) - 1 - row) * static_cast<size_t>(breite) +
                          k_ % static_cast<size_t>(breite);
        // The count goes on even when a byte does not fit, so a block that is too small gets the
        // pixels belonging to its range at their right places.
        if (at < size_) bits_[at] = v;
        ++k_;
    }

private:
    uint8_t* bits_;
    size_t size_;
    size_t total_;
    size_t k_ = 0;
};

void DecodeBody(const uint8_t* body, size_t n, RowWriter& out) {
    if (compression == 0) {
        for (size_t i = 0; i < n && !out.Full(); ++i) out.Put(body[i]);
        return;
    }
    // ByteRun1; a run that passes the end of a row goes on in the next.
    size_t i = 0;
    while (i < n && !out.Full()) {
        // A control of 2 copies the next 3 bytes, -3 repeats the next byte 4 times, and -128 does
        // nothing.
        const int8_t control = static_cast<int8_t>(body[i++]);
        if (control >= 0) {
            for (int c = 0; c <= control && i < n; ++c) out.Put(body[i++]);
        } else if (control != -128) {
            if (i >= n) break;
            const uint8_t v = body[i++];
            for (int c = 0; c < 1 - control; ++c) out.Put(v);
        }
    }
}

}  // namespace

int32_t LbmBreite() { return breite; }
int32_t LbmHoehe() { return hoehe; }
const uint8_t* LbmColorTable() { return colortable.data(); }

int DecodeIFF(const uint8_t* source, size_t len, uint8_t** ppBits, size_t bitsSize) {
    if (source == nullptr || len < 12 || !Is(source, "FORM")) return kLbmErrOpen;
    // The walk starts behind "FORM", its length and the form type; the latter two are not checked.
    size_t pos = 12;
    const uint8_t* body = nullptr;
    size_t bodyLen = 0;
    for (int chunk = 0; chunk < kLbmMaxChunks && pos + 8 <= len; ++chunk) {
        const uint8_t* id = source + pos;
        const uint64_t length = GetU32BE(source + pos + 4);
        const size_t data = pos + 8;
        // What the file holds of the chunk.
        const size_t held = static_cast<size_t>(std::min<uint64_t>(length, len - data));
        if (Is(id, "BMHD")) {
            ReadHeader(source + data, held);
        } else if (Is(id, "CMAP")) {
            ReadColors(source + data, held);
        } else if (Is(id, "BODY")) {
            body = source + data;
            bodyLen = held;
            break;
        }
        // Chunks are padded to even length: one of 5 bytes is followed by the next at data + 6.
        // The 64-bit sum cannot wrap for a 32-bit length.
        const uint64_t next = data + length + (length & 1);
        if (next > len) break;
        pos = static_cast<size_t>(next);
    }
    if (body == nullptr) return kLbmErrBody;

    // Refused before any block is taken: no picture, or more pixels than the
    // body could fill.
    if (breite <= 0 || hoehe <= 0) return kLbmErrBits;
    // Packed data gives at most 64 pixels a byte, so 320 x 200 = 64000 pixels need a body of at
    // least 1000 bytes. This keeps a tiny file from demanding a huge block.
    const int64_t pixels = int64_t{breite} * hoehe;
    const int64_t fillable = compression == 0 ? static_cast<int64_t>(bodyLen)
                                              : static_cast<int64_t>(bodyLen) * kMaxRunPerByte;
    if (pixels > fillable || pixels > INT32_MAX) return kLbmErrBits;

    if (ppBits == nullptr) return kLbmErrBits;
    if (*ppBits == nullptr) {
        *ppBits = static_cast<uint8_t*>(html::malloc1(static_cast<int>(pixels)));
        if (*ppBits == nullptr) return kLbmErrBits;
        // A body that ends early leaves the rest of a new block at colour 0; a caller's block
        // keeps its old bytes there.
        std::memset(*ppBits, 0, static_cast<size_t>(pixels));
        bitsSize = static_cast<size_t>(pixels);
    }
    RowWriter out(*ppBits, bitsSize);
    DecodeBody(body, bodyLen, out);
    return 0;
}

int LadeLbmBild(const char* szFileName, uint8_t** ppBits, uint8_t** ppBitmapInfo, size_t bitsSize) {
    // The box shows the positive code and the caller gets it negated: code 3 gives "LadeLBM-Fehler
    // 3" and the result -3.
    auto fail = [](int code) {
        const std::string text = "LadeLBM-Fehler " + std::to_string(code);
        platform::win::MessageBox(nullptr, text.c_str(), "Fehler", platform::win::MB_OK);
        return -code;
    };
    if (ppBits == nullptr || ppBitmapInfo == nullptr) return fail(kLbmErrBits);
    const std::string path = szFileName != nullptr ? szFileName : "";   // resolved by the reader
    std::vector<uint8_t> data;
    if (!html::ReadFileStart(path, kLbmMaxFileBytes, data)) return fail(kLbmErrOpen);

    // Noted before the decode, which fills *ppBits; afterwards a new block could not be told from
    // the caller's.
    const bool ownBlock = *ppBits == nullptr;
    const int code = DecodeIFF(data.data(), data.size(), ppBits, bitsSize);
    data = {};
    // Nothing to free here: DecodeIFF has no error exit after it has obtained a block.
    if (code != 0) return fail(code);

    auto* info = static_cast<uint8_t*>(html::malloc1(html::kBitmapInfoSize));
    if (info == nullptr) {
        // Only a block taken during this call is given back; the caller's own stays untouched.
        if (ownBlock) {
            html::free1(*ppBits);
            *ppBits = nullptr;
        }
        return fail(kLbmErrInfo);
    }
    html::FillBitmapHeader(info, breite, hoehe, 8);
    // The 1024 colour bytes follow the 40-byte header, which makes up the 1064 bytes of the
    // description.
    std::memcpy(info + html::kBitmapHeaderSize, colortable.data(), colortable.size());
    *ppBitmapInfo = info;
    return 8;
}

}  // namespace ravendo
