// The workflow editions of the sample CD end to end under a real X server,
// one edition per run (VEXO8_ABLAUF: "ny" hazard analysis with safety
// checks, generated pages and the order page, "quav" the check edition,
// "jiv" the application trainer): answers survive page changes, a saved
// analysis or check loads back equal, result pages list what was marked.
#include <gtest/gtest.h>

#include <QApplication>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "BROWSER/analyse.h"
#include "BROWSER/checkedition.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/formspeicher.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/sicherheitscheck.h"
#include "platform/os/wholefile.h"
#include "platform/win/dialog.h"
#include "viewer/ablaufbefehle.h"
#include "viewer/mainframe.h"
#include "viewer/viewerapp.h"
#include "uiwait.h"

namespace viewer {
namespace {

using namespace uitest;
namespace fs = std::filesystem;

// Runs one edition of the sample CD per process and walks through its pages by links and scripts,
// comparing what the page shows with the form store and the analysis behind it. The fixture starts
// the viewer once for the suite, so the pages, answers and rows one test leaves are there for the
// next. The order therefore counts: the first test of the hazard edition expects the start page,
// and the safety check after it expects an analysis changed since it was saved. File dialogs and
// message boxes are answered by scripted objects, whose answers must be set before the step that
// asks.
std::string Edition() {
    const char* e = std::getenv("VEXO8_ABLAUF");
    return e ? e : "";
}

class Vexo8Ablauf : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without an edition no application is started; the teardown returns on the same
        // condition, and SetUp skips the tests.
        if (Edition().empty()) return;
        // The edition is part of the name here and in the configuration folder, so runs for
        // different editions keep apart.
        files_ = BuildScratch("vexo8-ablauf-files-" + Edition());
        fs::remove_all(files_);
        fs::create_directories(files_);
        app_ = StartApplication(shell_, prompt_);
        platform::win::SetCommonDialogs(&dialogs_);
        // The result is kept instead of asserted here; SetUp checks it, so each test reports a
        // failed start itself.
        started_ = StartOnTheSampleCd("vexo8-ablauf-" + Edition(), std::string(SUITE_BINARY_DIR) + "/demo/cd/ablauf/" + Edition());
    }
    static void TearDownTestSuite() {
        if (Edition().empty()) return;
        // There may be no frame when the start-up ended the program.
        if (TheApp().frame) TheApp().frame->close();
        // Gives the event loop time to finish closing before the scripted objects are taken away
        // from under it.
        Pump(200);
        platform::win::SetCommonDialogs(nullptr);
        platform::win::SetShell(nullptr);
        platform::win::SetPrompt(nullptr);
        fs::remove_all(files_);
    }
    void SetUp() override {
        if (Edition().empty()) GTEST_SKIP() << "VEXO8_ABLAUF names the edition";
        ASSERT_TRUE(started_);
    }
    void TearDown() override {
        // A box still recorded at the end of a test counts as unexpected. A test that provokes one
        // has to clear it itself, as the safety check does.
        for (const auto& r : prompt_.Requests()) ADD_FAILURE() << "message box: " << r.caption << ": " << r.text;
        prompt_.Clear();
    }
    static bool Only(const char* edition) { return Edition() == edition; }
    static std::string File(const char* name) { return (files_ / name).string(); }

