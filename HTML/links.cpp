#include "HTML/links.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "HTML/fonts.h"
#include "HTML/layout.h"
#include "HTML/tags.h"
#include "platform/rtl/cp1252.h"

namespace html {

int32_t usemap_x = 0, usemap_y = 0;
bool fundstelle_gefunden = false;

namespace {

COLORREF link_color_merk = 0;

// Link areas closed by /A on the line that is still in the output buffer:
// a line is drawn in one piece with one alignment shift, so its links move
// with it when it is flushed.
std::vector<int32_t> line_links;

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (platform::rtl::UpperCp1252(static_cast<unsigned char>(*a)) !=
            platform::rtl::UpperCp1252(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

int32_t Coord(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -1000000000, 1000000000)); }

}  // namespace

void ResetLinks() {
    usemap_x = usemap_y = 0;
    fundstelle_gefunden = false;
    link_color_merk = 0;
    line_links.clear();
}

void ShiftLineLinks(int32_t s) {
    auto shift = [s](t_hot& h) {
        h.x1 = Coord(int64_t{h.x1} + s);
        h.x2 = Coord(int64_t{h.x2} + s);
    };
    if (s != 0) {
        for (const int32_t i : line_links) shift(hot[static_cast<size_t>(i)]);
        // The area still open; a link open over many lines cannot run out
        // of range.
        if (verweis) shift(hot[static_cast<size_t>(hot_z)]);
    }
    line_links.clear();
}

void SetRef(t_hot& entry, const char* text) {
    entry.ref.fill('\0');
    const size_t n = std::min(std::strlen(text), entry.ref.size() - 1);
    std::memcpy(entry.ref.data(), text, n);
}

int CheckHot(int32_t x, int32_t y) {
    const int n = std::clamp(hot_z, 0, kHotEntries);
    for (int i = 0; i < n; ++i) {
        const t_hot& h = hot[static_cast<size_t>(i)];
        if (x >= h.x1 && x <= h.x2 && y >= h.y1 && y <= h.y2) return i;
    }
    return -1;
}

void new_hot(const char* attributes) {
    if (bFundstelleAnzeigen1 == 0) {
        if (const char* name = suche("NAME", attributes)) {
            if (!fundstelle_gefunden && sprungziel != nullptr && sprungziel[0] != '\0' &&
                EqualsNoCase(sprungziel, name)) {
                fundstelle_gefunden = true;
                yFundstelle = offy;
                bFundstelleAnzeigen1 = 2;
            }
            return;
        }
    }
    if (offy - yPos > cyHtml + 20) {
        verweis = 0;
        return;
    }
    t_hot& h = hot[static_cast<size_t>(hot_z)];
    h.x1 = offx - xPos;
    h.y1 = offy - yPos;
    const char* href = suche("HREF", attributes);
    if (href == nullptr) return;
    if (OnScreen() && link_color != kLinkColorNoUnderline) {
        lf.lfUnderline = 1;
        calcfont();
    }
    verweis = 1;
    link_color_merk = textcolor;
    textcolor = link_color;
    SetRef(h, href);
}

void Befehl_A() { new_hot(m); }

void Befehl_EndA() {
    lf.lfUnderline = 0;
    calcfont();
    textcolor = link_color_merk;
    if (!verweis) return;
    verweis = 0;
    if (offy - yPos <= -20) return;
    t_hot& h = hot[static_cast<size_t>(hot_z)];
    h.x2 = offx - xPos;
    h.y2 = offy + f->ys - yPos;
    // The line is not flushed here: the rest of it follows on the same
    // line, and the whole line must take one alignment shift. The area moves
    // with the line when the line is flushed.
    if (hot_z < kHotMax) {
        line_links.push_back(hot_z);
        ++hot_z;
    }
}

void Befehl_Map() {
    t_hot& h = hot[static_cast<size_t>(hot_z)];
    // An area without coordinates takes its slot but contains no point.
    h = t_hot{};
    h.x2 = h.y2 = -1;
    if (const char* coords = suche("COORDS", m)) {
        int32_t n[4] = {0, 0, 0, 0};
        const char* q = coords;
        for (int i = 0; i < 4; ++i) {
            n[i] = std::clamp(AtoI(q), -1000000, 1000000);
            while (*q != '\0' && *q != ',') ++q;
            if (*q == ',') ++q;
        }
        h.x1 = Coord(int64_t{n[0]} + usemap_x - xPos);
        h.y1 = Coord(int64_t{n[1]} + usemap_y - yPos);
        h.x2 = Coord(int64_t{n[2]} + usemap_x - xPos);
        h.y2 = Coord(int64_t{n[3]} + usemap_y - yPos);
    }
    if (const char* href = suche("HREF", m)) SetRef(h, href);
    if (hot_z < kHotMax) ++hot_z;
}

}  // namespace html
