/*
 * Drives the controls through their calls and through mouse and enter events sent to them, then
 * checks the state, handler calls and outside effects that follow. The fixture makes sure a
 * QApplication exists before a widget is built. Where a control would reach outside, a test puts
 * its own object in the way: a recording shell takes the link's target, and a manual clock drives
 * the timers, so time passes without waiting.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "platform/gfx/tests/qt_app.h"
#include "platform/widgets/actions.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/hints.h"
#include "platform/widgets/pagecontrol.h"
#include "platform/widgets/timer.h"
#include "platform/win/shell.h"

using namespace platform::widgets;

namespace {

class Controls : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::EnsureQtApp<QApplication>(); }
};

TEST_F(Controls, PageControlWithAHiddenPage) {
    TPageControl page(nullptr, "dxPage");
    TTabSheet teSu(page, "dxtbsTeSu", "Gef\xE4hrdungskatalog");
    TTabSheet unter(page, "dxtbsUnter", "Unterlage");
    TTabSheet symbole(page, "dxtbsSymbole", "Symbole");
    TTabSheet search(page, "dxtbsSearch", "Suchergebnis");
    page.show();
    int changes = 0;
    page.OnChange = [&](TPageControl&) { ++changes; };
    EXPECT_EQ(page.ActivePage(), &teSu);
    EXPECT_EQ(teSu.Caption(), "Gef\xE4hrdungskatalog");
    EXPECT_EQ(symbole.PageIndex(), 2);

    // Hiding a tab leaves the page in the index count: symbole stays at 2 and search at 3.
    // ClickTab therefore takes the page index, not the position among the tabs shown.
    symbole.SetTabVisible(false);
    EXPECT_FALSE(symbole.TabVisible());
    page.ClickTab(2);  // no tab to click
    EXPECT_EQ(page.ActivePage(), &teSu);
    page.ClickTab(3);
    EXPECT_EQ(page.ActivePage(), &search);
    EXPECT_EQ(changes, 1);
    // By code, also a hidden page, and without OnChange.
    page.SetActivePage(&symbole);
    EXPECT_EQ(page.ActivePageIndex(), 2);
    EXPECT_EQ(page.currentWidget(), &symbole);
    EXPECT_FALSE(symbole.TabVisible());
    page.SetActivePageIndex(0);
    EXPECT_EQ(page.ActivePage(), &teSu);
    // Still 1: the click on page 3 counted, while the click on the hidden page 2 and both changes
    // from code did not.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page.findChild<TTabSheet*>("dxtbsUnter"), &unter);
}

TEST_F(Controls, ActionsAndTheItemsThatShowThem) {
    QWidget form;
    // The literal is split after \xDC because b and e are hex digits and would be read as part of
    // the escape.
    TAction send(&form, "acSendToLMT", "\xDC" "bergabe an Lumetra inkl. Gewerk");
    TAction quit(&form, "acBeenden", "&Beenden");
    int sent = 0;
    send.OnExecute = [&](TAction&) { ++sent; };
    QMenuBar bar(&form);
    QMenu* edit = AddMenu(bar, "&Bearbeiten", {&send, nullptr, &quit}, {"mnuSendToLMT", nullptr, "mnuBeenden"});
    ASSERT_EQ(edit->actions().size(), 3);
    EXPECT_TRUE(edit->actions()[1]->isSeparator());
    TBarItem* item = FindItem(bar, "mnuSendToLMT");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Caption(), send.Caption());

    // The item follows the action's state and runs it.
    send.setEnabled(false);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(send.Execute());
    send.setEnabled(true);
    item->trigger();
    EXPECT_EQ(sent, 1);
    // The item's own caption; the action keeps its own.
    item->SetCaption("\xDC" "bergabe an Lumetra inkl. Anlage");
    EXPECT_EQ(send.Caption(), "\xDC" "bergabe an Lumetra inkl. Gewerk");
    QToolBar tools(&form);
    FillToolBar(tools, {&send, nullptr, &quit});
    EXPECT_EQ(tools.actions().size(), 3);
    quit.setVisible(false);
    EXPECT_FALSE(tools.actions()[2]->isVisible());
}

TEST_F(Controls, LinkLabelOpensItsTargetOnlyWhenEnabled) {
    platform::win::TRecordingShell shell;
    // Declared after shell and so destroyed before it: the scope ends while the recorder still
    // exists.
    platform::win::TShellScope scope(shell);
    TLinkLabel link(nullptr, "URLEMail");
    link.SetCaption("info@example.org");
    link.SetURL("mailto:info@example.org?subject=Vendaro2 - Info &body=Version:2.0.0.0");
    link.resize(100, 20);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&link, &press);
    QApplication::sendEvent(&link, &release);
    ASSERT_EQ(shell.Calls().size(), 1u);
    EXPECT_EQ(shell.Calls()[0].target, link.URL());
    link.setEnabled(false);
    EXPECT_FALSE(link.Click());
    EXPECT_EQ(shell.Calls().size(), 1u);
}

TEST_F(Controls, HintsSplitIntoShortAndLong) {
    EXPECT_EQ(GetShortHint("kurz|lang"), "kurz");
    EXPECT_EQ(GetLongHint("kurz|lang"), "lang");
    EXPECT_EQ(GetLongHint("nur einer"), "nur einer");
    EXPECT_EQ(GetLongHint(""), "");
    QWidget w;
    SetHint(&w, "Auswahl|Hiermit w\xE4hlen Sie");
    EXPECT_EQ(w.toolTip(), "Auswahl");
    int calls = 0;
    SetOnHint([&] { ++calls; });
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&w, &enter);
    EXPECT_EQ(ApplicationHint(), "Auswahl|Hiermit w\xE4hlen Sie");
    EXPECT_EQ(calls, 1);
    // The handler refers to the local calls, so it is taken out before the test ends; the count
    // staying at 1 shows that it no longer runs.
    SetOnHint(nullptr);
    SetApplicationHint("");
    EXPECT_EQ(calls, 1);
    SetHelpContext(&w, 16100);
    EXPECT_EQ(HelpContext(&w), 16100);
}

TEST_F(Controls, ManualTimersFireInTimeOrder) {
    // Made before a and b because a TTimer takes its source when constructed, and destroyed after
    // them because their destructors still call that source.
    TManualTimers timers;
    TTimer a, b;
    a.SetInterval(3000);
    b.SetInterval(500);
    b.SetEnabled(false);
    std::vector<std::pair<char, uint64_t>> fired;
    a.OnTimer = [&](TTimer&) { fired.push_back({'a', timers.Now()}); };
    b.OnTimer = [&](TTimer& t) {
        fired.push_back({'b', timers.Now()});
        t.SetEnabled(false);
    };
    timers.Advance(2000);
    b.SetEnabled(true);
    timers.Advance(4000);
    // b is enabled at 2000 and so falls due at 2000 + 500 = 2500, where it turns itself off. a
    // falls due at 3000 and 6000; the second lies exactly on the end, 2000 + 4000, which Advance
    // includes.
    EXPECT_EQ(fired, (std::vector<std::pair<char, uint64_t>>{{'b', 2500}, {'a', 3000}, {'a', 6000}}));
}

TEST_F(Controls, SplitterKeepsItsPanesAboveTheMinimum) {
    TSplitter split(nullptr, "dfsTeSuSplitter");
    // Destroyed before split, so these stack objects are gone by the time a Qt parent deletes its
    // remaining children.
    QWidget left, right;
    split.AddPane(&left);
    split.AddPane(&right);
    split.resize(400, 100);
    split.show();
    int moved = 0;
    split.OnMoved = [&](TSplitter&) { ++moved; };
    split.SetPosition(10);
    // 10 is below the minimum, so the position is held at 50 or more. Unlike OnChange of the page
    // control, OnMoved runs for a move made by code.
    EXPECT_GE(split.Position(), 50);
    EXPECT_EQ(moved, 1);
}

}  // namespace
