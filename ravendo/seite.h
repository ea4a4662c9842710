#pragma once
// Page loading and paging of ravendo: a text page is read into the page
// text (at most 60000 bytes, from the content container or the plain
// file), rewritten (implementation notes, entities, colour markers, the
// note marker) and shown in the html window with command 781; its title
// (782) becomes the window title and goes into the previous topics. The
// chapter titles come from "kapitel.dat", paging from "ord".
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/lesezeichen.h"

namespace ravendo {

inline constexpr size_t kMaxSprungziel = 19;
inline constexpr size_t kMaxVbgNummer = 19;
inline constexpr size_t kMaxReferenz = 259;
inline constexpr size_t kMaxOrdZeile = 19;
inline constexpr size_t kBisherMax = 40;
// The hits of a search are marked with the html window's hit tags in the
// first 148000 characters of a page; the window scrolls to the first one.
inline constexpr size_t kMaxTrefferKopie = 148000;

enum class Modus { Dialog = 0, Link = 3, Suchtreffer = 4, Neu = 5, Puffer = 6 };

struct TThema {
    std::string Referenz;   // at most kMaxReferenz
    std::string Titel;      // at most 79
};

struct TSeitenZustand {
    std::string szFileName;   // the requested link
    std::string filename;     // its document name
    std::string sprungziel;
    std::string vbg_nummer;
    std::string szVBGName[2];
    std::string szKapitelName[3];
    int kap_dat_flag = 0;
    int kap_dat_flag_alt = 0;
    std::vector<TThema> bisher;
    std::string fensterTitel;
    // Notes and colour markers of the settings file, and the shown page's markers.
    browser::TSeitenListe anmerkungen;
    browser::TSeitenListe farbmarker;
    std::vector<browser::TFarbmarke> marken;
    int iFarbmark = 0;
    // The previous-topics reference the dispatcher remembered for an HTML script link.
    std::string bisher_filename;
    bool ausSkript = false;
};

TSeitenZustand& Seite();
void ResetSeiteForTest();

// `GetCurFilename`: current folder without the data folder, a backslash
// and the document name.
std::string GetCurFilename();

// `LeseDatei`: 0, or -1 when the page cannot be read.
int LeseDatei(std::string_view name);
// `datei_laden`: 0, -1 (open dialog cancelled) or -2 (failure shown).
int datei_laden(Modus mode);
// `move`: the next (> 0) or previous page of "ord".
void move(int direction);

// The chapter titles of kapitel.dat for a document: fills the five lines
// and the flag.
void KapitelLesen(std::string_view kapitelDat, std::string_view dokument, TSeitenZustand& s);
// The paging target in the lines of "ord" (each line read with at most 19
// characters and its CR LF); empty when none.
std::string OrdZiel(std::string_view ord, std::string_view dokument, int direction);
// Adds to the previous topics (the oldest dropped at 40).
void BisherAufnehmen(std::string_view titel, std::string_view referenz);

}  // namespace ravendo
