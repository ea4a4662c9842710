// The three assistants on the demo data: the decision assistant's verdicts
// over every answer combination and its pages, the prior-notice assistant's
// authority by state and place, the accident-notice assistant's insurer
// list, and each one's filled Word template.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "app/core/secrets.h"
#include "app/core/wordtemplate.h"
#include "app/ui/assistanttexts.h"
#include "app/ui/entass.h"
#include "app/ui/ladrass.h"
#include "app/ui/unfall.h"
#include "app/ui/vidlg.h"
#include "hauptfixture.h"
#include "platform/os/tempdir.h"
#include "platform/os/wholefile.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/shell.h"

namespace {

using app::TAnswer;
using platform::widgets::FromQ;

// Its value is built before main runs. The tests copy out of this folder or read from it and
// change just the copies, so the demo files stay as they are.
const std::string SysDataSource = hauptest::DemoDataFolder() + "/SYSDATA";

// The template of the demo's system data in the test's system-data folder,
// a word processor that is a file that runs, and a shell that records.
class AssistantTest : public hauptest::MainWindowTest {
public:
    // The base class goes first, because the lines below already use the folder behind sys.Path().
    // The templates have to lie there before a form is asked to fill one, as the form looks for
    // them under SYSDATAPATH.
    void SetUp() override {
        MainWindowTest::SetUp();
        platform::os::SetTempRoot(temp.Path());
        for (const char* f : {"VORANK1.RTF", "UNFALL1.RTF", "ENTASS1.RTF"})
            std::filesystem::copy_file(SysDataSource + "/" + f, sys.Path() + "/" + f);
        previous = app::WordProcessor();
        app::SetWordProcessor({"/bin/true", {"--writer", "-n"}});
    }
    // Takes back the settings in the reverse order of SetUp, with the base class last.
    void TearDown() override {
        app::SetWordProcessor(previous);
        platform::os::SetTempRoot({});
        MainWindowTest::TearDown();
    }
    // The filled copy the last start of the word processor was given.
    std::string LastCopy() const {
        // back() on an empty list is undefined, so a test in which nothing was started gets an
        // empty text. A copy that can't be read gives the same empty text, so a caller that needs
        // the document checks for that first.
        if (shell.Calls().empty()) return {};
        // The document is the last argument, after the word processor's own options "--writer" and
        // "-n" from SetUp.
        const std::string copy = shell.Calls().back().args.back();
        return platform::os::ReadWholeFile(copy).value_or("");
    }
    // The expected texts hold single bytes such as \xFC for the umlaut, so the label's Unicode
    // text is converted before it is compared.
    static std::string Label(const QLabel* l) { return FromQ(l->text()); }
    // A memo's text with its lines joined by CR LF.
    static std::string Memo(const QPlainTextEdit* m) {
        // Qt separates the lines of a plain text with a bare LF, while the expected texts have CR
        // LF: "a\nb" becomes "a\r\nb" here.
        std::string out;
        for (char c : FromQ(m->toPlainText())) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    }

