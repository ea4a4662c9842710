// The hazard analysis: placing checklists in the catalogue, numbering their
// inputs into the form store, the notes table, the analysis file and the
// result pages built from the same state.
#include <gtest/gtest.h>

#include "BROWSER/analyse.h"
#include "BROWSER/analysedatei.h"
#include "BROWSER/ergebnisseite.h"
#include "BROWSER/gridlisten.h"
#include "BROWSER/vorlagenformat.h"
#include "scratch.h"

namespace browser {
namespace {

using testing::ScratchFolder;

// Checks the way from a checklist page to the result pages. Pages are written into a scratch
// folder, LadeVorlageSeite gives each new checklist a row with a key and a first button, and
// FormularEinsetzen numbers its inputs from there. The result page later applies the same
// numbering and looks the numbers up in the form store, so both must agree. Analysis rows, form
// store and grid lists are reached through global accessors, so SetUp empties them before each
// fixture test. The remaining tests cover the analysis file, the grid lists and the text helpers.
class AnalyseTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::UseFolders(scratch_, "cd");
        Analyse() = TAnalyse{};
        FormSpeicher() = TFormSpeicher{};
        GridListenLeeren();
        // Chapter n's title stands on line n + 1 behind 43 filler characters and ends at the <br>.
        // The padding is part of the format the lookup expects.
        scratch_.Write("cd/fak/inhalt.htm", std::string("<html>\r\n") + std::string(43, 'x') + "Baustelle<br>\r\n" +
                                                std::string(43, 'x') + "Werkstatt<br>\r\n");
        // The order of the links matters: their zero-based positions are what fak_seite returns,
        // here 0 for fb_1.htm and 1 for fb_2.htm.
        scratch_.Write("cd/fak/1_1.htm", "<TITLE>Geruest</TITLE><link href=\"a.css\">"
                                         "<a href=\"..\\f_bau\\fb_1.htm\">Leitern</a>"
                                         "<a href=\"..\\f_bau\\fb_2.htm\">Gerueste</a>");
        scratch_.Write("cd/fak/1_2.htm", "<TITLE>Strom</TITLE><a href=\"..\\f_bau\\fb_3.htm\">Kabel</a>");
    }
    std::vector<std::pair<std::string, std::string>> messages_;
    // Reports are collected instead of shown, so an empty messages_ proves that nothing was
    // reported.
    TMeldung meldung_ = [this](std::string_view t, std::string_view c) { messages_.emplace_back(t, c); };
    ScratchFolder scratch_;
};

// A head block without inputs, then two blocks of one row with two check buttons and a text field
// each. The last field has no TYPE and must still be treated as text.
const std::string kCheckliste =
    "<html><body><table><ZZZ HEAD><tr><td>Frage</td></tr></ZZZ>"
    "<ZZZ><TR><td><VN0><INPUT TYPE=CHECKBOX> ok <INPUT TYPE=CHECKBOX> Mangel <INPUT TYPE=text SIZE=20></td></TR></ZZZ>"
    "<ZZZ><TR><td><INPUT TYPE=CHECKBOX><INPUT TYPE=CHECKBOX><INPUT SIZE=10></td></TR></ZZZ></table></body></html>";

// An unknown directive is copied and uses up no value: in the second case the single value "a"
// still reaches the first plain %s. A %d keeps only the leading digits, and the optional last
// argument cuts the result, here from 8 characters to 6.
TEST(Vorlagenformat, HonoursOnlyTextsNumbersAndPercent) {
    EXPECT_EQ(VorlageFuellen("%s hat %d%% von %s", {"Anna", 50, "Bau"}), "Anna hat 50% von Bau");
    // Everything else stands as it is; missing values are empty.
    EXPECT_EQ(VorlageFuellen("%n %x %5s %p|%s|%d|", {"a"}), "%n %x %5s %p|a||");
    EXPECT_EQ(VorlageFuellen("%d", {"12abc"}), "12");
    EXPECT_EQ(VorlageFuellen("ab%", {}), "ab%");
    EXPECT_EQ(VorlageFuellen("%s%s", {"1234", "5678"}, 6), "123456");
}

