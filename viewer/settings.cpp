/*
 * Reads the viewer's settings through ISettingsFiles and derives folders, stage size, mask paths
 * and the start document from them. ReadIni1 comes first, since it sets the edition file name that
 * LeseFensterWerte reads from. LeseHtmlMap fills the browser dispatcher's shared map, while the
 * other functions return their result or store it in the settings passed in. Missing values fall
 * back to defaults given at each read.
 */
#include "viewer/settings.h"

#include "BROWSER/hyperlink.h"
#include "BROWSER/text.h"

namespace viewer {

using browser::IEquals;
using browser::IStartsWith;

// The default applies only to a missing or empty value; text that ReadCount rejects gives 0.
int ReadInt(ISettingsFiles& files, std::string_view file, std::string_view section, std::string_view key,
            int defaultValue) {
    const std::string v = files.Read(file, section, key, "", 32);
    int64_t n = 0;
    if (v.empty() || !browser::ReadCount(v, n)) return v.empty() ? defaultValue : 0;
    return static_cast<int>(n);
}

// Without separators and colons the name can be joined to a folder and still stay in it. Dots
// inside a name, as in "a..b", are allowed.
bool IsBareSettingsName(std::string_view name, size_t maxLength) {
    if (name.empty() || name.size() > maxLength) return false;
    for (char c : name)
        if (c == '\\' || c == '/' || c == ':') return false;
    return name != "." && name != "..";
}

// Later matches overwrite earlier ones, so the largest listed size that fits the screen width
// wins; with no match the stage stays 640 by 480. "auto" considers just 800 and 1024, so a screen
// 1920 wide gets 1024 by 768.
TStage Aufloesung_Ermitteln(std::string_view a, int screenWidth, int screenHeight) {
    TStage s;
    const bool automatic = IEquals(a, "auto");
    const auto has = [&](std::string_view n) { return a.find(n) != std::string_view::npos; };
    if ((automatic || has("800")) && screenWidth >= 800) s = {800, 600, 800};
    if ((automatic || has("1024")) && screenWidth >= 1024) s = {1024, 768, 1024};
    if (has("1152") && screenWidth >= 1152) s = {1152, 864, 1152};
    if (has("1280") && screenWidth >= 1280) s = {1280, 960, 1280};
    s.MaskWidth = s.Width;
    // "auto1024" also matched "1024" above, but here it takes the whole screen with masks for
    // 1024. A narrower screen still gets the fixed 1024 by 768 stage.
    if (IEquals(a, "auto1024")) {
        s = {screenWidth, screenHeight, 1024};
        if (screenWidth < 1024) s = {1024, 768, 1024};
    }
    return s;
}

std::string UpdateFolderFrom(std::string_view editionValue, std::string_view programValue,
                             std::string_view dataFolder) {
    if (!editionValue.empty()) return std::string(editionValue);
    if (programValue.empty()) return {};
    std::string result;
    if (programValue.substr(0, 3) == "..\\") {
        std::string d(dataFolder);
        // Cut after the last backslash that lies before the last two characters.
        const size_t limit = d.size() >= 2 ? d.size() - 2 : 0;
        // A limit of 0 is handled apart because limit - 1 would wrap to the largest size_t and
        // search the whole text.
        const size_t cut = limit == 0 ? std::string::npos : d.rfind('\\', limit - 1);
        d = cut == std::string::npos ? std::string() : d.substr(0, cut + 1);
        result = d + std::string(programValue.substr(3));
    } else {
        result = std::string(programValue);
    }
    if (!result.empty() && result.back() != '\\') result += '\\';
    return result;
}

// The order matters: the update folder needs the edition file name, the check-file name and the
// finished data folder.
void ReadIni1(ISettingsFiles& f, std::string_view programFolder, TViewerSettings& s) {
    const std::string_view ini = kProgramIni;
    s.Titel = f.Read(ini, "Optionen", "Titel", "Vexo8", 255);
    // The limit of 32 is one above what IsBareSettingsName accepts, so an overlong name is refused
    // instead of being used in cut form.
    const std::string iniName = f.Read(ini, "Optionen", "IniName", "v8_cd.ini", 32);
    s.IniName = IsBareSettingsName(iniName) ? iniName : std::string("v8_cd.ini");
    s.PruefDatei = f.Read(ini, "Optionen", "pruef_datei", "uvv-10", 31);
    s.Aufloesung = f.Read(ini, "Optionen", "Aufloesung", "auto", 18);
    if (IStartsWith(s.IniName, "qev")) {
        f.Write("qevcheck.ini", "Verzeichnis", "exe", std::string(programFolder) + "vexo8");
    }
    s.DataFolder = browser::BackslashForm(f.Read(ini, "Verzeichnis", "CD-ROM", "", 259));
    if (s.DataFolder.empty()) s.DataFolder = browser::BackslashForm(programFolder) + "daten";
    if (s.DataFolder.back() != '\\') s.DataFolder += '\\';
    s.UpdateFolder = UpdateFolderFrom(f.Read(s.IniName, "Verzeichnis", "UpdateDir-" + s.PruefDatei, "", 255),
                                      f.Read(ini, "Verzeichnis", "UpdateDir", "", 255), s.DataFolder);
    s.OwnFiles = f.Read(s.IniName, "Verzeichnis", "eigene_dateien", "", 255);
    s.CssAnpassen = ReadInt(f, ini, "Optionen", "css_anpassen", 0);
}

// The switches treat odd values differently: the tool bar is off only when its text begins with
// "0", the status shows for any number but 0, and the settings compared with 1 stay off for a
// value such as 2.
TViewOptions LeseAnsichtOptionen(ISettingsFiles& f) {
    const std::string_view ini = kProgramIni;
    TViewOptions o;
    o.ToolBar = !IStartsWith(f.Read(ini, "Optionen", "Symbolleiste", "1", 15), "0");
    o.Menu = f.Read(ini, "Optionen", "Menu", "0", 15);
    o.Split = IStartsWith(f.Read(ini, "Optionen", "GeteiltesFenster", "0", 15), "1");
    o.ShowStatus = ReadInt(f, ini, "Optionen", "show_status", 1) != 0;
    o.SyncContents = ReadInt(f, ini, "Optionen", "SyncContents", 0) == 1;
    o.Debug = ReadInt(f, ini, "Optionen", "Debug", 0) == 1;
    o.FullScreen = ReadInt(f, ini, "Optionen", "Vollbild", 0) == 1;
    o.ShowMaximized = ReadInt(f, ini, "Optionen", "ShowMaximized", 1) == 1;
    return o;
}

void LeseFensterWerte(ISettingsFiles& f, TViewerSettings& s) {
    const auto num = [&](std::string_view section, std::string_view key, std::string_view def) {
        return browser::myatoi(f.Read(s.IniName, section, key, def, 31));
    };
    s.xInhalt = num("Fenstergroesse", "xInhalt", "300");
    s.yInhalt = num("Fenstergroesse", "yInhalt", "300");
    s.xoInhalt = num("Fenstergroesse", "xoInhalt", "20");
    s.yoInhalt = num("Fenstergroesse", "yoInhalt", "100");
    s.Schrift = num("Flags", "Schrift", "1");
}

void LeseHtmlMap(ISettingsFiles& f) {
    auto& map = browser::Dispatch().HtmlMap;
    map.clear();
    // Keys are numbered from 1 without gaps: with 1, 2 and 4 present, 4 is not reached. A value
    // that cannot be parsed is skipped and the count goes on.
    for (int n = 1; map.size() < browser::kMaxHtmlMap; ++n) {
        const std::string v = f.Read(kProgramIni, "HTM_Vexo6_Map", std::to_string(n), "", 79);
        if (v.empty()) break;
        browser::THtmlMapEntry e;
        if (!browser::ParseHtmlMapValue(v, e)) continue;
        map.push_back(e);
        // An entry with an empty prefix is kept but closes the list.
        if (e.Prefix.empty()) break;
    }
    if (map.empty()) map.push_back({"", "uvv.qd6"});
}

std::string DatenordnerPruefen(ISettingsFiles& f, std::string_view dataFolder, std::string_view pruefDatei) {
    std::string d(dataFolder);
    if (!d.empty() && d.back() != '\\' && d.back() != '/') d += '\\';
    // Without a check-file name the folder is accepted untested.
    if (pruefDatei.empty()) return d;
    if (f.FileExists(d + std::string(pruefDatei))) return d;
    // The 6 is the length of "daten\"; the longer folder must still fit in 259 characters.
    if (d.size() + 6 <= 259 && f.FileExists(d + "daten\\" + std::string(pruefDatei))) return d + "daten\\";
    return {};
}

std::string MaskenPfad(std::string_view name, int maskWidth) {
    std::string p = maskWidth == 640 ? std::string("mask\\") : "mask" + std::to_string(maskWidth) + "\\";
    p += name;
    const size_t n = p.size();
    // Looks for a dot in third or fourth place from the end, which fits extensions of two or three
    // letters. At width 800 the name "m1" becomes "mask800\m1.qd6".
    const bool hasExtension = (n >= 3 && p[n - 3] == '.') || (n >= 4 && p[n - 4] == '.');
    if (!hasExtension) p += ".qd6";
    return p;
}

// The text is cut to its limit before the folder is dropped, so a long folder uses up room for the
// name. "c:\v8\m5" gives "m5".
std::string StartDokument(std::string_view commandLine) {
    if (commandLine.empty()) return "m1";
    std::string s = browser::Bounded(commandLine, 39);
    if (s.find(".htm") != std::string::npos || s.find(".HTM") != std::string::npos ||
        s.find(".Htm") != std::string::npos)
        return s;
    const size_t cut = s.find_last_of("\\/");
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

// The split position is taken off the strip: at a client width of 1024 and a split at 50, 200 - 50
// leaves 150. From 200 on, nothing is left.
int LayoutStreifen(int clientWidth, int splitPosition) {
    int strip = clientWidth <= 800 ? 156 : clientWidth <= 1024 ? 200 : clientWidth <= 1152 ? 225 : 250;
    return splitPosition >= strip ? 0 : strip - splitPosition;
}

}  // namespace viewer
