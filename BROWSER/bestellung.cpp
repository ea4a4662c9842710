/*
 * Turns posted form data and the contents of check files into query links. The quantities stay in
 * one shared TBestellung, so a call of Formular changes the order left by earlier calls and then
 * links the whole of it. VergleichLink keeps no state. Both pass their text values through
 * url_kodieren, so that separators inside a value stay data.
 */
#include "BROWSER/bestellung.h"

#include "BROWSER/formular.h"
#include "BROWSER/text.h"
#include "BROWSER/vorlagenformat.h"

namespace browser {

TBestellung& Bestellung() {
    static TBestellung b;
    return b;
}

std::string url_kodieren(std::string_view value) {
    static const char* kHex = "0123456789ABCDEF";
    static constexpr std::string_view kSpecial = "_. %&=#?+";
    std::string out;
    for (const char ch : value) {
        // Unsigned, so that bytes from 0x80 up do not compare as negative and count as control
        // characters; they pass unchanged.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (kSpecial.find(ch) != std::string_view::npos || c < 0x20) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string TBestellung::Formular(std::string_view posted, IProfil& ini) {
    if (IStartsWith(posted, "loeschflag=1")) {
        mengen_.fill(0);
        return {};
    }
    size_t pos = 0;
    while (pos <= posted.size()) {
        size_t end = posted.find('&', pos);
        if (end == std::string_view::npos) end = posted.size();
        const std::string_view part = posted.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = part.find('=');
        if (eq != std::string_view::npos) {
            int64_t n = 0;
            // Number 0 stands for a key that is no usable quantity number, and the branches below
            // skip it.
            if (!ReadCount(part.substr(0, eq), n) || n < 0 || n >= kBestellMengen) n = 0;
            const std::string value = url_decode(part.substr(eq + 1));
            int& menge = mengen_[static_cast<size_t>(n)];
            if (n != 0 && IStartsWith(value, "on")) {
                // A ticked box only ensures a quantity of at least one: "5=on" leaves an existing
                // 3 alone, while a typed "5=2" replaces it and "5=0" takes the item out of the
                // link.
                if (menge == 0) menge = 1;
            } else if (n != 0 && !value.empty() && value[0] >= '0' && value[0] <= '9') {
                menge = std::max(0, myatoi(value));
            }
        }
        if (end == posted.size()) break;
    }
    // The whole query is carried, whatever its length; the address values
    // are encoded so that none of them can add fields of its own.
    std::string link = "bestell\\bestell.htm?";
    for (int key = 1; key <= 7; ++key) link += url_kodieren(ini.Read("yf_cd.ini", "Formular", std::to_string(key), "", 99)) + "&";
    link += "best_anf";
    for (int n = 1; n < kBestellMengen; ++n)
        if (mengen_[static_cast<size_t>(n)] != 0) link += VorlageFuellen("&%d=%d", {n, mengen_[static_cast<size_t>(n)]});
    return link;
}

std::string VergleichLink(const std::vector<std::string>& files) {
    std::string link = "vergleich-erg.htm?";
    for (size_t i = 0; i < files.size(); ++i) {
        const std::vector<std::string> fields = FormDatenLesen(files[i]);
        auto field = [&](size_t n) { return n < fields.size() ? fields[n] : std::string(); };
        int g = 0, y = 0, r = 0;
        for (const char c : field(0)) {
            g += c == 'g';
            y += c == 'y';
            r += c == 'r';
        }
        if (i > 0) link += "&";
        // The counts go out in the order r, y, g: the answers "ggyr" give "1_1_2_".
        link += VorlageFuellen("%d_%d_%d_", {r, y, g});
        link += url_kodieren(field(2)) + "_" + url_kodieren(field(3)) + "_" + url_kodieren(field(4));
    }
    return link;
}

}  // namespace browser
