// The text rules of page loading, colour markers, printing and the order
// form: chapter titles, paging targets, marker offsets and tags, the stored
// marker lists, the print geometry and page order, printable form fields,
// the picture stripes, and the order page.
#include <gtest/gtest.h>

#include <map>

#include "memini.h"

#include "ravendo/bestellung.h"
#include "ravendo/drucken.h"
#include "ravendo/farbmarker.h"
#include "ravendo/seite.h"

namespace ravendo {
namespace {

using browser::TFarbmarke;

TEST(Kapitel, BookTitleAndHeadingByBound) {
    const std::string dat = "UVV 35\r\nAufzuege\r\n-2\r\nI. Geltung\r\nZweite Zeile\r\n-9\r\nII. Bau\r\n-\r\n";
    TSeitenZustand s;
    KapitelLesen(dat, "1.htm", s);
    EXPECT_EQ(s.kap_dat_flag, 2);
    EXPECT_EQ(s.szVBGName[0], "UVV 35");
    EXPECT_EQ(s.szVBGName[1], "Aufzuege");
    EXPECT_EQ(s.szKapitelName[0], "I. Geltung");
    EXPECT_EQ(s.szKapitelName[1], "Zweite Zeile");
    EXPECT_EQ(s.szKapitelName[2], "");   // the next line begins with "-"
    KapitelLesen(dat, "5.htm", s);
    EXPECT_EQ(s.szKapitelName[0], "II. Bau");
    EXPECT_EQ(s.kap_dat_flag_alt, 2);
    KapitelLesen(dat, "titel.htm", s);   // a name beginning with a letter gets no heading
    EXPECT_EQ(s.kap_dat_flag, 1);
    EXPECT_EQ(s.szKapitelName[0], "");
    KapitelLesen("", "1.htm", s);
    EXPECT_EQ(s.kap_dat_flag, 0);
}

TEST(Ord, PagingTargets) {
    const std::string ord = "titel.htm\r\n1.htm\r\n2.htm\r\nletzte.htm";
    EXPECT_EQ(OrdZiel(ord, "titel.htm", 1), "1.htm");
    EXPECT_EQ(OrdZiel(ord, "1.HTM", 1), "2.htm");
    EXPECT_EQ(OrdZiel(ord, "1.htm", -1), "titel.htm");
    EXPECT_EQ(OrdZiel(ord, "titel.htm", -1), "");
    EXPECT_EQ(OrdZiel(ord, "2.htm", 1), "letzte.htm");
    EXPECT_EQ(OrdZiel(ord, "letzte.htm", -1), "");   // a last line without a line end is never found
    EXPECT_EQ(OrdZiel(ord, "fehlt.htm", 1), "");
}

TEST(Farbmarker, OffsetsSkipTagsMarkersAndNoteBlocks) {
    const std::string t = "<P>ab<@farb1>cd</@farb1><-DA x>y>z>ef";
    // "<" not counted, "P>" counted; marker tags and the note block are not.
    EXPECT_EQ(farbmark_getoff(t, 3), 2);
    EXPECT_EQ(farbmark_getoff(t, 5), 4);
    EXPECT_EQ(farbmark_getoff(t, t.find("cd") + 2), 6);
    EXPECT_EQ(farbmark_getoff(t, t.size()), 8);
    EXPECT_EQ(farbmark_getp(t, 4), 5u);
    EXPECT_EQ(farbmark_getp(t, 1000), t.size());
    // A place inside a tag moves behind its ">".
    EXPECT_EQ(farbmark_getp("<FONT SIZE=2>x", 3), 13u);
}

TEST(Farbmarker, InsertedTagsLandAtTheirOwnOffsets) {
    std::string t = "<P>Hallo Welt</P>";
    farbmark_einfuegen(t, {{2, 7, 1}, {8, 12, 2}});
    EXPECT_EQ(t, "<P><@farb1>Hallo</@farb1> <@farb2>Welt</@farb2></P>");
}

TEST(Farbmarker, SetReplaceRemoveAndLimit) {
    std::vector<TFarbmarke> m = {{10, 20, 0}, {30, 40, 1}};
    FarbmarkeSetzen(m, 10, 20, 2);   // the same range in another colour replaces it
    EXPECT_EQ(m, (std::vector<TFarbmarke>{{30, 40, 1}, {10, 20, 2}}));
    FarbmarkeSetzen(m, 40, 50, 0);   // touching keeps the old one
    EXPECT_EQ(m.size(), 3u);
    FarbmarkeSetzen(m, 15, 35, 3);   // colour 3 removes what it touches
    EXPECT_EQ(m, (std::vector<TFarbmarke>{{40, 50, 0}}));
    std::vector<TFarbmarke> full;
    for (int i = 0; i < 10; ++i) full.push_back({i * 10, i * 10 + 5, 0});
    FarbmarkeSetzen(full, 200, 210, 1);
    EXPECT_EQ(full.size(), 10u);   // an 11th is not stored
    EXPECT_EQ(FarbmarkenWert({{1, 2, 0}, {3, 4, 2}}), "2,1,2,0,3,4,2,");
}

using testing::MemIni;

TEST(Farbmarker, StoredSetAndItsRemoval) {
    MemIni ini;
    FarbmarkenSchreiben(ini, "ravendo.ini", 0, "UVV\\35\\1.htm", {{1, 5, 2}});
    EXPECT_EQ(ini.v["ravendo.ini/Farbmarker/f0"], "UVV\\35\\1.htm");
    EXPECT_EQ(ini.v["ravendo.ini/Farbmarker/0"], "1,1,5,2,");
    browser::TSeitenListe sets = browser::InitFarbmark(ini, "ravendo.ini");
    EXPECT_EQ(browser::CheckFarbmark(sets, ini, "ravendo.ini", "uvv\\35\\1.htm"), (std::vector<TFarbmarke>{{1, 5, 2}}));
    FarbmarkenSchreiben(ini, "ravendo.ini", 0, "UVV\\35\\1.htm", {});
    EXPECT_EQ(ini.v["ravendo.ini/Farbmarker/f0"], "#");
    EXPECT_EQ(ini.v["ravendo.ini/Farbmarker/0"], "#");
}

TEST(Drucken, GeometryOfPortraitAndLandscape) {
    const TDruckGeometrie p = DruckGeometrie(2400, 3400);
    EXPECT_EQ(p.print_mode1, 3);
    EXPECT_EQ(p.cxHtml1, 2100);
    EXPECT_EQ(p.cyHtml1, 3060);
    EXPECT_EQ(p.yRand, 340);
    EXPECT_EQ(p.RandLinks, 150);
    EXPECT_EQ(p.xUmbruch, 1890);
    EXPECT_EQ(DruckGeometrie(3400, 2400).print_mode1, 3);   // (3400 + 400) / 1200
}

TEST(Drucken, PageOrderLookups) {
    const std::string ord = "titel.htm\r\n1.htm\r\nm2.qd6\r\n2.htm\r\n";
    int akt = 0, max = 0;
    EXPECT_EQ(SeitenNummerHolen(ord, "1.HTM", akt, max), 0);
    EXPECT_EQ(akt, 2);
    EXPECT_EQ(max, 4);
    EXPECT_EQ(SeitenNummerHolen(ord, "fehlt.htm", akt, max), 1);
    EXPECT_EQ(akt, 1);
    EXPECT_EQ(OrdEintrag(ord, 2), "1.htm");
    EXPECT_EQ(OrdEintrag(ord, 3), "");   // a mask is passed over
    EXPECT_EQ(OrdEintrag(ord, 9), "");
}

TEST(Drucken, ADocumentThatDoesNotLoadIsPassedOverTwiceAtMost) {
    const struct {
        std::vector<bool> loads;   // entries 1..n
        int from, to, result;
    } cases[] = {
        {{true, true, true}, 2, 3, 2},
        {{true, false, true}, 2, 3, 3},
        {{true, false, false, true}, 2, 4, 4},
        {{true, false, false, false, true}, 2, 5, 0},   // three in a row: the printout stops
        {{true, false}, 2, 2, 0},
        {{true, false, true}, 2, 2, 0},                 // not beyond the last entry asked for
    };
    for (const auto& c : cases) {
        std::vector<int> tried;
        const int r = NaechstesDokument(c.from, c.to, [&](int n) {
            tried.push_back(n);
            return c.loads[static_cast<size_t>(n - 1)];
        });
        EXPECT_EQ(r, c.result);
        EXPECT_LE(tried.size(), 3u);
    }
}

TEST(Drucken, FormFieldsBecomeText) {
    char merk[5][html::kInputMerkLen] = {"null", "", "Meier", "", ""};
    char dates[3][html::kDateLen] = {"", "01.02.03", ""};
    html::s_input table[4]{};
    std::string page = "<P><INPUT NR=2 SIZE=5> <INPUT TYPE=\"checkbox\" NR=7> <INPUT TYPE=time NR=1> "
                       "<INPUT SIZE=3> <A HREF=\"x.htm\">x</A></P>";
    ersetze_inputfelder(page, merk, 5, dates, 3, table, 4, 250000);
    EXPECT_EQ(page, "<P>Meier<ZNPUT NR=2 SIZE=5> <FONT FACE=Wingdings>\x6F</FONT>  <ZNPUT TYPE=\"checkbox\" NR=7> "
                    "01.02.03<ZNPUT TYPE=time NR=1> null<ZNPUT SIZE=3> <Z HREF=\"x.htm\">x</Z></P>");
    std::string small = "<INPUT NR=2>";
    ersetze_inputfelder(small, merk, 5, dates, 3, table, 4, 14);   // no room for the value
    EXPECT_EQ(small, "<INPUT NR=2>");
}

TEST(Drucken, PictureStripes) {
    int W = 0, H = 0;
    // 3 rows: three stripes of one row, the top row last in memory.
    EXPECT_EQ(Druck300Streifen(10, 3, 1000, 2000, &W, &H),
              (std::vector<TStreifen>{{2, 1, 0, 1000, 100}, {1, 1, 100, 1000, 100}, {0, 1, 200, 1000, 100}}));
    EXPECT_EQ(W, 1000);
    EXPECT_EQ(H, 300);
    EXPECT_TRUE(Druck300Streifen(10, 2, 1000, 2000).empty());   // 2 rows print nothing
    // Taller than the sheet: the height is held and the width follows.
    Druck300Streifen(100, 400, 1000, 2000, &W, &H);
    EXPECT_EQ(W, 500);
    EXPECT_EQ(H, 2000);
    // 7 rows: the row left over at the bottom is not printed.
    EXPECT_EQ(Druck300Streifen(7, 7, 700, 7000)[2].ersteZeile, 1);
}

TEST(Drucken, FieldPositionsAndSpacedLetters) {
    html::s_input table[3]{};
    table[0].tx = 10250;
    table[0].ty = 2860;
    table[1].tx = 0;
    table[1].ty = 0;   // skipped
    table[2].tx = 1956;
    table[2].ty = 0;
    table[2].typ = html::kInputDate;
    const std::vector<TFeldDruck> f = FeldPositionen(table, 3, 1956, 2860, 5, 7);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].x, 255);
    EXPECT_EQ(f[0].y, 2867);
    EXPECT_EQ(f[0].extra, 65);
    EXPECT_EQ(f[1].x, 1961);
    EXPECT_EQ(f[1].extra, 0);
    EXPECT_EQ(KopfText(1, "Titel"), "Titel");
    EXPECT_EQ(KopfText(1, ""), "\x97 Seite 1 \x97");
    EXPECT_EQ(KopfText(2, "Titel"), "\x97 Seite 2 \x97");
}

