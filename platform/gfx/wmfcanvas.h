#pragma once
// A canvas that records a Windows metafile (the 16-bit WMF format) in
// memory: the form in which pictures travel inside Rich Text Format
// ("\pict\wmetafile8"). The metafile starts with the window origin (0, 0)
// and the window extent of the canvas size, so that a reader maps the
// picture into whatever frame it gives it (anisotropic mapping).
//
// Recorded: text (font, colour, background), lines, filled and inverted
// rectangles, and DIBs (8-bit with their colour table, 24-bit and 32-bit
// as given), each with the objects it needs created, selected and deleted
// again, so a record never depends on an earlier one. Coordinates are cut
// to the 16-bit range of the format.
//
// Threads: a canvas is used by one thread at a time.
#include <cstdint>
#include <string>

#include "platform/gfx/canvas.h"

namespace platform::gfx {

// Record function numbers of the format that this canvas writes.
inline constexpr uint16_t META_EOF = 0x0000;
inline constexpr uint16_t META_SETBKCOLOR = 0x0201;
inline constexpr uint16_t META_SETBKMODE = 0x0102;
inline constexpr uint16_t META_SETMAPMODE = 0x0103;
inline constexpr uint16_t META_SETTEXTALIGN = 0x012E;
inline constexpr uint16_t META_SETTEXTCOLOR = 0x0209;
inline constexpr uint16_t META_SETWINDOWORG = 0x020B;
inline constexpr uint16_t META_SETWINDOWEXT = 0x020C;
inline constexpr uint16_t META_LINETO = 0x0213;
inline constexpr uint16_t META_MOVETO = 0x0214;
inline constexpr uint16_t META_PATBLT = 0x061D;
inline constexpr uint16_t META_EXTTEXTOUT = 0x0A32;
inline constexpr uint16_t META_STRETCHDIB = 0x0F43;
inline constexpr uint16_t META_SELECTOBJECT = 0x012D;
inline constexpr uint16_t META_DELETEOBJECT = 0x01F0;
inline constexpr uint16_t META_CREATEPENINDIRECT = 0x02FA;
inline constexpr uint16_t META_CREATEFONTINDIRECT = 0x02FB;
inline constexpr uint16_t META_CREATEBRUSHINDIRECT = 0x02FC;

inline constexpr int MM_ANISOTROPIC = 8;
// Size in bytes of the metafile header (9 16-bit words).
inline constexpr size_t kWmfHeaderSize = 18;

class WmfCanvas : public Canvas {
public:
    // A picture frame of width x height device units.
    WmfCanvas(int width, int height);

    int Width() const override { return width_; }
    int Height() const override { return height_; }

    // The whole metafile: header, the records so far and the end record.
    std::string Metafile() const;

protected:
    void DoText(const TextOp& op) override;
    void DoLine(POINT from, POINT to, const Pen& pen) override;
    void DoFillRect(const RECT& r, COLORREF color) override;
    void DoInvertRect(const RECT& r) override;
    void DoStretchDib(const RECT& dst, const RECT& src, const DibView& dib) override;

private:
    // One record being written: its words follow the size and function.
    class Record;
    void Add(const Record& record);
    void SelectNew(const Record& create);  // create into slot 0 and select it
    void DeleteSlot();

    int width_, height_;
    std::string records_;
    uint32_t maxRecordWords_ = 0;
};

}  // namespace platform::gfx
