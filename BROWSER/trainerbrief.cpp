/*
 * Turns a link of the trainer into an RTF document and finds the trainer's pictures and hits. For
 * a document, BriefAusLink reads kind and number, BriefVorlage names the template, and
 * BriefFuellen puts the values of the form store into the template's text. A curriculum vitae
 * first passes through rtf_bloecke, which drops the lines of buttons that are not set. The
 * functions keep no state between calls, and questions about files and pixels go to functions the
 * caller passes in.
 */
#include "BROWSER/trainerbrief.h"

#include "BROWSER/seitentext.h"
#include "BROWSER/text.h"

namespace browser {

// The link rest is "d" with a digit from 1 to 4, or one of the letters a, l and t, in either case.
// With anything else wahl keeps its old content.
bool BriefAusLink(std::string_view rest, TBriefWahl& wahl) {
    if (rest.size() == 2 && (rest[0] == 'd' || rest[0] == 'D') && rest[1] >= '1' && rest[1] <= '4') {
        wahl = {TBriefArt::Deckblatt, rest[1] - '0'};
        return true;
    }
    if (IEquals(rest, "a")) wahl = {TBriefArt::Anschreiben, 1};
    else if (IEquals(rest, "l")) wahl = {TBriefArt::Lebenslauf, 1};
    else if (IEquals(rest, "t")) wahl = {TBriefArt::Terminbestaetigung, 1};
    else return false;
    return true;
}

std::string BriefVorlage(const TBriefWahl& wahl, int va9, int va82) {
    // Values outside 2 to 4 mean the first variant, so an unset 0 still names a template.
    const int variant = va9 >= 2 && va9 <= 4 ? va9 : 1;
    switch (wahl.Art) {
        case TBriefArt::Deckblatt: return "..\\manager\\deckblatt_" + std::to_string(wahl.Nummer) + ".rtf";
        case TBriefArt::Anschreiben: return "..\\manager\\anschreiben" + std::to_string(variant) + ".rtf";
        case TBriefArt::Lebenslauf:
            return va82 != 0 ? "..\\manager\\LeerformularLebenslaufF.rtf" : "..\\manager\\LeerformularLebenslauf.rtf";
        case TBriefArt::Terminbestaetigung: return "..\\manager\\terminbest" + std::to_string(variant) + ".rtf";
    }
    return {};
}

std::string_view BriefDateiname(TBriefArt art) {
    switch (art) {
        case TBriefArt::Deckblatt: return "Deckblatt.rtf";
        case TBriefArt::Anschreiben: return "Anschreiben.rtf";
        case TBriefArt::Lebenslauf: return "Lebenslauf.rtf";
        case TBriefArt::Terminbestaetigung: return "Terminbest\xE4tigung.rtf";
    }
    return {};
}

// Makes a typed text fit to stand in RTF: "{" becomes "\\{", and the byte 0xFC becomes "\\'fc",
// which a reader resolves by the code page of the document. Other control characters, such as a
// tab, are dropped.
std::string rtf_wert(std::string_view value) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '\r' || c == '\n') {
            // "\r\n" is one line break, so its second byte is skipped. Otherwise it would give a
            // second, empty paragraph.
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
            out += "\\par\r\n";
        } else if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            out += "\\'";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c >= 0x20) {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void rtf_ersetze_feld(std::string& text, std::string_view placeholder, std::string_view value) {
    // An empty placeholder is found at every position, and with an empty value the search would
    // not move on.
    if (placeholder.empty()) return;
    // The search goes on behind the inserted value, so a value that contains the placeholder is
    // not replaced again.
    for (size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos; at += value.size())
        text.replace(at, placeholder.size(), value);
}

// The lines behind the first empty line are matched by their number with a fixed table of buttons.
// A template without an empty line has no such blocks and comes back whole.
std::string rtf_bloecke(std::string_view templ, const TFormSpeicher& store) {
    const size_t empty = templ.find("\r\n\r\n");
    if (empty == std::string_view::npos) return std::string(templ);
    std::string out(templ.substr(0, empty + 4));
    auto any = [&](int from, int to) {
        for (int b = from; b <= to; ++b)
            if (store.Check(b)) return true;
        return false;
    };
    // Per line after the empty line: the buttons that keep it (-1: always).
    struct TRegel {
        int From, To;
    };
    static const std::vector<TRegel> kRegeln = {
        {10, 13}, {10, 10}, {11, 11}, {12, 12}, {13, 13}, {-1, -1}, {20, 24}, {20, 20}, {23, 23}, {24, 24},
        {-1, -1}, {30, 30}, {30, 30}, {-1, -1}, {40, 40}, {40, 40}, {-1, -1}, {50, 50}, {50, 50}, {-1, -1},
        {60, 63}, {60, 60}, {61, 61}, {62, 62}, {-1, -1}, {70, 73}, {70, 70}, {71, 71}, {72, 72}, {73, 73}};
    size_t pos = empty + 4;
    size_t line = 0;
    while (pos < templ.size()) {
        size_t end = templ.find('\n', pos);
        // The line end belongs to its line, so a dropped line leaves no empty one behind.
        end = end == std::string_view::npos ? templ.size() : end + 1;
        // A line longer than 1023 characters counts as several.
        if (end - pos > 1023) end = pos + 1023;
        const std::string_view text = templ.substr(pos, end - pos);
        // Lines behind the table are kept, so the end of the document with its closing brace comes
        // through.
        const bool keep = line >= kRegeln.size() || kRegeln[line].From < 0 || any(kRegeln[line].From, kRegeln[line].To);
        if (keep) out.append(text);
        ++line;
        pos = end;
    }
    return out;
}

namespace {

// A placeholder and the numbers of its values in the form store. Werte needs at least one entry,
// because BriefFuellen reads the first without asking.
struct TPlatz {
    std::string_view Name;
    std::vector<int> Werte;   // the first value, then further ones each after a paragraph
};

// The lists are static, so the reference stays good after the call, and the names are views of
// string literals.
const std::vector<TPlatz>& Platzhalter(TBriefArt art) {
    static const std::vector<TPlatz> kDeckblatt = {{"#firma#", {10}},   {"#beruf#", {11}},  {"#zumzur#", {12}},
                                                   {"#abdatum#", {13}}, {"#derdem#", {14}}, {"#ihrneuer#", {15}}};
    static const std::vector<TPlatz> kAnschreiben = {
        {"#Addr1#", {20, 21, 22}}, {"#Addr4#", {23}},      {"#Addr5#", {24}},    {"#Datum#", {25}},
        {"#Betreff#", {26}},       {"#Bezug#", {27}},      {"#Anrede#", {28}},   {"#Einleitung#", {100}},
        {"#Werbung#", {110}},      {"#Bezug2#", {120}},    {"#Schluss#", {130}}, {"#Name#", {29}},
        {"#Anlagen#", {35}}};
    static const std::vector<TPlatz> kLebenslauf = {
        {"#addr#", {2, 3}},          {"#geb#", {40}},           {"#staat#", {41}},         {"#schule_vonbis#", {42, 44, 46}},
        {"#schule#", {43, 45, 47}},  {"#abschluss#", {48}},     {"#leist#", {49}},         {"#wehr_vonbis#", {50}},
        {"#wehr#", {51}},            {"#prak_vonbis#", {52}},   {"#prak#", {53}},          {"#weit_vonbis#", {54}},
        {"#weit#", {55}},            {"#fremd#", {56}},         {"#edv#", {57}},           {"#sonst#", {58}},
        {"#ehren#", {60}},           {"#sozial#", {61}},        {"#projekt#", {62}},       {"#hobbys#", {63}},
        {"#datum#", {64}}};
    static const std::vector<TPlatz> kTermin = {
        {"#Addr1#", {70, 71, 72}}, {"#Addr4#", {73}},        {"#Addr5#", {74}},  {"#Datum#", {75}},
        {"#vordatum#", {76}},      {"#ihrschreiben#", {77}}, {"#Anrede#", {78}}, {"#beruf#", {79}},
        {"#amdatum#", {80}},       {"#umuhr#", {81}},        {"#strasse1#", {82}}, {"#ort1#", {83}}};
    switch (art) {
        case TBriefArt::Deckblatt: return kDeckblatt;
        case TBriefArt::Anschreiben: return kAnschreiben;
        case TBriefArt::Lebenslauf: return kLebenslauf;
        case TBriefArt::Terminbestaetigung: return kTermin;
    }
    return kDeckblatt;
}

}  // namespace

std::string BriefFuellen(std::string_view templ, const TBriefWahl& wahl, const TFormSpeicher& store) {
    // The blocks are chosen before values go in. A value with a line break would add lines and
    // shift the numbers that rtf_bloecke counts by.
    const std::string text = wahl.Art == TBriefArt::Lebenslauf ? rtf_bloecke(templ, store) : std::string(templ);
    static const std::vector<TPlatz> kAlle = {{"#name#", {1}},     {"#strasse#", {2}}, {"#ort#", {3}},     {"#vorwahl#", {4}},
                                              {"#telefon#", {5}},  {"#vorwahl2#", {6}}, {"#telefax#", {7}}, {"#email#", {8}}};
    std::vector<std::pair<std::string_view, std::string>> values;
    // The list of the kind comes before the common one, and the first match wins. Names are
    // compared with regard to case: in a letter #Name# takes value 29 and #name# value 1.
    for (const std::vector<TPlatz>* list : {&Platzhalter(wahl.Art), &kAlle}) {
        for (const TPlatz& p : *list) {
            // The first value is used even when it is empty, which makes the placeholder vanish.
            // Further ones bring their own paragraph and are left out when empty: 20 and 22 filled
            // and 21 empty give two paragraphs.
            std::string value = rtf_wert(store.Wert(p.Werte[0]));
            for (size_t i = 1; i < p.Werte.size(); ++i)
                if (!store.Wert(p.Werte[i]).empty()) value += "\n\\par " + rtf_wert(store.Wert(p.Werte[i]));
            values.emplace_back(p.Name, std::move(value));
        }
    }
    // One pass over the template: a value is never searched for placeholders.
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        bool replaced = false;
        if (text[pos] == '#') {
            for (const auto& [name, value] : values) {
                // Near the end of the text compare takes just the characters that are left, so a
                // cut placeholder does not match and nothing is read beyond the end.
                if (text.compare(pos, name.size(), name) != 0) continue;
                out += value;
                pos += name.size();
                replaced = true;
                break;
            }
        }
        // A "#" that starts no known name is copied like any other character.
        if (!replaced) out += text[pos++];
    }
    return out;
}

