/*
 * Copies five addresses between the settings file and the form store, using the same slot
 * arithmetic both ways. A store too short for the last address is left alone as a whole, so
 * neither direction works on part of the list.
 */
#include "viewer/adressen.h"

#include <algorithm>

namespace viewer {

namespace {

constexpr size_t kExtraCopy = 149;
constexpr int kAddresses = 5;

// Address 4 starts at 170 and its lines end at 174, so the store needs at least 175 entries.
size_t Mark(int r) { return static_cast<size_t>(150 + 5 * r); }
std::string Section(int r) { return "Addr" + std::to_string(r); }
std::string LineKey(int line) { return "z" + std::to_string(line + 1); }

}  // namespace

void Adressen_Lesen(ISettingsFiles& files, std::vector<std::string>& feldwerte, size_t slotWidth) {
    const size_t needed = Mark(kAddresses - 1) + 5;
    if (feldwerte.size() < needed || slotWidth == 0) return;
    // A width of 0 was refused above; subtracting one from it would wrap to a huge limit.
    const size_t cut = slotWidth - 1;
    for (int r = 0; r < kAddresses; ++r) {
        for (int line = 0; line < 4; ++line)
            feldwerte[Mark(r) + 1 + static_cast<size_t>(line)] = files.Read(kAdressenIni, Section(r), LineKey(line), "", cut);
        feldwerte[Mark(r)] = ReadInt(files, kAdressenIni, Section(r), "flag", 0) != 0 ? "x" : "";
    }
    feldwerte[kExtraCopy] = ReadInt(files, kAdressenIni, Section(kAddresses - 1), "zweifach", 0) != 0 ? "x" : "";
}

void Adressen_Schreiben(ISettingsFiles& files, const std::vector<std::string>& feldwerte) {
    const size_t needed = Mark(kAddresses - 1) + 5;
    if (feldwerte.size() < needed) return;
    for (int r = 0; r < kAddresses; ++r) {
        for (int line = 0; line < 4; ++line)
            files.Write(kAdressenIni, Section(r), LineKey(line), feldwerte[Mark(r) + 1 + static_cast<size_t>(line)]);
        files.Write(kAdressenIni, Section(r), "flag", feldwerte[Mark(r)].empty() ? "0" : "1");
    }
    // The extra-copy mark belongs to the whole list but sits in the last section, "Addr4".
    files.Write(kAdressenIni, Section(kAddresses - 1), "zweifach", feldwerte[kExtraCopy].empty() ? "0" : "1");
}

}  // namespace viewer
