#pragma once
// The browser core's function calls for bookmarks, notes, markers, the
// macro recorder, form data, to-do lists and file copies, carried out
// with the viewer's windows and files.
#include <string>
#include <string_view>

namespace viewer {

// Runs the function when it is one of these; false for any other name.
bool DienstFunktion(std::string_view name, std::string_view arg, std::string& result);

}  // namespace viewer
