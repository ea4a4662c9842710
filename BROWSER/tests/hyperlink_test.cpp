// The link dispatcher: every kind of link, the history, paging, the HTML
// map, and hostile links.
#include <gtest/gtest.h>

#include <filesystem>

#include "BROWSER/folders.h"
#include "BROWSER/hyperlink.h"
#include "recordinghost.h"
#include "scratch.h"

namespace browser {
namespace {

using testing::RecordingHost;
using testing::ScratchFolder;

// The dispatcher works on the global state behind Folders() and Dispatch(), so SetUp puts both
// into a known condition before each test. The base is written ::testing::Test because plain
// testing names browser::testing inside this namespace.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        testing::UseFolders(scratch_, "cd");
        scratch_.MakeFolder("cd/kap1");
        scratch_.MakeFolder("cd/kap2");
        scratch_.MakeFolder("prog");
        Folders().ProgramFolder = CanonicalFolder(scratch_.Sub("prog"));
        ResetDispatchForTest();
        // The empty prefix is the catch-all: pages in kap1 get uvv.qd6 through it, while pages in
        // kap2 get kap2.qd6 at mask position 3, the number behind the semicolon.
        Dispatch().HtmlMap = {{"kap2", "kap2.qd6;3"}, {"", "uvv.qd6"}};
    }
    // Clearing the record first means that the result, and a later host_.Has(), cover just this
    // one link. The dispatcher state is kept, so several Run() calls in a test act like a user
    // following links one after another. The result is a copy and survives the next Run().
    std::vector<std::string> Run(std::string_view link) {
        host_.calls.clear();
        Cmd_Hyperlink(link);
        return host_.calls;
    }

    ScratchFolder scratch_;
    RecordingHost host_;
};

TEST_F(Dispatcher, OutsideTargetsAndPseudoLinks) {
    struct Case { const char* link; const char* expected; };
    // Extensions match in either case, yet the target is passed on as written. An http address
    // ending in .pdf goes to OeffneUrl and not to bearb, so the address form outranks the
    // extension. Numbers at the end of a pseudo link become arguments: $ergtab2_7 gives
    // Ergebnisseite(0,7), while $ergtab without one gives (1,0).
    const Case cases[] = {
        {"mailto:info@bau.de", "OeffneUrl(mailto:info@bau.de)"},
        {"javascript:submitform('x')", "Navigiere(javascript:submitform('x'))"},
        {"http://www.bau.de/a.pdf", "OeffneUrl(http://www.bau.de/a.pdf)"},
        {"brief.DOC", "bearb(brief.DOC,0)"},
        {"text.rtf", "bearb(text.rtf,0)"},
        {"liste.xls", "bearb(liste.xls,1)"},
        {"folien.pps", "bearb(folien.pps,2)"},
        {"regel.pdf", "bearb(regel.pdf,3)"},
        {"bild.PCX", "Druck300(bild.PCX)"},
        {"film.avi", "hyperlink(film.avi)"},
        {"ton.mp3", "OeffneRegistriert(ton.mp3)"},
        {"db.mde", "oeffne_datenbank(db.mde)"},
        {"!symbol", "starte_symbol"},
        {"$SUCHEN", "Befehl(205)"},
        {"$sucherg", "Befehl(206)"},
        {"$suchvor", "Befehl(207)"},
        {"$suchzur", "Befehl(208)"},
        {"$inhalt", "Befehl(200)"},
        {"$drucken", "Befehl(209)"},
        {"$ende", "Befehl(105)"},
        {"$load", "LoadForm(form,0)"},
        {"$inAblauf", "Makrorecorder(301)"},
        {"$nuy_drucken2", "ZeigeTitelseite(1)"},
        {"$nuy_drucken", "ZeigeTitelseite(0)"},
        {"$jiv_brief1", "Trainer_Link($jiv_brief1)"},
        {"$ergtab2_7", "Ergebnisseite(0,7)"},
        {"$ergtab", "Ergebnisseite(1,0)"},
        {"$anmerk", "hyperlink($anmerk)"},
        {"$data39", "GridDialog(39)"},
        {"$notiz12", "NotizDialog3(12)"},
        {"$verantw799", "NotizDialog3Verantw(799)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Just the last call is compared; a link may make other calls before it.
        EXPECT_EQ(Run(c.link).back(), c.expected);
        EXPECT_EQ(Dispatch().Count, 0) << "no history place for outside targets";
    }
}

TEST_F(Dispatcher, NumbersOutsideTheTablesAreRefused) {
    // The bounds are tried one step outside: 799 and 39 are accepted in the test above, 800 and 40
    // are refused here. The rest are negative, lack a number, or hold one far too big for a 32-bit
    // int.
    for (const char* link : {"$notiz800", "$notiz-1", "$notiz", "$notiz99999999999999", "$verantw800", "$data40",
                             "$data-3", "$ergtab_800", "$ergtab2_x", "$ga_time800"}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(Run(link).empty());
    }
}

TEST_F(Dispatcher, ProgramsOnlyFromTheCdOrProgramFolderAndWithArgumentLists) {
    scratch_.Write("cd/setup.exe", "x");
    scratch_.Write("prog/hilfe.exe", "x");
    // This file really exists, one level above both permitted folders, so its refusal below comes
    // from where it lies and not from a failed lookup.
    scratch_.Write("fremd.exe", "x");
    EXPECT_EQ(Run("setup.exe").back(), "StarteProgramm(" + scratch_.Sub("cd/setup.exe") + ")");
    EXPECT_EQ(Run(scratch_.Sub("prog/hilfe.exe")).back(), "StarteProgramm(" + scratch_.Sub("prog/hilfe.exe") + ")");
    // From cd, the first link climbs straight out; the second enters kap1 and then climbs two
    // levels to the same file, so the resolved path must decide and not how the link begins.
    for (const std::string& link : {std::string("..\\fremd.exe"), std::string("kap1\\..\\..\\fremd.exe"),
                                   scratch_.Sub("fremd.exe"), std::string("fehlt.exe"),
                                   std::string("\"setup.exe\" & rm -rf x.exe")}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(Run(link).empty());
    }
    // Quotes and blanks of the link stay inside the one argument.
    const auto calls = Run("$uzo_v8_\"a b\" ; rm -rf /");
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.back().find("vexo8|\"a b\" ; rm -rf /)"), std::string::npos) << calls.back();
    EXPECT_EQ(Run("mailto:a@b.de\" -x").back(), "OeffneUrl(mailto:a@b.de\" -x)");
}