    // Sets a field of the shown page and waits until the view has seen it.
    static std::string Spiegel() {
        // One string for the state of all forms: a text field 120 holding "abc" adds "120=abc-;",
        // a ticked box has "+" in place of "-". Any change of a value or a tick thus changes the
        // string.
        std::string d;
        for (const auto& f : TheView()->Mirror().Forms())
            for (const auto& x : f.Fields) d += x.Name + "=" + x.Value + (x.Checked ? "+" : "-") + ";";
        return d;
    }
    // Sets the tick or the value by script and sends the change event by hand, since an assignment
    // from a script raises none. For a box "1" ticks and everything else unticks. The wait
    // compares the mirror with its state before, so setting what the field already holds fails
    // after 10 seconds. Selector and value end up between single quotes in the script and must not
    // contain one.
    static void Setze(const QString& selector, const QString& value) {
        const std::string before = Spiegel();
        Js(QString("(function(){var e=document.querySelector('%1');if(e.type=='checkbox')e.checked=%2;else e.value=%3;"
                   "e.dispatchEvent(new Event('change',{bubbles:true}));})()")
               .arg(selector, value == "1" ? "true" : "false", "'" + value + "'"));
        EXPECT_TRUE(WaitFor([&] { return Spiegel() != before; }, 10000)) << selector.toStdString();
    }
    static QString Text() { return Js("document.body.innerText").toString(); }
    // A selector without a match also reads as false, because the script then ends without a
    // result.
    static bool Checked(const QString& selector) {
        return Js(QString("document.querySelector('%1').checked").arg(selector)).toBool();
    }
    static QString Value(const QString& selector) {
        return Js(QString("document.querySelector('%1').value").arg(selector)).toString();
    }
    // Takes a page path with backslashes, a command starting with "$", or "goback".
    static void Zeige(const std::string& link) { browser::Cmd_Hyperlink(link); }

    static QApplication* app_;
    // Written once by SetUpTestSuite, read before each test.
    static bool started_;
    static fs::path files_;
    // This and the two below are static because the program holds pointers to them for the whole
    // suite.
    static platform::win::TRecordingShell shell_;
    static platform::win::TScriptedPrompt prompt_;
    static platform::win::TScriptedCommonDialogs dialogs_;
};
QApplication* Vexo8Ablauf::app_ = nullptr;
bool Vexo8Ablauf::started_ = false;
fs::path Vexo8Ablauf::files_;
platform::win::TRecordingShell Vexo8Ablauf::shell_;
platform::win::TScriptedPrompt Vexo8Ablauf::prompt_;
platform::win::TScriptedCommonDialogs Vexo8Ablauf::dialogs_;

