// The workflow functions of the viewer without the web view: the grid
// dialog keeps each list's rows, a failed save leaves the work unsaved, a
// cancelled close keeps the analysis, an analysis file of another format
// changes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>

#include "../../../BROWSER/tests/recordinghost.h"
#include "../../../BROWSER/tests/scratch.h"
#include "BROWSER/analyse.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/formspeicher.h"
#include "BROWSER/gridlisten.h"
#include "BROWSER/hyperlink.h"
#include "platform/os/wholefile.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "qtapp.h"
#include "viewer/ablaufbefehle.h"
#include "viewer/ablaufseiten.h"
#include "viewer/formulardienste.h"
#include "viewer/griddialog.h"
#include "viewer/trainer.h"

namespace viewer {
namespace {

namespace w = platform::win;

// Prepares the process-wide state of the browser core for each test and replaces the file dialogs
// and message boxes with scripted ones. A file dialog without a queued answer counts as cancelled,
// which several tests rely on.
class AblaufTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before a widget is created.
        testing::App();
        browser::testing::UseFolders(scratch_, "cd");
        browser::ResetDispatchForTest();
        browser::ResetSeiteForTest();
        browser::SetBrowserHost(&host_);
        // These objects outlive a single test, so marks, values and grid rows of an earlier test
        // would otherwise show up in the next one.
        browser::Analyse() = browser::TAnalyse{};
        browser::FormSpeicher() = browser::TFormSpeicher{};
        browser::GridListenLeeren();
        scratch_.MakeFolder("docs");
        EigeneDateien() = scratch_.Sub("docs");
        before_ = w::SetCommonDialogs(&dialogs_);
        beforePrompt_ = w::SetPrompt(&prompt_);
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed. The global pointers to the scripted
        // dialogs, the prompt and the host must be reset here or they would point to dead objects.
        w::SetCommonDialogs(before_);
        w::SetPrompt(beforePrompt_);
        browser::SetBrowserHost(nullptr);
        EigeneDateien().clear();
    }
    // Runs the grid dialog of the list; edit fills its table before it is closed.
    static void Grid(int list, const std::function<void(QTableWidget&)>& edit) {
        // GridDialog returns only after the dialog is closed, so the edit has to be queued first;
        // the timer then fires inside the dialog's own event loop.
        QTimer::singleShot(100, [edit] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(top);
                // Other top-level windows may exist, so only a visible dialog with this object
                // name is edited and closed.
                if (!dialog || !dialog->isVisible() || dialog->objectName() != "GRIDDIALOG") continue;
                edit(*dialog->findChild<QTableWidget*>("Data"));
                dialog->findChild<QPushButton*>()->click();
                return;
            }
        });
        GridDialog(nullptr, list);
    }

    browser::testing::ScratchFolder scratch_;
    browser::testing::RecordingHost host_;
    w::TScriptedCommonDialogs dialogs_;
    w::TScriptedPrompt prompt_;
    w::ICommonDialogs* before_ = nullptr;
    w::IPrompt* beforePrompt_ = nullptr;
};

TEST_F(AblaufTest, GridListsKeepTheirRowsPerList) {
    Grid(3, [](QTableWidget& t) {
        EXPECT_EQ(t.columnCount(), 5);
        EXPECT_EQ(t.rowCount(), 1);
        t.setRowCount(3);
        // Only the first column is filled for all three rows; row 2 also gets a second field, to
        // show that columns are kept apart.
        for (int r = 0; r < 3; ++r) t.setItem(r, 0, new QTableWidgetItem(QString("Name %1").arg(r)));
        t.setItem(2, 1, new QTableWidgetItem(QString::fromUtf8("Nr-ä")));
    });
    const browser::TGridListe& l = browser::GridListen()[3];
    EXPECT_EQ(l.Zeilen, 3);
    EXPECT_EQ(l.Zeilengroesse, 168);
    // The arguments match row 2, column 1 and list 3. The table's Unicode text is stored in
    // CP1252, where the umlaut is the single byte E4.
    EXPECT_EQ(l.Feld(2, 1, 3), "Nr-\xE4");
    // Another list of the same kind is separate; opened again, the rows are there.
    Grid(5, [](QTableWidget& t) { EXPECT_EQ(t.rowCount(), 1); });
    EXPECT_EQ(browser::GridListen()[5].Zeilen, 1);
    // The callback changes nothing here, so closing must store the same three rows again.
    Grid(3, [](QTableWidget& t) {
        EXPECT_EQ(t.rowCount(), 3);
        EXPECT_EQ(t.item(1, 0)->text(), "Name 1");
    });
    EXPECT_EQ(browser::GridListen()[3].Zeilen, 3);
    // Fields are cut to their length.
    Grid(0, [](QTableWidget& t) { t.setItem(0, 0, new QTableWidgetItem(QString(100, 'x'))); });
    // Of the 100 characters typed, 39 are kept in the first field of list 0.
    EXPECT_EQ(browser::GridListen()[0].Feld(0, 0, 0), std::string(39, 'x'));
}

