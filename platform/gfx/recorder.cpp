/*
 * Turns drawing calls into a list of plain records and prints those records as text that can be
 * compared. Each Do... method fills a RecordedOp and hands it to Add, which appends it in call
 * order unless recording is switched off. ToString formats one record with the Append helpers, and
 * Lines and Text apply it to the whole list. Fields that an operation does not use keep their
 * defaults, so records can also be compared field by field.
 */
#include "platform/gfx/recorder.h"

#include <charconv>

namespace platform::gfx {

namespace {

void AppendInt(std::string& s, long long v) {
    // The longest value, the lowest 64-bit integer, needs 20 characters, so to_chars cannot run
    // out of room. It writes no terminating zero, hence the append by range.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

void AppendHex6(std::string& s, COLORREF c) {
    static const char* digits = "0123456789ABCDEF";
    // Takes the low 24 bits from the top digit down and ignores the highest byte. Pure red,
    // RGB(255, 0, 0), prints as 0000FF.
    for (int shift = 20; shift >= 0; shift -= 4) s.push_back(digits[(c >> shift) & 0xF]);
}

void AppendPoint(std::string& s, int x, int y) {
    AppendInt(s, x);
    s.push_back(',');
    AppendInt(s, y);
}

void AppendRect(std::string& s, const RECT& r) {
    AppendPoint(s, r.left, r.top);
    s.push_back(',');
    AppendPoint(s, r.right, r.bottom);
}

void AppendQuoted(std::string& s, const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    s.push_back('"');
    // The unsigned type matters: a negative char would pass the range test wrongly and give a
    // negative digit index. Byte 0xE4 becomes \xE4 and a line feed \x0A, so an operation stays on
    // one line.
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
            s += "\\x";
            s.push_back(digits[c >> 4]);
            s.push_back(digits[c & 0xF]);
        } else {
            s.push_back(static_cast<char>(c));
        }
    }
    s.push_back('"');
}

void AppendPen(std::string& s, const Pen& p) {
    if (p.style == PS_NULL) {
        s += "null";
        return;
    }
    AppendInt(s, p.width);
    s.push_back('/');
    AppendHex6(s, p.color);
    // A solid pen gets no suffix: a black pen of width 1 prints as 1/000000, and dashed as
    // 1/000000/dash.
    if (p.style == PS_DASH) s += "/dash";
    if (p.style == PS_DOT) s += "/dot";
}

}  // namespace

std::string RecordedOp::ToString() const {
    std::string s;
    switch (kind) {
    case OpKind::Text: {
        s = "TextOut ";
        // Only the origin is printed; the extent of the text is found in rect.
        AppendPoint(s, rect.left, rect.top);
        s.push_back(' ');
        AppendQuoted(s, text);
        s += " font=";
        s += FaceName(font);
        s.push_back('/');
        AppendInt(s, font.lfHeight);
        s.push_back('/');
        AppendInt(s, font.lfWeight);
        // The style part is left out for a plain font, and its letters come in the fixed order i,
        // u, s.
        if (font.lfItalic || font.lfUnderline || font.lfStrikeOut) {
            s.push_back('/');
            if (font.lfItalic) s.push_back('i');
            if (font.lfUnderline) s.push_back('u');
            if (font.lfStrikeOut) s.push_back('s');
        }
        s += " color=";
        AppendHex6(s, color);
        if (opaque) {
            s += " bk=";
            AppendHex6(s, bkColor);
        }
        break;
    }
    case OpKind::Line:
        s = "Line ";
        AppendPoint(s, rect.left, rect.top);
        s += " -> ";
        AppendPoint(s, rect.right, rect.bottom);
        s += " pen=";
        AppendPen(s, pen);
        break;
    case OpKind::FillRect:
        s = "FillRect ";
        AppendRect(s, rect);
        s += " color=";
        AppendHex6(s, color);
        break;
    case OpKind::Rectangle:
        s = "Rectangle ";
        AppendRect(s, rect);
        s += " pen=";
        AppendPen(s, pen);
        s += " brush=";
        if (brush.style == BS_NULL) {
            s += "null";
        } else {
            AppendHex6(s, brush.color);
        }
        break;
    case OpKind::Invert:
        s = "InvertRect ";
        AppendRect(s, rect);
        break;
    case OpKind::StretchDib:
        s = "StretchDIBits ";
        AppendPoint(s, rect.left, rect.top);
        s.push_back(',');
        // Here size follows origin, unlike FillRect and Rectangle, which print both corners. A
        // destination of 10,10 to 42,42 prints as 10,10,32,32.
        AppendPoint(s, rect.Width(), rect.Height());
        s += " <- ";
        AppendPoint(s, src.left, src.top);
        s.push_back(',');
        AppendPoint(s, src.Width(), src.Height());
        s += " of ";
        AppendInt(s, dibWidth);
        s.push_back('x');
        AppendInt(s, dibHeight);
        s.push_back('/');
        AppendInt(s, dibBits);
        break;
    }
    return s;
}

