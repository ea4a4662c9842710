// Font resolution and metrics straight from the TrueType files.
#include "platform/gfx/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/gfx/fontdata.h"
#include "platform/rtl/cp1252.h"

namespace platform::gfx {

namespace {

// ---------------------------------------------------------------- face table

struct FaceEntry {
    // Must be written in lower case with no outer blanks, because MapFace compares it with the
    // result of LowerAscii.
    const char* name;
    FontFamily family;
    // Codes are read through kSymbol instead of CP1252.
    bool symbol;
    bool wingdings = false;
};

// Faces of the pages and programs and the common Windows faces, each on the
// Liberation family closest in metrics. Anything else falls back to Sans,
// the face a Windows font mapper would also substitute for most names.
constexpr FaceEntry kFaces[] = {
    {"arial", FontFamily::Sans, false},
    {"helvetica", FontFamily::Sans, false},
    {"ms sans serif", FontFamily::Sans, false},
    {"microsoft sans serif", FontFamily::Sans, false},
    {"ms shell dlg", FontFamily::Sans, false},
    {"ms shell dlg 2", FontFamily::Sans, false},
    {"system", FontFamily::Sans, false},
    {"verdana", FontFamily::Sans, false},
    {"tahoma", FontFamily::Sans, false},
    {"segoe ui", FontFamily::Sans, false},
    {"trebuchet ms", FontFamily::Sans, false},
    {"lucida sans", FontFamily::Sans, false},
    {"lucida sans unicode", FontFamily::Sans, false},
    {"century gothic", FontFamily::Sans, false},
    {"frutiger", FontFamily::Sans, false},
    {"univers", FontFamily::Sans, false},
    {"sans-serif", FontFamily::Sans, false},
    {"sans serif", FontFamily::Sans, false},
    {"liberation sans", FontFamily::Sans, false},
    {"arial narrow", FontFamily::SansNarrow, false},
    {"helvetica narrow", FontFamily::SansNarrow, false},
    {"liberation sans narrow", FontFamily::SansNarrow, false},
    {"times new roman", FontFamily::Serif, false},
    {"times", FontFamily::Serif, false},
    {"tms rmn", FontFamily::Serif, false},
    {"ms serif", FontFamily::Serif, false},
    {"georgia", FontFamily::Serif, false},
    {"garamond", FontFamily::Serif, false},
    {"book antiqua", FontFamily::Serif, false},
    {"palatino", FontFamily::Serif, false},
    {"palatino linotype", FontFamily::Serif, false},
    {"century schoolbook", FontFamily::Serif, false},
    {"bookman old style", FontFamily::Serif, false},
    {"serif", FontFamily::Serif, false},
    {"liberation serif", FontFamily::Serif, false},
    {"courier new", FontFamily::Mono, false},
    {"courier", FontFamily::Mono, false},
    {"lucida console", FontFamily::Mono, false},
    {"fixedsys", FontFamily::Mono, false},
    {"terminal", FontFamily::Mono, false},
    {"consolas", FontFamily::Mono, false},
    {"monospace", FontFamily::Mono, false},
    {"liberation mono", FontFamily::Mono, false},
    {"symbol", FontFamily::Serif, true},
    {"wingdings", FontFamily::Dingbats, false, true},
};

// The Symbol encoding (0x20..0xFF) in Unicode; 0 = no character.
constexpr char16_t kSymbol[224] = {
    // 0x20
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B,
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    // 0x40
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    // 0x50
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    // 0x60
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    // 0x70
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0000,
    // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    // 0xC0
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    // 0xD0
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    // 0xE0
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    // 0xF0
    0x0000, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0x0000,
};

// Lowers A-Z by hand, so the result does not depend on the C locale and bytes above 0x7F stay as
// they are. Outer blanks go as well: "  MS Serif " becomes "ms serif". A string of blanks alone
// gives an empty string.
std::string LowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // trim blanks
    size_t b = r.find_first_not_of(' ');
    size_t e = r.find_last_not_of(' ');
    if (b == std::string::npos) return {};
    return r.substr(b, e - b + 1);
}

// ---------------------------------------------------------------- TrueType tables

uint16_t U16(const std::string& d, size_t off) {
    // TrueType numbers are big-endian. A read that would pass the end of the data gives 0, which
    // lets the parser follow offsets found in the file without a bounds check at each field.
    if (off + 2 > d.size()) return 0;
    return static_cast<uint16_t>((static_cast<unsigned char>(d[off]) << 8) |
                                 static_cast<unsigned char>(d[off + 1]));
}
int16_t S16(const std::string& d, size_t off) { return static_cast<int16_t>(U16(d, off)); }
uint32_t U32(const std::string& d, size_t off) {
    return (static_cast<uint32_t>(U16(d, off)) << 16) | U16(d, off + 2);
}

// One parsed font file: what the metrics need.
struct TtfFile {
    // Set at the very end of ParseFontFile, so each early return leaves it false and BuildFont
    // then uses its synthetic metrics.
    bool ok = false;
    int unitsPerEm = 2048;
    // Ascents, descents, widths and underline values are in font units; BuildFont scales them to
    // pixels. winDescent counts downwards as a positive number, while hheaDescent is normally
    // negative.
    int winAscent = 0, winDescent = 0;
    int hheaAscent = 0, hheaDescent = 0, lineGap = 0;
    int avgCharWidth = 0;
    int underlinePosition = 0, underlineThickness = 0;
    bool fixedPitch = false;
    std::vector<uint16_t> advances;   // per glyph
    std::map<uint32_t, uint16_t> cmap; // code point -> glyph (BMP subset we use)
    // Whole table of format 4 kept for look-ups beyond what we cached.
    std::string data;
    // Counted from the start of data, which holds the complete file. 0 can stand for none because
    // the file header lies there.
    size_t cmap4 = 0;                 // offset of the format 4 subtable, 0 = none

