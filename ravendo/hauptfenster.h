#pragma once
// ravendo's main window "uvv_main": creation (settings, data folder, the
// engine window and the html window), placing the html window, the menus
// "MENU1" and "MENU2" with their command ids, the keys, the 20 ms engine
// tick and the html window's notifications.
#include <functional>
#include <string>

#include "BROWSER/lesezeichen.h"
#include "platform/win/menu.h"
#include "platform/win/window.h"

namespace ravendo {

namespace w = platform::win;

// Private codes of WM_USER to the main window (beside the html window's
// notifications 888, 889 and 891).
inline constexpr w::WPARAM kMsgDelForm = 297;
inline constexpr w::WPARAM kMsgSaveForm = 298;
inline constexpr w::WPARAM kMsgLoadForm = 299;
inline constexpr w::WPARAM kMsgDruck300 = 300;
inline constexpr w::WPARAM kMsgNewSize = 310;

inline constexpr int kMenuTextMeldung = 0;
inline constexpr std::string_view kNurTextseiten = "Diese Funktion ist auf Men\xFC- und Auswahlmasken nicht m\xF6glich.";
inline constexpr std::string_view kNurVorschriften = "Diese Funktion ist nur im Vorschriftenbereich m\xF6glich.";
inline constexpr std::string_view kErstBeimStart = "Diese Einstellung wird erst beim n\xE4\x63hsten Programmstart aktiv.";

// What the main window calls outside the window layer (dialogs of the
// browser core, the about box, the frame's title); the program fills it,
// tests record.
struct TDialoge {
    std::function<void(int id)> Dialog;            // 104, 107, 112, 117, 137, 206
    std::function<void(const std::string&)> Titel; // the frame's title
    std::function<void()> MenuGeaendert;          // the bookmark items changed
    std::function<bool(std::string&)> Plz;         // the postcode dialog "PlzDialog"
};
TDialoge& Dialoge();

// The tool-tip texts of the tool-bar buttons 200 to 211 ("" for other ids;
// the main window has no tool bar, so nothing asks for them yet).
std::string_view ToolTipText(int id);

// Start steps 1 to 3: the start document and the settings (the settings
// files are set in R().ini before); the engine area for a screen width.
void ReadIni1(const std::string& programFolder, int screenWidth);

// Registers "uvv_main" (and, once, the html window class and the engine window class).
bool KlassenRegistrieren();
w::LRESULT MainWndProc(w::HWND hwnd, w::UINT msg, w::WPARAM wp, w::LPARAM lp);

// The menu bar "MENU1" and the pop-up menu "MENU2".
w::HMENU Menu1();
w::HMENU Menu2();
void ResetMenusForTest();

// Builds the bookmark items of the menu anew (and tells the frame).
void LesezeichenMenu();

// Places the html window (`NewSize`).
void NewSize(bool repaint);
void Main_OnCommand(int id, w::LPARAM lp = 0);
void Main_OnKey(unsigned vk);

// The engine tick: one step when 20 ms have passed (missed ticks dropped).
class TTakt {
public:
    // True when a step is due at the time t (milliseconds).
    bool Faellig(uint64_t t);

private:
    uint64_t last_ = 0;
    bool started_ = false;
};

// The start document opened once the window exists; engine variable 99 = 1.
void StartDokumentOeffnen(const std::string& dokument);

}  // namespace ravendo
