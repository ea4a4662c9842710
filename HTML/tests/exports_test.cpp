// libhtml.so exports exactly its three entry points as C names.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(Exports, OnlyTheThreeEntryPoints) {
    const std::string path = std::string(SUITE_BINARY_DIR) + "/HTML/libhtml.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"HTML_Register", "ViewerWndProc", "LadeGif"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // Internal functions of the library stay hidden.
    for (const char* name : {"_ZN4html8calcfontEv", "_ZN4html12HTML_DisplayERN8platform3gfx6CanvasERNS_17HtmlFensterKoordsE",
                             "_ZN4html7LadeGifEPKcPPhS3_", "_ZN4html12html_commandEv"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

}  // namespace
