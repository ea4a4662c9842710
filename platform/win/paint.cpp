// Invalidation and painting, device contexts, scroll bars.
#include <algorithm>

#include "platform/win/winimpl.h"

namespace platform::win {

using namespace detail;
using platform::gfx::Canvas;

namespace {

// Tracks which part of each window needs repainting, hands out canvases to draw on and keeps the
// scroll bar state. Invalidation grows one bounding rectangle per window; BeginPaint takes it,
// clears the pending state and opens a canvas clipped to it. Opening a canvas pushes its former
// state on a shared stack and closing removes that entry, so a successful BeginPaint or GetDC
// needs its EndPaint or ReleaseDC. Showing or hiding a scroll bar changes the client area and so
// leads back to invalidation.
RECT Union(const RECT& a, const RECT& b) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Rectangles that do not meet give an inverted result, such as left 20 and right 10, so callers
// test IsEmpty.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

RECT ClientRect(const WindowRec& w) {
    const SIZE c = ClientSize(w);
    return RECT{0, 0, c.cx, c.cy};
}

// The canvas a window draws on and the offset of its client origin there.
Canvas* CanvasFor(HWND hwnd, POINT* offset, WindowSurface** surface) {
    POINT off{};
    *surface = nullptr;
    // Climbs to the nearest window with a surface or an attached canvas, adding positions on the
    // way: a child at (10,20) inside one at (5,5) draws at offset (15,25). The window that owns
    // the canvas adds nothing.
    for (WindowRec* w = Find(hwnd); w; w = Find(w->parent)) {
        if (w->surface) {
            // A hosted window draws on its own backing image, a child
            // without a surface on its parent's at its offset.
            *surface = w->surface;
            *offset = off;
            return w->surface->DrawingCanvas();
        }
        if (w->attached) {
            *offset = off;
            return w->attached;
        }
        off.x += w->x;
        off.y += w->y;
    }
    *offset = POINT{};
    // With no canvas up the chain, drawing goes to a shared stand-by canvas, so callers still get
    // a usable pointer.
    return &S().nullCanvas;
}

Canvas* OpenDc(HWND hwnd, const RECT* clip) {
    WindowRec* w = Find(hwnd);
    if (!w) return nullptr;
    POINT off{};
    WindowSurface* surface = nullptr;
    Canvas* c = CanvasFor(hwnd, &off, &surface);
    if (!c) return nullptr;
    SavedDc saved;
    saved.canvas = c;
    saved.origin = c->GetViewportOrg();
    saved.hadClip = c->GetClipRect(&saved.clip);
    saved.surface = surface;
    S().dcStack.push_back(saved);
    c->ResetState();
    c->SetViewportOrg(off.x, off.y);
    RECT limit = ClientRect(*w);
    // The caller's rectangle can only narrow the client area, never widen it.
    if (clip) limit = Intersect(limit, *clip);
    c->SetClipRect(&limit);
    return c;
}

void CloseDc(Canvas* c) {
    auto& st = S().dcStack;
    // Searches from the newest entry, since nested openings can share one canvas. Entries are
    // matched by canvas alone, so nested ones must be closed in reverse order; a canvas without an
    // entry is left untouched.
    for (auto it = st.rbegin(); it != st.rend(); ++it) {
        if (it->canvas != c) continue;
        const SavedDc saved = *it;
        // A reverse iterator's base lies one element further on, so next(it).base() names the
        // entry itself. The copy above is needed because erase invalidates it.
        st.erase(std::next(it).base());
        c->SetViewportOrg(0, 0);
        c->SetClipRect(saved.hadClip ? &saved.clip : nullptr);
        c->SetViewportOrg(saved.origin.x, saved.origin.y);
        if (saved.surface) saved.surface->DoneDrawing();
        return;
    }
}

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    const RECT client = ClientRect(*w);
    const RECT r = rect ? Intersect(*rect, client) : client;
    // A given rectangle outside the client area succeeds without marking anything; a null one
    // marks the window even when its client area is empty.
    if (r.IsEmpty() && rect) return 1;
    // The union is a bounding box: {0,0,10,10} and {20,20,30,30} give {0,0,30,30}.
    w->update = w->invalid ? Union(w->update, r) : r;
    w->invalid = true;
    // Set but not cleared here, so a later call without erase keeps an earlier request.
    if (erase) w->erase = true;
    if (w->surface) {
        w->surface->Invalidate(r);
    } else {
        Wake();
    }
    return 1;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    if (rect == nullptr) {
        w->invalid = false;
        w->erase = false;
        w->update = RECT{};
        return 1;
    }
    // Only a rectangle covering the whole update area validates it.
    const RECT& u = w->update;
    // With {10,10,50,50} pending, {0,0,40,60} falls short on the right (40 < 50) and all of it
    // stays pending.
    if (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom) {
        w->invalid = false;
        w->erase = false;
        w->update = RECT{};
    }
    return 1;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    if (rect) *rect = w->invalid ? w->update : RECT{};
    return w->invalid ? 1 : 0;
}

BOOL UpdateWindow(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    // Sent directly, not posted, so painting is done on return. The pending state is cleared by
    // BeginPaint or ValidateRect, not here.
    if (w->invalid) SendMessage(hwnd, WM_PAINT, 0, 0);
    return 1;
}

// The distances and rectangles are ignored, so no pixels move and the window has to redraw at its
// new scroll position.
BOOL ScrollWindow(HWND hwnd, int, int, const RECT*, const RECT*) {
    // The whole client area is repainted; painting here is cheap compared
    // with keeping pixels in step on every device.
    return InvalidateRect(hwnd, nullptr, 0);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    WindowRec* w = Find(hwnd);
    if (!w || !ps) return nullptr;
    RECT update = w->invalid ? w->update : RECT{};
    const bool erase = w->erase;
    // Cleared before any message is sent, so an invalidation made while painting stays pending for
    // the next pass.
    w->invalid = false;
    w->erase = false;
    w->update = RECT{};
    if (update.IsEmpty()) update = RECT{};
    // With nothing pending the clip is empty and painting shows nothing.
    Canvas* c = OpenDc(hwnd, &update);
    ps->hdc = c;
    ps->rcPaint = update;
    ps->fErase = 0;
    if (erase && c) {
        // A zero answer means the background was not erased, which fErase passes on to the
        // painter. The handler may destroy the window, hence the new lookup below.
        ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(c), 0) == 0 ? 1 : 0;
        // The background fill may have changed state; painting starts fresh.
        if (Find(hwnd)) {
            const POINT o = c->GetViewportOrg();
            RECT clip;
            const bool hadClip = c->GetClipRect(&clip);
            c->ResetState();
            c->SetViewportOrg(o.x, o.y);
            if (hadClip) c->SetClipRect(&clip);
        }
    }
    return c;
}

