// The macro recorder and its files.
#include <gtest/gtest.h>

#include "BROWSER/makro.h"

namespace browser {
namespace {

// Exercises the recorder through its three uses: recording and stepping through pages, editing the
// list from a dialog, and turning it into file text and back. Recording and stepping return a step
// whose Message is empty on success and otherwise replaces the link, while the dialog calls return
// the message itself. Each test starts from its own TMakro, but inside a test the order counts,
// because position, selection and list carry over.
TEST(Makro, RecordAndReplay) {
    TMakro m;
    EXPECT_EQ(m.Erster().Message, "Es ist noch keine Position aufgezeichnet worden.");
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(m.Aufzeichnen("s" + std::to_string(i) + ".htm", "T").Message.empty());
    const TMakroSchritt full = m.Aufzeichnen("x.htm", "X");
    EXPECT_EQ(full.Message, "Max. 200 Positionen k\xF6nnnen aufgezeichnet werden.");
    EXPECT_EQ(full.Caption, "Fehler");
    EXPECT_EQ(m.Eintraege().size(), 200u);

    EXPECT_EQ(m.Letzter().Link, "s199.htm");
    // At index 199 a further step gives the message and leaves the position there instead of
    // running past the list.
    const TMakroSchritt end = m.Naechster();
    EXPECT_EQ(end.Message, "Ende der Aufzeichnung erreicht");
    EXPECT_EQ(end.Caption, "Hinweis");
    EXPECT_EQ(m.Position(), 199);
    EXPECT_EQ(m.Erster().Link, "s0.htm");
    EXPECT_EQ(m.Voriger().Message, "Anfang der Aufzeichnung erreicht");
    // The refused step back left the position at 0, so the next page is s1.htm, not s0.htm.
    EXPECT_EQ(m.Naechster().Link, "s1.htm");
    m.Leeren();
    EXPECT_TRUE(m.Eintraege().empty());
    EXPECT_EQ(m.Position(), 0);

    m.Aufzeichnen(std::string(200, 'l'), std::string(200, 't'));
    EXPECT_EQ(m.Eintraege()[0].Link.size(), 127u);
    EXPECT_EQ(m.Eintraege()[0].Title.size(), 127u);
}

TEST(Makro, DialogButtons) {
    TMakro m;
    int sel = 0;
    EXPECT_EQ(m.Loeschen(sel), "Die Liste ist bereits leer");
    // One-letter entries make the order readable in the traces below: a, b, c.
    for (const char* l : {"a", "b", "c"}) m.Aufzeichnen(l, l);
    sel = 0;
    EXPECT_EQ(m.Hoch(sel), "Der Anfang der Liste die bereits erreicht");
    sel = -1;
    EXPECT_EQ(m.Hoch(sel), "Es ist kein Eintrag ausgew\xE4hlt");
    EXPECT_EQ(m.Runter(sel), "Es ist kein Eintrag ausgew\xE4hlt");
    sel = 2;
    EXPECT_EQ(m.Runter(sel), "Das Ende der Liste die bereits erreicht");
    // Moving index 1 up turns a, b, c into b, a, c, so the selected line now holds a.
    sel = 1;
    EXPECT_EQ(m.Hoch(sel), "");
    EXPECT_EQ(sel, 1);   // the selection stays on the line
    EXPECT_EQ(m.Eintraege()[0].Link, "b");
    // Moving index 0 down restores a, b, c, with the selection on b, which the deletion then
    // removes.
    sel = 0;
    EXPECT_EQ(m.Runter(sel), "");
    EXPECT_EQ(sel, 1);   // the selection follows the entry
    EXPECT_EQ(m.Eintraege()[1].Link, "b");
    EXPECT_EQ(m.Loeschen(sel), "");
    ASSERT_EQ(m.Eintraege().size(), 2u);
    EXPECT_EQ(m.Eintraege()[0].Link, "a");
    EXPECT_EQ(m.Eintraege()[1].Link, "c");
}

TEST(Makro, Files) {
    TMakro m;
    m.Aufzeichnen("uvv\\s1.htm", "Seite 1");
    m.Aufzeichnen("uvv\\s2.htm?x=1", "Seite 2");
    const std::string text = m.DateiText();
    EXPECT_EQ(text, "GAMAK\r\n2\r\nuvv\\s1.htm\r\nSeite 1\r\nuvv\\s2.htm?x=1\r\nSeite 2\r\n");
    TMakro back;
    std::string message;
    ASSERT_TRUE(back.DateiLesen(text, message));
    EXPECT_EQ(back.Eintraege(), m.Eintraege());

    struct Case {
        const char* what;
        std::string text;
        bool ok;
        // Compared for accepted texts alone; refused rows check the old entry instead. In the huge
        // count row the three lines a, A, b give two entries, the second without a title line.
        size_t entries;
    } cases[] = {
        {"lower case", "gamak\r\n1\r\na.htm\r\nA\r\n", true, 1},
        {"other format", "MAKRO\r\n1\r\na\r\nA\r\n", false, 0},
        {"empty", "", false, 0},
        {"no count", "GAMAK\r\n", false, 0},
        {"count not a number", "GAMAK\r\nzwei\r\n", false, 0},
        {"negative count", "GAMAK\r\n-5\r\n", false, 0},
        {"huge count, few lines", "GAMAK\r\n99999999999\r\na\r\nA\r\nb\r\n", true, 2},
        {"zero", "GAMAK\r\n0\r\na\r\nA\r\n", true, 0},
    };
    for (const Case& c : cases) {
        TMakro t;
        // The earlier entry shows that an accepted file replaces the list: a count of zero leaves
        // nothing, not one.
        t.Aufzeichnen("alt", "alt");
        std::string msg;
        EXPECT_EQ(t.DateiLesen(c.text, msg), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(msg, "Die Datei hat ein unbekanntes Format.") << c.what;
            EXPECT_EQ(t.Eintraege().size(), 1u) << c.what;   // the recording stays
        } else {
            EXPECT_EQ(t.Eintraege().size(), c.entries) << c.what;
        }
    }
    std::string many = "GAMAK\r\n300\r\n";
    for (int i = 0; i < 300; ++i) many += "l\r\nt\r\n";
    TMakro t;
    ASSERT_TRUE(t.DateiLesen(many, message));
    EXPECT_EQ(t.Eintraege().size(), 200u);
}

}  // namespace
}  // namespace browser
