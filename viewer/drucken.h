#pragma once
// Printing: the shown page through the view, a whole chapter joined into one
// page, and form pictures (PCX) with the user's field values over them,
// also as a preview picture.
#include <string>
#include <string_view>

#include "platform/win/window.h"

namespace viewer {

// `Drucken`: the print command (the range dialog is `DruckBereichWaehlen`, viewer/dialoge.h).
void Drucken(platform::win::HWND owner);
// `Druck300`: prints a form picture (its name, or empty for the one of the
// shown page) with the posted form data (or none).
void Druck300(platform::win::HWND owner, std::string_view picture, std::string_view data, bool withData);
// `DruckVorschau`: writes the preview picture of a filled form.
void DruckVorschau(std::string_view data);

}  // namespace viewer
