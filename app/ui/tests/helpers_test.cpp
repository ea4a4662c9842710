/*
 * Checks small helpers of the user interface: colour arithmetic, the placing of windows on
 * screens, a read-only memo and the folder dialog. The fixture makes the Qt application before
 * each test and afterwards sets the button face back to clNone, so that a colour set in one test
 * does not reach the next. The folder dialog works against a scripted browser, which must be told
 * its answer before Execute and keeps the requests for checking.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/ui/amemo.h"
#include "app/ui/colorlib.h"
#include "app/ui/kvpathdialog.h"
#include "app/ui/windowbounds.h"
#include "platform/gfx/tests/qt_app.h"
#include "platform/os/sysinfo.h"

using namespace app;
using namespace platform::widgets;

namespace {

class Helpers : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::EnsureQtApp<QApplication>(); }
    void TearDown() override { SetSysColor(COLOR_BTNFACE, clNone); }
};

TEST_F(Helpers, LightenedButtonFace) {
    SetSysColor(COLOR_BTNFACE, RGB(236, 233, 216));
    // Each channel is raised by 40 and held at 255: even the lowest, 216 + 40 = 256, is just over.
    EXPECT_EQ(LightBtnFace40(), RGB(255, 255, 255));
    EXPECT_EQ(LightBtnFace20(), RGB(255, 253, 236));
    SetSysColor(COLOR_BTNFACE, RGB(0, 10, 200));
    // The channels are limited one by one: 0 and 10 become 60 and 70, while 200 + 60 is cut to
    // 255.
    EXPECT_EQ(LightSysColor(COLOR_BTNFACE, 60), RGB(60, 70, 255));
}

TEST_F(Helpers, LevelColours) {
    const std::pair<char, TColor> cases[] = {{'D', clSilver}, {'G', 0xBFFFFF}, {'A', 0xBFFFFF}, {'B', 0xC1E4FF},
                                             {'T', 0xFFDBB7}, {'R', 0xFFDBB7}, {'E', 0xBFC6FF}, {'L', 0xBFFFC8},
                                             {'X', clWhite}};
    for (const auto& [code, colour] : cases) EXPECT_EQ(LevelColor(code), colour) << code;
    // $BBGGRR: $BFC6FF is red FF, green C6, blue BF.
    EXPECT_EQ(ToQColor(0xBFC6FF), QColor(0xFF, 0xC6, 0xBF));
}

TEST_F(Helpers, WindowsComeUpOnAScreen) {
    // The screens lie side by side, the second beginning at x = 1920. A window 770 wide at x =
    // 1800 has 120 pixels on the first and 650 on the second, so it is moved to the second.
    const std::vector<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        QRect window, expected;
    } cases[] = {
        {QRect(100, 100, 770, 570), QRect(100, 100, 770, 570)},      // inside: kept
        {QRect(2000, 50, 800, 600), QRect(2000, 50, 800, 600)},      // on the second screen
        {QRect(-30000, -30000, 770, 570), QRect(0, 0, 770, 570)},    // off every screen
        {QRect(1800, 100, 770, 570), QRect(1920, 100, 770, 570)},    // mostly on the second
        {QRect(10, -200, 770, 570), QRect(10, 0, 770, 570)},         // title bar above the top
        {QRect(0, 0, 5000, 4000), QRect(0, 0, 1920, 1080)},          // larger than the screen
        {QRect(5000, 5000, 0, 0), QRect(1919, 1079, 1, 1)},          // no size, off every screen
    };
    for (const Case& c : cases) EXPECT_EQ(ClampWindowRect(c.window, screens), c.expected) << c.window.x();
    // With no screen to go by the rectangle is returned as it came.
    EXPECT_EQ(ClampWindowRect(QRect(1, 2, 3, 4), {}), QRect(1, 2, 3, 4));
    // The desktop's screens.
    const QRect desktop = ClampWindowRect(QRect(-30000, -30000, 100, 100));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(desktop));
}

TEST_F(Helpers, DisplayMemoHidesItsCaret) {
    TAMemo memo(nullptr, "dxTeSuGKMemoLOS");
    memo.SetText("Erste Zeile\r\nZweite Zeile");
    EXPECT_EQ(memo.Text(), "Erste Zeile\nZweite Zeile");
    EXPECT_TRUE(memo.isReadOnly());
    EXPECT_EQ(memo.viewport()->cursor().shape(), Qt::ArrowCursor);
    memo.show();
    memo.activateWindow();
    memo.setFocus();
    QTextCursor c = memo.textCursor();
    // This makes a selection from 2 to 8 with the caret at its end, for the key press to clear.
    c.setPosition(2);
    c.setPosition(8, QTextCursor::KeepAnchor);
    memo.setTextCursor(c);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(&memo, &key);
    // A window may not get the focus on every platform, so the caret's reaction is checked only
    // when it did.
    if (memo.hasFocus()) {
        EXPECT_FALSE(memo.textCursor().hasSelection());
        // The selection collapses onto the caret's end, 8, and not back to the anchor at 2.
        EXPECT_EQ(memo.textCursor().position(), 8);
    }
    EXPECT_EQ(memo.cursorWidth(), 0);
}

TEST_F(Helpers, PathDialogSelectedItem) {
    TkvPathDialog d;
    EXPECT_EQ(d.Flags, static_cast<TkvPathDialogFlags>(dfOnlyDirs));
    d.SetSelectedItem("/daten/DATA\\");
    EXPECT_EQ(d.SelectedItem(), "/daten/DATA");
    // An empty selection is replaced by the current directory.
    d.SetSelectedItem("");
    EXPECT_EQ(d.SelectedItem(), platform::os::GetCurrentDirectoryName());
}

TEST_F(Helpers, PathDialogExecute) {
    TScriptedFolderBrowser browser;
    TkvPathDialog d;
    d.Title = "Datenpfad";
    d.Root = TkvPathDialogRoot::drDrives;
    d.Flags = dfOnlyDirs | dfReturnAncest;
    d.SetSelectedItem("/daten/alt\\");
    // After a cancel the dialog keeps its earlier selection, already without the trailing
    // backslash, and that is also what the browser was given to start from.
    browser.Cancel();
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(d.SelectedItem(), "/daten/alt");
    ASSERT_EQ(browser.Requests().size(), 1u);
    EXPECT_EQ(browser.Requests()[0].Selected, "/daten/alt");
    EXPECT_EQ(browser.Requests()[0].RootFolder, 17);
    // The two flags are combined as bits, 1 and 8.
    EXPECT_EQ(browser.Requests()[0].Flags, 0x0009u);
    EXPECT_EQ(browser.Requests()[0].Title, "Datenpfad");
    browser.Choose("/daten/neu", "neu");
    EXPECT_TRUE(d.Execute());
    EXPECT_EQ(d.SelectedItem(), "/daten/neu");
    // An item without a file-system path gives its display name.
    browser.ChooseWithoutPath("Drucker im Flur");
    EXPECT_TRUE(d.Execute());
    EXPECT_EQ(d.SelectedItem(), "Drucker im Flur");
    // These are the Windows shell's own folder numbers. They do not follow a simple count, so each
    // root needs its explicit number.
    const std::pair<TkvPathDialogRoot, int> roots[] = {
        {TkvPathDialogRoot::drNone, 0},      {TkvPathDialogRoot::drBitBucket, 10}, {TkvPathDialogRoot::drNetwork, 18},
        {TkvPathDialogRoot::drTemplates, 21}, {TkvPathDialogRoot::drStartup, 7},    {TkvPathDialogRoot::drFonts, 20}};
    for (const auto& [root, number] : roots) EXPECT_EQ(SpecialFolderNumber(root), number);
}

}  // namespace
