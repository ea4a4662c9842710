/*
 * Runs a complete engine window in memory and collects what it does. The Harness constructor sets
 * the clock, files and host settings before it creates the engine window, which receives the host
 * as its creation parameter. Load sends a script by window messages, and Step moves the clock on
 * and calls the engine's update. The engine answers through calls to TestHost and messages to
 * ParentProc, which record them in public members for the tests to read. Window layer and current
 * engine are global, so only one Harness may be alive at a time.
 */
#pragma once
// A headless engine window for tests: a parent window that records the
// links, keys and close requests the engine sends, a host that records
// message boxes and special commands and serves settings and folders, a
// manual clock that drives the 20 ms engine step, and probes of pixels and
// variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VEXO6/engine.h"
#include "platform/gfx/qtcanvas.h"
#include "platform/gfx/tests/qt_app.h"
#include "platform/os/clock.h"

namespace vexo6::testing {

namespace pw = platform::win;

// A sound and video device that only records what it is told.
class FakeMedia : public MediaDevice {
public:
    // The call is logged even when openOk is set to false to play a failed open.
    bool OpenWave(const std::string& path) override { log.push_back("open wav " + path); return openOk; }
    bool PlayWave() override { log.push_back("play wav"); waveMode = "playing"; return playOk; }
    void CloseWave() override { log.push_back("close wav"); waveMode = "stopped"; }
    bool OpenVideo(const std::string& path, pw::HWND) override { log.push_back("open avi " + path); return openOk; }
    void PlaceVideo(int x, int y) override { log.push_back("put avi " + std::to_string(x) + " " + std::to_string(y)); }
    bool PlayVideo() override { log.push_back("play avi"); videoMode = "playing"; return true; }
    void CloseVideo() override { log.push_back("close avi"); videoMode = "stopped"; }
    // The mode changes only through play and close calls or when a test sets it, so a sound never
    // ends by itself.
    std::string Mode(MediaKind kind) override { return kind == MediaKind::Wave ? waveMode : videoMode; }
    int64_t VideoPosition() override { return position; }
    void SetEndHandler(std::function<void(MediaKind)> handler) override { end = std::move(handler); }
    // Stands in for the device reaching the end of a sound or video. It calls the engine's handler
    // if one is set and leaves the mode alone.
    void Finish(MediaKind kind) { if (end) end(kind); }

    std::vector<std::string> log;
    bool openOk = true, playOk = true;
    std::string waveMode = "stopped", videoMode = "stopped";
    int64_t position = 0;
    std::function<void(MediaKind)> end;
};

class TestHost : public EngineHost {
public:
    // The same message goes to both lists: boxes keeps the caption, errors only the text.
    void MessageBox(const std::string& text, const std::string& caption) override {
        boxes.push_back(caption + ": " + text);
        errors.push_back(text);
    }
    // Name and arguments are joined with bars, so a call with two arguments reads name|a|b.
    void Sonderbefehl(const std::string& name, const std::vector<std::string>& args) override {
        std::string call = name;
        for (const auto& a : args) call += "|" + a;
        special.push_back(call);
    }
    int ClientWidth() override { return clientWidth; }
    int ClientHeight() override { return clientHeight; }
    int XViewer() override { return xviewer; }
    int MaskWidth() override { return maskWidth; }
    std::string CdFolder() override { return cd; }
    std::string UpdateFolder() override { return update; }
    std::string ProgramFolder() override { return program; }
    std::string EditionIniName() override { return iniName; }
    // Tests fill settings under "section/key". A missing entry returns the caller's default.
    std::string EngineSetting(const std::string& section, const std::string& key, const std::string& def) override {
        auto it = settings.find(section + "/" + key);
        return it == settings.end() ? def : it->second;
    }
    void HistorySetText(const std::string& t) override { history.push_back("set " + t); }
    void HistoryBack() override { history.push_back("back"); }
    // Each value tells its own number: a request for 3 variables from 5 on yields 1005, 1006 and
    // 1007.
    void ReadVars(int first, int count, int32_t* vars) override {
        readVars.push_back({first, count});
        for (int i = 0; i < count; ++i) vars[i] = 1000 + first + i;
    }
    void SaveVars(const int32_t*) override { ++saves; }
    // Nothing is started. The call is recorded and reported as a success.
    bool StartProgram(const platform::os::NativePath& program, const std::vector<std::string>& args) override {
        std::string call = program.Bytes();
        for (const auto& a : args) call += "|" + a;
        started.push_back(call);
        return true;
    }
    int DisplayBitsPerPixel() override { return displayBits; }
    bool HasDibSections() override { return dibSections; }
    MediaDevice* Media() override { return media; }
    void ShowTooltip(const std::string& text, int x, int y) override {
        tips.push_back("show " + text + " at " + std::to_string(x) + "," + std::to_string(y));
    }
    void HideTooltip() override { tips.push_back("hide"); }
    bool ReferenceBrowser() override { return reference; }
    // Without a decode function every picture fails with -1.
    int DecodePicture(const platform::os::NativePath& path, int maxWidth, int maxRows, PcxPicture* out) override {
        return decode ? decode(path, maxWidth, maxRows, out) : -1;
    }

