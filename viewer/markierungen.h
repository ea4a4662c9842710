#pragma once
// The viewer's dialogs for the user's bookmarks, notes and colour markers:
// defining and opening bookmarks, the bookmarks and meetings lists, the
// notes dialog and the marker and notes manager, over the lists of the
// browser core. Lists are combo boxes of the window layer.
#include <functional>
#include <string>
#include <string_view>

#include "BROWSER/profil.h"
#include "platform/win/window.h"

namespace viewer {

// What the dialogs work on: the settings files and the edition settings
// file's name. Set at start (the viewer's files), or by tests.
struct TMarkierungsDateien {
    browser::IProfil* Ini = nullptr;
    std::string IniName = "v8_cd.ini";
    // Called when the bookmark list changed, so that the frame's bookmark
    // menu shows it anew.
    std::function<void()> MenuGeaendert;
};
TMarkierungsDateien& MarkierungsDateien();

// At start: bookmarks, notes and colour markers of the edition settings.
void Markierungen_Lesen();
// At the end: the bookmarks back into the edition settings.
void Lesezeichen_Schreiben();

// 103: a bookmark for the page on show (or the limit message).
void lesezeichen_definieren(platform::win::HWND owner);
// 1500 + index: opens the bookmark's page.
void Lesezeichen_Oeffnen(int index);
// 104 "LesezDialog" and "$holz_lesez" "Holz_Lesez".
void LesezDialog(platform::win::HWND owner);
void BesprechungDialog(platform::win::HWND owner);
// 112, "$bem", "$anmerk": "AnmerkDialog".
void AnmerkDialog(platform::win::HWND owner);
// 114: "ManagerDialog".
void ManagerDialog(platform::win::HWND owner);

}  // namespace viewer
