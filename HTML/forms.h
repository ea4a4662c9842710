#pragma once
// Form fields of a page (text fields, submit buttons, check boxes, radio
// buttons, date fields) as child controls of the html window, and the three
// process-wide value tables indexed by the field number the page assigns
// (the "nr" attribute). The tables outlive page changes, so a value typed on
// one page reappears on another page with the same field number.
#include <array>
#include <cstdint>

#include "HTML/window.h"

namespace html {

// ---------------------------------------------------------------- field table

inline constexpr int32_t kInputText = 0;
inline constexpr int32_t kInputSubmit = 1;
inline constexpr int32_t kInputCheckBox = 2;
inline constexpr int32_t kInputRadio = 3;
inline constexpr int32_t kInputDate = 4;

struct s_input {
    int32_t x = 0, y = 0;   // document position of the control
    HWND hwnd = nullptr;    // the control window
    int32_t tx = 0, ty = 0; // print position of the value (TX, TY)
    int32_t typ = 0;        // kInputText .. kInputDate
    std::array<char, 8> name{};  // the field number as text for value-bearing fields, else empty
};
inline constexpr int kInputEntries = 150;
extern std::array<s_input, kInputEntries> input;
extern int32_t anz_input;
// Control identifier of entry i: kInputIdBase + i.
inline constexpr int kInputIdBase = 200;

// ---------------------------------------------------------------- value tables

inline constexpr int kInputMerkRows = 800;
inline constexpr int kInputMerkLen = 80;
inline constexpr int kButtons = 2800;
inline constexpr int kDateRows = 560;
inline constexpr int kDateLen = 16;
// Text-field values, and in normal mode check states ("x" or "").
extern std::array<std::array<char, kInputMerkLen>, kInputMerkRows> input_merk;
// Check states in check-table mode.
extern std::array<int32_t, kButtons> buttons;
// Date-field texts.
extern std::array<std::array<char, kDateLen>, kDateRows> datebuff;

extern int32_t fAenderungen;   // a field was changed by the user
extern int32_t ga_flag;        // check-table mode (set for good by command 788)
extern int32_t input_form_nr;  // number of the last FORMINIT, -1 at start
extern int32_t tab_dir;        // Shift is held (Tab goes backwards)
inline constexpr int32_t input_charwidth = 9;  // pixels per SIZE unit
inline constexpr int kLastNameMax = 29;
extern std::array<char, kLastNameMax + 1> lastname;

// ---------------------------------------------------------------- layout and reset

// INPUT and FORMINIT at the current position of the layout pass.
void Befehl_Input();
// Height of a closed date field: the line's text cell and 4 pixels above and below.
int32_t DateFieldHeight();
void Befehl_FormInit();
// Saves the values of the fields into the tables and destroys them.
void FormsFree();
// Forgets the window handles of all entries and the remembered group name.
void FormsClear();
// Moves every field to (x - xPos, y - yPos) of the window record without
// redrawing, and invalidates those whose top lies between 29 pixels above
// the window and 30 below its bottom.
void MoveFields();
// Moves the fields created on the line that ends by its alignment shift s.
void ShiftLineFields(int32_t s);
// Plugs the form unit into the layout pass (form_hooks).
void InstallFormHooks();

// ---------------------------------------------------------------- host commands

// 791: the text of every text field into input_merk; result anz_input.
int32_t ReadTextFields();
// 792: input_merk into every text field.
void WriteTextFields();
// 793: with clear false fAenderungen is cleared first; result fAenderungen.
int32_t TakeChanges(bool keep);

// WM_COMMAND from a control of the html window; true when it came from a
// field of the page.
bool FormCommand(WPARAM wParam, LPARAM lParam);

// Empties input_merk (registration) / buttons and datebuff (window creation).
void ClearInputMerk();
void ClearButtonsAndDates();

// The field number of an entry (its name as a number; 0 when empty).
int32_t FieldNumber(const s_input& entry);

}  // namespace html
