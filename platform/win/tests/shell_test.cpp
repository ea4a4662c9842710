/*
 * Checks how command lines are split, how programs, documents and links are told apart, and how
 * the real shell starts a program. The WinExec and ShellExecute tests install a TRecordingShell
 * through a TShellScope and read back the recorded call, with files in a ScratchDir as targets.
 * The last two tests use TQtShell directly, so they touch the real system.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/os/tests/scratchdir.h"
#include "platform/win/shell.h"

using namespace platform::win;
using testing_support::ScratchDir;

namespace {

// The mode matters: files made executable are launched as programs below, the others are opened as
// documents. The temporary stream is closed at the end of its statement, before chmod runs.
void MakeFile(const std::string& path, bool executable) {
    std::ofstream(path) << "x";
    chmod(path.c_str(), executable ? 0755 : 0644);
}

}  // namespace

// Runs of blanks and tabs separate words, and an empty line yields no words, while a pair of
// quotes yields one empty word. Inside quotes a doubled quote stands for one literal quote.
TEST(Shell, SplitCommandLine) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"RAVENDO.EXE ordner\\seite.htm", {"RAVENDO.EXE", "ordner\\seite.htm"}},
        {"  a\t b  ", {"a", "b"}},
        {"\"C:\\Program Files\\x.exe\" \"mit blank\" ohne", {"C:\\Program Files\\x.exe", "mit blank", "ohne"}},
        {"a\\\\\"b c\"", {"a\\b c"}},            // 2 backslashes + quote: one backslash, quote groups
        {"a\\\"b", {"a\"b"}},                    // 1 backslash + quote: a literal quote
        {"a\\\\b", {"a\\\\b"}},                  // backslashes not before a quote stay
        {"\"\"", {""}},                          // an empty quoted word
        {"\"a\"\"b\"", {"a\"b"}},
        {"x;rm -rf y", {"x;rm", "-rf", "y"}},   // no shell: ';' is a plain character
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCommandLine(c.line), c.words);
    }
}

TEST(Shell, WinExecFindsTheProgramAndPassesWords) {
    ScratchDir dir;
    MakeFile(dir / "ravendo", true);
    TRecordingShell shell;
    TShellScope scope(shell);
    // The path mixes separators, passes through a folder that was never made, and differs from the
    // file in case and by the .EXE ending. It must still resolve to ravendo, while the backslash
    // in the argument seite\a stays as it is.
    const std::string line = dir.Path() + "\\ARVELO\\..\\RAVENDO.EXE seite\\a b.htm \"c d\"";
    // Results above 31 mean success, lower ones are error codes.
    EXPECT_GT(WinExec(line.c_str(), SW_SHOWMAXIMIZED), 31u);
    ASSERT_EQ(shell.Calls().size(), 1u);
    const auto& call = shell.Calls()[0];
    EXPECT_TRUE(call.program);
    EXPECT_EQ(call.target, dir / "ravendo");
    EXPECT_EQ(call.args, (std::vector<std::string>{"seite\\a", "b.htm", "c d"}));
    EXPECT_EQ(call.showCmd, SW_SHOWMAXIMIZED);

    EXPECT_EQ(WinExec((dir.Path() + "/missing.exe").c_str(), SW_SHOW), 2u);
    EXPECT_EQ(WinExec("", SW_SHOW), 0u);
    // The file is found but the start is reported as failed, so the result is 0 and not the 2 of a
    // missing file.
    shell.result = false;
    EXPECT_EQ(WinExec((dir.Path() + "/RAVENDO").c_str(), SW_SHOW), 0u);
}

// A null verb acts like open, and the verb's case does not matter. Documents are also found
// regardless of case, so brief.RTF gives Brief.rtf, and their parameters are dropped. A missing or
// empty file gives 2, and printing the document gives 31.
TEST(Shell, ShellExecuteRoutesProgramsDocumentsAndLinks) {
    ScratchDir dir;
    MakeFile(dir / "setup", true);
    MakeFile(dir / "Brief.rtf", false);
    TRecordingShell shell;
    TShellScope scope(shell);
    struct Case {
        const char* verb;
        std::string file;
        const char* params;
        intptr_t result;  // 0: above 32
        bool program;
        std::string target;
        std::vector<std::string> args;
    } cases[] = {
        {"open", dir.Path() + "/SETUP.EXE", "/S \"a b\"", 0, true, dir / "setup", {"/S", "a b"}},
        {nullptr, dir.Path() + "/setup", nullptr, 0, true, dir / "setup", {}},
        {"open", dir.Path() + "\\brief.RTF", "ignored", 0, false, dir / "Brief.rtf", {}},
        {"open", "http://www.example.invalid/a?b=c", nullptr, 0, false, "http://www.example.invalid/a?b=c", {}},
        {"OPEN", "mailto:info@example.invalid", nullptr, 0, false, "mailto:info@example.invalid", {}},
        {"open", dir.Path() + "/none.doc", nullptr, 2, false, "", {}},
        {"print", dir.Path() + "/Brief.rtf", nullptr, 31, false, "", {}},
        {"open", "", nullptr, 2, false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Emptied for each row, so one recorded call belongs to this row and a failing row can be
        // shown to have recorded none.
        shell.Clear();
        const intptr_t r = ShellExecute(nullptr, c.verb, c.file.c_str(), c.params, dir.Path().c_str(), SW_SHOW);
        if (c.result == 0) {
            EXPECT_GT(r, 32);
            ASSERT_EQ(shell.Calls().size(), 1u);
            EXPECT_EQ(shell.Calls()[0].program, c.program);
            EXPECT_EQ(shell.Calls()[0].target, c.target);
            EXPECT_EQ(shell.Calls()[0].args, c.args);
            if (c.program) {
                EXPECT_EQ(shell.Calls()[0].workingDir, dir.Path());
            }
        } else {
            EXPECT_EQ(r, c.result);
            EXPECT_TRUE(shell.Calls().empty());
        }
    }
}

TEST(Shell, QtShellStartsWithoutAShell) {
    ScratchDir dir;
    // A name a shell would split and act on; started with an argument list it
    // is one file name.
    const std::string name = dir / "a b;touch c $(x)";
    TQtShell shell;
    ASSERT_TRUE(shell.StartProgram("/usr/bin/touch", {name}, dir.Path(), SW_SHOW));
    bool made = false;
    // The file may appear only after StartProgram has returned, so this waits for it, for about
    // ten seconds at most.
    for (int i = 0; i < 1000 && !made; ++i) {
        made = access(name.c_str(), F_OK) == 0;
        if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(made);
    // A shell would have cut the name at the semicolon and run touch c in the working folder,
    // leaving a file c there.
    EXPECT_NE(access((dir / "c").c_str(), F_OK), 0);
    EXPECT_FALSE(shell.StartProgram(dir / "missing-program", {}, dir.Path(), SW_SHOW));
}

TEST(Shell, HandlersOfTheDesktop) {
    TQtShell shell;
    // A type no desktop knows; without the query tool nothing can be told.
    const bool tool = access("/usr/bin/xdg-mime", X_OK) == 0;
    // With the tool present the unknown type must have no handler. Without it the answer is true,
    // so a missing tool is not taken for a missing handler.
    EXPECT_EQ(shell.HasHandler("application/x-vexo-unbekannt"), !tool);
    TRecordingShell recording;
    // The recording shell gives the preset answer and notes each type it was asked about.
    recording.handler = false;
    EXPECT_FALSE(recording.HasHandler("application/rtf"));
    EXPECT_EQ(recording.handlerQueries, (std::vector<std::string>{"application/rtf"}));
}
