// Canvases that draw with QPainter: glyphs from the Liberation files at the
// positions of the font metrics, nearest-neighbour stretching of DIBs, XOR
// inversion on raster devices.
#include "platform/gfx/qtcanvas.h"

#include <cmath>

#include <QFontDatabase>
#include <QGlyphRun>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/gfx/fontdata.h"

namespace platform::gfx {

namespace {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The font file as a font of the application's font database at a pixel
// size; none when the file cannot be added.
std::optional<QFont> DatabaseFont(const FontData& data, int pixelSize) {
    // The map also keeps failures, as an empty family name, so a file that cannot be added is
    // tried once per thread and later calls return nullopt straight away.
    thread_local std::map<std::string, QString> families;
    auto family = families.find(data.file);
    if (family == families.end()) {
        // addApplicationFont gives a negative id on failure, and only a valid id may be asked for
        // its families.
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString(data.file));
        const QStringList names = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        family = families.emplace(data.file, names.isEmpty() ? QString() : names.first()).first;
    }
    if (family->second.isEmpty()) return std::nullopt;
    QFont font(family->second);
    // QFont accepts only pixel sizes above zero, so an em size rounded or truncated to 0 is raised
    // to 1.
    font.setPixelSize(std::max(1, pixelSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    // Regular, bold and italic files can share one family name, so the style has to be requested
    // separately. It is read from the path: a name containing both "Bold" and "Italic" sets both
    // flags.
    font.setBold(data.file.find("Bold") != std::string::npos);
    font.setItalic(data.file.find("Italic") != std::string::npos);
    return font;
}

// Raw fonts per file and size, per thread (QRawFont is not shared across threads).
// The glyphs of a font file at an exact em size. For documents (PDF,
// printers) the font comes from the application's font database, so that
// the document embeds it and its text can be read back and searched; a
// font read straight from the file would be written as outlines.
QRawFont RawFontFor(const FontData& data, bool document) {
    thread_local std::map<std::tuple<std::string, double, bool>, QRawFont> cache;
    // The document flag belongs to the key because the same file and size can give two different
    // raw fonts, one from the database and one read directly from the file.
    const auto key = std::make_tuple(data.file, data.ppem, document);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QRawFont raw;
    if (document) {
        if (const std::optional<QFont> font = DatabaseFont(data, static_cast<int>(data.ppem))) {
            raw = QRawFont::fromFont(*font);
            // The database font takes whole pixels only, so the exact size is set again on the raw
            // font: an em of 13.6 is requested as 13 and then corrected to 13.6. Without this the
            // glyphs would not match the advances.
            if (raw.isValid()) raw.setPixelSize(data.ppem);
        }
    }
    // Serves raster devices, and also documents whose font could not be had from the database.
    if (!raw.isValid()) raw = QRawFont(QString::fromStdString(data.file), data.ppem, QFont::PreferNoHinting);
    cache.emplace(key, raw);
    return raw;
}

bool IsRaster(QPainter* p) {
    // An inactive painter has no paint engine; it counts as not raster.
    return p->paintEngine() != nullptr && p->paintEngine()->type() == QPaintEngine::Raster;
}

}  // namespace

namespace {

// The part r (picture coordinates from the top, inside the picture) of a DIB.
QImage DibPart(const DibView& dib, const RECT& r) {
    // The caller must keep r inside the picture, since no coordinate is checked below. DibToImage
    // passes the whole picture and DoStretchDib an intersection with it.
    const int w = r.Width(), h = r.Height();
    QImage img(w, h, QImage::Format_RGB32);
    const int bpp = dib.header->biBitCount;
    const int32_t stride = DibStride(dib.Width(), bpp);
    uint32_t table[256];
    // All 256 entries are filled, so an 8-bit pixel beyond the colour table gives opaque black
    // instead of an uninitialised value.
    for (int i = 0; i < 256; ++i) {
        if (i < dib.colorCount) {
            const RGBQUAD& q = dib.colors[i];
            table[i] = 0xFF000000u | (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
        } else {
            table[i] = 0xFF000000u;
        }
    }
    for (int y = 0; y < h; ++y) {
        const int sy = r.top + y;
        const int row = dib.BottomUp() ? dib.Height() - 1 - sy : sy;
        const uint8_t* p = dib.bits + static_cast<size_t>(row) * stride;
        auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
        switch (bpp) {
        case 8:
            for (int x = 0; x < w; ++x) out[x] = table[p[r.left + x]];
            break;
        case 24:
            for (int x = 0; x < w; ++x) {
                // Pixels are stored blue, green, red, so q[2] is the red byte. The 32-bit case has
                // the same order and ignores its fourth byte, as alpha is forced to 0xFF.
                const uint8_t* q = p + 3 * static_cast<size_t>(r.left + x);
                out[x] = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
            }
            break;
        case 32:
            for (int x = 0; x < w; ++x) {
                const uint8_t* q = p + 4 * static_cast<size_t>(r.left + x);
                out[x] = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
            }
            break;
        default:
            // Pixel receives sy, the line counted from the top, and not the stored row computed
            // above.
            for (int x = 0; x < w; ++x) out[x] = ColorRefToRgb(dib.Pixel(r.left + x, sy));
            break;
        }
    }
    return img;
}

}  // namespace

QFont QtFont(const Font& font) {
    const FontData* data = font.Data();
    if (!data) return QFont();
    // When the file cannot be loaded the default font stands in at its own size, but underline and
    // strike-out are still applied to it.
    QFont f = DatabaseFont(*data, static_cast<int>(std::lround(data->ppem))).value_or(QFont());
    f.setUnderline(data->underline);
    f.setStrikeOut(data->strikeOut);
    return f;
}

QImage DibToImage(const DibView& dib) {
    if (!dib.Valid()) return QImage();
    return DibPart(dib, RECT{0, 0, dib.Width(), dib.Height()});
}

// ---------------------------------------------------------------- PainterCanvas

PainterCanvas::PainterCanvas(QPainter* painter, int width, int height, int dpi, bool printer)
    : painter_(painter), width_(width), height_(height), dpi_(dpi), printer_(printer) {}

PainterCanvas::~PainterCanvas() = default;

// Each drawing method calls this before it paints, because the canvas clip may have changed since
// the last operation while the painter keeps its old one. Setting the rectangle replaces the
// previous clip instead of intersecting with it.
void PainterCanvas::ApplyClip() {
    if (HasClip()) {
        painter_->setClipRect(ToQRect(DeviceClip()));
    } else {
        painter_->setClipping(false);
    }
}

void PainterCanvas::DoText(const TextOp& op) {
    if (!painter_) return;
    ApplyClip();
    const FontData* data = op.font->Data();
    const FontMetrics& m = op.font->Metrics();
    int32_t total = 0;
    // The extent is the sum of the advances, one for each byte of text. Advances of 8, 4 and 9
    // give a total of 21, used for the background, the underline and the strike-out.
    for (size_t i = 0; i < op.text.size(); ++i) total += op.advances[i];
    if (op.opaque) {
        painter_->fillRect(QRect(op.x, op.y, total, m.tm.tmHeight), ToQColor(op.bkColor));
    }
    const int baseline = op.y + m.tm.tmAscent;
    // Evaluated at the first text drawn and kept for the whole process, so a later change of the
    // font directory does not alter the answer.
    static const bool haveFiles = FontFilesAvailable();
    if (data != nullptr && haveFiles) {
        QList<quint32> glyphs;
        QList<QPointF> positions;
        glyphs.reserve(static_cast<qsizetype>(op.text.size()));
        positions.reserve(static_cast<qsizetype>(op.text.size()));
        int32_t x = 0;
        for (size_t i = 0; i < op.text.size(); ++i) {
            const uint16_t g = data->glyphs[static_cast<unsigned char>(op.text[i])];
            // Glyph 0 means there is nothing to draw for this byte. Its advance is still added
            // below, so the characters after it keep their places.
            if (g != 0) {
                glyphs.push_back(g);
                // Positions are relative to the start of the baseline, which drawGlyphRun receives
                // as its origin. Advances of 8, 4 and 9 put the glyphs at 0, 8 and 12.
                positions.push_back(QPointF(x, 0));
            }
            x += op.advances[i];
        }
        if (!glyphs.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(RawFontFor(*data, /*document=*/!IsRaster(painter_)));
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            painter_->setPen(ToQColor(op.color));
            painter_->drawGlyphRun(QPointF(op.x, baseline), run);
        }
    }
    const TEXTMETRIC& tm = m.tm;
    // The lines are drawn here from the metrics, since a glyph run built from a raw font carries
    // none. They appear even when the font files are unavailable.
    if (tm.tmUnderlined) {
        const int t = m.underlineThickness;
        painter_->fillRect(QRect(op.x, baseline + m.underlinePosition - t / 2, total, t), ToQColor(op.color));
    }
    if (tm.tmStruckOut) {
        const int t = m.underlineThickness;
        // The strike-out lies a third of the ascent above the baseline: 4 pixels for an ascent of
        // 12.
        painter_->fillRect(QRect(op.x, baseline - tm.tmAscent / 3, total, t), ToQColor(op.color));
    }
}

void PainterCanvas::DoLine(POINT from, POINT to, const Pen& pen) {
    if (!painter_) return;
    ApplyClip();
    const int w = std::max(1, pen.width);
    const QColor c = ToQColor(pen.color);
    if (pen.style == PS_SOLID && (from.y == to.y || from.x == to.x)) {
        // Axis-parallel lines as filled rectangles: exact pixels, the end
        // point excluded as the system does.
        if (from.y == to.y) {
            if (from.x == to.x) return;
            // The start pixel is drawn and the end pixel is not, in either direction. From 0 to
            // 100 fills 0..99, while from 100 to 0 fills 1..100, hence the added ones.
            const int x0 = from.x < to.x ? from.x : to.x + 1;
            const int x1 = from.x < to.x ? to.x : from.x + 1;
            // The width is centred on the line, with the odd pixel going below: width 3 starts one
            // pixel above from.y, width 2 starts on it.
            painter_->fillRect(QRect(x0, from.y - (w - 1) / 2, x1 - x0, w), c);
        } else {
            const int y0 = from.y < to.y ? from.y : to.y + 1;
            const int y1 = from.y < to.y ? to.y : from.y + 1;
            painter_->fillRect(QRect(from.x - (w - 1) / 2, y0, w, y1 - y0), c);
        }
        return;
    }
    QPen qpen(c);
    qpen.setWidth(w);
    qpen.setCapStyle(Qt::FlatCap);
    qpen.setStyle(pen.style == PS_DASH ? Qt::DashLine : pen.style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setPen(qpen);
    painter_->drawLine(QPoint(from.x, from.y), QPoint(to.x, to.y));
    painter_->restore();
}

void PainterCanvas::DoFillRect(const RECT& r, COLORREF color) {
    if (!painter_ || r.IsEmpty()) return;
    ApplyClip();
    painter_->fillRect(ToQRect(r), ToQColor(color));
}

void PainterCanvas::DoInvertRect(const RECT& r) {
    if (!painter_ || r.IsEmpty()) return;
    // Only raster devices can combine with what is there; on a printer
    // inverting has no meaning and is left out.
    if (!IsRaster(painter_)) return;
    ApplyClip();
    painter_->save();
    // White has all colour bits set, so XOR flips each of them: 0x123456 becomes 0xEDCBA9, and a
    // second call restores it. The surrounding save and restore keep this mode from leaking into
    // later drawing.
    painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter_->fillRect(ToQRect(r), Qt::white);
    painter_->restore();
}

void PainterCanvas::DoStretchDib(const RECT& dst, const RECT& src, const DibView& dib) {
    if (!painter_) return;
    if (src.IsEmpty() || dst.IsEmpty()) return;
    // The emptiness test above keeps both divisors and both scales from being zero; srcAt divides
    // by the scales.
    const double sx = static_cast<double>(dst.Width()) / src.Width();
    const double sy = static_cast<double>(dst.Height()) / src.Height();
    // Only the part of the source inside the picture whose image lands on
    // the device (within the clip) is converted and drawn, onto the
    // matching part of the destination.
    RECT clip{0, 0, Width(), Height()};
    if (HasClip()) {
        const RECT& c = DeviceClip();
        clip = RECT{std::max(clip.left, c.left), std::max(clip.top, c.top), std::min(clip.right, c.right),
                    std::min(clip.bottom, c.bottom)};
    }
    const double visLeft = std::max<double>(dst.left, clip.left), visRight = std::min<double>(dst.right, clip.right);
    const double visTop = std::max<double>(dst.top, clip.top), visBottom = std::min<double>(dst.bottom, clip.bottom);
    if (visLeft >= visRight || visTop >= visBottom) return;
    // Maps a device coordinate back to the source, rounding outwards (down for left and top, up
    // for right and bottom) so that partly visible source pixels are kept. The clamp comes before
    // the cast because converting a double outside the int32_t range is undefined.
    auto srcAt = [](double d, double origin, double scale, int32_t srcOrigin, bool up) {
        const double v = srcOrigin + (d - origin) / scale;
        return static_cast<int32_t>(std::clamp(up ? std::ceil(v) : std::floor(v), -2147483647.0, 2147483647.0));
    };
    const RECT inside{std::max({src.left, 0, srcAt(visLeft, dst.left, sx, src.left, false)}),
                      std::max({src.top, 0, srcAt(visTop, dst.top, sy, src.top, false)}),
                      std::min({src.right, dib.Width(), srcAt(visRight, dst.left, sx, src.left, true)}),
                      std::min({src.bottom, dib.Height(), srcAt(visBottom, dst.top, sy, src.top, true)})};
    if (inside.IsEmpty()) return;
    // The target is computed from the whole source pixels chosen, not from the clip, so the scale
    // stays exact. With 32 pixels stretched to 320 at 0 and a clip of 95..205, columns 9..20 are
    // drawn to 90..210 and the painter's clip trims the rest.
    const QRectF target(dst.left + (inside.left - src.left) * sx, dst.top + (inside.top - src.top) * sy,
                        inside.Width() * sx, inside.Height() * sy);
    const QImage img = DibPart(dib, inside);
    ApplyClip();
    painter_->save();
    // Smoothing off gives nearest-neighbour stretching, so no blended colours appear.
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_->drawImage(target, img);
    painter_->restore();
}

// ---------------------------------------------------------------- ImageCanvas

ImageCanvas::ImageCanvas(int width, int height)
    : PainterCanvas(nullptr, width, height, 96, false) {
    // The base starts with a null painter because the image must exist before one can be opened on
    // it. A QImage without area cannot be painted on, so each side is at least 1, though Width()
    // and Height() still report the values passed in.
    image_ = std::make_unique<QImage>(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    image_->fill(Qt::white);
    own_ = std::make_unique<QPainter>(image_.get());
    SetPainter(own_.get());
}

ImageCanvas::~ImageCanvas() {
    // Painting must end before the image is destroyed. The member order agrees: own_ is declared
    // after image_ and so is destroyed first.
    if (own_) own_->end();
}

const QImage& ImageCanvas::Image() { return *image_; }

COLORREF ImageCanvas::PixelAt(int x, int y) {
    // The marker cannot be mistaken for a colour, since RGB leaves the top byte zero.
    if (x < 0 || y < 0 || x >= image_->width() || y >= image_->height()) return 0xFFFFFFFFu;
    const QRgb p = image_->pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

bool ImageCanvas::Save(const QString& pngPath) { return image_->save(pngPath, "PNG"); }

// ---------------------------------------------------------------- PagedCanvas

PagedCanvas::PagedCanvas(QPagedPaintDevice* device)
    : PainterCanvas(nullptr, device ? device->width() : 0, device ? device->height() : 0,
                    device ? device->logicalDpiX() : 300, true),
      device_(device) {
    // Without a device the painter stays null: the drawing methods then return at once and NewPage
    // reports false.
    if (device_) {
        own_ = std::make_unique<QPainter>(device_);
        SetPainter(own_.get());
    }
}

PagedCanvas::~PagedCanvas() { End(); }

bool PagedCanvas::NewPage() {
    if (!device_ || !own_ || !own_->isActive()) return false;
    if (!device_->newPage()) return false;
    // Counted only after the device has accepted the page. The count starts at 1 because opening
    // the painter already begins the first page.
    ++pages_;
    return true;
}

void PagedCanvas::End() {
    // The activity test makes repeated calls harmless, which the destructors rely on.
    if (own_ && own_->isActive()) own_->end();
}

// ---------------------------------------------------------------- PdfCanvas

QPdfWriter* PdfCanvas::MakeWriter(const QString& path, int dpi) {
    auto* w = new QPdfWriter(path);
    // Resolution, page size and margins must be set before the writer reaches PagedCanvas, whose
    // constructor reads width, height and dpi from it and opens the painter.
    w->setResolution(dpi);
    w->setPageSize(QPageSize(QPageSize::A4));
    w->setPageMargins(QMarginsF(0, 0, 0, 0));
    w->setCreator(QStringLiteral("platform::gfx"));
    return w;
}

PdfCanvas::PdfCanvas(const QString& path, int dpi) : PagedCanvas(MakeWriter(path, dpi)) {
    // Ownership is taken only now, as members are constructed after the base class. The downcast
    // is valid because the device is the QPdfWriter that MakeWriter returned.
    writer_.reset(static_cast<QPdfWriter*>(Device()));
}

// The painter must finish here: writer_ is destroyed before the base destructor runs, and ending
// the painter there would touch a deleted device.
PdfCanvas::~PdfCanvas() { End(); }

}  // namespace platform::gfx
