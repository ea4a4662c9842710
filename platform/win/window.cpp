// Window classes, windows, messages, the queue, timers, focus, capture,
// cursors, resources and system metrics.
#include <algorithm>
#include <cstring>

#include "platform/os/clock.h"
#include "platform/win/winimpl.h"

namespace platform::win {

using namespace detail;

namespace detail {

// The state is built on first use and never deleted, so it still exists while static objects are
// torn down at exit. The built-in classes are registered through st directly, because a call to
// S() from inside the initializer would enter the unfinished initialization again. Nothing here is
// guarded by a lock, so windows, timers and input state belong to one thread.
State& S() {
    static State* s = [] {
        auto* st = new State;
        RegisterBuiltinClasses(*st);
        return st;
    }();
    return *s;
}

// What other threads may touch is kept apart from S(): the posted messages, the set of live window
// ids and the wake handler, all guarded by the mutex in the queue.
Queue& Q() {
    static Queue* q = new Queue;
    return *q;
}

// A handle is a number used as a key, not a pointer to follow, so a stale one just yields null.
// The record returned lives only until the window is erased. Any SendMessage can lead to that, so
// callers look the window up again after each send before they touch the record.
WindowRec* Find(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    State& s = S();
    auto it = s.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == s.windows.end() ? nullptr : it->second.get();
}

// Changes only A to Z. Bytes outside ASCII stay as they are, so names that differ in the case of
// an umlaut remain different.
std::string Lower(std::string_view v) {
    std::string r(v);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

// Takes a copy of the handler under the lock and calls it without, so the handler may itself post
// or use the queue without locking the mutex twice. It runs on the thread that posted.
void Wake() {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(Q().mutex);
        wake = Q().wake;
    }
    if (wake) wake();
}

// Visible scroll bars take 16 pixels each: 300 by 200 with a vertical bar leaves 284 by 200. A
// window narrower than its bar gets 0, not a negative width.
SIZE ClientSize(const WindowRec& w) {
    int cx = w.w, cy = w.h;
    if (w.bars[SB_VERT].visible) cx -= GetSystemMetrics(SM_CXVSCROLL);
    if (w.bars[SB_HORZ].visible) cy -= GetSystemMetrics(SM_CYHSCROLL);
    return SIZE{std::max(cx, 0), std::max(cy, 0)};
}

// Adds up the offsets along the parent chain until it meets a top-level window or one with a
// surface, which knows its own place on the screen. An unknown handle gives 0, 0.
POINT ScreenOrigin(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    if (!w) return POINT{};
    if (w->surface) return w->surface->ScreenOrigin();
    POINT p{w->x, w->y};
    if (w->parent) {
        const POINT o = ScreenOrigin(w->parent);
        p.x += o.x;
        p.y += o.y;
    }
    return p;
}

// A WM_SIZE handler may change the size again and come back here. The depth counter lets three
// nested sends through for a window and drops the fourth, which ends such a loop.
void SendSize(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    if (!w || w->sizeDepth > 2) return;
    const SIZE c = ClientSize(*w);
    ++w->sizeDepth;
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<unsigned>(c.cx), static_cast<unsigned>(c.cy)));
    // The handler may have destroyed the window, so the counter is lowered only if the record is
    // still there.
    if ((w = Find(hwnd)) != nullptr) --w->sizeDepth;
}

// Takes over a geometry that the host has already applied. Unlike MoveWindow it does not call the
// surface, so the change is not sent back to where it came from. The new values are stored before
// the messages go out, so handlers that ask for the size see the current one.
void NoteHostGeometry(HWND hwnd, int x, int y, int width, int height) {
    WindowRec* w = Find(hwnd);
    if (!w) return;
    const bool moved = w->x != x || w->y != y;
    const bool sized = w->w != width || w->h != height;
    w->x = x;
    w->y = y;
    w->w = width;
    w->h = height;
    if (sized) SendSize(hwnd);
    if (moved && Find(hwnd)) SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<unsigned>(x), static_cast<unsigned>(y)));
}