    uint16_t Glyph(char32_t cp) const;
    // A glyph index past the end takes the last advance; a file that was not parsed gives 0.
    int Advance(uint16_t glyph) const {
        if (advances.empty()) return 0;
        return glyph < advances.size() ? advances[glyph] : advances.back();
    }
};

// Looks up a code point in the format 4 subtable, which holds four parallel arrays with one 16-bit
// entry per segment: end codes, start codes, deltas and range offsets. Returns 0, the missing
// glyph, when nothing maps it. The format covers 16-bit codes, hence the limit at 0xFFFF.
uint16_t TtfFile::Glyph(char32_t cp) const {
    if (cmap4 == 0 || cp > 0xFFFF) return 0;
    const size_t sub = cmap4;
    const unsigned segX2 = U16(data, sub + 6);
    const size_t ends = sub + 14;
    // The extra 2 skips the padding word between the end codes and the start codes.
    const size_t starts = ends + segX2 + 2;
    const size_t deltas = starts + segX2;
    const size_t ranges = deltas + segX2;
    for (unsigned i = 0; i < segX2 / 2; ++i) {
        const unsigned end = U16(data, ends + 2 * i);
        // Segments are sorted by end code, so the first one that ends at or after cp is the sole
        // candidate. If cp lies before its start, cp falls in a gap and has no glyph.
        if (cp > end) continue;
        const unsigned start = U16(data, starts + 2 * i);
        if (cp < start) return 0;
        const uint16_t delta = U16(data, deltas + 2 * i);
        const unsigned rangeOff = U16(data, ranges + 2 * i);
        // The sum wraps modulo 65536, which is how negative deltas work: cp 65 with delta 0xFFE3
        // (-29) gives glyph 36.
        if (rangeOff == 0) return static_cast<uint16_t>(cp + delta);
        // The range offset is counted in bytes from its own entry in the array, so the entry's
        // position is part of the sum. For segment 2, offset 8 and cp three past the start, the
        // glyph is read at ranges + 4 + 8 + 6.
        const size_t at = ranges + 2 * i + rangeOff + 2 * (cp - start);
        const uint16_t g = U16(data, at);
        // A 0 in the glyph array means missing and must not have the delta added, or it would turn
        // into some other glyph.
        return g == 0 ? 0 : static_cast<uint16_t>(g + delta);
    }
    return 0;
}

// Reads the whole file into memory, builds a directory of its tables, then picks out the fields
// BuildFont needs. A file that cannot be opened, lacks a required table or has no usable cmap
// comes back with ok false; nothing is thrown here for it.
TtfFile ParseFontFile(const std::string& path) {
    TtfFile f;
    std::ifstream in(path, std::ios::binary);
    if (!in) return f;
    std::ostringstream ss;
    ss << in.rdbuf();
    f.data = ss.str();
    const std::string& d = f.data;
    if (d.size() < 12) return f;
    const unsigned numTables = U16(d, 4);
    std::map<std::string, std::pair<size_t, size_t>> tables;
    for (unsigned i = 0; i < numTables; ++i) {
        // The directory starts after a 12-byte header and has 16 bytes per table: tag, checksum,
        // offset, length.
        const size_t rec = 12 + 16 * i;
        if (rec + 16 > d.size()) return f;
        std::string tag = d.substr(rec, 4);
        const size_t off = U32(d, rec + 8);
        const size_t len = U32(d, rec + 12);
        // A table that reaches past the end of the file is left out, so has() later reports it as
        // missing. Testing off first keeps the subtraction from wrapping.
        if (off > d.size() || len > d.size() - off) continue;
        tables[tag] = {off, len};
    }
    auto has = [&](const char* t) { return tables.count(t) != 0; };
    if (!has("head") || !has("hhea") || !has("hmtx") || !has("cmap") || !has("maxp")) return f;
    const size_t head = tables["head"].first;
    f.unitsPerEm = U16(d, head + 18);
    // BuildFont divides by this value.
    if (f.unitsPerEm <= 0) return f;
    const size_t hhea = tables["hhea"].first;
    f.hheaAscent = S16(d, hhea + 4);
    f.hheaDescent = S16(d, hhea + 6);
    f.lineGap = S16(d, hhea + 8);
    const unsigned numberOfHMetrics = U16(d, hhea + 34);
    const unsigned numGlyphs = U16(d, tables["maxp"].first + 4);
    const size_t hmtx = tables["hmtx"].first;
    f.advances.resize(std::max(numGlyphs, 1u));
    uint16_t last = 0;
    for (unsigned g = 0; g < f.advances.size(); ++g) {
        // The hmtx table may list fewer advances than there are glyphs; the remaining glyphs
        // repeat the last one. With 3 metrics and 5 glyphs the result is a0, a1, a2, a2, a2. An
        // hmtx record is 4 bytes, the advance followed by the side bearing.
        if (g < numberOfHMetrics) last = U16(d, hmtx + 4 * g);
        f.advances[g] = last;
    }
    if (has("OS/2")) {
        const size_t os2 = tables["OS/2"].first;
        f.avgCharWidth = S16(d, os2 + 2);
        f.winAscent = U16(d, os2 + 74);
        f.winDescent = U16(d, os2 + 76);
    }
    // Without usable OS/2 values the hhea ones stand in. The sign of the descent is turned because
    // hhea counts it upwards from the baseline.
    if (f.winAscent + f.winDescent <= 0) {
        f.winAscent = f.hheaAscent;
        f.winDescent = -f.hheaDescent;
    }
    if (has("post")) {
        const size_t post = tables["post"].first;
        f.underlinePosition = S16(d, post + 8);
        f.underlineThickness = S16(d, post + 10);
        f.fixedPitch = U32(d, post + 12) != 0;
    }
    // cmap: the Windows Unicode BMP subtable (3,1), format 4.
    const size_t cmap = tables["cmap"].first;
    const unsigned n = U16(d, cmap + 2);
    for (unsigned i = 0; i < n; ++i) {
        const size_t rec = cmap + 4 + 8 * i;
        const unsigned platform = U16(d, rec);
        const unsigned encoding = U16(d, rec + 2);
        const size_t sub = cmap + U32(d, rec + 4);
        // Encoding 0, the symbol encoding, is also accepted but the search goes on. Encoding 1
        // wins and ends the loop, so a later record cannot replace it.
        if (platform == 3 && (encoding == 1 || encoding == 0) && U16(d, sub) == 4) {
            f.cmap4 = sub;
            if (encoding == 1) break;
        }
    }
    f.ok = f.cmap4 != 0;
    return f;
}

// ---------------------------------------------------------------- caches

struct Registry {
    // Guards the members below. It is not recursive, so helpers that run under it, such as
    // LoadFile, BuildFont and FontFile, must not lock it again.
    std::mutex mutex;
    std::string dir = "/usr/share/fonts/truetype/liberation";
    std::map<std::string, std::unique_ptr<TtfFile>> files;
    // Resolved fonts by what they are drawn with (family, height, style),
    // whatever face name asked for them.
    std::map<std::string, std::shared_ptr<const FontData>> fonts;
};

// Resolved fonts kept at most; beyond it those no handle holds are dropped.
constexpr size_t kMaxResolvedFonts = 4096;

// Packs what affects the drawn font into a binary string: seven bytes for face mapping and style,
// then the four raw bytes of the height. Arial and Verdana of height 16 share a key, as do weights
// 600 and 900; heights 16 and -16 do not. LOGFONT fields left out here, such as lfWidth and
// lfEscapement, have no effect on the result. Anything new that BuildFont reads from the LOGFONT
// must be added here, or different fonts would share one entry.
std::string ResolvedKey(const LOGFONT& lf) {
    const FaceMapping m = MapFace(FaceName(lf));
    std::string key;
    key.push_back(static_cast<char>(m.family));
    key.push_back(m.symbol ? 1 : 0);
    key.push_back(m.wingdings ? 1 : 0);
    key.push_back(lf.lfWeight >= 600 ? 1 : 0);
    key.push_back(lf.lfItalic != 0 ? 1 : 0);
    key.push_back(lf.lfUnderline != 0 ? 1 : 0);
    key.push_back(lf.lfStrikeOut != 0 ? 1 : 0);
    key.append(reinterpret_cast<const char*>(&lf.lfHeight), sizeof lf.lfHeight);
    return key;
}

Registry& Reg() {
    static Registry* r = new Registry;  // lives for the process
    return *r;
}

// The caller holds the registry mutex. Failed parses are cached too, so a file missing at the
// first request is not tried again under the same path. Entries are not removed, which keeps the
// returned reference valid.
const TtfFile& LoadFile(Registry& reg, const std::string& path) {
    auto it = reg.files.find(path);
    if (it != reg.files.end()) return *it->second;
    auto f = std::make_unique<TtfFile>(ParseFontFile(path));
    return *reg.files.emplace(path, std::move(f)).first->second;
}

// Halves round away from zero.
int RoundToInt(double v) { return static_cast<int>(std::lround(v)); }

// Turns a LOGFONT into glyph indices and pixel metrics. The caller holds the registry mutex. The
// result is never null, even when the font file cannot be used. data->key is the key of the first
// request; later handles may share this data with another face name and keep their own key.
std::shared_ptr<const FontData> BuildFont(Registry& reg, const LOGFONT& lf) {
    auto data = std::make_shared<FontData>();
    data->key = lf;
    data->mapping = MapFace(FaceName(lf));
    const bool bold = lf.lfWeight >= 600;
    const bool italic = lf.lfItalic != 0;
    data->file = FontFile(data->mapping.family, bold, italic);
    data->underline = lf.lfUnderline != 0;
    data->strikeOut = lf.lfStrikeOut != 0;
    const TtfFile& file = LoadFile(reg, data->file);
    FontMetrics& m = data->metrics;
    m.file = data->file;
    TEXTMETRIC& tm = m.tm;

    // At most one of cell and em is non-zero; both are 0 for height 0, which is then treated as a
    // 16-pixel cell.
    const int cell = lf.lfHeight > 0 ? lf.lfHeight : 0;
    const int em = lf.lfHeight < 0 ? -lf.lfHeight : 0;
    tm.tmWeight = bold ? FW_BOLD : FW_NORMAL;
    tm.tmItalic = italic ? 1 : 0;
    tm.tmUnderlined = data->underline ? 1 : 0;
    tm.tmStruckOut = data->strikeOut ? 1 : 0;
    tm.tmCharSet = data->mapping.symbol || data->mapping.wingdings ? SYMBOL_CHARSET : ANSI_CHARSET;
    switch (data->mapping.family) {
    // In TEXTMETRIC the lowest pitch bit, despite its Windows name, is set for variable pitch, so
    // the monospaced family leaves it out.
    case FontFamily::Mono: tm.tmPitchAndFamily = 0x30 | 0x04 | 0x02; break;            // modern, TrueType
    case FontFamily::Serif: tm.tmPitchAndFamily = 0x10 | 0x04 | 0x02 | 0x01; break;     // roman, variable
    default: tm.tmPitchAndFamily = 0x20 | 0x04 | 0x02 | 0x01; break;                    // swiss, variable
    }

    if (!file.ok) {
        // Without the files: a plain synthetic font, so nothing divides by
        // zero; callers can tell by FontFilesAvailable().
        const int h = cell ? cell : (em ? em + em / 8 : 16);
        // A 16-pixel cell gives ascent 13, descent 3 and width 8; an em height of 16 first becomes
        // a cell of 18.
        tm.tmHeight = h;
        tm.tmAscent = h - h / 5;
        tm.tmDescent = h - tm.tmAscent;
        tm.tmAveCharWidth = std::max(1, h / 2);
        tm.tmMaxCharWidth = tm.tmAveCharWidth;
        m.widths.fill(tm.tmAveCharWidth);
        m.pixelSize = h;
        data->ppem = h;
        data->glyphs.fill(0);
        return data;
    }

    const int winSum = file.winAscent + file.winDescent;
    double ppem;
    if (cell > 0) {
        // The cell height covers ascent plus descent, so the em size is the share that unitsPerEm
        // has in that sum. With 2048 units per em, ascent 1854 and descent 434, a cell of 16 gives
        // 16 * 2048 / 2288 = 14.32 pixels per em. ppem stays fractional so that widths scale
        // exactly before they are rounded.
        ppem = static_cast<double>(cell) * file.unitsPerEm / winSum;
    } else if (em > 0) {
        ppem = em;
    } else {
        ppem = 16.0 * file.unitsPerEm / winSum;
    }
    const double scale = ppem / file.unitsPerEm;
    tm.tmAscent = RoundToInt(file.winAscent * scale);
    if (cell > 0) {
        // Taking the remainder makes the height equal the requested cell. Rounded apart, an ascent
        // and a descent that both end in .5 would add up to one pixel too many. In the example
        // above, ascent 12.97 becomes 13 and descent 3.
        tm.tmDescent = cell - tm.tmAscent;
    } else {
        tm.tmDescent = RoundToInt(file.winDescent * scale);
    }
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - RoundToInt(ppem));
    const int hheaSum = file.hheaAscent - file.hheaDescent;
    // The part of the hhea line gap that the Windows ascent and descent do not already cover,
    // never below 0.
    tm.tmExternalLeading = std::max(0, RoundToInt((file.lineGap - (winSum - hheaSum)) * scale));
    tm.tmAveCharWidth = std::max(1, RoundToInt(file.avgCharWidth * scale));
    m.pixelSize = RoundToInt(ppem);
    // The file gives the position as negative below the baseline; here it becomes a positive
    // distance of at least one pixel. At the scale above, -217 units become 2.
    m.underlinePosition = std::max(1, RoundToInt(-file.underlinePosition * scale));
    m.underlineThickness = std::max(1, RoundToInt(file.underlineThickness * scale));
    data->ppem = ppem;

