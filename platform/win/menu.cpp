// Menus, pop-up menus and accelerator tables, and their Qt forms.
#include "platform/win/menu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <map>

#include "platform/rtl/cp1252.h"
#include "platform/win/host.h"

namespace platform::win {

namespace {

// Keeps menus and accelerator tables as records in one process-wide state and builds Qt menus and
// shortcuts from them on demand. Handles are number keys, not pointers, and are looked up at each
// call, so a stale handle finds nothing instead of reaching freed memory. Items refer to submenus
// by the same keys, and searches by command id follow them depth first. A choice comes back from
// the Qt pop-up or a scripted chooser as a command id, which is returned or sent to the owner as
// WM_COMMAND; matching key messages end in WM_COMMAND too. Nothing here takes a lock.
struct MenuItem {
    UINT flags = 0;            // MF_ bits: state and kind
    UINT id = 0;
    std::string text;
    uintptr_t submenu = 0;     // key of the submenu
};

struct MenuRec {
    bool popup = false;
    std::vector<MenuItem> items;
};

struct MenuState {
    std::map<uintptr_t, MenuRec> menus;
    std::map<uintptr_t, std::vector<ACCEL>> tables;
    // Menus and tables share this counter, which is raised before use: the first handle is
    // 0x7E000001, and none is null.
    uintptr_t next = 0x7E000000;   // far from control ids, which share HMENU
    // Not owned; null selects the default in CurrentMenuChooser.
    IMenuChooser* chooser = nullptr;
};

MenuState& M() {
    static MenuState s;
    return s;
}

uintptr_t Key(HMENU m) { return reinterpret_cast<uintptr_t>(m); }
HMENU Handle(uintptr_t k) { return reinterpret_cast<HMENU>(k); }

// The map keeps a record in place while others come and go, so the pointer holds until this very
// menu is destroyed.
MenuRec* FindMenu(HMENU m) {
    auto it = M().menus.find(Key(m));
    return it == M().menus.end() ? nullptr : &it->second;
}

HMENU NewMenu(bool popup) {
    const uintptr_t k = ++M().next;
    M().menus[k].popup = popup;
    return Handle(k);
}

// The item by position, or the first item of the command id (submenus searched depth first).
MenuItem* FindItem(HMENU menu, UINT item, UINT flags) {
    MenuRec* m = FindMenu(menu);
    if (!m) return nullptr;
    // A position counts in this menu alone. The result points into the item vector, so a later
    // AppendMenu to the same menu can invalidate it.
    if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
    for (MenuItem& it : m->items) {
        // Popups and separators keep id 0, so without the flag test a search for command 0 would
        // stop at them.
        if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == item) return &it;
        if (it.flags & MF_POPUP) {
            if (MenuItem* inner = FindItem(Handle(it.submenu), item, flags)) return inner;
        }
    }
    return nullptr;
}

QString ToQ(std::string_view cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }

// The text shown: up to the tab (the key is the shortcut's business).
QString ShownText(std::string_view text) { return ToQ(text.substr(0, text.find('\t'))); }

// A Qt menu of the items; states are refreshed as it opens.
void Fill(QMenu* target, HMENU menu, const MenuCommand& command) {
    const MenuRec* m = FindMenu(menu);
    if (!m) return;
    // Each item adds exactly one action, separators included, so action i matches item i in
    // refresh below.
    for (const MenuItem& it : m->items) {
        if (it.flags & MF_SEPARATOR) {
            target->addSeparator();
        } else if (it.flags & MF_POPUP) {
            Fill(target->addMenu(ShownText(it.text)), Handle(it.submenu), command);
        } else {
            QAction* a = target->addAction(ShownText(it.text));
            const int id = static_cast<int>(it.id);
            // The slot holds its own copy of the command, since the Qt menu can outlive the
            // reference passed in.
            QObject::connect(a, &QAction::triggered, a, [command, id] {
                if (command) command(id);
            });
        }
    }
    // Captures the handle rather than the record: if the menu has been destroyed by the time the
    // Qt menu opens, the lookup fails and the actions stay as they are.
    auto refresh = [target, menu] {
        const MenuRec* now = FindMenu(menu);
        if (!now) return;
        const QList<QAction*> actions = target->actions();
        // The smaller count ends the loop, because items appended after the fill have no action
        // here.
        for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(now->items.size()); ++i) {
            const MenuItem& it = now->items[static_cast<size_t>(i)];
            if (it.flags & (MF_SEPARATOR | MF_POPUP)) continue;
            // QAction ignores setChecked(true) unless it is checkable, so that comes first.
            // Clicking a checked action toggles it on the Qt side; the next opening puts the
            // menu's own flag back.
            actions[i]->setCheckable((it.flags & MF_CHECKED) != 0);
            actions[i]->setChecked((it.flags & MF_CHECKED) != 0);
            actions[i]->setEnabled((it.flags & (MF_GRAYED | MF_DISABLED)) == 0);
        }
    };
    refresh();
    QObject::connect(target, &QMenu::aboutToShow, target, refresh);
}

