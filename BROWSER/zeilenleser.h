#pragma once
// Reads the lines of an index or list file from a byte offset on, through a
// block buffer. Lines end with LF (a CR before it is dropped); a line longer
// than the caller's limit is cut there and its rest skipped, so no line
// grows past the limit however the file is made.
//
// Threads: one reader per thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/file.h"

namespace browser {

class TZeilenLeser {
public:
    TZeilenLeser(platform::os::File& file, int64_t offset) : file_(file), offset_(offset) {}

    // The next line (at most max characters); false at the end of the file.
    bool Next(std::string& line, size_t max);
    // Offset of the first byte not yet returned.
    int64_t Position() const { return offset_ - static_cast<int64_t>(buffer_.size() - pos_); }

private:
    bool Fill();

    platform::os::File& file_;
    int64_t offset_;
    std::string buffer_;
    size_t pos_ = 0;
    bool end_ = false;
};

}  // namespace browser
