#pragma once
// Drawing with the model of the Windows graphics device interface: a Canvas
// is a device context with a selected font, pen and brush, a text colour and
// a background mode. Coordinates are integer device pixels, y grows down, and
// right/bottom edges of rectangles are exclusive.
//
// Fonts are chosen by a LOGFONT-like key and always come from the Liberation
// font files (see fonts.h), so that metrics are the same on every machine and
// on every device: a RecordingCanvas, an ImageCanvas and a PDF canvas give the
// same widths for the same key.
//
// Text is CP1252 bytes. Colours are COLORREF values 0x00BBGGRR.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace platform::gfx {

// ---------------------------------------------------------------- basics

using COLORREF = uint32_t;

constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
constexpr unsigned GetRValue(COLORREF c) { return c & 0xFFu; }
constexpr unsigned GetGValue(COLORREF c) { return (c >> 8) & 0xFFu; }
constexpr unsigned GetBValue(COLORREF c) { return (c >> 16) & 0xFFu; }

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const SIZE&, const SIZE&) = default;
};

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const RECT&, const RECT&) = default;
};

// ---------------------------------------------------------------- fonts

// Weights and character sets as in the Windows headers.
inline constexpr int32_t FW_NORMAL = 400;
inline constexpr int32_t FW_BOLD = 700;
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr uint8_t SYMBOL_CHARSET = 2;

// The logical font record, byte for byte the 60-byte layout of the system's
// LOGFONT (the face name is 32 bytes, NUL-terminated), so that callers may
// clear it with memset and compare it with memcmp as the original does.
// lfHeight > 0 is the cell height in pixels (ascent + descent), lfHeight < 0
// the character (em) height; 0 means 16 pixels. Weights >= 600 are bold.
struct LOGFONT {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char lfFaceName[32];
};
static_assert(sizeof(LOGFONT) == 60, "LOGFONT must keep the 60-byte layout");

inline bool operator==(const LOGFONT& a, const LOGFONT& b) {
    return std::memcmp(&a, &b, sizeof(LOGFONT)) == 0;
}
inline bool operator!=(const LOGFONT& a, const LOGFONT& b) { return !(a == b); }

// A zeroed LOGFONT with the given cell height, weight and face.
LOGFONT MakeLogFont(int32_t height, int32_t weight = FW_NORMAL,
                    std::string_view face = "Arial", bool italic = false,
                    bool underline = false);
// Copies face into lfFaceName (cut at 31 bytes, rest of the array zeroed).
void SetFaceName(LOGFONT& lf, std::string_view face);
std::string FaceName(const LOGFONT& lf);

// Text metrics of a font, the fields of the system's TEXTMETRIC.
struct TEXTMETRIC {
    int32_t tmHeight = 0;          // cell height = ascent + descent
    int32_t tmAscent = 0;
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0; // cell height minus em height
    int32_t tmExternalLeading = 0;
    int32_t tmAveCharWidth = 0;
    int32_t tmMaxCharWidth = 0;
    int32_t tmWeight = 0;
    int32_t tmOverhang = 0;
    uint8_t tmFirstChar = 0;
    uint8_t tmLastChar = 255;
    uint8_t tmDefaultChar = 31;
    uint8_t tmBreakChar = 32;
    uint8_t tmItalic = 0;
    uint8_t tmUnderlined = 0;
    uint8_t tmStruckOut = 0;
    uint8_t tmPitchAndFamily = 0;
    uint8_t tmCharSet = 0;
};

// Everything the layout needs to know about one font: the text metrics and
// the advance width of every code 0..255 (all > 0; codes without a glyph,
// 0..31 among them, get the font's default width).
struct FontMetrics {
    TEXTMETRIC tm;
    std::array<int32_t, 256> widths{};
    int32_t underlinePosition = 0;  // offset of the underline below the baseline
    int32_t underlineThickness = 1;
    int32_t pixelSize = 0;          // the em size used to render glyphs
    std::string file;               // the font file the face resolved to
};

struct FontData;  // the resolved font (fonts.cpp)

// A created font: a cheap, shareable handle (like HFONT). Fonts drawn with
// the same file, size and style share one FontData whatever face name asked
// for them, so creating a font again costs a map look-up and the resolved
// fonts stay few (at most 4096 are kept beyond those in use).
class Font {
public:
    Font() = default;
    static Font Create(const LOGFONT& lf);

