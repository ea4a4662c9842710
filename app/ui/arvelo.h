#pragma once
// The reference CDs: the page of the reference CD "Arvelo" for a regulation
// or rule-set code in each edition, and the information folder of the
// outside CD "Kompendium Arbeitsschutz" from its registry entries.
//
// Texts are CP1252; pages are paths relative to the CD's content, with the
// separators the CD's browser expects.
#include <string>
#include <string_view>

namespace app {

// The longest command line the browser is started with (program and page).
inline constexpr size_t MaxArveloCommandLine = 255;

// The edition folder of the ARVINFO setting: "ARV_0102" for "2001/2002",
// "ARV_0203" for "2002/2003", "ARV_0304" for "2003/2004" and anything else;
// empty for "<Keine>".
std::string ArveloEditionFolder(std::string_view edition);
// The edition number of a folder: its characters 5 to 8 as a number (102,
// 203, 304); 0 when they are no number.
int ArveloEditionNumber(std::string_view folder);
// The text with every occurrence of the part removed.
std::string RemoveAll(std::string text, std::string_view part);
// The page of a regulation code (upper-cased) in edition e; empty when the
// CD has none.
std::string ArveloRegulationPage(const std::string& code, int edition);
// The page of a rule set of the family (upper-cased) and number; empty for
// families other than "BM" and "GM".
std::string ArveloRuleSetPage(const std::string& family, const std::string& number);

// The folder that holds "INFOMAPE.PDF" of the outside CD's edition (TBGINFO
// "10/2001" or "10/2002"), read from the local machine's registry; empty
// when the edition is another or a key or value is missing.
std::string KompendiumFolder(std::string_view tbgEdition);
// The PDF page stored for a rule set: PAGE read as a whole number (0 gives
// the first page), or -1 when it is none (no digits, other characters, or
// above 1000000).
int KompendiumPage(std::string_view page);

// The texts of the reference CDs.
extern const char* const ArveloNotInstalledText;
extern const char* const KompendiumNotInstalledText;
extern const char* const NoEntriesText;

}  // namespace app
