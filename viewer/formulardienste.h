#pragma once
// The files the user saves and loads from the workflow pages: form data
// ("*.txt", management checks "*.dwl"), macro files ("*.gma"), to-do lists
// ("*.ams") and copies of content files, with their file dialogs in the
// user's documents folder. Every file is written whole to a new file beside
// the target, checked, flushed and renamed over it; a failure is reported
// and nothing counts as saved.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/profil.h"
#include "platform/win/window.h"

namespace viewer {

// The documents folder (a system path; empty until a dialog needs it).
std::string& EigeneDateien();
// `get_eigene_dateien_pfad`: the user's documents folder, else the home folder.
void get_eigene_dateien_pfad();

// `MyCreateFile` with the writing: asks before overwriting (when ask is
// set); a failure shows "Beim Erstellen der Datei '%s' trat Fehler %d auf
// [%s]" with abort/retry/ignore. True when the file holds the content.
bool DateiSchreiben(platform::win::HWND owner, const std::string& path, std::string_view content, bool ask);

// A save dialog in the documents folder (which becomes the folder the user
// ended in) and the writing of the content; name is the proposal in and the
// chosen file out (with ext added when it has none). ask: confirm an
// existing file once more. True when the file holds the content.
bool SpeichernDialog(platform::win::HWND owner, std::vector<std::pair<std::string, std::string>> filters,
                     std::string& name, std::string_view ext, std::string_view content, bool ask);
// An open dialog in the documents folder and the reading of at most limit
// bytes (failText, captioned "Fehler", when that fails).
bool OeffnenDialog(platform::win::HWND owner, std::vector<std::pair<std::string, std::string>> filters,
                   std::string& name, std::string& content, size_t limit,
                   const char* failText = "Die Datei konnte nicht gelesen werden");

// An open dialog in the documents folder in which several existing files
// may be chosen (the folder they lie in is remembered); false when cancelled.
bool DateienWaehlen(platform::win::HWND owner, std::vector<std::pair<std::string, std::string>> filters,
                    std::vector<std::string>& files);

// `SaveForm` (posted text, mode 0 or 1); true when a file was saved.
bool SaveForm(platform::win::HWND owner, std::string_view posted, int mode);
// `LoadForm` (mode 0, 1 or 2): the values by position go to set (element
// index, value); true when a file was read. Modes 1 and 2 then show the
// management-check overview; mode 2 goes back on cancel.
bool LoadForm(platform::win::HWND owner, int mode, const std::function<void(int, const std::string&)>& set);

// "$kordam_save" / "$kordam_load" over the form store's field values.
bool ToDo_Speichern(platform::win::HWND owner, const std::vector<std::string>& values, size_t slotWidth);
bool ToDo_Laden(platform::win::HWND owner, std::vector<std::string>& values, size_t slotWidth);

// `KopieSpeichern`: a copy of a content file (relative to the current directory).
bool KopieSpeichern(platform::win::HWND owner, std::string_view source);

// `Makro_Aufzeichnen` (operations 300 to 308).
void Makro_Aufzeichnen(platform::win::HWND owner, int operation);

}  // namespace viewer
