#pragma once
// Rewriting of a page text before the HTML view shows it from its temporary
// copy: picture references and links are made absolute (data folder, or the
// update folder for pictures found there), links get the scheme "x-v8:///"
// so that a click comes back to the link dispatcher, and ".htm#" anchors in
// tags become ".HTM$" (the view turns them back on navigation).
#include <functional>
#include <string>
#include <string_view>

namespace browser {

struct TRewriteFolders {
    std::string DataFolder;      // canonical, with backslashes and a trailing one
    std::string UpdateFolder;    // empty = none
    std::string ContentFolder;   // the page's folder below the data folder ("" at the root)
    std::string PreviewPicture;  // replaces "~tmpbmp~"
    // Whether a file (system path) exists; pictures found in the update
    // folder are taken from there.
    std::function<bool(const std::string&)> FileExists;
};

// The link prefix of a folder: its slash form without a leading slash
// ("\home\cd\daten\" gives "home/cd/daten/"), so that "x-v8:///" and
// "/" + prefix both name the folder as an absolute path.
std::string UrlFolder(std::string_view folder);

// `HtmlUmschreiben`: the rewritten page (grown as needed).
std::string HtmlUmschreiben(std::string_view page, const TRewriteFolders& folders);

}  // namespace browser
