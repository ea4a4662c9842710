/*
 * Builds two modal dialogs as templates in memory, and the pop-up menu of the inner window. The
 * print range has its own dialog procedure, which writes the choice into a TDruckBereich on the
 * caller's stack, while the folder dialog leaves its messages to EingabeDialog. The control ids in
 * a template must agree with the ids its handler queries.
 */
#include "viewer/dialoge.h"

#include "BROWSER/text.h"
#include "platform/win/dialog.h"
#include "platform/win/menu.h"
#include "viewer/dialoglauf.h"

namespace viewer {

namespace w = platform::win;

namespace {

// The state a dialog procedure works on (WM_INITDIALOG's parameter).
struct TDruckBereich {
    int choice = -1;
};

intptr_t DruckBereichProc(w::HWND dlg, w::UINT msg, w::WPARAM wp, w::LPARAM lp) {
    // Null until WM_INITDIALOG has stored lp. The object is a local of DruckBereichWaehlen and
    // lives for the whole modal run.
    auto* state = reinterpret_cast<TDruckBereich*>(w::GetWindowLongPtr(dlg, w::GWLP_USERDATA));
    switch (msg) {
    case w::WM_INITDIALOG:
        w::SetWindowLongPtr(dlg, w::GWLP_USERDATA, lp);
        w::CheckRadioButton(dlg, 101, 102, 101);
        return 1;
    case w::WM_COMMAND:
        if (w::LOWORD(wp) == w::IDOK) {
            // Only 102 is queried: checked gives 1, otherwise the choice is 0 for button 101.
            state->choice = w::IsDlgButtonChecked(dlg, 102) == w::BST_CHECKED ? 1 : 0;
            w::EndDialog(dlg, w::IDOK);
            return 1;
        }
        if (w::LOWORD(wp) == w::IDCANCEL) {
            w::EndDialog(dlg, w::IDCANCEL);
            return 1;
        }
        return 0;
    }
    return 0;
}

constexpr uint32_t kButton = w::WS_VISIBLE | w::WS_TABSTOP;

}  // namespace

int DruckBereichWaehlen(w::HWND owner) {
    w::DLGTEMPLATE t;
    t.caption = "Druckbereich ausw\xE4hlen";
    t.cx = 300;
    t.cy = 150;
    // WS_GROUP on 101 and again on OK encloses the two radio buttons as one group.
    t.items = {
        {"static", "Welche Seiten sollen gedruckt werden:", 0xFFFF, w::WS_VISIBLE, 12, 10, 276, 20},
        {"button", "&Aktuelle Seite oder Markierung", 101, kButton | w::BS_AUTORADIOBUTTON | w::WS_GROUP, 24, 38, 264, 22},
        {"button", "Ganzes &Kapitel", 102, w::WS_VISIBLE | w::BS_AUTORADIOBUTTON, 24, 64, 264, 22},
        {"button", "OK", w::IDOK, kButton | w::BS_DEFPUSHBUTTON | w::WS_GROUP, 110, 110, 84, 26},
        {"button", "Abbrechen", w::IDCANCEL, kButton, 204, 110, 84, 26},
    };
    TDruckBereich state;
    const intptr_t r = w::DialogBoxIndirectParam(nullptr, t, owner, DruckBereichProc, reinterpret_cast<w::LPARAM>(&state));
    return r == w::IDOK ? state.choice : -1;
}

int VerzDialog(w::HWND owner, std::string& folder) {
    w::DLGTEMPLATE t;
    t.caption = "Fehler:";
    t.cx = 420;
    t.cy = 160;
    t.items = {
        {"static",
         "Die CD-ROM wurde nicht gefunden. Pr\xFC" "fen Sie bitte, ob die richtige CD eingelegt ist, und ob der "
         "unten angebene Pfad richtig ist.",
         101, w::WS_VISIBLE, 12, 10, 396, 60},
        {"edit", "", 10, kButton | w::WS_BORDER | w::ES_AUTOHSCROLL, 12, 78, 396, 24},
        {"button", "OK", w::IDOK, kButton | w::BS_DEFPUSHBUTTON, 230, 118, 84, 26},
        {"button", "Abbrechen", w::IDCANCEL, kButton, 324, 118, 84, 26},
    };
    // folder is both start text and target: EingabeDialog reads start while the dialog opens and
    // assigns the result only after it has ended.
    return EingabeDialog(owner, t, 10, folder, 78, folder) ? w::IDOK : 0;
}

w::HMENU Menu2() {
    w::HMENU menu = w::CreatePopupMenu();
    // The literal is split behind \xFC because the c that follows would be read as another hex
    // digit.
    w::AppendMenu(menu, w::MF_STRING, 181, "&Zur\xFC" "ck");
    w::AppendMenu(menu, w::MF_STRING, 182, "&Inhalt");
    w::AppendMenu(menu, w::MF_SEPARATOR, 0, "");
    w::AppendMenu(menu, w::MF_STRING, 180, "&Titelseite");
    return menu;
}

}  // namespace viewer