// The counterpart of SetFocus for focus changes the host reports: the same messages, but no call
// to the control or surface.
void NoteFocusFromHost(HWND hwnd) {
    State& s = S();
    if (s.focus == hwnd || !Find(hwnd)) return;
    const HWND old = s.focus;
    s.focus = hwnd;
    if (old) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The old window's WM_KILLFOCUS handler may have moved the focus elsewhere; then hwnd must not
    // be told that it has it.
    if (s.focus == hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

void NoteCursorPos(POINT screen, HWND under) {
    S().cursorPos = screen;
    // Without a window under the pointer the previous one is kept.
    if (under) S().cursorWindow = under;
}

void NoteKeyState(int vk, bool down) { S().keys[vk] = down; }

// Common path of window creation. The record is entered in the tables first, then a control or
// surface is attached, then WM_CREATE, WM_SIZE and WM_MOVE are sent. Handlers can therefore use
// the handle from the first message on, and every step after a send has to allow for the window
// being gone. An unknown class, a dead parent or a WS_CHILD window without a parent gives null
// before anything is changed.
HWND CreateWindowImpl(uint32_t exStyle, const char* className, const char* windowName, uint32_t style,
                      int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE module,
                      void* param, const std::function<void(HWND)>& beforeCreate) {
    State& s = S();
    if (className == nullptr) return nullptr;
    auto cit = s.classes.find(Lower(className));
    if (cit == s.classes.end()) return nullptr;
    if (parent != nullptr && Find(parent) == nullptr) return nullptr;
    if ((style & WS_CHILD) && parent == nullptr) return nullptr;
    const ClassRec& cls = cit->second;

    auto rec = std::make_unique<WindowRec>();
    const uintptr_t id = s.nextId;
    // Ids only count upwards here and are not handed out twice, so an old handle does not come to
    // mean a newer window.
    s.nextId += 4;
    rec->hwnd = reinterpret_cast<HWND>(id);
    // The record points into the class table. UnregisterClass therefore refuses to remove a class
    // as long as a window uses it.
    rec->cls = &cls;
    rec->proc = cls.wc.lpfnWndProc;
    rec->parent = parent;
    rec->x = x == CW_USEDEFAULT ? 0 : x;
    rec->y = y == CW_USEDEFAULT ? 0 : y;
    // Default sizes are resolved here, so the record never holds CW_USEDEFAULT; negative sizes
    // become 0.
    rec->w = width == CW_USEDEFAULT ? 640 : std::max(width, 0);
    rec->h = height == CW_USEDEFAULT ? 480 : std::max(height, 0);
    rec->style = style;
    rec->exStyle = exStyle;
    // The menu argument has two meanings: for a WS_CHILD window it carries the control id,
    // otherwise the id stays 0.
    rec->id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<intptr_t>(menu)) : 0;
    rec->module = module;
    rec->text = windowName ? windowName : "";
    rec->visible = (style & WS_VISIBLE) != 0;
    rec->enabled = (style & WS_DISABLED) == 0;
    rec->bars[SB_VERT].visible = (style & WS_VSCROLL) != 0;
    rec->bars[SB_HORZ].visible = (style & WS_HSCROLL) != 0;
    // A new window starts fully invalid, so without a surface it gets its first WM_PAINT from the
    // next pump.
    rec->invalid = true;
    rec->erase = true;
    rec->update = RECT{0, 0, rec->w, rec->h};
    const HWND hwnd = rec->hwnd;
    s.windows.emplace(id, std::move(rec));
    {
        std::lock_guard<std::mutex> lock(Q().mutex);
        // PostMessage checks this set instead of the window table, because it may run on another
        // thread. The id must be in it before WM_CREATE, or a handler could not post to its own
        // window.
        Q().live.insert(id);
    }
    if (parent) Find(parent)->children.push_back(hwnd);

    WindowRec* w = Find(hwnd);
    const ControlKind kind = cls.builtin ? KindFor(Lower(cls.name), style) : ControlKind::None;
    if (kind != ControlKind::None) {
        WindowRec* p = Find(parent);
        Control* made = nullptr;
        // The factory is asked only if the parent has a surface. If there is none, or it returns
        // null, the control works headless.
        if (p && p->surface && s.controlFactory) made = s.controlFactory(hwnd, kind, style);
        if (made) {
            w->control.reset(static_cast<ControlImpl*>(made));
        } else {
            w->control = MakeHeadlessControl(hwnd, kind, style);
        }
        w->control->SetText(w->text);
    } else if (parent) {
        WindowRec* p = Find(parent);
        if (p && p->surface && s.childSurfaceFactory) s.childSurfaceFactory(hwnd, parent);
    }
    // The last chance for the caller to attach state to the handle before the window procedure
    // receives WM_CREATE.
    if (beforeCreate) beforeCreate(hwnd);

    // Lives on the stack, so the pointer in lParam is valid only during WM_CREATE. Size and
    // position come from the record and not from the arguments: a width of CW_USEDEFAULT shows up
    // as 640.
    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hInstance = module;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = Find(hwnd)->w;
    cs.cy = Find(hwnd)->h;
    cs.x = Find(hwnd)->x;
    cs.y = Find(hwnd)->y;
    cs.style = style;
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The handler may also have destroyed the window itself without answering -1.
    if (!Find(hwnd)) return nullptr;
    SendSize(hwnd);
    if (WindowRec* r = Find(hwnd)) {
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<unsigned>(r->x), static_cast<unsigned>(r->y)));
    }
    // The surface is brought up to date last, with the values from the record, so it also receives
    // what the handlers changed in the meantime.
    if (WindowRec* r = Find(hwnd)) {
        if (r->surface) {
            r->surface->Geometry(r->x, r->y, r->w, r->h);
            r->surface->Visible(r->visible);
            r->surface->ScrollBarsChanged();
        }
    }
    return Find(hwnd) ? hwnd : nullptr;
}

}  // namespace detail

// ---------------------------------------------------------------- system metrics

int GetSystemMetrics(int index) {
    // Fixed answers, so that layout does not depend on the machine it runs on. An unknown index
    // gives 0.
    switch (index) {
    case SM_CXSCREEN: return 1024;
    case SM_CYSCREEN: return 768;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 16;
    case SM_CYCAPTION: return 18;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXFULLSCREEN: return 1024;
    // Comes to 722; the 18 is the caption height given above.
    case SM_CYFULLSCREEN: return 768 - 18 - 28;
    default: return 0;
    }
}

// ---------------------------------------------------------------- cursors and resources