    // Glyph 0 is the font's missing-glyph box; its advance serves all codes without a glyph.
    int defaultWidth = RoundToInt(file.Advance(0) * scale);
    if (defaultWidth <= 0) defaultWidth = tm.tmAveCharWidth;
    int maxWidth = 1;
    for (int code = 0; code < 256; ++code) {
        const char32_t cp = CodePointFor(data->mapping, static_cast<unsigned char>(code));
        const uint16_t g = cp ? file.Glyph(cp) : 0;
        data->glyphs[code] = g;
        int w = g ? RoundToInt(file.Advance(g) * scale) : defaultWidth;
        // A real glyph whose advance rounds to 0 gets 1, which keeps the promise in FontMetrics
        // that all widths are above 0.
        if (w <= 0) w = (cp == 0 || g == 0) ? defaultWidth : 1;
        m.widths[code] = w;
        maxWidth = std::max(maxWidth, w);
    }
    tm.tmMaxCharWidth = maxWidth;
    tm.tmDefaultChar = 31;
    tm.tmBreakChar = 32;
    tm.tmFirstChar = 0;
    tm.tmLastChar = 255;
    return data;
}

}  // namespace

// ---------------------------------------------------------------- public

FaceMapping MapFace(std::string_view face) {
    // The whole name must match, so "Arial Bold" is not found under "arial" and takes the
    // fallback; bold and italic come from the LOGFONT fields instead.
    const std::string key = LowerAscii(face);
    for (const FaceEntry& e : kFaces) {
        if (key == e.name) return FaceMapping{e.family, e.symbol, e.wingdings};
    }
    return FaceMapping{};
}

