// ravendo on the sample reference CD, in this process under a real X
// server: the CD copied below a folder with umlauts, started with a page
// argument; the page is shown, its page order prints into a PDF file with
// each document once and the sheet headers, a search for a word with an
// umlaut shows its hits marked and steps through them and the result
// dialog, the contents pane opens a page, and a colour marker set in the
// first run (RAVENDO_UI_PHASE=1) is shown again in the second (=2), which
// uses the same configuration folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "BROWSER/folders.h"
#include "HTML/forms.h"
#include "HTML/window.h"
#include "platform/win/dialog.h"
#include "platform/win/host.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "BROWSER/suche.h"
#include "ravendo/druckfortschritt.h"
#include "ravendo/hauptfenster.h"
#include "ravendo/inhaltsfenster.h"
#include "ravendo/suchfenster.h"
#include "platform/win/tests/pdfdialogs.h"
#include "ravendo/programm.h"
#include "ravendo/seite.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace ravendo {
namespace {

namespace fs = std::filesystem;

// Runs a nested event loop for the given time, so that timers, repaints and window events are
// handled before a test looks at their effect.
void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Without the variable it is the first run. Text that is not a number gives 0, which the tests
// treat like a later run: nothing is printed and the configuration is kept.
int Phase() {
    const char* p = std::getenv("RAVENDO_UI_PHASE");
    return p ? std::atoi(p) : 1;
}

using platform::win::testing::PdfDialogs;

// The program is started once and shared by all tests of the suite, as are the recorded messages.
// A test that opens another page therefore goes back to the start page at its end, since later
// tests build on it.
class RavendoOnTheReferenceCd : public ::testing::Test {
protected:
    // The order matters: widgets need the QApplication, the shell and prompt must be in place
    // before the program can report anything, and the configuration folder is set before the start
    // that reads it.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ravendo";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        w::InstallQtMessagePump();
        w::SetShell(&shell_);
        w::SetPrompt(&prompt_);
        const fs::path base = fs::temp_directory_path() / "ravendo-ui" / "Ger\xC3\xBCst \xC3\x9C\x62ung";
        // The copy is made anew in both runs, so nothing but the configuration folder carries over
        // from the first to the second.
        fs::remove_all(base);
        fs::create_directories(base);
        fs::copy(fs::path(SUITE_BINARY_DIR) / "demo" / "refcd" / "ARV_0304", base / "ARV_0304",
                 fs::copy_options::recursive);
        const fs::path config = fs::temp_directory_path() / "ravendo-ui-config";
        // Removed in the first run alone; the second needs the marker that the first one stored
        // there.
        if (Phase() == 1) fs::remove_all(config);
        setenv("RAVENDO_CONFIG_DIR", config.c_str(), 1);
        // The result is kept rather than checked here, and the tests assert it first, so a failed
        // start shows up in each of them.
        started_ = ProgrammStarten(platform::os::AsNativePath((base / "ARV_0304").string()), "UVV\\35\\titel.htm");
        Pump(500);
    }
    // Undoes the setup in reverse: the program ends while its prompt and shell are still there,
    // and the QApplication goes last because the windows depend on it.
    static void TearDownTestSuite() {
        ProgrammBeenden();
        w::SetPrompt(nullptr);
        w::SetShell(nullptr);
        delete app_;
    }
    // Dark pixels of the html window as it is shown.
    static int DarkPixels() {
        QWidget* widget = w::HostedWidget(R().hwndViewer);
        // Without a window the count is 0, which fails the tests that expect more than 200.
        if (!widget) return 0;
        const QImage image = widget->grab().toImage();
        int dark = 0;
        // Every second pixel in both directions is enough, so about a quarter of the picture is
        // looked at. Grey values below 80 of 255 count as dark.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (qGray(image.pixel(x, y)) < 80) ++dark;
        return dark;
    }
    // Drags with the left button held from (30, 60) down to (30, 110), which leaves a selection
    // for the marker command. SendMessage returns after the window has handled the message, so no
    // waiting is needed between the steps.
    static void Markieren() {
        w::SendMessage(R().hwndViewer, w::WM_LBUTTONDOWN, w::MK_LBUTTON, w::MAKELPARAM(30, 60));
        w::SendMessage(R().hwndViewer, w::WM_MOUSEMOVE, w::MK_LBUTTON, w::MAKELPARAM(30, 110));
        w::SendMessage(R().hwndViewer, w::WM_LBUTTONUP, 0, w::MAKELPARAM(30, 110));
    }

