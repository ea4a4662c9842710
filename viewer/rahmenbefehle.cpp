/*
 * Writes a page's text to a file and turns a chosen file name into a link.
 */
#include "viewer/rahmenbefehle.h"

#include "BROWSER/seitentext.h"
#include "BROWSER/text.h"
#include "platform/os/file.h"

namespace viewer {

int TextSpeichern(const std::string& path, std::string_view page) {
    const std::string text = browser::html_tags_raus(page);
    platform::os::File f = platform::os::File::Create(path);
    if (!f) return -1;
    // A short write counts as a failure too.
    const bool written = f.Write(text.data(), text.size()) == static_cast<int64_t>(text.size());
    f.Close();
    return written ? 0 : -1;
}

std::string OeffnenLink(std::string_view chosen) {
    std::string link(chosen);
    const size_t slash = link.find_last_of("\\/");
    const std::string_view name = std::string_view(link).substr(slash == std::string::npos ? 0 : slash + 1);
    // The dot is sought in the name alone, so a folder such as "a.b" does not count: "c:\a.b\test"
    // gets ".qd6" and ends as "\test.qd6".
    if (name.find('.') == std::string_view::npos) link += ".qd6";
    if (!browser::IEndsWith(link, ".qd6")) return link;
    const size_t cut = link.find_last_of("\\/");
    return "\\" + link.substr(cut == std::string::npos ? 0 : cut + 1);
}

}  // namespace viewer
