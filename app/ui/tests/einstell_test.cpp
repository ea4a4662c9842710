/*
 * Checks the settings dialog against SET and INI files in a test folder. SetUp writes both files
 * and loads them into a settings object; the tests then build a dialog on that object, work its
 * controls, call its click methods directly without a modal loop, and compare the object, the raw
 * files and the recorded messages. The folder paths live in the SET file and the other values in
 * the INI file, so the two can be locked separately. Locking has to come before the dialog is
 * made, because the tests expect the enabled states to be right as soon as it exists.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QEvent>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/einstellungen.h"
#include "app/core/tambelib.h"
#include "app/ui/einstell.h"
#include "app/core/tests/settingsfixture.h"
#include "platform/gfx/tests/qt_app.h"
#include "platform/os/tests/scratchdir.h"
#include "platform/widgets/hints.h"
#include "platform/widgets/qtext.h"
#include "platform/win/prompt.h"

using namespace app;
using platform::win::TScriptedPrompt;
using testing_support::ScratchDir;

namespace {

using app::testing::ReadRaw;
using app::testing::WriteRaw;

// The files must be on disk before LoadSettings runs. The settings object is a member, so a test
// starts with freshly loaded values whatever the previous one stored.
class Einstell : public app::testing::SettingsFolders {
protected:
    void SetUp() override {
        platform::testing::EnsureQtApp<QApplication>();
        SettingsFolders::SetUp();
        WriteRaw(setFile, "[SYSTEM]\r\nDBDATAPATH=%APPL%\\DATA\\\r\nSYSDATAPATH=%APPL%\\SYSDATA\\\r\n");
        WriteRaw(iniFile, "[SYSTEM]\r\nARVINFO=2002/2003\r\nTBGINFO=10/2001\r\nDBREFRATE=30\r\n"
                          "BESTCHECK=1\r\nREGELWCHECK=0\r\n");
        settings.LoadSettings("ALL");
    }
    void TearDown() override {
        SettingsFolders::TearDown();
        // The hint is application-wide and would otherwise carry over into the next test.
        platform::widgets::SetApplicationHint("");
    }
    // A settings file that cannot be written, also by root: a folder in its place.
    void Lock(const std::string& file) {
        // The file has to go first, since create_directory does not replace an existing file.
        // SetUp has already loaded the settings by then, so the values stay in memory.
        std::filesystem::remove(file);
        std::filesystem::create_directory(file);
    }
    TKV_Einstellungen settings;
};

TEST_F(Einstell, ShowsTheSettings) {
    settings.DBDATAPATH = "/anders/";  // opening reads the paths of the SET file again
    TfrmEinstell form(settings);
    EXPECT_EQ(TfrmEinstell::Instance(), &form);
    EXPECT_EQ(form.windowTitle(), " Einstellungen");
    EXPECT_EQ(settings.DBDATAPATH, Prog() + "\\DATA\\");
    EXPECT_EQ(form.dxDBDataPath->text().toStdString(), Prog() + "\\DATA\\");
    EXPECT_EQ(form.dxSysDataPath->text().toStdString(), Prog() + "\\SYSDATA\\");
    EXPECT_TRUE(form.dxDBDataPath->isReadOnly());
    EXPECT_EQ(form.dxARVInfo->currentText(), "2002/2003");
    EXPECT_EQ(form.dxTBGInfo->currentText(), "10/2001");
    EXPECT_EQ(form.dxDBRefreshRate->currentText(), "30");
    EXPECT_TRUE(form.dxBestCheck->isChecked());
    EXPECT_FALSE(form.dxRegelWCheck->isChecked());
    // The folder dialog gets the path without the closing backslash that the field shows.
    EXPECT_EQ(form.kvDBPathDialog.SelectedItem(), Prog() + "\\DATA");
    EXPECT_TRUE(form.dxDBDataPath->isEnabled());
    EXPECT_TRUE(form.btnOK->isEnabled());
    EXPECT_EQ(form.dxDBRefreshRate->count(), 6);
    // The last entry is written "05", with a leading zero; the OK test picks it to see what is
    // stored for it.
    EXPECT_EQ(form.dxDBRefreshRate->itemText(5), "05");
    EXPECT_EQ(form.lblHelp->text(), platform::widgets::ToQ(
        "Bewegen Sie den Mauscursor auf ein Eingabefeld oder ein Objekt um den dazugeh\xF6rigen Hilfetext anzuzeigen"));
}

TEST_F(Einstell, OkStoresWhatTheControlsShow) {
    TScriptedFolderBrowser browser;
    TfrmEinstell form(settings);
    browser.Choose(dir / "neu");
    form.dxDBDataPathButtonClick();
    // The browser returned the folder without a closing backslash, and the dialog added it.
    EXPECT_EQ(form.dxDBDataPath->text().toStdString(), dir / "neu\\");
    EXPECT_EQ(browser.Requests()[0].Selected, Prog() + "\\DATA");
    browser.Cancel();
    // A cancelled browser leaves the field as it was.
    form.dxSysDataPathButtonClick();
    EXPECT_EQ(form.dxSysDataPath->text().toStdString(), Prog() + "\\SYSDATA\\");
    form.dxDBRefreshRate->setCurrentIndex(5);  // "05"
    form.dxARVInfo->setCurrentIndex(3);
    form.dxRegelWCheck->setChecked(true);
    form.btnOKClick();
    EXPECT_EQ(form.ModalResult(), mrOk);
    // The text "05" becomes the number 5 and is written as DBREFRATE=5, so the next dialog has to
    // show "5", which the list does not contain.
    EXPECT_EQ(settings.DBREFRATE, 5);
    EXPECT_EQ(settings.DBDATAPATH, dir / "neu\\");
    EXPECT_EQ(settings.ARVINFO, "2003/2004");
    EXPECT_TRUE(settings.REGELWCHECK);
    EXPECT_TRUE(prompt.Requests().empty());
    EXPECT_NE(ReadRaw(iniFile).find("DBREFRATE=5\r\n"), std::string::npos);
    EXPECT_NE(ReadRaw(setFile).find("DBDATAPATH=" + dir.Path() + "/neu\\"), std::string::npos);
    // The next opening shows 5, which is not one of the list's values.
    TfrmEinstell again(settings);
    EXPECT_EQ(again.dxDBRefreshRate->currentText(), "5");
    EXPECT_EQ(again.dxDBRefreshRate->findText("5"), -1);
}

TEST_F(Einstell, CancelWritesNothing) {
    // Both files are kept as raw text, so that even a rewrite with equal values but another layout
    // would be noticed.
    const std::string set = ReadRaw(setFile), ini = ReadRaw(iniFile);
    {
        TfrmEinstell form(settings);
        form.dxTBGInfo->setCurrentIndex(1);
        form.btnAbbruchClick();
        EXPECT_EQ(form.ModalResult(), mrCancel);
    }
    EXPECT_EQ(ReadRaw(iniFile), ini);
    EXPECT_EQ(ReadRaw(setFile), set);
    EXPECT_EQ(settings.TBGINFO, "10/2001");
    // The block above has destroyed the form, and with it the hint handler and the instance
    // pointer are gone.
    EXPECT_FALSE(platform::widgets::HasOnHint());
    EXPECT_EQ(TfrmEinstell::Instance(), nullptr);
}

TEST_F(Einstell, OldTbgEditionWarnsAndIsStoredAllTheSame) {
    TfrmEinstell form(settings);
    form.dxTBGInfo->setCurrentIndex(1);  // "09/1999"
    form.btnOKClick();
    ASSERT_EQ(prompt.Requests().size(), 1u);
    const auto& r = prompt.Last();
    const std::string head =
        "Die CD \"Kompendium Arbeitsschutz\" der TBG\r\nAusgabe 10/2001 vom Jedermann-Divuru\r\nist nicht "
        "installiert!\r\n\r\n";
    // Just the opening of the message is compared; the prompt is a warning with a single OK
    // button, so it informs and does not ask.
    EXPECT_EQ(r.text.substr(0, head.size()), head);
    EXPECT_EQ(r.icon, platform::win::TPromptIcon::Warning);
    ASSERT_EQ(r.buttons.size(), 1u);
    EXPECT_EQ(r.buttons[0].caption, "OK");
    EXPECT_EQ(settings.TBGINFO, "09/1999");
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_NE(ReadRaw(iniFile).find("TBGINFO=09/1999"), std::string::npos);
}

TEST_F(Einstell, OnlyTheIniFileWritableLocksThePaths) {
    Lock(setFile);
    TfrmEinstell form(settings);
    // These two flags are globals, read here after the form's construction.
    EXPECT_FALSE(SetWritable);
    EXPECT_TRUE(IniWritable);
    EXPECT_FALSE(form.dxDBDataPath->isEnabled());
    EXPECT_FALSE(form.dxSysDataPath->isEnabled());
    EXPECT_TRUE(form.dxARVInfo->isEnabled());
    EXPECT_TRUE(form.btnOK->isEnabled());
    form.dxTBGInfo->setCurrentIndex(3);
    form.dxBestCheck->setChecked(false);
    // With the INI file writable, OK still stores the other values while the paths stay locked.
    form.btnOKClick();
    EXPECT_NE(ReadRaw(iniFile).find("TBGINFO=10/2002"), std::string::npos);
    EXPECT_NE(ReadRaw(iniFile).find("BESTCHECK=0"), std::string::npos);
    EXPECT_TRUE(prompt.Requests().empty());  // the SET file is not even tried
}

TEST_F(Einstell, BothFilesLockedDisableOkAndExplainWhy) {
    Lock(setFile);
    Lock(iniFile);
    TfrmEinstell form(settings);
    EXPECT_FALSE(form.btnOK->isEnabled());
    EXPECT_FALSE(form.dxDBRefreshRate->isEnabled());
    EXPECT_TRUE(form.dxBestCheck->isEnabled());
    const QString locked = platform::widgets::ToQ(
        "Beide Einstellungsdateien sind vermutlich vomAdministrator gesperrt worden, so da\xDF Sie "
        "keine\xC4nderungen an den Einstellungen vornehmen k\xF6nnen!");
    EXPECT_EQ(form.lblHelp->text(), locked);
    // The mouse over a control with a long hint, then over one without.
    QEvent enter(QEvent::Enter);
    // sendEvent delivers the Enter event at once, so neither a real mouse nor an event loop is
    // needed.
    QApplication::sendEvent(form.dxDBRefreshRate, &enter);
    EXPECT_TRUE(form.lblHelp->text().startsWith("Hiermit w"));
    QApplication::sendEvent(form.btnOK, &enter);
    // A control without a long hint brings back the form's basic text, which here is the
    // explanation of the lock and not the usual invitation.
    EXPECT_EQ(form.lblHelp->text(), locked);
}

TEST_F(Einstell, HelpContextsOfTheControls) {
    TfrmEinstell form(settings);
    using platform::widgets::HelpContext;
    // The form has 16000, and its controls follow in steps of 100 up to 16700.
    EXPECT_EQ(HelpContext(&form), 16000);
    const std::pair<QWidget*, int> cases[] = {{form.dxDBDataPath, 16100}, {form.dxSysDataPath, 16200},
                                              {form.dxARVInfo, 16300},    {form.dxTBGInfo, 16400},
                                              {form.dxDBRefreshRate, 16500}, {form.dxBestCheck, 16600},
                                              {form.dxRegelWCheck, 16700}};
    for (const auto& [control, context] : cases) EXPECT_EQ(HelpContext(control), context);
    EXPECT_EQ(form.findChild<QPushButton*>("btnHelp")->text(), "&Hilfe");
}

}  // namespace

TEST_F(Einstell, ATypedRefreshRateOutOfRangeKeepsTheTimerSound) {
    // Text that is no positive number keeps the old 30, and so does 99999999999, which does not
    // fit an int. Larger numbers are cut to 86400, a day in seconds: 4294968 would give 4294968000
    // milliseconds, just above the 32-bit limit of 4294967295.
    struct TCase {
        const char* typed;
        int stored;
    } cases[] = {{"0", 30},          {"-10", 30},         {"abc", 30},          {"", 30},
                 {"86400", 86400},   {"86401", 86400},    {"4294968", 86400},   {"2147483647", 86400},
                 {"99999999999", 30}, {"12", 12}};
    for (const TCase& c : cases) {
        // Reset for each case, because the previous one stored its own result here.
        settings.DBREFRATE = 30;
        TfrmEinstell form(settings);
        form.dxDBRefreshRate->setEditText(QString::fromLatin1(c.typed));
        form.btnOKClick();
        EXPECT_EQ(settings.DBREFRATE, c.stored) << c.typed;
        // Widened before multiplying, since a large int times 1000 would overflow.
        EXPECT_LE(static_cast<long long>(settings.DBREFRATE) * 1000, 0xFFFFFFFFLL) << c.typed;
    }
}
