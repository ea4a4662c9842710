#pragma once
// Menus and accelerator tables by command id, with the calls of the Windows
// user interface: menus are built item by item (texts CP1252, "\t" before
// the key shown), carry check and grey states per command id, and open as
// pop-up menus through a seam that tests fill; accelerator tables turn key
// messages into WM_COMMAND messages. A Qt frame shows a menu in its menu
// bar and installs an accelerator table as shortcuts (both reach a command
// function with the id).

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/window.h"

class QMenu;
class QMenuBar;
class QWidget;

namespace platform::win {

// ---------------------------------------------------------------- menus

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT kMenuFailed = 0xFFFFFFFFu;   // (UINT)-1 of the calls below

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its submenus; false for a handle that is no menu.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// Appends an item: MF_STRING (item = command id), MF_POPUP (item = the
// submenu's HMENU, then owned by this menu) or MF_SEPARATOR; MF_GRAYED,
// MF_DISABLED and MF_CHECKED give its first state.
BOOL AppendMenu(HMENU menu, UINT flags, uintptr_t item, std::string_view text);
int GetMenuItemCount(HMENU menu);                 // -1 for no menu
UINT GetMenuItemID(HMENU menu, int position);     // kMenuFailed for a submenu, separators 0
HMENU GetSubMenu(HMENU menu, int position);
// By command (submenus searched too, the first item of the id) or by position.
std::string GetMenuString(HMENU menu, UINT item, UINT flags);
// The previous check state (MF_CHECKED or MF_UNCHECKED), kMenuFailed when the item is missing.
UINT CheckMenuItem(HMENU menu, UINT item, UINT flags);
// The previous MF_GRAYED / MF_DISABLED bits, kMenuFailed when the item is missing.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
// MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_SEPARATOR, MF_POPUP bits, kMenuFailed when missing.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);

// One item as the pop-up seam sees it.
struct MenuItemInfo {
    UINT id = 0;            // 0 for separators and submenus
    std::string text;       // CP1252, with '&' and the "\t" part
    bool separator = false;
    bool checked = false;
    bool grayed = false;
    HMENU submenu = nullptr;
};
std::vector<MenuItemInfo> GetMenuItems(HMENU menu);

// ---------------------------------------------------------------- pop-up menus

inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

// Who lets the user choose from a pop-up menu: the Qt pop-up while a
// QApplication exists, else nobody (0). Tests set a scripted chooser.
class IMenuChooser {
public:
    virtual ~IMenuChooser() = default;
    // The command id chosen from menu opened at the screen point, 0 for none.
    virtual UINT Choose(HMENU menu, int x, int y, HWND owner) = 0;
};
IMenuChooser& CurrentMenuChooser();
IMenuChooser* SetMenuChooser(IMenuChooser* chooser);   // null: the default again; returns the one before

// Answers from a queue of command ids (0 = closed without a choice) and
// records the items each menu showed.
class TScriptedMenuChooser : public IMenuChooser {
public:
    void Answer(UINT id) { answers_.push_back(id); }
    UINT Choose(HMENU menu, int x, int y, HWND owner) override;
    struct Shown {
        std::vector<MenuItemInfo> items;
        int x = 0, y = 0;
        HWND owner = nullptr;
    };
    const std::vector<Shown>& Menus() const { return shown_; }

private:
    std::deque<UINT> answers_;
    std::vector<Shown> shown_;
};

// Shows the pop-up menu at the screen point. With TPM_RETURNCMD the chosen
// id is returned (0 for none); otherwise the choice is sent to owner as
// WM_COMMAND (wParam = id) and the result is non-zero when one was made.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);

// ---------------------------------------------------------------- accelerators

struct HACCEL__;
using HACCEL = HACCEL__*;

inline constexpr uint8_t FVIRTKEY = 0x01;
inline constexpr uint8_t FSHIFT = 0x04;
inline constexpr uint8_t FCONTROL = 0x08;
inline constexpr uint8_t FALT = 0x10;

struct ACCEL {
    uint8_t fVirt = FVIRTKEY;   // FVIRTKEY with FSHIFT / FCONTROL / FALT
    uint16_t key = 0;           // virtual-key code
    uint16_t cmd = 0;           // command id
};

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// The entries in their order (count entries at most; null out: the number).
int CopyAcceleratorTable(HACCEL table, ACCEL* out, int count);
// The first entry of the key with exactly these modifiers, null when none.
const ACCEL* FindAccelerator(HACCEL table, unsigned vk, bool shift, bool ctrl, bool alt);
// WM_KEYDOWN / WM_SYSKEYDOWN whose key and Shift, Ctrl, Alt (GetKeyState)
// match an entry: WM_COMMAND (wParam = MAKEWPARAM(cmd, 1), lParam 0) is sent
// to hwnd and 1 returned; otherwise 0.
int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);

// ---------------------------------------------------------------- Qt frames

using MenuCommand = std::function<void(int id)>;
// Fills the menu bar (emptied first) or a Qt menu with the items of menu:
// texts up to their tab, separators, submenus; choosing an item calls
// command with its id. Check and grey states are taken from menu each time
// a Qt menu opens, so later CheckMenuItem / EnableMenuItem calls show.
void FillQtMenuBar(QMenuBar* bar, HMENU menu, MenuCommand command);
void FillQtMenu(QMenu* target, HMENU menu, MenuCommand command);
// Installs every key of the table as a window shortcut of window (the first
// entry of a key wins); a key calls command with the entry's id.
void InstallQtAccelerators(QWidget* window, HACCEL table, MenuCommand command);
// The Qt key of a virtual-key code (0 when none).
int QtKeyFromVirtualKey(unsigned vk);

// Forgets every menu and accelerator table (for tests).
void ResetMenusForTest();

}  // namespace platform::win
