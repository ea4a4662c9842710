/*
 * Carries form field values between the html window's controls and a text file, clears them, and
 * turns the selection into a colour marker. Values have no names in the file: FormText writes them
 * in table order and FormLaden reads them back in the same order, so both must treat each field
 * kind alike. The field table belongs to the html window and is fetched again for each command.
 * The two form-data dialogs share the folder used last.
 */
#include "ravendo/formdaten.h"

#include <cstdlib>

#include "BROWSER/folders.h"
#include "HTML/window.h"
#include "platform/os/wholefile.h"
#include "platform/win/dialog.h"
#include "platform/win/prompt.h"
#include "ravendo/farbmarker.h"
#include "ravendo/seite.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"
#include "viewer/rahmenbefehle.h"

namespace ravendo {

namespace {

// Start folder of the form-data dialogs, held in memory only; empty until Dialog first fills it.
std::string eigene_dateien_pfad;
// Name of the last saved form file, offered again by SaveForm; loading a file does not change it.
std::string speichername;

bool Pruefbar(int32_t typ) { return typ == html::kInputCheckBox || typ == html::kInputRadio; }

// Returns the html window's field table, or null. With a table, the clamp keeps count inside the
// fixed array whatever number the window answers.
const html::s_input* Tabelle(int& count) {
    const auto* table = reinterpret_cast<const std::array<html::s_input, html::kInputEntries>*>(
        Html(html::kCmdGetInputTable));
    count = static_cast<int>(Html(html::kCmdReadFields));
    if (!table) return nullptr;
    count = std::clamp(count, 0, html::kInputEntries);
    return table->data();
}

w::OPENFILENAME Dialog() {
    if (eigene_dateien_pfad.empty()) {
        const char* home = std::getenv("HOME");
        eigene_dateien_pfad = home && *home ? home : "/tmp";
    }
    w::OPENFILENAME ofn;
    ofn.hwndOwner = R().hwndMain;
    ofn.filters = {{"Formulardaten (*.txt)", "*.txt"}, {"Alle Dateien (*.*)", "*.*"}};
    ofn.initialDir = eigene_dateien_pfad;
    return ofn;
}

void OrdnerMerken(const std::string& file) {
    const size_t cut = file.find_last_of('/');
    if (cut != std::string::npos) eigene_dateien_pfad = file.substr(0, cut);
}

}  // namespace

std::string FormText(const html::s_input* table, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const html::s_input& e = table[i];
        std::string value;
        if (e.typ == html::kInputText) {
            std::string t = e.hwnd ? w::GetWindowText(e.hwnd).substr(0, kMaxFeldText) : std::string();
            // A quote inside the value would end it early on loading, so a field with a"b and a
            // checked box are stored as "a'b";1; in the file.
            for (char& c : t)
                if (c == '"') c = '\'';
            value = "\"" + t + "\";";
        } else if (Pruefbar(e.typ)) {
            value = e.hwnd && w::SendMessage(e.hwnd, w::BM_GETCHECK, 0, 0) == w::BST_CHECKED ? "1;" : "0;";
        } else {
            value = ";";
        }
        // Stops at the first value that does not fit instead of skipping it, as a gap would shift
        // the later values to the wrong fields.
        if (text.size() + value.size() > kFormPuffer) break;
        text += value;
    }
    return text;
}

// Walks text and table together: with "ab";1; the first field gets ab and p goes from 0 to 5,
// where the 1 checks the next box. Once the text has run out, the remaining text fields are
// emptied and the boxes unchecked.
void FormLaden(std::string_view text, const html::s_input* table, int count) {
    size_t p = 0;
    for (int i = 0; i < count; ++i) {
        const html::s_input& e = table[i];
        if (e.typ == html::kInputText) {
            if (p < text.size() && text[p] == '"') ++p;
            size_t end = text.find('"', p);
            const bool closed = end != std::string_view::npos;
            // Without a closing quote the value takes the rest of the text.
            if (!closed) end = text.size();
            // A field without a window still uses up its value, which keeps the following fields
            // in step.
            if (e.hwnd) w::SetWindowText(e.hwnd, text.substr(p, end - p));
            p = closed ? end + 1 : end;
        } else if (Pruefbar(e.typ)) {
            const bool checked = p < text.size() && text[p] == '1';
            if (e.hwnd) w::SendMessage(e.hwnd, w::BM_SETCHECK, checked ? w::BST_CHECKED : w::BST_UNCHECKED, 0);
            if (p < text.size()) ++p;
        }
        if (p < text.size() && text[p] == ';') ++p;
    }
}

void SaveForm() {
    int count = 0;
    const html::s_input* table = Tabelle(count);
    if (!table) return;
    // The values are collected before the dialog opens, so the file holds the fields as they were
    // when the command came.
    const std::string text = FormText(table, count);
    w::OPENFILENAME ofn = Dialog();
    ofn.file = speichername;
    if (!w::GetSaveFileName(&ofn)) return;
    OrdnerMerken(ofn.file);
    // Kept before the write, so after a failed write the next dialog offers the same name.
    speichername = ofn.file;
    if (!platform::os::WriteFileAtomically(ofn.file, text))
        Meldung("Fehler beim Erstellen der Datei", "Fehler", w::MB_OK | w::MB_ICONERROR);
}

