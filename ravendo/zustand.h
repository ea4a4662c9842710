#pragma once
// ravendo's program state (one set): its three windows, folders, settings
// files, the engine area and html rectangle, the page text and the page
// buffer handed to the html window, and small calls on the html window.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/profil.h"
#include "platform/win/window.h"
#include "ravendo/start.h"

namespace ravendo {

namespace w = platform::win;

// The page buffer of the html window.
inline constexpr size_t kHtmlBuff = 250000;
inline constexpr size_t kMaxSeite = 60000;

struct TRavendo {
    w::HWND hwndMain = nullptr;
    w::HWND hwndV6W = nullptr;
    w::HWND hwndViewer = nullptr;
    std::string szProgDir;      // ends with a backslash
    std::string szCD_Dir;       // the data folder, ends with a backslash
    std::string aufloesung = "auto";
    TFlaeche engine;            // v6_cx1, v6_cy1
    TRechteck html;             // htmlsize_x, _y, _xs, _ys
    int grafik_flag = 1;
    int vexo6_flag = 1;
    int iFontGroesse1 = 1;
    int xClient = 0, yClient = 0;
    bool minimized = false;
    int xTreeView = 300, yTreeView = 300, xTreeViewOrg = 20, yTreeViewOrg = 100;
    int print_mode1 = 0;
    std::string titel_buff2;
    std::string bestell_plz;
    bool daFlag = false;        // implementation notes expanded
    // The settings files "ravendo.ini" and "vexo6.ini" by bare name.
    browser::IProfil* ini = nullptr;
    // The page text as prepared, and the buffer the html window reads
    // (kept by address from command 781 to the next).
    std::string seite;
    std::vector<char> html_buff;
};

TRavendo& R();
void ResetForTest();

// Sends a command to the html window.
w::LRESULT Html(w::WPARAM code, w::LPARAM lp = 0);
// Copies the page text into the page buffer (cut to fit) and returns it.
const char* SeiteInPuffer();
// The offset of a place of the page buffer in the page text, clamped.
size_t PufferOffset(const char* place);

// A message box owned by the main window.
int Meldung(std::string_view text, std::string_view caption, unsigned flags);
// Sets or reads an engine variable (nothing without an engine).
void EngineVar(int n, int value);
int EngineVar(int n);

}  // namespace ravendo
