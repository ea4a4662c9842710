/*
 * Moves form data, to-do lists, macros and file copies between the program and files the user
 * picks. Saving mostly runs through SpeichernDialog and ends in DateiSchreiben, which repeats a
 * failed write for as long as the user wants; loading runs through OeffnenDialog, and the browser
 * core then parses the text. The dialogs share one documents folder, kept in EigeneDateien, and
 * the form name is likewise kept between calls. The macro part records history entries and follows
 * the links the macro object hands back.
 */
#include "viewer/formulardienste.h"

#include <QDir>
#include <QStandardPaths>
#include <ctime>

#include "BROWSER/dateiladen.h"
#include "BROWSER/dienste.h"
#include "BROWSER/folders.h"
#include "BROWSER/formular.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/makro.h"
#include "BROWSER/text.h"
#include "platform/os/file.h"
#include "platform/os/lasterror.h"
#include "platform/os/paths.h"
#include "platform/os/wholefile.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/format.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "VEXO6/media.h"
#include "viewer/dialoglauf.h"
#include "viewer/enginehost.h"

namespace viewer {

namespace w = platform::win;

namespace {

constexpr uint32_t kButton = w::WS_VISIBLE | w::WS_TABSTOP;

// The form-data file name kept between saves (at most 259 characters).
std::string& FormDateiname() {
    static std::string name;
    return name;
}

// The folder of a chosen file becomes the documents folder.
void OrdnerMerken(const std::string& file) {
    // Both kinds of slash count, and the part before the last one is kept. A bare file name leaves
    // the folder as it was.
    const size_t slash = file.find_last_of("\\/");
    if (slash != std::string::npos) EigeneDateien() = file.substr(0, slash);
}

w::OPENFILENAME Dialog(w::HWND owner, std::vector<std::pair<std::string, std::string>> filters, std::string name) {
    // The folder is filled in as late as this, so a folder set earlier by a dialog or by
    // DokOrdnerAnlegen is not replaced by the default.
    if (EigeneDateien().empty()) get_eigene_dateien_pfad();
    w::OPENFILENAME ofn;
    ofn.hwndOwner = owner;
    ofn.filters = std::move(filters);
    ofn.initialDir = platform::os::NativePathOf(EigeneDateien()).Bytes();
    ofn.file = browser::Bounded(name, browser::kMaxFolderPath);
    return ofn;
}

// A chosen name without an extension gets the default one.
std::string MitEndung(std::string file, std::string_view ext) {
    const size_t slash = file.find_last_of("\\/");
    const size_t dot = file.rfind('.');
    // A dot before the last slash belongs to a folder: with "txt", "a.b/liste" becomes
    // "a.b/liste.txt", while "a/liste.dat" stays as it is.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        file += '.';
        file += ext;
    }
    return file;
}

}  // namespace

bool SpeichernDialog(w::HWND owner, std::vector<std::pair<std::string, std::string>> filters, std::string& name,
                     std::string_view ext, std::string_view content, bool ask) {
    w::OPENFILENAME ofn = Dialog(owner, std::move(filters), name);
    // On cancel neither the name nor the remembered folder changes.
    if (!w::GetSaveFileName(&ofn)) return false;
    OrdnerMerken(ofn.file);
    // The name goes back to the caller before the writing, so after a failed write the chosen name
    // is still the next proposal.
    name = MitEndung(ofn.file, ext);
    return DateiSchreiben(owner, name, content, ask);
}

bool OeffnenDialog(w::HWND owner, std::vector<std::pair<std::string, std::string>> filters, std::string& name,
                  std::string& content, size_t limit, const char* failText) {
    w::OPENFILENAME ofn = Dialog(owner, std::move(filters), name);
    ofn.flags = w::OFN_FILEMUSTEXIST;
    if (!w::GetOpenFileName(&ofn)) return false;
    OrdnerMerken(ofn.file);
    name = ofn.file;
    // The 64 MiB given here bounds the reading itself; the caller's limit is applied afterwards by
    // cutting. A file longer than limit is therefore no error, its tail is just dropped.
    std::optional<std::string> read = platform::os::ReadWholeFile(ofn.file, 64u << 20);
    if (!read) {
        Frage(owner, failText, "Fehler", w::MB_OK | w::MB_ICONEXCLAMATION);
        return false;
    }
    content = read->substr(0, limit);
    return true;
}