    korund::testutil::ScratchDir temp;
    app::TWordProcessor previous;
    platform::win::TRecordingShell shell;
    // Declared after the shell it refers to. Members are destroyed in reverse order, so the scope
    // ends while the shell still exists.
    platform::win::TShellScope shellScope{shell};
};

// ------------------------------------------------------------------ decision assistant

TEST(EntAssResults, AllSixteenAnswerCombinations) {
    // A \x escape takes in as many hexadecimal digits as follow it. These texts work in one piece
    // because the next character is not one of them, as the n after \xFC. Before a letter from a
    // to f the literal has to be split in two.
    const char* notice = "\x95 Es ist eine Vorank\xFCndigung zu erstellen!";
    const char* noNotice = "\x95 Es ist keine Vorank\xFCndigung zu erstellen!";
    const char* coord = "\x95 Es ist ein geeigneter Koordinator zu bestellen!";
    const char* noCoord = "\x95 Ein Koordinator mu\xDF nicht bestellt werden!";
    const char* plan = "\x95 Es ist ein TeSu-Plan anzufertigen!";
    const char* noPlan = "\x95 Es wird kein TeSuPlan ben\xF6tigt!";
    const char* doc = "\x95 Es ist eine Unterlage zu erstellen!";
    const char* noDoc = "\x95 Es ist keine Unterlage zu erstellen!";
    // Answers 1..4 (J = Ja) and the expected notice, coordinator, plan, document.
    struct TCase {
        // Character i is the answer to question i + 1. In the table the notice needs J for 1 and
        // 2, and coordinator and document both follow answer 3. The plan needs J for 3 together
        // with either J for 4 or a due notice: JJJN has a plan because of the notice, NNJN has
        // none.
        const char* answers;
        bool notice, coord, plan, doc;
    } cases[] = {
        {"NNNN", 0, 0, 0, 0}, {"NNNJ", 0, 0, 0, 0}, {"NNJN", 0, 1, 0, 1}, {"NNJJ", 0, 1, 1, 1},
        {"NJNN", 0, 0, 0, 0}, {"NJNJ", 0, 0, 0, 0}, {"NJJN", 0, 1, 0, 1}, {"NJJJ", 0, 1, 1, 1},
        {"JNNN", 0, 0, 0, 0}, {"JNNJ", 0, 0, 0, 0}, {"JNJN", 0, 1, 0, 1}, {"JNJJ", 0, 1, 1, 1},
        {"JJNN", 1, 0, 0, 0}, {"JJNJ", 1, 0, 0, 0}, {"JJJN", 1, 1, 1, 1}, {"JJJJ", 1, 1, 1, 1},
    };
    for (const TCase& c : cases) {
        app::TEntAssAnswers a;
        for (size_t i = 0; i < 4; ++i) a[i] = c.answers[i] == 'J' ? TAnswer::Ja : TAnswer::Nein;
        const app::TEntAssResult r = app::EntAssResults(a);
        // Adds the answers to a failure message, since the same checks run for sixteen rows.
        SCOPED_TRACE(c.answers);
        // Stops at an incomplete result, because its lines hold the request to answer the
        // questions and the comparisons below would report just consequences of that.
        ASSERT_TRUE(r.Complete);
        // One side is a std::string, so the comparison is by content and not by pointer.
        EXPECT_EQ(r.Lines[0], c.notice ? notice : noNotice);
        EXPECT_EQ(r.Lines[1], c.coord ? coord : noCoord);
        EXPECT_EQ(r.Lines[2], c.plan ? plan : noPlan);
        EXPECT_EQ(r.Lines[3], c.doc ? doc : noDoc);
        // Comparing two truth values checks both directions: the detail is the bare "Info:"
        // without a notice and something else with one. The same holds for the plan below, while
        // details 1 and 3 are checked by how they begin.
        EXPECT_EQ(r.Details[0] == "Info:", !c.notice);
        EXPECT_EQ(r.Details[2] == "Info:", !c.plan);
        EXPECT_TRUE(r.Details[1].starts_with(c.coord ? "Es sind ein oder mehrere" : "Info:"));
        EXPECT_TRUE(r.Details[3].starts_with(c.doc ? "Die Unterlage f\xFCr sp\xE4tere" : "Info:"));
    }
    // One open question, here the third, is enough to make the whole result incomplete, although
    // answers 1 and 2 alone would already settle the notice.
    app::TEntAssAnswers open{TAnswer::Ja, TAnswer::Ja, TAnswer::None, TAnswer::Ja};
    const app::TEntAssResult r = app::EntAssResults(open);
    EXPECT_FALSE(r.Complete);
    for (const std::string& line : r.Lines) EXPECT_EQ(line, "- Bitte zuerst ALLE Fragen beantworten! -");
}

// Runs without the fixture: the texts are available with no main window and no copied templates.
TEST(AssistantTexts, ComeFromTheContentsTextFile) {
    EXPECT_TRUE(app::DecisionInfoText(0).starts_with("Info:\r\nBitte beantworten Sie die Fragen"));
    EXPECT_TRUE(app::DecisionInfoText(1).starts_with("\xA7 1 der Baustellenverordnung\r\n"));
    EXPECT_TRUE(app::DecisionInfoText(5).starts_with("\xA7 3 Koordinierung"));
    // Index 8 gives an empty text and not an error.
    EXPECT_TRUE(app::DecisionInfoText(8).empty());
    EXPECT_TRUE(app::AccidentNoticeInfoText().starts_with("Erl\xE4uterungen zur Unfallanzeige\r\n"));
    EXPECT_NE(app::AccidentNoticeInfoText().find("-> Wohin ist sie zu senden?"), std::string::npos);
}

TEST_F(AssistantTest, DecisionAssistantPagesResultsAndWordFields) {
    app::TfrmEntAss form;
    // A Qt widget counts as visible only when its window is shown too. Without this call the
    // checks for hidden widgets would pass for the wrong reason and those for visible ones would
    // fail.
    form.show();
    EXPECT_EQ(FromQ(form.btnWeiter->text()), "&Weiter");
    EXPECT_FALSE(form.btnZurueck->isEnabled());
    EXPECT_FALSE(form.btnUeber->isVisible());
    // Answering a question also puts the text that belongs to it into the memo.
    form.cbtBDefJa->click();
    EXPECT_TRUE(Memo(form.memInfo).starts_with("\xA7 1 der Baustellenverordnung"));
    form.cbtADauerJa->click();
    form.cbtMAGeberNein->click();
    // The two buttons of a question exclude each other, so the later click releases the "Nein"
    // pressed just before.
    form.cbtMAGeberJa->click();  // changing the answer
    EXPECT_FALSE(form.cbtMAGeberNein->isChecked());
    form.btnWeiterClick();
    EXPECT_EQ(FromQ(form.btnWeiter->text()), "&Ergebnis");
    // Turning the page brings the general text back, in place of the one shown for the last
    // answer.
    EXPECT_EQ(Memo(form.memInfo), app::DecisionInfoText(0));
    // Question 4 unanswered: the request in all four lines, no details.
    form.btnWeiterClick();
    // Pages count from 0: two with questions, then the results.
    EXPECT_EQ(form.PageIndex(), 2);
    EXPECT_EQ(FromQ(form.btnWeiter->text()), "&Beenden");
    EXPECT_TRUE(form.btnUeber->isVisible());
    EXPECT_EQ(Label(form.lblTeSuErg), "- Bitte zuerst ALLE Fragen beantworten! -");
    EXPECT_FALSE(form.lblTeSuErgZ->isVisible());
    // Going back keeps the answers already given. The results further down depend on that, as only
    // question 4 is answered after this.
    form.btnZurueckClick();
    // "Ja" to question 4 shows lblInfo2 and "Nein" hides it again, so the label has to follow a
    // changed answer in both directions.
    form.cbtGArbeitenJa->click();
    EXPECT_TRUE(form.lblInfo2->isVisible());
    form.cbtKoord2Info->click();
    EXPECT_EQ(Memo(form.memInfo), app::DecisionInfoText(6));
    form.cbtGArbeitenNein->click();
    EXPECT_FALSE(form.lblInfo2->isVisible());
    // The answers are now Ja, Ja, Ja, Nein, the row JJJN of the table above. The plan is due
    // because the notice is, in spite of the "Nein" to question 4.
    form.btnWeiterClick();
    EXPECT_EQ(Label(form.lblVorankErg), "\x95 Es ist eine Vorank\xFCndigung zu erstellen!");
    EXPECT_EQ(Label(form.lblTeSuErg), "\x95 Es ist ein TeSu-Plan anzufertigen!");
    EXPECT_TRUE(form.lblTeSuErgZ->isVisible());

    form.btnUeberClick();
    // The text after << is evaluated only when the check fails, so back() is not called on the
    // empty list.
    EXPECT_TRUE(prompt.texts.empty()) << prompt.texts.back();
    const std::string rtf = LastCopy();
    ASSERT_FALSE(rtf.empty());
    // Fields 2, 4 and 5 carry answers, and field 6 the first result line. The two details checked
    // below fit a field number of 7 + 2 * i for Details[i]: 9 for i = 1 and 13 for i = 3.
    EXPECT_EQ(app::RtfFormFieldText(rtf, 2), "Ja");
    EXPECT_EQ(app::RtfFormFieldText(rtf, 4), "Ja");
    EXPECT_EQ(app::RtfFormFieldText(rtf, 5), "Nein");
    EXPECT_EQ(app::RtfFormFieldText(rtf, 6), "\x95 Es ist eine Vorank\xFCndigung zu erstellen!");
    EXPECT_EQ(app::RtfFormFieldText(rtf, 9), app::EntAssResults(form.Answers()).Details[1]);
    EXPECT_EQ(app::RtfFormFieldText(rtf, 13), app::EntAssResults(form.Answers()).Details[3]);

    // "&Beenden" closes with OK.
    form.btnWeiterClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(AssistantTest, DecisionAssistantReportsAMissingTemplateAndAFailingWordProcessor) {
    app::TfrmEntAss form;
    std::filesystem::remove(sys.Path() + "/ENTASS1.RTF");
    form.btnUeberClick();
    ASSERT_EQ(prompt.texts.size(), 1u);
    // The message is put together without a separator, so SYSDATAPATH has to end with one.
    EXPECT_EQ(prompt.texts[0], "Datei: " + app::KV_Einstellungen().SYSDATAPATH + "ENTASS1.RTF nicht gefunden!");
    // With the template back in place, the failing start is the one cause left for the second
    // message. The prompt keeps the first message, hence the count of 2 below.
    std::filesystem::copy_file(SysDataSource + "/ENTASS1.RTF", sys.Path() + "/ENTASS1.RTF");
    shell.result = false;
    form.btnUeberClick();
    ASSERT_EQ(prompt.texts.size(), 2u);
    EXPECT_EQ(prompt.texts[1], "Microsoft Word konnte nicht gestartet werden!");
}

// ------------------------------------------------------------------ prior notice

TEST_F(AssistantTest, PriorNoticeShowsTheAuthorityOfTheStateByPostcode) {
    // Has to come before the form, which is built from the data module and the main window.
    Start();
    app::TfrmLAdrAss form(*dm, window.get());
    form.show();
    // Lets the form finish what it left to the event loop before its rows and the address panel
    // are read. The same is done after each change of state or focused row.
    QApplication::processEvents();
    // Baden-Württemberg first, sorted by postcode, the first place focused.
    ASSERT_GT(form.dxDBAddrAL->RowCount(), 1);
    // Found by the field's name, so the test does not depend on the order of the columns.
    const int plz = form.dxDBAddrAL->ColumnByField("PLZ");
    EXPECT_EQ(form.dxDBAddrAL->Text(0, plz), "68159");
    EXPECT_EQ(Label(form.pnlAddress->lblCompany), "Beispielamt f\xFCr Arbeitsschutz Baden-W\xFCrttemberg");
    EXPECT_EQ(form.pnlAddress->URLMail1->URL(), "mailto:" + form.pnlAddress->URLMail1->Caption());

    struct TCase {
        const char* state;
        // The value expected in BLNR for each row listed under this state. A null postcode further
        // down means that the first row's postcode is not checked.
        int number;
        const char* firstPostcode;
        const char* authority;
        bool secondName;
    } cases[] = {
        {"Schleswig-Holstein", 1, "23552", "Beispielamt f\xFCr Arbeitsschutz Schleswig-Holstein", true},
        {"Bayern", 9, "80331", "Beispielamt f\xFCr Arbeitsschutz Bayern", true},
        {"Berlin", 11, nullptr, "Beispielamt f\xFCr Arbeitsschutz Berlin", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.state);
        // findText gives -1 for a name that is not in the box, which would leave no state
        // selected. The names must therefore be written just as the box shows them.
        form.iedBLand->setCurrentIndex(form.iedBLand->findText(platform::widgets::ToQ(c.state)));
        QApplication::processEvents();
        ASSERT_GT(form.dxDBAddrAL->RowCount(), 0);
        // Walks the table behind the list, so a row of another state is found even if the list did
        // not show it.
        for (dm->kbmALTemp.First(); !dm->kbmALTemp.Eof(); dm->kbmALTemp.Next())
            EXPECT_EQ(dm->kbmALTemp.FieldByName("BLNR").AsInteger(), c.number);
        // Comparing a string with a null pointer is undefined, so cases without an expected
        // postcode skip the check.
        if (c.firstPostcode) {
            EXPECT_EQ(form.dxDBAddrAL->Text(0, plz), c.firstPostcode);
        }
        // Comparing as text gives the numeric order as long as all postcodes have the same number
        // of digits. With a single row the loop has nothing to compare.
        for (int row = 1; row < form.dxDBAddrAL->RowCount(); ++row)
            EXPECT_LE(form.dxDBAddrAL->Text(row - 1, plz), form.dxDBAddrAL->Text(row, plz));
        // Takes the last row, so that in a list of several rows the panel has to follow the focus
        // away from the first one.
        form.dxDBAddrAL->SetFocusedRow(form.dxDBAddrAL->RowCount() - 1);
        QApplication::processEvents();
        EXPECT_EQ(Label(form.pnlAddress->lblCompany), c.authority);
        // The Word block: name, second name when given, street, an empty line, the place.
        const std::string block = form.pnlAddress->Block();
        // Each line but the last ends with a CR. Name, second name, street and the empty line make
        // 4, and without a second name it is 3.
        EXPECT_EQ(std::count(block.begin(), block.end(), '\r'), c.secondName ? 4 : 3) << block;
        EXPECT_NE(block.find("\r\rD "), std::string::npos) << block;
    }
    // Sorting by town.
    form.dxDBAddrAL->ClickColumn(form.dxDBAddrAL->ColumnByField("ORT"));
    const int ort = form.dxDBAddrAL->ColumnByField("ORT");
    // Compared in upper case because the list sorts without regard to case, whereas by bytes a
    // small a comes after a capital Z.
    for (int row = 1; row < form.dxDBAddrAL->RowCount(); ++row)
        EXPECT_LE(platform::rtl::UpperCaseCp1252(form.dxDBAddrAL->Text(row - 1, ort)),
                  platform::rtl::UpperCaseCp1252(form.dxDBAddrAL->Text(row, ort)));

    // Berlin was the last case of the loop and is still selected, so its block goes into the
    // template. The single CRs of the block come back from the form field as CR LF.
    form.btnUeberClick();
    EXPECT_TRUE(prompt.texts.empty());
    EXPECT_EQ(app::RtfFormFieldText(LastCopy(), 1),
              "Beispielamt f\xFCr Arbeitsschutz Berlin\r\nAm Musterpark 7\r\n\r\nD 10117 Berlin")
        << app::RtfFormFieldText(LastCopy(), 1);
}

TEST_F(AssistantTest, PriorNoticeRefersToTheMainWindowOnlyWhileItExists) {
    Start();
    EXPECT_FALSE(window->PriorNoticeFormExists());
    {
        app::TfrmLAdrAss form(*dm, window.get());
        // Building the form is enough to register it; it is not shown here. The inner block ends
        // its life, after which the main window and the global pointer must both have let go of
        // it.
        EXPECT_TRUE(window->PriorNoticeFormExists());
    }
    EXPECT_FALSE(window->PriorNoticeFormExists());
    EXPECT_EQ(app::frmLAdrAss, nullptr);
}

// ------------------------------------------------------------------ accident notice

TEST_F(AssistantTest, AccidentNoticeListsTheInsurersAloneByPostcode) {
    Start();
    // An address node of the main window fills the list first.
    dm->LoadAddresses();
    {
        app::TfrmUnfall form(*dm, window.get());
        form.show();
        QApplication::processEvents();
        // The tag is 1 while this assistant uses the address table. The test of the menu commands
        // below expects 0 again after the assistant has closed.
        EXPECT_EQ(dm->dsADTemp.Tag(), 1);
        // The table was filled by LoadAddresses before, so the exact count shows that the
        // assistant replaced that content and did not add to it.
        ASSERT_EQ(form.dxDBAddrAD->RowCount(), 10);
        const int zip = form.dxDBAddrAD->ColumnByField("ZIP");
        EXPECT_EQ(FromQ(form.dxDBAddrAD->model()->headerData(zip, Qt::Horizontal).toString()), "PLZ");
        // The current cell stands in the column the list is sorted by, and moves along when
        // another column header is clicked.
        EXPECT_EQ(form.dxDBAddrAD->currentIndex().column(), zip);
        // The leading zero shows that the postcode is kept as text.
        EXPECT_EQ(form.dxDBAddrAD->Text(0, zip), "01067");
        for (int row = 1; row < form.dxDBAddrAD->RowCount(); ++row)
            EXPECT_LE(form.dxDBAddrAD->Text(row - 1, zip), form.dxDBAddrAD->Text(row, zip));
        EXPECT_EQ(Label(form.pnlAddress->lblCompany), "Bau-Berufsgenossenschaft Elbe-Oder");

        // By town; the insurer with a second name gives five lines.
        form.dxDBAddrAD->ClickColumn(form.dxDBAddrAD->ColumnByField("CITY"));
        EXPECT_EQ(form.dxDBAddrAD->currentIndex().column(), form.dxDBAddrAD->ColumnByField("CITY"));
        EXPECT_EQ(form.dxDBAddrAD->Text(0, zip), "10117");  // Berlin
        // Sets the focus itself, so the panel check does not depend on which row keeps the focus
        // after sorting.
        form.dxDBAddrAD->SetFocusedRow(0);
        QApplication::processEvents();
        EXPECT_EQ(Label(form.pnlAddress->lblCompany), "Kommunale Unfallversicherung Beispielstadt");
        EXPECT_TRUE(form.pnlAddress->URLHomePage->URL().starts_with("http://"));
        form.btnUeberClick();
        EXPECT_TRUE(prompt.texts.empty());
        const std::string block = app::RtfFormFieldText(LastCopy(), app::AccidentNoticeField);
        EXPECT_TRUE(block.starts_with("Kommunale Unfallversicherung Beispielstadt\r\nAbteilung Pr\xE4vention und "
                                      "Leistungen\r\n"))
            << block;
        EXPECT_TRUE(block.ends_with("\r\n\r\nD 10117 Berlin")) << block;

        // Checks the table itself and not just the visible rows: an address of any type but these
        // three must not have stayed from the earlier load.
        for (dm->kbmADTemp.First(); !dm->kbmADTemp.Eof(); dm->kbmADTemp.Next()) {
            const std::string type = dm->kbmADTemp.FieldByName("ATYP").AsString();
            EXPECT_TRUE(type == "BG" || type == "GB" || type == "UH") << type;
        }

        // The information window lives until the assistant closes.
        form.btnInfoClick();
        // A second click while the information window is open must do no harm, and InfoWindow()
        // still gives a living window afterwards.
        form.btnInfoClick();
        QPointer<app::TfrmUnfInfo> info = form.InfoWindow();
        ASSERT_TRUE(info);
        EXPECT_TRUE(Memo(info->memUnfInfo).starts_with("Erl\xE4uterungen zur Unfallanzeige"));
        // Closing just hides the window: the QPointer, which turns null when its object is
        // deleted, still holds. done() then has to delete it at once, since no events are
        // processed before the next check.
        info->close();
        EXPECT_TRUE(info);
        form.done(QDialog::Accepted);
        EXPECT_FALSE(info);
    }
    EXPECT_EQ(app::frmUnfall, nullptr);
}

TEST_F(AssistantTest, MainWindowCommandsOfTheAssistantsMenu) {
    Start();
    // These templates are not among the three that SetUp copies, and each command needs its own.
    for (const char* f : {"MBAUORD1.RTF", "ORGABV1.RTF", "EHILFES1.RTF", "BRANDS1.RTF", "EHILFE1.RTF", "BRANDAP1.RTF"})
        std::filesystem::copy_file(SysDataSource + "/" + f, sys.Path() + "/" + f);
    const std::pair<const char*, const char*> commands[] = {
        {"acMBauOrd", "MBAUORD1"}, {"acBVOrga", "ORGABV1"},  {"acEHilfe", "EHILFES1"},
        {"acBrand", "BRANDS1"},    {"acEHilfeAP", "EHILFE1"}, {"acBrandAP", "BRANDAP1"}};
    for (const auto& [action, file] : commands) {
        SCOPED_TRACE(action);
        // Drops the previous command's start, so that the count of 1 holds in each round.
        shell.Clear();
        window->Action(action)->Execute();
        ASSERT_EQ(shell.Calls().size(), 1u);
        // Just the template's name has to occur in the path, as the document opened is a copy and
        // not the template itself.
        EXPECT_NE(shell.Calls()[0].args.back().find(file), std::string::npos) << shell.Calls()[0].args.back();
        // No text is written: the field keeps the template's own.
        const std::string original = platform::os::ReadWholeFile(SysDataSource + "/" + std::string(file) + ".RTF").value_or("");
        EXPECT_EQ(app::RtfFormFieldText(LastCopy(), 1), app::RtfFormFieldText(original, 1));
    }
    EXPECT_TRUE(prompt.texts.empty());
    // The accident assistant run by its command gives the links back to the main window.
    dm->dsADTemp.SetTag(1);
    // Queued before the command, because Execute does not return until the dialog has closed. The
    // timer fires in the dialog's own event loop and accepts it there.
    QTimer::singleShot(0, [] {
        if (app::frmUnfall) app::frmUnfall->accept();
    });
    window->Action("acUnfall")->Execute();
    EXPECT_EQ(dm->dsADTemp.Tag(), 0);
}

}  // namespace

namespace {

TEST_F(AssistantTest, AFetchedSetupIsShownInItsFolderAndNeverStarted) {
    Start();
    // The test creates no file under this path. Just the folder part is expected, with its closing
    // slash, and not as a program start.
    app::UpdateInstallPath = temp.Path() + "/update/vendaro2_de_.exe";
    window->FormDestroy();
    // Cleared before the checks, so the setting is gone even if the ASSERT below leaves the test.
    app::UpdateInstallPath.clear();
    ASSERT_EQ(shell.Calls().size(), 1u);
    EXPECT_FALSE(shell.Calls()[0].program);
    EXPECT_EQ(shell.Calls()[0].target, temp.Path() + "/update/");
}

}  // namespace

namespace {

// Closes the modal window that opens next, recording its object name.
void CloseNextModal(std::vector<std::string>& seen) {
    // Must be called before the command that opens the window, as that command blocks. The list is
    // captured by reference and has to outlive the timer. If no modal window is open after 50 ms,
    // nothing is recorded or closed.
    QTimer::singleShot(50, [&seen] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            seen.push_back(w->objectName().toStdString());
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        }
    });
}

