// The full-text search: collation and folds, the query grammar and joins,
// scoring and ranking, the title split, errors, hostile index files, and
// the page sets of UND/ODER/NICHT beside SQLite FTS5 over the same pages.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "BROWSER/suche.h"
#include "suchfixture.h"

namespace browser {
namespace {

using testing::SuchFixture;
using testing::WortSeite;

TEST(SuchSortierung, RanksFollowTheTable) {
    const struct {
        char c;
        int rank;
    } ranks[] = {{'=', 0},     {' ', 1},         {'0', 2},      {'a', 12},         {'A', 12},
                 {'\xE4', 13}, {'\xC4', 13},     {'b', 14},     {'\xDF', 33},      {'/', 45},
                 {'\0', 64},   {'\xFF', 0},      {'\xC0', 255}, {'!', '!' + 64}};
    for (const auto& r : ranks) EXPECT_EQ(SuchRang(r.c), r.rank) << static_cast<int>(r.c);
    // "=" ranks lowest: a word sorts before every longer word it begins.
    EXPECT_LT(my_strncmp("GER=1", "GERUST", 6), 0);
    EXPECT_EQ(my_strncmp("gerust=1", "GERUST", 6), 0);
    EXPECT_GT(my_strcmp("MAUER=1", "ma"), 0);
    EXPECT_GT(my_strcmp("NAGEL=1", "ma"), 0);
    EXPECT_LT(my_strcmp("LEITER=1", "ma"), 0);
}

TEST(SuchFolds, PhonTable) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"photo", "FOTO"},
        {"strasse", "STRASE"},
        {"stra\xDF" "e", "STRASE"},
        {"qualit\xE4t", "KALITAT"},
        {"schifffahrt", "SCHIFFAHRT"},
        {"mittteil", "MITTEIL"},
        {"tour", "TUR"},
        {"\xFC" "ber \xF6l", "UBER OL"},
        // A dropped character comes back as a blank after the next blank.
        {"ph ab", "F  AB"},
        {"ph\r\nab", "F\r \nAB"},
        // Capitals are not folded; tags are only upper-cased.
        {"PHOTO", "PHOTO"},
        {"<a href=photo>ph", "<A HREF=PHOTO>F"},
        {"gar\xE7on", "GAR\xDFON"},
    };
    for (const auto& c : cases) {
        std::string t = c.in;
        phon(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST(SuchFolds, RegulationNumbersJoin) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"BGV A1", "BGV_A1"}, {"bgr 500", "bgr_500"}, {"VBG 37 und BGI 5", "VBG_37 und BGI_5"},
        {"\xA7 5", "PG5"},    {"BGVA1", "BGVA1"},     {"xbgg 1", "xbgg_1"},
    };
    for (const auto& c : cases) {
        std::string t = c.in;
        vbg_ers(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
    EXPECT_EQ(SlotNummer("GE"), 7 * 32 + 5);
    EXPECT_EQ(SlotNummer("G"), 7 * 32);
    EXPECT_EQ(SlotNummer("1A"), 1);
    EXPECT_EQ(SlotNummer("\xC4" "B"), 2);
    EXPECT_EQ(htoi("1aF,3"), 0x1AFu);
}

TEST(SuchJoins, UndOderNicht) {
    // Codes: page * 8 + kind.
    const THitList a = {8 + 2, 16 + 2, 16 + 3, 32 + 1};
    const THitList b = {16 + 0, 24 + 2, 32 + 1};
    EXPECT_EQ(und_verknuepfen(a, b), (THitList{16 + 2, 16 + 3, 16 + 0, 32 + 1, 32 + 1}));
    EXPECT_EQ(und_verknuepfen(a, {}), THitList{});
    EXPECT_EQ(oder_verknuepfen(a, b), (THitList{8 + 2, 16 + 0, 16 + 2, 16 + 3, 24 + 2, 32 + 1}));
    // NICHT drops only identical codes: page 2 stays with its other kinds.
    EXPECT_EQ(nicht_verknuepfen(a, b), (THitList{8 + 2, 16 + 2, 16 + 3}));
    THitList big(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint32_t>(8 * (i + 1));
    EXPECT_EQ(oder_verknuepfen(big, {}).size(), kMaxTrefferListe);
}

TEST(SuchTitel, SplitTable) {
    const struct {
        std::string line, text, abschnitt;
    } cases[] = {
        {"Ger\xFCste, Aufbau", "Ger\xFCste", " Aufbau"},
        {"Leitern - Pr\xFC" "fung", "Leitern", "Pr\xFC" "fung"},
        {"BGV A1, - Grunds\xE4tze", "BGV A1", "Grunds\xE4tze"},
        {"Ma\xDF" "e-, Gewichte", "Ma\xDF" "e-, Gewichte", ""},
        {"1,\xA0" "5 m - Abstand", "1,\xA0" "5 m", "Abstand"},
        {"Ohne Trenner", "Ohne Trenner", ""},
        {"Zeile\tmit Tab, danach", "Zeile", ""},
    };
    for (const auto& c : cases) {
        std::string t, a;
        TitelTeilen(c.line, t, a);
        EXPECT_EQ(t, c.text) << c.line;
        EXPECT_EQ(a, c.abschnitt) << c.line;
    }
}

class SucheTest : public ::testing::Test, public SuchFixture {
protected:
    void SetUp() override {
        Index({
            WortSeite("kap1\\s1.htm", "Ger\xFCst und Leiter, Abschnitt 1", {"Ger\xFCst", "Leiter"}),
            WortSeite("kap1\\s2.htm", "Ger\xFCst", {"Ger\xFCst"}),
            WortSeite("kap1\\s3.htm", "Leiter - Pr\xFC" "fung", {"Leiter"}),
            WortSeite("kap2\\s4.htm", "Absturz", {"Absturz", "Ger\xFCst", "Leiter"}),
            WortSeite("kap2\\s5.htm", "Baustelle", {"Baustelle", "Fotografie", "Stra\xDF" "e"}),
            WortSeite("kap2\\s6.htm", "BGV A1", {"BGV_A1", "Ger\xFCstbau"}),
        });
    }
};

TEST_F(SucheTest, GrammarTable) {
    const struct {
        const char* query;
        std::set<int> pages;
    } cases[] = {
        {"ger\xFCst ODER leiter", {1, 2, 3, 4, 6}},
        {"ger\xFCst leiter", {1, 4}},
        {"ger\xFCst UND leiter", {1, 4}},
        {"ger\xFCst und leiter", {1, 4}},
        {"ger\xFCst NICHT leiter", {2, 6}},
        {"(ger\xFCst ODER leiter) NICHT absturz", {1, 2, 3, 6}},
        {"(ger\xFCst ODER leiter ) NICHT absturz", {1, 2, 3, 6}},
        {"absturz ODER(ger\xFCst UND leiter)", {1, 4}},
        {"absturz ODER (ger\xFCst UND leiter)", {1, 4}},
        {"\"ger\xFCst leiter\"", {1, 4}},
        {"**ger\xFCst* UND *leiter", {1, 4}},
        // Left to right without precedence.
        {"absturz ODER ger\xFCst UND leiter", {1, 4}},
        {"leiter UND absturz ODER baustelle", {4, 5}},
        // A ")" that closes no group ends the expression.
        {"ger\xFCst) leiter", {1, 2, 4, 6}},
        // An operator word in the place of an item is a term.
        {"UND", {}},
        {"fehlt", {}},
        {"", {}},
        // Prefixes match with parts of words; ph and f, ss and \xDF fold alike.
        {"ger", {1, 2, 4, 6}},
        {"photographie", {5}},
        {"photografie", {5}},
        {"strasse", {5}},
        {"stelle", {}},
        {"BGV A1", {6}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(suche_starten(c.query), 0) << c.query;
        EXPECT_EQ(Seiten(), c.pages) << c.query;
    }
}

TEST_F(SucheTest, WholeWordsOnlyDoesNotMatchLongerWords) {
    Suche().GanzeWorte = 1;
    EXPECT_EQ(suche_starten("ger\xFCst"), 0);
    EXPECT_EQ(Seiten(), (std::set<int>{1, 2, 4}));
    EXPECT_EQ(suche_starten("ger"), 0);
    EXPECT_TRUE(Suche().Ergebnis.empty());
    Suche().GanzeWorte = 2;
    EXPECT_EQ(suche_starten("ger\xFCst"), 0);
    EXPECT_EQ(Seiten(), (std::set<int>{1, 2, 4, 6}));
}

TEST_F(SucheTest, ResultRowsCarryTitlePartsAndHighlightTerms) {
    ASSERT_EQ(suche_starten("leiter ODER absturz"), 0);
    ASSERT_EQ(Suche().Ergebnis.size(), 3u);
    // Page 4 holds both words (more points); then equal scores, higher page first.
    EXPECT_EQ(Suche().Ergebnis[0].Seite, 4);
    EXPECT_EQ(Suche().Ergebnis[1].Seite, 3);
    EXPECT_EQ(Suche().Ergebnis[1].Text, "Leiter");
    EXPECT_EQ(Suche().Ergebnis[1].Abschnitt, "Pr\xFC" "fung");
    EXPECT_EQ(Suche().Ergebnis[2].Text, "Ger\xFCst und Leiter");
    EXPECT_EQ(Suche().Ergebnis[2].Abschnitt, " Abschnitt 1");
    EXPECT_EQ(Suche().Suchbegriffe, (std::vector<std::string>{"LEITER", "ABSTURZ"}));
    EXPECT_EQ(SeitenPfad(3), "kap1\\s3.htm");
    EXPECT_EQ(SeitenPfad(99), "");
}

TEST_F(SucheTest, OnlyTheFirstTenTermsAreHighlightedAndTheQueryIsCutAt140) {
    std::string q;
    for (int i = 0; i < 12; ++i) q += "leiter ";
    ASSERT_EQ(suche_starten(q), 0);
    EXPECT_EQ(Suche().Suchbegriffe.size(), kMaxSuchbegriffe);
    EXPECT_EQ(Seiten(), (std::set<int>{1, 3, 4}));
    // A term behind character 140 is not searched.
    std::string longQuery(138, ' ');
    longQuery += "leiter";
    ASSERT_EQ(suche_starten(longQuery), 0);
    EXPECT_EQ(Suche().Suchbegriffe, (std::vector<std::string>{"LE"}));
}

TEST(SucheScore, PointsPerKindAndRanking) {
    SuchFixture f;
    f.Index({
        WortSeite("a.htm", "A", {"mauer"}),      // whole word, class 0
        WortSeite("b.htm", "B", {"mauer:3"}),    // whole word, class 1 to 4
        WortSeite("c.htm", "C", {"mauer:6"}),    // whole word, class 5 to 7
        WortSeite("d.htm", "D", {"mauerwerk"}),  // longer word, class 0
        WortSeite("e.htm", "E", {"mauerwerk:5"}),
    });
    Suche().GanzeWorte = 1;
    ASSERT_EQ(suche_starten("mauer"), 0);
    ASSERT_EQ(Suche().Ergebnis.size(), 3u);
    EXPECT_EQ(Suche().Ergebnis[0].Punkte, 1008);
    EXPECT_EQ(Suche().Ergebnis[1].Punkte, 4);
    EXPECT_EQ(Suche().Ergebnis[2].Punkte, 3);
    // With parts of words both passes count: pass 1 adds 1 (5 for class 5 to 7).
    Suche().GanzeWorte = 2;
    ASSERT_EQ(suche_starten("mauer"), 0);
    std::map<int, int> points;
    for (const auto& r : Suche().Ergebnis) points[r.Seite] = r.Punkte;
    EXPECT_EQ(points, (std::map<int, int>{{1, 3 + 1}, {2, 4 + 1}, {3, 1008 + 5}, {4, 2 + 1}, {5, 16 + 5}}));
    EXPECT_EQ(Suche().Ergebnis[0].Seite, 3);
    EXPECT_EQ(Suche().Ergebnis[1].Seite, 5);
    EXPECT_EQ(Suche().Ergebnis[2].Seite, 2);
    EXPECT_EQ(Suche().Ergebnis[3].Seite, 1);
    EXPECT_EQ(Suche().Ergebnis[4].Seite, 4);
}

TEST_F(SucheTest, NichtKeepsAPageWhoseExcludedHitHasAnotherKind) {
    // Page 6 holds "Ger\xFCstbau": for the term ger\xFCst a longer word (kind 1),
    // for ger\xFCstbau a whole word (kind 2). Only the plain-index codes (kind 0)
    // agree, so page 6 keeps its kind-1 code.
    EXPECT_EQ(suche_starten("ger\xFCst NICHT ger\xFCstbau"), 0);
    EXPECT_EQ(Seiten(), (std::set<int>{1, 2, 4, 6}));
    Suche().GanzeWorte = 1;
    EXPECT_EQ(suche_starten("ger NICHT ger\xFCst"), 0);
    EXPECT_TRUE(Suche().Ergebnis.empty());
}

TEST_F(SucheTest, ErrorsKeepThePreviousResultTable) {
    ASSERT_EQ(suche_starten("leiter"), 0);
    ASSERT_EQ(Suche().Ergebnis.size(), 3u);
    std::filesystem::remove(scratch.Sub("prog/daten/index/phon0.dat"));
    EXPECT_EQ(suche_starten("ger\xFCst"), kFehlerWortDatei);
    EXPECT_EQ(Suche().Ergebnis.size(), 3u);
    std::filesystem::remove(scratch.Sub("prog/index/phon0.idx"));
    EXPECT_EQ(suche_starten("ger\xFCst"), kFehlerSlotDatei);
    std::filesystem::remove(scratch.Sub("prog/index/dateien.dat"));
    Index({WortSeite("a.htm", "A", {"mauer"})});
    std::filesystem::remove(scratch.Sub("prog/index/dateien.dat"));
    EXPECT_EQ(suche_starten("mauer"), kFehlerDateienDat);
    EXPECT_EQ(suche_starten("fehlt"), 0);   // nothing found: dateien.dat is not needed
    std::filesystem::remove(scratch.Sub("prog/index/dateien.idx"));
    ResetSucheForTest();
    EXPECT_EQ(suche_starten("mauer"), kFehlerDateienIdx);
}

TEST_F(SucheTest, StopWordsAreReportedAndSearched) {
    Write("prog/SPERRWT.DAT", "der\r\ndie\r\nleiter\r\nund\r\n");
    ASSERT_EQ(suche_starten("Leiter"), 0);
    EXPECT_EQ(Seiten(), (std::set<int>{1, 3, 4}));
    EXPECT_TRUE(host.Has("Meldung(Bei der Suche nach dem Begriff \"leiter\" k\xF6nnen nicht alle Fundstellen "
                         "angezeigt werden, bzw. es kann nach diesem Begriff nicht gesucht werden.|Hinweis)"));
    host.calls.clear();
    ASSERT_EQ(suche_starten("absturz"), 0);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(SucheTest, SynonymsExpandIntoOderGroups) {
    EXPECT_EQ(synonyme_ersetzen("leiter"), "leiter");
    Write("prog/synonym.dat", "Treppe=Leiter=Stiege\r\nGer\xFCst=R\xFCstung\r\n");
    EXPECT_EQ(synonyme_ersetzen("LEITER und (ger\xFCst)"),
              "(Treppe ODER Leiter ODER Stiege) und ((Ger\xFCst ODER R\xFCstung))");
    EXPECT_EQ(synonyme_ersetzen("leitern"), "leitern");
    ASSERT_EQ(suche_starten(synonyme_ersetzen("leiter")), 0);
    EXPECT_EQ(Seiten(), (std::set<int>{1, 3, 4}));
    // An expansion that does not fit the search text keeps the word.
    std::string many;
    for (int i = 0; i < 10; ++i) many += "leiter ";
    EXPECT_LE(synonyme_ersetzen(many).size(), kMaxSynonymText);
}

TEST_F(SucheTest, HostileIndexFilesGiveEmptyResultsNotCrashes) {
    const std::string phonIdx = "prog/index/phon0.idx", phonDat = "prog/daten/index/phon0.dat";
    const std::string ftsIdx = "prog/index/fts.idx";
    // Slot file cut short, slots pointing far beyond the word file.
    Write(phonIdx, files.Phon0Idx.substr(0, 10));
    Write(ftsIdx, std::string(4096, '\x7F'));
    EXPECT_EQ(suche_starten("leiter"), 0);
    EXPECT_TRUE(Suche().Ergebnis.empty());
    // Word file cut in the middle of a line; a line of huge hex values and
    // page 0; one line longer than the reader's limit.
    Write(phonIdx, std::string(4096, '\0'));
    Write(ftsIdx, std::string(4096, '\xFF'));
    std::string dat = "LEITER=0,1,FFFFFFFF,FFFFFFFFFFFFFFFF,zz," + std::string(300000, '1') + "\r\n";
    dat += "LEITERN=1" + std::string(200000, '8') + "\r\nLEITERX=1";
    Write(phonDat, dat);
    EXPECT_EQ(suche_starten("leiter"), 0);
    EXPECT_TRUE(Suche().Ergebnis.empty());
    // Page table entries pointing beyond dateien.dat: rows without titles.
    Write(phonDat, "LEITER=8,10\r\n");
    Write("prog/index/dateien.idx", std::string("\xFF\xFF\xFF\x7F\x00\x00\x00\x00", 8));
    ResetSucheForTest();
    EXPECT_EQ(suche_starten("leiter"), 0);
    ASSERT_EQ(Suche().Ergebnis.size(), 2u);
    EXPECT_EQ(Suche().Ergebnis[0].Seite, 2);
    EXPECT_EQ(Suche().Ergebnis[0].Text, "Ger\xFCst und Leiter");
    EXPECT_EQ(Suche().Ergebnis[1].Text, "");
    // A page table too long: the first 30000 entries, and the message.
    Write("prog/index/dateien.idx", std::string(4 * (kMaxSuchDateien + 5), '\0'));
    ResetSucheForTest();
    EXPECT_EQ(suche_starten("leiter"), 0);
    EXPECT_EQ(Suche().Dateien.size(), kMaxSuchDateien);
    EXPECT_TRUE(host.Has("Meldung(Zu viele Dateien (Fehler 27)|Fehler:)"));
    // An empty slot file: no offset at all, no hits and no error.
    Write(phonIdx, std::string(4096, '\xFF'));
    EXPECT_EQ(suche_starten("leiter"), 0);
    EXPECT_TRUE(Suche().Ergebnis.empty());
}

TEST_F(SucheTest, AnEmptySlotLeadsToTheNextFilledOne) {
    // The slot of "LE" is emptied: the lookup starts at the next filled
    // slot, whose lines sort after the term.
    std::string idx = files.Phon0Idx;
    const int slot = SlotNummer("LE");
    for (int i = 0; i < 4; ++i) idx[static_cast<size_t>(slot * 4 + i)] = '\xFF';
    Write("prog/index/phon0.idx", idx);
    Suche().GanzeWorte = 1;
    EXPECT_EQ(suche_starten("leiter"), 0);
    EXPECT_TRUE(Suche().Ergebnis.empty());
    EXPECT_EQ(suche_starten("stra\xDF" "e"), 0);
    EXPECT_EQ(Seiten(), (std::set<int>{5}));
}

// ---------------------------------------------------------------- beside SQLite FTS5

struct TAusdruck {
    std::string ours, fts;
};

TEST(SucheBesideFts5, PageSetsOfUndOderNichtAgree) {
    SuchFixture f;
    const std::vector<std::string> vocabulary = {"anker",  "balken", "decke",  "eimer",  "gerust", "hammer",
                                                 "kabel",  "leiter", "mauer",  "nagel",  "rahmen", "sand",
                                                 "tafel",  "winde",  "zange",  "bohle",  "helm",   "kran"};
    std::mt19937 rng(4711);
    std::vector<demo::TIndexSeite> pages;
    std::vector<std::string> texts;
    for (int p = 0; p < 150; ++p) {
        std::vector<std::string> words;
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            const std::string& w = vocabulary[rng() % vocabulary.size()];
            words.push_back(w);
            text += w + " ";
        }
        pages.push_back(WortSeite("s" + std::to_string(p + 1) + ".htm", "Seite", words));
        texts.push_back(text);
    }
    f.Index(pages);
    Suche().GanzeWorte = 1;

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE VIRTUAL TABLE seiten USING fts5(text)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO seiten(rowid, text) VALUES(?, ?)", -1, &ins, nullptr);
    for (size_t i = 0; i < texts.size(); ++i) {
        sqlite3_bind_int(ins, 1, static_cast<int>(i + 1));
        sqlite3_bind_text(ins, 2, texts[i].c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);

    auto word = [&] { return vocabulary[rng() % vocabulary.size()]; };
    static const char* ours[] = {"UND", "ODER", "NICHT"};
    static const char* theirs[] = {"AND", "OR", "NOT"};
    int compared = 0;
    for (int q = 0; q < 300; ++q) {
        // Left to right: ((w1 op1 w2) op2 w3) ..., with a group now and then.
        const std::string first = word();
        TAusdruck e{first, first};
        const int terms = 2 + static_cast<int>(rng() % 3);
        for (int t = 1; t < terms; ++t) {
            const int op = static_cast<int>(rng() % 3);
            TAusdruck item;
            if (rng() % 4 == 0) {
                const std::string a = word(), b = word();
                const int inner = static_cast<int>(rng() % 3);
                item = {"(" + a + " " + ours[inner] + " " + b + ")", "(" + a + " " + theirs[inner] + " " + b + ")"};
            } else {
                item.ours = item.fts = word();
            }
            e.ours = e.ours + " " + ours[op] + " " + item.ours;
            e.fts = "(" + e.fts + " " + theirs[op] + " " + item.fts + ")";
        }
        ASSERT_EQ(suche_starten(e.ours), 0) << e.ours;
        const std::set<int> mine = SuchFixture::Seiten();
        std::set<int> peer;
        sqlite3_stmt* sel = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rowid FROM seiten WHERE seiten MATCH ?", -1, &sel, nullptr), SQLITE_OK);
        sqlite3_bind_text(sel, 1, e.fts.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(sel) == SQLITE_ROW) peer.insert(sqlite3_column_int(sel, 0));
        sqlite3_finalize(sel);
        EXPECT_EQ(mine, peer) << e.ours << "  /  " << e.fts;
        ++compared;
    }
    EXPECT_EQ(compared, 300);
    sqlite3_close(db);
}

}  // namespace
}  // namespace browser
