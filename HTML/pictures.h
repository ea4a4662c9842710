#pragma once
// Pictures of a page (GIF files) and the note marker. Pictures are measured
// during layout (size only) and decoded and drawn after the pass.
#include <array>
#include <cstdint>
#include <vector>

#include "HTML/state.h"
#include "platform/gfx/canvas.h"

namespace html {

struct s_gifs {
    int32_t x = 0, y = 0;                  // document position of the top left corner
    int32_t xs_source = 0, ys_source = 0;  // size of the picture file
    int32_t xs = 0, ys = 0;                // size on the page; ys 0 = free entry
    uint8_t* bmi = nullptr;                // 1064-byte description (free1), or null
    uint8_t* lpBits = nullptr;             // 8-bit bottom-up rows (free1), or null
    std::array<char, 40> filename{};       // SRC as given, at most 39 characters
    bool cut_at_foot = false;              // printing: taller than the band, drawn cut at its foot
};
inline constexpr int kGifEntries = 50;
extern std::array<s_gifs, kGifEntries> gifs;
extern int32_t gif_nr;   // pictures of the current pass

// The host's note-marker bitmap ("anmerk"), drawn 32 x 32; null draws a dark
// grey box.
extern const platform::gfx::Dib* anmerk_bitmap;

// The picture reader used by layout and drawing (LadeGif by default; tests
// may put another in). Same contract as LadeGif.
using PictureReader = int (*)(const char* path, uint8_t** ppBits, uint8_t** ppBitmapInfo);
extern PictureReader picture_reader;

void image(const char* attributes);  // IMG
// Moves the pictures placed on the line that ends by its alignment shift s.
void ShiftLinePictures(int32_t s);
// The pictures placed on the current line (indices into gifs).
extern std::vector<int> line_pictures;
void Befehl_Img();

// Draws the pictures of the pass that overlap the window.
void DisplayGifs(int32_t xPos, int32_t yPos, int32_t width, int32_t height);
// Copies a bitmap; without one a dark grey rectangle of that size is drawn.
void BlitBitmap(platform::gfx::Canvas& dc, const platform::gfx::Dib* bitmap, int32_t xSrc, int32_t ySrc,
                int32_t width, int32_t height, int32_t x, int32_t y);

// Frees the decoded data of all entries; with clear also empties them.
void FreePictures(bool clear);

}  // namespace html
