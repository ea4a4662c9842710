#pragma once
// Renders a page through the real html window, hosted in a Qt widget, into
// an image: the page is shown with command 781 at the given width, the
// window is made as tall as the page, shown again and grabbed with its form
// controls. Used by the golden-picture tests and by the html_render tool
// (QT_QPA_PLATFORM=offscreen needs no display).
//
// The page text is CP1252; pictures are found relative to baseFolder.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>

#include "HTML/fonts.h"
#include "HTML/state.h"
#include "HTML/window.h"
#include "platform/gfx/canvas.h"
#include "platform/os/sysinfo.h"
#include "platform/win/host.h"
#include "platform/win/window.h"

namespace html::tools {

struct RenderOptions {
    int width = 640;        // window width (the wrap position is width - 20)
    int sizeSet = 0;        // font-size set 0, 1 or 2
    int minHeight = 100;    // the image is at least this tall
    int maxHeight = 20000;  // and at most this tall
    std::string baseFolder; // folder that picture paths are relative to (empty: keep)
};

namespace detail {

inline platform::win::LRESULT RenderHostProc(platform::win::HWND hwnd, platform::win::UINT msg,
                                             platform::win::WPARAM wp, platform::win::LPARAM lp) {
    return platform::win::DefWindowProc(hwnd, msg, wp, lp);
}

// The note marker of the host module: a small yellow note.
inline platform::gfx::Dib NoteBitmap() {
    platform::gfx::Dib dib(32, 32, 24);
    for (int y = 0; y < 32; ++y) {
        uint8_t* row = dib.Row(y);
        for (int x = 0; x < 32; ++x) {
            const bool edge = x == 0 || y == 0 || x == 31 || y == 31;
            const bool line = y > 6 && y < 28 && y % 5 == 0 && x > 4 && x < 27;
            const uint8_t b = edge || line ? 0x40 : 0x80;
            const uint8_t g = edge || line ? 0x40 : 0xF0;
            const uint8_t r = edge || line ? 0x40 : 0xFF;
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
    return dib;
}

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "html_render";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: destroying it among the other static
    // objects at exit is not safe.
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    return *static_cast<QApplication*>(QApplication::instance());
}

}  // namespace detail

// Renders the page; an empty image when the window cannot be made.
inline QImage RenderPage(const std::string& page, const RenderOptions& options = {}) {
    namespace win = platform::win;
    detail::App();
    if (!options.baseFolder.empty()) platform::os::SetCurrentDirectoryName(options.baseFolder);

    static bool registered = false;
    win::HINSTANCE module = win::GetModuleHandle();
    if (!registered || !win::IsClassRegistered("html_render_host")) {
        win::RegisterCursorResource(module, "Hand", win::CursorShape::Hand);
        win::RegisterBitmapResource(module, "anmerk", detail::NoteBitmap());
        win::WNDCLASS wc;
        wc.lpfnWndProc = detail::RenderHostProc;
        wc.hInstance = module;
        wc.lpszClassName = "html_render_host";
        win::RegisterClass(wc);
        registered = true;
    }
    if (!win::IsClassRegistered("html_v")) HTML_Register(module);

    const int width = options.width;
    std::unique_ptr<win::HostWidget> host(
        win::HostWidget::Create("html_render_host", "html", win::WS_OVERLAPPEDWINDOW, width, options.minHeight));
    if (!host) return {};
    win::HWND html = win::CreateWindow("html_v", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, width, options.minHeight,
                                       host->Handle(), win::ControlId(1), module, nullptr);
    if (html == nullptr) return {};
    // The bars go to a window that is not shown, so they take no room.
    win::HWND bars = win::CreateWindow("html_render_host", "bars", 0, 0, 0, 10, 10, nullptr, nullptr, module, nullptr);
    win::SendMessage(html, win::WM_USER, kCmdScrollbarWindow, reinterpret_cast<win::LPARAM>(bars));
    win::SendMessage(html, win::WM_USER, kCmdFontSize, options.sizeSet);
    win::SendMessage(html, win::WM_USER, kCmdWrap, width - 20);
    win::SendMessage(html, win::WM_USER, kCmdLeftMargin, 10);

    t_htmlparam param;
    param.html_buff = page.c_str();
    param.sprungziel = "";
    win::SendMessage(html, win::WM_USER, kCmdShowPage, reinterpret_cast<win::LPARAM>(&param));
    const int height = std::clamp(offy + 20, options.minHeight, options.maxHeight);

    host->resize(width, height);
    win::MoveWindow(html, 0, 0, width, height, 1);
    win::SendMessage(html, win::WM_USER, kCmdShowPage, reinterpret_cast<win::LPARAM>(&param));
    host->show();
    QApplication::processEvents();
    win::InvalidateRect(html, nullptr, 1);
    host->PaintNow();
    QApplication::processEvents();
    const QImage image = host->grab().toImage().convertToFormat(QImage::Format_RGB32);
    win::DestroyWindow(html);
    win::DestroyWindow(bars);
    host.reset();
    QApplication::processEvents();
    return image;
}

}  // namespace html::tools
