// The printing of a text page around the html window, headless: the
// progress window "DruckeDialog" and its texts, and the printout with Shift
// and Ctrl held, drawn into the html window instead of on paper.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "fensterfixture.h"

#include "BROWSER/folders.h"
#include "platform/win/tests/pdfdialogs.h"
#include "ravendo/druckfortschritt.h"
#include "ravendo/drucken.h"

namespace ravendo {
namespace {

namespace fs = std::filesystem;
using testing::Write;

// Gives the tests one long page in the data folder and the QApplication that the widgets need.
class Druck : public testing::FensterFixture {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv, so they are static and outlive this
        // function. The application is never deleted and is shared by later suites.
        static int argc = 1;
        static char name[] = "druckfenster_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    void Dateien(const fs::path& d, const fs::path&) override {
        std::string body;
        for (int i = 0; i < 150; ++i) body += "<P>Zeile " + std::to_string(i) + " der Vorschrift</P>\r\n";
        Write(d / "UVV" / "1" / "a.htm", "<HTML><HEAD><TITLE>UVV 1</TITLE></HEAD><BODY>" + body + "</BODY></HTML>");
    }
};

TEST_F(Druck, TheProgressWindowShowsTheSheetAndHasNoWayToStop) {
    EXPECT_EQ(DruckSeitenText(1), "Seite 1");
    DruckFortschritt(1);
    QWidget* window = DruckFortschrittFenster();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "DruckeDialog");
    auto* seite = window->findChild<QLabel*>("101");
    auto* esc = window->findChild<QLabel*>("123");
    ASSERT_TRUE(seite && esc);
    EXPECT_EQ(seite->text(), "Seite 1");
    EXPECT_TRUE(esc->text().isEmpty());
    // The label found above is read again, which shows that the open window is updated and not
    // built anew.
    DruckFortschritt(12);
    EXPECT_EQ(seite->text(), "Seite 12");
    // Sheet 0 ends the display; the label pointers are not used after this.
    DruckFortschritt(0);
    EXPECT_EQ(DruckFortschrittFenster(), nullptr);
}

TEST_F(Druck, ShiftAndCtrlDrawTheSheetsIntoTheHtmlWindow) {
    browser::DataFolderCurrent();
    Cmd_Hyperlink("UVV\\1\\a.htm");
    ASSERT_EQ(Seite().filename, "a.htm");
    // The process id keeps test runs at the same time from sharing a file, and a leftover is
    // removed so that the existence checks below mean something.
    const std::string pdf = (fs::temp_directory_path() / ("ravendo-debugdruck-" + std::to_string(::getpid()) + ".pdf")).string();
    fs::remove(pdf);
    platform::win::testing::PdfDialogs dialogs(pdf);
    // The replacement answers the print dialog with the pdf path. It is a local object, so the
    // previous dialogs must be back before the test ends.
    w::ICommonDialogs* before = w::SetCommonDialogs(&dialogs);
    w::SetKeyStateForTest(static_cast<int>(w::VK_SHIFT), true);
    w::SetKeyStateForTest(static_cast<int>(w::VK_CONTROL), true);
    Main_OnCommand(1);
    // The keys are released before the checks, so the simulated state does not reach the second
    // printout.
    w::SetKeyStateForTest(static_cast<int>(w::VK_SHIFT), false);
    w::SetKeyStateForTest(static_cast<int>(w::VK_CONTROL), false);
    EXPECT_EQ(DEBUG_DRUCK, 1);
    EXPECT_FALSE(fs::exists(pdf)) << "nothing goes to the printer";
    EXPECT_EQ(R().print_mode1, 0);
    EXPECT_EQ(Seite().filename, "a.htm") << "the page is shown again";
    // Without the keys the same printout goes to paper.
    Main_OnCommand(1);
    w::SetCommonDialogs(before);
    // The flag follows the keys of each printout and does not stick from the first one.
    EXPECT_EQ(DEBUG_DRUCK, 0);
    EXPECT_TRUE(fs::exists(pdf));
    EXPECT_EQ(DruckFortschrittFenster(), nullptr);
    fs::remove(pdf);
}

}  // namespace
}  // namespace ravendo
