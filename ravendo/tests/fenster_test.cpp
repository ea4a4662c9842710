// The main window on the real html library, headless: a scratch data
// folder, the start document, links through the dispatcher (content areas,
// masks, goback, the history ring), menus and keys turned into html window
// commands, colour markers set from a selection and found again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "fensterfixture.h"

#include "BROWSER/folders.h"
#include "BROWSER/text.h"
#include "HTML/window.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "ravendo/dialogdienste.h"
#include "ravendo/farbmarker.h"
#include "ravendo/hauptfenster.h"
#include "ravendo/seite.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace ravendo {
namespace {

namespace fs = std::filesystem;
using testing::Write;

std::string LangeSeite(const std::string& title) {
    std::string s = "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD><BODY>";
    for (int i = 0; i < 200; ++i) s += "<P>Zeile " + std::to_string(i) + " " + title + "</P>";
    return s + "</BODY></HTML>";
}

class Fenster : public testing::FensterFixture {
protected:
    void Dateien(const fs::path& d, const fs::path&) override {
        Write(d / "qdpic999.pcx", "");
        Write(d / "internet" / "a.htm", LangeSeite("Internet A"));
        Write(d / "F_12" / "b.htm", LangeSeite("Bau B"));
        Write(d / "F_9" / "c.htm", LangeSeite("Fach C"));
        Write(d / "F_9" / "d.htm", LangeSeite("Fach D"));
        Write(d / "F_9" / "ord", "c.htm\r\nd.htm\r\n");
        Write(d / "inhalt.htm", LangeSeite("Inhalt"));
    }
    int Scroll() { return static_cast<int>(Html(html::kCmdGetYPos)); }
};

TEST_F(Fenster, DataFolderFoundInDatenAndHtmlWindowPlaced) {
    EXPECT_TRUE(browser::IEndsWith(R().szCD_Dir, "prog\\daten\\"));
    w::RECT r;
    w::GetClientRect(R().hwndViewer, &r);
    EXPECT_EQ(r.right - r.left + (w::ScrollBarVisible(R().hwndViewer, w::SB_VERT) ? 16 : 0), 508);
}

TEST_F(Fenster, PagesChooseTheAreaMask) {
    const struct {
        const char* link;
        const char* mask;
    } cases[] = {
        {"internet/a.htm", "uvv_serv.qd6"},   // forward slash turned into a backslash
        {"F_12\\b.htm", "uvv_baus.qd6"},     // F_1 is tested after F_
        {"F_9\\c.htm", "uvv_fach.qd6"},
        {"d.htm", "uvv_fach.qd6"},            // no folder: the previous area
    };
    for (const auto& c : cases) {
        Cmd_Hyperlink(c.link);
        EXPECT_EQ(Verteiler().vexo6_filename, c.mask) << c.link;
        EXPECT_EQ(R().vexo6_flag, 0);
        EXPECT_TRUE(w::IsWindowVisible(R().hwndViewer));
    }
    EXPECT_EQ(Inhaltsbereich("..\\A_1\\x.htm", 3), 1);
    EXPECT_EQ(Inhaltsbereich("INH_PLAN\\x.htm", 0), 3);
    EXPECT_EQ(Inhaltsbereich("sonst\\x.htm", 0), 4);
}

TEST_F(Fenster, AnchorAndFolderNameAreBounded) {
    Cmd_Hyperlink("F_9\\c.htm#" + std::string(40, 'a'));
    EXPECT_EQ(Seite().filename, "c.htm");
    EXPECT_EQ(Seite().sprungziel, std::string(19, 'a'));
    EXPECT_EQ(Seite().vbg_nummer, "F_9");
    // A reference longer than 39 characters is kept (up to 259).
    const std::string deep = "F_9\\" + std::string(60, 'x');
    fs::create_directories(root_ / "prog" / "daten" / "F_9" / std::string(60, 'x'));
    Write(root_ / "prog" / "daten" / "F_9" / std::string(60, 'x') / "e.htm", LangeSeite("Tief"));
    browser::DataFolderCurrent();
    Cmd_Hyperlink(deep + "\\e.htm");
    EXPECT_EQ(Seite().filename, "e.htm");
    EXPECT_EQ(Verteiler().zurueck_buff[static_cast<size_t>(Verteiler().zurueck_z)], deep + "\\e.htm");
    EXPECT_EQ(Seite().vbg_nummer, std::string(19, 'x'));
    // A folder the CD does not hold.
    browser::DataFolderCurrent();
    Cmd_Hyperlink("fehlt\\x.htm");
    EXPECT_EQ(answers_.Last().caption, "Fehler:");
    EXPECT_EQ(answers_.Last().text.rfind("Dieses Dokument ist auf der CD nicht enthalten.", 0), 0u);
    EXPECT_EQ(Seite().filename, "e.htm");   // the shown page stays
}

TEST_F(Fenster, OutsideTargetsOpenWithTheDesktopHandlerNeverAShell) {
    w::TRecordingShell shell;
    w::TShellScope scope(shell);
    Write(root_ / "prog" / "daten" / "F_9" / "brief.doc", "x");
    Cmd_Hyperlink("F_9\\c.htm");
    const struct {
        const char* link;
        const char* target;   // "" = the content file's path ends with it
    } cases[] = {
        {"mailto:info@example.org", "mailto:info@example.org"},
        {"http://example.org/a b;rm -rf", "http://example.org/a b;rm -rf"},
        {"brief.doc", "brief.doc"},
    };
    for (const auto& c : cases) {
        const size_t before = shell.Calls().size();
        Cmd_Hyperlink(c.link);
        ASSERT_EQ(shell.Calls().size(), before + 1) << c.link;
        const auto& call = shell.Calls().back();
        EXPECT_FALSE(call.program) << c.link;
        EXPECT_TRUE(browser::IEndsWith(call.target, c.target)) << call.target;
    }
    EXPECT_EQ(Seite().filename, "c.htm");
    // A document without a program: the message with its name.
    shell.result = false;
    Cmd_Hyperlink("brief.doc");
    EXPECT_EQ(answers_.Last().caption, "Hinweis");
    EXPECT_NE(answers_.Last().text.find("'brief.doc'"), std::string::npos);
}

TEST_F(Fenster, GobackWalksTheHistoryAndStopsAtOnePlace) {
    std::string link = "F_9/c.htm";
    Cmd_Hyperlink(link);
    EXPECT_EQ(link, "F_9/c.htm");   // the caller's text is not changed
    browser::DataFolderCurrent();
    Cmd_Hyperlink("internet\\a.htm");
    EXPECT_EQ(Verteiler().zurueck_z2, 2);
    Cmd_Hyperlink("goback");
    EXPECT_EQ(Seite().filename, "c.htm");
    EXPECT_EQ(Verteiler().zurueck_z2, 1);
    Cmd_Hyperlink("goback");   // one usable place: nothing happens
    EXPECT_EQ(Seite().filename, "c.htm");
    // Forty-one links wrap the ring; at most 39 places can be walked back.
    for (int i = 0; i < 41; ++i) {
        browser::DataFolderCurrent();
        Cmd_Hyperlink(i % 2 ? "F_9\\c.htm" : "F_9\\d.htm");
    }
    EXPECT_EQ(Verteiler().zurueck_z2, 39);
}

TEST_F(Fenster, MasksHideTheHtmlWindowAndCommandsAskForTextPages) {
    Cmd_Hyperlink("F_9\\c.htm");
    Cmd_Hyperlink("m1");
    EXPECT_EQ(R().vexo6_flag, 1);
    EXPECT_FALSE(w::IsWindowVisible(R().hwndViewer));
    Main_OnCommand(106);
    ASSERT_FALSE(answers_.Requests().empty());
    EXPECT_EQ(answers_.Last().text, kNurTextseiten);
    EXPECT_EQ(answers_.Last().caption, "Hinweis");
}

TEST_F(Fenster, KeysAndMenusBecomeHtmlCommands) {
    Cmd_Hyperlink("F_9\\c.htm");
    EXPECT_EQ(Scroll(), 0);
    Main_OnKey(w::VK_DOWN);
    const int line = Scroll();
    EXPECT_GT(line, 0);
    Main_OnKey(w::VK_NEXT);
    EXPECT_GT(Scroll(), line);
    Main_OnKey(w::VK_END);
    const int bottom = Scroll();
    Main_OnKey(w::VK_UP);
    EXPECT_LT(Scroll(), bottom);
    Main_OnKey(w::VK_HOME);
    EXPECT_EQ(Scroll(), 0);
    // Right arrow: the next page of "ord"; the history place is replaced.
    const int places = Verteiler().zurueck_z2;
    Main_OnKey(w::VK_RIGHT);
    EXPECT_EQ(Seite().filename, "d.htm");
    EXPECT_EQ(Verteiler().zurueck_z2, places);
    Main_OnCommand(203);
    EXPECT_EQ(Seite().filename, "c.htm");
    // Size sets go to the html window and the page is shown again.
    Main_OnCommand(111);
    EXPECT_EQ(R().iFontGroesse1, 2);
    // Esc goes back.
    browser::DataFolderCurrent();
    Cmd_Hyperlink("internet\\a.htm");
    Main_OnKey(w::VK_ESCAPE);
    EXPECT_EQ(Seite().filename, "c.htm");
    // The resolution menu writes the preset and checks only its item.
    Main_OnCommand(147);
    EXPECT_EQ(ini_.v["ravendo.ini/Optionen/Aufloesung"], "800");
    EXPECT_EQ(w::GetMenuState(Menu1(), 147, w::MF_BYCOMMAND) & w::MF_CHECKED, w::MF_CHECKED);
    EXPECT_EQ(w::GetMenuState(Menu1(), 148, w::MF_BYCOMMAND) & w::MF_CHECKED, 0u);
    EXPECT_EQ(answers_.Last().text, kErstBeimStart);
    // Graphics off: the html window fills the client area.
    Main_OnCommand(108);
    w::RECT r;
    w::GetWindowRect(R().hwndViewer, &r);
    EXPECT_EQ(r.right - r.left, 640);
}

TEST_F(Fenster, ColourMarkerOfTheSelectionIsStoredAndShown) {
    Cmd_Hyperlink("F_9\\c.htm");
    Main_OnCommand(140);
    EXPECT_EQ(answers_.Last().text, "Es ist kein Bereich markiert");
    // Select the first lines with the mouse, then mark them yellow.
    w::SendMessage(R().hwndViewer, w::WM_LBUTTONDOWN, w::MK_LBUTTON, w::MAKELPARAM(20, 5));
    w::SendMessage(R().hwndViewer, w::WM_MOUSEMOVE, w::MK_LBUTTON, w::MAKELPARAM(20, 60));
    w::SendMessage(R().hwndViewer, w::WM_LBUTTONUP, 0, w::MAKELPARAM(20, 60));
    Main_OnCommand(141);
    EXPECT_EQ(ini_.v["ravendo.ini/Farbmarker/f0"], "F_9\\c.htm");
    EXPECT_NE(R().seite.find("<@farb1>"), std::string::npos);
    EXPECT_NE(R().seite.find("</@farb1>"), std::string::npos);
    // Shown again after another page: the marker comes back from the settings.
    browser::DataFolderCurrent();
    Cmd_Hyperlink("internet\\a.htm");
    EXPECT_EQ(R().seite.find("@farb"), std::string::npos);
    Cmd_Hyperlink("goback");
    EXPECT_NE(R().seite.find("<@farb1>"), std::string::npos);
}

TEST_F(Fenster, ANoteMarksThePageAtItsVeryStart) {
    Cmd_Hyperlink("F_9\\c.htm");
    EXPECT_EQ(AnmerkungLesen(), "");
    AnmerkungSpeichern("Zeile eins\r\nZeile zwei");
    EXPECT_EQ(ini_.v["ravendo.ini/Anmerkungen/f0"], "F_9\\c.htm");
    EXPECT_EQ(ini_.v["ravendo.ini/Anmerkungen/t0"], "Fach C");
    EXPECT_EQ(ini_.v.count("ravendo.ini/Anmerkungen/d0"), 0u);   // no date
    EXPECT_EQ(R().seite.substr(0, kNotizMarke.size()), kNotizMarke);
    EXPECT_EQ(AnmerkungLesen(), "Zeile eins\r\nZeile zwei");
    // The link "*" of the marker opens the notes dialog.
    std::vector<int> dialogs;
    Dialoge().Dialog = [&](int id) { dialogs.push_back(id); };
    Cmd_Hyperlink("*");
    EXPECT_EQ(dialogs, std::vector<int>{112});
    // An empty text frees the slot and the marker goes.
    AnmerkungSpeichern("");
    EXPECT_EQ(ini_.v["ravendo.ini/Anmerkungen/f0"], "#");
    EXPECT_EQ(ini_.v["ravendo.ini/Anmerkungen/a0"], "");
    EXPECT_NE(R().seite.substr(0, kNotizMarke.size()), kNotizMarke);
    Dialoge() = TDialoge{};
}

TEST_F(Fenster, BookmarksAndPreviousTopics) {
    Cmd_Hyperlink("F_9\\c.htm");
    Main_OnCommand(103);
    browser::DataFolderCurrent();
    Cmd_Hyperlink("internet\\a.htm");
    Main_OnCommand(103);
    EXPECT_EQ(ini_.v["ravendo.ini/Lesezeichen/Anzahl"], "2");
    EXPECT_EQ(ini_.v["ravendo.ini/Lzfn/0"], "F_9\\c.htm");
    EXPECT_EQ(w::GetMenuString(Menu1(), 1501, w::MF_BYCOMMAND), "&2 Internet A");
    Main_OnCommand(1500);
    EXPECT_EQ(Seite().filename, "c.htm");
    LesezeichenLoeschen(0);
    EXPECT_EQ(ini_.v["ravendo.ini/Lesezeichen/Anzahl"], "1");
    EXPECT_EQ(w::GetMenuString(Menu1(), 1500, w::MF_BYCOMMAND), "&1 Internet A");
    EXPECT_EQ(w::GetMenuString(Menu1(), 1501, w::MF_BYCOMMAND), "");
    // The previous topics, newest first; opening one goes there.
    const std::vector<std::string> topics = BisherTitel();
    ASSERT_GE(topics.size(), 3u);
    EXPECT_EQ(topics[0], "Fach C");
    EXPECT_EQ(topics[1], "Internet A");
    BisherOeffnen(1);
    EXPECT_EQ(Seite().filename, "a.htm");
}

}  // namespace
}  // namespace ravendo
