// The online version check against an HTTP and an FTP server on 127.0.0.1:
// version texts and verdicts, the reader's failures (missing markers, 404,
// a body far too large, a slow server), the download into the private
// folder with the account kept out of the log, an aborted download, and
// the main window's check storing its day.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/einstellungen.h"
#include "app/core/tambelib.h"
#include "app/ui/vidlg.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/gfx/tests/qt_app.h"
#include "platform/os/wholefile.h"
#include "platform/rtl/inifiles.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"
#include "webpeers.h"

namespace {

using app::TVersionRecord;

// A part takes its digits and skips other characters, so " 3 . 0b.1" gives 3, 0 and 1. A part
// without a digit ("2..1", "abc.1") or one above 2147483647 fails the whole text. A fifth part is
// dropped without failing.
TEST(SplitVersion, FieldsSkippedCharactersAndFailures) {
    struct TCase {
        const char* text;
        bool ok;
        std::array<int, 4> fields;
    } cases[] = {
        {"2.1.0.5", true, {2, 1, 0, 5}},
        {"v2.2", true, {2, 2, -1, -1}},
        {"2.1.0.5.9", true, {2, 1, 0, 5}},
        {" 3 . 0b.1", true, {3, 0, 1, -1}},
        {"2..1", false, {-1, -1, -1, -1}},
        {"abc.1", false, {-1, -1, -1, -1}},
        {"2.99999999999999999999", false, {-1, -1, -1, -1}},
        {"2147483647.1", true, {2147483647, 1, -1, -1}},
        {"2147483648", false, {-1, -1, -1, -1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        TVersionRecord r;
        EXPECT_EQ(app::SplitVersion(c.text, r), c.ok);
        // Compared after a failure too: "2.99999999999999999999" has a good first part, yet none
        // of it may show in the record.
        EXPECT_EQ(r.Field, c.fields);
    }
}

// The published version ends at the slash, and a text without one counts as no version at all. The
// upgrade text needs no slash and only loses its blanks and the "v".
TEST(VersionTexts, PublishedUpgradeAndComparison) {
    EXPECT_EQ(app::PublishedVersionText("V2.1.0.7 / 12.03.2004"), "2.1.0.7");
    EXPECT_EQ(app::PublishedVersionText("v2.1.0.7 ohne Strich"), "");
    EXPECT_EQ(app::UpgradeVersionText(" v3.0.0.0 "), "3.0.0.0");
    struct TCase {
        const char* installed;
        const char* published;
        bool update;
    } cases[] = {{"2.1.0.5", "2.1.0.7", true},  {"2.1.0.7", "2.1.0.5", false}, {"2.1.0.5", "2.2", true},
                 {"2.1.0.5", "3.0.0.0", true},  {"2.1.0.5", "2.1.0.5", false}, {"2.3.0.1", "2.2.9.9", false}};
    for (const TCase& c : cases) {
        TVersionRecord a, b;
        ASSERT_TRUE(app::SplitVersion(c.installed, a));
        ASSERT_TRUE(app::SplitVersion(c.published, b));
        EXPECT_EQ(app::IsUpdate(a, b), c.update) << c.installed << " " << c.published;
    }
    EXPECT_EQ(app::LanguageCode(39), "it");
    EXPECT_EQ(app::LanguageCode(43), "de");
    EXPECT_EQ(app::LanguageCode(44), "en");
    EXPECT_EQ(app::LanguageCode(1), "de");
}

// Runs the check without user or outside network: the day, the transfer limits, the key file and
// the data folder are replaced for each test, and both servers are local. A test usually sets the
// pages, registers a component and passes Run the clicks to make in the dialog.
class VersionCheckTest : public ::testing::Test {
public:
    void SetUp() override {
        platform::testing::EnsureQtApp<QApplication>();
        // Reads the member at each call, so a test could move the day. The function holds this
        // fixture's address and therefore has to be cleared in TearDown.
        app::SetTodayDayNumber([this] { return today; });
        // A copy, because TransferLimits() hands out the shared limits themselves and a test
        // writes into them.
        previousLimits = app::TransferLimits();
        setenv("XDG_DATA_HOME", (dir.Path() + "/data").c_str(), 1);
        keyFile = dir.Path() + "/VENDARO2.KEY";
        // The download test expects this account at the FTP server and must not find it in the
        // log.
        std::ofstream(keyFile) << "[UPDATE]\nUSER=kunde4711\nPASSWORD=Geheim!Wort\n";
        setenv("VENDARO2_KEYFILE", keyFile.c_str(), 1);
    }
    void TearDown() override {
        app::SetTodayDayNumber({});
        app::SetVIDialogRunner({});
        app::TransferLimits() = previousLimits;
        unsetenv("XDG_DATA_HOME");
        unsetenv("VENDARO2_KEYFILE");
    }
    // One page carries two versions: the paragraph holds the published one, the HTML comment the
    // upgrade. The last two numbers of a page are the size of a generated body and a delay, both
    // unused here.
    void Pages(const std::string& p, const std::string& comment) {
        http.Set("/ftp/_vnd2ver.htm",
                 {200, "<html><head></head><body><p>" + p + "</p><!-- " + comment + " //--></body></html>", 0, 0});
        http.Set("/ftp/de/_info.txt", {200, "<beginn><start>Neu: bessere Suche<ende>", 0, 0});
    }
    // A component as RunUpdateCheck registers it, on the local servers.
    void Register(app::TKV_VIDialog& c) {
        c.InstalledVersion = "2.1.0.5";
        c.ProductName = "Vendaro2";
        c.AddInfoItem(http.Base() + "/ftp/_vnd2ver.htm", "<html>", "<p>", "</p>");
        c.AddInfoItem(http.Base() + "/ftp/_vnd2ver.htm", "<html>", "<!--", "//-->");
        c.AddInfoItem(http.Base() + "/ftp/de/_info.txt", "<beginn>", "<start>", "<ende>");
        c.AddCopyItem(ftp.Host(), app::UpdateDownloadFolder(), "vendaro2_de_.exe", "vendaro2_de_.exe");
    }
    // Runs the dialog with the steps (each given the dialog), then closes it.
    int Run(app::TKV_VIDialog& c, std::function<void(app::TfrmVIDialog&)> steps, bool force = true) {
        // Stays -1 if Execute never calls the runner, which neither Accepted nor Rejected can be
        // mistaken for.
        int modal = -1;
        // Holds a reference to the local modal, so this runner is good only during this call. The
        // next Run replaces it and TearDown drops the last one.
        app::SetVIDialogRunner([steps, &modal](app::TfrmVIDialog& f) {
            f.show();
            steps(f);
            // Lets a transfer still running finish before the result is read and the dialog goes
            // away.
            EXPECT_TRUE(f.WaitIdle(20000));
            modal = f.result() == QDialog::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
            return modal;
        });
        EXPECT_EQ(c.Execute(force), 0);
        return modal;
    }
    // A click on the same button does the next step each time: check, download, install. The
    // ASSERT leaves only this function; the caller's steps go on after a timeout.
    static void Check(app::TfrmVIDialog& f) {
        f.btnWeiterClick();
        ASSERT_TRUE(f.WaitIdle(20000));
    }

    // The expected texts "@45000" repeat this number and have to change with it.
    int today = 45000;
    korund::testutil::ScratchDir dir;
    std::string keyFile;
    app::TTransferLimits previousLimits;
    webpeers::THttpServer http;
    webpeers::TFtpServer ftp;
};

// With 45 days between checks, a last check 44 days ago is not yet due and Execute returns -1
// without a dialog; at 45 days it is due.
TEST_F(VersionCheckTest, DueOnlyAfterTheStandardInterval) {
    app::TKV_VIDialog c;
    c.StdUpdateIntervall = 45;
    int shown = 0;
    app::SetVIDialogRunner([&](app::TfrmVIDialog&) { return ++shown, int(QDialog::Rejected); });
    c.SetLastCheck(today - 44);
    EXPECT_EQ(c.Execute(false), -1);
    EXPECT_EQ(c.ResultText(), "");
    c.SetLastCheck(today - 45);
    EXPECT_EQ(c.Execute(false), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(c.ResultText(), "");  // no verdict, nothing recorded
    app::TKV_VIDialog first;
    // Day 0 means no check so far: today is recorded at once, without a dialog, and the interval
    // counts from here.
    first.SetLastCheck(0);
    EXPECT_EQ(first.ResultText(), "@45000");
    EXPECT_EQ(first.LastCheck(), today);
}

// State 1 offers the download, state 0 leaves nothing to do. An older published version counts as
// current, and in the last case the upgrade alone changes the verdict although the published
// version equals the installed one.
TEST_F(VersionCheckTest, VerdictsUpdateCurrentAndUpgrade) {
    struct TCase {
        const char* published;
        const char* upgrade;
        const char* verdictStart;
        int state;
        bool buttonEnabled;
    } cases[] = {
        {"v2.1.0.7 / 03.2004", "v2.1", "Ihre Version entspricht nicht ganz", 1, true},
        {"v2.1.0.5 / 01.2004", "v2.1", "Ihre Version entspricht dem aktuellen Stand.", 0, false},
        {"v2.0 / 01.2003", "v2.0", "Ihre Version entspricht dem aktuellen Stand.", 0, false},
        {"v2.1.0.5 / 01.2004", "v3.0.0.0", "Ihre Version entspricht leider nicht", 1, true},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.published);
        Pages(tc.published, tc.upgrade);
        app::TKV_VIDialog c;
        Register(c);
        c.ForceUpdateIntervall = 120;
        Run(c, [&](app::TfrmVIDialog& f) {
            EXPECT_EQ(platform::widgets::FromQ(f.lblPVersionExt->text()), "???");
            Check(f);
            EXPECT_TRUE(f.Verdict().starts_with(tc.verdictStart)) << f.Verdict();
            EXPECT_EQ(f.ButtonState(), tc.state);
            EXPECT_EQ(f.btnWeiter->isEnabled(), tc.buttonEnabled);
            EXPECT_NE(f.Log().find("Empfangene Daten: Neu: bessere Suche"), std::string::npos) << f.Log();
            if (std::string(tc.upgrade) == "v3.0.0.0") {
                EXPECT_NE(f.Verdict().find("<v3.x>"), std::string::npos);
            }
            f.cedDoNotShowAgain->setChecked(true);
        });
        // The ticked box puts the recorded day ahead by the forced interval: 45000 + 120 gives
        // "@45120".
        EXPECT_EQ(c.ResultText(), std::string("@").append(std::to_string(today + 120)));
    }
}

TEST_F(VersionCheckTest, ReaderFailuresGiveNoVerdict) {
    app::TransferLimits().PageTimeoutMs = 800;
    struct TCase {
        const char* what;
        webpeers::THttpPage page;
        const char* log;
    } cases[] = {
        {"missing markers", {200, "<html><body>Wartung</body></html>", 0, 0}, "Empfangene Daten: "},
        {"HTTP 404", {404, "weg", 0, 0}, "Fehler beim Lesen der Informationen! 404 1"},
        {"100 MB body", {200, "", 100u << 20, 0}, "Fehler beim Lesen der Informationen! 63 1"},
        {"slow server", {200, "<html><p>v9.9.9.9 /</p>", 0, 3000}, "Fehler beim Lesen der Informationen! 28 1"},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.what);
        http.Set("/ftp/_vnd2ver.htm", tc.page);
        app::TKV_VIDialog c;
        Register(c);
        // Not 0, since that would record today by itself and hide whether the failed check left
        // the result empty.
        c.SetLastCheck(today - 3);
        Run(c, [&](app::TfrmVIDialog& f) {
            Check(f);
            EXPECT_NE(f.Log().find(tc.log), std::string::npos) << f.Log();
            EXPECT_EQ(f.Verdict(), "");
            EXPECT_FALSE(f.DataReceived);
            EXPECT_EQ(f.CheckDay, 0);
            EXPECT_EQ(f.ButtonState(), 0);
        });
        EXPECT_EQ(c.ResultText(), "");
    }
}

TEST_F(VersionCheckTest, DownloadGoesIntoThePrivateFolderAndInstallHandsItBack) {
    Pages("v2.1.0.7 / 03.2004", "v2.1");
    const std::string setup(300000, 'S');
    ftp.Set("vendaro2_de_.exe", setup);
    // A file of that name is already there: it stays, the download gets a name of its own.
    const std::string folder = app::UpdateDownloadFolder();
    std::filesystem::create_directories(folder);
    // The folder name already ends with a slash.
    std::ofstream(folder + "vendaro2_de_.exe") << "alt";
    app::TKV_VIDialog c;
    Register(c);
    const int modal = Run(c, [&](app::TfrmVIDialog& f) {
        Check(f);
        ASSERT_EQ(f.ButtonState(), 1);
        f.btnWeiterClick();
        ASSERT_TRUE(f.WaitIdle(20000));
        EXPECT_NE(f.Log().find("Kopieren beendet!"), std::string::npos) << f.Log();
        EXPECT_EQ(f.ButtonState(), 2);
        EXPECT_EQ(platform::widgets::FromQ(f.btnWeiter->text()), "Installieren");
        EXPECT_EQ(f.Log().find("kunde4711"), std::string::npos);
        EXPECT_EQ(f.Log().find("Geheim!Wort"), std::string::npos);
        // The third click accepts the dialog, and only then does the component hand back the path.
        f.btnWeiterClick();
    });
    EXPECT_EQ(modal, QDialog::Accepted);
    EXPECT_EQ(ftp.User(), "kunde4711");
    EXPECT_EQ(ftp.Password(), "Geheim!Wort");
    EXPECT_EQ(c.InstallPath(), folder + "vendaro2_de_ (2).exe");
    EXPECT_EQ(platform::os::ReadWholeFile(c.InstallPath()).value_or(""), setup);
    EXPECT_EQ(platform::os::ReadWholeFile(folder + "vendaro2_de_.exe").value_or(""), "alt");
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask removes the file type bits. create_directories asks for no such mode, so under a
    // usual umask the 0700 comes from the program.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(c.InstallPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(VersionCheckTest, AbortedOrMissingDownloadBlocksInstalling) {
    Pages("v2.1.0.7 / 03.2004", "v2.1");
    ftp.Set("vendaro2_de_.exe", std::string(200000, 'S'));
    ftp.AbortAt("vendaro2_de_.exe");
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "aborted");
        app::TKV_VIDialog c;
        if (!missing) {
            Register(c);
        } else {
            // Registered by hand, because Register would add the file the server does have. The
            // published version alone is enough to offer the download.
            c.InstalledVersion = "2.1.0.5";
            c.AddInfoItem(http.Base() + "/ftp/_vnd2ver.htm", "<html>", "<p>", "</p>");
            c.AddCopyItem(ftp.Host(), app::UpdateDownloadFolder(), "gibtsnicht.exe", "gibtsnicht.exe");
        }
        const int modal = Run(c, [&](app::TfrmVIDialog& f) {
            Check(f);
            f.btnWeiterClick();
            ASSERT_TRUE(f.WaitIdle(20000));
            EXPECT_TRUE(f.ErrorFlag);
            EXPECT_FALSE(f.btnWeiter->isEnabled());
            EXPECT_NE(f.Log().find(missing ? "Fehler URL: ftp://" : "Fehler WebCopy:"), std::string::npos) << f.Log();
            EXPECT_EQ(f.Log().find("Geheim!Wort"), std::string::npos);
            EXPECT_TRUE(f.DownloadedFile.empty());
        });
        EXPECT_EQ(modal, QDialog::Rejected);
        EXPECT_EQ(c.InstallPath(), "");
        // Checked in each round: the part received before the abort must be gone too, not just
        // left out of InstallPath.
        EXPECT_TRUE(std::filesystem::is_empty(app::UpdateDownloadFolder()));
    }
}

