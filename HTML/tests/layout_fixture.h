#pragma once
// Lays pages out through the html library's pass onto a recording canvas,
// with the process-wide state set up as a fresh window would have it.
#include <string>
#include <string_view>
#include <vector>

#include "HTML/fonts.h"
#include "HTML/layout.h"
#include "HTML/state.h"
#include "platform/gfx/fonts.h"
#include "platform/gfx/recorder.h"

namespace html_test {

using platform::gfx::OpKind;
using platform::gfx::RecordedOp;

struct Geometry {
    int width = 400;      // cxHtml and xUmbruch
    int height = 600;     // cyHtml
    int wrap = -1;        // xUmbruch (-1: the width)
    int left = 0;         // RandLinks
    int top = 5;          // RandOben
    int yPos = 0;
    int set = 0;          // size set
};

// Resets the library as a new page (command 781) would, then runs one pass.
class PageLayout {
public:
    explicit PageLayout(std::string page, Geometry g = {}) : page_(std::move(page)), g_(g), canvas_(g.width, g.height) {
        html::iFontGroesse = g.set;
        html::print_mode = 0;
        html::link_color = html::kDefaultLinkColor;
        html::bFundstelleAnzeigen1 = 0;
        html::sprungziel = "";
        html::InitFont(g.set);
        html::HTML_Init();
        html::szHtmlBuff = page_.c_str();
        record_.RandLinks = g.left;
        record_.RandOben = g.top;
        record_.cxHtml = g.width;
        record_.cyHtml = g.height;
        record_.xPos = 0;
        record_.yPos = g.yPos;
        record_.xUmbruch = g.wrap >= 0 ? g.wrap : g.width;
    }
    // Runs a pass (again) and returns the operations it drew.
    const std::vector<RecordedOp>& Run() {
        canvas_.Clear();
        html::HTML_Display(canvas_, record_);
        return canvas_.Ops();
    }
    std::vector<RecordedOp> Texts() const { return canvas_.Ops(OpKind::Text); }
    std::vector<RecordedOp> Lines() const { return canvas_.Ops(OpKind::Line); }
    // The first text drawn with exactly this text, or null.
    const RecordedOp* Find(std::string_view text) const {
        for (const auto& op : canvas_.Ops())
            if (op.kind == OpKind::Text && op.text == text) return &op;
        return nullptr;
    }
    html::HtmlFensterKoords& Record() { return record_; }
    platform::gfx::RecordingCanvas& Canvas() { return canvas_; }
    const std::string& Page() const { return page_; }

private:
    std::string page_;
    Geometry g_;
    platform::gfx::RecordingCanvas canvas_;
    html::HtmlFensterKoords record_;
};

// Metrics of the fonts the layout uses.
inline platform::gfx::LOGFONT Key(int height, int weight = 400, const char* face = "Arial") {
    return platform::gfx::MakeLogFont(height, weight, face);
}
inline int LineHeight(int height, int weight = 400, const char* face = "Arial") {
    return platform::gfx::GetFontMetrics(Key(height, weight, face)).tm.tmHeight - 1;
}
inline int TextWidth(std::string_view text, int height, int weight = 400, const char* face = "Arial") {
    const auto& m = platform::gfx::GetFontMetrics(Key(height, weight, face));
    int w = 0;
    for (unsigned char c : text) w += m.widths[c];
    return w;
}

}  // namespace html_test
