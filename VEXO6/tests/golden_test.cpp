// The golden table: every command of the language in (mask, steps, clicks)
// -> (pixels, variables, links, error texts, calls out of the engine), on
// one fixture CD with a button sheet, a picture, media files and a program.
#include <gtest/gtest.h>

#include <set>

#include "harness.h"
#include "pcxfiles.h"
#include "VEXO6/scripttext.h"

namespace vexo6::testing {
namespace {

// Colour i of the ramp palette as 0xRRGGBB, the form in which the probes compare pixels. i has to
// be a valid palette index, as nothing checks it.
uint32_t Ramp(int i) {
    const Rgb c = RampPalette()[static_cast<size_t>(i)];
    return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}

// A window position and the colour expected there at the end of a case.
struct Probe {
    int x, y;
    uint32_t colour;
};

// One row of the table. vars and pixels check just the entries given, while links, errors and
// calls are compared as whole lists: leaving them empty demands that the script opened no link,
// raised no error and called nothing outside.
struct Golden {
    const char* name;
    std::string script;
    // Engine steps run before the first click. Wait and WaitDone show how exact this is: the same
    // script has VA1 at 0 after 3 steps and at 1 after 4.
    int steps = 1;
    std::vector<std::pair<int, int>> clicks = {};   // after the steps, each followed by one step
    std::map<int, int32_t> vars = {};
    std::vector<Probe> pixels = {};
    std::vector<std::string> links = {};
    std::vector<std::string> errors = {};
    std::vector<std::string> calls = {};             // special commands, history, programs, media
};

class GoldenTable : public ::testing::TestWithParam<Golden> {
protected:
    // Builds the CD and host settings shared by all cases. The setup function keeps both pointers,
    // so media and program must outlive the harness made from these options.
    static Options Fixture(FakeMedia* media, ScratchFolder* program) {
        PcxSpec sheet;
        sheet.width = 64;
        sheet.height = 16;
        sheet.palette = RampPalette();
        // Three blocks of 10 x 10 in colours 1, 2 and 3 start at x = 0, 20 and 40; the rest is
        // colour 0. A probe thus tells which block was drawn: TastClick expects colour 1, and
        // Blink finds colour 2 after 33 steps.
        sheet.index = [](int x, int y) -> uint8_t {
            if (y >= 10) return 0;
            return x < 10 ? 1 : (x >= 20 && x < 30) ? 2 : (x >= 40 && x < 50) ? 3 : 0;
        };
        PcxSpec picture;
        picture.palette = RampPalette();
        picture.width = 32;
        picture.height = 32;
        // One flat colour, so a probe anywhere on a copied, stretched or faded-in bild.pcx expects
        // Ramp(4).
        picture.index = [](int, int) { return 4; };
        // The hot areas all get the same setting, so a case may use whichever number it likes.
        // teil.qd6 sets VA9 to 99, by which GosubIncludeReturn and SelfInclude see that the
        // included mask really ran.
        return Options{320, 240,
                       [media, program](TestHost& host) {
                           for (int n = 0; n < kHotAreas; ++n)
                               host.settings["Tasten/" + std::to_string(n)] = "0,0,10,10,20,0,0";
                           host.media = media;
                           host.program = program->Folder();
                       },
                       {{"qdpic999.pcx", MakePcx(sheet)},
                        {"bild.pcx", MakePcx(picture)},
                        {"ton.wav", "RIFF"},
                        {"film.avi", "RIFF"},
                        {"mask/teil.qd6", "|:teil|\r\n|VARN:9,99|\r\n|RETURN|"}}};
    }
};

// Loads the script, runs the steps and clicks, then compares everything the row lists. media and
// program are declared before the harness and therefore destroyed after it, which the pointers
// held by the host need.
TEST_P(GoldenTable, Run) {
    const Golden& g = GetParam();
    FakeMedia media;
    ScratchFolder program;
    program.Write("tool.exe", "x");
    Harness h(Fixture(&media, &program));
    // Start values of 0 let a row prove that a command was skipped: IfJump expects VA1 to be still
    // 0 behind the jump.
    for (int i = 0; i < kVars; ++i) h.E().SetVar(i, 0);
    h.E().Random().Seed(1);
    h.Load(g.script);
    // Seeded again so that nothing done during loading shifts the sequence. From seed 1 the state
    // becomes 214013 + 2531011 = 2745024, and shifted right by 16 bits that is 41, the value the
    // Zufall row expects.
    h.E().Random().Seed(1);
    h.Step(g.steps);
    // The step after each click gives the script a chance to react before the next click or the
    // checks.
    for (const auto& [x, y] : g.clicks) {
        h.Click(x, y);
        h.Step();
    }
    // Messages still waiting in the queue are handled before the results are read.
    pw::PumpMessages();
    for (const auto& [n, v] : g.vars) EXPECT_EQ(h.E().Var(n), v) << "VA" << n;
    for (const Probe& p : g.pixels) EXPECT_EQ(h.Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    EXPECT_EQ(h.links, g.links);
    EXPECT_EQ(h.host.errors, g.errors);
    // The list is grouped by kind, not by time: special commands, history, programs, media and
    // last the close. Rows with several kinds of calls must list them in this order.
    std::vector<std::string> calls = h.host.special;
    for (const auto& c : h.host.history) calls.push_back("HISTORY " + c);
    // Cuts the scratch folder, which differs between runs, off the program path and leaves
    // tool.exe|-a|b. The cut is at the last slash, so an argument containing one would lose the
    // program name as well.
    for (const auto& c : h.host.started) calls.push_back("EXEC " + c.substr(c.rfind('/') + 1));
    // Shortens a logged path to its file name. For "open avi /folder/film.avi" the search from
    // position 5 finds the blank behind "avi", giving "open avi" and then "film.avi". Entries
    // without a slash, such as "put avi 0 0", stay as they are.
    for (const auto& c : media.log) calls.push_back("MEDIA " + (c.rfind('/') != std::string::npos ? c.substr(0, c.find(' ', 5)) + " " + c.substr(c.rfind('/') + 1) : c));
    // Several close requests still add a single entry.
    if (h.closes) calls.push_back("CLOSE");
    EXPECT_EQ(calls, g.calls);
}

// The colour the rows expect after |CLEAR:8|. Probing for it shows where nothing was drawn: in
// BlitTran the copy covers 100 to 109, and x = 111 is still white.
const uint32_t kWhite = 0xFFFFFFu;

// Some results follow from the language's own rules. Terms are worked from left to right, so 2+3*4
// is 20 and IfJump takes its jump. VARI adds to a variable: 5 + 6 gives the 11 of Variables.
// LOOP:a,2 repeats twice after the first pass, so VA2 counts to 3. IfSelfLoop never ends by
// itself; with three commands a pass it adds 1 to VA1 until the step budget is spent, hence
// kStepBudget / 3.
const Golden kGolden[] = {
    {"Wait", "|WAIT:5|\r\n|VARN:1,1|", 3, {}, {{1, 0}}},
    {"WaitDone", "|WAIT:5|\r\n|VARN:1,1|", 4, {}, {{1, 1}}},
    {"BackVeff", "|BACK:bild.pcx|\r\n|VEFF:0|", 2, {}, {}, {{5, 5, Ramp(4)}, {40, 40, 0}}},
    {"LoadBild", "|LOAD:bild.pcx,1|\r\n|BILD:0|", 2, {}, {}, {{31, 31, Ramp(4)}}},
    {"LoadMissing", "|LOAD:nix,1|", 1, {}, {}, {},
     {}, {"LadePcxBild-Fehler 1", "qdpicnix.lbm kann nicht geladen werden (BACK/LOAD-Befehl) [Zeile: 1]"}},
    {"TimeOut", "|TIME:40|\r\n|OUT:123|\r\n|VARN:1,CURX|", 1, {}, {{1, 24}}},
    {"Ende", "|ENDE|\r\n|VARN:1,1|", 3, {}, {{1, 0}}},
    {"BlitTran", "|LOAD:bild.pcx,1|\r\n|CLEAR:8|\r\n|BLIT:1,8,0,0,100,100,10,10|\r\n|TRAN:1,8,0,0,200,100,10,10|", 2, {}, {},
     {{105, 105, Ramp(4)}, {205, 105, Ramp(4)}, {111, 105, kWhite}}},
    {"WindEffect", "|LOAD:bild.pcx,1|\r\n|WIND:1,0,0,50,50,32,32,8,32|\r\n|VARN:1,1|", 4, {}, {{1, 1}}, {{60, 60, Ramp(4)}}},
    {"Sync", "|SYNC|\r\n|VARN:1,1|", 1, {}, {{1, 0}}},
    {"TextColours", "|CLEAR:8|\r\n|TEXT:5|\r\n|SCHA:6|\r\n|MARK:7|\r\n|FONT:0,16|\r\nI", 1, {}, {}, {{1, 1, Ramp(7)}, {0, 0, kWhite}}},
    {"CursorCommands", "|XABS:10|\r\n|YABS:20|\r\n|OFFX:1|\r\n|OFFY:2|\r\n|VARN:1,CURX|\r\n|VARN:2,CURY|\r\n|SETX:3|\r\n|VARN:3,CURX|", 1, {},
     {{1, 11}, {2, 22}, {3, 3}}},
    {"FontStyles", "|FONT:Times New Roman,20|\r\n|I|\r\n|/I|\r\n|U|\r\n|/U|\r\n|B|\r\n|B1|\r\n|/B|\r\n|XABS:0|\r\nW|VARN:1,CURX|", 1, {},
     {{1, 17}}},
    {"TastClick", "|CLEAR:8|\r\n|TAST:1,100,100,eins.htm,Tipp|", 1, {{105, 105}}, {}, {{105, 105, Ramp(1)}}, {"eins.htm"}},
    {"TastRemoved", "|CLEAR:8|\r\n|TAST:1,100,100,eins.htm|\r\n|/TAST:1|", 1, {{105, 105}}, {}, {}, {}},
    {"MapClick", "|MAP:3,0,0,20,20,drei.htm,~|", 1, {{20, 20}}, {}, {}, {"drei.htm"}},
    {"Map2Highlight", "|LOAD:bild.pcx,1|\r\n|CLEAR:8|\r\n|MAP2:3,50,50,20,20,1,0,0,:ja|\r\n|ENDE|\r\n|:ja|\r\n|VARN:1,1|", 2,
     {{55, 55}}, {{1, 1}}},
    {"IfJump", "|IF:2+3*4=20 Then :ok|\r\n|VARN:1,1|\r\n|:ok|\r\n|VARN:2,1|", 1, {}, {{1, 0}, {2, 1}}},
    {"ForNextNothing", "|FOR|\r\n|NEXT|\r\n|VARN:1,1|", 1, {}, {{1, 1}}},
    {"GotoMerkLoop", "|GOTO:a|\r\n|VARN:1,5|\r\n|MERK:a|\r\n|VARI:2,1|\r\n|LOOP:a,2|\r\n|:b|", 1, {}, {{1, 0}, {2, 3}}},
    {"SendMci", "|PLAY:film.avi,0,0|\r\n|SENDMCI:status avi mode|\r\n|SENDMCI:format c:|", 3, {}, {}, {}, {}, {},
     {"MEDIA open avi film.avi", "MEDIA put avi 0 0"}},
    {"MaskLink", "|VARI:1,1|\r\n|IF:VA1=1 Then :m|\r\n|ENDE|\r\n|:m|\r\n|MASK:neu.htm|", 1, {}, {{1, 1}}, {}, {"neu.htm"}},
    {"Variables", "|VARN:1,5|\r\n|VARNLO:1,6|\r\n|VARI:1,LO1|\r\n|VARN2:2,1|", 1, {}, {{1, 11}, {2, 11}}},
    {"Blink", "|CLEAR:8|\r\n|TAST:1,10,10,x|\r\n|TBLI:1,0|", 33, {}, {}, {{15, 15, Ramp(2)}}},
    {"Exec", "|EXEC:tool.exe -a b|", 1, {}, {}, {}, {}, {}, {"EXEC tool.exe|-a|b"}},
    {"Sprites", "|CLEAR:8|\r\n|SPRITE:1,3,40,0,10,10,10,10,0,0,100,100|\r\n|SPRITEDROP:1,0,0,5,5,ab.htm|\r\n|SPRITEKILL:1|", 2, {},
     {}, {{15, 15, kWhite}}},
    {"Input", "|INPU:0,4|\r\n|VARN:1,CURX|\r\n|VARN:2,IN0|", 4, {}, {{1, 64}, {2, 0}}},
    {"Thread", "|THREAD:t|\r\n|ENDE|\r\n|:t|\r\n|VARN:1,7|", 1, {}, {{1, 7}}},
    {"PlayWaitMci", "|PLAY:ton.wav,0,0|\r\n|WAITMCI|", 2, {}, {}, {}, {}, {}, {"MEDIA open wav ton.wav", "MEDIA play wav"}},
    {"TextLink", "|FONT:0,16|\r\n|AHREF:text.htm|Verweis|/A|", 1, {{5, 5}}, {}, {}, {"text.htm"}},
    {"Quit", "|QUIT|", 1, {}, {}, {}, {}, {}, {"CLOSE"}},
    {"Repeat", "|REPEAT|\r\n|VARN:1,1|", 1, {}, {{1, 1}}},
    {"Checkbox", "|CHECKBOX:1,10,10,1|\r\n|:l|\r\n|VARN:1,AUSW|\r\n|VARN:2,TAST1|\r\n|WAIT:2|\r\n|GOTO:l|", 1, {{12, 12}},
     {{1, 3}, {2, 0}}},
    {"CheckboxTicked", "|CHECKBOX:1,10,10,1|\r\n|:l|\r\n|VARN:1,AUSW|\r\n|VARN:2,TAST1|\r\n|SYNC|\r\n|GOTO:l|", 1,
     {{12, 12}}, {{1, 1}, {2, 1}}},
    {"GosubIncludeReturn", "|INCLUDE:teil|\r\n|GOSUB:teil|\r\n|VARN:1,VA9|\r\n|GOSUB:lok|\r\n|ENDE|\r\n|:lok|\r\n|VARN:2,2|\r\n|RETURN|", 1, {},
     {{1, 99}, {2, 2}}},
    {"Tast2", "|CLEAR:8|\r\n|TAST2:1,10,10,x|", 1, {}, {}, {{15, 15, kWhite}}},
    {"Stretch", "|LOAD:bild.pcx,1|\r\n|CLEAR:8|\r\n|STRETCH:1,8,0,0,32,32,0,0,64,64|", 2, {}, {}, {{63, 63, Ramp(4)}, {64, 64, kWhite}}},
    {"AllowNewSize", "|ALLOWNEWSIZE:1|\r\n|ALLOWNEWSIZE:2|\r\n|VARN:1,1|", 1, {}, {{1, 1}}},
    {"Zufall", "|ZUFALL:1,32767|", 1, {}, {{1, 41}}},
    {"Clear", "|CLEAR:8|", 1, {}, {}, {{0, 0, kWhite}}},
    {"History", "|HISTORY:seite 3|\r\n|HISTORY|", 1, {}, {}, {}, {}, {}, {"HISTORY set seite 3", "HISTORY back"}},
    {"ReadVars", "|READVARS:10,2|\r\n|VARN:1,VA11|", 1, {}, {{1, 1011}}},
    {"Bar", "|CLEAR:8|\r\n|TEXT:5|\r\n|FONT:0,16|\r\n|!|\r\n|VARN:1,CURX|", 1, {}, {{1, 4}}},
    {"Box", "|FONT:0,16|\r\n|BOXLEN:500|\r\n|SOFT:3|\r\n|BOXVA90|\r\n|BOX:9,8,10,10,200,40|\r\n|BOXBLIT:3,0,0,0,0,10,10|\r\n"
            "Zeile\r\nZeile\r\nZeile\r\n|/BOX|\r\n|BOXMOVE:-1|\r\n|BOXMOVEN:20|\r\n|SHOWBOX|",
     1, {}, {}, {{12, 11, Ramp(1)}, {209, 49, Ramp(9)}, {211, 51, Ramp(8)}}},
    {"Special", "|SPEZIAL:eins,zwei|", 1, {}, {}, {}, {}, {}, {"SPEZIAL|eins|zwei"}},
    // hostile cases
    {"Unterminated", "|VARN:1,1", 1, {}, {{1, 1}}, {}, {}, {"Befehls-Ende erwartet [Zeile: 1]"}},
    {"SelfInclude", "{x}|INCLUDE:teil|\r\n|INCLUDE:teil|\r\n|VARN:1,1|", 1, {}, {{1, 1}, {9, 99}}},
    {"IfSelfLoop", "{xx}|:a|\r\n|VARI:1,1|\r\n|IF:1=1 Then :a|", 1, {}, {{1, kStepBudget / 3}}},
    {"IndexOutOfRange", "|VARN:1,SPRY-1|\r\n|SPRITEDROP:11,0,0,0,0,x|", 1, {}, {{1, -1}}, {}, {},
     {"Zahl erwartet [Zeile: 2]", "Ung\xFCltige Nummer 11 f\xFCr SPRITEDROP [Zeile: 2]"}},
};

// The row names become test names, so they have to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Commands, GoldenTable, ::testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.name); });

// Fails when a command known to the interpreter appears in no script of the table, so a new
// command needs a row here. It looks at the script texts alone and runs nothing.
TEST(GoldenTable, CoversEveryCommand) {
    std::set<std::string> missing;
    for (const std::string& name : ScriptCommandNames()) {
        // The command with the empty name is the label, written "|:a|", so its needle is "|:".
        const std::string needle = "|" + name + (name.empty() ? ":" : "");
        bool found = false;
        for (const Golden& g : kGolden) {
            // The test of found in the condition also keeps later rows from overwriting a hit with
            // false.
            for (size_t at = IFind(g.script, needle); at != std::string::npos && !found; at = IFind(g.script, needle, at + 1)) {
                const size_t end = at + needle.size();
                // The name must end here, otherwise a longer command would count for a shorter
                // one: "|VARN2:" contains "|VARN", but the '2' behind it rules it out.
                found = name.empty() || end >= g.script.size() || g.script[end] == ':' || g.script[end] == '|' ||
                        g.script[end] == ' ';
            }
        }
        // Collected first and reported together, so one run names all uncovered commands.
        if (!found) missing.insert(name);
    }
    std::string list;
    for (const auto& m : missing) list += " " + m;
    EXPECT_TRUE(missing.empty()) << list;
}

}  // namespace
}  // namespace vexo6::testing
