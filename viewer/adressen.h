#pragma once
// The address lists of the edition with "rk35_cd.ini": five addresses in
// sections "Addr0" to "Addr4" (lines "z1" to "z4", "flag" 1 = chosen; in the
// last section "zweifach" 1 = an extra copy), held in the form store as
// entry 150 + 5r (the chosen mark, "x" or empty), 151 + 5r to 154 + 5r (the
// lines) and 149 (the extra-copy mark).
#include <string>
#include <string_view>
#include <vector>

#include "viewer/settings.h"

namespace viewer {

inline constexpr std::string_view kAdressenIni = "rk35_cd.ini";

// `Adressen_Lesen`: the addresses into the form store (texts cut to the
// slot width - 1).
void Adressen_Lesen(ISettingsFiles& files, std::vector<std::string>& feldwerte, size_t slotWidth);
// `Adressen_Schreiben`: the form store's addresses back ("flag" and
// "zweifach" "1" for a non-empty mark, else "0").
void Adressen_Schreiben(ISettingsFiles& files, const std::vector<std::string>& feldwerte);

}  // namespace viewer
