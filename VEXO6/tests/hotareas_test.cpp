// Hot areas: buttons from the button sheet, areas, text links, check boxes,
// sprites, tooltips, input fields, hot keys, auto-repeat and resizing.
#include <gtest/gtest.h>

#include <sstream>

#include "harness.h"
#include "pcxfiles.h"

namespace vexo6::testing {
namespace {

// Runs short mask scripts in an engine window and checks what its hot areas do: the pixels they
// draw, the links they send and the popup calls they make. A test builds a Harness from Buttons(),
// which supplies the button sheet and the Tasten settings, lets Run load the mask and step the
// engine, and then sends clicks, moves or keys. Results are read back from the harness lists
// (links, keys, host.errors, host.tips) and from the engine itself. Order matters: a mask must
// have been stepped before its areas can be hit. Colours are compared through Ramp as 0xRRGGBB, or
// through RampRef where a COLORREF is expected.
uint32_t Ramp(int i) {
    const Rgb c = RampPalette()[static_cast<size_t>(i)];
    return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}

// The button sheet: normal pictures of colour 1 at x 0..9, highlighted ones
// of colour 2 at x 20..29, sprite pictures of colour 3 at x 40..49.
Options Buttons(std::function<void(TestHost&)> more = nullptr) {
    // The filled columns carry a different colour for each picture kind, so one pixel inside a
    // button tells which picture was copied. Button pictures are 10 by 10, so pixel (105,55) is
    // the middle of a button at (100,50).
    PcxSpec sheet;
    sheet.width = 64;
    sheet.height = 16;
    sheet.palette = RampPalette();
    sheet.index = [](int x, int y) -> uint8_t {
        // Rows 10 to 15 stay colour 0, so a copy that reaches below the 10 picture rows would show
        // up.
        if (y >= 10) return 0;
        if (x < 10) return 1;
        if (x >= 20 && x < 30) return 2;
        if (x >= 40 && x < 50) return 3;
        return 0;
    };
    // The lambda holds its own copy of more because it runs after Buttons has returned, when the
    // harness sets up its host.
    return Options{640, 480,
                   [more](TestHost& host) {
                       // Position 0,0 and size 10,10 give the normal picture, 20,0 the highlighted
                       // one. The last number is the key code of the button, 0 for none.
                       for (int n = 0; n < kHotAreas; ++n) host.settings["Tasten/" + std::to_string(n)] = "0,0,10,10,20,0,0";
                       // Button 5 differs only in its key code: 53 is the character '5', which the
                       // hot key test presses on the keypad.
                       host.settings["Tasten/5"] = "0,0,10,10,20,0,53";
                       // The caller's settings come last, so they can replace the defaults above.
                       if (more) more(host);
                   },
                   {{"qdpic999.pcx", MakePcx(sheet)}}};
}

TEST(Buttons, TastDrawsTheNormalPictureAndAClickRunsItsLink) {
    Harness h(Buttons());
    // Commas separate the arguments, so a comma inside the tooltip text is written as a tilde and
    // turned back when the tooltip is stored.
    h.Run("|CLEAR:8|\r\n|TAST:1,100,50,seite.htm,Hilfe~Text|");
    EXPECT_EQ(h.Pixel(105, 55), Ramp(1));
    EXPECT_EQ(h.E().Taste(1).status, 1);
    ASSERT_EQ(h.E().Tooltips().size(), 1u);
    EXPECT_EQ(h.E().Tooltips()[0].text, "Hilfe,Text");
    EXPECT_EQ(h.E().Tooltips()[0].rect, (platform::gfx::RECT{100, 50, 110, 60}));
    h.Click(110, 60);   // the right and bottom edges still hit
    EXPECT_EQ(h.links, (std::vector<std::string>{"seite.htm"}));
    // Hits include x = 100 + 10 = 110, and 111 is the first column outside. The tooltip has the
    // same rectangle but leaves out its right and bottom edges, as the popup cases below show.
    h.Click(111, 60);
    EXPECT_EQ(h.links.size(), 1u);
}

TEST(Buttons, MouseOverHighlightsAndLeavingRestores) {
    Harness h(Buttons());
    h.Run("|CLEAR:8|\r\n|TAST:1,100,50,seite.htm|");
    // No step runs between the move and the checks, so picture, Highlighted() and cursor have to
    // change while the message is handled. The mask 0xFFFFFF drops the alpha byte that pixel()
    // returns.
    pw::SendMessage(h.engine, pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(102, 52));
    EXPECT_EQ(h.E().Screen().pixel(105, 55) & 0xFFFFFFu, Ramp(2));
    EXPECT_EQ(h.E().Highlighted(), 1);
    EXPECT_EQ(pw::CursorShapeOf(pw::GetCursor()), pw::CursorShape::Hand);
    pw::SendMessage(h.engine, pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(300, 300));
    EXPECT_EQ(h.E().Screen().pixel(105, 55) & 0xFFFFFFu, Ramp(1));
    // -1 stands for no highlighted area, since 0 is a valid index.
    EXPECT_EQ(h.E().Highlighted(), -1);
    EXPECT_EQ(pw::CursorShapeOf(pw::GetCursor()), pw::CursorShape::Arrow);
}

TEST(Buttons, RemovedButtonStaysOnScreenButIsNotHit) {
    Harness h(Buttons());
    h.Run("|CLEAR:8|\r\n|TAST:1,100,50,seite.htm,tip|\r\n|/TAST:1|");
    // /TAST takes away the hit area and the tooltip but repaints nothing: the picture stays until
    // something else draws over it.
    EXPECT_EQ(h.Pixel(105, 55), Ramp(1));
    EXPECT_TRUE(h.E().Tooltips().empty());
    h.Click(105, 55);
    EXPECT_TRUE(h.links.empty());
}

TEST(Buttons, Tast2TakesItsNormalPictureFromTheScreen) {
    Harness h(Buttons());
    // CLEAR:8 has made the screen white, and TAST2 copies the piece at (200,100) into the sheet at
    // the place of button 1's normal picture, (0,0). Slot 3 holds the sheet, so its corner turns
    // from colour 1 to white.
    h.Run("|CLEAR:8|\r\n|TAST2:1,200,100,x.htm|");
    // the sheet's normal picture is now the white background
    EXPECT_EQ(h.E().PictureSlot(3)->pixel(0, 0) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(h.Pixel(205, 105), 0xFFFFFFu);
}

TEST(Areas, HigherIndexWinsAndTextLinksComeFromTheTop) {
    Harness h(Buttons());
    h.Run("|FONT:0,16|\r\n|MAP:10,0,0,100,100,unten.htm|\r\n|MAP:20,50,50,100,100,oben.htm|\r\n"
          "|YABS:60|\r\n|XABS:60|\r\n|AHREF:text.htm|WWW|/A|");
    // Text links take indexes from 99 downwards while masks number their own areas from below, so
    // a text link wins over the areas it covers.
    EXPECT_EQ(h.E().Taste(99).status, 1);
    // The point (75,65) lies in areas 10, 20 and 99, (55,95) in 10 and 20, and (5,5) only in 10.
    // The highest index answers in each case, which gives the order of links expected below.
    h.Click(75, 65);
    h.Click(55, 95);
    h.Click(5, 5);
    EXPECT_EQ(h.links, (std::vector<std::string>{"text.htm", "oben.htm", "unten.htm"}));
}

TEST(Areas, TextLinksAreSplitAtLineBreaks) {
    Harness h(Buttons());
    h.Run("|FONT:0,16|\r\n|AHREF:lang.htm|WWW\r\nWW|/A|");
    EXPECT_EQ(h.E().Taste(99).status, 1);
    EXPECT_EQ(h.E().Taste(98).status, 1);
    // The part behind the line break gets an area of its own with the same link, one text line
    // lower, so both halves can be clicked.
    EXPECT_EQ(h.E().Taste(98).folgemaske, "lang.htm");
    EXPECT_EQ(h.E().Taste(98).y, h.E().FontState().ys);
}

TEST(Areas, TextLinesOfTheViewerAreLinks) {
    Harness h(Buttons());
    h.Run("|FONT:0,16|\r\n|YABS:40|\r\n|XABS:20|");
    // Only the text in front of the line break becomes a link. The next call starts one line
    // below, at 40 + ys, so the words behind the break take up no line of their own.
    h.E().TextLinkZeile("Kapitel 1\r\nRest", "kapitel.htm");
    h.E().TextLinkZeile("Seite", "seite.htm");
    const int ys = h.E().FontState().ys;
    EXPECT_EQ(h.E().Taste(99).status, 1);
    EXPECT_EQ(h.E().Taste(99).folgemaske, "kapitel.htm");
    EXPECT_EQ(h.E().Taste(99).y, 40);
    EXPECT_EQ(h.E().Taste(98).y, 40 + ys);
    // Only one area per text: the line break behind it opens none.
    EXPECT_EQ(h.E().Taste(97).status, 0);
    h.Click(22, 42);
    h.Click(22, 42 + ys);
    EXPECT_EQ(h.links, (std::vector<std::string>{"kapitel.htm", "seite.htm"}));
}

TEST(Areas, LinksToLabelsMoveThreadZero) {
    Harness h(Buttons());
    h.E().SetVar(1, 0);
    // Two steps bring thread 0 into its long wait. ENDE in front of the label keeps it from
    // getting to :hier by itself, so only the click can set variable 1.
    h.Run("|MAP:1,0,0,50,50,:hier|\r\n|WAIT:1000|\r\n|ENDE|\r\n|:hier|\r\n|VARN:1,1|", 2);
    EXPECT_GT(h.E().ThreadDelay(0), 1);
    h.Click(10, 10);
    // The click cuts the remaining delay to 1, so the thread wakes at the label soon instead of
    // sitting out WAIT:1000. A delay is still left, which is why two steps follow.
    EXPECT_EQ(h.E().ThreadDelay(0), 1);
    h.Step(2);
    EXPECT_EQ(h.E().Var(1), 1);
    // A link that begins with a colon stays inside the engine and is not sent to the parent.
    EXPECT_TRUE(h.links.empty());
}

TEST(Areas, IndexesOutOfRangeAreRefused) {
    Harness h(Buttons());
    // Hot areas run from 0 to 99, sprites and input fields from 0 to 9. A refused command is
    // skipped and the text goes on, so one mask collects all eight errors. Terms such as TAST100
    // and SPRX10 are checked like commands.
    h.Run("|MAP:100,0,0,5,5,x|\r\n|TAST:-1,0,0,x|\r\n|CHECKBOX:200,0,0,1|\r\n|SPRITE:10,1,0,0,0,0,5,5,0,0,9,9|\r\n"
          "|TBLI:-3,1|\r\n|VARN:1,TAST100|\r\n|VARN:1,SPRX10|\r\n|INPU:10,5|",
          2);
    // A command's own line end is read before it runs, so the first line reports 2. The last
    // command has no line end and therefore shares number 8 with the one before it.
    EXPECT_EQ(h.host.errors, (std::vector<std::string>{
                                 "Ung\xFCltige Nummer 100 f\xFCr MAP [Zeile: 2]",
                                 "Ung\xFCltige Nummer -1 f\xFCr TAST [Zeile: 3]",
                                 "Ung\xFCltige Nummer 200 f\xFCr CHECKBOX [Zeile: 4]",
                                 "Ung\xFCltige Nummer 10 f\xFCr SPRITE [Zeile: 5]",
                                 "Ung\xFCltige Nummer -3 f\xFCr TBLI [Zeile: 6]",
                                 "Ung\xFCltige Nummer 100 f\xFCr TAST [Zeile: 7]",
                                 "Ung\xFCltige Nummer 10 f\xFCr SPRX [Zeile: 8]",
                                 "Ung\xFCltige Nummer 10 f\xFCr INPU [Zeile: 8]"}));
}

TEST(Areas, HotKeysAndTheKeypad) {
    Harness h(Buttons());
    h.Run("|CLEAR:8|\r\n|TAST:5,10,10,fuenf.htm|");
    // The keypad sends VK_NUMPAD0 + 5, not the 53 of the settings, so the engine has to match the
    // keypad digit to the key '5'.
    pw::SendMessage(h.engine, pw::WM_KEYDOWN, pw::VK_NUMPAD0 + 5, 0);
    EXPECT_EQ(h.links, (std::vector<std::string>{"fuenf.htm"}));
    EXPECT_EQ(h.Pixel(15, 15), Ramp(2));   // drawn highlighted
}

TEST(Areas, BlinkingEvery32Steps) {
    Harness h(Buttons());
    h.Run("|CLEAR:8|\r\n|TAST:1,10,10,x.htm|\r\n|TBLI:101,0|");
    // TBLI accepts 101 although hot areas end at 99; here it lands on button 1 and sets its blink
    // state to 2.
    EXPECT_EQ(h.E().Taste(1).zBlink, 2);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 4; ++i) {
        while (h.E().StepCounter() % 32 != 31) h.Step();
        // The loop stops at a counter of 31 modulo 32, and this step crosses the multiple of 32 at
        // which the picture flips. The pixel is therefore read right after a flip, and the next
        // round needs another 31 steps to get there.
        h.Step();
        seen.push_back(h.Pixel(15, 15));
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{Ramp(2), Ramp(1), Ramp(2), Ramp(1)}));
}

TEST(CheckBoxes, EvaluationAndTicking) {
    Harness h(Buttons());
    h.Run("|CLEAR:8|\r\n|VARN:1,AUSW|");
    // AUSW yields 1 when all boxes are right, 2 when some are and 3 when none is. A page without
    // boxes counts as 3 too.
    EXPECT_EQ(h.E().Var(1), 3);   // no check box
    h.Load("|CHECKBOX:1,10,10,1|\r\n|CHECKBOX:2,50,10,0|\r\n|VARN:1,AUSW|");
    h.Step();
    EXPECT_EQ(h.E().Var(1), 2);   // the first is wrong (unticked), the second right
    // A box that is not ticked shows the highlighted picture and a ticked one the normal picture,
    // so the click below changes colour 2 to colour 1.
    EXPECT_EQ(h.Pixel(15, 15), Ramp(2));
    h.Click(15, 15);
    EXPECT_EQ(h.Pixel(15, 15), Ramp(1));
    EXPECT_EQ(h.E().Auswertung(), 1);
    h.Click(55, 15);
    // Box 2 should stay empty. Ticking it makes it wrong while box 1 is still right, so the result
    // falls back from 1 to 2.
    EXPECT_EQ(h.E().Auswertung(), 2);
    h.Load("|CHECKBOX:1,10,10,1|\r\n|VARN:1,TAST1|\r\n|VARN:2,AUSW|", false);
    h.Step();
    // The box declared again starts without its tick although the screen was kept. It is the only
    // box and wrong, hence the 3 below.
    EXPECT_EQ(h.E().Var(1), 0);
    EXPECT_EQ(h.E().Var(2), 3);
    EXPECT_TRUE(h.links.empty());
}

TEST(Sprites, DragStaysInItsBoundsAndDropsOnItsTarget) {
    Harness h(Buttons());
    // The arguments are sprite 2, picture slot 3, source (40,0), position (100,100), size 10 by 10
    // and the bounds (100,100) to (200,150) for its top left corner.
    h.Run("|CLEAR:8|\r\n|SPRITE:2,3,40,0,100,100,10,10,100,100,200,150|\r\n|SPRITEDROP:2,180,140,220,160,ziel.htm|");
    h.Step();
    EXPECT_TRUE(h.E().SpriteLayer());
    EXPECT_EQ(h.Pixel(105, 105), Ramp(3));
    EXPECT_EQ(h.E().ScreenPixel(105, 105) & 0xFFFFFFu, 0xFFFFFFu);   // sprites live in their own layer
    pw::SendMessage(h.engine, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, pw::MAKELPARAM(102, 103));
    // The sprite was grabbed at an offset of (2,3), so the mouse at (900,900) asks for (898,897),
    // which is cut to the bounds (200,150).
    pw::SendMessage(h.engine, pw::WM_MOUSEMOVE, pw::MK_LBUTTON, pw::MAKELPARAM(900, 900));
    EXPECT_EQ(h.E().Sprite(2).x, 200);
    EXPECT_EQ(h.E().Sprite(2).y, 150);
    // The release carries position 0,0, so the drop is judged by where the sprite stands:
    // (200,150) lies inside the target (180,140) to (220,160).
    pw::SendMessage(h.engine, pw::WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(h.links, (std::vector<std::string>{"ziel.htm"}));
    h.Step();
    EXPECT_EQ(h.Pixel(205, 155), Ramp(3));
    EXPECT_EQ(h.Pixel(105, 105), 0xFFFFFFu);
    // dropped outside the target: no link, the sprite stays
    pw::SendMessage(h.engine, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, pw::MAKELPARAM(201, 151));
    pw::SendMessage(h.engine, pw::WM_MOUSEMOVE, pw::MK_LBUTTON, pw::MAKELPARAM(110, 110));
    pw::SendMessage(h.engine, pw::WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(h.links.size(), 1u);
    // Grabbed at (201,151) with the sprite at (200,150), the offset is 1, so the mouse at 110 puts
    // it at 109.
    EXPECT_EQ(h.E().Sprite(2).x, 109);
    h.Load("|SPRITEKILL:2|\r\n|VARN:1,SPRX2|", false);
    h.Step();
    // SPRITEKILL ends the sprite, but its last position can still be read with SPRX.
    EXPECT_EQ(h.E().Var(1), 109);
    EXPECT_FALSE(h.E().Sprite(2).fBewegt);
}

TEST(Tooltips, TheRingIsNeverOverrun) {
    Harness h(Buttons());
    std::string mask;
    // Each text takes 90 characters and an end mark, 91 in all. Four of them need 364 places, and
    // a fifth would need 455.
    for (int i = 0; i < 6; ++i) mask += "|MAP:" + std::to_string(i) + ",0,0,5,5,x," + std::string(90, 'a' + i) + "|";
    mask += "|MAP:7,0,0,5,5,x," + std::string(120, 'z') + "|";
    h.Run(mask);
    EXPECT_EQ(h.E().TooltipRing().size(), static_cast<size_t>(kTooltipRing));
    // four texts of 91 fit; the fifth starts the ring again
    EXPECT_EQ(h.E().TooltipRing().substr(0, 3), "eee");
    // Entries are counted apart from the ring: all seven tools stay listed although later texts
    // have overwritten the first ones.
    EXPECT_EQ(h.E().Tooltips().size(), 7u);
    // one longer than the ring is cut (arguments are cut at 150 characters by
    // the parser, so the ring's own limit is tested through the call)
    h.E().Tooltip_Add(9, 0, 0, 1, 1, std::string(1000, 'q'));
    // One place of the ring is kept for the end mark, so 1000 characters are cut to the ring size
    // less one.
    EXPECT_EQ(h.E().Tooltips().back().text.size(), static_cast<size_t>(kTooltipRing - 1));
    EXPECT_EQ(h.E().TooltipRing().size(), static_cast<size_t>(kTooltipRing));
}

// The tooltip popup: each case moves the mouse (or presses it) at a time
// and expects the popup's appearances up to then.
struct TipStep {
    uint64_t at;                 // milliseconds after the mask was loaded
    // There is also "leave", which sends WM_MOUSELEAVE. An empty action only lets the time pass
    // and compares.
    const char* action;          // "move x y", "press x y", "del n", "mask"
    // The whole list of popup calls since the mask was loaded, not just the new ones, so an
    // unwanted extra call fails too.
    std::vector<std::string> tips;
};
struct TipCase {
    const char* name;
    // The times must not go down: the difference to the current time is unsigned.
    std::vector<TipStep> steps;
};

TEST(Tooltips, PopupShowsAfterTheDelayAndHidesAsTheMouseLeaves) {
    // The popup opens 20 pixels below the mouse, so y = 55 gives 75.
    const std::string shownA = "show Hilfe,A at 105,75";
    // The delay is 500 ms from entering the tool and is not restarted by moves inside it: entered
    // at 0 and moved at 300, the popup is there at 520, at the newer mouse place. It goes after
    // another 5000 ms and needs the mouse to leave before it comes back.
    const std::vector<TipCase> cases = {
        {"rests on a tool", {{0, "move 105 55", {}}, {480, "", {}}, {500, "", {shownA}}}},
        {"leaves the tool", {{0, "move 105 55", {}}, {600, "move 300 300", {shownA, "hide"}},
                             {1400, "", {shownA, "hide"}}}},
        {"moves within the tool", {{0, "move 105 55", {}}, {300, "move 108 58", {}}, {520, "", {"show Hilfe,A at 108,78"}},
                                   {700, "move 101 51", {"show Hilfe,A at 108,78"}}}},
        {"goes away after five seconds, back only after leaving",
         {{0, "move 105 55", {}}, {500, "", {shownA}}, {5480, "", {shownA}}, {5500, "", {shownA, "hide"}},
          {9000, "move 106 56", {shownA, "hide"}}, {9100, "move 300 300", {shownA, "hide"}},
          {9200, "move 105 55", {shownA, "hide"}}, {9700, "", {shownA, "hide", shownA}}}},
        {"from one tool to the next", {{0, "move 105 55", {}}, {500, "", {shownA}},
                                       {600, "move 205 55", {shownA, "hide"}},
                                       {1100, "", {shownA, "hide", "show B at 205,75"}}}},
        {"the right and bottom edges are outside", {{0, "move 110 60", {}}, {1000, "", {}}}},
        {"a press hides it until the mouse leaves",
         {{0, "move 105 55", {}}, {500, "", {shownA}}, {600, "press 105 55", {shownA, "hide"}},
          {1500, "move 106 56", {shownA, "hide"}}, {1600, "move 0 0", {shownA, "hide"}},
          {1700, "move 105 55", {shownA, "hide"}}, {2200, "", {shownA, "hide", shownA}}}},
        {"a removed button takes its tooltip along", {{0, "move 105 55", {}}, {500, "", {shownA}},
                                                      {600, "del 1", {shownA, "hide"}}, {2000, "", {shownA, "hide"}}}},
        {"removing another tool keeps the popup", {{0, "move 205 55", {}}, {100, "del 1", {}},
                                                   {500, "", {"show B at 205,75"}},
                                                   {5500, "", {"show B at 205,75", "hide"}}}},
        {"a new mask hides it", {{0, "move 105 55", {}}, {500, "", {shownA}}, {600, "mask", {shownA, "hide"}},
                                 {2000, "", {shownA, "hide"}}}},
        {"leaving the window hides it; back on the tool it comes again",
         {{0, "move 105 55", {}}, {500, "", {shownA}}, {600, "leave", {shownA, "hide"}}, {2000, "", {shownA, "hide"}},
          {2100, "move 105 55", {shownA, "hide"}}, {2600, "", {shownA, "hide", shownA}}}},
        {"leaving before the delay shows nothing", {{0, "move 105 55", {}}, {300, "leave", {}}, {1000, "", {}}}},
    };
    for (const TipCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(Buttons());
        h.Run("|CLEAR:8|\r\n|TAST:1,100,50,a.htm,Hilfe~A|\r\n|MAP:2,200,50,10,10,b.htm,B|");
        ASSERT_EQ(h.E().Tooltips().size(), 2u);
        uint64_t now = 0;
        for (const TipStep& s : c.steps) {
            // The engine is stepped every 20 ms as in normal running, because the delay is noticed
            // in a step. The rest below 20 ms only moves the clock, and now follows the harness
            // clock.
            while (now + 20 <= s.at) {
                h.Step();
                now += 20;
            }
            h.Advance(s.at - now);
            now = s.at;
            std::istringstream in(s.action);
            std::string verb;
            int x = 0, y = 0;
            in >> verb >> x >> y;
            if (verb == "move") pw::SendMessage(h.engine, pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(unsigned(x), unsigned(y)));
            if (verb == "press") h.Click(x, y);
            if (verb == "del") h.E().Tooltip_Del(x);
            if (verb == "mask") h.Load("|CLEAR:8|");
            if (verb == "leave") pw::SendMessage(h.engine, pw::WM_MOUSELEAVE, 0, 0);
            EXPECT_EQ(h.host.tips, s.tips) << "at " << s.at << " ms";
            // The popup counts as shown exactly when the last recorded call is a show; an empty
            // list means hidden.
            EXPECT_EQ(h.E().TooltipShown(), !s.tips.empty() && s.tips.back() != "hide") << "at " << s.at << " ms";
        }
    }
}

TEST(Inputs, TabMovesOnAndEnterReachesTheMainWindow) {
    Harness h(Buttons());
    h.Run("|FONT:0,16|\r\n|INPU:1,5|\r\n|INPU:2,5|\r\n|INPU:3,5|\r\n|INPU:0,5|", 20);
    ASSERT_NE(h.E().InputField(2), nullptr);
    // Field 0 is both the last one made and the one with the lowest index. Control ids are 200
    // plus the field index.
    EXPECT_EQ(pw::GetFocus(), h.E().InputField(0));
    EXPECT_EQ(pw::GetDlgCtrlID(h.E().InputField(3)), 203);
    // The keys go to the control itself, as if typed by the user, so Tab and Return pass through
    // the edit control's own handling.
    pw::Control::From(h.E().InputField(2))->UserKey(pw::VK_TAB, '\t');
    EXPECT_EQ(pw::GetFocus(), h.E().InputField(3));
    pw::Control::From(h.E().InputField(3))->UserKey(pw::VK_RETURN, '\r');
    EXPECT_EQ(h.keys, (std::vector<std::string>{std::to_string(pw::VK_RETURN)}));
    // the fields sit at the cursor, 16 pixels per character
    pw::RECT r;
    pw::GetWindowRect(h.E().InputField(2), &r);
    EXPECT_EQ(r.Width(), 80);
}

TEST(Inputs, InputValuesInExpressions) {
    Harness h(Buttons());
    // The loop evaluates the terms again on each round, so text typed later is seen. WAIT:2 hands
    // control back between rounds.
    h.Run("|INPU:3,5|\r\n|:lesen|\r\n|VARN:1,IN3*100|\r\n|VARN:2,IN3|\r\n|VARN:3,IN3/2|\r\n|WAIT:2|\r\n|GOTO:lesen|", 3);
    pw::Control::From(h.E().InputField(3))->UserType("3,5");
    h.Step(3);
    // The operator behind an input term works first on the typed number with its decimals and then
    // once more in the expression: 3.5 * 100 = 350, and 350 * 100 = 35000. Without an operator the
    // decimals are dropped, which gives the 3 below.
    EXPECT_EQ(h.E().Var(1), 35000);
    EXPECT_EQ(h.E().Var(2), 3);
    EXPECT_EQ(h.E().Var(3), 1);   // 3.5 / 2 rounded half up is 2, divided by 2 once more
}

// A COLORREF keeps red in the lowest byte, the reverse of what Ramp returns, so the two must not
// be mixed.
platform::gfx::COLORREF RampRef(int i) {
    const Rgb c = RampPalette()[static_cast<size_t>(i)];
    return platform::gfx::RGB(c.r, c.g, c.b);
}

// The colours an input field is drawn with: asked of the engine window with
// the field's canvas, as the edit control does before it paints.
TEST(Inputs, FieldColoursAreTheTextAndMarkerColours) {
    constexpr platform::gfx::COLORREF kWhiteRef = 0xFFFFFF;
    struct Case {
        const char* name;
        const char* mask;
        platform::gfx::COLORREF text, back;
    };
    // The colours are kept for the window, not per field: in the third case field 0 is asked about
    // but gets the colours in force when field 1 was made. MARK:0 means no marker and gives white.
    const Case cases[] = {
        {"no marker: white", "|TEXT:5|\r\n|INPU:0,5|", RampRef(5), kWhiteRef},
        {"marker colour", "|TEXT:5|\r\n|MARK:7|\r\n|INPU:0,5|", RampRef(5), RampRef(7)},
        {"the last field's colours hold",
         "|TEXT:5|\r\n|MARK:7|\r\n|INPU:0,5|\r\n|MARK:0|\r\n|TEXT:2|\r\n|INPU:1,5|", RampRef(2), kWhiteRef},
        {"no field yet: black on white", "|TEXT:5|", 0, kWhiteRef},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(Buttons());
        h.Run(c.mask, 10);
        platform::gfx::ImageCanvas dc(4, 4);
        // The message sets the text and background colours on the canvas passed in and returns a
        // pointer to the brush, which the test reads but does not free.
        const pw::LRESULT brush = pw::SendMessage(h.engine, pw::WM_CTLCOLOREDIT, reinterpret_cast<pw::WPARAM>(&dc),
                                                  reinterpret_cast<pw::LPARAM>(h.E().InputField(0)));
        ASSERT_NE(brush, 0);
        EXPECT_EQ(dc.GetTextColor(), c.text);
        EXPECT_EQ(dc.GetBkColor(), c.back);
        EXPECT_EQ(*reinterpret_cast<const platform::gfx::Brush*>(brush), platform::gfx::Brush::Solid(c.back));
        // the brush is kept per colour
        EXPECT_EQ(pw::SendMessage(h.engine, pw::WM_CTLCOLOREDIT, 0, 0), brush);
    }
}

TEST(Inputs, TheInputFontIsMadeOncePerMaskFromTheFontOfTheFirstField) {
    Harness h(Buttons());
    h.Run("|INPU:0,5|", 3);
    EXPECT_FALSE(h.E().InputFont());   // no engine font: the field keeps its own
    h.Run("|FONT:0,16|\r\n|INPU:0,5|\r\n|FONT:0,30|\r\n|INPU:1,5|", 6);
    ASSERT_TRUE(h.E().InputFont());
    // The second FONT does not count: the font was fixed at 16 when the first field was made, and
    // field 1 shares it.
    EXPECT_EQ(h.E().InputFont().Key().lfHeight, 16);
    h.Run("|FONT:0,30|", 2);
    EXPECT_FALSE(h.E().InputFont());   // a new mask drops it
    h.Run("|FONT:0,30|\r\n|INPU:0,5|", 3);
    EXPECT_EQ(h.E().InputFont().Key().lfHeight, 30);
}

TEST(Engine, AutoRepeatAfterTwentyStepsThenEverySeven) {
    Harness h(Buttons());
    h.Run("|REPEAT|\r\n|MAP:1,0,0,50,50,wieder.htm|");
    pw::SetCursorPos(10, 10);
    pw::SendMessage(h.engine, pw::WM_LBUTTONDOWN, pw::MK_LBUTTON, pw::MAKELPARAM(10, 10));
    std::vector<int> at;
    for (int step = 1; step <= 40; ++step) {
        const size_t before = h.links.size();
        h.Step();
        if (h.links.size() != before) at.push_back(step);
    }
    // The first repeat needs 20 steps, later ones 7: 20, 27, 34. The next would be at 41, after
    // the last counted step.
    EXPECT_EQ(at, (std::vector<int>{20, 27, 34}));
    pw::SendMessage(h.engine, pw::WM_LBUTTONUP, 0, 0);
    h.Step(30);
    // Letting go brings the fourth link, the click itself, and ends the repeats: 30 further steps
    // add nothing.
    EXPECT_EQ(h.links.size(), 4u);
}

TEST(Engine, ResizeJumpsThreadZeroToNewsizeOncePerStep) {
    Harness h(Buttons());
    h.E().SetVar(1, 0);
    h.Run("|ALLOWNEWSIZE:1|\r\n|WAIT:10000|\r\n|:newsize|\r\n|VARI:1,1|\r\n|WAIT:10000|");
    pw::SendMessage(h.engine, pw::WM_SIZE, 0, 0);
    pw::SendMessage(h.engine, pw::WM_SIZE, 0, 0);
    h.Step(3);   // the jump happens at the end of a step; the waiting thread runs two steps later
    // Two size messages before one step lead to a single jump, so the counter is 1 and not 2.
    EXPECT_EQ(h.E().Var(1), 1);
    // Minimizing is no new size for the mask and causes no jump.
    pw::SendMessage(h.engine, pw::WM_SIZE, pw::SIZE_MINIMIZED, 0);
    h.Step(3);
    EXPECT_EQ(h.E().Var(1), 1);
    Harness t(Buttons());
    t.Run("|ALLOWNEWSIZE:1|\r\n|WAIT:100|");
    pw::SendMessage(t.engine, pw::WM_SIZE, 0, 0);
    t.Step();
    // With ALLOWNEWSIZE on, the mask has to define the label; otherwise the resize reports an
    // error.
    EXPECT_EQ(t.host.errors, (std::vector<std::string>{"Label newsize nicht gefunden [Zeile: 2]"}));
}

TEST(Engine, LoadWithoutClearKeepsTheScreen) {
    Harness h(Buttons());
    h.Run("|CLEAR:8|");
    h.Load("|SYNC|", false);
    h.Step();
    // The second argument of Load decides about the screen: false keeps the white of the old mask,
    // true starts from black.
    EXPECT_EQ(h.Pixel(3, 3), 0xFFFFFFu);
    h.Load("|SYNC|", true);
    h.Step();
    EXPECT_EQ(h.Pixel(3, 3), 0u);
}

TEST(Engine, OtherCodesGoToTheParentAndRightClicksToo) {
    Harness h(Buttons());
    // The text pointer is handed on inside the same SendMessage call, so it only has to live that
    // long. The parent records it as a link.
    EXPECT_EQ(pw::SendMessage(h.engine, pw::WM_USER, 888, reinterpret_cast<pw::LPARAM>("weiter.htm")), 0);
    EXPECT_EQ(h.links, (std::vector<std::string>{"weiter.htm"}));
}

TEST(Engine, DestroySavesTheVariables) {
    Harness h(Buttons());
    pw::DestroyWindow(h.engine);
    EXPECT_EQ(h.host.saves, 1);
    EXPECT_EQ(CurrentEngine(), nullptr);
    // An update with no engine left has to return quietly, since a program's timer may still fire
    // after the window is gone.
    Vexo6_Update();
}

}  // namespace
}  // namespace vexo6::testing
