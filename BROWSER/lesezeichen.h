#pragma once
// The user's own additions to the content pages, kept per edition in the
// edition settings: bookmarks (up to 20 pages, a menu of their own), notes
// (free text attached to a page, marked on the page by an icon) and colour
// markers (text ranges of a page with a colour). Pages are named by their
// page reference; references compare without regard to case.
//
// Values are read with the lengths their writers store, so that nothing
// written comes back cut.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/profil.h"

namespace browser {

inline constexpr int kMaxLesezeichen = 20;
inline constexpr size_t kLesezeichenTitel = 55;
inline constexpr size_t kLesezeichenReferenz = 139;
inline constexpr int kMaxAnmerkungen = 150;
inline constexpr int kMaxFarbmarker = 10;
// Longest page reference a note or marker set keeps (`GetCurFilename`).
inline constexpr size_t kAnmerkReferenz = 1023;
// Longest stored marker list: a count and ten triples of numbers.
inline constexpr size_t kFarbmarkWert = 255;
inline constexpr size_t kAnmerkTitel = 99;
inline constexpr size_t kAnmerkText = 19999;

// The note icon put into a page that has a note.
inline constexpr std::string_view kAnmerkIcon = "<A HREF=\"$anmerk\"><IMG SRC=\"\\logos\\anmerk.gif\" border=0></A>";

struct TLesezeichen {
    std::string Title;       // at most 58 characters (55 and "...")
    std::string Reference;   // at most 139 characters
    int Date = 0;            // DDMMYY
};

class TLesezeichenListe {
public:
    // [Lesezeichen] Anzahl, n, dn and [Lzfn] n of the edition settings.
    void Lesen(IProfil& ini, std::string_view file);
    void Schreiben(IProfil& ini, std::string_view file) const;
    // `lesezeichen_definieren`: the new bookmark's number (1 to 20), or 0
    // with the message when the list is full.
    int Definieren(std::string_view title, std::string_view reference, int date, std::string& message);
    void Loeschen(size_t index);
    void Umbenennen(size_t index, std::string_view title);
    const std::vector<TLesezeichen>& Eintraege() const { return entries_; }
    size_t Anzahl() const { return entries_.size(); }
    void Leeren() { entries_.clear(); }

private:
    std::vector<TLesezeichen> entries_;
};

// `addmenu`: the menu text ("&%d " and the first 40 characters of the title)
// and the command of bookmark number n (1500 for bookmark 1).
std::string LesezeichenMenuText(int number, std::string_view title);
inline int LesezeichenBefehl(int number) { return 1499 + number; }

// The slots of notes or marker sets: the page reference per slot, nothing
// for a deleted slot. Reading stops at the first missing key or slot 150.
struct TSeitenListe {
    std::vector<std::optional<std::string>> Slots;
    int FreierSlot = -1;   // first deleted slot, else the next number (-1 when full)
    int Gezeigt = -1;      // the slot of the page on show, -1 for none
    int Finden(std::string_view reference) const;
};

struct TFarbmarke {
    int From = 0, To = 0, Colour = 0;
    friend bool operator==(const TFarbmarke&, const TFarbmarke&) = default;
};

// `InitAnmerk` and `InitFarbmark`.
TSeitenListe InitAnmerk(IProfil& ini, std::string_view file);
TSeitenListe InitFarbmark(IProfil& ini, std::string_view file);

// `CheckAnmerkung`: finds the page's note (list.Gezeigt) and, when it has
// one, puts the note icon behind the first "<body" or "<BODY" tag, or at the
// start of a page without one. A page that would outgrow the page buffer
// keeps its text.
void CheckAnmerkung(TSeitenListe& notes, std::string_view reference, std::string& page);

// The markers of a stored list: count, then (from, to, colour) triples,
// numbers separated by single non-digit characters; at most ten.
std::vector<TFarbmarke> FarbmarkenLesen(std::string_view value);
std::string FarbmarkenText(const std::vector<TFarbmarke>& marks);
// `CheckFarbmark`: the markers of the page on show (its slot in
// list.Gezeigt; without a set the count is 0).
std::vector<TFarbmarke> CheckFarbmark(TSeitenListe& sets, IProfil& ini, std::string_view file,
                                      std::string_view reference);

// The state of the running program: the bookmark list and the two lists.
struct TMarkierungen {
    TLesezeichenListe Lesezeichen;
    TSeitenListe Anmerkungen;
    TSeitenListe Farbmarker;
    std::vector<TFarbmarke> Marken;   // of the page on show
};
TMarkierungen& Markierungen();

}  // namespace browser
