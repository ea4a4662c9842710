#pragma once
// Printing: the shown page through the view, a whole chapter joined into one
// page, and form pictures (PCX) with the user's field values over them,
// also as a preview picture.
#include <string>
#include <string_view>

class QWidget;

namespace viewer {

// `CDruckBereichDlg`: 0 current page, 1 whole chapter, -1 cancelled.
int DruckBereichWaehlen(QWidget* owner);
// `Drucken`: the print command.
void Drucken(QWidget* owner);
// `Druck300`: prints a form picture (its name, or empty for the one of the
// shown page) with the posted form data (or none).
void Druck300(QWidget* owner, std::string_view picture, std::string_view data, bool withData);
// `DruckVorschau`: writes the preview picture of a filled form.
void DruckVorschau(std::string_view data);

}  // namespace viewer
