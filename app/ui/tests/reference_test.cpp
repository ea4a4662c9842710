// The reference CDs: the page of each rule in each edition, the browser
// started in its edition folder with the page as its one argument, the
// bounds of that start, the outside CD's PDF at its page in the one PDF
// page window, and the Word wait window.
#include <sys/stat.h>

#include <QApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/wordtemplate.h"
#include "app/ui/aaread.h"
#include "app/ui/arvelo.h"
#include "app/ui/wfword.h"
#include "hauptfixture.h"
#include "platform/rtl/registry.h"
#include "platform/widgets/qtext.h"
#include "platform/widgets/timer.h"
#include "platform/win/shell.h"

using namespace app;
using hauptest::MainWindowTest;
namespace fs = std::filesystem;
namespace win = platform::win;

// Each row holds a code and its expected page in editions 102, 203 and 304. The comparison is
// exact, so letter case, the mix of slashes and backslashes and the leading backslash of
// "\TR\TRGS.HTM" all count. An empty string means that the edition has no page for the code:
// "SPRVO" has one in 102 only, "MBO" has none in any of the three. A code can also move between
// editions: "VDE 0100" leads into Z178 in 102 and 203 but to Z228 in 304.
TEST(ArveloPages, EveryRuleInEveryEdition) {
    const struct {
        const char* code;
        const char* e102;
        const char* e203;
        const char* e304;
    } cases[] = {
        {"VBG 37", "37\\titel.htm", "37\\titel.htm", "37\\titel.htm"},
        {"ZH 1/178", "Z178\\titel.htm", "ZH\\Z178\\titel.htm", "ZH\\Z178\\titel.htm"},
        {"GM 12 3", "12_3\\12_3.htm", "12_3\\12_3.htm", "12_3\\12_3.htm"},
        {"ASV", "ASV\\titel.htm", "gv\\arbstaettv\\titel.htm", "gv\\arbstaettv\\titel.htm"},
        {"ASR", "ASR\\inhalt.htm", "gv\\ASR\\inhalt.htm", "gv\\ASR\\inhalt.htm"},
        {"GEFVO", "GEFVO\\titel.htm", "GV\\GEFSTOFFV\\titel.htm", "GV\\GEFSTOFFV\\titel.htm"},
        {"VDE 0100", "Z178\\anh4_5.htm", "ZH\\Z178\\anh4_5.htm", "ZH\\Z228\\titel.htm"},
        {"DBHVO", "Z400\\TITEL.HTM", "gv/DRUCKBEHV/titel.htm", "UVV\\21\\Anh1.htm"},
        {"AZVO", "Z4\\titel.htm", "gv\\Aufz\\titel.htm", "UVV\\35\\titel.htm"},
        {"TRA 200", "Z4\\titel.htm", "gv\\Aufz\\titel.htm", "UVV\\35\\titel.htm"},
        {"DIN 4420", "z534_0\\TITEL.HTM", "z534_0\\TITEL.HTM", "z534_0\\TITEL.HTM"},
        {"DIN 4421", "z603\\Titel.htm", "z603\\Titel.htm", "z603\\Titel.htm"},
        {"DIN 4422", "z534_7\\Titel.HTM", "z534_7\\Titel.HTM", "z534_7\\Titel.HTM"},
        {"DIN 4123", "37\\3_TITEL.HTM", "37\\3_TITEL.HTM", "37\\3_TITEL.HTM"},
        {"DIN 4124", "37\\4_TITEL.HTM", "37\\4_TITEL.HTM", "37\\4_TITEL.HTM"},
        {"DIN 5035", "Bausteine\\A_199\\A_199.HTM", "Bausteine\\A_199\\A_199.HTM", "Bausteine\\A_199\\A_199.HTM"},
        {"STVO", "baustverk\\Titel.htm", "GV\\STVO\\titel.htm", "GV\\STVO\\titel.htm"},
        {"BSTVO", "BSTVO\\titel.htm", "GV\\BSTORD\\titel.htm", "BAU\\I_BAUSTE\\titel.htm"},
        {"TRGS 500", "TRGS500\\TITEL.HTM", "\\TR\\TRGS.HTM", "\\TR\\TRGS.HTM"},
        {"TRGS 519", "TRGS519\\TITEL.HTM", "TRGS519\\TITEL.HTM", "TRGS519\\TITEL.HTM"},
        {"RSA", "A_139\\A_139.HTM", "A_139\\A_139.HTM", "A_139\\A_139.HTM"},
        {"SPRVO", "46\\TITEL.HTM", "", ""},
        {"DBVO", "Z439\\titel.htm", "ZH\\Z439\\titel.htm", "ZH\\Z439\\titel.htm"},
        {"MBO", "", "", ""},
        {"", "", "", ""},
    };
    // The rows are checked in one test, so the code is added to the message to show which row
    // failed. EXPECT lets the remaining rows run after a failure.
    for (const auto& c : cases) {
        EXPECT_EQ(ArveloRegulationPage(c.code, 102), c.e102) << c.code;
        EXPECT_EQ(ArveloRegulationPage(c.code, 203), c.e203) << c.code;
        EXPECT_EQ(ArveloRegulationPage(c.code, 304), c.e304) << c.code;
    }
}

