#include "HTML/pictures.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "HTML/fonts.h"
#include "HTML/gif.h"
#include "HTML/layout.h"
#include "HTML/links.h"
#include "HTML/mem.h"
#include "HTML/tags.h"

namespace html {

using platform::gfx::BITMAPINFO;

std::array<s_gifs, kGifEntries> gifs{};
int32_t gif_nr = 0;
std::vector<int> line_pictures;
const platform::gfx::Dib* anmerk_bitmap = nullptr;
PictureReader picture_reader = &LadeGif;

namespace {

constexpr COLORREF kDarkGrey = 0x404040;

int32_t Scale() { return print_mode != 0 ? print_mode : 1; }

// The file of a picture name: the readers resolve it themselves, without
// regard to case against the program's current folder.
std::string PicturePath(const char* name) { return name; }

void FreeEntry(s_gifs& g) {
    free1(g.bmi);
    free1(g.lpBits);
    g.bmi = nullptr;
    g.lpBits = nullptr;
}

const platform::gfx::BITMAPINFOHEADER& Header(const uint8_t* info) {
    return reinterpret_cast<const BITMAPINFO*>(info)->bmiHeader;
}

// The document y where the current line begins: its first run or picture.
int32_t LineTop(int32_t y) {
    for (int i = 0; i < ob_z; ++i) y = std::min(y, output_buffer[static_cast<size_t>(i)].y);
    for (const int i : line_pictures) y = std::min(y, gifs[static_cast<size_t>(i)].y);
    return y;
}

// A picture of a printed sheet. One wholly inside the band prints there.
// One that begins in the band and crosses its foot takes its whole line
// (the text beside it) to the next sheet, which the host starts where the
// lines before it ended, so that it prints exactly once. One that does not
// fit even there (taller than the band) prints cut at the foot of the sheet
// it is the first thing on.
void PlaceOnSheet(s_gifs& g) {
    const int32_t top = g.y - yPos;
    const int32_t bottom = top + g.ys;
    if (g.y >= print_cut || top < RandOben || top >= cyHtml) return;
    if (bottom <= cyHtml) {
        last_offy = g.y + g.ys;
        return;
    }
    // Nothing went on this sheet before the picture's line: a next sheet
    // would begin at the same place, so it prints here, cut at the foot.
    if (line_start_last_offy == 0 && print_cut == INT32_MAX) {
        g.cut_at_foot = true;
        last_offy = g.y + g.ys;
        return;
    }
    print_cut = LineTop(g.y);
    ob_z = 0;  // the line's text goes to the next sheet with the picture
    last_offy = std::min(line_start_last_offy, print_cut);
}

}  // namespace

void FreePictures(bool clear) {
    for (s_gifs& g : gifs) {
        FreeEntry(g);
        if (clear) {
            g.x = g.y = 0;
            g.xs_source = g.ys_source = 0;
            g.xs = g.ys = 0;
            g.filename.fill('\0');
            g.cut_at_foot = false;
        }
    }
}

void image(const char* attributes) {
    cr_flag = 0;
    // The selection line of a picture starts at its tag.
    const char* tag = attributes;
    const char* const base = szHtmlBuff != nullptr ? szHtmlBuff : attributes;
    for (int i = 0; i < 10 && tag > base && *tag != '<'; ++i) --tag;
    AddMarkierLine(offy - yPos, tag);

    if (suche("USEMAP", attributes) != nullptr) {
        usemap_x = offx;
        usemap_y = offy;
    }
    const bool vbg = suche("VBG", attributes) != nullptr;
    const char* src = suche("SRC", attributes);
    if (src == nullptr) return;

    if (src[0] == '*') {  // the note marker
        if (!OnScreen()) return;
        if (hdc != nullptr) BlitBitmap(*hdc, anmerk_bitmap, 0, 0, 32, 32, offx - xPos, offy - yPos);
        offx += 32;
        offy += 32;
        return;
    }
    if (gif_nr < 0 || gif_nr >= kGifEntries) return;
    s_gifs& g = gifs[static_cast<size_t>(gif_nr)];
    if (g.ys == 0) {
        std::array<char, 40> filename{};
        std::strncpy(filename.data(), src, filename.size() - 1);
        uint8_t* info = nullptr;
        const int r = picture_reader(PicturePath(filename.data()).c_str(), nullptr, &info);
        int32_t width = 0, height = 0;
        if (r == 0 && info != nullptr) {
            width = Header(info).biWidth;
            height = Header(info).biHeight;
        }
        free1(info);
        if (width <= 0 || height <= 0) {
            ++gif_nr;
            return;
        }
        g.xs_source = width;
        g.ys_source = height;
        g.xs = width * Scale();
        g.ys = height * Scale();
        // In its slot of the line; the line's alignment moves it when the
        // line ends.
        g.x = offx;
        g.y = offy;
        g.filename = filename;
        if (!OnScreen()) PlaceOnSheet(g);
        line_pictures.push_back(gif_nr);
    }
    offx += g.xs;
    pre_xMax = std::max(pre_xMax, offx);
    // A picture taller than the line makes the line taller; a lower one
    // leaves it as it is.
    if (!vbg) offy += std::max(g.ys - f->ys, 0);
    ++gif_nr;
}

void Befehl_Img() { image(m); }

void ShiftLinePictures(int32_t s) {
    for (const int i : line_pictures) {
        s_gifs& g = gifs[static_cast<size_t>(i)];
        g.x += s;
        pre_xMax = std::max(pre_xMax, g.x + g.xs);
    }
    line_pictures.clear();
}

void DisplayGifs(int32_t x0, int32_t y0, int32_t width, int32_t height) {
    if (hdc == nullptr) return;
    const int n = std::clamp(gif_nr, 0, kGifEntries);
    for (int i = 0; i < n; ++i) {
        s_gifs& g = gifs[static_cast<size_t>(i)];
        if (g.ys == 0) continue;
        const bool overlaps = g.y < y0 + height && y0 < g.y + g.ys && g.x < x0 + width && g.x + g.xs > x0;
        if (!overlaps) {
            if (n > 4) FreeEntry(g);
            continue;
        }
        if (!OnScreen() && (g.y >= print_cut || (!g.cut_at_foot && !(g.y - y0 >= RandOben && g.y - y0 + g.ys <= height))))
            continue;
        if (g.lpBits == nullptr) {
            uint8_t* bits = nullptr;
            uint8_t* info = nullptr;
            FreeEntry(g);
            if (picture_reader(PicturePath(g.filename.data()).c_str(), &bits, &info) == 0 && bits != nullptr &&
                info != nullptr) {
                g.lpBits = bits;
                g.bmi = info;
            } else {
                free1(bits);
                free1(info);
            }
        }
        if (g.lpBits != nullptr && g.bmi != nullptr) {
            const auto& h = Header(g.bmi);
            const int32_t rows = std::abs(h.biHeight);
            if (!OnScreen() && g.cut_at_foot && g.y - y0 + g.ys > height) {
                // The top of the picture down to the foot of the band; the
                // source rows of a bottom-up picture count from its bottom.
                const int32_t shown = std::max(height - (g.y - y0), 0);
                const int32_t srcRows = std::clamp(static_cast<int32_t>(int64_t{shown} * rows / g.ys), 0, rows);
                const int32_t destRows = static_cast<int32_t>(int64_t{srcRows} * g.ys / std::max(rows, 1));
                if (srcRows > 0)
                    hdc->StretchDIBits(g.x - x0, g.y - y0, g.xs, destRows, 0, h.biHeight > 0 ? rows - srcRows : 0,
                                       h.biWidth, srcRows, g.lpBits, reinterpret_cast<const BITMAPINFO*>(g.bmi));
            } else {
                hdc->StretchDIBits(g.x - x0, g.y - y0, g.xs, g.ys, 0, 0, h.biWidth, rows, g.lpBits,
                                   reinterpret_cast<const BITMAPINFO*>(g.bmi));
            }
        }
    }
}

void BlitBitmap(platform::gfx::Canvas& dc, const platform::gfx::Dib* bitmap, int32_t xSrc, int32_t ySrc,
                int32_t width, int32_t height, int32_t x, int32_t y) {
    if (bitmap == nullptr || bitmap->Empty()) {
        dc.FillRect(platform::gfx::RECT{x, y, x + width, y + height}, kDarkGrey);
        return;
    }
    // Source y of a bottom-up picture counts from its bottom row.
    const int32_t srcY = bitmap->Height() > 0 ? bitmap->Height() - ySrc - height : ySrc;
    dc.StretchDIBits(x, y, width, height, xSrc, srcY, width, height, bitmap->Bits(), &bitmap->Info());
}

}  // namespace html
