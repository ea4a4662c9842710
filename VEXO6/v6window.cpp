// The engine window "vexo6win": creation, the engine protocol (106, 107),
// the engine step and the window's messages.
#include <cstring>

#include "VEXO6/buffers.h"
#include "VEXO6/engine.h"
#include "platform/os/clock.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"

namespace vexo6 {

namespace pw = platform::win;

namespace {

// Set on WM_CREATE and cleared on WM_DESTROY by V6WndProc, which also owns and deletes the object.
// Null means there is no engine to step.
Engine* g_engine = nullptr;
pw::HINSTANCE g_instance = nullptr;

}  // namespace

// ---------------------------------------------------------------- host defaults

void EngineHost::MessageBox(const std::string& text, const std::string& caption) {
    pw::MessageBox(nullptr, text.c_str(), caption.c_str(), pw::MB_OK | pw::MB_ICONERROR | pw::MB_SETFOREGROUND);
}
void EngineHost::Sonderbefehl(const std::string&, const std::vector<std::string>&) {}
// The default decodes nothing: it returns -1 and leaves the picture argument untouched.
int EngineHost::DecodePicture(const platform::os::NativePath&, int, int, PcxPicture*) { return -1; }
// Without a host of its own the engine gets back the default it passed in.
std::string EngineHost::EngineSetting(const std::string&, const std::string&, const std::string& def) { return def; }
bool EngineHost::StartProgram(const platform::os::NativePath& program, const std::vector<std::string>& args) {
    return pw::CurrentShell().StartProgram(program.Bytes(), args, {}, pw::SW_SHOWNORMAL);
}

// ---------------------------------------------------------------- the engine object

Engine::Engine(HWND hwnd, int width, int height, EngineHost* host)
    : hwnd_(hwnd), width_(std::max(width, 1)), height_(std::max(height, 1)), host_(host) {
    // A null host is replaced by a default one that the engine owns, so host_ can be used without
    // a check from here on.
    if (host_ == nullptr) {
        ownHost_ = std::make_unique<EngineHost>();
        host_ = ownHost_.get();
    }
    // Each thread starts on the empty text, the same state that kCmdStop brings back.
    maske_.p.fill(kEmptyText);
    hilfetexte_.assign(kTooltipRing, '\0');
    if (MediaDevice* device = host_->Media()) {
        const HWND window = hwnd_;
        // The handler keeps the window handle and not the engine, and posts instead of calling.
        // The end of a medium is therefore handled later as a window message, with the kind in
        // lParam, where WndProc passes it to MediaEnded.
        device->SetEndHandler([window](MediaKind kind) {
            pw::PostMessage(window, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, static_cast<LPARAM>(kind));
        });
    }
}

Engine::~Engine() {
    // The device belongs to the host and may outlive the engine, so the handler is taken away
    // first.
    if (MediaDevice* device = host_->Media()) device->SetEndHandler({});
    DestroyInputs();
}

// Chooses the colour depth before the interpreter starts. Below 16 bits the engine works with 8,
// and with a palette only at exactly 8; a 4 bit display gives depth 8 without one. From 16 bits
// up, DIB sections decide between 16 or 32 and a fallback of 8.
void Engine::Create() {
    ReadEngineSettings();
    const int bits = host_->DisplayBitsPerPixel();
    const bool dib = host_->HasDibSections();
    if (bits < 16) {
        dibSections_ = false;
        farbtiefe_ = 8;
        fUsePalette_ = bits == 8;
    } else {
        dibSections_ = dib;
        farbtiefe_ = dib ? (host_->TrueColourDepth() == 16 ? 16 : 32) : 8;
        fUsePalette_ = false;
    }
    Interpreter_Init();
    ReadEngineSettings();
}

// Runs while the object is still whole, since SaveVars is handed the engine's own variable array.
void Engine::Destroying() {
    Tooltip_Create();
    BoxFree();
    host_->SaveVars(var_.data());
}

// ---------------------------------------------------------------- the step

void Engine::Update() {
    // A step can send messages, and whatever they run may ask for another step; such a nested call
    // returns at once. The flag is cleared only at the end, so a return added in between would
    // stop the engine for good.
    if (stepRunning_) return;
    stepRunning_ = true;
    ++stepCounter_;
    CheckWaveEnd();
    if (pw::IsWindow(hwnd_)) {
        // hdc_ is valid only between GetDC and ReleaseDC and is null outside the step.
        hdc_ = pw::GetDC(hwnd_);
        if (hdc_ != nullptr) {
            // The order matters: the interpreter changes the stage, the sprite layer is then built
            // from the changed regions, and only after that do they go to the window.
            Interpreter();
            if (spriteLayer_) {
                CopyDirtyRegionsToOSB2();
                DrawSprites();
            }
            DrawDirtyRegions(hdc_);
            pw::ReleaseDC(hwnd_, hdc_);
        }
        hdc_ = nullptr;
    }
    Tooltip_Timer();
    // Repeats the click while the button is held; 0 means no repeat. The step that finds 20 sets
    // the count back to 14 and sends a new button press, so unless the handler changes the count,
    // further presses follow every seven steps.
    if (fRepeat_ != 0 && fLButtonDown_) {
        const int before = fRepeat_;
        ++fRepeat_;
        if (before == 20) {
            fRepeat_ = 14;
            pw::POINT pt;
            // The cursor position is in screen coordinates, but the message needs client
            // coordinates.
            pw::GetCursorPos(&pt);
            pw::ScreenToClient(hwnd_, &pt);
            pw::SendMessage(hwnd_, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON,
                            pw::MAKELPARAM(static_cast<unsigned>(pt.x), static_cast<unsigned>(pt.y)));
        }
    }
    // WM_SIZE only turns state 1 into 2, so several size changes between two steps lead to a
    // single jump to :newsize. The GOSUB stack is emptied for it.
    if (resizeState_ == 2) {
        resizeState_ = 1;
        maske_.nextText = ":newsize";
        gosub_.clear();
        Hyperlink();
    }
    stepRunning_ = false;
}

// Handles load and stop itself and passes other codes on to the parent window, whose answer it
// returns.
LRESULT Engine::HandleCmd(WPARAM code, LPARAM data) {
    if (code == kCmdLoad) {
        const s_load* load = reinterpret_cast<const s_load*>(data);
        if (load == nullptr) return 0;
        // A missing text counts as an empty one. The text is copied and cut to kTextCapacity - 1
        // characters, so the sender's buffer is not needed after the call.
        const char* text = load->mask_buff ? load->mask_buff : "";
        text_.assign(text, strnlen(text, kTextCapacity - 1));
        if (load->fClearScreen && !screen_.isNull()) {
            FillBuffer(screen_, 0u);
            add_dirty_region(0, 0, width_ - 1, height_ - 1);
        }
        // Comes after text_ is replaced, so that the interpreter starts on the new mask.
        Interpreter_Init();
        ++loadCount_;
        return 0;
    }
    if (code == kCmdStop) {
        // Pointing the threads at the empty text leaves them nothing more to run; the stage and
        // the variables stay as they are.
        for (int t = 0; t < anz_threads_; ++t) maske_.p[static_cast<size_t>(t)] = kEmptyText;
        return 0;
    }
    return pw::SendMessage(pw::GetParent(hwnd_), pw::WM_USER, code, data);
}

LRESULT Engine::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case pw::WM_SIZE:
        if (host_->ReferenceBrowser()) {
            // At once, with the GOSUB stack as it is.
            if (wp != pw::SIZE_MINIMIZED && var_[99] == 1) {
                maske_.nextText = ":newsize";
                Hyperlink();
            }
            return 0;
        }
        // Only state 1 reacts; in another state the change of size is ignored.
        if (wp != pw::SIZE_MINIMIZED && resizeState_ == 1) resizeState_ = 2;
        return 0;
    case pw::WM_SETFOCUS:
        // Focus goes straight on to the parent window.
        pw::SetFocus(pw::GetParent(hwnd_));
        return 0;
    case pw::WM_PAINT: {
        pw::PAINTSTRUCT ps;
        pw::HDC dc = pw::BeginPaint(hwnd_, &ps);
        // BeginPaint and EndPaint run even without a stage, because they mark the area as painted;
        // otherwise WM_PAINT would keep coming.
        if (!screen_.isNull()) {
            // The paint rectangle excludes its right and bottom edges while dirty regions include
            // them: 0 to 640 becomes 0 to 639.
            add_dirty_region(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - 1, ps.rcPaint.bottom - 1);
            DrawDirtyRegions(dc);
        }
        pw::EndPaint(hwnd_, &ps);
        return 0;
    }
    case pw::WM_KEYDOWN:
        OnKeyDown(static_cast<unsigned>(wp));
        return 0;
    case pw::WM_MOUSEMOVE:
        OnMouseMove(pw::GET_X_LPARAM(lp), pw::GET_Y_LPARAM(lp), (wp & pw::MK_LBUTTON) != 0);
        return 0;
    case pw::WM_LBUTTONDOWN:
        OnLButtonDown(pw::GET_X_LPARAM(lp), pw::GET_Y_LPARAM(lp));
        return 0;
    case pw::WM_MOUSELEAVE:
        Tooltip_OnMouseLeave();
        return 0;
    case pw::WM_LBUTTONUP:
        OnLButtonUp();
        return 0;
    case pw::WM_RBUTTONDOWN: {
        pw::POINT pt{pw::GET_X_LPARAM(lp), pw::GET_Y_LPARAM(lp)};
        const HWND parent = pw::GetParent(hwnd_);
        // The parent expects its own client coordinates: with the engine window at 100,50 in it, a
        // click at 10,10 arrives as 110,60.
        pw::MapWindowPoints(hwnd_, parent, &pt, 1);
        return pw::SendMessage(parent, pw::WM_RBUTTONDOWN, wp,
                               pw::MAKELPARAM(static_cast<unsigned>(pt.x), static_cast<unsigned>(pt.y)));
    }
    case pw::WM_CTLCOLOREDIT:
        return OnCtlColorEdit(reinterpret_cast<platform::gfx::Canvas*>(wp));
    case pw::WM_PALETTECHANGED:
        // Here wParam names the window that changed the palette; WM_QUERYNEWPALETTE carries none,
        // hence the null below.
        return OnPaletteMessage(msg, reinterpret_cast<HWND>(wp));
    case pw::WM_QUERYNEWPALETTE:
        return OnPaletteMessage(msg, nullptr);
    case MM_MCINOTIFY:
        // Other notification codes are dropped; lParam is the media kind posted by the end
        // handler.
        if (wp == MCI_NOTIFY_SUCCESSFUL) MediaEnded(static_cast<int>(lp));
        return 0;
    case pw::WM_USER:
        return HandleCmd(wp, lp);
    }
    return pw::DefWindowProc(hwnd_, msg, wp, lp);
}