    static inline QApplication* app_ = nullptr;
    static inline w::TRecordingShell shell_;
    static inline w::TScriptedPrompt prompt_;
    static inline bool started_ = false;
};

TEST_F(RavendoOnTheReferenceCd, TheStartPageIsShown) {
    ASSERT_TRUE(started_);
    EXPECT_EQ(Seite().filename, "titel.htm");
    EXPECT_EQ(Seite().fensterTitel, "UVV 35: Aufz\xFCge, Titel");
    // A file name that begins with a letter gets the book's title but no chapter heading, hence 1
    // and not 2.
    EXPECT_EQ(Seite().kap_dat_flag, 1);
    EXPECT_EQ(Seite().szVBGName[0], "UVV 35");
    EXPECT_EQ(R().vexo6_flag, 0);
    EXPECT_TRUE(w::IsWindowVisible(R().hwndViewer));
    EXPECT_GT(DarkPixels(), 200) << "the page's text is drawn";
    // The recorder is shared by the suite, so this holds as long as no earlier test has caused a
    // message.
    EXPECT_TRUE(prompt_.Requests().empty()) << prompt_.Last().text;
}

TEST_F(RavendoOnTheReferenceCd, ThePageOrderPrintsEachDocumentOnce) {
    ASSERT_TRUE(started_);
    if (Phase() != 1) GTEST_SKIP() << "printed in the first run";
    const std::string pdf = (fs::temp_directory_path() / "ravendo-ui-druck.pdf").string();
    // A file left from an earlier run would make the check for its existence below meaningless.
    fs::remove(pdf);
    // Answers the print dialogs with this file name, so the command runs through without a user.
    PdfDialogs dialogs(pdf);
    w::ICommonDialogs* before = w::SetCommonDialogs(&dialogs);
    Main_OnCommand(1);
    // Put back before the first assertion, because a failing one leaves the test at once and the
    // local dialogs object with it.
    w::SetCommonDialogs(before);
    ASSERT_TRUE(fs::exists(pdf));
    QProcess text;
    text.start("pdftotext", {QString::fromStdString(pdf), "-"});
    // This is false when pdftotext cannot be started as well as when it takes longer than 30
    // seconds. The "-" sends the text to standard output.
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    // Each document ends with its own closing words, so a count of 1 shows that it was neither
    // left out nor printed twice.
    for (const char* end : {"Ende Titel", "Ende Abschnitt 1", "Ende Abschnitt 2", "Ende Abschnitt 3"})
        EXPECT_EQ(words.count(QString::fromLatin1(end)), 1) << end;
    // The dash is a single byte in the program's header text and comes out of the PDF as the
    // Unicode dash, here in UTF-8.
    EXPECT_TRUE(words.contains(QString::fromUtf8("\xE2\x80\x94 Seite 2 \xE2\x80\x94"))) << words.left(2000).toStdString();
    EXPECT_TRUE(words.contains(QString::fromUtf8("UVV 35: Aufzüge, Titel")));
    // Afterwards the shown page is the one of before.
    EXPECT_EQ(Seite().filename, "titel.htm");
    EXPECT_EQ(R().print_mode1, 0);
    EXPECT_EQ(DruckFortschrittFenster(), nullptr) << "the progress window closes with the printout";
    fs::remove(pdf);
}

