// The viewer's settings, stage size, folders, mask paths, command table,
// text menu and engine tick.
#include <gtest/gtest.h>

#include "BROWSER/hyperlink.h"
#include "memorysettings.h"
#include "platform/win/window.h"
#include "viewer/befehle.h"
#include "viewer/settings.h"

namespace viewer {
namespace {

using testing::MemorySettings;

// Feeds fixed inputs to the viewer's start-up helpers and checks the values they derive. Settings
// come from a MemorySettings local to each test, so the tests do not share files; the HTML map,
// however, is written to the global dispatch state. ReadIni1 runs repeatedly on one object, each
// time with more keys set. The last test drives the tick pacer with a made-up clock.
TEST(Stage, SizeForSettingAndScreen) {
    struct Case { const char* a; int sw, sh, w, h, mask; };
    // "auto" takes the class that fits the screen but stops at 1024 x 768. A fixed size wider than
    // the screen falls back to 640 x 480. "auto1024" does not shrink on a small screen; on a
    // larger one it takes the full screen and keeps masks of 1024.
    const Case cases[] = {
        {"auto", 640, 480, 640, 480, 640},     {"auto", 800, 600, 800, 600, 800},
        {"AUTO", 1280, 1024, 1024, 768, 1024}, {"800", 1280, 1024, 800, 600, 800},
        {"1024", 1000, 800, 640, 480, 640},    {"1280", 1200, 1024, 640, 480, 640},
        {"1280", 1280, 1024, 1280, 960, 1280}, {"1152", 1280, 1024, 1152, 864, 1152},
        {"auto1024", 800, 600, 1024, 768, 1024}, {"auto1024", 1280, 1024, 1280, 1024, 1024},
        {"", 1920, 1080, 640, 480, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " on " + std::to_string(c.sw));
        const TStage s = Aufloesung_Ermitteln(c.a, c.sw, c.sh);
        EXPECT_EQ(s.Width, c.w);
        EXPECT_EQ(s.Height, c.h);
        EXPECT_EQ(s.MaskWidth, c.mask);
    }
}

TEST(Settings, ReadsDefaultsAndValues) {
    MemorySettings f;
    TViewerSettings s;
    ReadIni1(f, "\\prog\\", s);
    EXPECT_EQ(s.Titel, "Vexo8");
    EXPECT_EQ(s.IniName, "v8_cd.ini");
    EXPECT_EQ(s.PruefDatei, "uvv-10");
    EXPECT_EQ(s.Aufloesung, "auto");
    EXPECT_EQ(s.DataFolder, "\\prog\\daten\\");
    EXPECT_EQ(s.UpdateFolder, "");

    f.Set("vexo8.ini", "Optionen", "Titel", "Bau-CD");
    f.Set("vexo8.ini", "Optionen", "IniName", "qev_cd.ini");
    // Thirty characters go in and 18 come out.
    f.Set("vexo8.ini", "Optionen", "Aufloesung", std::string(30, '8'));
    f.Set("vexo8.ini", "Verzeichnis", "CD-ROM", "/cd/daten");
    f.Set("vexo8.ini", "Verzeichnis", "UpdateDir", "..\\upd");
    f.Set("vexo8.ini", "Optionen", "css_anpassen", "1");
    // Read from the file that IniName names, so IniName has to be settled before this key is
    // looked up.
    f.Set("qev_cd.ini", "Verzeichnis", "eigene_dateien", "\\home\\eigene\\");
    ReadIni1(f, "\\prog\\", s);
    EXPECT_EQ(s.Titel, "Bau-CD");
    EXPECT_EQ(s.Aufloesung.size(), 18u);
    EXPECT_EQ(s.DataFolder, "\\cd\\daten\\");
    EXPECT_EQ(s.UpdateFolder, "\\cd\\upd\\");
    EXPECT_EQ(s.OwnFiles, "\\home\\eigene\\");
    EXPECT_EQ(s.CssAnpassen, 1);
    ASSERT_FALSE(f.writes.empty());
    EXPECT_EQ(f.writes.back(), "qevcheck.ini|Verzeichnis|exe=\\prog\\vexo8");

    // The key ends in the name of the check file, uvv-10. It wins over the plain UpdateDir, which
    // is still set.
    f.Set("qev_cd.ini", "Verzeichnis", "UpdateDir-uvv-10", "\\neu\\");
    ReadIni1(f, "\\prog\\", s);
    EXPECT_EQ(s.UpdateFolder, "\\neu\\");
}

TEST(Settings, IniNamesWithFoldersAreRefused) {
    // The last name has no folder part; its 36 characters are too many. The others carry a
    // separator, a drive or "..".
    for (const char* name : {"..\\x", "../x.ini", "a\\b.ini", "/etc/passwd", "C:x.ini", "..",
                             "abcdefghijklmnopqrstuvwxyz012345.ini"}) {
        SCOPED_TRACE(name);
        MemorySettings f;
        f.Set("vexo8.ini", "Optionen", "IniName", name);
        // A value waits under the refused name, so an empty OwnFiles shows that this file was not
        // read.
        f.Set(name, "Verzeichnis", "eigene_dateien", "nicht lesen");
        TViewerSettings s;
        ReadIni1(f, "\\prog\\", s);
        EXPECT_EQ(s.IniName, "v8_cd.ini");
        EXPECT_EQ(s.OwnFiles, "");
    }
    EXPECT_TRUE(IsBareSettingsName("v8_cd.ini"));
}

TEST(Settings, UpdateFolderRelativeToTheDataFolderParent) {
    EXPECT_EQ(UpdateFolderFrom("", "..\\upd", "D:\\daten\\"), "D:\\upd\\");
    EXPECT_EQ(UpdateFolderFrom("", "..\\upd\\", "\\cd\\kap\\daten\\"), "\\cd\\kap\\upd\\");
    EXPECT_EQ(UpdateFolderFrom("", "E:\\neu", "D:\\daten\\"), "E:\\neu\\");
    // A non-empty first argument wins and is returned unchanged, without the backslash that the
    // other paths get at their end.
    EXPECT_EQ(UpdateFolderFrom("F:\\x", "E:\\neu", "D:\\daten\\"), "F:\\x");
    EXPECT_EQ(UpdateFolderFrom("", "", "D:\\daten\\"), "");
}

TEST(Settings, ViewOptionsAndWindowValues) {
    MemorySettings f;
    TViewOptions o = LeseAnsichtOptionen(f);
    EXPECT_TRUE(o.ToolBar);
    EXPECT_EQ(o.Menu, "0");
    EXPECT_FALSE(o.Split);
    EXPECT_TRUE(o.ShowStatus);
    EXPECT_TRUE(o.ShowMaximized);
    // A value that begins with 0 switches off even with text behind it.
    f.Set("vexo8.ini", "Optionen", "Symbolleiste", "0ja");
    f.Set("vexo8.ini", "Optionen", "GeteiltesFenster", "1");
    f.Set("vexo8.ini", "Optionen", "show_status", "0");
    f.Set("vexo8.ini", "Optionen", "Vollbild", "1");
    f.Set("vexo8.ini", "Optionen", "Debug", "1");
    f.Set("vexo8.ini", "Optionen", "Menu", "menu.txt");
    o = LeseAnsichtOptionen(f);
    EXPECT_FALSE(o.ToolBar);
    EXPECT_TRUE(o.Split);
    EXPECT_FALSE(o.ShowStatus);
    EXPECT_TRUE(o.FullScreen);
    EXPECT_TRUE(o.Debug);
    EXPECT_EQ(o.Menu, "menu.txt");
    TViewerSettings s;
    LeseFensterWerte(f, s);
    EXPECT_EQ(s.xInhalt, 300);
    EXPECT_EQ(s.yoInhalt, 100);
    EXPECT_EQ(s.Schrift, 1);
    // s has not been through ReadIni1 here, and the value is still found under v8_cd.ini.
    f.Set("v8_cd.ini", "Flags", "Schrift", "3");
    LeseFensterWerte(f, s);
    EXPECT_EQ(s.Schrift, 3);
}

TEST(Settings, HtmlMapStopsAtAnEmptyPrefix) {
    MemorySettings f;
    LeseHtmlMap(f);
    // Without entries the map holds one default rule.
    ASSERT_EQ(browser::Dispatch().HtmlMap.size(), 1u);
    EXPECT_EQ(browser::Dispatch().HtmlMap[0].Mask, "uvv.qd6");
    // Split at the first semicolon, so the mask keeps the second one: "k1.qd6;2". Entry 2 has no
    // semicolon and is skipped. Entry 3 has an empty prefix; it is kept and ends the reading, so
    // entry 4 is not reached.
    f.Set("vexo8.ini", "HTM_Vexo6_Map", "1", "kap1;k1.qd6;2");
    f.Set("vexo8.ini", "HTM_Vexo6_Map", "2", "ohne Semikolon");
    f.Set("vexo8.ini", "HTM_Vexo6_Map", "3", ";alle.qd6");
    f.Set("vexo8.ini", "HTM_Vexo6_Map", "4", "nie;gelesen.qd6");
    LeseHtmlMap(f);
    const auto& map = browser::Dispatch().HtmlMap;
    // Two rules, not three: a new reading replaces the map, including the default rule.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].Prefix, "kap1");
    EXPECT_EQ(map[0].Mask, "k1.qd6;2");
    EXPECT_EQ(map[1].Mask, "alle.qd6");
}

TEST(Settings, DataFolderCheck) {
    MemorySettings f;
    EXPECT_EQ(DatenordnerPruefen(f, "\\cd\\", ""), "\\cd\\") << "no check file: no check";
    EXPECT_EQ(DatenordnerPruefen(f, "\\cd\\", "uvv-10"), "");
    // The check file lies one level down, so the result is the daten subfolder, with the missing
    // backslash supplied.
    f.files.insert("\\cd\\daten\\uvv-10");
    EXPECT_EQ(DatenordnerPruefen(f, "\\cd", "uvv-10"), "\\cd\\daten\\");
    // Both folders now hold the check file, and the given folder wins over its subfolder.
    f.files.insert("\\cd\\uvv-10");
    EXPECT_EQ(DatenordnerPruefen(f, "\\cd\\", "UVV-10"), "\\cd\\");
}

TEST(LadeMaske, MaskPaths) {
    struct Case { const char* name; int width; const char* path; };
    // The width picks the folder, with 640 as the plain "mask". An ending of two or three letters
    // counts as an extension; one letter does not, so "a.b" becomes "a.b.qd6".
    const Case cases[] = {
        {"m1", 640, "mask\\m1.qd6"},      {"m1", 800, "mask800\\m1.qd6"},
        {"m1.qd6", 1024, "mask1024\\m1.qd6"}, {"bild.abc", 640, "mask\\bild.abc"},
        {"x.ab", 640, "mask\\x.ab"},       {"a.b", 640, "mask\\a.b.qd6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskenPfad(c.name, c.width), c.path);
    }
    EXPECT_EQ(StartDokument(""), "m1");
    // A mask is reduced to its bare name, a page keeps its path, and long names are cut to 39
    // characters.
    EXPECT_EQ(StartDokument("D:\\cd\\m2"), "m2");
    EXPECT_EQ(StartDokument("D:\\cd\\seite.htm"), "D:\\cd\\seite.htm");
    EXPECT_EQ(StartDokument(std::string(50, 'x')).size(), 39u);
}

TEST(Layout, StripAndPane) {
    // The expected strips fit 200/1024 of the width class less the second argument: 1100 counts as
    // 1152, which gives 225 - 225 = 0, and 2000 counts as 1280, which gives 250 - 10 = 240.
    EXPECT_EQ(LayoutStreifen(800, 0), 156);
    EXPECT_EQ(LayoutStreifen(1024, 50), 150);
    EXPECT_EQ(LayoutStreifen(1100, 225), 0);
    EXPECT_EQ(LayoutStreifen(2000, 10), 240);
    EXPECT_EQ(PaneStartWidth(640), 200);
    EXPECT_EQ(PaneStartWidth(1024), 243);
}

TEST(Befehle, TableIdsTextsAndKeys) {
    namespace w = platform::win;
    struct Case { int id; const char* text; };
    // The literal is split after \xFC because a hex escape would also take the following "c" as a
    // digit.
    const Case cases[] = {
        {102, "&Speichern unter..."}, {137, "&Suchen\tF7"}, {181, "&Zur\xFC" "ck\tESC"},
        {187, "Vorw\xE4" "rts\t->"}, {240, "&Drucken"}, {57665, "&Beenden"}, {312, "Startseite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const TBefehl* b = FindeBefehl(c.id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Text, c.text);
    }
    struct KeyCase { unsigned vk; bool shift, ctrl, alt; int id; };
    // Modifiers are part of the match: Alt+Left is command 181 like Escape, while Left alone is
    // 188.
    const KeyCase keys[] = {
        {w::VK_F7, false, false, false, 137}, {w::VK_ESCAPE, false, false, false, 181},
        {w::VK_LEFT, false, false, true, 181}, {w::VK_RIGHT, false, false, false, 187},
        {w::VK_LEFT, false, false, false, 188}, {w::VK_F6, false, false, false, 57680},
        {w::VK_F3, false, true, false, 32771}, {w::VK_F1, false, true, false, 32773},
        {w::VK_F12, true, false, false, 308}, {w::VK_F5, false, false, false, 220},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.id);
        const TBefehl* b = BefehlZuTaste(k.vk, k.shift, k.ctrl, k.alt);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Id, k.id);
    }
    // Used without a null check, so these ids must stay in the table; an unknown id such as 4711
    // yields nullptr.
    EXPECT_EQ(FindeBefehl(180)->Link, "inhalt.qd6");
    EXPECT_EQ(FindeBefehl(191)->Link, "listen\\ges_list.htm");
    EXPECT_EQ(FindeBefehl(146)->Art, TBefehlsArt::Keine);
    EXPECT_EQ(FindeBefehl(4711), nullptr);
}

TEST(TextMenu, PopupsItemsSeparators) {
    // The \\t in the file is a backslash and a "t", which the reader turns into a tab. The surplus
    // "}" and the comment line are ignored, and keywords match in either case, so the last item
    // lands in the root.
    const std::string file =
        "POPUP &Datei\r\n"
        "MENUITEM &Drucken\\tStrg+P,240\r\n"
        "MENUITEM SEPARATOR\r\n"
        "POPUP Weiteres\r\n"
        "MENUITEM Startseite, 312\r\n"
        "}\r\n"
        "MENUITEM &Beenden,57665\r\n"
        "}\r\n"
        "}\r\n"
        "Kommentar\r\n"
        "menuitem &Zur\xFC" "ck,181\n";
    const TMenuEintrag root = LeseTextMenu(file);
    ASSERT_EQ(root.Items.size(), 2u);
    const TMenuEintrag& datei = root.Items[0];
    EXPECT_EQ(datei.Text, "&Datei");
    ASSERT_EQ(datei.Items.size(), 4u);
    EXPECT_EQ(datei.Items[0].Text, "&Drucken\tStrg+P");
    EXPECT_EQ(datei.Items[0].Id, 240);
    EXPECT_TRUE(datei.Items[1].Separator);
    EXPECT_EQ(datei.Items[2].Text, "Weiteres");
    EXPECT_EQ(datei.Items[2].Items[0].Id, 312);
    EXPECT_EQ(datei.Items[3].Id, 57665);
    EXPECT_EQ(root.Items[1].Id, 181);
    // Five levels: the fifth POPUP is ignored, its items go to the fourth.
    const TMenuEintrag deep = LeseTextMenu("POPUP a\nPOPUP b\nPOPUP c\nPOPUP d\nPOPUP e\nMENUITEM x,1\n}\n}\n}\n}\n");
    // Walks down through a, b, c and d, each holding one entry. The entry inside d must be the
    // item x itself.
    const TMenuEintrag* m = &deep;
    for (int level = 0; level < 4; ++level) {
        ASSERT_EQ(m->Items.size(), 1u);
        m = &m->Items[0];
    }
    ASSERT_EQ(m->Items.size(), 1u);
    EXPECT_EQ(m->Items[0].Id, 1);
}

// A step needs a lag of more than 20 ms. The first tick at 1020 has a lag of exactly 20 and yields
// none, which is the one step missing from 100000.
TEST(TickPacer, OneStepAfterABusySecondAndNoDrift) {
    TTickPacer p(1000);
    uint32_t now = 1000;
    int steps = 0;
    for (int i = 0; i < 100000; ++i) {
        now += 20;
        steps += p.Tick(now);
    }
    EXPECT_EQ(steps, 100000 - 1);
    EXPECT_EQ(now - p.Last(), 20u) << "the nominal time keeps its 20 ms steps";
    now += 1000;   // busy for a second
    EXPECT_TRUE(p.Tick(now));
    EXPECT_EQ(p.Last(), now) << "resynchronised instead of catching up";
    int burst = 0;
    for (int i = 0; i < 50; ++i) burst += p.Tick(now);   // piled-up messages at the same time
    EXPECT_EQ(burst, 0);
    // After the resync the lag is 20 again and gives no step; 20 ms later it is 40 and gives one.
    now += 20;
    EXPECT_FALSE(p.Tick(now));
    now += 20;
    EXPECT_TRUE(p.Tick(now));
    // A lag of 60 ms or less is caught up step by step.
    TTickPacer q(0);
    // The lag of 80 shrinks by 20 with each step: 60, 40, 20. At 20 the fourth call gives nothing.
    EXPECT_TRUE(q.Tick(80));
    EXPECT_EQ(q.Last(), 20u);
    EXPECT_TRUE(q.Tick(80));
    EXPECT_TRUE(q.Tick(80));
    EXPECT_FALSE(q.Tick(80));
    // Wrap of the 32-bit clock.
    TTickPacer r(0xFFFFFFF0u);
    // From 0xFFFFFFF0 to 0x10 are 32 ms in unsigned arithmetic, enough for a step; a plain
    // comparison of the two times would see the clock run backwards.
    EXPECT_TRUE(r.Tick(0x10u));
}

}  // namespace
}  // namespace viewer
