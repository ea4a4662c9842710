#pragma once
// The full-text search over the word indexes that come with the content:
// a query of words joined by UND, ODER and NICHT (left to right, with
// parentheses and quotes) is evaluated over per-word hit lists read from
// "index\phon0" and "index\fts" (slot file and word file each), scored,
// ranked and turned into the result table of page titles that the result
// dialog shows. Also here: the search collation, the phonetic normaliser
// and the regulation-number joining that the hit marking uses on pages, the
// synonym expansion and the stop words.
//
// Index files are read, never written. A hit code is page * 8 + kind; codes
// whose page is 0 or lies beyond the loaded page table are dropped, so a
// damaged index cannot name a page that does not exist.
//
// Threads: the user-interface thread only (the state is kept for the run).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

inline constexpr size_t kMaxSuchDateien = 30000;      // entries of dateien.idx used
inline constexpr size_t kMaxTrefferListe = 3999;      // codes of a joined list
inline constexpr size_t kMaxBegriffCodes = 3998;      // codes of one term
inline constexpr size_t kMaxGewertet = 999;           // codes scored, rows kept
inline constexpr size_t kMaxUebersprungen = 18000;    // word lines skipped to reach a term
inline constexpr size_t kMaxWortZeile = 180000;       // characters of a word line
inline constexpr size_t kMaxSuchText = 140;           // characters of the query evaluated
inline constexpr size_t kMaxSuchbegriffe = 10;        // terms kept for the hit marking
inline constexpr size_t kMaxTitelZeile = 139;         // characters of a dateien.dat line
inline constexpr size_t kMaxSynonymText = 207;        // characters of the expanded query
inline constexpr size_t kMaxSynonymZeile = 79;
inline constexpr size_t kMaxSynonymWorte = 10;
inline constexpr size_t kMaxSperrBytes = 1000;        // bytes of stop words kept
inline constexpr size_t kMaxAnfrage = 79;             // the query as the dialog keeps it
inline constexpr size_t kMaxStichwortPrefix = 39;

// Error numbers of suche_starten.
inline constexpr int kSucheOhneSpeicher = -1;
inline constexpr int kFehlerDateienDat = 10;
inline constexpr int kFehlerDateienIdx = 11;
inline constexpr int kFehlerSlotDatei = 12;
inline constexpr int kFehlerWortDatei = 13;

using THitList = std::vector<uint32_t>;

struct TSuchZeile {
    std::string Text;        // first part of the title line
    std::string Abschnitt;   // second part ("" without separator)
    int Seite = 0;           // page number
    int Punkte = 0;          // score
};

struct TSuchStand {
    // The dialog's state (kept for the run).
    std::string LetzteAnfrage;    // last query typed (kMaxAnfrage)
    std::string GesuchteAnfrage;  // the query as searched (synonyms expanded)
    int GanzeWorte = 2;           // 1 = whole words only, 2 = parts of words
    int AktuellerTreffer = 0;     // index into Ergebnis
    // The result table of the last search that did not fail, in rank order.
    std::vector<TSuchZeile> Ergebnis;
    // The normalised, upper-cased terms of the last search (hit marking).
    std::vector<std::string> Suchbegriffe;
    int Fehler = 0;
    // The page table (offsets into dateien.dat), loaded at the first search.
    std::vector<uint32_t> Dateien;
    bool DateienGeladen = false;
    // Stop words, loaded at the first check.
    std::string Sperrworte;       // words each ended by a 0 byte
    bool SperrworteGeladen = false;
};

TSuchStand& Suche();
void ResetSucheForTest();

// ---------------------------------------------------------------- collation and text folds

// `sort_init`: the rank table of the search collation.
const std::array<uint8_t, 256>& SuchSortierung();
inline uint8_t SuchRang(char c) { return SuchSortierung()[static_cast<unsigned char>(c)]; }

// `my_strncmp`: compares n characters of the line with the term (a missing
// character of the line counts as the string end).
int my_strncmp(std::string_view line, std::string_view term, size_t n);
// `my_strcmp`: positive when the line's word begins with the typed text or
// sorts after it, negative when it sorts before.
int my_strcmp(std::string_view line, std::string_view typed);

// `my_conv`: the fold of the keyword lookup (a-z to capitals, umlauts to
// their bare vowels).
char my_conv(char c);
// `my_toUpper`: a-z and ä ö ü to capitals.
char my_toUpper(char c);
// `str_tolower`: A-Z and Ä Ö Ü to small letters.
void str_tolower(std::string& text);
// `my_isalnum`: letters, digits and ÄÖÜäöüß.
bool my_isalnum(char c);
// `my_isalnum2`: the word characters of the hit marking.
bool my_isalnum2(char c);
// `htoi`: the hexadecimal digits at the start of the text.
uint32_t htoi(std::string_view text);

// `phon`: the phonetic normaliser, in place; the text keeps its length up
// to each blank or carriage return outside a tag.
void phon(std::string& text);
// `vbg_ers`: "BGV 5" becomes "BGV_5" (also BGR, BGI, BGG, VBG), "§ 5" "PG5".
void vbg_ers(std::string& text);

// Slot of a normalised word in the slot files (first two characters).
int SlotNummer(std::string_view word);

// ---------------------------------------------------------------- the search

// `synonyme_ersetzen`: the typed query with each word that synonym.dat
// lists replaced by "(" + its group joined by " ODER " + ")"; at most
// kMaxSynonymText characters (an expansion that does not fit keeps the word).
std::string synonyme_ersetzen(std::string_view typed);

// `pruefe_sperrwort`: whether the (lower-case) term is a stop word.
bool pruefe_sperrwort(std::string_view term);

// `suche_starten`: runs the query; 0 (result table filled, maybe empty),
// kSucheOhneSpeicher or an error number (result table unchanged).
int suche_starten(std::string_view query);

// The joins of the expression.
THitList und_verknuepfen(const THitList& left, const THitList& right);
THitList oder_verknuepfen(const THitList& left, const THitList& right);
THitList nicht_verknuepfen(const THitList& left, const THitList& right);

// Score of one hit code.
int TrefferPunkte(uint32_t code);

// Splits a title line into its "Text" and "Abschnitt" parts.
void TitelTeilen(std::string_view line, std::string& text, std::string& abschnitt);

// The path of a page (line 1 of its record in dateien.dat) relative to the
// data folder; empty when the page or the files are missing. error gets
// 10 or 11 for a missing file.
std::string SeitenPfad(int page, int* error = nullptr);

}  // namespace browser
