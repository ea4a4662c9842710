// The dialogs for bookmarks, notes and the manager, played by a script, over
// settings files on disk (so that what they store survives a new start).
#include <gtest/gtest.h>

#include <QApplication>

#include "qtapp.h"
#include <filesystem>

#include "../../../BROWSER/tests/recordinghost.h"
#include "../../../BROWSER/tests/scratch.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/lesezeichen.h"
#include "platform/os/paths.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "platform/win/window.h"
#include "viewer/markierungen.h"
#include "viewer/profilsettings.h"

namespace viewer {
namespace {

namespace w = platform::win;

using testing::App;

// Plays the dialogs for notes, bookmarks and the manager by script and checks the global lists,
// the host's calls and the stored settings. ShowPage makes a page current, a script is queued with
// Then, and the dialog function called next runs it against the dialog's controls. Start drops
// everything held in memory and reads it again from the scratch folder, so what is found
// afterwards must have been stored. The dialog runner and the prompt are global and are swapped in
// for each test.
class Markierungen : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object must exist before any window does; it is made once and then
        // shared by all tests of the program.
        App();
        w::ResetForTest();
        browser::testing::UseFolders(scratch_, "cd");
        scratch_.MakeFolder("prog");
        scratch_.MakeFolder("config");
        browser::ResetDispatchForTest();
        browser::ResetSeiteForTest();
        browser::Markierungen() = browser::TMarkierungen{};
        // The former runner and prompt are kept, because TearDown has to put them back before the
        // scripted ones are destroyed with the fixture.
        beforeRunner_ = w::SetDialogRunner(&user_);
        beforePrompt_ = w::SetPrompt(&prompt_);
        Start();
    }
    void TearDown() override {
        // These globals hold a bare pointer to settings_ and a callback on this fixture, so they
        // are emptied while both still exist.
        MarkierungsDateien() = TMarkierungsDateien{};
        w::SetDialogRunner(beforeRunner_);
        w::SetPrompt(beforePrompt_);
        w::ResetForTest();
    }
    // A new start of the program: fresh settings objects over the same files.
    void Start() {
        // This destroys the previous settings object, so Ini has to be pointed at the new one
        // before anything is read or written.
        settings_ = std::make_unique<TProfileSettings>(platform::os::AsNativePath(scratch_.Sub("prog")),
                                                       platform::os::AsNativePath(scratch_.Sub("config")));
        // Without this the old lists would still be there, and a test could pass though nothing
        // was stored.
        browser::Markierungen() = browser::TMarkierungen{};
        MarkierungsDateien().Ini = settings_.get();
        MarkierungsDateien().IniName = "v8_cd.ini";
        MarkierungsDateien().MenuGeaendert = [this] { ++menuChanges_; };
        // Comes last, since it needs the file and the ini name and already reports a menu change
        // through the callback.
        Markierungen_Lesen();
    }
    // Sets the page state by hand instead of loading a document. CheckAnmerkung then looks up the
    // page's note, which the note dialog works on; the page text itself is thrown away.
    void ShowPage(const std::string& document, const std::string& title) {
        browser::Seite().DocumentName = document;
        browser::Seite().WindowTitle = title;
        browser::Dispatch().History[0].Name = document;
        std::string page = "<body>";
        browser::CheckAnmerkung(browser::Markierungen().Anmerkungen, browser::GetCurFilename(), page);
    }
    static void Type(w::HWND dlg, int id, const std::string& text) { w::Control::From(w::GetDlgItem(dlg, id))->UserType(text); }
    static void Click(w::HWND dlg, int id) { w::Control::From(w::GetDlgItem(dlg, id))->UserClick(); }
    static void Choose(w::HWND dlg, int id, int index) { w::Control::From(w::GetDlgItem(dlg, id))->UserChoose(index); }

    browser::testing::ScratchFolder scratch_;
    browser::testing::RecordingHost host_;
    std::unique_ptr<TProfileSettings> settings_;
    w::TScriptedDialogs user_;
    w::TScriptedPrompt prompt_;
    w::IDialogRunner* beforeRunner_ = nullptr;
    w::IPrompt* beforePrompt_ = nullptr;
    // Counts the reports that the bookmark menu changed; the reading in SetUp already makes it 1.
    int menuChanges_ = 0;
};

TEST_F(Markierungen, ANoteSurvivesARestart) {
    ShowPage("s1.htm", "Seite eins");
    user_.Then([](w::HWND dlg) {
        // A line break and \xB7, inside the text and at its end, must come back unchanged from the
        // file.
        Type(dlg, 11, "Erste Zeile\r\nZweite \xB7 Zeile\xB7");
        Click(dlg, w::IDOK);
    });
    AnmerkDialog(nullptr);
    EXPECT_TRUE(host_.Has("datei_laden(5,)")) << "the page is shown again with its note mark";
    // Notes are found by name with a leading backslash; the result is the slot, here the first.
    EXPECT_EQ(browser::Markierungen().Anmerkungen.Finden("\\s1.htm"), 0);

    Start();
    ShowPage("s1.htm", "Seite eins");
    // The note read from disk is recognised as that of the page shown, in slot 0.
    EXPECT_EQ(browser::Markierungen().Anmerkungen.Gezeigt, 0);
    std::string shownText;
    user_.Then([&](w::HWND dlg) {
        // The text is read while the dialog is open, as the control is not there any more once it
        // closes.
        shownText = w::GetDlgItemText(dlg, 11);
        Click(dlg, w::IDCANCEL);
    });
    AnmerkDialog(nullptr);
    EXPECT_EQ(shownText, "Erste Zeile\r\nZweite \xB7 Zeile\xB7");
    const auto& shown = user_.Dialogs().back();
    EXPECT_EQ(shown.caption, "Anmerkung");
}