TEST_F(Vexo8Ablauf, HazardAnalysisAnswersSurviveLoadBackAndAreListed) {
    if (!Only("ny")) GTEST_SKIP();
    ASSERT_TRUE(WaitForTitle("Analyse"));
    Zeige("\\f_bau\\fb_1.htm");
    ASSERT_TRUE(WaitForTitle("Leitern"));
    // The page's fields carry numbers as names, and the store is asked by the same number:
    // Check(200) further down is the box #c1.
    EXPECT_EQ(Js("document.querySelector('#c1').name").toString(), "200");
    EXPECT_EQ(Js("document.querySelector('#t1').name").toString(), "120");
    EXPECT_EQ(Js("document.querySelector('#m2').name").toString(), "206");
    // #c2 is left alone on purpose; it shows later that ticks come back to their own boxes.
    Setze("#c1", "1");
    Setze("#m2", "1");
    // Typed markup stays text when the page is made again from the store.
    Setze("#t1", "Meier <b>&amp;");
    Zeige("\\f_bau\\fb_2.htm");
    ASSERT_TRUE(WaitForTitle(QString::fromUtf8("Gerüste")));
    // Two form pages have been opened, which gives two rows.
    EXPECT_EQ(browser::Analyse().Zeilen.size(), 2u);
    Zeige("\\f_bau\\fb_1.htm");
    ASSERT_TRUE(WaitForTitle("Leitern"));
    EXPECT_TRUE(Checked("#c1"));
    EXPECT_FALSE(Checked("#c2"));
    EXPECT_TRUE(Checked("#m2"));
    EXPECT_EQ(Value("#t1"), "Meier <b>&amp;");

    // Saved, cleared and loaded back: the same state.
    dialogs_.AnswerFile(File("analyse.ga"));
    // The file name was queued just before, as saving asks for it through the file dialog.
    ASSERT_EQ(Analyse_Speichern(false), 1);
    // A file that cannot be read counts as empty text and fails the comparison of the five leading
    // characters.
    EXPECT_EQ(platform::os::ReadWholeFile(File("analyse.ga")).value_or("").substr(0, 5), "GA1.1");
    // Copies, not references: "$ganeu" empties the store they are later compared with.
    const std::vector<uint8_t> checks = browser::FormSpeicher().Checks;
    const std::vector<std::string> values = browser::FormSpeicher().Werte;
    const size_t rows = browser::Analyse().Zeilen.size();
    EXPECT_EQ(browser::FormSpeicher().Aenderung, browser::kGespeichert);
    // Reading the unchanged page in again must not mark the saved analysis as changed.
    TheView()->Formular_Einlesen();
    EXPECT_EQ(browser::FormSpeicher().Aenderung, browser::kGespeichert);
    Zeige("$ganeu");
    ASSERT_TRUE(WaitForTitle("Analyse bearbeiten"));
    // Shows that the state was really cleared; otherwise the comparison after loading would prove
    // nothing.
    EXPECT_FALSE(browser::FormSpeicher().Check(200));
    EXPECT_TRUE(browser::Analyse().Zeilen.empty());
    dialogs_.AnswerFile(File("analyse.ga"));
    Zeige("$galaden");
    ASSERT_TRUE(WaitForTitle("Analyse bearbeiten"));
    EXPECT_EQ(browser::Analyse().Zeilen.size(), rows);
    EXPECT_TRUE(browser::FormSpeicher().Checks == checks);
    EXPECT_TRUE(browser::FormSpeicher().Werte == values);
    // Reopening the page skipped its reading once; nothing is changed.
    EXPECT_EQ(browser::FormSpeicher().Aenderung, browser::kGespeichert);

    // The result pages list what was marked.
    Zeige("$ergtab2");
    ASSERT_TRUE(WaitForTitle("Ergebnis"));
    // Both questions marked on the ladder page appear, one that was not marked stays out.
    QString all = Text();
    EXPECT_TRUE(all.contains(QString::fromUtf8("Leitern geprüft?"))) << all.toStdString();
    EXPECT_TRUE(all.contains("Sprossen heil?"));
    EXPECT_FALSE(all.contains(QString::fromUtf8("Gerüst verankert?")));
    EXPECT_TRUE(all.contains("Baustelle"));
    Zeige("$ergtab");
    ASSERT_TRUE(WaitForTitle(QString::fromUtf8("Mängel")));
    // The list of defects is narrower than the result before: of the two marked questions one
    // remains.
    const QString defects = Text();
    EXPECT_TRUE(defects.contains("Sprossen heil?"));
    EXPECT_FALSE(defects.contains(QString::fromUtf8("Leitern geprüft?")));
    // Back from another page, the result page is shown again.
    Zeige("\\f_bau\\fb_2.htm");
    ASSERT_TRUE(WaitForTitle(QString::fromUtf8("Gerüste")));
    Zeige("goback");
    ASSERT_TRUE(WaitForTitle(QString::fromUtf8("Mängel")));
    EXPECT_TRUE(Text().contains("Sprossen heil?"));
    // Reached through the history, the page still counts as a generated one.
    EXPECT_TRUE(browser::Seite().Erzeugt);

    // A checklist generated from the form sources.
    Zeige("\\f_bau\\gen.ga");
    ASSERT_TRUE(WaitForTitle("Erzeugte Liste"));
    EXPECT_TRUE(Text().contains("Zweite Frage mit Regel"));
    EXPECT_EQ(Js("document.querySelectorAll('input[type=checkbox]').length").toInt(), 2);
    // The generated checklist adds a row of its own to the analysis, which is then changed since
    // its saving.
    EXPECT_EQ(browser::Analyse().Zeilen.size(), rows + 1);
}

