// Script graphics: the off-screen buffers, the dirty-rectangle list, the
// copy commands, the transition effects and the drawing of text runs.
#include <algorithm>
#include <climits>
#include <cstring>

#include "VEXO6/buffers.h"
#include "VEXO6/engine.h"
#include "platform/gfx/qtcanvas.h"
#include "platform/os/clock.h"

namespace vexo6 {

namespace {

// A size of zero or less becomes one pixel. The zero fill matters beyond a defined start: 0 is the
// pixel value that a transparent CopyRect leaves out, so a fresh buffer is wholly see-through as a
// source.
QImage NewBuffer(int width, int height) {
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    FillBuffer(image, 0u);
    return image;
}


// The text cell bitmap shared by all runs: drawn white on black and read
// back. Only the part of a cell that lands on its target is drawn, so it is
// never larger than the largest target needed.
std::unique_ptr<platform::gfx::ImageCanvas>& TextCanvasSlot() {
    static std::unique_ptr<platform::gfx::ImageCanvas> canvas;
    return canvas;
}

// Returns a canvas of at least the requested size, keeping a larger one from earlier runs, so the
// caller must clear the part it uses. The pointer holds only until a later call needs more room.
// Null means the bitmap could not be allocated; the next call tries again.
platform::gfx::ImageCanvas* TextCanvas(int width, int height) {
    auto& canvas = TextCanvasSlot();
    if (!canvas || canvas->Width() < width || canvas->Height() < height) {
        // Each side takes the larger of old and new, so a wide run after a tall one does not
        // shrink the height and make the two alternate reallocations. Both are read before the
        // reset below, which frees the old bitmap before the new one is made.
        const int w = std::max(width, canvas ? canvas->Width() : 0);
        const int h = std::max(height, canvas ? canvas->Height() : 0);
        canvas.reset();
        canvas = std::make_unique<platform::gfx::ImageCanvas>(w, h);
        if (canvas->Image().isNull()) canvas.reset();
    }
    return canvas.get();
}

}  // namespace

size_t TextCellPixels() {
    const auto& canvas = TextCanvasSlot();
    return canvas ? size_t(canvas->Width()) * size_t(canvas->Height()) : 0;
}

// ---------------------------------------------------------------- buffers

void Engine::Init_OffscreenBuffer(int which) {
    if (which == 1)
        screen_ = NewBuffer(width_, height_);
    else
        spriteBuffer_ = NewBuffer(width_, height_);
}

// Looks a slot up without creating it, so callers must expect null for a bad number as well as for
// a slot that has no picture yet.
QImage* Engine::Slot(int slot) {
    if (slot == kScreenSlot) return screen_.isNull() ? nullptr : &screen_;
    if (slot < 0 || slot >= kPictureSlots) return nullptr;
    QImage& image = slots_[static_cast<size_t>(slot)];
    return image.isNull() ? nullptr : &image;
}

// Meant for targets: an empty slot becomes a zero-filled buffer of window size, while a slot that
// already holds an image keeps its own size and content.
QImage* Engine::SlotAlloc(int slot) {
    if (slot == kScreenSlot) {
        if (screen_.isNull()) Init_OffscreenBuffer(1);
        return &screen_;
    }
    if (slot < 0 || slot >= kPictureSlots) return nullptr;
    QImage& image = slots_[static_cast<size_t>(slot)];
    if (image.isNull()) image = NewBuffer(width_, height_);
    return image.isNull() ? nullptr : &image;
}

// Gives the raw stored value, which is a colour word or palette index at the lower depths;
// ShownPixel is the one that converts to RGB.
uint32_t Engine::ScreenPixel(int x, int y) const {
    if (screen_.isNull() || x < 0 || y < 0 || x >= screen_.width() || y >= screen_.height()) return 0;
    return Row(screen_, y)[x];
}

// Reads the sprite buffer while the sprite layer is on, so the result includes the sprites and is
// only as fresh as the last CopyDirtyRegionsToOSB2 and DrawSprites.
uint32_t Engine::ShownPixel(int x, int y) const {
    const QImage& shown = spriteLayer_ ? spriteBuffer_ : screen_;
    if (shown.isNull() || x < 0 || y < 0 || x >= shown.width() || y >= shown.height()) return 0;
    const uint32_t v = Row(shown, y)[x];
    if (farbtiefe_ == 32) return v & 0xFFFFFFu;
    if (farbtiefe_ == 16) return Unpack555(v);
    const platform::gfx::RGBQUAD& q = systemColours_[v & 0xFFu];
    return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

// Turns a script colour number into the value to store in a buffer at the current depth. The
// number is masked to 0..255, so 256 gives entry 0 and -1 gives entry 255.
uint32_t Engine::ColourPixel(int colourNumber) const {
    const platform::gfx::RGBQUAD& q = text_colortable_[static_cast<size_t>(colourNumber) & 0xFFu];
    if (farbtiefe_ == 32) return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
    if (farbtiefe_ == 16) return Pack555(q.rgbRed, q.rgbGreen, q.rgbBlue);
    return static_cast<uint32_t>(NearestSystemIndex(q));
}

platform::gfx::COLORREF Engine::ColourRef(int colourNumber) const {
    platform::gfx::RGBQUAD q = text_colortable_[static_cast<size_t>(colourNumber) & 0xFFu];
    // At depth 8 the colour goes through the nearest palette entry, as ColourPixel does, so both
    // name the same visible colour.
    if (farbtiefe_ == 8) q = systemColours_[static_cast<size_t>(NearestSystemIndex(q))];
    return platform::gfx::RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// ---------------------------------------------------------------- dirty rectangles

void Engine::add_dirty_region(int x1, int y1, int x2, int y2) {
    // A rectangle that finds the list full can be dropped because combine_dirty_regions turns a
    // full list into one rectangle covering the whole window. The two must keep using the same
    // limit. Edges are inclusive.
    if (static_cast<int>(dirty_.size()) >= kDirtyMax) return;
    dirty_.push_back(DirtyRect{x1, y1, x2, y2});
}

// Merges overlapping rectangles so that shared areas are copied less often. Absorbed entries stay
// in the list with x2 = 0, and whoever walks the list afterwards has to skip them.
void Engine::combine_dirty_regions() {
    if (dirty_.size() < 2) return;
    if (static_cast<int>(dirty_.size()) == kDirtyMax) {
        dirty_.assign(1, DirtyRect{0, 0, width_ - 1, height_ - 1});
        return;
    }
    // Sorting by top edge lets the inner loop stop at the first rectangle that begins below the
    // current one.
    std::stable_sort(dirty_.begin(), dirty_.end(), [](const DirtyRect& a, const DirtyRect& b) { return a.y1 < b.y1; });
    auto within = [](int v, int a, int b) { return v >= a && v <= b; };
    for (size_t i = 0; i + 1 < dirty_.size(); ++i) {
        DirtyRect& r = dirty_[i];
        if (r.x2 == 0) continue;
        // Overlap is tested against the rectangle as it was, not as it grows. With A (0,0,10,10),
        // B (5,5,20,20) and C (15,8,30,12), A takes in B and becomes (0,0,20,20), while C stays
        // separate although it now overlaps. That only copies some pixels twice.
        const DirtyRect before = r;
        DirtyRect merged = r;
        for (size_t j = i + 1; j < dirty_.size(); ++j) {
            DirtyRect& o = dirty_[j];
            if (o.y1 > before.y2) break;
            if (o.x2 == 0) continue;
            // The first two tests find an edge of o inside the current rectangle; the last two are
            // needed for an o that is wider and encloses it.
            const bool overlap = within(o.x1, before.x1, before.x2) || within(o.x2, before.x1, before.x2) ||
                                 within(before.x1, o.x1, o.x2) || within(before.x2, o.x1, o.x2);
            if (!overlap) continue;
            merged.x1 = std::min(merged.x1, o.x1);
            merged.y1 = std::min(merged.y1, o.y1);
            merged.x2 = std::max(merged.x2, o.x2);
            merged.y2 = std::max(merged.y2, o.y2);
            o.x1 = o.x2 = 0;
        }
        r = merged;
    }
}

// Clips the inclusive rectangle to the shown buffer, so callers may pass ones that reach outside,
// then builds a 32-bit RGB copy pixel by pixel through ShownPixel. That conversion is what lets
// colour words and palette indices reach the window.
void Engine::CopyToWindow(platform::gfx::Canvas* dc, const DirtyRect& r) {
    const QImage& shown = spriteLayer_ ? spriteBuffer_ : screen_;
    if (dc == nullptr || shown.isNull()) return;
    const int x1 = std::max(r.x1, 0), y1 = std::max(r.y1, 0);
    const int x2 = std::min(r.x2, shown.width() - 1), y2 = std::min(r.y2, shown.height() - 1);
    if (x2 < x1 || y2 < y1) return;
    platform::gfx::Dib part(x2 - x1 + 1, y2 - y1 + 1, 32);
    for (int y = y1; y <= y2; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(part.Row(y - y1));
        for (int x = x1; x <= x2; ++x) out[x - x1] = ShownPixel(x, y);
    }
    dc->DrawDib(x1, y1, part);
}

// Empties the list, so with the sprite layer on, CopyDirtyRegionsToOSB2 has to run before it: that
// step needs the same rectangles.
void Engine::DrawDirtyRegions(platform::gfx::Canvas* dc) {
    if (dirty_.empty()) return;
    combine_dirty_regions();
    for (const DirtyRect& r : dirty_)
        if (r.x2 != 0) CopyToWindow(dc, r);
    dirty_.clear();
}

// Restores the sprite buffer from the screen inside the dirty rectangles, wiping old sprite pixels
// there before DrawSprites paints again. The list is kept, because DrawDirtyRegions still has to
// send these areas to the window.
void Engine::CopyDirtyRegionsToOSB2() {
    combine_dirty_regions();
    if (spriteBuffer_.isNull() || screen_.isNull()) return;
    for (const DirtyRect& r : dirty_) {
        if (r.x2 == 0) continue;
        const int x1 = std::max(r.x1, 0), y1 = std::max(r.y1, 0);
        const int x2 = std::min(r.x2, width_ - 1), y2 = std::min(r.y2, height_ - 1);
        // Four bytes per pixel hold at every depth, since the buffers are 32-bit images even when
        // a pixel carries only a colour word or an index.
        for (int y = y1; y <= y2; ++y)
            if (x2 >= x1) std::memcpy(Row(spriteBuffer_, y) + x1, Row(screen_, y) + x1, static_cast<size_t>(x2 - x1 + 1) * 4);
    }
}

// ---------------------------------------------------------------- copies

void Engine::CopyRect(int srcSlot, int sxIn, int syIn, int dstSlot, int dxIn, int dyIn, int wIn, int hIn, bool trans) {
    QImage* src = Slot(srcSlot);
    // Target -2 names the sprite buffer, which has no slot number of its own. Drawing there adds
    // no dirty rectangle.
    QImage* dst = dstSlot == -2 ? &spriteBuffer_ : Slot(dstSlot);
    if (src == nullptr || dst == nullptr || dst->isNull() || wIn <= 0 || hIn <= 0) return;
    // clipped to both buffers, source and target moving together (64 bits: no overflow)
    int64_t sx = sxIn, sy = syIn, dx = dxIn, dy = dyIn, w = wIn, h = hIn;
    // What is cut off one side is also skipped on the other. With sx = -5, dx = 10, w = 20 the
    // copy becomes sx = 0, dx = 15, w = 15. The target cuts come second and can only raise sx and
    // sy, so they never undo the source cuts.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    w = std::min({w, int64_t(src->width()) - sx, int64_t(dst->width()) - dx});
    h = std::min({h, int64_t(src->height()) - sy, int64_t(dst->height()) - dy});
    if (w <= 0 || h <= 0) return;
    const bool same = src == dst;
    // Within one buffer the source and target of a row may overlap. Each row therefore goes
    // through this copy, as memcpy does not allow overlap and the transparent loop would read
    // pixels it has just written.
    std::vector<uint32_t> row(same ? static_cast<size_t>(w) : 0);
    for (int64_t k = 0; k < h; ++k) {
        const uint32_t* in = Row(*const_cast<const QImage*>(src), int(sy + k)) + sx;
        if (same) {
            std::memcpy(row.data(), in, static_cast<size_t>(w) * 4);
            in = row.data();
        }
        uint32_t* out = Row(*dst, int(dy + k)) + dx;
        if (!trans) {
            std::memcpy(out, in, static_cast<size_t>(w) * 4);
        } else {
            for (int64_t x = 0; x < w; ++x)
                if (in[x] != 0) out[x] = in[x];
        }
    }
    // Only the clipped area is reported, as inclusive edges, and nothing is reported when the copy
    // was clipped away entirely.
    if (dstSlot == kScreenSlot) add_dirty_region(int(dx), int(dy), int(dx + w - 1), int(dy + h - 1));
}

void Engine::PrepareScreen() {
    // The palette merge comes before any drawing at depth 8, because ColourPixel and the buffers
    // work with indices into that palette.
    if (farbtiefe_ == 8 && !maske_.farbanpassung_done) MergePalette();
    if (screen_.isNull()) {
        Init_OffscreenBuffer(1);
        // A new screen buffer is marked dirty as a whole so that its black also replaces what the
        // window showed before.
        add_dirty_region(0, 0, width_ - 1, height_ - 1);
    }
}

// Serves both BLIT and TRAN. The sizes are first limited to the window, then CopyRect clips again
// to the real buffers, which matters for slots whose pictures have another size.
void Engine::Befehl_Blit(int src, int dst, int sx, int sy, int dx, int dy, int w, int h, bool trans) {
    auto clip = [](int place, int& size, int limit) {
        if (int64_t(place) + size > limit) size = static_cast<int>(std::max<int64_t>(int64_t(limit) - place, INT32_MIN));
    };
    clip(dx, w, width_);
    // The size is limited while the start may still be negative, and the start is then moved to 0
    // with the size kept: dx = -10 with w = 50 draws 50 columns from column 0, where CopyRect
    // alone would cut it to 40.
    if (dx < 0) dx = 0;
    clip(sx, w, width_);
    if (sx < 0) sx = 0;
    clip(dy, h, height_);
    if (dy < 0) dy = 0;
    clip(sy, h, height_);
    if (sy < 0) sy = 0;
    if (trans && (w == 0 || h == 0)) return;
    if ((farbtiefe_ == 8 && !maske_.farbanpassung_done) || screen_.isNull()) PrepareScreen();
    // The limit is one above kScreenSlot so that number 8, the screen, is a permitted source and
    // target.
    if (!ArgIndex(src, kScreenSlot + 1, trans ? "TRAN" : "BLIT") || !ArgIndex(dst, kScreenSlot + 1, trans ? "TRAN" : "BLIT"))
        return;
    // Only the target is created on demand. A source without a picture stays null, and CopyRect
    // then does nothing.
    SlotAlloc(dst);
    CopyRect(src, sx, sy, dst, dx, dy, w, h, trans);
}

// Nearest-pixel scaling with steps in 1/256 of a source pixel. Shrinking 300 columns to 200 gives
// stepX = 384, so the source columns read are 0, 1, 3, 4, 6 and so on; enlarging 100 to 200 gives
// 128 and uses each column twice. dw and dh must not be zero. src and dst must be different
// images.
void Engine::blit_stretch(const QImage& src, int sx, int sy, int sw, int sh, QImage& dst, int dx, int dy, int dw, int dh) {
    const int stepX = static_cast<int>((static_cast<int64_t>(sw & 0xFFFFFF) * 256) / dw);
    const int stepY = static_cast<int>((static_cast<int64_t>(sh & 0xFFFFFF) * 256) / dh);
    int srcRow = sy;
    int rowFraction = 0;
    for (int y = 0; y < dh; ++y) {
        const int ty = dy + y;
        if (srcRow >= src.height()) break;
        if (ty >= 0 && ty < dst.height() && srcRow >= 0) {
            const uint32_t* in = Row(src, srcRow);
            uint32_t* out = Row(dst, ty);
            int sxp = sx, fraction = 0;
            for (int x = 0; x < dw; ++x) {
                const int tx = dx + x;
                // Past the right edge of the source the rest of the target row keeps its old
                // pixels; the row loop ends in the same way at the source's bottom.
                if (sxp >= src.width()) break;
                if (tx >= 0 && tx < dst.width() && sxp >= 0) out[tx] = in[sxp];
                fraction += stepX;
                sxp += fraction / 256;
                fraction %= 256;
            }
        }
        rowFraction += stepY;
        if (rowFraction > 255) {
            srcRow += rowFraction / 256;
            rowFraction %= 256;
        }
    }
}

void Engine::Befehl_Stretch(int src, int dst, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
    if (sw == 0 || dw == 0 || sh == 0 || dh == 0) return;
    // The target is shortened before the scale is worked out, so the source is squeezed rather
    // than cut. At width 640, dx = 600 with dw = 100 leaves dw = 40, and 100 source columns then
    // advance 2.5 per target column.
    if (int64_t(dx) + dw > width_) dw = static_cast<int>(std::max<int64_t>(int64_t(width_) - dx, 0));
    if (dx < 0) dx = 0;
    if (int64_t(dy) + dh > height_) dh = static_cast<int>(std::max<int64_t>(int64_t(height_) - dy, 0));
    if (dy < 0) dy = 0;
    if (dw <= 0 || dh <= 0 || sw < 0 || sh < 0 || sx < 0 || sy < 0) return;
    if ((farbtiefe_ == 8 && !maske_.farbanpassung_done) || screen_.isNull()) PrepareScreen();
    if (!ArgIndex(src, kScreenSlot + 1, "STRETCH") || !ArgIndex(dst, kScreenSlot + 1, "STRETCH")) return;
    QImage* target = SlotAlloc(dst);
    const QImage* source = Slot(src);
    if (target == nullptr || source == nullptr) return;
    if (dst == kScreenSlot) add_dirty_region(dx, dy, int(std::min<int64_t>(int64_t(dx) + dw - 1, width_)), int(std::min<int64_t>(int64_t(dy) + dh - 1, height_)));
    // Stretching within one buffer would read rows already overwritten, so the source is copied
    // first.
    if (source == target) {
        const QImage copy = source->copy();
        blit_stretch(copy, sx, sy, sw, sh, *target, dx, dy, dw, dh);
    } else {
        blit_stretch(*source, sx, sy, sw, sh, *target, dx, dy, dw, dh);
    }
}

void Engine::Befehl_Wind(int slot, int sx, int sy, int dx, int dy, int w, int h, int effect, int speed) {
    PrepareScreen();
    if (slot < 0 || slot > kScreenSlot) {
        ErrMsg("Ung\xFCltige Backmem-Nummer f\xFCr WIND-Befehl");
        return;
    }
    // These numbers show the picture at once; the others are handed to start_effekt and unfold
    // over the following engine steps.
    if (effect == 0 || effect == 6 || effect == 7) {
        CopyRect(slot, sx, sy, kScreenSlot, dx, dy, w, h, false);
        return;
    }
    start_effekt(slot, sx, sy, dx, dy, w, h, effect, speed);
}

// ---------------------------------------------------------------- effects

void Engine::start_effekt(int slot, int sx, int sy, int x, int y, int w, int h, int number, int speed) {
    const bool known = (number >= 1 && number <= 5) || (number >= 8 && number <= 11);
    if (!known) return;   // numbers without an effect show nothing
    // The values follow the member order of s_eff, with z at 0; adding or moving a member there
    // changes what they set.
    effekt_ = s_eff{slot, sx, sy, x, y, w, h, 0, speed, number, platform::os::GetTickCount64(), true};
}

// Positions are relative to the effect's rectangle. The size is cut at its right and bottom edges,
// so the steps below may ask for strips that overrun it without painting outside.
void Engine::EffectCopy(int rx, int ry, int w, int h) {
    if (rx < 0 || ry < 0 || w <= 0 || h <= 0) return;
    w = static_cast<int>(std::min<int64_t>(w, int64_t(effekt_.xs) - rx));
    h = static_cast<int>(std::min<int64_t>(h, int64_t(effekt_.ys) - ry));
    CopyRect(effekt_.fromSlot, effekt_.sx + rx, effekt_.sy + ry, kScreenSlot, effekt_.x + rx, effekt_.y + ry, w, h, false);
}

// Draws the next portion and returns true while more remain. z is the only progress kept between
// calls, and each case counts it in its own unit.
bool Engine::effect_step() {
    const int W = effekt_.xs, H = effekt_.ys;
    int& z = effekt_.z;
    switch (effekt_.number) {
    case 1: {
        // Ten bands open together, two rows each per step. With H = 480, b is 24, the bands start
        // every 48 rows, and 24 steps fill them.
        const int b = H / 20;
        for (int k = 0; k < 10; ++k) EffectCopy(0, 2 * (k * b + z), W, 2);
        ++z;
        return z < b;
    }
    case 2:
        // Opens from the middle outwards, eight row pairs per step. With H = 480 the first pair is
        // rows 239 and 240, and 30 steps complete it.
        for (int k = 0; k < 8 && z < H / 2; ++k) {
            if (H / 2 - z - 1 >= 0) EffectCopy(0, H / 2 - z - 1, W, 1);
            EffectCopy(0, H / 2 + z, W, 1);
            ++z;
        }
        return z < H / 2;
    case 3:
        for (int k = 0; k < 2 && z < 64; ++k) {
            const int row = z / 8;
            // Tiles of an 8 x 8 grid are laid in a winding path: even rows run left to right, odd
            // rows back. z = 9 is row 1, column 6.
            const int col = row % 2 == 0 ? z % 8 : 7 - z % 8;
            EffectCopy(col * (W / 8), row * (H / 8), W / 8, H / 8);
            ++z;
        }
        return z < 64;
    case 4:
        // Two interleaved sets of rows approach from opposite ends. With H = 480 the first pairs
        // are rows 0 and 479, then 2 and 477, so the downward set takes even rows and the upward
        // set odd ones.
        for (int k = 0; k < 6 && z < H / 2; ++k) {
            if (2 * z < H) EffectCopy(0, 2 * z, W, 1);
            if (2 * z + 1 < H) EffectCopy(0, H - 2 * z - 1, W, 1);
            ++z;
        }
        return z < H / 2;
    case 5: {
        // Four rounds of twelve steps, of which only phases 0, 2, 4 and 6 draw; the rest are
        // pauses. Over the rounds d runs 0..3 and 7 - d runs 7..4, so together they reach every
        // line of each 8-pixel group.
        const int d = z / 12, phase = z % 12;
        if (phase == 0)
            for (int i = 0; i < H / 8; ++i) EffectCopy(0, d + 8 * i, W, 1);
        else if (phase == 2)
            for (int i = 0; i < W / 8; ++i) EffectCopy(d + 8 * i, 0, 1, H);
        else if (phase == 4)
            for (int i = 0; i < H / 8; ++i) EffectCopy(0, 7 - d + 8 * i, W, 1);
        else if (phase == 6)
            for (int i = 0; i < W / 8; ++i) EffectCopy(7 - d + 8 * i, 0, 1, H);
        ++z;
        return z < 48;
    }
    case 8:
    case 9: {
        // the reference browser's build: 40 strips
        const int n = host_->ReferenceBrowser() ? 40 : 32;
        const int s = W / n;
        // Effect 8 uncovers the strips from left to right, 9 from right to left. With 32 strips
        // and W = 640 each is 20 wide.
        EffectCopy((effekt_.number == 8 ? z : n - 1 - z) * s, 0, s, H);
        ++z;
        return z < n;
    }
    case 10:
    case 11: {
        // the reference browser's build: 30 bands
        const int n = host_->ReferenceBrowser() ? 30 : 32;
        const int b = H / n;
        // Effect 10 goes from top to bottom and 11 from bottom to top.
        EffectCopy(0, (effekt_.number == 10 ? z : n - 1 - z) * b, W, b);
        ++z;
        return z < n;
    }
    }
    return false;
}

void Engine::effekt_continue() {
    if (!effekt_.running) return;
    // An effect gets about a second and a half; whatever is left then is shown by one full copy
    // below. speed is the number of portions per engine step, so with 0 or less nothing appears
    // until that final copy.
    if (platform::os::GetTickCount64() - effekt_.effekt_start < 1501) {
        for (int k = 0; k < effekt_.speed; ++k) {
            if (!effect_step()) {
                effekt_.running = false;
                return;
            }
        }
        return;
    }
    EffectCopy(0, 0, effekt_.xs, effekt_.ys);
    effekt_.running = false;
}

// ---------------------------------------------------------------- text runs

void Engine::TextToBuffer(QImage& target, int x, int y, std::string_view run, bool withShadow, int clipBottom,
                          int* cxOut, int* cyOut) {
    if (!fontObj_) SetFontChanged();
    const platform::gfx::FontMetrics& m = fontObj_.Metrics();
    int cx = 0;
    // The width is the sum of the font's per-character widths. It is handed back with the height
    // before any early return, so callers get the measure even when nothing is drawn.
    for (unsigned char c : run) cx += m.widths[c];
    const int cy = m.tm.tmHeight;
    *cxOut = cx;
    *cyOut = cy;
    if (run.empty() || cx <= 0 || cy <= 0) return;
    // The cell is rounded up to a multiple of 4 strictly above the text width: 10 gives 12, and 12
    // gives 16.
    const int bw = std::max(4, (cx + 4) / 4 * 4);
    // The cell is bw x cy at (x, y), its shadow one pixel right and down:
    // only the columns and rows of it that land on the target are drawn.
    const bool shadow = withShadow && font_.schatten != 0;
    const int64_t bottom = std::min<int64_t>(target.height(), clipBottom);
    // First cell column that can land on the target. A shadow sits one pixel further right, so one
    // more column is needed: at x = -5 with a shadow it is 4, whose shadow falls on column 0.
    const int64_t cellX0 = std::clamp<int64_t>(-int64_t(x) - (shadow ? 1 : 0), 0, bw);
    const int64_t cellX1 = std::clamp<int64_t>(int64_t(target.width()) - x, 0, bw);
    const int64_t cellY0 = std::clamp<int64_t>(-int64_t(y) - (shadow ? 1 : 0), 0, cy);
    const int64_t cellY1 = std::clamp<int64_t>(bottom - y, 0, cy);
    if (cellX1 <= cellX0 || cellY1 <= cellY0) return;
    const int partW = int(cellX1 - cellX0), partH = int(cellY1 - cellY0);
    platform::gfx::ImageCanvas* canvas = TextCanvas(partW, partH);
    if (canvas == nullptr) return;
    // The canvas is shared, so an earlier run's pixels must be cleared first.
    canvas->FillRect(platform::gfx::RECT{0, 0, partW, partH}, platform::gfx::RGB(0, 0, 0));
    canvas->SelectFont(fontObj_);
    canvas->SetBkMode(platform::gfx::TRANSPARENT);
    // The glyphs are drawn white on black only as a mask. The real colours are stored by pass
    // below, since a colour word or palette index is not something the canvas could draw.
    canvas->SetTextColor(platform::gfx::RGB(255, 255, 255));
    canvas->TextOut(-int(cellX0), -int(cellY0), run);
    const QImage& bits = canvas->Image();
    const uint32_t marker = font_.marker != 0 ? ColourPixel(font_.marker) : 0;
    auto pass = [&](int ox, int oy, uint32_t colour, bool background) {
        for (int64_t yy = cellY0; yy < cellY1; ++yy) {
            const int64_t ty = int64_t(oy) + yy;
            // Needed although the cell is already cut to the target: the extra row or column for
            // the shadow lies outside it in the text pass, and the shadow pass can step over the
            // far edge.
            if (ty < 0 || ty >= bottom) continue;
            const QRgb* in = reinterpret_cast<const QRgb*>(bits.constScanLine(int(yy - cellY0)));
            uint32_t* out = Row(target, int(ty));
            for (int64_t xx = cellX0; xx < cellX1; ++xx) {
                const int64_t tx = int64_t(ox) + xx;
                if (tx < 0 || tx >= target.width()) continue;
                // Red stands for the brightness of the grey mask. Values from 128 count as glyph,
                // so smoothed edges become hard and no mixed colours arise that a palette might
                // lack.
                if (qRed(in[xx - cellX0]) >= 128)
                    out[tx] = colour;
                else if (background && font_.marker != 0)
                    out[tx] = marker;
            }
        }
    };
    if (shadow) {
        // The shadow goes first and brings the marker background with it. The text pass then
        // leaves the background alone, as filling it again would wipe out the shadow.
        pass(ClampAdd(x, 1), ClampAdd(y, 1), ColourPixel(font_.schatten), true);
        pass(x, y, ColourPixel(font_.textcol), false);
    } else {
        pass(x, y, ColourPixel(font_.textcol), true);
    }
}

// Draws at the text cursor and moves only its x, so the next run continues on the same line. In
// box mode the run goes to the text box instead and this cursor is not touched here.
void Engine::DrawRun(std::string_view run) {
    if (box_.boxMode) {
        BoxText(run);
        return;
    }
    if (run.empty()) return;
    PrepareScreen();
    const int x = maske_.x, y = maske_.y;
    if (!fontObj_) SetFontChanged();
    int cx = 0;
    for (unsigned char c : run) cx += fontObj_.Metrics().widths[c];
    const int cy = fontObj_.Metrics().tm.tmHeight;
    if (!dibSections_) {
        // Without sections, pending changes go to the window before the text is drawn. The order
        // is fixed: the window shows the sprite buffer while the layer is on, so that buffer must
        // be refreshed and given its sprites first.
        if (spriteLayer_) {
            CopyDirtyRegionsToOSB2();
            DrawSprites();
        }
        DrawDirtyRegions(hdc_);
        // In this mode a run that reaches the lower edge is not drawn, but the cursor still
        // advances. At height 480, y = 460 with a 20-pixel font is already refused.
        if (int64_t(y) + cy >= height_) {
            maske_.x = WrapAdd(maske_.x, cx);
            return;
        }
    }
    int w = 0, h = 0;
    TextToBuffer(screen_, x, y, run, /*withShadow=*/true, height_, &w, &h);
    add_dirty_region(x, y, ClampAdd(x, cx - 1), ClampAdd(y, cy - 1));
    maske_.x = WrapAdd(maske_.x, cx);
}

void Engine::TextZeile(std::string_view run) {
    // Without a line end find_first_of gives npos, and substr then takes the whole run. An empty
    // run still moves the cursor down through LineBreak.
    DrawRun(run.substr(0, run.find_first_of("\r\n")));
    LineBreak();
}

void Engine::TextLinkZeile(std::string_view run, const std::string& link) {
    Befehl_Ahref(link);
    DrawRun(run.substr(0, run.find_first_of("\r\n")));
    // The link is closed before the line break, while the cursor still stands behind the run just
    // drawn.
    Befehl_EndAhref();
    LineBreak();
}

}  // namespace vexo6
