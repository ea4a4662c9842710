/*
 * Moves small pieces of state between memory and text or raw bytes: script variables through an
 * IProfil, to-do values through fixed-width slots, and a title and a link cut out of longer text.
 * TSkriptVariablen remembers the range of its last Lesen, and Schreiben saves just that range.
 */
#include "BROWSER/dienste.h"

#include "BROWSER/seitentext.h"
#include "BROWSER/text.h"

namespace browser {

// vars is filled from index 0, whereas Schreiben indexes by variable number: first 10 and count 3
// put va10 to va12 into vars[0] to vars[2].
void TSkriptVariablen::Lesen(IProfil& ini, std::string_view file, int first, int count, int32_t* vars) {
    first_ = first;
    count_ = count;
    for (int i = 0; i < count; ++i)
        vars[i] = myatoi(ini.Read(file, "Var", "va" + std::to_string(first + i), "0", 40));
}

void TSkriptVariablen::Schreiben(IProfil& ini, std::string_view file, const int32_t* vars, size_t size) const {
    for (int i = first_; i < first_ + count_; ++i)
        if (i >= 0 && static_cast<size_t>(i) < size)
            ini.Write(file, "Var", "va" + std::to_string(i), std::to_string(vars[i]));
}

TSkriptVariablen& SkriptVariablen() {
    static TSkriptVariablen v;
    return v;
}

std::string ToDoDaten(const std::vector<std::string>& values, size_t slotWidth) {
    std::string data(kToDoEintraege * slotWidth, '\0');
    if (slotWidth == 0) return data;
    // Copying at most slotWidth - 1 bytes into the zero-filled buffer keeps a terminator in every
    // slot; longer values are cut.
    for (size_t i = 0; i < kToDoEintraege && i < values.size(); ++i)
        values[i].copy(&data[i * slotWidth], std::min(values[i].size(), slotWidth - 1));
    return data;
}

bool ToDoLesen(std::string_view data, size_t slotWidth, std::vector<std::string>& values) {
    if (slotWidth == 0 || data.size() != kToDoEintraege * slotWidth) return false;
    // Only grows the table, so entries from 420 on keep their values.
    if (values.size() < kToDoEintraege) values.resize(kToDoEintraege);
    for (size_t i = 0; i < kToDoEintraege; ++i) {
        const std::string_view slot = data.substr(i * slotWidth, slotWidth - 1);
        values[i] = std::string(slot.substr(0, slot.find('\0')));
    }
    return true;
}

std::string OrdJsTitel(std::string_view title) {
    title = title.substr(0, 255);
    size_t cut = title.find(" - ");
    // The dash wins even behind a comma: "A, B - C" gives "A, B".
    if (cut == std::string_view::npos) cut = title.find(", ");
    return std::string(title.substr(0, cut));
}

std::string OrdJsLink(std::string_view ordJs) {
    const std::vector<std::string> lines = TextZeilen(ordJs, 99);
    if (lines.size() < 2 || lines[1].size() < 2) return {};
    const std::string_view line = std::string_view(lines[1]).substr(1);
    return std::string(line.substr(0, line.find('"')));
}

}  // namespace browser
