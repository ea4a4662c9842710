#pragma once
// How the workflow units read their content files, each with a byte limit:
// through the content-file opener (container, then plain file in the data
// or update folder), from the CD data folder then the update folder, from
// the update folder first, or from the program folder.
#include <cstdint>
#include <string>
#include <string_view>

namespace browser {

// The lines of a workflow file read one after another (CR LF or LF), each
// cut (not split) at the limit its place gives, so that a long line never
// shifts the lines after it.
class TTextZeilen {
public:
    explicit TTextZeilen(std::string_view text) : text_(text) {}
    // The next line; false at the end.
    bool Next(std::string& line, size_t max);
    // The next line as a number within low..high; false otherwise.
    bool Number(int64_t& value, int64_t low, int64_t high);
    size_t Pos() const { return pos_; }
    void Seek(size_t pos) { pos_ = pos; }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// unpack_fopen, relative to the current directory.
bool InhaltLesen(std::string_view name, size_t max, std::string& text);
// cd_fopen: data folder, then update folder.
bool CdLesen(std::string_view name, size_t max, std::string& text);
// The update folder first, then the data folder.
bool UpdateDannCdLesen(std::string_view name, size_t max, std::string& text);
// mfopen: the program folder.
bool ProgrammLesen(std::string_view name, size_t max, std::string& text);

}  // namespace browser
