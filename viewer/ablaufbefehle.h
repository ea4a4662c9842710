#pragma once
// The viewer's side of the workflow editions: the functions that the link
// dispatcher and the page pipeline call by name (the hazard analysis with
// its files, result pages and dialogs, the safety checks, the check
// edition, the generated pages, the trainer's letters and the order form),
// with their dialogs and questions.
#include <string>
#include <string_view>

namespace viewer {

// Runs the workflow function of that name; false when it is none of them.
bool AblaufFunktion(std::string_view name, std::string_view arg, std::string& result);

// `AblaufSchliessen` (mode 0, 1 or 2): 2 when the user cancelled, else 1.
int AblaufSchliessen(int mode);
// `Analyse_Speichern` (ask before overwriting): 2 when cancelled, 1 when written.
int Analyse_Speichern(bool ask);
// `Analyse_Laden`.
void Analyse_Laden();

}  // namespace viewer