    explicit operator bool() const { return data_ != nullptr; }
    const LOGFONT& Key() const;             // the key it was created from
    const FontMetrics& Metrics() const;     // of the default font when empty
    const FontData* Data() const { return data_.get(); }
    friend bool operator==(const Font& a, const Font& b) { return a.data_ == b.data_ && a.key_ == b.key_; }

private:
    std::shared_ptr<const FontData> data_;
    LOGFONT key_{};
};

// The number of resolved fonts kept.
size_t ResolvedFontCount();

// The font a canvas starts with (the system font stand-in: Arial, 16 px).
const Font& DefaultFont();

// ---------------------------------------------------------------- pens and brushes

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_NULL = 5;

inline constexpr int BS_SOLID = 0;
inline constexpr int BS_NULL = 1;
inline constexpr int BS_HOLLOW = BS_NULL;

struct Pen {
    int style = PS_SOLID;
    int width = 1;       // 0 counts as 1
    COLORREF color = 0;
    static Pen Solid(COLORREF c, int width = 1) { return Pen{PS_SOLID, width, c}; }
    static Pen Null() { return Pen{PS_NULL, 1, 0}; }
    friend bool operator==(const Pen&, const Pen&) = default;
};

struct Brush {
    int style = BS_SOLID;
    COLORREF color = 0xFFFFFF;
    static Brush Solid(COLORREF c) { return Brush{BS_SOLID, c}; }
    static Brush Null() { return Brush{BS_NULL, 0}; }
    friend bool operator==(const Brush&, const Brush&) = default;
};

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// ---------------------------------------------------------------- device-independent bitmaps

inline constexpr uint32_t BI_RGB = 0;
inline constexpr unsigned DIB_RGB_COLORS = 0;
inline constexpr unsigned DIB_PAL_COLORS = 1;  // treated as DIB_RGB_COLORS
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr int GDI_ERROR = -1;

// The system's BITMAPINFOHEADER (40 bytes). biHeight > 0: bottom-up rows.
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// Header plus a full 256-entry colour table: the 1064-byte bitmap
// description the picture readers hand out.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};
static_assert(sizeof(BITMAPINFO) == 1064);

// Bytes per row of a DIB: padded to a multiple of 4.
constexpr int32_t DibStride(int32_t width, int bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
}

// A checked view of a DIB: header, colour table and pixel rows. Valid()
// tells whether the header describes a picture this layer can draw
// (BI_RGB, 1/4/8/24/32 bits, width and height not 0).
struct DibView {
    const BITMAPINFOHEADER* header = nullptr;
    const RGBQUAD* colors = nullptr;   // may be null for 24/32 bits
    int colorCount = 0;
    const uint8_t* bits = nullptr;

    static DibView From(const BITMAPINFO* info, const void* bits);
    bool Valid() const;
    int32_t Width() const;
    int32_t Height() const;            // always positive
    bool BottomUp() const;
    // Colour of pixel (x, y), y counted from the top row of the picture.
    COLORREF Pixel(int32_t x, int32_t y) const;
};

// An owned DIB (header + 256 colours + rows), for pictures made in code.
class Dib {
public:
    Dib() = default;
    Dib(int32_t width, int32_t height, int bitCount);  // bottom-up, zeroed
    bool Empty() const { return bits_.empty(); }
    int32_t Width() const { return info_.bmiHeader.biWidth; }
    int32_t Height() const { return info_.bmiHeader.biHeight; }
    int BitCount() const { return info_.bmiHeader.biBitCount; }
    BITMAPINFO& Info() { return info_; }
    const BITMAPINFO& Info() const { return info_; }
    uint8_t* Bits() { return bits_.data(); }
    const uint8_t* Bits() const { return bits_.data(); }
    size_t BitsSize() const { return bits_.size(); }
    // Row y counted from the top of the picture.
    uint8_t* Row(int32_t y);
    void SetColor(int index, COLORREF c);
    DibView View() const { return DibView::From(&info_, bits_.data()); }

private:
    BITMAPINFO info_{};
    std::basic_string<uint8_t> bits_;
};

// ---------------------------------------------------------------- device caps

inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int PHYSICALWIDTH = 110;
inline constexpr int PHYSICALHEIGHT = 111;

// ---------------------------------------------------------------- the canvas

