// The three entry points of libhtml.so, exported as C names (html.map keeps
// everything else local): the class registration, the window procedure and
// the GIF reader.
#include <cstdint>

#include "HTML/gif.h"
#include "HTML/window.h"

extern "C" {

__attribute__((visibility("default"))) void HTML_Register(platform::win::HINSTANCE hInstance) {
    html::HTML_Register(hInstance);
}

__attribute__((visibility("default"))) platform::win::LRESULT ViewerWndProc(platform::win::HWND hwnd,
                                                                           platform::win::UINT msg,
                                                                           platform::win::WPARAM wParam,
                                                                           platform::win::LPARAM lParam) {
    return html::ViewerWndProc(hwnd, msg, wParam, lParam);
}

__attribute__((visibility("default"))) int LadeGif(const char* szFileName, uint8_t** ppBits, uint8_t** ppBitmapInfo) {
    return html::LadeGif(szFileName, ppBits, ppBitmapInfo);
}

}  // extern "C"
