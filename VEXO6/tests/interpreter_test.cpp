// The language: lexical rules, expressions, labels and jumps, threads,
// waits, INCLUDE and the error texts, as tables of (mask, steps) ->
// (variables, errors, links).
#include <gtest/gtest.h>

#include "harness.h"

namespace vexo6::testing {
namespace {

// Feeds small scripts to the interpreter and compares the variables, error texts and links they
// leave behind. Most rules are rows of this table: LanguageTable clears the variables, runs the
// script for the given steps and checks the outcome. Behaviour that shows only between steps, such
// as waits, threads and reloads, has tests of its own below, as has INCLUDE, which needs files in
// the harness folder. Step counts matter because some commands end a thread's turn, and the text
// behind them runs in a later step.
struct LangCase {
    const char* name;
    std::string script;
    int steps;
    std::map<int, int32_t> vars;
    std::vector<std::string> errors;
    std::vector<std::string> links = {};
};

class LanguageTable : public ::testing::TestWithParam<LangCase> {};

TEST_P(LanguageTable, VariablesErrorsAndLinks) {
    const LangCase& c = GetParam();
    Harness h;
    // A 0 expected in the table then means that the script did not write the variable.
    for (int i = 0; i < kVars; ++i) h.E().SetVar(i, 0);
    h.Run(c.script, c.steps);
    // Only the variables a row names are compared, while errors and links must match completely,
    // so an unexpected message fails the row.
    for (const auto& [n, v] : c.vars) EXPECT_EQ(h.E().Var(n), v) << "VA" << n;
    EXPECT_EQ(h.host.errors, c.errors);
    EXPECT_EQ(h.links, c.links);
}

// Operators work in order of writing: 2+3*4 is 5*4 = 20. Dividing by zero gives 0, and sums wrap
// at 32 bits. LOOP:a,2 jumps back twice, so its body runs three times and the counter ends at 3. A
// label named VA3 hides the variable, hence the 0 of its counter. In IfLinkRestartsTheText the
// link starts the text again: VA9 goes from 1 to 2, the condition fails, and variable 1 gets 2.
const LangCase kLanguage[] = {
    // expressions: left to right, no precedence
    {"LeftToRight", "|VARN:1,2+3*4|", 1, {{1, 20}}, {}},
    {"Division", "|VARN:1,10/3|", 1, {{1, 3}}, {}},
    {"NegativeNumber", "|VARN:1,-4+1|", 1, {{1, -3}}, {}},
    {"BlanksBeforeOperators", "|VARN:1,2 + 3 * 2|", 1, {{1, 10}}, {}},
    {"DivisionByZero", "|VARN:1,7/0|", 1, {{1, 0}}, {}},
    {"Wraps32Bits", "|VARN:1,2147483647+1|", 1, {{1, -2147483647 - 1}}, {}},
    {"MinDividedByMinusOne", "|VARN:2,0-2147483647-1|\r\n|VARN:1,VA2/-1|", 1, {{1, -2147483647 - 1}}, {}},
    {"VariableTerm", "|VARN:3,7|\r\n|VARN:1,VA3*2|", 1, {{1, 14}}, {}},
    {"VariableIndexRefused", "|VARN:1,VA300|", 1, {{1, 0}}, {"Ung\xFCltige Nummer 300 f\xFCr VA [Zeile: 1]"}},
    {"VarnIndexRefused", "|VARN:300,5|\r\n|VARN:-1,5|", 1, {},
     {"Ung\xFCltige Nummer 300 f\xFCr VARN [Zeile: 2]", "Ung\xFCltige Nummer -1 f\xFCr VARN [Zeile: 2]"}},
    {"MissingNumber", "|VARN:1|", 1, {{1, 0}}, {"Zahl erwartet [Zeile: 1]"}},
    {"NotANumber", "|VARN:1,?|", 1, {{1, 0}}, {"Zahl erwartet [Zeile: 1]"}},
    {"Vari", "|VARN:1,5|\r\n|VARI:1,-7|", 1, {{1, -2}}, {}},
    {"Varn2", "|VARN:4,9|\r\n|VARN2:1,4|", 1, {{1, 9}}, {}},
    {"LocalsOfTheThread", "|VARNLO:2,6|\r\n|VARN:1,LO2+1|", 1, {{1, 7}}, {}},
    {"CursorTerms", "|XABS:30|\r\n|YABS:7|\r\n|OFFX:5|\r\n|OFFY:-2|\r\n|VARN:1,CURX|\r\n|VARN:2,CURY|", 1, {{1, 35}, {2, 5}}, {}},
    {"SetxMargin", "|SETX:12|\r\n|VARN:1,CURX|", 1, {{1, 12}}, {}},
    {"HostTerms", "|VARN:1,XS|\r\n|VARN:2,YS|\r\n|VARN:3,XVIEWER|", 1, {{1, 800}, {2, 600}, {3, 200}}, {}},
    {"LabelHidesVariable", "|MERK:VA3|\r\n|VARN:3,9|\r\n|VARN:1,VA3|", 1, {{1, 0}, {3, 9}}, {}},
    // labels and loops
    {"LoopRunsThreeTimes", "|VARN:1,0|\r\n|MERK:a|\r\n|VARI:1,1|\r\n|LOOP:a,2|", 1, {{1, 3}}, {}},
    {"LoopCounterAsTerm", "|MERK:a|\r\n|LOOP:a,2|\r\n|VARN:1,a|", 1, {{1, 3}}, {}},
    {"LoopWithoutLabel", "|LOOP:nix,2|", 1, {}, {"Label nicht gefunden (LOOP) [Zeile: 1]"}},
    {"GotoSkips", "|GOTO:weiter|\r\n|VARN:1,1|\r\n|:weiter|\r\n|VARN:2,1|", 1, {{1, 0}, {2, 1}}, {}},
    {"GotoMerkLabel", "|GOTO:weiter|\r\n|VARN:1,1|\r\n|MERK:weiter|\r\n|VARN:2,1|", 1, {{1, 0}, {2, 1}}, {}},
    {"GotoMissingLabel", "|GOTO:nirgends|\r\n|VARN:1,1|", 1, {{1, 0}}, {"Label nirgends nicht gefunden [Zeile: 2]"}},
    {"LabelsCompareWithoutCase", "|GOTO:Weiter|\r\n|VARN:1,1|\r\n|:WEITER|\r\n|VARN:2,1|", 1, {{1, 0}, {2, 1}}, {}},
    {"GosubReturn", "|GOSUB:up|\r\n|VARI:1,10|\r\n|ENDE|\r\n|:up|\r\n|VARI:1,1|\r\n|RETURN|", 1, {{1, 11}}, {}},
    {"ReturnOnEmptyStack", "|RETURN|\r\n|VARN:1,5|", 1, {{1, 5}}, {}},
    // conditions
    {"IfTrueJumps", "|VARN:2,3|\r\n|IF:VA2=3 Then :ja|\r\n|VARN:1,1|\r\n|:ja|", 1, {{1, 0}}, {}},
    {"IfFalseContinues", "|IF:1>2 Then :ja|\r\n|VARN:1,1|\r\n|:ja|", 1, {{1, 1}}, {}},
    {"IfAndBothHold", "|IF:1<2 and 3=3 Then :ja|\r\n|VARN:1,1|\r\n|:ja|", 1, {{1, 0}}, {}},
    {"IfAndOneFails", "|IF:1<2 and 3=4 Then :ja|\r\n|VARN:1,1|\r\n|:ja|", 1, {{1, 1}}, {}},
    {"IfWithoutOperator", "|IF:1 Then :ja|", 1, {}, {"If-Befehl: Bedingung fehlt [Zeile: 1]"}},
    {"IfWithoutThen", "|IF:1=1 :ja|", 1, {}, {"If-Befehl: Then fehlt [Zeile: 1]"}},
    {"IfLinkRestartsTheText", "|VARI:9,1|\r\n|IF:VA9=1 Then seite.htm|\r\n|VARN:1,VA9|", 1, {{1, 2}}, {}, {"seite.htm"}},
    // syntax
    {"UnterminatedCommand", "|VARN:1,5", 1, {{1, 5}}, {"Befehls-Ende erwartet [Zeile: 1]"}},
    // the rest of a cut command is read as text; its closing bar opens a command without end
    {"CommandCutAt150", "|VARN:1," + std::string(160, '1') + "|", 1, {},
     {"Befehls-Ende erwartet [Zeile: 1]", "Befehls-Ende erwartet [Zeile: 1]"}},
    {"CommentAcrossLines", "{ ein\r\nKommentar |VARN:1,9| }|VARN:2,4|\r\n|VARN:3,ZZ|", 1, {{1, 0}, {2, 4}},
     {"Zahl erwartet [Zeile: 3]"}},
    {"UnclosedComment", "|VARN:1,1|{ |VARN:1,2|", 1, {{1, 1}}, {}},
    {"BlankSeparatesName", "|VARN 1,4|", 1, {{1, 4}}, {}},
    {"TwelveArguments", "|VARN:1,2,3,4,5,6,7,8,9,10,11,12,13,14|", 1, {{1, 2}}, {}},
    {"UnknownGoesToSpecial", "|QUAK:1,zwei|", 1, {}, {}},
    // MASK and QUIT
    {"MaskSendsLink", "|MASK:start.htm|\r\n|VARN:1,1|", 1, {}, {}, {"start.htm"}},
    {"Zufall", "|ZUFALL:1,0|", 1, {{1, 0}}, {}},
    {"ReadVarsRange", "|READVARS:298,3|", 1, {}, {"Ung\xFCltige Nummer 298 f\xFCr READVARS [Zeile: 1]"}},
};

// The row's name becomes part of the test name, so it must be unique and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Mask, LanguageTable, ::testing::ValuesIn(kLanguage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Language, MaskLinkContinuesAtTheStartOfTheText) {
    Harness h;
    h.E().SetVar(1, 0);
    // MASK yields; the thread starts again at the top of the (same) text in the next step
    h.Run("|VARI:1,1|\r\n|MASK:x.htm|", 3);
    EXPECT_EQ(h.E().Var(1), 3);
    EXPECT_EQ(h.links.size(), 3u);
}

TEST(Language, IfSelfReloadDoesNotHangTheStep) {
    Harness h;
    const std::string mask = "|VARI:1,1|\r\n|IF:1=1 Then self.htm|";
    // The link leads back to the same text, so every pass through IF loads it again and the script
    // has no natural end.
    h.maskLinks["self.htm"] = mask;
    h.E().SetVar(1, 0);
    h.Run(mask, 2);
    // each step runs a bounded number of elements and returns
    EXPECT_GT(h.E().Var(1), 100);
    EXPECT_LT(h.E().Var(1), 2 * kStepBudget);
    EXPECT_TRUE(h.host.errors.empty());
}

TEST(Language, EndlessGotoLoopIsCarriedAcrossSteps) {
    Harness h;
    h.E().SetVar(1, 0);
    // The comment in front is needed: its six characters move the label past the start of the
    // text, where the label search does not look.
    h.Run("{loop}|:l|\r\n|VARI:1,1|\r\n|GOTO:l|", 1);
    const int32_t first = h.E().Var(1);
    EXPECT_GT(first, 0);
    h.Step();
    EXPECT_GT(h.E().Var(1), first);
}

TEST(Language, ErrorsOfACommandCountItsOwnLineEnd) {
    // the line end behind a command is consumed before the command runs
    Harness h;
    h.Run("|VARN:1,?|\r\n|VARN:1,?|");
    EXPECT_EQ(h.host.errors, (std::vector<std::string>{"Zahl erwartet [Zeile: 2]", "Zahl erwartet [Zeile: 2]"}));
}

TEST(Language, ALabelAtTheVeryStartIsNotFound) {
    // the label search begins at the sixth character of the text
    Harness h;
    h.Run("|:a|\r\n|GOTO:a|");
    EXPECT_EQ(h.host.errors, (std::vector<std::string>{"Label a nicht gefunden [Zeile: 2]"}));
}

TEST(Language, GosubNestingBeyondTenIsReportedAndNotPushed) {
    Harness h;
    h.E().SetVar(1, 0);
    h.Run("{Rekursion}|:r|\r\n|VARI:1,1|\r\n|GOSUB:r|\r\n|VARI:2,1|\r\n|RETURN|");
    // Variable 1 counts the first pass and the ten pushed calls, 1 + 10 = 11; the eleventh GOSUB
    // is refused.
    EXPECT_EQ(h.E().Var(1), 11);
    ASSERT_EQ(h.host.errors.size(), 1u);
    // Only the beginning is compared, since the line number grows with every pass through the
    // loop.
    EXPECT_EQ(h.host.errors[0].rfind("GOSUB: zu viele Ebenen [Zeile: ", 0), 0u);
    // the refused call continues behind itself, and the ten pushed calls return
    EXPECT_EQ(h.E().Var(2), 11);
}

TEST(Language, QuitAsksTheMainWindowToClose) {
    Harness h;
    h.Run("|QUIT|");
    // The request to close reaches the main window through the message queue, so the queue has to
    // be emptied before it is counted.
    pw::PumpMessages();
    EXPECT_EQ(h.closes, 1);
}

TEST(Language, SpecialCommandsGetTheirArguments) {
    Harness h;
    h.Run("|QUAK:1, zwei,3|");
    // A command the engine does not know goes to the host with its name and arguments; the blank
    // in front of an argument is removed.
    EXPECT_EQ(h.host.special, (std::vector<std::string>{"QUAK|1|zwei|3"}));
}

// ---------------------------------------------------------------- waits and threads

TEST(Threads, WaitFiveIsTwoSteps) {
    Harness h;
    h.E().SetVar(1, 0);
    h.Load("|WAIT:5|\r\n|VARN:1,1|");
    h.Step();   // WAIT yields
    EXPECT_EQ(h.E().Var(1), 0);
    // The wait is half the number, rounded down: 5 / 2 = 2 steps. With the step that yields and
    // the one that goes on, the next command runs in the fourth step.
    h.Step(2);  // two steps waited
    EXPECT_EQ(h.E().Var(1), 0);
    h.Step();
    EXPECT_EQ(h.E().Var(1), 1);
}

TEST(Threads, WaitOneDoesNotWaitButYields) {
    Harness h;
    h.E().SetVar(1, 0);
    h.Load("|WAIT:1|\r\n|VARN:1,1|");
    h.Step();
    // 1 / 2 = 0 steps are waited, yet the turn ends, so the next command runs one step later.
    EXPECT_EQ(h.E().Var(1), 0);
    h.Step();
    EXPECT_EQ(h.E().Var(1), 1);
}

TEST(Threads, YieldingCommandsEndTheTurn) {
    // A harness per command keeps them apart. With a single step, variable 1 stays 0 only if the
    // command gives up the rest of the turn.
    for (const char* command : {"SYNC", "ENDE", "WAITMCI", "SENDMCI:status avi mode"}) {
        Harness h;
        h.E().SetVar(1, 0);
        h.Run(std::string("|") + command + "|\r\n|VARN:1,1|", 1);
        EXPECT_EQ(h.E().Var(1), 0) << command;
    }
}

TEST(Threads, ThreadsRunInIndexOrderAndReuseFinishedSlots) {
    Harness h;
    h.E().SetVar(1, 0);
    std::string mask;
    for (int i = 0; i < 10; ++i) mask += "|THREAD:t|\r\n";
    mask += "|ENDE|\r\n|:t|\r\n|VARI:1,1|\r\n|WAIT:10|\r\n";
    // One step is enough for all of them: threads started by thread 0 have higher indexes and so
    // get their turn later in the same step.
    h.Run(mask, 1);
    EXPECT_EQ(h.E().Threads(), 10);
    // thread 0 started 9 threads; the 10th found no slot
    EXPECT_EQ(h.host.errors, (std::vector<std::string>{"Zu viele Threads [Zeile: 11]"}));
    EXPECT_EQ(h.E().Var(1), 9);
    // Loading a text frees the slots of the old one. Only thread 0 and the one it starts are
    // counted afterwards, and variable 1 goes from 9 to 10.
    h.Load("|THREAD:t|\r\n|ENDE|\r\n|:t|\r\n|VARI:1,1|\r\n");
    h.Step(1);
    EXPECT_EQ(h.E().Var(1), 10);
    EXPECT_EQ(h.E().Threads(), 2);
}

TEST(Threads, StopEndsEveryThread) {
    Harness h;
    h.E().SetVar(1, 0);
    // Both threads loop forever, so after the stop an unchanged counter can only come from the
    // threads being ended.
    h.Load("|THREAD:t|\r\n|:l|\r\n|WAIT:2|\r\n|GOTO:l|\r\n|:t|\r\n|VARI:1,1|\r\n|WAIT:2|\r\n|GOTO:t|");
    h.Step(3);
    const int32_t before = h.E().Var(1);
    pw::SendMessage(h.engine, pw::WM_USER, kCmdStop, 0);
    h.Step(10);
    EXPECT_EQ(h.E().Var(1), before);
    EXPECT_FALSE(h.E().ThreadRunning(0));
    EXPECT_FALSE(h.E().ThreadRunning(1));
}

TEST(Threads, GotoToAMissingLabelEndsOnlyThatThread) {
    Harness h;
    h.E().SetVar(1, 0);
    h.Run("|THREAD:t|\r\n|WAIT:2|\r\n|VARN:1,1|\r\n|ENDE|\r\n|:t|\r\n|GOTO:fehlt|", 5);
    EXPECT_EQ(h.E().Var(1), 1);
    EXPECT_EQ(h.host.errors, (std::vector<std::string>{"Label fehlt nicht gefunden [Zeile: 4]"}));
}

TEST(Threads, RandomIsTheClassicGenerator) {
    Harness h;
    h.Load("|ZUFALL:1,32767|\r\n|ZUFALL:2,32767|");
    // The seed is set between loading and the step that draws the numbers, so nothing else uses up
    // or resets the sequence. 41 and 18467 are the first two values of the well-known C runtime
    // generator for seed 1.
    h.E().Random().Seed(1);
    h.Step();
    EXPECT_EQ(h.E().Var(1), 41);
    EXPECT_EQ(h.E().Var(2), 18467);
}

// ---------------------------------------------------------------- line counting and text layout

TEST(Language, ACommandAloneOnItsLineMakesNoLineBreak) {
    Harness h;
    // FONT and WAIT stand alone on their lines and leave the cursor where it is. Only the line end
    // behind XY, B and Z moves it down, so CURY is one line height. WAIT:0 yields, hence two
    // steps.
    h.Run("|FONT:0,16|\r\n|WAIT:0|\r\nXY|B|Z\r\n|VARN:1,CURY|", 2);
    EXPECT_EQ(h.E().Var(1), h.E().FontState().ys);
}

TEST(Language, ErrorLinesCountEveryLineFeed) {
    Harness h;
    h.Run("Text\r\n\r\n|VARN:1,?|\r\n|WAIT:0|\r\n|GOTO:weg|");
    // Two line feeds of the text and the command's own one give 1 + 3 = 4; the empty line counts
    // too.
    EXPECT_EQ(h.host.errors, (std::vector<std::string>{"Zahl erwartet [Zeile: 4]"}));
    h.Step();
    EXPECT_EQ(h.host.errors.back(), "Label weg nicht gefunden [Zeile: 5]");
}

TEST(Language, LabelNamesAreCutAtFifteen) {
    Harness h;
    // The first 15 letters, a to o, are what counts. The 17 letters of MERK, the 15 of LOOP and
    // the name ending in XYZ therefore all mean the same label.
    h.Run("|MERK:abcdefghijklmnopq|\r\n|LOOP:abcdefghijklmno,1|\r\n|VARN:1,abcdefghijklmnoXYZ|");
    EXPECT_TRUE(h.host.errors.empty()) << h.host.errors.front();
}

TEST(Language, TooManyLabels) {
    Harness h;
    std::string mask;
    for (int i = 0; i < kLabels + 1; ++i) mask += "|MERK:l" + std::to_string(i) + "|";
    h.Run(mask);
    EXPECT_EQ(h.host.errors, (std::vector<std::string>{"Zu viele Label definiert [Zeile: 1]"}));
}

// ---------------------------------------------------------------- INCLUDE

TEST(Include, AppendsTheFileAndItsLabelsBecomeReachable) {
    Harness h;
    h.cd.Write("mask/teil.qd6", "|:drin|\r\n|VARN:1,42|\r\n");
    h.E().SetVar(1, 0);
    // The file is added behind the text, so ENDE keeps thread 0 from running into it and only
    // GOSUB gets there. The end of the text finishes the thread, as the file has no RETURN.
    h.Run("|INCLUDE:teil|\r\n|GOSUB:drin|\r\n|ENDE|\r\n");
    EXPECT_EQ(h.E().Var(1), 42);
    EXPECT_TRUE(h.host.errors.empty());
}

TEST(Include, PathFollowsTheMaskWidth) {
    Harness h({640, 480, [](TestHost& host) { host.maskWidth = 1024; }, {}});
    // A mask width of 1024 selects the folder mask1024. A name without an extension gets .qd6,
    // while fehlt.txt is taken as written.
    h.cd.Write("mask1024/teil.qd6", "|:drin|\r\n|VARN:1,7|\r\n|RETURN|");
    h.Run("|INCLUDE:teil|\r\n|GOSUB:drin|\r\n|INCLUDE:fehlt.txt|");
    EXPECT_EQ(h.E().Var(1), 7);
    EXPECT_EQ(h.host.errors, (std::vector<std::string>{"Include: Datei mask1024\\fehlt.txt nicht gefunden [Zeile: 5]"}));
}

TEST(Include, UpdateFolderComesFirst) {
    ScratchFolder update;
    update.Write("mask/teil.qd6", "|:drin|\r\n|VARN:1,2|\r\n|RETURN|");
    // The update folder is captured by reference and must outlive the harness, so it is declared
    // first.
    Harness h({640, 480, [&](TestHost& host) { host.update = update.Folder(); }, {}});
    h.cd.Write("mask/teil.qd6", "|:drin|\r\n|VARN:1,1|\r\n|RETURN|");
    h.Run("|INCLUDE:teil|\r\n|GOSUB:drin|");
    // Both folders have the file; 2 comes from the update folder, 1 would come from the CD.
    EXPECT_EQ(h.E().Var(1), 2);
}

TEST(Include, SameFileTwiceOrAlternatingReadsNothingNew) {
    Harness h;
    h.cd.Write("mask/a.qd6", "A");
    h.cd.Write("mask/b.qd6", "B");
    // ENDE keeps the thread from reading the added letters as text to be drawn.
    h.Run("|INCLUDE:a|\r\n|INCLUDE:a|\r\n|INCLUDE:b|\r\n|INCLUDE:a|\r\n|INCLUDE:b|\r\n|ENDE|");
    EXPECT_EQ(h.E().Text().substr(h.E().Text().size() - 2), "AB");
}

TEST(Include, SelfIncludeStaysWithinTheBuffer) {
    Harness h;
    // The blanks make the file long without adding commands, so two copies of it press against the
    // buffer limit.
    std::string self = "|INCLUDE:self|\r\n|VARI:1,1|\r\n" + std::string(9000, ' ');
    h.cd.Write("mask/self.qd6", self);
    h.E().SetVar(1, 0);
    h.Run(self, 3);
    EXPECT_EQ(h.E().Var(1), 2);   // the text and its one appended copy
    EXPECT_LT(h.E().Text().size(), static_cast<size_t>(kTextCapacity));
    EXPECT_EQ(h.host.errors, (std::vector<std::string>{"Include: Mask-Datei mask\\self.qd6 zu lang [Zeile: 2]"}));
}

TEST(Include, TheBufferIsNeverOverrun) {
    Harness h;
    for (char c : std::string("abc")) h.cd.Write(std::string("mask/") + c + ".qd6", std::string(15000, c));
    h.Run("|INCLUDE:a|\r\n|INCLUDE:b|\r\n|INCLUDE:c|\r\n");
    // Three files of 15000 characters are more than the buffer takes. The text is cut at one below
    // the capacity, and that is its largest size.
    EXPECT_EQ(h.E().Text().size(), static_cast<size_t>(kTextCapacity - 1));
}

}  // namespace
}  // namespace vexo6::testing