// Splits at "_" into twelve numbers, with 0 for those that are missing. "_3_14" gives 3 and 14,
// and "1__2" gives 1, 0 and 2, since an empty part inside the text keeps its place while leading
// underscores are skipped.
std::array<int32_t, 12> TrainerStartWerte(std::string_view text) {
    std::array<int32_t, 12> values{};
    while (!text.empty() && text[0] == '_') text.remove_prefix(1);
    for (size_t i = 0; i < values.size() && !text.empty(); ++i) {
        // myatoi stops at the underscore by itself, so the part need not be cut out first.
        values[i] = myatoi(text);
        const size_t next = text.find('_');
        if (next == std::string_view::npos) break;
        text.remove_prefix(next + 1);
    }
    return values;
}

std::string BildPfad(std::string_view file, int stageWidth, const std::function<bool(const std::string&)>& exists) {
    std::string hires = "..\\pics1024hi\\" + std::string(file);
    // The order of the conditions matters: exists is called just for a wide stage and a file name
    // that is not empty.
    if (stageWidth >= 1024 && !file.empty() && exists(hires)) return hires;
    return std::string(file);
}

std::string_view BildSatz(int va81) {
    switch (va81) {
        case 0: return "satz";
        case 2: return "comi";
        case 3: return "foto";
    }
    // The same mark that BildZuordnung takes as no set.
    return "----";
}

