/*
 * Decides what becomes of a URL the view is about to open, and runs the form commands that come
 * out of that decision. BeforeNavigate applies its tests in a fixed order and returns at the first
 * one that settles the matter. A link that gets past them is put into backslash form, decoded with
 * url_decode and compared with the shown page's folder until a relative link is left. It only
 * returns a kind and a text; a FormData text is the command FormDataBefehl takes, which picks a
 * host function by its prefix.
 */
#include "viewer/navigation.h"

#include "BROWSER/browserhost.h"
#include "BROWSER/htmlumschreiben.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/text.h"

namespace viewer {

using browser::IEquals;
using browser::IStartsWith;

// Decodes in a single pass, so "%2541" gives "%41" and not "A". A "%" without two hex digits
// behind it is copied as it stands. The result is raw bytes; no character set conversion happens
// here.
std::string url_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            // "%4a" gives 4 * 16 + 10 = 74, the letter "J".
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

struct TBase {
    std::string_view Prefix;
    std::string_view Base;   // with backslashes
};
inline constexpr TBase kBases[] = {
    {"x-v8:///", "x-v8:\\\\\\"}, {"x-v8://", "x-v8:\\\\"}, {"v8cd://cd/", "v8cd:\\\\cd\\"},
    {"file:///", "file:\\\\\\"}, {"file://", "file:\\\\"},
};

// The position where a URL's query or anchor begins, or its end.
size_t QueryOrAnchor(std::string_view url) {
    // A "#" is looked for only when the URL has no "?".
    size_t e = url.find('?');
    if (e == std::string_view::npos) e = url.find('#');
    return e == std::string_view::npos ? url.size() : e;
}

}  // namespace

TNavigation BeforeNavigate(std::string_view rawUrl, const TNavigationContext& c) {
    std::string url(rawUrl);
    // 3. Anchors the page rewriting hid.
    if (const size_t mark = browser::IFind(url, ".HTM$"); mark != std::string::npos) url[mark + 4] = '#';
    // 4. The temporary page itself.
    const size_t e = QueryOrAnchor(url);
    // The check e >= 8 keeps e - 8 from wrapping below zero. An empty TempPage is left out because
    // an empty text is a prefix of every URL.
    if ((e >= 8 && IEquals(std::string_view(url).substr(e - 8, 8), ".tmp.htm")) ||
        (!c.TempPage.empty() && IStartsWith(url, c.TempPage)) || IEquals(c.TargetFrame, "_new_ie"))
        return {TNavigationKind::LetThrough, {}};
    // 5. Form commands.
    if (IStartsWith(url, "formdata://")) {
        std::string d = url.substr(11, 4095);
        if (d.empty()) return {TNavigationKind::Ignore, {}};
        d.pop_back();
        return {TNavigationKind::FormData, d};
    }
    // 6. Internet pages open outside.
    if (IStartsWith(url, "http://") && c.TargetFrame.empty()) return {TNavigationKind::OpenOutside, url};
    // 7. The base the link is relative to.
    std::string base;
    bool found = false;
    for (const auto& b : kBases)
        if (IStartsWith(url, b.Prefix)) {
            base = b.Base;
            found = true;
            break;
        }
    // Without a known scheme, only a network path, a drive path or a path from the root can be
    // compared with the data folder. Other links, such as an http URL aimed at a named frame, go
    // through.
    if (!found) {
        if (url.size() >= 2 && url[0] == '\\' && url[1] == '\\') {
            base = "\\\\";
        } else if ((url.size() >= 2 && url[1] == ':') || (!url.empty() && url[0] == '\\')) {
            base.clear();
        } else {
            return {TNavigationKind::LetThrough, {}};
        }
    }
    base += browser::BackslashForm(browser::UrlFolder(c.DataFolder));
    if (!c.ContentFolder.empty()) base += c.ContentFolder + "\\";
    // 8. Backslashes and decoding.
    url = url_decode(browser::BackslashForm(url));
    // 9. The link relative to the shown page's folder.
    std::string r;
    bool inside = false;
    // Round 0 tries the page's own folder; each later round removes one folder from the base and
    // adds one "..\", so at most nine levels are climbed. With the page in "c:\d\html\", the link
    // "c:\d\bild\a.gif" matches in round 1 and becomes "..\bild\a.gif".
    for (int round = 0; round < 10; ++round) {
        if (round > 0) {
            if (!base.empty() && base.back() == '\\') base.pop_back();
            const size_t cut = base.rfind('\\');
            if (cut == std::string::npos) break;
            base.resize(cut + 1);
            r += "..\\";
        }
        if (IStartsWith(url, base)) {
            inside = true;
            break;
        }
    }
    if (!inside) return {TNavigationKind::Ignore, {}};
    r += url.substr(base.size());
    // 10. Links into the temporary folder name the file alone.
    const size_t colon = url.find(':');
    // Finds where the path begins behind the scheme and its backslashes; the host "cd" has to be
    // skipped separately or it would count as a folder.
    size_t pathAt = colon == std::string::npos ? 0 : url.find_first_not_of('\\', colon + 1);
    if (IStartsWith(url, "v8cd:\\\\cd\\")) pathAt = 10;   // behind the scheme's one host
    if (pathAt != std::string::npos && !c.TempFolder.empty()) {
        const std::string path = "\\" + url.substr(pathAt);
        const size_t slash = path.rfind('\\');
        // Only a file directly in the temporary folder matches: "v8cd:\\cd\tmp\a.htm" gives the
        // path "\tmp\a.htm", and with "\tmp\" as TempFolder the link is just "a.htm".
        if (IEquals(path.substr(0, slash + 1), c.TempFolder)) r = path.substr(slash + 1);
    }
    return {TNavigationKind::Dispatch, r};
}