// A device context. The public calls keep the GDI state and hand the
// resolved operation, in device coordinates (viewport origin applied), to
// the device's primitives. Canvases are not thread-safe.
class Canvas {
public:
    Canvas();
    virtual ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Device size in pixels and resolution.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int DpiX() const { return 96; }
    virtual int DpiY() const { return 96; }
    virtual bool IsPrinter() const { return false; }
    int GetDeviceCaps(int index) const;
    // Back to the state of a fresh device context: default font, black text
    // on white, OPAQUE, black pen, white brush, origin (0, 0), no clip.
    void ResetState();

    // State. Each setter returns the previous value.
    Font SelectFont(const Font& font);        // an empty Font selects DefaultFont()
    Font SelectFont(const LOGFONT& lf) { return SelectFont(Font::Create(lf)); }
    const Font& CurrentFont() const { return font_; }
    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const { return textColor_; }
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const { return bkColor_; }
    int SetBkMode(int mode);                  // TRANSPARENT or OPAQUE
    int GetBkMode() const { return bkMode_; }
    Pen SelectPen(const Pen& pen);
    const Pen& CurrentPen() const { return pen_; }
    Brush SelectBrush(const Brush& brush);
    const Brush& CurrentBrush() const { return brush_; }
    POINT SetViewportOrg(int x, int y);       // device point of logical (0, 0)
    POINT GetViewportOrg() const { return origin_; }
    // Limits drawing to r (logical coordinates); null removes the limit.
    void SetClipRect(const RECT* r);
    bool GetClipRect(RECT* r) const;          // false when not limited

    // Metrics of the selected font.
    TEXTMETRIC GetTextMetrics() const;
    // Advance widths of codes first..last into out[0..last-first].
    bool GetCharWidth(unsigned first, unsigned last, int32_t* out) const;
    SIZE GetTextExtent(std::string_view text) const;

    // Drawing. TextOut places the top left corner of the first character
    // cell at (x, y); in OPAQUE mode the cells are filled with the
    // background colour first.
    void TextOut(int x, int y, std::string_view text);
    void MoveTo(int x, int y, POINT* old = nullptr);
    // Line from the current position to (x, y), end point excluded.
    void LineTo(int x, int y);
    POINT CurrentPosition() const { return pos_; }
    // Interior filled with the brush, outline drawn with the pen.
    void Rectangle(int left, int top, int right, int bottom);
    void FillRect(const RECT& r, const Brush& brush);
    void FillRect(const RECT& r, COLORREF color) { FillRect(r, Brush::Solid(color)); }
    void InvertRect(const RECT& r);
    // Stretches the source rectangle of a DIB (source y counted from the
    // bottom row for bottom-up DIBs, as in the system call) onto the
    // destination. Returns the number of source rows or GDI_ERROR.
    int StretchDIBits(int xDest, int yDest, int wDest, int hDest,
                      int xSrc, int ySrc, int wSrc, int hSrc,
                      const void* bits, const BITMAPINFO* info,
                      unsigned usage = DIB_RGB_COLORS, uint32_t rop = SRCCOPY);
    // A whole DIB at (x, y) in its own size.
    int DrawDib(int x, int y, const Dib& dib);

    // Devices that keep pages (printer, PDF) start a new page.
    virtual bool NewPage() { return false; }

protected:
    // Primitives in device coordinates. clip is the effective clip
    // rectangle in device coordinates (or the whole device).
    struct TextOp {
        int x = 0, y = 0;                 // top left of the first cell
        std::string_view text;
        const Font* font = nullptr;
        COLORREF color = 0;
        bool opaque = false;
        COLORREF bkColor = 0xFFFFFF;
        const int32_t* advances = nullptr; // per byte of text
    };
    virtual void DoText(const TextOp& op) = 0;
    virtual void DoLine(POINT from, POINT to, const Pen& pen) = 0;
    virtual void DoFillRect(const RECT& r, COLORREF color) = 0;
    // Rectangle: the default fills with the brush and draws four lines.
    virtual void DoRectangle(const RECT& r, const Pen& pen, const Brush& brush);
    virtual void DoInvertRect(const RECT& r) = 0;
    // dst in device coordinates, src in picture coordinates from the top.
    virtual void DoStretchDib(const RECT& dst, const RECT& src, const DibView& dib) = 0;

    const RECT& DeviceClip() const { return clip_; }
    bool HasClip() const { return hasClip_; }

private:
    Font font_;
    COLORREF textColor_ = 0;
    COLORREF bkColor_ = 0xFFFFFF;
    int bkMode_ = OPAQUE;
    Pen pen_;
    Brush brush_;
    POINT origin_;
    POINT pos_;
    RECT clip_;
    bool hasClip_ = false;
};

}  // namespace platform::gfx
