// The diagnosis window: history dates in the local order, the history's
// bound, the registry rows of the maker's key, secrets left out of what is
// shown and mailed, and the report handed to a stand-in mail program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/core/crashreport.h"
#include "app/core/globlib.h"
#include "app/core/tambelib.h"
#include "app/ui/diagnose.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/gfx/tests/qt_app.h"
#include "platform/os/wholefile.h"
#include "platform/rtl/registry.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

namespace {

using app::TLocalDateFormat;

// Day number counted from 30 December 1899, with the time of day as a fraction of 86400 seconds:
// 10:20:30 adds 37230 / 86400, about 0.4309. QDate does the counting, so the expected values do
// not depend on the parser under test.
double Serial(int y, int m, int d, int hh, int mm, int ss) {
    return QDate(1899, 12, 30).daysTo(QDate(y, m, d)) + (hh * 3600 + mm * 60 + ss) / 86400.0;
}

// The stored texts hold month, day and year in that order. A text is first reordered for the local
// format, then given its separator, then parsed, so the three functions are checked as one chain.
TEST(DiagnoseDates, HistoryDatesFollowTheLocalOrder) {
    const TLocalDateFormat german{"dd.MM.yyyy", '.'};
    const TLocalDateFormat us{"MM/dd/yyyy", '/'};
    const TLocalDateFormat iso{"yyyy-MM-dd", '-'};
    struct TCase {
        const char* text;
        const TLocalDateFormat* format;
        const char* reordered;
        // Zero is the expected result for a text that is no valid date or time. Reordering looks
        // at the text alone: 13/45/2004 still becomes 45.13.2004, and parsing then yields 0 for
        // month 13, as it does for hour 25.
        double serial;
    } cases[] = {
        {"12/31/2004 10:20:30", &german, "31.12.2004 10:20:30", Serial(2004, 12, 31, 10, 20, 30)},
        {"12/31/2004 10:20:30", &us, "12/31/2004 10:20:30", Serial(2004, 12, 31, 10, 20, 30)},
        {"01-02-2003", &german, "02.01.2003", Serial(2003, 1, 2, 0, 0, 0)},
        {"13/45/2004 10:20:30", &german, "45.13.2004 10:20:30", 0},
        {"12/31/2004 25:00:00", &german, "31.12.2004 25:00:00", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = app::SetDateSeparator(app::ReorderHistoryDate(c.text, *c.format), *c.format);
        EXPECT_EQ(text, c.reordered);
        // The tolerance of 1e-6 days is about 0.09 seconds, so a result that is one second off
        // (1.16e-5 days) fails.
        EXPECT_NEAR(app::LocalTextToDateTime(text, *c.format), c.serial, 1e-6);
    }
    EXPECT_EQ(app::SetDateSeparator("20041231", german), "20041231");
    (void)iso;
}

// Folders, registry file and date format are set process-wide, so SetUp points them at a scratch
// directory and TearDown puts them back before the next test runs.
class DiagnoseTest : public ::testing::Test {
public:
    void SetUp() override {
        // Qt requires the application object to exist before the first widget is made.
        platform::testing::EnsureQtApp<QApplication>();
        prog = dir.Path() + "/prog";
        std::filesystem::create_directories(prog);
        app::TSystemFolders folders;
        folders.programFile = prog + "/vendaro2";
        folders.localset = dir.Path() + "/local";
        folders.temp = dir.Path() + "/temp";
        // The call hands back the folders that were set before, which TearDown needs to restore
        // them.
        previous = app::SetSystemFolders(folders);
        platform::rtl::SetRegistryFile(platform::rtl::TRootKey::HKEY_CURRENT_USER, dir.Path() + "/HKCU.reg");
        // The address of a fixture member is handed over here, so TearDown passes nullptr while
        // that member still exists.
        app::SetLocalDateFormat(&german);
    }
    void TearDown() override {
        app::SetLocalDateFormat(nullptr);
        platform::rtl::SetRegistryFile(platform::rtl::TRootKey::HKEY_CURRENT_USER, "");
        app::SetSystemFolders(previous);
    }
    // Binary mode keeps the \r\n line ends as given, and the temporary stream closes at the end of
    // the statement, so the file is complete when the next line reads it.
    void Write(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    // The paths are filled in whether or not the files exist. A test writes the files it wants
    // before it makes the form.
    app::TKV_DiagnoseDlg Owner() {
        app::TKV_DiagnoseDlg d;
        d.Caption = "Diagnose";
        d.IniFile = dir.Path() + "/VENDARO2.INI";
        d.SetFile = prog + "/VENDARO2.SET";
        d.SupportAddress = "support@vendaro2.example";
        return d;
    }

    TLocalDateFormat german{"dd.MM.yyyy", '.'};
    korund::testutil::ScratchDir dir;
    std::string prog;
    app::TSystemFolders previous;
    platform::win::TScriptedPrompt prompt;
    // Declared after prompt, so it is destroyed first and does not outlive the object it refers
    // to.
    platform::win::TPromptScope scope{prompt};
};

// The second entry has the date "kaputt": it keeps its row and version, with an InstallDate of 0.
TEST_F(DiagnoseTest, InstallHistoryIsReadAndItsCountBounded) {
    Write(prog + "/vendaro2.ihs",
          "[System]\r\nCount=2\r\n[Installation]\r\nUsername1=mueller\r\nDateTime1=12/31/2004 10:20:30\r\n"
          "PrgVersion1=2.1.0.5\r\nUsername2=schulz\r\nDateTime2=kaputt\r\nPrgVersion2=2.1.0.7\r\n");
    const app::TKV_DiagnoseDlg owner = Owner();
    app::TfrmDiagnose form(owner);
    ASSERT_EQ(form.History().size(), 2u);
    EXPECT_EQ(form.History()[0].Username, "mueller");
    EXPECT_NEAR(form.History()[0].InstallDate, Serial(2004, 12, 31, 10, 20, 30), 1e-6);
    EXPECT_EQ(form.History()[1].InstallDate, 0);
    EXPECT_EQ(platform::widgets::FromQ(form.dbgInstallHistory->item(0, 1)->text()), "31.12.2004 10:20:30");
    EXPECT_EQ(platform::widgets::FromQ(form.dbgInstallHistory->item(1, 0)->text()), "2.1.0.7");

    // Count comes from the file and is not taken at its word: 2147483647 is cut to
    // MaxInstallHistory rows although no entries follow, while a negative or non-numeric count
    // gives none.
    for (const char* count : {"2147483647", "-5", "viele"}) {
        Write(prog + "/vendaro2.ihs", std::string("[System]\r\nCount=") + count + "\r\n");
        const size_t rows = app::ReadInstallHistory(prog + "/vendaro2.ihs").size();
        EXPECT_EQ(rows, std::string(count) == "2147483647" ? size_t(app::MaxInstallHistory) : 0u) << count;
    }
    EXPECT_TRUE(app::ReadInstallHistory(prog + "/fehlt.ihs").empty());
}

TEST_F(DiagnoseTest, RegistryRowsAndSecretsLeftOut) {
    {
        // The inner block ends the lifetime of both registry objects before the form reads the
        // same keys.
        platform::rtl::TRegistryIniFile reg(app::MakerKey);
        reg.WriteString("Vendaro 2.0", "EXEPath", "/opt/vendaro2/");
        reg.WriteInteger("Vendaro 2.0", "Handle", 0);
        reg.WriteString("Lumetra 3.0", "Handle", "0");
        reg.WriteString("Lumetra 3.0", "UpdatePassword", "Geheim!Wort");
        platform::rtl::TRegistryIniFile shell("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer");
        shell.WriteString("Shell Folders", "Desktop", "/home/x/Desktop");
        // A sibling of "Shell Folders" under the Explorer key, written to show that the report
        // takes in the one and leaves out the other.
        shell.WriteString("Andere", "X", "1");
    }
    Write(dir.Path() + "/VENDARO2.INI", "[SYSTEM]\r\nWIDTH=770\r\nFTPPASSWORD=Geheim!Wort\r\n");
    const app::TKV_DiagnoseDlg owner = Owner();
    app::TfrmDiagnose form(owner);
    EXPECT_FALSE(form.tsSetFile->TabVisible());  // no SET file
    const auto& rows = form.RegistryRows();
    ASSERT_EQ(rows.size(), 8u);  // 3 keys, 5 values
    std::set<int> indexes;
    // A set drops duplicates, so equal sizes below mean that no Index occurs twice. The parent
    // lookup relies on that.
    for (const app::TRegistryRow& r : rows) indexes.insert(r.Index);
    EXPECT_EQ(indexes.size(), rows.size());
    int valuesOfVendaro = 0;
    for (const app::TRegistryRow& r : rows) {
        // The rows form a tree of two levels: a key row has ParentIndex -1, and a value row
        // carries the Index of its key row.
        if (r.ParentIndex < 0) continue;
        const auto parent = std::find_if(rows.begin(), rows.end(), [&](const auto& p) { return p.Index == r.ParentIndex; });
        ASSERT_NE(parent, rows.end());
        EXPECT_EQ(parent->ParentIndex, -1);
        if (parent->Key == "Vendaro 2.0") ++valuesOfVendaro;
        if (r.Key == "UpdatePassword") {
            EXPECT_EQ(r.Value, app::HiddenValue);
        }
    }
    EXPECT_EQ(valuesOfVendaro, 2);
    const std::string ini = platform::widgets::FromQ(form.memIniFile->toPlainText());
    EXPECT_NE(ini.find("WIDTH=770"), std::string::npos);
    EXPECT_NE(ini.find("FTPPASSWORD=<ausgeblendet>"), std::string::npos);
    const std::string report = form.BuildReport();
    // The same secret was written to the registry and to the INI file, so this one search covers
    // both sources.
    EXPECT_EQ(report.find("Geheim!Wort"), std::string::npos) << report;
    EXPECT_NE(report.find("\r\n\n\n\r\nRegistry\r\n--------\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("      Desktop=/home/x/Desktop"), std::string::npos) << report;
    EXPECT_EQ(report.find("Andere"), std::string::npos);
}

TEST_F(DiagnoseTest, ReportGoesToTheMailProgramAndAMissingOneIsReported) {
    Write(prog + "/VENDARO2.SET", "[SYSTEM]\r\nDBDATAPATH=%APPL%\\DATA\\\r\n");
    // A stand-in mail program that records its arguments, one a line.
    const std::string bin = dir.Path() + "/bin", record = dir.Path() + "/mail.txt";
    std::filesystem::create_directories(bin);
    // The script writes to a .tmp file and renames it when done, so the waiting loop below cannot
    // see a half-written record. A line "--" after each argument keeps arguments with line breaks
    // apart.
    Write(bin + "/xdg-email", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" + record + ".tmp'\nmv '" +
                                  record + ".tmp' '" + record + "'\n");
    ::chmod((bin + "/xdg-email").c_str(), 0755);
    // Copied into a string, because setenv may invalidate the pointer that getenv returned.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    const std::string savedProgram = app::CrashReporterSettings().mailProgram;
    app::CrashReporterSettings().mailProgram = "xdg-email";
    const app::TKV_DiagnoseDlg owner = Owner();
    {
        app::TfrmDiagnose form(owner);
        EXPECT_TRUE(form.tsSetFile->TabVisible());
        const std::string set = platform::widgets::FromQ(form.memSetFile->toPlainText());
        EXPECT_NE(set.find("----------------------------\n%APPL%="), std::string::npos) << set;
        form.btnEMailClick();
        EXPECT_TRUE(prompt.Requests().empty());
        EXPECT_EQ(form.result(), QDialog::Rejected);
    }
    QElapsedTimer clock;
    // The record may appear after the click has returned, so the test polls every 20 ms and gives
    // up after 10 seconds.
    clock.start();
    while (!std::filesystem::exists(record) && clock.elapsed() < 10000) QThread::msleep(20);
    // If no record was written, the empty text fails the checks below with a readable message.
    const std::string args = platform::os::ReadWholeFile(record).value_or("");
    EXPECT_TRUE(args.starts_with("--utf8\n--\n--subject\n--\nDiagnose Report\n--\n--body\n--\n")) << args;
    EXPECT_TRUE(args.ends_with("support@vendaro2.example\n--\n")) << args;
    EXPECT_NE(args.find("DBDATAPATH=%APPL%"), std::string::npos) << args;

    // Without the mail program: the warning, and the window closes.
    setenv("PATH", savedPath.c_str(), 1);
    app::CrashReporterSettings().mailProgram = dir.Path() + "/fehlt/xdg-email";
    {
        app::TfrmDiagnose form(owner);
        form.btnEMailClick();
        // The prompt is shared by both halves of the test. The first half left it empty, so this
        // one request belongs to the second.
        ASSERT_EQ(prompt.Requests().size(), 1u);
        EXPECT_EQ(prompt.Last().text, "Fehler bei Aufruf des Mail Programmes !!!");
        EXPECT_EQ(form.result(), QDialog::Rejected);
    }
    // The settings object outlives the test, so its mail program is put back.
    app::CrashReporterSettings().mailProgram = savedProgram;
}

}  // namespace
