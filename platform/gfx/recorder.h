#pragma once
// A canvas that draws nothing and records every operation in device
// coordinates, for layout tests. Its metrics are those of the other
// canvases (they come from the font files), so a layout recorded here is the
// layout a QImage or a printer would get.
//
// Each operation is a struct (compare fields) and a line of text
// (ToString), for example:
//   TextOut 10,5 "Hallo" font=Arial/14/400 color=000000
//   TextOut 10,5 "Treffer" font=Arial/14/700/iu color=FFFFFF bk=717000
//   Line 0,10 -> 100,10 pen=1/000000
//   FillRect 0,0,100,50 color=FFFFFF
//   Rectangle 0,0,10,10 pen=null brush=FFFFFF
//   InvertRect 0,10,200,24
//   StretchDIBits 0,0,32,32 <- 0,0,32,32 of 32x32/8
// Colours are printed as the six hex digits of the COLORREF (BBGGRR);
// text bytes outside 0x20..0x7E and the characters " and \ as \xNN.
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"

namespace platform::gfx {

enum class OpKind { Text, Line, FillRect, Rectangle, Invert, StretchDib };

struct RecordedOp {
    OpKind kind = OpKind::Text;
    // Text: rect.left/top = cell origin, right/bottom = end of the extent.
    // Line: (left, top) -> (right, bottom). Others: the rectangle.
    RECT rect;
    std::string text;              // Text: the bytes drawn
    LOGFONT font{};                // Text: the key of the font
    COLORREF color = 0;            // Text: text colour; FillRect: fill colour
    bool opaque = false;           // Text: OPAQUE background
    COLORREF bkColor = 0;          // Text: background colour when opaque
    Pen pen;                       // Line, Rectangle
    Brush brush;                   // Rectangle
    RECT src;                      // StretchDib: source rectangle (from top)
    int32_t dibWidth = 0, dibHeight = 0, dibBits = 0;

    std::string ToString() const;
};

class RecordingCanvas : public Canvas {
public:
    explicit RecordingCanvas(int width = 1024, int height = 768, bool printer = false);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    bool IsPrinter() const override { return printer_; }
    int DpiX() const override { return dpi_; }
    int DpiY() const override { return dpi_; }
    void SetSize(int width, int height) { width_ = width; height_ = height; }
    void SetPrinter(bool printer, int dpi = 96) { printer_ = printer; dpi_ = dpi; }
    bool NewPage() override;

    const std::vector<RecordedOp>& Ops() const { return ops_; }
    std::vector<RecordedOp> Ops(OpKind kind) const;
    std::vector<std::string> Lines() const;  // ToString of every operation
    std::string Text() const;                // the lines joined with '\n'
    int Pages() const { return pages_; }     // 1 + NewPage calls
    void Clear() { ops_.clear(); }
    // With recording off operations are dropped (a null device).
    void SetRecording(bool on) { recording_ = on; }

protected:
    void DoText(const TextOp& op) override;
    void DoLine(POINT from, POINT to, const Pen& pen) override;
    void DoFillRect(const RECT& r, COLORREF color) override;
    void DoRectangle(const RECT& r, const Pen& pen, const Brush& brush) override;
    void DoInvertRect(const RECT& r) override;
    void DoStretchDib(const RECT& dst, const RECT& src, const DibView& dib) override;

private:
    void Add(RecordedOp op);
    int width_, height_;
    bool printer_;
    int dpi_ = 96;
    int pages_ = 1;
    bool recording_ = true;
    std::vector<RecordedOp> ops_;
};

}  // namespace platform::gfx
