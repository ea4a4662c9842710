#pragma once
// Prints a page of the web view as text: the view lays the page out as a
// PDF document of the printer's page size (text stays text, pictures stay
// pictures), which goes to the chosen PDF file, or as a print job to the
// chosen printer of the print system.
#include <functional>

class QPrinter;
class QWebEnginePage;

namespace viewer {

// Starts printing the page on the printer as the print dialog set it up
// (page size, orientation, margins, page range, copies). `done` runs once
// with the outcome when the job has been handed on (or failed). The page
// and the printer must live until then.
void SeiteDrucken(QWebEnginePage* page, QPrinter* printer, std::function<void(bool ok)> done);

}  // namespace viewer
