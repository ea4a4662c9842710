/*
 * Maps function names that arrive as text onto the viewer's dialogs, form storage and file copies.
 * DienstFunktion compares the name, takes the argument apart where a mode number is attached, and
 * calls the matching routine with the main window as owner. Its return value says whether the name
 * was recognised, not whether the action succeeded; only "Befehl" passes on the answer of the
 * numeric command table.
 */
#include "viewer/dienstbefehle.h"

#include "BROWSER/browserhost.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/dienste.h"
#include "BROWSER/folders.h"
#include "BROWSER/formular.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/text.h"
#include "BROWSER/unpack.h"
#include "viewer/formulardienste.h"
#include "viewer/mainwnd.h"
#include "viewer/markierungen.h"
#include "viewer/myview.h"

namespace viewer {

namespace {

// "text,mode": the text and the mode behind the last comma.
std::pair<std::string, int> MitModus(std::string_view arg) {
    // The last comma counts, so the text may contain commas itself: "a,b,2" gives "a,b" and 2.
    // Without a comma the mode is 0.
    const size_t comma = arg.rfind(',');
    if (comma == std::string_view::npos) return {std::string(arg), 0};
    return {std::string(arg.substr(0, comma)), browser::myatoi(arg.substr(comma + 1))};
}

bool Befehl(int id) {
    platform::win::HWND owner = MainWnd().Wnd;
    switch (id) {
    case 103: lesezeichen_definieren(owner); return true;
    case 104: LesezDialog(owner); return true;
    case 114: ManagerDialog(owner); return true;
    }
    if (id >= 300 && id <= 308) {
        Makro_Aufzeichnen(owner, id);
        return true;
    }
    return false;
}

}  // namespace

bool DienstFunktion(std::string_view name, std::string_view arg, std::string& result) {
    // Cleared first, so that a caller never sees an old result; only "LeseOrdJsSeiten" fills it.
    result.clear();
    platform::win::HWND owner = MainWnd().Wnd;
    CMyView* v = TheView();
    if (name == "Befehl") return Befehl(browser::myatoi(arg));
    if (name == "AnmerkDialog") {
        AnmerkDialog(owner);
    } else if (name == "Lesezeichen") {
        Lesezeichen_Oeffnen(browser::myatoi(arg));
    } else if (name == "Holz_Lesez") {
        BesprechungDialog(owner);
    } else if (name == "Makrorecorder") {
        Makro_Aufzeichnen(owner, browser::myatoi(arg));
    } else if (name == "SaveForm") {
        const auto [posted, mode] = MitModus(arg);
        SaveForm(owner, posted, mode);
    } else if (name == "LoadForm") {
        const auto [form, mode] = MitModus(arg);
        // form is copied into the closure under its own name, because a structured binding cannot
        // be captured directly before C++20.
        LoadForm(owner, mode, [v, form = form](int i, const std::string& value) {
            if (v) v->Formularfeld_Setzen(form, i, value);
        });
    } else if (name == "FormularFlag_Schreiben") {
        if (MainWnd().Files) browser::FormularFlag_Schreiben(*MainWnd().Files, arg);
    } else if (name == "KordamSpeichern") {
        if (v) {
            // Must come before the save, which takes its data from the view's fieldValues.
            v->Formular_Einlesen();
            ToDo_Speichern(owner, v->fieldValues, v->fieldWidth);
        }
    } else if (name == "KordamLaden") {
        if (v && ToDo_Laden(owner, v->fieldValues, v->fieldWidth)) {
            // Set only after a successful load, and before the link below opens the current
            // document again.
            v->changeState = 2;
            // With content folder "kap" and document "a.htm" the link is "\kap\a.htm"; with an
            // empty folder it is "\a.htm", without a doubled backslash.
            const std::string& content = browser::Folders().ContentFolder;
            browser::Cmd_Hyperlink("\\" + content + (content.empty() ? "" : "\\") + browser::Dispatch().CurrentDocument);
        }
    } else if (name == "LeseOrdJsSeiten") {
        // AMS_PFAD: the page title's first part at the script's text cursor.
        browser::TUnpackFile f = browser::unpack_fopen("ord.js");
        // A file that cannot be opened gives an empty link, and the title line is still sent to
        // the host.
        const std::string link = f ? browser::OrdJsLink(browser::unpack_read_all(f, 64000)) : std::string();
        result = link;
        browser::Host().Interpreter_Zeile(browser::OrdJsTitel(browser::Seite().WindowTitle));
    } else if (name == "SpeichernUnter") {
        KopieSpeichern(owner, arg);
    } else {
        return false;
    }
    return true;
}

}  // namespace viewer