// Commands are told apart by prefix, so longer words must be tested before the shorter ones they
// begin with: "load_dwl2" before "load_dwl" before "load", and "savedefaults" and "save_dwl"
// before "save". A command that matches nothing has no effect.
void FormDataBefehl(std::string_view d, std::string_view posted) {
    browser::IBrowserHost& h = browser::Host();
    // The rest of the command from position n, or empty when d is too short; a plain substr would
    // throw there.
    const auto from = [&](size_t n) { return std::string(d.size() > n ? d.substr(n) : std::string_view()); };
    const std::string data(posted.substr(0, 4095));
    struct TLoadPage { std::string_view Command; std::string_view Page; };
    static constexpr TLoadPage kLoadPages[] = {
        {"load_unf", "unf.htm"}, {"load_ber", "berkr.htm"}, {"load_asv", "asv.htm"}, {"load_gru", "grundunt.htm"}};
    if (d.starts_with("print")) {
        h.Funktion("Druck300Formular", from(6));
        return;
    }
    // These words also begin with "load", so they must be caught before the plain "load" below,
    // which opens no page first.
    for (const auto& l : kLoadPages)
        if (d.starts_with(l.Command)) {
            browser::Cmd_Hyperlink(l.Page);
            h.Funktion("LoadForm", "form,0");
            return;
        }
    if (d.starts_with("preview")) {
        h.Funktion("DruckVorschau", from(9));
    } else if (d.starts_with("savedefaults")) {
        h.Funktion("FormularFlag_Schreiben", data);
    } else if (d.starts_with("loadpre")) {
        h.Funktion("LoadForm", "form_pre,0");
    } else if (d.starts_with("load_dwl2")) {
        h.Funktion("LoadForm", "form_pre,2");
    } else if (d.starts_with("load_dwl")) {
        h.Funktion("LoadForm", "form_pre,1");
    } else if (d.starts_with("load")) {
        h.Funktion("LoadForm", "form,0");
    } else if (d.starts_with("save_dwl")) {
        h.Funktion("SaveForm", from(8) + ",1");
    } else if (d.starts_with("save")) {
        h.Funktion("SaveForm", from(5) + ",0");
    } else if (d.starts_with("bestell")) {
        h.Funktion("BestellFormular", data);
    }
}

}  // namespace viewer
