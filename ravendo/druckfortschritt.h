#pragma once
// The progress window "DruckeDialog" of a text printout: modeless, owned by
// the main window, centred over it; item 101 shows "Seite %d" with the
// sheet being printed, item 123 ("Abbrechen mit ESC") is empty, as a
// printout cannot be stopped. It lives from the print dialog's OK to the
// end of the printout.
#include <string>

class QWidget;

namespace ravendo {

// The text of item 101 for a sheet.
std::string DruckSeitenText(int blatt);

// What the printout calls: n > 0 shows sheet n (the window is created at
// the first call), 0 closes the window.
void DruckFortschritt(int blatt);
// The open window (null when there is none).
QWidget* DruckFortschrittFenster();

}  // namespace ravendo
