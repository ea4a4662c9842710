// The scrollable text box of the masks: content composed in a taller
// buffer, shown through a window that scrolls in steps of 30 pixels.
#include <algorithm>
#include <climits>

#include "VEXO6/buffers.h"
#include "VEXO6/engine.h"
#include "VEXO6/scripttext.h"

namespace vexo6 {

namespace {

// Clips to the image, with the right and bottom edges exclusive: x = -5 and w = 20 fill columns 0
// to 14. The sums are made in 64 bits because script numbers may lie near the int limits. A null
// image has width 0, so nothing is written.
void FillRect(QImage& image, int x, int y, int w, int h, uint32_t colour) {
    const int64_t x1 = std::max(x, 0), y1 = std::max(y, 0);
    const int64_t x2 = std::min<int64_t>(int64_t(x) + w, image.width()), y2 = std::min<int64_t>(int64_t(y) + h, image.height());
    if (x2 <= x1 || y2 <= y1) return;
    for (int64_t yy = y1; yy < y2; ++yy) std::fill(Row(image, int(yy)) + x1, Row(image, int(yy)) + x2, colour);
}

}  // namespace

// Keep this list in step with the names Befehl_Box compares against.
std::vector<std::string_view> BoxCommandNames() {
    return {"BOX", "/BOX", "BOXMOVEN", "BOXMOVE", "BOXLEN", "SOFT", "SHOWBOX", "BOXBLIT", "BOXVA90"};
}

// Returns true for a box command, even when it had nothing to do, and false for a name that is not
// one. BOX opens the box and sets the text position, BoxText then fills the buffer, and /BOX fixes
// the length and shows the result.
bool Engine::Befehl_Box(std::string_view name, const std::vector<std::string>& args) {
    auto num = [&](size_t i) { return Number(args, i); };
    if (IEquals(name, "BOX")) {
        int v[6];
        for (size_t k = 0; k < 6; ++k) v[k] = num(k);
        const int colour = v[0], shadow = v[1], x = v[2], y = v[3], w = v[4], h = v[5];
        PrepareScreen();
        // The shadow lies two pixels right and down and is drawn first, so that a coloured box
        // covers all but its right and bottom edges.
        if (shadow != 0) {
            FillRect(screen_, int(std::min<int64_t>(int64_t(x) + 2, INT32_MAX)), int(std::min<int64_t>(int64_t(y) + 2, INT32_MAX)), w, h, ColourPixel(shadow));
            add_dirty_region(x, y, width_ - 1, height_ - 1);
        }
        if (colour != 0) {
            FillRect(screen_, x, y, w, h, ColourPixel(colour));
            add_dirty_region(x, y, width_ - 1, height_ - 1);
        }
        // These three come from commands of their own that may precede BOX, so they outlive the
        // reset. Scroll, pending target and the old buffer do not.
        const int boxmove = box_.boxmove, boxlen = box_.boxlen, soft = box_.soft;
        box_ = t_box{};
        box_.boxmove = boxmove;
        box_.boxlen = boxlen;
        box_.soft = soft;
        box_.colour = colour;
        box_.x = x;
        box_.y = y;
        box_.width = w;
        box_.height = h;
        // From here the text position counts in buffer pixels, not stage pixels.
        maske_.startx = maske_.x = 15;
        maske_.y = 3;
        // Columns beyond the stage's width never show; rows are held to
        // the pixel bound (text below the buffer is not drawn).
        const int bufferWidth = std::min(w, width_);
        // Without a positive width and length the buffer stays null: BoxText then only measures
        // and BoxShow draws nothing. The test also keeps the division below from dividing by zero.
        if (bufferWidth > 0 && box_.boxlen > 0) {
            const int rows = std::min(box_.boxlen, std::min(16384, kBoxBufferPixels / bufferWidth));
            box_.buffer = QImage(bufferWidth, rows, QImage::Format_RGB32);
            // A new QImage has undefined contents. A box with colour 0 is filled with 0, the value
            // BoxShow treats as see-through.
            FillBuffer(box_.buffer, ColourPixel(colour) * (colour != 0 ? 1u : 0u));
            FillRect(box_.buffer, 15, 1, w - 40, 1, ColourPixel(0));
        }
        box_.boxMode = true;
        return true;
    }
    if (IEquals(name, "/BOX")) {
        FillRect(box_.buffer, 15, int(std::min<int64_t>(int64_t(maske_.y) + 10, INT32_MAX)), box_.width - 40, 1, ColourPixel(0));
        box_.scroll = 0;
        box_.boxMode = false;
        // Set before BoxShow, which passes length minus height to the scroll sprite. The closing
        // line at y + 10 thus lies five rows above the end.
        box_.length = int(std::min<int64_t>(int64_t(maske_.y) + 15, INT32_MAX));
        BoxShow();
        // Areas made inside the box hold buffer coordinates until now. With scroll 0, adding the
        // box corner gives their place on the stage: 15,3 in a box at 10,10 becomes 25,13.
        for (t_taste& t : taste_) {
            if (t.fBox != 1) continue;
            t.x = int(std::clamp<int64_t>(int64_t(t.x) + box_.x, INT32_MIN, INT32_MAX));
            t.y = int(std::clamp<int64_t>(int64_t(t.y) + box_.y, INT32_MIN, INT32_MAX));
        }
        maske_.y = 0;
        return true;
    }
    if (IEquals(name, "BOXMOVEN")) {
        // The move is relative and may be negative: -50 at scroll 80 gives 30. BoxDown takes the
        // target and holds it to the content.
        box_.target = int(std::clamp<int64_t>(int64_t(box_.scroll) + num(0), INT32_MIN, INT32_MAX));
        box_.targetPending = true;
        BoxDown();
        return true;
    }
    if (IEquals(name, "BOXMOVE")) {
        box_.boxmove = num(0);
        return true;
    }
    if (IEquals(name, "BOXLEN")) {
        // Read when the next BOX makes its buffer; an open box keeps its size.
        box_.boxlen = num(0);
        return true;
    }
    if (IEquals(name, "SOFT")) {
        box_.soft = num(0);
        return true;
    }
    if (IEquals(name, "SHOWBOX")) {
        BoxUp();
        return true;
    }
    if (IEquals(name, "BOXBLIT")) {
        int v[7];
        for (size_t k = 0; k < 7; ++k) v[k] = num(k);
        const QImage* src = Slot(v[0]);
        if (src == nullptr || box_.buffer.isNull()) return true;
        int64_t sx = v[1], sy = v[2], bx = v[3], by = v[4], w = v[5], h = v[6];
        // A negative start on one side moves the other side along and shortens the copy, so the
        // remaining pixels keep their alignment. With sx = -50 and bx = 290, bx becomes 340 and w
        // loses 50.
        if (sx < 0) { bx -= sx; w += sx; sx = 0; }
        if (sy < 0) { by -= sy; h += sy; sy = 0; }
        if (bx < 0) { sx -= bx; w += bx; bx = 0; }
        if (by < 0) { sy -= by; h += by; by = 0; }
        // What remains may be zero or negative when a start lies past an edge; the loop then
        // copies nothing.
        w = std::min({w, int64_t(src->width()) - sx, int64_t(box_.buffer.width()) - bx});
        h = std::min({h, int64_t(src->height()) - sy, int64_t(box_.buffer.height()) - by});
        for (int64_t k = 0; k < h && w > 0; ++k)
            std::copy_n(reinterpret_cast<const uint32_t*>(src->constScanLine(int(sy + k))) + sx, w, Row(box_.buffer, int(by + k)) + bx);
        return true;
    }
    if (IEquals(name, "BOXVA90")) return true;
    return false;
}

// Takes at most 999 bytes of a run and skips one that starts with a command bar. The text position
// moves on even without a buffer, by the sum of the character widths.
void Engine::BoxText(std::string_view run) {
    run = run.substr(0, std::min<size_t>(run.size(), 999));
    if (run.empty() || run[0] == '|') return;
    int cx = 0, cy = 0;
    if (box_.buffer.isNull()) {
        if (!fontObj_) SetFontChanged();
        for (unsigned char c : run) cx += fontObj_.Metrics().widths[c];
    } else {
        TextToBuffer(box_.buffer, maske_.x, maske_.y, run, /*withShadow=*/false, box_.buffer.height(), &cx, &cy);
    }
    maske_.x = WrapAdd(maske_.x, cx);
}

void Engine::BoxShow() {
    if (box_.buffer.isNull() || screen_.isNull()) return;
    // Rows left in the buffer below the scroll: 1400 rows at scroll 1350 leave 50 for a window 100
    // high.
    const int h = int(std::min<int64_t>(box_.height, int64_t(box_.buffer.height()) - box_.scroll));
    // The background is put back first, otherwise the text of the previous scroll position would
    // show through the see-through pixels.
    if (box_.colour == 0) CopyRect(0, box_.x, box_.y, kScreenSlot, box_.x, box_.y, box_.width, box_.height, false);
    QImage* dst = &screen_;
    for (int k = 0; k < h; ++k) {
        const int64_t ty = int64_t(box_.y) + k, sy = int64_t(box_.scroll) + k;
        if (ty < 0 || ty >= dst->height() || sy < 0) continue;
        const uint32_t* in = reinterpret_cast<const uint32_t*>(box_.buffer.constScanLine(int(sy)));
        uint32_t* out = Row(*dst, int(ty));
        const int columns = std::min(box_.width, box_.buffer.width());
        for (int x = 0; x < columns; ++x) {
            const int64_t tx = int64_t(box_.x) + x;
            if (tx < 0 || tx >= dst->width()) continue;
            if (box_.colour != 0 || in[x] != 0) out[tx] = in[x];
        }
    }
    add_dirty_region(box_.x, box_.y, ClampAdd(box_.x, int64_t(box_.width) - 1), ClampAdd(box_.y, int64_t(box_.height) - 1));
    // A negative boxmove means that no sprite follows the box.
    if (box_.boxmove >= 0) Sprite_Position(box_.boxmove, box_.scroll, int(std::clamp<int64_t>(int64_t(box_.length) - box_.height, INT32_MIN, INT32_MAX)));
}

// Moves the box's areas against the scroll so that they stay on their text: from 0 to 30 their y
// falls by 30. The new value is not limited here; BoxUp and BoxDown do that.
void Engine::BoxScrollTo(int newScroll) {
    const int old = box_.scroll;
    box_.scroll = newScroll;
    for (t_taste& t : taste_)
        if (t.fBox == 1) t.y = int(std::clamp<int64_t>(int64_t(t.y) + old - newScroll, INT32_MIN, INT32_MAX));
    BoxShow();
}

// Raising the scroll to at least 30 first makes a short step end at 0: from 10 it goes to 0, not
// to -20.
void Engine::BoxUp() { BoxScrollTo(std::max(box_.scroll, 30) - 30); }

// Goes 30 rows down, or to the target left by BOXMOVEN, which is used once and may also lie
// higher.
void Engine::BoxDown() {
    int s;
    if (box_.targetPending) {
        s = box_.target;
        box_.targetPending = false;
    } else {
        s = int(std::min<int64_t>(int64_t(box_.scroll) + 30, INT32_MAX));
    }
    // The upper limit comes first and 0 last, because the limit is negative for content shorter
    // than the window. With length 250 and height 100, a step from 140 ends at 150.
    s = int(std::min<int64_t>(s, int64_t(box_.length) - box_.height));
    s = std::max(s, 0);
    BoxScrollTo(s);
}

// The null buffer turns later BoxShow calls into no-ops, and boxmove -1 unties the sprite. The
// BOXLEN and SOFT values stay.
void Engine::BoxFree() {
    box_.boxMode = false;
    box_.boxmove = -1;
    box_.buffer = QImage();
}

}  // namespace vexo6
