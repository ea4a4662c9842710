/*
 * Lets a dialog be written as a closure instead of a raw dialog procedure. DialogZeigen passes the
 * closure's address as the init parameter, HandlerProc keeps it in the window's user data and
 * forwards the messages to it, and EingabeDialog is one such closure. The combo-box helpers
 * translate between line indexes and list messages.
 */
#include "viewer/dialoglauf.h"

#include "platform/win/prompt.h"

namespace viewer {

namespace w = platform::win;

namespace {

intptr_t HandlerProc(w::HWND dlg, w::UINT msg, w::WPARAM wp, w::LPARAM lp) {
    // Stored before the lookup below, so that the handler already receives WM_INITDIALOG; messages
    // arriving earlier find no handler and give 0.
    if (msg == w::WM_INITDIALOG) w::SetWindowLongPtr(dlg, w::GWLP_USERDATA, lp);
    auto* handler = reinterpret_cast<TDialogHandler*>(w::GetWindowLongPtr(dlg, w::GWLP_USERDATA));
    return handler ? (*handler)(dlg, msg, wp) : 0;
}

}  // namespace

intptr_t DialogZeigen(w::HWND owner, const w::DLGTEMPLATE& tpl, TDialogHandler handler) {
    // handler is a by-value parameter, so its address stays valid until the modal call returns.
    return w::DialogBoxIndirectParam(nullptr, tpl, owner, HandlerProc, reinterpret_cast<w::LPARAM>(&handler));
}

bool EingabeDialog(w::HWND owner, const w::DLGTEMPLATE& tpl, int editId, std::string_view start, size_t maxLength,
                   std::string& text) {
    std::string chosen;
    const intptr_t r = DialogZeigen(owner, tpl, [&](w::HWND dlg, w::UINT msg, w::WPARAM wp) -> intptr_t {
        if (msg == w::WM_INITDIALOG) {
            w::SetDlgItemText(dlg, editId, start);
            return 1;
        }
        if (msg != w::WM_COMMAND) return 0;
        if (w::LOWORD(wp) == w::IDOK) {
            chosen = w::GetDlgItemText(dlg, editId).substr(0, maxLength);
            w::EndDialog(dlg, w::IDOK);
            return 1;
        }
        if (w::LOWORD(wp) == w::IDCANCEL) {
            w::EndDialog(dlg, w::IDCANCEL);
            return 1;
        }
        return 0;
    });
    if (r != w::IDOK) return false;
    // Reached only after OK; on every other result text keeps its old content.
    text = chosen;
    return true;
}

void ListeFuellen(w::HWND dialog, int id, const std::vector<std::string>& lines, int selected) {
    w::SendDlgItemMessage(dialog, id, w::CB_RESETCONTENT, 0, 0);
    for (const std::string& line : lines)
        w::SendDlgItemMessage(dialog, id, w::CB_ADDSTRING, 0, reinterpret_cast<w::LPARAM>(line.c_str()));
    // Selected last, since the index refers to the lines just added; -1 is widened with its sign
    // and clears the selection.
    w::SendDlgItemMessage(dialog, id, w::CB_SETCURSEL, static_cast<w::WPARAM>(static_cast<intptr_t>(selected)), 0);
}

int ListeAuswahl(w::HWND dialog, int id) {
    const w::LRESULT r = w::SendDlgItemMessage(dialog, id, w::CB_GETCURSEL, 0, 0);
    return r < 0 ? -1 : static_cast<int>(r);
}

int Frage(w::HWND owner, const std::string& text, const char* caption, w::UINT flags) {
    return w::MessageBox(owner, text.c_str(), caption, flags);
}

}  // namespace viewer
