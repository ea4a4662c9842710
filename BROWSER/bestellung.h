#pragma once
// The order form, which adds up ordered quantities from the order pages and
// shows the order page with them and the orderer's address in its query,
// and the comparison of management checks, which counts their traffic-light
// answers into the query of the comparison page.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/profil.h"

namespace browser {

inline constexpr int kBestellMengen = 1000;

class TBestellung {
public:
    // `BestellFormular`: the posted quantities taken over; the link of the
    // order page, or "" when the order was cleared ("loeschflag=1").
    std::string Formular(std::string_view posted, IProfil& ini);
    int Menge(int n) const { return n >= 0 && n < kBestellMengen ? mengen_[static_cast<size_t>(n)] : 0; }

private:
    std::array<int, kBestellMengen> mengen_{};
};

TBestellung& Bestellung();

// `url_kodieren`: "_", ".", blank, "%", "&", "=", "#", "?" and "+" as "%"
// and two capital hexadecimal digits, control characters likewise.
std::string url_kodieren(std::string_view value);

// `Vergleich_Checks` without its dialog: the link of the comparison page
// for the contents of the chosen files in their order.
std::string VergleichLink(const std::vector<std::string>& files);

}  // namespace browser