TEST_F(RavendoOnTheReferenceCd, PrintedCheckBoxesAreBoxesAndFieldsTheirValues) {
    ASSERT_TRUE(started_);
    if (Phase() != 1) GTEST_SKIP() << "printed in the first run";
    browser::DataFolderCurrent();
    Cmd_Hyperlink("FORM\\pruef.htm");
    ASSERT_EQ(Seite().filename, "pruef.htm");
    // The html window hands out its table of input fields as a plain number, which is cast back to
    // the array type. The fields are then set through their own window handles, as a user would.
    const auto* table = reinterpret_cast<const std::array<html::s_input, html::kInputEntries>*>(
        Html(html::kCmdGetInputTable));
    ASSERT_NE(table, nullptr);
    w::SendMessage((*table)[0].hwnd, w::BM_SETCHECK, w::BST_CHECKED, 0);
    w::SetWindowText((*table)[2].hwnd, "Meier");
    const std::string pdf = (fs::temp_directory_path() / "ravendo-ui-pruef.pdf").string();
    PdfDialogs dialogs(pdf);
    w::ICommonDialogs* before = w::SetCommonDialogs(&dialogs);
    Main_OnCommand(1);
    w::SetCommonDialogs(before);
    QProcess text;
    text.start("pdftotext", {QString::fromStdString(pdf), "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    // The ticked box has to print as a crossed box and one left alone as an empty square, so both
    // signs must occur.
    EXPECT_TRUE(words.contains(QChar(0x2612))) << words.toStdString();
    EXPECT_TRUE(words.contains(QChar(0x25A1))) << words.toStdString();
    EXPECT_TRUE(words.contains("Meier")) << words.toStdString();
    fs::remove(pdf);
    browser::DataFolderCurrent();
    Cmd_Hyperlink("UVV\\35\\titel.htm");
}

// Unlike the tests that call Main_OnKey directly, this one sends real Qt events, because what
// matters is which widget gets the keys after a click.
TEST_F(RavendoOnTheReferenceCd, AClickIntoThePageLeavesTheKeysWithTheMainWindow) {
    ASSERT_TRUE(started_);
    QWidget* page = w::HostedWidget(R().hwndViewer);
    QWidget* main = w::HostedWidget(R().hwndMain);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(page->focusPolicy(), Qt::NoFocus);
    const QPointF at(60, 60);
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack.
    QMouseEvent press(QEvent::MouseButtonPress, at, page->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, page->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &press);
    QCoreApplication::sendEvent(page, &release);
    EXPECT_FALSE(page->hasFocus());
    // F3 at the main window: the contents pane of the CD's contents file.
    QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    QCoreApplication::sendEvent(main, &f3);
    Pump(300);
    ASSERT_NE(InhaltsFenster(), nullptr);
    EXPECT_TRUE(InhaltsFenster()->isVisible());
    InhaltsFenster()->hide();
    browser::DataFolderCurrent();
    Cmd_Hyperlink("UVV\\35\\titel.htm");
    EXPECT_EQ(Seite().filename, "titel.htm");
}

TEST_F(RavendoOnTheReferenceCd, AWordWithAnUmlautIsFoundMarkedAndSteppedThrough) {
    ASSERT_TRUE(started_);
    // The search dialog is modal: it is filled and started once it shows.
    bool filled = false;
    // The timer has to be set before F7 is handled, as that call does not return while the modal
    // dialog is open; the dialog's own event loop fires it.
    QTimer::singleShot(300, [&filled] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<TSuchenDialog*>(top);
            // The list of top-level widgets also holds hidden and unrelated windows, so both the
            // type and the visibility are checked.
            if (!dialog || !dialog->isVisible()) continue;
            dialog->Eingabe()->setText(QString::fromUtf8("Schachttüren"));
            filled = true;
            dialog->Starten();
        }
    });
    Main_OnKey(w::VK_F7);
    // Reached once the dialog has closed. If the timer found no dialog to fill, the test stops
    // here.
    ASSERT_TRUE(filled);
    TSuchErgebnisDialog* result = OffenesSuchErgebnis();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(result->windowTitle(), "Suchergebnis (2 Fundstellen)");
    EXPECT_EQ(result->findChild<QLabel*>("133")->text(), QString::fromUtf8("Suchbegriff: Schachttüren"));
    ASSERT_EQ(result->Liste()->topLevelItemCount(), 2);
    Pump(200);
    // The first hit: its page with the word marked, beside its area mask.
    const std::string first = Seite().filename;
    // Two pages contain the word and either may be the first hit; what follows compares with the
    // name noted here.
    EXPECT_TRUE(first == "Anh1.htm" || first == "1.htm") << first;
    EXPECT_NE(R().seite.find("<@>Schachtt\xFCren</@>"), std::string::npos);
    EXPECT_TRUE(w::IsWindowVisible(R().hwndViewer));
    EXPECT_GT(DarkPixels(), 200);
    // F9 the next hit, F8 back, F9 twice: no further hit.
    Main_OnKey(w::VK_F9);
    const std::string second = Seite().filename;
    EXPECT_NE(second, first);
    EXPECT_NE(R().seite.find("<@>Schachtt\xFCren</@>"), std::string::npos);
    Main_OnKey(w::VK_F8);
    EXPECT_EQ(Seite().filename, first);
    Main_OnKey(w::VK_F9);
    // The second F9 in a row goes past the last hit, so the message appears and the page stays.
    Main_OnKey(w::VK_F9);
    EXPECT_EQ(prompt_.Last().text, "Keine weiteren Fundstellen");
    EXPECT_EQ(Seite().filename, second);
    // A row of the result dialog opens its hit.
    QTreeWidget* list = result->Liste();
    // The rows stand in the order of the hits: row 1 is the page F9 led to, row 0 the first one.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(Seite().filename, second);
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_EQ(Seite().filename, first);
    // Command 206 with the dialog open does nothing; closed, it comes again.
    Main_OnCommand(206);
    EXPECT_EQ(OffenesSuchErgebnis(), result);
    result->close();
    // Closing gets a short turn of the event loop before the dialog is looked for again.
    Pump(100);
    EXPECT_EQ(OffenesSuchErgebnis(), nullptr);
    Main_OnCommand(206);
    ASSERT_NE(OffenesSuchErgebnis(), nullptr);
    SuchErgebnisSchliessen();
    browser::DataFolderCurrent();
    Cmd_Hyperlink("UVV\\35\\titel.htm");
    // The marks belong to pages opened as hits; the same program opening a page by a link shows it
    // without them.
    EXPECT_EQ(R().seite.find("<@>"), std::string::npos);
}

