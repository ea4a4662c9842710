// Menus by command id, pop-up menus through the chooser seam, accelerator
// tables, and their Qt forms in a frame.
#include "platform/win/menu.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include "platform/gfx/tests/qt_app.h"
#include "testproc.h"

using namespace platform::win;
using namespace wintest;

namespace {

// Builds the menu tree that the tests share. Appending with MF_POPUP hands a submenu to its
// parent, so destroying bar ends the other three handles as well.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        ResetMenusForTest();
        // "&Datei" with 102, a separator, 57665; "&Gehe zu" with 187, 188 and a submenu "Mehr" with 180.
        bar = CreateMenu();
        file = CreatePopupMenu();
        AppendMenu(file, MF_STRING, 102, "&Speichern unter...");
        AppendMenu(file, MF_SEPARATOR, 0, "");
        AppendMenu(file, MF_STRING, 57665, "&Beenden");
        go = CreatePopupMenu();
        AppendMenu(go, MF_STRING, 187, "Vorw\xE4rts\t->");
        // The literal is split because c is a hexadecimal digit and would otherwise be read as
        // part of the escape \xFC.
        AppendMenu(go, MF_STRING | MF_GRAYED, 188, "R\xFC" "ckw\xE4rts\t<-");
        more = CreatePopupMenu();
        AppendMenu(more, MF_STRING | MF_CHECKED, 180, "Startseite");
        // With MF_POPUP the id argument carries the submenu's handle, which is why the item has no
        // command id of its own.
        AppendMenu(go, MF_POPUP, reinterpret_cast<uintptr_t>(more), "Mehr");
        AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(file), "&Datei");
        AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(go), "&Gehe zu");
    }
    void TearDown() override {
        ResetMenusForTest();
        Reset();
    }
    HMENU bar = nullptr, file = nullptr, go = nullptr, more = nullptr;
};

}  // namespace

TEST_F(MenuTest, ItemsAreFoundByPositionAndByCommandIdInSubmenus) {
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetSubMenu(bar, 1), go);
    EXPECT_EQ(GetMenuItemID(bar, 1), kMenuFailed) << "a submenu has no id";
    EXPECT_EQ(GetMenuItemID(file, 1), 0u) << "a separator";
    EXPECT_EQ(GetMenuItemID(file, 2), 57665u);
    // The search by command id goes down through the submenus: 180 lies two levels below bar, in
    // more under go. By position, only the given menu is looked at.
    EXPECT_EQ(GetMenuString(bar, 180, MF_BYCOMMAND), "Startseite");
    EXPECT_EQ(GetMenuString(go, 0, MF_BYPOSITION), "Vorw\xE4rts\t->");
    EXPECT_EQ(GetMenuState(bar, 188, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(GetMenuState(go, 2, MF_BYPOSITION) & MF_POPUP, MF_POPUP);

    // One state change. CheckMenuItem and EnableMenuItem share a signature, so call can hold
    // either; stateMask picks the bit under test out of the state.
    struct Case {
        const char* name;
        UINT id;
        UINT (*call)(HMENU, UINT, UINT);
        UINT flags;
        UINT before;      // result: the previous state
        UINT stateMask;
        UINT after;
    };
    // The cases use different ids, so none depends on an earlier one. The starting states come
    // from SetUp, where 180 is checked and 188 greyed.
    const Case cases[] = {
        {"check an item of a submenu", 102, CheckMenuItem, MF_CHECKED, MF_UNCHECKED, MF_CHECKED, MF_CHECKED},
        {"uncheck in a submenu of a submenu", 180, CheckMenuItem, MF_UNCHECKED, MF_CHECKED, MF_CHECKED, 0},
        {"grey", 187, EnableMenuItem, MF_GRAYED, 0, MF_GRAYED, MF_GRAYED},
        {"enable", 188, EnableMenuItem, MF_ENABLED, MF_GRAYED, MF_GRAYED, 0},
        {"missing id", 999, CheckMenuItem, MF_CHECKED, kMenuFailed, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(bar, c.id, c.flags | MF_BYCOMMAND), c.before);
        // For a missing id the failed call is the whole result; there is no state to read back.
        if (c.before != kMenuFailed) {
            EXPECT_EQ(GetMenuState(bar, c.id, MF_BYCOMMAND) & c.stateMask, c.after);
        }
    }
    EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), kMenuFailed);

    EXPECT_FALSE(AppendMenu(go, MF_POPUP, reinterpret_cast<uintptr_t>(go), "selbst")) << "a menu is not its own submenu";
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(bar));
    EXPECT_FALSE(IsMenu(more)) << "submenus go with their menu";
    // go was destroyed along with bar, so its old handle gives -1 and not a count of 0.
    EXPECT_EQ(GetMenuItemCount(go), -1);
    EXPECT_FALSE(DestroyMenu(bar));
}