// Call this before creating fonts. The directory is not part of ResolvedKey, so a font already
// resolved keeps the file it was built from while it stays in the registry.
void SetFontDirectory(std::string dir) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    Reg().dir = std::move(dir);
}

const std::string& FontDirectory() { return Reg().dir; }

// Reads the directory without locking, since BuildFont and FontFilesAvailable call it with the
// mutex held. Sans with bold gives "LiberationSans-Bold.ttf" in that directory.
std::string FontFile(FontFamily family, bool bold, bool italic) {
    std::string base;
    switch (family) {
    case FontFamily::Sans: base = "LiberationSans"; break;
    case FontFamily::Serif: base = "LiberationSerif"; break;
    case FontFamily::Mono: base = "LiberationMono"; break;
    case FontFamily::SansNarrow: base = "LiberationSansNarrow"; break;
    case FontFamily::Dingbats:
        // The dingbats come from a sibling directory and have no italic file here, so italic is
        // ignored.
        return Reg().dir + "/../dejavu/DejaVuSans" + (bold ? "-Bold" : "") + ".ttf";
    }
    const char* style = bold ? (italic ? "-BoldItalic" : "-Bold") : (italic ? "-Italic" : "-Regular");
    return Reg().dir + "/" + base + style + ".ttf";
}

