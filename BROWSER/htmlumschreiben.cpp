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

// The last "<" at or before a place of the page; the places asked for
// never go back, so the whole page is looked at once.
class TTagStarts {
public:
    explicit TTagStarts(std::string_view page) : page_(page) {}
    size_t LastAt(size_t at) {
        for (; scanned_ <= at && scanned_ < page_.size(); ++scanned_)
            if (page_[scanned_] == '<') last_ = scanned_;
        return last_;
    }

private:
    std::string_view page_;
    size_t scanned_ = 0;
    size_t last_ = std::string_view::npos;
};

// An HREF is a link inside "<a " / "<a\r" or "<area".
bool InLinkTag(std::string_view page, size_t at, TTagStarts& starts) {
    const size_t lt = starts.LastAt(at);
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
// start and it, becomes ".HTM$". One pass: the last "<" and ">" and whether
// either word began since that "<" are kept as the text goes by (neither
// word holds a ".", so one that began before a match ends before it).
void MarkAnchors(std::string& out) {
    size_t lt = std::string::npos, gt = std::string::npos;
    bool excluded = false;
    for (size_t at = 0; at < out.size(); ++at) {
        const char c = out[at];
        if (c == '<') {
            lt = at;
            excluded = false;
        } else if (c == '>') {
            gt = at;
        } else if (c == 'h' || c == 'H' || c == 't' || c == 'T') {
            const std::string_view rest = std::string_view(out).substr(at);
            if (lt != std::string::npos && (IStartsWith(rest, "http://") || IStartsWith(rest, "target=")))
                excluded = true;
        } else if (c == '.' && IStartsWith(std::string_view(out).substr(at), ".htm#")) {
            const bool inTag = lt != std::string::npos && (gt == std::string::npos || gt < lt);
            if (inTag && !excluded) out.replace(at, 5, ".HTM$");
            at += 4;
        }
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
    TTagStarts tagStarts(page);
    size_t i = 0;
    while (i < page.size()) {
        size_t plain = i;
        while (plain < page.size() && !IsTrigger(page[plain])) ++plain;
        out.append(page.substr(i, plain - i));
        if (plain == page.size()) break;
        i = plain;
        const char c = page[i++];
        out += c;
        const TAttribute* attr = nullptr;
        for (const auto& a : kAttributes)
            if (IStartsWith(page.substr(i), a.Name)) {
                attr = &a;
                break;
            }
        if (!attr) continue;
        RefKind kind = attr->Kind;
        if (attr->Name == "HREF=" && InLinkTag(page, i, tagStarts)) kind = RefKind::Link;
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