class TQtMenuChooser : public IMenuChooser {
public:
    // exec blocks until the pop-up closes, and a triggered action stores its id in chosen before
    // that. Dismissing the pop-up leaves 0, so a command with id 0 cannot be told from no choice.
    UINT Choose(HMENU menu, int x, int y, HWND owner) override {
        QMenu popup(HostedWidget(owner));
        UINT chosen = 0;
        Fill(&popup, menu, [&chosen](int id) { chosen = static_cast<UINT>(id); });
        popup.exec(QPoint(x, y));
        return chosen;
    }
};

class TNoMenuChooser : public IMenuChooser {
public:
    UINT Choose(HMENU, int, int, HWND) override { return 0; }
};

}  // namespace

// ---------------------------------------------------------------- menus

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL IsMenu(HMENU menu) { return FindMenu(menu) != nullptr; }

BOOL DestroyMenu(HMENU menu) {
    MenuRec* m = FindMenu(menu);
    if (!m) return 0;
    // The items are moved out and the record erased before the submenus go. A submenu reached
    // twice, or one leading back to this menu, is then already gone, which ends the recursion.
    const std::vector<MenuItem> items = std::move(m->items);
    M().menus.erase(Key(menu));
    for (const MenuItem& it : items) {
        if (it.flags & MF_POPUP) DestroyMenu(Handle(it.submenu));
    }
    return 1;
}

BOOL AppendMenu(HMENU menu, UINT flags, uintptr_t item, std::string_view text) {
    MenuRec* m = FindMenu(menu);
    if (!m) return 0;
    MenuItem it;
    it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_SEPARATOR) {
        // Replaces the masked flags, so a separator carries no check or grey state.
        it.flags = MF_SEPARATOR;
    } else if (flags & MF_POPUP) {
        // The submenu must exist already, and a menu cannot be appended directly to itself; on
        // refusal nothing is added.
        if (!FindMenu(Handle(item)) || Handle(item) == menu) return 0;
        it.submenu = item;
        it.text = std::string(text);
    } else {
        // WM_COMMAND carries the id in the low word of wParam, so 16 bits are kept: 0x12345
        // becomes 0x2345.
        it.id = static_cast<UINT>(item & 0xFFFF);
        it.text = std::string(text);
    }
    m->items.push_back(std::move(it));
    return 1;
}

int GetMenuItemCount(HMENU menu) {
    const MenuRec* m = FindMenu(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    const MenuItem* it = position < 0 ? nullptr : FindItem(menu, static_cast<UINT>(position), MF_BYPOSITION);
    if (!it || (it->flags & MF_POPUP)) return kMenuFailed;
    return it->id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    const MenuItem* it = position < 0 ? nullptr : FindItem(menu, static_cast<UINT>(position), MF_BYPOSITION);
    return it && (it->flags & MF_POPUP) ? Handle(it->submenu) : nullptr;
}

std::string GetMenuString(HMENU menu, UINT item, UINT flags) {
    const MenuItem* it = FindItem(menu, item, flags);
    return it ? it->text : std::string();
}

UINT CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItem* it = FindItem(menu, item, flags);
    if (!it) return kMenuFailed;
    const UINT before = it->flags & MF_CHECKED;
    // MF_UNCHECKED is 0, so flags without MF_CHECKED clear the mark.
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return before;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItem* it = FindItem(menu, item, flags);
    if (!it) return kMenuFailed;
    const UINT before = it->flags & (MF_GRAYED | MF_DISABLED);
    // Both bits are replaced together: MF_ENABLED (0) clears both, and MF_DISABLED on a grayed
    // item leaves MF_DISABLED alone.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return before;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    const MenuItem* it = FindItem(menu, item, flags);
    return it ? it->flags : kMenuFailed;
}

