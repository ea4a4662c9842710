// The device-independent part of the canvas: GDI state, metrics, clipping
// and the checks of DIB headers.
#include "platform/gfx/canvas.h"

#include <algorithm>
#include <vector>

#include "platform/gfx/fonts.h"

namespace platform::gfx {

// ---------------------------------------------------------------- DIBs

namespace {
// Largest width or height in pixels, 32768, for views of a caller's DIB as well as for a Dib made
// here.
constexpr int32_t kMaxDibSide = 1 << 15;
}

// Only points into the caller's header, color table and pixels, which must outlive the view.
// Nothing is checked here beyond a null info, so Valid() has to be asked before pixels are read.
DibView DibView::From(const BITMAPINFO* info, const void* bits) {
    DibView v;
    if (info == nullptr) return v;
    v.header = &info->bmiHeader;
    v.bits = static_cast<const uint8_t*>(bits);
    const int bpp = info->bmiHeader.biBitCount;
    if (bpp <= 8 && bpp > 0) {
        const int full = 1 << bpp;
        const uint32_t used = info->bmiHeader.biClrUsed;
        // A count of 0 stands for the full table, and a larger one is cut to it: at 8 bits, 0 and
        // 300 both give 256, while 16 stays 16.
        v.colorCount = (used == 0 || used > static_cast<uint32_t>(full)) ? full : static_cast<int>(used);
        v.colors = info->bmiColors;
    }
    return v;
}

bool DibView::Valid() const {
    if (header == nullptr || bits == nullptr) return false;
    if (header->biSize < sizeof(BITMAPINFOHEADER)) return false;
    if (header->biCompression != BI_RGB) return false;
    const int bpp = header->biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    if (bpp <= 8 && colors == nullptr) return false;
    if (header->biWidth <= 0 || header->biWidth > kMaxDibSide) return false;
    // A negative height marks a top-down DIB and is allowed. The lower bound also keeps Height()
    // of a valid view from negating the smallest int32_t, which would overflow.
    if (header->biHeight == 0 || header->biHeight > kMaxDibSide || header->biHeight < -kMaxDibSide) {
        return false;
    }
    return true;
}

int32_t DibView::Width() const { return header ? header->biWidth : 0; }
int32_t DibView::Height() const {
    if (!header) return 0;
    return header->biHeight < 0 ? -header->biHeight : header->biHeight;
}
bool DibView::BottomUp() const { return header && header->biHeight > 0; }

// Takes y from the top of the picture whichever way the rows are stored, and gives black outside
// it. A view without a header has width 0 and so returns before the header is read.
COLORREF DibView::Pixel(int32_t x, int32_t y) const {
    const int32_t w = Width(), h = Height();
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    const int bpp = header->biBitCount;
    const int32_t stride = DibStride(w, bpp);
    // In a bottom-up DIB of height 10, y 0 is the last stored row, 9.
    const int32_t row = BottomUp() ? (h - 1 - y) : y;
    const uint8_t* p = bits + static_cast<size_t>(row) * stride;
    auto fromTable = [&](unsigned idx) -> COLORREF {
        // Pixel data may hold an index beyond the table's used part; it gives black instead of a
        // read past the table.
        if (static_cast<int>(idx) >= colorCount) return 0;
        const RGBQUAD& q = colors[idx];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    };
    switch (bpp) {
    // The leftmost pixel is the highest bit: x 10 is in byte 1, shifted right by 5.
    case 1: return fromTable((p[x >> 3] >> (7 - (x & 7))) & 1);
    // Even x takes the high half of the byte, odd x the low half: x 5 is the low half of byte 2.
    case 4: return fromTable((x & 1) ? (p[x >> 1] & 0x0F) : (p[x >> 1] >> 4));
    case 8: return fromTable(p[x]);
    case 24: {
        const uint8_t* q = p + 3 * static_cast<size_t>(x);
        // Pixels are stored as blue, green, red.
        return RGB(q[2], q[1], q[0]);
    }
    case 32: {
        const uint8_t* q = p + 4 * static_cast<size_t>(x);
        return RGB(q[2], q[1], q[0]);
    }
    default: return 0;
    }
}

// A refused size or bit count leaves a zeroed header and no pixels, which makes Row() return null.
Dib::Dib(int32_t width, int32_t height, int bitCount) {
    std::memset(&info_, 0, sizeof info_);
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide) return;
    if (bitCount != 8 && bitCount != 24 && bitCount != 32 && bitCount != 1 && bitCount != 4) return;
    BITMAPINFOHEADER& h = info_.bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    // A positive height means bottom-up storage, which Row() relies on.
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bitCount);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<uint32_t>(DibStride(width, bitCount)) * static_cast<uint32_t>(height);
    h.biClrUsed = bitCount <= 8 ? (1u << bitCount) : 0;
    bits_.assign(h.biSizeImage, 0);
}

uint8_t* Dib::Row(int32_t y) {
    if (bits_.empty() || y < 0 || y >= Height()) return nullptr;
    const int32_t stride = DibStride(Width(), BitCount());
    // Row 0 is the top of the picture and is stored last: with height 10 it starts 9 strides into
    // the pixels.
    return bits_.data() + static_cast<size_t>(Height() - 1 - y) * stride;
}

