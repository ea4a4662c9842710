#pragma once
// The form fields of a text page and the colour markers of the selection:
// saving the fields to a form-data file and loading them back, clearing
// them, setting a marker on the selected lines, and saving the page as text.
#include <string>
#include <string_view>

#include "HTML/forms.h"
#include "platform/win/window.h"

namespace ravendo {

inline constexpr size_t kFormPuffer = 64000;
inline constexpr size_t kMaxFeldText = 1000;

// The text of a form-data file of the field table's first count entries
// (kind 0: the quoted text with '"' as '\''; check boxes and radio buttons
// "1" or "0"; others empty; each followed by ";"), cut where the next value
// would not fit into the form buffer.
std::string FormText(const html::s_input* table, int count);
// Puts the values of a form-data file into the fields.
void FormLaden(std::string_view text, const html::s_input* table, int count);

void SaveForm();
void LoadForm();
// Clears the field entries 0 to 149 except 4, 5 and 6.
void DelForm();
// Notification 891: empties the text-field values and shows the page again.
void FormLeeren891();
// Sets a colour marker (0 to 2) on the selection, or removes the markers there (3).
void Farbmarker(platform::win::HWND owner, int colour);
// Saves the shown page as text ("Textdateien (*.TXT)").
void TextSpeichern();

}  // namespace ravendo