char32_t CodePointFor(const FaceMapping& mapping, unsigned char byte) {
    // Besides giving control codes no character, this keeps the kSymbol index within 0..223. For
    // example, 0x61 reads entry 0x41, the Greek alpha.
    if (byte < 0x20) return 0;
    if (mapping.symbol) return kSymbol[byte - 0x20];
    // Two codes are supported, the crossed box and the empty square; the others get no character
    // and so the default width.
    if (mapping.wingdings) return byte == 0xFD ? char32_t{0x2612} : byte == 0x6F ? char32_t{0x25A1} : 0;
    // DEL and the five codes that CP1252 leaves unassigned.
    if (byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) {
        return 0;
    }
    return platform::rtl::Cp1252ToUnicode(byte);
}

// Tests the regular Sans file alone, and its cached result answers later calls for the same path.
bool FontFilesAvailable() {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return LoadFile(reg, FontFile(FontFamily::Sans, false, false)).ok;
}

const FontMetrics& GetFontMetrics(const LOGFONT& lf) { return Font::Create(lf).Metrics(); }

LOGFONT MakeLogFont(int32_t height, int32_t weight, std::string_view face, bool italic,
                    bool underline) {
    LOGFONT lf;
    // LOGFONTs are compared with memcmp, so each byte needs a defined value. The character set
    // stays 0, which is ANSI_CHARSET.
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfUnderline = underline ? 1 : 0;
    SetFaceName(lf, face);
    return lf;
}

