#pragma once
// Runs a dialog of the window layer with a handler that keeps its state in
// a closure, and the small combo-box helpers the viewer's list dialogs use.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/dialog.h"

namespace viewer {

using TDialogHandler = std::function<intptr_t(platform::win::HWND, platform::win::UINT, platform::win::WPARAM)>;

// Runs the template with the handler (WM_INITDIALOG and the commands);
// returns what EndDialog was given.
intptr_t DialogZeigen(platform::win::HWND owner, const platform::win::DLGTEMPLATE& tpl, TDialogHandler handler);

// A dialog that asks for one text in its edit field editId: the field
// shows start; "OK" gives its text (at most maxLength characters), the
// other buttons and closing give false.
bool EingabeDialog(platform::win::HWND owner, const platform::win::DLGTEMPLATE& tpl, int editId, std::string_view start,
                   size_t maxLength, std::string& text);

// Fills a combo box anew with the lines and selects one (-1: none).
void ListeFuellen(platform::win::HWND dialog, int id, const std::vector<std::string>& lines, int selected);
// The selected line of a combo box, -1 for none.
int ListeAuswahl(platform::win::HWND dialog, int id);

// A message box of a dialog.
int Frage(platform::win::HWND owner, const std::string& text, const char* caption, platform::win::UINT flags);

}  // namespace viewer
