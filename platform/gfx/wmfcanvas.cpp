/*
 * Turns drawing calls into 16-bit metafile records held in one growing byte string, which Metafile
 * wraps with a header and an end record. A drawing method builds a Record by chained calls that
 * append parameters in file order, and Add puts the size and function number in front. Drawing
 * that needs a font, pen or brush goes between SelectNew and DeleteSlot, so one object slot,
 * number 0, is enough. The constructor writes the mapping records first, because the coordinates
 * that follow are read in that mapping.
 */
#include "platform/gfx/wmfcanvas.h"

#include <algorithm>
#include <cstdlib>

namespace platform::gfx {

namespace {

constexpr uint32_t kPatCopy = 0x00F00021;
constexpr uint32_t kDstInvert = 0x00550009;
constexpr uint16_t kEtoOpaque = 0x0002;
constexpr uint16_t kTextAlignTopLeft = 0;

// Clamps instead of letting the cast wrap: 40000 becomes 32767, where a plain cast would give
// -25536 and throw the shape to the other side.
int16_t Coord(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Low byte first, by shifts, so the output does not depend on the byte order of the machine.
void PutWord(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutDword(std::string& out, uint32_t v) {
    PutWord(out, static_cast<uint16_t>(v & 0xFFFF));
    PutWord(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

// The parameters of one record, in the 16-bit words of the format.
class WmfCanvas::Record {
public:
    explicit Record(uint16_t function) : function_(function) {}
    Record& Word(int64_t v) {
        PutWord(params_, static_cast<uint16_t>(Coord(v)));
        return *this;
    }
    // Not clamped, unlike Word: flags and counts use the full unsigned range.
    Record& UWord(uint16_t v) {
        PutWord(params_, v);
        return *this;
    }
    Record& Dword(uint32_t v) {
        PutDword(params_, v);
        return *this;
    }
    // Bytes padded to a whole word.
    Record& Bytes(const void* data, size_t n) {
        params_.append(static_cast<const char*>(data), n);
        // Record sizes are counted in words, so an odd length would shift what follows by a byte.
        // A text of 3 bytes takes 4 here, while its count word still says 3.
        if (n % 2 != 0) params_.push_back('\0');
        return *this;
    }
    uint16_t Function() const { return function_; }
    const std::string& Params() const { return params_; }

private:
    uint16_t function_;
    std::string params_;
};

WmfCanvas::WmfCanvas(int width, int height) : width_(std::max(width, 0)), height_(std::max(height, 0)) {
    // The mapping mode comes before the extent, because a window extent has no effect in the fixed
    // mapping modes.
    Add(Record(META_SETMAPMODE).UWord(MM_ANISOTROPIC));
    Add(Record(META_SETWINDOWORG).Word(0).Word(0));
    // Parameters stand in the reverse of the GDI call's order, hence height before width and,
    // further down, y before x.
    Add(Record(META_SETWINDOWEXT).Word(height_).Word(width_));
}

void WmfCanvas::Add(const Record& record) {
    // The 3 words are the size itself (2) and the function number (1). SETWINDOWEXT with two
    // parameters gives 3 + 4 / 2 = 5.
    const uint32_t words = static_cast<uint32_t>(3 + record.Params().size() / 2);
    PutDword(records_, words);
    PutWord(records_, record.Function());
    records_ += record.Params();
    maxRecordWords_ = std::max(maxRecordWords_, words);
}

void WmfCanvas::SelectNew(const Record& create) {
    Add(create);
    // A created object takes the lowest free slot. That is 0 as long as the previous object was
    // deleted, so two calls must not overlap without DeleteSlot between them.
    Add(Record(META_SELECTOBJECT).UWord(0));
}

void WmfCanvas::DeleteSlot() { Add(Record(META_DELETEOBJECT).UWord(0)); }

std::string WmfCanvas::Metafile() const {
    // The end record is built apart from records_, so recording can go on after this call and a
    // later call gives a longer metafile.
    std::string eof;
    PutDword(eof, 3);
    PutWord(eof, META_EOF);
    const size_t bytes = kWmfHeaderSize + records_.size() + eof.size();
    std::string out;
    out.reserve(bytes);
    PutWord(out, 1);       // in memory
    PutWord(out, 9);       // header words
    PutWord(out, 0x0300);  // version
    // The size is in words and includes header and end record. A canvas with nothing drawn has 18
    // + 28 + 6 = 52 bytes, so 26 is written.
    PutDword(out, static_cast<uint32_t>(bytes / 2));
    PutWord(out, 1);       // at most one object at a time
    PutDword(out, std::max<uint32_t>(maxRecordWords_, 3));
    PutWord(out, 0);
    out += records_;
    out += eof;
    return out;
}

void WmfCanvas::DoText(const TextOp& op) {
    if (op.text.empty()) return;
    const LOGFONT& key = op.font->Key();
    Record font(META_CREATEFONTINDIRECT);
    font.Word(key.lfHeight).Word(key.lfWidth).Word(key.lfEscapement).Word(key.lfOrientation).Word(key.lfWeight);
    const uint8_t flags[8] = {key.lfItalic,       key.lfUnderline,     key.lfStrikeOut, key.lfCharSet,
                              key.lfOutPrecision, key.lfClipPrecision, key.lfQuality,   key.lfPitchAndFamily};
    font.Bytes(flags, sizeof flags);
    font.Bytes(key.lfFaceName, sizeof key.lfFaceName);
    SelectNew(font);
    Add(Record(META_SETTEXTALIGN).UWord(kTextAlignTopLeft));
    Add(Record(META_SETTEXTCOLOR).Dword(op.color));
    Add(Record(META_SETBKMODE).UWord(op.opaque ? OPAQUE : TRANSPARENT));
    if (op.opaque) Add(Record(META_SETBKCOLOR).Dword(op.bkColor));

    // At most what a record's count word can hold.
    const size_t n = std::min<size_t>(op.text.size(), INT16_MAX);
    int64_t width = 0;
    for (size_t i = 0; i < n; ++i) width += op.advances[i];
    Record text(META_EXTTEXTOUT);
    text.Word(op.y).Word(op.x).UWord(static_cast<uint16_t>(n)).UWord(op.opaque ? kEtoOpaque : 0);
    // The rectangle is present just when the options word is not 0; a reader finds the start of
    // the text by that rule.
    if (op.opaque) {
        text.Word(op.x).Word(op.y).Word(op.x + width).Word(op.y + op.font->Metrics().tm.tmHeight);
    }
    text.Bytes(op.text.data(), n);
    for (size_t i = 0; i < n; ++i) text.Word(op.advances[i]);
    Add(text);
    DeleteSlot();
}

void WmfCanvas::DoLine(POINT from, POINT to, const Pen& pen) {
    if (pen.style == PS_NULL) return;
    SelectNew(Record(META_CREATEPENINDIRECT)
                  .UWord(static_cast<uint16_t>(pen.style))
                  .Word(std::max(pen.width, 1))
                  .Word(0)
                  .Dword(pen.color));
    Add(Record(META_MOVETO).Word(from.y).Word(from.x));
    Add(Record(META_LINETO).Word(to.y).Word(to.x));
    DeleteSlot();
}

void WmfCanvas::DoFillRect(const RECT& r, COLORREF color) {
    if (r.IsEmpty()) return;
    SelectNew(Record(META_CREATEBRUSHINDIRECT).UWord(BS_SOLID).Dword(color).UWord(0));
    Add(Record(META_PATBLT).Dword(kPatCopy).Word(r.Height()).Word(r.Width()).Word(r.top).Word(r.left));
    DeleteSlot();
}

void WmfCanvas::DoInvertRect(const RECT& r) {
    if (r.IsEmpty()) return;
    // Inverting works on the destination alone, so no brush is created or selected.
    Add(Record(META_PATBLT).Dword(kDstInvert).Word(r.Height()).Word(r.Width()).Word(r.top).Word(r.left));
}

void WmfCanvas::DoStretchDib(const RECT& dst, const RECT& src, const DibView& dib) {
    const int bpp = dib.header->biBitCount;
    const int32_t w = dib.Width(), h = dib.Height();
    const size_t stride = static_cast<size_t>(DibStride(w, bpp));
    const int colors = bpp <= 8 ? dib.colorCount : 0;

    // The picture goes in as a bottom-up DIB with exactly its colours.
    BITMAPINFOHEADER header = *dib.header;
    // The size is set to that of the plain header because just this structure is written, and the
    // colour table must follow it directly.
    header.biSize = sizeof(BITMAPINFOHEADER);
    // A positive height marks the rows as bottom-up, which the loop below makes true for either
    // kind of source.
    header.biHeight = h;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<uint32_t>(stride * static_cast<size_t>(h));
    header.biClrUsed = static_cast<uint32_t>(colors);
    header.biClrImportant = 0;

    Record record(META_STRETCHDIB);
    record.Dword(SRCCOPY).UWord(static_cast<uint16_t>(DIB_RGB_COLORS));
    // Source y of a bottom-up DIB counts from its bottom row.
    record.Word(src.Height()).Word(src.Width()).Word(h - src.bottom).Word(src.left);
    record.Word(dst.Height()).Word(dst.Width()).Word(dst.top).Word(dst.left);
    std::string dibBytes(reinterpret_cast<const char*>(&header), sizeof header);
    dibBytes.append(reinterpret_cast<const char*>(dib.colors), static_cast<size_t>(colors) * sizeof(RGBQUAD));
    for (int32_t row = 0; row < h; ++row) {
        // Rows from the bottom of the picture.
        const int32_t stored = dib.BottomUp() ? row : h - 1 - row;
        dibBytes.append(reinterpret_cast<const char*>(dib.bits) + static_cast<size_t>(stored) * stride, stride);
    }
    record.Bytes(dibBytes.data(), dibBytes.size());
    Add(record);
}

}  // namespace platform::gfx