TEST_F(Markierungen, EmptyingANoteFreesItsSlot) {
    ShowPage("s1.htm", "Seite eins");
    user_.Then([](w::HWND dlg) {
        Type(dlg, 11, "Text");
        Click(dlg, w::IDOK);
    });
    AnmerkDialog(nullptr);
    // The page is shown again so that its new note is the current one when the dialog opens a
    // second time.
    ShowPage("s1.htm", "Seite eins");
    user_.Then([](w::HWND dlg) {
        Click(dlg, 124);   // "Löschen" empties the field
        Click(dlg, w::IDOK);
    });
    AnmerkDialog(nullptr);
    Start();
    EXPECT_EQ(browser::Markierungen().Anmerkungen.Finden("\\s1.htm"), -1);
    // A freed slot is stored as "#" in place of the file name, so the emptied note is gone after a
    // restart too.
    EXPECT_EQ(settings_->Read("v8_cd.ini", "Anmerkungen", "f0", "", 99), "#");
}

TEST_F(Markierungen, BookmarksSurviveARestartAndCanBeDeleted) {
    for (const char* page : {"a.htm", "b.htm", "c.htm"}) {
        ShowPage(page, std::string("Titel ") + page);
        lesezeichen_definieren(nullptr);
    }
    // One report from SetUp's reading and three from the definitions.
    EXPECT_EQ(menuChanges_, 4);   // reading at the start, then each definition
    // The bookmarks are written before Start empties the list.
    Lesezeichen_Schreiben();
    Start();
    ASSERT_EQ(browser::Markierungen().Lesezeichen.Anzahl(), 3u);
    // Places count from 0, so 1 is b.htm.
    Lesezeichen_Oeffnen(1);
    EXPECT_TRUE(host_.Has("datei_laden(3,b.htm)"));

    user_.Then([](w::HWND dlg) {
        // Deletes the middle bookmark. a.htm and c.htm remain and close up, which moves c.htm from
        // place 2 to place 1.
        Choose(dlg, 101, 1);
        Click(dlg, w::IDOK);   // "&Löschen"
        Click(dlg, w::IDCANCEL);
    });
    LesezDialog(nullptr);
    const auto& b = browser::Markierungen().Lesezeichen.Eintraege();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].Title, "Titel c.htm");
    EXPECT_EQ(user_.Dialogs().back().caption, "Lesezeichen");
}

TEST_F(Markierungen, TheTwentyFirstBookmarkIsRefused) {
    ShowPage("a.htm", "A");
    // The same page twenty times: duplicates are accepted and each takes a place.
    for (int i = 0; i < 20; ++i) lesezeichen_definieren(nullptr);
    EXPECT_TRUE(prompt_.Requests().empty());
    lesezeichen_definieren(nullptr);
    ASSERT_EQ(prompt_.Requests().size(), 1u);
    EXPECT_EQ(prompt_.Last().text, "Max. 20 Lesezeichen m\xF6glich!");
    EXPECT_EQ(browser::Markierungen().Lesezeichen.Anzahl(), 20u);
}

TEST_F(Markierungen, ManagerRenamesAndDeletes) {
    ShowPage("n.htm", "Notizseite");
    user_.Then([](w::HWND dlg) {
        Type(dlg, 11, "Notiz");
        Click(dlg, w::IDOK);
    });
    AnmerkDialog(nullptr);
    ShowPage("b.htm", "Buchseite");
    lesezeichen_definieren(nullptr);
    // Storing the note has already caused a datei_laden(5,); it is cleared so that the check below
    // sees only the manager's own.
    host_.calls.clear();

    user_.Then([](w::HWND dlg) {
        // The list shows notes before bookmarks, so the note is entry 0 and the bookmark entry 1.
        Choose(dlg, 100, 1);     // the bookmark
        // The rename dialog opens inside this click and runs the script queued second. The click
        // returns when that dialog has closed, and the manager's script goes on.
        Click(dlg, 222);         // "&Umbenennen" opens "UmnennDlg"
        Choose(dlg, 100, 0);     // the note
        Click(dlg, 223);         // "&Löschen"
        Click(dlg, 224);
    });
    user_.Then([](w::HWND dlg) {
        Type(dlg, 225, "Neuer Titel");
        Click(dlg, w::IDOK);
    });
    ManagerDialog(nullptr);
    EXPECT_EQ(browser::Markierungen().Lesezeichen.Eintraege()[0].Title, "Neuer Titel");
    // The note was in slot 0, so both its keys, f0 and a0, must hold the mark of a freed slot.
    EXPECT_EQ(settings_->Read("v8_cd.ini", "Anmerkungen", "f0", "", 99), "#");
    EXPECT_EQ(settings_->Read("v8_cd.ini", "Anmerkungen", "a0", "", 99), "#");
    EXPECT_EQ(browser::Markierungen().Anmerkungen.Finden("\\n.htm"), -1);
    EXPECT_TRUE(host_.Has("datei_laden(5,)"));
    ASSERT_GE(user_.Dialogs().size(), 2u);
    // Dialogs are recorded in the order they open, so the manager comes just before the rename
    // dialog it opened.
    EXPECT_EQ(user_.Dialogs()[user_.Dialogs().size() - 2].caption, "Markierungs- und Anmerkungsmanager");
    EXPECT_EQ(user_.Dialogs().back().caption, "Umnennen");
}

}  // namespace
}  // namespace viewer