    std::vector<std::string> tips;   // the tooltip popup's appearances
    std::vector<std::string> boxes, errors, special, history, started;
    std::vector<std::pair<int, int>> readVars;
    int saves = 0;
    std::map<std::string, std::string> settings;
    int clientWidth = 800, clientHeight = 600, xviewer = 200, maskWidth = 640;
    std::string cd, update, program, iniName = "v8_cd.ini";
    int displayBits = 32;
    bool dibSections = true;
    // Not owned: a test that sets a device must keep it alive as long as the engine may use it.
    MediaDevice* media = nullptr;
    // The reference browser's build, and its picture reader.
    bool reference = false;
    std::function<int(const platform::os::NativePath&, int, int, PcxPicture*)> decode;
};

// A scratch folder removed at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        static int n = 0;
        // The process number separates test programs running side by side, the counter separates
        // folders within one program.
        path_ = std::filesystem::temp_directory_path() /
                ("vexo6_test_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        // The form with an error code does not throw, which matters in a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // Ends in a slash so that a file name can be appended directly.
    std::string Folder() const { return path_.string() + "/"; }
    std::string Write(const std::string& rel, const std::string& content) const {
        const auto p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        // Binary mode keeps line ends and picture bytes unchanged. The temporary stream closes at
        // the end of the statement, so the file is complete when the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Tests fill this by position, so the order of the fields is part of its use.
struct Options {
    int width = 640, height = 480;
    std::function<void(TestHost&)> setup;
    std::map<std::string, std::string> files;   // written into the CD folder before the window is made
};

class Harness {
public:
    explicit Harness(const Options& options = {}) : clock_(100000), useClock_(clock_) {
        platform::testing::EnsureQtApp();
        pw::ResetForTest();
        pw::ClearQuit();
        host.cd = cd.Folder();
        for (const auto& [rel, content] : options.files) cd.Write(rel, content);
        // Comes after the CD folder is set, so a setup can still replace it, and before the engine
        // window is made, so the engine starts with the changed host.
        if (options.setup) options.setup(host);
        RegisterParent();
        Register_V6Window(nullptr);
        // The last argument reaches ParentProc in WM_CREATE and ties the window to this harness.
        parent = pw::CreateWindowEx(0, "v6testparent", "", 0, 0, 0, 1024, 768, nullptr, nullptr, nullptr, this);
        window = std::make_unique<platform::gfx::ImageCanvas>(options.width, options.height);
        engine = pw::CreateWindowEx(0, "vexo6win", "", pw::WS_CHILD | pw::WS_VISIBLE, 0, 0, options.width,
                                    options.height, parent, nullptr, nullptr, &host);
        pw::AttachCanvas(engine, window.get());
        // Messages from the start are set aside, so host.errors holds only what the test itself
        // causes.
        startupErrors = host.errors;
        host.errors.clear();
        host.boxes.clear();
    }
    ~Harness() {
        // The destructor body runs before the members are destroyed, so canvas and host still
        // exist while the windows are taken down.
        pw::AttachCanvas(engine, nullptr);
        pw::ResetForTest();
        pw::ClearQuit();
    }

    Engine& E() { return *CurrentEngine(); }

    // Loads a mask as the main window does (107, then 106).
    void Load(const std::string& script, bool clear = true) {
        masks.push_back(script);
        pw::SendMessage(engine, pw::WM_USER, kCmdStop, 0);
        // The struct can live on the stack because SendMessage returns only after the message has
        // been handled.
        s_load load{masks.back().c_str(), clear ? 1 : 0};
        pw::SendMessage(engine, pw::WM_USER, kCmdLoad, reinterpret_cast<pw::LPARAM>(&load));
    }
    // Engine steps, 20 ms apart.
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // The clock moves first, so each update finds 20 ms passed.
            clock_.Advance(20);
            Vexo6_Update();
        }
    }
    void Run(const std::string& script, int steps = 1) {
        Load(script);
        Step(steps);
    }
    // Lets time pass without an engine step.
    void Advance(uint64_t ms) { clock_.Advance(ms); }
    void Click(int x, int y) {
        // The cursor is placed first so that its position agrees with the one packed into the
        // messages.
        pw::SetCursorPos(x, y);
        pw::SendMessage(engine, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, pw::MAKELPARAM(unsigned(x), unsigned(y)));
        pw::SendMessage(engine, pw::WM_LBUTTONUP, 0, pw::MAKELPARAM(unsigned(x), unsigned(y)));
    }
    uint32_t Pixel(int x, int y) { return E().ShownPixel(x, y); }
    // What the window shows (as 0x00RRGGBB).
    uint32_t WindowPixel(int x, int y) {
        // A COLORREF holds red in its lowest byte, so red and blue change places: 0x563412 becomes
        // 0x123456.
        const platform::gfx::COLORREF c = window->PixelAt(x, y);
        return (platform::gfx::GetRValue(c) << 16) | (platform::gfx::GetGValue(c) << 8) | platform::gfx::GetBValue(c);
    }

    TestHost host;
    ScratchFolder cd;
    pw::HWND parent = nullptr;
    pw::HWND engine = nullptr;
    std::unique_ptr<platform::gfx::ImageCanvas> window;
    std::vector<std::string> links;
    std::vector<std::string> keys;
    int closes = 0;
    std::vector<std::string> startupErrors;
    // Links that load a mask (as the dispatcher would).
    std::map<std::string, std::string> maskLinks;

private:
    static pw::LRESULT ParentProc(pw::HWND hwnd, pw::UINT msg, pw::WPARAM wp, pw::LPARAM lp) {
        if (msg == pw::WM_CREATE) {
            pw::SetWindowLongPtr(hwnd, pw::GWLP_USERDATA,
                                 reinterpret_cast<intptr_t>(reinterpret_cast<pw::CREATESTRUCT*>(lp)->lpCreateParams));
            return 0;
        }
        auto* self = reinterpret_cast<Harness*>(pw::GetWindowLongPtr(hwnd, pw::GWLP_USERDATA));
        // Messages that arrive before WM_CREATE find no harness yet and get the default handling.
        if (self == nullptr) return pw::DefWindowProc(hwnd, msg, wp, lp);
        if (msg == pw::WM_USER && wp == kCmdLink) {
            // The text belongs to the sender, so it is copied before anything else happens.
            const std::string link = reinterpret_cast<const char*>(lp);
            self->links.push_back(link);
            auto it = self->maskLinks.find(link);
            if (it != self->maskLinks.end()) self->Load(it->second);
            return 0;
        }
        if (msg == pw::WM_KEYDOWN) {
            // Keys are kept as decimal codes, so Escape is recorded as 27.
            self->keys.push_back(std::to_string(wp));
            return 0;
        }
        if (msg == pw::WM_CLOSE) {
            // The request is only counted. The default handling would destroy the window.
            ++self->closes;
            return 0;
        }
        return pw::DefWindowProc(hwnd, msg, wp, lp);
    }
    static void RegisterParent() {
        pw::WNDCLASS wc;
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = "v6testparent";
        pw::RegisterClass(wc);
    }

    // Must stay declared before useClock_, which is built from it and has to be destroyed first.
    platform::os::ManualClock clock_;
    platform::os::ScopedClock useClock_;
    std::vector<std::string> masks;   // texts of the loaded masks (kept alive)
};

}  // namespace vexo6::testing