TEST_F(AnalyseTest, CatalogueLookups) {
    EXPECT_EQ(KapitelTitel(1), "Baustelle");
    EXPECT_EQ(KapitelTitel(2), "Werkstatt");
    EXPECT_EQ(KapitelTitel(9), "");
    // A result of 0 or more is the link's position, compared without regard to case. -1 means the
    // catalogue page does not list the name, -2 that there is no such catalogue page, as with
    // 1_7.htm.
    EXPECT_EQ(fak_seite(1, 1, "fb_2.htm"), 1);
    EXPECT_EQ(fak_seite(1, 1, "FB_1.HTM"), 0);
    EXPECT_EQ(fak_seite(1, 1, "fb_3.htm"), -1);
    EXPECT_EQ(fak_seite(1, 7, "fb_3.htm"), -2);
    EXPECT_TRUE(IstCheckliste("f_bau", "fb_1.htm"));
    // An analysis file passes whatever its folder is called, while an .htm page depends on both
    // its folder and its name.
    EXPECT_TRUE(IstCheckliste("x", "liste.ga"));
    EXPECT_FALSE(IstCheckliste("f_1au", "fb_1.htm"));
    EXPECT_FALSE(IstCheckliste("f_bau", "inhalt.htm"));
}

TEST_F(AnalyseTest, InputsAreNumberedByRowAndFilledFromTheStore) {
    FormSpeicher().SetCheck(206, 1);
    FormSpeicher().SetWert(123, "Leiter \"alt\"");
    FormSpeicher().SetWert(120, "\"><script>&</script>");
    std::string page = kCheckliste;
    bool bad = true;
    // Each <TR> rounds the button up to a multiple of 5. Row one takes 200 and 201, row two starts
    // at 205 and takes 206, so 207 is the next free number.
    const int next = FormularEinsetzen(page, 200, FormSpeicher(), &bad);
    EXPECT_FALSE(bad);
    EXPECT_EQ(next, 207);
    // First row: buttons 200, 201, field (200 / 5) * 3 = 120; second row 205, 206, field 123.
    EXPECT_NE(page.find("<ZZZ200><TR><td><VN40><INPUT NAME=\"200\" VALUE=\"200\" TYPE=CHECKBOX>"), std::string::npos) << page;
    // Typed values stay inside their attribute.
    EXPECT_NE(page.find("<INPUT NAME=\"120\" VALUE=\"&#39;&gt;&lt;script&gt;&amp;&lt;/script&gt;\" TYPE=text"),
              std::string::npos);
    EXPECT_NE(page.find("<ZZZ205>"), std::string::npos);
    EXPECT_NE(page.find("<INPUT NAME=\"206\" VALUE=\"206\" CHECKED TYPE=CHECKBOX>"), std::string::npos);
    // A double quote in a stored value comes out as an apostrophe entity, since the attribute
    // itself is enclosed in double quotes.
    EXPECT_NE(page.find("<INPUT NAME=\"123\" VALUE=\"Leiter &#39;alt&#39;\" SIZE=10>"), std::string::npos);
    EXPECT_NE(page.find("<body><form name='form_pre'>"), std::string::npos);
    EXPECT_NE(page.find("</form></body>"), std::string::npos);
    // The head block holds no inputs and keeps its tag without a number.
    EXPECT_NE(page.find("<ZZZ HEAD>"), std::string::npos);
}

TEST_F(AnalyseTest, FieldNumbersPastTheValueTableStayEmpty) {
    // From button 1670 on, (b / 5) * 3 passes the 1000 values.
    FormSpeicher().SetWert(999, "letzter");
    std::string page = "<body><TR><INPUT SIZE=5><INPUT SIZE=5></body>";
    // 1665 / 5 * 3 = 999 is the last value slot. The second field would be 1000, so it gets
    // neither a name nor a value.
    FormularEinsetzen(page, 1665, FormSpeicher());
    EXPECT_NE(page.find("<INPUT NAME=\"999\" VALUE=\"letzter\" SIZE=5><INPUT SIZE=5>"), std::string::npos) << page;
    page = "<body><TR><INPUT SIZE=5></body>";
    FormularEinsetzen(page, 1670, FormSpeicher());
    EXPECT_EQ(page.find("NAME="), std::string::npos) << page;
    page = "<body><TR><INPUT TYPE=CHECKBOX></body>";
    // Button 25000 lies past the check table, whose last number is 24999. The input stays unnamed,
    // but the counter still moves on to 25001.
    EXPECT_EQ(FormularEinsetzen(page, 25000, FormSpeicher()), 25001);
    EXPECT_EQ(page.find("NAME="), std::string::npos);
}