TEST_F(RavendoOnTheReferenceCd, TheContentsPaneOpensAPage) {
    ASSERT_TRUE(started_);
    Main_OnCommand(200);
    QWidget* pane = InhaltsFenster();
    ASSERT_NE(pane, nullptr);
    Pump(200);
    EXPECT_TRUE(pane->isVisible());
    TInhaltsBaum* tree = InhaltsBaum();
    ASSERT_NE(tree, nullptr);
    // The tree should have the focus, but the window system decides whether the pane becomes
    // active, so an inactive pane is accepted too.
    EXPECT_TRUE(tree->hasFocus() || QApplication::focusWidget() == tree || !pane->isActiveWindow());
    QTreeWidgetItem* book = tree->topLevelItem(0);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->text(0), "Vorschriften");
    book->setExpanded(true);
    QTreeWidgetItem* uvv35 = book->child(0);
    ASSERT_NE(uvv35, nullptr);
    EXPECT_EQ(uvv35->text(0), QString::fromUtf8("UVV 35: Aufzüge"));
    uvv35->setExpanded(true);
    ASSERT_EQ(uvv35->childCount(), 3);
    // The third entry below the book is "Abschnitt 2"; making it current opens "2.htm".
    tree->setCurrentItem(uvv35->child(2));
    Pump(100);
    EXPECT_EQ(Seite().filename, "2.htm");
    EXPECT_EQ(Seite().fensterTitel, "UVV 35: Aufz\xFCge, Abschnitt 2");
    EXPECT_EQ(R().vexo6_flag, 0);
    // The pane's place is kept for the next start.
    pane->move(40, 120);
    Pump(100);
    // Compared with the frame's real place and not with 40, because a window manager may put the
    // window elsewhere than asked.
    EXPECT_EQ(R().xTreeViewOrg, pane->frameGeometry().x());
    pane->hide();
    browser::DataFolderCurrent();
    Cmd_Hyperlink("UVV\\35\\titel.htm");
    EXPECT_EQ(Seite().filename, "titel.htm");
}

TEST_F(RavendoOnTheReferenceCd, AColourMarkerSurvivesARestart) {
    ASSERT_TRUE(started_);
    // The marker is set in the first run alone. In the second the checks below can succeed only if
    // it came back from the stored settings.
    if (Phase() == 1) {
        Markieren();
        Main_OnCommand(141);
        ASSERT_NE(R().seite.find("<@farb1>"), std::string::npos);
    }
    // Both runs: the page shows the marker from the settings file.
    EXPECT_NE(R().seite.find("<@farb1>"), std::string::npos);
    EXPECT_NE(R().seite.find("</@farb1>"), std::string::npos);
    const fs::path ini = fs::temp_directory_path() / "ravendo-ui-config" / "ravendo.ini";
    EXPECT_TRUE(fs::exists(ini));
}

}  // namespace
}  // namespace ravendo
