// The page pipeline's own rewriting: the note icon, disabled container
// links, filled placeholders, implementation notes and the default query.
#include <gtest/gtest.h>

#include "BROWSER/dateiladen.h"
#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "BROWSER/lesezeichen.h"
#include "BROWSER/seitenumbau.h"
#include "BROWSER/unpack.h"
#include "demo/datenwriter.h"
#include "memoryprofil.h"
#include "recordinghost.h"
#include "scratch.h"

namespace browser {
namespace {

// Runs the real page pipeline on a small container in a scratch folder and looks at the finished
// page. The host passes loading, paging and the current file name on to the browser functions, and
// ZeigeSeite keeps the page and query that come out at the end. A test sets up settings, follows a
// link with Cmd_Hyperlink and compares the captured text. Folders, dispatcher, rewriting settings
// and marks are global, so the fixture resets them around each test.
class PipelineHost : public testing::RecordingHost {
public:
    // The browser:: prefix is needed; without it the call would find this method again and
    // recurse.
    int datei_laden(LadeModus mode, std::string_view link) override { return browser::datei_laden(mode, link); }
    void blaettern(int direction) override { browser::blaettern(direction); }
    std::string GetCurFilename() override { return browser::GetCurFilename(); }
    void ZeigeSeite(std::string_view page, std::string_view, std::string_view query, int) override {
        shown = std::string(page);
        shownQuery = std::string(query);
    }
    std::string shown, shownQuery;
};

class Seitenmarken : public ::testing::Test {
protected:
    void SetUp() override {
        testing::UseFolders(scratch_, "cd");
        ResetDispatchForTest();
        ResetSeiteForTest();
        Dispatch().HtmlMap = {{"", "uvv.qd6"}};
        scratch_.MakeFolder("cd/kap2");
        scratch_.MakeFolder("cd/kap3");
        demo::WriteContainer(
            demo::BuildContainer({{"kap2",
                                   {{"p.htm", "<body bgcolor=white><a href=\"../kap3/x.htm\">x</a><a href=\"../kap2/q.htm\">q</a>"},
                                    {"n.htm", "[Hinweis]"},
                                    {"f.htm", "<!--initform_pre-->=##3 <DA HREF=\"n.htm\"><I></DA>##99999"},
                                    {"d.htm", "<setformdefault>Vorgabe"}}}}),
            scratch_.Sub("cd"));
        ResetUnpackState();
        values_[3] = "Meier";
        UmbauEinstellungen() = {};
        // The global settings hold plain pointers to fixture members, so TearDown has to clear
        // them before those members are destroyed.
        UmbauEinstellungen().Feldwerte = &values_;
        UmbauEinstellungen().Ini = &ini_;
        UmbauEinstellungen().IniName = "v8_cd.ini";
        Markierungen() = {};
    }
    void TearDown() override {
        UmbauEinstellungen() = {};
        Markierungen() = {};
        ResetUnpackState();
    }
    testing::ScratchFolder scratch_;
    PipelineHost host_;
    testing::MemoryProfil ini_;
    // Parentheses make 1000 empty strings, numbers 0 to 999, of which SetUp fills number 3.
    std::vector<std::string> values_ = std::vector<std::string>(1000);
};

TEST_F(Seitenmarken, NoteIconAndContainerLinks) {
    // Stored as P.HTM but opened as p.htm: the page name is matched without regard to case.
    ini_.Set("v8_cd.ini", "Anmerkungen", "f0", "kap2\\P.HTM");
    ini_.Set("v8_cd.ini", "Farbmarker", "f0", "kap2\\p.htm");
    ini_.Set("v8_cd.ini", "Farbmarker", "0", "1,4,9,255");
    Markierungen().Anmerkungen = InitAnmerk(ini_, "v8_cd.ini");
    Markierungen().Farbmarker = InitFarbmark(ini_, "v8_cd.ini");
    Cmd_Hyperlink("kap2\\p.htm");
    // The container holds kap2 alone. The link into kap3 has its "<a" turned into "<x", while the
    // kap2 link stays, although no q.htm was packed.
    EXPECT_EQ(host_.shown, "<body bgcolor=white>" + std::string(kAnmerkIcon) +
                               "<x href=\"../kap3/x.htm\">x</a><a href=\"../kap2/q.htm\">q</a>");
    EXPECT_EQ(Markierungen().Anmerkungen.Gezeigt, 0);
    ASSERT_EQ(Markierungen().Marken.size(), 1u);
    // The first number of "1,4,9,255" is not part of the mark; the other three are.
    EXPECT_EQ(Markierungen().Marken[0], (TFarbmarke{4, 9, 255}));
    // The same page with a query is another page: no note.
    DataFolderCurrent();
    Cmd_Hyperlink("kap2\\p.htm?a=1");
    EXPECT_EQ(host_.shown.find("$anmerk"), std::string::npos);
    EXPECT_EQ(Markierungen().Anmerkungen.Gezeigt, -1);
}

TEST_F(Seitenmarken, PlaceholdersNotesAndDefaults) {
    Cmd_Hyperlink("kap2\\f.htm");
    EXPECT_EQ(host_.shown, "<!--initform_pre-->=Meier <DA HREF=\"n.htm\"><I></DA>");
    // Without the flag the reference above stayed as text; with it the reference goes and the text
    // of n.htm is appended.
    Dispatch().DaFlag = true;
    DataFolderCurrent();
    Cmd_Hyperlink("kap2\\f.htm");
    EXPECT_EQ(host_.shown, "<!--initform_pre-->=Meier [Hinweis]");
    ini_.Set("yf_cd.ini", "Formular", "1", "Name");
    DataFolderCurrent();
    Cmd_Hyperlink("kap2\\d.htm");
    // One value and seven "&" make eight fields, the other seven being empty.
    EXPECT_EQ(host_.shownQuery, "Name&&&&&&&");
}

}  // namespace
}  // namespace browser
