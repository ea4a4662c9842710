// The boxes of command 778 when memory runs out: every large block this
// program takes through operator new can be refused from a given size on,
// and the scripted prompt records the boxes the copy shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "HTML/copy.h"
#include "HTML/gif.h"
#include "HTML/mem.h"
#include "HTML/pictures.h"
#include "picture_tools.h"
#include "platform/win/clipboard.h"
#include "platform/win/prompt.h"
#include "window_fixture.h"

namespace {
// Blocks of at least this many bytes are refused while it is not 0.
std::atomic<size_t> refuse_from{0};

void* Take(size_t n) {
    const size_t limit = refuse_from.load(std::memory_order_relaxed);
    if (limit != 0 && n >= limit) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t n) { return Take(n); }
void* operator new[](size_t n) { return Take(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
// The library's temporary buffers (stable_sort and the like) come through the
// nothrow forms: they must take from and give back to the same heap.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return Take(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace html::testing {
namespace {

// Refuses blocks from a size on for the lifetime of a scope.
class RefuseLargeBlocks {
public:
    explicit RefuseLargeBlocks(size_t from) { refuse_from = from; }
    ~RefuseLargeBlocks() { refuse_from = 0; }
    RefuseLargeBlocks(const RefuseLargeBlocks&) = delete;
    RefuseLargeBlocks& operator=(const RefuseLargeBlocks&) = delete;
};

class CopyMessages : public HtmlWindowTest {
protected:
    void SetUp() override {
        HtmlWindowTest::SetUp();
        ASSERT_TRUE(platform::win::OpenClipboard(nullptr));
        platform::win::EmptyClipboard();
        platform::win::SetClipboardData(platform::win::CF_TEXT, "vorher");
        platform::win::CloseClipboard();
    }
    // The boxes shown, "caption|text|owner is the html window|icon|buttons".
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const platform::win::TPromptRequest& r : prompt.Requests()) {
            std::string buttons;
            for (const platform::win::TPromptButton& b : r.buttons) buttons += b.caption + ";";
            out.push_back(r.caption + "|" + r.text + "|" + (r.owner == html ? "html" : r.owner ? "other" : "none") +
                          "|" + std::to_string(static_cast<int>(r.icon)) + "|" + buttons);
        }
        return out;
    }
    std::string Warning() const {
        return std::to_string(static_cast<int>(platform::win::TPromptIcon::Warning));
    }
    std::string NoIcon() const { return std::to_string(static_cast<int>(platform::win::TPromptIcon::None)); }

    platform::win::TScriptedPrompt prompt;
    platform::win::TPromptScope scope{prompt};
    ScratchDir dir;
};

TEST_F(CopyMessages, NoMemoryForTheRtfShowsTheWarningAndLeavesTheClipboard) {
    // 200000 carriage returns: the text form takes less than 300000 bytes,
    // the RTF (a blank before each) more.
    Show(std::string(200000, '\r'));
    {
        RefuseLargeBlocks refuse(300000);
        Send(kCmdCopy);
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Fehler:|Zuwenig Speicher frei|html|" + Warning() + "|OK;"});
    EXPECT_EQ(platform::win::GetClipboardData(platform::win::CF_TEXT), "vorher");
    EXPECT_FALSE(platform::win::GetClipboardData(platform::win::RegisterClipboardFormat(kRtfFormatName)));
}

TEST_F(CopyMessages, APictureThatDoesNotFitShowsBothBoxes) {
    if (!ToolAvailable("ppmtogif")) GTEST_SKIP() << "netpbm is not installed";
    // A 600 x 600 picture: its metafile holds about 360000 bytes, the RTF
    // needs twice that for the hexadecimal digits.
    const std::string ppm = dir.file("gross.ppm");
    WritePpm(ppm, PatternPicture(600, 600, 40, 3));
    const std::string gif = dir.file("gross.gif");
    ASSERT_TRUE(testing::Run("ppmtogif '" + ppm + "' > '" + gif + "'"));
    Show("Bild <img src=\"" + gif + "\"> Ende");
    {
        RefuseLargeBlocks refuse(600000);
        Send(kCmdCopy);
    }
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "Fehler|Fehler bei der Speicherreservierung|none|" + NoIcon() + "|OK;",
                           "Fehler:|Zuwenig Speicher frei|html|" + Warning() + "|OK;",
                       }));
    EXPECT_EQ(platform::win::GetClipboardData(platform::win::CF_TEXT), "vorher");
    // With the memory there the same copy shows nothing.
    prompt.Clear();
    Send(kCmdCopy);
    EXPECT_TRUE(prompt.Requests().empty());
    EXPECT_EQ(platform::win::GetClipboardData(platform::win::CF_TEXT), "Bild  Ende");
}

// Pictures of 8000 x 8000 for any name.
int Huge(const char*, uint8_t** ppBits, uint8_t** ppInfo) {
    if (ppBits != nullptr) return kGifErrMemory;
    auto* info = static_cast<uint8_t*>(malloc1(kBitmapInfoSize));
    std::memset(info, 0, kBitmapInfoSize);
    FillBitmapHeader(info, 8000, 8000, 8);
    *ppInfo = info;
    return kGifOk;
}

TEST_F(CopyMessages, APageBeyondTheBoundOfACopyShowsTheWarning) {
    // 109 bytes referring four times to a picture of 8000 x 8000.
    Show("<p>Vier Bilder:<img src=\"gross.gif\"><img src=\"gross.gif\"><img src=\"gross.gif\"><img src=gross.gif>Ende");
    picture_reader = &Huge;
    Send(kCmdCopy);
    picture_reader = &LadeGif;
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Fehler:|Zuwenig Speicher frei|html|" + Warning() + "|OK;"});
    EXPECT_EQ(platform::win::GetClipboardData(platform::win::CF_TEXT), "vorher");
}

}  // namespace
}  // namespace html::testing
