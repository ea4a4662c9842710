#include "BROWSER/htmlumschreiben.h"

#include "BROWSER/text.h"

namespace browser {

namespace {

enum class RefKind { Picture, Link, Other };

struct TAttribute {
    std::string_view Name;
    RefKind Kind;
};
// "PATH#" stands for a value without attribute syntax ("#PATH#bild.gif").
inline constexpr TAttribute kAttributes[] = {
    {"SRC=", RefKind::Picture}, {"HREF=", RefKind::Other}, {"action=", RefKind::Link},
    {"background=", RefKind::Other}, {"PATH#", RefKind::Other},
};

bool IsTrigger(char c) { return c == ' ' || c == '#' || c == '\n' || c == '\r'; }
bool EndsValue(char c) { return c == '"' || c == '\'' || c == ' ' || c == '>' || c == '\t' || c == '\n' || c == '\r'; }

// An HREF is a link inside "<a " / "<a\r" or "<area".
bool InLinkTag(std::string_view page, size_t at) {
    const size_t lt = page.rfind('<', at);
    if (lt == std::string_view::npos) return false;
    const std::string_view tag = page.substr(lt);
    if (tag.size() >= 3 && (tag[1] == 'a' || tag[1] == 'A') && (tag[2] == ' ' || tag[2] == '\r')) return true;
    return IStartsWith(tag, "<area");
}

// A value that names a scheme or drive (":" within its first 12 characters,
// before any ">") or an anchor stays as it is.
bool IsAbsoluteValue(std::string_view value) {
    if (!value.empty() && value[0] == '#') return true;
    for (size_t i = 0; i < value.size() && i < 12; ++i) {
        if (value[i] == '>') break;
        if (value[i] == ':') return true;
    }
    return false;
}

std::string ValueWord(std::string_view value) {
    size_t n = 0;
    while (n < value.size() && !EndsValue(value[n])) ++n;
    return std::string(value.substr(0, n));
}

// Takes the last folder off the output, not before floor.
void DropLastFolder(std::string& out, size_t floor) {
    if (out.size() <= floor) return;
    size_t end = out.size();
    if (out[end - 1] == '/') --end;
    const size_t slash = out.rfind('/', end == 0 ? 0 : end - 1);
    if (slash == std::string::npos || slash + 1 < floor) {
        out.resize(floor);
        return;
    }
    out.resize(slash + 1);
}

// ".htm#" inside a tag, without "http://" or "target=" between the tag's
// start and it, becomes ".HTM$".
void MarkAnchors(std::string& out) {
    size_t at = 0;
    while ((at = IFind(out, ".htm#", at)) != std::string::npos) {
        const size_t lt = out.rfind('<', at);
        const size_t gt = out.rfind('>', at);
        const bool inTag = lt != std::string::npos && (gt == std::string::npos || gt < lt);
        if (inTag) {
            const std::string_view between = std::string_view(out).substr(lt, at - lt);
            if (IFind(between, "http://") == std::string::npos && IFind(between, "target=") == std::string::npos)
                out.replace(at, 5, ".HTM$");
        }
        at += 5;
    }
}

}  // namespace

std::string UrlFolder(std::string_view folder) {
    std::string s = SlashForm(folder);
    while (!s.empty() && s[0] == '/') s.erase(0, 1);
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

std::string HtmlUmschreiben(std::string_view page, const TRewriteFolders& folders) {
    const std::string d = "/" + UrlFolder(folders.DataFolder);
    const std::string s = SlashForm(folders.ContentFolder);
    std::string out;
    out.reserve(page.size() + page.size() / 4 + 256);
    size_t i = 0;
    while (i < page.size()) {
        const char c = page[i++];
        out += c;
        if (!IsTrigger(c)) continue;
        const TAttribute* attr = nullptr;
        for (const auto& a : kAttributes)
            if (IStartsWith(page.substr(i), a.Name)) {
                attr = &a;
                break;
            }
        if (!attr) continue;
        RefKind kind = attr->Kind;
        if (attr->Name == "HREF=" && InLinkTag(page, i)) kind = RefKind::Link;
        if (attr->Name == "PATH#" && c == '#') {
            out.pop_back();
            i += attr->Name.size();
        } else {
            out.append(page.substr(i, attr->Name.size()));
            i += attr->Name.size();
            while (i < page.size() && (page[i] == ' ' || page[i] == '\t' || page[i] == '\n' || page[i] == '\r' ||
                                       page[i] == '"' || page[i] == '\''))
                out += page[i++];
        }
        std::string_view value = page.substr(i);
        if (IStartsWith(value, "~tmpbmp~")) {
            out += folders.PreviewPicture;
            i += 8;
            continue;
        }
        if (value.empty() || IsAbsoluteValue(value)) continue;
        std::string base = d;
        if (kind == RefKind::Picture && !folders.UpdateFolder.empty() && folders.FileExists) {
            std::string candidate = folders.UpdateFolder;
            if (!folders.ContentFolder.empty()) candidate += folders.ContentFolder + "\\";
            candidate += ValueWord(value);
            if (folders.FileExists(candidate)) base = "/" + UrlFolder(folders.UpdateFolder);
        }
        if (kind == RefKind::Link) out += "x-v8://";
        out += base;
        const size_t floor = out.size();
        if (value[0] == '\\' || value[0] == '/') {
            ++i;   // the value names a path from the folder's root
        } else {
            if (!s.empty()) out += s + "/";
            while (i + 3 <= page.size() && page[i] == '.' && page[i + 1] == '.' &&
                   (page[i + 2] == '/' || page[i + 2] == '\\')) {
                i += 3;
                DropLastFolder(out, floor);
            }
        }
        while (i < page.size() && !EndsValue(page[i])) {
            out += page[i] == '\\' ? '/' : page[i];
            ++i;
        }
    }
    MarkAnchors(out);
    return out;
}

}  // namespace browser
