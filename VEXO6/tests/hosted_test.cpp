// The engine window hosted in a Qt widget, as the viewers show it: the
// engine step draws through the widget's backing image, clicks on the
// widget reach the hot areas, and input fields become Qt line edits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QLabel>

#include "harness.h"
#include "pcxfiles.h"
#include "platform/gfx/qtcanvas.h"
#include "platform/win/host.h"

namespace vexo6::testing {
namespace {

TEST(Hosted, StepsDrawIntoTheWidgetAndClicksRunLinks) {
    platform::testing::EnsureQtApp<QApplication>();
    pw::ResetForTest();
    platform::os::ManualClock clock(100000);
    platform::os::ScopedClock use(clock);
    TestHost host;
    Register_V6Window(nullptr);
    std::unique_ptr<pw::HostWidget> widget(pw::HostWidget::Create("vexo6win", "", 0, 320, 240, nullptr, &host));
    ASSERT_NE(widget, nullptr);
    const pw::HWND engine = widget->Handle();
    const std::string mask = "|CLEAR:8|\r\n|BLIT:8,8,0,0,0,0,320,240|\r\n|MAP:1,10,10,50,50,hin.htm|\r\n|INPU:2,5|";
    pw::SendMessage(engine, pw::WM_USER, kCmdStop, 0);
    s_load load{mask.c_str(), 1};
    pw::SendMessage(engine, pw::WM_USER, kCmdLoad, reinterpret_cast<pw::LPARAM>(&load));
    clock.Advance(20);
    Vexo6_Update();
    EXPECT_EQ(QColor(widget->BackingImage().pixel(100, 100)), QColor(255, 255, 255));
    // the line edit of input field 2
    EXPECT_EQ(widget->findChildren<QLineEdit*>().size(), 1);
    // a click on the widget reaches the engine (MAUSX, MAUSY keep its place)
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 30), QPointF(20, 30), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 30), QPointF(20, 30), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget.get(), &release);
    ASSERT_NE(CurrentEngine(), nullptr);
    const std::string probe = "|VARN:1,MAUSX|\r\n|VARN:2,MAUSY|";
    s_load again{probe.c_str(), 0};
    pw::SendMessage(engine, pw::WM_USER, kCmdLoad, reinterpret_cast<pw::LPARAM>(&again));
    clock.Advance(20);
    Vexo6_Update();
    EXPECT_EQ(CurrentEngine()->Var(1), 20);
    EXPECT_EQ(CurrentEngine()->Var(2), 30);
    widget.reset();
    EXPECT_EQ(CurrentEngine(), nullptr);
    EXPECT_EQ(host.saves, 1);
    pw::ResetForTest();
    pw::ClearQuit();
}

// An input field hosted as a Qt line edit shows the script's input font and
// paints in the text colour on the marker colour of the mask.
TEST(Hosted, InputFieldsShowTheScriptsFontAndColours) {
    platform::testing::EnsureQtApp<QApplication>();
    pw::ResetForTest();
    platform::os::ManualClock clock(100000);
    platform::os::ScopedClock use(clock);
    ScratchFolder cd;
    PcxSpec sheet;
    sheet.width = 16;
    sheet.height = 16;
    sheet.palette = RampPalette();
    sheet.index = [](int, int) -> uint8_t { return 0; };
    cd.Write("qdpic999.pcx", MakePcx(sheet));
    TestHost host;
    host.cd = cd.Folder();
    Register_V6Window(nullptr);
    std::unique_ptr<pw::HostWidget> widget(pw::HostWidget::Create("vexo6win", "", 0, 320, 240, nullptr, &host));
    ASSERT_NE(widget, nullptr);
    widget->show();
    const std::string mask = "|FONT:0,28|\r\n|TEXT:5|\r\n|MARK:7|\r\n|INPU:0,8|";
    pw::SendMessage(widget->Handle(), pw::WM_USER, kCmdStop, 0);
    s_load load{mask.c_str(), 1};
    pw::SendMessage(widget->Handle(), pw::WM_USER, kCmdLoad, reinterpret_cast<pw::LPARAM>(&load));
    for (int i = 0; i < 5; ++i) {
        clock.Advance(20);
        Vexo6_Update();
    }
    ASSERT_TRUE(host.errors.empty()) << host.errors.front();
    auto* field = widget->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(CurrentEngine()->InputFont());
    EXPECT_EQ(field->font(), platform::gfx::QtFont(CurrentEngine()->InputFont()));
    field->setText("MMMM");
    const QImage shown = field->grab().toImage();
    const Rgb text = RampPalette()[5], mark = RampPalette()[7];
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(text.r, text.g, text.b));
    EXPECT_EQ(QColor(shown.pixel(shown.width() - 3, shown.height() / 2)), QColor(mark.r, mark.g, mark.b));
    int textPixels = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) textPixels += QColor(shown.pixel(x, y)) == QColor(text.r, text.g, text.b);
    EXPECT_GT(textPixels, 10);
    widget.reset();
    pw::ResetForTest();
    pw::ClearQuit();
}

// The popup a program gets without a tooltip of its own: a small window at
// the given screen place with the text (CP1252 converted), hidden again.
TEST(Hosted, TheDefaultTooltipPopupIsASmallWindow) {
    platform::testing::EnsureQtApp<QApplication>();
    EngineHost host;
    host.HideTooltip();   // nothing shown yet: nothing happens
    host.ShowTooltip("Gr\xFC\xDF" "e", 40, 60);
    QLabel* popup = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "vexo6tooltip") popup = qobject_cast<QLabel*>(w);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->text(), QString::fromUtf8("Grüße"));
    EXPECT_EQ(popup->pos(), QPoint(40, 60));
    host.ShowTooltip("B", 10, 20);   // the same popup, moved
    EXPECT_EQ(popup->text(), QString("B"));
    EXPECT_EQ(popup->pos(), QPoint(10, 20));
    host.HideTooltip();
    EXPECT_FALSE(popup->isVisible());
}

}  // namespace
}  // namespace vexo6::testing
