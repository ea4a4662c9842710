// Makes the sample reference CD "Arvelo" of ravendo in the layout the data
// pool starts it from: an edition folder "ARV_0304" (the folder the data
// pool names for the edition 2003/2004; the browser is copied into it by
// the build) with the order files of the media order form beside the
// program, and its data folder "daten": the marker file "RVD-3", the masks
// per screen width (start mask, contents, the five area masks), a help
// page, regulations with chapter titles ("kapitel.dat") and a page order
// ("ord"), the pages the data pool opens for this edition, a checklist, and
// the media order form with its template; beside the program the contents
// file "inhalt" and the word indexes of the pages for the search (the parts
// that live on the CD in the data folder's "index"). Texts are CP1252.
//
// Usage: demo_makerefcd <target folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/demofile.h"
#include "demo/suchindex.h"

namespace {

namespace fs = std::filesystem;

using demo::Write;

std::string Page(const std::string& title, const std::string& body) {
    return "<HTML><HEAD><TITLE>" + title + "</TITLE></HEAD>\r\n<BODY>\r\n" + body + "\r\n</BODY></HTML>\r\n";
}

// A regulation page long enough for two printed sheets.
std::string Paragraphen(const std::string& name, int count, const std::string& lead = "") {
    std::string body = "<H2>" + name + "</H2>\r\n" + lead;
    for (int i = 1; i <= count; ++i)
        body += "<P>\xA7 " + std::to_string(i) + " " + name +
                ": Der Unternehmer hat daf\xFCr zu sorgen, dass Arbeitspl\xE4tze und Verkehrswege auf Baustellen "
                "sicher benutzt werden k\xF6nnen.</P>\r\n";
    body += "<P>Ende " + name + "</P>";
    return body;
}

// An 8-bit PCX picture of one colour (the engine's button sheet).
std::string Pcx(int w, int h) {
    std::string s(128, '\0');
    auto u16 = [&](size_t at, int v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    s[0] = 10;
    s[1] = 5;
    s[2] = 1;
    s[3] = 8;
    u16(8, w - 1);
    u16(10, h - 1);
    s[65] = 1;
    u16(66, w);
    u16(68, 1);
    for (int i = 0; i < w * h; ++i) {
        s += static_cast<char>(0xC1);
        s += '\x01';
    }
    s += '\x0C';
    for (int i = 0; i < 256; ++i) s += std::string(3, static_cast<char>(i == 1 ? 0xC0 : 0xFF));
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Aufruf: demo_makerefcd <Zielordner>\n");
        return 2;
    }
    const fs::path edition = fs::path(argv[1]) / "ARV_0304";
    const fs::path daten = edition / "daten";
    std::error_code ec;
    fs::remove_all(daten, ec);

    // Beside the program: the order files.
    Write(edition / "plz.txt", "10115#21\r\n50667#22\r\n80331#23\r\n01067#20\r\n");
    Write(edition / "bgaddr.txt",
          "<P>Bezirksverwaltung Berlin<BR>Beispielstra\xDF\x65 1<BR>10115 Berlin</P>\r\n"
          "<P>Bezirksverwaltung K\xF6ln<BR>Domplatz 2<BR>50667 K\xF6ln</P>\r\n"
          "<P>Bezirksverwaltung M\xFCnchen<BR>Marienplatz 3<BR>80331 M\xFCnchen</P>\r\n");
    Write(edition / "artikel.dat",
          "100#Brosch\xFCre Ger\xFCstbau#B-100#\r\n101#Video Absturzsicherung#V-101#\r\n"
          "102#Plakat Helm tragen#P-102#\r\n");

    Write(daten / "RVD-3", "Arvelo 2003/2004\r\n");
    Write(daten / "qdpic999.pcx", Pcx(32, 32));
    const struct {
        const char* folder;
        int w, h;
    } stages[] = {{"mask", 640, 480}, {"mask800", 800, 600}, {"mask1024", 1024, 768}};
    for (const auto& st : stages) {
        const std::string area = "0,0," + std::to_string(st.w) + "," + std::to_string(st.h);
        Write(daten / st.folder / "m1.qd6", "{Startmaske}|TITLE Arvelo 2003/2004||ENDE|\r\n");
        Write(daten / st.folder / "inhalt.qd6",
              "{Inhalt}|TITLE Inhalt||HTML " + area + ",inhalt.htm||ENDE|\r\n");
        Write(daten / st.folder / "ges_inh.qd6",
              "{Gesamtinhalt}|TITLE Gesamtinhalt||HTML " + area + ",inhalt.htm||ENDE|\r\n");
        for (const char* m : {"uvv_serv", "uvv_baus", "uvv_fach", "uvv_plan", "uvv_gese"})
            Write(daten / st.folder / (std::string(m) + ".qd6"), std::string("{") + m + "}|ENDE|\r\n");
    }

    Write(daten / "inhalt.htm",
          Page("Arvelo: Inhalt, Vorschriften und Regeln",
               "<H1>Arvelo 2003/2004</H1>\r\n<UL>\r\n"
               "<LI><A HREF=\"UVV\\35\\titel.htm\">UVV 35: Aufz\xFCge</A>\r\n"
               "<LI><A HREF=\"UVV\\21\\Anh1.htm\">UVV 21: Druckbeh\xE4lter</A>\r\n"
               "<LI><A HREF=\"ZH\\Z228\\titel.htm\">ZH 228: Elektrische Anlagen</A>\r\n"
               "<LI><A HREF=\"FORM\\medien.htm\">Medien bestellen</A>\r\n</UL>"));
    Write(daten / "help" / "inhalt.htm",
          Page("Hilfe", "<H1>Hilfe</H1>\r\n<P>F3 zeigt den Inhalt, Esc geht zur\xFC\x63k, die Pfeiltasten "
                        "bl\xE4ttern im Kapitel.</P>\r\n<P><A HREF=\"..\\inhalt.htm\">Inhalt</A></P>"));

    // A regulation with chapter titles and a page order of four documents.
    const fs::path uvv35 = daten / "UVV" / "35";
    Write(uvv35 / "kapitel.dat",
          "UVV 35\r\nAufz\xFCge\r\n-2\r\nI. Geltungsbereich\r\n-9\r\nII. Bau und Ausr\xFCstung\r\n");
    Write(uvv35 / "ord", "titel.htm\r\n1.htm\r\n2.htm\r\n3.htm\r\n");
    Write(uvv35 / "titel.htm", Page("UVV 35: Aufz\xFCge, Titel", Paragraphen("Titel", 60)));
    Write(uvv35 / "1.htm",
          Page("UVV 35: Aufz\xFCge, Abschnitt 1",
               Paragraphen("Abschnitt 1", 60, "<P>Schachtt\xFCren der Aufz\xFCge sind zu verriegeln.</P>\r\n")));
    Write(uvv35 / "2.htm", Page("UVV 35: Aufz\xFCge, Abschnitt 2", Paragraphen("Abschnitt 2", 60)));
    Write(uvv35 / "3.htm", Page("UVV 35: Aufz\xFCge, Abschnitt 3", Paragraphen("Abschnitt 3", 60)));

    // The pages the data pool opens for this edition.
    Write(daten / "UVV" / "21" / "Anh1.htm",
          Page("UVV 21: Druckbeh\xE4lter, Anhang 1",
               Paragraphen("Anhang 1", 5, "<P>Druckbeh\xE4lter und Schachtt\xFCren pr\xFC\x66t der Sachkundige.</P>\r\n")));
    Write(daten / "ZH" / "Z228" / "titel.htm",
          Page("ZH 228: Elektrische Anlagen auf Baustellen", Paragraphen("ZH 228", 5)));
    Write(daten / "BAU" / "I_BAUSTE" / "titel.htm",
          Page("Baustellenverordnung", Paragraphen("Baustellenverordnung", 5)));
    // The title pages of the other regulations in the demo catalogue (the
    // data pool's page rules for this edition; folder names without regard
    // to case, as the CD's are read).
    struct TitlePage {
        const char* path;
        const char* title;
    };
    static const TitlePage titlePages[] = {
        {"1/titel.htm", "VBG 1: Allgemeine Vorschriften"},
        {"4/titel.htm", "VBG 4: Elektrische Anlagen und Betriebsmittel"},
        {"9/titel.htm", "VBG 9: Krane"},
        {"37/titel.htm", "VBG 37: Bauarbeiten"},
        {"100/titel.htm", "VBG 100: Arbeitsmedizinische Vorsorge"},
        {"121/titel.htm", "VBG 121: L\xE4rm"},
        {"37/4_TITEL.HTM", "DIN 4124: Baugruben und Gr\xE4\x62\x65n"},
        {"z534_0/TITEL.HTM", "DIN 4420: Arbeits- und Schutzger\xFCste"},
        {"A_139/A_139.HTM", "RSA 95: Richtlinien f\xFCr die Sicherung von Arbeitsstellen an Stra\xDF\x65n"},
        {"GV/arbstaettv/titel.htm", "Arbeitsst\xE4ttenverordnung"},
        {"GV/ASR/inhalt.htm", "Arbeitsst\xE4ttenrichtlinien"},
        {"GV/GEFSTOFFV/titel.htm", "Gefahrstoffverordnung"},
        {"GV/STVO/titel.htm", "Stra\xDF\x65nverkehrs-Ordnung"},
        {"TRGS519/TITEL.HTM", "TRGS 519: Asbest"},
        {"TR/TRGS.HTM", "Technische Regeln f\xFCr Gefahrstoffe"},
    };
    for (const TitlePage& t : titlePages) Write(daten / t.path, Page(t.title, Paragraphen(t.title, 3)));

    // The media order form and its template.
    Write(daten / "FORM" / "medien.htm",
          Page("Medien bestellen",
               "<H2>Medien bestellen</H2>\r\n<P>Anzahl Brosch\xFCre Ger\xFCstbau: <INPUT NR=100 SIZE=4></P>\r\n"
               "<P>Anzahl Video Absturzsicherung: <INPUT NR=101 SIZE=4></P>\r\n"
               "<P>Anzahl Plakat Helm tragen: <INPUT NR=102 SIZE=4></P>\r\n"
               "<P><INPUT TYPE=submit VALUE=\"Bestellen\"></P>"));
    // A checklist whose check boxes print as boxes.
    Write(daten / "FORM" / "pruef.htm",
          Page("Pr\xFC\x66liste Ger\xFCst",
               "<H2>Pr\xFC\x66liste Ger\xFCst</H2>\r\n<P><INPUT TYPE=checkbox NR=10> Ger\xFCst verankert</P>\r\n"
               "<P><INPUT TYPE=checkbox NR=11> Bel\xE4ge vollst\xE4ndig</P>\r\n<P>Pr\xFC\x66\x65r: <INPUT NR=12 SIZE=20></P>"));
    Write(daten / "bestell.htm",
          "<HTML><HEAD><TITLE>Ihre Bestellung</TITLE></HEAD><BODY>\r\n<H2>Bestellung (100%%)</H2>\r\n%s\r\n"
          "<TABLE BORDER=1>\r\n<TR><TD>Anzahl</TD><TD>Titel</TD><TD>Bestellnummer</TD></TR>\r\n");

    // The contents of the CD, beside the program: a book per regulation.
    Write(edition / "inhalt",
          "+Vorschriften=inhalt.htm\r\n"
          " +UVV 35: Aufz\xFCge=UVV\\35\\titel.htm\r\n"
          "  Titel=UVV\\35\\titel.htm\r\n"
          "  Abschnitt 1=UVV\\35\\1.htm\r\n"
          "  Abschnitt 2=UVV\\35\\2.htm\r\n"
          " UVV 21: Druckbeh\xE4lter=UVV\\21\\Anh1.htm\r\n"
          "ZH 228: Elektrische Anlagen=ZH\\Z228\\titel.htm\r\n"
          "Pr\xFC\x66liste Ger\xFCst=FORM\\pruef.htm\r\n");

    // The word indexes of the pages.
    const struct {
        const char* path;
        const char* title;
    } indexed[] = {
        {"UVV\\35\\titel.htm", "UVV 35: Aufz\xFCge, Titel"},
        {"UVV\\35\\1.htm", "UVV 35: Aufz\xFCge, Abschnitt 1"},
        {"UVV\\35\\2.htm", "UVV 35: Aufz\xFCge, Abschnitt 2"},
        {"UVV\\35\\3.htm", "UVV 35: Aufz\xFCge, Abschnitt 3"},
        {"UVV\\21\\Anh1.htm", "UVV 21: Druckbeh\xE4lter, Anhang 1"},
        {"ZH\\Z228\\titel.htm", "ZH 228: Elektrische Anlagen auf Baustellen"},
        {"FORM\\pruef.htm", "Pr\xFC\x66liste Ger\xFCst"},
    };
    std::vector<demo::TIndexSeite> pages;
    for (const auto& page : indexed) {
        std::string onDisk = page.path;
        for (char& c : onDisk)
            if (c == '\\') c = '/';
        std::ifstream in(daten / onDisk, std::ios::binary);
        const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        pages.push_back({page.path, page.title, demo::WorteAusHtml(html)});
    }
    if (!demo::SchreibeSuchIndex(demo::BaueSuchIndex(pages), edition.string(), daten.string())) return 1;
    return 0;
}