TEST_F(MenuTest, PopupMenusAskTheChooserAndReturnOrSendTheCommand) {
    RegisterTestClass();
    HWND owner = CreateWindow("testwnd", "", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    TScriptedMenuChooser chooser;
    // The chooser is a local object, so the previous one is kept and put back before the test
    // ends.
    IMenuChooser* before = SetMenuChooser(&chooser);
    // The answers are used up in this order, one for each menu shown; 0 stands for closing the
    // menu without a choice.
    chooser.Answer(181);
    chooser.Answer(0);
    chooser.Answer(180);
    HMENU popup = CreatePopupMenu();
    AppendMenu(popup, MF_STRING, 181, "&Zur\xFC" "ck");
    AppendMenu(popup, MF_SEPARATOR, 0, "");
    AppendMenu(popup, MF_STRING, 180, "&Titelseite");
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 30, 40, 0, owner, nullptr), 181);
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 30, 40, 0, owner, nullptr), 0) << "closed without a choice";
    Log().clear();
    // Without TPM_RETURNCMD the result just says that something was chosen, and the id 180 travels
    // to the owner in WM_COMMAND.
    EXPECT_EQ(TrackPopupMenu(popup, 0, 1, 2, 0, owner, nullptr), 1);
    const auto cmds = MessagesOf(owner, WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(LOWORD(cmds[0].wp), 180);
    EXPECT_EQ(TrackPopupMenu(popup, 0, 1, 2, 0, owner, nullptr), 0) << "the queue is empty: no choice";
    // The call that found no answer left is recorded too, which makes four menus for three
    // answers.
    ASSERT_EQ(chooser.Menus().size(), 4u);
    const auto& shown = chooser.Menus()[0];
    EXPECT_EQ(shown.x, 30);
    EXPECT_EQ(shown.owner, owner);
    ASSERT_EQ(shown.items.size(), 3u);
    EXPECT_EQ(shown.items[0].text, "&Zur\xFC" "ck");
    EXPECT_TRUE(shown.items[1].separator);
    EXPECT_EQ(shown.items[2].id, 180u);
    SetMenuChooser(before);
}