TEST_F(Dispatcher, MailWithoutProgramFallsThrough) {
    host_.urlOpens = false;
    const auto calls = Run("mailto:a@b.de");
    EXPECT_EQ(calls.front(), "OeffneUrl(mailto:a@b.de)");
    // The mail link is not finished by the failed OeffneUrl: later branches handle it too. Which
    // calls they make is left open here.
    EXPECT_GT(calls.size(), 1u);
}

TEST_F(Dispatcher, HtmlPagesGetTheirMappedMaskAndAHistoryPlace) {
    auto calls = Run("kap1\\s1.htm");
    EXPECT_EQ(calls.front(), "datei_laden(3,kap1\\s1.htm)");
    EXPECT_TRUE(host_.Has("MaskeLaden(uvv.qd6,0)"));
    EXPECT_TRUE(host_.Has("EngineSchritte(2)"));
    EXPECT_EQ(Dispatch().Count, 1);
    // The first place lands in slot 1, not slot 0. Names are stored with their folder relative to
    // the data folder.
    EXPECT_EQ(Dispatch().History[1].Name, "kap1\\s1.htm");
    EXPECT_EQ(Dispatch().LastFileName, "kap1\\s1.htm");
    // Same mask, same position: not loaded again.
    calls = Run("s2.htm");
    EXPECT_FALSE(host_.Has("MaskeLaden(uvv.qd6,0)"));
    // The link said just s2.htm; the folder kap1 was added from the page shown before.
    EXPECT_EQ(Dispatch().History[2].Name, "kap1\\s2.htm");
    // A link with ".." always reloads; the map finds kap2 by the relative path.
    calls = Run("..\\kap2\\s1.htm");
    EXPECT_TRUE(host_.Has("MaskeLaden(kap2.qd6,0)"));
    EXPECT_EQ(Dispatch().ShownMaskPosition, 3);
    // Changed titles reload the mask and become current.
    host_.titelStatus = 2;
    // The shown page now lies in kap2, so this link maps to the mask and position already loaded.
    // Without the title status of 2 the mask would be left alone, as it was for s2.htm in kap1.
    Run("s2.htm");
    EXPECT_TRUE(host_.Has("MaskeLaden(kap2.qd6,0)"));
    EXPECT_EQ(host_.titelStatus, 1);
}