TEST(Bestellung, OfficeAddressArticlesAndTemplate) {
    const std::string plz = "10115#21\r\n50667#22\r\n01067#20\r\n80331#23";
    EXPECT_EQ(BueroNummer(plz, 10115), 21);
    EXPECT_EQ(BueroNummer(plz, 1067), 20);
    EXPECT_EQ(BueroNummer(plz, 80331), 0);   // the last line without a line end is not looked at
    EXPECT_EQ(BueroNummer(plz, 12345), 0);
    const std::string addr = "Berlin\r\nKoeln\r\n";
    EXPECT_EQ(BueroAdresse(addr, 21), "Berlin");
    EXPECT_EQ(BueroAdresse(addr, 22), "Koeln");
    EXPECT_EQ(BueroAdresse(addr, 20), "");   // cleared, not an earlier order's address
    EXPECT_EQ(BueroAdresse(addr, 30), "");
    const std::string art = "100#Broschuere#B-100#\r\n101#Video#V-101\r\n";
    EXPECT_EQ(SucheArtikel(art, 100).Titel, "Broschuere");
    EXPECT_EQ(SucheArtikel(art, 100).BestellNr, "B-100");
    EXPECT_EQ(SucheArtikel(art, 101).Titel, "");   // fewer "#" leaves both empty
    EXPECT_EQ(SucheArtikel(art, 999).BestellNr, "");
    EXPECT_EQ(VorlageFuellen("<H1>100%% %d %n</H1>%s|%s", "ADR"), "<H1>100% %d %n</H1>ADR|%s");
    EXPECT_EQ(BestellZeile("drei", {"T", "N"}),
              "<TR><TD WIDTH=72>drei</TD><TD WIDTH=318>T</TD><TD WIDTH=103>N</TD></TR>\n");
}

}  // namespace
}  // namespace ravendo