// A numbered block needs a check button, because the result pages select blocks by their buttons.
// The flag is written in both directions: the numbering test above starts it at true and expects
// false.
TEST_F(AnalyseTest, BlockWithoutCheckButtonIsReported) {
    std::string page = "<body><ZZZ><TR><INPUT SIZE=3></ZZZ></body>";
    bool bad = false;
    FormularEinsetzen(page, 200, FormSpeicher(), &bad);
    EXPECT_TRUE(bad);
}

TEST_F(AnalyseTest, ChecklistsKeepTheirNumbersAndGetNotesTables) {
    scratch_.Write("cd/f_bau/ord", "fb_1.htm\r\nfb_2.htm\r\ninhalt.htm\r\n");
    // The page's folder must be the current one before loading. The ord file there gives the order
    // of the numbered links, in which the page itself appears bold and without a link.
    ASSERT_TRUE(SetCurrentDir("f_bau"));
    std::string first = kCheckliste, second = kCheckliste, again = kCheckliste;
    LadeVorlageSeite(first, "f_bau", "fb_2.htm", meldung_);
    EXPECT_EQ(Analyse().Zeilen.size(), 1u);
    // fb_2.htm is the second link on page 1 of chapter 1, so its position is 1.
    EXPECT_EQ(Analyse().Zeilen[0].Key, AnalyseKey(1, 0, 1, 1));
    EXPECT_EQ(Analyse().Zeilen[0].ErsterButton, 200);
    // The notes table's own row rounds the next button up.
    EXPECT_EQ(Analyse().NaechsterButton, 210);
    EXPECT_NE(first.find("$notiz0"), std::string::npos);
    EXPECT_NE(first.find("<A href=\"fb_1.htm\">1|</A><B>2|</B>"), std::string::npos) << first;
    LadeVorlageSeite(second, "f_bau", "fb_3.htm", meldung_);
    // fb_3.htm is found on the chapter's second catalogue page at position 0. It starts at 210,
    // where the first checklist and its notes table left off, so its second block is 215.
    EXPECT_EQ(Analyse().Zeilen[1].Key, AnalyseKey(1, 0, 2, 0));
    EXPECT_EQ(Analyse().Zeilen[1].ErsterButton, 210);
    EXPECT_NE(second.find("<ZZZ215>"), std::string::npos);
    // The registered row is found again although the case differs. The page gets its old numbers
    // back, and ticks already stored under them still belong to it.
    LadeVorlageSeite(again, "f_bau", "FB_2.htm", meldung_);
    EXPECT_EQ(Analyse().Zeilen.size(), 2u);
    EXPECT_EQ(again.substr(0, 300), first.substr(0, 300));
    EXPECT_TRUE(messages_.empty());
    // A page that no catalogue page lists gets position -1.
    std::string unknown = kCheckliste;
    LadeVorlageSeite(unknown, "f_bau", "fb_9.htm", meldung_);
    // The position sits in the key's last two decimal digits, so with position -1 the key plus one
    // ends in 00.
    EXPECT_EQ((Analyse().Zeilen[2].Key + 1) % 100, 0);
}

TEST_F(AnalyseTest, TooManyChecklistsAreFilledButNotRegistered) {
    // The rows are pushed directly, so the next button still has its starting value of 200, which
    // the page then receives.
    for (int i = 0; i < kMaxAnalyseZeilen; ++i) Analyse().Zeilen.push_back({i, std::to_string(i).append(".htm"), "f_bau", 0, i, 0});
    std::string page = kCheckliste;
    // With the table full the page is still numbered and usable, but it gets no row, and a single
    // message says so.
    LadeVorlageSeite(page, "f_bau", "fb_1.htm", meldung_);
    EXPECT_EQ(Analyse().Zeilen.size(), 800u);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, "Zu viele Checklisten geladen");
    EXPECT_NE(page.find("NAME=\"200\""), std::string::npos);
}

