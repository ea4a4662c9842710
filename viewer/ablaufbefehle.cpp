/*
 * Runs the hazard analysis by command name: AblaufFunktion picks the handler, and names it does
 * not know pass on to AblaufSeitenFunktion. The handlers share the analysis, the form store, the
 * page buffer and the remembered file name. The form on show is read into the store before the
 * data is judged, saved or turned into a result page. The store's Aenderung flag then tells
 * AblaufSchliessen whether to ask about saving. A cancelled question or save dialog travels up as
 * 2, and callers that would replace the analysis stop there.
 */
#include "viewer/ablaufbefehle.h"

#include <QCursor>
#include <QDate>
#include <QMenu>

#include "BROWSER/analyse.h"
#include "BROWSER/analysedatei.h"
#include "BROWSER/browserhost.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/ergebnisseite.h"
#include "BROWSER/folders.h"
#include "BROWSER/formspeicher.h"
#include "BROWSER/gridlisten.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/seitentext.h"
#include "BROWSER/text.h"
#include "VEXO6/engine.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/host.h"
#include "platform/win/prompt.h"
#include "viewer/ablaufmeldung.h"
#include "viewer/ablaufseiten.h"
#include "viewer/dialoglauf.h"
#include "viewer/formulardienste.h"
#include "viewer/griddialog.h"
#include "viewer/mainwnd.h"
#include "viewer/myview.h"

