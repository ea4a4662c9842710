/*
 * Turns per-pixel functions into PCX, PPM and BMP files, so that a test knows the expected colour
 * of a pixel without asking the engine. MakePcx builds the file's bytes in memory from a PcxSpec
 * and packs each plane's line with PutRle. WritePpm and WriteBmp write input for the outside
 * tools, RunTool runs them, and ReadPpm brings their output back for comparison. Ask HaveTool
 * first, because RunTool returns false for a missing tool as well as for a failed one.
 */
#pragma once
// PCX pictures made at test time: a small writer with a known palette, and
// the netpbm tools (ppmtopcx, pcxtoppm) as an independent encoder and decoder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vexo6::testing {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Packs one line as PCX runs: a count byte of 192 plus the length, then the value; a lone value
// below 192 stands for itself. A run ends at 63 because the count has six bits, so 70 equal bytes
// v become 255 v 199 v.
inline void PutRle(std::string& out, const uint8_t* line, size_t n) {
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < 63 && line[i + run] == line[i]) ++run;
        // A lone value from 192 up would be read as a count, so it is written as a run of one: 200
        // becomes 193 200.
        if (run > 1 || line[i] >= 192) {
            out.push_back(static_cast<char>(192 + run));
            out.push_back(static_cast<char>(line[i]));
        } else {
            out.push_back(static_cast<char>(line[i]));
        }
        i += run;
    }
}

// A PCX file; planes 1 (index(x, y) and the palette) or 3 (colour(x, y)).
// Header fields can be overridden for broken files.
struct PcxSpec {
    int width = 8, height = 8;
    int planes = 1;
    std::function<uint8_t(int, int)> index = [](int x, int y) { return static_cast<uint8_t>((x + y) & 0xFF); };
    std::function<Rgb(int, int)> colour = [](int x, int y) { return Rgb{uint8_t(x * 7), uint8_t(y * 5), uint8_t(x ^ y)}; };
    std::vector<Rgb> palette;   // 256 entries (missing ones black)
    // These go into the header alone. The pixel data stays run-length packed with one byte per
    // pixel and plane, whatever encoding and bits say.
    int manufacturer = 10, version = 5, encoding = 1, bits = 8;
    // The rows written still follow width and height, so a header can promise more than the file
    // holds.
    int headerWidth = 0, headerHeight = 0;   // 0: as width and height
    // Sets the header field and the real line length together; a value below width would make
    // MakePcx write past its line buffer.
    int bytesPerLine = 0;                     // 0: the width rounded up to even
};