TEST(AnalyseHelfer, DatesFoldersAndTexts) {
    // The three entries are the day itself, the first of the next month and the first quarter
    // start after that. 2 November gives 01.01.2025 as the third, which two quarter starts in a
    // row would not.
    EXPECT_EQ(DatumMenuEintraege(15, 3, 2024), (std::vector<std::string>{"15.03.2024", "01.04.2024", "01.07.2024"}));
    EXPECT_EQ(DatumMenuEintraege(2, 12, 2024), (std::vector<std::string>{"02.12.2024", "01.01.2025", "01.04.2025"}));
    EXPECT_EQ(DatumMenuEintraege(2, 11, 2024)[2], "01.01.2025");
    // The ga folder is replaced and whatever follows it is dropped, so a subfolder such as daten
    // does not carry over.
    EXPECT_EQ(AnalyseOrdner("\\cd\\ga1\\daten\\", "ga2"), "\\cd\\ga2\\");
    EXPECT_EQ(AnalyseOrdner("\\cd\\ga1\\", "ga2"), "\\cd\\ga2\\");
    EXPECT_EQ(cr_zu_br("a\r\nb"), "a<br>\nb");
    std::string s = "x\r\n\r\n";
    // Only one line end is removed, even if several follow each other.
    strip_crlf(s);
    EXPECT_EQ(s, "x\r\n");
}

TEST_F(AnalyseTest, AnalysisFileRoundTrip) {
    TAnalyse& a = Analyse();
    a.Zeilen = {{1010100, "fb_1.htm", "f_bau", 200, 0, 0}, {1010201, "fb_2.htm", "f_bau", 205, 1, 0}};
    a.NaechsterButton = 210;
    a.Bereiche[3] = {"Halle 3", "01.01.2024", "31.12.2024"};
    // The note contains a line break on purpose: the file is read line by line, so the break has
    // to survive inside a single entry.
    a.Notizen[1] = "Zwei\r\nZeilen";
    TFormSpeicher& store = FormSpeicher();
    store.SetCheck(200, 1);
    store.SetCheck(206, 2);   // a working state comes back as 0
    // 24999 is the last button of the table. State 3 comes back as 1 while state 2 comes back as
    // 0, so a tick survives a working state stored along with it.
    store.SetCheck(24999, 3);
    store.SetWert(2, "Firma");
    store.SetWert(999, "Ende");
    GridListen()[1] = GridAusZeilen(1, {{"Meier", "17", "", "", ""}, {"Kurz", "", "", "", ""}, {"Lang", "", "", "", ""}});
    const std::string text = GaSchreiben(a, store, GridListen());
    EXPECT_EQ(text.substr(0, 7), "GA1.1\r\n");

    TAnalyse back;
    TFormSpeicher backStore;
    // The braces start the lists out empty, so the rows checked below can only come from the text.
    TGridListen backLists{};
    ASSERT_TRUE(GaLesen(text, back, backStore, backLists));
    EXPECT_EQ(back.NaechsterButton, 210);
    ASSERT_EQ(back.Zeilen.size(), 2u);
    EXPECT_EQ(back.Zeilen[1].Key, 1010201);
    EXPECT_EQ(back.Zeilen[1].Seite, "fb_2.htm");
    EXPECT_EQ(back.Zeilen[1].ErsterButton, 205);
    EXPECT_EQ(back.Bereiche[3].Name, "Halle 3");
    EXPECT_EQ(back.Bereiche[3].Bis, "31.12.2024");
    EXPECT_EQ(back.Notizen[1], "Zwei\r\nZeilen");
    EXPECT_EQ(backStore.CheckWert(200), 1);
    EXPECT_EQ(backStore.CheckWert(206), 0);
    EXPECT_EQ(backStore.CheckWert(24999), 1);
    EXPECT_EQ(backStore.Wert(2), "Firma");
    EXPECT_EQ(backStore.Wert(999), "Ende");
    EXPECT_EQ(backLists[1].Zeilen, 3);
    // The arguments are row, column and kind of list. The kind is needed because the kinds differ
    // in their field offsets.
    EXPECT_EQ(backLists[1].Feld(0, 1, 1), "17");
    EXPECT_EQ(backLists[1].Feld(2, 0, 1), "Lang");
    EXPECT_EQ(backLists[2].Zeilen, 0);
    // Read and written again, the same text.
    const std::string again = GaSchreiben(back, backStore, backLists);
    TAnalyse third;
    TFormSpeicher thirdStore;
    TGridListen thirdLists{};
    ASSERT_TRUE(GaLesen(again, third, thirdStore, thirdLists));
    // Compared inside EXPECT_TRUE so that a failure does not print two whole analysis files.
    EXPECT_TRUE(GaSchreiben(third, thirdStore, thirdLists) == again);
}