TEST_F(Dispatcher, MapPathsAndMissingEntries) {
    const std::string kap1 = Folders().DataFolder + "kap1\\";
    EXPECT_EQ(MapPath(kap1, "..\\kap2\\s1.htm"), "kap2\\s1.htm");
    EXPECT_EQ(MapPath(kap1, "s1.htm"), "kap1\\s1.htm");
    // A leading backslash starts at the data folder, so kap1 drops out of the result.
    EXPECT_EQ(MapPath(kap1, "\\x.htm"), "x.htm");
    EXPECT_EQ(MapPath(Folders().DataFolder, "a.htm"), "a.htm");
    // With the catch-all entry gone, nothing matches kap1. The user gets a message and the page
    // still loads, but without a mask.
    Dispatch().HtmlMap = {{"kap2", "k.qd6"}};
    const auto calls = Run("kap1\\s1.htm");
    EXPECT_TRUE(host_.Has("Meldung(Kein passender HTML-MAP-Eintrag in vexo6.ini gefunden|Fehler)"));
    EXPECT_TRUE(host_.Has("datei_laden(3,kap1\\s1.htm)"));
    for (const auto& c : calls) EXPECT_EQ(c.find("MaskeLaden"), std::string::npos);
    THtmlMapEntry e;
    EXPECT_FALSE(ParseHtmlMapValue("ohne", e));
    // The first semicolon ends the prefix, and everything behind it belongs to the mask, including
    // a second semicolon with the position. A value with no semicolon at all is rejected.
    EXPECT_TRUE(ParseHtmlMapValue(";m.qd6;2", e));
    EXPECT_EQ(e.Prefix, "");
    EXPECT_EQ(e.Mask, "m.qd6;2");
}

TEST_F(Dispatcher, FailedLoadRestoresFolderAndDocument) {
    Run("kap1\\s1.htm");
    const std::string dir = Folders().CurrentDir;
    host_.failLoads = true;
    // The target lies in another folder, so a folder change left over from the failed load would
    // show in the next check.
    Run("kap2\\s9.htm");
    EXPECT_EQ(Folders().CurrentDir, dir);
    EXPECT_EQ(Dispatch().CurrentDocument, "s1.htm");
    // The failed page takes no history place; the one of s1.htm stays.
    EXPECT_EQ(Dispatch().Count, 1);
}

// The view is made hidden: a page shown before any mask (a start document,
// a start in split mode) shows it.
TEST_F(Dispatcher, TheFirstPageShowsTheView) {
    EXPECT_TRUE(Dispatch().MaskShown) << "nothing on the stage yet";
    Run("kap1\\s1.htm");
    EXPECT_TRUE(host_.Has("ViewZeigen(1)"));
    EXPECT_FALSE(Dispatch().MaskShown);
    Run("kap1\\s2.htm");
    EXPECT_FALSE(host_.Has("ViewZeigen(1)")) << "shown already";
}

TEST_F(Dispatcher, MaskScriptsHideTheViewAndPagesShowItAgain) {
    Run("kap1\\s1.htm");
    // A name without an extension is treated as a mask script: it hides the view and becomes the
    // current document.
    Run("m1");
    EXPECT_TRUE(host_.Has("MaskeLaden(m1,0)"));
    EXPECT_TRUE(host_.Has("ViewZeigen(0)"));
    EXPECT_TRUE(host_.Has("BlaetterFlagsLoeschen"));
    EXPECT_TRUE(Dispatch().MaskShown);
    EXPECT_EQ(Dispatch().CurrentDocument, "m1");
    Run("kap1\\s1.htm");
    EXPECT_TRUE(host_.Has("ViewZeigen(1)"));
    EXPECT_FALSE(Dispatch().MaskShown);
}

TEST_F(Dispatcher, GoBackWalksTheHistory) {
    Run("kap1\\s1.htm");
    EXPECT_TRUE(Run("goback").empty()) << "one place: nothing happens";
    host_.scroll = 120;
    Run("s2.htm");
    host_.scroll = 0;
    Run("goback");
    EXPECT_TRUE(host_.Has("datei_laden(3,kap1\\s1.htm)"));
    // Going back removes the place it leaves, so the count falls from 2 to 1 and no further step
    // is possible.
    EXPECT_EQ(Dispatch().Count, 1);
    EXPECT_FALSE(Dispatch().BackPossible);
    EXPECT_EQ(Dispatch().Index, 1);
}

TEST_F(Dispatcher, FortyOnePlacesKeepThirtyNine) {
    // The leading backslash makes each link start at the data folder, whatever page is shown, so
    // the names stay kap1\sN.htm.
    for (int i = 0; i < 41; ++i) Run("\\kap1\\s" + std::to_string(i) + ".htm");
    EXPECT_EQ(Dispatch().Count, 39);
    // The history is a ring of 40 slots. s0 went into slot 1, s39 into slot 0, and s40, the 41st
    // page, into slot 1 again, over s0.
    EXPECT_EQ(Dispatch().Index, 41 % 40);
    int back = 0;
    while (Dispatch().Count >= 2) {
        Run("goback");
        ++back;
    }
    // Of the 39 places one must remain, which allows 38 steps. They lead from s40 in slot 1
    // backwards round the ring to s2 in slot 3; s1 is no longer reachable.
    EXPECT_EQ(back, 38);
    EXPECT_EQ(Dispatch().History[static_cast<size_t>(Dispatch().Index)].Name, "kap1\\s2.htm");
}