// Copies one level in item order; submenus appear as handles to be asked for in turn. An unknown
// menu gives the same empty list as a menu without items.
std::vector<MenuItemInfo> GetMenuItems(HMENU menu) {
    std::vector<MenuItemInfo> r;
    const MenuRec* m = FindMenu(menu);
    if (!m) return r;
    for (const MenuItem& it : m->items) {
        MenuItemInfo info;
        info.separator = (it.flags & MF_SEPARATOR) != 0;
        info.id = (it.flags & (MF_SEPARATOR | MF_POPUP)) ? 0 : it.id;
        info.text = it.text;
        info.checked = (it.flags & MF_CHECKED) != 0;
        info.grayed = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        info.submenu = (it.flags & MF_POPUP) ? Handle(it.submenu) : nullptr;
        r.push_back(std::move(info));
    }
    return r;
}

// ---------------------------------------------------------------- pop-up menus

IMenuChooser& CurrentMenuChooser() {
    if (M().chooser) return *M().chooser;
    static TQtMenuChooser qt;
    static TNoMenuChooser none;
    // Qt pop-ups are widgets and need a QApplication. A plain QCoreApplication, or none yet, makes
    // the cast null; the test runs at each call, so an application created later is noticed.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return qt;
    return none;
}

// The chooser is not owned and must live until it is replaced. Passing the returned pointer back
// in restores the former state.
IMenuChooser* SetMenuChooser(IMenuChooser* chooser) {
    IMenuChooser* before = M().chooser;
    M().chooser = chooser;
    return before;
}

UINT TScriptedMenuChooser::Choose(HMENU menu, int x, int y, HWND owner) {
    // Recorded before the queue is looked at, so a menu shown without a prepared answer is logged
    // too. The items are copies with the states of that moment.
    shown_.push_back(Shown{GetMenuItems(menu), x, y, owner});
    if (answers_.empty()) return 0;
    const UINT id = answers_.front();
    answers_.pop_front();
    return id;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!IsMenu(menu)) return 0;
    const UINT id = CurrentMenuChooser().Choose(menu, x, y, owner);
    // No message is sent in this mode; the caller acts on the id itself.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
    if (id == 0) return 0;
    // High word 0 marks a menu choice, where TranslateAccelerator sends 1.
    SendMessage(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return 1;
}

// ---------------------------------------------------------------- accelerators

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
    if (!entries || count <= 0) return nullptr;
    const uintptr_t k = ++M().next;
    // The entries are copied, so the caller's array may go away afterwards.
    M().tables[k].assign(entries, entries + count);
    return reinterpret_cast<HACCEL>(k);
}

BOOL DestroyAcceleratorTable(HACCEL table) { return M().tables.erase(reinterpret_cast<uintptr_t>(table)) ? 1 : 0; }

int CopyAcceleratorTable(HACCEL table, ACCEL* out, int count) {
    auto it = M().tables.find(reinterpret_cast<uintptr_t>(table));
    if (it == M().tables.end()) return 0;
    const int n = static_cast<int>(it->second.size());
    if (!out) return n;
    // With 3 entries, a count of 5 copies 3 and a count of -1 copies none.
    const int copied = std::clamp(count, 0, n);
    std::copy_n(it->second.begin(), copied, out);
    return copied;
}

// Ctrl+Shift+S does not reach an entry for Ctrl+S, since every modifier has to agree. FVIRTKEY is
// not tested: key is compared as a virtual-key code either way. The pointer is good until the
// table is destroyed.
const ACCEL* FindAccelerator(HACCEL table, unsigned vk, bool shift, bool ctrl, bool alt) {
    auto it = M().tables.find(reinterpret_cast<uintptr_t>(table));
    if (it == M().tables.end()) return nullptr;
    for (const ACCEL& a : it->second) {
        if (a.key == vk && ((a.fVirt & FSHIFT) != 0) == shift && ((a.fVirt & FCONTROL) != 0) == ctrl &&
            ((a.fVirt & FALT) != 0) == alt)
            return &a;
    }
    return nullptr;
}

