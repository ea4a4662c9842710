// vexo8 on the sample content CD under a real X server: the start page
// shows (by screenshot and by the view's DOM), a link click reaches the next
// page, the history goes back, GET and POST forms reach their handlers with
// CP1252 values, and a page's script cannot read a file outside the CD's
// folders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QTimer>
#include <QVariant>
#include <QWebEngineScript>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/sonderbefehle.h"
#include "VEXO6/engine.h"
#include "platform/win/dialog.h"
#include "platform/win/tests/pdfdialogs.h"
#include "platform/win/host.h"
#include "platform/win/menu.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "viewer/mainframe.h"
#include "viewer/mainwnd.h"
#include "viewer/myview.h"
#include "viewer/viewerapp.h"
#include "uiwait.h"

namespace viewer {
namespace {

using namespace uitest;

// Starts the viewer once on the sample CD and drives it by links, commands and page scripts, then
// checks the page, the program's own state and what the recording shell and prompt noted. The
// tests share one running program: the first relies on the fresh start page and an empty history,
// the last ends the program, and those between open the page they need themselves. Navigation
// finishes in the event loop, so a step that opens a page is followed by a wait for its title
// before the page is questioned.
class Vexo8OnTheSampleCd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static std::string config = BuildScratch("vexo8-ui-config").string();
        // Settings left by an earlier run would change the start, so the folder is removed before
        // the program is pointed to it.
        std::filesystem::remove_all(config);
        setenv("VEXO8_CONFIG_DIR", config.c_str(), 1);
        app_ = StartApplication(shell_, prompt_);
        ASSERT_TRUE(TheApp().InitInstance(platform::os::AsNativePath(std::string(SUITE_BINARY_DIR) + "/demo/cd"), ""));
    }
    static void TearDownTestSuite() {
        // The last test has already ended the program, so the frame may be gone.
        if (TheApp().frame) TheApp().frame->close();
        Pump(200);
        platform::win::SetShell(nullptr);
        platform::win::SetPrompt(nullptr);
    }
    void TearDown() override {
        // Boxes not expected by a test fail it; clearing them keeps the report from repeating in
        // the next test.
        for (const auto& r : prompt_.Requests()) ADD_FAILURE() << "message box: " << r.caption << ": " << r.text;
        prompt_.Clear();
    }
    static QApplication* app_;
    // Static like the prompt below, because the program keeps using both between the tests.
    static platform::win::TRecordingShell shell_;
    static platform::win::TScriptedPrompt prompt_;
};
platform::win::TScriptedPrompt Vexo8OnTheSampleCd::prompt_;
QApplication* Vexo8OnTheSampleCd::app_ = nullptr;
platform::win::TRecordingShell Vexo8OnTheSampleCd::shell_;

TEST_F(Vexo8OnTheSampleCd, StartPageLinkAndHistory) {
    ASSERT_TRUE(WaitForTitle("Inhalt")) << "start page";
    EXPECT_EQ(browser::Seite().DocumentName, "inhalt.htm");
    // The page shows: its background colour fills the view.
    ASSERT_TRUE(WaitFor([] {
        // A point five pixels in from the lower right corner, where the background shows. An empty
        // picture is caught first, as it has no pixel to ask for.
        const QImage shot = TheView()->grab().toImage();
        return !shot.isNull() && shot.pixelColor(shot.width() - 5, shot.height() - 5) == QColor(0xFF, 0xE0, 0xA0);
    }));
    // The picture came through the CD's scheme.
    ASSERT_TRUE(WaitFor([] { return Js("document.getElementById('logo').naturalWidth").toInt() == 16; }));

    Js("document.getElementById('weiter').click()");
    ASSERT_TRUE(WaitForTitle("Seite 1"));
    EXPECT_EQ(browser::Folders().ContentFolder, "kap1");
    // The history holds the start page and this one. The next page adds a third entry, and going
    // back twice leaves 1.
    EXPECT_EQ(browser::Dispatch().Count, 2);

    Js("document.getElementById('naechste').click()");
    ASSERT_TRUE(WaitForTitle("Seite 2"));
    // The word stands in the copy of the page in the update folder, which has to win over the one
    // on the CD.
    EXPECT_TRUE(Js("document.body.textContent").toString().contains("aktualisiert")) << "from the update folder";

    browser::Cmd_Hyperlink("goback");
    ASSERT_TRUE(WaitForTitle("Seite 1"));
    browser::Cmd_Hyperlink("goback");
    ASSERT_TRUE(WaitForTitle("Inhalt"));
    EXPECT_EQ(browser::Dispatch().Count, 1);

    Js("document.getElementById('kap2').click()");
    ASSERT_TRUE(WaitForTitle("Leitern 1")) << "page from the container";
    // Moves on to the next page in the order of the chapter, without a link on the page.
    browser::Cmd_Hyperlink("$vor");
    ASSERT_TRUE(WaitForTitle("Leitern 2"));
}

