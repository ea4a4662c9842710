/*
 * Holds the one shared TRavendo and the small calls that reach the html window, the message box
 * and the engine through it. A missing html window or engine yields 0 or no action.
 */
#include "ravendo/zustand.h"

#include <algorithm>
#include <cstring>

#include "HTML/window.h"
#include "VEXO6/engine.h"
#include "platform/win/prompt.h"

namespace ravendo {

TRavendo& R() {
    static TRavendo r;
    return r;
}

void ResetForTest() {
    browser::IProfil* ini = R().ini;
    // Everything except the ini pointer returns to its default.
    R() = TRavendo{};
    R().ini = ini;
}

w::LRESULT Html(w::WPARAM code, w::LPARAM lp) {
    if (!R().hwndViewer) return 0;
    return w::SendMessage(R().hwndViewer, w::WM_USER, code, lp);
}

const char* SeiteInPuffer() {
    TRavendo& r = R();
    // The extra byte keeps the text zero-terminated even when it fills all 250000 bytes.
    r.html_buff.assign(kHtmlBuff + 1, '\0');
    const size_t n = std::min(r.seite.size(), kHtmlBuff);
    std::memcpy(r.html_buff.data(), r.seite.data(), n);
    return r.html_buff.data();
}

size_t PufferOffset(const char* place) {
    const TRavendo& r = R();
    if (!place || r.html_buff.empty()) return 0;
    const char* begin = r.html_buff.data();
    if (place < begin) return 0;
    // With a page of 100 bytes, a place 120 bytes into the buffer gives 100.
    return std::min(static_cast<size_t>(place - begin), r.seite.size());
}

int Meldung(std::string_view text, std::string_view caption, unsigned flags) {
    const std::string t(text), c(caption);
    return w::MessageBox(R().hwndMain, t.c_str(), c.c_str(), flags);
}

void EngineVar(int n, int value) {
    if (vexo6::Engine* e = vexo6::CurrentEngine()) e->SetVar(n, value);
}

int EngineVar(int n) {
    const vexo6::Engine* e = vexo6::CurrentEngine();
    return e ? e->Var(n) : 0;
}

}  // namespace ravendo
