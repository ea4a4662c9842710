#pragma once
// Small text helpers of the engine (CP1252 bytes; only ASCII letters fold).
#include <string>

#include "platform/os/paths.h"
#include <string_view>
#include <vector>

namespace vexo6 {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Letters of labels and terms: ASCII letters and the CP1252 letters from 0xC0 on.
inline bool IsLetter(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= 0xC0 && u != 0xD7 && u != 0xF7);
}
bool IEquals(std::string_view a, std::string_view b);
// Position of needle in text from from on, without regard to case; npos when absent.
size_t IFind(std::string_view text, std::string_view needle, size_t from = 0);
std::string UpperAscii(std::string_view text);
std::string Trim(std::string_view text);
// The leading decimal number of text ("3.5", "-2", "1e3"); 0 when none.
double ParseDecimal(std::string_view text);
// Reads at most maxBytes of the file rel below folder (relative paths may
// not leave the folder). False when it cannot be opened.
bool ReadFileIn(const std::string& folder, const std::string& rel, size_t maxBytes, std::string* out);
// Reads at most maxBytes of a file already found, by its size; false when
// it cannot be opened.
bool ReadNativeFile(const platform::os::NativePath& native, size_t maxBytes, std::string* out);
// The native path of rel below folder, when it exists and stays inside.
bool ResolveIn(const std::string& folder, const std::string& rel, platform::os::NativePath* native);
// Splits a command line into words: blanks separate, double quotes group.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace vexo6
