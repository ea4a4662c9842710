#pragma once
// The inner main window "uvv_main": it reads the settings, finds the data
// folder, creates the engine window "vexo6win", shows the start document
// and drives the engine from a 20 ms timer; it handles the stage's keys and
// pop-up menu, the links the engine sends (WM_USER 888) and the loading of
// mask scripts.
#include <functional>
#include <optional>
#include <string>

#include "platform/win/window.h"
#include "viewer/befehle.h"
#include "viewer/settings.h"

class QTimer;

namespace viewer {

// What the inner window needs of the shell around it.
struct TMainWndShell {
    // A command the frame carries out for the inner window (220, 134, ...).
    std::function<void(int id)> FrameCommand;
    // The program ends (the inner window was destroyed).
    std::function<void()> Quit;
    // The enabled state of the frame's commands follows the page pipeline
    // (asked at every tick, as the framework asks when it is idle).
    std::function<void()> CommandState;
};

struct TMainWndState {
    platform::win::HWND Wnd = nullptr;
    platform::win::HWND Engine = nullptr;
    TViewerSettings Settings;
    ISettingsFiles* Files = nullptr;
    TMainWndShell Shell;
    std::string StartDocument = "m1";
    int ClientWidth = 0;
    int ClientHeight = 0;
    bool Minimized = false;
    TTickPacer Pacer;
    QTimer* Timer = nullptr;
    bool SplitMode = false;
    int SplitPosition = 0;
    std::string MaskText;   // the mask buffer (at most 16000 bytes)
    // The graphics flag: the HTML view keeps to the mask's HTML area (on)
    // or fills the inner window (off).
    bool GrafikFlag = true;
    // The engine step of the timer (the engine's Vexo6_Update unless a test sets another).
    void (*EngineStep)() = nullptr;
};

TMainWndState& MainWnd();

// `Register_MainWnd`: the classes "uvv_main" (and the engine's stand-in).
void Register_MainWnd(platform::win::HINSTANCE module);
platform::win::LRESULT MainWndProc(platform::win::HWND, platform::win::UINT, platform::win::WPARAM,
                                   platform::win::LPARAM);

// The file part of `LadeMaske`: stops the engine's threads, finds the mask
// (update folder before data folder) and hands it to the engine.
void MaskeLaden(std::string_view name, int clearScreen);
// `NewSize`: places the HTML view.
void NewSize(int flag);
// `Main_Layout`: the split-mode strip.
void Main_Layout();
// `Main_OnCommand` for an id (also used by the frame for the shared ids).
void Main_OnCommand(int id);
// `Main_OnRButtonDown`: the pop-up menu "MENU2" at the click point (client
// coordinates of hwnd); the chosen id comes back as a command.
void Main_OnRButtonDown(platform::win::HWND hwnd, int x, int y);
// Starts the 20 ms timer (a precise Qt timer that posts WM_TIMER).
void StartTimer();

}  // namespace viewer
