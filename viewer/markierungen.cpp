/*
 * Keeps the user's bookmarks, annotations and colour markers, and shows the dialogs that edit
 * them. The lists live in browser::Markierungen() and their ini file is named by
 * MarkierungsDateien(), whose Ini must be set first: without it reading, writing, the annotation
 * dialog and the manager do nothing. Markierungen_Lesen fills the lists. The dialogs then change
 * them, call MenuNeu when bookmarks may have changed, and read annotations and markers again from
 * the ini file after an edit. Pages are opened through the browser's link and load functions with
 * the data folder made current first.
 */
#include "viewer/markierungen.h"

#include "BROWSER/anmerkung.h"
#include "BROWSER/browserhost.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/lesezeichen.h"
#include "BROWSER/manager.h"
#include "BROWSER/text.h"
#include "platform/win/prompt.h"
#include "viewer/dialoglauf.h"

namespace viewer {

namespace w = platform::win;

namespace {

constexpr uint32_t kButton = w::WS_VISIBLE | w::WS_TABSTOP;
// CBS_DROPDOWNLIST allows a choice but no typed text, so the selection is a row index or -1.
constexpr uint32_t kListe = w::WS_VISIBLE | w::WS_TABSTOP | w::CBS_DROPDOWNLIST;

// A reference to the shared list, not a copy, so the bookmark dialogs, the manager and the menu
// work on the same entries.
browser::TLesezeichenListe& Liste() { return browser::Markierungen().Lesezeichen; }

// To be called after a change to the bookmarks: Lesezeichen_Oeffnen finds them by index, so a menu
// that is not rebuilt could open the wrong one. The callback is optional.
void MenuNeu() {
    if (MarkierungsDateien().MenuGeaendert) MarkierungsDateien().MenuGeaendert();
}

// Shows a page by its reference: the data folder current, the subfolder cleared.
void SeiteZeigen(const std::string& reference) {
    if (reference.empty()) return;
    browser::DataFolderCurrent();
    browser::Cmd_Hyperlink(reference);
}

// Keeps the order of Eintraege(), so a row of the list box is also the index of its bookmark;
// deleting and showing depend on that.
std::vector<std::string> Titel() {
    std::vector<std::string> lines;
    for (const auto& b : Liste().Eintraege()) lines.push_back(b.Title);
    return lines;
}

// The bookmarks list of "LesezDialog" and "Holz_Lesez" (with the meeting buttons).
void Lesezeichenliste(w::HWND owner, bool besprechung) {
    w::DLGTEMPLATE t;
    t.caption = besprechung ? "N\xE4" "chste Besprechung:" : "Lesezeichen";
    t.cx = 360;
    t.cy = besprechung ? 170 : 130;
    t.items = {{"combobox", "", 101, kListe, 10, 10, 340, 200}};
    if (besprechung) {
        t.items.push_back({"button", "&Anlegen", 102, kButton, 10, 60, 100, 26});
        t.items.push_back({"button", "A&nzeigen", 103, kButton, 120, 60, 100, 26});
    }
    // The lower buttons hang on the dialog height: 170 - 40 puts them at 130 below the meeting
    // buttons, 130 - 40 at 90 without them.
    t.items.push_back({"button", "&L\xF6schen", w::IDOK, kButton | w::BS_DEFPUSHBUTTON, 10, t.cy - 40, 100, 26});
    t.items.push_back({"button", "Schlie\xDF" "en", w::IDCANCEL, kButton, 250, t.cy - 40, 100, 26});
    DialogZeigen(owner, t, [](w::HWND dlg, w::UINT msg, w::WPARAM wp) -> intptr_t {
        if (msg == w::WM_INITDIALOG) {
            // Picks the first row, or none (-1) if there are no bookmarks.
            ListeFuellen(dlg, 101, Titel(), Liste().Anzahl() > 0 ? 0 : -1);
            return 1;
        }
        if (msg != w::WM_COMMAND) return 0;
        const int sel = ListeAuswahl(dlg, 101);
        switch (w::LOWORD(wp)) {
        // OK is the delete button here, and the dialog stays open afterwards. With no row chosen,
        // sel is -1 and nothing is deleted.
        case w::IDOK:
            if (sel < 0 || static_cast<size_t>(sel) >= Liste().Anzahl()) return 1;
            Liste().Loeschen(static_cast<size_t>(sel));
            MenuNeu();
            // Keeps the selection at the same place or moves it up to the new last row: deleting
            // row 2 of three gives min(2, 1) = 1, deleting the only row gives min(0, -1) = -1, no
            // selection.
            ListeFuellen(dlg, 101, Titel(), std::min(sel, static_cast<int>(Liste().Anzahl()) - 1));
            return 1;
        case 102:
            // Adds the page shown now. The list is filled again and its last row chosen even if
            // the bookmark was refused.
            lesezeichen_definieren(dlg);
            ListeFuellen(dlg, 101, Titel(), static_cast<int>(Liste().Anzahl()) - 1);
            return 1;
        case 103:
            // The page opens behind the dialog, which is not closed, so several bookmarks can be
            // looked at in turn.
            if (sel >= 0 && static_cast<size_t>(sel) < Liste().Anzahl())
                SeiteZeigen(Liste().Eintraege()[static_cast<size_t>(sel)].Reference);
            return 1;
        case w::IDCANCEL:
            w::EndDialog(dlg, w::IDCANCEL);
            return 1;
        }
        return 0;
    });
}

// "UmnennDlg": the new title, or false when cancelled.
bool Umbenennen(w::HWND owner, std::string& title) {
    // Title is handed over twice, as the text to start with and as the place for the result. The
    // 225 in the call must match the id of the edit field in the item list.
    w::DLGTEMPLATE t;
    t.caption = "Umnennen";
    t.cx = 320;
    t.cy = 120;
    t.items = {
        {"static", "Titel", 0xFFFF, w::WS_VISIBLE, 10, 12, 60, 20},
        {"edit", "", 225, w::WS_VISIBLE | w::WS_TABSTOP | w::WS_BORDER, 70, 10, 240, 24},
        {"button", "OK", w::IDOK, kButton | w::BS_DEFPUSHBUTTON, 120, 80, 90, 26},
        {"button", "Abbrechen", w::IDCANCEL, kButton, 220, 80, 90, 26},
    };
    return EingabeDialog(owner, t, 225, title, 59, title);
}

// One row of the manager's list: the three columns joined by tabs.
std::string ManagerZeile(const browser::TManagerEintrag& e) {
    return browser::ManagerSpalte(e, 0) + "\t" + browser::ManagerSpalte(e, 1) + "\t" + browser::ManagerSpalte(e, 2);
}

}  // namespace

TMarkierungsDateien& MarkierungsDateien() {
    static TMarkierungsDateien d;
    return d;
}

// Replaces all three lists with what the ini file holds and then rebuilds the menu. Without an ini
// file the lists stay as they are.
void Markierungen_Lesen() {
    TMarkierungsDateien& d = MarkierungsDateien();
    if (!d.Ini) return;
    browser::TMarkierungen& m = browser::Markierungen();
    m.Lesezeichen.Lesen(*d.Ini, d.IniName);
    m.Anmerkungen = browser::InitAnmerk(*d.Ini, d.IniName);
    m.Farbmarker = browser::InitFarbmark(*d.Ini, d.IniName);
    MenuNeu();
}

void Lesezeichen_Schreiben() {
    TMarkierungsDateien& d = MarkierungsDateien();
    if (d.Ini) Liste().Schreiben(*d.Ini, d.IniName);
}

// Bookmarks the current history entry under the window title and today's date. The history index
// must be valid, as it is used without a test.
void lesezeichen_definieren(w::HWND owner) {
    const browser::TDispatchState& s = browser::Dispatch();
    std::string reference = s.History[static_cast<size_t>(s.Index)].Name;
    // An entry without a name falls back to the name of the current file.
    if (reference.empty()) reference = browser::GetCurFilename();
    std::string message;
    const int n = Liste().Definieren(browser::vbg_bgv_ersetzen(browser::Seite().WindowTitle), reference,
                                     browser::DatumHeute(), message);
    // 0 means that the list refused the bookmark; message then says why, and the menu is left
    // alone because nothing was added.
    if (n == 0) {
        Frage(owner, message, "Fehler:", w::MB_OK | w::MB_ICONEXCLAMATION);
        return;
    }
    MenuNeu();
}

void Lesezeichen_Oeffnen(int index) {
    // The negative test comes first, since the cast would turn -1 into a huge number. An index
    // beyond the list, such as 7 with five bookmarks, is ignored.
    if (index < 0 || static_cast<size_t>(index) >= Liste().Anzahl()) return;
    SeiteZeigen(Liste().Eintraege()[static_cast<size_t>(index)].Reference);
}

void LesezDialog(w::HWND owner) { Lesezeichenliste(owner, false); }
void BesprechungDialog(w::HWND owner) { Lesezeichenliste(owner, true); }

// The model holds the annotations being edited, while the dialog moves text between it and the
// edit field. Both are captured by reference, so DialogZeigen must not return before the dialog is
// closed.
void AnmerkDialog(w::HWND owner) {
    TMarkierungsDateien& d = MarkierungsDateien();
    if (!d.Ini) return;
    browser::TMarkierungen& m = browser::Markierungen();
    browser::TAnmerkDialog model(*d.Ini, d.IniName);
    w::DLGTEMPLATE t;
    t.caption = "Anmerkung";
    t.cx = 460;
    t.cy = 340;
    t.items = {
        {"combobox", "", 10, kListe, 10, 10, 440, 200},
        {"edit", "", 11, w::WS_VISIBLE | w::WS_TABSTOP | w::WS_BORDER | w::ES_MULTILINE | w::WS_VSCROLL, 10, 44, 440, 240},
        {"button", "OK", w::IDOK, kButton | w::BS_DEFPUSHBUTTON, 10, 300, 100, 26},
        {"button", "Abbrechen", w::IDCANCEL, kButton, 120, 300, 100, 26},
        {"button", "L\xF6schen", 124, kButton, 350, 300, 100, 26},
    };
    DialogZeigen(owner, t, [&](w::HWND dlg, w::UINT msg, w::WPARAM wp) -> intptr_t {
        if (msg == w::WM_INITDIALOG) {
            const std::string limit = model.Oeffnen(m.Anmerkungen.Gezeigt, browser::GetCurFilename(),
                                                    browser::Seite().WindowTitle, browser::DatumHeute());
            ListeFuellen(dlg, 10, model.Themen(), model.Auswahl());
            // Shown after the list is filled; the text is a notice from Oeffnen, and the dialog
            // goes on after it.
            if (!limit.empty()) Frage(dlg, limit, "Hinweis", w::MB_OK | w::MB_ICONINFORMATION);
            std::string page;
            w::SetDlgItemText(dlg, 11, model.Zeigen(page));
            w::SetFocus(w::GetDlgItem(dlg, 11));
            // By the Windows rule 0 tells the dialog that the focus has already been set; 1 would
            // move it from the edit field to the first control.
            return 0;
        }
        if (msg != w::WM_COMMAND) return 0;
        switch (w::LOWORD(wp)) {
        case 10:
            // The combo box reports other events under the same id, and just a changed selection
            // counts.
            if (w::HIWORD(wp) == w::CBN_SELCHANGE) {
                // The text on screen is passed along with the new choice, and it must be read here
                // because the next lines overwrite the field. The page of the chosen annotation is
                // opened last; an empty link opens nothing.
                const std::string link = model.Waehlen(ListeAuswahl(dlg, 10), w::GetDlgItemText(dlg, 11));
                std::string page;
                w::SetDlgItemText(dlg, 11, model.Zeigen(page));
                SeiteZeigen(link);
            }
            return 1;
        case 124:
            // Clears just the field. The model learns of it through OK or a change of selection,
            // so Cancel straight afterwards does not pass the empty text on.
            w::SetDlgItemText(dlg, 11, "");
            return 1;
        case w::IDOK:
            model.Speichern(w::GetDlgItemText(dlg, 11), true);
            // Reads the list back so that the shared annotations match what was just saved.
            m.Anmerkungen = browser::InitAnmerk(*d.Ini, d.IniName);
            w::EndDialog(dlg, w::IDOK);
            return 1;
        case w::IDCANCEL:
            w::EndDialog(dlg, w::IDCANCEL);
            return 1;
        }
        return 0;
    });
    // Runs however the dialog was closed, since changing the selection can already have altered
    // annotations before a Cancel. The page is loaded anew so that it shows the current state.
    if (model.Geaendert()) {
        m.Anmerkungen = browser::InitAnmerk(*d.Ini, d.IniName);
        browser::Host().datei_laden(browser::LadeModus::Neu, "");
    }
}

void ManagerDialog(w::HWND owner) {
    TMarkierungsDateien& d = MarkierungsDateien();
    if (!d.Ini) return;
    browser::TManager manager(*d.Ini, d.IniName, Liste());
    // The manager must be filled before the dialog opens, because the first list and its selection
    // come from it.
    manager.Fuellen();
    w::DLGTEMPLATE t;
    t.caption = "Markierungs- und Anmerkungsmanager";
    t.cx = 480;
    t.cy = 130;
    t.items = {
        {"combobox", "", 100, kListe, 10, 10, 460, 212},
        {"button", "&\xD6" "ffnen", 221, kButton, 10, 80, 100, 26},
        {"button", "&Umbenennen", 222, kButton, 120, 80, 100, 26},
        {"button", "&L\xF6schen", 223, kButton, 230, 80, 100, 26},
        {"button", "Schlie\xDF" "en", 224, kButton, 370, 80, 100, 26},
    };
    // Builds the rows afresh at each call, since renaming and deleting change the entries behind
    // them.
    const auto zeilen = [&] {
        std::vector<std::string> lines;
        for (const auto& e : manager.Eintraege()) lines.push_back(ManagerZeile(e));
        return lines;
    };
    DialogZeigen(owner, t, [&](w::HWND dlg, w::UINT msg, w::WPARAM wp) -> intptr_t {
        if (msg == w::WM_INITDIALOG) {
            ListeFuellen(dlg, 100, zeilen(), manager.Eintraege().empty() ? -1 : 0);
            return 1;
        }
        if (msg != w::WM_COMMAND) return 0;
        const int sel = ListeAuswahl(dlg, 100);
        // Guards the index for the three buttons that act on a row; sel is -1 when none is chosen.
        const bool valid = sel >= 0 && static_cast<size_t>(sel) < manager.Eintraege().size();
        switch (w::LOWORD(wp)) {
        case 221:
            // An entry can be of the kind Geloescht and still have a row, so being a valid row is
            // not enough to open it.
            if (valid && manager.Eintraege()[static_cast<size_t>(sel)].Art != browser::ManagerArt::Geloescht) {
                browser::DataFolderCurrent();
                browser::Host().datei_laden(browser::LadeModus::Link,
                                            manager.Eintraege()[static_cast<size_t>(sel)].Reference);
            }
            return 1;
        case 222: {
            if (!valid) return 1;
            // A copy is edited, so a cancelled rename leaves the entry untouched.
            std::string title = manager.Eintraege()[static_cast<size_t>(sel)].Title;
            if (Umbenennen(dlg, title)) {
                manager.Umbenennen(static_cast<size_t>(sel), title);
                MenuNeu();
                ListeFuellen(dlg, 100, zeilen(), sel);
            }
            return 1;
        }
        case 223:
            if (!valid) return 1;
            manager.Loeschen(static_cast<size_t>(sel));
            MenuNeu();
            // The same row stays chosen; unlike in the bookmark list, the index is not lowered
            // after a deletion.
            ListeFuellen(dlg, 100, zeilen(), sel);
            return 1;
        case 224:
        case w::IDCANCEL:
            w::EndDialog(dlg, w::IDCANCEL);
            return 1;
        }
        return 0;
    });
    // Annotations and markers are read again from the ini file. Bookmarks need no such step
    // because the manager was given the shared list itself. Loading the page anew makes the
    // changes visible on it.
    if (manager.Geaendert()) {
        browser::TMarkierungen& m = browser::Markierungen();
        m.Anmerkungen = browser::InitAnmerk(*d.Ini, d.IniName);
        m.Farbmarker = browser::InitFarbmark(*d.Ini, d.IniName);
        browser::Host().datei_laden(browser::LadeModus::Neu, "");
    }
}

}  // namespace viewer
