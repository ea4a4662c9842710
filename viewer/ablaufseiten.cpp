/*
 * Second stage of the command dispatch, for the checks, the generated pages and the order form.
 * Checks in ".sce" files live in Sicherheitscheck and those in ".scs" files in the analysis and
 * its counters, with separate remembered file names, but both use the one form store and its
 * Aenderung flag. Saving reads the form, builds the text, shows the dialog and then updates name
 * and flag. Loading first settles unsaved changes, then reads the file and opens a page. Pages
 * built here reach the viewer through the shared page buffer, a link or the host.
 */
#include "viewer/ablaufseiten.h"

#include <QDate>
#include <optional>

#include "BROWSER/ablaufdateien.h"
#include "BROWSER/analyse.h"
#include "BROWSER/bestellung.h"
#include "BROWSER/checkedition.h"
#include "BROWSER/browserhost.h"
#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/formspeicher.h"
#include "BROWSER/formularseiten.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/seitentext.h"
#include "BROWSER/sicherheitscheck.h"
#include "BROWSER/text.h"
#include "BROWSER/vorlagenformat.h"
#include "platform/os/paths.h"
#include "platform/os/wholefile.h"
#include "platform/rtl/cp1252.h"
#include "platform/win/host.h"
#include "platform/win/prompt.h"
#include "viewer/ablaufbefehle.h"
#include "viewer/ablaufmeldung.h"
#include "viewer/dialoglauf.h"
#include "viewer/formulardienste.h"
#include "viewer/mainwnd.h"
#include "viewer/myview.h"
#include "viewer/trainer.h"