// The index is checked against 256 entries and not against the bit count. An entry beyond
// biClrUsed is stored, but a view of this DIB does not use it.
void Dib::SetColor(int index, COLORREF c) {
    if (index < 0 || index > 255) return;
    info_.bmiColors[index] = RGBQUAD{static_cast<uint8_t>(GetBValue(c)), static_cast<uint8_t>(GetGValue(c)),
                                     static_cast<uint8_t>(GetRValue(c)), 0};
}

// ---------------------------------------------------------------- canvas state

Canvas::Canvas() : font_(DefaultFont()) {}
Canvas::~Canvas() = default;

int Canvas::GetDeviceCaps(int index) const {
    switch (index) {
    case HORZRES:
    case PHYSICALWIDTH: return Width();
    case VERTRES:
    case PHYSICALHEIGHT: return Height();
    case BITSPIXEL: return 32;
    case LOGPIXELSX: return DpiX();
    case LOGPIXELSY: return DpiY();
    default: return 0;
    }
}

void Canvas::ResetState() {
    font_ = DefaultFont();
    textColor_ = 0;
    bkColor_ = 0xFFFFFF;
    bkMode_ = OPAQUE;
    pen_ = Pen{};
    brush_ = Brush{};
    origin_ = POINT{};
    pos_ = POINT{};
    clip_ = RECT{};
    hasClip_ = false;
}

Font Canvas::SelectFont(const Font& font) {
    Font old = font_;
    // An empty font selects the default one, so the text methods have metrics to work with. The
    // old font is returned so that the caller can select it again.
    font_ = font ? font : DefaultFont();
    return old;
}

COLORREF Canvas::SetTextColor(COLORREF c) {
    const COLORREF old = textColor_;
    // Clears the top byte, leaving only red, green and blue.
    textColor_ = c & 0x00FFFFFFu;
    return old;
}

COLORREF Canvas::SetBkColor(COLORREF c) {
    const COLORREF old = bkColor_;
    bkColor_ = c & 0x00FFFFFFu;
    return old;
}

int Canvas::SetBkMode(int mode) {
    const int old = bkMode_;
    // Another mode changes nothing, and the result is still the current mode.
    if (mode == TRANSPARENT || mode == OPAQUE) bkMode_ = mode;
    return old;
}

Pen Canvas::SelectPen(const Pen& pen) {
    const Pen old = pen_;
    pen_ = pen;
    // A width of 0 or less becomes a line of one pixel.
    if (pen_.width <= 0) pen_.width = 1;
    return old;
}

Brush Canvas::SelectBrush(const Brush& brush) {
    const Brush old = brush_;
    brush_ = brush;
    return old;
}

POINT Canvas::SetViewportOrg(int x, int y) {
    const POINT old = origin_;
    origin_ = POINT{x, y};
    return old;
}

void Canvas::SetClipRect(const RECT* r) {
    if (r == nullptr) {
        hasClip_ = false;
        clip_ = RECT{};
        return;
    }
    hasClip_ = true;
    // Kept in device coordinates with the origin of this moment, so a later SetViewportOrg does
    // not move the clip. GetClipRect subtracts the origin then in force: left 10 set at origin 5
    // is kept as 15 and reads as 15 once the origin is 0.
    clip_ = RECT{r->left + origin_.x, r->top + origin_.y, r->right + origin_.x, r->bottom + origin_.y};
}

bool Canvas::GetClipRect(RECT* r) const {
    if (!hasClip_) return false;
    if (r) *r = RECT{clip_.left - origin_.x, clip_.top - origin_.y, clip_.right - origin_.x, clip_.bottom - origin_.y};
    return true;
}

TEXTMETRIC Canvas::GetTextMetrics() const { return font_.Metrics().tm; }

bool Canvas::GetCharWidth(unsigned first, unsigned last, int32_t* out) const {
    // The caller's array needs last - first + 1 entries, with the width of first at index 0. On
    // false it is left untouched.
    if (out == nullptr || first > last || last > 255) return false;
    const FontMetrics& m = font_.Metrics();
    for (unsigned c = first; c <= last; ++c) out[c - first] = m.widths[c];
    return true;
}

SIZE Canvas::GetTextExtent(std::string_view text) const {
    const FontMetrics& m = font_.Metrics();
    int32_t w = 0;
    for (unsigned char c : text) w += m.widths[c];
    // The height is the font's even for an empty text, whose width is 0.
    return SIZE{w, m.tm.tmHeight};
}

// ---------------------------------------------------------------- drawing

void Canvas::TextOut(int x, int y, std::string_view text) {
    if (text.empty()) return;
    const FontMetrics& m = font_.Metrics();
    std::vector<int32_t> adv(text.size());
    for (size_t i = 0; i < text.size(); ++i) adv[i] = m.widths[static_cast<unsigned char>(text[i])];
    TextOp op;
    op.x = x + origin_.x;
    op.y = y + origin_.y;
    op.text = text;
    // The font and the advances are passed as pointers, the latter into a local vector, so DoText
    // must not keep them after it returns.
    op.font = &font_;
    op.color = textColor_;
    op.opaque = bkMode_ == OPAQUE;
    op.bkColor = bkColor_;
    op.advances = adv.data();
    DoText(op);
}

