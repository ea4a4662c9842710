/*
 * Holds the one host pointer, not owned, that Host() hands out; unset, it throws.
 */
#include "BROWSER/browserhost.h"

#include <stdexcept>

namespace browser {

namespace {
IBrowserHost* g_host = nullptr;
}

void SetBrowserHost(IBrowserHost* host) { g_host = host; }

IBrowserHost& Host() {
    if (!g_host) throw std::logic_error("browser host not set");
    return *g_host;
}

}  // namespace browser