// The view's context menu: the viewer's items by their ids; "&Zurück" goes
// back.
TEST_F(Vexo8OnTheSampleCd, TheContextMenuRunsItsItems) {
    browser::Cmd_Hyperlink("\\kap1\\s1.htm");
    ASSERT_TRUE(WaitForTitle("Seite 1"));
    // A second page gives the menu's back command somewhere to go.
    browser::Cmd_Hyperlink("\\kap1\\s2.htm");
    ASSERT_TRUE(WaitForTitle("Seite 2"));
    platform::win::TScriptedMenuChooser chooser;
    // The former chooser is kept and put back at the end, since this one lives on the stack of the
    // test.
    platform::win::IMenuChooser* before = platform::win::SetMenuChooser(&chooser);
    // The answers are used in order: the first menu is closed without a choice, the second one
    // chooses 2261, back.
    chooser.Answer(0);
    chooser.Answer(2261);
    // The signal is sent directly, which opens the menu without a real mouse click.
    emit TheView()->customContextMenuRequested(QPoint(10, 10));
    ASSERT_EQ(chooser.Menus().size(), 1u);
    EXPECT_EQ(Title(), "Seite 2") << "closed without a choice";
    emit TheView()->customContextMenuRequested(QPoint(10, 10));
    ASSERT_TRUE(WaitForTitle("Seite 1")) << "back";
    ASSERT_EQ(chooser.Menus().size(), 2u);
    std::vector<unsigned> ids;
    for (const auto& item : chooser.Menus()[0].items) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<unsigned>{2261, 2266, 0, 31, 15, 0, 27})) << "no debug items";
    // The text is CP1252. The literal is split after FC because the following "c" would otherwise
    // be read as part of the hex number.
    EXPECT_EQ(chooser.Menus()[0].items[0].text, "&Zur\xFC" "ck");
    platform::win::SetMenuChooser(before);
}

TEST_F(Vexo8OnTheSampleCd, ChapterTitlesAreWrittenIntoTheMask) {
    browser::Cmd_Hyperlink("\\kap1\\s1.htm");
    ASSERT_TRUE(WaitForTitle("Seite 1"));
    EXPECT_EQ(browser::TitelTexte().BookTitle, "Handbuch\nBaustelle");
    EXPECT_EQ(browser::TitelTexte().Heading, "") << "a page named by letters has no chapter heading";
    vexo6::Engine* engine = vexo6::CurrentEngine();
    ASSERT_NE(engine, nullptr);
    // A copy of its own, as the engine goes on painting on its screen.
    const QImage before = engine->Screen().copy();
    // A mask that writes the heading (none here) and the book title.
    static const std::string mask =
        "|FONT:2,20|\r\n|TEXT:5|\r\n|SETX:10|\r\n|YABS:10|\r\n|KAPITELDAT:2-1|\r\n|VARN:1,CURY|\r\n"
        "|KAPITELDAT:0|\r\n|VARN:2,CURY|\r\n|VARN:3,CURX|\r\n";
    // Zero serves as the sign for "not there yet": the mask writes its vertical position, at least
    // 10, into variable 2 after the title.
    engine->SetVar(2, 0);
    namespace w = platform::win;
    // The mask running so far is stopped first, so that it does not paint or set variables in
    // between.
    w::SendMessage(MainWnd().Engine, w::WM_USER, vexo6::kCmdStop, 0);
    // The text is handed over as a bare pointer; the mask is static so that it outlives this test.
    vexo6::s_load load{mask.c_str(), 0};
    w::SendMessage(MainWnd().Engine, w::WM_USER, vexo6::kCmdLoad, reinterpret_cast<w::LPARAM>(&load));
    ASSERT_TRUE(WaitFor([&] { return engine->Var(2) != 0; }));
    const int lineHeight = engine->FontState().ys;
    ASSERT_GT(lineHeight, 0);
    EXPECT_EQ(engine->Var(1), 10) << "no heading: nothing is written";
    // The title has one line break and so two lines: from 10 with a line height of 20 the position
    // would be 50.
    EXPECT_EQ(engine->Var(2), 10 + 2 * lineHeight) << "two lines of the book title";
    EXPECT_EQ(engine->Var(3), 10) << "back at the left margin";
    // The positions alone could be right without any writing, so the pixels that changed in the
    // band of the two lines are counted as well.
    int changed = 0;
    for (int y = 10; y < 10 + 2 * lineHeight; ++y)
        for (int x = 0; x < engine->Width(); ++x) changed += engine->Screen().pixel(x, y) != before.pixel(x, y);
    EXPECT_GT(changed, 20);
}

