#pragma once
// The analysis file "*.ga": the whole state of a hazard analysis as text
// (rows, areas, button states, notes, form values and grid lists), and the
// name proposed when saving it.
#include <string>
#include <string_view>

#include "BROWSER/analyse.h"
#include "BROWSER/formspeicher.h"
#include "BROWSER/gridlisten.h"

namespace browser {

// Data lines of the grid lists are read with at most this many characters.
inline constexpr size_t kMaxGaDatenZeile = 64000;

std::string GaSchreiben(const TAnalyse& analyse, const TFormSpeicher& store, const TGridListen& lists);
// Reads a file text into the state. False, with nothing changed, when the
// file is not an analysis file or holds counts or numbers outside the
// tables (a row count above 800, a button past 25000, a note slot past 800).
bool GaLesen(std::string_view text, TAnalyse& analyse, TFormSpeicher& store, TGridListen& lists);

// The proposed file name: current is the remembered name; value2 and value6
// are form values 2 and 6; title the program's [Optionen] Titel.
std::string GaVorschlag(std::string_view current, std::string_view value2, std::string_view value6,
                        std::string_view title);

}  // namespace browser