void LoadForm() {
    w::OPENFILENAME ofn = Dialog();
    ofn.flags = w::OFN_FILEMUSTEXIST;
    if (!w::GetOpenFileName(&ofn)) return;
    OrdnerMerken(ofn.file);
    std::optional<std::string> text = platform::os::ReadWholeFile(ofn.file, kFormPuffer);
    if (!text) {
        Meldung("Die Datei konnte nicht gelesen werden", "Fehler", w::MB_OK | w::MB_ICONEXCLAMATION);
        return;
    }
    int count = 0;
    const html::s_input* table = Tabelle(count);
    if (!table || count == 0) return;
    FormLaden(text->substr(0, kFormPuffer), table, count);
}

void DelForm() {
    const auto* table = reinterpret_cast<const std::array<html::s_input, html::kInputEntries>*>(
        Html(html::kCmdGetInputTable));
    if (!table) return;
    // Goes through the whole table without asking for the field count; entries without a window
    // are passed over.
    for (int i = 0; i < html::kInputEntries; ++i) {
        if (i >= 4 && i <= 6) continue;
        const html::s_input& e = (*table)[static_cast<size_t>(i)];
        if (!e.hwnd) continue;
        if (e.typ == html::kInputText) w::SetWindowText(e.hwnd, "");
        if (Pruefbar(e.typ)) w::SendMessage(e.hwnd, w::BM_SETCHECK, w::BST_UNCHECKED, 0);
    }
}

void FormLeeren891() {
    // The order matters: the fields are read first, then the stored values emptied and written
    // back, and only then is the page opened again.
    Html(html::kCmdReadFields);
    auto* merk = reinterpret_cast<std::array<std::array<char, html::kInputMerkLen>, html::kInputMerkRows>*>(
        Html(html::kCmdGetInputMerk));
    if (merk)
        for (int row = 0; row <= 498; ++row) (*merk)[static_cast<size_t>(row)].fill('\0');
    Html(html::kCmdWriteFields);
    browser::DataFolderCurrent();
    const TVerteiler& v = Verteiler();
    // A copy, because the leading backslash is cut off and the history entry must keep it.
    std::string ref = v.zurueck_buff[static_cast<size_t>(v.zurueck_z)];
    if (!ref.empty() && ref[0] == '\\') ref.erase(0, 1);
    Verteiler().f_nicht_aufnehmen = true;
    Cmd_Hyperlink(ref);
}

void Farbmarker(w::HWND owner, int colour) {
    TRavendo& r = R();
    html::t_mark_text mark;
    Html(html::kCmdGetMark, reinterpret_cast<w::LPARAM>(&mark));
    if (!mark.anf || !mark.ende) {
        w::MessageBox(owner, "Es ist kein Bereich markiert", "Hinweis:", w::MB_OK | w::MB_ICONINFORMATION);
        return;
    }
    // The note marker at the page's start is not part of the page's text.
    const std::string_view text = r.seite;
    // Marker offsets start behind the note marker, so they stay the same whether or not the page
    // has a note.
    const size_t skip = text.substr(0, kNotizMarke.size()) == kNotizMarke && Seite().anmerkungen.Gezeigt >= 0
                            ? kNotizMarke.size()
                            : 0;
    auto offset = [&](const char* place) {
        const size_t at = PufferOffset(place);
        // A place inside the note marker counts as the start of the page.
        return farbmark_getoff(text.substr(skip), at > skip ? at - skip : 0);
    };
    int a = offset(mark.anf);
    int b = offset(mark.ende);
    // FarbmarkeSetzen needs a <= b, and the two ends of the selection may come in either order.
    if (a > b) std::swap(a, b);
    TSeitenZustand& s = Seite();
    FarbmarkeSetzen(s.marken, a, b, colour);
    if (!r.ini) return;
    FarbmarkenSchreiben(*r.ini, kIniName, s.iFarbmark, GetCurFilename(), s.marken);
    // Read back after the write, so the list in memory matches the settings file before the page
    // is loaded again to show the change.
    s.farbmarker = browser::InitFarbmark(*r.ini, kIniName);
    datei_laden(Modus::Neu);
}

// Uses a dialog structure of its own, so the folder of the form-data dialogs is neither used nor
// changed.
void TextSpeichern() {
    w::OPENFILENAME ofn;
    ofn.hwndOwner = R().hwndMain;
    ofn.filters = {{"Textdateien (*.TXT)", "*.TXT"}};
    if (!w::GetSaveFileName(&ofn)) return;
    if (viewer::TextSpeichern(ofn.file, R().seite) != 0)
        Meldung("Fehler beim Erstellen der Datei", "Fehler", w::MB_OK | w::MB_ICONERROR);
}

}  // namespace ravendo