TEST_F(AnalyseTest, AnalysisFilesThatAreRefused) {
    const std::string good = GaSchreiben(Analyse(), FormSpeicher(), GridListen());
    TAnalyse back;
    back.NaechsterButton = 4711;
    TFormSpeicher store;
    TGridListen lists{};
    std::string minor = good;
    // The first line is matched without regard to case and the minor number may differ: ga1.7 is
    // read, while the major number 2 is refused.
    minor.replace(0, 5, "ga1.7");
    EXPECT_TRUE(GaLesen(minor, back, store, lists));
    std::string other = good;
    other.replace(0, 5, "GA2.0");
    // The successful read above has overwritten the marker, so it is set again to show that a
    // refused file leaves the target untouched.
    back.NaechsterButton = 4711;
    EXPECT_FALSE(GaLesen(other, back, store, lists));
    EXPECT_EQ(back.NaechsterButton, 4711);
    // A row count of 100000, a button past the table, a cut file.
    for (const std::string& bad : {std::string("GA1.1\r\n200\r\n100000\r\n"), std::string("GA1.1\r\n200\r\n1\r\n99999\r\n0\r\n1\r\nx\r\ny\r\n"),
                                   std::string("GA1.1\r\n-5\r\n0\r\n"), good.substr(0, good.size() / 2)}) {
        // The lines after the version are the next button and the row count, so the third text
        // fails on its negative button. The cut file is refused as a whole and not read as far as
        // it goes.
        EXPECT_FALSE(GaLesen(bad, back, store, lists)) << bad.substr(0, 40);
        EXPECT_EQ(back.NaechsterButton, 4711);
    }
}

TEST_F(AnalyseTest, GridDataThatDoesNotFitIsLeftEmpty) {
    std::string text = GaSchreiben(Analyse(), FormSpeicher(), GridListen());
    const size_t data = text.find("[Data]\r\n");
    ASSERT_NE(data, std::string::npos);
    text.resize(data);
    // Two data characters make one byte. Six characters are 3 bytes, which do not divide into 4
    // rows, so that list stays empty. Four characters in one row give a row size of 2. A list that
    // does not fit does not make the read fail.
    text += "[Data]\r\nmaxrows=0\r\ndata=ABCD\r\nmaxrows=-3\r\ndata=ABCDEF\r\nmaxrows=4\r\ndata=ABCDEF\r\nmaxrows=1\r\ndata=ABCD\r\n";
    TAnalyse back;
    TFormSpeicher store;
    TGridListen lists{};
    ASSERT_TRUE(GaLesen(text, back, store, lists));
    EXPECT_EQ(lists[0].Zeilen, 0);
    EXPECT_EQ(lists[1].Zeilen, 0);
    EXPECT_EQ(lists[2].Zeilen, 0);
    EXPECT_EQ(lists[3].Zeilen, 1);
    EXPECT_EQ(lists[3].Zeilengroesse, 2);
    EXPECT_EQ(lists[3].Feld(0, 1, 3), "");   // past its short row
}

TEST(AnalyseName, ProposedFileNames) {
    EXPECT_EQ(GaVorschlag("", "", "", "x"), "Analyse1.ga");
    // The prefix follows the edition's name, with MUG for one that is not known. Without a company
    // the neutral Analyse1.ga is proposed.
    EXPECT_EQ(GaVorschlag("", "Bau GmbH", "2024", "Zimmerer-CD"), "ZIM Bau GmbH - 2024.ga");
    // A file that already carries the edition's prefix is named afresh from the form values, and
    // the slash in the company name becomes an underscore. A name without the prefix, as in the
    // next case, is kept with its path.
    EXPECT_EQ(GaVorschlag("/h/DD alt.ga", "Bau/GmbH", "x", "Dachdecker"), "DD Bau_GmbH - x.ga");
    EXPECT_EQ(GaVorschlag("/h/eigen.ga", "Bau", "x", "VBG"), "/h/eigen.ga");
    EXPECT_EQ(GaVorschlag("", "Bau", "x", "Sonst"), "MUG Bau - x.ga");
}

