#pragma once
// The contents of a content CD from its plain text file "inhalt": books
// ("+" lines) and pages ("title=target" lines), the level of a line being 1
// plus its leading blanks. The book skeleton is read at once; the pages of a
// book only when it is opened for the first time. The tree windows show
// this model; selecting an entry opens its target through the dispatcher.
//
// The contents stop cleanly at kMaxBuecher books and kMaxSeitenEintraege
// page entries; lines are read with the same limit every time.
//
// Threads: the user-interface thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/paths.h"

namespace browser {

inline constexpr size_t kMaxInhaltZeile = 258;
inline constexpr size_t kMaxBuecher = 999;
inline constexpr size_t kMaxSeitenEintraege = 15000;
inline constexpr int kMaxInhaltEbene = 8;

struct TInhaltSeite {
    std::string Titel;
    std::string Ziel;   // link relative to the data folder, backslashes ("" = none)
};

struct TInhaltBuch {
    int Ebene = 0;               // 0 for the root
    int64_t Offset = 0;          // of its line in the file
    std::string Titel;
    std::string Ziel;
    int Eltern = -1;             // book number of the parent (0 = root)
    std::vector<int> Unterbuecher;
    bool Geladen = false;        // pages read
    std::vector<TInhaltSeite> Seiten;
};

// One parsed line of the contents file.
struct TInhaltZeile {
    int Ebene = 1;
    bool Buch = false;
    bool HatZiel = false;
    std::string Titel, Ziel;
};
TInhaltZeile LeseInhaltZeile(std::string_view line);

class TInhalt {
public:
    // `LeseInhaltDatei`: the book skeleton and the root's pages; false when
    // there is no contents file (update folder first, then program folder).
    bool LeseInhaltDatei();
    // `FuegeZweigHinzu`: reads the pages of a book (0 = root) the first
    // time; false when the book does not exist.
    bool FuegeZweigHinzu(int book);

    // Book 0 is the root.
    const std::vector<TInhaltBuch>& Buecher() const { return books_; }
    size_t SeitenEintraege() const { return pageEntries_; }
    // How often the file was read (once for the skeleton, once per opened book).
    int Lesevorgaenge() const { return reads_; }

    // Finds the entry of a shown page (its folder below the data folder, a
    // backslash and the document name): the books whose target lies in
    // exactly that folder are searched in file order, their pages read as
    // needed. Book -1 when none lists it.
    struct TFund {
        int Buch = -1;
        int Seite = -1;
    };
    TFund FindeSeite(std::string_view target);

private:
    platform::os::NativePath file_;
    std::vector<TInhaltBuch> books_;
    size_t pageEntries_ = 0;
    int reads_ = 0;
};

// The contents file: in the update folder if it holds one, else in the
// program folder; empty when there is none.
platform::os::NativePath InhaltDatei();

// Opens an entry's target: the data folder becomes current, the content
// folder is cleared and the dispatcher runs it; targets that open outside
// the viewer (".pdf", ".doc", ...) leave the current directory as it was.
void InhaltZielOeffnen(std::string_view target);

// The target of the shown page for the synchronisation.
std::string AktuellesInhaltsZiel();

}  // namespace browser