// The canvas in ps decides what is closed; the window handle is not used.
BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) CloseDc(ps->hdc);
    return 1;
}

HDC GetDC(HWND hwnd) { return OpenDc(hwnd, nullptr); }

int ReleaseDC(HWND, HDC hdc) {
    if (!hdc) return 0;
    CloseDc(hdc);
    return 1;
}

void AttachCanvas(HWND hwnd, Canvas* canvas) {
    // The pointer is kept as it is, so the canvas must outlive its use here; null detaches it. A
    // surface on the same window takes precedence.
    if (WindowRec* w = Find(hwnd)) w->attached = canvas;
}

// ---------------------------------------------------------------- scroll bars

namespace {

// The bar number is the array index, so SB_BOTH and other values must be turned away first.
ScrollState* Bar(HWND hwnd, int bar, WindowRec** out = nullptr) {
    WindowRec* w = Find(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
    if (out) *out = w;
    return &w->bars[bar];
}

// The last position that still shows a full page: range 0..99 with page 10 gives 90. Page 0 counts
// like page 1, and the result does not drop below min.
int MaxPos(const ScrollState& s) {
    const int page = static_cast<int>(std::min<UINT>(s.page, 0x7FFFFFFF));
    return std::max(s.min, s.max - std::max(page - 1, 0));
}

void BarsChanged(HWND hwnd, WindowRec* w, bool wasV, bool wasH) {
    if (w->surface) w->surface->ScrollBarsChanged();
    // A bar that appears or goes changes the client size, so the window is told the size before
    // the whole area is invalidated.
    if (w->bars[SB_VERT].visible != wasV || w->bars[SB_HORZ].visible != wasH) {
        SendSize(hwnd);
        InvalidateRect(hwnd, nullptr, 1);
    }
}

}  // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL) {
    WindowRec* w = nullptr;
    ScrollState* s = Bar(hwnd, bar, &w);
    if (!s || !info) return 0;
    const bool wasV = w->bars[SB_VERT].visible, wasH = w->bars[SB_HORZ].visible;
    if (info->fMask & SIF_RANGE) {
        s->min = info->nMin;
        s->max = std::max(info->nMax, info->nMin);
    }
    if (info->fMask & SIF_PAGE) {
        // Counted in 64 bits, because a range such as 0..0x7FFFFFFF has one value more than int
        // can hold.
        const int64_t span = static_cast<int64_t>(s->max) - s->min + 1;
        s->page = static_cast<UINT>(std::min<int64_t>(info->nPage, span));
    }
    if (info->fMask & SIF_POS) s->pos = info->nPos;
    // Runs for any mask, so a smaller range or larger page pulls the position in: 95 becomes 90
    // for 0..99 with page 10.
    s->pos = std::clamp(s->pos, s->min, MaxPos(*s));
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
        // A page covering the whole range, such as 100 for 0..99, needs no bar. Setting the
        // position alone leaves visibility as it is.
        const bool needed = s->max > s->min && static_cast<int64_t>(s->page) < static_cast<int64_t>(s->max) - s->min + 1;
        if (needed) {
            s->visible = true;
            s->enabled = true;
        } else if (info->fMask & SIF_DISABLENOSCROLL) {
            s->visible = true;
            s->enabled = false;
        } else {
            s->visible = false;
            s->enabled = true;
        }
    }
    BarsChanged(hwnd, w, wasV, wasH);
    return s->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    ScrollState* s = Bar(hwnd, bar);
    if (!s || !info) return 0;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s->min;
        info->nMax = s->max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = s->page;
    if (info->fMask & SIF_POS) info->nPos = s->pos;
    // The drag position as a full int; outside a drag it equals the normal position.
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->tracking ? s->trackPos : s->pos;
    return 1;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    ScrollState* s = Bar(hwnd, bar);
    if (!s) return 0;
    // Read first, because SetScrollInfo returns the new position.
    const int old = s->pos;
    SCROLLINFO si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    ScrollState* s = Bar(hwnd, bar);
    return s ? s->pos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    if (!Bar(hwnd, bar)) return 0;
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    si.nMin = minPos;
    si.nMax = maxPos;
    // Goes through SIF_RANGE, so it can also show or hide the bar and move the position.
    SetScrollInfo(hwnd, bar, &si, redraw);
    return 1;
}