bool DateienWaehlen(w::HWND owner, std::vector<std::pair<std::string, std::string>> filters,
                    std::vector<std::string>& files) {
    w::OPENFILENAME ofn = Dialog(owner, std::move(filters), "");
    ofn.flags = w::OFN_FILEMUSTEXIST | w::OFN_ALLOWMULTISELECT;
    // The list is tested as well as the result because the folder is taken from its first entry.
    // On false, files is left unchanged.
    if (!w::GetOpenFileName(&ofn) || ofn.files.empty()) return false;
    OrdnerMerken(ofn.files.front());
    files = ofn.files;
    return true;
}

namespace {

std::vector<std::pair<std::string, std::string>> FormFilter(int mode) {
    // Mode 0 is plain form data; any other mode offers the management checks.
    if (mode == 0) return {{"Formulardaten (*.txt)", "*.txt"}, {"Alle Dateien (*.*)", "*.*"}};
    return {{"DwL-Management-Checks (*.dwl)", "*.dwl"}, {"Alle Dateien (*.*)", "*.*"}};
}

// "VERZWAHL": the documents folder to use; false when cancelled.
bool DokOrdner(w::HWND owner, std::string& folder) {
    w::DLGTEMPLATE t;
    t.caption = "Verzeichnis ausw\xE4hlen";
    t.cx = 400;
    t.cy = 110;
    t.items = {
        {"edit", "", 225, w::WS_VISIBLE | w::WS_TABSTOP | w::WS_BORDER, 10, 10, 380, 24},
        {"button", "OK", w::IDOK, kButton | w::BS_DEFPUSHBUTTON, 190, 70, 95, 26},
        {"button", "Abbrechen", w::IDCANCEL, kButton, 295, 70, 95, 26},
    };
    std::string start = platform::rtl::Utf8ToCp1252(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
    if (start.empty()) start = platform::rtl::Utf8ToCp1252(QDir::homePath().toStdString());
    std::string chosen;
    // An empty entry counts as a cancel, and folder is then left alone. The id 225 is that of the
    // edit field in the template above.
    if (!EingabeDialog(owner, t, 225, start + "/DwL-Dokumente", 79, chosen) || chosen.empty()) return false;
    folder = chosen;
    return true;
}

// Step 3 of saving a management check: a documents folder asked for and made.
bool DokOrdnerAnlegen(w::HWND owner) {
    // Asks only while no documents folder is known. Once one is set, by whatever dialog, it is
    // taken without a check that it exists.
    if (!EigeneDateien().empty()) return true;
    std::string folder;
    if (!DokOrdner(owner, folder)) return false;
    for (;;) {
        // A folder that is already there is as good as a new one, so a failed creation is an error
        // only if the directory does not exist either.
        if (platform::os::CreateDirectory(folder) || platform::os::DirectoryExists(folder)) break;
        const int answer = Frage(owner, "Das Verzeichnis konnte nicht erstellt werden", "Fehler",
                                 w::MB_ABORTRETRYIGNORE | w::MB_ICONEXCLAMATION);
        // Retry tries the same folder again, ignore takes it although it could not be made, and
        // abort asks for another one. Only cancelling that question gives up, and EigeneDateien
        // then stays empty.
        if (answer == w::IDRETRY) continue;
        if (answer == w::IDIGNORE) break;
        if (!DokOrdner(owner, folder)) return false;
    }
    EigeneDateien() = folder;
    return true;
}

void Zeige(const browser::TMakroSchritt& step) {
    // A message takes precedence over a link, and a step with neither does nothing. Callers can
    // thus pass on whatever the macro object returns without testing it first.
    if (!step.Message.empty()) {
        Frage(nullptr, step.Message, step.Caption.c_str(),
              w::MB_OK | (step.Caption == "Fehler" ? w::MB_ICONEXCLAMATION : w::MB_ICONINFORMATION));
        return;
    }
    if (step.Link.empty()) return;
    browser::Dispatch().CurrentDocument = step.Link;
    browser::DataFolderCurrent();
    browser::Cmd_Hyperlink(step.Link);
}

// "MakroDialog" (caption "Aufzeichnung").
void MakroDialog(w::HWND owner) {
    browser::TMakro& m = browser::Makro();
    w::DLGTEMPLATE t;
    t.caption = "Aufzeichnung";
    t.cx = 420;
    t.cy = 120;
    t.items = {
        {"combobox", "", 101, w::WS_VISIBLE | w::WS_TABSTOP | w::CBS_DROPDOWNLIST, 10, 10, 400, 200},
        {"button", "Pos. hoch", 103, kButton, 10, 50, 90, 26},
        {"button", "Pos. runter", 104, kButton, 110, 50, 90, 26},
        {"button", "Pos. &l\xF6schen", 223, kButton, 210, 50, 90, 26},
        {"button", "&Springe zu", 105, kButton, 310, 50, 100, 26},
        {"button", "Schlie\xDF" "en", w::IDCANCEL, kButton, 310, 86, 100, 26},
    };
    // Built anew for each filling, because moving and deleting change the entries behind the list.
    const auto titel = [&] {
        std::vector<std::string> lines;
        for (const auto& e : m.Eintraege()) lines.push_back(e.Title);
        return lines;
    };
    DialogZeigen(owner, t, [&](w::HWND dlg, w::UINT msg, w::WPARAM wp) -> intptr_t {
        if (msg == w::WM_INITDIALOG) {
            ListeFuellen(dlg, 101, titel(), -1);
            return 1;
        }
        if (msg != w::WM_COMMAND) return 0;
        // The selection is read on each command, before its id is known. Moving and deleting
        // report trouble as a text; an empty text means success, and the list is then filled again
        // with sel as its selection.
        int sel = ListeAuswahl(dlg, 101);
        std::string message;
        switch (w::LOWORD(wp)) {
        case 103: message = m.Hoch(sel); break;
        case 104: message = m.Runter(sel); break;
        case 223: message = m.Loeschen(sel); break;
        case 105:
            // This branch uses sel as an index itself, so it has to rule out a missing or outdated
            // selection first. The text set here is shown by the common message box below.
            if (sel < 0 || static_cast<size_t>(sel) >= m.Eintraege().size()) {
                message = "Es ist kein Eintrag ausgew\xE4hlt";
                break;
            }
            // Jumping leaves the dialog open and skips the refilling, as the entries have not
            // changed.
            Zeige({m.Eintraege()[static_cast<size_t>(sel)].Link, {}, {}});
            return 1;
        case w::IDCANCEL:
            w::EndDialog(dlg, w::IDCANCEL);
            return 1;
        default:
            return 0;
        }
        if (!message.empty())
            Frage(dlg, message, "Fehler", w::MB_OK | w::MB_ICONEXCLAMATION);
        else
            ListeFuellen(dlg, 101, titel(), sel);
        return 1;
    });
}

}  // namespace

std::string& EigeneDateien() {
    // Taken from the folder table once, at the first call. Later changes come through the returned
    // reference, not from the table.
    static std::string folder = browser::Folders().OwnFiles;
    return folder;
}

void get_eigene_dateien_pfad() {
    // Qt delivers UTF-8 here, while paths are held in code page 1252, hence the conversion.
    std::string folder =
        platform::rtl::Utf8ToCp1252(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
    if (folder.empty()) folder = platform::rtl::Utf8ToCp1252(QDir::homePath().toStdString());
    EigeneDateien() = folder;
}

bool DateiSchreiben(w::HWND owner, const std::string& path, std::string_view content, bool ask) {
    if (ask && platform::os::DiskFileExists(path)) {
        const std::string q = platform::rtl::FormatText(
            "Die Datei '%s' existiert bereits. Soll die Datei \xFC" "berschrieben werden?", path);
        if (Frage(owner, q, "Hinweis", w::MB_YESNO | w::MB_ICONQUESTION) != w::IDYES) return false;
    }
    for (;;) {
        if (platform::os::WriteFileAtomically(path, content)) return true;
        // The error code is fetched straight after the failed write, before another call can
        // replace it.
        const int code = static_cast<int>(platform::os::GetLastError());
        const std::string error = browser::GetFileErr(code);
        const std::string text =
            platform::rtl::FormatText("Beim Erstellen der Datei '%s' trat Fehler %d auf [%s]", path, code, error);
        // Only retry goes round again. Abort and ignore both end with false, so ignoring never
        // makes an unwritten file count as saved.
        if (Frage(owner, text, error.c_str(), w::MB_ABORTRETRYIGNORE | w::MB_ICONEXCLAMATION) != w::IDRETRY)
            return false;
    }
}

bool SaveForm(w::HWND owner, std::string_view posted, int mode) {
    std::string text;
    // Data that is too long is refused before any folder or file question, so the user does not
    // pick a name in vain.
    if (!browser::FormDatenText(browser::form_wert(posted), text)) {
        Frage(owner, "Die Formulardaten sind zu lang und wurden nicht gespeichert.", "Fehler",
              w::MB_OK | w::MB_ICONEXCLAMATION);
        return false;
    }
    std::string& name = FormDateiname();
    if (mode == 1) {
        // A management check does not take over a name left by a plain form save: an empty name or
        // one ending in ".txt" is replaced by a proposal made from today's date, while "check.dwl"
        // is kept.
        if (name.empty() || browser::IEndsWith(name, ".txt")) {
            const std::time_t now = std::time(nullptr);
            std::tm t{};
            localtime_r(&now, &t);
            // tm_mon counts from 0 and tm_year from 1900, so the raw values 0 and 100 are passed
            // as month 1 and year 2000.
            name = browser::DwlVorschlag(t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
        }
        // Must come before the save dialog, which would otherwise fill the empty folder with the
        // default and leave nothing to ask.
        if (!DokOrdnerAnlegen(owner)) return false;
    }
    return SpeichernDialog(owner, FormFilter(mode), name, "txt", text, false);
}

bool LoadForm(w::HWND owner, int mode, const std::function<void(int, const std::string&)>& set) {
    std::string name = FormDateiname();
    std::string content;
    if (!OeffnenDialog(owner, FormFilter(mode), name, content, browser::kMaxFormDaten)) {
        // OeffnenDialog returns false for an unreadable file as well as for a cancel, so mode 2
        // goes back in both cases.
        if (mode == 2) browser::Cmd_Hyperlink("goback");
        return false;
    }
    const std::vector<std::string> fields = browser::FormDatenLesen(content);
    // Only as many elements are set as the file has fields; set is not called for those beyond.
    for (size_t i = 0; i < fields.size(); ++i) set(static_cast<int>(i), fields[i]);
    if (mode == 1 || mode == 2) browser::Cmd_Hyperlink("sc602.htm");
    return true;
}

bool ToDo_Speichern(w::HWND owner, const std::vector<std::string>& values, size_t slotWidth) {
    std::string& name = FormDateiname();
    return SpeichernDialog(owner, {{"AMS To-Do-Listen (*.ams)", "*.ams"}}, name, "txt",
                           browser::ToDoDaten(values, slotWidth), false);
}

bool ToDo_Laden(w::HWND owner, std::vector<std::string>& values, size_t slotWidth) {
    // Kept between loads and separate from the form name, so a list opened here does not become
    // the proposal for saving.
    static std::string name;
    std::string content;
    if (!OeffnenDialog(owner, {{"AMS To-Do-Listen (*.ams)", "*.ams"}}, name, content, browser::kToDoEintraege * slotWidth + 1))
        return false;
    if (!browser::ToDoLesen(content, slotWidth, values)) {
        Frage(owner, "Die Datei konnte nicht gelesen werden", "Fehler", w::MB_OK | w::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

bool KopieSpeichern(w::HWND owner, std::string_view source) {
    std::string name(source);
    // Only the bare file name is proposed; source keeps its path, which is needed for finding the
    // content later.
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    w::OPENFILENAME ofn = Dialog(owner, {{"Alle Dateien (*.*)", "*.*"}}, name);
    if (!w::GetSaveFileName(&ofn)) return false;
    std::optional<std::string> content;
    const platform::os::NativePath from = browser::ContentFilePath(source);
    // An empty path means the source could not be resolved. Reading is then skipped, and content
    // stays unset, which leads to the same message as a failed read.
    if (!from.Empty()) content = platform::os::ReadWholeFile(from);
    if (!content) {
        Frage(owner, "Datei nicht gefunden", "Fehler:", w::MB_OK | w::MB_ICONWARNING);
        return false;
    }
    // DateiSchreiben has already shown the detailed error and offered a retry; this box follows
    // once the user has given up.
    if (!DateiSchreiben(owner, ofn.file, *content, false)) {
        Frage(owner, "Fehler beim Erstellen der Datei", "Fehler:", w::MB_OK | w::MB_ICONWARNING);
        return false;
    }
    return true;
}

// Each operation number stands for one macro command; a number outside 300 to 308 does nothing.
void Makro_Aufzeichnen(w::HWND owner, int operation) {
    browser::TMakro& m = browser::Makro();
    switch (operation) {
    case 300: m.Leeren(); return;
    case 301: {
        const browser::TDispatchState& s = browser::Dispatch();
        // What is recorded is the history entry now shown, with the window title as its caption. A
        // refusal comes back as a message and ends the operation before the sound.
        const browser::TMakroSchritt step =
            m.Aufzeichnen(s.History[static_cast<size_t>(s.Index)].Name, browser::Seite().WindowTitle);
        if (!step.Message.empty()) {
            Zeige(step);
            return;
        }
        // The recording is heard: "zisch.wav" of the program folder, not waited for.
        if (auto wave = platform::os::ResolvePath("zisch.wav", browser::Folders().ProgramFolder);
            wave && platform::os::DiskFileExists(*wave)) {
            // The sound is optional: with no file, no device or a failed open it is left out
            // silently, and the recording stands regardless.
            if (vexo6::MediaDevice* media = EngineHost().Media(); media && media->OpenWave(wave->Bytes())) media->PlayWave();
        }
        return;
    }
    case 302: {
        std::string content;
        // Dateiname is passed by reference, so the file opened here is also the proposal when the
        // macro is saved with 303.
        if (!OeffnenDialog(owner, {{"Makros (*.gma)", "*.gma"}}, m.Dateiname, content, 1u << 20)) return;
        std::string message;
        if (!m.DateiLesen(content, message)) {
            Frage(owner, message, "Fehler", w::MB_OK | w::MB_ICONEXCLAMATION);
            return;
        }
        // A loaded macro starts at once with its first entry.
        Zeige(m.Erster());
        return;
    }
    case 303: SpeichernDialog(owner, {{"Makros (*.gma)", "*.gma"}}, m.Dateiname, "gma", m.DateiText(), false); return;
    case 304: MakroDialog(owner); return;
    case 305: Zeige(m.Letzter()); return;
    case 306: Zeige(m.Naechster()); return;
    case 307: Zeige(m.Voriger()); return;
    case 308: Zeige(m.Erster()); return;
    }
}

}  // namespace viewer
