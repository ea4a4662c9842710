// The clipboard without a Qt application (the in-process clipboard): the
// open, empty, set, close protocol and formats registered by name.
#include <gtest/gtest.h>

#include "platform/win/clipboard.h"

namespace platform::win {
namespace {

// The number only tells one owner from another; no window stands behind the handle, so it must not
// be used as one.
HWND FakeWindow(intptr_t n) { return reinterpret_cast<HWND>(n); }

TEST(Clipboard, FormatsRegisteredByName) {
    const UINT rtf = RegisterClipboardFormat("Rich Text Format");
    EXPECT_GE(rtf, kFirstRegisteredFormat);
    // Names match without regard to case, and the spelling registered first is the one
    // GetClipboardFormatName gives back.
    EXPECT_EQ(RegisterClipboardFormat("RICH TEXT FORMAT"), rtf);
    EXPECT_NE(RegisterClipboardFormat("HTML Format"), rtf);
    EXPECT_EQ(RegisterClipboardFormat(""), 0u);
    EXPECT_EQ(GetClipboardFormatName(rtf), "Rich Text Format");
    EXPECT_EQ(GetClipboardFormatName(CF_TEXT), "");
    EXPECT_EQ(ClipboardMimeTypes(CF_TEXT), std::vector<std::string>{"text/plain"});
    // This name maps to a common MIME type as well as the Qt wrapper type; a name without such a
    // counterpart, like the one below, gets the wrapper alone.
    EXPECT_EQ(ClipboardMimeTypes(rtf),
              (std::vector<std::string>{"text/rtf", "application/x-qt-windows-mime;value=\"Rich Text Format\""}));
    EXPECT_EQ(ClipboardMimeTypes(RegisterClipboardFormat("Eigenes")),
              std::vector<std::string>{"application/x-qt-windows-mime;value=\"Eigenes\""});
    EXPECT_TRUE(ClipboardMimeTypes(kFirstRegisteredFormat + 5000).empty());
}

TEST(Clipboard, OpenEmptySetClose) {
    const UINT own = RegisterClipboardFormat("Eigenes Format");
    // Nothing can be put while the clipboard is closed.
    EXPECT_FALSE(SetClipboardData(CF_TEXT, "x"));
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_FALSE(CloseClipboard());

    ASSERT_TRUE(OpenClipboard(FakeWindow(1)));
    EXPECT_FALSE(OpenClipboard(FakeWindow(2))) << "open for another window";
    EXPECT_TRUE(EmptyClipboard());
    // The explicit length matters: 5 characters, \xE4, the NUL and "Rest" make 11, whereas a plain
    // literal would already stop at the NUL and the cut on reading would go untested.
    EXPECT_TRUE(SetClipboardData(CF_TEXT, std::string("Text \xE4\0Rest", 11)));
    EXPECT_TRUE(SetClipboardData(own, std::string("a\0b", 3)));
    EXPECT_FALSE(SetClipboardData(kFirstRegisteredFormat + 5000, "x")) << "unknown format";
    EXPECT_FALSE(GetClipboardData(own).has_value()) << "published only when closed";
    EXPECT_TRUE(CloseClipboard());

    EXPECT_EQ(GetClipboardData(CF_TEXT), "Text \xE4");  // text ends at its NUL
    // Registered formats are binary, so all 3 bytes survive, the NUL included.
    EXPECT_EQ(GetClipboardData(own), std::string("a\0b", 3));
    EXPECT_TRUE(IsClipboardFormatAvailable(own));

    // Emptying drops every format; without emptying formats join.
    ASSERT_TRUE(OpenClipboard(FakeWindow(2)));
    // No EmptyClipboard() this time: the new text replaces the old one, while the other format
    // stays from the earlier session.
    EXPECT_TRUE(SetClipboardData(CF_TEXT, "neu"));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardData(CF_TEXT), "neu");
    EXPECT_EQ(GetClipboardData(own), std::string("a\0b", 3));
    ASSERT_TRUE(OpenClipboard(FakeWindow(2)));
    EXPECT_TRUE(EmptyClipboard());
    // An emptied clipboard closed without new data must publish the empty state, not keep the
    // former contents.
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(own));
}

}  // namespace
}  // namespace platform::win