void SetFaceName(LOGFONT& lf, std::string_view face) {
    // Clearing the whole array first removes the tail of a longer earlier name, which would make
    // equal names compare unequal, and supplies the final NUL.
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    const size_t n = std::min(face.size(), sizeof lf.lfFaceName - 1);
    std::memcpy(lf.lfFaceName, face.data(), n);
}

std::string FaceName(const LOGFONT& lf) {
    // The length is bounded by the array, so a name that fills all 32 bytes without a NUL is still
    // read correctly.
    size_t n = 0;
    while (n < sizeof lf.lfFaceName && lf.lfFaceName[n] != 0) ++n;
    return std::string(lf.lfFaceName, n);
}

// The lock spans look-up, build and insert, so two threads asking for the same font cannot both
// build it. The handle keeps the caller's own LOGFONT beside the shared data; handles made with
// different face names therefore compare unequal even when they draw alike.
Font Font::Create(const LOGFONT& lf) {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.mutex);
    std::string key = ResolvedKey(lf);
    auto it = reg.fonts.find(key);
    Font f;
    f.key_ = lf;
    if (it != reg.fonts.end()) {
        f.data_ = it->second;
    } else {
        if (reg.fonts.size() >= kMaxResolvedFonts) {
            // A count of 1 means the registry is the last owner, and no new handle can be taken
            // from it while the mutex is held. If all entries are in use, nothing is dropped and
            // the map grows past the limit.
            std::erase_if(reg.fonts, [](const auto& entry) { return entry.second.use_count() == 1; });
        }
        f.data_ = BuildFont(reg, lf);
        reg.fonts.emplace(std::move(key), f.data_);
    }
    return f;
}

size_t ResolvedFontCount() {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.fonts.size();
}

const LOGFONT& Font::Key() const { return data_ ? key_ : DefaultFont().key_; }

const FontMetrics& Font::Metrics() const {
    // The default font always has data, because BuildFont never returns null, so an empty handle
    // can be measured too.
    return (data_ ? *this : DefaultFont()).data_->metrics;
}

const Font& DefaultFont() {
    // Created on first use and never freed, so the reference holds until the process ends. The
    // first call takes the registry mutex through Font::Create and must not be made while holding
    // it. The 16 is a cell height, not an em size.
    static const Font* f = new Font(Font::Create(MakeLogFont(16, FW_NORMAL, "Arial")));
    return *f;
}

}  // namespace platform::gfx
