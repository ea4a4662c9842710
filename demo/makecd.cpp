// Makes the sample content CD of vexo8: a program folder with "vexo8.ini",
// the data folder "daten" (check file, masks per screen width, a start
// page, chapters with kapitel.dat and page lists, pictures, form pages, a
// DATEN container holding one chapter, a help page and the list of all
// chapters that the menus name) and the update folder "update". Some names
// hold umlauts (CP1252 in the pages, UTF-8 on disk). Below "ablauf" lie
// small workflow editions, each with a program folder of its own.
//
// Usage: demo_makecd <target folder>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/datenwriter.h"
#include "demo/demofile.h"
#include "demo/suchindex.h"

namespace {

namespace fs = std::filesystem;

using demo::Write;

// A small GIF picture: w x h pixels of one colour (uncompressed LZW codes).
std::string Gif(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    std::string s = "GIF89a";
    // GIF stores 16-bit numbers low byte first: 640 (0x0280) is written as 80 02.
    auto u16 = [&](int v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    u16(w);
    u16(h);
    s += static_cast<char>(0x80);   // global colour table of 2 entries
    // Background colour index 0, then no aspect ratio given. The zero bytes are appended as single
    // characters, because a zero inside a plain literal would end the text.
    s += '\0';
    s += '\0';
    // Entry 0 of the colour table is the wanted colour and the three zero bytes after it make
    // entry 1 black. All pixels use entry 0.
    s += static_cast<char>(r);
    s += static_cast<char>(g);
    s += static_cast<char>(b);
    s += std::string(3, '\0');
    // Image descriptor: the picture starts at 0,0 and covers the whole screen size. The zero byte
    // after the sizes means no colour table of its own and no interlacing.
    s += ',';
    u16(0);
    u16(0);
    u16(w);
    u16(h);
    s += '\0';
    s += static_cast<char>(2);   // minimum code size
    // Codes of 3 bits: a clear code before every second pixel keeps the width at 3.
    std::vector<int> codes;
    const int pixels = w * h;
    for (int i = 0; i < pixels; ++i) {
        // A minimum code size of 2 makes 4 the clear code and 5 the end code. Three pixels become
        // 4 0 0 4 0 5. Without the repeated clear code a decoder's table would fill up and it
        // would expect 4-bit codes.
        if (i % 2 == 0) codes.push_back(4);
        codes.push_back(0);
    }
    codes.push_back(5);
    std::string data;
    unsigned acc = 0;
    int bits = 0;
    // Packs the codes low bits first. The six codes of a three-pixel picture, 4 0 0 4 0 5, come
    // out as the bytes 04 88 02; the last one holds the two bits left over, filled up with zeros.
    for (int c : codes) {
        acc |= static_cast<unsigned>(c) << bits;
        bits += 3;
        while (bits >= 8) {
            data += static_cast<char>(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) data += static_cast<char>(acc & 0xFF);
    // The data go out in blocks with a length byte in front, which is why a block holds at most
    // 255 bytes. A 16 x 16 picture needs 385 codes, or 145 bytes, and fits in one block.
    for (size_t i = 0; i < data.size(); i += 255) {
        const std::string block = data.substr(i, 255);
        s += static_cast<char>(block.size());
        s += block;
    }
    // A block of length zero ends the picture data, and the semicolon ends the file.
    s += '\0';
    s += ';';
    return s;
}

// A small 256-colour PCX picture (version 5, run-length encoded, palette at
// the end): w x h pixels of colour 1, the colours a grey ramp with colour 1
// replaced by the given one.
std::string Pcx(int w, int h, unsigned char r = 1, unsigned char g = 1, unsigned char b = 1) {
    // The PCX header is 128 bytes long; what is not set below stays zero.
    std::string s(128, '\0');
    // PCX mark, version 5, run-length encoding and 8 bits per pixel, one byte each.
    s[0] = 10;
    s[1] = 5;
    s[2] = 1;
    s[3] = 8;
    auto put16 = [&](size_t at, int v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    // The header holds the last column and row, not the size: a width of 32 is stored as 31.
    put16(8, w - 1);
    put16(10, h - 1);
    put16(12, 72);
    put16(14, 72);
    // One colour plane, so a line of the picture is a single run of palette indexes.
    s[65] = 1;
    // PCX wants an even number of bytes per line: 33 pixels take 34 bytes, 32 stay 32. The padding
    // is drawn in colour 1 too.
    const int line = (w + 1) & ~1;
    put16(66, line);
    put16(68, 1);
    for (int y = 0; y < h; ++y) {
        // Runs start anew on each line, and the low six bits of the count byte hold at most 63. A
        // line of 64 pixels is therefore written as FF 01 C1 01.
        int left = line;
        while (left > 0) {
            const int run = std::min(left, 63);
            s += static_cast<char>(0xC0 | run);
            s += static_cast<char>(1);
            left -= run;
        }
    }
    // The byte 12 announces the palette. Readers look for it 769 bytes before the end of the file,
    // so nothing may be appended after the 256 colours.
    s += static_cast<char>(12);
    for (int i = 0; i < 256; ++i) {
        // With the default arguments this entry equals the grey ramp's own value 1,1,1, so the
        // picture is almost black.
        if (i == 1) {
            s += static_cast<char>(r);
            s += static_cast<char>(g);
            s += static_cast<char>(b);
        } else {
            s += std::string(3, static_cast<char>(i));
        }
    }
    return s;
}

// A name of the system's texts (CP1252) as it is on disk (UTF-8).
fs::path OnDisk(const std::string& cp1252) {
    std::string utf8;
    // The loop variable is unsigned, since with a signed char the umlauts would be negative and
    // pass for ASCII.
    for (unsigned char c : cp1252) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {   // the names here use Latin-1 letters only
            // Two bytes per letter: 0xFC, the u umlaut, becomes C3 BC.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return fs::path(utf8);
}

// Reads a file that was written (for the word indexes).
std::string ReadBack(const fs::path& path) {
    // Gives the bytes unchanged, so pages stay in CP1252. A file that cannot be opened gives an
    // empty text.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Title and body go in as they are, without escaping, so callers pass finished markup with umlauts
// as CP1252 bytes.
std::string Page(const std::string& title, const std::string& body, const std::string& bg = "#FFFFFF") {
    return "<html><head><title>" + title + "</title></head>\r\n<body bgcolor=\"" + bg + "\">\r\n" + body +
           "\r\n</body></html>\r\n";
}


// The workflow editions, each a program folder of its own below "ablauf"
// (the edition settings file's name switches the workflow): the hazard
// analysis with safety checks, generated pages and the order page
// ("ny"), the check edition ("quav") and the application trainer ("jiv").
void Edition(const fs::path& root, const std::string& ini, const std::string& start) {
    // The value of pruef_datei is the name of the file written next into the data folder, and
    // uvv.qd6 is the mask written in the loop below. Change these names together.
    Write(root / "vexo8.ini", "[Optionen]\r\nTitel=Workflow-Ausgabe (Beispiel)\r\nIniName=" + ini +
                                  "\r\npruef_datei=ablauf-cd\r\nAufloesung=auto\r\nSymbolleiste=1\r\nMenu=0\r\n"
                                  "[HTM_Vexo6_Map]\r\n1=;uvv.qd6\r\n");
    const fs::path daten = root / "daten";
    Write(daten / "ablauf-cd", "Beispiel\r\n");
    // The area stays 640 x 480 in every width folder here, unlike the masks of the main CD, which
    // are sized per stage.
    for (const char* folder : {"mask", "mask800", "mask1024", "mask1152", "mask1280"}) {
        Write(daten / folder / "m1.qd6", "{Start}|TITLE Workflow||HTML 0,0,640,480," + start + "||ENDE|\r\n");
        Write(daten / folder / "uvv.qd6", "{Seiten}|HTML 0,0,640,480||ENDE|\r\n");
    }
    Write(daten / "qdpic999.pcx", Pcx(32, 32));
}

void AnalyseEdition(const fs::path& root) {
    // Lays down the settings, masks and button sheet first; the rest adds the pages that
    // inhalt.htm leads to.
    Edition(root, "ny_cd.ini", "inhalt.htm");
    const fs::path daten = root / "daten";
    Write(daten / "inhalt.htm",
          Page("Analyse", "<ul><li><a id=\"bearb\" href=\"html\\ga-bearb.htm\">Analyse bearbeiten</a>"
                          "<li><a id=\"check\" href=\"sc\\titel.htm\">Sicherheitscheck</a></ul>"));
    // The two fb_ links lead to files written below. The targets that begin with $ have no file on
    // the CD.
    Write(daten / "html" / "ga-bearb.htm",
          Page("Analyse bearbeiten", "<p><a href=\"..\\f_bau\\fb_1.htm\">Leitern</a> <a href=\"..\\f_bau\\fb_2.htm\">"
                                     "Ger\xFCste</a> <a href=\"$galaden\">Laden</a> <a href=\"$ergtab2\">Ergebnis</a>"
                                     " <a href=\"$ergtab\">M\xE4ngel</a> <a href=\"$arbmed\">Vorsorge</a></p>"));
    // Chapter c is line c + 1; its title stands from the 44th character on.
    Write(daten / "fak" / "inhalt.htm", "<html><body>\r\n<p>" + std::string(40, ' ') + "Baustelle</p>\r\n");
    // The third link, gen.ga, has no file in f_bau. Its name is the Name entry in formulare1.txt,
    // from which the list is to be generated.
    Write(daten / "fak" / "1_1.htm", "<html><head><TITLE>Leitern und Ger\xFCste</TITLE></head><body>"
                                     "<a href=\"..\\f_bau\\fb_1.htm\">Leitern</a><br>"
                                     "<a href=\"..\\f_bau\\fb_2.htm\">Ger\xFCste</a><br>"
                                     "<a href=\"..\\f_bau\\gen.ga\">Erzeugte Liste</a></body></html>");
    // One question with three fields whose ids share the number: id "1" gives c1, m1 and t1. The
    // numbers run on from fb_1.htm to fb_2.htm, so that no field id occurs twice in the two pages.
    auto row = [](const std::string& id, const std::string& question) {
        return "<ZZZ><tr><td><VN0></td><td>" + question + "</td><td><input type=checkbox id=\"c" + id +
               "\"></td><td><input type=checkbox id=\"m" + id + "\"></td><td><input type=text size=20 id=\"t" + id +
               "\"></td></tr></ZZZ>\r\n";
    };
    const std::string head =
        "<table border=1>\r\n<ZZZ HEAD><tr><th>Nr</th><th>Frage</th><th>ja</th><th>Mangel</th><th>Bemerkung</th></tr></ZZZ>\r\n";
    // "gepr\xFC" and "ft?" are separate literals because f is a hex digit and would otherwise join
    // the escape. "Ger\xFCst" needs no split, as s is none.
    Write(daten / "f_bau" / "fb_1.htm", Page("Leitern", head + row("1", "Leitern gepr\xFC" "ft?") +
                                                            row("2", "Sprossen heil?") + "</table>"));
    Write(daten / "f_bau" / "fb_2.htm", Page("Ger\xFCste", head + row("3", "Ger\xFCst verankert?") + "</table>"));
    // Page order of the folder, one file name per line. The names must match the two files above.
    Write(daten / "f_bau" / "ord", "fb_1.htm\r\nfb_2.htm\r\n");
    Write(daten / "grafik" / "BEMERK.GIF", Gif(16, 16, 0xFF, 0xE0, 0x40));
    // This piece and mae_anf.htm leave the body open; gef_end.htm holds the closing tags for a
    // page put together from them.
    Write(daten / "ga" / "gef_anf.htm", "<html><head><title>Ergebnis</title></head><body><h1>Markierte Felder</h1>\r\n");
    Write(daten / "ga" / "mae_anf.htm", "<html><head><title>M\xE4ngel</title></head><body><h1>M\xE4ngel</h1>\r\n");
    Write(daten / "ga" / "gef_end.htm", "\r\n</body></html>\r\n");
    // A checklist generated from the form sources of the program folder.
    Write(root / "formulare1.txt", "Name=gen.ga\r\nTyp=muster.htm\r\nTitel=Erzeugte Liste\r\nFrage=Erste Frage\r\n"
                                   "Frage=Zweite Frage mit [Regel] ..\\html\\ga-bearb.htm.\r\n\r\n");
    // The template that formulare1.txt names in its Typ line. The marks &&(Titel) and &&(Frage)
    // carry the key names used there; the source has two Frage lines while the template has one
    // row between the ZZZ tags.
    Write(root / "muster.htm", "<html><head><title>&&(Titel)</title></head><body><table>\r\n\r\n"
                               "<ZZZ><tr><td>&&(Frage)</td><td><input type=checkbox></td></tr></ZZZ>\r\n\r\n"
                               "</table></body></html>\r\n");
    // The safety check: the page skeleton of thirteen parts, the check data
    // and its title page.
    Write(daten / "ga" / "vorlage.htm",
          "<html><head><title>%s</title></head><body><h2>%s</h2><form name=\"form_pre\">@<h3 id=\"titel\">%s</h3>@"
          "<p><input type=checkbox value=\"%d\"%s> %d %s</p>@"
          "<p><input type=checkbox value=\"%d\"%s> %d sonstiges <input type=text name=\"%d\" value=\"%s\"></p>"
          "<p><input type=checkbox value=\"%d\"%s> %d entf\xE4llt <input type=text name=\"%d\" value=\"%s\"></p>@"
          "<ul><li>%s@<li>%s@</ul><p><a id=\"weiter\" href=\"%s\">weiter</a> <a id=\"eingaben\" href=\"%s\">Eingaben</a></p>@"
          "<table>@<tr><td><input type=text name=\"%d\" value=\"%s\"></td><td>%s</td><td><input type=text name=\"%d\" "
          "value=\"%s\"></td></tr>@</table>@<p>%s</p>@@%s</form></body></html>");
    // The head ends with a line of two hyphens, and each of the three sections with a line of
    // four. Lists within a line are separated by semicolons, so a semicolon cannot be part of an
    // entry.
    Write(daten / "sc" / "sc.ez",
          "Ueberschrift:  Bauhof-Check;\r\nUnterueberschrift:   Halle 1\r\n--\r\n"
          "Titel=Allgemeines\r\nOptionen:\r\nMassn: \r\nEingaben: \r\nVerw:\r\n----\r\n"
          "Titel=Leitern\r\nOptionen:in Ordnung;beschaedigt;\r\nMassn: Leiter tauschen;Pruefen\r\nEingaben: Wer;Bis wann\r\n"
          "Verw:VBG 37;R 1\r\nBeachte: Leitern nie als Arbeitsplatz\r\n----\r\n"
          "Titel=Gerueste\r\nOptionen:verankert;lose;\r\nMassn: Anker setzen\r\nEingaben: Wer\r\nVerw:Sonst\r\n----\r\n");
    // Four fields, each with a %d for its name and a %s for its value. Number and order of the
    // placeholders are part of the format and must not be changed alone.
    Write(daten / "sc" / "titel.htm",
          "<!--.ez-->=<html><head><title>Sicherheitscheck</title></head><body><form name=\"form_pre\">"
          "<p>Firma <input type=text name=\"%d\" value=\"%s\"> Ort <input type=text name=\"%d\" value=\"%s\"> "
          "<input type=hidden name=\"%d\" value=\"%s\"><input type=hidden name=\"%d\" value=\"%s\"></p></form>"
          "<p><a id=\"start\" href=\"sc.ez?1\">Beginnen</a></p></body></html>");
    // The entries after the title page are sc.ez with a query, not files of their own.
    Write(daten / "sc" / "ord", "titel.htm\r\nsc.ez?1\r\nsc.ez?2\r\n");
    // The order page reads its query itself.
    Write(daten / "bestell" / "bestell.htm",
          Page("Bestellung", "<p id=\"q\"></p><script>document.getElementById('q').textContent = decodeURIComponent(location.search);</script>"));
}

void CheckEdition(const fs::path& root) {
    // The start page is written with backslashes because it goes into the mask text; the file
    // itself is written through path parts below.
    Edition(root, "quav_sc.ini", "quav\\checks\\beispiel.htm");
    const fs::path daten = root / "daten";
    Write(daten / "quav" / "checks" / "beispiel.htm",
          Page("Beispiel", "<p><a id=\"leiter\" href=\"leiter.htm\">Leitern</a> <a id=\"kabel\" href=\"kabel.htm\">Kabel</a>"
                           " <a href=\"$quav_erglist\">Ergebnisliste</a> <a href=\"$quav_maengel\">M\xE4ngelbericht</a></p>"));
    // This page and kabel.htm are placeholders. Their names return as Name entries in
    // formulare1.txt, which holds the questions for the generated pages.
    Write(daten / "quav" / "checks" / "leiter.htm", Page("Leitern (Quelle)", "<p>wird erzeugt</p>"));
    Write(daten / "quav" / "checks" / "kabel.htm", Page("Kabel (Quelle)", "<p>wird erzeugt</p>"));
    // Seven %s marks: the title, the heading and five in the paragraph. The body is left open at
    // the end.
    Write(daten / "ga" / "ga.htm", "<html><head><title>%s</title></head><body><h1>%s</h1><p>%s %s %s %s %s</p>\r\n");
    // A blank line closes each form. Both name quavmuster.htm as their template; the first brings
    // two questions, the second one.
    Write(root / "formulare1.txt",
          "Name=leiter.htm\r\nTyp=quavmuster.htm\r\nTitel=Leitern\r\nFrage=Leiter standsicher?\r\nFrage=Sprossen heil?\r\n\r\n"
          "Name=kabel.htm\r\nTyp=quavmuster.htm\r\nTitel=Kabel\r\nFrage=Kabel isoliert?\r\n\r\n");
    // The row between the ZZZ tags is set off by blank lines, as in the template of the analysis
    // edition. The field names are left as ## marks: ##t for the text, ##c and ##cx for the two
    // boxes of a question.
    Write(root / "quavmuster.htm",
          "<html><head><title>&&(Titel)</title></head><body><form name='form_pre'>"
          "<p>Firma <input type=text name=##t></p><table>\r\n\r\n"
          "<ZZZ><tr><td>&&(Frage)</td><td><input type=checkbox value=##c> ok</td><td><input type=checkbox value=##cx> Mangel"
          "</td></tr></ZZZ>\r\n\r\n</table></form></body></html>\r\n");
}

void TrainerEdition(const fs::path& root) {
    Edition(root, "jiv_veltrino.ini", "jiv\\brief.htm");
    const fs::path daten = root / "daten";
    // The fields are named by number (1, 20 and 28), while the ids carry the readable names.
    Write(daten / "jiv" / "brief.htm",
          Page("Bewerbung", "<form name=\"form_pre\"><p>Name <input type=text name=\"1\" id=\"name\"> Firma <input "
                            "type=text name=\"20\" id=\"firma\"> Anrede <input type=text name=\"28\" id=\"anrede\"></p>"
                            "</form><p><a id=\"brief\" href=\"$jiv_makertf_a\">Anschreiben</a></p>"));
    // The letter template keeps its variable parts between # signs. The doubled backslashes are
    // C++ escapes, so the file holds single ones, as RTF needs.
    Write(daten / "manager" / "anschreiben1.rtf",
          "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\r\n\\pard #name#\\par\r\n\\pard #Addr1#\\par\r\n"
          "\\pard #Anrede#\\par\r\n\\pard #Einleitung#\\par\r\n}\r\n");
}

}  // namespace

// Exit code 2 means a missing argument, 1 a container or search index that could not be written,
// and 0 a run that reached the end.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_makecd <target folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path daten = root / "daten";
    std::error_code ec;
    // These three folders are deleted with all their content, so nothing from an earlier run
    // remains in them. Other files in the target folder are kept unless they are written anew
    // below.
    fs::remove_all(root / "daten", ec);
    fs::remove_all(root / "update", ec);
    fs::remove_all(root / "ablauf", ec);

    // The names in this text tie it to files written below: demo-cd is the check file, and kap.qd6
    // and uvv.qd6 are masks found in each width folder.
    Write(root / "vexo8.ini",
          "[Optionen]\r\nTitel=Baustellen-Sicherheit (Beispiel-CD)\r\nIniName=v8_demo.ini\r\n"
          "pruef_datei=demo-cd\r\nAufloesung=auto\r\nSymbolleiste=1\r\nMenu=0\r\n"
          "[Verzeichnis]\r\nUpdateDir=..\\update\r\n"
          "[HTM_Vexo6_Map]\r\n1=kap2;kap.qd6\r\n2=;uvv.qd6\r\n");
    Write(daten / "demo-cd", "Beispiel-CD\r\n");

    // Masks per screen width: the page fills the stage.
    const struct {
        // All five stages have the ratio 4:3. The folder name is what tells the widths apart on
        // the CD.
        const char* folder;
        int w, h;
    } stages[] = {{"mask", 640, 480}, {"mask800", 800, 600}, {"mask1024", 1024, 768},
                  {"mask1152", 1152, 864}, {"mask1280", 1280, 960}};
    for (const auto& st : stages) {
        // Left, top, width and height as the mask's HTML command takes them: for mask800 this is
        // "0,0,800,600".
        const std::string area = std::to_string(0) + "," + std::to_string(0) + "," + std::to_string(st.w) + "," +
                                 std::to_string(st.h);
        Write(daten / st.folder / "m1.qd6",
              "{Titelseite}|TITLE Baustellen-Sicherheit||HTML " + area + ",inhalt.htm||ENDE|\r\n");
        Write(daten / st.folder / "uvv.qd6", "{Seiten der Kapitel}|HTML " + area + "||ENDE|\r\n");
        Write(daten / st.folder / "kap.qd6", "{Seiten des gepackten Kapitels}|HTML " + area + "||ENDE|\r\n");
        // "Startseite" and "Sitemap" of the tool bar and the menu.
        Write(daten / st.folder / "inhalt.qd6",
              "{Startseite}|TITLE Baustellen-Sicherheit||HTML " + area + ",inhalt.htm||ENDE|\r\n");
        // A mask that fills the stage with a picture whose name holds an umlaut.
        Write(daten / st.folder / "bild.qd6", "{Maskenbild}|TITLE Maskenbild||BACK:gr\xFCn.pcx||VEFF:0||ENDE|\r\n");
    }

    Write(daten / "bilder" / "logo.gif", Gif(16, 16, 0x20, 0x60, 0xC0));
    // The engine's button sheet, loaded when a mask first runs.
    Write(daten / "qdpic999.pcx", Pcx(32, 32));
    // The mask bild.qd6 names this picture in CP1252, while the file on disk gets the UTF-8 name,
    // so both spellings have to stay in step.
    Write(daten / OnDisk("gr\xFCn.pcx"), Pcx(64, 48, 0x20, 0xA0, 0x40));
    // Start page with a link to every part of the sample. The link to kap2\p1.htm has no loose
    // file behind it, since that page is packed into the container.
    Write(daten / "inhalt.htm",
          Page("Inhalt",
               "<h1>Baustellen-Sicherheit</h1>\r\n<img id=\"logo\" src=\"bilder\\logo.gif\" width=64 height=64>\r\n"
               "<ul>\r\n<li><a id=\"weiter\" href=\"kap1\\s1.htm\">Kapitel 1: Ger\xFCste</a>\r\n"
               "<li><a id=\"kap2\" href=\"kap2\\p1.htm\">Kapitel 2: Leitern (gepackt)</a>\r\n"
               "<li><a id=\"formular\" href=\"formular\\formular.htm\">Formulare</a>\r\n"
               "<li><a id=\"pruefung\" href=\"kap1\\Pr\xFC" "fung.htm\">Pr\xFC" "fung</a>\r\n"
               "<li><a id=\"sicher\" href=\"sicher\\test.htm\">Seitenskript</a>\r\n"
               "<li><a id=\"maske\" href=\"bild.qd6\">Maskenbild</a>\r\n</ul>",
               "#FFE0A0"));
    Write(daten / "help" / "inhalt.htm",
          Page("Hilfe", "<p>Hilfe zur Beispiel-CD: die Kapitel stehen auf der <a href=\"..\\inhalt.htm\">Startseite"
                        "</a>; die Symbolleiste bl\xE4ttert vor und zur\xFC" "ck.</p>"));
    Write(daten / "listen" / "ges_list.htm",
          Page("Gesamtinhalt", "<ul>\r\n<li><a href=\"..\\kap1\\s1.htm\">Kapitel 1: Ger\xFCste</a>\r\n"
                               "<li><a href=\"..\\kap2\\p1.htm\">Kapitel 2: Leitern</a>\r\n"
                               "<li><a href=\"..\\kap1\\Pr\xFC" "fung.htm\">Pr\xFC" "fung</a>\r\n</ul>"));

    Write(daten / "kap1" / "kapitel.dat", "Handbuch\r\nBaustelle\r\n-9999\r\nGer\xFCste\r\n");
    // Lists s1 to s3 only. The other pages of the chapter, the one with the umlaut and
    // sicherung.htm, are reached through links or the contents tree.
    Write(daten / "kap1" / "ord", "s1.htm\r\ns2.htm\r\ns3.htm\r\n)\r\n");
    Write(daten / "kap1" / "bild.gif", Gif(8, 8, 0xC0, 0x20, 0x20));
    Write(daten / "kap1" / "s1.htm",
          Page("Seite 1", "<h2>Ger\xFCste</h2><img src=\"bild.gif\" width=32 height=32>\r\n"
                          "<p><a id=\"naechste\" href=\"s2.htm\">weiter</a> <a id=\"oben\" href=\"#ende\">Ende</a>"
                          " <a id=\"zurueck\" href=\"..\\inhalt.htm\">Inhalt</a></p>\r\n<p id=\"ende\">Ende</p>",
               "#E0FFE0"));
    // The text names its origin because the update folder holds a second s2.htm, so the page
    // itself shows which of the two was opened.
    Write(daten / "kap1" / "s2.htm", Page("Seite 2", "<p>Seite 2 (von der CD)</p>"));
    Write(daten / "kap1" / "s3.htm",
          Page("Seite 3", "<p>Seite 3</p>\r\n<p><a id=\"anmerkung\" href=\"$bem\">Anmerkung zu dieser Seite</a></p>"));
    // The mark of a page with a note.
    Write(daten / "logos" / "anmerk.gif", Gif(16, 16, 0xFF, 0xE0, 0x40));
    // A page and a picture whose names hold umlauts.
    Write(daten / "kap1" / OnDisk("Gr\xFCn.gif"), Gif(8, 8, 0x20, 0xA0, 0x40));
    // The file name goes through OnDisk, but the picture's name inside the page stays CP1252 like
    // the rest of the text.
    Write(daten / "kap1" / OnDisk("Pr\xFC" "fung.htm"),
          Page("Pr\xFC" "fung", "<h2>Pr\xFC" "fung des Ger\xFCstes</h2>\r\n"
                                "<img id=\"gruen\" src=\"Gr\xFCn.gif\" width=96 height=96>\r\n"
                                "<p><a id=\"zurueck\" href=\"..\\inhalt.htm\">Inhalt</a></p>",
               "#FFFFFF"));
    // Same relative path as the page in the data folder; only the text differs. The word index
    // further down is built from the data folder's version.
    Write(root / "update" / "kap1" / "s2.htm", Page("Seite 2", "<p>Seite 2 (aktualisiert)</p>"));

    // A long page whose words the search finds far down (the hit marking
    // scrolls there).
    {
        // Forty paragraphs of filler push the last one far down. Its word "Seitenschutz" occurs
        // nowhere else on the page, so a search for it has just one place to go.
        std::string body = "<h2>Absturzsicherung</h2>\r\n";
        for (int i = 1; i <= 40; ++i)
            body += "<p>Abschnitt " + std::to_string(i) + ": Bei Arbeiten in der H\xF6he gilt die Regel.</p>\r\n";
        body += "<p id=\"treffer\">Ein Seitenschutz am Ger\xFCst verhindert den Absturz.</p>\r\n";
        Write(daten / "kap1" / "sicherung.htm", Page("Absturzsicherung", body));
    }

    // The second chapter lies in the container only (its folder exists, empty).
    fs::create_directories(daten / "kap2");
    // Kept in variables because the two pages are needed twice: here for the container and later
    // for the word index, which has no loose file to read.
    const std::string leitern1 = Page("Leitern 1", "<p>Gepackte Seite 1</p><a id=\"naechste\" href=\"p2.htm\">weiter</a>");
    const std::string leitern2 = Page("Leitern 2", "<p>Gepackte Seite 2: Anlegeleitern</p>");
    // The four files are packed one by one in this order. The page list is called ord.js here and
    // is written as a script array, where the loose chapter has a plain "ord".
    const demo::TContainer c = demo::BuildContainer({
        {"kap2",
         {{"p1.htm", leitern1},
          {"p2.htm", leitern2},
          {"kapitel.dat", "Handbuch\r\nLeitern\r\n"},
          {"ord.js", "ord=new Array(\r\n\"p1.htm\",\r\n\"p2.htm\",\r\n)\r\n"}}},
    });
    // Puts DATEN.IDX and DATEN.dat into the data folder. On failure the run ends here, before the
    // search index and the editions are made.
    if (!demo::WriteContainer(c, daten.string())) return 1;

    // Two ways of sending: the first form goes by GET to ergebnis.htm, the second by POST to the
    // formdata address, for which no page is written.
    Write(daten / "formular" / "formular.htm",
          Page("Formulare",
               "<form name=\"suche\" id=\"get\" method=\"get\" action=\"ergebnis.htm\">\r\n"
               "<input type=\"text\" name=\"feld\" id=\"feld\"> <input type=\"submit\" value=\"Senden\"></form>\r\n"
               "<form name=\"vorgaben\" id=\"post\" method=\"post\" action=\"formdata://savedefaults/\">\r\n"
               "<input type=\"text\" name=\"name\" id=\"name\"> <input type=\"checkbox\" name=\"cb_1\" value=\"1\" "
               "id=\"cb\" checked> <input type=\"submit\" value=\"Speichern\"></form>"));
    // Target of the GET form. The page is fixed and does not show the value sent.
    Write(daten / "formular" / "ergebnis.htm", Page("Ergebnis", "<p>Formular angekommen.</p>"));
    // What a page script of the CD may do: change its page, reckon, answer
    // clicks. (Files outside the CD stay closed to it.)
    Write(daten / "sicher" / "test.htm",
          Page("Seitenskript",
               "<h2>Was ein Seitenskript darf</h2>\r\n"
               "<p>Ger\xFCsth\xF6he in Metern: <input id=\"hoehe\" value=\"12\" size=4> "
               "<button id=\"rechne\" type=\"button\">Verankerungen berechnen</button></p>\r\n"
               "<p id=\"anker\"></p>\r\n<p id=\"r\"></p>\r\n<script>\r\n"
               "var out = [];\r\n"
               "function note(t) { out.push(t); document.getElementById('r').textContent = out.join(' | '); }\r\n"
               "function rechne() {\r\n"
               "  var h = parseFloat(document.getElementById('hoehe').value.replace(',', '.')) || 0;\r\n"
               "  var lagen = Math.max(1, Math.ceil(h / 4));\r\n"
               "  document.getElementById('anker').textContent = 'Verankerungslagen: ' + lagen + "
               "' (alle 4 m eine Lage)';\r\n"
               "  return lagen;\r\n"
               "}\r\n"
               "document.getElementById('rechne').addEventListener('click', rechne);\r\n"
               "note('Text der Seite ge\xE4ndert');\r\n"
               "note('gerechnet: ' + rechne() + ' Lagen');\r\n"
               "note('fertig');\r\n"
               "</script>"));
    // The contents tree ("inhalt" beside the program) and the word indexes
    // of the pages for the full-text search.
    Write(root / "inhalt",
          "+Kapitel 1: Ger\xFCste=kap1/s1.htm\r\n"
          " Seite 1=kap1/s1.htm\r\n Seite 2=kap1/s2.htm\r\n Seite 3=kap1/s3.htm\r\n"
          " Pr\xFC" "fung=kap1/Pr\xFC" "fung.htm\r\n Absturzsicherung=kap1/sicherung.htm\r\n"
          "+Kapitel 2: Leitern=kap2/p1.htm\r\n Leitern 1=kap2/p1.htm\r\n Leitern 2=kap2/p2.htm\r\n"
          "Formulare=formular/formular.htm\r\nHilfe=help/inhalt.htm\r\n");
    // Pages for the full-text search, with backslash paths and titles in CP1252. A new page of the
    // CD is not found by the search until it is entered here.
    const struct {
        const char* path;
        const char* title;
    } indexed[] = {
        {"inhalt.htm", "Inhalt, Startseite"},
        {"kap1\\s1.htm", "Seite 1, Kapitel 1: Ger\xFCste"},
        {"kap1\\s2.htm", "Seite 2, Kapitel 1: Ger\xFCste"},
        {"kap1\\s3.htm", "Seite 3, Kapitel 1: Ger\xFCste"},
        {"kap1\\Pr\xFC" "fung.htm", "Pr\xFC" "fung, Kapitel 1: Ger\xFCste"},
        {"kap1\\sicherung.htm", "Absturzsicherung, Kapitel 1: Ger\xFCste"},
        {"kap2\\p1.htm", "Leitern 1, Kapitel 2: Leitern"},
        {"kap2\\p2.htm", "Leitern 2, Kapitel 2: Leitern"},
        {"formular\\formular.htm", "Formulare"},
        {"help\\inhalt.htm", "Hilfe"},
    };
    std::vector<demo::TIndexSeite> pages;
    for (const auto& page : indexed) {
        std::string rel = page.path;
        // The packed pages take their text from the variables above. The comparison needs the
        // exact backslash spelling of the table; for any other path the text stays empty and is
        // read from disk.
        std::string html = rel == "kap2\\p1.htm" ? leitern1 : rel == "kap2\\p2.htm" ? leitern2 : std::string();
        if (html.empty()) {
            std::string onDisk = rel;
            // Only the copy used for opening the file gets forward slashes and a UTF-8 name. The
            // index keeps the path as it stands in the table.
            std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
            html = ReadBack(daten / OnDisk(onDisk));
        }
        // The page is reduced to its words here, so the list holds no markup when the index is
        // built.
        pages.push_back({rel, page.title, demo::WorteAusHtml(html)});
    }
    // Comes after all page writes, because the words were read back from the finished files.
    if (!demo::SchreibeSuchIndex(demo::BaueSuchIndex(pages), root.string(), daten.string())) return 1;
    // The three editions lie in folders of their own and share no files with the main CD. Their
    // pages are not part of the search index made above.
    AnalyseEdition(root / "ablauf" / "ny");
    CheckEdition(root / "ablauf" / "quav");
    TrainerEdition(root / "ablauf" / "jiv");
    // Written last, so a run that ended early with exit code 1 does not renew it.
    Write(root / ".stamp", "ok\n");
    return 0;
}
