/*
 * Raw SET and INI files in scratch folders are loaded into a TKV_Einstellungen, and its fields,
 * the bytes it saves back and the prompts are compared. The SET file holds the data paths, with
 * macros for the program and Windows folders; the INI file holds the window and the options; "ALL"
 * handles both. Values that cannot be used become defaults or are held within a range, without a
 * message. SaveSettings also obeys the globals SetWritable and IniWritable, which
 * CheckSettingsWritable sets by probing the file. Tests that change permissions put them back at
 * their end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/core/einstellungen.h"
#include "app/core/tambelib.h"
#include "app/core/tests/settingsfixture.h"
#include "platform/os/tests/scratchdir.h"
#include "platform/win/prompt.h"

using namespace app;
using platform::win::TScriptedPrompt;
using testing_support::ScratchDir;

namespace {

using app::testing::ReadRaw;
using app::testing::WriteRaw;

class Settings : public app::testing::SettingsFolders {};

}  // namespace

TEST_F(Settings, MissingFilesGiveTheDefaultsAndTheSetFileIsWrittenWithMacros) {
    TKV_Einstellungen s;
    s.LoadSettings("ALL");
    // The object holds the path with the macro already expanded; the saved file below has "%APPL%"
    // again, so it stays right when the program folder moves.
    EXPECT_EQ(s.DBDATAPATH, Prog() + "\\DATA\\");
    EXPECT_EQ(s.SYSDATAPATH, Prog() + "\\SYSDATA\\");
    EXPECT_EQ(s.ARVINFO, "2003/2004");
    EXPECT_EQ(s.TBGINFO, "10/2002");
    EXPECT_EQ(s.DBREFRATE, 60);
    EXPECT_TRUE(s.BESTCHECK);
    EXPECT_TRUE(s.REGELWCHECK);
    EXPECT_EQ(s.TOP, 0);
    EXPECT_EQ(s.LEFT, 0);
    EXPECT_EQ(s.WIDTH, 770);
    EXPECT_EQ(s.HEIGHT, 570);
    EXPECT_EQ(s.UPDATECHECK, 0);
    s.SaveSettings("SET");
    EXPECT_EQ(ReadRaw(setFile), "[SYSTEM]\r\nDBDATAPATH=%APPL%\\DATA\\\r\nSYSDATAPATH=%APPL%\\SYSDATA\\\r\n");
    s.SaveSettings("INI");
    // UPDATECHECK 0 is not written.
    EXPECT_EQ(ReadRaw(iniFile),
              "[SYSTEM]\r\nARVINFO=2003/2004\r\nTBGINFO=10/2002\r\nDBREFRATE=60\r\nBESTCHECK=1\r\nREGELWCHECK=1\r\n"
              "TOP=0\r\nLEFT=0\r\nWIDTH=770\r\nHEIGHT=570\r\n");
    // A missing file is the normal first start and gives no warning.
    EXPECT_TRUE(prompt.Requests().empty());
}

TEST_F(Settings, ValuesRoundTripAndOtherKeysStay) {
    // Three cases in one file: a path with a macro, an empty value, and a key the program does not
    // know, which has to survive the save.
    WriteRaw(setFile, "[SYSTEM]\r\nDBDATAPATH=%WIN%\\DB\\\r\nSYSDATAPATH=\r\nFREMD=1\r\n");
    // The section name is in small letters and the lines end in LF alone; both are read. Saving
    // writes CRLF.
    WriteRaw(iniFile, "[system]\nARVINFO=<Keine>\nTOP=12\nDBREFRATE=5\nBESTCHECK=0\n[OPTIONEN]\nUPDATECHECK=40000\n"
                      "[Anderes]\nx=y\n");
    TKV_Einstellungen s;
    s.LoadSettings("ALL");
    EXPECT_EQ(s.DBDATAPATH, dir.Path() + "/windows\\DB\\");
    EXPECT_EQ(s.SYSDATAPATH, Prog() + "\\SYSDATA\\");  // an empty value: the default folder
    EXPECT_EQ(s.ARVINFO, "<Keine>");
    EXPECT_EQ(s.TOP, 12);
    EXPECT_EQ(s.DBREFRATE, 5);
    EXPECT_FALSE(s.BESTCHECK);
    EXPECT_EQ(s.UPDATECHECK, 40000);
    // One field is changed to show that the save takes the object's values, while sections it does
    // not know are kept.
    s.WIDTH = 1024;
    s.SaveSettings("ALL");
    // A path in the Windows folder is stored with "%WIN%".
    EXPECT_EQ(ReadRaw(setFile),
              "[SYSTEM]\r\nDBDATAPATH=%WIN%\\DB\\\r\nSYSDATAPATH=%APPL%\\SYSDATA\\\r\nFREMD=1\r\n");
    const std::string ini = ReadRaw(iniFile);
    EXPECT_NE(ini.find("WIDTH=1024\r\n"), std::string::npos);
    EXPECT_NE(ini.find("[OPTIONEN]\r\nUPDATECHECK=40000\r\n"), std::string::npos);
    EXPECT_NE(ini.find("[Anderes]\r\nx=y\r\n"), std::string::npos);
    // A fresh object, so the values come from the file and not from the one that saved them.
    TKV_Einstellungen again;
    again.LoadSettings("INI");
    EXPECT_EQ(again.WIDTH, 1024);
    EXPECT_FALSE(again.BESTCHECK);
}

TEST_F(Settings, DamagedFilesGiveDefaultsOrHeldValues) {
    std::string binary;
    // 131 is odd, so 256 steps run through all 256 byte values, zero bytes and line ends included;
    // 8192 bytes repeat this 32 times.
    for (int i = 0; i < 8192; ++i) binary += static_cast<char>((i * 131 + 7) & 0xFF);
    // The numbers are the values expected after loading. What is no 32-bit number, such as 2^40 or
    // "12px", gives the default; what is one but out of range is held at the limit, so TOP
    // 2000000000 becomes 32767 and WIDTH -5 becomes 0. The refresh rate differs: 0 and negative
    // values give 60, large ones 86400. After the overlong line, WIDTH=800 is still read.
    struct Case {
        const char* name;
        std::string ini;
        int top, width, refresh, update;
    } cases[] = {
        {"binary data", binary, 0, 770, 60, 0},
        {"a line of 1 MB", "[SYSTEM]\r\nTOP=" + std::string(1 << 20, '7') + "\r\nWIDTH=800\r\n", 0, 800, 60, 0},
        {"no [SYSTEM]", "TOP=5\r\nWIDTH=9\r\n[OTHER]\r\nTOP=6\r\n", 0, 770, 60, 0},
        {"not numbers", "[SYSTEM]\r\nTOP=oben\r\nWIDTH=12px\r\nDBREFRATE=x\r\n", 0, 770, 60, 0},
        {"2^40", "[SYSTEM]\r\nTOP=1099511627776\r\nWIDTH=1099511627776\r\n", 0, 770, 60, 0},
        {"out of the window range", "[SYSTEM]\r\nTOP=2000000000\r\nWIDTH=-5\r\n", 32767, 0, 60, 0},
        {"refresh 0", "[SYSTEM]\r\nDBREFRATE=0\r\n", 0, 770, 60, 0},
        {"refresh negative", "[SYSTEM]\r\nDBREFRATE=-10\r\n", 0, 770, 60, 0},
        {"refresh overflowing milliseconds", "[SYSTEM]\r\nDBREFRATE=2147483\r\n", 0, 770, 86400, 0},
        {"negative update day", "[OPTIONEN]\r\nUPDATECHECK=-3\r\n", 0, 770, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same content goes into both files, so the SET reader meets it too. Both are written
        // anew for each case, and nothing saved by the one before remains.
        WriteRaw(iniFile, c.ini);
        WriteRaw(setFile, c.ini);
        TKV_Einstellungen s;
        s.LoadSettings("ALL");
        EXPECT_EQ(s.TOP, c.top);
        EXPECT_EQ(s.WIDTH, c.width);
        EXPECT_EQ(s.DBREFRATE, c.refresh);
        EXPECT_EQ(s.UPDATECHECK, c.update);
        // Multiplied as long long, so that the check itself cannot overflow: the product has to
        // fit a 32-bit timer interval in milliseconds.
        EXPECT_LE(static_cast<long long>(s.DBREFRATE) * 1000, 2147483647LL);
        // None of the cases names a data path, so the default folder has to be in place.
        EXPECT_FALSE(s.DBDATAPATH.empty());
        s.SaveSettings("ALL");  // written back without trouble
    }
    EXPECT_TRUE(prompt.Requests().empty());
}

TEST_F(Settings, AFileThatCannotBeWrittenWarns) {
    WriteRaw(setFile, "[SYSTEM]\r\nDBDATAPATH=%APPL%\\DATA\\\r\n");
    // The two files fail for different reasons: this one is read-only, the other has no folder to
    // be created in.
    chmod(setFile.c_str(), 0444);
    rmdir((dir / "config/Vendaro2").c_str());  // the local folder does not exist yet
    TKV_Einstellungen s;
    s.LoadSettings("ALL");
    s.DBDATAPATH = "/elsewhere\\";
    s.SaveSettings("ALL");
    // One warning per file, SET first. The failure of the first does not stop the second from
    // being tried.
    ASSERT_EQ(prompt.Requests().size(), 2u);
    EXPECT_EQ(prompt.Requests()[0].text, "Die globale SET-Datei:\r\n\r\n" + Prog() +
                                             "\\VENDARO2.SET\r\n\r\nkonnte nicht geschrieben werden!");
    EXPECT_EQ(prompt.Requests()[0].caption, "Warnung");
    // A single button: the user can take note but has nothing to decide.
    EXPECT_EQ(prompt.Requests()[0].buttons.size(), 1u);
    EXPECT_EQ(prompt.Requests()[1].text, "Die lokale INI-Datei:\r\n\r\n" + dir.Path() +
                                             "/config\\Vendaro2\\VENDARO2.INI\r\n\r\nkonnte nicht geschrieben werden!");
    EXPECT_EQ(s.DBDATAPATH, "/elsewhere\\");  // the object is unchanged
    EXPECT_EQ(ReadRaw(setFile), "[SYSTEM]\r\nDBDATAPATH=%APPL%\\DATA\\\r\n");

    // Probing turns the flags off; then nothing is written and nothing is said.
    s.CheckSettingsWritable("SET");
    s.CheckSettingsWritable("INI");
    EXPECT_FALSE(SetWritable);
    EXPECT_FALSE(IniWritable);
    // Drops the two warnings from above, so that the check below sees just what this save says.
    prompt.Clear();
    s.SaveSettings("ALL");
    EXPECT_TRUE(prompt.Requests().empty());

    chmod(setFile.c_str(), 0644);
    // Probing also turns the flag on again once the file can be written; it is not a one-way
    // switch.
    s.CheckSettingsWritable("SET");
    EXPECT_TRUE(SetWritable);
    EXPECT_EQ(ReadRaw(setFile), "[SYSTEM]\r\nDBDATAPATH=%APPL%\\DATA\\\r\n");  // probed, unchanged
}

TEST_F(Settings, AReadOnlyProgramFolderTurnsSetWritingOff) {
    // Permission bits do not hold root back, so the folder would be writable and the test would
    // prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    // The SET file does not exist yet, so writing it means creating it, and that needs write
    // permission on the folder.
    chmod((dir / "prog").c_str(), 0555);
    TKV_Einstellungen s;
    s.CheckSettingsWritable("SET");
    EXPECT_FALSE(SetWritable);
    s.SaveSettings("SET");
    EXPECT_TRUE(prompt.Requests().empty());
    // Write permission is needed again to delete what lies in the folder.
    chmod((dir / "prog").c_str(), 0755);
}