TEST_F(MenuTest, AcceleratorsTurnKeysIntoCommandsAndTheFirstEntryWins) {
    RegisterTestClass();
    HWND frame = CreateWindow("testwnd", "", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // The table is searched from the front, and modifiers have to match exactly. The third entry
    // repeats plain F6 and is never reached, so 186 is not sent.
    const ACCEL entries[] = {
        {FVIRTKEY, VK_F6, 57680},          {FVIRTKEY | FSHIFT, VK_F6, 57681}, {FVIRTKEY, VK_F6, 186},
        {FVIRTKEY | FALT, VK_LEFT, 181},   {FVIRTKEY, VK_LEFT, 188},          {FVIRTKEY | FCONTROL, VK_F3, 32771},
    };
    HACCEL table = CreateAcceleratorTable(entries, 6);
    ASSERT_NE(table, nullptr);
    // Without a buffer the function returns the number of entries, the repeated one included.
    EXPECT_EQ(CopyAcceleratorTable(table, nullptr, 0), 6);
    struct Case {
        const char* name;
        UINT message;
        unsigned vk;
        bool shift, ctrl, alt;
        int command;   // 0 = not translated
    };
    // Alt+Left leaves alt at false on purpose: WM_SYSKEYDOWN by itself says that Alt is held.
    // Plain Left arrives as WM_KEYDOWN and finds 188 instead.
    const Case cases[] = {
        {"F6: the first entry", WM_KEYDOWN, VK_F6, false, false, false, 57680},
        {"Shift+F6", WM_KEYDOWN, VK_F6, true, false, false, 57681},
        {"Ctrl+F6 is no entry", WM_KEYDOWN, VK_F6, false, true, false, 0},
        {"Left", WM_KEYDOWN, VK_LEFT, false, false, false, 188},
        {"Alt+Left as a system key", WM_SYSKEYDOWN, VK_LEFT, false, false, false, 181},
        {"Ctrl+F3", WM_KEYDOWN, VK_F3, false, true, false, 32771},
        {"F3 alone", WM_KEYDOWN, VK_F3, false, false, false, 0},
        {"key up", WM_KEYUP, VK_F6, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        // All three modifiers are set in each round, pressed or not, so that none stays down from
        // the case before.
        SetKeyStateForTest(VK_SHIFT, c.shift);
        SetKeyStateForTest(VK_CONTROL, c.ctrl);
        SetKeyStateForTest(VK_MENU, c.alt);
        MSG msg;
        msg.hwnd = frame;
        msg.message = c.message;
        msg.wParam = c.vk;
        EXPECT_EQ(TranslateAccelerator(frame, table, &msg), c.command != 0 ? 1 : 0);
        const auto cmds = MessagesOf(frame, WM_COMMAND);
        ASSERT_EQ(cmds.size(), c.command != 0 ? 1u : 0u);
        if (c.command != 0) {
            EXPECT_EQ(LOWORD(cmds[0].wp), c.command);
            EXPECT_EQ(HIWORD(cmds[0].wp), 1) << "from an accelerator";
        }
    }
    // The key state is shared beyond this test, so the modifiers are released again.
    SetKeyStateForTest(VK_SHIFT, false);
    SetKeyStateForTest(VK_CONTROL, false);
    SetKeyStateForTest(VK_MENU, false);
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    // The handle is stale now; a lookup through it has to find nothing.
    EXPECT_EQ(FindAccelerator(table, VK_F6, false, false, false), nullptr);
}

TEST_F(MenuTest, AQtFrameShowsTheMenuAndTheAcceleratorsAndReportsCommandIds) {
    platform::testing::EnsureQtApp<QApplication>();
    QMainWindow frame;
    std::vector<int> commands;
    // Menu items and accelerators report to the same callback, with the command id as its
    // argument.
    auto command = [&](int id) { commands.push_back(id); };
    FillQtMenuBar(frame.menuBar(), bar, command);
    const QList<QAction*> tops = frame.menuBar()->actions();
    ASSERT_EQ(tops.size(), 2);
    EXPECT_EQ(tops[0]->text(), "&Datei");
    QMenu* goMenu = tops[1]->menu();
    ASSERT_NE(goMenu, nullptr);
    const QList<QAction*> goItems = goMenu->actions();
    ASSERT_EQ(goItems.size(), 3);
    EXPECT_EQ(goItems[0]->text(), QString::fromUtf8("Vorwärts")) << "the text up to the tab";
    // The second item was appended with MF_GRAYED, and the state is carried over when the bar is
    // filled.
    EXPECT_FALSE(goItems[1]->isEnabled());
    ASSERT_NE(goItems[2]->menu(), nullptr);
    EXPECT_TRUE(goItems[2]->menu()->actions()[0]->isChecked());
    goItems[0]->trigger();
    goItems[2]->menu()->actions()[0]->trigger();
    EXPECT_EQ(commands, (std::vector<int>{187, 180}));
    // later state changes show when the menu opens
    EnableMenuItem(bar, 187, MF_GRAYED);
    EnableMenuItem(bar, 188, MF_ENABLED);
    // Qt emits aboutToShow just before a menu opens. Emitting it here brings the actions up to
    // date without showing a window.
    emit goMenu->aboutToShow();
    EXPECT_FALSE(goItems[0]->isEnabled());
    EXPECT_TRUE(goItems[1]->isEnabled());

    // F6 appears twice, so four entries must give three actions; the first one, 57680, wins as it
    // does in TranslateAccelerator.
    const ACCEL entries[] = {{FVIRTKEY, VK_F6, 57680}, {FVIRTKEY, VK_F6, 186}, {FVIRTKEY | FCONTROL, VK_F3, 32771},
                             {FVIRTKEY, VK_ESCAPE, 181}};
    HACCEL table = CreateAcceleratorTable(entries, 4);
    InstallQtAccelerators(&frame, table, command);
    std::vector<std::pair<QKeySequence, int>> installed;
    // Empties the list of the menu commands from above. In the loop each trigger appends an id, so
    // commands.back() belongs to the action just triggered.
    commands.clear();
    for (QAction* a : frame.actions()) {
        a->trigger();
        installed.emplace_back(a->shortcut(), commands.back());
        EXPECT_EQ(a->shortcutContext(), Qt::WindowShortcut);
    }
    const std::vector<std::pair<QKeySequence, int>> expected = {
        {QKeySequence(Qt::Key_F6), 57680},
        {QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_F3)), 32771},
        {QKeySequence(Qt::Key_Escape), 181}};
    EXPECT_EQ(installed, expected);
}

TEST(VirtualKeys, QtKeysOfVirtualKeysAreTheOnesThatGiveThemBack) {
    // A virtual key without a Qt counterpart gives 0, as 0xE7 does and 0 itself.
    const std::pair<unsigned, int> cases[] = {
        {VK_F1, Qt::Key_F1},         {VK_F12, Qt::Key_F12},      {VK_LEFT, Qt::Key_Left}, {VK_ESCAPE, Qt::Key_Escape},
        {VK_RETURN, Qt::Key_Return}, {'A', Qt::Key_A},           {'7', Qt::Key_7},        {VK_TAB, Qt::Key_Tab},
        {0, 0},                      {0xE7, 0},
    };
    for (const auto& [vk, key] : cases) EXPECT_EQ(QtKeyFromVirtualKey(vk), key) << vk;
}
