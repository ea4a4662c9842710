// Bookmarks, notes and colour markers through the edition settings.
#include <gtest/gtest.h>

#include "BROWSER/lesezeichen.h"
#include "BROWSER/seitentext.h"
#include "BROWSER/tests/memoryprofil.h"

namespace browser {
namespace {

using testing::MemoryProfil;
constexpr std::string_view kIni = "v8_cd.ini";

TEST(Lesezeichen, RoundTripThroughTheEditionSettings) {
    MemoryProfil ini;
    TLesezeichenListe list;
    std::string message;
    const std::string longReference = "uvv\\kapitel_mit_langem_namen\\" + std::string(90, 'x') + ".htm?a=1&b=2";
    // The reference has 131 characters: 29 for the folders, 90 for the x run and 12 for the end.
    // The two asserts keep it between the old reading length and the present limit if someone
    // edits it.
    ASSERT_GT(longReference.size(), 59u);
    ASSERT_LE(longReference.size(), 139u);
    // Definieren() returns the number of the new bookmark, counted from 1, while Eintraege() is
    // indexed from 0.
    EXPECT_EQ(list.Definieren("Erste Seite", "uvv\\s1.htm", 241226, message), 1);
    EXPECT_EQ(list.Definieren(std::string(60, 'T'), longReference, 10104, message), 2);
    list.Schreiben(ini, kIni);

    // A second list does the reading, so what is compared has to come from the settings and not
    // from memory.
    TLesezeichenListe back;
    back.Lesen(ini, kIni);
    ASSERT_EQ(back.Anzahl(), 2u);
    EXPECT_EQ(back.Eintraege()[0].Title, "Erste Seite");
    EXPECT_EQ(back.Eintraege()[0].Reference, "uvv\\s1.htm");
    EXPECT_EQ(back.Eintraege()[0].Date, 241226);
    // Stored longer than the old reading kept: comes back whole.
    EXPECT_EQ(back.Eintraege()[1].Title, std::string(55, 'T') + "...");
    EXPECT_EQ(back.Eintraege()[1].Reference, longReference);
    EXPECT_EQ(back.Eintraege()[1].Date, 10104);
}

TEST(Lesezeichen, LimitsAndMenu) {
    TLesezeichenListe list;
    std::string message;
    for (int i = 1; i <= 20; ++i) ASSERT_EQ(list.Definieren("S", "s.htm", 0, message), i);
    EXPECT_TRUE(message.empty());
    // Bookmark n has command 1499 + n, so the twenty use 1500 to 1519.
    EXPECT_EQ(LesezeichenBefehl(20), 1519);
    EXPECT_EQ(LesezeichenBefehl(1), 1500);
    // Numbers start at 1, which leaves 0 free to report a refusal. The message is filled in and
    // the list stays at 20.
    EXPECT_EQ(list.Definieren("S", "s.htm", 0, message), 0);
    EXPECT_EQ(message, "Max. 20 Lesezeichen m\xF6glich!");
    EXPECT_EQ(list.Anzahl(), 20u);
    // The menu cuts at 40 characters and, unlike the stored title, adds no dots.
    EXPECT_EQ(LesezeichenMenuText(3, std::string(50, 'a')), "&3 " + std::string(40, 'a'));

    // A title of exactly 55 characters is cut there with "..." behind.
    TLesezeichenListe one;
    one.Definieren(std::string(55, 'b'), "s.htm", 0, message);
    EXPECT_EQ(one.Eintraege()[0].Title, std::string(55, 'b') + "...");
    one.Definieren(std::string(54, 'b'), "s.htm", 0, message);
    EXPECT_EQ(one.Eintraege()[1].Title, std::string(54, 'b'));
}

TEST(Lesezeichen, CountsOutsideTheRange) {
    // The first pair is spelled out to fix the element type for the others. Too large a count is
    // held at 20; a negative or unreadable one counts as 0. With "2" just the count is stored, and
    // two entries are still made.
    for (auto [stored, expected] : {std::pair{"99", 20u}, {"-3", 0u}, {"x", 0u}, {"2", 2u}}) {
        MemoryProfil ini;
        ini.Set(kIni, "Lesezeichen", "Anzahl", stored);
        TLesezeichenListe list;
        list.Lesen(ini, kIni);
        EXPECT_EQ(list.Anzahl(), expected) << stored;
    }
}

TEST(Anmerkungen, ListAndIcon) {
    MemoryProfil ini;
    ini.Set(kIni, "Anmerkungen", "f0", "#");
    ini.Set(kIni, "Anmerkungen", "f1", "uvv\\s1.htm");
    ini.Set(kIni, "Anmerkungen", "f2", "uvv\\s1.htm?q=1");
    ini.Set(kIni, "Anmerkungen", "f4", "uvv\\hinter_der_luecke.htm");
    TSeitenListe notes = InitAnmerk(ini, kIni);
    // Reading goes f0, f1, f2 and stops at the missing f3, so f4 is not seen. The "#" marks a
    // deleted slot: it stays in the list, empty, so that later slots keep their numbers, and it is
    // the first to be filled again.
    ASSERT_EQ(notes.Slots.size(), 3u);
    EXPECT_FALSE(notes.Slots[0]);
    EXPECT_EQ(notes.FreierSlot, 0);

    struct Case {
        const char* what;
        const char* reference;
        const char* page;
        int slot;
        std::string expected;
    } cases[] = {
        {"body with attributes", "UVV\\S1.HTM", "<html><body bgcolor=\"#fff\">x", 1,
         "<html><body bgcolor=\"#fff\">" + std::string(kAnmerkIcon) + "x"},
        {"upper-case body", "uvv\\s1.htm", "<BODY>x", 1, "<BODY>" + std::string(kAnmerkIcon) + "x"},
        {"no body", "uvv\\s1.htm", "<p>x", 1, std::string(kAnmerkIcon) + "<p>x"},
        {"the query makes another page", "uvv\\s1.htm?q=1", "<body>", 2, "<body>" + std::string(kAnmerkIcon)},
        {"deleted slot marks nothing", "#", "<body>", -1, "<body>"},
        {"behind the gap is not read", "uvv\\hinter_der_luecke.htm", "<body>", -1, "<body>"},
    };
    // One list serves all cases, so Gezeigt must be set anew by each call, to -1 where no slot
    // matches. The icon goes right behind the body tag, or to the front of a page that has none.
    for (const Case& c : cases) {
        std::string page = c.page;
        CheckAnmerkung(notes, c.reference, page);
        EXPECT_EQ(notes.Gezeigt, c.slot) << c.what;
        EXPECT_EQ(page, c.expected) << c.what;
    }
}

TEST(Anmerkungen, LongReferencesAndTheBufferEnd) {
    MemoryProfil ini;
    const std::string reference = "uvv\\" + std::string(600, 'r') + ".htm";
    ini.Set(kIni, "Anmerkungen", "f0", reference);
    TSeitenListe notes = InitAnmerk(ini, kIni);
    std::string page = "<body>";
    CheckAnmerkung(notes, reference, page);
    EXPECT_EQ(notes.Gezeigt, 0);
    EXPECT_NE(page.find("$anmerk"), std::string::npos);
    // A full page buffer keeps its text.
    std::string full(kPageBufferSize - 10, 'x');
    CheckAnmerkung(notes, reference, full);
    EXPECT_EQ(full.size(), kPageBufferSize - 10);
}

TEST(Anmerkungen, AtMost150Slots) {
    MemoryProfil ini;
    for (int n = 0; n < 200; ++n) ini.Set(kIni, "Anmerkungen", "f" + std::to_string(n), "s" + std::to_string(n));
    TSeitenListe notes = InitAnmerk(ini, kIni);
    EXPECT_EQ(notes.Slots.size(), 150u);
    // All 150 slots are taken, so there is no free one. s150 would have been the 151st and was not
    // read.
    EXPECT_EQ(notes.FreierSlot, -1);
    EXPECT_EQ(notes.Finden("s150"), -1);
}

TEST(Farbmarker, ValuesAndTheShownPage) {
    // A value is a count followed by triples, parted by commas or semicolons. The count is an
    // upper bound: 3 with a single triple gives one mark. An empty field, as in "1,,2,3", gives
    // none.
    struct Case {
        const char* value;
        std::vector<TFarbmarke> marks;
    } cases[] = {
        {"2,10,20,255,30,40,65280", {{10, 20, 255}, {30, 40, 65280}}},
        {"1;5;6;7", {{5, 6, 7}}},
        {"3,1,2,3", {{1, 2, 3}}},   // fewer triples than counted
        {"", {}},
        {"x", {}},
        {"1,,2,3", {}},
        {"0", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FarbmarkenLesen(c.value), c.marks) << c.value;

    std::vector<TFarbmarke> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back({i * 100000, i * 100000 + 99999, 16777215});
    // The first two characters are replaced so that the value claims twelve marks, whatever count
    // the writer put there. Reading stops at ten.
    const std::string stored = "12" + FarbmarkenText(twelve).substr(2);
    ASSERT_GT(stored.size(), 99u);
    EXPECT_EQ(FarbmarkenLesen(stored).size(), 10u);

    MemoryProfil ini;
    ini.Set(kIni, "Farbmarker", "f0", "uvv\\a.htm");
    ini.Set(kIni, "Farbmarker", "f1", "#");
    ini.Set(kIni, "Farbmarker", "f2", "uvv\\b.htm");
    std::vector<TFarbmarke> ten(twelve.begin(), twelve.begin() + 10);
    // The key f2 names the page, and the key 2 holds the marks of that same slot.
    ini.Set(kIni, "Farbmarker", "2", FarbmarkenText(ten));
    TSeitenListe sets = InitFarbmark(ini, kIni);
    EXPECT_EQ(sets.FreierSlot, 1);
    EXPECT_EQ(CheckFarbmark(sets, ini, kIni, "UVV\\B.HTM"), ten);
    EXPECT_EQ(sets.Gezeigt, 2);
    EXPECT_TRUE(CheckFarbmark(sets, ini, kIni, "uvv\\c.htm").empty());
    EXPECT_EQ(sets.Gezeigt, -1);

    MemoryProfil none;
    TSeitenListe empty = InitFarbmark(none, kIni);
    EXPECT_TRUE(empty.Slots.empty());
    // An empty list offers slot 0, the next one to append; -1 is kept for a full list.
    EXPECT_EQ(empty.FreierSlot, 0);
}

}  // namespace
}  // namespace browser