TEST_F(AssistantTest, OtherCommandsOfTheMainWindow) {
    Start();
    // "&Drucken" does nothing and is hidden in release builds; the export is hidden only in release builds.
    EXPECT_FALSE(window->Action("acDrucken")->isVisible());
    EXPECT_FALSE(window->Action("acEncrypt")->isVisible());
    shell.Clear();
    // Being hidden does not stop an action from being executed, so it must do nothing by itself.
    window->Action("acDrucken")->Execute();
    EXPECT_TRUE(shell.Calls().empty());
    EXPECT_TRUE(prompt.texts.empty());

    // The remote-support page opens in the browser.
    window->Action("acNetViewer")->Execute();
    ASSERT_EQ(shell.Calls().size(), 1u);
    EXPECT_FALSE(shell.Calls()[0].program);
    EXPECT_EQ(shell.Calls()[0].target, app::InternetSettings().NetViewerPage);

    // The export asks first; "Nein" exports nothing. The question never shows the password.
    std::string question;
    {
        // A prompt of its own answers "Nein" and takes over from the fixture's prompt until the
        // block ends. The question is copied out because the prompt goes with the block.
        platform::win::TScriptedPrompt no;
        platform::win::TPromptScope noScope(no);
        no.Answer(platform::win::IDNO);
        window->acEncryptExecute();  // the action is hidden in this build
        ASSERT_EQ(no.Requests().size(), 1u);
        question = no.Last().text;
    }
    EXPECT_TRUE(question.starts_with("Sollen die Datenbanken im Pfad:\r\n" + app::KV_Einstellungen().DBDATAPATH +
                                            "ENCRYPT\\\r\nmit dem eingestellten Algorithmus:\r\nTwoFish ECB 256 Bit\r\n"
                                            "und Passwortgesichert"));
    EXPECT_TRUE(question.ends_with("\r\ngespeichert werden?"));
    EXPECT_EQ(question.find(app::SessionPassword()), std::string::npos);
    // The missing folder shows that the refusal came before anything was written.
    EXPECT_FALSE(std::filesystem::exists(app::KV_Einstellungen().DBDATAPATH + "ENCRYPT"));

    // The settings dialog closed with Cancel leaves the refresh interval.
    const unsigned interval = window->timDBRefresh.Interval();
    std::vector<std::string> seen;
    CloseNextModal(seen);
    window->Action("acEinstell")->Execute();
    EXPECT_EQ(window->timDBRefresh.Interval(), interval);
    // The diagnosis, the order assistant and the assistants are modal windows of their own.
    for (const char* action : {"acDiagnose", "acBestAssi", "acEntAss", "acLAdresse"}) {
        CloseNextModal(seen);
        window->Action(action)->Execute();
    }
    // Compares order and number as well: each command opened exactly one modal window, starting
    // with the settings dialog from above.
    EXPECT_EQ(seen, (std::vector<std::string>{"frmEinstell", "frmDiagnose", "frmBestAssi", "frmEntAss", "frmLAdrAss"}));
    EXPECT_EQ(app::frmEntAss, nullptr);
    EXPECT_EQ(app::frmLAdrAss, nullptr);

    // The version check from the menu always shows its dialog.
    int shown = 0;
    // Replaces the running of the dialog, so that no modal window blocks the test. The function
    // refers to the local counter and is therefore taken out again before the counter is checked.
    app::SetVIDialogRunner([&](app::TfrmVIDialog& f) {
        ++shown;
        EXPECT_EQ(platform::widgets::FromQ(f.windowTitle()), " Versions-Info");
        return int(QDialog::Rejected);
    });
    window->Action("acVersionCheck")->Execute();
    app::SetVIDialogRunner({});
    EXPECT_EQ(shown, 1);
}

}  // namespace
