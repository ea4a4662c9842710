#pragma once
// The notes dialog's work without the window: the topics of the combo box,
// the slot a note goes to, and showing and storing a note in section
// [Anmerkungen] of the edition settings (keys f<n> page reference, t<n>
// title, a<n> text, d<n> date; "#" marks a freed slot, a missing key ends
// the list). Line breaks are stored as the two characters 0xB7 0xB7.
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/profil.h"

namespace browser {

// The note text as stored: each line break (CR LF, or a lone CR or LF)
// becomes 0xB7 0xB7. Every other character, also a typed 0xB7, stays.
std::string AnmerkungKodieren(std::string_view text);
// The stored text with each pair 0xB7 0xB7 turned back into CR LF; a single
// 0xB7 stays as it is.
std::string AnmerkungDekodieren(std::string_view stored);
// The date of a note: "%02d%02d%02d" of day, month and year mod 100.
std::string AnmerkDatum(int ddmmyy);

class TAnmerkDialog {
public:
    TAnmerkDialog(IProfil& ini, std::string_view file) : ini_(ini), file_(file) {}

    // Opening: reads the topics. shownSlot is the slot of the page on show
    // (-1 = none); pageReference and pageTitle are those of the page.
    // Returns the message to show ("" for none: the limit message when no
    // slot is left).
    std::string Oeffnen(int shownSlot, std::string_view pageReference, std::string_view pageTitle, int today);

    // The combo box lines and, per line, its slot.
    const std::vector<std::string>& Themen() const { return topics_; }
    const std::vector<int>& Slots() const { return slots_; }
    int Auswahl() const { return selected_; }   // the selected combo line
    int Slot() const { return slot_; }          // the slot being edited (150 or more: none left)
    bool Neu() const { return isNew_; }
    bool Geaendert() const { return changed_; }

    // `ShowAnmerk`: the text of the edited slot; page is set to the note's
    // page (the current page when it has none).
    std::string Zeigen(std::string& page);
    // `SaveAnmerk`: stores the text (closing: an empty text frees the slot).
    void Speichern(std::string_view text, bool closing);
    // Another combo line: stores the edited note, then edits that line's
    // slot; returns the page reference to show ("" when none).
    std::string Waehlen(int line, std::string_view editedText);

private:
    IProfil& ini_;
    std::string file_;
    std::vector<std::string> topics_;
    std::vector<int> slots_;
    int selected_ = -1;
    int slot_ = -1;
    bool isNew_ = true;
    bool changed_ = false;
    std::string pageReference_, pageTitle_, date_;
};

}  // namespace browser
