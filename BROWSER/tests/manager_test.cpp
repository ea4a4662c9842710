// The marker and notes manager over the edition settings and the bookmarks.
#include <gtest/gtest.h>

#include "BROWSER/manager.h"
#include "BROWSER/tests/memoryprofil.h"

namespace browser {
namespace {

using testing::MemoryProfil;
// Runs the manager over settings held in memory and a real bookmark list, both under this one file
// name. A test seeds the two sources, builds a TManager on them and calls Fuellen, which gathers
// notes, then markers, then bookmarks into one list. Renaming and deleting take an index into that
// list and write through to the source, so the checks look at both sides.
constexpr std::string_view kIni = "v8_cd.ini";

// A slot n is spread over the keys fn, tn and dn. The date is a DDMMYY number without its leading
// zero, so 20103 means 02.01.03.
void Entry(MemoryProfil& ini, std::string_view section, int n, std::string page, std::string title, int date) {
    ini.Set(kIni, section, "f" + std::to_string(n), page);
    ini.Set(kIni, section, "t" + std::to_string(n), title);
    ini.Set(kIni, section, "d" + std::to_string(n), std::to_string(date));
}

TEST(Manager, CollectsInOrderAndSkipsDeleted) {
    MemoryProfil ini;
    Entry(ini, "Anmerkungen", 0, "a.htm", "Notiz A", 20103);
    // A "#" marks a deleted slot, which is skipped while the search goes on. The absent slot 3
    // ends the search, so slot 4 is not collected.
    ini.Set(kIni, "Anmerkungen", "f1", "#");
    Entry(ini, "Anmerkungen", 2, "c.htm", "Notiz C", 11203);
    // The literal is split because "c" is a hex digit and would be read as part of the escape.
    Entry(ini, "Anmerkungen", 4, "e.htm", "hinter der L\xFC" "cke", 0);
    Entry(ini, "Farbmarker", 0, "m.htm", "Marker", 311299);
    TLesezeichenListe bookmarks;
    std::string message;
    const std::string longRef = "uvv\\" + std::string(80, 'b') + ".htm";
    bookmarks.Definieren("Buch", longRef, 150604, message);
    TManager m(ini, kIni, bookmarks);
    m.Fuellen();
    const auto& e = m.Eintraege();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].Title, "Notiz A");
    // Number is the slot in the settings, 2 here, and not the list index 1.
    EXPECT_EQ(e[1].Number, 2);
    EXPECT_EQ(e[2].Art, ManagerArt::Farbmarker);
    EXPECT_EQ(e[3].Art, ManagerArt::Lesezeichen);
    // The page reference opens the page: never cut.
    EXPECT_EQ(e[3].Reference, longRef);
    EXPECT_EQ(ManagerSpalte(e[1], 2), "01.12.03");
    EXPECT_EQ(ManagerSpalte(e[2], 1), "Farbmarker");

    // "Datum" sorts by DDMMYY: 01.12.03 before 02.01.03.
    const auto byDate = m.Sortiert(2);
    // The sorted result holds indexes into Eintraege, so the first row shown is e[1].
    EXPECT_EQ(byDate[0], 1u);
    EXPECT_EQ(byDate[1], 0u);
    const auto byTitle = m.Sortiert(0);
    EXPECT_EQ(e[byTitle[0]].Title, "Buch");
}

TEST(Manager, HoldsAllNotesMarkersAndBookmarks) {
    MemoryProfil ini;
    for (int n = 0; n < 150; ++n) {
        Entry(ini, "Anmerkungen", n, "n.htm", "N", 10101);
        Entry(ini, "Farbmarker", n, "m.htm", "M", 10101);
    }
    TLesezeichenListe bookmarks;
    std::string message;
    for (int i = 0; i < 20; ++i) bookmarks.Definieren("B", "b.htm", 10101, message);
    TManager m(ini, kIni, bookmarks);
    m.Fuellen();
    // 150 notes, 150 markers and 20 equal bookmarks make 320; repeated entries are kept.
    EXPECT_EQ(m.Eintraege().size(), 320u);
    EXPECT_EQ(m.Eintraege().back().Number, 19);
}

TEST(Manager, RenameAndDelete) {
    MemoryProfil ini;
    Entry(ini, "Anmerkungen", 0, "a.htm", "Notiz", 10101);
    Entry(ini, "Farbmarker", 0, "m.htm", "Marker", 10101);
    ini.Set(kIni, "Farbmarker", "0", "1,1,2,3");
    TLesezeichenListe bookmarks;
    std::string message;
    for (const char* t : {"Eins", "Zwei", "Drei"}) bookmarks.Definieren(t, std::string(t) + ".htm", 10101, message);
    TManager m(ini, kIni, bookmarks);
    // The list is now note 0, marker 1 and the bookmarks Eins, Zwei, Drei at 2 to 4.
    m.Fuellen();
    EXPECT_FALSE(m.Geaendert());

    m.Umbenennen(0, std::string(70, 'n'));
    EXPECT_EQ(ini.Get(kIni, "Anmerkungen", "t0"), std::string(59, 'n'));
    m.Umbenennen(3, "Zweites Buch");
    EXPECT_EQ(bookmarks.Eintraege()[1].Title, "Zweites Buch");
    EXPECT_EQ(bookmarks.Eintraege()[1].Reference, "Zwei.htm");
    EXPECT_TRUE(m.Geaendert());

    m.Loeschen(3);   // the second of three bookmarks
    ASSERT_EQ(bookmarks.Anzahl(), 2u);
    EXPECT_EQ(bookmarks.Eintraege()[1].Title, "Drei");
    // Removing Zwei moves Drei from bookmark 2 to 1, so its Number must follow, or the next
    // deletion would miss it. The deleted row stays in the list, which keeps the other indexes
    // valid.
    EXPECT_EQ(m.Eintraege()[4].Number, 1);
    EXPECT_EQ(m.Eintraege()[3].Art, ManagerArt::Geloescht);
    EXPECT_EQ(ManagerSpalte(m.Eintraege()[3], 1), "(gel\xF6scht)");
    m.Loeschen(4);
    EXPECT_EQ(bookmarks.Eintraege()[0].Title, "Eins");
    ASSERT_EQ(bookmarks.Anzahl(), 1u);

    m.Loeschen(0);
    m.Loeschen(1);
    // Besides the three common keys, a note also gives up a0 and a marker its key "0" with the
    // marks.
    for (const char* k : {"f0", "t0", "d0", "a0"}) EXPECT_EQ(ini.Get(kIni, "Anmerkungen", k), "#") << k;
    for (const char* k : {"f0", "t0", "d0", "0"}) EXPECT_EQ(ini.Get(kIni, "Farbmarker", k), "#") << k;
    // Deleting twice or out of range changes nothing more.
    const size_t writes = ini.writes.size();
    m.Loeschen(0);
    m.Loeschen(99);
    m.Umbenennen(99, "x");
    EXPECT_EQ(ini.writes.size(), writes);
    TManager again(ini, kIni, bookmarks);
    again.Fuellen();
    EXPECT_EQ(again.Eintraege().size(), 1u);
}

}  // namespace
}  // namespace browser
