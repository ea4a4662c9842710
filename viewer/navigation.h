#pragma once
// What the HTML view does with a navigation the browser starts: the
// temporary page goes through, "formdata://" runs a form function, internet
// links open outside, and every other link of the page comes back to the
// link dispatcher as a link relative to the shown page's folder.
#include <string>
#include <string_view>

namespace viewer {

// The scheme our pages and pictures are served by (as "file:" was).
inline constexpr std::string_view kCdScheme = "v8cd";
// Its one host: "v8cd://cd/<absolute path>".
inline constexpr const char* kCdHost = "cd";

struct TNavigationContext {
    std::string TempPage;        // URL of the current temporary page ("v8cd:///...")
    std::string TempFolder;      // system form with backslashes and a trailing one
    std::string DataFolder;      // canonical, backslashes
    std::string ContentFolder;
    std::string TargetFrame;     // empty for the page's own frame
};

enum class TNavigationKind { LetThrough, Dispatch, FormData, OpenOutside, Ignore };

struct TNavigation {
    TNavigationKind Kind = TNavigationKind::LetThrough;
    std::string Text;   // the link to dispatch, the form command d, or the URL to open
};

// Steps 3 to 10 of the view's navigation check (without the page-setup and
// pass-through steps, which the view keeps).
TNavigation BeforeNavigate(std::string_view url, const TNavigationContext& context);

// `url_decode`: %xx and "+" of a URL or form data.
std::string url_decode(std::string_view text);

// Runs a form command d of "formdata://" with the posted form data (the
// body of a POST form, CP1252 and URL-encoded) through the browser host.
void FormDataBefehl(std::string_view d, std::string_view posted);

}  // namespace viewer
