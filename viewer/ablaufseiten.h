#pragma once
// The workflow functions beside the hazard analysis: the safety checks
// (".ez" pages and check files), the check edition (".scs" files and its
// result pages), the generated pages, the trainer's letters and the order
// form with the management-check comparison.
#include <string>
#include <string_view>

namespace viewer {

bool AblaufSeitenFunktion(std::string_view name, std::string_view arg, std::string& result);

// A checklist page that is not stored, generated from the form sources.
bool GeneriereCheckliste(std::string_view name, std::string& page);

// The check edition's hooks of the analysis: `Check_Beispiel` (mode),
// `Checklisten_Laden`, `Check_Laden`, `Check_Speichern` (ask).
int Check_Beispiel(int mode);
void Checklisten_Laden();
void Check_Laden();
int Check_Speichern(bool ask);

}  // namespace viewer
