/*
 * Keeps the program's settings in one shared object and moves them between memory and two
 * ini-style files, a global one in the program folder and a local one per user. A kind text,
 * "SET", "INI" or "ALL", chooses the files for loading and saving. CheckSettingsWritable tests one
 * file and records the result in a global flag, which SaveSettings consults before writing. Both
 * flags start as true, so a save without an earlier check is still attempted.
 */
#include "app/core/einstellungen.h"

#include <algorithm>

#include "app/core/tambelib.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/inifiles.h"
#include "platform/win/prompt.h"

namespace app {

bool SetWritable = true;
bool IniWritable = true;

namespace {

using platform::rtl::TMemIniFile;

enum class TFileKind { None, Set, Ini, All };

TFileKind KindOf(std::string_view kind) {
    // Case does not matter, and an unknown kind becomes None, for which loading, saving and
    // checking do nothing.
    const std::string k = platform::rtl::UpperCaseCp1252(kind);
    if (k == "SET") return TFileKind::Set;
    if (k == "INI") return TFileKind::Ini;
    if (k == "ALL") return TFileKind::All;
    return TFileKind::None;
}
bool WithSet(TFileKind k) { return k == TFileKind::Set || k == TFileKind::All; }
bool WithIni(TFileKind k) { return k == TFileKind::Ini || k == TFileKind::All; }

// The window system's coordinate range.
constexpr int MinCoordinate = -32768;
constexpr int MaxCoordinate = 32767;
void WarnNotWritten(const char* which, const std::string& path) {
    platform::win::MessageDlg(std::string(which) + "\r\n\r\n" + path + "\r\n\r\nkonnte nicht geschrieben werden!",
                              platform::win::TMsgDlgType::mtWarning, platform::win::mbOK);
}

}  // namespace

TKV_Einstellungen& KV_Einstellungen() {
    // Created on the first call and then shared, so a change made through one reference is seen by
    // all callers.
    static TKV_Einstellungen settings;
    return settings;
}

std::string TKV_Einstellungen::GlobalFileName() const { return ExpandPath(ProgDir, "VENDARO2.SET"); }

std::string TKV_Einstellungen::LocalFileName() const { return ExpandPath("%LOCALSET%\\Vendaro2", "VENDARO2.INI"); }

void TKV_Einstellungen::LoadSettings(std::string_view kind) {
    const TFileKind k = KindOf(kind);
    if (WithSet(k)) {
        const TMemIniFile set(GlobalFileName());
        DBDATAPATH = ExpandPath(set.ReadString("SYSTEM", "DBDATAPATH", ProgDir + "DATA\\"), "");
        SYSDATAPATH = ExpandPath(set.ReadString("SYSTEM", "SYSDATAPATH", ProgDir + "SYSDATA\\"), "");
        // ReadString's default covers a missing entry; this covers one that is present but expands
        // to nothing.
        if (DBDATAPATH.empty()) DBDATAPATH = ExpandPath("%APPL%\\DATA", "");
        if (SYSDATAPATH.empty()) SYSDATAPATH = ExpandPath("%APPL%\\SYSDATA", "");
    }
    if (WithIni(k)) {
        const TMemIniFile ini(LocalFileName());
        ARVINFO = ini.ReadString("SYSTEM", "ARVINFO", "2003/2004");
        TBGINFO = ini.ReadString("SYSTEM", "TBGINFO", "10/2002");
        DBREFRATE = ini.ReadInteger("SYSTEM", "DBREFRATE", 60);
        // Zero and negative rates become 60 before the upper limit applies, so the result is
        // positive: -5 gives 60.
        if (DBREFRATE <= 0) DBREFRATE = 60;
        DBREFRATE = std::min(DBREFRATE, MaxRefreshRate);
        BESTCHECK = ini.ReadBool("SYSTEM", "BESTCHECK", true);
        REGELWCHECK = ini.ReadBool("SYSTEM", "REGELWCHECK", true);
        // Values edited by hand are forced into range: a TOP of 40000 becomes 32767. Width and
        // height also may not fall below zero.
        TOP = std::clamp(ini.ReadInteger("SYSTEM", "TOP", 0), MinCoordinate, MaxCoordinate);
        LEFT = std::clamp(ini.ReadInteger("SYSTEM", "LEFT", 0), MinCoordinate, MaxCoordinate);
        WIDTH = std::clamp(ini.ReadInteger("SYSTEM", "WIDTH", 770), 0, MaxCoordinate);
        HEIGHT = std::clamp(ini.ReadInteger("SYSTEM", "HEIGHT", 570), 0, MaxCoordinate);
        UPDATECHECK = std::max(ini.ReadInteger("OPTIONEN", "UPDATECHECK", 0), 0);
    }
}

void TKV_Einstellungen::SaveSettings(std::string_view kind) {
    const TFileKind k = KindOf(kind);
    if (WithSet(k) && SetWritable) {
        const std::string path = GlobalFileName();
        try {
            TMemIniFile set(path);
            // Folders are stored in compressed form, the counterpart of ExpandPath in
            // LoadSettings.
            set.WriteString("SYSTEM", "DBDATAPATH", CompressPath(DBDATAPATH));
            set.WriteString("SYSTEM", "SYSDATAPATH", CompressPath(SYSDATAPATH));
            set.UpdateFile();
        } catch (const platform::rtl::Exception&) {
            // A failed write ends in a warning, so with "ALL" the local file is still attempted.
            WarnNotWritten("Die globale SET-Datei:", path);
        }
    }
    if (WithIni(k) && IniWritable) {
        const std::string path = LocalFileName();
        try {
            TMemIniFile ini(path);
            ini.WriteString("SYSTEM", "ARVINFO", ARVINFO);
            ini.WriteString("SYSTEM", "TBGINFO", TBGINFO);
            ini.WriteInteger("SYSTEM", "DBREFRATE", DBREFRATE);
            ini.WriteBool("SYSTEM", "BESTCHECK", BESTCHECK);
            ini.WriteBool("SYSTEM", "REGELWCHECK", REGELWCHECK);
            ini.WriteInteger("SYSTEM", "TOP", TOP);
            ini.WriteInteger("SYSTEM", "LEFT", LEFT);
            ini.WriteInteger("SYSTEM", "WIDTH", WIDTH);
            ini.WriteInteger("SYSTEM", "HEIGHT", HEIGHT);
            if (UPDATECHECK > 0) ini.WriteInteger("OPTIONEN", "UPDATECHECK", UPDATECHECK);
            ini.UpdateFile();
        } catch (const platform::rtl::Exception&) {
            WarnNotWritten("Die lokale INI-Datei:", path);
        }
    }
}

void TKV_Einstellungen::CheckSettingsWritable(std::string_view kind) {
    const TFileKind k = KindOf(kind);
    // "ALL" is refused because a single result could not say which of the two files failed.
    if (k != TFileKind::Set && k != TFileKind::Ini) return;
    bool ok = true;
    try {
        TMemIniFile file(k == TFileKind::Set ? GlobalFileName() : LocalFileName());
        // The test is a real write of the content just read, so it changes no setting.
        file.UpdateFile();
    } catch (const platform::rtl::Exception&) {
        ok = false;
    }
    (k == TFileKind::Set ? SetWritable : IniWritable) = ok;
}

}  // namespace app