int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return 0;
    // The high bit of GetKeyState means the key is held; the low bit is the toggle state and is
    // left out.
    const auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    // Windows reports keys pressed with Alt as WM_SYSKEYDOWN, so that message counts as Alt even
    // when VK_MENU does not read as down.
    const ACCEL* a = FindAccelerator(table, static_cast<unsigned>(msg->wParam), down(VK_SHIFT), down(VK_CONTROL),
                                     down(VK_MENU) || msg->message == WM_SYSKEYDOWN);
    if (!a) return 0;
    // Command 5 arrives as wParam 0x00010005.
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a->cmd, 1), 0);
    return 1;
}

// ---------------------------------------------------------------- Qt frames

void FillQtMenuBar(QMenuBar* bar, HMENU menu, MenuCommand command) {
    // Cleared before the lookup, so an unknown menu leaves an empty bar.
    bar->clear();
    const MenuRec* m = FindMenu(menu);
    if (!m) return;
    for (const MenuItem& it : m->items) {
        // Separators get no action here, so positions in the bar can differ from positions in the
        // menu.
        if (it.flags & MF_SEPARATOR) continue;
        if (it.flags & MF_POPUP) {
            Fill(bar->addMenu(ShownText(it.text)), Handle(it.submenu), command);
        } else {
            QAction* a = bar->addAction(ShownText(it.text));
            const int id = static_cast<int>(it.id);
            QObject::connect(a, &QAction::triggered, a, [command, id] {
                if (command) command(id);
            });
        }
    }
}

void FillQtMenu(QMenu* target, HMENU menu, MenuCommand command) { Fill(target, menu, command); }

// Inverts VirtualKeyFromQt by trying candidate keys, so the two directions cannot drift apart.
// Code 0 is turned away first because VirtualKeyFromQt gives 0 for unmapped keys, and the first of
// those would match.
int QtKeyFromVirtualKey(unsigned vk) {
    if (vk == 0) return 0;
    // The special keys first (Return before Enter, Tab before Backtab), then Latin-1.
    for (int k = Qt::Key_Escape; k <= Qt::Key_Escape + 0xFF; ++k)
        if (VirtualKeyFromQt(k) == vk) return k;
    for (int k = Qt::Key_Space; k <= Qt::Key_ydiaeresis; ++k)
        if (VirtualKeyFromQt(k) == vk) return k;
    return 0;
}

void InstallQtAccelerators(QWidget* window, HACCEL table, MenuCommand command) {
    // The first call asks for the number of entries, the second copies them; an unknown table
    // gives 0 and installs nothing.
    const int n = CopyAcceleratorTable(table, nullptr, 0);
    std::vector<ACCEL> entries(static_cast<size_t>(n));
    CopyAcceleratorTable(table, entries.data(), n);
    std::vector<QKeySequence> taken;
    for (const ACCEL& a : entries) {
        const int key = QtKeyFromVirtualKey(a.key);
        if (key == 0) continue;
        Qt::KeyboardModifiers mods;
        if (a.fVirt & FSHIFT) mods |= Qt::ShiftModifier;
        if (a.fVirt & FCONTROL) mods |= Qt::ControlModifier;
        if (a.fVirt & FALT) mods |= Qt::AltModifier;
        const QKeySequence seq(QKeyCombination(mods, static_cast<Qt::Key>(key)));
        // Qt treats a shortcut shared by two enabled actions as ambiguous and triggers neither, so
        // a repeated key must not be installed again.
        if (std::find(taken.begin(), taken.end(), seq) != taken.end()) continue;   // the first entry wins
        taken.push_back(seq);
        // The window is the parent and deletes the action with itself.
        auto* action = new QAction(window);
        action->setShortcut(seq);
        action->setShortcutContext(Qt::WindowShortcut);
        const int id = a.cmd;
        QObject::connect(action, &QAction::triggered, window, [command, id] {
            if (command) command(id);
        });
        window->addAction(action);
    }
}

// The handle counter and the chooser are kept, so handles from before the reset do not come to
// name new menus.
void ResetMenusForTest() {
    M().menus.clear();
    M().tables.clear();
}

}  // namespace platform::win
