#include "HTML/gif.h"

#include <cstring>
#include <memory>
#include <limits>
#include <vector>

#include "HTML/mem.h"

namespace html {
namespace {

uint8_t g_colortable[1024];

constexpr int kMaxCodes = 4096;
constexpr uint16_t kCodeMask[13] = {0,     0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F,
                                    0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

// The picture rows in the order the image data stores them: top to bottom,
// or for an interlaced picture in four passes (every 8th row from row 0,
// every 8th from row 4, every 4th from row 2, every 2nd from row 1).
class RowOrder {
public:
    RowOrder(int32_t height, bool interlaced) : height_(height), interlaced_(interlaced) {}
    int32_t Row() const { return row_; }
    // Moves to the next stored row; false behind the last.
    bool Next() {
        static constexpr int32_t kStart[4] = {0, 4, 2, 1};
        static constexpr int32_t kStep[4] = {8, 8, 4, 2};
        if (!interlaced_) return ++row_ < height_;
        row_ += kStep[pass_];
        while (row_ >= height_) {
            if (++pass_ == 4) return false;
            row_ = kStart[pass_];
        }
        return true;
    }

private:
    int32_t height_;
    bool interlaced_;
    int pass_ = 0;
    int32_t row_ = 0;
};

// LZW code decoder over the data sub-blocks of one image.
class Decoder {
public:
    Decoder(const uint8_t* data, size_t len) : data_(data), len_(len) {}

    // pos is the index of the code-size byte. Writes rows of rbreite bytes,
    // the picture's top row at the last row of bits (breite x hoehe bytes),
    // interlaced rows in their display places. Result 0 or
    // kDecodeBadCodeSize.
    int Run(size_t pos, uint8_t* bits, int32_t breite, int32_t rbreite, int32_t hoehe, bool interlaced);

private:
    void InitExp(int size);
    int GetNextCode();  // the next code, or -1 when the data ends
    bool NextByte(uint8_t& b);

    const uint8_t* data_;
    size_t len_;
    size_t pos_ = 0;

    int size_ = 0;
    int curr_size_ = 0;
    int clear_ = 0;
    int ending_ = 0;
    int newcodes_ = 0;
    int slot_ = 0;
    int top_slot_ = 0;
    int navail_bytes_ = 0;
    int nbits_left_ = 0;
    uint8_t b1_ = 0;
    size_t pbytes_ = 0;  // read position of the current sub-block in data_
    bool ended_ = false;

    uint8_t stack_[kMaxCodes] = {};
    uint8_t suffix_[kMaxCodes] = {};
    uint16_t prefix_[kMaxCodes] = {};
};

void Decoder::InitExp(int size) {
    curr_size_ = size + 1;
    top_slot_ = 1 << curr_size_;
    clear_ = 1 << size;
    ending_ = clear_ + 1;
    slot_ = newcodes_ = ending_ + 1;
    navail_bytes_ = nbits_left_ = 0;
}

// The next byte of the current sub-block, reading the next sub-block's
// length when it is used up. False at a sub-block of length 0 or at the end
// of the data.
bool Decoder::NextByte(uint8_t& b) {
    if (ended_) return false;
    if (navail_bytes_ <= 0) {
        if (pos_ >= len_) {
            ended_ = true;
            return false;
        }
        navail_bytes_ = data_[pos_++];
        if (navail_bytes_ == 0) {
            ended_ = true;
            return false;
        }
        pbytes_ = pos_;
        pos_ += static_cast<size_t>(navail_bytes_);
    }
    if (pbytes_ >= len_) {
        ended_ = true;
        return false;
    }
    b = data_[pbytes_++];
    --navail_bytes_;
    return true;
}

int Decoder::GetNextCode() {
    if (nbits_left_ == 0) {
        if (!NextByte(b1_)) return -1;
        nbits_left_ = 8;
    }
    int ret = b1_ >> (8 - nbits_left_);
    while (curr_size_ > nbits_left_) {
        if (!NextByte(b1_)) return -1;
        ret |= b1_ << nbits_left_;
        nbits_left_ += 8;
    }
    nbits_left_ -= curr_size_;
    return ret & kCodeMask[curr_size_];
}

int Decoder::Run(size_t pos, uint8_t* bits, int32_t breite, int32_t rbreite, int32_t hoehe, bool interlaced) {
    if (pos >= len_) return kDecodeBadCodeSize;
    size_ = data_[pos];
    if (size_ < 2 || size_ > 9) return kDecodeBadCodeSize;
    pos_ = pos + 1;
    InitExp(size_);

    // Output: the picture's top row is the last row of the block.
    RowOrder order(hoehe, interlaced);
    auto rowStart = [&] { return bits + static_cast<size_t>(hoehe - 1 - order.Row()) * static_cast<size_t>(breite); };
    uint8_t* out = rowStart();
    int32_t bufcnt = rbreite;
    bool full = false;
    auto put = [&](uint8_t v) {
        *out++ = v;
        if (--bufcnt == 0) {
            if (!order.Next()) {
                full = true;
                return;
            }
            out = rowStart();
            bufcnt = rbreite;
        }
    };

    int oc = 0;
    int fc = 0;
    int c;
    while (!full && (c = GetNextCode()) >= 0 && c != ending_) {
        if (c == clear_) {
            curr_size_ = size_ + 1;
            slot_ = newcodes_;
            top_slot_ = 1 << curr_size_;
            while ((c = GetNextCode()) == clear_) {
            }
            if (c < 0 || c == ending_) break;
            if (c >= slot_) c = 0;
            oc = fc = c;
            put(static_cast<uint8_t>(c));
            continue;
        }
        int code = c;
        int sp = 0;
        if (code >= slot_) {
            code = oc;
            stack_[sp++] = static_cast<uint8_t>(fc);
        }
        bool overflow = false;
        while (code >= newcodes_) {
            if (sp >= kMaxCodes - 1) {
                overflow = true;
                break;
            }
            stack_[sp++] = suffix_[code];
            code = prefix_[code];
        }
        if (overflow) break;
        stack_[sp++] = static_cast<uint8_t>(code);
        if (slot_ < top_slot_) {
            fc = code;
            suffix_[slot_] = static_cast<uint8_t>(fc);
            prefix_[slot_++] = static_cast<uint16_t>(oc);
            oc = c;
        }
        if (slot_ >= top_slot_ && curr_size_ < 12) {
            top_slot_ <<= 1;
            ++curr_size_;
        }
        while (sp > 0 && !full) put(stack_[--sp]);
    }
    return 0;
}

constexpr int kColorCount[9] = {1, 2, 4, 8, 16, 32, 64, 128, 256};

int ColorCount(uint8_t flags) { return kColorCount[(flags & 7) + 1]; }

void TakeColors(const uint8_t* table, int count) {
    for (int i = 0; i < count; ++i) {
        g_colortable[4 * i + 0] = table[3 * i + 2];
        g_colortable[4 * i + 1] = table[3 * i + 1];
        g_colortable[4 * i + 2] = table[3 * i + 0];
    }
}

}  // namespace

const uint8_t* GifColorTable() { return g_colortable; }

int decode_gif(const uint8_t* source, size_t len, bool sizeOnly, GifPicture& picture) {
    picture = GifPicture{};
    if (source == nullptr || len < 13) return kDecodeNoImage;
    const uint8_t screenFlags = source[10];
    const bool hasGlobal = (screenFlags & 0x80) != 0;
    const int globalCount = ColorCount(screenFlags);
    size_t pos = 13;
    if (hasGlobal) pos += 3 * static_cast<size_t>(globalCount);

    // Extensions before the first image: introducer, label, sub-blocks.
    while (pos < len && source[pos] == 0x21) {
        pos += 2;
        while (pos < len && source[pos] != 0) pos += 1 + static_cast<size_t>(source[pos]);
        ++pos;
    }
    if (pos >= len || source[pos] != 0x2C) return kDecodeNoImage;
    if (pos + 10 > len) return kDecodeNoImage;
    const size_t descriptor = pos;
    const int32_t width = GetS16(source + descriptor + 5);
    const int32_t height = GetS16(source + descriptor + 7);
    const uint8_t imageFlags = source[descriptor + 9];
    const bool hasLocal = (imageFlags & 0x80) != 0;
    const int localCount = ColorCount(imageFlags);
    size_t dataPos = descriptor + 10;
    if (hasLocal) dataPos += 3 * static_cast<size_t>(localCount);
    if (width <= 0 || height <= 0) return kDecodeBadSize;
    if (PictureTooLarge(width, height)) return kDecodeNoMemory;

    picture.rbreite = width;
    picture.breite = (width + 3) & ~3;
    picture.hoehe = height;
    if (sizeOnly) return 0;

    if (hasLocal) {
        if (descriptor + 10 + 3 * static_cast<size_t>(localCount) > len) return kDecodeNoImage;
        TakeColors(source + descriptor + 10, localCount);
    } else if (hasGlobal) {
        if (13 + 3 * static_cast<size_t>(globalCount) > len) return kDecodeNoImage;
        TakeColors(source + 13, globalCount);
    }
    // Without any colour table the colours of the earlier picture stay.

    // An LZW code of at most 12 bits expands to at most 4096 pixels, and a
    // table of long strings takes about 6 KB of codes to build: a picture far
    // larger than the remaining data could fill is refused before its block
    // is taken.
    const int64_t pixels = static_cast<int64_t>(picture.breite) * height;
    const int64_t remaining = dataPos < len ? static_cast<int64_t>(len - dataPos) : 0;
    if (static_cast<int64_t>(width) * height > remaining * 2800 + (int64_t{1} << 24) ||
        pixels > std::numeric_limits<int>::max())
        return kDecodeNoMemory;
    auto* bits = static_cast<uint8_t*>(malloc1(static_cast<int>(pixels)));
    if (bits == nullptr) return kDecodeNoMemory;
    std::memset(bits, 0, static_cast<size_t>(pixels));

    auto decoder = std::make_unique<Decoder>(source, len);
    const int result = decoder->Run(dataPos, bits, picture.breite, picture.rbreite, picture.hoehe,
                                    /*interlaced=*/(imageFlags & 0x40) != 0);
    if (result != 0) {
        free1(bits);
        return result;
    }
    picture.lpBits = bits;
    return 0;
}

int LadeGifData(const uint8_t* data, size_t len, uint8_t** ppBits, uint8_t** ppBitmapInfo) {
    if (ppBitmapInfo != nullptr) *ppBitmapInfo = nullptr;
    const bool sizeOnly = ppBits == nullptr;
    if (!sizeOnly) *ppBits = nullptr;
    if (sizeOnly && len > kGifSizeOnlyBytes) len = kGifSizeOnlyBytes;
    GifPicture picture;
    if (decode_gif(data, len, sizeOnly, picture) != 0) return kGifErrImage;

    auto* info = static_cast<uint8_t*>(malloc1(kBitmapInfoSize));
    if (info == nullptr) {
        free1(picture.lpBits);
        return kGifErrInfo;
    }
    std::memset(info, 0, kBitmapInfoSize);
    FillBitmapHeader(info, picture.rbreite, picture.hoehe, 8);
    if (!sizeOnly) {
        std::memcpy(info + kBitmapHeaderSize, g_colortable, sizeof g_colortable);
        *ppBits = picture.lpBits;
    }
    if (ppBitmapInfo != nullptr)
        *ppBitmapInfo = info;
    else
        free1(info);
    return kGifOk;
}

int LadeGif(const char* szFileName, uint8_t** ppBits, uint8_t** ppBitmapInfo) {
    if (ppBitmapInfo != nullptr) *ppBitmapInfo = nullptr;
    std::vector<uint8_t> file;
    const size_t toRead = ppBits != nullptr ? std::numeric_limits<size_t>::max() : kGifSizeOnlyBytes;
    if (szFileName == nullptr || !ReadFileStart(szFileName, toRead, file)) return kGifErrOpen;
    return LadeGifData(file.data(), file.size(), ppBits, ppBitmapInfo);
}

}  // namespace html
