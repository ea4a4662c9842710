#pragma once
// Small persistence services of the viewer without a window: the script
// variables a mask keeps in [Var] of the edition settings, the to-do list
// files (the first 420 entries of the field-value table, each in its full
// slot width, as raw bytes), and the page-list link of AMS_PFAD.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/profil.h"

namespace browser {

inline constexpr size_t kToDoEintraege = 420;

// READVARS and its saving: the range read is remembered; saving without an
// earlier read writes nothing.
class TSkriptVariablen {
public:
    // `Variablen_Lesen`: vars[i] = [Var] va<first + i>, default 0.
    void Lesen(IProfil& ini, std::string_view file, int first, int count, int32_t* vars);
    // `Variablen_Schreiben`: vars holds all variables (index = number).
    void Schreiben(IProfil& ini, std::string_view file, const int32_t* vars, size_t size) const;
    bool Gelesen() const { return count_ > 0; }

private:
    int first_ = 0;
    int count_ = 0;
};
TSkriptVariablen& SkriptVariablen();

// The bytes of a to-do list file (420 slots of slotWidth bytes, each a
// zero-terminated value).
std::string ToDoDaten(const std::vector<std::string>& values, size_t slotWidth);
// The values of a to-do list file; false when it is not exactly 420 slots long.
bool ToDoLesen(std::string_view data, size_t slotWidth, std::vector<std::string>& values);

// The page title cut at its first " - ", or else at its first ", ".
std::string OrdJsTitel(std::string_view title);
// The link of "ord.js": its second line from the second character up to the
// next double quote ("" when there is none).
std::string OrdJsLink(std::string_view ordJs);

}  // namespace browser
