/*
 * Turns a postcode and the quantities typed into the article form into an order page. Bestellung
 * drives the sequence: it asks for the postcode, maps it to an office number and then to an
 * address block, fills the template, and appends one row per article with a quantity. The lookup
 * functions work on text that is already loaded, so file access stays in Lesen and Vorhanden.
 * Postcode, finished page and dialog hook are shared with the rest of the program through R() and
 * Dialoge().
 */
#include "ravendo/bestellung.h"

#include "BROWSER/folders.h"
#include "BROWSER/text.h"
#include "HTML/forms.h"
#include "platform/os/wholefile.h"
#include "platform/win/prompt.h"
#include "ravendo/hauptfenster.h"
#include "ravendo/seite.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace ravendo {

namespace {

// The returned views point into text, so the caller must keep that buffer alive. For "a\r\nb" the
// result is "a" and "b", or just "a" when nurMitEnde is set.
std::vector<std::string_view> Zeilen(std::string_view text, bool nurMitEnde) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) {
            if (!nurMitEnde) lines.push_back(text.substr(at));
            break;
        }
        std::string_view line = text.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = nl + 1;
    }
    return lines;
}

// A missing file, a failed read and an empty file all give an empty string; callers that must tell
// a missing file apart ask Vorhanden first.
std::string Lesen(const std::string& folder, std::string_view name, size_t limit) {
    const platform::os::NativePath p = browser::ReadableInside(name, folder);
    if (p.Empty()) return {};
    auto text = platform::os::ReadWholeFile(p, limit);
    return text ? *text : std::string();
}

bool Vorhanden(const std::string& folder, std::string_view name) {
    return !browser::ReadableInside(name, folder).Empty();
}

}  // namespace

int BueroNummer(std::string_view plzTxt, int p) {
    for (std::string_view line : Zeilen(plzTxt, true)) {
        line = line.substr(0, 79);
        if (line.empty() || line[0] < '0' || line[0] > '9' || browser::myatoi(line) != p) continue;
        // The first line with the number decides: without a '#' in its first 79 characters the
        // result is 0, and later lines are not tried.
        const size_t hash = line.find('#');
        return hash == std::string_view::npos ? 0 : browser::myatoi(line.substr(hash + 1));
    }
    return 0;
}

std::string BueroAdresse(std::string_view bgaddrTxt, int office) {
    // This check also keeps the subtraction below positive before it is cast to size_t. Office 21
    // gives n = 1, the first line.
    if (office <= 20) return {};
    const std::vector<std::string_view> lines = Zeilen(bgaddrTxt, false);
    const size_t n = static_cast<size_t>(office - 20);
    if (n > lines.size()) return {};
    return std::string(lines[n - 1].substr(0, 254));
}

TArtikel SucheArtikel(std::string_view artikelDat, int n) {
    for (std::string_view line : Zeilen(artikelDat, false)) {
        line = line.substr(0, 199);
        const size_t h1 = line.find('#');
        if (h1 == std::string_view::npos || browser::myatoi(line.substr(0, h1)) != n) continue;
        TArtikel a;
        const size_t h2 = line.find('#', h1 + 1);
        if (h2 == std::string_view::npos) return a;
        const size_t h3 = line.find('#', h2 + 1);
        // The order number must be closed by a third '#': "100#Titel#B7#" yields both fields,
        // while "100#Titel#B7" yields an empty article.
        if (h3 == std::string_view::npos) return a;
        a.Titel = std::string(line.substr(h1 + 1, h2 - h1 - 1));
        a.BestellNr = std::string(line.substr(h2 + 1, h3 - h2 - 1));
        return a;
    }
    return {};
}

std::string VorlageFuellen(std::string_view vorlage, std::string_view adresse) {
    std::string out;
    bool eingesetzt = false;
    for (size_t i = 0; i < vorlage.size(); ++i) {
        if (vorlage[i] == '%' && i + 1 < vorlage.size()) {
            if (vorlage[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (vorlage[i + 1] == 's' && !eingesetzt) {
                // The address goes straight to the output and is not scanned again, so percent
                // signs in it survive. With address "X", "5%% %s %s" becomes "5% X %s".
                out += adresse;
                eingesetzt = true;
                ++i;
                continue;
            }
        }
        out += vorlage[i];
    }
    return out;
}

std::string BestellZeile(std::string_view menge, const TArtikel& a) {
    return "<TR><TD WIDTH=72>" + std::string(menge) + "</TD><TD WIDTH=318>" + a.Titel + "</TD><TD WIDTH=103>" +
           a.BestellNr + "</TD></TR>\n";
}

void Bestellung() {
    TRavendo& r = R();
    // The dialog edits a copy, so cancelling leaves the stored postcode as it was.
    std::string plz = r.bestell_plz;
    if (!Dialoge().Plz || !Dialoge().Plz(plz)) return;
    r.bestell_plz = browser::Bounded(plz, 9);
    const int p = !r.bestell_plz.empty() && r.bestell_plz[0] >= '0' && r.bestell_plz[0] <= '9'
                      ? browser::myatoi(r.bestell_plz)
                      : 0;
    Html(html::kCmdReadFields);
    const auto* merk = reinterpret_cast<const std::array<std::array<char, html::kInputMerkLen>, html::kInputMerkRows>*>(
        Html(html::kCmdGetInputMerk));
    const std::string& prog = browser::Folders().ProgramFolder;
    int office = 0;
    std::string adresse;
    if (p != 0) {
        if (!Vorhanden(prog, "plz.txt")) return;
        office = BueroNummer(Lesen(prog, "plz.txt", 4u << 20), p);
        if (office != 0) {
            if (!Vorhanden(prog, "bgaddr.txt")) return;
            adresse = BueroAdresse(Lesen(prog, "bgaddr.txt", 4u << 20), office);
        }
    }
    // The length test is needed besides the lookup because codes are compared as numbers: "1234"
    // would match a line starting with "01234".
    if (office == 0 || r.bestell_plz.size() != 5) {
        Meldung("Ung\xFCltige Postleitzahl!", "Fehler", w::MB_OK | w::MB_ICONERROR);
        return;
    }
    const std::string& data = browser::Folders().DataFolder;
    if (!Vorhanden(data, "bestell.htm")) return;
    std::string page = VorlageFuellen(Lesen(data, "bestell.htm", 20000), adresse);
    const std::string artikel = Lesen(prog, "artikel.dat", 4u << 20);
    if (merk) {
        // The row index is the article number itself, so the table needs more than 498 rows.
        for (int n = 100; n <= 498; ++n) {
            const auto& row = (*merk)[static_cast<size_t>(n)];
            // strnlen stops at the row's end, so a completely filled row needs no terminating
            // null.
            const std::string menge(row.data(), strnlen(row.data(), row.size()));
            if (menge.empty()) continue;
            page += BestellZeile(menge, SucheArtikel(artikel, n));
        }
    }
    // The closing text starts with </TABLE>, so the template has to end inside an open table.
    page += kSeitenEnde;
    r.seite = browser::Bounded(page, kHtmlBuff);
    Cmd_Hyperlink("$.htm");
}

}  // namespace ravendo
