/*
 * Turns regulation and rule-set codes into page paths on a reference CD and finds the folder of a
 * second CD in the registry. ArveloEditionFolder gives the folder name that ArveloEditionNumber
 * can parse, and that number selects the page variant in ArveloRegulationPage. Lookups that find
 * nothing answer with an empty string, 0 or -1, which callers must test before using the result.
 */
#include "app/ui/arvelo.h"

#include <algorithm>
#include <charconv>

#include "platform/rtl/registry.h"

namespace app {

const char* const ArveloNotInstalledText =
    "Die CD \"Arvelo\" ist nicht installiert!\r\n\r\nDiese CD erhalten Sie bei Ihrer zust\xE4ndigen "
    "Berufsgenossenschaft\r\noder beim Herausgeber der CD.";
const char* const KompendiumNotInstalledText =
    "Die CD \"Kompendium Arbeitsschutz\" der TBG\r\nAusgabe 10/2001 vom Jedermann-Divuru\r\nist nicht "
    "installiert!\r\n\r\nDiese CD erhalten Sie bei Ihrer zust\xE4ndigen TBG\r\noder beim\r\nJedermann-Divuru, K\xF6ln";
const char* const NoEntriesText = "Keine Eintr\xE4ge zu diesem Thema vorhanden!";

namespace {

// Cuts blanks and control characters (tab, CR, LF) at both ends. The cast to unsigned matters: as
// a signed char a CP1252 umlaut would be negative and be cut as well.
std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return std::string(s.substr(a, b - a));
}

bool Contains(const std::string& code, std::string_view part) { return code.find(part) != std::string::npos; }

// The first two words of a text: up to the first blank, then up to the next.
std::pair<std::string, std::string> TwoWords(std::string_view text) {
    const size_t first = text.find(' ');
    // A text without a blank is the first word, and the second stays empty.
    if (first == std::string_view::npos) return {std::string(text), {}};
    const std::string_view rest = text.substr(first + 1);
    return {std::string(text.substr(0, first)), std::string(rest.substr(0, rest.find(' ')))};
}

std::string GmPage(std::string_view text) {
    const auto [a, b] = TwoWords(text);
    // Folder and file share one name: "3 77" gives "3_77\3_77.htm".
    return a + "_" + b + "\\" + a + "_" + b + ".htm";
}

// The page by edition: 102, 203 and 304 in this order.
std::string ByEdition(int e, const char* e102, const char* e203, const char* e304) {
    // Any number other than 102 and 203, 0 included, takes the page of 304.
    return e == 102 ? e102 : e == 203 ? e203 : e304;
}

}  // namespace

std::string ArveloEditionFolder(std::string_view edition) {
    if (edition == "<Keine>") return {};
    if (edition == "2001/2002") return "ARV_0102";
    if (edition == "2002/2003") return "ARV_0203";
    return "ARV_0304";
}

int ArveloEditionNumber(std::string_view folder) {
    // Guards the read of characters 5 to 8 below, which would run past a shorter name.
    if (folder.size() < 8) return 0;
    int n = 0;
    const char* begin = folder.data() + 4;
    const auto [end, ec] = std::from_chars(begin, begin + 4, n);
    // All four characters must be consumed: "ARV_0102" gives 102, while "ARV_01x2" stops at the x
    // and gives 0.
    return ec == std::errc() && end == begin + 4 ? n : 0;
}

