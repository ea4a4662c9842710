#pragma once
// The viewer's form store: the check-state table (25000 entries, one per
// check button, values 0 to 7 while a workflow works with them) and the
// field-value table (1000 texts, each at most the slot width - 1
// characters), and the workflow's change state. The HTML view reads page
// forms into it and the workflow pages are filled from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

inline constexpr int kCheckStates = 25000;
inline constexpr int kFieldValues = 1000;

// Change state of a workflow.
enum TAenderung : int { kGespeichert = 0, kGeaendert = 1, kGeladen = 2 };

struct TFormSpeicher {
    std::vector<uint8_t> Checks = std::vector<uint8_t>(kCheckStates, 0);
    std::vector<std::string> Werte = std::vector<std::string>(kFieldValues);
    size_t Breite = 1000;   // slot width
    int Aenderung = kGespeichert;

    // Bounded access: numbers outside the tables read as off / empty and
    // are not written.
    bool Check(int n) const { return n >= 0 && n < kCheckStates && Checks[static_cast<size_t>(n)] != 0; }
    uint8_t CheckWert(int n) const { return n >= 0 && n < kCheckStates ? Checks[static_cast<size_t>(n)] : 0; }
    void SetCheck(int n, uint8_t v) { if (n >= 0 && n < kCheckStates) Checks[static_cast<size_t>(n)] = v; }
    const std::string& Wert(int n) const;
    void SetWert(int n, std::string_view v);
    void Leeren();
};

TFormSpeicher& FormSpeicher();

}  // namespace browser
