#pragma once
// Launchers of outside programs: documents the viewer does not show itself
// (texts, spreadsheets, presentations, PDF files, databases) open with the
// desktop's handler; when none opens them, the viewer explains what to do
// or offers an installer that lies on the CD. Programs start with argument
// lists only.
#include <string>
#include <string_view>

namespace viewer {

// Kinds of `bearb`.
inline constexpr int kText = 0, kSpreadsheet = 1, kPresentation = 2, kPdf = 3;

// The path of a document link relative to the content folder (leading ".."
// steps applied), as `bearb` looks it up under the update and data folders.
std::string DokumentPfad(std::string_view contentFolder, std::string_view link);

void bearb(std::string_view link, int kind);
void oeffne_datenbank(std::string_view link);
void starte_symbol();

}  // namespace viewer
