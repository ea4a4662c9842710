#pragma once
// How the workflow units read their content files, each with a byte limit:
// through the content-file opener (container, then plain file in the data
// or update folder), from the CD data folder then the update folder, from
// the update folder first, or from the program folder.
#include <string>
#include <string_view>

namespace browser {

// unpack_fopen, relative to the current directory.
bool InhaltLesen(std::string_view name, size_t max, std::string& text);
// cd_fopen: data folder, then update folder.
bool CdLesen(std::string_view name, size_t max, std::string& text);
// The update folder first, then the data folder.
bool UpdateDannCdLesen(std::string_view name, size_t max, std::string& text);
// mfopen: the program folder.
bool ProgrammLesen(std::string_view name, size_t max, std::string& text);

}  // namespace browser