namespace {
// Cursor handles are invented numbers, this base plus the shape, and point to nothing.
// CursorShapeOf subtracts the base again.
constexpr uintptr_t kCursorBase = 0x7C00;
HCURSOR CursorHandle(CursorShape shape) {
    if (shape == CursorShape::None) return nullptr;
    return reinterpret_cast<HCURSOR>(kCursorBase + static_cast<uintptr_t>(shape));
}
// A null module counts as the main module, so both ways of naming it lead to the same resource.
uintptr_t ModuleKey(HINSTANCE m) {
    return m ? reinterpret_cast<uintptr_t>(m) : reinterpret_cast<uintptr_t>(GetModuleHandle());
}
}  // namespace

CursorShape CursorShapeOf(HCURSOR cursor) {
    const auto v = reinterpret_cast<uintptr_t>(cursor);
    // The upper limit relies on Hand having the highest value in CursorShape. A shape numbered
    // above it would be read back as None.
    if (v <= kCursorBase || v > kCursorBase + static_cast<uintptr_t>(CursorShape::Hand)) return CursorShape::None;
    return static_cast<CursorShape>(v - kCursorBase);
}

HCURSOR LoadCursor(HINSTANCE module, const char* name) {
    const auto v = reinterpret_cast<uintptr_t>(name);
    // Names below 0x10000 are integer ids packed into a pointer. They have to be sorted out before
    // the name is read as a string.
    if (v != 0 && v < 0x10000) {
        switch (v) {
        case 32512: return CursorHandle(CursorShape::Arrow);
        case 32513: return CursorHandle(CursorShape::IBeam);
        case 32514: return CursorHandle(CursorShape::Wait);
        case 32515: return CursorHandle(CursorShape::Cross);
        case 32646: return CursorHandle(CursorShape::SizeAll);
        case 32649: return CursorHandle(CursorShape::Hand);
        default: return nullptr;
        }
    }
    // Named cursors need an explicit module; null stands for the system cursors, which go by
    // number only.
    if (name == nullptr || module == nullptr) return nullptr;
    auto it = S().cursorResources.find({ModuleKey(module), Lower(name)});
    return it == S().cursorResources.end() ? nullptr : CursorHandle(it->second);
}

HCURSOR SetCursor(HCURSOR cursor) {
    State& s = S();
    const HCURSOR old = s.cursor;
    s.cursor = cursor;
    // The window that holds the capture decides which surface shows the cursor; without a capture
    // it is the window last seen under the pointer. With neither, the cursor is only remembered.
    if (WindowRec* w = Find(s.capture ? s.capture : s.cursorWindow)) {
        if (w->surface) w->surface->CursorChanged(cursor);
    }
    return old;
}

HCURSOR GetCursor() { return S().cursor; }

// A fixed value that is never null. It serves as a key for resources and must not be read through.
HINSTANCE GetModuleHandle(const char*) { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000)); }

void RegisterCursorResource(HINSTANCE module, std::string_view name, CursorShape shape) {
    // Registering a name again replaces the earlier shape.
    S().cursorResources[{ModuleKey(module), Lower(name)}] = shape;
}

void RegisterBitmapResource(HINSTANCE module, std::string_view name, platform::gfx::Dib bitmap) {
    // LoadBitmap hands out a pointer to the stored bitmap, so registering the same name again
    // changes what earlier callers are looking at.
    S().bitmapResources[{ModuleKey(module), Lower(name)}] = std::move(bitmap);
}

const platform::gfx::Dib* LoadBitmap(HINSTANCE module, std::string_view name) {
    auto it = S().bitmapResources.find({ModuleKey(module), Lower(name)});
    return it == S().bitmapResources.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- classes

ATOM RegisterClass(const WNDCLASS& wc) {
    if (wc.lpszClassName == nullptr || wc.lpszClassName[0] == 0 || wc.lpfnWndProc == nullptr) return 0;
    State& s = S();
    const std::string key = Lower(wc.lpszClassName);
    // A second registration is refused and the first one stays untouched, built-in classes
    // included.
    if (s.classes.count(key)) return 0;
    ClassRec rec;
    rec.wc = wc;
    rec.name = wc.lpszClassName;
    rec.wc.lpszClassName = nullptr;  // the name lives in rec.name
    rec.wc.lpszMenuName = nullptr;
    s.classes.emplace(key, std::move(rec));
    // Any value other than 0 reports success; with ten classes in the table it is 0xC00A. Windows
    // find their class by name, not by this number.
    return static_cast<ATOM>(0xC000 + s.classes.size());
}

BOOL UnregisterClass(const char* className, HINSTANCE) {
    if (className == nullptr) return 0;
    State& s = S();
    auto it = s.classes.find(Lower(className));
    // Built-in classes have to stay, since they are registered only once, when the state is
    // created.
    if (it == s.classes.end() || it->second.builtin) return 0;
    for (auto& [id, w] : s.windows) {
        if (w->cls == &it->second) return 0;  // windows of the class still exist
    }
    s.classes.erase(it);
    return 1;
}

bool IsClassRegistered(std::string_view className) { return S().classes.count(Lower(className)) != 0; }

// ---------------------------------------------------------------- windows

HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* windowName, uint32_t style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE module, void* param) {
    return CreateWindowImpl(exStyle, className, windowName, style, x, y, width, height, parent, menu, module,
                            param, nullptr);
}

