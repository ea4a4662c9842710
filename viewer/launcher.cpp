/*
 * Hands documents to the desktop's handler and starts companion programs from the program, data or
 * update folder. Each file is first looked up through Inside, and an empty path counts as not
 * found. The kind given to bearb matters only after the handler has failed, when it picks the
 * message or the installer on offer. oeffne_datenbank treats one database differently when its
 * file is read-only: it goes to an installed program or its set-up.
 */
#include "viewer/launcher.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/text.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/rtl/format.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "viewer/mainwnd.h"
#include "viewer/settings.h"

namespace viewer {

namespace w = platform::win;

namespace {

platform::os::NativePath Inside(const std::string& folder, const std::string& rel) {
    return browser::ReadableInside(rel, folder);
}

void Hinweis(const std::string& text) { w::MessageBox(nullptr, text.c_str(), "Hinweis", w::MB_OK | w::MB_ICONINFORMATION); }

bool Frage(const std::string& text) {
    return w::MessageBox(nullptr, text.c_str(), "Hinweis", w::MB_YESNO | w::MB_ICONQUESTION) == w::IDYES;
}

// An installer of the CD, started with no arguments (the path is one
// argument of its own, so a blank in it needs no quotes).
void StartInstaller(const std::string& rel) {
    const platform::os::NativePath native = Inside(browser::Folders().DataFolder, rel);
    // A missing installer is passed over without a message.
    if (native.Empty()) return;
    w::CurrentShell().StartProgram(native.Bytes(), {}, {}, w::SW_SHOWNORMAL);
}

}  // namespace

// Each leading ".." step takes one folder off the end. The folder "a\b" with "../x.doc" gives
// "a\x.doc", and with "..\..\x.doc" just "x.doc". Steps beyond the top are dropped, and a ".."
// further inside the link is left as it is.
std::string DokumentPfad(std::string_view contentFolder, std::string_view link) {
    std::string folder(contentFolder);
    std::string l(link);
    while (l.size() >= 3 && l[0] == '.' && l[1] == '.' && (l[2] == '/' || l[2] == '\\')) {
        l.erase(0, 3);
        const size_t cut = folder.find_last_of("\\/");
        folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    }
    return folder.empty() ? l : folder + "\\" + l;
}

void bearb(std::string_view link, int kind) {
    const browser::TFolders& f = browser::Folders();
    const std::string rel = DokumentPfad(f.ContentFolder, link);
    // The update folder comes first, so a newer copy there wins over the one in the data folder.
    platform::os::NativePath native = Inside(f.UpdateFolder, rel);
    if (native.Empty()) native = Inside(f.DataFolder, rel);
    if (native.Empty()) {
        const std::string tried = (f.DataFolder.empty() ? f.UpdateFolder : f.DataFolder) + rel;
        w::MessageBox(nullptr, "Die Datei wurde nicht gefunden.", tried.c_str(), w::MB_OK);
        return;
    }
    // Once the handler has taken the document, the kind plays no part.
    if (w::CurrentShell().OpenDocument(native.Bytes())) return;
    switch (kind) {
        case kText:
            // The texts are in code page 1252. A literal is split after a hex escape when the next
            // letter is itself a hex digit: without the break, the "ff" after \xD6 would be read
            // as part of the number.
            Hinweis(platform::rtl::FormatText(
                "Es wurde kein Textverarbeitungsprogramm gefunden. Bitte starten Sie Ihr Textverarbeitungsprogramm, "
                "und w\xE4hlen Sie dort die Funktion Datei/\xD6" "ffnen aus. Der Text ist auf der CD-ROM unter '%s' zu "
                "finden.",
                std::string(link)));
            break;
        case kSpreadsheet:
            // The question is put only when the installer is really in the data folder; otherwise
            // the user just learns that no program was found.
            if (!Inside(f.DataFolder, "xlviewer.exe").Empty()) {
                if (Frage("Es wurde kein Programm zur Bearbeitung von Excel-Dateien gefunden. M\xF6" "chten Sie jetzt "
                          "den 'Excel Viewer 97' installieren? Mit diesem Programm k\xF6nnen Sie Excel-Dateien "
                          "betrachten und ausdrucken."))
                    StartInstaller("xlviewer.exe");
            } else {
                Hinweis("Es wurde kein Programm zur Bearbeitung von Excel-Dateien gefunden.");
            }
            break;
        case kPresentation:
            if (Frage("Es wurde weder PowerPoint noch der PowerPoint-Projektor gefunden. M\xF6" "chten Sie jetzt den "
                      "'Microsoft PowerPoint Projektor' installieren?"))
                StartInstaller("ppoint.prj\\setup.exe");
            break;
        case kPdf:
            // Same rule as for spreadsheets: without the installer there is a message but no
            // question.
            if (!Inside(f.DataFolder, "AcroReader51_DEU_full.exe").Empty()) {
                if (Frage("Zum Betrachten dieser Datei wird der Adobe Acrobat Reader ben\xF6tigt. M\xF6" "chten Sie "
                          "dieses Programm jetzt installieren?"))
                    StartInstaller("AcroReader51_DEU_full.exe");
            } else {
                Hinweis("Zum Betrachten dieser Datei wird der Adobe Acrobat Reader ben\xF6tigt.");
            }
            break;
        // A kind outside the four constants fails without a message.
        default:
            break;
    }
}

namespace {

// A file nobody may write (as files copied from a CD are), or one on a
// read-only file system (the CD itself).
bool NurLesbar(const platform::os::NativePath& native) {
    struct stat st;
    // A file that cannot be examined counts as writable, so oeffne_datenbank then opens it
    // directly.
    if (::stat(native.CStr(), &st) != 0) return false;
    // Looks at the write bits of owner, group and others together, not at the rights of the
    // current user. One set bit is enough to go on to the file system test below.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    struct statvfs fs;
    return ::statvfs(native.CStr(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

// Slashes are turned first, so "qevcheck/qevcheck.mde" matches as well as the backslash form.
bool IstBegleitDatenbank(std::string_view link) {
    std::string l(link);
    for (char& c : l)
        if (c == '/') c = '\\';
    return browser::IEquals(l, "qevcheck\\qevcheck.mde");
}

// The companion check program of the database on the CD: the installed
// one ([Update] Pfad of "qevcheck.ini"), else its set-up when the user wants it.
void StarteBegleitprogramm() {
    const browser::TFolders& f = browser::Folders();
    ISettingsFiles* files = MainWnd().Files;
    // Without settings files the path is empty, and the set-up question follows at once.
    const std::string pfad = files ? files->Read("qevcheck.ini", "Update", "Pfad", "", 255) : std::string();
    if (!pfad.empty()) {
        const platform::os::NativePath program = Inside(pfad, "qevcheck.exe");
        // An installed program that is missing or does not start leads on to the set-up question
        // too.
        if (!program.Empty() && w::CurrentShell().StartProgram(program.Bytes(), {}, {}, w::SW_SHOWNORMAL)) return;
    }
    if (w::MessageBox(nullptr,
                      "Dieser Programmteil muss auf Festplatte installiert werden. Soll die Installation jetzt "
                      "gestartet werden?",
                      "Hinweis", w::MB_YESNO | w::MB_ICONQUESTION) == w::IDNO)
        return;
    const platform::os::NativePath setup = Inside(f.ProgramFolder, "qevcheck\\setup32.exe");
    if (!setup.Empty())
        w::CurrentShell().StartProgram(setup.Bytes(), {}, platform::os::NativePathOf(f.ProgramFolder).Bytes(),
                                       w::SW_SHOWNORMAL);
}

}  // namespace

void oeffne_datenbank(std::string_view link) {
    browser::TFolders& f = browser::Folders();
    const std::string before = f.CurrentDir;
    f.CurrentDir = f.ProgramFolder;
    const platform::os::NativePath native = Inside(f.ProgramFolder, std::string(link));
    if (native.Empty()) {
        const std::string caption(link);
        w::MessageBox(nullptr, "Die Datei wurde nicht gefunden", caption.c_str(), w::MB_OK);
        return;
    }
    // Both conditions are needed: a writable copy of the companion database opens with the handler
    // like any other database.
    if (IstBegleitDatenbank(link) && NurLesbar(native)) {
        StarteBegleitprogramm();
    } else if (!w::CurrentShell().OpenDocument(native.Bytes())) {
        Hinweis("Das Programm konnte nicht gestartet werden. Installieren Sie die 'MS Access 2000 Runtime' von der "
                "CD-ROM, indem Sie das Verzeichnis RUNTIME \xF6" "ffnen und dort SETUP1.EXE starten.");
    }
    f.CurrentDir = before;
}

// Tries the two names in this order and stops at the first file found, whether or not it then
// starts. With neither present nothing happens.
void starte_symbol() {
    const browser::TFolders& f = browser::Folders();
    for (const char* name : {"symbol.exe", "symbol"}) {
        const platform::os::NativePath native = Inside(f.ProgramFolder, name);
        if (native.Empty()) continue;
        w::CurrentShell().StartProgram(native.Bytes(), {}, platform::os::NativePathOf(f.ProgramFolder).Bytes(),
                                       w::SW_SHOWNORMAL);
        return;
    }
}

}  // namespace viewer
