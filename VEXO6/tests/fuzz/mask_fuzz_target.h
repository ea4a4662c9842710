/*
 * Runs one byte buffer as a mask and tells whether the engine's buffers stayed within their
 * limits. RunMaskCase sets up a hand-driven clock, a parent window and an engine window, loads the
 * text by messages, and then alternates engine updates with input chosen by the step number. The
 * host, its media device and the mask text are locals whose addresses go to the engine, so they
 * have to outlive the step loop. The Qt application, the clock and the fixture folder are made
 * once per process and shared by later cases.
 */
#pragma once
// One fuzz case of the interpreter: the input is a mask text; it runs for
// 300 engine steps in a fresh headless engine window, with clicks, mouse
// moves, keys and a resize in between, on a small CD (a button sheet, a
// picture, masks to include, a sound and a video for a recording device).
// Shared by the libFuzzer target and the corpus replay test.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "VEXO6/engine.h"
#include "platform/os/clock.h"

namespace vexo6_fuzz {

namespace pw = platform::win;

inline constexpr int kSteps = 300;

// Accepts whatever is opened or played and reports "playing" throughout, so a medium ends only
// when RunMaskCase calls the stored end handler.
class QuietMedia : public vexo6::MediaDevice {
public:
    bool OpenWave(const std::string&) override { return true; }
    bool PlayWave() override { return true; }
    void CloseWave() override {}
    bool OpenVideo(const std::string&, pw::HWND) override { return true; }
    void PlaceVideo(int, int) override {}
    bool PlayVideo() override { return true; }
    void CloseVideo() override {}
    std::string Mode(vexo6::MediaKind) override { return "playing"; }
    int64_t VideoPosition() override { return 7; }
    void SetEndHandler(std::function<void(vexo6::MediaKind)> handler) override { end = std::move(handler); }
    std::function<void(vexo6::MediaKind)> end;
};

class QuietHost : public vexo6::EngineHost {
public:
    void MessageBox(const std::string&, const std::string&) override { ++boxes; }
    void Sonderbefehl(const std::string&, const std::vector<std::string>&) override {}
    std::string CdFolder() override { return cd; }
    bool StartProgram(const platform::os::NativePath&, const std::vector<std::string>&) override { return true; }
    int DisplayBitsPerPixel() override { return bits; }
    // Follows bits, so a display of 8 bits also reports no DIB sections.
    bool HasDibSections() override { return bits > 8; }
    vexo6::MediaDevice* Media() override { return &media; }
    std::string cd;
    int bits = 32;
    int boxes = 0;
    QuietMedia media;
};

// Writes the fixture CD on the first call and returns the same folder afterwards. The process id
// in its name keeps parallel runs apart. a.qd6 and b.qd6 include each other, which gives a mask an
// endless include chain to try.
inline std::string FixtureFolder() {
    static const std::string folder = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("vexo6_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "mask");
        std::ofstream(dir / "mask" / "a.qd6", std::ios::binary) << "|:a|\r\n|INCLUDE:b|\r\n|VARI:1,1|\r\n|RETURN|";
        std::ofstream(dir / "mask" / "b.qd6", std::ios::binary) << "|:b|\r\n|INCLUDE:a|\r\n|GOTO:a|";
        std::ofstream(dir / "ton.wav", std::ios::binary) << "RIFF";
        std::ofstream(dir / "film.avi", std::ios::binary) << "RIFF";
        // an 8-bit PCX of 16 x 16, every line a run of one colour
        std::string pcx(128, '\0');
        // The PCX header stores the last column and row, so 15 stands for 16 pixels; byte 65 is
        // the number of planes and byte 66 the bytes per line.
        pcx[0] = 10; pcx[1] = 5; pcx[2] = 1; pcx[3] = 8; pcx[8] = 15; pcx[10] = 15; pcx[65] = 1; pcx[66] = 16;
        // A byte with its two top bits set is a run whose low six bits are the length: 192 + 16
        // repeats the next byte 16 times, a whole line in colour y + 1.
        for (int y = 0; y < 16; ++y) { pcx.push_back(static_cast<char>(192 + 16)); pcx.push_back(static_cast<char>(y + 1)); }
        // The marker byte 12 precedes the palette of 256 colours with 3 bytes each, 768 in all.
        pcx.push_back(12);
        for (int i = 0; i < 768; ++i) pcx.push_back(static_cast<char>(i * 7));
        std::ofstream(dir / "qdpic999.pcx", std::ios::binary) << pcx;
        std::ofstream(dir / "p.pcx", std::ios::binary) << pcx;
        return dir.string() + "/";
    }();
    return folder;
}

// Answers these messages itself, so that a close request from the engine does not reach the
// default handling of the parent window.
inline pw::LRESULT FuzzParentProc(pw::HWND hwnd, pw::UINT msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_USER || msg == pw::WM_CLOSE || msg == pw::WM_KEYDOWN || msg == pw::WM_RBUTTONDOWN) return 0;
    return pw::DefWindowProc(hwnd, msg, wp, lp);
}

