#include "viewer/ablaufseiten.h"

namespace viewer {

bool AblaufSeitenFunktion(std::string_view, std::string_view, std::string&) { return false; }
bool GeneriereCheckliste(std::string_view, std::string&) { return false; }
int Check_Beispiel(int) { return 1; }
void Checklisten_Laden() {}
void Check_Laden() {}
int Check_Speichern(bool) { return 2; }

}  // namespace viewer