// ---------------------------------------------------------------- the window class

pw::ATOM Register_V6Window(pw::HINSTANCE instance) {
    g_instance = instance;
    pw::WNDCLASS wc;
    wc.lpfnWndProc = V6WndProc;
    wc.hInstance = instance;
    wc.hasBackground = false;
    wc.lpszClassName = "vexo6win";
    return pw::RegisterClass(wc);
}

// Ties the engine's life to its window: made on WM_CREATE, found again through the window's user
// data, deleted on WM_DESTROY. The creation parameter must be an EngineHost pointer or null.
pw::LRESULT V6WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == pw::WM_CREATE) {
        const auto* cs = reinterpret_cast<const pw::CREATESTRUCT*>(lp);
        auto* engine = new Engine(hwnd, cs->cx, cs->cy, static_cast<EngineHost*>(cs->lpCreateParams));
        // Stored before Create, so that messages arriving during it already reach the engine.
        pw::SetWindowLongPtr(hwnd, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(engine));
        g_engine = engine;
        engine->Create();
        return 0;
    }
    auto* engine = reinterpret_cast<Engine*>(pw::GetWindowLongPtr(hwnd, pw::GWLP_USERDATA));
    // Covers messages before WM_CREATE and after WM_DESTROY, when no engine is attached.
    if (engine == nullptr) return pw::DefWindowProc(hwnd, msg, wp, lp);
    if (msg == pw::WM_DESTROY) {
        // Media and variables are dealt with while the engine still exists. The user data is
        // cleared before the delete, so that later messages do not reach a dead object.
        engine->CloseMedia();
        engine->Destroying();
        pw::SetWindowLongPtr(hwnd, pw::GWLP_USERDATA, 0);
        if (g_engine == engine) g_engine = nullptr;
        delete engine;
        pw::PostQuitMessage(0);
        return 0;
    }
    return engine->WndProc(msg, wp, lp);
}

// Does nothing before the window is created and after it is destroyed.
void Vexo6_Update() {
    if (g_engine) g_engine->Update();
}

// The caller gets a borrowed pointer, null without a window, and must not keep it past WM_DESTROY.
Engine* CurrentEngine() { return g_engine; }

}  // namespace vexo6
