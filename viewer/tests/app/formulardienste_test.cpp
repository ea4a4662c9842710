// Files the user saves and loads: form data, macros, to-do lists and copies,
// written whole through a new file and renamed; failures are reported.
#include <gtest/gtest.h>

#include <QApplication>

#include "qtapp.h"
#include <filesystem>

#include "../../../BROWSER/tests/recordinghost.h"
#include "../../../BROWSER/tests/scratch.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/makro.h"
#include "platform/os/wholefile.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "viewer/formulardienste.h"

namespace viewer {
namespace {

namespace w = platform::win;

using testing::App;

// Gives each test its own scratch folders and puts scripted file dialogs and prompts in place of
// the real ones, so that a test can queue the user's answers and then inspect what was asked.
class Formulardienste : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        browser::testing::UseFolders(scratch_, "cd");
        browser::ResetDispatchForTest();
        browser::ResetSeiteForTest();
        scratch_.MakeFolder("docs");
        EigeneDateien() = scratch_.Sub("docs");
        before_ = w::SetCommonDialogs(&dialogs_);
        beforePrompt_ = w::SetPrompt(&prompt_);
    }
    void TearDown() override {
        // The scripted objects are members and are destroyed after this, so the global pointers
        // must go back to the earlier ones first.
        w::SetCommonDialogs(before_);
        w::SetPrompt(beforePrompt_);
        EigeneDateien().clear();
    }
    // The marker text keeps a missing file apart from an empty one.
    std::string Read(const std::string& path) { return platform::os::ReadWholeFile(path).value_or("<fehlt>"); }
    // Counts files and folders directly in the folder, which reveals a temporary file left behind
    // by a save.
    size_t Files(const std::string& folder) {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
        return n;
    }

    browser::testing::ScratchFolder scratch_;
    browser::testing::RecordingHost host_;
    w::TScriptedCommonDialogs dialogs_;
    w::TScriptedPrompt prompt_;
    w::ICommonDialogs* before_ = nullptr;
    w::IPrompt* beforePrompt_ = nullptr;
};

TEST_F(Formulardienste, FormDataIsSavedAndLoadedBack) {
    const std::string file = scratch_.Sub("docs/bericht.txt");
    dialogs_.AnswerFile(scratch_.Sub("docs/bericht"));   // the default extension is added
    ASSERT_TRUE(SaveForm(nullptr, "name=Meier&cb_1=1&cb_2=&text=a%3Bb+%22c%22", 0));
    // The names are dropped and the values are decoded: "cb_2" without a value becomes 0, %3B a
    // semicolon and "+" a blank. The double quotes around c turn into single ones, because a
    // double quote encloses the field.
    EXPECT_EQ(Read(file), "\"Meier\";1;0;\"a;b 'c'\";");
    EXPECT_EQ(Files(scratch_.Sub("docs")), 1u) << "no temporary file is left behind";
    const auto& request = dialogs_.FileRequests().back();
    EXPECT_EQ(request.filters[0].first, "Formulardaten (*.txt)");

    std::vector<std::pair<int, std::string>> set;
    dialogs_.AnswerFile(file);
    ASSERT_TRUE(LoadForm(nullptr, 0, [&](int i, const std::string& v) { set.emplace_back(i, v); }));
    // Values come back by position, counted from 0, since the file holds no field names.
    EXPECT_EQ(set, (std::vector<std::pair<int, std::string>>{{0, "Meier"}, {1, "1"}, {2, "0"}, {3, "a;b 'c'"}}));
    EXPECT_TRUE(host_.calls.empty());

    // Management checks show their overview after loading; cancel in mode 2 goes back.
    dialogs_.AnswerFile(file);
    LoadForm(nullptr, 1, [](int, const std::string&) {});
    EXPECT_TRUE(host_.Has("datei_laden(3,sc602.htm)")) << host_.Last();
    // No answer is queued, so this dialog is cancelled; only the filter it offered is checked.
    LoadForm(nullptr, 2, [](int, const std::string&) {});
    EXPECT_EQ(dialogs_.FileRequests().back().filters[0].first, "DwL-Management-Checks (*.dwl)");
}

