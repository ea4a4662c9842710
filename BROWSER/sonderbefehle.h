#pragma once
// The script commands the mask interpreter does not know itself: window
// title, placing the HTML view and showing a page in it, folders, the
// contents pane, form previews, chapter titles, and the command families of
// the workflow and application-letter editions.
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/seitentext.h"

namespace browser {

// The HTML area inside the stage that mask scripts define.
struct THtmlArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const THtmlArea&) const = default;
};
THtmlArea& HtmlArea();

// The previous topics (shared with the page pipeline).
TBisherigeThemen& BisherigeThemen();

// The book title and chapter heading lines of the shown page.
struct TTitelTexte {
    std::string BookTitle;
    std::string Heading;
};
TTitelTexte& TitelTexte();

// Runs a command; names compare without regard to case, an unknown one does nothing.
void sonderbefehle(std::string_view name, const std::vector<std::string>& args);

}  // namespace browser
