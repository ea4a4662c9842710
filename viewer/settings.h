#pragma once
// The viewer's settings: the program settings file "vexo8.ini" and the
// edition settings file it names, the folders, the stage size, the view
// options and the HTML map, read through one seam (ISettingsFiles) so that
// they can be tested without files.
//
// Settings files are named without a folder. They are read from the user's
// configuration folder first and from beside the program second; written
// settings go to the configuration folder. A file name with a path
// separator or "..", or longer than its field, is refused (the defaults
// hold and nothing is written).
#include <cstdint>
#include <string>
#include <string_view>

#include "BROWSER/profil.h"

namespace viewer {

inline constexpr std::string_view kProgramIni = "vexo8.ini";

// The settings files by name, section and key (the core's seam), and
// whether a file can be opened.
class ISettingsFiles : public browser::IProfil {
public:
    // Whether a file can be opened (the check file, text menu files).
    virtual bool FileExists(std::string_view path) = 0;
};

// Reads an integer value as the profile-file calls do (blanks, sign, digits).
int ReadInt(ISettingsFiles& files, std::string_view file, std::string_view section, std::string_view key,
            int defaultValue);

// Whether a settings file name is a bare name that may be used.
bool IsBareSettingsName(std::string_view name, size_t maxLength = 31);

struct TViewOptions {
    bool ToolBar = true;
    std::string Menu = "0";
    bool Split = false;
    bool ShowStatus = true;
    bool SyncContents = false;
    bool Debug = false;
    bool FullScreen = false;
    bool ShowMaximized = true;
    int TasteF5 = -1;
};

struct TStage {
    int Width = 640;
    int Height = 480;
    int MaskWidth = 640;
};

struct TViewerSettings {
    std::string Titel = "Vexo8";
    std::string IniName = "v8_cd.ini";
    std::string PruefDatei = "uvv-10";
    std::string Aufloesung = "auto";
    std::string DataFolder;      // as configured or defaulted (not yet checked)
    std::string UpdateFolder;
    std::string OwnFiles;
    int CssAnpassen = 0;
    TViewOptions View;
    TStage Stage;
    // [Fenstergroesse] and [Flags] Schrift of the edition settings.
    int xInhalt = 300, yInhalt = 300, xoInhalt = 20, yoInhalt = 100;
    int Schrift = 1;
};

// `ReadIni1`: titles, names, folders (program folder ends with a backslash).
void ReadIni1(ISettingsFiles& files, std::string_view programFolder, TViewerSettings& s);
// `Aufloesung_Ermitteln` (without ReadIni1): the stage for a screen.
TStage Aufloesung_Ermitteln(std::string_view aufloesung, int screenWidth, int screenHeight);
// `LeseAnsichtOptionen` (except TasteF5, read by its command).
TViewOptions LeseAnsichtOptionen(ISettingsFiles& files);
// [Fenstergroesse] and [Flags] Schrift of the edition settings.
void LeseFensterWerte(ISettingsFiles& files, TViewerSettings& s);
// Loads the HTML map of [HTM_Vexo6_Map] into the dispatcher.
void LeseHtmlMap(ISettingsFiles& files);

// The update folder: "UpdateDir-<pruef_datei>" of the edition settings, else
// UpdateDir of vexo8.ini, where "..\" is relative to the data folder's parent.
std::string UpdateFolderFrom(std::string_view editionValue, std::string_view programValue,
                             std::string_view dataFolder);

// The data-folder check: the folder itself holds the check file, or its
// subfolder "daten\" does. Result: the folder to use, or empty when neither
// (with a non-empty check-file name).
std::string DatenordnerPruefen(ISettingsFiles& files, std::string_view dataFolder, std::string_view pruefDatei);

// The relative path of a mask: "mask\" or "mask<width>\" and the name, with
// ".qd6" appended unless the name has an extension of up to three letters.
std::string MaskenPfad(std::string_view name, int maskWidth);

// The start document from the command line (at most 39 characters; the
// folder is dropped unless the text names an HTML page).
std::string StartDokument(std::string_view commandLine);

// The pane width a contents pane starts with.
inline int PaneStartWidth(int fullScreenWidth) { return fullScreenWidth < 641 ? 200 : 243; }
// The left strip of the split-mode layout.
int LayoutStreifen(int clientWidth, int splitPosition);

}  // namespace viewer