TEST_F(Formulardienste, AFileThatCannotBeReadIsReported) {
    dialogs_.AnswerFile(scratch_.Sub("docs/fehlt.txt"));
    // The callback fails the test when called, so an unreadable file must not deliver even one
    // value.
    EXPECT_FALSE(LoadForm(nullptr, 0, [](int, const std::string&) { FAIL(); }));
    ASSERT_EQ(prompt_.Requests().size(), 1u);
    EXPECT_EQ(prompt_.Last().text, "Die Datei konnte nicht gelesen werden");
    EXPECT_EQ(prompt_.Last().caption, "Fehler");
}

TEST_F(Formulardienste, WritingAsksBeforeOverwritingAndReportsFailures) {
    const std::string file = scratch_.Sub("docs/a.txt");
    // The last argument asks for the overwrite question. The file does not exist yet, so no answer
    // is needed here.
    ASSERT_TRUE(DateiSchreiben(nullptr, file, "alt", true));
    prompt_.Answer(w::IDNO);
    // Declining counts as not written, and the old content stays.
    EXPECT_FALSE(DateiSchreiben(nullptr, file, "neu", true));
    EXPECT_EQ(Read(file), "alt");
    EXPECT_EQ(prompt_.Last().text, "Die Datei '" + file + "' existiert bereits. Soll die Datei \xFC" "berschrieben werden?");
    prompt_.Answer(w::IDYES);
    EXPECT_TRUE(DateiSchreiben(nullptr, file, "neu", true));
    EXPECT_EQ(Read(file), "neu");

    // A target that cannot be written (a folder of that name): the failure
    // is shown with the error's text as caption, retry tries again, abort
    // gives up; nothing is left behind.
    scratch_.MakeFolder("docs/ordner");
    const std::string folder = scratch_.Sub("docs/ordner");
    prompt_.Clear();
    prompt_.Answer(w::IDRETRY);
    prompt_.Answer(w::IDABORT);
    // Without the overwrite question the two prompts can only be failure reports: the first is
    // answered with retry, the second with abort.
    EXPECT_FALSE(DateiSchreiben(nullptr, folder, "verloren", false));
    ASSERT_EQ(prompt_.Requests().size(), 2u);
    // rfind from position 0 tests whether the text starts with this part; the error number that
    // follows is left open.
    EXPECT_EQ(prompt_.Last().text.rfind("Beim Erstellen der Datei '" + folder + "' trat Fehler ", 0), 0u);
    EXPECT_EQ(prompt_.Last().text.back(), ']');
    // The error's text is the caption and also stands in brackets at the end of the message.
    EXPECT_NE(prompt_.Last().text.find(" [" + prompt_.Last().caption + "]"), std::string::npos);
    // The two entries are a.txt and the folder itself, so the failed write left no temporary file.
    EXPECT_EQ(Files(scratch_.Sub("docs")), 2u);
    EXPECT_EQ(Read(file), "neu");
}