class ErgebnisTest : public AnalyseTest {
protected:
    void SetUp() override {
        // The base must run first: it creates the folders and empties the analysis that is filled
        // below.
        AnalyseTest::SetUp();
        scratch_.Write("cd/ga/gef_anf.htm", "<html><body>Alle ##996|");
        scratch_.Write("cd/ga/mae_anf.htm", "<html><body>Maengel|");
        scratch_.Write("cd/ga/gef_end.htm", "|Ende</body></html>");
        scratch_.Write("cd/f_bau/fb_1.htm", kCheckliste);
        scratch_.Write("cd/fak/f_x/fb_7.htm", kCheckliste);
        // The rows stand in reverse key order so that sorting by key becomes visible. Both use the
        // same page, one numbered from 205 and the other from 200.
        Analyse().Zeilen = {{1010101, "fb_1.htm", "f_bau", 205, 0, 0}, {1010100, "fb_1.htm", "f_bau", 200, 1, 0}};
    }
    std::string Page(bool defects, int first = 0) {
        std::string page;
        EXPECT_TRUE(ErgebnisSeite(first, defects, Analyse(), FormSpeicher(), "24.12.2026", meldung_, nullptr, page));
        return page;
    }
};

TEST_F(ErgebnisTest, NothingMarked) {
    const std::string all = Page(false);
    EXPECT_EQ(all, "<!--.ga0--><html><body>Alle 24.12.2026|<br>Es wurden bislang keine Felder angeklickt.<P>|Ende</body></html>");
    // 31 is the 11 characters of the leading comment plus the 20 of mae_anf.htm, so the sentence
    // follows the opening text directly.
    EXPECT_EQ(Page(true).find("<br>Es wurden bislang keine M\xE4ngel angeklickt.<P>"), 31u);
}

TEST_F(ErgebnisTest, MarkedBlocksAreListedWithTheirHeadings) {
    FormSpeicher().SetCheck(211, 1);   // second row's block 210 (of the row at 205), button n+1: a defect
    FormSpeicher().SetCheck(200, 1);   // row 200, block 200, button n: only marked
    const std::string all = Page(false);
    // Rows by key: 1010100 first (button 200).
    const size_t h3 = all.find(" <h3>Baustelle</h3>");
    const size_t h4 = all.find("<h4>Geruest / Leitern</h4>");
    const size_t head = all.find("<ZZZ HEAD>");
    const size_t b200 = all.find("<ZZZ200>");
    const size_t h4b = all.find("<h4>Geruest / Gerueste</h4>");
    const size_t b210 = all.find("<ZZZ210>");
    ASSERT_NE(h3, std::string::npos) << all;
    EXPECT_LT(h3, h4);
    EXPECT_LT(h4, head);
    EXPECT_LT(head, b200);
    EXPECT_LT(b200, h4b);
    EXPECT_LT(h4b, b210);
    // Neither 205 nor 206 is ticked, so the block is dropped although its neighbours in both rows
    // are shown.
    EXPECT_EQ(all.find("<ZZZ205>"), std::string::npos);
    EXPECT_NE(all.find("NAME=\"211\" VALUE=\"211\" CHECKED"), std::string::npos);
    // A block counts as a defect by its second button: 211 is 210 + 1, while 200 is the first
    // button of its block.
    const std::string defects = Page(true);
    EXPECT_EQ(defects.find("<ZZZ200>"), std::string::npos);
    EXPECT_NE(defects.find("<ZZZ210>"), std::string::npos);
}

TEST_F(ErgebnisTest, DefectsInCatalogueFoldersOnlyForSecondOrFifthButton) {
    Analyse().Zeilen = {{1010100, "fb_7.htm", "fak\\f_x", 200, 0, 0}};
    FormSpeicher().SetCheck(202, 1);
    FormSpeicher().SetCheck(208, 1);
    // 202 is the third button of block 200 and 208 the fourth of block 205; neither is a defect
    // here. Without a chosen block the head block is left out as well.
    EXPECT_EQ(Page(true).find("<ZZZ"), std::string::npos);
    // 209 is 205 + 4, the fifth button. The page has only two per block, so the choice rests on
    // the store and not on the inputs present.
    FormSpeicher().SetCheck(209, 1);
    EXPECT_NE(Page(true).find("<ZZZ205>"), std::string::npos);
}

TEST_F(ErgebnisTest, NotesAndMissingPages) {
    Analyse().Notizen[1] = "Notiz\r\nzwei <b>&";
    const std::string all = Page(false);
    // Notes are escaped before being shown and their line breaks become <br>. They appear although
    // no button is marked, but not in the defects list.
    EXPECT_NE(all.find("Bemerkungen:<P>Notiz<br>zwei &lt;b&gt;&amp;<P>"), std::string::npos) << all;
    EXPECT_EQ(Page(true).find("Bemerkungen"), std::string::npos);
    Analyse().Zeilen.push_back({1010102, "fehlt.htm", "f_bau", 300, 2, 0});
    // A page that cannot be read is reported and passed over. The helper still expects the result
    // page as a whole to succeed.
    Page(false);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back().first, "Datei f_bau\\fehlt.htm nicht gefunden");
}

