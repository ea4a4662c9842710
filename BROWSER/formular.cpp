/*
 * Turns posted form text into pairs and stores their values. form_wert splits the text and passes
 * the values through url_decode; FormDatenText writes such pairs as one line, which FormDatenLesen
 * splits again by position, so the order of the fields carries their meaning and their names are
 * lost. FormularFlag_Schreiben puts the values into an ini section instead, numbered in the same
 * order.
 */
#include "BROWSER/formular.h"

#include "BROWSER/text.h"
#include "platform/rtl/format.h"

namespace browser {

int ist_ziffer(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string url_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The second digit may be the last character: for "%E4" i + 2 is 2 and the size 3, which
        // gives 14 * 16 + 4 = 228. A "%" without two digits behind it is copied as it stands.
        if (c == '%' && i + 2 < text.size() && ist_ziffer(text[i + 1]) >= 0 && ist_ziffer(text[i + 2]) >= 0) {
            out += static_cast<char>(ist_ziffer(text[i + 1]) * 16 + ist_ziffer(text[i + 2]));
            i += 2;
        } else {
            out += c == '+' ? ' ' : c;
        }
    }
    return out;
}

std::vector<TFormPaar> form_wert(std::string_view posted) {
    std::vector<TFormPaar> pairs;
    while (!posted.empty() && pairs.size() < kMaxFormPaare) {
        const size_t eq = posted.find('=');
        if (eq == std::string_view::npos) break;
        TFormPaar p;
        p.Name = std::string(posted.substr(0, eq));
        posted.remove_prefix(eq + 1);
        const size_t amp = posted.find('&');
        // Decoding comes after the split, so an encoded "&" (%26) stays inside its value. The name
        // is kept undecoded.
        p.Value = url_decode(posted.substr(0, amp));
        posted.remove_prefix(amp == std::string_view::npos ? posted.size() : amp + 1);
        pairs.push_back(std::move(p));
    }
    return pairs;
}

bool FormDatenText(const std::vector<TFormPaar>& pairs, std::string& text) {
    text.clear();
    for (const TFormPaar& p : pairs) {
        if (IStartsWith(p.Name, "cb_")) {
            text += p.Value == "1" ? "1;" : "0;";
            continue;
        }
        text += '"';
        // A double quote inside the value would end the field early when FormDatenLesen reads it.
        for (char c : p.Value) text += c == '"' ? '\'' : c;
        text += "\";";
    }
    if (text.size() > kMaxFormDaten) {
        text.clear();
        return false;
    }
    return true;
}

std::vector<std::string> FormDatenLesen(std::string_view text) {
    text = text.substr(0, kMaxFormDaten);
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < text.size()) {
        size_t end;
        if (text[i] == '"') {
            end = text.find('"', i + 1);
            if (end == std::string_view::npos) end = text.size();
            fields.emplace_back(text.substr(i + 1, end - i - 1));
            i = end < text.size() ? end + 1 : end;
        } else {
            // A ";" at i gives an empty field, so the later fields keep their positions; the step
            // over ";" below then moves i on.
            end = text.find_first_of(";\"", i);
            if (end == std::string_view::npos) end = text.size();
            fields.emplace_back(text.substr(i, end - i));
            i = end;
        }
        if (i < text.size() && text[i] == ';') ++i;
    }
    return fields;
}

std::string GetFileErr(int code) {
    switch (code) {
    case 2: return "Datei nicht gefunden";
    case 3: return "(Ziel-)Pfad nicht gefunden";
    case 5: return "Zugriff verweigert";
    case 14: return "Out of memory";
    case 15: return "Invalid drive";
    case 19: return "Schreibschutz aktiv";
    case 23: return "CRC Fehler";
    case 32: return "Datei ist durch von ein anderes Programm gesperrt";
    case 39: return "Zuwenig Platz auf Zieldatentr\xE4ger";
    }
    return "unbekannter Fehler";
}

void FormularFlag_Schreiben(IProfil& ini, std::string_view posted) {
    const std::vector<TFormPaar> pairs = form_wert(posted);
    for (size_t i = 0; i < pairs.size(); ++i)
        ini.Write("yf_cd.ini", "Formular", std::to_string(i + 1), pairs[i].Value);
}

std::string DwlVorschlag(int day, int month, int year) {
    // Without zero padding: 5, 3 and 2024 give "dwl_check_5-3-2024".
    return platform::rtl::FormatText("dwl_check_%d-%d-%d", day, month, year);
}

}  // namespace browser
