// The notes dialog's work on [Anmerkungen]: topics, slots, storing and the
// stored line breaks.
#include <gtest/gtest.h>

#include "BROWSER/anmerkung.h"
#include "BROWSER/lesezeichen.h"
#include "BROWSER/tests/memoryprofil.h"

namespace browser {
namespace {

using testing::MemoryProfil;
// Runs the notes dialog against a profile held in memory, so each test sees exactly the entries it
// wrote. A note occupies a numbered slot in the section Anmerkungen, with its page, title, date
// and text under the keys f, t, d and a. Oeffnen picks the slot, Waehlen stores the edited text
// and moves to another note, and Speichern stores or frees the current one. A slot marked "#" is
// free and is skipped in the list, so a line's position and its slot number can differ.
constexpr std::string_view kIni = "v8_cd.ini";

TEST(AnmerkungText, LineBreaksAndTypedDots) {
    struct Case {
        const char* what;
        // The literals below are split after \xB7 because a following b or digit would otherwise
        // be read as part of the hex escape.
        std::string text, stored;
    } cases[] = {
        {"line break", "a\r\nb", "a\xB7\xB7" "b"},
        {"lone line feed", "a\nb", "a\xB7\xB7" "b"},
        {"typed dot stays", "1\xB7" "2", "1\xB7" "2"},
        {"dot at the end", "ende\xB7", "ende\xB7"},
        {"break at the end", "ende\r\n", "ende\xB7\xB7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnmerkungKodieren(c.text), c.stored) << c.what;
        // A lone line feed is stored like a full line break, so it comes back as CR LF and not as
        // typed.
        const std::string back = c.text == "a\nb" ? "a\r\nb" : c.text;
        EXPECT_EQ(AnmerkungDekodieren(c.stored), back) << c.what;
    }
    // The date is a plain number, so the leading zero has to be put back to reach six digits.
    EXPECT_EQ(AnmerkDatum(50304), "050304");
}

void Note(MemoryProfil& ini, int n, const std::string& page, const std::string& title) {
    ini.Set(kIni, "Anmerkungen", "f" + std::to_string(n), page);
    ini.Set(kIni, "Anmerkungen", "t" + std::to_string(n), title);
    ini.Set(kIni, "Anmerkungen", "d" + std::to_string(n), "010203");
    ini.Set(kIni, "Anmerkungen", "a" + std::to_string(n), "Text " + title);
}

TEST(AnmerkDialog, OpensOnThePageOfItsNote) {
    MemoryProfil ini;
    Note(ini, 0, "s0.htm", "Null");
    Note(ini, 1, "s1.htm", "Eins");
    ini.Set(kIni, "Anmerkungen", "f2", "#");
    Note(ini, 3, "s3.htm", "Drei");
    TSeitenListe notes = InitAnmerk(ini, kIni);
    std::string page = "<body>";
    // Records the slot of the page's note in Gezeigt, which Oeffnen takes below.
    CheckAnmerkung(notes, "s3.htm", page);

    TAnmerkDialog d(ini, kIni);
    EXPECT_EQ(d.Oeffnen(notes.Gezeigt, "s3.htm", "Seite drei", 241226), "");
    EXPECT_EQ(d.Themen(), (std::vector<std::string>{"Null", "Eins", "Drei"}));
    EXPECT_EQ(d.Auswahl(), 2);
    EXPECT_EQ(d.Slot(), 3);
    std::string shown;
    EXPECT_EQ(d.Zeigen(shown), "Text Drei");
    EXPECT_EQ(shown, "s3.htm");

    // Another line: the edited text is stored, that page is to be shown.
    EXPECT_EQ(d.Waehlen(0, "neu\r\ndrei"), "s0.htm");
    EXPECT_EQ(ini.Get(kIni, "Anmerkungen", "a3"), "neu\xB7\xB7" "drei");
    EXPECT_EQ(d.Slot(), 0);
    EXPECT_TRUE(d.Geaendert());

    // OK with an empty text frees the edited slot.
    d.Speichern("", true);
    EXPECT_EQ(ini.Get(kIni, "Anmerkungen", "f0"), "#");
    EXPECT_EQ(ini.Get(kIni, "Anmerkungen", "t0"), "#");
    EXPECT_EQ(InitAnmerk(ini, kIni).Finden("s0.htm"), -1);
}

TEST(AnmerkDialog, NewNoteTakesTheFreedSlotAndComesBack) {
    MemoryProfil ini;
    Note(ini, 0, "s0.htm", "Null");
    ini.Set(kIni, "Anmerkungen", "f1", "#");
    Note(ini, 2, "s2.htm", "Zwei");
    TAnmerkDialog d(ini, kIni);
    EXPECT_EQ(d.Oeffnen(-1, "uvv\\neu.htm?x=1", "Neue Seite", 241226), "");
    EXPECT_EQ(d.Themen().back(), "Neue Seite");
    EXPECT_EQ(d.Auswahl(), 2);
    EXPECT_EQ(d.Slot(), 1);
    d.Speichern("Zeile 1\r\nZeile \xB7 2", true);
    EXPECT_EQ(ini.Get(kIni, "Anmerkungen", "f1"), "uvv\\neu.htm?x=1");
    EXPECT_EQ(ini.Get(kIni, "Anmerkungen", "t1"), "Neue Seite");
    EXPECT_EQ(ini.Get(kIni, "Anmerkungen", "d1"), "241226");

    TSeitenListe notes = InitAnmerk(ini, kIni);
    EXPECT_EQ(notes.Finden("uvv\\neu.htm?x=1"), 1);
    TAnmerkDialog again(ini, kIni);
    // Opened with a later date, so that the check below can tell a kept date from a rewritten one.
    again.Oeffnen(1, "uvv\\neu.htm?x=1", "Neue Seite", 241227);
    std::string page;
    EXPECT_EQ(again.Zeigen(page), "Zeile 1\r\nZeile \xB7 2");
    // The date stays that of the note.
    again.Speichern("anders", true);
    EXPECT_EQ(ini.Get(kIni, "Anmerkungen", "d1"), "241226");
}

TEST(AnmerkDialog, NoSlotLeft) {
    MemoryProfil ini;
    for (int n = 0; n < 150; ++n) Note(ini, n, "s" + std::to_string(n) + ".htm", "T");
    TAnmerkDialog d(ini, kIni);
    EXPECT_EQ(d.Oeffnen(-1, "neu.htm", "Neu", 241226), "Weitere Anmerkungen k\xF6nnen nicht mehr gespeichert werden!");
    EXPECT_EQ(d.Themen().size(), 151u);
    d.Speichern("verloren", true);
    EXPECT_FALSE(ini.Has(kIni, "Anmerkungen", "f150"));
    EXPECT_FALSE(d.Geaendert());
}

TEST(AnmerkDialog, EmptyListGivesSlotZero) {
    MemoryProfil ini;
    TAnmerkDialog d(ini, kIni);
    d.Oeffnen(-1, "a.htm", "A", 10101);
    EXPECT_EQ(d.Slot(), 0);
    // Cancelling a new note's empty text while closing writes a freed slot.
    d.Speichern("", true);
    EXPECT_EQ(ini.Get(kIni, "Anmerkungen", "f0"), "#");
}

}  // namespace
}  // namespace browser
