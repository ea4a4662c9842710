#pragma once
// Links to folders the DATEN container does not hold (content of a larger
// edition) are turned off after a page is read, so that they show as plain
// text: the tag's "a" becomes "x".
#include <functional>
#include <string>
#include <string_view>

namespace browser {

// Whether a folder (relative to the data folder, backslashes) is listed.
using TOrdnerGelistet = std::function<bool(std::string_view folder)>;

// `LinksPruefen` on a page of the content subfolder (changed in place).
void LinksPruefen(std::string& page, std::string_view contentFolder, const TOrdnerGelistet& listed);

// The folder a link target names, resolved against the content subfolder
// (leading "../" or "..\" go up); empty when it names none.
std::string LinkOrdner(std::string_view target, std::string_view contentFolder);

}  // namespace browser
