#pragma once
// The fixed rewritings of a page text between reading and showing it: the
// implementation-note references and note blocks, the "##" placeholders of
// the form pages, the default query of "<setformdefault>" pages, the
// style-sheet switches of the 800-pixel stage and the entity conversion.
// Each works in one pass over the page and never lets it grow past the page
// buffer.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/profil.h"

namespace browser {

// Bytes of a named page that an implementation-note reference appends.
inline constexpr size_t kMaxNotizSeite = 40000;
// Values of the field-value table and the longest value put in a page.
inline constexpr size_t kFeldwerte = 1000;
inline constexpr size_t kMaxPlatzhalterWert = 999;

// What the page pipeline's rewriting depends on; the viewer fills it at
// start. Without settings or values the steps that need them do nothing.
struct TUmbauEinstellungen {
    bool CssAnpassen = false;          // [Optionen] css_anpassen
    int StageWidth = 640;
    std::string IniName;               // the edition settings file
    IProfil* Ini = nullptr;            // the settings files
    const std::vector<std::string>* Feldwerte = nullptr;   // the form store's field values
};
TUmbauEinstellungen& UmbauEinstellungen();

// `umlaut_konverter`: "&#" digits (low eight bits) and the 68 entity names
// (the name must stand there, the first in table order wins), each with an
// optional ";" behind; any other "&" stays.
void umlaut_konverter(std::string& text);

// Reads a named page (at most kMaxNotizSeite bytes); false when it cannot.
using TSeitenLeser = std::function<bool(std::string_view name, std::string& text)>;

// `da_einfuegen`: removes each implementation-note reference ("<DA" up to
// the third ">" behind its first quoted name) that does not name the page
// itself, and appends the named page's text at the end; references in the
// appended texts are handled the same way. Each named page is appended once
// only, and only while the page stays inside the page buffer.
void da_einfuegen(std::string& page, std::string_view selfName, const TSeitenLeser& read);

// `da_entfernen`: removes every note block's opening tag and its text up to
// "</v-da" (any case); the closing tag stays.
void da_entfernen(std::string& page);

// `ersetze_platzhalter`: each "##" with digits becomes value n of the table
// (at most 999 characters, single quotes turned into double quotes); a
// number beyond the table gives an empty value.
void ersetze_platzhalter(std::string& page, const std::vector<std::string>& values);

// `LeseFormularFlag`: keys "1" to "7" of [Formular] in "yf_cd.ini", each
// followed by "&".
std::string LeseFormularFlag(IProfil& ini);

// The style-sheet switches; each changes only the first occurrence.
void css_einfuegen(std::string& page, bool enabled, int stageWidth);
void css_waehlen(std::string& page, int stageWidth);
void css_allgemein(std::string& page, int stageWidth);

}  // namespace browser
