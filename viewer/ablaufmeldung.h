#pragma once
// Small helpers the workflow functions share: message boxes, taking over
// the page's form, today's date.
#include <string>
#include <string_view>

namespace viewer {

// A message box of the main window ("Fehler" with the warning icon).
void Meldung(std::string_view text, std::string_view caption);
// `Formular_Einlesen` of the view on show.
void FormularUebernehmen();
// Today as "dd.mm.yyyy".
std::string Heute();
// Whether the edition settings file is the one named.
bool Edition(std::string_view ini);
// A generated page shown through "$.htm".
void ZeigeErzeugt(std::string page);

}  // namespace viewer
