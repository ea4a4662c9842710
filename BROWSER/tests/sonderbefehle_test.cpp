// The special script commands.
#include <gtest/gtest.h>

#include "BROWSER/hyperlink.h"
#include "BROWSER/sonderbefehle.h"
#include "recordinghost.h"
#include "scratch.h"

namespace browser {
namespace {

using testing::RecordingHost;

// The commands act on state reached through functions such as Folders(), Dispatch() and
// HtmlArea(), and on the host, which records each call as text. The tests therefore check both the
// state and the recorded calls, and clear the list where an earlier call could hide a missing or
// extra one.
class Sonderbefehle : public ::testing::Test {
protected:
    // This state outlives a single test, so it is reset here. The reset of the dispatcher has to
    // come before its map is filled.
    void SetUp() override {
        testing::UseFolders(scratch_, "cd");
        scratch_.MakeFolder("cd/inh_baus");
        scratch_.MakeFolder("cd/mask1024");
        ResetDispatchForTest();
        Dispatch().HtmlMap = {{"", "uvv.qd6"}};
        HtmlArea() = {};
        BisherigeThemen() = {};
    }
    testing::ScratchFolder scratch_;
    RecordingHost host_;
};

TEST_F(Sonderbefehle, TitleShowsAndRecordsTopics) {
    sonderbefehle("title", {"Teil 1@ Kapitel 2"});
    EXPECT_TRUE(host_.Has("SetzeTitel(Teil 1, Kapitel 2)"));
    // With the first title this makes 42 calls, of which 40 topics are kept. Equal titles are not
    // merged, and the command's case doesn't matter.
    for (int i = 0; i < 41; ++i) sonderbefehle("TITLE", {"x"});
    EXPECT_EQ(BisherigeThemen().Count(), 40u);
}

TEST_F(Sonderbefehle, HtmlPlacesTheViewOnceAndShowsWithoutHistory) {
    sonderbefehle("HTML", {"10", "20", "300", "200"});
    EXPECT_TRUE(host_.Has("NewSize(1)"));
    EXPECT_EQ(HtmlArea(), (THtmlArea{10, 20, 300, 200}));
    host_.calls.clear();
    // The same rectangle again must not resize the view; the fifth argument is the page to show.
    sonderbefehle("HTML", {"10", "20", "300", "200", "s1.htm"});
    EXPECT_FALSE(host_.Has("NewSize(1)"));
    EXPECT_TRUE(host_.Has("datei_laden(3,s1.htm)"));
    // The page was loaded without an entry in the history.
    EXPECT_EQ(Dispatch().Count, 0);
    for (const auto& c : host_.calls) EXPECT_EQ(c.find("MaskeLaden"), std::string::npos);
}

TEST_F(Sonderbefehle, FoldersPaneAndFamilies) {
    sonderbefehle("CD_INHALT", {});
    EXPECT_EQ(Folders().CurrentDir, Folders().DataFolder + "inh_baus\\");
    sonderbefehle("cd_mask1024", {});
    EXPECT_EQ(Folders().ContentFolder, "mask1024");
    // With the split at 200, "1" has nothing to do and only "0" calls the host.
    host_.splitPosition = 200;
    sonderbefehle("INHALT", {"1"});
    EXPECT_FALSE(host_.Has("ZeigeInhaltFenster"));
    sonderbefehle("INHALT", {"0"});
    EXPECT_TRUE(host_.Has("ZeigeInhaltFenster"));
    // A family command is handed on with its name and arguments, while PFADX passes on just its
    // argument.
    sonderbefehle("jiv_start", {"a"});
    EXPECT_EQ(host_.Last(), "Trainer_Befehl(jiv_start,a)");
    sonderbefehle("PFADX", {"4"});
    EXPECT_EQ(host_.Last(), "Analyse_Befehl(4)");
    sonderbefehle("PREVIEW", {});
    EXPECT_EQ(host_.Last(), "Navigiere(javascript:submitform('preview'))");
    host_.calls.clear();
    // An unknown command is ignored without any host call.
    sonderbefehle("UNBEKANNT", {});
    EXPECT_TRUE(host_.calls.empty());
}

TEST_F(Sonderbefehle, Preview2AndChapterTitles) {
    sonderbefehle("PREVIEW2", {});
    EXPECT_EQ(host_.Last(), "Target(_new)") << "no file: the target stays pending";
    // The page now exists, so the same command goes on to show it, with the placeholder unchanged.
    scratch_.Write("cd/unf_vors.htm", "<img src=\"~tmpbmp~\">");
    sonderbefehle("PREVIEW2", {});
    EXPECT_EQ(host_.Last(), "ZeigeHtml(<img src=\"~tmpbmp~\">)");
    // Entry 0 has two lines and entry 1 has five. At most four are shown, so K5 is dropped, and
    // the carriage return after K1 is removed.
    TitelTexte() = {"Buch\nzwei", "K1\r\nK2\nK3\nK4\nK5"};
    host_.calls.clear();
    sonderbefehle("KAPITELDAT", {"1"});
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"Zeile(K1)", "Zeile(K2)", "Zeile(K3)", "Zeile(K4)"}));
    host_.calls.clear();
    // The status must be the same after the command as before it.
    host_.titelStatus = 2;
    sonderbefehle("KAPITELDAT", {"0"});
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"Zeile(Buch)", "Zeile(zwei)"}));
    EXPECT_EQ(host_.titelStatus, 2);
}

}  // namespace
}  // namespace browser
