/*
 * Cuts lines out of 64 KB blocks, joining a line that spans several. Fill moves offset_ behind the
 * loaded block, so Position has to subtract what pos_ has not yet passed.
 */
#include "BROWSER/zeilenleser.h"

#include <algorithm>
#include <cstring>

namespace browser {

namespace {
constexpr size_t kBlock = 64 * 1024;
}

bool TZeilenLeser::Fill() {
    if (end_) return false;
    buffer_.resize(kBlock);
    const int64_t got = offset_ >= 0 ? file_.ReadAt(offset_, buffer_.data(), kBlock) : -1;
    if (got <= 0) {
        buffer_.clear();
        end_ = true;
        pos_ = 0;
        return false;
    }
    buffer_.resize(static_cast<size_t>(got));
    offset_ += got;
    pos_ = 0;
    return true;
}

bool TZeilenLeser::Next(std::string& line, size_t max) {
    line.clear();
    bool any = false;
    for (;;) {
        // A last line without LF still counts: any is true once a byte was seen, so the end is
        // reported on the next call.
        if (pos_ >= buffer_.size() && !Fill()) return any;
        any = true;
        const char* start = buffer_.data() + pos_;
        const size_t left = buffer_.size() - pos_;
        const void* nl = std::memchr(start, '\n', left);
        const size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : left;
        // Past the limit nothing is added, but pos_ still moves on to the LF.
        if (line.size() < max) line.append(start, std::min(take, max - line.size()));
        pos_ += take;
        if (nl) {
            ++pos_;
            // A CR before the LF is not part of the line (it may stand at the cut).
            if (take <= max && !line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
    }
}

}  // namespace browser