std::string RemoveAll(std::string text, std::string_view part) {
    // An empty part is found at every position and erases nothing, so the loop would never end.
    if (part.empty()) return text;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

std::string ArveloRegulationPage(const std::string& code, int e) {
    std::string page;
    // Later rules win.
    if (Contains(code, "VBG")) page = Trim(RemoveAll(code, "VBG")) + "\\titel.htm";
    // "ZH 1/534" is reduced to "534" and gives "Z534\titel.htm" in edition 102 and
    // "ZH\Z534\titel.htm" in the others.
    if (Contains(code, "ZH")) {
        const std::string n = Trim(RemoveAll(RemoveAll(code, "ZH"), "1/"));
        page = e == 102 ? "Z" : "ZH\\Z";
        page += n;
        page += "\\titel.htm";
    }
    // A code that begins with GM loses these two letters: "GM 3 77" goes on as "3 77".
    if (Contains(code, "GM")) page = GmPage(Trim(std::string_view(code).substr(std::min<size_t>(2, code.size()))));
    if (Contains(code, "ASV")) page = ByEdition(e, "ASV\\titel.htm", "gv\\arbstaettv\\titel.htm", "gv\\arbstaettv\\titel.htm");
    if (Contains(code, "ASR")) page = ByEdition(e, "ASR\\inhalt.htm", "gv\\ASR\\inhalt.htm", "gv\\ASR\\inhalt.htm");
    if (Contains(code, "GEFVO"))
        page = ByEdition(e, "GEFVO\\titel.htm", "GV\\GEFSTOFFV\\titel.htm", "GV\\GEFSTOFFV\\titel.htm");
    if (Contains(code, "VDE")) page = ByEdition(e, "Z178\\anh4_5.htm", "ZH\\Z178\\anh4_5.htm", "ZH\\Z228\\titel.htm");
    if (Contains(code, "DBHVO")) page = ByEdition(e, "Z400\\TITEL.HTM", "gv/DRUCKBEHV/titel.htm", "UVV\\21\\Anh1.htm");
    if (Contains(code, "AZVO") || Contains(code, "TRA"))
        page = ByEdition(e, "Z4\\titel.htm", "gv\\Aufz\\titel.htm", "UVV\\35\\titel.htm");
    if (Contains(code, "DIN 4420")) page = "z534_0\\TITEL.HTM";
    if (Contains(code, "DIN 4421")) page = "z603\\Titel.htm";
    if (Contains(code, "DIN 4422")) page = "z534_7\\Titel.HTM";
    if (Contains(code, "DIN 4123")) page = "37\\3_TITEL.HTM";
    if (Contains(code, "DIN 4124")) page = "37\\4_TITEL.HTM";
    if (Contains(code, "DIN 5035")) page = "Bausteine\\A_199\\A_199.HTM";
    if (Contains(code, "STVO")) page = ByEdition(e, "baustverk\\Titel.htm", "GV\\STVO\\titel.htm", "GV\\STVO\\titel.htm");
    // "BSTVO" also contains "STVO", so this test has to follow that one to win.
    if (Contains(code, "BSTVO"))
        page = ByEdition(e, "BSTVO\\titel.htm", "GV\\BSTORD\\titel.htm", "BAU\\I_BAUSTE\\titel.htm");
    if (Contains(code, "TRGS")) page = ByEdition(e, "TRGS500\\TITEL.HTM", "\\TR\\TRGS.HTM", "\\TR\\TRGS.HTM");
    // Must follow the general TRGS rule, which matches this code too.
    if (Contains(code, "TRGS 519")) page = "TRGS519\\TITEL.HTM";
    if (Contains(code, "RSA")) page = "A_139\\A_139.HTM";
    // For editions other than 102 this empties the result, even when an earlier rule had set a
    // page.
    if (Contains(code, "SPRVO")) page = ByEdition(e, "46\\TITEL.HTM", "", "");
    if (Contains(code, "DBVO")) page = ByEdition(e, "Z439\\titel.htm", "ZH\\Z439\\titel.htm", "ZH\\Z439\\titel.htm");
    return page;
}

std::string ArveloRuleSetPage(const std::string& family, const std::string& number) {
    if (family == "BM") {
        // The number is split at its dots into file and anchor: "7.2.15" gives "07", "2" and "15",
        // and so "BM\07_2.htm#15".
        std::string parts[3];
        int part = 0;
        for (char c : number) {
            if (c == ' ') continue;
            if (c == '.') {
                if (++part == 3) break;
                continue;
            }
            parts[part] += c;
        }
        if (parts[0].size() == 1) parts[0] = "0" + parts[0];
        return "BM\\" + parts[0] + "_" + parts[1] + ".htm#" + parts[2];
    }
    if (family == "GM") return GmPage(number);
    return {};
}

std::string KompendiumFolder(std::string_view tbgEdition) {
    std::string key;
    if (tbgEdition == "10/2001") key = "\\Software\\Jedermann-Divuru\\TBG-Wegweiser\\4.0";
    else if (tbgEdition == "10/2002") key = "\\Software\\Jedermann-Divuru\\TBG-Wegweiser\\5.0";
    else return {};
    try {
        platform::rtl::TRegistry reg(platform::rtl::TRootKey::HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists("DATE")) return {};
        // The lookup takes two steps: DATE under the edition's key names the subkey of DOK_TBG
        // that holds the folder.
        const std::string date = reg.ReadString("DATE");
        reg.CloseKey();
        if (date.empty() || !reg.OpenKeyReadOnly("\\Software\\Jedermann-Divuru\\DOK_TBG\\" + date) ||
            !reg.ValueExists("INFOMAPPEPATH"))
            return {};
        return reg.ReadString("INFOMAPPEPATH");
    } catch (const std::exception&) {
        // An exception from the registry gives the same empty answer as a missing key.
        return {};
    }
}

int KompendiumPage(std::string_view page) {
    const std::string text = Trim(page);
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The end check refuses trailing text, so "12a" is -1 although 12 was read; a number too large
    // for int fails through ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 0 || n > 1000000) return -1;
    return std::max(n, 1);
}

}  // namespace app
