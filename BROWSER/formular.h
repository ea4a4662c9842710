#pragma once
// What the form workflows share without a window: splitting posted form
// data into name and value pairs, the form-data text files (one line of
// values by position), the texts of file errors and the stored form
// defaults. The field-value and check-state tables themselves live with the
// HTML view.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BROWSER/profil.h"

namespace browser {

inline constexpr size_t kMaxFormPaare = 500;
// Bytes of a form-data file (written and read).
inline constexpr size_t kMaxFormDaten = 64000;

struct TFormPaar {
    std::string Name;
    std::string Value;   // decoded
};

// `ist_ziffer`: the value of a hexadecimal digit (0-9, A-F, a-f), -1 for another character.
int ist_ziffer(char c);
// `url_decode`: "%" with two hexadecimal digits becomes that byte, "+" a blank.
std::string url_decode(std::string_view text);
// `form_wert`: the pairs of the posted text (name "=" value, joined by "&");
// a rest without "=" ends the split; at most 500 pairs.
std::vector<TFormPaar> form_wert(std::string_view posted);

// The form-data file text: per pair its value and ";"; fields whose name
// begins "cb_" as 1 (value exactly "1") or 0, others in double quotes with
// each double quote turned into a single quote. Empty (and false) when the
// text would not fit into kMaxFormDaten bytes.
bool FormDatenText(const std::vector<TFormPaar>& pairs, std::string& text);
// The values of a form-data file by position (at most kMaxFormDaten bytes
// are looked at). A quote without its closing one runs to the end.
std::vector<std::string> FormDatenLesen(std::string_view text);

// `GetFileErr`: the text for a system error code.
std::string GetFileErr(int code);

// `FormularFlag_Schreiben`: value i (from 1) as key i of [Formular] of
// "yf_cd.ini".
void FormularFlag_Schreiben(IProfil& ini, std::string_view posted);

// The proposed name of a management check: "dwl_check_%d-%d-%d" with day,
// month and year.
std::string DwlVorschlag(int day, int month, int year);

}  // namespace browser