TEST_F(ErgebnisTest, LongResultsContinueOnTheNextPage) {
    Analyse().Zeilen.clear();
    std::string big = "<body><table>";
    for (int i = 0; i < 40; ++i) big += "<ZZZ><TR><INPUT TYPE=CHECKBOX>" + std::string(100, 'x') + "</ZZZ>";
    big += "</table></body>";
    scratch_.Write("cd/f_bau/gross.htm", big);
    for (int r = 0; r < 40; ++r) {
        // Each page has 40 blocks of one button, and every block starts at the next multiple of 5.
        // That makes 200 numbers per row, so the rows' ranges do not overlap.
        Analyse().Zeilen.push_back({1010100 + r, "gross.htm", "f_bau", 200 + r * 200, r, 0});
        for (int b = 0; b < 40; ++b) FormSpeicher().SetCheck(200 + r * 200 + b * 5, 1);
    }
    const std::string first = Page(false);
    const size_t weiter = first.find("<a href=\"$ergtab2_");
    ASSERT_NE(weiter, std::string::npos);
    // The link's fixed part is 18 characters long. The number behind it is the index of the row on
    // which the next page starts.
    const int next = std::atoi(first.c_str() + weiter + 18);
    EXPECT_GT(next, 0);
    EXPECT_LT(next, 40);
    // The limit is not exact. The 10000 characters allowed on top are more than one row's
    // checklist takes, about 7000.
    EXPECT_LT(first.size(), kMaxErgebnisText + 10000);
    const std::string rest = Page(false, next);
    EXPECT_NE(rest.find("NAME=\"" + std::to_string(200 + next * 200) + "\""), std::string::npos);
    // The row before the continuation must not appear again, or its blocks would be listed on both
    // pages.
    EXPECT_EQ(rest.find("NAME=\"" + std::to_string(200 + (next - 1) * 200) + "\""), std::string::npos);
}

TEST(GridListenSeiteTest, RowsShownAndEmptyPages) {
    TGridListen lists{};
    // One row per case: a name alone, dates without a name, and a name containing markup that must
    // appear as text.
    lists[1] = GridAusZeilen(1, {{"Meier", "", "", "", ""}, {"", "", "01.01.", "02.02.", ""}, {"<i>A&B</i>", "", "", "", ""}});
    lists[2] = GridAusZeilen(2, {{"", "Halle", "", ""}});
    const std::string health = GridListenSeite(0, lists);
    EXPECT_NE(health.find("<b>L&auml;rm (G 20)</b><P>\n<table border><tr><td x=160>Name</td>"), std::string::npos);
    EXPECT_NE(health.find("<tr><td x=160>Meier</td><td width=100></td>"), std::string::npos);
    EXPECT_EQ(health.find("01.01."), std::string::npos);   // only dates: not shown
    EXPECT_NE(health.find("<td x=160>&lt;i&gt;A&amp;B&lt;/i&gt;</td>"), std::string::npos);
    EXPECT_NE(GridListenSeite(1, lists).find("<tr><td x=180></td><td x=140>Halle</td>"), std::string::npos);
    EXPECT_NE(GridListenSeite(2, lists).find("Es wurden keine zu unterweisenden Mitarbeiter eingegeben.<P>\n"),
              std::string::npos);
}

TEST(GridListenTest, FieldsAtTheirOffsets) {
    EXPECT_EQ(GridZeilengroesse(0), 160);
    EXPECT_EQ(GridZeilengroesse(3), 168);
    EXPECT_EQ(GridZeilengroesse(4), 160);
    const TGridListe l = GridAusZeilen(3, {{"Name", "Nr", "a", "b", std::string(60, 'c')}});
    EXPECT_EQ(l.Daten.size(), 168u);
    // The second field starts at byte 40 of the row, whatever the length of the name before it.
    EXPECT_EQ(l.Daten.substr(40, 2), "Nr");
    // The last field of this kind holds 35 characters; the 60 given are cut and do not run into a
    // following row.
    EXPECT_EQ(l.Feld(0, 4, 3), std::string(35, 'c'));
}

}  // namespace
}  // namespace browser
