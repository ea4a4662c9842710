#pragma once
// The viewer's own dialogs on the window layer's dialogs with control ids:
// the print range (template 138) and the data-folder dialog of the start-up
// check, and the inner window's pop-up menu "MENU2".
#include <string>

#include "platform/win/window.h"

namespace viewer {

// `CDruckBereichDlg` "Druckbereich auswählen": text, radio buttons 101
// "&Aktuelle Seite oder Markierung" (checked at start) and 102 "Ganzes
// &Kapitel", "OK" and "Abbrechen". The index of the chosen radio button (0
// or 1), -1 for "Abbrechen".
int DruckBereichWaehlen(platform::win::HWND owner);

// "VerzDialog" (caption "Fehler:"): text 101, edit 10 showing folder with
// the focus, "OK" (1) and "Abbrechen" (2). "OK" stores the edit's text (at
// most 78 characters) in folder and returns IDOK; "Abbrechen" returns 0.
int VerzDialog(platform::win::HWND owner, std::string& folder);

// The pop-up menu "MENU2": "&Zurück" (181), "&Inhalt" (182), a separator,
// "&Titelseite" (180). The caller destroys it.
platform::win::HMENU Menu2();

}  // namespace viewer
