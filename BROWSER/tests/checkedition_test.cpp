// The check edition: the pattern language, registering checklists, check
// files and the result pages.
#include <gtest/gtest.h>

#include "BROWSER/checkedition.h"
#include "scratch.h"

namespace browser {
namespace {

using testing::ScratchFolder;

// Builds checklist pages from question sources and patterns and follows their numbers into result
// pages and check files. Checklisten_Laden registers a listed page at the current counters, and
// the page keeps those numbers when it is loaded again. Checkliste_Lesen renders it from given
// start numbers, complete or reduced to filled or defective sections, and Ergebnisliste joins the
// reduced pages. The form store is the link between them, so an input must get the same number in
// every rendering.
const std::string kQuelle =
    "Name=leiter.htm\r\nTyp=muster.htm\r\nTitel=Leitern\r\nFrage=Steht sie?\r\nFrage=Ist sie heil? [Regel] r.htm.\r\n"
    "Frage=Sprossen?\r\n\r\nName=kabel.htm\r\nTyp=muster.htm\r\nTitel=Kabel\r\nFrage=Isoliert?\r\n\r\n";
// Blank lines separate the pattern's parts. The block with &&(Frage) is repeated for each
// question, the parts around it appear once. ##c and ##cx take the next check number, ##t and ##a
// the next field number.
const std::string kMuster =
    "\r\n<html><body><form name='form_pre'><h1>&&(Titel)</h1><input type=text name=##t>\r\n\r\n"
    "<ZZZ><p>&&(Frage) <input type=checkbox value=##c> ok <input type=checkbox value=##cx> Mangel "
    "<textarea name=##a></textarea></ZZZ>\r\n\r\n<hr>";

class CheckeditionTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::UseFolders(scratch_, "cd");
        scratch_.Write("prog/formulare1.txt", kQuelle);
        scratch_.Write("prog/muster.htm", kMuster);
        // Question sources and patterns are looked for in the program folder, so it must point to
        // the scratch copy before anything is loaded.
        Folders().ProgramFolder = CanonicalFolder(scratch_.Sub("prog"));
        analyse_ = TAnalyse{};
        zaehler_ = TCheckZaehler{};
    }
    std::string Laden(std::string_view name) {
        // Filled beforehand, so that a page left alone can be told from one that was replaced.
        std::string page = "unveraendert";
        Checklisten_Laden(name, page, analyse_, zaehler_, store_, meldung_);
        return page;
    }
    ScratchFolder scratch_;
    TAnalyse analyse_;
    TCheckZaehler zaehler_;
    TFormSpeicher store_;
    std::vector<std::string> messages_;
    TCheckMeldung meldung_ = [this](std::string_view t, std::string_view c) { messages_.push_back(std::string(t) + "|" + std::string(c)); };
};