TEST_F(VersionCheckTest, MainWindowCheckStoresTheDayAndNeverRunsTheSetup) {
    // The program folder's settings name the local servers; the user's
    // settings folder holds the INI file.
    // The settings folder has an umlaut: "Lökal" (CP1252 for the program, UTF-8 on disk).
    const std::string prog = dir.Path() + "/prog", local = dir.Path() + "/L\xF6kal";
    std::filesystem::create_directories(prog);
    std::filesystem::create_directories(dir.Path() + "/L\xC3\xB6kal");
    std::ofstream(prog + "/VENDARO2.SET") << "[SYSTEM]\r\n[INTERNET]\r\nWEBADDRESS=" << http.Base()
                                          << "\r\nFTPHOST=" << ftp.Host() << "\r\n";
    app::TSystemFolders folders;
    folders.appl = prog;
    folders.localset = local;
    folders.programFile = prog + "/vendaro2";
    const app::TSystemFolders previous = app::SetSystemFolders(folders);
    Pages("v2.1.0.5 / 01.2004", "v2.1");
    // RunUpdateCheck builds its own component, so Run cannot be used and the runner is set
    // directly.
    app::SetVIDialogRunner([](app::TfrmVIDialog& f) {
        Check(f);
        return int(QDialog::Rejected);
    });
    // Records shell calls in place of the real shell, so a started setup would show up in the list
    // below.
    platform::win::TRecordingShell shell;
    platform::win::TShellScope shellScope(shell);
    const std::string result = app::RunUpdateCheck(true, "49", "vendaro2_XX_.exe", "_vnd2ver.htm", 45, 120,
                                                   "historyvnd2.htm");
    EXPECT_EQ(result, "@45000");
    // Read anew from the file, which proves the day was written and not just kept in the settings
    // object. The box was not ticked, so it is today without the 120 days.
    const platform::rtl::TMemIniFile ini(app::KV_Einstellungen().LocalFileName());
    EXPECT_EQ(ini.ReadInteger("OPTIONEN", "UPDATECHECK", 0), 45000);
    EXPECT_EQ(app::KV_Einstellungen().UPDATECHECK, 45000);
    EXPECT_TRUE(app::UpdateInstallPath.empty());
    EXPECT_TRUE(shell.Calls().empty());
    // Reached because the checks above are EXPECTs; an ASSERT here would return early and leave
    // the folders set for later tests.
    app::SetSystemFolders(previous);
}

}  // namespace
