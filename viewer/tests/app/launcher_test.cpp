// Opening a database: the companion check program for its database on the
// CD (installed one, else its set-up), other databases with the desktop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../../../BROWSER/tests/scratch.h"
#include "../memorysettings.h"
#include "BROWSER/folders.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "viewer/launcher.h"
#include "viewer/mainwnd.h"

namespace viewer {
namespace {

namespace w = platform::win;

// Runs one table of links through oeffne_datenbank and checks which files it starts or opens and
// which boxes it shows. Each pass first sets the file mode of the companion database, the settings
// and the scripted answers, then makes the call. The recording shell and the scripted prompt stand
// in for the desktop and the user, so their records are the result that is compared. The folders
// and MainWnd() are global and carry over from one pass to the next.
TEST(Datenbank, TheCompanionOnTheCdStartsInstalledOrOffersItsSetUp) {
    browser::testing::ScratchFolder scratch;
    scratch.Write("prg/qevcheck/qevcheck.mde", "db");
    scratch.Write("prg/qevcheck/setup32.exe", "setup");
    scratch.Write("prg/andere.mde", "db");
    scratch.Write("inst/qevcheck.exe", "exe");
    const std::string mde = scratch.Sub("prg/qevcheck/qevcheck.mde");
    browser::Folders().ProgramFolder = browser::CanonicalFolder(scratch.Sub("prg"));
    const std::string installed = browser::CanonicalFolder(scratch.Sub("inst"));
    struct Case {
        const char* name;
        const char* link;
        // Stands for the CD: the same companion link starts the installed program when its file is
        // read-only and opens as a plain database when it is writable.
        bool readOnly;
        const char* pfad;          // [Update] Pfad of qevcheck.ini
        bool shellResult;
        // Used up in order, one for each box; an answer left over fails the case as well.
        std::vector<int> answers;   // to the boxes
        std::vector<std::string> calls;   // "start <file>" / "open <file>" (file names relative to the scratch folder)
        std::vector<std::string> boxes;   // captions: texts
    };
    const std::string ask =
        "Hinweis: Dieser Programmteil muss auf Festplatte installiert werden. Soll die Installation jetzt gestartet werden?";
    const Case cases[] = {
        {"installed companion", "qevcheck\\qevcheck.mde", true, "inst", true, {}, {"start inst/qevcheck.exe"}, {}},
        {"any case and slashes", "QEVCHECK/QevCheck.MDE", true, "inst", true, {}, {"start inst/qevcheck.exe"}, {}},
        {"not installed: set-up", "qevcheck\\qevcheck.mde", true, "", true, {w::IDYES},
         {"start prg/qevcheck/setup32.exe"}, {ask}},
        {"installed one fails to start: asked, No", "qevcheck\\qevcheck.mde", true, "inst", false, {w::IDNO},
         {"start inst/qevcheck.exe"}, {ask}},
        {"the companion on the hard disk opens as a database", "qevcheck\\qevcheck.mde", false, "inst", true, {},
         {"open prg/qevcheck/qevcheck.mde"}, {}},
        {"another database", "andere.mde", true, "inst", true, {}, {"open prg/andere.mde"}, {}},
        {"another database that does not open", "andere.mde", false, "", false, {w::IDOK},
         {"open prg/andere.mde"},
         {"Hinweis: Das Programm konnte nicht gestartet werden. Installieren Sie die 'MS Access 2000 Runtime' von der "
          "CD-ROM, indem Sie das Verzeichnis RUNTIME \xF6" "ffnen und dort SETUP1.EXE starten."}},
        {"missing", "fehlt.mde", false, "", true, {w::IDOK}, {}, {"fehlt.mde: Die Datei wurde nicht gefunden"}},
    };
    for (const Case& c : cases) {
        // The mode is set on the companion's file only; andere.mde stays writable in its cases
        // too.
        SCOPED_TRACE(c.name);
        ::chmod(mde.c_str(), c.readOnly ? 0444 : 0644);
        testing::MemorySettings files;
        // With an empty pfad the key is not set at all, which is how a case says "not installed".
        if (*c.pfad) files.Set("qevcheck.ini", "Update", "Pfad", installed);
        MainWnd().Files = &files;
        w::TRecordingShell shell;
        // The recording shell reports this for a start or an open, so false plays a program that
        // cannot be started.
        shell.result = c.shellResult;
        w::TShellScope useShell(shell);
        w::TScriptedPrompt prompt;
        for (int a : c.answers) prompt.Answer(a);
        w::TPromptScope usePrompt(prompt);
        browser::Folders().CurrentDir = "vorher";
        oeffne_datenbank(c.link);
        std::vector<std::string> calls;
        for (const auto& call : shell.Calls()) {
            // Cuts the scratch folder off the front, so that "<scratch>/prg/andere.mde" compares
            // as "prg/andere.mde" wherever the scratch folder lies.
            std::string rel = call.target.substr(scratch.Sub("").size());
            calls.push_back((call.program ? "start " : "open ") + rel);
            EXPECT_TRUE(call.args.empty());
        }
        EXPECT_EQ(calls, c.calls);
        std::vector<std::string> boxes;
        for (const auto& r : prompt.Requests()) boxes.push_back(r.caption + ": " + r.text);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(prompt.Unanswered(), 0);
        // Opening must leave the current folder as it was; "vorher" is a marker set before the
        // call. The missing file is exempt from this check.
        if (std::string(c.name) != "missing") {
            EXPECT_EQ(browser::Folders().CurrentDir, "vorher");
        }
    }
    ::chmod(mde.c_str(), 0644);
    // The settings object lived for one pass of the loop only, so the global pointer must not
    // outlast it.
    MainWnd().Files = nullptr;
}

}  // namespace
}  // namespace viewer