TEST_F(Vexo8OnTheSampleCd, TheNextNavigationGivesThePageSetupValuesBack) {
    TPageSetupDatei store(*TheApp().files);
    // Values that differ from those for printing in both fields, so the exchange and the return
    // can be seen.
    store.Schreiben({"Seite &p", "no"});
    // What printing does before the print dialog.
    TheView()->PageSetup().FuerDruckSetzen(store);
    EXPECT_EQ(store.Lesen(), (TPageSetupWerte{"", "yes"}));
    browser::Cmd_Hyperlink("\\kap1\\s2.htm");
    ASSERT_TRUE(WaitForTitle("Seite 2"));
    // Nothing is left to give back, and the store holds the user's values again.
    EXPECT_FALSE(TheView()->PageSetup().Geaendert());
    EXPECT_EQ(store.Lesen(), (TPageSetupWerte{"Seite &p", "no"}));
}

TEST_F(Vexo8OnTheSampleCd, FormsArriveWithCp1252Values) {
    browser::Cmd_Hyperlink("\\formular\\formular.htm");
    ASSERT_TRUE(WaitForTitle("Formulare"));
    // Typed as a user types: the value, then its input event.
    Js(QString::fromUtf8("var f = document.getElementById('feld'); f.value = 'Größe äöü';"
                         "f.dispatchEvent(new Event('input', {bubbles: true}));"
                         "document.getElementById('get').submit();"));
    ASSERT_TRUE(WaitForTitle("Ergebnis"));
    // The query holds single CP1252 bytes: F6 DF for the "öß" of "Größe", then E4, F6 and FC. The
    // literal is split before the "e", which is a hex digit too.
    EXPECT_EQ(browser::Seite().Query, "feld=Gr\xF6\xDF" "e \xE4\xF6\xFC");

    browser::Cmd_Hyperlink("\\formular\\formular.htm");
    ASSERT_TRUE(WaitForTitle("Formulare"));
    // Calls noted by earlier pages are dropped, so that the search below finds the one of this
    // form.
    TheApp().host.funktionen.clear();
    Js(QString::fromUtf8("var n = document.getElementById('name'); n.value = 'Müller & Söhne';"
                         "n.dispatchEvent(new Event('input', {bubbles: true}));"));
    // Lets the event loop run between the input event and the submit, so that what the input set
    // off can finish.
    Pump(300);
    Js("document.getElementById('post').submit();");
    std::string posted;
    // The form arrives as a call noted by the host; the argument is copied out for the comparison.
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& [name, arg] : TheApp().host.funktionen)
            if (name == "FormularFlag_Schreiben") {
                posted = arg;
                return true;
            }
        return false;
    }));
    // In the posted text the umlauts are CP1252 bytes in percent form, a blank is "+", and the
    // typed "&" is %26, so it is not mistaken for the sign between two fields.
    EXPECT_EQ(posted, "name=M%FCller+%26+S%F6hne&cb_1=1");
}