TEST_F(Vexo8Ablauf, SafetyCheckAnswersSurviveAndLoadBack) {
    if (!Only("ny")) GTEST_SKIP();
    // Queued before the link, because leaving the changed analysis brings up the question whether
    // to save it.
    prompt_.Answer(platform::win::IDNO);   // the analysis is not saved again
    Zeige("\\sc\\titel.htm");
    ASSERT_TRUE(WaitForTitle("Sicherheitscheck"));
    // The question was expected; left in the list, it would fail the test in TearDown.
    prompt_.Clear();
    // The attribute value needs quotes since it starts with a digit, and double ones since Setze
    // puts the selector between single quotes.
    Setze("input[name=\"0\"]", "Bau GmbH");
    Js("document.getElementById('start').click()");
    ASSERT_TRUE(WaitForTitle("Bauhof-Check"));
    EXPECT_EQ(Js("document.getElementById('titel').textContent").toString(), "Leitern (1 von 3)");
    Setze("input[type=checkbox][value=\"0\"]", "1");
    Setze("input[name=\"5\"]", "morgen");
    Js("document.getElementById('weiter').click()");
    // The items are told apart by the heading inside the page, so the wait looks at that element
    // and not at the title.
    ASSERT_TRUE(WaitFor([] { return Js("document.getElementById('titel').textContent").toString() == "Gerueste (2 von 3)"; }));
    Zeige("\\sc\\sc.ez?1");
    ASSERT_TRUE(WaitFor([] { return Js("document.getElementById('titel').textContent").toString() == "Leitern (1 von 3)"; }));
    EXPECT_TRUE(Checked("input[type=checkbox][value=\"0\"]"));
    // The second box was not touched and must not take over the tick of the first.
    EXPECT_FALSE(Checked("input[type=checkbox][value=\"1\"]"));
    EXPECT_EQ(Value("input[name=\"5\"]"), "morgen");

    dialogs_.AnswerFile(File("check.sce"));
    Zeige("$nuy_ga_save");
    // Six characters: the four of the version and the line end.
    EXPECT_EQ(platform::os::ReadWholeFile(File("check.sce")).value_or("").substr(0, 6), "V1.0\r\n");
    Zeige("$nuy_ga_new");
    ASSERT_TRUE(WaitFor([] { return Title() == "Sicherheitscheck"; }));
    // Box 0 and text field 5 were filled above; both must be empty before the loading can prove
    // something.
    EXPECT_FALSE(browser::FormSpeicher().Check(0));
    EXPECT_EQ(browser::FormSpeicher().Wert(5), "");
    dialogs_.AnswerFile(File("check.sce"));
    Zeige("$nuy_ga_load");
    // The title page again, now with the loaded answers.
    ASSERT_TRUE(WaitFor([] { return Title() == "Sicherheitscheck" && Value("input[name=\"0\"]") == "Bau GmbH"; }));
    Zeige("\\sc\\sc.ez?1");
    ASSERT_TRUE(WaitFor([] { return Js("document.getElementById('titel').textContent").toString() == "Leitern (1 von 3)"; }));
    EXPECT_TRUE(Checked("input[type=checkbox][value=\"0\"]"));
    EXPECT_EQ(Value("input[name=\"5\"]"), "morgen");

    // The print version of the answered items only.
    Zeige("$nuy_drucken2");
    // The joined page: the title page and the answered item.
    ASSERT_TRUE(WaitFor([] { return Text().contains("Beginnen") && Text().contains("Leitern (1 von 3)"); }));
    // The second item was opened but not answered, so it stays out of the print version.
    EXPECT_FALSE(Text().contains("Gerueste (2 von 3)"));
}

TEST_F(Vexo8Ablauf, OrderFormCarriesItsQuantities) {
    if (!Only("ny")) GTEST_SKIP();
    browser::Host().Funktion("BestellFormular", "5=on&7=3");
    ASSERT_TRUE(WaitForTitle("Bestellung"));
    // The ticked box arrives as 1 instead of "on", the quantity 3 unchanged: "5=on&7=3" becomes
    // "5=1&7=3".
    ASSERT_TRUE(WaitFor([] { return Js("document.getElementById('q').textContent").toString().endsWith("best_anf&5=1&7=3"); }, 5000))
        << Js("document.getElementById('q').textContent").toString().toStdString() << " " << Js("location.href").toString().toStdString();
}

