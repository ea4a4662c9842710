#pragma once
// The application trainer's documents: RTF templates with "#name#"
// placeholders filled from the form store (values escaped for RTF), the
// curriculum vitae's optional blocks kept by check buttons, and the
// trainer's start parameters.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/formspeicher.h"

namespace browser {

inline constexpr size_t kMaxRtfVorlage = 64000;

// The documents: cover sheets 1 to 4, letter, curriculum vitae, appointment.
enum class TBriefArt { Deckblatt, Anschreiben, Lebenslauf, Terminbestaetigung };

struct TBriefWahl {
    TBriefArt Art = TBriefArt::Deckblatt;
    int Nummer = 1;   // of the cover sheet
};
// The document of a "$jiv_makertf_" link ("d1" to "d4", "a", "l", "t"); false for another.
bool BriefAusLink(std::string_view rest, TBriefWahl& wahl);

// The template file (relative to the current directory) for the document;
// va9 the letter variant, va82 the curriculum vitae variant.
std::string BriefVorlage(const TBriefWahl& wahl, int va9, int va82);
// The proposed file name.
std::string_view BriefDateiname(TBriefArt art);

// A value written into RTF: "\", "{" and "}" escaped, characters from 0x80
// as \'hh, control characters dropped, each line end as "\par" and a line end.
std::string rtf_wert(std::string_view value);
// `rtf_ersetze_feld`: every occurrence of the placeholder replaced by the value.
void rtf_ersetze_feld(std::string& text, std::string_view placeholder, std::string_view value);
// `rtf_bloecke`: the curriculum vitae's lines after its first empty line
// kept or dropped by the check buttons.
std::string rtf_bloecke(std::string_view templ, const TFormSpeicher& store);

// The filled document text.
std::string BriefFuellen(std::string_view templ, const TBriefWahl& wahl, const TFormSpeicher& store);

// `Trainer_Start`: up to 12 numbers separated by "_" (leading "_" skipped)
// for VA40 to VA51, missing ones 0.
std::array<int32_t, 12> TrainerStartWerte(std::string_view text);

// `BildZuordnung` without its files: the picture file for a picture name
// in a picture set ("zuord.txt": entries "key=file" separated by ";"; a key
// that begins with the picture name, equals the mask name, or is the mask
// name and "*"); the picture name itself when no entry names one.
std::string BildZuordnung(std::string_view zuord, std::string_view set, std::string_view picture,
                          std::string_view mask);
// `BildPfad`: on a stage at least 1024 pixels wide, the picture of the
// hi-res folder "..\pics1024hi\" beside the picture folder when exists
// finds it there (given the name with that folder in front); else the name.
std::string BildPfad(std::string_view file, int stageWidth, const std::function<bool(const std::string&)>& exists);
// The set folder of VA81 (0, 2 and 3; 1 and others: "----", no set).
std::string_view BildSatz(int va81);

// `Trainer_Treffer`: 1 when a pixel around the sprite at (x, y) is set, 2
// when it stands in the target area of the stage, else 0 (VA0 stays).
int TrainerTreffer(int x, int y, int stageWidth, const std::function<bool(int, int)>& pixelSet);

}  // namespace browser
