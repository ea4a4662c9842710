#pragma once
// One fuzz case for the page parser and layout: the first two bytes choose
// the size set, print mode, search-hit mode, width and scroll position, the
// rest is the page text (cut at a NUL byte, as the host's buffer would be).
// Pictures come from an in-memory reader, so that no file is opened; form
// fields are laid out as the window lays them out, their controls being the
// window layer's controls without a screen, children of a stand-in for the
// html window.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "HTML/fonts.h"
#include "HTML/forms.h"
#include "HTML/window.h"
#include "HTML/layout.h"
#include "HTML/mem.h"
#include "HTML/pictures.h"
#include "HTML/state.h"
#include "HTML/gif.h"
#include "platform/gfx/recorder.h"
#include "platform/win/window.h"

namespace html_fuzz {

inline constexpr size_t kMaxPage = 256 * 1024;

// Pictures of a size derived from their name; names beginning with "x" fail.
inline int FuzzPictureReader(const char* path, uint8_t** ppBits, uint8_t** ppInfo) {
    *ppInfo = nullptr;
    const std::string name = path;
    if (name.empty() || name[0] == 'x') return html::kGifErrOpen;
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    const int width = 1 + static_cast<int>(h % 97), height = 1 + static_cast<int>((h >> 8) % 61);
    auto* info = static_cast<uint8_t*>(html::malloc1(html::kBitmapInfoSize));
    if (info == nullptr) return html::kGifErrInfo;
    std::memset(info, 0, html::kBitmapInfoSize);
    html::FillBitmapHeader(info, width, height, 8);
    if (ppBits != nullptr) {
        const int stride = (width + 3) / 4 * 4;
        auto* bits = static_cast<uint8_t*>(html::malloc1(stride * height));
        if (bits == nullptr) {
            html::free1(info);
            return html::kGifErrImage;
        }
        std::memset(bits, static_cast<int>(h & 0xFF), static_cast<size_t>(stride * height));
        *ppBits = bits;
    }
    *ppInfo = info;
    return 0;
}

// The parent of the fields' controls.
inline platform::win::HWND FieldParent() {
    namespace win = platform::win;
    static win::HWND parent = [] {
        win::WNDCLASS wc;
        wc.lpfnWndProc = win::DefWindowProc;
        wc.hInstance = win::GetModuleHandle();
        wc.lpszClassName = "fuzz_fields";
        win::RegisterClass(wc);
        return win::CreateWindow("fuzz_fields", "", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE, 0, 0, 800, 600,
                                 nullptr, nullptr, wc.hInstance, nullptr);
    }();
    return parent;
}

// Runs the case; returns false when an invariant of the page state broke.
inline bool RunPageCase(const uint8_t* data, size_t size) {
    if (size < 2) return true;
    const uint8_t opt = data[0], geo = data[1];
    std::string page(reinterpret_cast<const char*>(data + 2), std::min(size - 2, kMaxPage));
    page.resize(std::strlen(page.c_str()));

    const int width = 40 + geo * 4;
    static platform::gfx::RecordingCanvas canvas;
    canvas.Clear();
    canvas.SetSize(width, 400);

    html::picture_reader = &FuzzPictureReader;
    html::hwndHtml = FieldParent();
    html::InstallFormHooks();
    html::ga_flag = (geo >> 6) & 1;
    html::iFontGroesse = opt % 3;
    html::InitFont(html::iFontGroesse);
    html::print_mode = (opt & 4) ? 1 + ((opt >> 3) & 1) : 0;
    html::bFundstelleAnzeigen1 = (opt >> 4) & 3;
    if (html::bFundstelleAnzeigen1 == 3) html::bFundstelleAnzeigen1 = 0;
    html::link_color = (opt & 64) ? html::kLinkColorNoUnderline : html::kDefaultLinkColor;
    html::sprungziel = (opt & 128) ? "anker" : "";
    html::HTML_Init();
    html::szHtmlBuff = page.c_str();

    html::HtmlFensterKoords rec;
    rec.RandLinks = geo & 7;
    rec.RandOben = 5;
    rec.cxHtml = width;
    rec.cyHtml = 400;
    rec.xUmbruch = width - (geo & 15);
    rec.yPos = (geo & 0x80) ? 300 : 0;
    html::HTML_Display(canvas, rec);
    canvas.Clear();
    rec.yPos += 150;  // a scrolled repaint reuses the picture entries
    html::HTML_Display(canvas, rec);

    bool ok = html::hot_z >= 0 && html::hot_z <= html::kHotMax && html::markier_tab_z >= 0 &&
              html::markier_tab_z <= html::kMarkierMax && html::gif_nr >= 0 && html::gif_nr <= html::kGifEntries &&
              html::ob_z >= 0 && html::ob_z <= html::kOutputRuns &&
              std::strlen(html::titel_buff.data()) <= static_cast<size_t>(html::kTitelMax) &&
              html::anz_input >= 0 && html::anz_input <= html::kInputEntries;
    for (int i = 0; i < html::markier_tab_z; ++i) {
        const char* t = html::markier_tab[static_cast<size_t>(i)].text;
        if (t != nullptr && (t < page.c_str() || t > page.c_str() + page.size())) ok = false;
    }
    for (int y = 0; y < 400; y += 37) html::CheckHot(y % width, y);

    html::HTML_Init();
    html::szHtmlBuff = "";
    html::print_mode = 0;
    html::bFundstelleAnzeigen1 = 0;
    html::sprungziel = "";
    html::picture_reader = &html::LadeGif;
    html::ga_flag = 0;
    return ok;
}

}  // namespace html_fuzz
