#pragma once
// A window class for tests: every message is logged, and a test can answer
// messages of its own choice through a handler.
#include <functional>
#include <string>
#include <vector>

#include "platform/win/window.h"

namespace wintest {

using namespace platform::win;

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

inline std::vector<Logged>& Log() {
    static std::vector<Logged> log;
    return log;
}

// Returns true when it handled the message (result in *result).
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>& Handler() {
    static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> h;
    return h;
}

inline LRESULT LoggingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Log().push_back(Logged{hwnd, msg, wp, lp});
    LRESULT r = 0;
    if (Handler() && Handler()(hwnd, msg, wp, lp, &r)) return r;
    return DefWindowProc(hwnd, msg, wp, lp);
}

inline void RegisterTestClass(const char* name = "testwnd", UINT style = 0, bool background = true) {
    WNDCLASS wc;
    wc.style = style;
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = name;
    wc.hasBackground = background;
    RegisterClass(wc);
}

inline std::vector<Logged> MessagesOf(HWND hwnd, UINT msg) {
    std::vector<Logged> r;
    for (const Logged& l : Log()) {
        if (l.hwnd == hwnd && l.msg == msg) r.push_back(l);
    }
    return r;
}

inline std::vector<UINT> Sequence(HWND hwnd) {
    std::vector<UINT> r;
    for (const Logged& l : Log()) {
        if (hwnd == nullptr || l.hwnd == hwnd) r.push_back(l.msg);
    }
    return r;
}

inline void Reset() {
    Handler() = nullptr;  // handlers may refer to a finished test's locals
    ResetForTest();
    Log().clear();
}

}  // namespace wintest