TEST_F(Vexo8Ablauf, CheckEditionAnswersSurviveLoadBackAndAreListed) {
    if (!Only("quav")) GTEST_SKIP();
    ASSERT_TRUE(WaitForTitle("Beispiel"));
    Zeige("\\quav\\checks\\leiter.htm");
    ASSERT_TRUE(WaitForTitle("Leitern"));
    EXPECT_EQ(Js("document.querySelectorAll('input[type=checkbox]').length").toInt(), 4);
    Setze("input[type=checkbox][value=\"4\"]", "1");
    Setze("input[name=\"10\"]", "Bau GmbH");
    Zeige("\\quav\\checks\\kabel.htm");
    ASSERT_TRUE(WaitForTitle("Kabel"));
    // The numbers run on from page to page: the text field of the ladder page is 10, this one 11,
    // so the two do not overwrite each other in the store.
    EXPECT_EQ(Js("document.querySelector('input[type=text]').name").toString(), "11");
    Zeige("\\quav\\checks\\leiter.htm");
    ASSERT_TRUE(WaitForTitle("Leitern"));
    EXPECT_TRUE(Checked("input[type=checkbox][value=\"4\"]"));
    EXPECT_EQ(Value("input[name=\"10\"]"), "Bau GmbH");

    dialogs_.AnswerFile(File("check.scs"));
    // Called as a page would call it: arguments and results are texts, and "1" means success.
    ASSERT_EQ(browser::Host().Funktion("Analyse_Speichern", "0"), "1");
    EXPECT_EQ(platform::os::ReadWholeFile(File("check.scs")).value_or("").substr(0, 9), "QUAVSC1.0");
    const std::vector<uint8_t> checks = browser::FormSpeicher().Checks;
    // Closing goes back to the start page and empties the rows. No answer is queued, so a message
    // box here would be reported by TearDown.
    ASSERT_EQ(browser::Host().Funktion("AblaufSchliessen", "2"), "1");
    ASSERT_TRUE(WaitForTitle("Beispiel"));
    EXPECT_TRUE(browser::Analyse().Zeilen.empty());
    dialogs_.AnswerFile(File("check.scs"));
    Zeige("$galaden");
    ASSERT_TRUE(WaitForTitle("Leitern"));
    EXPECT_TRUE(browser::FormSpeicher().Checks == checks);
    // One row each for the ladder and the cable page, though nothing was entered on the latter.
    EXPECT_EQ(browser::Analyse().Zeilen.size(), 2u);
    EXPECT_TRUE(Checked("input[type=checkbox][value=\"4\"]"));

    Zeige("$quav_maengel");
    ASSERT_TRUE(WaitForTitle(QString::fromUtf8("Mängelbericht")));
    EXPECT_TRUE(Text().contains("Sprossen heil?"));
    EXPECT_FALSE(Text().contains("Leiter standsicher?"));
    Zeige("$quav_erglist");
    ASSERT_TRUE(WaitForTitle("Ergebnisliste"));
    EXPECT_TRUE(Text().contains("Sprossen heil?"));
    // The cable page was opened without a tick, so its question is not listed.
    EXPECT_FALSE(Text().contains("Kabel isoliert?"));
}

TEST_F(Vexo8Ablauf, TrainerLetterIsWrittenAndOpened) {
    if (!Only("jiv")) GTEST_SKIP();
    ASSERT_TRUE(WaitForTitle("Bewerbung"));
    // The umlaut and the braces test the escaping: braces group text in RTF and would break the
    // letter if written bare.
    Setze("#name", QString::fromUtf8("Jürgen {X}"));
    Setze("#firma", "Bau GmbH");
    Setze("#anrede", "Sehr geehrte Damen und Herren,");
    dialogs_.AnswerFile(File("Anschreiben.rtf"));
    Js("document.getElementById('brief').click()");
    ASSERT_TRUE(WaitFor([] { return fs::exists(File("Anschreiben.rtf")); }));
    const std::string rtf = platform::os::ReadWholeFile(File("Anschreiben.rtf")).value_or("");
    // The u umlaut is FC in CP1252 and is written as a hex escape; each brace gets a backslash.
    EXPECT_NE(rtf.find("J\\'fcrgen \\{X\\}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("Bau GmbH"), std::string::npos);
    // No placeholder of the template may be left over, whether its field was filled in here or
    // not.
    EXPECT_EQ(rtf.find("#name#"), std::string::npos);
    EXPECT_EQ(rtf.find("#Einleitung#"), std::string::npos);
    // The letter is opened after it was written, so the call may come later than the file. The
    // recording shell notes it and starts nothing.
    ASSERT_TRUE(WaitFor([] { return !shell_.Calls().empty(); }));
    EXPECT_NE(shell_.Calls().back().target.find("Anschreiben.rtf"), std::string::npos);
}

}  // namespace
}  // namespace viewer