TEST_F(CheckeditionTest, PatternBlocksRepeatAndInputsAreNumbered) {
    store_.SetWert(11, "kaputt \"alt\" </textarea><b>");
    store_.SetWert(13, "\"><i>&amp;");
    // Each section uses two check numbers, so 4 is the second box of the second question.
    store_.SetCheck(4, 1);
    const std::string page = Laden("leiter.htm");
    // The word in brackets becomes the link's text and the name behind it the target, while the
    // sentence's full stop stays outside the link. An ampersand in a stored value is escaped even
    // where it already looks like an entity.
    EXPECT_EQ(page,
              "<html><body><form name='form_pre'><h1>Leitern</h1><input type=text name=\"10\" value=\"\">\r\n\r\n"
              "<ZZZ><p>Steht sie? <input type=checkbox value=\"1\"> ok <input type=checkbox value=\"2\"> Mangel "
              "<textarea name=\"11\">kaputt &quot;alt&quot; &lt;/textarea&gt;&lt;b&gt;</textarea></ZZZ>"
              "<ZZZ><p>Ist sie heil? <a href=\"r.htm\">Regel</a>. <input type=checkbox value=\"3\"> ok <input "
              "type=checkbox value=\"4\" checked> Mangel <textarea name=\"12\"></textarea></ZZZ>"
              "<ZZZ><p>Sprossen? <input type=checkbox value=\"5\"> ok <input type=checkbox value=\"6\"> Mangel "
              "<textarea name=\"13\">&quot;&gt;&lt;i&gt;&amp;amp;</textarea></ZZZ>\r\n\r\n<hr>");
    ASSERT_EQ(analyse_.Zeilen.size(), 1u);
    EXPECT_EQ(analyse_.Zeilen[0].ErsterButton, 1);
    EXPECT_EQ(analyse_.Zeilen[0].ErstesFeld, 10);
    // Three questions with two boxes use 1 to 6. The head input and three text areas use fields 10
    // to 13.
    EXPECT_EQ(zaehler_.NaechsterCheck, 7);
    EXPECT_EQ(zaehler_.NaechstesFeld, 14);
    // A new checklist continues; the first one keeps its numbers.
    EXPECT_NE(Laden("kabel.htm").find("name=\"14\""), std::string::npos);
    EXPECT_EQ(Laden("LEITER.htm"), page);
    EXPECT_EQ(analyse_.Zeilen.size(), 2u);
    // Pages the sources do not list stay as they are.
    EXPECT_EQ(Laden("andere.htm"), "unveraendert");
    EXPECT_EQ(analyse_.Zeilen.size(), 2u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(CheckeditionTest, ResultKindsKeepFilledOrDefectiveSections) {
    Laden("leiter.htm");
    Laden("kabel.htm");
    store_.SetCheck(3, 1);   // second section of leiter: ok ticked
    TCheckZaehler z;
    // The counters must start at the page's registered first numbers, otherwise the sections would
    // be compared with other ticks.
    z.Check = 1;
    z.Feld = 10;
    std::string filled;
    ASSERT_EQ(Checkliste_Lesen("leiter.htm", filled, 1, z, store_, meldung_), 0);
    EXPECT_EQ(filled.find("Steht sie?"), std::string::npos);
    EXPECT_NE(filled.find("Ist sie heil?"), std::string::npos);
    EXPECT_EQ(filled.find("Sprossen?"), std::string::npos);
    // Reading advances the counters, so they are set back before the page is read again.
    z = {};
    z.Check = 1;
    z.Feld = 10;
    std::string defects;
    Checkliste_Lesen("leiter.htm", defects, 2, z, store_, meldung_);
    EXPECT_EQ(defects, "");   // no defect box set
    // 6 is the second box of the third question. Kind 2 looks at that box only, which is why the
    // tick on 3 does not bring in the second question.
    store_.SetCheck(6, 1);
    z.Check = 1;
    z.Feld = 10;
    Checkliste_Lesen("leiter.htm", defects, 2, z, store_, meldung_);
    EXPECT_NE(defects.find("Sprossen?"), std::string::npos);
    EXPECT_EQ(defects.find("Ist sie heil?"), std::string::npos);

    std::string page;
    ASSERT_TRUE(Ergebnisliste(0, "<h1>%s</h1>%s|%s|%s|%s|%s|%s|%n", analyse_, store_, meldung_, page));
    // The first %s takes the title and the others the head values, still empty here. %n is not a
    // known directive and stays as it is.
    EXPECT_EQ(page.substr(0, 28), "<h1>Ergebnisliste</h1>||||||");
    EXPECT_NE(page.find("%n"), std::string::npos);
    EXPECT_NE(page.find("Ist sie heil?"), std::string::npos);
    EXPECT_EQ(page.find("Isoliert?"), std::string::npos);
    // The head values are typed by the user: they are shown as text.
    store_.SetWert(2, "<b>A&B</b>");
    ASSERT_TRUE(Ergebnisliste(0, "%s|%s|%s", analyse_, store_, meldung_, page));
    EXPECT_EQ(page.substr(0, 36), "Ergebnisliste||&lt;b&gt;A&amp;B&lt;/");
    // The tick on 6 would otherwise still count as a defect and the empty report could not be
    // seen.
    store_.Leeren();
    ASSERT_TRUE(Ergebnisliste(1, "<h1>%s</h1>", analyse_, store_, meldung_, page));
    EXPECT_EQ(page, "<h1>M\xE4ngelbericht</h1><link rel=stylesheet type='text/css' href='../../../daten.css'>\nEs wurden keine M\xE4ngel angeklickt.");
}

TEST_F(CheckeditionTest, PatternFaults) {
    struct TFall {
        std::string Pattern;
        int Result;
    };
    // An unclosed &&( in the pattern gives 1. The 0 in the second case is only a mark for the
    // expected code 4, the unclosed bracket in the question.
    for (const TFall& f : std::vector<TFall>{{"&&(Titel", 1}, {"&&(Frage)", 0}}) {
        TCheckZaehler z;
        std::string out;
        EXPECT_EQ(ChecklisteMischen("Typ=x\r\nFrage=[offen x\r\n", f.Pattern, out, 0, z, store_, meldung_),
                  f.Result == 0 ? 4 : f.Result);
    }
    TCheckZaehler z;
    std::string out;
    // The last question has no line end, which is reported as 3 and not taken as a complete line.
    EXPECT_EQ(ChecklisteMischen("Typ=x\r\nFrage=ohne Ende", "&&(Frage)", out, 0, z, store_, meldung_), 3);
    // The blank line ends the entry, so the later question is not used. Output stops at the
    // placeholder: the b behind it is missing and the closing tags are added.
    EXPECT_EQ(ChecklisteMischen("Typ=x\r\n\r\nFrage=zu spaet\r\n", "a&&(Frage)b", out, 0, z, store_, meldung_), 0);
    EXPECT_EQ(out.substr(out.size() - 24), "a</table></body></html>\n");
    EXPECT_EQ(Checkliste_Lesen("fehlt.htm", out, 0, z, store_, meldung_), 5);
}

TEST_F(CheckeditionTest, CheckFileRoundTrip) {
    Laden("leiter.htm");
    Laden("kabel.htm");
    store_.SetCheck(4, 1);
    store_.SetWert(12, "Sprosse fehlt");
    store_.SetWert(1, "Bau GmbH");
    const std::string data = ScsSchreiben(analyse_, zaehler_, store_, {"quav\\checks", "leiter.htm"});
    EXPECT_EQ(data.substr(0, 11), "QUAVSC1.0\r\n");
    TAnalyse a;
    TCheckZaehler z;
    TFormSpeicher s;
    TScsSeite seite;
    std::string lower = data;
    // Only the nine characters of the magic change, which shows that it is matched without regard
    // to case.
    lower.replace(0, 9, "quavsc1.0");
    ASSERT_EQ(ScsLesen(lower, a, z, s, seite), TScsLesen::Gelesen);
    EXPECT_EQ(seite.Ordner, "quav\\checks");
    EXPECT_EQ(seite.Dokument, "leiter.htm");
    ASSERT_EQ(a.Zeilen.size(), 2u);
    EXPECT_EQ(a.Zeilen[1].Seite, "kabel.htm");
    // kabel.htm follows the six boxes and four fields of leiter.htm, hence 7 and 14.
    EXPECT_EQ(a.Zeilen[1].ErsterButton, 7);
    EXPECT_EQ(a.Zeilen[1].ErstesFeld, 14);
    EXPECT_EQ(z.NaechsterCheck, zaehler_.NaechsterCheck);
    EXPECT_TRUE(s.Check(4));
    EXPECT_EQ(s.Wert(12), "Sprosse fehlt");
    EXPECT_EQ(s.Wert(1), "Bau GmbH");
    EXPECT_TRUE(ScsSchreiben(a, z, s, seite) == data);
    // Another magic, counts past the tables and a cut file are refused.
    a.Zeilen.clear();
    // The second text has a next check number past the table, the third too many rows. Even one
    // missing byte at the end refuses the file.
    for (const std::string& bad : {std::string("QUAVSC2.0\r\n"), std::string("QUAVSC1.0\r\n30000\r\n10\r\n0\r\n"),
                                   std::string("QUAVSC1.0\r\n1\r\n10\r\n100000\r\n"), data.substr(0, data.size() - 1)})
        EXPECT_EQ(ScsLesen(bad, a, z, s, seite), TScsLesen::Unbekannt);
    EXPECT_TRUE(a.Zeilen.empty());
}

TEST(CheckeditionNamen, ProposedNamesAndOrder) {
    EXPECT_EQ(ScsVorschlag("", "Bau GmbH", 7, 5, 2004), "QUAV Bau GmbH - 07.05.2004.scs");
    EXPECT_EQ(ScsVorschlag("", "", 7, 5, 2004), "Analyse1.scs");
    // A name in the proposed form keeps its folder and company and only gets the new date; the
    // company passed in is ignored. Other names stay untouched.
    EXPECT_EQ(ScsVorschlag("/h/QUAV Bau - 07.05.2004.scs", "x", 9, 6, 2004), "/h/QUAV Bau - 09.06.2004.scs");
    EXPECT_EQ(ScsVorschlag("/h/eigen.scs", "x", 9, 6, 2004), "/h/eigen.scs");
    // The order is the first number times 100 plus the second, 12 * 100 + 3 here. A missing second
    // number counts as 0, and c1_2 (102) comes before c1_10 (110), which sorting by text would
    // reverse.
    EXPECT_EQ(ErgebnisOrdnung("check12_3.htm"), 1203);
    EXPECT_EQ(ErgebnisOrdnung("a2.htm"), 200);
    EXPECT_LT(ErgebnisOrdnung("c1_2.htm"), ErgebnisOrdnung("c1_10.htm"));
}

}  // namespace
}  // namespace browser
