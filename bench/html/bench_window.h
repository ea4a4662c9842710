#pragma once
// The html window hosted in a Qt widget with its own scroll bars, the form
// hooks installed by the window class (fields become Qt controls), as the
// reference browser hosts it.
#include <QCoreApplication>
#include <QEvent>

#include <string>

#include "HTML/state.h"
#include "HTML/window.h"
#include "platform/win/host.h"
#include "platform/win/window.h"

namespace html_bench {

struct HostedWindow {
    HostedWindow(int width, int height) {
        namespace win = platform::win;
        const win::HINSTANCE module = win::GetModuleHandle();
        html::HTML_Register(module);
        hwnd = win::CreateWindow("html_v", "", win::WS_VISIBLE | win::WS_VSCROLL, 0, 0, width, height, nullptr,
                                 nullptr, module, nullptr);
        host = new win::HostWidget(hwnd);
        host->resize(width, height);
        host->show();
        win::SendMessage(hwnd, win::WM_USER, html::kCmdScrollbarWindow, 0);
        win::SendMessage(hwnd, win::WM_USER, html::kCmdWrap, width - 20);
    }
    // Command 781 with the page (kept alive by the caller) and the first
    // paint. The events posted since the page before are handled first and
    // its fields deleted, as the event loop between two pages would.
    void Show(const std::string& page) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        param.html_buff = page.c_str();
        param.sprungziel = "";
        param.yPos = 0;
        platform::win::SendMessage(hwnd, platform::win::WM_USER, html::kCmdShowPage,
                                   reinterpret_cast<platform::win::LPARAM>(&param));
        host->PaintNow();
    }
    platform::win::HWND hwnd = nullptr;
    platform::win::HostWidget* host = nullptr;
    html::t_htmlparam param;
};

}  // namespace html_bench