TEST_F(Dispatcher, AnchorsNotesAndMaskPositions) {
    Run("kap1\\seite.htm");
    Run("#top");
    // A bare anchor is joined to the current document's name, and the jump gets a history place of
    // its own.
    EXPECT_TRUE(host_.Has("datei_laden(3,seite.htm#top)"));
    EXPECT_EQ(Dispatch().Count, 2);
    Run("s.htm#d3");
    EXPECT_TRUE(Dispatch().DaFlag);
    Run("s.htm");
    EXPECT_TRUE(Dispatch().DaFlag) << "notes are turned on, never off";
    // The number behind #* is the mask position.
    Run("menue.qd6#*7");
    EXPECT_EQ(Dispatch().ShownMaskPosition, 7);
    // ".pcx" alone is not longer than four characters: a content target.
    Run(".pcx");
    EXPECT_FALSE(host_.Has("Druck300(.pcx)"));
}

TEST_F(Dispatcher, PagingReplacesTheHistoryPlace) {
    // This is the page order that paging follows. The steps below run s1, s2, s3, s3 again at the
    // end, then back to s2.
    host_.ord = {"s1.htm", "s2.htm", "s3.htm"};
    Run("kap1\\s1.htm");
    const int index = Dispatch().Index;
    const size_t topics = host_.topics;
    Run("$vor");
    EXPECT_TRUE(host_.Has("datei_laden(3,s2.htm)"));
    // The slot and the count stay as they were and just the name in the slot changes, so leafing
    // through a chapter does not fill the history.
    EXPECT_EQ(Dispatch().Index, index);
    EXPECT_EQ(Dispatch().Count, 1);
    EXPECT_EQ(Dispatch().History[static_cast<size_t>(index)].Name, "kap1\\s2.htm");
    EXPECT_EQ(host_.topics, topics);
    Run("$vor");
    Run("$vor");   // on the last page: nothing changes
    EXPECT_EQ(Dispatch().History[static_cast<size_t>(index)].Name, "kap1\\s3.htm");
    Run("$zur");
    EXPECT_EQ(Dispatch().History[static_cast<size_t>(index)].Name, "kap1\\s2.htm");
    Run("$vor2");
    EXPECT_EQ(Dispatch().Count, 2) << "$vor2 pages as a new place";
}

TEST_F(Dispatcher, WorkflowLinks) {
    host_.answers["AblaufSchliessen"] = "2";
    // The one recorded call is the question itself; the answer 2 stops the link there.
    EXPECT_EQ(Run("$ganeu").size(), 1u) << "cancelled: nothing further";
    host_.answers["AblaufSchliessen"] = "1";
    // The folder lies beside cd, so the path ..\html fits from the data folder and not from kap1,
    // which is made current next.
    scratch_.MakeFolder("html");
    Folders().CurrentDir = CanonicalFolder(scratch_.Sub("cd/kap1"));
    Run("$ganeu");
    EXPECT_TRUE(host_.Has("datei_laden(3,..\\html\\ga-bearb.htm)"));
    host_.answers["Analyse_Inhalt"] = "";
    // An empty answer from Analyse_Inhalt ends the link after that single call.
    EXPECT_EQ(Run("$ga_verzabc").size(), 1u);
    Dispatch().ReturnMask = "ga.qd6";
    Run("zurga.qd6");
    EXPECT_TRUE(host_.Has("MaskeLaden(ga.qd6,0)"));
    Run("$hilfe");
    EXPECT_TRUE(host_.Has("datei_laden(3,help\\inhalt.htm)"));
}

TEST_F(Dispatcher, LinksFromTheHtmlCommandKeepHistoryAndMask) {
    Run("kap1\\s1.htm");
    Dispatch().FromHtmlCommand = true;
    Run("s2.htm");
    EXPECT_EQ(Dispatch().Count, 1);
    // The flag holds for one link and is cleared by it; the next link would be recorded as usual.
    EXPECT_FALSE(Dispatch().FromHtmlCommand);
    EXPECT_FALSE(Dispatch().RecordPage);
    for (const auto& c : host_.calls) EXPECT_EQ(c.find("MaskeLaden"), std::string::npos);
}

TEST_F(Dispatcher, SearchHitsLoadInMode4Once) {
    // The flag is used up by the first load, so the second link is back in mode 3.
    Dispatch().FromSearch = true;
    Run("kap1\\s1.htm");
    EXPECT_TRUE(host_.Has("datei_laden(4,kap1\\s1.htm)"));
    Run("s2.htm");
    EXPECT_TRUE(host_.Has("datei_laden(3,s2.htm)"));
}

}  // namespace
}  // namespace browser