// Changes visibility alone; a later SetScrollInfo with a range or page decides it anew.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    const bool wasV = w->bars[SB_VERT].visible, wasH = w->bars[SB_HORZ].visible;
    if (bar == SB_VERT || bar == SB_BOTH) w->bars[SB_VERT].visible = show != 0;
    if (bar == SB_HORZ || bar == SB_BOTH) w->bars[SB_HORZ].visible = show != 0;
    BarsChanged(hwnd, w, wasV, wasH);
    return 1;
}

bool ScrollBarVisible(HWND hwnd, int bar) {
    ScrollState* s = Bar(hwnd, bar);
    return s && s->visible;
}

bool ScrollBarEnabled(HWND hwnd, int bar) {
    ScrollState* s = Bar(hwnd, bar);
    // Hidden bars keep enabled set, so visibility has to be tested as well.
    return s && s->visible && s->enabled;
}

void TrackScrollThumb(HWND hwnd, int bar, int pos, bool end) {
    ScrollState* s = Bar(hwnd, bar);
    if (!s) return;
    const UINT msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    s->tracking = true;
    // The scroll position itself is not moved; that is left to the window's handler.
    s->trackPos = std::clamp(pos, s->min, MaxPos(*s));
    const int track = s->trackPos;
    // The message holds 16 bits of the position, so 70000 arrives as 4464; GetScrollInfo with
    // SIF_TRACKPOS gives the full value.
    SendMessage(hwnd, msg, MAKEWPARAM(SB_THUMBTRACK, static_cast<unsigned>(track)), 0);
    if (!end) return;
    SendMessage(hwnd, msg, MAKEWPARAM(SB_THUMBPOSITION, static_cast<unsigned>(track)), 0);
    // Looked up again because a handler may have destroyed the window. Tracking lasts through
    // SB_THUMBPOSITION, so that handler can still read the full drag position.
    if ((s = Bar(hwnd, bar)) != nullptr) s->tracking = false;
    SendMessage(hwnd, msg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
}

}  // namespace platform::win