RecordingCanvas::RecordingCanvas(int width, int height, bool printer)
    : width_(width), height_(height), printer_(printer) {}

bool RecordingCanvas::NewPage() {
    // Pages are counted even with recording off, and no operation is added for them.
    ++pages_;
    return true;
}

std::vector<RecordedOp> RecordingCanvas::Ops(OpKind kind) const {
    std::vector<RecordedOp> r;
    for (const RecordedOp& op : ops_) {
        if (op.kind == kind) r.push_back(op);
    }
    return r;
}

std::vector<std::string> RecordingCanvas::Lines() const {
    std::vector<std::string> r;
    r.reserve(ops_.size());
    for (const RecordedOp& op : ops_) r.push_back(op.ToString());
    return r;
}

std::string RecordingCanvas::Text() const {
    std::string s;
    for (const RecordedOp& op : ops_) {
        // The separator goes before each line but the first, so the result has no trailing line
        // break.
        if (!s.empty()) s.push_back('\n');
        s += op.ToString();
    }
    return s;
}

void RecordingCanvas::Add(RecordedOp op) {
    if (recording_) ops_.push_back(std::move(op));
}

void RecordingCanvas::DoText(const TextOp& t) {
    // Add would drop the record anyway; leaving early saves measuring and copying the text.
    if (!recording_) return;
    RecordedOp op;
    op.kind = OpKind::Text;
    int32_t w = 0;
    // Text at x = 10 with advances 8, 4 and 9 gets a right edge of 31.
    for (size_t i = 0; i < t.text.size(); ++i) w += t.advances[i];
    op.rect = RECT{t.x, t.y, t.x + w, t.y + t.font->Metrics().tm.tmHeight};
    op.text = std::string(t.text);
    op.font = t.font->Key();
    op.color = t.color;
    op.opaque = t.opaque;
    // A transparent text stores 0, so a background colour that has no effect cannot make two
    // records differ.
    op.bkColor = t.opaque ? t.bkColor : 0;
    Add(std::move(op));
}

void RecordingCanvas::DoLine(POINT from, POINT to, const Pen& pen) {
    RecordedOp op;
    op.kind = OpKind::Line;
    // The end points keep their drawing direction, so right may be less than left and the
    // rectangle is not normalised.
    op.rect = RECT{from.x, from.y, to.x, to.y};
    op.pen = pen;
    Add(std::move(op));
}

void RecordingCanvas::DoFillRect(const RECT& r, COLORREF color) {
    RecordedOp op;
    op.kind = OpKind::FillRect;
    op.rect = r;
    op.color = color;
    Add(std::move(op));
}

void RecordingCanvas::DoRectangle(const RECT& r, const Pen& pen, const Brush& brush) {
    RecordedOp op;
    op.kind = OpKind::Rectangle;
    op.rect = r;
    op.pen = pen;
    op.brush = brush;
    Add(std::move(op));
}

void RecordingCanvas::DoInvertRect(const RECT& r) {
    RecordedOp op;
    op.kind = OpKind::Invert;
    op.rect = r;
    Add(std::move(op));
}

void RecordingCanvas::DoStretchDib(const RECT& dst, const RECT& src, const DibView& dib) {
    RecordedOp op;
    op.kind = OpKind::StretchDib;
    op.rect = dst;
    op.src = src;
    op.dibWidth = dib.Width();
    op.dibHeight = dib.Height();
    // Only the size and depth of the picture are kept, not its pixels. The header is read even
    // with recording off, so it must be present.
    op.dibBits = dib.header->biBitCount;
    Add(std::move(op));
}

}  // namespace platform::gfx
