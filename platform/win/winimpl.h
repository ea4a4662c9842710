#pragma once
// Internals of the window layer shared by its source files (not for users).
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gfx/recorder.h"
#include "platform/win/window.h"

namespace platform::win::detail {

struct ClassRec {
    WNDCLASS wc;
    std::string name;      // as registered
    bool builtin = false;
};

struct ScrollState {
    int min = 0, max = 0;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    bool tracking = false;
    bool visible = false;
    bool enabled = true;
};

class ControlImpl;

struct WindowRec {
    HWND hwnd = nullptr;
    const ClassRec* cls = nullptr;
    WNDPROC proc = nullptr;
    HWND parent = nullptr;
    std::vector<HWND> children;
    int x = 0, y = 0, w = 0, h = 0;
    uint32_t style = 0, exStyle = 0;
    int id = 0;
    HINSTANCE module = nullptr;
    intptr_t userData = 0;
    std::string text;
    bool visible = false;
    bool enabled = true;
    bool destroying = false;
    int sizeDepth = 0;
    // painting
    bool invalid = false;
    bool erase = false;
    RECT update;
    platform::gfx::Canvas* attached = nullptr;
    WindowSurface* surface = nullptr;
    ScrollState bars[2];   // SB_HORZ, SB_VERT
    std::unique_ptr<ControlImpl> control;
};

struct Timer {
    HWND hwnd = nullptr;
    uintptr_t id = 0;
    UINT ms = 0;
    TIMERPROC proc = nullptr;
    uint64_t due = 0;
};

struct SavedDc {
    platform::gfx::Canvas* canvas = nullptr;
    POINT origin;
    bool hadClip = false;
    RECT clip;
    WindowSurface* surface = nullptr;
};

struct State {
    std::map<std::string, ClassRec> classes;          // lower-case name
    std::map<uintptr_t, std::unique_ptr<WindowRec>> windows;
    uintptr_t nextId = 0x10010;
    std::vector<Timer> timers;
    uintptr_t nextTimerId = 0x7F00;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HCURSOR cursor = nullptr;
    HWND cursorWindow = nullptr;   // hosted window last under the mouse
    POINT cursorPos;
    std::map<int, bool> keys;
    bool quit = false;
    int quitCode = 0;
    std::function<void(const MSG&)> threadHook;
    std::function<uint64_t()> ticks;
    std::function<void(HWND, HWND)> childSurfaceFactory;
    ControlFactory controlFactory;
    std::vector<SavedDc> dcStack;
    platform::gfx::RecordingCanvas nullCanvas{1, 1};
    // resources
    std::map<std::pair<uintptr_t, std::string>, CursorShape> cursorResources;
    std::map<std::pair<uintptr_t, std::string>, platform::gfx::Dib> bitmapResources;
};

// The posted-message queue may be used from other threads.
struct Queue {
    std::mutex mutex;
    std::deque<MSG> messages;
    std::set<uintptr_t> live;     // windows that exist
    std::function<void()> wake;
};

State& S();
Queue& Q();
WindowRec* Find(HWND hwnd);
std::string Lower(std::string_view s);
void Wake();

// Client size: the window minus the scroll bars it shows.
SIZE ClientSize(const WindowRec& w);
// Screen position of the client origin.
POINT ScreenOrigin(HWND hwnd);

// Called by the host when Qt changed the geometry (sends WM_SIZE / WM_MOVE
// when something changed).
void NoteHostGeometry(HWND hwnd, int x, int y, int width, int height);
// The host saw the focus arrive in this window (sends WM_KILLFOCUS /
// WM_SETFOCUS without calling back into the host).
void NoteFocusFromHost(HWND hwnd);
void NoteCursorPos(POINT screen, HWND under);
void NoteKeyState(int vk, bool down);
// Sends WM_SIZE with the current client size.
void SendSize(HWND hwnd);

// Creates a window; beforeCreate runs after the record exists and before
// WM_NCCREATE (the host attaches its surface there).
HWND CreateWindowImpl(uint32_t exStyle, const char* className, const char* windowName, uint32_t style,
                      int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE module,
                      void* param, const std::function<void(HWND)>& beforeCreate);

// Built-in control classes (controls.cpp).
void RegisterBuiltinClasses(State& s);
std::unique_ptr<ControlImpl> MakeHeadlessControl(HWND hwnd, ControlKind kind, uint32_t style);
ControlKind KindFor(const std::string& lowerClass, uint32_t style);

// The state every control has; hosted controls mirror it in a Qt widget
// through the On... hooks.
class ControlImpl : public Control {
public:
    ControlImpl(HWND hwnd, ControlKind kind, uint32_t style) : hwnd_(hwnd), kind_(kind), style_(style) {}
    ~ControlImpl() override = default;

    HWND Handle() const override { return hwnd_; }
    ControlKind Kind() const override { return kind_; }
    std::string Text() const override { return text_; }
    void SetText(std::string_view text) override;
    bool Checked() const override { return checked_; }
    void SetChecked(bool checked) override;
    void Move(int x, int y, int width, int height) override;
    void Focus() override;
    void SelectAll() override { OnSelectAll(); }
    void AddItem(std::string_view text) override;
    int ItemCount() const override { return static_cast<int>(items_.size()); }
    void Destroy() override;
    platform::gfx::Font TextFont() const override { return font_; }
    EditColours AskColours() override;
    void UserType(std::string_view text) override;
    void UserClick() override;
    void UserChoose(int index) override;
    void UserCancelChoice() override;
    bool UserKey(unsigned vk, char ch = 0) override;

    // Messages of the built-in procedure.
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    // Sends a key or wheel message through the window procedure; true when
    // the built-in procedure saw it.
    bool PassThrough(UINT msg, WPARAM wp, LPARAM lp);
    uint32_t Style() const { return style_; }
    const std::vector<std::string>& Items() const { return items_; }
    int CurrentIndex() const { return cur_; }
    void ResetItems();
    void SetCurrentIndex(int index);
    // Height of the selection field set by CB_SETITEMHEIGHT(-1); 0 = not set.
    int SelectionHeight() const { return selection_height_; }

    // Hooks for hosted controls.
    virtual void OnText() {}
    virtual void OnCheck() {}
    virtual void OnGeometry(int, int, int, int) {}
    virtual void OnFocus() {}
    virtual void OnSelectAll() {}
    virtual void OnItems() {}
    virtual void OnVisible(bool) {}
    virtual void OnEnabled(bool) {}
    virtual void OnDestroy() {}
    virtual void OnFont() {}
    virtual void OnBeforePaint() {}
    // Whether UserKey edits the text itself (headless) or the widget does.
    virtual bool EditsOwnText() const { return true; }

protected:
    void Notify(unsigned code);
    void TextFromUser(std::string text);   // sets the text, sends the change notification

    HWND hwnd_;
    ControlKind kind_;
    uint32_t style_;
    std::string text_;
    bool checked_ = false;
    std::vector<std::string> items_;
    int cur_ = -1;
    int selection_height_ = 0;
    bool reached_ = false;
    platform::gfx::Font font_;
};

}  // namespace platform::win::detail