TEST_F(AblaufTest, AFailedSaveLeavesTheAnalysisUnsaved) {
    browser::FormSpeicher().SetCheck(200, 1);
    browser::FormSpeicher().Aenderung = browser::kGeaendert;
    // A folder with the name of the target makes the write fail without depending on file
    // permissions.
    scratch_.MakeFolder("docs/ordner.ga");
    dialogs_.AnswerFile(scratch_.Sub("docs/ordner.ga"));
    prompt_.Answer(w::IDABORT);
    // The result 2 means that nothing was saved, 1 below that the file was written. Abort ends the
    // retries, and the change mark must survive.
    EXPECT_EQ(Analyse_Speichern(false), 2);
    EXPECT_EQ(browser::FormSpeicher().Aenderung, browser::kGeaendert);
    // Closing: the question, a cancelled save keeps everything.
    prompt_.Clear();
    prompt_.Answer(w::IDYES);
    // The user agrees to save, but no file name is queued, so the file dialog is cancelled.
    // Closing then has to stop with 2 and leave the form store alone.
    EXPECT_EQ(AblaufSchliessen(1), 2);
    EXPECT_EQ(prompt_.Requests()[0].text, "\xC4nderungen speichern?");
    EXPECT_TRUE(browser::FormSpeicher().Check(200));
    // Saved: the file holds the state and the work counts as saved.
    const std::string file = scratch_.Sub("docs/a.ga");
    dialogs_.AnswerFile(file);
    EXPECT_EQ(Analyse_Speichern(false), 1);
    EXPECT_EQ(browser::FormSpeicher().Aenderung, browser::kGespeichert);
    // The first line is the format mark "GA1.1", five characters plus the line end, hence seven
    // bytes.
    EXPECT_EQ(platform::os::ReadWholeFile(file).value_or("").substr(0, 7), "GA1.1\r\n");
    // With the work saved, closing goes through and clears the form store, so check 200 is gone.
    EXPECT_EQ(AblaufSchliessen(1), 1);
    EXPECT_FALSE(browser::FormSpeicher().Check(200));
}

TEST_F(AblaufTest, AnAnalysisFileOfAnotherFormatChangesNothing) {
    browser::FormSpeicher().SetCheck(205, 1);
    const std::string file = scratch_.Sub("docs/fremd.ga");
    // The first line is the same mark that a save writes, so the refusal has to come from the
    // lines after it.
    scratch_.Write("docs/fremd.ga", "GA1.1\r\n200\r\n100000\r\n");
    dialogs_.AnswerFile(file);
    Analyse_Laden();
    ASSERT_FALSE(prompt_.Requests().empty());
    EXPECT_EQ(prompt_.Last().text, "Die Datei hat ein unbekanntes Format.");
    // The file is refused before the store is touched: the check set at the start is still there.
    EXPECT_TRUE(browser::FormSpeicher().Check(205));
}

TEST_F(AblaufTest, ManagementChecksAreComparedFromSeveralChosenFiles) {
    // A check file is one line of quoted fields, each ended by a semicolon. The last three
    // reappear as text in the address of the comparison page.
    scratch_.Write("docs/a.dwl", "\"ggr\";\"weg\";\"Bau. GmbH\";\"Halle\";\"2024\";");
    scratch_.Write("docs/b.dwl", "\"y\";\"x\";\"A\";\"B\";\"C\";");
    std::string result;
    // Clears the host calls and prompts first, so that each step sees only its own. The file
    // dialog requests are not cleared and keep adding up.
    auto compare = [&] {
        host_.calls.clear();
        prompt_.Clear();
        AblaufSeitenFunktion("DwlVergleich", "", result);
    };
    // Cancelled: nothing.
    compare();
    ASSERT_EQ(dialogs_.FileRequests().size(), 1u);
    // This refers into the list of requests, so it is used before the next compare adds another
    // one.
    const w::OPENFILENAME& asked = dialogs_.FileRequests()[0];
    EXPECT_TRUE(asked.flags & w::OFN_ALLOWMULTISELECT);
    EXPECT_TRUE(asked.flags & w::OFN_FILEMUSTEXIST);
    EXPECT_EQ(asked.filters[0].first, "DwL-Management-Checks (*.dwl)");
    EXPECT_TRUE(prompt_.Requests().empty());
    EXPECT_TRUE(host_.calls.empty());
    // One file is not enough.
    dialogs_.AnswerFiles({scratch_.Sub("docs/a.dwl")});
    compare();
    ASSERT_EQ(prompt_.Requests().size(), 1u);
    EXPECT_EQ(prompt_.Last().text,
              "Es m\xFCssen mindestens 2 Dateien ausgew\xE4hlt werden, damit ein Vergleich m\xF6glich ist.");
    // Two files in the dialog's order; the comparison page is shown with the counts.
    dialogs_.AnswerFiles({scratch_.Sub("docs/a.dwl"), scratch_.Sub("docs/b.dwl")});
    compare();
    EXPECT_TRUE(prompt_.Requests().empty());
    // The host may record further calls, and the address may carry a folder in front, so the test
    // looks for the part that matters in each call.
    bool shown = false;
    for (const std::string& c : host_.calls)
        shown = shown || c.find("vergleich-erg.htm?1_0_2_Bau%2E%20GmbH_Halle_2024&0_1_0_A_B_C") != std::string::npos;
    EXPECT_TRUE(shown) << (host_.calls.empty() ? std::string() : host_.calls.front());
    // A file that cannot be read stops the comparison.
    dialogs_.AnswerFiles({scratch_.Sub("docs/a.dwl"), scratch_.Sub("docs/weg.dwl")});
    compare();
    ASSERT_EQ(prompt_.Requests().size(), 1u);
    EXPECT_EQ(prompt_.Last().text, "Die Datei konnte nicht gelesen werden");
    // One readable file is not enough to go on with: no page is shown at all.
    EXPECT_TRUE(host_.calls.empty());
}

