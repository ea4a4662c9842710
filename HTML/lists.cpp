/*
 * Turns list tags and rules into moves of the layout position and into marker runs. The list tags
 * shift the left edge min_x, and the item tags break the line and then set offx from that edge. OL
 * and UL also set list_typ and list_nr, which listitem uses when the text at p brings no marker of
 * its own.
 */
#include "HTML/lists.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "HTML/fonts.h"
#include "HTML/layout.h"

namespace html {

int32_t list_typ = 0;
int32_t list_nr = 1;
std::array<char, 10> li_buffer{};
const char* li_text = "";

namespace {

int32_t Scale() { return print_mode != 0 ? print_mode : 1; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SkipOneBlank() {
    if (*p == ' ') ++p;
}

void ListIndent() {
    // Deeper nesting stops indenting once 100 units or fewer remain before the wrap position.
    if (min_x + 100 < xUmbruch) min_x += ul_offset;
}

}  // namespace

void Befehl_Ol() {
    list_typ = 1;
    list_nr = 1;
    ListIndent();
    offx = min_x;
}

void Befehl_Ul() {
    list_typ = 2;
    list_nr = 1;
    ListIndent();
    offx = std::max(offx, min_x);
}

void Befehl_EndOl() { min_x = std::max(min_x - ul_offset, 0); }

void Befehl_EndUl() {
    min_x = std::max(min_x - ul_offset, 0);
    offx = min_x;
}

void Befehl_Li() {
    cr15();
    // The marker hangs 30 scaled units left of min_x, and the text then starts at min_x whatever
    // the marker's width.
    offx = min_x - 30 * Scale();
    listitem();
    offx = min_x;
}

void listitem() {
    li_text = p;
    li_buffer.fill('\0');
    size_t n = 0;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '-' || c == 0x96) {
        li_buffer[n++] = static_cast<char>(0x96);
        ++p;
        SkipOneBlank();
    } else if (c == 0x95 || (p[0] == '&' && p[1] == '#' && p[2] == '1' && p[3] == '4' && p[4] == '9' && p[5] == ';')) {
        li_buffer[n++] = ' ';
        li_buffer[n++] = static_cast<char>(0x95);
        p += c == 0x95 ? 1 : 6;
        SkipOneBlank();
    } else if (IsDigit(p[0]) && (p[1] == '.' || (IsDigit(p[1]) && p[2] == '.'))) {
        const size_t digits = p[1] == '.' ? 1 : 2;
        const char after = p[digits + 1];
        // "12.)" is taken as a marker, but "1.5" stays in the text.
        if (after == ' ' || after == ')') {
            for (size_t i = 0; i < digits; ++i) li_buffer[n++] = *p++;
            li_buffer[n++] = *p++;  // "."
            if (*p == ')') li_buffer[n++] = *p++;
            SkipOneBlank();
        }
    }
    if (n == 0 && list_typ == 1) {
        char digits[16];
        auto r = std::to_chars(digits, digits + sizeof digits, list_nr);
        // At most 7 digits go into the 10 characters, leaving room for the dot, the blank and a
        // closing null.
        for (char* d = digits; d < r.ptr && n < li_buffer.size() - 3; ++d) li_buffer[n++] = *d;
        li_buffer[n++] = '.';
        li_buffer[n++] = ' ';
        if (list_nr < 0x7FFFFFFF) ++list_nr;
    }
    if (n == 0) return;
    AddRun(offx, li_buffer.data(), static_cast<int32_t>(n), true, li_text);
    for (size_t i = 0; i < n; ++i) offx += f->xs[static_cast<unsigned char>(li_buffer[i])];
}

void Befehl_Dl() {
    min_x += ul_offset;
    offx += ul_offset;
}

void Befehl_Dt() {
    min_x -= ul_offset;
    cr15();
    offx = min_x;
}

void Befehl_Dd() {
    min_x += ul_offset;
    cr1();
    offx = min_x;
}

void Befehl_EndDl() {
    min_x -= ul_offset;
    offx = min_x;
}

void Befehl_Hr() {
    OutputBufferLeeren();
    offx = min_x;
    offy += f->ys + TallRunExtra() + 4 * Scale();
    const int32_t y = offy - yPos;
    // offy advances even when no rule is drawn, so the layout height does not depend on
    // visibility.
    if (hdc != nullptr && y >= -4 && y <= cyHtml + 5) {
        const platform::gfx::Pen old = hdc->SelectPen(platform::gfx::Pen::Solid(0, Scale()));
        hdc->MoveTo(min_x - xPos, y);
        hdc->LineTo(xUmbruch - xPos, y);
        hdc->SelectPen(old);
    }
    offy += 4 * Scale();
}

}  // namespace html