std::string BildZuordnung(std::string_view zuord, std::string_view set, std::string_view picture,
                          std::string_view mask) {
    // An empty picture has to be kept out, because it would count as the beginning of every key.
    if (set != "----" && !picture.empty()) {
        for (const std::string& line : TextZeilen(zuord, 255)) {
            size_t pos = 0;
            // With "<=" an empty line or a ";" at the end yields one empty entry, which has no "="
            // and is passed over.
            while (pos <= line.size()) {
                size_t end = line.find(';', pos);
                if (end == std::string::npos) end = line.size();
                const std::string_view entry = std::string_view(line).substr(pos, end - pos);
                // Moved on before the entry is examined, so that the continue below cannot meet
                // the same entry again.
                pos = end + 1;
                const size_t eq = entry.find('=');
                if (eq == std::string_view::npos) continue;
                const std::string_view key = entry.substr(0, eq);
                const std::string_view file = entry.substr(eq + 1);
                // The key may begin with the picture name, equal the mask, or be the mask with a
                // star: mask "s030" fits "s030*". As the key is tested for the picture and not the
                // reverse, picture "baum" also takes an entry for "baum2". The first hit with an
                // acceptable file wins, and a hit with a refused file lets the search go on.
                const bool hit = IStartsWith(key, picture) || IEquals(key, mask) ||
                                 (key.size() == mask.size() + 1 && key.back() == '*' && IStartsWith(key, mask));
                // A picture of the set stays inside its folder.
                if (hit && !file.empty() && file.find("..") == std::string_view::npos && file.find(':') == std::string_view::npos)
                    return std::string(set) + "\\" + std::string(file);
            }
        }
    }
    return std::string(picture);
}

// Returns 1 for a set pixel, 2 for the target area and 0 for neither. The eight points lie on the
// edge of a square of 18 by 18 pixels whose upper left corner is x, y.
int TrainerTreffer(int x, int y, int stageWidth, const std::function<bool(int, int)>& pixelSet) {
    static constexpr std::array<std::pair<int, int>, 8> kPunkte = {
        {{4, 0}, {12, 0}, {0, 3}, {0, 14}, {17, 5}, {17, 12}, {4, 17}, {12, 17}}};
    for (const auto& [dx, dy] : kPunkte)
        if (pixelSet(x + dx, y + dy)) return 1;
    // The target depends on the stage width and its limits belong to it. x and y are the corner
    // and not the middle of the square. Below a width of 800 there is no target, and the result is
    // 1 or 0.
    if (stageWidth == 800 && x >= 454 && x <= 488 && y >= 408 && y <= 440) return 2;
    if (stageWidth > 800 && x >= 539 && x <= 573 && y >= 480 && y <= 512) return 2;
    return 0;
}

}  // namespace browser
