/*
 * Walks through the tags of a page, resolves the folder each checked link points to, and disables
 * the link when the callback does not list that folder. LinkOrdner does the resolving purely on
 * text, without touching the disk. Disabling replaces one character by another, so the page keeps
 * its length and the scan can go on in place.
 */
#include "BROWSER/linkspruefen.h"

#include "BROWSER/text.h"

namespace browser {

namespace {

constexpr size_t kMaxZiel = 256;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string LinkOrdner(std::string_view target, std::string_view contentFolder) {
    std::string folder(contentFolder);
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    // A target from the root names its folder from the data folder.
    if (!target.empty() && (target[0] == '/' || target[0] == '\\')) folder.clear();
    // "./" stays in the page's folder.
    while (target.size() >= 2 && target[0] == '.' && (target[1] == '/' || target[1] == '\\')) target.remove_prefix(2);
    // Each step up drops the last folder; at the top the folder simply stays empty. From "a\b" the
    // target "../c/d.htm" leaves folder "a", gives the path "a\c\d.htm" and so the result "a\c".
    while (target.size() >= 3 && target[0] == '.' && target[1] == '.' && (target[2] == '/' || target[2] == '\\')) {
        target.remove_prefix(3);
        const size_t cut = folder.rfind('\\');
        folder.resize(cut == std::string::npos ? 0 : cut);
    }
    std::string path = folder.empty() ? std::string(target) : folder + "\\" + std::string(target);
    path = BackslashForm(path);
    const size_t last = path.rfind('\\');
    path.resize(last == std::string::npos ? 0 : last);
    while (!path.empty() && path[0] == '\\') path.erase(0, 1);
    return path;
}

void LinksPruefen(std::string& page, std::string_view contentFolder, const TOrdnerGelistet& listed) {
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        // Only the first letter is tested, so another tag beginning with "a", such as "area", is
        // treated the same if it has an href.
        if (at + 1 >= page.size() || (page[at + 1] != 'a' && page[at + 1] != 'A')) continue;
        const size_t gt = page.find('>', at);
        const size_t tagEnd = gt == std::string::npos ? page.size() : gt;
        const std::string_view tag = std::string_view(page).substr(at, tagEnd - at);
        const size_t href = IFind(tag, " href");
        if (href == std::string_view::npos) continue;
        // i and end count from the start of the tag, not of the page, hence the added at in the
        // page accesses below.
        size_t i = href + 5;
        while (i < tag.size() && (IsBlank(tag[i]) || tag[i] == '=')) ++i;
        while (i < tag.size() && (IsBlank(tag[i]) || tag[i] == '"' || tag[i] == '\'')) ++i;
        size_t end = i;
        while (end < page.size() - at && page[at + end] != '"' && page[at + end] != '\'' && page[at + end] != '>') ++end;
        const std::string_view target = std::string_view(page).substr(at + i, end - i);
        if (target.empty() || target.size() > kMaxZiel) continue;
        // Plain names such as "x.htm" and full addresses with a scheme are left alone; only
        // targets that begin with a dot or a slash are checked.
        if (target[0] != '.' && target[0] != '/' && target[0] != '\\') continue;
        const std::string folder = LinkOrdner(target, contentFolder);
        // An empty result means the data folder itself, which is not looked up.
        if (!folder.empty() && !listed(folder)) page[at + 1] = 'x';
    }
}

}  // namespace browser
