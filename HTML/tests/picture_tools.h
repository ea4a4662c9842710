#pragma once
// Helpers of the picture reader tests: a private scratch folder, netpbm
// pictures written and read back, and the outside tools that make and decode
// the reference pictures.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "HTML/mem.h"

namespace html::testing {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // top-down rows
    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The two blocks a picture reader hands to its caller (bits and a bitmap
// description), given back with free1 when the test is done with them.
struct LoadedBlocks {
    uint8_t* bits = nullptr;
    uint8_t* info = nullptr;
    LoadedBlocks() = default;
    LoadedBlocks(const LoadedBlocks&) = delete;
    LoadedBlocks& operator=(const LoadedBlocks&) = delete;
    ~LoadedBlocks() {
        free1(bits);
        free1(info);
    }
    int32_t width() const { return static_cast<int32_t>(GetU32(info + 4)); }
    int32_t height() const { return static_cast<int32_t>(GetU32(info + 8)); }
    Rgb color(int index) const {
        const uint8_t* e = info + kBitmapHeaderSize + 4 * index;
        return Rgb{e[2], e[1], e[0]};
    }
};

// A scratch folder removed at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/htmlpic.XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        path_ = made != nullptr ? made : "/tmp";
    }
    ~ScratchDir() {
        const std::string cmd = "rm -rf '" + path_ + "'";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline bool ToolAvailable(const std::string& name) {
    const std::string cmd = "command -v " + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a shell command line (our own fixed texts and scratch paths only);
// true when it exits with 0.
inline bool Run(const std::string& cmd) {
    const int rc = std::system((cmd + " 2>/dev/null").c_str());
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline void WritePpm(const std::string& path, const Picture& pic) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P6\n" << pic.width << " " << pic.height << "\n255\n";
    for (const Rgb& p : pic.pixels) {
        out.put(static_cast<char>(p.r));
        out.put(static_cast<char>(p.g));
        out.put(static_cast<char>(p.b));
    }
}

// Reads a binary PPM (P6) or PGM (P5) with maxval 255.
inline bool ReadPnm(const std::string& path, Picture& pic) {
    const std::vector<uint8_t> data = ReadBytes(path);
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < data.size()) {
            const char c = static_cast<char>(data[pos]);
            if (c == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
            } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                if (!t.empty()) break;
                ++pos;
            } else {
                t += c;
                ++pos;
            }
        }
        return t;
    };
    const std::string magic = token();
    if (magic != "P6" && magic != "P5") return false;
    pic.width = std::atoi(token().c_str());
    pic.height = std::atoi(token().c_str());
    const int maxval = std::atoi(token().c_str());
    if (maxval != 255 || pic.width <= 0 || pic.height <= 0) return false;
    ++pos;  // the single blank behind the header
    const size_t channels = magic == "P6" ? 3 : 1;
    const size_t n = static_cast<size_t>(pic.width) * pic.height;
    if (data.size() < pos + n * channels) return false;
    pic.pixels.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &data[pos + i * channels];
        pic.pixels[i] = channels == 3 ? Rgb{p[0], p[1], p[2]} : Rgb{p[0], p[0], p[0]};
    }
    return true;
}

// Deterministic test patterns: colours from a small palette of `colors`
// entries (at most 256), laid out so that runs, gradients and noise occur.
inline Picture PatternPicture(int width, int height, int colors, uint32_t seed) {
    std::vector<Rgb> palette(static_cast<size_t>(colors));
    uint32_t s = seed * 2654435761u + 1;
    auto rnd = [&]() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    for (int i = 0; i < colors; ++i)
        palette[static_cast<size_t>(i)] = Rgb{static_cast<uint8_t>(i * 37 + 11), static_cast<uint8_t>(255 - i * 13),
                                              static_cast<uint8_t>((i * 91) ^ 0x5A)};
    Picture pic;
    pic.width = width;
    pic.height = height;
    pic.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int idx;
            if (y % 5 == 0)
                idx = (x / 7) % colors;  // long runs
            else if (y % 5 == 1)
                idx = (x + y) % colors;  // gradient
            else
                idx = static_cast<int>(rnd() % static_cast<uint32_t>(colors));  // noise
            pic.pixels[static_cast<size_t>(y) * width + x] = palette[static_cast<size_t>(idx)];
        }
    return pic;
}

// A picture of many colours (for 24-bit pictures).
inline Picture TrueColorPicture(int width, int height) {
    Picture pic;
    pic.width = width;
    pic.height = height;
    pic.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pic.pixels[static_cast<size_t>(y) * width + x] =
                Rgb{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 5 + (x & 3) * 60),
                    static_cast<uint8_t>((x * y) & 0xFF)};
    return pic;
}

}  // namespace html::testing
