#pragma once
// The link dispatcher of ravendo: every navigation is a link text handed to
// Cmd_Hyperlink. It is an outside target (mail, internet, office and media
// files), a pseudo-link ("#..." or "!delform") that calls a browser
// function, or a content target: a text page shown in the html window
// beside the mask script of its content area, or a mask script alone. It
// keeps a history of 40 places that "goback" walks back through.
//
// Outside targets open with the desktop's handler or start a program with
// an argument list, never through a shell. The link text is not changed.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ravendo {

inline constexpr size_t kZurueck = 40;

struct TVerteiler {
    std::array<std::string, kZurueck> zurueck_buff{};
    std::array<int, kZurueck> zurueck_offy_buff{};
    int zurueck_z = 0;    // index of the current place
    int zurueck_z2 = 0;   // usable places (at most 39)
    int yPos1 = 0;
    bool f_nicht_aufnehmen = false;
    int bflag = 1;
    int dat_typ = 4;
    bool bFundstelleAnzeigen = false;
    std::string vexo6_filename;   // the mask now loaded
    std::string filename;         // the current document
    std::string maskText;         // the loaded mask's script text
};

TVerteiler& Verteiler();
void ResetVerteilerForTest();

// The mask script of each content area.
inline constexpr std::string_view kBereichsMasken[5] = {"uvv_serv.qd6", "uvv_baus.qd6", "uvv_fach.qd6",
                                                        "uvv_plan.qd6", "uvv_gese.qd6"};
// The content area of a page's path (the link with its folder); a link
// without folder and without ".." keeps the previous area.
int Inhaltsbereich(std::string_view link, int previous);

int Cmd_Hyperlink(std::string_view link);

// `LadeMaske`: stops the engine's threads and loads the mask from the data
// folder's mask folder of the engine width ("mask\" for 640, else
// "mask<width>\"), ".qd6" appended to a name without an extension.
void LadeMaske(std::string_view name, int clearScreen);
std::string MaskenPfad(std::string_view name, int engineWidth);

// The special script commands (TITLE, HTML, CD_INHALT).
void sonderbefehle(const std::string& name, const std::vector<std::string>& args);

// Opens a document with the program registered for it (kind 0 text, 1
// spreadsheet), with the messages when there is none.
void bearb(std::string_view link, int kind);
// The outside-target handler of text-page links ("*" notes, ".wav",
// ".mpg", "://", else a page).
void hyperlink(std::string_view link);

}  // namespace ravendo
