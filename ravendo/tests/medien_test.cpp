// Sounds and films of text pages through the engine's media device: a
// ".wav" link is played to its end before the dispatcher goes on, a ".mpg"
// link plays in the engine window (or its ".avi"); without a device the
// desktop's handler opens them.
#include <gtest/gtest.h>

#include <memory>

#include "fensterfixture.h"

#include "BROWSER/folders.h"
#include "platform/win/shell.h"
#include "ravendo/enginehost.h"

namespace ravendo {
namespace {

namespace fs = std::filesystem;
using testing::Write;

// A device that plays for a given number of status questions.
class TGeraet : public vexo6::MediaDevice {
public:
    std::vector<std::string> calls;
    int playing = 0;
    bool OpenWave(const std::string& path) override {
        calls.push_back("open " + fs::path(path).filename().string());
        return fs::exists(path);
    }
    bool PlayWave() override {
        calls.push_back("play");
        return true;
    }
    void CloseWave() override { calls.push_back("close"); }
    bool filme = false;   // films open when their file exists
    bool OpenVideo(const std::string& path, w::HWND) override {
        calls.push_back("open video " + fs::path(path).filename().string());
        return filme && fs::exists(path);
    }
    void PlaceVideo(int x, int y) override { calls.push_back("put " + std::to_string(x) + " " + std::to_string(y)); }
    bool PlayVideo() override {
        calls.push_back("play video");
        return true;
    }
    void CloseVideo() override {}
    std::string Mode(vexo6::MediaKind) override {
        calls.push_back("status");
        return playing-- > 0 ? "playing" : "stopped";
    }
    int64_t VideoPosition() override { return 0; }
    void SetEndHandler(std::function<void(vexo6::MediaKind)>) override {}
};

// A wave file of one second of 8-bit mono at 8000 Hz (header only).
std::string Welle() {
    static const char k[] = "RIFF\x24\x1F\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1F\0\0\x40\x1F\0\0\x01\0\x08\0data\x40\x1F\0\0";
    return std::string(k, 44);
}

class Medien : public testing::FensterFixture {
protected:
    void Dateien(const fs::path& d, const fs::path&) override {
        Write(d / "ton" / "hupe.wav", Welle());
        Write(d / "ton" / "seite.htm", "<HTML><BODY><A HREF=\"hupe.wav\">Hupe</A></BODY></HTML>");
        Write(d / "ton" / "lauf.mpg", "film");
        Write(d / "ton" / "alt.avi", "film");
    }
    void TearDown() override {
        EngineHost().ReleaseMedia();
        w::SetShell(nullptr);
        FensterFixture::TearDown();
    }
    w::TRecordingShell shell_;
};

TEST_F(Medien, AWaveLinkPlaysToItsEndThroughTheEngineDevice) {
    auto device = std::make_unique<TGeraet>();
    TGeraet* g = device.get();
    g->playing = 3;
    EngineHost().SetMediaForTest(std::move(device));
    w::SetShell(&shell_);
    browser::DataFolderCurrent();
    Cmd_Hyperlink("ton\\seite.htm");
    ASSERT_EQ(Seite().filename, "seite.htm");
    hyperlink("hupe.wav");
    const std::vector<std::string> want = {"open hupe.wav", "play", "status", "status", "status", "status", "close"};
    EXPECT_EQ(g->calls, want);
    EXPECT_TRUE(shell_.Calls().empty()) << "no outside program";
    EXPECT_EQ(Seite().filename, "seite.htm");
}

TEST_F(Medien, AFilmLinkPlaysInTheEngineWindow) {
    const struct {
        const char* link;
        bool filme;
        std::vector<std::string> calls;
        const char* desktop;   // what the desktop's handler opens, "" nothing
    } cases[] = {
        {"lauf.mpg", true, {"open video lauf.mpg", "put 0 0", "play video"}, ""},
        // no "alt.mpg": its ".avi"
        {"alt.mpg", true, {"open video alt.avi", "put 0 0", "play video"}, ""},
        // the device cannot play them: the desktop's handler
        {"lauf.mpg", false, {"open video lauf.mpg"}, "lauf.mpg"},
        {"alt.mpg", false, {"open video alt.avi"}, "alt.avi"},
    };
    for (const auto& c : cases) {
        auto device = std::make_unique<TGeraet>();
        TGeraet* g = device.get();
        g->filme = c.filme;
        EngineHost().SetMediaForTest(std::move(device));
        w::TRecordingShell shell;
        w::SetShell(&shell);
        browser::DataFolderCurrent();
        Cmd_Hyperlink("ton\\seite.htm");
        hyperlink(c.link);
        EXPECT_EQ(g->calls, c.calls) << c.link << " " << c.filme;
        ASSERT_NE(vexo6::CurrentEngine(), nullptr);
        EXPECT_EQ(vexo6::CurrentEngine()->VideoOpen(), c.filme) << c.link;
        if (*c.desktop) {
            ASSERT_EQ(shell.Calls().size(), 1u) << c.link;
            EXPECT_EQ(fs::path(shell.Calls()[0].target).filename(), c.desktop);
        } else {
            EXPECT_TRUE(shell.Calls().empty()) << c.link;
        }
        EXPECT_EQ(Seite().filename, "seite.htm");
        vexo6::CurrentEngine()->CloseMedia();
        w::SetShell(nullptr);
        EngineHost().ReleaseMedia();
    }
}

TEST_F(Medien, WithoutADeviceTheDesktopHandlerOpensTheSound) {
    w::SetShell(&shell_);
    browser::DataFolderCurrent();
    Cmd_Hyperlink("ton\\seite.htm");
    hyperlink("hupe.wav");
    ASSERT_EQ(shell_.Calls().size(), 1u);
    EXPECT_NE(shell_.Calls()[0].target.find("hupe.wav"), std::string::npos);
}

}  // namespace
}  // namespace ravendo