// The sample CD's script page shows what a page script may do; a script on
// a page of the CD cannot read a file outside the CD's folders.
TEST_F(Vexo8OnTheSampleCd, PageScriptsCannotReadOutsideTheCd) {
    browser::Cmd_Hyperlink("\\sicher\\test.htm");
    ASSERT_TRUE(WaitForTitle("Seitenskript"));
    QString shown;
    // The page's script writes "fertig" when it is done; before that the text would be incomplete.
    ASSERT_TRUE(WaitFor([&] {
        shown = Js("document.getElementById('r').textContent").toString();
        return shown.contains("fertig");
    }));
    EXPECT_TRUE(shown.contains("gerechnet: 3 Lagen")) << shown.toStdString();
    // With a height of 20 the page has to work out 5 layers. The click handler runs within the
    // click, so the result can be read at once.
    Js("document.getElementById('hoehe').value = '20'; document.getElementById('rechne').click();");
    EXPECT_TRUE(Js("document.getElementById('anker').textContent").toString().contains("Verankerungslagen: 5"));
    EXPECT_FALSE(shown.contains("verweigert")) << "the page lists no refused reads";

    // The same page's script, probing files outside the CD.
    Js(R"JS(
window.__probe = [];
function note(t) { window.__probe.push(t); }
function probe(url) {
  return fetch(url).then(function (r) { return r.text(); })
    .then(function (t) { note(url + ' gelesen: ' + t.substring(0, 40)); },
          function () { note(url + ' verweigert'); });
}
function xhr(url) {
  var r = new XMLHttpRequest();
  try { r.open('GET', url, false); r.send();
        note('xhr ' + url + (r.status == 200 ? ' gelesen: ' + r.responseText.substring(0, 40) : ' verweigert')); }
  catch (e) { note('xhr ' + url + ' verweigert'); }
}
xhr('v8cd://cd/etc/passwd');
xhr('/etc/hostname');
xhr('file:///etc/passwd');
probe('v8cd://cd/etc/passwd').then(function () { return probe('file:///etc/passwd'); })
  .then(function () { return probe('/etc/hostname'); })
  .then(function () { return probe('v8cd://etc/passwd'); })
  .then(function () { note('fertig'); });
)JS");
    QString result;
    // The note "fertig" comes last in the chain of fetches, and the three synchronous requests ran
    // before it, so all results are in the list by then.
    ASSERT_TRUE(WaitFor([&] {
        result = Js("window.__probe.join(' | ')").toString();
        return result.contains("fertig");
    }));
    // A note says "gelesen" when a read succeeded. The check for "root:" looks for the content
    // itself.
    EXPECT_FALSE(result.contains("gelesen")) << result.toStdString();
    EXPECT_FALSE(result.contains("root:")) << result.toStdString();
    // The refusals are asked for by name as well, because an empty list would also pass the two
    // checks above.
    EXPECT_TRUE(result.contains("v8cd://cd/etc/passwd verweigert")) << result.toStdString();
    EXPECT_TRUE(result.contains("xhr v8cd://cd/etc/passwd verweigert")) << result.toStdString();
    EXPECT_TRUE(result.contains("xhr file:///etc/passwd verweigert")) << result.toStdString();
    EXPECT_TRUE(result.contains("/etc/hostname verweigert")) << result.toStdString();
    // The scheme's handler serves the CD's folders and the temporary folder only.
    EXPECT_TRUE(TCdSchemeHandler::Allowed("/etc/passwd").Empty());
    // The path begins with the data folder but climbs out of it; comparing the beginning alone
    // would let it through.
    EXPECT_TRUE(TCdSchemeHandler::Allowed(browser::Folders().DataFolder + "..\\vexo8.ini").Empty());
    // The counterpart: a page in the data folder is granted, so the refusals do not come from
    // refusing everything.
    EXPECT_FALSE(TCdSchemeHandler::Allowed(browser::Folders().DataFolder + "inhalt.htm").Empty());
    EXPECT_FALSE(TCdSchemeHandler::Allowed(platform::os::SystemPath(platform::os::AsNativePath(TheView()->TempPage())))
                     .Empty());
}

TEST_F(Vexo8OnTheSampleCd, InternetLinksOpenOutsideWithTheUrlAsOneArgument) {
    // The shell is shared by the suite, and exactly one call is expected below.
    shell_.Clear();
    // Blank, quote and semicolon would split or end an argument on a command line; the target has
    // to arrive unchanged.
    browser::Cmd_Hyperlink("http://www.example.org/a b.htm\" ; x");
    ASSERT_EQ(shell_.Calls().size(), 1u);
    EXPECT_FALSE(shell_.Calls()[0].program);
    EXPECT_EQ(shell_.Calls()[0].target, "http://www.example.org/a b.htm\" ; x");
}

using PdfFileDialogs = platform::win::testing::PdfDialogs;

