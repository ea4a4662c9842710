#pragma once
// The media order form: the postcode dialog, the regional office of the
// postcode ("plz.txt", "bgaddr.txt" in the program folder), the articles
// ("artikel.dat") and the order page built from "bestell.htm" of the data
// folder, shown as the generated page "$.htm".
#include <string>
#include <string_view>
#include <vector>

namespace ravendo {

struct TArtikel {
    std::string Titel;
    std::string BestellNr;
};

// The office number of postcode p in the lines of plz.txt (0 when not
// listed; a last line without a line end is not looked at).
int BueroNummer(std::string_view plzTxt, int p);
// The address block of office n (line n - 20 of bgaddr.txt); empty for an
// office of 20 or less or a missing line.
std::string BueroAdresse(std::string_view bgaddrTxt, int office);
// `suche_artikel`: title and order number of article n.
TArtikel SucheArtikel(std::string_view artikelDat, int n);
// The template with its first "%s" replaced by the address block and "%%"
// by "%"; other percent signs stay as they are.
std::string VorlageFuellen(std::string_view vorlage, std::string_view adresse);
// One order row.
std::string BestellZeile(std::string_view menge, const TArtikel& a);
inline constexpr std::string_view kSeitenEnde = "</TABLE><P><BR></BODY></HTML>";

// `Bestellung`: the order on notification 889.
void Bestellung();

}  // namespace ravendo
