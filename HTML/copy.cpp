#include "HTML/copy.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <new>

#include "HTML/gif.h"
#include "HTML/layout.h"
#include "HTML/mem.h"
#include "HTML/pcx.h"
#include "HTML/pictures.h"
#include "HTML/state.h"
#include "platform/gfx/wmfcanvas.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/clipboard.h"
#include "platform/win/prompt.h"

namespace html {

namespace win = platform::win;

namespace {

// Heading sizes in points for the levels 1 to 6.
constexpr int kHeadingPoints[6] = {28, 20, 16, 14, 12, 10};
// Cell width without WIDTH, and the twips of one unit of a cell bound.
constexpr int64_t kDefaultCellWidth = 200;
constexpr int64_t kTwipsPerUnit = 15;

constexpr std::string_view kRtfHeader =
    "{\\rtf1\\ansi{\\fonttbl\n{\\f4\\froman\\fcharset0\\fprq2 Times New Roman;}\n"
    "{\\f55\\fmodern\\fcharset0\\fprq1 Courier New;}}\n";
constexpr std::string_view kRtfPre = "\\f55\\fs20 ";
constexpr std::string_view kRtfPreEnd = "\\f4\\fs24 ";

char Lower(char c) { return static_cast<char>(platform::rtl::LowerCp1252(static_cast<unsigned char>(c))); }

// Whether text at i begins with word (lower case) without regard to case.
bool At(std::string_view text, size_t i, std::string_view word) {
    if (i > text.size() || text.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (Lower(text[i + k]) != word[k]) return false;
    return true;
}

size_t FindNoCase(std::string_view text, size_t from, size_t to, std::string_view word) {
    for (size_t i = from; i + word.size() <= to; ++i)
        if (At(text, i, word)) return i;
    return std::string_view::npos;
}

// Position behind the '>' that ends the tag whose text starts at i (or the
// end of the text).
size_t TagEnd(std::string_view text, size_t i) {
    const size_t gt = text.find('>', i);
    return gt == std::string_view::npos ? text.size() : gt + 1;
}

void AppendInt(std::string& out, int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// A character of the page as RTF text.
void AppendRtfChar(std::string& out, char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '{' || c == '}') {
        out.push_back('\\');
        out.push_back(c);
    } else if (u >= 0x80) {
        out += "\\'";
        out.push_back(kHex[u >> 4]);
        out.push_back(kHex[u & 0xF]);
    } else {
        out.push_back(c);
    }
}

// The number behind "width" in the tag text [from, to), in the units of
// the cell sum: a "%" behind it counts 640 per 100 %.
int64_t CellWidth(std::string_view text, size_t from, size_t to) {
    const size_t w = FindNoCase(text, from, to, "width");
    if (w == std::string_view::npos) return kDefaultCellWidth;
    size_t i = w + 5;
    while (i < to && (text[i] == '=' || text[i] == ' ' || text[i] == '"')) ++i;
    bool negative = false;
    if (i < to && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t n = 0;
    for (; i < to && text[i] >= '0' && text[i] <= '9'; ++i) n = std::min<int64_t>(n * 10 + (text[i] - '0'), INT32_MAX);
    if (negative) n = -n;
    if (i < to && text[i] == '%') n = n * 640 / 100;
    return n;
}

// The picture file of an "img " tag in [from, to): behind the first "=",
// blanks and double quotes skipped, up to a blank or a double quote.
std::string_view ImageFile(std::string_view text, size_t from, size_t to) {
    const size_t eq = text.substr(0, to).find('=', from);
    if (eq == std::string_view::npos) return {};
    size_t a = eq + 1;
    while (a < to && (text[a] == ' ' || text[a] == '"')) ++a;
    size_t b = a;
    while (b < to && text[b] != '>' && text[b] != ' ' && text[b] != '"') ++b;
    return text.substr(a, b - a);
}

// Thrown when the copy would pass kRtfCopyLimit.
struct CopyBoundPassed {};

static_assert(kRtfPictures == kGifEntries, "a copy keeps the pictures the display shows");

// Bytes of the hexadecimal form of a metafile of n bytes.
size_t HexSize(size_t n) { return n * 2 + (n / 64 + 1) * 2; }

// The picture in its hexadecimal form; used is what the copy holds so far.
void AppendPicture(std::string& out, std::string_view file, size_t used) {
    static constexpr char kHex[] = "0123456789abcdef";
    constexpr size_t kFrame = 80;
    if (used + HexSize(MetafileSizeOfPicture(file)) + kFrame > kRtfCopyLimit) throw CopyBoundPassed{};
    const PictureMetafile picture = MetafileOfPicture(file);
    if (used + HexSize(picture.data.size()) + kFrame > kRtfCopyLimit) throw CopyBoundPassed{};
    try {
        out.reserve(out.size() + HexSize(picture.data.size()) + kFrame);
    } catch (const std::bad_alloc&) {
        win::MessageBox(nullptr, "Fehler bei der Speicherreservierung", "Fehler", win::MB_OK);
        throw;
    }
    out += "{\\pict\\wmetafile8\\picwgoal";
    AppendInt(out, int64_t{picture.width} * kTwipsPerUnit);
    out += "\\pichgoal";
    AppendInt(out, int64_t{picture.height} * kTwipsPerUnit);
    out += "\r\n";
    for (size_t i = 0; i < picture.data.size(); ++i) {
        const auto u = static_cast<unsigned char>(picture.data[i]);
        out.push_back(kHex[u >> 4]);
        out.push_back(kHex[u & 0xF]);
        if (i % 64 == 0) out += "\r\n";
    }
    out += "}\r\n";
}

// The converter's state over one source text.
class RtfWriter {
public:
    RtfWriter(std::string_view source, bool pre) : src_(source), pre_(pre) {}

    std::string Run() {
        out_ = kRtfHeader;
        if (pre_) out_ += kRtfPre;
        size_t i = 0;
        while (i < src_.size()) {
            const char c = src_[i];
            if (pre_ && c == '\n') {
                Out() += "\\line\n";
                ++i;
            } else if (c == '<') {
                i = Tag(i + 1);
            } else {
                // A line end is a blank between the words of its two lines.
                if (!pre_ && (c == '\r' || (c == '\n' && (i == 0 || src_[i - 1] != '\r')))) Out().push_back(' ');
                Char(c);
                ++i;
            }
            if (Used() > kRtfCopyLimit) throw CopyBoundPassed{};
        }
        EndRow();
        out_.append(static_cast<size_t>(bold_ + italic_ + heading_), '}');
        out_ += "}";
        return std::move(out_);
    }

private:
    // Output goes behind the kept place of an open row's cell bounds.
    std::string& Out() { return rowOpen_ ? rowBody_ : out_; }
    size_t Used() const { return out_.size() + rowCells_.size() + rowBody_.size(); }

    void Char(char c) {
        if (!pre_) {
            AppendRtfChar(Out(), c);
            return;
        }
        char two[2];
        const int n = OemToAnsi(static_cast<unsigned char>(c), two);
        for (int k = 0; k < n; ++k) AppendRtfChar(Out(), two[k]);
    }

    // The row's cell bounds, then its cells; a row left open is ended.
    void EndRow() {
        if (!rowOpen_) return;
        rowBody_ += "\\pard \\intbl \\row\r\n";
        out_ += rowCells_;
        out_ += rowBody_;
        rowCells_.clear();
        rowBody_.clear();
        rowOpen_ = false;
    }

    static void Close(int& open, std::string& out, std::string_view text) {
        if (open <= 0) return;
        --open;
        out += text;
    }

    // The tag whose text starts at t (behind its '<'); returns where the
    // scan goes on.
    size_t Tag(size_t t) {
        const size_t end = TagEnd(src_, t);
        std::string& o = Out();
        if (At(src_, t, "p>")) {
            o += "\\par ";
        } else if (At(src_, t, "br>")) {
            o += "\\line ";
        } else if (At(src_, t, "b>")) {
            o += "{\\b ";
            ++bold_;
        } else if (At(src_, t, "/b>")) {
            Close(bold_, o, "}");
        } else if (At(src_, t, "i>")) {
            o += "{\\i ";
            ++italic_;
        } else if (At(src_, t, "/i>")) {
            Close(italic_, o, "}");
        } else if (At(src_, t, "ul>")) {
            o.push_back(' ');
        } else if (At(src_, t, "img ")) {
            // Pictures the display would not show are left out.
            if (pictures_ < kRtfPictures) {
                ++pictures_;
                AppendPicture(o, ImageFile(src_, t, end), Used());
            }
        } else if (At(src_, t, "pre>")) {
            o += kRtfPre;
            pre_ = true;
        } else if (At(src_, t, "/pre>")) {
            o += kRtfPreEnd;
            pre_ = false;
        } else if (At(src_, t, "h") && t + 1 < src_.size() && src_[t + 1] >= '1' && src_[t + 1] <= '6') {
            o += "{\\line\\b \\fs";
            AppendInt(o, 2 * kHeadingPoints[src_[t + 1] - '1']);
            o.push_back(' ');
            ++heading_;
        } else if (At(src_, t, "/h") && t + 2 < src_.size() && src_[t + 2] >= '0' && src_[t + 2] <= '9') {
            Close(heading_, o, "\\fs24 }");
        } else if (At(src_, t, "ta")) {
            o += "\\par ";
            table_ = true;
        } else if (table_ && At(src_, t, "tr")) {
            EndRow();
            out_ += "\\trowd \\trgaph70\\trleft0 ";
            rowBody_ = " \\pard\\intbl \r\n";
            rowOpen_ = true;
            cellSum_ = 0;
        } else if (table_ && At(src_, t, "td")) {
            // A cell outside a row has no row to bound.
            if (rowOpen_) {
                cellSum_ += CellWidth(src_, t, end);
                rowCells_ += "\\cellx";
                AppendInt(rowCells_, cellSum_ * kTwipsPerUnit);
            }
        } else if (table_ && At(src_, t, "/td")) {
            if (rowOpen_) o += "\\cell ";
        } else if (table_ && At(src_, t, "/tr")) {
            EndRow();
        } else if (table_ && At(src_, t, "/table")) {
            EndRow();
            out_ += "\\pard \\par\r\n";
            table_ = false;
        } else if (At(src_, t, "vb")) {
            // Printed-only content up to its end tag, which goes with it.
            const size_t close = FindNoCase(src_, t, src_.size(), "</v");
            return close == std::string_view::npos ? src_.size() : std::min(close + 5, src_.size());
        }
        return end;
    }

    std::string_view src_;
    bool pre_;
    std::string out_;
    int bold_ = 0, italic_ = 0, heading_ = 0;
    int pictures_ = 0;
    bool table_ = false;
    bool rowOpen_ = false;
    std::string rowCells_, rowBody_;
    int64_t cellSum_ = 0;
};

}  // namespace

void convert_oem2(char c, std::string& target) {
    char two[2];
    const int n = OemToAnsi(static_cast<unsigned char>(c), two);
    target.append(two, static_cast<size_t>(n));
}

void html_tags_raus(std::string& target, std::string_view source, bool pre) {
    size_t i = 0;
    while (i < source.size()) {
        const char c = source[i];
        if (c == '<') {
            if (At(source, i + 1, "pre")) pre = true;
            else if (At(source, i + 1, "/pre")) pre = false;
            i = TagEnd(source, i + 1);
        } else {
            if (pre) convert_oem2(c, target);
            else target.push_back(c);
            ++i;
        }
    }
}

std::optional<std::string> html2rtf(std::string_view source, bool pre) {
    try {
        return RtfWriter(source, pre).Run();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const CopyBoundPassed&) {
        return std::nullopt;
    }
}

bool StartsInPre(std::string_view page, size_t start) {
    bool pre = false;
    start = std::min(start, page.size());
    for (size_t i = 0; i < start; ++i) {
        if (page[i] != '<') continue;
        if (At(page, i + 1, "pre")) pre = true;
        else if (At(page, i + 1, "/pre")) pre = false;
    }
    return pre;
}

namespace {

// Reads a picture file of the copy (PCX when the name ends in "pcx", any
// case, else GIF); without bits only its description.
bool ReadPicture(std::string_view file, uint8_t** bits, uint8_t** info) {
    const std::string name(file);
    if (name.empty()) return false;
    const std::string& path = name;   // the readers resolve it
    const bool pcx = name.size() >= 3 && At(name, name.size() - 3, "pcx");
    return pcx ? LadePcxBild(path.c_str(), bits, info) > 0 : picture_reader(path.c_str(), bits, info) == kGifOk;
}

}  // namespace

size_t MetafileSizeOfPicture(std::string_view file) {
    uint8_t* info = nullptr;
    size_t size = 0;
    if (ReadPicture(file, nullptr, &info) && info != nullptr) {
        const auto& h = reinterpret_cast<const platform::gfx::BITMAPINFO*>(info)->bmiHeader;
        const int64_t w = std::max<int64_t>(h.biWidth, 0);
        const int64_t rows = std::abs(int64_t{h.biHeight});
        const int64_t bpp = std::max<int64_t>(h.biBitCount, 1);
        const int64_t stride = (w * bpp + 31) / 32 * 4;
        size = static_cast<size_t>(stride * rows);
    }
    free1(info);
    return size;
}

PictureMetafile MetafileOfPicture(std::string_view file) {
    PictureMetafile picture;
    uint8_t* bits = nullptr;
    uint8_t* info = nullptr;
    const bool read = ReadPicture(file, &bits, &info);
    if (read && bits != nullptr && info != nullptr) {
        const auto* bmi = reinterpret_cast<const platform::gfx::BITMAPINFO*>(info);
        const int32_t w = bmi->bmiHeader.biWidth;
        const int32_t h = std::abs(bmi->bmiHeader.biHeight);
        platform::gfx::WmfCanvas canvas(w, h);
        if (canvas.StretchDIBits(0, 0, w, h, 0, 0, w, h, bits, bmi) > 0) {
            picture.width = w;
            picture.height = h;
            picture.data = canvas.Metafile();
        }
    }
    free1(bits);
    free1(info);
    if (picture.data.empty()) picture.data = platform::gfx::WmfCanvas(0, 0).Metafile();
    return picture;
}

void Kopieren(HWND hwnd) {
    const std::string_view page = szHtmlBuff != nullptr ? szHtmlBuff : "";
    std::string_view source = page;
    bool pre = false;
    if (markier_alty >= 0) {
        // The selection's ends as places in the page (a missing start is the
        // text start, a missing end the text end).
        const std::less<const char*> before;
        auto place = [&](const char* q, size_t missing) {
            if (q == nullptr || before(q, page.data()) || before(page.data() + page.size(), q)) return missing;
            return static_cast<size_t>(q - page.data());
        };
        size_t a = place(mark_text_anf, 0);
        size_t e = place(mark_text_ende, page.size());
        if (e < a) std::swap(a, e);
        source = page.substr(a, e - a);
        pre = StartsInPre(page, a);
    }
    std::string text;
    try {
        html_tags_raus(text, source, pre);
    } catch (const std::bad_alloc&) {
        return;
    }
    std::optional<std::string> rtf = html2rtf(source, pre);
    if (!rtf) {
        win::MessageBox(hwnd, "Zuwenig Speicher frei", "Fehler:", win::MB_OK | win::MB_ICONWARNING);
        return;
    }
    if (!win::OpenClipboard(hwnd)) return;
    const UINT rtfFormat = win::RegisterClipboardFormat(kRtfFormatName);
    win::EmptyClipboard();
    win::SetClipboardData(win::CF_TEXT, std::move(text));
    win::SetClipboardData(rtfFormat, std::move(*rtf));
    win::CloseClipboard();
}

}  // namespace html
