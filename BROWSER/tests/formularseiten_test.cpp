// Generated pages: ".ga" pages from the form sources and a pattern with
// repeated blocks, and "<!--@g=" pages with their values in their own HTML.
#include <gtest/gtest.h>

#include "BROWSER/formularseiten.h"
#include "scratch.h"

namespace browser {
namespace {

using testing::ScratchFolder;

class FormularseitenTest : public ::testing::Test {
protected:
    // UseFolders gets only the CD folder here. Form sources and patterns are read from the program
    // folder, which is set by hand.
    void SetUp() override {
        testing::UseFolders(scratch_, "cd");
        scratch_.MakeFolder("prog");
        Folders().ProgramFolder = CanonicalFolder(scratch_.Sub("prog"));
    }
    int Ga(std::string_view name, std::string& out) { return LeseFormulare(name, out, meldung_); }
    ScratchFolder scratch_;
    std::vector<std::string> messages_;
    // Keeps each message as "text|caption". The lambda holds this, so it may not be used beyond
    // the life of the fixture.
    TFormMeldung meldung_ = [this](std::string_view t, std::string_view c) { messages_.push_back(std::string(t) + "|" + std::string(c)); };
};

// Blank lines divide the pattern into blocks, and the middle one is repeated for each Frage. The
// line end at the very start does not reach the generated page.
const std::string kMuster = "\r\n<html><body><h1>&&(Titel)</h1>\r\n\r\n<p>&&(Frage)</p>\r\n\r\n<hr>";

TEST_F(FormularseitenTest, RecordsOfOneKindRepeatTheirBlock) {
    // A blank line ends a record. The records before and after leiter.ga must leave no trace in
    // its page.
    scratch_.Write("prog/formulare1.txt",
                   "Name=andere.ga\r\nTyp=x.htm\r\n\r\nName=leiter.ga\r\nTyp=muster.htm\r\nTitel=Leitern\r\n"
                   "Frage=Steht sie sicher?\r\nFrage=Siehe [Regel] regel.htm. Danach\r\nFrage=Drei\r\n\r\nName=z\r\n");
    scratch_.Write("prog/muster.htm", kMuster);
    std::string out;
    ASSERT_EQ(Ga("leiter.ga", out), 0) << (messages_.empty() ? "" : messages_[0]);
    // The three paragraphs follow each other directly, while the blank lines around the block
    // appear once. In "[Regel] regel.htm. Danach" the period before the blank is text and not part
    // of the link's target.
    EXPECT_EQ(out, "<html><body><h1>Leitern</h1>\r\n\r\n<p>Steht sie sicher?</p><p>Siehe <a href=\"regel.htm\">Regel</a>. "
                   "Danach</p><p>Drei</p>\r\n\r\n<hr>");
}

TEST_F(FormularseitenTest, SourceEndsThePage) {
    // A name with a leading underscore is read from its own file below formulare and needs no Name
    // line. The blank line ends the source, so the Frage after it is not used.
    scratch_.Write("prog/formulare/_eigen.txt", "Typ=muster.htm\r\nTitel=Eigen\r\n\r\nFrage=zu spaet\r\n");
    scratch_.Write("prog/muster.htm", kMuster);
    std::string out;
    ASSERT_EQ(Ga("_eigen.txt", out), 0);
    // The page stops at the tag that finds no value: "<p>" is already out, then the closing tags
    // are added. This still counts as success.
    EXPECT_EQ(out, "<html><body><h1>Eigen</h1>\r\n\r\n<p></body></html>\n");
}

TEST_F(FormularseitenTest, FaultsOfSourcesAndPatterns) {
    // One record for each fault: a pattern tag without ")", a record without Typ, a link without
    // "]", a pattern that does not exist, and a last line without its line end.
    scratch_.Write("prog/formulare1.txt",
                   "Name=a.ga\r\nTyp=offen.htm\r\nTitel=x\r\n\r\nName=b.ga\r\nkein Typ\r\n\r\nName=c.ga\r\nTyp=muster.htm\r\n"
                   "Titel=[kaputt ziel\r\n\r\nName=d.ga\r\nTyp=fehlt.htm\r\n\r\nName=e.ga\r\nTyp=muster.htm\r\nTitel=ohne Ende");
    scratch_.Write("prog/offen.htm", "<h1>&&(Titel</h1>");
    scratch_.Write("prog/muster.htm", kMuster);
    struct TFall {
        std::string_view Name;
        int Result;
        std::string_view Message;
    };
    for (const TFall& f : std::vector<TFall>{{"a.ga", 1, "Fehler in Musterdatei: Tag nicht beendet|Fehler"},
                                             {"b.ga", 6, ""},
                                             {"c.ga", 4, "Fehlerhafter Link|Fehler"},
                                             {"d.ga", -1, "Muster-Datei nicht geoeffnet:|fehlt.htm"},
                                             {"e.ga", 3, "Return am Ende fehlt|Fehler"},
                                             {"nicht.ga", 5, ""},
                                             {"_..\\x", -1, "Source-Text nicht gefunden|Fehler"}}) {
        // Emptied for every case, so that the first message belongs to the call just made. An
        // empty expected text means that the fault is told by the result alone.
        messages_.clear();
        std::string out = "vorher";
        EXPECT_EQ(Ga(f.Name, out), f.Result) << f.Name;
        EXPECT_EQ(messages_.empty() ? std::string() : messages_[0], f.Message) << f.Name;
    }
}

TEST_F(FormularseitenTest, GeneratedPagesStayInsideThePageBuffer) {
    std::string source = "Name=gross.ga\r\nTyp=muster.htm\r\nTitel=x\r\n";
    // Each repeat of the block takes 3 + 300 + 20 + 4 = 327 bytes, so 2000 of them would need
    // 654,000. The page is cut at exactly kMaxGaSeite and the result stays 0.
    for (int i = 0; i < 2000; ++i) source += "Frage=" + std::string(20, 'a') + "\r\n";
    scratch_.Write("prog/formulare1.txt", source);
    scratch_.Write("prog/muster.htm", "<h1>&&(Titel)</h1>\r\n\r\n<p>" + std::string(300, 'x') + "&&(Frage)</p>\r\n\r\n<hr>");
    std::string out;
    EXPECT_EQ(Ga("gross.ga", out), 0);
    EXPECT_EQ(out.size(), kMaxGaSeite);
}

TEST_F(FormularseitenTest, PatternPagesTakeTheirValuesFromTheirOwnHtml) {
    // Each paragraph holds one name=value pair. The line end after "Meier" is not part of the
    // value, and the second "name" starts a new record.
    std::string page = "<!--@g=\"muster.htm\"--><html><title>Bericht</title><body>\r\n<p>name=Meier\r\n</p><p>ort=Halle</p>"
                       "<p>name=Kurz</p><p>ort=Hof</p></body></html>";
    const std::string pattern = "<h1>$TITLE</h1>\r\n\r\n<b>&&(name)</b> in &&(ort)\r\n\r\nEnde";
    // The pattern comes from the callback, so no file is needed. The page is both input and
    // output: its values are read before the result replaces it.
    ASSERT_EQ(MusterSeite(page, [&](std::string_view, std::string& t) { t = pattern; return true; }, meldung_), 1);
    EXPECT_EQ(page, "<h1>Bericht</h1>\r\n\r\n<b>Meier</b> in Halle<b>Kurz</b> in Hof\r\n\r\nEnde");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(FormularseitenTest, PatternPageFaults) {
    // The pattern asks for a field that the pages below do not have, which leads to the last
    // message.
    auto lese = [](std::string_view, std::string& t) { t = "&&(fehlt)"; return true; };
    std::string page = "<html>";
    EXPECT_EQ(MusterSeite(page, lese, meldung_), 0);
    page = "<!--@g=\"muster.htm--><p>a=1</p>";
    EXPECT_EQ(MusterSeite(page, lese, meldung_), 0);
    page = "<!--@g=\"muster.htm\"--><p>a=1</p>";
    // The page is not set again for the next call, so a pattern that cannot be read must leave it
    // as it was.
    EXPECT_EQ(MusterSeite(page, [](std::string_view, std::string&) { return false; }, meldung_), 0);
    // A value that is not found is reported, but the page still counts as made.
    EXPECT_EQ(MusterSeite(page, lese, meldung_), 1);
    // Nothing is cleared between the calls, so the messages stand in the order of the four faults.
    ASSERT_EQ(messages_.size(), 4u);
    EXPECT_EQ(messages_[0], "Falsches Datei-Format (<!--@g= erwartet)|Fehler");
    EXPECT_EQ(messages_[1], "Falsches Datei-Format (Name der Muster-Datei mit Anf\xFChrungszeichen nicht gefunden)|Fehler");
    EXPECT_EQ(messages_[2], "Muster-Datei nicht gefunden|muster.htm");
    EXPECT_EQ(messages_[3], "Interner Fehler #0018446|Fehler");
}

}  // namespace
}  // namespace browser