namespace {

// First pass of a destruction: WM_DESTROY goes to the window, then down to its children. Nothing
// is erased yet, so handlers can still query the whole tree.
void SendDestroy(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    if (!w) return;
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    w = Find(hwnd);
    if (!w) return;
    // A copy, because handlers may destroy or create children and so change the list during the
    // loop.
    const std::vector<HWND> kids = w->children;
    for (HWND c : kids) {
        if (WindowRec* cw = Find(c)) {
            // Marks the child before its message, so that a DestroyWindow call from its own
            // handler returns at once and does not start a second teardown.
            cw->destroying = true;
            SendDestroy(c);
        }
    }
}

// Second pass: children first, then the window itself, so a parent's WM_NCDESTROY arrives when its
// children are already gone.
void SendNcDestroyAndErase(HWND hwnd) {
    State& s = S();
    WindowRec* w = Find(hwnd);
    if (!w) return;
    const std::vector<HWND> kids = w->children;
    for (HWND c : kids) SendNcDestroyAndErase(c);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    w = Find(hwnd);
    if (!w) return;
    // End everything that refers to the window.
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                   s.timers.end());
    if (s.capture == hwnd) s.capture = nullptr;
    if (s.focus == hwnd) s.focus = nullptr;
    if (s.cursorWindow == hwnd) s.cursorWindow = nullptr;
    if (w->control) {
        w->control->OnDestroy();
    }
    if (w->surface) {
        WindowSurface* surf = w->surface;
        // The pointer is cleared before Detach, so whatever Detach sets off no longer finds a
        // surface on this window.
        w->surface = nullptr;
        surf->Detach();
    }
    // Leaves the parent's list as well. When the parent goes too, it is walking a copy of that
    // list, so the removal does not disturb its loop.
    if (WindowRec* p = Find(w->parent)) {
        auto& v = p->children;
        v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
    }
    {
        // The id and the queued messages go under one lock. Another thread's post either comes
        // earlier and is removed here, or comes later and is refused.
        std::lock_guard<std::mutex> lock(Q().mutex);
        Q().live.erase(reinterpret_cast<uintptr_t>(hwnd));
        auto& m = Q().messages;
        m.erase(std::remove_if(m.begin(), m.end(), [&](const MSG& msg) { return msg.hwnd == hwnd; }), m.end());
    }
    // Frees the record, so it has to be the last step; w is dangling afterwards.
    s.windows.erase(reinterpret_cast<uintptr_t>(hwnd));
}

}  // namespace

// Runs both passes over the window and its descendants. A call for a window already being
// destroyed reports success and does nothing.
BOOL DestroyWindow(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    if (!w || w->destroying) return w ? 1 : 0;
    // Set before the capture is released, because the WM_CAPTURECHANGED handler may ask for
    // destruction again.
    w->destroying = true;
    if (S().capture == hwnd) ReleaseCapture();
    SendDestroy(hwnd);
    SendNcDestroyAndErase(hwnd);
    return 1;
}

BOOL IsWindow(HWND hwnd) { return Find(hwnd) != nullptr ? 1 : 0; }

HWND GetParent(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    return w ? w->parent : nullptr;
}

// Looks at direct children only and returns the first match in order of creation.
HWND GetDlgItem(HWND parent, int id) {
    WindowRec* p = Find(parent);
    if (!p) return nullptr;
    for (HWND c : p->children) {
        WindowRec* w = Find(c);
        if (w && w->id == id) return c;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    return w ? w->id : 0;
}

std::string GetClassName(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    return w ? w->cls->name : std::string();
}

std::vector<HWND> GetChildren(HWND parent) {
    WindowRec* p = Find(parent);
    return p ? p->children : std::vector<HWND>{};
}

// Siblings follow the parent's child list, which is in order of creation. Top-level windows have
// no such list, so they have no siblings here.
HWND GetNextSibling(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    if (!w) return nullptr;
    WindowRec* p = Find(w->parent);
    if (!p) return nullptr;
    auto it = std::find(p->children.begin(), p->children.end(), hwnd);
    if (it == p->children.end() || it + 1 == p->children.end()) return nullptr;
    return *(it + 1);
}

HWND GetPrevSibling(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    if (!w) return nullptr;
    WindowRec* p = Find(w->parent);
    if (!p) return nullptr;
    auto it = std::find(p->children.begin(), p->children.end(), hwnd);
    if (it == p->children.end() || it == p->children.begin()) return nullptr;
    return *(it - 1);
}

// 0 is also the answer for a dead window or an unknown index, so it cannot be told apart from a
// stored 0.
intptr_t GetWindowLongPtr(HWND hwnd, int index) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<intptr_t>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<intptr_t>(w->module);
    case GWLP_HWNDPARENT: return reinterpret_cast<intptr_t>(w->parent);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<intptr_t>(w->style);
    case GWL_EXSTYLE: return static_cast<intptr_t>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: return 0;
    }
}

intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    intptr_t old = GetWindowLongPtr(hwnd, index);
    switch (index) {
    case GWLP_WNDPROC:
        // A null procedure is ignored, so the window keeps the one it has. The return value is the
        // current procedure either way.
        if (value != 0) w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_ID: w->id = static_cast<int>(value); break;
    case GWL_STYLE: w->style = static_cast<uint32_t>(value); break;
    case GWL_EXSTYLE: w->exStyle = static_cast<uint32_t>(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    // Parent and module can be read through GetWindowLongPtr but not changed here.
    default: return 0;
    }
    return old;
}