namespace viewer {

namespace w = platform::win;

namespace {

// Name of the ".sce" file last written or read; it is replaced after success only. While it is
// empty, the dialogs and the save question use "Check1.sce".
std::string& SceDateiname() {
    static std::string name;
    return name;
}

browser::TCheckUmgebung CheckUmgebung();

int CheckSeite(int mode);

// Returns 2 when the dialog does not succeed and 1 when the file is written. The form is read
// before the text is built, as entries still on the page would otherwise be missing from the file.
int SchreibeCheckDatei(bool ask) {
    FormularUebernehmen();
    std::string name = SceDateiname().empty() ? std::string("Check1.sce") : SceDateiname();
    const std::string text = browser::SceSchreiben(browser::Sicherheitscheck(), browser::FormSpeicher());
    if (!SpeichernDialog(MainWnd().Wnd, {{"Sicherheitschecks (*.sce)", "*.sce"}}, name, "sce", text, ask)) return 2;
    SceDateiname() = name;
    browser::FormSpeicher().Aenderung = browser::kGespeichert;
    return 1;
}

// Settles unsaved changes of the ".sce" check by the flag as it stands, without reading the form
// first. Mode 0 stops after the question, mode 1 empties the check, and mode 2 also opens the
// title page. The result is 2 for cancelled, else 1.
int CheckSeite(int mode) {
    browser::TFormSpeicher& store = browser::FormSpeicher();
    if (store.Aenderung == browser::kGeaendert) {
        const std::string name = SceDateiname().empty() ? std::string("Check1.sce") : SceDateiname();
        const int answer = Frage(MainWnd().Wnd, browser::VorlageFuellen("\xC4nderungen an %s speichern?", {name}),
                                 "Hinweis", w::MB_YESNOCANCEL | w::MB_ICONQUESTION);
        if (answer == w::IDCANCEL) return 2;
        // A save dialog that is cancelled ends the whole action, so the check is not emptied
        // without the save the user chose.
        if (answer == w::IDYES && SchreibeCheckDatei(true) == 2) return 2;
    }
    if (mode == 0) return 1;
    browser::CheckLeeren(browser::Sicherheitscheck(), store);
    store.Aenderung = browser::kGespeichert;
    if (mode == 2) {
        // The page on show still holds the old answers: the next reading skips it.
        store.Aenderung = browser::kGeladen;
        browser::Cmd_Hyperlink("titel.htm");
    }
    return 1;
}

// Bundles the callbacks that VorlageVerarbeiten needs. CheckSeite gets mode 1 here, which empties
// the check without opening another page while the template is still being worked on.
browser::TCheckUmgebung CheckUmgebung() {
    return {Meldung, [] { return CheckSeite(1); },
            [](std::string_view name, size_t max, std::string& text) { return browser::InhaltLesen(name, max, text); }};
}

void EzSeite(std::string_view arg) {
    // The split is at the last question mark, because the link may hold one itself: "a.ez?titel?d"
    // gives the link "a.ez?titel" and the query "d". Without a question mark the whole argument is
    // the link.
    const size_t q = arg.rfind('?');
    const std::string_view link = q == std::string_view::npos ? arg : arg.substr(0, q);
    const std::string_view query = q == std::string_view::npos ? std::string_view() : arg.substr(q + 1);
    std::string page;
    const browser::TCheckErgebnis r =
        browser::VorlageVerarbeiten(link, query, browser::Sicherheitscheck(), browser::FormSpeicher(), CheckUmgebung(), page);
    browser::Seite().Buffer = std::move(page);
    // After a cancel the viewer goes back to the page before, as the page being opened was given
    // up.
    if (r == browser::TCheckErgebnis::Abgebrochen) browser::Cmd_Hyperlink("goback");
}

// Mode 0 leaves the present check in place, so it survives a cancelled file dialog. The name and
// the flag are set after SceLesen has accepted the content.
void LeseCheckDatei() {
    if (CheckSeite(0) == 2) return;
    std::string name = SceDateiname().empty() ? std::string("Check1.sce") : SceDateiname();
    std::string content;
    if (!OeffnenDialog(MainWnd().Wnd, {{"Sicherheitschecks (*.sce)", "*.sce"}}, name, content, 4u << 20,
                       "Die Datei konnte nicht ge\xF6" "ffnet werden"))
        return;
    if (!browser::SceLesen(content, browser::Sicherheitscheck(), browser::FormSpeicher())) {
        Meldung("Die Datei hat ein unbekanntes Format.", "Fehler");
        return;
    }
    SceDateiname() = name;
    // Set before the page changes: the form still on show belongs to the old check, and this state
    // keeps the next reading from laying its answers over the loaded ones.
    browser::FormSpeicher().Aenderung = browser::kGeladen;
    browser::Cmd_Hyperlink("titel.htm");
}

// `ZeigeTitelseite`: every page of the folder's list (mode 1: the check
// pages and the title page) in its print form, joined into one page.
void ZeigeTitelseite(int mode) {
    constexpr size_t kMaxDruck = 1000000;
    browser::Sicherheitscheck().Druckmodus = mode;
    std::string ord;
    if (!browser::InhaltLesen("ord", 200000, ord)) return;
    // LeseDatei works through the same page state, so the document name, query and buffer are kept
    // here and put back after the loop. Without that, the page on show would lose its identity to
    // the last one read.
    const std::string document = browser::Seite().DocumentName, query = browser::Seite().Query;
    const std::string keep = browser::Seite().Buffer;
    std::string joined;
    for (const std::string& line : browser::TextZeilen(ord, 119)) {
        std::string entry = line;
        while (!entry.empty() && (entry.back() == ',' || entry.back() == ' ')) entry.pop_back();
        // The commas and blanks at the end had to go first, or the closing quote would not be the
        // last character. A line "a.ez?titel", with quotes and comma becomes a.ez?titel without
        // them.
        if (!entry.empty() && entry.front() == '"') entry.erase(0, 1);
        if (!entry.empty() && entry.back() == '"') entry.pop_back();
        if (entry.empty()) continue;
        const bool ez = browser::IFind(entry, ".ez") != std::string::npos;
        // Mode 1 lets through entries containing ".ez" and the title page; mode 0 takes whatever
        // the list names.
        if (mode == 1 && !ez && !browser::IEquals(entry, "titel.htm")) continue;
        const size_t q = entry.find('?');
        // The print mark "&d" is added to the entry's own query: "a.ez?titel" gives "titel&d", and
        // an entry without a question mark gives "&d".
        const std::string pageQuery = (q == std::string::npos ? std::string() : entry.substr(q + 1)) + "&d";
        if (browser::LeseDatei(entry, pageQuery) != 0) continue;
        const std::string& text = browser::Seite().Buffer;
        // A page that would push the total over 1000000 characters is left out whole, never cut.
        // The loop goes on, so a shorter page further down may still fit.
        if (joined.size() + text.size() > kMaxDruck) continue;
        joined += text;
    }
    browser::Sicherheitscheck().Druckmodus = 0;
    browser::Seite().Buffer = keep;
    browser::Seite().DocumentName = document;
    browser::Seite().Query = query;
    browser::Host().ZeigeHtml(joined);
}

}  // namespace

bool GeneriereCheckliste(std::string_view name, std::string& page) {
    // LeseFormulare reports success as 0, which becomes true here, the form that ErgebnisSeite
    // expects of its callback.
    return browser::LeseFormulare(name, page, Meldung) == 0;
}

namespace {

// Kept apart from the ".sce" name. There is no fixed default: ScsVorschlag makes the proposal when
// saving, and loading starts with whatever is stored here, at first nothing.
std::string& ScsDateiname() {
    static std::string name;
    return name;
}

void Ergebnisliste(int kind) {
    FormularUebernehmen();
    std::string pattern;
    // The pattern is looked for in the content first and on the CD if that fails. When neither has
    // it, no page is generated.
    if (!browser::InhaltLesen("ga\\ga.htm", 10000, pattern) && !browser::CdLesen("ga\\ga.htm", 10000, pattern)) return;
    std::string page;
    browser::Ergebnisliste(kind, pattern, browser::Analyse(), browser::FormSpeicher(), Meldung, page);
    ZeigeErzeugt(std::move(page));
}

void Bestellformular(std::string_view posted) {
    // The settings files are passed by reference below, so a null pointer has to end the call
    // here.
    if (!MainWnd().Files) return;
    const std::string link = browser::Bestellung().Formular(posted, *MainWnd().Files);
    if (link.empty()) return;
    browser::DataFolderCurrent();
    browser::Cmd_Hyperlink(link);
}

// Compares at least two chosen files. Their contents are gathered in the order chosen, and one
// file that cannot be read ends the comparison with a message instead of being skipped.
void Vergleich_Checks() {
    std::vector<std::string> chosen;
    if (!DateienWaehlen(MainWnd().Wnd, {{"DwL-Management-Checks (*.dwl)", "*.dwl"}}, chosen)) return;
    if (chosen.size() < 2) {
        Meldung("Es m\xFCssen mindestens 2 Dateien ausgew\xE4hlt werden, damit ein Vergleich m\xF6glich ist.", "Fehler");
        return;
    }
    std::vector<std::string> contents;
    for (const std::string& path : chosen) {
        std::optional<std::string> text = platform::os::ReadWholeFile(path, 64000);
        if (!text) {
            Meldung("Die Datei konnte nicht gelesen werden", "Fehler");
            return;
        }
        contents.push_back(std::move(*text));
    }
    // The files were read from their folder; the comparison page is one of
    // the CD's, beside the page on show.
    browser::Cmd_Hyperlink(browser::VergleichLink(contents));
}

}  // namespace

// The counterpart of AblaufSchliessen for the edition "quav_sc.ini", with the same modes and
// results. It asks in any state other than kGespeichert, so a check that was just loaded leads to
// the question too.
int Check_Beispiel(int mode) {
    FormularUebernehmen();
    browser::TFormSpeicher& store = browser::FormSpeicher();
    if (store.Aenderung != browser::kGespeichert) {
        const int answer = Frage(MainWnd().Wnd, "\xC4nderungen speichern?", "Hinweis", w::MB_YESNOCANCEL | w::MB_ICONQUESTION);
        if (answer == w::IDCANCEL) return 2;
        if (answer == w::IDYES && Check_Speichern(true) == 2) return 2;
    }
    if (mode == 0) return 1;
    store.Leeren();
    browser::Analyse().Zeilen.clear();
    store.Aenderung = browser::kGespeichert;
    if (mode == 2) {
        // The old page's answers must not flow into the emptied store when the example page opens,
        // so mode 2 replaces the saved state with the loaded one. Mode 1 stays on the page and
        // keeps kGespeichert.
        store.Aenderung = browser::kGeladen;
        browser::Cmd_Hyperlink("\\quav\\checks\\beispiel.htm");
    }
    return 1;
}

void Checklisten_Laden() {
    browser::Checklisten_Laden(browser::Seite().DocumentName, browser::Seite().Buffer, browser::Analyse(),
                               browser::CheckZaehler(), browser::FormSpeicher(), Meldung);
}

int Check_Speichern(bool ask) {
    FormularUebernehmen();
    const QDate d = QDate::currentDate();
    browser::TFormSpeicher& store = browser::FormSpeicher();
    std::string name = browser::ScsVorschlag(ScsDateiname(), store.Wert(1), d.day(), d.month(), d.year());
    // The content folder and document name go along with the answers; Check_Laden gets a folder
    // and a document back from ScsLesen and opens that page.
    const std::string data = browser::ScsSchreiben(browser::Analyse(), browser::CheckZaehler(), store,
                                                   {browser::Folders().ContentFolder, browser::Seite().DocumentName});
    if (!SpeichernDialog(MainWnd().Wnd, {{"Sicherheitschecks (*.scs)", "*.scs"}}, name, "scs", data, ask)) return 2;
    ScsDateiname() = name;
    store.Aenderung = browser::kGespeichert;
    return 1;
}

void Check_Laden() {
    // In the edition "quav_sc.ini" this call leads on to Check_Beispiel, which asks about unsaved
    // changes and, with mode 0, empties nothing.
    if (AblaufSchliessen(0) == 2) return;
    std::string name = ScsDateiname();
    std::string content;
    if (!OeffnenDialog(MainWnd().Wnd, {{"Sicherheitschecks (*.scs)", "*.scs"}}, name, content, 64u << 20,
                       "Die Datei konnte nicht ge\xF6" "ffnet werden"))
        return;
    browser::TScsSeite seite;
    if (browser::ScsLesen(content, browser::Analyse(), browser::CheckZaehler(), browser::FormSpeicher(), seite) !=
        browser::TScsLesen::Gelesen) {
        Meldung("Die Datei hat ein unbekanntes Format.", "Fehler");
        return;
    }
    ScsDateiname() = name;
    browser::FormSpeicher().Aenderung = browser::kGeladen;
    // The page is addressed from the root: folder "quav" and document "a.htm" give "\quav\a.htm".
    browser::Cmd_Hyperlink("\\" + seite.Ordner + "\\" + seite.Dokument);
}

// Expects result to be empty already, since branches without a value do not touch it;
// AblaufFunktion clears it before calling. False means that the name is unknown here as well.
bool AblaufSeitenFunktion(std::string_view name, std::string_view arg, std::string& result) {
    if (name == "EzSeite") {
        EzSeite(arg);
    } else if (name == "EzVorlage") {
        // The folder's check, with the query of the page (its print form).
        const size_t q = arg.rfind('?');
        // With "k?d" this builds "k.ez?titel?d", which EzSeite splits into "k.ez?titel" and "d".
        // Without a question mark substr takes the whole argument, and the trailing "?" yields an
        // empty query, so "titel" is not mistaken for one.
        EzSeite(std::string(arg.substr(0, q)) + ".ez?titel?" + std::string(q == std::string_view::npos ? "" : arg.substr(q + 1)));
    } else if (name == "CheckSeite") {
        result = std::to_string(CheckSeite(browser::myatoi(arg)));
    } else if (name == "CheckLaden") {
        LeseCheckDatei();
    } else if (name == "CheckSpeichern") {
        result = std::to_string(SchreibeCheckDatei(browser::myatoi(arg) != 0));
    } else if (name == "ZeigeTitelseite") {
        ZeigeTitelseite(browser::myatoi(arg) == 1 ? 1 : 0);
    } else if (name == "SetzeCheckModus") {
        browser::Sicherheitscheck().EzName.clear();
    } else if (name == "GaSeite") {
        std::string page;
        if (browser::LeseFormulare(arg, page, Meldung) == 0) browser::Seite().Buffer = std::move(page);
        // Runs whether or not a page was generated, on whatever the buffer holds. Going back
        // through AblaufFunktion applies its choice between the editions.
        AblaufFunktion("LadeVorlageSeite", "", result);
    } else if (name == "Trainer_Link") {
        Trainer_Link(arg);
    } else if (name == "Trainer_Befehl") {
        const size_t comma = arg.find(',');
        // The split is at the first comma, so the second part may contain more of them: "3,a,b"
        // gives "3" and "a,b". Without a comma the second part is empty.
        Trainer_Befehl(arg.substr(0, comma), comma == std::string_view::npos ? std::string_view() : arg.substr(comma + 1));
    } else if (name == "QuavErgebnisliste") {
        Ergebnisliste(browser::myatoi(arg) == 1 ? 1 : 0);
    } else if (name == "BestellFormular") {
        Bestellformular(arg);
    } else if (name == "DwlVergleich") {
        Vergleich_Checks();
    } else if (name == "Muster_Einfuegen") {
        browser::MusterSeite(
            browser::Seite().Buffer,
            [](std::string_view file, std::string& text) { return browser::InhaltLesen(file, 20000, text); }, Meldung);
    } else {
        return false;
    }
    return true;
}

}  // namespace viewer