void Canvas::MoveTo(int x, int y, POINT* old) {
    if (old) *old = pos_;
    pos_ = POINT{x, y};
}

void Canvas::LineTo(int x, int y) {
    // pos_ is kept without the origin, which is added when drawing. Changing the origin between
    // MoveTo and LineTo therefore shifts the start of the line too.
    const POINT from{pos_.x + origin_.x, pos_.y + origin_.y};
    const POINT to{x + origin_.x, y + origin_.y};
    pos_ = POINT{x, y};
    // The position has already moved, so a null pen skips the drawing but the next line still
    // starts at the new point.
    if (pen_.style == PS_NULL) return;
    DoLine(from, to, pen_);
}

void Canvas::Rectangle(int left, int top, int right, int bottom) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const RECT r{left + origin_.x, top + origin_.y, right + origin_.x, bottom + origin_.y};
    DoRectangle(r, pen_, brush_);
}

// Works in device coordinates, as Rectangle() has added the origin. The interior is filled first
// and then four bars form the outline; a pen style other than PS_NULL gives a solid one.
void Canvas::DoRectangle(const RECT& r, const Pen& pen, const Brush& brush) {
    if (pen.style == PS_NULL) {
        // Without an outline the system fills one pixel less to the right and
        // to the bottom; callers that want the full area pass one more.
        if (brush.style != BS_NULL) {
            // A rectangle from 0 to 10 fills pixels 0 to 8, as the right and bottom edges are
            // exclusive.
            const RECT inner{r.left, r.top, r.right - 1, r.bottom - 1};
            if (!inner.IsEmpty()) DoFillRect(inner, brush.color);
        }
        return;
    }
    const int w = std::max(1, pen.width);
    if (brush.style != BS_NULL) {
        // With edges 0 and 10 and a pen of width 2 the interior runs from 2 to 8; a pen too wide
        // for the rectangle leaves it empty.
        const RECT inner{r.left + w, r.top + w, r.right - w, r.bottom - w};
        if (!inner.IsEmpty()) DoFillRect(inner, brush.color);
    }
    // The outline lies inside the rectangle.
    DoFillRect(RECT{r.left, r.top, r.right, std::min(r.bottom, r.top + w)}, pen.color);
    // The limits keep a wide pen inside the rectangle: from top 0 to bottom 4 with width 6, the
    // bar starts at 0 and not at -2.
    DoFillRect(RECT{r.left, std::max(r.top, r.bottom - w), r.right, r.bottom}, pen.color);
    DoFillRect(RECT{r.left, r.top, std::min(r.right, r.left + w), r.bottom}, pen.color);
    DoFillRect(RECT{std::max(r.left, r.right - w), r.top, r.right, r.bottom}, pen.color);
}

void Canvas::FillRect(const RECT& r, const Brush& brush) {
    if (brush.style == BS_NULL || r.IsEmpty()) return;
    DoFillRect(RECT{r.left + origin_.x, r.top + origin_.y, r.right + origin_.x, r.bottom + origin_.y},
               brush.color);
}

void Canvas::InvertRect(const RECT& r) {
    if (r.IsEmpty()) return;
    DoInvertRect(RECT{r.left + origin_.x, r.top + origin_.y, r.right + origin_.x, r.bottom + origin_.y});
}

int Canvas::StretchDIBits(int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc,
                          int hSrc, const void* bits, const BITMAPINFO* info, unsigned /*usage*/,
                          uint32_t rop) {
    // A DIB that is not valid, an empty or mirrored area, or an operation other than SRCCOPY draws
    // nothing and returns 0.
    const DibView dib = DibView::From(info, bits);
    if (!dib.Valid()) return 0;
    if (wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0) return 0;
    if (rop != SRCCOPY) return 0;
    // Source y of a bottom-up DIB counts from its bottom row.
    const int top = dib.BottomUp() ? dib.Height() - (ySrc + hSrc) : ySrc;
    // Counts from the top of the picture, as Pixel() does: in a bottom-up DIB of height 100, ySrc
    // 10 with hSrc 20 gives rows 70 to 89. The area is not cut to the DIB, so DoStretchDib can be
    // given one that reaches beyond it.
    const RECT src{xSrc, top, xSrc + wSrc, top + hSrc};
    const RECT dst{xDest + origin_.x, yDest + origin_.y, xDest + origin_.x + wDest, yDest + origin_.y + hDest};
    DoStretchDib(dst, src, dib);
    return hSrc;
}

// Draws the whole picture unscaled, with source and destination of the same size. The result is
// its height in rows, or 0 when nothing was drawn.
int Canvas::DrawDib(int x, int y, const Dib& dib) {
    if (dib.Empty()) return 0;
    return StretchDIBits(x, y, dib.Width(), dib.Height(), 0, 0, dib.Width(), dib.Height(), dib.Bits(),
                         &dib.Info());
}

}  // namespace platform::gfx