// For "BM" the first two parts of the number, padded to two digits where needed, name the file and
// the third becomes the anchor: "2.1.3" gives "BM\02_1.htm#3". A fourth part is dropped, blanks
// around the parts are ignored, and with two parts the "#" stays with nothing after it. For "GM"
// the blank turns into an underscore, which is there even without a second part: "7" gives
// "7_\7_.htm". Other families, such as "ASR" here, have no rule set page.
TEST(ArveloPages, RuleSetsEditionsAndHelpers) {
    const struct {
        const char* family;
        const char* number;
        const char* page;
    } cases[] = {
        {"BM", "2.1.3", "BM\\02_1.htm#3"}, {"BM", "12.4", "BM\\12_4.htm#"}, {"BM", "2.1.3.4", "BM\\02_1.htm#3"},
        {"BM", " 3 . 2 ", "BM\\03_2.htm#"}, {"GM", "12 3", "12_3\\12_3.htm"},  {"GM", "7", "7_\\7_.htm"},
        {"ASR", "A1.3", ""},                {"", "1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ArveloRuleSetPage(c.family, c.number), c.page) << c.family << c.number;
    EXPECT_EQ(ArveloEditionFolder("2001/2002"), "ARV_0102");
    EXPECT_EQ(ArveloEditionFolder("2002/2003"), "ARV_0203");
    EXPECT_EQ(ArveloEditionFolder("2003/2004"), "ARV_0304");
    // An edition outside the three known ones falls back to the 2003/2004 folder, while "<Keine>"
    // gives an empty folder name.
    EXPECT_EQ(ArveloEditionFolder("2010/2011"), "ARV_0304");
    EXPECT_EQ(ArveloEditionFolder("<Keine>"), "");
    EXPECT_EQ(ArveloEditionNumber("ARV_0102"), 102);
    EXPECT_EQ(ArveloEditionNumber("ARV_0304"), 304);
    // A folder name without a readable number gives 0 rather than an error.
    EXPECT_EQ(ArveloEditionNumber("ARV_x"), 0);
    // Both occurrences go, but the blank after the first one stays, so the result starts with a
    // blank.
    EXPECT_EQ(RemoveAll("ZH 1/ZH178", "ZH"), " 1/178");
    // An empty search text leaves the input unchanged; a plain search loop would find it at every
    // position and not end.
    EXPECT_EQ(RemoveAll("abc", ""), "abc");
    // -1 stands for text that is no page number: the whole text must be a number, so "3a" fails,
    // as do a negative value and one too large for an int. Blanks around the number are accepted,
    // and "0" is raised to page 1.
    const std::pair<const char*, int> pages[] = {{"12", 12}, {" 7 ", 7}, {"0", 1},  {"abc", -1},
                                                 {"", -1},   {"3a", -1}, {"-2", -1}, {"99999999999", -1}};
    for (const auto& [text, page] : pages) EXPECT_EQ(KompendiumPage(text), page) << text;
}

namespace {

// Adds to the main window fixture a scratch program folder, a local machine registry file of its
// own and a recording shell, so that a test reads from Calls() which program would be started and
// how. The default settings are edition 2002/2003, whose browser belongs in ARV_0203, and the
// outside CD of 10/2002. Browser and OutsideCD install the two products, and a test that leaves
// one out checks the case where it is missing.
class ReferenceTest : public MainWindowTest {
public:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The folder is kept in two encodings: UTF-8 here for the file system and CP1252 (\xFC)
        // below for the program's own folder setting. The literal is split because "f" is a hex
        // digit and would otherwise be read as part of the escape.
        prog = sys.Path() + "/Pr\xC3\xBC" "fprogramm";
        fs::create_directories(prog);
        // The current folders are copied and only the program folder is replaced, so the others
        // keep their values.
        app::TSystemFolders folders = app::SystemFolders();
        folders.appl = sys.Path() + "/Pr\xFC" "fprogramm";
        app::SetSystemFolders(folders);
        ::setenv("VENDARO_MACHINE_REGISTRY", (sys.Path() + "/HKLM.reg").c_str(), 1);
        platform::rtl::SetRegistryFile(platform::rtl::TRootKey::HKEY_LOCAL_MACHINE, "");
        KV_Einstellungen().ARVINFO = "2002/2003";
        // Must fit the DATE "20021001" that OutsideCD registers; with "10/2003" the same CD is not
        // found.
        KV_Einstellungen().TBGINFO = "10/2002";
    }
    void TearDown() override {
        // The PDF window is held by a global pointer, so one left open would reach into the next
        // test.
        if (frmAARead) delete frmAARead;
        MainWindowTest::TearDown();
        ::unsetenv("VENDARO_MACHINE_REGISTRY");
    }
    // A browser program in the edition folder.
    void Browser(const char* folder) {
        fs::create_directories(prog + "/" + folder);
        // The temporary stream closes at the end of this statement, so the stub is complete before
        // its mode is changed.
        std::ofstream(prog + "/" + folder + "/RAVENDO") << "#!/bin/sh\n";
        ::chmod((prog + "/" + folder + "/RAVENDO").c_str(), 0755);
    }
    // A PDF of the pages with "Seite N" on each, the outside CD registered
    // with its folder.
    std::string OutsideCD(int pages) {
        const std::string folder = sys.Path() + "/Infomappe";
        fs::create_directories(folder);
        {
            // The block ends the painter first and then the writer, which finishes the PDF before
            // anything opens it.
            QPdfWriter writer(QString::fromStdString(folder + "/INFOMAPE.PDF"));
            writer.setPageSize(QPageSize(QPageSize::A6));
            QPainter painter(&writer);
            for (int i = 1; i <= pages; ++i) {
                // The writer starts out with a first page; a new one before "Seite 1" would put a
                // blank page in front and shift every page number by one.
                if (i > 1) writer.newPage();
                painter.drawText(100, 100, QString("Seite %1").arg(i));
            }
        }
        platform::rtl::TRegistry reg(platform::rtl::TRootKey::HKEY_LOCAL_MACHINE);
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(reg.OpenKey("\\Software\\Jedermann-Divuru\\TBG-Wegweiser\\5.0", true));
        reg.WriteString("DATE", "20021001");
        // The folder is found in two steps: DATE gives the name of the subkey under DOK_TBG, and
        // that subkey holds the path.
        EXPECT_TRUE(reg.OpenKey("\\Software\\Jedermann-Divuru\\DOK_TBG\\20021001", true));
        reg.WriteString("INFOMAPPEPATH", folder);
        return folder;
    }
    std::string prog;
    win::TRecordingShell shell;
    // Declared after the recorder it refers to, so it is destroyed before it.
    win::TShellScope shellScope{shell};
};

}  // namespace

TEST_F(ReferenceTest, TheBrowserStartsInItsEditionFolderWithThePageAsItsOneArgument) {
    Start();
    Browser("ARV_0203");
    window->OpenArveloCD("ZH 1/178");
    // ASSERT stops the test before the first call is read from an empty list. A refused start
    // shows up as a prompt, so its text becomes the failure message.
    ASSERT_EQ(shell.Calls().size(), 1u) << (prompt.texts.empty() ? "" : prompt.texts[0]);
    const win::TRecordingShell::Call& call = shell.Calls()[0];
    EXPECT_TRUE(call.program);
    EXPECT_EQ(call.target, prog + "/ARV_0203/RAVENDO");
    EXPECT_EQ(call.args, (std::vector<std::string>{"ZH\\Z178\\titel.htm"}));
    EXPECT_EQ(call.workingDir, prog + "/ARV_0203");
    EXPECT_EQ(call.showCmd, win::SW_SHOWMAXIMIZED);
    EXPECT_TRUE(prompt.texts.empty());
    // A page with blanks stays one argument.
    shell.Clear();
    // With a second argument the request is for a rule set: the number comes first, then the
    // family. The blank in "12 3" becomes an underscore in the page.
    window->OpenArveloCD("12 3", "GM");
    ASSERT_EQ(shell.Calls().size(), 1u);
    EXPECT_EQ(shell.Calls()[0].args, (std::vector<std::string>{"12_3\\12_3.htm"}));
}

TEST_F(ReferenceTest, TheDetailGridsChooseTheCodeByTheActiveGrid) {
    Start();
    KV_Einstellungen().ARVINFO = "2001/2002";
    Browser("ARV_0102");
    window->dxDBTeSuGK->FullExpand();
    // The hazard whose regulation is VBG 37.
    Focus(*window->dxDBTeSuGK, "900001000008");
    // Puts the regulation table on the record whose code the command is to pick up.
    ASSERT_TRUE(dm->kbmBETemp.Locate("BGVALT", {std::string("VBG 37")}));
    window->dxDBTeSuBE->setFocus();
    // Lets pending focus events arrive before the command looks at the active grid.
    QApplication::processEvents();
    window->acArveloCDExecute();
    ASSERT_EQ(shell.Calls().size(), 1u) << (prompt.texts.empty() ? "" : prompt.texts[0]);
    EXPECT_EQ(shell.Calls()[0].args, (std::vector<std::string>{"37\\titel.htm"}));
    // Another control active: nothing.
    shell.Clear();
    window->dxDBTeSuGK->setFocus();
    QApplication::processEvents();
    window->acArveloCDExecute();
    EXPECT_TRUE(shell.Calls().empty());
    EXPECT_TRUE(prompt.texts.empty());
}

// Five requests fail for different reasons, and each leaves one prompt and no start: a code
// without a page in this edition, a family without rule set pages, an edition folder without a
// browser, a command line over 255 characters, and no edition chosen. The prompts are checked in
// the order of the requests, so a new case belongs at the end or shifts the indexes.
TEST_F(ReferenceTest, NoPageNoCDNoProgramOrALongCommandLineStartNothing) {
    Start();
    Browser("ARV_0203");
    window->OpenArveloCD("SPRVO");
    window->OpenArveloCD("ASR", "ASR");
    KV_Einstellungen().ARVINFO = "2003/2004";  // its folder holds no browser
    window->OpenArveloCD("ASV");
    KV_Einstellungen().ARVINFO = "2002/2003";
    window->OpenArveloCD("VBG " + std::string(300, '9'));
    KV_Einstellungen().ARVINFO = "<Keine>";
    window->OpenArveloCD("ASV");
    EXPECT_TRUE(shell.Calls().empty());
    ASSERT_EQ(prompt.texts.size(), 5u);
    EXPECT_EQ(prompt.texts[0], "Keine Eintr\xE4ge zu diesem Thema vorhanden!");
    EXPECT_EQ(prompt.texts[1], "Keine Eintr\xE4ge zu diesem Thema vorhanden!");
    // The scratch folder's random name may itself hold "Pr": the program's
    // path is built from the folder, not cut out of prog.
    const std::string program = sys.Path() + "/Pr\xFC" "fprogramm\\ARV_0304\\RAVENDO.EXE ";
    // The message shows the path in Windows form, with backslashes and "RAVENDO.EXE", although the
    // file looked for on disk is "RAVENDO".
    EXPECT_EQ(prompt.texts[2], "Fehler beim Starten der Arvelo CD:\r\nDas System kann die angegebene Datei nicht "
                               "finden.\r\n" + program + "gv\\arbstaettv\\titel.htm");
    // rfind with position 0 tests the beginning only; the text after it is left unchecked.
    EXPECT_EQ(prompt.texts[3].rfind("Fehler beim Starten der Arvelo CD:\r\nDer Aufruf ist l\xE4nger als 255 Zeichen.", 0), 0u);
    EXPECT_NE(prompt.texts[4].find("\"Arvelo\" ist nicht installiert"), std::string::npos);
}

TEST_F(ReferenceTest, ThePdfOpensAtTheStoredPageInOneWindow) {
    Start();
    // Registered after Start, so the CD has to be looked up at the request and not at program
    // start. Twelve pages are enough for the stored pages 3 and 7.
    OutsideCD(12);
    // ZI: IM 1 -> page 3, IM 2 -> page 7 (demo data); one with a page that is no number.
    dm->kbmZI.Append();
    dm->kbmZI.FieldByName("RGW").SetAsString("IM");
    dm->kbmZI.FieldByName("ORD").SetAsString("X");
    dm->kbmZI.FieldByName("PAGE").SetAsString("Seite drei");
    dm->kbmZI.Post();

    window->OpenKompendiumPDF("IM", "1");
    ASSERT_NE(frmAARead, nullptr) << (prompt.texts.empty() ? "" : prompt.texts[0]);
    TfrmAARead* first = frmAARead;
    EXPECT_EQ(first->Document->pageCount(), 12);
    EXPECT_EQ(first->CurrentPage(), 3);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(platform::widgets::FromQ(first->windowTitle()), win::ApplicationTitle() + " - Adobe Acrobat Viewer");
    // A second request: the same window at the new page.
    window->OpenKompendiumPDF("IM", "2");
    EXPECT_EQ(frmAARead, first);
    EXPECT_EQ(first->CurrentPage(), 7);
    // Closed, then asked again: a fresh window.
    first->close();
    QApplication::processEvents();
    // The closed window is deleted through a posted DeferredDelete event, which processEvents does
    // not deliver here, so it is sent explicitly. From then on "first" must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmAARead, nullptr);
    window->OpenKompendiumPDF("IM", "1");
    ASSERT_NE(frmAARead, nullptr);
    EXPECT_EQ(frmAARead->CurrentPage(), 3);
    EXPECT_TRUE(prompt.texts.empty());
    // A page that is no number, and a rule set without a page.
    window->OpenKompendiumPDF("IM", "X");
    window->OpenKompendiumPDF("IM", "4711");
    ASSERT_EQ(prompt.texts.size(), 2u);
    EXPECT_EQ(prompt.texts[0], "Keine Eintr\xE4ge zu diesem Thema vorhanden!");
    EXPECT_EQ(prompt.texts[1], "Keine Eintr\xE4ge zu diesem Thema vorhanden!");
    // The failed requests leave the open window on its page.
    EXPECT_EQ(frmAARead->CurrentPage(), 3);
}

// The first request finds no CD registered at all. The second finds the CD of 10/2002 while the
// settings ask for 10/2003, and this counts as not installed too.
TEST_F(ReferenceTest, WithoutTheOutsideCDTheUserIsToldWhereToGetIt) {
    Start();
    window->OpenKompendiumPDF("IM", "1");
    KV_Einstellungen().TBGINFO = "10/2003";
    OutsideCD(1);
    window->OpenKompendiumPDF("IM", "1");
    EXPECT_EQ(frmAARead, nullptr);
    ASSERT_EQ(prompt.texts.size(), 2u);
    for (const std::string& t : prompt.texts)
        EXPECT_EQ(t.rfind("Die CD \"Kompendium Arbeitsschutz\" der TBG\r\nAusgabe 10/2001 vom Jedermann-Divuru\r\nist "
                          "nicht installiert!",
                          0),
                  0u);
}

TEST(WaitForWord, TheWindowClosesAfterThreeSecondsOrOnOK) {
    platform::testing::EnsureQtApp<QApplication>();
    // Must exist before the window is shown, so that the closing timer runs on this clock, which
    // moves only with Advance.
    platform::widgets::TManualTimers timers;
    ShowWaitForWordWindow();
    ASSERT_NE(frmWaitForWord, nullptr);
    EXPECT_TRUE(frmWaitForWord->isVisible());
    EXPECT_FALSE(frmWaitForWord->isModal());
    EXPECT_EQ(frmWaitForWord->windowTitle(), "Bitte Warten...");
    EXPECT_EQ(frmWaitForWord->lblInfo->text(), "MS-Word wird gestartet...");
    EXPECT_EQ(frmWaitForWord->size(), QSize(224, 91));
    // One millisecond short of the limit the window still has to be there; the next Advance(1)
    // reaches 3000 and closes it.
    timers.Advance(2999);
    ASSERT_NE(frmWaitForWord, nullptr);
    EXPECT_TRUE(frmWaitForWord->isVisible());
    timers.Advance(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmWaitForWord, nullptr);
    // Each start its own window; OK closes it at once.
    ShowWaitForWordWindow();
    ASSERT_NE(frmWaitForWord, nullptr);
    frmWaitForWord->btnOK->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmWaitForWord, nullptr);
    // Runs past the three seconds of the window already closed by OK; its timer must not touch the
    // deleted window.
    timers.Advance(5000);
}

// Checks the same window when it is requested through ShowWaitForWord with the main window
// running: it then has the main window as its parent and still closes after 3000 ms.
TEST_F(ReferenceTest, TheWordTemplatesShowTheWaitWindowOfTheMainWindow) {
    Start();
    platform::widgets::TManualTimers timers;
    ShowWaitForWord();
    ASSERT_NE(frmWaitForWord, nullptr);
    EXPECT_EQ(frmWaitForWord->parentWidget(), window.get());
    EXPECT_TRUE(frmWaitForWord->isVisible());
    timers.Advance(3000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmWaitForWord, nullptr);
}
