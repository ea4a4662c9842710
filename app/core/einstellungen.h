#pragma once
// The settings object of the data pool program and its two files:
//   the global file VENDARO2.SET in the program folder, section [SYSTEM]
//   with the two data paths (stored with path macros), shared by all users;
//   the local file VENDARO2.INI in "%LOCALSET%\Vendaro2", everything per user.
// Load, save and probe take a kind: "SET", "INI" or "ALL".
//
// The files are outside input: values that are no numbers, or numbers out of
// range, give the defaults; window bounds are held to the window system's
// coordinate range and the refresh rate to 1 second .. 1 day, so that the
// timer interval in milliseconds cannot overflow.
#include <string>
#include <string_view>

namespace app {

// The refresh rate in seconds: at most a day, so that the interval in
// milliseconds fits.
inline constexpr int MaxRefreshRate = 24 * 60 * 60;

// Program-wide: SaveSettings writes a file only while its flag is on;
// CheckSettingsWritable sets them. Both on at start.
extern bool SetWritable;
extern bool IniWritable;

class TKV_Einstellungen {
public:
    // Windows folder: the expanded "%WIN%" with a trailing '\'.
    std::string WinDir;
    // Program folder: "%APPL%\" kept unexpanded; users expand it with ExpandPath.
    std::string ProgDir = "%APPL%\\";
    std::string DBDATAPATH;
    std::string SYSDATAPATH;
    std::string ARVINFO = "2003/2004";
    std::string TBGINFO = "10/2002";
    // Temporary folder: the expanded "%TEMP%" with a trailing '\'.
    std::string TempDir;
    int TOP = 0;
    int LEFT = 0;
    int WIDTH = 770;
    int HEIGHT = 570;
    std::string ComputerName;
    int DBREFRATE = 60;
    bool BESTCHECK = true;
    bool REGELWCHECK = true;
    int UPDATECHECK = 0;

    void LoadSettings(std::string_view kind);
    void SaveSettings(std::string_view kind);
    void CheckSettingsWritable(std::string_view kind);

    // The full paths of the two files.
    std::string GlobalFileName() const;
    std::string LocalFileName() const;
};

// The one settings object of the program.
TKV_Einstellungen& KV_Einstellungen();

}  // namespace app