TEST_F(Formulardienste, WritingIntoAMissingFolderFails) {
    const std::string file = scratch_.Sub("docs/fehlt/a.txt");
    // Ignore gives up just as abort does: one prompt, then false. The missing folder is not
    // created on the way.
    prompt_.Answer(w::IDIGNORE);
    EXPECT_FALSE(DateiSchreiben(nullptr, file, "x", false));
    ASSERT_EQ(prompt_.Requests().size(), 1u);
    EXPECT_NE(prompt_.Last().text.find("Beim Erstellen der Datei"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The commands used are 301 to record the current page, 303 to save, 302 to load and 306 to step
// on.
TEST_F(Formulardienste, MacrosAreSavedLoadedAndReplayed) {
    browser::TMakro& m = browser::Makro();
    m.Leeren();
    // Recording takes the page name from the history and the title from the page state, so both
    // are set by hand before each call.
    browser::Dispatch().History[0].Name = "uvv\\s1.htm";
    browser::Seite().WindowTitle = "Seite 1";
    Makro_Aufzeichnen(nullptr, 301);
    browser::Dispatch().History[0].Name = "uvv\\s2.htm";
    browser::Seite().WindowTitle = "Seite 2";
    Makro_Aufzeichnen(nullptr, 301);
    const std::string file = scratch_.Sub("docs/ablauf.gma");
    dialogs_.AnswerFile(scratch_.Sub("docs/ablauf"));
    Makro_Aufzeichnen(nullptr, 303);
    // A format mark and the number of entries come first, then two lines for each entry, the page
    // and its title.
    EXPECT_EQ(Read(file), "GAMAK\r\n2\r\nuvv\\s1.htm\r\nSeite 1\r\nuvv\\s2.htm\r\nSeite 2\r\n");

    m.Leeren();
    dialogs_.AnswerFile(file);
    Makro_Aufzeichnen(nullptr, 302);
    ASSERT_EQ(m.Eintraege().size(), 2u);
    // Loading a macro also shows its first page at once, which leaves the position at 0 for the
    // steps below.
    EXPECT_TRUE(host_.Has("datei_laden(3,uvv\\s1.htm)")) << host_.Last();
    Makro_Aufzeichnen(nullptr, 306);
    EXPECT_EQ(m.Position(), 1);
    Makro_Aufzeichnen(nullptr, 306);
    EXPECT_EQ(prompt_.Last().text, "Ende der Aufzeichnung erreicht");
    // At the last entry a further step only reports the end; the position neither moves on nor
    // wraps.
    EXPECT_EQ(m.Position(), 1);

    scratch_.Write("docs/fremd.gma", "KEIN MAKRO\r\n");
    dialogs_.AnswerFile(scratch_.Sub("docs/fremd.gma"));
    Makro_Aufzeichnen(nullptr, 302);
    EXPECT_EQ(prompt_.Last().text, "Die Datei hat ein unbekanntes Format.");
    // A file with the wrong first line is refused before the loaded macro is cleared, so its two
    // entries remain.
    EXPECT_EQ(m.Eintraege().size(), 2u);
}

TEST_F(Formulardienste, ToDoListsAndCopies) {
    std::vector<std::string> values(1000);
    values[0] = "Aufgabe";
    dialogs_.AnswerFile(scratch_.Sub("docs/liste.ams"));
    ASSERT_TRUE(ToDo_Speichern(nullptr, values, 100));
    // The file has a fixed length although just one value is filled. Loading relies on this to
    // recognise a file that does not fit.
    EXPECT_EQ(Read(scratch_.Sub("docs/liste.ams")).size(), 42000u);
    std::vector<std::string> back(1000);
    dialogs_.AnswerFile(scratch_.Sub("docs/liste.ams"));
    ASSERT_TRUE(ToDo_Laden(nullptr, back, 100));
    EXPECT_EQ(back[0], "Aufgabe");
    // A file of another length is refused and the store stays.
    scratch_.Write("docs/kurz.ams", "abc");
    dialogs_.AnswerFile(scratch_.Sub("docs/kurz.ams"));
    // Three bytes are far from the expected length, so nothing is read into the store.
    EXPECT_FALSE(ToDo_Laden(nullptr, back, 100));
    EXPECT_EQ(back[0], "Aufgabe");
    EXPECT_EQ(prompt_.Last().text, "Die Datei konnte nicht gelesen werden");

    scratch_.Write("cd/vorlage.doc", "Inhalt");
    dialogs_.AnswerFile(scratch_.Sub("docs/kopie.doc"));
    ASSERT_TRUE(KopieSpeichern(nullptr, "vorlage.doc"));
    EXPECT_EQ(Read(scratch_.Sub("docs/kopie.doc")), "Inhalt");
    // The dialog suggests the name of the source file for the copy.
    EXPECT_EQ(dialogs_.FileRequests().back().file, "vorlage.doc");
    dialogs_.AnswerFile(scratch_.Sub("docs/kopie2.doc"));
    // A target was chosen, but the source does not exist, so the copy fails with its own message.
    EXPECT_FALSE(KopieSpeichern(nullptr, "fehlt.doc"));
    EXPECT_EQ(prompt_.Last().text, "Datei nicht gefunden");
}

}  // namespace
}  // namespace viewer
