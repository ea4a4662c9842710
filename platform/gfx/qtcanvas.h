#pragma once
// Canvases that draw with Qt: on a QImage, on any QPainter (a widget's
// backing image, a QPrinter) and into a PDF file. They need a
// QGuiApplication (QT_QPA_PLATFORM=offscreen is enough). Glyphs are drawn
// from the Liberation files at the positions the font metrics give, so the
// pixels follow the same layout as the RecordingCanvas.
#include <QFont>
#include <QImage>
#include <QString>
#include <memory>

#include "platform/gfx/canvas.h"

class QPainter;
class QPagedPaintDevice;
class QPdfWriter;

namespace platform::gfx {

class PainterCanvas : public Canvas {
public:
    // Draws with painter on a device of width x height pixels. The painter
    // stays owned by the caller and must outlive the canvas.
    PainterCanvas(QPainter* painter, int width, int height, int dpi = 96, bool printer = false);
    ~PainterCanvas() override;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int DpiX() const override { return dpi_; }
    int DpiY() const override { return dpi_; }
    bool IsPrinter() const override { return printer_; }
    QPainter* Painter() const { return painter_; }

protected:
    void SetPainter(QPainter* painter) { painter_ = painter; }
    void SetDevice(int width, int height, int dpi) { width_ = width; height_ = height; dpi_ = dpi; }
    void DoText(const TextOp& op) override;
    void DoLine(POINT from, POINT to, const Pen& pen) override;
    void DoFillRect(const RECT& r, COLORREF color) override;
    void DoInvertRect(const RECT& r) override;
    void DoStretchDib(const RECT& dst, const RECT& src, const DibView& dib) override;

private:
    void ApplyClip();
    QPainter* painter_;
    int width_, height_, dpi_;
    bool printer_;
};

// A canvas that owns a 32-bit RGB image (filled white at the start).
class ImageCanvas : public PainterCanvas {
public:
    ImageCanvas(int width, int height);
    ~ImageCanvas() override;
    // The image; ends nothing, the canvas can go on drawing.
    const QImage& Image();
    COLORREF PixelAt(int x, int y);   // as COLORREF, 0xFFFFFFFF outside
    bool Save(const QString& pngPath);

private:
    std::unique_ptr<QImage> image_;
    std::unique_ptr<QPainter> own_;
};

// A canvas over a paged device (a QPrinter or a QPdfWriter set up by the
// caller): device pixels at the device's resolution; NewPage starts a page.
class PagedCanvas : public PainterCanvas {
public:
    explicit PagedCanvas(QPagedPaintDevice* device);
    ~PagedCanvas() override;
    bool NewPage() override;
    void End();   // finishes the document (also done by the destructor)
    int Pages() const { return pages_; }
    QPagedPaintDevice* Device() const { return device_; }

private:
    QPagedPaintDevice* device_;
    std::unique_ptr<QPainter> own_;
    int pages_ = 1;
};

// A PDF file of A4 pages at the given resolution.
class PdfCanvas : public PagedCanvas {
public:
    PdfCanvas(const QString& path, int dpi = 300);
    ~PdfCanvas() override;

private:
    // constructed before the base class uses it
    static QPdfWriter* MakeWriter(const QString& path, int dpi);
    std::unique_ptr<QPdfWriter> writer_;
};

// Converts a DIB to a QImage (RGB32); a null image when the DIB is invalid.
QImage DibToImage(const DibView& dib);

// A Qt font that draws like the created font: its Liberation file from the
// application's font database at its em size in pixels, with its underline
// and strike-out (the application's default font for an empty one).
QFont QtFont(const Font& font);
// QColor-compatible ARGB of a COLORREF.
inline unsigned ColorRefToRgb(COLORREF c) {
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

}  // namespace platform::gfx