// Returns the previous procedure. The new one has to keep it and pass on what it does not handle
// through CallWindowProc, as nothing else links the two.
WNDPROC SubclassWindow(HWND hwnd, WNDPROC proc) {
    return reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(proc)));
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (proc == nullptr) return DefWindowProc(hwnd, msg, wp, lp);
    return proc(hwnd, msg, wp, lp);
}

// Default answers for what a window procedure leaves alone; other messages get 0. The window text
// lives behind WM_SETTEXT and WM_GETTEXT, so a procedure that handles these itself replaces the
// stored text.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE: return 1;
    case WM_ERASEBKGND: {
        auto* dc = reinterpret_cast<HDC>(wp);
        // 0 tells the sender that the background was not filled.
        if (dc == nullptr || !w->cls->wc.hasBackground) return 0;
        const SIZE c = ClientSize(*w);
        dc->FillRect(RECT{0, 0, c.cx, c.cy}, w->cls->wc.background);
        return 1;
    }
    case WM_SETTEXT:
        w->text = lp ? reinterpret_cast<const char*>(lp) : "";
        return 1;
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<char*>(lp);
        if (buf == nullptr || wp == 0) return 0;
        // The count in wp includes the terminating zero: with wp = 4, "Fenster" gives "Fen" and
        // the answer 3.
        const size_t n = std::min<size_t>(w->text.size(), wp - 1);
        std::memcpy(buf, w->text.data(), n);
        buf[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETCURSOR:
        // A low word of 1 is the hit code for the client area; only there does the class cursor
        // apply.
        if (LOWORD(static_cast<uintptr_t>(lp)) == 1 && w->cls->wc.hCursor) {
            SetCursor(w->cls->wc.hCursor);
            return 1;
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return 0;
    }
}

// Stores the new geometry, tells control and surface, and only then sends the messages. WM_SIZE
// goes out only if the size differs and WM_MOVE only if the position does, so repeating the same
// call without repaint sends nothing.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    width = std::max(width, 0);
    height = std::max(height, 0);
    const bool sized = w->w != width || w->h != height;
    const bool moved = w->x != x || w->y != y;
    w->x = x;
    w->y = y;
    w->w = width;
    w->h = height;
    if (w->control) w->control->OnGeometry(x, y, width, height);
    if (w->surface) w->surface->Geometry(x, y, width, height);
    if (sized) {
        SendSize(hwnd);
        // Either style bit asks for a full redraw on any change of size; width and height are not
        // told apart.
        if ((w = Find(hwnd)) != nullptr && (w->cls->wc.style & (CS_HREDRAW | CS_VREDRAW))) InvalidateRect(hwnd, nullptr, 1);
    }
    if (moved && Find(hwnd)) {
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<unsigned>(x), static_cast<unsigned>(y)));
    }
    if (repaint && Find(hwnd)) {
        InvalidateRect(hwnd, nullptr, 1);
    }
    return 1;
}

// The window given for the stacking order is ignored. Values masked out by the flags are filled in
// from the record, so MoveWindow sees no change in them.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int width, int height, UINT flags) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    if (flags & SWP_NOMOVE) {
        x = w->x;
        y = w->y;
    }
    if (flags & SWP_NOSIZE) {
        width = w->w;
        height = w->h;
    }
    return MoveWindow(hwnd, x, y, width, height, (flags & SWP_NOREDRAW) ? 0 : 1);
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    WindowRec* w = Find(hwnd);
    if (!w || !rect) return 0;
    const SIZE c = ClientSize(*w);
    *rect = RECT{0, 0, c.cx, c.cy};
    return 1;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    WindowRec* w = Find(hwnd);
    if (!w || !rect) return 0;
    // The same origin serves ClientToScreen: a window has no frame of its own here, so its client
    // area starts at its top left corner.
    const POINT o = ScreenOrigin(hwnd);
    *rect = RECT{o.x, o.y, o.x + w->w, o.y + w->h};
    return 1;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    if (!Find(hwnd) || !pt) return 0;
    const POINT o = ScreenOrigin(hwnd);
    pt->x += o.x;
    pt->y += o.y;
    return 1;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    if (!Find(hwnd) || !pt) return 0;
    const POINT o = ScreenOrigin(hwnd);
    pt->x -= o.x;
    pt->y -= o.y;
    return 1;
}

// Null stands for the screen on either side. From a child at 10, 20 to its parent the shift is 10,
// 20, and the result packs it as 0x0014000A, with x in the low word. Without points the shift is
// still returned.
int MapWindowPoints(HWND from, HWND to, POINT* points, unsigned count) {
    const POINT a = from ? ScreenOrigin(from) : POINT{};
    const POINT b = to ? ScreenOrigin(to) : POINT{};
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (unsigned i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(dx)) |
                            (static_cast<uint32_t>(static_cast<uint16_t>(dy)) << 16));
}

// The result is the earlier visibility, not success. Any command other than SW_HIDE shows the
// window, and nothing is sent if the state stays the same.
BOOL ShowWindow(HWND hwnd, int cmd) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    const BOOL was = w->visible ? 1 : 0;
    const bool show = cmd != SW_HIDE;
    if (w->visible != show) {
        w->visible = show;
        if (show) {
            // The style bit follows the visible flag, so GetWindowLongPtr reports the same state.
            w->style |= WS_VISIBLE;
        } else {
            w->style &= ~WS_VISIBLE;
        }
        SendMessage(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
        if ((w = Find(hwnd)) != nullptr) {
            if (w->control) w->control->OnVisible(show);
            if (w->surface) w->surface->Visible(show);
            if (show) InvalidateRect(hwnd, nullptr, 1);
        }
    }
    return was;
}

