#pragma once
// Text links, anchors and image-map areas: the hot areas that the window
// tests on mouse moves and clicks (CheckHot, state.h).
#include <cstdint>

#include "HTML/state.h"

namespace html {

// Origin of the last picture with a USEMAP attribute (document coordinates).
extern int32_t usemap_x, usemap_y;
// A hit or anchor has been found in this pass (yFundstelle is valid).
extern bool fundstelle_gefunden;

void new_hot(const char* attributes);  // A
void Befehl_A();
void Befehl_EndA();
void Befehl_Map();                     // AREA

// Copies a link text into a hot-area entry (at most 39 characters).
void SetRef(t_hot& entry, const char* text);

// Resets the link state at the start of a pass.
void ResetLinks();

// Moves the link areas of the line being flushed by the line's alignment
// shift: the areas closed on this line (by /A) and the one still open.
// Called once per flush; the next line starts with no closed areas.
void ShiftLineLinks(int32_t s);

}  // namespace html
