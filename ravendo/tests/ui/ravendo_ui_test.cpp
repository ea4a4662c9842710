// ravendo on the sample reference CD, in this process under a real X
// server: the CD copied below a folder with umlauts, started with a page
// argument; the page is shown, its page order prints into a PDF file with
// each document once and the sheet headers, and a colour marker set in the
// first run (RAVENDO_UI_PHASE=1) is shown again in the second (=2), which
// uses the same configuration folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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
#include "ravendo/hauptfenster.h"
#include "ravendo/tests/pdfdialogs.h"
#include "ravendo/programm.h"
#include "ravendo/seite.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace ravendo {
namespace {

namespace fs = std::filesystem;

void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int Phase() {
    const char* p = std::getenv("RAVENDO_UI_PHASE");
    return p ? std::atoi(p) : 1;
}

using testing::PdfDialogs;

class RavendoOnTheReferenceCd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ravendo";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        w::InstallQtMessagePump();
        w::SetShell(&shell_);
        w::SetPrompt(&prompt_);
        const fs::path base = fs::temp_directory_path() / "ravendo-ui" / "Ger\xC3\xBCst \xC3\x9C\x62ung";
        fs::remove_all(base);
        fs::create_directories(base);
        fs::copy(fs::path(SUITE_BINARY_DIR) / "demo" / "refcd" / "ARV_0304", base / "ARV_0304",
                 fs::copy_options::recursive);
        const fs::path config = fs::temp_directory_path() / "ravendo-ui-config";
        if (Phase() == 1) fs::remove_all(config);
        setenv("RAVENDO_CONFIG_DIR", config.c_str(), 1);
        started_ = ProgrammStarten(platform::os::AsNativePath((base / "ARV_0304").string()), "UVV\\35\\titel.htm");
        Pump(500);
    }
    static void TearDownTestSuite() {
        ProgrammBeenden();
        w::SetPrompt(nullptr);
        w::SetShell(nullptr);
        delete app_;
    }
    // Dark pixels of the html window as it is shown.
    static int DarkPixels() {
        QWidget* widget = w::HostedWidget(R().hwndViewer);
        if (!widget) return 0;
        const QImage image = widget->grab().toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (qGray(image.pixel(x, y)) < 80) ++dark;
        return dark;
    }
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
    EXPECT_EQ(Seite().kap_dat_flag, 1);
    EXPECT_EQ(Seite().szVBGName[0], "UVV 35");
    EXPECT_EQ(R().vexo6_flag, 0);
    EXPECT_TRUE(w::IsWindowVisible(R().hwndViewer));
    EXPECT_GT(DarkPixels(), 200) << "the page's text is drawn";
    EXPECT_TRUE(prompt_.Requests().empty()) << prompt_.Last().text;
}

TEST_F(RavendoOnTheReferenceCd, ThePageOrderPrintsEachDocumentOnce) {
    ASSERT_TRUE(started_);
    if (Phase() != 1) GTEST_SKIP() << "printed in the first run";
    const std::string pdf = (fs::temp_directory_path() / "ravendo-ui-druck.pdf").string();
    fs::remove(pdf);
    PdfDialogs dialogs(pdf);
    w::ICommonDialogs* before = w::SetCommonDialogs(&dialogs);
    Main_OnCommand(1);
    w::SetCommonDialogs(before);
    ASSERT_TRUE(fs::exists(pdf));
    QProcess text;
    text.start("pdftotext", {QString::fromStdString(pdf), "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    for (const char* end : {"Ende Titel", "Ende Abschnitt 1", "Ende Abschnitt 2", "Ende Abschnitt 3"})
        EXPECT_EQ(words.count(QString::fromLatin1(end)), 1) << end;
    EXPECT_TRUE(words.contains(QString::fromUtf8("\xE2\x80\x94 Seite 2 \xE2\x80\x94"))) << words.left(2000).toStdString();
    EXPECT_TRUE(words.contains(QString::fromUtf8("UVV 35: Aufzüge, Titel")));
    // Afterwards the shown page is the one of before.
    EXPECT_EQ(Seite().filename, "titel.htm");
    EXPECT_EQ(R().print_mode1, 0);
    fs::remove(pdf);
}

TEST_F(RavendoOnTheReferenceCd, PrintedCheckBoxesAreBoxesAndFieldsTheirValues) {
    ASSERT_TRUE(started_);
    if (Phase() != 1) GTEST_SKIP() << "printed in the first run";
    browser::DataFolderCurrent();
    Cmd_Hyperlink("FORM\\pruef.htm");
    ASSERT_EQ(Seite().filename, "pruef.htm");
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
    EXPECT_TRUE(words.contains(QChar(0x2612))) << words.toStdString();
    EXPECT_TRUE(words.contains(QChar(0x25A1))) << words.toStdString();
    EXPECT_TRUE(words.contains("Meier")) << words.toStdString();
    fs::remove(pdf);
    browser::DataFolderCurrent();
    Cmd_Hyperlink("UVV\\35\\titel.htm");
}

TEST_F(RavendoOnTheReferenceCd, AClickIntoThePageLeavesTheKeysWithTheMainWindow) {
    ASSERT_TRUE(started_);
    QWidget* page = w::HostedWidget(R().hwndViewer);
    QWidget* main = w::HostedWidget(R().hwndMain);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(page->focusPolicy(), Qt::NoFocus);
    const QPointF at(60, 60);
    QMouseEvent press(QEvent::MouseButtonPress, at, page->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, page->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &press);
    QCoreApplication::sendEvent(page, &release);
    EXPECT_FALSE(page->hasFocus());
    // F3 at the main window: the contents mask, whose script shows the contents page.
    QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    QCoreApplication::sendEvent(main, &f3);
    Pump(300);
    EXPECT_EQ(Verteiler().vexo6_filename, "inhalt.qd6");
    EXPECT_EQ(Seite().filename, "inhalt.htm");
    browser::DataFolderCurrent();
    Cmd_Hyperlink("UVV\\35\\titel.htm");
    EXPECT_EQ(Seite().filename, "titel.htm");
}

TEST_F(RavendoOnTheReferenceCd, AColourMarkerSurvivesARestart) {
    ASSERT_TRUE(started_);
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
