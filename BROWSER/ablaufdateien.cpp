/*
 * Reads whole content files into a string, cut at a byte limit, and hands their text out line by
 * line. The readers differ in where they look; InhaltLesen goes through the unpack calls, the
 * others share ReadAll. TTextZeilen only holds a view of the text, so the string behind it must
 * outlive it.
 */
#include "BROWSER/ablaufdateien.h"

#include "BROWSER/folders.h"
#include "BROWSER/text.h"
#include "BROWSER/unpack.h"
#include "platform/os/file.h"

namespace browser {

namespace {

bool ReadAll(platform::os::File& f, size_t max, std::string& text) {
    if (!f) return false;
    text.clear();
    char buffer[8192];
    while (text.size() < max) {
        // The last request is shortened so that the text never passes max: with 10000 it asks for
        // 8192 and, after a full read, for 1808 bytes. A longer file is cut and still counts as
        // read.
        const int64_t n = f.Read(buffer, std::min(sizeof buffer, max - text.size()));
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

bool TTextZeilen::Next(std::string& line, size_t max) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view l = text_.substr(pos_, end - pos_);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    line = std::string(l.substr(0, max));
    // Lies past the end when the last line has no LF; the >= test above covers that.
    pos_ = end + 1;
    return true;
}

bool TTextZeilen::Number(int64_t& value, int64_t low, int64_t high) {
    std::string line;
    // A line that is refused is consumed all the same.
    return Next(line, 79) && ReadCount(line, value) && value >= low && value <= high;
}

bool InhaltLesen(std::string_view name, size_t max, std::string& text) {
    TUnpackFile f = unpack_fopen(name);
    if (!f) return false;
    text = unpack_read_all(f, max);
    return true;
}

bool CdLesen(std::string_view name, size_t max, std::string& text) {
    platform::os::File f = cd_fopen(name);
    return ReadAll(f, max, text);
}

bool UpdateDannCdLesen(std::string_view name, size_t max, std::string& text) {
    const TFolders& folders = Folders();
    if (!folders.UpdateFolder.empty()) {
        const platform::os::NativePath p = ReadableInside(folders.UpdateFolder + std::string(name), folders.UpdateFolder);
        if (!p.Empty()) {
            platform::os::File f = platform::os::File::Open(p, platform::os::Access::Read, platform::os::Share::Shared);
            // Only a file that cannot be opened here leads on to the data folder; an empty one
            // counts as found.
            if (ReadAll(f, max, text)) return true;
        }
    }
    const platform::os::NativePath p = ReadableInside(folders.DataFolder + std::string(name), folders.DataFolder);
    if (p.Empty()) return false;
    platform::os::File f = platform::os::File::Open(p, platform::os::Access::Read, platform::os::Share::Shared);
    return ReadAll(f, max, text);
}

bool ProgrammLesen(std::string_view name, size_t max, std::string& text) {
    platform::os::File f = mfopen(name);
    return ReadAll(f, max, text);
}

}  // namespace browser