// A window counts as visible only if all its ancestors are. A hidden parent therefore hides it
// without changing its own flag.
BOOL IsWindowVisible(HWND hwnd) {
    for (WindowRec* w = Find(hwnd); w; w = Find(w->parent)) {
        if (!w->visible) return 0;
    }
    return Find(hwnd) ? 1 : 0;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    WindowRec* w = Find(hwnd);
    if (!w) return 0;
    // By convention the result tells whether the window was disabled before, not whether the call
    // succeeded.
    const BOOL wasDisabled = w->enabled ? 0 : 1;
    if (w->enabled != (enable != 0)) {
        w->enabled = enable != 0;
        if (w->control) w->control->OnEnabled(w->enabled);
        SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    return w && w->enabled ? 1 : 0;
}

BOOL SetWindowText(HWND hwnd, std::string_view text) {
    if (!Find(hwnd)) return 0;
    // A string_view need not end in a zero, but WM_SETTEXT passes a plain C string. The copy
    // supplies the terminator and lives until the send returns.
    const std::string copy(text);
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str())) != 0 ? 1 : 0;
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

std::string GetWindowText(HWND hwnd) {
    if (!Find(hwnd)) return {};
    const int n = GetWindowTextLength(hwnd);
    // One byte more than the length, for the terminator that WM_GETTEXT writes; a text of 5 needs
    // a buffer of 6.
    std::string buf(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
    const LRESULT got = SendMessage(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
    // A window procedure can answer the two messages inconsistently, so the result is held to the
    // length asked for.
    buf.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, n)));
    return buf;
}

int GetWindowText(HWND hwnd, char* buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    // Set early, so that the caller has a valid empty string even if the handle is dead.
    buffer[0] = 0;
    if (!Find(hwnd)) return 0;
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

// ---------------------------------------------------------------- messages

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Calls the procedure directly on the calling thread, past the queue. The record is not
    // touched after the call, which lets a handler destroy its own window.
    WindowRec* w = Find(hwnd);
    if (!w || !w->proc) return 0;
    WNDPROC proc = w->proc;
    return proc(hwnd, msg, wp, lp);
}

// May be called from any thread: it uses only the queue under its lock, never the window table. A
// null window makes it a thread message, which goes to the hook on dispatch.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    {
        std::lock_guard<std::mutex> lock(Q().mutex);
        if (hwnd != nullptr && Q().live.count(reinterpret_cast<uintptr_t>(hwnd)) == 0) return 0;
        MSG m;
        m.hwnd = hwnd;
        m.message = msg;
        m.wParam = wp;
        m.lParam = lp;
        Q().messages.push_back(m);
    }
    // After the block, since Wake takes the same mutex.
    Wake();
    return 1;
}

// The quit takes its place at the end of the queue, so messages posted earlier are still served
// before the pump stops.
void PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(Q().mutex);
        MSG m;
        m.message = WM_QUIT;
        m.wParam = static_cast<WPARAM>(exitCode);
        Q().messages.push_back(m);
    }
    Wake();
}

void SetThreadMessageHook(std::function<void(const MSG&)> hook) { S().threadHook = std::move(hook); }

// Replaces the system clock for timers and message times; an empty function brings the system
// clock back.
void SetTickSource(std::function<uint64_t()> ticks) { S().ticks = std::move(ticks); }

uint64_t CurrentTicks() {
    State& s = S();
    if (s.ticks) return s.ticks();
    return platform::os::GetTickCount64();
}

namespace {

bool Matches(const MSG& m, HWND hwnd, UINT fmin, UINT fmax) {
    if (hwnd != nullptr && m.hwnd != hwnd) return false;
    // Two zeros mean no filter on the message, not a range from 0 to 0.
    if (fmin == 0 && fmax == 0) return true;
    return m.message >= fmin && m.message <= fmax;
}

// Windows with a surface are passed over, as are those being destroyed, which no longer need
// painting.
HWND FirstInvalidHeadless(HWND filter) {
    for (auto& [id, w] : S().windows) {
        if (w->invalid && !w->surface && !w->destroying && (filter == nullptr || w->hwnd == filter)) {
            return w->hwnd;
        }
    }
    return nullptr;
}

// The pointer leads into the timer list, so it is good only until a timer is added or removed.
Timer* FirstDueTimer(HWND filter, uint64_t now) {
    for (Timer& t : S().timers) {
        if (t.due <= now && (filter == nullptr || t.hwnd == filter)) return &t;
    }
    return nullptr;
}

}  // namespace