// True when the engine kept its limits.
inline bool RunMaskCase(const uint8_t* data, size_t size) {
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "mask_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    static platform::os::ManualClock clock(5000);
    platform::os::SetClock(&clock);
    pw::ResetForTest();
    pw::ClearQuit();
    pw::WNDCLASS wc;
    wc.lpfnWndProc = FuzzParentProc;
    wc.lpszClassName = "v6fuzzparent";
    pw::RegisterClass(wc);
    vexo6::Register_V6Window(nullptr);
    QuietHost host;
    host.cd = FixtureFolder();
    // The first byte picks the display depth and still belongs to the mask: '|' (0x7C) is even and
    // gives 32 bits, '{' (0x7B) is odd and gives 8. Empty input gives 32.
    host.bits = size > 0 && (data[0] & 1) ? 8 : 32;
    const pw::HWND parent = pw::CreateWindowEx(0, "v6fuzzparent", "", 0, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    const pw::HWND engine = pw::CreateWindowEx(0, "vexo6win", "", pw::WS_CHILD, 0, 0, 160, 120, parent, nullptr, nullptr, &host);
    // The fuzzer's buffer has no terminating zero; this copy supplies one for c_str().
    std::string text(reinterpret_cast<const char*>(data), size);
    pw::SendMessage(engine, pw::WM_USER, vexo6::kCmdStop, 0);
    vexo6::s_load load{text.c_str(), 1};
    pw::SendMessage(engine, pw::WM_USER, vexo6::kCmdLoad, reinterpret_cast<pw::LPARAM>(&load));
    bool ok = true;
    // Stops early when the mask has brought the engine window down.
    for (int step = 0; step < kSteps && pw::IsWindow(engine); ++step) {
        clock.Advance(20);
        vexo6::Vexo6_Update();
        // x runs from -5 to 164 and y from -5 to 124, slightly beyond the 160 x 120 window on all
        // sides. Step 10 gives x = 370 % 170 - 5 = 25 and y = 530 % 130 - 5 = 5.
        const int x = (step * 37) % 170 - 5, y = (step * 53) % 130 - 5;
        // Within 25 steps the button goes down at 10, is dragged at 12 with x and y swapped, and
        // comes up at 14, so press, move and release reach the engine in that order.
        switch (step % 25) {
        case 5: pw::SendMessage(engine, pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(unsigned(x), unsigned(y))); break;
        case 10: pw::SendMessage(engine, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, pw::MAKELPARAM(unsigned(x), unsigned(y))); break;
        case 12: pw::SendMessage(engine, pw::WM_MOUSEMOVE, pw::MK_LBUTTON, pw::MAKELPARAM(unsigned(y), unsigned(x))); break;
        case 14: pw::SendMessage(engine, pw::WM_LBUTTONUP, 0, 0); break;
        case 17: pw::SendMessage(engine, pw::WM_KEYDOWN, 0x30 + unsigned(step % 10), 0); break;
        case 19: pw::SendMessage(engine, pw::WM_SIZE, 0, 0); break;
        // 25 is odd, so the parity changes from round to round: step 21 ends the wave, step 46 the
        // video. The handler is empty until the engine has set one.
        case 21: if (host.media.end) host.media.end(step % 2 ? vexo6::MediaKind::Wave : vexo6::MediaKind::Video); break;
        }
        pw::PumpMessages();
        if (vexo6::Engine* e = vexo6::CurrentEngine()) {
            // ok stays false once a limit has been passed, even if a later step is back within it.
            ok = ok && e->Text().size() < static_cast<size_t>(vexo6::kTextCapacity) && e->Threads() >= 1 &&
                 e->Threads() <= vexo6::kThreads && e->Dirty().size() <= static_cast<size_t>(vexo6::kDirtyMax) &&
                 e->TooltipRing().size() == static_cast<size_t>(vexo6::kTooltipRing);
        }
    }
    // Runs while host and text still exist, since the windows were given their addresses.
    pw::ResetForTest();
    pw::ClearQuit();
    platform::os::SetClock(nullptr);
    return ok;
}

}  // namespace vexo6_fuzz
