#pragma once
// A headless host for the html window in tests: a frame window, a host
// window (the html window's parent, as in the reference browser) that
// records every message it receives and passes scroll messages from its own
// bars on to the html window, and the html window itself with a recording
// canvas attached.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "HTML/fonts.h"
#include "HTML/forms.h"
#include "HTML/layout.h"
#include "HTML/state.h"
#include "HTML/window.h"
#include "platform/gfx/recorder.h"
#include "platform/win/window.h"

namespace html::testing {

namespace win = platform::win;

struct HostMessage {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::string text;  // 888: the link text as it was while the message was handled
};

inline std::vector<HostMessage>& HostLog() {
    static std::vector<HostMessage> log;
    return log;
}
inline std::vector<HostMessage>& FrameLog() {
    static std::vector<HostMessage> log;
    return log;
}
inline HWND& HtmlWindow() {
    static HWND h = nullptr;
    return h;
}

inline LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case win::WM_USER:
    case win::WM_KEYDOWN:
    case win::WM_RBUTTONDOWN: {
        HostMessage m{msg, wp, lp, {}};
        if (msg == win::WM_USER && wp == kNotifyLink && lp != 0) m.text = reinterpret_cast<const char*>(lp);
        HostLog().push_back(m);
        return 0;
    }
    case win::WM_VSCROLL:
    case win::WM_HSCROLL:
        // The host carries the bars and hands their actions to the html window.
        return win::SendMessage(HtmlWindow(), msg, wp, lp);
    default:
        return win::DefWindowProc(hwnd, msg, wp, lp);
    }
}

inline LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == win::WM_KEYDOWN || msg == win::WM_USER) {
        FrameLog().push_back(HostMessage{msg, wp, lp, {}});
        return 0;
    }
    return win::DefWindowProc(hwnd, msg, wp, lp);
}

// Resets the process-wide state the tests change between cases.
inline void ResetLibraryState() {
    iFontGroesse = 0;
    print_mode = 0;
    link_color = kDefaultLinkColor;
    hPal = 0;
    Fenster = HtmlFensterKoords{};
    fAenderungen = 0;
    input_form_nr = -1;
    tab_dir = 0;
    scrollmax = 0;
    markier_alty = -1;
    markier_flag = 0;
    anz_input = 0;
    for (auto& e : input) e = s_input{};
    szHtmlBuff = "";
    sprungziel = "";
    bFundstelleAnzeigen1 = 0;
}

class HtmlWindowTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 400;
    static constexpr int kWrap = 600;

    void SetUp() override {
        win::ResetForTest();
        ResetLibraryState();
        HostLog().clear();
        FrameLog().clear();
        module = win::GetModuleHandle();
        win::RegisterCursorResource(module, "Hand", win::CursorShape::Hand);
        HTML_Register(module);
        win::WNDCLASS host;
        host.lpfnWndProc = HostProc;
        host.hInstance = module;
        host.lpszClassName = "test_host";
        win::RegisterClass(host);
        win::WNDCLASS frameClass;
        frameClass.lpfnWndProc = FrameProc;
        frameClass.hInstance = module;
        frameClass.lpszClassName = "test_frame";
        win::RegisterClass(frameClass);
        frame = win::CreateWindow("test_frame", "frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE, 0, 0, 900,
                                  700, nullptr, nullptr, module, nullptr);
        host_ = win::CreateWindow("test_host", "host", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 800, 600, frame,
                                  win::ControlId(1), module, nullptr);
        html = win::CreateWindow("html_v", "", win::WS_CHILD | win::WS_VISIBLE, kHtmlX, kHtmlY, kWidth, kHeight,
                                 host_, win::ControlId(2), module, nullptr);
        HtmlWindow() = html;
        ASSERT_NE(html, nullptr);
        win::AttachCanvas(html, &canvas);
        Send(kCmdWrap, kWrap);
    }

    void TearDown() override {
        win::ResetForTest();
        HtmlWindow() = nullptr;
    }

    LRESULT Send(WPARAM code, LPARAM lp = 0) { return win::SendMessage(html, win::WM_USER, code, lp); }

    // Shows a page (the text is kept alive by the fixture).
    void Show(const std::string& page, int32_t yPos = 0, const char* anchor = "", int32_t hitMode = 0) {
        pages.push_back(page);
        param.html_buff = pages.back().c_str();
        param.sprungziel = anchor;
        param.yPos = yPos;
        param.bFundstelleAnzeigen = hitMode;
        Send(kCmdShowPage, reinterpret_cast<LPARAM>(&param));
    }
    const char* PageText() const { return param.html_buff; }

    LRESULT Mouse(UINT msg, int x, int y, WPARAM keys = 0) {
        return win::SendMessage(html, msg, keys, win::MAKELPARAM(static_cast<unsigned>(x), static_cast<unsigned>(y)));
    }

    // Messages of one code the host received.
    std::vector<HostMessage> HostUser(WPARAM code) const {
        std::vector<HostMessage> out;
        for (const HostMessage& m : HostLog())
            if (m.msg == win::WM_USER && m.wParam == code) out.push_back(m);
        return out;
    }

    // A page of n numbered lines, one per BR.
    static std::string Lines(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "Zeile " + std::to_string(i) + "<br>\n";
        return s;
    }

    static constexpr int kHtmlX = 10;
    static constexpr int kHtmlY = 20;
    win::HINSTANCE module = nullptr;
    HWND frame = nullptr;
    HWND host_ = nullptr;
    HWND html = nullptr;
    platform::gfx::RecordingCanvas canvas{kWidth, kHeight};
    t_htmlparam param;
    std::deque<std::string> pages;  // shown pages stay where they are
};

}  // namespace html::testing