// Looks at posted messages first, then paints, then timers. The last two are never in the queue
// but made up on the spot from the state of windows and timers, so they come up only when no
// posted message matches.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT fmin, UINT fmax, UINT remove) {
    if (!msg) return 0;
    const uint64_t now = CurrentTicks();
    {
        std::lock_guard<std::mutex> lock(Q().mutex);
        auto& q = Q().messages;
        for (auto it = q.begin(); it != q.end(); ++it) {
            if (!Matches(*it, hwnd, fmin, fmax)) continue;
            *msg = *it;
            msg->time = static_cast<uint32_t>(now);
            msg->pt = S().cursorPos;
            if (remove & PM_REMOVE) q.erase(it);
            return 1;
        }
    }
    if ((fmin == 0 && fmax == 0) || (WM_PAINT >= fmin && WM_PAINT <= fmax)) {
        if (HWND p = FirstInvalidHeadless(hwnd)) {
            *msg = MSG{p, WM_PAINT, 0, 0, static_cast<uint32_t>(now), S().cursorPos};
            return 1;  // WM_PAINT stays until the window is validated
        }
    }
    if ((fmin == 0 && fmax == 0) || (WM_TIMER >= fmin && WM_TIMER <= fmax)) {
        if (Timer* t = FirstDueTimer(hwnd, now)) {
            *msg = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), static_cast<uint32_t>(now),
                       S().cursorPos};
            // Counts from now and not from the missed due time, so a late timer fires once and
            // does not catch up. With PM_NOREMOVE it stays due and is found again.
            if (remove & PM_REMOVE) t->due = now + t->ms;
            return 1;
        }
    }
    return 0;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    // A timer with a procedure of its own bypasses the window procedure.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (msg->hwnd == nullptr) {
        if (S().threadHook) S().threadHook(*msg);
        return 0;
    }
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Serves one round: posted messages, one paint for each invalid headless window, each due timer
// once, then the messages these have caused. It does not wait, and returns how many messages it
// delivered.
int PumpMessages() {
    State& s = S();
    int count = 0;
    // One time for the whole round, so a timer that falls due while handlers run waits for the
    // next call.
    const uint64_t now = CurrentTicks();
    auto drain = [&] {
        // Messages posted while draining are served too, within a bound so
        // that a handler that always posts again cannot hold the loop.
        for (int guard = 0; guard < 100000; ++guard) {
            MSG m;
            {
                // The lock covers only the removal from the queue. Holding it during dispatch
                // would block the first handler that posts a message.
                std::lock_guard<std::mutex> lock(Q().mutex);
                if (Q().messages.empty()) return true;
                m = Q().messages.front();
                Q().messages.pop_front();
            }
            m.time = static_cast<uint32_t>(now);
            m.pt = s.cursorPos;
            if (m.message == WM_QUIT) {
                s.quit = true;
                s.quitCode = static_cast<int>(m.wParam);
                // Ends the round before paints and timers. Messages behind the quit stay in the
                // queue for a later pump.
                return false;
            }
            DispatchMessage(&m);
            ++count;
        }
        return true;
    };
    if (!drain()) return count;
    // Paint every invalid headless window once.
    std::vector<HWND> toPaint;
    // Collected first, because a paint handler may create or destroy windows, which would upset a
    // loop over the table.
    for (auto& [id, w] : s.windows) {
        if (w->invalid && !w->surface && !w->destroying) toPaint.push_back(w->hwnd);
    }
    for (HWND h : toPaint) {
        WindowRec* w = Find(h);
        // An earlier handler may have destroyed this window or had it painted already.
        if (w && w->invalid) {
            SendMessage(h, WM_PAINT, 0, 0);
            ++count;
        }
    }
    // Every due timer once.
    std::vector<std::pair<HWND, uintptr_t>> due;
    for (const Timer& t : s.timers) {
        if (t.due <= now) due.emplace_back(t.hwnd, t.id);
    }
    // The pairs are looked up afresh each time, since a timer procedure may set or kill timers and
    // so move the entries of the list.
    for (const auto& entry : due) {
        const HWND h = entry.first;
        const uintptr_t id = entry.second;
        auto it = std::find_if(s.timers.begin(), s.timers.end(),
                               [h, id](const Timer& t) { return t.hwnd == h && t.id == id; });
        // Killed or restarted by an earlier handler in this round.
        if (it == s.timers.end() || it->due > now) continue;
        // Set before the dispatch, so that a SetTimer or KillTimer in the handler has the last
        // word. A timer of 100 ms served at 1000 is next due at 1100.
        it->due = now + it->ms;
        MSG m{h, WM_TIMER, id, reinterpret_cast<LPARAM>(it->proc), static_cast<uint32_t>(now), s.cursorPos};
        DispatchMessage(&m);
        ++count;
    }
    drain();
    return count;
}

// The exit code is written even if no quit was requested; it is then 0.
bool QuitRequested(int* exitCode) {
    if (exitCode) *exitCode = S().quitCode;
    return S().quit;
}

void ClearQuit() {
    S().quit = false;
    S().quitCode = 0;
}

// ---------------------------------------------------------------- timers

uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT elapseMs, TIMERPROC proc) {
    State& s = S();
    if (hwnd != nullptr && !Find(hwnd)) return 0;
    // A timer without a window gets a fresh id in place of the one passed in, so the caller needs
    // the return value to kill it.
    if (hwnd == nullptr) id = s.nextTimerId++;
    // Shorter intervals are raised to 10 ms, so a timer of 0 is not due all the time.
    const UINT ms = std::max<UINT>(elapseMs, 10);
    const uint64_t due = CurrentTicks() + ms;
    for (Timer& t : s.timers) {
        // Window and id together name a timer. Setting it again restarts it with the new interval
        // and adds no second entry.
        if (t.hwnd == hwnd && t.id == id) {
            t.ms = ms;
            t.proc = proc;
            t.due = due;
            Wake();
            return id == 0 ? 1 : id;
        }
    }
    s.timers.push_back(Timer{hwnd, id, ms, proc, due});
    // Gives a host that sleeps until NextTimerDue the occasion to ask again.
    Wake();
    return id == 0 ? 1 : id;
}