namespace viewer {

namespace w = platform::win;

namespace {

// The reference lets saving and loading set the name that the next file dialog proposes. Both work
// on a copy and store it here after success, so a cancelled dialog leaves the old name. It is
// empty until the first file is written or read.
std::string& GaDateiname() {
    static std::string name;
    return name;
}


// The analysis' start page, by edition.
std::string AnalyseStart() { return Edition("tasmork.ini") ? "\\ga\\inhalt.htm" : "\\html\\ga-bearb.htm"; }

// `AblaufOrdner`: a link with a backslash opens as "..\%s".
void AblaufOrdner(const std::string& link) {
    browser::Cmd_Hyperlink(link.find('\\') != std::string::npos ? "..\\" + link : link);
}


// Notes dialog "NotizDialog3": edit 101, "&Löschen" 102, OK and cancel.
bool NotizDialog(const std::string& title, std::string& text) {
    w::DLGTEMPLATE t;
    t.caption = title;
    t.cx = 420;
    t.cy = 260;
    const uint32_t button = w::WS_VISIBLE | w::WS_TABSTOP;
    t.items = {
        {"edit", "", 101, w::WS_VISIBLE | w::WS_TABSTOP | w::WS_BORDER | w::ES_MULTILINE, 10, 10, 400, 190},
        {"button", "&L\xF6schen", 102, button, 10, 215, 95, 26},
        {"button", "OK", w::IDOK, button | w::BS_DEFPUSHBUTTON, 210, 215, 95, 26},
        {"button", "Abbrechen", w::IDCANCEL, button, 315, 215, 95, 26},
    };
    // The entry is collected apart from text, so that Cancel leaves the caller's string untouched;
    // it is copied over after the dialog has ended with OK.
    std::string chosen;
    const intptr_t r = DialogZeigen(MainWnd().Wnd, t, [&](w::HWND dlg, w::UINT msg, w::WPARAM wp) -> intptr_t {
        if (msg == w::WM_INITDIALOG) {
            w::SetDlgItemText(dlg, 101, text);
            return 1;
        }
        if (msg != w::WM_COMMAND) return 0;
        switch (w::LOWORD(wp)) {
            // This empties the edit field and keeps the dialog open. The stored note goes when OK
            // follows; Cancel still keeps it.
            case 102: w::SetDlgItemText(dlg, 101, ""); return 1;
            case w::IDOK:
                chosen = browser::Bounded(w::GetDlgItemText(dlg, 101), browser::kMaxNotiz);
                w::EndDialog(dlg, w::IDOK);
                return 1;
            case w::IDCANCEL: w::EndDialog(dlg, w::IDCANCEL); return 1;
        }
        return 0;
    });
    if (r != w::IDOK) return false;
    text = chosen;
    return true;
}

// Text n of the table edited in the notes dialog; a change marks the analysis changed.
void NotizBearbeiten(std::vector<std::string>& table, std::string_view arg, const std::string& title) {
    // The index comes from the command's argument, so a number outside the table is ignored before
    // it is used for access.
    const int n = browser::myatoi(arg);
    if (n < 0 || n >= static_cast<int>(table.size())) return;
    std::string edited = table[static_cast<size_t>(n)];
    // Cancel and an OK without any change both leave here. Otherwise Aenderung would be set and
    // closing would ask about saving although nothing differs.
    if (!NotizDialog(title, edited) || edited == table[static_cast<size_t>(n)]) return;
    table[static_cast<size_t>(n)] = edited;
    browser::FormSpeicher().Aenderung = browser::kGeaendert;
}

// Writes the date picked from a popup menu into a field of the form "form_pre". The command counts
// fields from 1 and Formularfeld_Setzen gets the number less one, so field 1 becomes index 0.
void DatumMenu(int field) {
    const QDate d = QDate::currentDate();
    const std::vector<std::string> dates = browser::DatumMenuEintraege(d.day(), d.month(), d.year());
    QMenu menu;
    for (const std::string& date : dates) menu.addAction(QString::fromStdString(date));
    const QPoint at = QCursor::pos() - QPoint(8, 8);
    // Subtracting the menu's width puts it to the left of the cursor: with the cursor at x 500 and
    // a menu 120 wide, its left edge is asked for at 500 - 8 - 120 = 372. The result is null when
    // the menu is closed without a choice.
    const QAction* chosen = menu.exec(at - QPoint(menu.sizeHint().width(), 0));
    if (!chosen) return;
    // Qt hands the text out as UTF-8 while the form works in code page 1252, hence the conversion.
    // There may be no view, so the pointer is tested first.
    if (CMyView* v = TheView()) v->Formularfeld_Setzen("form_pre", field - 1, platform::rtl::Utf8ToCp1252(chosen->text().toStdString()));
}

// Closes the current analysis, switches the update folder and returns the contents page to open.
// An empty result means that the user cancelled, and then the folder stays as it was.
std::string AnalyseInhalt(std::string_view text) {
    if (AblaufSchliessen(2) == 2) return {};
    // The first character of the argument is dropped. The min keeps substr in range for an empty
    // argument, where starting at 1 would throw.
    const std::string name(text.substr(std::min<size_t>(1, text.size())));
    browser::TFolders& f = browser::Folders();
    const std::string folder = browser::CanonicalFolder(browser::AnalyseOrdner(f.UpdateFolder, name));
    // An empty folder from the lookup keeps the present one. The assignment must come before the
    // engine reads its settings again, because these depend on the folder.
    if (!folder.empty()) f.UpdateFolder = folder;
    // The engine's second picture folder lies in the update folder.
    if (vexo6::Engine* engine = vexo6::CurrentEngine()) engine->EinstellungenLesen();
    browser::DataFolderCurrent();
    return "inhalt\\inh_ga.htm";
}

// The argument holds a flag and an optional start number: "1,20" gives defects true and first 20,
// while "0" gives defects false and first 0. If ErgebnisSeite returns false, the page on show
// stays.
void Ergebnisseite(std::string_view arg) {
    FormularUebernehmen();
    const bool defects = !arg.empty() && arg[0] == '1';
    const size_t comma = arg.find(',');
    const int first = comma == std::string_view::npos ? 0 : browser::myatoi(arg.substr(comma + 1));
    std::string page;
    if (!browser::ErgebnisSeite(first, defects, browser::Analyse(), browser::FormSpeicher(), Heute(), Meldung,
                                GeneriereCheckliste, page))
        return;
    ZeigeErzeugt(std::move(page));
}

// Saves the page in the buffer as plain text, cut to 63999 characters after the tags are removed,
// so that markup does not count towards the limit. The static name carries over to the next call.
void TextSpeichern() {
    static std::string name;
    const std::string text = browser::Bounded(browser::html_tags_raus(browser::Seite().Buffer), 63999);
    SpeichernDialog(MainWnd().Wnd, {{"Textdateien (*.txt)", "*.txt"}}, name, "txt", text, true);
}

}  // namespace

bool Edition(std::string_view ini) { return browser::IEquals(MainWnd().Settings.IniName, ini); }

void FormularUebernehmen() {
    if (CMyView* v = TheView()) v->Formular_Einlesen();
}

void Meldung(std::string_view text, std::string_view caption) {
    Frage(MainWnd().Wnd, std::string(text), std::string(caption).c_str(),
          w::MB_OK | (caption == "Fehler" ? w::MB_ICONEXCLAMATION : w::MB_ICONINFORMATION));
}

std::string Heute() {
    const QDate d = QDate::currentDate();
    char b[40];
    std::snprintf(b, sizeof b, "%02d.%02d.%04d", d.day(), d.month(), d.year());
    return b;
}

void ZeigeErzeugt(std::string page) {
    // The page is copied first and moved second. In the reverse order ErzeugteSeite would be
    // filled from a string already moved from.
    browser::Seite().ErzeugteSeite = page;
    browser::Seite().Buffer = std::move(page);
    browser::Cmd_Hyperlink("$.htm");
}

// Reads the form first so that the latest entries get into the file. The name and the flag change
// only after the dialog reports success, so a cancelled save still counts as unsaved.
int Analyse_Speichern(bool ask) {
    FormularUebernehmen();
    browser::TFormSpeicher& store = browser::FormSpeicher();
    std::string name = browser::GaVorschlag(GaDateiname(), store.Wert(2), store.Wert(6), browser::Seite().DefaultTitle);
    const std::string text = browser::GaSchreiben(browser::Analyse(), store, browser::GridListen());
    if (!SpeichernDialog(MainWnd().Wnd, {{"Gef\xE4hrdungsanalysen (*.ga)", "*.ga"}}, name, "ga", text, ask)) return 2;
    GaDateiname() = name;
    store.Aenderung = browser::kGespeichert;
    return 1;
}

// Must run before the analysis is replaced. Mode 0 just settles unsaved changes, mode 1 also
// empties the analysis, and mode 2 then opens the start page as well. Answering No goes on without
// saving.
int AblaufSchliessen(int mode) {
    if (Edition("quav_sc.ini")) return Check_Beispiel(mode);
    FormularUebernehmen();
    browser::TFormSpeicher& store = browser::FormSpeicher();
    if (store.Aenderung == browser::kGeaendert) {
        const int answer = Frage(MainWnd().Wnd, "\xC4nderungen speichern?", "Hinweis", w::MB_YESNOCANCEL | w::MB_ICONQUESTION);
        if (answer == w::IDCANCEL) return 2;
        // Cancelling the save dialog counts as cancelling the closing too; going on would drop the
        // changes the user had just asked to keep.
        if (answer == w::IDYES && Analyse_Speichern(true) == 2) return 2;
    }
    if (mode == 0) return 1;
    browser::AnalyseLeeren(browser::Analyse(), store);
    // The page on show still holds the old answers: the next reading skips it.
    store.Aenderung = browser::kGeladen;
    if (mode == 2) browser::Cmd_Hyperlink(AnalyseStart());
    return 1;
}

// Mode 0 settles unsaved changes but keeps the old analysis, so cancelling the file dialog
// afterwards loses nothing.
void Analyse_Laden() {
    if (AblaufSchliessen(0) == 2) return;
    std::string name = GaDateiname().empty() ? std::string("Analyse1.ga") : GaDateiname();
    std::string content;
    if (!OeffnenDialog(MainWnd().Wnd, {{"Gef\xE4hrdungsanalysen (*.ga)", "*.ga"}}, name, content, 64u << 20,
                       "Die Datei konnte nicht ge\xF6" "ffnet werden"))
        return;
    // The start page opens before GaLesen fills the store, so the page change is over when the
    // file's values arrive. The page is opened a second time at the end, now with these values in
    // the store.
    browser::Cmd_Hyperlink(AnalyseStart());
    browser::TFormSpeicher& store = browser::FormSpeicher();
    if (!browser::GaLesen(content, browser::Analyse(), store, browser::GridListen())) {
        Meldung("Die Datei hat ein unbekanntes Format.", "Fehler");
        return;
    }
    GaDateiname() = name;
    store.Aenderung = browser::kGeladen;
    // The history entry at Index is the page to open again; AblaufOrdner puts "..\" before its
    // name if that holds a backslash.
    const browser::TDispatchState& d = browser::Dispatch();
    AblaufOrdner(d.History[static_cast<size_t>(d.Index)].Name);
}

bool AblaufFunktion(std::string_view name, std::string_view arg, std::string& result) {
    // Cleared first, so that a function without a value returns an empty text. Codes such as 1 and
    // 2 go back as decimal digits.
    result.clear();
    const w::HWND owner = MainWnd().Wnd;
    if (name == "LadeVorlageSeite") {
        if (Edition("quav_sc.ini"))
            Checklisten_Laden();
        else
            browser::LadeVorlageSeite(browser::Seite().Buffer, browser::Folders().ContentFolder,
                                      browser::Seite().DocumentName, Meldung);
    } else if (name == "AblaufSchliessen") {
        result = std::to_string(AblaufSchliessen(browser::myatoi(arg)));
    } else if (name == "Analyse_Laden") {
        if (Edition("quav_sc.ini"))
            Check_Laden();
        else
            Analyse_Laden();
    } else if (name == "Analyse_Speichern") {
        // The check edition passes true whatever the argument is; otherwise a non-zero argument
        // asks before overwriting.
        result = std::to_string(Edition("quav_sc.ini") ? Check_Speichern(true) : Analyse_Speichern(browser::myatoi(arg) != 0));
    } else if (name == "Analyse_Inhalt") {
        result = AnalyseInhalt(arg);
    } else if (name == "Datumsmenue") {
        DatumMenu(browser::myatoi(arg));
    } else if (name == "Analyse_Befehl") {
        browser::TBefehlText t;
        if (browser::Analyse_Befehl(browser::myatoi(arg), t)) browser::Host().Interpreter_Link(t.Text, t.Link);
    } else if (name == "AnalyseGeaendert") {
        FormularUebernehmen();
    } else if (name == "NotizDialog3") {
        NotizBearbeiten(browser::Analyse().Notizen, arg, "Bemerkungen");
    } else if (name == "NotizDialog3Verantw") {
        NotizBearbeiten(browser::Analyse().Verantw, arg, "Verantw./Beratungsbedarf/Bemerkungen");
    } else if (name == "GridDialog") {
        GridDialog(owner, browser::myatoi(arg));
        // No result of the dialog is looked at, so the analysis counts as changed after the grid
        // was opened.
        browser::FormSpeicher().Aenderung = browser::kGeaendert;
    } else if (name == "LadeDataTable") {
        // The grid is part of the program.
    } else if (name == "Ergebnisseite") {
        Ergebnisseite(arg);
    } else if (name == "Arbeitsmedizin" || name == "Betroffene" || name == "Unterweisung") {
        FormularUebernehmen();
        ZeigeErzeugt(browser::GridListenSeite(name == "Arbeitsmedizin" ? 0 : name == "Betroffene" ? 1 : 2,
                                              browser::GridListen()));
    } else if (name == "TextSpeichern") {
        TextSpeichern();
    } else {
        return AblaufSeitenFunktion(name, arg, result);
    }
    return true;
}

}  // namespace viewer
