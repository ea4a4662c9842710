#pragma once
// Numbered, bulleted and definition lists and horizontal rules.
#include <array>
#include <cstdint>

#include "HTML/state.h"

namespace html {

extern int32_t list_typ;   // 1 numbered, 2 bulleted
extern int32_t list_nr;    // the next number
extern std::array<char, 10> li_buffer;  // marker text of the current item
extern const char* li_text;             // text position behind the LI tag

void Befehl_Ol();
void Befehl_Ul();      // UL and UL?
void Befehl_EndOl();
void Befehl_EndUl();
void Befehl_Li();
void Befehl_Dl();
void Befehl_Dt();
void Befehl_Dd();
void Befehl_EndDl();
void Befehl_Hr();

// Places the marker of a list item from the text at p (listitem).
void listitem();

}  // namespace html