inline std::string MakePcx(const PcxSpec& s) {
    std::string out(128, '\0');
    const int hw = s.headerWidth ? s.headerWidth : s.width;
    const int hh = s.headerHeight ? s.headerHeight : s.height;
    const int bpl = s.bytesPerLine ? s.bytesPerLine : (s.width + 1) / 2 * 2;
    auto word = [&](size_t at, int v) {
        out[at] = static_cast<char>(v & 0xFF);
        out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    out[0] = static_cast<char>(s.manufacturer);
    out[1] = static_cast<char>(s.version);
    out[2] = static_cast<char>(s.encoding);
    out[3] = static_cast<char>(s.bits);
    // The header holds the last column and row, counted from 0: a width of 8 is stored as 7.
    word(8, hw - 1);
    word(10, hh - 1);
    out[65] = static_cast<char>(s.planes);
    word(66, bpl);
    std::vector<uint8_t> line(static_cast<size_t>(bpl));
    for (int y = 0; y < s.height; ++y) {
        for (int p = 0; p < s.planes; ++p) {
            // Cleared for each plane so that the bytes after the last pixel are 0 and not left
            // over from the line before.
            std::fill(line.begin(), line.end(), 0);
            for (int x = 0; x < s.width; ++x) {
                if (s.planes == 1) {
                    line[static_cast<size_t>(x)] = s.index(x, y);
                } else {
                    const Rgb c = s.colour(x, y);
                    line[static_cast<size_t>(x)] = p == 0 ? c.r : p == 1 ? c.g : c.b;
                }
            }
            PutRle(out, line.data(), line.size());
        }
    }
    if (s.planes == 1) {
        // The marker byte that stands before the 768 palette bytes at the end of the file.
        out.push_back(12);
        for (int i = 0; i < 256; ++i) {
            const Rgb c = i < static_cast<int>(s.palette.size()) ? s.palette[static_cast<size_t>(i)] : Rgb{};
            out.push_back(static_cast<char>(c.r));
            out.push_back(static_cast<char>(c.g));
            out.push_back(static_cast<char>(c.b));
        }
    }
    return out;
}

// A palette with distinct colours: entry i = (i, 255 - i, i * 3).
inline std::vector<Rgb> RampPalette() {
    std::vector<Rgb> p(256);
    for (int i = 0; i < 256; ++i) p[static_cast<size_t>(i)] = Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
    // The rule would give (0, 255, 0) here; entry 0 is black instead.
    p[0] = Rgb{0, 0, 0};
    return p;
}

// A binary PPM (P6) picture read back: width, height and rows of colours.
struct Ppm {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline bool ReadPpm(const std::string& path, Ppm* out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out->width >> out->height >> maxval;
    if (magic != "P6" || maxval != 255) return false;
    // Skips the single white space after the header; without this all colours would shift by one
    // byte.
    in.get();
    out->pixels.resize(static_cast<size_t>(out->width) * out->height);
    for (auto& p : out->pixels) {
        p.r = static_cast<uint8_t>(in.get());
        p.g = static_cast<uint8_t>(in.get());
        p.b = static_cast<uint8_t>(in.get());
    }
    // A get past the end fails the stream, so a file that is too short returns false.
    return static_cast<bool>(in);
}

inline void WritePpm(const std::string& path, int w, int h, const std::function<Rgb(int, int)>& colour) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
        }
}

// A bitmap file of a slot as its memory and description are: bottom-up rows
// padded to 4 bytes, 8 bits with the 256 colours (blue, green, red, 0) or
// 32 bits (0x00RRGGBB words), from a pixel function.
inline void WriteBmp(const std::string& path, int w, int h, int bits, const std::vector<Rgb>& colours,
                     const std::function<uint32_t(int, int)>& pixel) {
    const uint32_t row = (static_cast<uint32_t>(w) * static_cast<uint32_t>(bits / 8) + 3) & ~3u;
    const uint32_t offset = 14 + 40 + (bits == 8 ? 1024 : 0);
    std::string f;
    auto u16 = [&](uint32_t v) { f.push_back(char(v & 0xFF)); f.push_back(char((v >> 8) & 0xFF)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    f += "BM";
    u32(offset + row * static_cast<uint32_t>(h));
    u32(0);
    u32(offset);
    u32(40), u32(static_cast<uint32_t>(w)), u32(static_cast<uint32_t>(h)), u16(1), u16(static_cast<uint32_t>(bits));
    u32(0), u32(row * static_cast<uint32_t>(h)), u32(2835), u32(2835), u32(bits == 8 ? 256 : 0), u32(0);
    for (size_t i = 0; bits == 8 && i < 256; ++i) {
        const Rgb c = i < colours.size() ? colours[i] : Rgb{};
        f.push_back(static_cast<char>(c.b)), f.push_back(static_cast<char>(c.g)), f.push_back(static_cast<char>(c.r));
        f.push_back('\0');
    }
    // The height in the header is positive, which means bottom-up, so the last row is written
    // first.
    for (int y = h - 1; y >= 0; --y) {
        std::string line(row, '\0');
        for (int x = 0; x < w; ++x) {
            const uint32_t v = pixel(x, y);
            if (bits == 8) {
                line[static_cast<size_t>(x)] = static_cast<char>(v);
            } else {
                // Lowest byte first gives blue, green, red, 0: 0x00C80000 becomes 00 00 C8 00.
                for (int k = 0; k < 4; ++k) line[static_cast<size_t>(4 * x + k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
            }
        }
        f += line;
    }
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // tool opens it.
    std::ofstream(path, std::ios::binary) << f;
}

inline bool HaveTool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool RunTool(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

}  // namespace vexo6::testing