// WM_TIMER is never stored in the queue, so removing the entry is enough and no messages need to
// be cleared.
BOOL KillTimer(HWND hwnd, uintptr_t id) {
    State& s = S();
    auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == s.timers.end()) return 0;
    s.timers.erase(it);
    Wake();
    return 1;
}

// The time left until the earliest timer: -1 without timers, 0 if one is overdue. With due times
// of 1250 and 1100 at 1000 it is 100.
int64_t NextTimerDue() {
    State& s = S();
    if (s.timers.empty()) return -1;
    const uint64_t now = CurrentTicks();
    uint64_t best = UINT64_MAX;
    for (const Timer& t : s.timers) best = std::min(best, t.due);
    return best <= now ? 0 : static_cast<int64_t>(best - now);
}

// ---------------------------------------------------------------- input state

HWND SetCapture(HWND hwnd) {
    State& s = S();
    const HWND old = s.capture;
    // Null or a dead window leaves the capture as it is; only ReleaseCapture gives it up.
    if (!Find(hwnd)) return old;
    s.capture = hwnd;
    if (old && old != hwnd) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    State& s = S();
    const HWND old = s.capture;
    // Cleared before the message, so the handler already sees no capture, and a second release
    // from there sends nothing.
    s.capture = nullptr;
    if (old) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return 1;
}

HWND GetCapture() { return S().capture; }

// Null takes the focus away from everyone. The new owner is stored before any message, so GetFocus
// inside a handler gives the new window.
HWND SetFocus(HWND hwnd) {
    State& s = S();
    const HWND old = s.focus;
    if (hwnd != nullptr && !Find(hwnd)) return old;
    if (old == hwnd) return old;
    s.focus = hwnd;
    if (old) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have set the focus elsewhere or destroyed hwnd, and then this
    // part must not run. If the surface reports the focus back through NoteFocusFromHost, that
    // call ends at once because the focus is already recorded.
    if (hwnd && s.focus == hwnd) {
        if (WindowRec* w = Find(hwnd)) {
            if (w->control) w->control->OnFocus();
            if (w->surface) w->surface->Focus();
        }
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

HWND GetFocus() { return S().focus; }

BOOL GetCursorPos(POINT* pt) {
    if (!pt) return 0;
    *pt = S().cursorPos;
    return 1;
}

BOOL SetCursorPos(int x, int y) {
    // Changes only the stored position; no surface is told.
    S().cursorPos = POINT{x, y};
    return 1;
}

int16_t GetKeyState(int vk) {
    auto& k = S().keys;
    auto it = k.find(vk);
    // The top bit marks a pressed key, so callers can test for a negative value.
    return (it != k.end() && it->second) ? static_cast<int16_t>(0x8000) : 0;
}

void SetKeyStateForTest(int vk, bool down) { NoteKeyState(vk, down); }

// ---------------------------------------------------------------- hosting seam

void SetWindowSurface(HWND hwnd, WindowSurface* surface) {
    // The record keeps a plain pointer and does not delete it. On destruction the window drops it
    // and calls Detach, after which the surface must not count on the window.
    if (WindowRec* w = Find(hwnd)) w->surface = surface;
}

WindowSurface* GetWindowSurface(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    return w ? w->surface : nullptr;
}

// The factory returns nothing, so it has to attach what it makes through SetWindowSurface.
void SetChildSurfaceFactory(std::function<void(HWND, HWND)> factory) { S().childSurfaceFactory = std::move(factory); }

void SetControlFactory(ControlFactory factory) { S().controlFactory = std::move(factory); }

void SetWakeHandler(std::function<void()> wake) {
    // Wake may be copying the handler on another thread at this moment.
    std::lock_guard<std::mutex> lock(Q().mutex);
    Q().wake = std::move(wake);
}

// Brings the state back to an empty start. Windows are destroyed the regular way first, so that
// procedures, controls and surfaces get their farewell while classes and hooks still exist.
void ResetForTest() {
    State& s = S();
    // Gathered before destroying, since DestroyWindow erases from the table. Children go with
    // their top-level window.
    std::vector<HWND> tops;
    for (auto& [id, w] : s.windows) {
        if (w->parent == nullptr) tops.push_back(w->hwnd);
    }
    for (HWND h : tops) DestroyWindow(h);
    s.windows.clear();
    s.timers.clear();
    s.focus = s.capture = s.cursorWindow = nullptr;
    s.cursor = nullptr;
    s.cursorPos = POINT{};
    s.keys.clear();
    s.quit = false;
    s.quitCode = 0;
    s.threadHook = nullptr;
    s.ticks = nullptr;
    s.dcStack.clear();
    // Comes after the windows are gone, because their records point to these classes. Built-in
    // classes stay, as nothing would register them again.
    for (auto it = s.classes.begin(); it != s.classes.end();) {
        if (it->second.builtin) {
            ++it;
        } else {
            it = s.classes.erase(it);
        }
    }
    // Last, so that anything posted by handlers during the destruction is dropped too.
    std::lock_guard<std::mutex> lock(Q().mutex);
    Q().messages.clear();
    Q().live.clear();
}

}  // namespace platform::win