TEST_F(AblaufTest, TheTrainerOffersAViewerWhenTheDesktopHasNoneForItsLetters) {
    // The template's placeholder is filled from form value 1, so the letter has to read "{\rtf1
    // Meier}".
    scratch_.Write("cd/manager/anschreiben1.rtf", "{\\rtf1 #name#}");
    // The installer only has to exist. The recording shell notes the start and runs nothing.
    scratch_.Write("cd/wd97vwr32.exe", "MZ");
    scratch_.MakeFolder("cd/jiv");
    browser::SetCurrentDir(browser::Folders().DataFolder + "jiv");
    browser::FormSpeicher().SetWert(1, "Meier");
    w::TRecordingShell shell;
    // Declared after the shell it refers to, so the scope ends before the shell is destroyed.
    w::TShellScope scope(shell);
    const std::string letter = scratch_.Sub("docs/brief.rtf");
    const std::string offer =
        "Es wurde kein Textverarbeitungsprogramm gefunden. M\xF6" "chtest du jetzt den 'Microsoft Word Viewer' installieren? "
        "Mit diesem Programm kannst du Dokumente betrachten und ausdrucken.";
    // Writes one letter with or without a program for RTF on the desktop and with the given prompt
    // answers in order. The letter's content is checked each time, as it must not depend on the
    // offer.
    auto write = [&](bool handler, std::vector<int> answers) {
        shell.Clear();
        shell.handler = handler;
        shell.handlerQueries.clear();
        prompt_.Clear();
        for (int a : answers) prompt_.Answer(a);
        std::remove(letter.c_str());   // no overwrite question
        dialogs_.AnswerFile(letter);
        Trainer_Link("$jiv_makertf_a");
        EXPECT_EQ(platform::os::ReadWholeFile(letter).value_or(""), "{\\rtf1 Meier}");
    };
    // No program for RTF: the offer; yes starts the installer of the CD, then the letter opens.
    write(false, {w::IDYES, w::IDOK});
    // The desktop is asked by MIME type, once for each letter.
    EXPECT_EQ(shell.handlerQueries, (std::vector<std::string>{"application/rtf"}));
    ASSERT_EQ(prompt_.Requests().size(), 2u);
    EXPECT_EQ(prompt_.Requests()[0].text, offer);
    EXPECT_EQ(prompt_.Requests()[1].text, "Klicke auf OK, nachdem die Installation abgeschlossen ist.");
    // The order matters: the installer is started as a program first, and the letter is opened as
    // a document only after the second prompt is confirmed.
    ASSERT_EQ(shell.Calls().size(), 2u);
    EXPECT_TRUE(shell.Calls()[0].program);
    EXPECT_NE(shell.Calls()[0].target.find("wd97vwr32.exe"), std::string::npos);
    EXPECT_FALSE(shell.Calls()[1].program);
    EXPECT_NE(shell.Calls()[1].target.find("brief.rtf"), std::string::npos);
    // Declined: no installer, the letter still opens.
    write(false, {w::IDNO});
    ASSERT_EQ(shell.Calls().size(), 1u);
    EXPECT_FALSE(shell.Calls()[0].program);
    // With a program on the desktop nothing is asked.
    write(true, {});
    // The empty answer list fits this case, since an available program leaves nothing to ask.
    EXPECT_TRUE(prompt_.Requests().empty());
    ASSERT_EQ(shell.Calls().size(), 1u);
    EXPECT_FALSE(shell.Calls()[0].program);
}

}  // namespace
}  // namespace viewer