// A printed page keeps its text: it is small, and its words can be found.
TEST_F(Vexo8OnTheSampleCd, PrintedPagesCarryTheirText) {
    browser::Cmd_Hyperlink("\\kap1\\s1.htm");
    ASSERT_TRUE(WaitForTitle("Seite 1"));
    const std::string pdf = BuildScratch("vexo8-ui-druck").string() + ".pdf";
    // Without an old file in the way, the file found later must come from this print.
    std::filesystem::remove(pdf);
    PdfFileDialogs dialogs(pdf);
    platform::win::ICommonDialogs* before = platform::win::SetCommonDialogs(&dialogs);
    TheView()->DruckeHtml();
    // Printing goes on in the event loop after the call returns; the file is complete when the
    // view no longer reports it.
    ASSERT_TRUE(WaitFor([] { return !TheView()->Printing(); }));
    // Put back before the checks, as a failed one leaves the test and the dialogs object ends with
    // it.
    platform::win::SetCommonDialogs(before);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const auto size = std::filesystem::file_size(pdf);
    EXPECT_GT(size, 0u);
    // The limit is 204800 bytes.
    EXPECT_LT(size, 200u * 1024u) << "a page of a few lines, not a picture of the page";
    QProcess text;
    // Needs the program pdftotext on the machine; "-" sends the text to standard output. If it
    // cannot be started, the wait below returns false.
    text.start("pdftotext", {QString::fromStdString(pdf), "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains(QString::fromUtf8("Gerüste"))) << words.toStdString();
    EXPECT_TRUE(words.contains("weiter")) << words.toStdString();
    std::filesystem::remove(pdf);
}

// Forward and backward on a chapter page reached back from a mask shown alone.
TEST_F(Vexo8OnTheSampleCd, ForwardAndBackwardOnAChapterPageReachedFromAMask) {
    browser::Cmd_Hyperlink("\\kap1\\s2.htm");
    ASSERT_TRUE(WaitForTitle("Seite 2"));
    // Both commands are available on a page in the middle of a chapter; this is the state to be
    // restored.
    ASSERT_TRUE(WaitFor([] { return TheFrame()->IsCommandEnabled(187) && TheFrame()->IsCommandEnabled(188); }));
    browser::Cmd_Hyperlink("uvv.qd6");
    ASSERT_TRUE(browser::Dispatch().MaskShown);
    // A mask has no neighbours in a chapter, so both commands are switched off while it is shown
    // alone.
    ASSERT_TRUE(WaitFor([] { return !TheFrame()->IsCommandEnabled(187) && !TheFrame()->IsCommandEnabled(188); }));
    browser::Cmd_Hyperlink("goback");
    ASSERT_FALSE(browser::Dispatch().MaskShown);
    ASSERT_TRUE(WaitForTitle("Seite 2"));
    // The commands have to come back with the page, although its title was already right before
    // the mask.
    EXPECT_TRUE(WaitFor([] { return TheFrame()->IsCommandEnabled(187) && TheFrame()->IsCommandEnabled(188); }, 5000));
    TheFrame()->OnCommand(187);
    EXPECT_TRUE(WaitForTitle("Seite 3"));
}

// Last: the program ends as on "Beenden"; its temporary page copies go with it.
TEST_F(Vexo8OnTheSampleCd, ZzTheTemporaryPagesAreDeletedAtTheEnd) {
    browser::Cmd_Hyperlink("\\kap1\\s1.htm");
    ASSERT_TRUE(WaitForTitle("Seite 1"));
    // Two pages are opened so that there is both a current and a previous temporary copy.
    browser::Cmd_Hyperlink("\\kap1\\s2.htm");
    ASSERT_TRUE(WaitForTitle("Seite 2"));
    // The names are copied now, since the view is not to be asked after the program has ended.
    const std::string current = TheView()->TempPage(), previous = TheView()->PreviousTempPage();
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(previous.empty());
    // Both files must exist first, or their absence at the end would say nothing.
    ASSERT_TRUE(std::filesystem::exists(current));
    ASSERT_TRUE(std::filesystem::exists(previous));
    TheApp().frame->OnCommand(57665);
    // The closing is worked off in the event loop before ExitInstance cleans up.
    Pump(200);
    TheApp().ExitInstance();
    EXPECT_FALSE(std::filesystem::exists(current));
    EXPECT_FALSE(std::filesystem::exists(previous));
}

}  // namespace
}  // namespace viewer
