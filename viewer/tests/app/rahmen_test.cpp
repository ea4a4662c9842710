// The frame's commands for the shown page, without a display: save as text
// (102), the graphics flag (108), implementation notes (210), the symbol
// program (235) and opening a document through the file dialog (32771).
#include <gtest/gtest.h>

#include <QApplication>

#include "qtapp.h"
#include <fstream>
#include <sstream>

#include "../../../BROWSER/tests/recordinghost.h"
#include "../../../BROWSER/tests/scratch.h"
#include "../memorysettings.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/hyperlink.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "platform/win/window.h"
#include "viewer/mainframe.h"
#include "viewer/mainwnd.h"
#include "viewer/viewerapp.h"

namespace viewer {
namespace {

namespace w = platform::win;

using testing::App;

class FrameCommands : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        browser::testing::UseFolders(scratch_, "cd");
        browser::ResetDispatchForTest();
        browser::ResetSeiteForTest();
        before_ = w::SetCommonDialogs(&dialogs_);
        beforePrompt_ = w::SetPrompt(&prompt_);
        frame_ = std::make_unique<CMainFrame>(TViewerSettings{}, files_);
        host_.calls.clear();
    }
    void TearDown() override {
        frame_.reset();
        w::SetCommonDialogs(before_);
        w::SetPrompt(beforePrompt_);
    }
    browser::testing::ScratchFolder scratch_;
    browser::testing::RecordingHost host_;
    testing::MemorySettings files_;
    w::TScriptedCommonDialogs dialogs_;
    w::TScriptedPrompt prompt_;
    w::ICommonDialogs* before_ = nullptr;
    w::IPrompt* beforePrompt_ = nullptr;
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(FrameCommands, SaveAsWritesThePageWithoutItsTags) {
    browser::Seite().Buffer = "<title>Seite 1</title><p>Leitern<br> pr\xFC" "fen</p>";
    const std::string path = scratch_.Sub("seite.txt");
    dialogs_.AnswerFile(path);
    frame_->OnCommand(102);
    ASSERT_EQ(dialogs_.FileRequests().size(), 1u);
    ASSERT_EQ(dialogs_.FileRequests()[0].filters.size(), 1u);
    EXPECT_EQ(dialogs_.FileRequests()[0].filters[0].second, "*.txt");
    std::ifstream f(path, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str(), "Seite 1Leitern pr\xFC" "fen");
    EXPECT_TRUE(prompt_.Requests().empty());
    // Cancelled: nothing; a folder that does not exist: the error box.
    frame_->OnCommand(102);
    dialogs_.AnswerFile(scratch_.Sub("fehlt/seite.txt"));
    prompt_.Answer(w::IDOK);
    frame_->OnCommand(102);
    ASSERT_EQ(prompt_.Requests().size(), 1u);
    EXPECT_EQ(prompt_.Last().text, "Fehler beim Erstellen der Datei");
    EXPECT_EQ(prompt_.Last().caption, "Fehler");
}

TEST_F(FrameCommands, GraphicsFlagNotesSymbolProgramAndOpen) {
    MainWnd().GrafikFlag = true;
    frame_->OnCommand(108);
    EXPECT_FALSE(MainWnd().GrafikFlag);
    frame_->OnCommand(108);
    EXPECT_TRUE(MainWnd().GrafikFlag);

    browser::Seite().DocumentName = "s1.htm";
    browser::Dispatch().MaskShown = false;  // a page is shown
    frame_->OnCommand(210);
    EXPECT_TRUE(browser::Dispatch().DaFlag);
    EXPECT_EQ(host_.Last(), "datei_laden(3,s1.htm)") << "the shown page again";
    browser::Dispatch().MaskShown = true;
    host_.calls.clear();
    frame_->OnCommand(210);
    EXPECT_TRUE(browser::Dispatch().DaFlag) << "no action while a mask is shown";
    EXPECT_TRUE(host_.calls.empty());
    browser::Dispatch().MaskShown = false;

    frame_->OnCommand(235);
    EXPECT_EQ(host_.Last(), "starte_symbol");
    frame_->OnCommand(32771);
    EXPECT_EQ(host_.Last(), "datei_laden(0,)");
    // Ctrl+F3 is the same command.
    const TBefehl* key = BefehlZuTaste(w::VK_F3, false, true, false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->Id, 32771);
}

// The viewer's open dialog gives the dispatcher the link of the chosen file.
TEST_F(FrameCommands, TheOpenDialogStartsInTheCurrentFolderAndGivesALink) {
    TViewerHost viewerHost;
    dialogs_.AnswerFile(scratch_.Sub("cd/mask/kap"));
    EXPECT_EQ(viewerHost.Funktion("OeffnenDialog", "s1.htm"), "\\kap.qd6");
    ASSERT_EQ(dialogs_.FileRequests().size(), 1u);
    EXPECT_EQ(dialogs_.FileRequests()[0].initialDir + "/", scratch_.Sub("cd/"));
    EXPECT_EQ(viewerHost.Funktion("OeffnenDialog", "s1.htm"), "") << "cancelled";
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

// A chapter page reached from a mask: the pipeline computes the paging state
// while the mask is still shown alone; the frame's forward and backward
// follow once the page is on show.
TEST_F(FrameCommands, ForwardAndBackwardFollowThePipelineAfterAMask) {
    browser::Dispatch().MaskShown = true;
    browser::Seite().HasNext = true;
    browser::Seite().HasPrevious = false;
    frame_->UpdateCommandState();   // what the pipeline's load does
    EXPECT_FALSE(frame_->IsCommandEnabled(187));
    browser::Dispatch().MaskShown = false;   // the dispatcher shows the view
    MainWndProc(nullptr, w::WM_TIMER, 0, 0);
    EXPECT_TRUE(frame_->IsCommandEnabled(187));
    EXPECT_FALSE(frame_->IsCommandEnabled(188));
    browser::Seite().HasPrevious = true;
    MainWndProc(nullptr, w::WM_TIMER, 0, 0);
    EXPECT_TRUE(frame_->IsCommandEnabled(188));
    // Back to a mask alone: both greyed.
    browser::Dispatch().MaskShown = true;
    MainWndProc(nullptr, w::WM_TIMER, 0, 0);
    EXPECT_FALSE(frame_->IsCommandEnabled(187));
    EXPECT_FALSE(frame_->IsCommandEnabled(188));
}

}  // namespace
}  // namespace viewer
