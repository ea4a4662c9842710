#pragma once
// The marker and notes manager without its window: the entries of one
// edition (notes, colour-marker sets, bookmarks), their sort orders, and
// renaming and deleting them in the edition settings and the bookmark list.
// The table grows with the entries (150 notes, 150 marker sets and 20
// bookmarks fit).
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/lesezeichen.h"
#include "BROWSER/profil.h"

namespace browser {

enum class ManagerArt { Geloescht = 0, Lesezeichen = 1, Anmerkung = 2, Farbmarker = 3 };

struct TManagerEintrag {
    ManagerArt Art = ManagerArt::Geloescht;
    std::string Title;       // at most 59 characters
    std::string Reference;   // the page reference as stored
    int Date = 0;            // DDMMYY
    int Number = 0;          // key number n, or the bookmark's index
};

// The column texts: "Titel", "Aktion", "Datum".
std::string ManagerArtText(ManagerArt art);
std::string ManagerSpalte(const TManagerEintrag& e, int column);
// `ManagerCompareProc`: titles byte by byte (unsigned), kinds and dates as
// numbers (the date as DDMMYY, so by day first). Negative, 0 or positive.
int ManagerVergleich(const TManagerEintrag& a, const TManagerEintrag& b, int column);

class TManager {
public:
    TManager(IProfil& ini, std::string_view file, TLesezeichenListe& bookmarks)
        : ini_(ini), file_(file), bookmarks_(bookmarks) {}

    // `Manager_Fuellen`.
    void Fuellen();
    const std::vector<TManagerEintrag>& Eintraege() const { return entries_; }
    // The entry indexes in the order of the column (stable).
    std::vector<size_t> Sortiert(int column) const;
    // `Manager_Umbenennen` with the new title (cut to 59 characters).
    void Umbenennen(size_t entry, std::string_view title);
    // `Manager_Loeschen`.
    void Loeschen(size_t entry);
    bool Geaendert() const { return changed_; }

private:
    IProfil& ini_;
    std::string file_;
    TLesezeichenListe& bookmarks_;
    std::vector<TManagerEintrag> entries_;
    bool changed_ = false;
};

}  // namespace browser
